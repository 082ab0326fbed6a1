// Updaters: what simulates the particles of one medium, and the update
// managers that decide which updater a medium gets.
//
// CParticleUpdater, the base of every updater:
// - its class is its manager's class id ("CPU" for every updater here); a
//   medium compares the classes to decide whether a rebuilt updater may keep
//   the old storage;
// - the pending spawn stream: three arrays of 32-bit values (spawn times,
//   effect IDs, seeds) that SpawnStream fills from any thread under the
//   updater's lock and the update's spawn task empties at once (Spawn). The
//   seeds array is a prefix: request i has a seed when i < its length (a
//   request given without seed and the ones after it take theirs from the
//   random context). Every queued request holds one particle and one
//   secondary reference on its effect instance until it is spawned or dropped;
// - the active-task count: every task of an update that holds the updater
//   counts one (atomically) from its set-up to its release. _UpdateFence waits
//   for the collection's update when it is not 0;
// - the per-instance time scales of a range of effect IDs.
//
// CParticleUpdateManager, the collection's factory of updaters; the
// automatic manager ("Auto") owns a CPU manager and a GPU manager slot that
// this system never fills: every medium gets a CPU updater, a layer that
// prefers the GPU included. Creation listeners: a process-wide list of
// (object, function) entries called with each new CPU update manager.
//
// Threads: SpawnStream, the pending-spawn accessors and Spawn take the
// updater's lock; the virtual operations of an update run on the update's
// threads (see CParticleMediumCollection::Update); the managers' hooks
// run on the thread that calls the collection.
#pragma once

