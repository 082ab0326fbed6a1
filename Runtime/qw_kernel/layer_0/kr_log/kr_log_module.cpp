/*
 * Brings logging up and down by filling and emptying the shared g_LogState. Startup builds the
 * class table first, then the default logger and its listeners, then the module's own log class
 * and the one-time notice monitor. Shutdown sends its notices while that state is still whole,
 * then tears it down, with the class table deleted after everything that was registered in or
 * built beside it.
 */
#include "kr_kernel_modules.h"
#include "kr_log_state.h"
#include "kr_log_classes.h"
#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_perf_monitor.h"

namespace Flarewisp
{
	// Kernel module 2. Its log class is registered only once the table exists,
	// so it runs the module protocol by hand.
	class CLogInternals : public TBaseBootableModule<CQWKernelBase>
	{
	public:
		static constexpr const char	*kName = "Kernel|Log";

		bool	Startup(const Config &config) override;
		void	Shutdown() override;
	};

	namespace
	{
		CLogInternals	g_LogInternals;
	}

	CKernelModule	&Kernel::LogModule() { return g_LogInternals; }

	// Null before startup, after shutdown or when creation failed; CPerfMonitor's notify functions
	// then do nothing.
	CPerfMonitor	*CLog::WarnOnceMonitor() { return g_LogState.m_WarnOnceMonitor; }

	bool	CLogInternals::Startup(const Config &config)
	{
		SLogState	&state = g_LogState;
		state.m_Started = true;
		state.m_VerboseBoot = config.m_VerboseBoot;

		state.m_Classes = Mem::New<CLogClassTable>();
		if (state.m_Classes == nullptr)
			return false;
		// These must stay the first registrations on the fresh table: the ids returned have to
		// equal the fixed constants, or startup fails.
		const u32	unknownClass = CLog::RegisterLogClass("???");
		const u32	bootClass = CLog::RegisterLogClass("BOOT");
		if (unknownClass != CLog::kClassUnknown || bootClass != CLog::kClassBoot)
		{
			static bool	s_Ignored = false;
			if (Assert::HandleSite(&s_Ignored, "Runtime/qw_kernel/layer_0/kr_log/log_init",
								   "virtual bool Flarewisp::CLogInternals::Startup(const Flarewisp::CQWKernelBase::Config&)",
								   103, "false", "false", "Control point shouldn't be reached."))
				QW_DEBUG_BREAK();
			return false;
		}

		state.m_DefaultLogger = Mem::New<CBaseLogger>();
		CLog::SetLogger(nullptr);
		if (state.m_DefaultLogger != nullptr)
		{
			// A setup callback replaces both default listeners rather than adding to them.
			if (config.m_LogListenersSetup != nullptr)
				config.m_LogListenersSetup(config.m_UserHandle);
			else
			{
				CLog::AddListener(CreateDefaultLogFileListener("flarewisp.htm", "flarewisp-engine logfile"));
				CLog::AddListener(PLogListener(Mem::New<CLogListenerDebug>()));
			}
		}

		state.m_LogClass = CLog::RegisterLogClass(kName);
		// Failing to make the monitor only loses the one-time notices.
		CPerfMonitor::Create(state.m_WarnOnceMonitor, false);
		// Begin is reported this late because the notices carry the class id registered just
		// above.
		CLog::NotifyModulePhase(ModulePhase_StartupBegin, state.m_LogClass, kName);
		CLog::NotifyModulePhase(ModulePhase_StartupDone, state.m_LogClass, kName);
		return true;
	}

	void	CLogInternals::Shutdown()
	{
		SLogState	&state = g_LogState;
		CLog::NotifyModulePhase(ModulePhase_ShutdownBegin, state.m_LogClass, kName);
		CLog::NotifyModulePhase(ModulePhase_ShutdownDone, state.m_LogClass, kName);

		CPerfMonitor::Destroy(state.m_WarnOnceMonitor);
		// Must come before the table is deleted below.
		CLog::UnregisterLogClass(state.m_LogClass, kName);
		state.m_LogClass = kInvalidIndex;

		state.m_Listeners.Clear();
		state.m_CurrentLogger = nullptr;
		state.m_DefaultLogger = nullptr;

		Mem::Delete(state.m_Classes);
		state.m_Classes = nullptr;

		state.m_VerboseBoot = false;
		state.m_Started = false;
	}
}
