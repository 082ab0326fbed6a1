// What the CPU updater's steps and tasks share inside the library.
#pragma once

#include "ps_updater_cpu.h"
#include "ps_particles_internals.h"
#include "ps_stats.h"

#include "kr_call_context.h"
#include "kr_mem.h"
#include "kr_threads.h"

namespace Flarewisp
{
	namespace UpdaterCPU
	{
		// Counters of the collection's update statistics.
		enum EUpdateCounter : u32
		{
			Counter_Particles = 0,
			Counter_ShortOfMemory = CParticleMediumCollection::kStatsCounter_ShortOfMemory,
			Counter_NewbornParticles = 2,
			Counter_Spawned = 3,
			Counter_Dead = 4,
			Counter_FinalUpdates = 5,
			Counter_MicroUpdates = 6,
			Counter_Evolves = 7,
			Counter_Tasks = 9,
		};

		inline void	AddCounter(const CParticleUpdater_CPU *updater, u32 counter, u32 amount)
		{
			CParticleMediumCollection	*collection = updater != nullptr ? updater->MediumCollection() : nullptr;
			if (collection != nullptr && amount != 0)
				collection->_AddStatsCounter(counter, s32(amount));
		}

		// A per-call array of n elements: in place up to _InlineBytes (a worker
		// stack is 64 KiB: every call keeps well below 8 KiB of them), else on
		// the heap, 64-byte aligned, freed with the array. Null when the heap
		// block cannot be had.
		template<typename T, u32 _InlineBytes>
		class TCallArray : public CNonCopyable
		{
		public:
			explicit TCallArray(u32 n) : m_Count(n)
			{
				if (u64(n) * sizeof(T) <= _InlineBytes)
					m_Data = reinterpret_cast<T*>(m_Inline);
				else
				{
					m_Data = static_cast<T*>(Mem::_RawAlloc(u64(n) * sizeof(T), 64));
					m_Heap = true;
				}
			}
			~TCallArray()
			{
				if (m_Heap)
					Mem::_RawFree(m_Data);
			}
			T		*Data() const { return m_Data; }
			u32		Count() const { return m_Data != nullptr ? m_Count : 0; }
			bool	OnHeap() const { return m_Heap; }
			T		&operator[](u32 i) const { return m_Data[i]; }

		private:
			alignas(64) u8	m_Inline[_InlineBytes];
			T				*m_Data = nullptr;
			u32				m_Count;
			bool			m_Heap = false;
		};

		// The timings of a task's steps in the calling thread's report of the
		// medium's statistics; nothing is written while the medium collects
		// none. Step adds the time since the previous step (or the
		// start) to `entry`; Whole adds the time since the start (to one
		// entry or two).
		class CTaskTimings : public CNonCopyable
		{
		public:
			explicit CTaskTimings(const CParticleUpdater_CPU *updater)
			{
				const CParticleMedium	*medium = updater != nullptr ? updater->Medium() : nullptr;
				CMediumTimingStats		*stats = medium != nullptr ? medium->Stats() : nullptr;
				m_Report = stats != nullptr ? stats->ThreadLocalStatsForWriting() : nullptr;
			}
			SEvolveStatsReport	*Report() const { return m_Report; }
			void	Step(u32 entry, u32 count)
			{
				if (m_Report == nullptr)
					return;
				m_Step.StopAndRestart(m_Report, entry, float(count));
			}
			void	Restart()
			{
				if (m_Report != nullptr)
					m_Step = CMediumStatsTimer();
			}
			void	Whole(u32 entry, u32 count) { if (m_Report != nullptr) m_Start.Stop(m_Report, entry, float(count)); }
			// Two entries that both measure the whole task, on one reading.
			void	Whole(u32 entryA, u32 entryB, u32 count) { if (m_Report != nullptr) m_Start.Stop(m_Report, entryA, entryB, float(count)); }

		private:
			SEvolveStatsReport	*m_Report = nullptr;
			CMediumStatsTimer	m_Start;
			CMediumStatsTimer	m_Step = m_Start;		// the same readings: the first step starts with the task
		};

		// Timing entries of the updater's tasks and steps. The steps of the
		// main stream's evolve (14 to 21) have twins for the newborns' evolve
		// (3 to 10, in the same order): TimingEntry picks one by location.
		enum ETimingEntry : u32
		{
			Timing_Task = 0,					// every task, event kicks included, in its own medium
			Timing_Spawn = 1,					// the updater base's spawn step, and an event's spawn into its target
			Timing_NewbornTask = 2,
			Timing_EvolveTask = 11,
			Timing_BuildPass = 12,
			Timing_PrepareWrite = 13,
			Timing_KillSwitches = 14,
			Timing_LifeRatios = 15,
			Timing_KillDead = 16,
			Timing_StageProgram = 17,			// the evolve's programs, and the spawn scripts an event's kick runs in its target
			Timing_Deaths = 18,					// the particles that died during the evolve
			Timing_KillSwitchDeaths = 19,		// the particles a script's kill switch killed
			Timing_Bounds = 20,
			Timing_MergeSpawns = 21,
			Timing_NewbornOffset = Timing_KillSwitches - 3,
		};

		// The entry of an evolve step (14 to 21) for the evolve at `location`.
		inline u32	TimingEntry(u32 step, CParticleUpdater_CPU::EEvalRequestLocation location)
		{
			return location == CParticleUpdater_CPU::Location_EvolveNewborns ? step - Timing_NewbornOffset : step;
		}

		// The call context "Asset" of a task and its profiler annotation.
		class CAssetScope : public CNonCopyable
		{
		public:
			explicit CAssetScope(const CParticleUpdater_CPU *updater)
			:	m_Context("Asset", updater != nullptr ? updater->AssetPath() : "<n/a>")
			{
				CParticleUpdater_CPU::AssetAnnotation(updater, m_Annotation);
			}
			u64		Annotation() const { return u64(ureg(m_Annotation)); }

		private:
			CScopedCallContext	m_Context;
			char				m_Annotation[64];
		};

		// The calling thread's evaluation context, or null.
		inline CParticleEvaluationContext	*ThreadEvalContext()
		{
			return CParticlesInternals::ThreadEvalContext(CCurrentThread::ThreadID());
		}

		// The page's "EffectID" stream over [first, first + count) when it
		// can be read, else an empty view.
		TStridedMemoryView<const CEffectID>	EffectIDs(const CParticlePageView &view);

		// The time-scale view of a range: one value (stride 0) when the
		// instances share one, else the gathered scales in `storage` (which
		// must hold the range's count).
		TStridedMemoryView<const float>	TimeScales(const CParticleUpdater *updater, const TStridedMemoryView<const CEffectID> &effectIDs,
												   float *storage, u32 count, float &uniform);

		// The main-memory storage of a storage of that class, else null.
		CParticleStorage_MainMemory	*MainMemory(CParticleStorage *storage);
	}
}
