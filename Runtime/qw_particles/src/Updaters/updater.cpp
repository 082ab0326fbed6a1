// The updater base: the pending spawn stream, the spawn step, the fence on
// the update's tasks and the per-instance time scales.
#include "ps_updater.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"

#include "kr_assert.h"
#include "kr_profiler_scope.h"
#include "kr_threads.h"

namespace Flarewisp
{
	namespace
	{
		// The timing entry of the spawn step in the medium's statistics.
		constexpr u32	kSpawnStatsEntry = 1;
	}

	CParticleUpdater::CParticleUpdater(CParticleUpdateManager *manager, CParticleMedium *medium)
	:	m_Manager(manager)
	,	m_Medium(medium)
	{
	}

	CParticleUpdater::~CParticleUpdater()
	{
		// Requests still queued give their instances' references back.
		CCriticalSectionScope	lock(m_Lock);
		// The helper takes no lock itself, hence the scope above.
		_ClearPendingSpawns();
	}

	CParticleMediumCollection	*CParticleUpdater::MediumCollection() const
	{
		return m_Medium != nullptr ? m_Medium->Collection() : nullptr;
	}

	// The caller holds m_Lock. The references go back in one batch before the arrays are emptied,
	// because the batch is a view of the ID array. Without a collection only the arrays are
	// cleared.
	void	CParticleUpdater::_ClearPendingSpawns()
	{
		CParticleMediumCollection	*collection = MediumCollection();
		if (collection != nullptr && !m_PendingSpawnEffectIDs.Empty())
			collection->DecrementEffectIDRefs(TMemoryView<const CEffectID>(m_PendingSpawnEffectIDs.Data(), m_PendingSpawnEffectIDs.Count()), true);
		m_PendingSpawnTimes.Clear();
		m_PendingSpawnEffectIDs.Clear();
		m_PendingSpawnSeeds.Clear();
	}

	u64		CParticleUpdater::_PendingSpawnBytes() const
	{
		// Counts reserved room, not queued requests, at 4 bytes an element: capacities of 16, 16
		// and 8 give 160 bytes.
		return 4ull * (m_PendingSpawnTimes.Capacity() + m_PendingSpawnEffectIDs.Capacity() + m_PendingSpawnSeeds.Capacity());
	}

	//----------------------------------------------------------------------------
	// Pending spawn stream

	void	CParticleUpdater::SpawnStream(TStridedMemoryView<const float> times, TStridedMemoryView<const u32> effectIDs, TStridedMemoryView<const u32> seeds)
	{
		QW_PROFILE_SCOPE("SpawnStream");
		const u32	n = times.Count();
		if (n == 0)
			return;
		// Activation comes before m_Lock is taken, so it does not run under the updater's lock.
		if (m_Medium != nullptr)
			m_Medium->Activate();
		// A request without an effect ID cannot be stored; one that cannot be
		// stored gives back the references its caller took for it.
		const u32	stored = effectIDs.Count() < n ? effectIDs.Count() : n;
		// Carries the outcome out of the locked block, where it decides which references are
		// released.
		bool		kept = false;
		{
			CCriticalSectionScope	lock(m_Lock);
			// The old count is where new entries start and also the size to return to if an array
			// cannot grow.
			const u32	c = m_PendingSpawnTimes.Count();
			if (m_PendingSpawnTimes.Resize(c + stored) && m_PendingSpawnEffectIDs.Resize(c + stored))
			{
				for (u32 i = 0; i < stored; ++i)
				{
					const float	t = times[i];
					// The bits are copied unconverted; CopyPendingSpawns turns them back into
					// floats the same way.
					__builtin_memcpy(&m_PendingSpawnTimes[c + i], &t, 4);
					m_PendingSpawnEffectIDs[c + i] = effectIDs[i];
				}
				// Seeds extend the prefix of seeded requests only.
				const u32	given = seeds.Count() < stored ? seeds.Count() : stored;
				// A seed belongs to the request at the same index, so seeds are added only if all
				// earlier requests have one. With 5 requests and 3 seeds queued, new seeds are
				// dropped: the next would land at index 3 and pair with an older request.
				if (given != 0 && m_PendingSpawnSeeds.Count() == c)
				{
					// Failing to store seeds does not fail the requests: they stay queued without
					// seeds.
					if (m_PendingSpawnSeeds.Resize(c + given))
					{
						for (u32 i = 0; i < given; ++i)
							m_PendingSpawnSeeds[c + i] = seeds[i];
					}
					else
						m_PendingSpawnSeeds.Resize(c);
				}
				kept = true;
			}
			else
			{
				// Times and IDs must keep equal lengths, so both shrink back even if only one had
				// grown.
				m_PendingSpawnTimes.Resize(c);
				m_PendingSpawnEffectIDs.Resize(c);
			}
		}
		CParticleMediumCollection	*collection = MediumCollection();
		if (collection == nullptr)
			return;
		// After a failure this starts at 0 and releases each ID that had a time. After a success
		// it starts at the stored count, which is already the smaller of both bounds, so nothing
		// is released. With 10 times and 6 IDs, that is 6 releases or none.
		for (u32 i = kept ? stored : 0; i < effectIDs.Count() && i < n; ++i)
			collection->DecrementEffectIDRefs(effectIDs[i], 1, true);
	}

