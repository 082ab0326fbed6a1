/*
 * Compares the kernel's build configuration with a caller's and logs each difference found. A
 * missing compiler name or a mismatch in a flag that is not tolerated makes the result false,
 * while differing compiler names only give a warning.
 */
#include "kr_kernel.h"
#include "kr_log.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Indexed by bit number, so the order must follow the StaticConfig values; a new flag
		// needs its name at the same position.
		const char	*const kFlagNames[StaticConfig_Count] =
		{
			"IsDebug", "IsRetail", "Is64bits", "HasDebugAsserts", "HasReleaseAsserts",
			"HasAnonymousAsserts", "HasContainersMonitoring", "IteratorDebugChecks", "MemHasDebug",
			"MemNoDefaultAllocators", "IsDesktop", "IsConsole", "IsMobile", "IsWindows", "IsMacOS",
			"IsLinux", "IsPS4", "IsPS5", "IsXboxOne", "IsXboxX", "IsWinAPI", "IsGDK", "IsAndroid",
			"IsIOS", "IsNX",
		};

		// Flags that only change how much is checked, not the layout of anything shared.
		constexpr u64	kTolerated = (1ull << StaticConfig_HasReleaseAsserts) | (1ull << StaticConfig_HasAnonymousAsserts) | (1ull << StaticConfig_HasContainersMonitoring);
	}

	bool	Kernel::CheckStaticConfigFlags(const SKernelConfigFlags &kernelConfig, const SKernelConfigFlags &callerConfig)
	{
		bool	result = true;
		if (kernelConfig.m_CompilerName == nullptr || callerConfig.m_CompilerName == nullptr)
		{
			CLog::Log(LogLevel_Error, Kernel::kLogClass, "Static Config Flags : Invalid compiler names: { %p, %p }",
					  static_cast<const void*>(kernelConfig.m_CompilerName), static_cast<const void*>(callerConfig.m_CompilerName));
			result = false;
		}
		else if (strcmp(kernelConfig.m_CompilerName, callerConfig.m_CompilerName) != 0)
		{
			CLog::Log(LogLevel_Warning, Kernel::kLogClass, "Static Config Flags : Mismatching compiler names: { \"%s\", \"%s\" }",
					  kernelConfig.m_CompilerName, callerConfig.m_CompilerName);
		}

		const u64	kernelFlags = kernelConfig.m_Flags;
		const u64	callerFlags = callerConfig.m_Flags;
		// Equal flags skip the loop, but the result can already be false because of a compiler
		// name.
		if (kernelFlags == callerFlags)
			return result;
		for (u32 bit = 0; bit < StaticConfig_Count; ++bit)
		{
			const int	kernelBit = int((kernelFlags >> bit) & 1);
			const int	callerBit = int((callerFlags >> bit) & 1);
			if (kernelBit == callerBit)
				continue;
			CLog::Log(LogLevel_Error, Kernel::kLogClass, "Static Config Flags : Mismatching flag '%s': { %d, %d }", kFlagNames[bit], kernelBit, callerBit);
			// Tolerated flags are logged as errors too, but do not fail the check: release asserts
			// in the kernel alone log { 1, 0 } and leave the result as it was, whereas a differing
			// IsDebug turns it false. The loop goes on, so one call reports all mismatches.
			if (((kTolerated >> bit) & 1) == 0)
				result = false;
		}
		return result;
	}
}
