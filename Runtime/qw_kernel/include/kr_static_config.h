// The static build configuration: compiler name and flag word. Every library
// and the host compare theirs with the kernel's before booting.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	struct SKernelConfigFlags
	{
		const char	*m_CompilerName;
		u64			m_Flags;
	};

	enum EStaticConfigFlag : u32
	{
		StaticConfig_IsDebug = 0,
		StaticConfig_IsRetail,
		StaticConfig_Is64bits,
		StaticConfig_HasDebugAsserts,
		StaticConfig_HasReleaseAsserts,
		StaticConfig_HasAnonymousAsserts,
		StaticConfig_HasContainersMonitoring,
		StaticConfig_IteratorDebugChecks,
		StaticConfig_MemHasDebug,
		StaticConfig_MemNoDefaultAllocators,
		StaticConfig_IsDesktop,
		StaticConfig_IsConsole,
		StaticConfig_IsMobile,
		StaticConfig_IsWindows,
		StaticConfig_IsMacOS,
		StaticConfig_IsLinux,
		StaticConfig_IsPS4,
		StaticConfig_IsPS5,
		StaticConfig_IsXboxOne,
		StaticConfig_IsXboxX,
		StaticConfig_IsWinAPI,
		StaticConfig_IsGDK,
		StaticConfig_IsAndroid,
		StaticConfig_IsIOS,
		StaticConfig_IsNX,
		StaticConfig_Count
	};

	// The configuration this translation unit is compiled with. Inline, so each
	// library and the host build theirs from their own view of the build flags.
	inline SKernelConfigFlags	BuildStaticConfigFlags() { return SKernelConfigFlags{ QW_STATIC_CONFIG_COMPILER, QW_STATIC_CONFIG_FLAGS }; }

	namespace Kernel
	{
		extern const SKernelConfigFlags	g_BaseStaticConfig;
	}
}