	template<typename _Keep>
	u32		CParticleUpdater::_KeepPendingSpawns(const _Keep &keep)
	{
		// Compacts the three arrays in place and in order, under the caller's lock. The write
		// positions never pass the read index, so no unread entry is overwritten. References are
		// left to the predicate.
		u32			kept = 0, seeded = 0;
		const u32	seeds = m_PendingSpawnSeeds.Count();
		for (u32 i = 0; i < m_PendingSpawnEffectIDs.Count(); ++i)
		{
			const CEffectID	id = m_PendingSpawnEffectIDs[i];
			if (!keep(id))
				continue;
			m_PendingSpawnTimes[kept] = m_PendingSpawnTimes[i];
			m_PendingSpawnEffectIDs[kept] = id;
			// Seeds stay a prefix without gaps. With 4 requests and 3 seeds, dropping request 1
			// leaves 3 requests and the seeds of old requests 0 and 2, at indices 0 and 1.
			if (i < seeds && seeded == kept)
				m_PendingSpawnSeeds[seeded++] = m_PendingSpawnSeeds[i];
			++kept;
		}
		m_PendingSpawnTimes.Resize(kept);
		m_PendingSpawnEffectIDs.Resize(kept);
		m_PendingSpawnSeeds.Resize(seeded);
		return kept;
	}

	// Filters the queue, spawns what is left and empties it under a single hold of m_Lock, so a
	// SpawnStream call arriving meanwhile waits and its requests fall to a later step.
	void	CParticleUpdater::Spawn(Threads::SThreadContext &context, CAsynchronousJob *job, const SUpdateSimArgs &simArgs)
	{
		CParticleMediumCollection	*collection = MediumCollection();
		if (collection == nullptr)
			return;
		// The step's time, the wait for the lock included, and the requests it
		// spawned go to the spawning entry of this thread's report.
		CMediumTimingStats	*stats = m_Medium->Stats();
		SEvolveStatsReport	*report = stats != nullptr ? stats->ThreadLocalStatsForWriting() : nullptr;
		CMediumStatsTimer	timer;
		u32					kept = 0;
		{
			CCriticalSectionScope	lock(m_Lock);
			const CEffectInstanceData	&data = collection->EffectData();
			const u8	*states = data.Capacity() != 0 ? data.States() : nullptr;
			const u32	capacity = data.Capacity();
			// Requests of killed instances go, with their references.
			kept = _KeepPendingSpawns([&](CEffectID id)
			{
				// The ID is checked against the capacity before it indexes the states. An ID that
				// fails these checks is not treated as killed and stays queued for _SpawnPending.
				if (states != nullptr && IsValidEffectID(id) && id < capacity && (states[id] & StateDataBit_KillSwitch) != 0)
				{
					collection->DecrementEffectIDRefs(id, 1, true);
					return false;
				}
				return true;
			});
			if (kept != 0)
			{
				_SpawnPending(context, job, simArgs);
				// Released only after _SpawnPending is done with the requests. The arrays are then
				// cleared directly, as _ClearPendingSpawns would release the same references
				// again.
				collection->DecrementEffectIDRefs(TMemoryView<const CEffectID>(m_PendingSpawnEffectIDs.Data(), m_PendingSpawnEffectIDs.Count()), true);
				m_PendingSpawnTimes.Clear();
				m_PendingSpawnEffectIDs.Clear();
				m_PendingSpawnSeeds.Clear();
			}
		}
		timer.Stop(report, kSpawnStatsEntry, float(kept));
	}

