#include "kr_kernel_modules.h"
#include "kr_perf_monitor_source.h"

namespace Flarewisp
{
	// Debug asserts are compiled out of this build; the description says so.
	class CAssertMonitor_AssertsActive final : public CFixedFlagsMonitorSource
	{
	public:
		constexpr CAssertMonitor_AssertsActive() : CFixedFlagsMonitorSource(false, 5.0f, "Kernel|Asserts", "Asserts", "Debug asserts") {}
	};

	namespace
	{
		CAssertMonitor_AssertsActive	g_AssertMonitorAssertsActive;
		CPerfFlagsMonitorSource	*const g_AssertMonitors[] = { &g_AssertMonitorAssertsActive };
	}

	// Kernel module 7. The assert lock is statically initialised and stays
	// usable outside the module's lifetime, and the installed handler is left
	// alone: only Assert::SetHandler changes it.
	class CAssertInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CAssertInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Asserts") {}

	protected:
		bool	_Startup(const Config &config) override
		{
			RegisterMonitorSources(g_AssertMonitors, QW_ARRAY_COUNT(g_AssertMonitors));
			return true;
		}
		void	_Shutdown() override { UnregisterMonitorSources(g_AssertMonitors, QW_ARRAY_COUNT(g_AssertMonitors)); }
	};

	namespace
	{
		CAssertInternals	g_AssertInternals;
	}

	CKernelModule	&Kernel::AssertModule() { return g_AssertInternals; }
}
