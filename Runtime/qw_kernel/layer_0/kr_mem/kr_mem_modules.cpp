#include "kr_kernel_modules.h"
#include "kr_mem.h"
#include "kr_string_format.h"

#include <cstdio>

namespace Flarewisp
{
	namespace
	{
		bool	g_MemPreInitStarted = false;

		CMemPreInitInternals	g_MemPreInitInternals;
		CMemInternals			g_MemInternals;
	}

	CKernelModule	&Kernel::MemPreInitModule() { return g_MemPreInitInternals; }
	CKernelModule	&Kernel::MemModule() { return g_MemInternals; }

	bool	CMemPreInitInternals::IsStarted() { return g_MemPreInitStarted; }

	bool	CMemPreInitInternals::_Startup(const Config &config)
	{
		g_MemPreInitStarted = true;

		Mem::SHooks	hooks;
		hooks.m_Alloc = config.m_AllocHook;
		hooks.m_Realloc = config.m_ReallocHook;
		hooks.m_Free = config.m_FreeHook;
		hooks.m_OutOfMemory = config.m_OutOfMemoryCallback;
		if (config.m_SysMalloc != nullptr)
		{
			hooks.m_SysMalloc = config.m_SysMalloc;
			hooks.m_SysRealloc = config.m_SysRealloc;
			hooks.m_SysFree = config.m_SysFree;
		}
		Mem::InstallHooks(hooks);
		Mem::ResetCallCounters();
		Mem::ProbePages();
		return true;
	}

	void	CMemPreInitInternals::_Shutdown()
	{
		const Mem::SStats	stats = Mem::Stats();
		if (stats.m_Payload != 0 || stats.m_Footprint != 0)
		{
			char	line[1024];
			Strings::SNPrintf(line, sizeof(line), "Releasing kr_mem: %d (%d) bytes still allocated\n", int(stats.m_Payload), int(stats.m_Footprint));
			std::printf("%s", line);
		}
		else
			std::printf("Releasing kr_mem: Clean memory state.\n");
		std::fflush(stdout);
		Mem::ClearPageInfo();
		g_MemPreInitStarted = false;
	}

	// The memory feature descriptions go to the performance monitor once it has
	// a registry of sources; until then the module only keeps its log class.
	bool	CMemInternals::_Startup(const Config &config) { return true; }
	void	CMemInternals::_Shutdown() {}
}
