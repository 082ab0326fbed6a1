// Medium statistics: reports, timers and the per-thread reports of a medium.
#include "ps_stats.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_particles.h"

#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "kr_timers.h"

#include <cstring>

namespace Flarewisp
{
	// The event counters are a raw block owned by the report, grown by ResizeEvents; the other
	// members need no release.
	SEvolveStatsReport::~SEvolveStatsReport()
	{
		Mem::_RawFree(m_EventCounts);
	}

	// Zeroes the values but keeps the event block and its capacity, so a report that is cleared
	// and refilled does not allocate again. Old counters left in the block are harmless:
	// ResizeEvents zeroes them when they come back into use.
	void	SEvolveStatsReport::Clear()
	{
		m_ParticleCounts[0] = m_ParticleCounts[1] = 0;
		for (STiming &entry : m_Entries)
			entry = STiming();
		m_Reserved = 0;
		m_Used = 0;
		m_EventCount = 0;
	}

	bool	SEvolveStatsReport::ResizeEvents(u32 count)
	{
		// For example, a first request for 10 allocates 10; a later one for 11 allocates 11 + 5 +
		// 8 = 24, so the next few events need no reallocation. On failure the old block and counts
		// stay valid.
		if (count > m_EventCapacity)
		{
			// Exactly the count the first time, then the shared growth.
			const u64	capacity = m_EventCounts == nullptr ? count : u64(count) + count / 2 + 8;
			u32	*grown = static_cast<u32*>(Mem::_RawRealloc(m_EventCounts, capacity * 4, 16));
			if (grown == nullptr)
				return false;
			m_EventCounts = grown;
			m_EventCapacity = u32(capacity);
		}
		// Starts at the current count, not at the old capacity, so counters exposed again after a
		// shrink or a Clear() also begin at zero.
		if (count > m_EventCount)
			memset(m_EventCounts + m_EventCount, 0, u64(count - m_EventCount) * 4);
		m_EventCount = count;
		return true;
	}

	// Adds the other report entry by entry. An unused report is skipped whole, and does not mark
	// this one as used.
	SEvolveStatsReport	&SEvolveStatsReport::operator+=(const SEvolveStatsReport &other)
	{
		if (other.m_Used == 0)
			return *this;
		m_ParticleCounts[0] += other.m_ParticleCounts[0];
		m_ParticleCounts[1] += other.m_ParticleCounts[1];
		m_Used = 1;
		for (u32 i = 0; i < kEntryCount; ++i)
		{
			m_Entries[i].m_Seconds += other.m_Entries[i].m_Seconds;
			m_Entries[i].m_Cycles += other.m_Entries[i].m_Cycles;
			m_Entries[i].m_Count += other.m_Entries[i].m_Count;
		}
		if (m_EventCount < other.m_EventCount)
			ResizeEvents(other.m_EventCount);
		// The resize above can fail. The sum then covers the counters that both reports have, and
		// the others are dropped rather than written past the block.
		const u32	common = m_EventCount < other.m_EventCount ? m_EventCount : other.m_EventCount;
		for (u32 e = 0; e < common; ++e)
			m_EventCounts[e] += other.m_EventCounts[e];
		return *this;
	}

	void	SEvolveStatsReport::AddTiming(u32 entry, double startSeconds, double endSeconds, u64 startCycles, u64 endCycles, float count)
	{
		// This also absorbs kNoEntry, which lets the timer pass two entries without testing the
		// second.
		if (entry >= kEntryCount)
			return;
		// The cost of reading the counter is taken off in signed arithmetic, as a very short
		// interval may come out negative: 30 cycles with an overhead of 40 give -10, which is then
		// recorded as 1.
		const s64	cycles = s64(endCycles - startCycles) - s64(Timers::TicksReadOverhead());
		STiming	&t = m_Entries[entry];
		t.m_Seconds += float(endSeconds - startSeconds);
		t.m_Cycles += float(cycles > 1 ? cycles : 1);
		t.m_Count += count;
	}

