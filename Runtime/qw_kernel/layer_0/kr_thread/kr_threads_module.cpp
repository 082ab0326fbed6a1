/*
 * Defines two kernel modules, each a single static object that Kernel hands out by reference. At
 * startup one passes the configured stack size and thread callbacks to the thread registry, which
 * it stops again at shutdown. The other sets the counter-read overheads and calibrates the tick
 * rate, and has nothing to undo.
 */
#include "kr_kernel_modules.h"
#include "kr_thread_internal.h"
#include "kr_timers.h"

namespace Flarewisp
{
	class CThreadsInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CThreadsInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Threads") {}

	protected:
		bool	_Startup(const Config &config) override
		{
			ThreadsInternal::StartRegistry(config.m_ThreadStackSize, config.m_ThreadStartCallback, config.m_ThreadEndCallback);
			return true;
		}

		void	_Shutdown() override
		{
			ThreadsInternal::StopRegistry();
		}
	};

	namespace
	{
		CThreadsInternals	g_ThreadsInternals;
	}

	CKernelModule	&Kernel::ThreadsModule() { return g_ThreadsInternals; }

	u32		ThreadsInternal::LogClass() { return g_ThreadsInternals.LogClass(); }

	// Fixes the counter-read overheads that spin waits subtract, and measures
	// the counter's rate for the timers that turn ticks into seconds.
	class CTimersInternals : public TSilentBootableModule<CQWKernelBase>
	{
	public:
		constexpr CTimersInternals() = default;

	protected:
		bool	_Startup(const Config &config) override
		{
			Timers::SetTicksReadOverheads(0, 0);
			// Takes about a millisecond when the counter is invariant; otherwise it stores a rate
			// of 0.0 at once.
			Timers::CalibrateSecondsPerTick();
			return true;
		}
		void	_Shutdown() override {}
	};

	namespace
	{
		CTimersInternals	g_TimersInternals;
	}

	CKernelModule	&Kernel::TimersModule() { return g_TimersInternals; }
}
