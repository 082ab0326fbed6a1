// A CPU updater that records what the frame's jobs ask of it, its manager,
// and a pool that only records what it is handed.
#pragma once

#include "updaters_test_world.h"

#include "kr_thread_pool.h"
#include "kr_threads.h"

#include <atomic>
#include <mutex>

namespace QwUpdatersTest
{
	struct SLaunchRecord
	{
		const CParticleMedium	*m_Medium = nullptr;
		s32		m_StageSyncBase = -1;
		u32		m_StageJobs = 0;
		bool	m_OnCaller = false;			// launched on the thread that called Update
	};

	class CRecordingUpdater : public CParticleUpdater_CPU
	{
	public:
		CRecordingUpdater(CParticleUpdateManager *manager, CParticleMedium *medium) : CParticleUpdater_CPU(manager, medium) {}

		bool	HasParticles() const override { return m_Busy || CParticleUpdater_CPU::HasParticles(); }
		void	_SpawnPending(Threads::SThreadContext &context, CAsynchronousJob *job, const SUpdateSimArgs &simArgs) override
		{
			++m_SpawnPendings;
			CParticleUpdater_CPU::_SpawnPending(context, job, simArgs);
		}
		void	UpdateLaunchAsync(const SUpdateSimArgs &simArgs, CParticleStorage *storage, CUpdateLauncherJobSink &sink, const SUpdateSyncJobs &syncJobs) override;
		bool	HasPendingNewborns(CParticleStorage *storage) const override;
		void	LaunchNewbornUpdate(const SUpdateSimArgs &simArgs, u32 pass, CParticleStorage *storage, CUpdateLauncherJobSink &sink, CAsynchronousJob *job) override;
		void	FinalUpdate(const SUpdateSimArgs &simArgs, CParticleStorage *storage, CUpdateLauncherJobSink &sink, CAsynchronousJob *finalJob) override;

		bool					m_Busy = true;			// never falls asleep
		bool					m_RunTasks = false;		// launches its real tasks too
		mutable std::atomic<u32>	m_NewbornsLeft{ 0 };	// passes that still find newborns
		std::vector<u32>		m_NewbornPasses;
		u32						m_FinalUpdates = 0;
		u32						m_SpawnPendings = 0;
		std::vector<SLaunchRecord>	m_Launches;
		CThreadID				m_Caller;
		std::mutex				m_Lock;
	};

	class CRecordingManager : public CParticleUpdateManager_CPU
	{
	public:
		static TRefPtr<CRecordingManager>	Create();
	protected:
		PParticleUpdater_CPU	_NewUpdater(CParticleMedium *medium) override { return Mem::New<CRecordingUpdater>(this, medium); }
	};

	class CRecordingPool : public Threads::CAbstractPool
	{
	public:
		void	SubmitTask(CAsynchronousJob *job) override { m_Jobs.push_back(PAsynchronousJob(job)); }
		void	WakeAll() override { ++m_Wakes; }
		u32		Count(const char *jobName) const
		{
			u32	n = 0;
			for (const PAsynchronousJob &job : m_Jobs)
				n += job->JobName() == CStringView(jobName) ? 1 : 0;
			return n;
		}
		std::vector<PAsynchronousJob>	m_Jobs;
		u32								m_Wakes = 0;
	};

	// A job that counts its runs.
	class CTestJob : public CAsynchronousJob
	{
	public:
		std::atomic<u32>	m_Runs{ 0 };
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override { m_Runs.fetch_add(1); }
	};

	// A built layer without program: a stage, the built-in fields and a page
	// capacity of 32.
	TRefPtr<CParticleDescriptor>	PlainLayer(u32 stages = 1);
}
