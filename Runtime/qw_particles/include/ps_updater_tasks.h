// The frame's update jobs: the graph one CParticleMediumCollection::Update
// runs on the worker pool, up to the job that posts the update fence.
//
//   Update: final job F, post-update job P (F waits for P), MasterUpdateLauncher
//   on the calling thread:
//     - swaps the spatial layers' storages, lets idle mediums fall asleep;
//     - takes M - 1 in-between jobs (M: the largest stage count of the
//       stage-synced CPU mediums), job k waiting for job k - 1;
//     - launches every active medium (its updater's UpdateLaunchAsync builds
//       its tasks, which P or the first in-between job wait for): itself
//       below 32 mediums, else through update launchers of 32 mediums each
//       (the master still launches the stage-synced ones itself);
//   P: while a medium has newborns waiting, launches their evolve and hands
//     over to a next pass; then every medium's final update and, with spatial
//     layers, a final proximity-database pass;
//   F: the completion notice, which posts the fence's event.
//
// SUpdateSyncJobs: what a launched medium signals: P, the in-between jobs in
// stage order, and the index of the one that precedes its first stage pass
// (-1: none).
//
// A missing job (a pool that cannot grow) skips its part of the graph: an
// update launcher's mediums this update; an in-between job: those taken go
// back and the stage-synced mediums skip this update, with one warning; the
// next post-update pass: the newborns wait for the next update; the final
// in-between pass: the databases are not rebuilt after the last stage.
//
// Every job comes from a per-class pool (TJobPool) the particles library
// sets up at start-up: launchers 8, update launchers 32, in-between jobs 8,
// post-update passes 16, final jobs 8 per page.
//
// Every job of an update (CUpdatePooledJob: the jobs above, the updaters'
// tasks, the event kicks) runs with its thread marked (UpdateJobs::
// RunsUpdateJob): host code the update calls on its workers (event
// callbacks, scene queries) can tell that it runs inside an update, which
// cannot end before it returns, and so must never wait for an update.
#pragma once

#include "ps_update_args.h"
#include "ps_update_job_sink.h"
#include "ps_mediums_spatial.h"

#include "kr_jobs.h"
#include "kr_job_pool.h"
#include "kr_locks.h"
#include "kr_containers_array.h"
#include "kr_containers_small_array.h"

namespace Flarewisp
{
	class CParticleMediumCollection;
	class CParticleMedium;
	typedef TRefPtr<CParticleMedium>	PParticleMedium;

	// A pooled job of the update. One released unrun (a part of the graph
	// that could not be completed) drops the jobs that waited for it and goes
	// back to its pool as new, whatever count of prerequisites it had.
	class CUpdatePooledJob : public CAsynchronousPooledJob
	{
	public:
		// The standard launch, with the thread marked as running an update
		// job for its length.
		void	Launch(Threads::SThreadContext &context) override;

	protected:
		void	_OnLastRelease() override;
		// What the job holds, dropped before it goes back.
		virtual void	_ClearMembers() {}
	};

	class CAsynchronousJob_SimStageInBetweenUpdate : public CUpdatePooledJob
	{
	public:
		typedef TJobPool<CAsynchronousJob_SimStageInBetweenUpdate, 8>	CPool;
		static CPool	&Pool();

		CAsynchronousJob_SimStageInBetweenUpdate() = default;
		~CAsynchronousJob_SimStageInBetweenUpdate() override = default;

		// A stage pass inserted into `medium`: its database is rebuilt (and its
		// storages swapped) by this job. Any thread; no duplicates.
		void	AddSpatialMediumIFN(CParticleSpatialMedium *medium);
		// The final pass: every spatial medium of `mediums` (references kept
		// until the job ran), no swap afterwards.
		bool	SetupFinalPass(CAsynchronousJob *releaseJob, TMemoryView<const PParticleSpatialMedium> mediums);

		CStringView	JobName() const override { return CStringView("CAsynchronousJob_SimStageInBetweenUpdate", 40); }

		CAsynchronousJob	*m_ReleaseJob = nullptr;		// not counted
		bool				m_IsFinalPass = true;
		TSmallArray<PParticleSpatialMedium, 1>	m_SpatialMediums;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override;

	private:
		CCriticalSection	m_Lock;						// the appends of the stage passes
	};
	typedef TRefPtr<CAsynchronousJob_SimStageInBetweenUpdate>	PAsynchronousJob_SimStageInBetweenUpdate;

	struct SUpdateSyncJobs
	{
		PAsynchronousJob										m_PostUpdateJob;
		TArray<PAsynchronousJob_SimStageInBetweenUpdate>		m_StageSyncJobs;
		s32														m_StageSyncBase = -1;

