// The kernel's entry points: boot and shutdown, the build-version record, the
// packed version word and its text form, and the static configuration check.
#pragma once

#include "kr_boot.h"
#include "kr_static_config.h"

namespace Flarewisp
{
	class CString;

	namespace Kernel
	{
		// Boots the kernel modules in table order. On a failure the modules started
		// so far, the failed one included, are shut down in reverse and false is
		// returned: nothing stays half-booted. True at once when already started.
		bool	Startup(const CQWKernelBase::Config &config);
		// Shuts the modules down in reverse order; true, also when not started.
		bool	Shutdown();
		bool	IsStarted();

		// Replaces the module table (null-terminated, at most kMaxModules entries
		// are used) for the next Startup/Shutdown; null restores the kernel's own.
		// Must not change while the kernel is started. Meant for tests.
		void	SetModuleTable(CKernelModule *const *table);

		// Compares a library's static build configuration with the kernel's, logging
		// every difference. Only the assert-style flags (release, anonymous asserts,
		// containers monitoring) may differ; a null compiler name is an error, a
		// different one only a warning.
		bool	CheckStaticConfigFlags(const SKernelConfigFlags &kernelConfig, const SKernelConfigFlags &callerConfig);

		struct SBuildVersion
		{
			u32			m_Version;				// packed, see PackVersion
			const char	*m_VersionText;			// "2.24.0.1"
			const char	*m_VersionTextWithDate;	// "2.24.0.1 (2026-12-18)"
			const char	*m_LegalNotice;
			const char	*m_BuildDate;			// __DATE__
			const char	*m_BuildTime;			// __TIME__
			const char	*m_Compiler;			// "GCC"
			const char	*m_CompilerVersion;
			const char	*m_Architecture;		// "x64"
			const char	*m_Platform;			// "Linux"
			const char	*m_BuildConfig;			// "Release"
			const char	*m_BuildConfigShort;	// "r"
			const char	*m_BuildInfo;			// "Linux x64 / GCC 12.2.0 / Release / Dec 18 2026"
		};

		const SBuildVersion	&BuildVersion();

		// Packed version word: major (0..7) in bits 29-31, minor (0..31) in 24-28,
		// patch (0..63) in 18-23, build (0..262143) in 0-17.
		constexpr u32	PackVersion(u32 major, u32 minor, u32 patch, u32 build) { return (major << 29) | (minor << 24) | (patch << 18) | build; }
		constexpr u32	VersionMajor(u32 version) { return version >> 29; }
		constexpr u32	VersionMinor(u32 version) { return (version >> 24) & 0x1F; }
		constexpr u32	VersionPatch(u32 version) { return (version >> 18) & 0x3F; }
		constexpr u32	VersionBuild(u32 version) { return version & 0x3FFFF; }

		// Parses "major.minor.patch.build"; 0 for a null text, a malformed text or a
		// field out of range. outLength is set to 0 first, then to the characters
		// consumed. With exact, anything after the fourth number gives 0.
		u32		ParseVersion(const char *text, u32 &outLength);
		u32		ParseVersion(const char *text, bool exact);
		CString	FormatVersion(u32 version);			// "%d.%d.%d.%d"
		u32		VersionTextLength(u32 version);		// characters FormatVersion produces
	}
}