	//----------------------------------------------------------------------------

	void	CMediumStatsTimer::_End(SEvolveStatsReport *report, u32 entryA, u32 entryB, float count, double &endSeconds, u64 &endCycles) const
	{
		// Read first, so that the bookkeeping below is not part of the measured interval, and
		// before the null test, because StopAndRestart needs the end time even without a report.
		Read(endSeconds, endCycles);
		if (report == nullptr)
			return;
		report->AddTiming(entryA, m_StartSeconds, endSeconds, m_StartCycles, endCycles, count);
		report->AddTiming(entryB, m_StartSeconds, endSeconds, m_StartCycles, endCycles, count);		// kNoEntry adds nothing
	}

	void	CMediumStatsTimer::Stop(SEvolveStatsReport *report, u32 entry, float count)
	{
		Stop(report, entry, SEvolveStatsReport::kNoEntry, count);
	}

	void	CMediumStatsTimer::Stop(SEvolveStatsReport *report, u32 entryA, u32 entryB, float count)
	{
		double	endSeconds;
		u64		endCycles;
		_End(report, entryA, entryB, count, endSeconds, endCycles);
	}

	void	CMediumStatsTimer::StopAndRestart(SEvolveStatsReport *report, u32 entry, float count)
	{
		double	endSeconds;
		u64		endCycles;
		_End(report, entry, SEvolveStatsReport::kNoEntry, count, endSeconds, endCycles);
		// The next interval starts at the very reading that ended this one, so consecutive
		// intervals leave no gap. The time spent writing the report falls into the next interval.
		m_StartSeconds = endSeconds;
		m_StartCycles = endCycles;
	}

	//----------------------------------------------------------------------------

	CMediumTimingStats::~CMediumTimingStats()
	{
		for (SEvolveStatsReport *report : m_ThreadArray)
		{
			// The embedded report is a member of this object and must not go to the heap's delete.
			if (report != nullptr && report != &m_EmbeddedReport)
				Mem::Delete(report);
		}
		m_ThreadArray.Clean();
		m_Touched.Clean();
	}

	// Creates or deletes the statistics to match the flag; a call that changes nothing returns at
	// once. After a failed allocation or set-up the pointer is null, so callers must test it even
	// after enabling.
	void	CMediumTimingStats::Enable(CMediumTimingStats *&stats, bool enabled)
	{
		if (enabled == (stats != nullptr))
			return;
		if (!enabled)
		{
			Mem::Delete(stats);
			stats = nullptr;
			return;
		}
		stats = Mem::New<CMediumTimingStats>();
		if (stats != nullptr && !stats->Setup())
		{
			Mem::Delete(stats);
			stats = nullptr;
		}
	}

	bool	CMediumTimingStats::Setup()
	{
		m_EmbeddedReport.Clear();
		if (!m_ThreadArray.Resize(kThreadSlots) || !m_Touched.Resize(kThreadSlots))
		{
			m_ThreadArray.Clean();
			m_Touched.Clean();
			return false;
		}
		for (u32 i = 0; i < kThreadSlots; ++i)
		{
			m_ThreadArray[i] = nullptr;
			m_Touched[i] = 0;
		}
		return true;
	}

	// Hands a thread the report of its slot, created on first use. Marking the slot as touched
	// makes ComputeGlobalStats and Reset visit it, and m_Used keeps the sum from skipping it. Null
	// when there is no memory for the report, which the timers accept.
	SEvolveStatsReport	*CMediumTimingStats::ThreadLocalStatsForWriting(CThreadID threadId)
	{
		QW_RELEASE_ASSERT(!m_ThreadArray.Empty());
		if (m_ThreadArray.Empty())
			return nullptr;
		// Every writing thread sets the same flags.
		__atomic_store_n(&m_Updated, true, __ATOMIC_RELAXED);
		const u32	id = _Slot(threadId);
		SEvolveStatsReport	*report = m_ThreadArray[id];
		if (report == nullptr)
		{
			report = Mem::New<SEvolveStatsReport>();
			QW_RELEASE_ASSERT(report != nullptr);
			if (report == nullptr)
				return nullptr;		// this write is skipped; the next one tries again
			m_ThreadArray[id] = report;
		}
		report->m_Used = 1;
		__atomic_store_n(&m_Touched[id], u8(1), __ATOMIC_RELAXED);
		return report;
	}

