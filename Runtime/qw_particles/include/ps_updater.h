// Updaters, first form: what simulates the particles of one medium, and the
// update manager that makes updaters and storages for a collection's mediums.
//
// An updater is told by its class id, and knows the update manager that made
// it; a medium compares the managers' class ids to decide whether a rebuilt
// updater may keep the old storage. The CPU updater ("CPU") queues the layer
// spawns the effect instances ask for (SpawnStream, which activates its
// medium) and removes the particles of killed instances from a page of its
// medium's main-memory storage (_KillAllPendingParticles). Simulating the
// queued spawns belongs to later work: today the medium collection's update
// only ends the spawns of instances that stopped or were killed (see
// CParticleMediumCollection). Each queued spawn holds one particle and one
// secondary reference on its instance: ClearPendingWork and the end of a
// spawn release them.
//
// CParticleUpdateManager: the collection's default manager ("Auto") makes
// CPU updaters and main-memory storages; PreUpdate, Clear and Teardown are
// the collection's hooks into it (nothing to do yet).
//
// Threads: SpawnStream and the pending-spawn accessors take the updater's
// own lock; _KillAllPendingParticles takes the page's lock and reads the
// kill switches of the per-instance data's write generation under its read
// lock, so it may run on worker threads.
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
	class CParticleStorage;
	class CParticleMediumCollection;
	class CParticleUpdateManager;
	class CUpdateLauncherJobSink;
	class CMessageStream;
	struct SParticleDeclaration;
	struct SUpdateSimArgs;

	class CParticleUpdater : public CRefCountedObject
	{
	public:
		~CParticleUpdater() override = default;
		virtual CStringId	UpdaterClass() const = 0;

		// The manager that made the updater (null for one made by hand).
		CParticleUpdateManager	*UpdateManager() const { return m_UpdateManager; }
		void					_SetUpdateManager(CParticleUpdateManager *manager) { m_UpdateManager = manager; }

		// Binds the updater to the storage it simulates; false when it cannot.
		virtual bool	BindStorage(CParticleStorage *storage) { (void)storage; return true; }
		// Whether the updater is rebuilt when its descriptor is.
		virtual bool	TakesPartInRebuilds() const { return true; }
		virtual bool	HasParticles() const { return false; }
		// Drops the work queued for the next update.
		virtual void	ClearPendingWork() {}
		// Builds the medium's tasks of an update (nothing yet).
		virtual void	UpdateLaunchAsync(const SUpdateSimArgs &simArgs, CParticleStorage *storage, CUpdateLauncherJobSink &sink, void *syncJobs)
		{
			(void)simArgs; (void)storage; (void)sink; (void)syncJobs;
		}
		// Takes over the spawns `previous` still had queued.
		virtual void	TakeOverPendingSpawns(CParticleUpdater *previous) { (void)previous; }
		virtual u64		MemoryFootprint() const { return 0; }

	private:
		CParticleUpdateManager	*m_UpdateManager = nullptr;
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
		bool		HasParticles() const override { return PendingSpawnCount() != 0; }
		// Releases the references of every queued spawn and drops them.
		void		ClearPendingWork() override;
		void		TakeOverPendingSpawns(CParticleUpdater *previous) override;
		u64			MemoryFootprint() const override;

		// Queues one spawn per element (the three views have the same count)
		// and activates the medium; false, with nothing queued, on mismatched
		// counts or out of memory.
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

	//----------------------------------------------------------------------------

	class CParticleUpdateManager : public CRefCountedObject
	{
	public:
		static CStringId	StaticAutoClass();		// "Auto"

		explicit CParticleUpdateManager(CStringId managerClass = StaticAutoClass()) : m_ManagerClass(managerClass) {}
		~CParticleUpdateManager() override = default;

		CStringId	ManagerClass() const { return m_ManagerClass; }
		CParticleMediumCollection	*Collection() const { return m_Collection; }
		void		_SetCollection(CParticleMediumCollection *collection) { m_Collection = collection; }

		// An updater for a medium of `declaration`, its messages in `messages`;
		// null when it cannot be made.
		virtual PParticleUpdater	CreateUpdater(CParticleMedium *medium, const SParticleDeclaration &declaration, const void *layerSettings, CMessageStream &messages);
		// An empty storage for the updaters this manager makes.
		virtual TRefPtr<CParticleStorage>	CreateStorage(CParticleMedium *medium);
		// The collection's hooks: before the frame's launch, on Clear, on teardown.
		virtual void	PreUpdate() {}
		virtual void	Clear() {}
		virtual void	Teardown() {}

	private:
		CStringId					m_ManagerClass;
		CParticleMediumCollection	*m_Collection = nullptr;
	};

	typedef TRefPtr<CParticleUpdateManager>	PParticleUpdateManager;
}
