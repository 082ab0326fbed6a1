#include "kr_profiler_internal.h"
#include "kr_mem.h"
#include "kr_threads.h"

#include <atomic>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// One record per thread slot, each at the start of its own 64-byte line.
		struct alignas(64) SStatsLine
		{
			Profiler::SStats	m_Stats;
		};
		static_assert(sizeof(SStatsLine) == 64);

		std::atomic<SStatsLine*>	g_StatsTable{ nullptr };
		Profiler::SStats			g_StaticStats = {};
	}

	bool	Profiler::Internal::CreateStatsTable()
	{
		void	*table = Mem::_RawAlloc(sizeof(SStatsLine) * kMaxThreadSlots, 64);
		if (table == nullptr)
			return false;
		memset(table, 0, sizeof(SStatsLine) * kMaxThreadSlots);
		g_StatsTable.store(static_cast<SStatsLine*>(table), std::memory_order_release);
		return true;
	}

	void	Profiler::Internal::DestroyStatsTable()
	{
		Mem::_RawFree(g_StatsTable.exchange(nullptr, std::memory_order_acq_rel));
	}

	Profiler::SStats	*Profiler::ThreadCounters()
	{
		SStatsLine	*table = g_StatsTable.load(std::memory_order_acquire);
		const u32	slot = CCurrentThread::ThreadID().Value();
		if (table == nullptr || slot >= kMaxThreadSlots)
			return &g_StaticStats;
		return &table[slot].m_Stats;
	}

	void	Profiler::SumThreadCounters(SStats &out)
	{
		out.Clear();
		const SStatsLine	*table = g_StatsTable.load(std::memory_order_acquire);
		if (table == nullptr)
			return;
		for (u32 i = 0; i < kMaxThreadSlots; ++i)
			out.Accumulate(table[i].m_Stats);
	}

	void	Profiler::ClearThreadCounters()
	{
		SStatsLine	*table = g_StatsTable.load(std::memory_order_acquire);
		if (table == nullptr)
			return;
		for (u32 i = 0; i < kMaxThreadSlots; ++i)
			table[i].m_Stats.Clear();
	}

	namespace
	{
		std::atomic<Profiler::IInstructionRecorder*>	g_InstructionRecorder{ nullptr };
	}

	Profiler::IInstructionRecorder	*Profiler::InstructionRecorder() { return g_InstructionRecorder.load(std::memory_order_acquire); }
	void	Profiler::SetInstructionRecorder(IInstructionRecorder *recorder) { g_InstructionRecorder.store(recorder, std::memory_order_release); }
}
