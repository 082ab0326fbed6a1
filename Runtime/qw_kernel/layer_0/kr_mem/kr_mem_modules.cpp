/*
 * Boots and shuts down the memory layer through two static modules. The pre-init module passes the
 * configured hooks to Mem, resets the call counters and probes the page properties; its shutdown
 * prints what is still allocated and clears the page data. The second module only registers a
 * fixed table of monitor sources describing optional allocator features, and unregisters the same
 * table at shutdown. A single flag, set for the time between pre-init startup and shutdown,
 * answers IsStarted.
 */
#include "kr_kernel_modules.h"
#include "kr_perf_monitor_source.h"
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
		// Set before the hooks go in, so IsStarted already answers true while the rest of this
		// startup runs.
		g_MemPreInitStarted = true;

		Mem::SHooks	hooks;
		hooks.m_Alloc = config.m_AllocHook;
		hooks.m_Realloc = config.m_ReallocHook;
		hooks.m_Free = config.m_FreeHook;
		hooks.m_OutOfMemory = config.m_OutOfMemoryCallback;
		// The three system functions are taken as a set, keyed on m_SysMalloc alone. A config that
		// supplies it must supply the other two as well, or null pointers replace the values
		// SHooks starts with.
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
		// Either figure being nonzero counts as memory still held, so a footprint left without any
		// payload is reported too.
		if (stats.m_Payload != 0 || stats.m_Footprint != 0)
		{
			char	line[1024];
			Strings::SNPrintf(line, sizeof(line), "Releasing kr_mem: %d (%d) bytes still allocated\n", int(stats.m_Payload), int(stats.m_Footprint));
			std::printf("%s", line);
		}
		else
			std::printf("Releasing kr_mem: Clean memory state.\n");
		// Pushes the message out at once instead of leaving it in the stdio buffer.
		std::fflush(stdout);
		// From here Mem::PageSize and Mem::PageCaps return 0 until the next startup probes again.
		Mem::ClearPageInfo();
		g_MemPreInitStarted = false;
	}

	// The memory feature descriptions go to the performance monitor once it has
	// a registry of sources; until then the module only keeps its log class.
	namespace
	{
		const char	kMemDebuggingText[] = "allocates 0(pre) + 0(post) bytes around each allocation, and uses the extra-space to make sure memory wasn't corrupt by some buffer overflow.";
	}

	// What the allocator could do at a cost, and whether this build does it.
	class CMemMonitor_LocalProf final : public CFixedFlagsMonitorSource
	{
	public:
		constexpr CMemMonitor_LocalProf() : CFixedFlagsMonitorSource(false, 1.0f, "Kernel|Mem", "Local profiling", "profiles each call to the kr_mem interface") {}
	};
	class CMemMonitor_MemDebugging final : public CFixedFlagsMonitorSource
	{
	public:
		constexpr CMemMonitor_MemDebugging() : CFixedFlagsMonitorSource(true, 8.0f, "Kernel|Mem", "Local debugging", kMemDebuggingText) {}
	};
	class CMemMonitor_AllocCallTrace final : public CFixedFlagsMonitorSource
	{
	public:
		constexpr CMemMonitor_AllocCallTrace() : CFixedFlagsMonitorSource(false, 20.0f, "Kernel|Mem", "Callstack tracing", kMemDebuggingText) {}
	};
	class CMemMonitor_AllocLogging final : public CFixedFlagsMonitorSource
	{
	public:
		constexpr CMemMonitor_AllocLogging() : CFixedFlagsMonitorSource(false, 10.0f, "Kernel|Mem", "Allocation source logging", "Logs all calls to kr_mem on a per-file / function basis, and allows detailed reporting and realtime per-function/file memory load") {}
	};

	namespace
	{
		CMemMonitor_LocalProf		g_MemMonitorLocalProf;
		CMemMonitor_MemDebugging	g_MemMonitorMemDebugging;
		CMemMonitor_AllocCallTrace	g_MemMonitorAllocCallTrace;
		CMemMonitor_AllocLogging	g_MemMonitorAllocLogging;
		// Startup and shutdown both walk this table, so a source added here is registered and
		// unregistered without further changes.
		CPerfFlagsMonitorSource	*const g_MemMonitors[] = { &g_MemMonitorLocalProf, &g_MemMonitorMemDebugging, &g_MemMonitorAllocCallTrace, &g_MemMonitorAllocLogging };
	}

	bool	CMemInternals::_Startup(const Config &config)
	{
		RegisterMonitorSources(g_MemMonitors, QW_ARRAY_COUNT(g_MemMonitors));
		return true;
	}

	void	CMemInternals::_Shutdown() { UnregisterMonitorSources(g_MemMonitors, QW_ARRAY_COUNT(g_MemMonitors)); }
}
