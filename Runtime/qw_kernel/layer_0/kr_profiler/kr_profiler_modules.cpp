#include "kr_kernel_modules.h"

namespace Flarewisp
{
	class CCallstackInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CCallstackInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Callstack") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CCallstackInternals	g_CallstackInternals;
	}

	CKernelModule	&Kernel::CallstackModule() { return g_CallstackInternals; }

	class CPerfMonitorInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CPerfMonitorInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|PerfMonitor") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CPerfMonitorInternals	g_PerfMonitorInternals;
	}

	CKernelModule	&Kernel::PerfMonitorModule() { return g_PerfMonitorInternals; }

	class CProfilerInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CProfilerInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Profiler") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CProfilerInternals	g_ProfilerInternals;
	}

	CKernelModule	&Kernel::ProfilerModule() { return g_ProfilerInternals; }
}
