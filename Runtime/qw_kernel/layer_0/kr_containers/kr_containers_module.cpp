#include "kr_kernel_modules.h"
#include "kr_perf_monitor_source.h"

namespace Flarewisp
{
	// Debug features the containers could be built with; all off in this build.
	class CContainersMonitor_DebugItCheck final : public CFixedFlagsMonitorSource
	{
	public:
		constexpr CContainersMonitor_DebugItCheck() : CFixedFlagsMonitorSource(false, 5.0f, "Kernel|Containers", "Checked iterators", "extensively checks iterator bounds and validity") {}
	};
	class CContainersMonitor_Monitoring final : public CFixedFlagsMonitorSource
	{
	public:
		constexpr CContainersMonitor_Monitoring() : CFixedFlagsMonitorSource(false, 0.5f, "Kernel|Containers", "Memory monitoring", "monitors each memory alloc operation inside containers") {}
	};
	class CContainersMonitor_RefPtrUberDebug final : public CFixedFlagsMonitorSource
	{
	public:
		constexpr CContainersMonitor_RefPtrUberDebug() : CFixedFlagsMonitorSource(false, 5.0f, "Kernel|Containers", "Refpointers uber debug", "stores a stacktrace of each new reference to a refcounted object, so that the refcounted object has a list of all places in code holding a reference to itself.") {}
	};

	namespace
	{
		CContainersMonitor_DebugItCheck		g_ContainersMonitorDebugItCheck;
		CContainersMonitor_Monitoring		g_ContainersMonitorMonitoring;
		CContainersMonitor_RefPtrUberDebug	g_ContainersMonitorRefPtrUberDebug;
		CPerfFlagsMonitorSource	*const g_ContainersMonitors[] = { &g_ContainersMonitorDebugItCheck, &g_ContainersMonitorMonitoring, &g_ContainersMonitorRefPtrUberDebug };
	}

	// Kernel module 6 ("Kernel|Containers"). The containers themselves need no
	// start-up: TArray, THashMap and TRefPtr work before and after the module;
	// it only lists their feature descriptions while it is up.
	class CContainersInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CContainersInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Containers") {}

	protected:
		bool	_Startup(const Config &config) override
		{
			RegisterMonitorSources(g_ContainersMonitors, QW_ARRAY_COUNT(g_ContainersMonitors));
			return true;
		}
		void	_Shutdown() override { UnregisterMonitorSources(g_ContainersMonitors, QW_ARRAY_COUNT(g_ContainersMonitors)); }
	};

	namespace
	{
		CContainersInternals	g_ContainersInternals;
	}

	CKernelModule	&Kernel::ContainersModule() { return g_ContainersInternals; }
}
