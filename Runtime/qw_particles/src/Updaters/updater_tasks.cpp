// The frame's update jobs: pools, set-ups and launches (the master launcher
// is in updater_master_launcher.cpp).
#include "ps_updater_tasks.h"
#include "ps_updater_gpu.h"
#include "ps_updater_cpu_tasks.h"
#include "ps_updater_cpu_kick_event.h"
#include "ps_mediums.h"
#include "ps_storage_spatial.h"

#include "kr_profiler_scope.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		CAsynchronousJob_SimStageInBetweenUpdate::CPool	g_InBetweenPool;
		CAsynchronousJob_ManagerFinalUpdate::CPool		g_FinalPool;
		CAsynchronousJob_ManagerPostUpdate::CPool		g_PostPool;
		CAsynchronousJob_UpdateLauncher::CPool			g_LauncherPool;
		CAsynchronousJob_MasterUpdateLauncher::CPool	g_MasterPool;

		Threads::PAbstractPool	PoolOf(Threads::SThreadContext &context) { return Threads::PAbstractPool(context.m_Pool); }

		// The update jobs the calling thread is inside of: a job that waits
		// runs others meanwhile, and inline jobs launch within their parent.
		thread_local u32	t_UpdateJobDepth = 0;
	}

	bool	UpdateJobs::RunsUpdateJob() { return t_UpdateJobDepth != 0; }

	CAsynchronousJob_SimStageInBetweenUpdate::CPool	&CAsynchronousJob_SimStageInBetweenUpdate::Pool() { return g_InBetweenPool; }
	CAsynchronousJob_ManagerFinalUpdate::CPool		&CAsynchronousJob_ManagerFinalUpdate::Pool() { return g_FinalPool; }
	CAsynchronousJob_ManagerPostUpdate::CPool		&CAsynchronousJob_ManagerPostUpdate::Pool() { return g_PostPool; }
	CAsynchronousJob_UpdateLauncher::CPool			&CAsynchronousJob_UpdateLauncher::Pool() { return g_LauncherPool; }
	CAsynchronousJob_MasterUpdateLauncher::CPool	&CAsynchronousJob_MasterUpdateLauncher::Pool() { return g_MasterPool; }

	u32		MicroUpdateCount(u32 maxCount, bool fixedDt, float targetDt, float dt)
	{
		// A layer whose micro-updates are off still carries its node's maximum
		// (4 by default) but no target step: x would be infinite and each of
		// its updates would run `maxCount` times over steps of dt / maxCount.
		if (maxCount < 2 || !(targetDt > 0.0f))
			return 1;
		const float	x = dt / targetDt;
		// Clamped as a float first: a NaN or a huge ratio never reaches the
		// conversion.
		float	n = fixedDt ? ceilf(x) : truncf(x + 0.5f);
		if (!(n >= 1.0f))
			n = 1.0f;
		return n >= float(maxCount) ? maxCount : u32(n);
	}

	void	CUpdatePooledJob::Launch(Threads::SThreadContext &context)
	{
		++t_UpdateJobDepth;
		_LaunchReady(context);
		--t_UpdateJobDepth;
	}

	void	CUpdatePooledJob::_OnLastRelease()
	{
		m_DependentObjects.ReleaseAll();
		_ClearMembers();
		// No queue and no dependent list holds the job any more.
		__atomic_store_n(&m_State, 1u, __ATOMIC_RELEASE);
		_ReleaseToPool();
	}

	//----------------------------------------------------------------------------
	// Sync record

	bool	SUpdateSyncJobs::CopyFrom(const SUpdateSyncJobs &other)
	{
		if (&other == this)
			return true;
		m_PostUpdateJob = other.m_PostUpdateJob;
		m_StageSyncBase = other.m_StageSyncBase;
		return m_StageSyncJobs.Copy(other.m_StageSyncJobs.View());
	}

	void	SUpdateSyncJobs::Clear()
	{
		m_PostUpdateJob = nullptr;
		m_StageSyncJobs.Clear();
		m_StageSyncBase = -1;
	}

	CAsynchronousJob	*SUpdateSyncJobs::FirstStageJobOrPostUpdate() const
	{
		return !m_StageSyncJobs.Empty() ? static_cast<CAsynchronousJob*>(m_StageSyncJobs[0].Get()) : m_PostUpdateJob.Get();
	}

	CAsynchronousJob_SimStageInBetweenUpdate	*SUpdateSyncJobs::StageJob(s64 index) const
	{
		return index >= 0 && index < s64(m_StageSyncJobs.Count()) ? m_StageSyncJobs[u32(index)].Get() : nullptr;
	}

	//----------------------------------------------------------------------------
	// In-between jobs

	void	CAsynchronousJob_SimStageInBetweenUpdate::AddSpatialMediumIFN(CParticleSpatialMedium *medium)
	{
		if (medium == nullptr)
			return;
		CCriticalSectionScope	lock(m_Lock);
		for (const PParticleSpatialMedium &m : m_SpatialMediums)
		{
			if (m.Get() == medium)
				return;
		}
		m_SpatialMediums.PushBack(PParticleSpatialMedium(medium));
	}

	void	CAsynchronousJob_SimStageInBetweenUpdate::_ClearMembers()
	{
		m_ReleaseJob = nullptr;
		m_SpatialMediums.Clear();
	}

	bool	CAsynchronousJob_SimStageInBetweenUpdate::SetupFinalPass(CAsynchronousJob *releaseJob, TMemoryView<const PParticleSpatialMedium> mediums)
	{
		m_ReleaseJob = releaseJob;
		m_IsFinalPass = true;
		m_SpatialMediums.Clear();
		for (const PParticleSpatialMedium &m : mediums)
		{
			if (m_SpatialMediums.PushBack(m) == kInvalidIndex)
				return false;
		}
		return true;
	}

	void	CAsynchronousJob_SimStageInBetweenUpdate::_VirtualLaunch(Threads::SThreadContext &context)
	{
		QW_PROFILE_SCOPE("SimStageInBetweenUpdate");
		CUpdateLauncherJobSink	sink(PoolOf(context), 0, &context);
		for (const PParticleSpatialMedium &medium : m_SpatialMediums)
		{
			CParticleSpatialStorage	*storage = medium != nullptr ? medium->Storage() : nullptr;
			if (storage == nullptr)
				continue;
			storage->ComputeProximityDatabase();
			// The next stage pass queries what this one inserted.
			if (!m_IsFinalPass)
				storage->SwapStorages();
		}
		m_ReleaseJob = nullptr;
		m_SpatialMediums.Clear();
		sink.Flush();
	}

	//----------------------------------------------------------------------------
	// Final job

	void	CAsynchronousJob_ManagerFinalUpdate::_VirtualLaunch(Threads::SThreadContext &)
	{
		QW_PROFILE_SCOPE("ManagerFinalUpdate");
		if (m_Collection != nullptr)
			m_Collection->_NotifyUpdateComplete(m_Semaphore);
	}

	//----------------------------------------------------------------------------
	// Post-update passes

	bool	CAsynchronousJob_ManagerPostUpdate::Setup(CParticleMediumCollection *collection, const SUpdateSimArgs &simArgs, CAsynchronousJob *finalJob)
	{
		m_Collection = collection;
		m_SimArgs = simArgs;
		m_Pass = 0;
		m_FinalJob = finalJob;
		return finalJob == nullptr || finalJob->AddDependency(this);
	}

	bool	CAsynchronousJob_ManagerPostUpdate::SetupNextPass(const CAsynchronousJob_ManagerPostUpdate &previous)
	{
		m_Collection = previous.m_Collection;
		m_SimArgs = previous.m_SimArgs;
		m_Pass = previous.m_Pass + 1;
		m_FinalJob = previous.m_FinalJob;
		return m_FinalJob == nullptr || m_FinalJob->AddDependency(this);
	}

	void	CAsynchronousJob_ManagerPostUpdate::_ClearMembers()
	{
		m_SimArgs = SUpdateSimArgs();
		m_Pass = 0;
		m_FinalJob = nullptr;
		m_Collection = nullptr;
		m_Mediums.Clear();
		m_PendingMediums.Clear();
	}

	void	CAsynchronousJob_ManagerPostUpdate::_VirtualLaunch(Threads::SThreadContext &context)
	{
		QW_PROFILE_SCOPE("ManagerPostUpdate");
		CParticleMediumCollection	*collection = m_Collection;
		if (collection == nullptr)
			return;
		{
			CCriticalSectionScope	lock(collection->_ActiveMediumsLock());
			const TArray<PParticleMedium>	&active = collection->_ActiveMediumsLocked();
			m_Mediums.Clear();
			m_PendingMediums.Clear();
			// A pass that cannot hold the list ends here; the final job still runs.
			if (!m_Mediums.Reserve(active.Count()) || !m_PendingMediums.Reserve(active.Count()))
				return;
			for (const PParticleMedium &medium : active)
			{
				m_Mediums.PushBack(medium);
				CParticleUpdater	*updater = medium->Updater();
				if (updater != nullptr && medium->Storage() != nullptr && updater->HasPendingNewborns(medium->Storage()))
					m_PendingMediums.PushBack(medium.Get());
			}
		}
		CUpdateLauncherJobSink	sink(PoolOf(context), 0, &context);
		if (!m_PendingMediums.Empty() && m_Pass >= kMaxNewbornPasses)
		{
			// Past the bound only the layers on an event loop wait: the others
			// form chains without a loop, which end within their length once
			// the loops feed them no more.
			u32	kept = 0;
			for (CParticleMedium *medium : m_PendingMediums)
			{
				if (medium->OnEventLoop())
					medium->WarnNewbornsWait(kMaxNewbornPasses);
				else
					m_PendingMediums[kept++] = medium;
			}
			m_PendingMediums.Resize(kept);
		}
		if (!m_PendingMediums.Empty())
		{
			TRefPtr<CAsynchronousJob_ManagerPostUpdate>	next = Pool().Take();
			if (next != nullptr && next->SetupNextPass(*this))
			{
				for (CParticleMedium *medium : m_PendingMediums)
					medium->Updater()->LaunchNewbornUpdate(m_SimArgs, m_Pass, medium->Storage(), sink, next.Get());
				sink.AddJob(next.Get());
				m_Mediums.Clear();
				m_PendingMediums.Clear();
				sink.Flush();
				return;
			}
			// No next pass (a job never wired goes back to its pool unrun): the
			// newborns wait for the next update.
			m_PendingMediums.Clear();
		}
		{
			QW_PROFILE_SCOPE("ManagerPostUpdate FinalUpdate");
			for (const PParticleMedium &medium : m_Mediums)
			{
				if (medium->Storage() != nullptr && medium->Updater() != nullptr)
					medium->Updater()->FinalUpdate(m_SimArgs, medium->Storage(), sink, m_FinalJob.Get());
			}
			m_Mediums.Clear();
		}
		{
			TReadLockScope<CRWLock>	lock(collection->_SpatialMediumsLock());
			const TMemoryView<const PParticleSpatialMedium>	spatial = collection->_SpatialMediumsLocked();
			if (!spatial.Empty())
			{
				PAsynchronousJob_SimStageInBetweenUpdate	pass = CAsynchronousJob_SimStageInBetweenUpdate::Pool().Take();
				if (pass != nullptr && pass->SetupFinalPass(m_FinalJob.Get(), spatial) && (m_FinalJob == nullptr || m_FinalJob->AddDependency(pass.Get())))
					sink.AddJob(pass.Get());
				else if (pass != nullptr)
					pass->m_SpatialMediums.Clear();		// goes back unrun
			}
		}
		sink.Flush();
	}

	//----------------------------------------------------------------------------
	// Update launchers

	bool	CAsynchronousJob_UpdateLauncher::Setup(const SUpdateSimArgs &simArgs, const SUpdateSyncJobs &syncJobs, TMemoryView<const PParticleMedium> mediums)
	{
		if (mediums.Count() > kMaxMediums || !m_SyncJobs.CopyFrom(syncJobs))
			return false;
		m_SimArgs = simArgs;
		for (u32 i = 0; i < mediums.Count(); ++i)
			m_Mediums[i] = mediums[i];
		for (u32 i = mediums.Count(); i < m_MediumCount; ++i)
			m_Mediums[i] = nullptr;
		m_MediumCount = mediums.Count();
		return true;
	}

	void	CAsynchronousJob_UpdateLauncher::_ClearMembers()
	{
		m_SyncJobs.Clear();
		for (u32 i = 0; i < m_MediumCount; ++i)
			m_Mediums[i] = nullptr;
		m_MediumCount = 0;
		m_SimArgs = SUpdateSimArgs();
	}

	void	CAsynchronousJob_UpdateLauncher::_VirtualLaunch(Threads::SThreadContext &context)
	{
		QW_PROFILE_SCOPE("_VirtualLaunch");
		CUpdateLauncherJobSink	sink(PoolOf(context), 0, &context);
		const CStringId	cpu = CParticleUpdater_CPU::StaticUpdaterClass();
		for (u32 i = 0; i < m_MediumCount; ++i)
		{
			CParticleMedium	*medium = m_Mediums[i].Get();
			// The stage-synced mediums are the master's.
			if (medium->UpdaterClassId() == cpu && medium->SimStageCount(m_SimArgs) != 0)
				continue;
			medium->UpdateLaunchAsync(m_SimArgs, sink, m_SyncJobs);
		}
		sink.Flush();
		// The mediums go before the jobs waiting for the launcher are released,
		// as the event kicks' do: held until its last release, on a worker,
		// they could outlive the update the host waits for.
		for (u32 i = 0; i < m_MediumCount; ++i)
			m_Mediums[i] = nullptr;
		m_MediumCount = 0;
	}

	void	CAsynchronousJob_MasterUpdateLauncher::_VirtualLaunch(Threads::SThreadContext &context)
	{
		UpdateJobs::MasterUpdateLauncher(m_Collection, m_SimArgs, m_PostUpdateJob.Get(), PoolOf(context));
	}

	//----------------------------------------------------------------------------
	// Pools

	namespace UpdateJobs
	{
		bool	SetupPools()
		{
			return g_InBetweenPool.Setup() && g_FinalPool.Setup() && g_PostPool.Setup() && g_LauncherPool.Setup() && g_MasterPool.Setup() &&
				   CPUTasks::SetupPools() && SetupGPUPools();
		}

		void	DestroyPools()
		{
			// Tasks first: their release drops references to the frame jobs.
			DestroyGPUPools();
			CPUTasks::DestroyPools();
			g_MasterPool.Destroy();
			g_LauncherPool.Destroy();
			g_PostPool.Destroy();
			g_FinalPool.Destroy();
			g_InBetweenPool.Destroy();
		}
	}
}
