// Medium statistics: what the update tasks measure, one report per worker
// thread, summed once the update is over.
//
// SEvolveStatsReport: two particle counters, 38 timing entries (seconds,
// cycles and a count, each accumulated as a float; entry 38 stands for none),
// a used flag (set once written since the last Clear) and one count per event
// of the layer (the event kicks fill them). Adding a report that was not used
// changes nothing; the sum has the longer event list, the events both lists
// have summed.
//
// Timing entries (the writers' steps): 0 a whole update task, 1 spawning,
// 2 a whole newborn task, 3 to 10 the newborn evolve's steps in the order of
// 14 to 21, 11 a whole evolve-page or evolve-stream-end task, 12 building a
// pass of page tasks, 13 preparing a page for writing, 14 kill switches,
// 15 life ratios, 16 killing dead particles, 17 stage programs, 18 and 19
// handling dead particles, 20 page bounds and their merge, 21 merging the
// retired spawn stream, 28 the final update and the proximity database, 30
// to 32 the CPU work of the layer's renderers.
//
// CMediumTimingStats: the reports of one medium by kernel thread id (ids of
// 256 or more use slot 0), created on a thread's first write. A thread whose
// report cannot be allocated gets none for that write (the writer adds
// nothing): the embedded report, which readers get for threads without one,
// is never written by several threads. Reset clears the written reports in
// place; ComputeGlobalStats sums the touched ones in thread-id order, and
// ComputeMediumGlobalStats adds the renderer caches' reports when the
// library runs with renderer statistics.
//
// Threads: each worker writes only its own report, without a lock; Reset and
// the sums run while no task writes (before the update's tasks start, after
// its fence). A renderer cache's report is read under the cache's lock.
#pragma once

#include "kr_types.h"
#include "kr_threads.h"
#include "kr_containers_array.h"
#include "kr_timers.h"

namespace Flarewisp
{
	class CParticleMedium;

	struct SEvolveStatsReport : public CNonCopyable
	{
		static constexpr u32	kEntryCount = 38;
		static constexpr u32	kNoEntry = 38;

		struct STiming
		{
			float	m_Seconds = 0.0f;
			float	m_Cycles = 0.0f;
			float	m_Count = 0.0f;
		};

		u32			m_ParticleCounts[2] = {};
		STiming		m_Entries[kEntryCount];
		u32			m_Reserved = 0;
		u32			m_Used = 0;
		u32			*m_EventCounts = nullptr;
		u32			m_EventCount = 0;
		u32			m_EventCapacity = 0;

		SEvolveStatsReport() = default;
		~SEvolveStatsReport();

		// Everything to 0 and no event; the event storage stays.
		void	Clear();
		SEvolveStatsReport	&operator+=(const SEvolveStatsReport &other);
		// Room for `count` event counts, the new ones 0; false when out of
		// memory (the list keeps its length).
		bool	ResizeEvents(u32 count);
		// Adds one measure: the seconds, max(1, cycles - the counter-read
		// overhead) and the count. Entries past the table are ignored.
		void	AddTiming(u32 entry, double startSeconds, double endSeconds, u64 startCycles, u64 endCycles, float count);
		u32		MemoryFootprint() const { return sizeof(*this) + 4 * m_EventCapacity; }
	};

	// Measures one step: the clock and the cycle counter at construction and
	// at Stop. Without a report (statistics off) Stop adds nothing.
	// StopAndRestart ends the step and starts the next one at the same
	// readings: steps that follow each other read the clocks once between them.
	// The clock is the cycle counter itself where it ticks at a constant rate
	// (its ticks times Timers::SecondsPerTick are wall-clock seconds): one
	// counter read per end instead of a system clock call as well; elsewhere
	// the wall clock (Timers::WallClockSeconds).
	class CMediumStatsTimer
	{
	public:
		CMediumStatsTimer() { Read(m_StartSeconds, m_StartCycles); }
		void	Stop(SEvolveStatsReport *report, u32 entry, float count);
		// Ends the steps of two entries that started together, on one reading.
		void	Stop(SEvolveStatsReport *report, u32 entryA, u32 entryB, float count);
		void	StopAndRestart(SEvolveStatsReport *report, u32 entry, float count);

	private:
		static void	Read(double &seconds, u64 &cycles)
		{
			cycles = Timers::ReadTicks();
			const double	secondsPerTick = Timers::SecondsPerTick();
			seconds = secondsPerTick > 0.0 ? double(cycles) * secondsPerTick : Timers::WallClockSeconds();
		}
		// Reads the end of the step and adds it to both entries (kNoEntry for
		// none); the reading lands in `endSeconds` and `endCycles`.
		void	_End(SEvolveStatsReport *report, u32 entryA, u32 entryB, float count, double &endSeconds, u64 &endCycles) const;

		double	m_StartSeconds;
		u64		m_StartCycles;
	};

	class CMediumTimingStats : public CNonCopyable
	{
	public:
		static constexpr u32	kThreadSlots = 256;

		CMediumTimingStats() = default;
		~CMediumTimingStats();

		// Sizes the thread slots and touched flags; false when out of memory.
		bool	Setup();
		// Makes `stats` a set-up record when `enabled` (null when it cannot be
		// set up), else destroys it; nothing when it already matches.
		static void	Enable(CMediumTimingStats *&stats, bool enabled);
		void	SetMedium(CParticleMedium *medium) { m_Medium = medium; }
		CParticleMedium	*Medium() const { return m_Medium; }

		// The report a thread writes (asserts "!m_ThreadArray.Empty()"): made
		// on its first write; null when it cannot be (see the header).
		SEvolveStatsReport	*ThreadLocalStatsForWriting(CThreadID threadId);
		SEvolveStatsReport	*ThreadLocalStatsForWriting() { return ThreadLocalStatsForWriting(CCurrentThread::ThreadID()); }
		// The report of a thread, or the embedded (empty) one.
		const SEvolveStatsReport	&ThreadLocalStats(CThreadID threadId) const;
		const SEvolveStatsReport	&ThreadLocalStats() const { return ThreadLocalStats(CCurrentThread::ThreadID()); }

		void	ComputeGlobalStats(SEvolveStatsReport &out) const;
		void	ComputeMediumGlobalStats(SEvolveStatsReport &out) const;
		void	Reset();
		bool	Updated() const { return m_Updated; }
		u32		MemoryFootprint() const;

	private:
		static u32	_Slot(CThreadID threadId) { return threadId.Value() < kThreadSlots ? threadId.Value() : 0; }

		TArray<SEvolveStatsReport*, TArrayStaticController<64>>	m_ThreadArray;
		TArray<u8>			m_Touched;
		SEvolveStatsReport	m_EmbeddedReport;
		bool				m_Updated = false;
		CParticleMedium		*m_Medium = nullptr;
	};
}
