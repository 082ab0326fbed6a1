// The frame's update jobs: pools and sinks, the master launcher's slices and
// stage jobs, the sleep check, the post-update passes, the fence and the
// completion notice.
#include "updaters_recording.h"

#include "kr_scheduler.h"

#include <thread>

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;

	class FrameJobs : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			m_Manager = CRecordingManager::Create();
			ASSERT_NE(m_Manager, nullptr);
			m_Collection = Mem::New<CParticleMediumCollection>(nullptr, PParticleUpdateManager(m_Manager.Get()));
			m_Post = Mem::New<CTestJob>();
		}
		void	TearDown() override
		{
			if (m_Collection != nullptr)
				m_Collection->UpdateFence(CEvent::Infinite);
			m_Instances.clear();
			m_Collection = nullptr;
			m_Descriptors.clear();
			m_Post = nullptr;
		}

		// A medium of a plain layer, active; its fence and the fence it waits
		// for when given.
		CRecordingUpdater	*AddMedium(u32 stages = 1, u32 fence = kInvalidIndex, u32 dependsOn = kInvalidIndex)
		{
			m_Descriptors.push_back(PlainLayer(stages));
			m_Descriptors.back()->LayerSimulationFenceId = fence;
			if (dependsOn != kInvalidIndex)
				m_Descriptors.back()->AddSimulationFenceDependency(dependsOn);
			CParticleMedium	*medium = m_Collection->FindOrCreateCompatibleMedium(m_Descriptors.back().Get());
			EXPECT_NE(medium, nullptr);
			medium->Activate();
			CRecordingUpdater	*updater = static_cast<CRecordingUpdater*>(medium->Updater());
			updater->m_Caller = CCurrentThread::ThreadID();
			return updater;
		}

		// One launch by the master on this thread, into a pool that keeps the jobs.
		void	Launch(CRecordingPool &pool, float dt = 0.025f)
		{
			SUpdateSimArgs	args;
			args.m_TimeArgs.m_Dt = dt;
			UpdateJobs::MasterUpdateLauncher(m_Collection.Get(), args, m_Post.Get(), Threads::PAbstractPool(&pool));
		}

		CUpdaterLibraries						m_Libraries;
		TRefPtr<CRecordingManager>				m_Manager;
		PParticleMediumCollection				m_Collection;
		std::vector<TRefPtr<CParticleDescriptor>>	m_Descriptors;
		std::vector<PParticleEffectInstance>	m_Instances;
		TRefPtr<CTestJob>						m_Post;
	};

	TEST_F(FrameJobs, PoolBlocksAndSinkFlags)
	{
		EXPECT_EQ(CAsynchronousJob_MasterUpdateLauncher::CPool::kJobsPerPage, 8u);
		EXPECT_EQ(CAsynchronousJob_UpdateLauncher::CPool::kJobsPerPage, 32u);
		EXPECT_EQ(CAsynchronousJob_SimStageInBetweenUpdate::CPool::kJobsPerPage, 8u);
		EXPECT_EQ(CAsynchronousJob_ManagerPostUpdate::CPool::kJobsPerPage, 16u);
		EXPECT_EQ(CAsynchronousJob_ManagerFinalUpdate::CPool::kJobsPerPage, 8u);
		EXPECT_EQ(CParticleTask_Spawn::CPool::kJobsPerPage, 128u);
		EXPECT_EQ(CParticleTask_EvolveStreamEnd::CPool::kJobsPerPage, 128u);
		EXPECT_EQ(CParticleTask_EvolveNewbornsBegin::CPool::kJobsPerPage, 256u);
		EXPECT_EQ(CParticleTask_EvolvePage::CPool::kJobsPerPage, 256u);

		// A sink that handed jobs over wakes on an empty flush only with bit 1,
		// and never with bit 0 (which also keeps bit 31 clear).
		const struct { u32 m_Flags; u32 m_Wakes; bool m_HandedOver; } cases[] =
		{
			{ 0, 0, true },
			{ CUpdateLauncherJobSink::Flag_WakeOnFlushOnly, 1, true },
			{ CUpdateLauncherJobSink::Flag_NeverWake | CUpdateLauncherJobSink::Flag_WakeOnFlushOnly, 0, false },
		};
		for (const auto &c : cases)
		{
			TRefPtr<CRecordingPool>	pool = Mem::New<CRecordingPool>();
			{
				CUpdateLauncherJobSink	sink(Threads::PAbstractPool(pool.Get()), c.m_Flags);
				for (u32 i = 0; i < 33; ++i)
					sink.AddJob(Mem::New<CTestJob>());
				sink.Flush();
				const u32	wakes = pool->m_Wakes;
				sink.Flush();		// empty now
				EXPECT_EQ((sink.Flags() & CUpdateLauncherJobSink::Flag_HandedOver) != 0, c.m_HandedOver) << c.m_Flags;
				EXPECT_EQ(pool->m_Wakes - wakes, c.m_Wakes) << c.m_Flags;
				EXPECT_EQ(pool->m_Jobs.size(), 33u);
			}
			pool->m_Jobs.clear();
		}
	}

	TEST_F(FrameJobs, LaunchersTakeSlicesOf32)
	{
		const struct { u32 m_Mediums, m_Launchers, m_OnCaller; } cases[] = { { 31, 0, 31 }, { 32, 1, 0 }, { 65, 3, 0 } };
		for (const auto &c : cases)
		{
			SetUp();
			std::vector<CRecordingUpdater*>	updaters;
			for (u32 i = 0; i < c.m_Mediums; ++i)
				updaters.push_back(AddMedium());
			TRefPtr<CRecordingPool>	pool = Mem::New<CRecordingPool>();
			Launch(*pool);
			EXPECT_EQ(pool->Count("CAsynchronousJob_UpdateLauncher"), c.m_Launchers) << c.m_Mediums;
			u32	onCaller = 0;
			for (CRecordingUpdater *u : updaters)
				onCaller += u32(u->m_Launches.size());
			EXPECT_EQ(onCaller, c.m_OnCaller) << c.m_Mediums;
			// The launchers, run, launch the rest: each medium once. A launcher
			// that ran holds no medium any more: a worker may still hold it once
			// the update has ended and its host tears the scene down.
			for (const PAsynchronousJob &job : pool->m_Jobs)
			{
				Threads::SThreadContext	context(pool.Get(), 0);
				if (job->JobName() != CStringView("CAsynchronousJob_UpdateLauncher"))
					continue;
				job->Launch(context);
				const CAsynchronousJob_UpdateLauncher	*launcher = static_cast<const CAsynchronousJob_UpdateLauncher*>(job.Get());
				EXPECT_EQ(launcher->m_MediumCount, 0u);
				EXPECT_EQ(launcher->m_Mediums[0], nullptr);
			}
			for (CRecordingUpdater *u : updaters)
				EXPECT_EQ(u->m_Launches.size(), 1u) << c.m_Mediums;
			pool->m_Jobs.clear();
			TearDown();
		}
	}

	// Two stages, at most 4 micro-updates of 0.01: M = u x 2 stages, M - 1
	// in-between jobs, whichever rounding the layer asks for.
	TEST_F(FrameJobs, StageCountsMakeInBetweenJobs)
	{
		const struct { bool m_Fixed; float m_Dt; u32 m_Jobs; } cases[] =
		{
			{ true, 0.025f, 5 }, { false, 0.025f, 5 }, { true, 0.024f, 5 }, { false, 0.024f, 3 },
		};
		for (const auto &c : cases)
		{
			SetUp();
			CRecordingUpdater	*updater = AddMedium(2);
			m_Descriptors.back()->SetMicroUpdates(4, c.m_Fixed, 0.01f);
			TRefPtr<CRecordingPool>	pool = Mem::New<CRecordingPool>();
			Launch(*pool, c.m_Dt);
			ASSERT_EQ(updater->m_Launches.size(), 1u);
			EXPECT_EQ(updater->m_Launches[0].m_StageJobs, c.m_Jobs) << c.m_Fixed << " " << c.m_Dt;
			// The chain goes out in stage order: only the first is ready.
			EXPECT_EQ(pool->Count("CAsynchronousJob_SimStageInBetweenUpdate"), 1u);
			EXPECT_EQ(updater->m_Launches[0].m_StageSyncBase, -1);
			pool->m_Jobs.clear();
			TearDown();
		}

		// A medium depending on the fence of a medium of stage count 3 starts
		// after its passes: base 2, and its own count adds to the 3.
		SetUp();
		CRecordingUpdater	*second = AddMedium(2, kInvalidIndex, 7);
		CRecordingUpdater	*first = AddMedium(1, 7);
		m_Descriptors.back()->SetMicroUpdates(4, true, 0.01f);
		TRefPtr<CRecordingPool>	pool = Mem::New<CRecordingPool>();
		Launch(*pool, 0.025f);
		ASSERT_EQ(first->m_Launches.size(), 1u);
		ASSERT_EQ(second->m_Launches.size(), 1u);
		EXPECT_EQ(first->m_Launches[0].m_StageSyncBase, -1);
		EXPECT_EQ(second->m_Launches[0].m_StageSyncBase, 2);
		EXPECT_EQ(second->m_Launches[0].m_StageJobs, 3u + 2u - 1u);
		pool->m_Jobs.clear();
	}

	TEST_F(FrameJobs, SleepCheckLooksAgainAtTheSlotItEmptied)
	{
		CRecordingUpdater	*idle[2] = { AddMedium(), AddMedium() };
		CRecordingUpdater	*busy = AddMedium();
		idle[0]->m_Busy = idle[1]->m_Busy = false;
		TRefPtr<CRecordingPool>	pool = Mem::New<CRecordingPool>();
		Launch(*pool);
		TArray<CParticleMedium*>	active;
		ASSERT_TRUE(m_Collection->CopyActiveMediums(active));
		ASSERT_EQ(active.Count(), 1u);
		EXPECT_EQ(active[0], busy->Medium());
		EXPECT_TRUE(idle[0]->m_Launches.empty());
		EXPECT_TRUE(idle[1]->Medium()->IsInactive());
		pool->m_Jobs.clear();
	}

	TEST_F(FrameJobs, PostUpdatePassesRunWhileNewbornsWait)
	{
		CRecordingUpdater	*updater = AddMedium();
		updater->m_NewbornsLeft = 2;
		m_Instances.push_back(CParticleEffectInstance::Create(nullptr, m_Collection.Get()));
		m_Collection->RegisterEffectInstance(m_Instances.back().Get(), false, 0.0f, 0.0f);
		m_Collection->UpdateDt(0.1f);
		EXPECT_FALSE(m_Collection->UpdateFence(CEvent::Infinite));
		EXPECT_EQ(updater->m_NewbornPasses, (std::vector<u32>{ 0, 1 }));
		EXPECT_EQ(updater->m_FinalUpdates, 1u);

		// An idle medium falls asleep: nothing active, a post-update pass
		// without final updates, the fence posts.
		updater->m_Busy = false;
		m_Collection->UpdateDt(0.1f);
		EXPECT_FALSE(m_Collection->UpdateFence(CEvent::Infinite));
		EXPECT_TRUE(updater->Medium()->IsInactive());
		EXPECT_EQ(updater->m_FinalUpdates, 1u);
	}

	// The fence polls true while the final job has not posted, then false
	// for good; listeners changed during the notice run once at most.
	TEST_F(FrameJobs, FenceAndCompletionNotice)
	{
		// This thread spins below without helping: the update must run on the
		// scheduler's workers (an earlier test that left a replaced pool, without
		// workers, as the default would hang it).
		ASSERT_TRUE(Scheduler::OwnsDefaultPool());
		m_Instances.push_back(CParticleEffectInstance::Create(nullptr, m_Collection.Get()));
		m_Collection->RegisterEffectInstance(m_Instances.back().Get(), false, 0.0f, 0.0f);
		struct SNotice
		{
			CParticleMediumCollection::CCollectionListeners	*m_Chain;
			CParticleMediumCollection::CCollectionListeners::SCallback	m_Removed, m_Added;
			std::atomic<bool>	m_Release{ false };
			std::atomic<bool>	m_Entered{ false };
			u32	m_First = 0, m_RemovedCalls = 0, m_AddedCalls = 0;
		}	n;
		typedef CParticleMediumCollection::CCollectionListeners	CChain;
		n.m_Chain = &m_Collection->m_OnUpdateComplete;
		const CChain::SCallback	first = CChain::Make(&n, [](void *p, CParticleMediumCollection *)
		{
			SNotice	&s = *static_cast<SNotice*>(p);
			++s.m_First;
			s.m_Entered = true;
			while (!s.m_Release.load())
				std::this_thread::yield();
			s.m_Chain->Remove(s.m_Removed);
			s.m_Chain->Add(s.m_Added);
		});
		n.m_Removed = CChain::Make(&n, [](void *p, CParticleMediumCollection *) { ++static_cast<SNotice*>(p)->m_RemovedCalls; });
		n.m_Added = CChain::Make(&n, [](void *p, CParticleMediumCollection *) { ++static_cast<SNotice*>(p)->m_AddedCalls; });
		ASSERT_TRUE(n.m_Chain->Add(first));
		ASSERT_TRUE(n.m_Chain->Add(n.m_Removed));
		m_Collection->UpdateDt(0.1f);
		while (!n.m_Entered.load())
			std::this_thread::yield();
		EXPECT_TRUE(m_Collection->UpdatePending());
		EXPECT_TRUE(m_Collection->UpdateFence(0));
		n.m_Release = true;
		EXPECT_FALSE(m_Collection->UpdateFence(CEvent::Infinite));
		EXPECT_FALSE(m_Collection->UpdatePending());
		EXPECT_FALSE(m_Collection->UpdateFence(0));
		EXPECT_EQ(n.m_First, 1u);
		EXPECT_EQ(n.m_RemovedCalls, 0u);
		EXPECT_EQ(n.m_AddedCalls, 1u);
		n.m_Chain->Clear();
	}
}
