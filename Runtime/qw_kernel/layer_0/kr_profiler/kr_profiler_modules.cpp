#include "kr_kernel_modules.h"
#include "kr_profiler_internal.h"
#include "kr_perf_monitor.h"
#include "kr_mem.h"

#include <atomic>

namespace Flarewisp
{
	namespace
	{
		std::atomic<CPerfMonitor*>	g_SlowPathMonitor{ nullptr };

		struct SMonitorSources
		{
			CPerfFlagsMonitorSource	**m_Data = nullptr;
			u32						m_Count = 0;
			u32						m_Capacity = 0;
		};
		SMonitorSources	g_MonitorSources;

		// The profiler lives in static storage rather than on the heap: a scope
		// entered while profiling was on keeps the profiler's address and calls its
		// leave hook when it closes, and a worker asleep in an "idle" scope only
		// closes it when the pool stops, after this module. Once the profiler is
		// destroyed its storage holds inert hooks, so such late leaves do nothing.
		alignas(Profiler::CProfiler) u8	g_ProfilerStorage[sizeof(Profiler::CProfiler)];

		bool	_InertEnter(void *, const Profiler::SNodeDescriptor *) { return false; }
		void	_InertLeave(void *, const Profiler::SNodeDescriptor *) {}
		bool	_InertEnterArg(void *, const Profiler::SNodeDescriptor *, u64) { return false; }
		void	_InertLeaveArg(void *, const Profiler::SNodeDescriptor *, u64) {}

		void	_MakeInert(Profiler::SScopeProfiler *hooks)
		{
			hooks->m_Enabled.store(false, std::memory_order_relaxed);
			hooks->m_User = nullptr;
			hooks->m_Enter = &_InertEnter;
			hooks->m_Leave = &_InertLeave;
			hooks->m_EnterArg = &_InertEnterArg;
			hooks->m_LeaveArg = &_InertLeaveArg;
		}
	}

	CPerfMonitor	*Profiler::SlowPathMonitor() { return g_SlowPathMonitor.load(std::memory_order_acquire); }

	bool	Profiler::RegisterMonitorSource(CPerfFlagsMonitorSource *source)
	{
		SMonitorSources	&list = g_MonitorSources;
		if (list.m_Count == list.m_Capacity)
		{
			const u64	needed = u64(list.m_Count) + 1;
			const u64	capacity = needed + needed / 2 + 8;
			void	*data = capacity <= 0xFFFFFFFFu ? Mem::_RawRealloc(list.m_Data, capacity * sizeof(*list.m_Data)) : nullptr;
			if (data == nullptr)
				return false;
			list.m_Data = static_cast<CPerfFlagsMonitorSource**>(data);
			list.m_Capacity = u32(capacity);
		}
		list.m_Data[list.m_Count++] = source;
		return true;
	}

	bool	Profiler::UnregisterMonitorSource(CPerfFlagsMonitorSource *source)
	{
		SMonitorSources	&list = g_MonitorSources;
		for (u32 i = 0; i < list.m_Count; ++i)
		{
			if (list.m_Data[i] == source)
			{
				list.m_Data[i] = list.m_Data[--list.m_Count];
				return true;
			}
		}
		return false;
	}

	u32	Profiler::MonitorSourceCount() { return g_MonitorSources.m_Count; }

	CPerfFlagsMonitorSource	*Profiler::MonitorSourceAt(u32 index)
	{
		return index < g_MonitorSources.m_Count ? g_MonitorSources.m_Data[index] : nullptr;
	}

	//----------------------------------------------------------------------------

	class CPerfMonitorInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CPerfMonitorInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|PerfMonitor") {}

	protected:
		bool	_Startup(const Config &) override
		{
			CPerfMonitor	*monitor = nullptr;
			if (!CPerfMonitor::Create(monitor, false))
				return false;
			g_SlowPathMonitor.store(monitor, std::memory_order_release);
			return true;
		}

		void	_Shutdown() override
		{
			CPerfMonitor	*monitor = g_SlowPathMonitor.exchange(nullptr, std::memory_order_acq_rel);
			if (monitor != nullptr)
				CPerfMonitor::Destroy(monitor);
			Mem::_RawFree(g_MonitorSources.m_Data);
			g_MonitorSources = SMonitorSources();
		}
	};

	namespace
	{
		CPerfMonitorInternals	g_PerfMonitorInternals;
	}

	CKernelModule	&Kernel::PerfMonitorModule() { return g_PerfMonitorInternals; }

	//----------------------------------------------------------------------------

	class CProfilerInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CProfilerInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Profiler") {}

	protected:
		bool	_Startup(const Config &config) override
		{
			if (!Profiler::Internal::CreateStatsTable())
				return false;
			Profiler::CProfiler	*profiler = new (g_ProfilerStorage) Profiler::CProfiler;
			{
				const Profiler::SProfilerCallbacks	*cb = config.m_ProfilerCallbacks;
				if (cb != nullptr)
				{
					profiler->SetHooks(cb->m_User, cb->m_Enter, cb->m_Leave, cb->m_Memory, cb->m_Tag);
					profiler->SetArgHooks(cb->m_EnterArg, cb->m_LeaveArg);
				}
				const float	black[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
				profiler->RegisterCategory("Default", black);
				Profiler::Internal::SetInstance(profiler);		// installed for scopes once enabled
			}
			return true;
		}

		void	_Shutdown() override
		{
			Profiler::CProfiler	*profiler = Profiler::Instance();
			if (profiler != nullptr)
			{
				profiler->SetEnabled(false);		// uninstalls it
				Profiler::Internal::SetInstance(nullptr);
				Profiler::SScopeProfiler	*hooks = profiler;		// what open scopes point at
				_MakeInert(hooks);
				profiler->~CProfiler();
				_MakeInert(new (hooks) Profiler::SScopeProfiler);
			}
			Profiler::Internal::DestroyStatsTable();
		}
	};

	namespace
	{
		CProfilerInternals	g_ProfilerInternals;
	}

	CKernelModule	&Kernel::ProfilerModule() { return g_ProfilerInternals; }

	u32	Profiler::Internal::LogClass() { return g_ProfilerInternals.LogClass(); }
}
