#include "kr_kernel_modules.h"

namespace Flarewisp
{
	class CThreadPoolInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CThreadPoolInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|ThreadPool") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CThreadPoolInternals	g_ThreadPoolInternals;
	}

	CKernelModule	&Kernel::ThreadPoolModule() { return g_ThreadPoolInternals; }

	class CSchedulerInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CSchedulerInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Scheduler") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CSchedulerInternals	g_SchedulerInternals;
	}

	CKernelModule	&Kernel::SchedulerModule() { return g_SchedulerInternals; }
}
