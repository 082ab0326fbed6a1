#include "job_test_util.h"
#include "qw_test_env.h"

#include "kr_scheduler.h"
#include "kr_kernel_modules.h"
#include "kr_caps_cpu.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace QwJobTest;

namespace
{
	// Restarts the scheduler module alone with another configuration, and puts
	// the test configuration back afterwards.
	class CScopedSchedulerConfig
	{
	public:
		explicit CScopedSchedulerConfig(const CQWKernelBase::Config &config)
		{
			Kernel::SchedulerModule().Shutdown();
			m_Started = Kernel::SchedulerModule().Startup(config);
		}
		~CScopedSchedulerConfig()
		{
			Kernel::SchedulerModule().Shutdown();
			EXPECT_TRUE(Kernel::SchedulerModule().Startup(QwTest::KernelConfig()));
		}
		bool	m_Started;
	};

	Threads::PAbstractPool	g_HostPool;
	bool	_HostFactory(Threads::CAbstractPool *&outPool)
	{
		outPool = g_HostPool.Get();
		outPool->_AddRef();		// the reference handed to the scheduler
		return true;
	}
}

TEST(Scheduler, DefaultWorkerCountFollowsProcessorsReserveAndFreeSlots)
{
	struct SCase { u32 m_Processors, m_Reserved, m_FreeSlots, m_Expected; };
	const SCase	cases[] =
	{
		{ 8, 0, 250, 8 }, { 8, 2, 250, 6 }, { 8, 8, 250, 1 }, { 8, 20, 250, 1 },
		{ 4, 0, 6, 4 }, { 4, 0, 2, 2 }, { 4, 0, 0, 0 }, { 1, 0, 256, 1 },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(Scheduler::DefaultWorkerCount(c.m_Processors, c.m_Reserved, c.m_FreeSlots), c.m_Expected)
			<< c.m_Processors << " processors, " << c.m_Reserved << " reserved, " << c.m_FreeSlots << " free";
}

TEST(Scheduler, BootBuildsAStartedPoolSizedFromTheProcessors)
{
	Threads::PAbstractPool	pool = Scheduler::DefaultPool();
	ASSERT_NE(pool, nullptr);
	EXPECT_TRUE(Scheduler::OwnsDefaultPool());
	CWorkerThreadPool	*workers = static_cast<CWorkerThreadPool*>(pool.Get());
	const u32			processors = CPU::Caps()->m_AffinityMask.Count();
	EXPECT_EQ(workers->WorkerThreadsCount(), processors);
	EXPECT_EQ(workers->RunningWorkerCount(), processors);
	EXPECT_EQ(workers->Worker(0)->RequestedPriority(), u32(CThreadManager::Priority_High));
	EXPECT_TRUE(workers->Worker(0)->Affinity() == CPU::Caps()->m_AffinityMask);

	// And it runs jobs.
	CEvent	done;
	Threads::CWaitObject_Event	wait(&done, "Default");
	PAsynchronousJob	job = MakeJob([&](Threads::SThreadContext &) { done.Trigger(); });
	job->RemoveDependentRefAndSubmit(pool, nullptr);
	pool->WakeIfPending();
	pool->WaitForObject(wait);
}

TEST(Scheduler, ExplicitMasksCreateOneWorkerPerNonZeroMask)
{
	const u32	masks[] = { 0, 0x3, 0 };
	CQWKernelBase::Config	config = QwTest::KernelConfig();
	config.m_WorkerAffinityMasks = masks;
	config.m_WorkerAffinityMaskCount = 3;
	config.m_WorkerPriority = CThreadManager::Priority_BackgroundHigh;
	QwTest::CScopedCapture	log;
	{
		CScopedSchedulerConfig	scope(config);
		ASSERT_TRUE(scope.m_Started);
		EXPECT_EQ(Scheduler::WorkerPriority(), CThreadManager::Priority_BackgroundHigh);
		Threads::PAbstractPool	pool = Scheduler::DefaultPool();
		CWorkerThreadPool		*workers = static_cast<CWorkerThreadPool*>(pool.Get());
		ASSERT_EQ(workers->WorkerThreadsCount(), 1u);
		const CGenericAffinityMask	&affinity = workers->Worker(0)->Affinity();
		EXPECT_EQ(affinity.Count(), 2u);
		EXPECT_TRUE(affinity.Contains(0) && affinity.Contains(1));
		EXPECT_EQ(workers->Worker(0)->RequestedPriority(), u32(CThreadManager::Priority_BackgroundHigh));

		std::vector<std::string>	info;
		for (const QwTest::CCaptureListener::SMessage &m : log->Messages())
		{
			if (m.m_ClassName == "Kernel|Scheduler" && m.m_Level == LogLevel_Info)
				info.push_back(m.m_Text);
		}
		EXPECT_EQ(info, (std::vector<std::string>{
			"Found explicit user affinity masks for worker-threads. Overriding default thread-pool creation.",
			"Created thread-pool with 1 threads (explicitly affinitized).",
			"Created thread-pool with 1 threads." }));
		Kernel::SchedulerModule().Shutdown();
		EXPECT_EQ(Scheduler::DefaultPool(), nullptr);
		EXPECT_EQ(Scheduler::WorkerPriority(), CThreadManager::Priority_Normal);
	}
}

// A compile job still ending on a worker holds the pool when the scheduler
// shuts down: the workers stop all the same (none is left registered when the
// threads stop, none releases its own pool).
TEST(Scheduler, ShutdownStopsTheWorkersOfAPoolHeldElsewhere)
{
	Threads::PAbstractPool	held = Scheduler::DefaultPool();
	ASSERT_NE(held, nullptr);
	const CWorkerThreadPool	*workers = static_cast<const CWorkerThreadPool*>(held.Get());
	ASSERT_NE(workers->RunningWorkerCount(), 0u);
	Kernel::SchedulerModule().Shutdown();
	EXPECT_EQ(Scheduler::DefaultPool(), nullptr);
	EXPECT_EQ(workers->RunningWorkerCount(), 0u);
	held = nullptr;
	EXPECT_TRUE(Kernel::SchedulerModule().Startup(QwTest::KernelConfig()));
	EXPECT_NE(Scheduler::DefaultPool(), nullptr);
}

TEST(Scheduler, HostPoolIsAdoptedAndReplacingItWithNullRebuildsTheOwnPool)
{
	g_HostPool = Threads::PAbstractPool(Mem::New<CRecordingPool>());
	CQWKernelBase::Config	config = QwTest::KernelConfig();
	config.m_HostPoolFactory = &_HostFactory;
	{
		CScopedSchedulerConfig	scope(config);
		ASSERT_TRUE(scope.m_Started);
		EXPECT_EQ(Scheduler::DefaultPool(), g_HostPool);
		EXPECT_FALSE(Scheduler::OwnsDefaultPool());
		EXPECT_EQ(g_HostPool->RefCount(), 2u);		// ours and the scheduler's

		Scheduler::SetDefaultPool(nullptr);			// a host pool: rebuilt as the scheduler's own
		EXPECT_TRUE(Scheduler::OwnsDefaultPool());
		Threads::PAbstractPool	own = Scheduler::DefaultPool();
		ASSERT_NE(own, nullptr);
		EXPECT_NE(own, g_HostPool);
		EXPECT_EQ(g_HostPool->RefCount(), 1u);

		Scheduler::SetDefaultPool(nullptr);			// the own pool stays
		EXPECT_EQ(Scheduler::DefaultPool(), own);

		// Replacing the own pool by another stops the own pool's workers.
		CWorkerThreadPool	*ownWorkers = static_cast<CWorkerThreadPool*>(own.Get());
		EXPECT_NE(ownWorkers->RunningWorkerCount(), 0u);
		Scheduler::SetDefaultPool(g_HostPool);
		EXPECT_EQ(Scheduler::DefaultPool(), g_HostPool);
		EXPECT_FALSE(Scheduler::OwnsDefaultPool());
		EXPECT_EQ(ownWorkers->WorkerThreadsCount(), 0u);
	}
	EXPECT_TRUE(Scheduler::OwnsDefaultPool());
	EXPECT_EQ(g_HostPool->RefCount(), 1u);
	g_HostPool = nullptr;
}

// A test that makes its own pool the default for a while: the scheduler's own
// pool, replaced, has lost its workers, so the scope gives back a new one that
// runs jobs while nobody helps (a thread spinning on a flag, a host polling a
// fence), and takes back the thread slots it used.
TEST(Scheduler, AScopedDefaultPoolGivesBackAStartedOwnPool)
{
	const Threads::PAbstractPool	before = Scheduler::DefaultPool();
	ASSERT_TRUE(Scheduler::OwnsDefaultPool());
	const u32	freeSlots = CThreadManager::FreeThreadSlots();
	{
		const Scheduler::CScopedDefaultPool	scope(Threads::PAbstractPool(Mem::New<CRecordingPool>()));
		EXPECT_FALSE(Scheduler::OwnsDefaultPool());
		EXPECT_EQ(static_cast<const CWorkerThreadPool*>(before.Get())->WorkerThreadsCount(), 0u) << "the replaced pool kept its workers";
	}
	const Threads::PAbstractPool	after = Scheduler::DefaultPool();
	ASSERT_NE(after, nullptr);
	EXPECT_NE(after, before);
	EXPECT_TRUE(Scheduler::OwnsDefaultPool());
	EXPECT_NE(static_cast<const CWorkerThreadPool*>(after.Get())->RunningWorkerCount(), 0u);
	EXPECT_EQ(CThreadManager::FreeThreadSlots(), freeSlots);

	CEvent	done;
	PAsynchronousJob	job = MakeJob([&](Threads::SThreadContext &) { done.Trigger(); });
	job->RemoveDependentRefAndSubmit(after, nullptr);
	after->WakeIfPending();
	EXPECT_TRUE(done.TimedWait(60000)) << "no worker ran the job";
}