	// Reading creates nothing: a slot without a report gets the embedded one, which Setup() and
	// Reset() clear.
	const SEvolveStatsReport	&CMediumTimingStats::ThreadLocalStats(CThreadID threadId) const
	{
		QW_RELEASE_ASSERT(!m_ThreadArray.Empty());
		if (m_ThreadArray.Empty())
			return m_EmbeddedReport;
		const SEvolveStatsReport	*report = m_ThreadArray[_Slot(threadId)];
		return report != nullptr ? *report : m_EmbeddedReport;
	}

	// Sums the touched slots into out, which is cleared first. No lock is taken, so the total is
	// complete only once the writing threads are done.
	void	CMediumTimingStats::ComputeGlobalStats(SEvolveStatsReport &out) const
	{
		QW_PROFILE_SCOPE("ComputeGlobalStats");
		out.Clear();
		if (!m_Updated)
			return;
		for (u32 id = 0; id < m_ThreadArray.Count(); ++id)
		{
			if (m_Touched[id] != 0 && m_ThreadArray[id] != nullptr)
				out += *m_ThreadArray[id];
		}
	}

	void	CMediumTimingStats::ComputeMediumGlobalStats(SEvolveStatsReport &out) const
	{
		QW_PROFILE_SCOPE("ComputeMediumGlobalStats");
		const CParticleDescriptor	*descriptor = m_Medium != nullptr ? m_Medium->Descriptor() : nullptr;
		// Without a medium or descriptor, out is left as the caller passed it, not cleared.
		if (descriptor == nullptr)
			return;
		// Has to come before the renderers are added, since it clears out.
		ComputeGlobalStats(out);
		if (!Particles::RendererStatisticsEnabled())
			return;
		for (const TRefPtr<CRendererDataBase> &renderer : descriptor->m_RendererDatas)
		{
			IRendererCacheBase	*cache = renderer != nullptr ? renderer->m_RendererCache.Get() : nullptr;
			if (cache == nullptr || cache->m_Stats == nullptr)
				continue;
			// The renderer's report belongs to its cache, so it is read under the cache's lock.
			CCriticalSectionScope	lock(cache->m_Lock);
			out += *cache->m_Stats;
		}
	}

	// Clears the touched slots alone and returns early when nothing was written. The reports stay
	// allocated, so the next round of writes reuses them.
	void	CMediumTimingStats::Reset()
	{
		if (!m_Updated)
			return;
		m_EmbeddedReport.Clear();
		m_Updated = false;
		for (u32 id = 0; id < m_ThreadArray.Count(); ++id)
		{
			if (m_Touched[id] == 0)
				continue;
			if (m_ThreadArray[id] != nullptr)
				m_ThreadArray[id]->Clear();
			m_Touched[id] = 0;
		}
	}

	u32	CMediumTimingStats::MemoryFootprint() const
	{
		// Each touched flag takes one byte, so its capacity is already a size in bytes.
		u64	bytes = u64(m_ThreadArray.Capacity()) * sizeof(SEvolveStatsReport*) + m_Touched.Capacity();
		for (const SEvolveStatsReport *report : m_ThreadArray)
		{
			if (report != nullptr)
				bytes += sizeof(SEvolveStatsReport) + 4ull * report->m_EventCapacity;
		}
		// Just the event block is added here: the embedded report itself is part of this object,
		// whose own size is not counted.
		bytes += 4ull * m_EmbeddedReport.m_EventCapacity;
		return u32(bytes);
	}
}
