// The master update launcher: the first part of every collection update.
#include "ps_updater_tasks.h"
#include "ps_updater_cpu.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_particles.h"
#include "ps_stats.h"

#include "kr_log.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		bool	DependsOnFences(const CParticleMedium *medium)
		{
			const CParticleDescriptor	*d = medium->Descriptor();
			return d != nullptr && !d->LayerSimulationFenceDependsOn.Empty();
		}

		// A medium's share of the stage synchronisation: its stage count, 0
		// for a medium that is not a CPU one.
		u32		StageCount(const CParticleMedium *medium, const SUpdateSimArgs &simArgs)
		{
			return medium->UpdaterClassId() == CParticleUpdater_CPU::StaticUpdaterClass() ? medium->SimStageCount(simArgs) : 0;
		}

		// Launches one medium itself: its stage-sync base follows the running
		// maximum of the mediums launched before it. A medium that needs stage
		// jobs the update could not get waits for the next update.
		void	LaunchStaged(CParticleMedium *medium, const SUpdateSimArgs &simArgs, SUpdateSyncJobs &sync, u32 &running, bool stageJobsMissing,
							 CUpdateLauncherJobSink &sink)
		{
			u32	c = StageCount(medium, simArgs);
			if (DependsOnFences(medium))
			{
				sync.m_StageSyncBase = s32(running) - 1;
				c += running;
			}
			else
				sync.m_StageSyncBase = -1;
			running = c > running ? c : running;
			if (stageJobsMissing && c != 0)
				return;
			medium->UpdateLaunchAsync(simArgs, sink, sync);
		}
	}

	namespace UpdateJobs
	{
		void	MasterUpdateLauncher(CParticleMediumCollection *collection, const SUpdateSimArgs &simArgs, CAsynchronousJob *postUpdate,
									 const Threads::PAbstractPool &pool)
		{
			QW_PROFILE_SCOPE("MasterUpdateLauncher");
			if (collection == nullptr)
				return;
			if (collection->UpdateManager() != nullptr)
				collection->UpdateManager()->PreUpdate();

			TReadLockScope<CRWLock>	spatialLock(collection->_SpatialMediumsLock());
			for (const PParticleSpatialMedium &spatial : collection->_SpatialMediumsLocked())
			{
				if (CParticleSpatialStorage *storage = spatial->Storage())
					storage->SwapStorages();
			}
			CCriticalSectionScope	activeLock(collection->_ActiveMediumsLock());
			TArray<PParticleMedium>	&active = collection->_ActiveMediumsLocked();

			// Each update's tasks write its figures anew: what the reports hold
			// after the fence is that update's, not a sum since the first.
			if (collection->StatsEnabled())
			{
				QW_PROFILE_SCOPE("Reset medium stats");
				for (const PParticleMedium &medium : active)
				{
					if (CMediumTimingStats *stats = medium->Stats())
						stats->Reset();
				}
				for (const PParticleSpatialMedium &spatial : collection->_SpatialMediumsLocked())
				{
					if (CMediumTimingStats *stats = spatial->TimingStats())
						stats->Reset();
				}
			}

			// Sleep check: a medium that falls asleep leaves the list under the
			// loop, and the one moved into its slot is looked at next.
			for (u32 i = 0; i < active.Count(); )
			{
				const u32				count = active.Count();
				const PParticleMedium	medium = active[i];
				medium->TryDeactivate(simArgs);
				if (active.Count() == count)
					++i;
			}

			// The in-between jobs of the stage passes.
			u32	stages = 0;
			for (const PParticleMedium &medium : active)
			{
				if (medium->UpdaterClassId() != CParticleUpdater_CPU::StaticUpdaterClass())
					continue;
				const u32	c = medium->SimStageCount(simArgs) + (DependsOnFences(medium.Get()) ? stages : 0);
				stages = c > stages ? c : stages;
			}
			SUpdateSyncJobs	sync;
			sync.m_PostUpdateJob = postUpdate;
			bool	stageJobsMissing = false;
			if (stages > 1)
			{
				bool	ok = sync.m_StageSyncJobs.Resize(stages - 1) &&
							 CAsynchronousJob_SimStageInBetweenUpdate::Pool().TakeBatch(TMemoryView<PAsynchronousJob_SimStageInBetweenUpdate>(sync.m_StageSyncJobs.Data(), stages - 1));
				for (u32 k = 0; ok && k < sync.m_StageSyncJobs.Count(); ++k)
				{
					CAsynchronousJob_SimStageInBetweenUpdate	*job = sync.m_StageSyncJobs[k].Get();
					job->m_ReleaseJob = nullptr;
					job->m_IsFinalPass = false;
					job->m_SpatialMediums.Clear();
					ok = k == 0 || job->AddDependency(sync.m_StageSyncJobs[k - 1].Get());
				}
				// The post-update pass waits for the whole chain, also where no
				// page task of the update waits for its last jobs.
				ok = ok && (postUpdate == nullptr || postUpdate->AddDependency(sync.m_StageSyncJobs.Last().Get()));
				if (!ok)
				{
					// Jobs already chained only wait for each other: released
					// together, they go back unrun.
					sync.m_StageSyncJobs.Clear();
					stageJobsMissing = true;
					CLog::Log(LogLevel_Warning, Particles::LogClass(), "Update %u: no simulation-stage jobs, the stage-synced mediums wait for the next update", simArgs.m_UpdateCount);
				}
			}

			CUpdateLauncherJobSink	sink(pool);
			u32	running = 0;
			if (active.Count() < CAsynchronousJob_UpdateLauncher::kMaxMediums)
			{
				for (const PParticleMedium &medium : active)
					LaunchStaged(medium.Get(), simArgs, sync, running, stageJobsMissing, sink);
			}
			else
			{
				sync.m_StageSyncBase = -1;
				for (u32 first = 0; first < active.Count(); first += CAsynchronousJob_UpdateLauncher::kMaxMediums)
				{
					const u32	n = active.Count() - first < CAsynchronousJob_UpdateLauncher::kMaxMediums ? active.Count() - first : CAsynchronousJob_UpdateLauncher::kMaxMediums;
					TRefPtr<CAsynchronousJob_UpdateLauncher>	launcher = CAsynchronousJob_UpdateLauncher::Pool().Take();
					// A slice without its launcher is not launched this update.
					if (launcher == nullptr || !launcher->Setup(simArgs, sync, TMemoryView<const PParticleMedium>(active.Data() + first, n)))
						continue;
					if (postUpdate != nullptr && !postUpdate->AddDependency(launcher.Get()))
						continue;
					if (!sync.m_StageSyncJobs.Empty() && !sync.m_StageSyncJobs[0]->AddDependency(launcher.Get()))
					{
						// The post-update pass already waits for it: it runs.
						sink.AddJob(launcher.Get());
						continue;
					}
					sink.AddJob(launcher.Get());
				}
				for (const PParticleMedium &medium : active)
				{
					if (StageCount(medium.Get(), simArgs) != 0)
						LaunchStaged(medium.Get(), simArgs, sync, running, stageJobsMissing, sink);
				}
			}
			for (const PAsynchronousJob_SimStageInBetweenUpdate &job : sync.m_StageSyncJobs)
				sink.AddJob(job.Get());
			sink.Flush();
		}
	}
}