#include "ps_memory_footprint.h"
#include "ps_effect_instance_data.h"

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_string_id.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class CParticleMedium;
	class CParticleStorage;
	class CParticleMediumCollection;
	class CParticleUpdateManager;
	class CParticleUpdateManager_CPU;
	class CParticleDescriptor;
	class CUpdateLauncherJobSink;
	class CMessageStream;
	class CParticleEvaluationContext;
	class CParticleRandomContext;
	class CAsynchronousJob;
	struct SParticleDeclaration;
	struct SUpdateSimArgs;
	struct SUpdateSyncJobs;
	namespace Threads { struct SThreadContext; }

	class CParticleUpdater : public CRefCountedObject
	{
	public:
		explicit CParticleUpdater(CParticleUpdateManager *manager, CParticleMedium *medium = nullptr);
		~CParticleUpdater() override;
		CParticleUpdater(const CParticleUpdater &) = delete;
		CParticleUpdater	&operator=(const CParticleUpdater &) = delete;

		// The manager's class; an updater made without a manager answers its
		// kind's own class.
		virtual CStringId	UpdaterClass() const = 0;
		CParticleUpdateManager	*UpdateManager() const { return m_Manager; }
		void		_SetUpdateManager(CParticleUpdateManager *manager) { m_Manager = manager; }
		CParticleMedium		*Medium() const { return m_Medium; }
		// The collection of the medium, or null.
		CParticleMediumCollection	*MediumCollection() const;

		//--------------------------------------------------------------------
		// The operations of an update, in their table order.

		// Spawns the pending requests into the storage (the updater's lock held).
		virtual void	_SpawnPending(Threads::SThreadContext &context, CAsynchronousJob *job, const SUpdateSimArgs &simArgs) = 0;
		// Drops the pending requests (their references released) and resets
		// the update count; Clean does the same at teardown.
		virtual void	Clear() = 0;
		virtual void	Clean() = 0;
		virtual bool	HasParticles() const = 0;
		// The layer was rebuilt: the medium replaces the updater.
		virtual bool	NeedsRebuild() const = 0;
		virtual void	UpdateLaunchAsync(const SUpdateSimArgs &simArgs, CParticleStorage *storage, CUpdateLauncherJobSink &sink, const SUpdateSyncJobs &syncJobs) = 0;
		// Particles wait in the storage's receiving spawn stream.
		virtual bool	HasPendingNewborns(CParticleStorage *storage) const = 0;
		virtual void	LaunchNewbornUpdate(const SUpdateSimArgs &simArgs, u32 pass, CParticleStorage *storage, CUpdateLauncherJobSink &sink, CAsynchronousJob *job) = 0;
		virtual void	FinalUpdate(const SUpdateSimArgs &simArgs, CParticleStorage *storage, CUpdateLauncherJobSink &sink, CAsynchronousJob *finalJob) = 0;
		// Queues requests (see the header): the medium wakes, the three views'
		// counts are the times' count (seeds may be empty or shorter); a request
		// that cannot be stored is dropped with its references.
		virtual void	SpawnStream(TStridedMemoryView<const float> times, TStridedMemoryView<const u32> effectIDs, TStridedMemoryView<const u32> seeds);
		// Initialises the particles the context's page view holds with the
		// context's spawner fields.
		virtual void	SetupStream(const CParticleEvaluationContext &context, const CParticleRandomContext &random) const = 0;
		virtual void	_EmptyHook() {}
		virtual bool	BindStorage(CParticleStorage *storage) { (void)storage; return true; }
		// Adds the updater's bytes; returns `footprint`.
		virtual SMemoryFootprint	&MemoryFootprint(SMemoryFootprint &footprint) const = 0;
		// Whether a rebuild of the descriptor replaces the updater.
		virtual bool	TakesPartInRebuilds() const { return true; }

		//--------------------------------------------------------------------

		// The spawn step the spawn task runs: drops the requests of killed
		// instances (with their references), spawns the others and releases
		// their references.
		void	Spawn(Threads::SThreadContext &context, CAsynchronousJob *job, const SUpdateSimArgs &simArgs);
		// Copies this updater's pending spawn stream into `target` (a rebuild
		// replaces the updater; the references move with the requests).
		void	_TransferSpawnStream(CParticleUpdater *target);
		// Waits for the collection's update while tasks still hold the updater.
		void	_UpdateFence() const;

		u32		PendingSpawnCount() const;
		// Copies of the three arrays (under the lock).
		bool	CopyPendingSpawns(TArray<float> &times, TArray<u32> &effectIDs, TArray<u32> &seeds) const;
		// Drops the requests of one instance (its row is being freed).
		void	_DropSpawnsOf(CEffectID effectID);

		// Time scales of the effect instances of a range, which the spawn and
		// evolve steps read: one for all, or one per ID.
		bool	UniformEffectTimeScale(TStridedMemoryView<const CEffectID> effectIDs, float &outScale) const;
		void	GatherEffectTimeScales(TStridedMemoryView<const CEffectID> effectIDs, TMemoryView<float> out) const;

		u32		ActiveTaskCount() const { return __atomic_load_n(&m_ActiveTaskCount, __ATOMIC_ACQUIRE); }
		void	_AddActiveTask() const { __atomic_add_fetch(&m_ActiveTaskCount, 1u, __ATOMIC_ACQ_REL); }
		void	_RemoveActiveTask() const { __atomic_sub_fetch(&m_ActiveTaskCount, 1u, __ATOMIC_ACQ_REL); }

	protected:
		// Under m_Lock: drops every request, releasing their references.
		void	_ClearPendingSpawns();
		// Under m_Lock: keeps the requests whose instance `keep(id)` accepts,
		// in their order (the seeded ones stay a prefix); the caller releases
		// the dropped ones' references.
		template<typename _Keep>
		u32		_KeepPendingSpawns(const _Keep &keep);
		u64		_PendingSpawnBytes() const;

		CParticleUpdateManager	*m_Manager;
		CParticleMedium			*m_Medium;
		mutable CCriticalSection	m_Lock;
		TArray<u32>				m_PendingSpawnTimes;		// float bits
		TArray<u32>				m_PendingSpawnEffectIDs;
		TArray<u32>				m_PendingSpawnSeeds;
		mutable u32				m_ActiveTaskCount = 0;
	};

	typedef TRefPtr<CParticleUpdater>	PParticleUpdater;

	//----------------------------------------------------------------------------

	class CParticleUpdateManager : public CRefCountedObject
	{
	public:
		static CStringId	StaticAutoClass();		// "Auto"

		explicit CParticleUpdateManager(CStringId updaterClass) : m_UpdaterClass(updaterClass) {}
		~CParticleUpdateManager() override = default;

		CStringId	ManagerClass() const { return m_UpdaterClass; }
		CStringId	UpdaterClass() const { return m_UpdaterClass; }
		CParticleMediumCollection	*Collection() const { return m_Collection; }

		virtual void	SetCollection(CParticleMediumCollection *collection) { m_Collection = collection; }
		// The collection's hooks: Clear, teardown, the start of every launch.
		virtual void	Clear() = 0;
		virtual void	Clean() = 0;
		virtual void	PreUpdate() = 0;
		// An updater for `medium` of the compiled layer `layer`, its messages
		// in `messages`; null when it cannot be made.
		virtual PParticleUpdater	CreateUpdater(CParticleMedium *medium, const SParticleDeclaration &declaration, const CParticleDescriptor *layer, CMessageStream &messages) = 0;
		virtual TRefPtr<CParticleStorage>	CreateStorage() = 0;

	private:
		CStringId					m_UpdaterClass;
		CParticleMediumCollection	*m_Collection = nullptr;
	};

	typedef TRefPtr<CParticleUpdateManager>	PParticleUpdateManager;

	// The collection's default manager: the CPU manager makes every updater
	// (the GPU manager does not exist in this system; a layer that prefers the
	// GPU falls back on the CPU, with "Medium \"%s\" is forced to fallback on
	// CPU." when a collection fallback hook forces it).
	class CParticleUpdateManager_Auto : public CParticleUpdateManager
	{
	public:
		// Null when no manager can be made.
		static TRefPtr<CParticleUpdateManager_Auto>	Create();
		~CParticleUpdateManager_Auto() override;

		void	SetCollection(CParticleMediumCollection *collection) override;
		void	Clear() override;
		void	Clean() override;
		void	PreUpdate() override;
		PParticleUpdater	CreateUpdater(CParticleMedium *medium, const SParticleDeclaration &declaration, const CParticleDescriptor *layer, CMessageStream &messages) override;
		// Null: storages come from the manager of the updater.
		TRefPtr<CParticleStorage>	CreateStorage() override;

		CParticleUpdateManager	*CPUManager() const { return m_CPUManager.Get(); }
		CParticleUpdateManager	*GPUManager() const { return m_GPUManager.Get(); }

		CParticleUpdateManager_Auto() : CParticleUpdateManager(StaticAutoClass()) {}

	private:
		PParticleUpdateManager	m_CPUManager;
		PParticleUpdateManager	m_GPUManager;		// always null here
	};

	// The listeners told about each new CPU update manager.
	struct SCPUManagerCreationListener
	{
		void	*m_Object = nullptr;
		void	(*m_Function)(void *object, CParticleUpdateManager_CPU *manager) = nullptr;
	};
	namespace UpdateManagers
	{
		// False when the list cannot grow.
		bool	AddCPUManagerCreationListener(const SCPUManagerCreationListener &listener);
		// Removes the first equal entry; whether one was removed.
		bool	RemoveCPUManagerCreationListener(const SCPUManagerCreationListener &listener);
		// Calls every listener in order, under the list's lock.
		void	NotifyCPUManagerCreated(CParticleUpdateManager_CPU *manager);
	}
}