		SUpdateSyncJobs() = default;
		SUpdateSyncJobs(const SUpdateSyncJobs &) = delete;
		SUpdateSyncJobs	&operator=(const SUpdateSyncJobs &) = delete;

		// The copy of `other` (new references); false when out of memory.
		bool	CopyFrom(const SUpdateSyncJobs &other);
		void	Clear();
		// The first in-between job, else the post-update job.
		CAsynchronousJob	*FirstStageJobOrPostUpdate() const;
		// In-between job `index`, or null outside the array.
		CAsynchronousJob_SimStageInBetweenUpdate	*StageJob(s64 index) const;
	};

	class CAsynchronousJob_ManagerFinalUpdate : public CUpdatePooledJob
	{
	public:
		typedef TJobPool<CAsynchronousJob_ManagerFinalUpdate, 8>	CPool;
		static CPool	&Pool();

		void	Setup(CParticleMediumCollection *collection, CEvent *semaphore) { m_Collection = collection; m_Semaphore = semaphore; }
		CStringView	JobName() const override { return CStringView("CAsynchronousJob_ManagerFinalUpdate", 35); }

		CParticleMediumCollection	*m_Collection = nullptr;
		CEvent						*m_Semaphore = nullptr;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
	};

	class CAsynchronousJob_ManagerPostUpdate : public CUpdatePooledJob
	{
	public:
		typedef TJobPool<CAsynchronousJob_ManagerPostUpdate, 16>	CPool;
		static CPool	&Pool();
		// The passes of one update that evolve newborns. Each evolves the
		// particles the events of the previous one spawned: a chain of layers
		// ends within its length, but layers whose events lead back to them
		// would chain passes without end. From this pass on, the newborns of
		// the layers on an event loop wait for the next update, which evolves
		// them first; the other layers' newborns are evolved to the chain's end.
		static constexpr u32	kMaxNewbornPasses = 16;

		// Pass 0 of an update: the final job waits for it. False when the
		// dependency cannot be wired.
		bool	Setup(CParticleMediumCollection *collection, const SUpdateSimArgs &simArgs, CAsynchronousJob *finalJob);
		// The pass after `previous`.
		bool	SetupNextPass(const CAsynchronousJob_ManagerPostUpdate &previous);
		CStringView	JobName() const override { return CStringView("CAsynchronousJob_ManagerPostUpdate", 34); }

		PAsynchronousJob			m_FinalJob;
		CParticleMediumCollection	*m_Collection = nullptr;
		u32							m_Pass = 0;
		SUpdateSimArgs				m_SimArgs;
		TArray<PParticleMedium>		m_Mediums;
		TArray<CParticleMedium*>	m_PendingMediums;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override;
	};

	class CAsynchronousJob_UpdateLauncher : public CUpdatePooledJob
	{
	public:
		typedef TJobPool<CAsynchronousJob_UpdateLauncher, 32>	CPool;
		static CPool	&Pool();
		static constexpr u32	kMaxMediums = 32;

		// False, the job unchanged, for more than 32 mediums or out of memory.
		bool	Setup(const SUpdateSimArgs &simArgs, const SUpdateSyncJobs &syncJobs, TMemoryView<const PParticleMedium> mediums);
		CStringView	JobName() const override { return CStringView("CAsynchronousJob_UpdateLauncher", 31); }

		SUpdateSyncJobs		m_SyncJobs;
		SUpdateSimArgs		m_SimArgs;
		PParticleMedium		m_Mediums[kMaxMediums];
		u32					m_MediumCount = 0;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override;
	};

	class CAsynchronousJob_MasterUpdateLauncher : public CUpdatePooledJob
	{
	public:
		typedef TJobPool<CAsynchronousJob_MasterUpdateLauncher, 8>	CPool;
		static CPool	&Pool();

		CStringView	JobName() const override { return CStringView("CAsynchronousJob_MasterUpdateLauncher", 37); }

		CParticleMediumCollection	*m_Collection = nullptr;
		PAsynchronousJob			m_PostUpdateJob;
		SUpdateSimArgs				m_SimArgs;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override { m_PostUpdateJob = nullptr; }
	};

	namespace UpdateJobs
	{
		// True while the calling thread runs a job of an update: directly, or
		// through a job it launched inline or ran while waiting inside one.
		bool	RunsUpdateJob();

		// The launch of one update (see the header), on the calling thread.
		void	MasterUpdateLauncher(CParticleMediumCollection *collection, const SUpdateSimArgs &simArgs, CAsynchronousJob *postUpdate,
									 const Threads::PAbstractPool &pool);

		// The pools of the frame jobs and of the CPU updater's tasks, set up by
		// the particles library's start-up (false when one cannot be made) and
		// destroyed at its shutdown once every job came back.
		bool	SetupPools();
		void	DestroyPools();
	}
}
