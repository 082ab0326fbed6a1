/*
 * Starts the kernel modules in table order and stops them in reverse, so a module can rely on the
 * ones before it for as long as it runs. The table is an injected one or a default one built on
 * first use. Startup brings up at most three modules, logs the build configuration, then starts
 * the rest; a failure on the way shuts down what was reached and marks the kernel as stopped.
 */
#include "kr_kernel.h"
#include "kr_kernel_modules.h"
#include "kr_log.h"
#include "kr_assert.h"

namespace Flarewisp
{
	namespace
	{
		bool					g_KernelStarted = false;
		CKernelModule *const	*g_InjectedTable = nullptr;
		// The extra slot stays null, so even a table with kMaxModules entries is terminated.
		CKernelModule			*g_DefaultTable[Kernel::kMaxModules + 1] = {};

		CKernelModule *const	*_ModuleTable()
		{
			if (g_InjectedTable != nullptr)
				return g_InjectedTable;
			// The first slot doubles as the "already built" mark, so the list is filled in once.
			if (g_DefaultTable[0] == nullptr)
			{
				CKernelModule	*modules[] =
				{
					&Kernel::MemPreInitModule(),
					&Kernel::BufferPreInitModule(),
					&Kernel::LogModule(),
					&Kernel::CallstackModule(),
					&Kernel::PerfMonitorModule(),
					&Kernel::MemModule(),
					&Kernel::ContainersModule(),
					&Kernel::AssertModule(),
					&Kernel::TimersModule(),
					&Kernel::BufferModule(),
					&Kernel::StringModule(),
					&Kernel::ThreadsModule(),
					&Kernel::ThreadPoolModule(),
					&Kernel::CallContextModule(),
					&Kernel::CapsCpuModule(),
					&Kernel::CapsMemModule(),
					&Kernel::ProfilerModule(),
					&Kernel::ChecksumModule(),
					&Kernel::CompressionModule(),
					&Kernel::FileModule(),
					&Kernel::PluginsModule(),
					&Kernel::SchedulerModule(),
					&Kernel::ResourcesModule(),
				};
				static_assert(QW_ARRAY_COUNT(modules) <= Kernel::kMaxModules);
				for (u32 i = 0; i < QW_ARRAY_COUNT(modules); ++i)
					g_DefaultTable[i] = modules[i];
			}
			return g_DefaultTable;
		}

		// Number of entries before the first null one, at most kMaxModules.
		u32		_ModuleCount(CKernelModule *const *table)
		{
			// The bound is tested before the entry is read: a table with kMaxModules entries needs
			// no null at its end.
			u32	count = 0;
			while (count < Kernel::kMaxModules && table[count] != nullptr)
				++count;
			return count;
		}

		// Both answers are four characters wide, which keeps the dotted lines aligned.
		const char	*_YesNo(u64 flags, u32 bit) { return ((flags >> bit) & 1) != 0 ? " YES" : ". NO"; }

		void	_LogBuildLines(bool verbose)
		{
			const u64	flags = Kernel::g_BaseStaticConfig.m_Flags;
			CLog::Log(LogLevel_Info, CLog::kClassBoot, "Version: v%s", Kernel::BuildVersion().m_VersionText);
			// Debug wins if both bits are set; neither bit means release. The three texts are
			// padded to eight characters.
			const char	*buildKind = ((flags >> StaticConfig_IsDebug) & 1) != 0 ? ".. DEBUG" : (((flags >> StaticConfig_IsRetail) & 1) != 0 ? ". RETAIL" : " RELEASE");
			CLog::Log(LogLevel_Info, CLog::kClassBoot, "Flarewisp SDK build config: ......%s", buildKind);
			if (!verbose)
				return;
			CLog::Log(LogLevel_Info, CLog::kClassBoot, "Has debug asserts: ...................%s", _YesNo(flags, StaticConfig_HasDebugAsserts));
			CLog::Log(LogLevel_Info, CLog::kClassBoot, "Has release asserts: .................%s", _YesNo(flags, StaticConfig_HasReleaseAsserts));
			CLog::Log(LogLevel_Info, CLog::kClassBoot, "Has anonymous asserts: ...............%s", _YesNo(flags, StaticConfig_HasAnonymousAsserts));
			CLog::Log(LogLevel_Info, CLog::kClassBoot, "Has containers monitoring: ...........%s", _YesNo(flags, StaticConfig_HasContainersMonitoring));
			CLog::Log(LogLevel_Info, CLog::kClassBoot, "Has iterators debug checks: ..........%s", _YesNo(flags, StaticConfig_IteratorDebugChecks));
			CLog::Log(LogLevel_Info, CLog::kClassBoot, "Mem debug level: .....................%s", _YesNo(flags, StaticConfig_MemHasDebug));
			// This flag is a negative one, so a set bit prints NO, the reverse of _YesNo.
			const bool	noDefaultAllocators = ((flags >> StaticConfig_MemNoDefaultAllocators) & 1) != 0;
			CLog::Log(LogLevel_Info, CLog::kClassBoot, "Has default mem allocators: ..........%s", noDefaultAllocators ? ". NO" : " YES");
		}

		// Stops entries failed..0, the failed one included: it may be partly up.
		bool	_FailBoot(CKernelModule *const *table, u32 failed)
		{
			// The first four entries come up before there is anything worth telling.
			if (failed > 3)
				CLog::FatalBootMessage("FAILED BOOTING Kernel");
			// Testing before decrementing lets the unsigned index reach 0 without wrapping: failed
			// = 2 visits 2, 1, 0. Entries above the failed one were not started and are left
			// alone.
			for (u32 i = failed + 1; i-- > 0; )
			{
				if (table[i] != nullptr)
					table[i]->Shutdown();
			}
			g_KernelStarted = false;
			return false;
		}
	}

	bool	Kernel::Startup(const CQWKernelBase::Config &config)
	{
		if (g_KernelStarted)
			return true;
		// Set before any module runs, so a nested Startup call returns true at once instead of
		// starting the table again. _FailBoot clears it on failure.
		g_KernelStarted = true;
		// Installed ahead of the modules, so that assertions raised while they start already reach
		// it. A null callback keeps the current handler.
		if (config.m_AssertCallback != nullptr)
			Assert::SetHandler(config.m_AssertCallback);

		CKernelModule *const	*table = _ModuleTable();
		const u32				count = _ModuleCount(table);

		// The pre-boot group: memory and logging, before the first line is printed.
		const u32	preBootCount = count < 3 ? count : 3;
		for (u32 i = 0; i < preBootCount; ++i)
		{
			if (!table[i]->Startup(config))
				return _FailBoot(table, i);
		}

		// In the default table the log module is the third entry, so it has started by the time
		// these lines are printed.
		_LogBuildLines(config.m_VerboseBoot);

		for (u32 i = preBootCount; i < count; ++i)
		{
			if (!table[i]->Startup(config))
				return _FailBoot(table, i);
		}
		return true;
	}

	bool	Kernel::Shutdown()
	{
		if (!g_KernelStarted)
			return true;
		CKernelModule *const	*table = _ModuleTable();
		for (u32 i = _ModuleCount(table); i-- > 0; )
			table[i]->Shutdown();
		g_KernelStarted = false;
		return true;
	}

	bool	Kernel::IsStarted()
	{
		return g_KernelStarted;
	}

	// Only the pointer is kept, so the table must stay alive while the kernel uses it; null
	// selects the default table again. Startup and Shutdown each look the table up, so it must not
	// be changed between the two.
	void	Kernel::SetModuleTable(CKernelModule *const *table)
	{
		g_InjectedTable = table;
	}
}
