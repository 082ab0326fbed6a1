// The launch of a collection update's jobs: the final job the fence holds,
// the post-update job it waits for and the master launcher.
#include "ps_mediums.h"
#include "ps_updater_tasks.h"
#include "ps_particles.h"

#include "kr_log.h"
#include "kr_profiler_scope.h"
#include "kr_scheduler.h"

namespace Flarewisp
{
	void	CParticleMediumCollection::_UpdateLaunchAsync(const SUpdateSimArgs &simArgs)
	{
		QW_PROFILE_SCOPE("_UpdateLaunchAsync");
		const Threads::PAbstractPool	pool = Scheduler::DefaultPool();
		m_UpdateFence.Arm(PAsynchronousJob());
		TRefPtr<CAsynchronousJob_ManagerFinalUpdate>	finalJob = pool != nullptr ? CAsynchronousJob_ManagerFinalUpdate::Pool().Take() : nullptr;
		TRefPtr<CAsynchronousJob_ManagerPostUpdate>		postJob = pool != nullptr ? CAsynchronousJob_ManagerPostUpdate::Pool().Take() : nullptr;
		if (finalJob == nullptr || postJob == nullptr || !postJob->Setup(this, simArgs, finalJob.Get()))
		{
			// Without its jobs the frame simulates nothing, but still completes:
			// the pending dead go and the listeners hear of it.
			CLog::Log(LogLevel_Warning, Particles::LogClass(), "Update %u: no update jobs, nothing simulated this frame", simArgs.m_UpdateCount);
			_NotifyUpdateComplete(m_UpdateFence.Event());
			return;
		}
		m_UpdateFence.Arm(finalJob);
		finalJob->Setup(this, m_UpdateFence.Event());
		finalJob->RemoveDependentRefAndSubmit(pool);
		UpdateJobs::MasterUpdateLauncher(this, simArgs, postJob.Get(), pool);
		postJob->RemoveDependentRefAndSubmit(pool);
		pool->WakeIfPending();
	}
}