	void	CParticleUpdater::_TransferSpawnStream(CParticleUpdater *target)
	{
		if (target == nullptr || target == this)
			return;
		// Both locks are held to the end, so no request can slip into either stream between the
		// copy and the clearing.
		CCriticalSectionScope	targetLock(target->m_Lock);
		CCriticalSectionScope	lock(m_Lock);
		// The requests move with their references: the source keeps none.
		if (!target->m_PendingSpawnTimes.Copy(m_PendingSpawnTimes.View()) || !target->m_PendingSpawnEffectIDs.Copy(m_PendingSpawnEffectIDs.View()))
		{
			// The target drops its entries without releasing references, since the source still
			// owns them; _ClearPendingSpawns then gives them back once. The requests are lost.
			target->m_PendingSpawnTimes.Clear();
			target->m_PendingSpawnEffectIDs.Clear();
			target->m_PendingSpawnSeeds.Clear();
			_ClearPendingSpawns();
			return;
		}
		// Seeds are optional, so the move goes on without them.
		if (!target->m_PendingSpawnSeeds.Copy(m_PendingSpawnSeeds.View()))
			target->m_PendingSpawnSeeds.Clear();
		m_PendingSpawnTimes.Clear();
		m_PendingSpawnEffectIDs.Clear();
		m_PendingSpawnSeeds.Clear();
	}

	// Waits in two steps: first for the collection's fence, without a timeout, then for at most
	// 4096 spins whose argument climbs from 0 to 255 and stays there.
	void	CParticleUpdater::_UpdateFence() const
	{
		if (ActiveTaskCount() == 0)
			return;
		CParticleMediumCollection	*collection = MediumCollection();
		if (collection != nullptr)
			collection->UpdateFence(CEvent::Infinite);
		// The update has posted its fence: its tasks are in their last release.
		for (u32 k = 0; ActiveTaskCount() != 0 && k < 4096; ++k)
			CCurrentThread::SpinWait(k < 255 ? k : 255);
		// Tasks still active after the bounded spin trip this assert, so a normal return means the
		// count was seen at zero.
		QW_RELEASE_ASSERT_MESSAGE(ActiveTaskCount() == 0, "%s", "m_ActiveTaskCount.Load() == 0");
	}

	u32		CParticleUpdater::PendingSpawnCount() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_PendingSpawnTimes.Count();
	}

	// The seeds may come out shorter than the other two arrays. On false the outputs may be partly
	// filled and must not be used.
	bool	CParticleUpdater::CopyPendingSpawns(TArray<float> &times, TArray<u32> &effectIDs, TArray<u32> &seeds) const
	{
		CCriticalSectionScope	lock(m_Lock);
		if (!times.Resize(m_PendingSpawnTimes.Count()) || !effectIDs.Copy(m_PendingSpawnEffectIDs.View()) || !seeds.Copy(m_PendingSpawnSeeds.View()))
			return false;
		for (u32 i = 0; i < times.Count(); ++i)
			__builtin_memcpy(&times[i], &m_PendingSpawnTimes[i], 4);
		return true;
	}

	void	CParticleUpdater::_DropSpawnsOf(CEffectID effectID)
	{
		CCriticalSectionScope	lock(m_Lock);
		// The remaining requests keep their order and their seeds.
		_KeepPendingSpawns([effectID](CEffectID id) { return id != effectID; });
	}

	//----------------------------------------------------------------------------
	// Time scales

	bool	CParticleUpdater::UniformEffectTimeScale(TStridedMemoryView<const CEffectID> effectIDs, float &outScale) const
	{
		const CParticleDescriptor	*descriptor = m_Medium != nullptr ? m_Medium->Descriptor() : nullptr;
		const CParticleMediumCollection	*collection = MediumCollection();
		// Without the time-scale feature each instance runs at 1, so the answer is uniform even
		// for an empty list.
		if (descriptor == nullptr || collection == nullptr || (descriptor->m_Declaration.m_FeatureFlags & SParticleDeclaration::FeatureFlag_TimeScale) == 0)
		{
			outScale = 1.0f;
			return true;
		}
		const CEffectInstanceData	&data = collection->EffectData();
		if (data.GenerationCount() == 0)
		{
			outScale = 1.0f;
			// With no generation to read the scale is 1 as well, but here an empty list returns
			// false.
			return !effectIDs.Empty();
		}
		return data.ReadGeneration().UniformTimeScale(effectIDs, outScale);
	}

	void	CParticleUpdater::GatherEffectTimeScales(TStridedMemoryView<const CEffectID> effectIDs, TMemoryView<float> out) const
	{
		const CParticleMediumCollection	*collection = MediumCollection();
		// An early return leaves the output as it was, so the caller must fill it with its default
		// beforehand.
		if (effectIDs.Empty() || out.Empty() || collection == nullptr || collection->EffectData().GenerationCount() == 0)
			return;
		collection->EffectData().ReadGeneration().GatherTimeScales(effectIDs, out);
	}
}
