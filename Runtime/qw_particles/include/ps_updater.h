// Updaters, first form: what simulates the particles of one medium.
//
// An updater is told by its class id. The CPU updater ("CPU") queues the
// layer spawns the effect instances ask for (SpawnStream) and removes the
// particles of killed instances from a page of its medium's main-memory
// storage (_KillAllPendingParticles). Simulating the queued spawns belongs
// to later work: today the medium collection's update only ends the spawns
// of instances that stopped or were killed (see CParticleMediumCollection).
//
// Threads: SpawnStream and the pending-spawn accessors take the updater's
// own lock; _KillAllPendingParticles takes the page's lock and reads the
// kill switches under the per-instance data's read lock, so it may run on
// worker threads.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_string_id.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class CParticleMedium;
	class CParticlePage;

	class CParticleUpdater : public CRefCountedObject
	{
	public:
		~CParticleUpdater() override = default;
		virtual CStringId	UpdaterClass() const = 0;
	};

	typedef TRefPtr<CParticleUpdater>	PParticleUpdater;

	class CParticleUpdater_CPU : public CParticleUpdater
	{
	public:
		struct SPendingSpawn
		{
			float	m_TimeOffset = 0.0f;
			u32		m_EffectID = 0xFFFFFFFFu;
			u32		m_Seed = 0;
		};

		static CStringId	StaticUpdaterClass();		// "CPU"

		// `medium` owns the updater and outlives it.
		explicit CParticleUpdater_CPU(CParticleMedium *medium) : m_Medium(medium) {}
		~CParticleUpdater_CPU() override = default;

		CStringId	UpdaterClass() const override { return StaticUpdaterClass(); }

		// Queues one spawn per element (the three views have the same count);
		// false, with nothing queued, on mismatched counts or out of memory.
		virtual bool	SpawnStream(TStridedMemoryView<const float> timeOffsets, TStridedMemoryView<const u32> effectIDs, TStridedMemoryView<const u32> seeds);

		// Removes from `page` every particle whose instance has its kill
		// switch set, swapping the last living particle into its place. A
		// medium without an "EffectID" stream leaves the page as it is.
		void	_KillAllPendingParticles(CParticlePage *page);

		u32		PendingSpawnCount() const;
		// Moves the queued spawns into `out` (appended) and empties the queue;
		// false, with the queue kept, when `out` cannot grow.
		bool	TakePendingSpawns(TArray<SPendingSpawn> &out);
		// Drops the queued spawns of one instance (its row is being freed).
		void	_DropSpawnsOf(u32 effectID);
		// Puts spawns back at the end of the queue (false when out of memory).
		bool	RequeueSpawns(TMemoryView<const SPendingSpawn> spawns);

		CParticleMedium		*Medium() const { return m_Medium; }

	private:
		CParticleMedium			*m_Medium;
		mutable CCriticalSection	m_Lock;
		TArray<SPendingSpawn>	m_PendingSpawns;
	};
}
