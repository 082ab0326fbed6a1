/*
 * Checks how a worker pool queues jobs, wakes and sizes its workers, and lets a thread that waits
 * on an event run queued jobs meanwhile. Tests build a fresh pool, hand it ready jobs and then
 * wait, usually on an event that the last job triggers. Submitting and waking are separate steps,
 * so tests that rely on sleeping workers follow a submit with a wake. Pools without workers, or
 * with stopped ones, make the waiting thread the one that runs jobs, which gives exact orders and
 * counts. Switching off helping forces the work onto the workers instead.
 */
#include "job_test_util.h"
#include "qw_test_env.h"
#include "containers_failing_alloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

using namespace Flarewisp;
using namespace QwJobTest;

namespace
{
	// With start false, or with no workers, queued jobs stay queued until a thread waits on the
	// pool and helps. Tests use this to count pending jobs without a race.
	PWorkerThreadPool	MakePool(u32 workers, bool start)
	{
		PWorkerThreadPool	pool(Mem::New<CWorkerThreadPool>());
		EXPECT_TRUE(pool->AddWorkers(workers, nullptr, CThreadManager::Priority_Normal));
		if (start)
			pool->StartWorkers();
		return pool;
	}

	// Wraps the raw pointer in a new counted reference, since the job interface takes the abstract
	// pool type.
	Threads::PAbstractPool	AsAbstract(const PWorkerThreadPool &pool) { return Threads::PAbstractPool(pool.Get()); }

	// Submits a ready job to the pool (the creator's hold is released).
	void	Submit(const PWorkerThreadPool &pool, const PAsynchronousJob &job)
	{
		// This queues the job but is not relied on to wake a sleeping worker, so callers add
		// WakeIfPending() or WakeAll() where a worker has to run it.
		job->RemoveDependentRefAndSubmit(AsAbstract(pool), nullptr);
	}

	// Spins without a deadline: a condition that never comes true hangs the test, so use it for
	// states the pool is bound to reach.
	template<typename _Pred>
	void	WaitUntil(_Pred pred)
	{
		while (!pred())
			std::this_thread::yield();
	}

	// Signals the event after a generous delay unless Returned() came first,
	// so that a wait that would never end fails its test instead of hanging.
	class CWaitWatchdog
	{
	public:
		explicit CWaitWatchdog(CEvent &event)
		:	m_Thread([this, &event] {
				std::unique_lock<std::mutex>	guard(m_Lock);
				// The predicate covers both a spurious wakeup and a Returned() call that came
				// before this thread began to wait. The result is false only if m_Returned is
				// still unset after 30 seconds.
				if (!m_Finished.wait_for(guard, std::chrono::seconds(30), [this] { return m_Returned; }))
				{
					m_Rescued = true;
					event.Trigger();
				}
			}) {}
		// Covers an early exit from the test, because destroying a std::thread that is still
		// joinable terminates the program. After an explicit Returned(), the second call finds
		// nothing to join.
		~CWaitWatchdog() { Returned(); }

		// The wait returned; true when the watchdog had to signal it.
		bool	Returned()
		{
			{
				// The lock is held just for the flag. The watchdog thread must retake it to leave
				// its wait, so joining with the lock held would deadlock.
				std::lock_guard<std::mutex>	guard(m_Lock);
				m_Returned = true;
			}
			m_Finished.notify_all();
			if (m_Thread.joinable())
				m_Thread.join();
			// Read without the lock: the thread that writes m_Rescued has been joined by now.
			return m_Rescued;
		}

	private:
		std::mutex				m_Lock;
		std::condition_variable	m_Finished;
		bool					m_Returned = false;
		bool					m_Rescued = false;
		// Declared last on purpose. Members are initialised in declaration order and the thread
		// starts at once, so the lock, the condition and both flags must exist before it.
		std::thread				m_Thread;
	};
}

// With no worker to compete, every job must run on the waiting thread, in submission order,
// whether it was queued singly or in a batch.
TEST(WorkerPool, WaitingThreadRunsQueuedJobsInOrderWhenThePoolHasNoWorker)
{
	PWorkerThreadPool	pool = MakePool(0, true);
	CEvent				done;
	Threads::CWaitObject_Event	wait(&done, "Done");
	std::vector<int>	order;
	std::vector<u32>	threads;
	std::vector<PAsynchronousJob>	jobs;
	for (int i = 0; i < 5; ++i)
	{
		jobs.push_back(MakeJob([&, i](Threads::SThreadContext &context) {
			order.push_back(i);
			threads.push_back(CCurrentThread::ThreadID().Value());
			EXPECT_EQ(context.m_Pool, pool.Get());
			// The last job in the queue ends the wait, so an early return would show up as a short
			// order list.
			if (i == 4)
				done.Trigger();
		}));
	}
	Submit(pool, jobs[0]);
	Submit(pool, jobs[1]);
	// Releases the creator's hold and returns true when the job has become ready. Queuing it is
	// then left to the caller, here the batch below.
	for (int i = 2; i < 5; ++i)
		EXPECT_TRUE(jobs[i]->_RemoveDependentRefNoSubmit());
	pool->SubmitTasks(TMemoryView<const PAsynchronousJob>(jobs.data() + 2, 3));
	EXPECT_EQ(pool->PendingCount(), 5u);

	EXPECT_TRUE(pool->TimedWaitForObject(wait, CEvent::Infinite));
	EXPECT_EQ(order, (std::vector<int>{ 0, 1, 2, 3, 4 }));
	for (u32 id : threads)
		EXPECT_EQ(id, CCurrentThread::ThreadID().Value());
	EXPECT_EQ(pool->PendingCount(), 0u);
}

TEST(WorkerPool, ZeroTimeoutRunsAtMostOneJob)
{
	PWorkerThreadPool	pool = MakePool(0, false);
	CEvent				never;
	Threads::CWaitObject_Event	wait(&never, "Never");
	int					runs = 0;
	for (int i = 0; i < 3; ++i)
		Submit(pool, MakeJob([&](Threads::SThreadContext &) { ++runs; }));

	// A zero timeout may still run one job before giving up, or none. The checks accept both, but
	// the queue must have shrunk by exactly the number of runs: one run leaves 2 of 3.
	EXPECT_FALSE(pool->TimedWaitForObject(wait, 0));
	EXPECT_LE(runs, 1);
	EXPECT_EQ(pool->PendingCount(), u32(3 - runs));

	never.Trigger();
	const int	before = runs;
	EXPECT_TRUE(pool->TimedWaitForObject(wait, 0));
	EXPECT_EQ(runs, before);	// a signalled object returns before any job runs
}

TEST(WorkerPool, SubmitTasksSkipsNullReferences)
{
	PWorkerThreadPool	pool = MakePool(0, false);
	PAsynchronousJob	nulls[3];
	// A batch made up of null references alone must leave the queue empty rather than add entries
	// with nothing to run.
	pool->SubmitTasks(TMemoryView<const PAsynchronousJob>(nulls, 3));
	EXPECT_EQ(pool->PendingCount(), 0u);

	PAsynchronousJob	mixed[3] = { nullptr, MakeJob(), nullptr };
	EXPECT_TRUE(mixed[1]->_RemoveDependentRefNoSubmit());
	pool->SubmitTasks(TMemoryView<const PAsynchronousJob>(mixed, 3));
	EXPECT_EQ(pool->PendingCount(), 1u);
	EXPECT_EQ(mixed[1]->RefCount(), 2u);	// ours and the queue's
}

// A thread may not run a job when its thread mask and the job's exclusion mask share a bit.
TEST(WorkerPool, ExcludedJobsAreLeftToThreadsWhoseMaskAllowsThem)
{
	PWorkerThreadPool	pool = MakePool(2, true);
	const CThreadID		self = CCurrentThread::ThreadID();
	// The blanket mask comes first because it covers this thread too; the next line then clears it
	// here. In the other order this thread would be excluded like the workers.
	pool->SetAllThreadMasks(0x1);
	pool->SetThreadMask(self, 0);
	// An id as high as 300 reads as mask 0, even after a mask has been set for all threads.
	EXPECT_EQ(pool->ThreadMask(CThreadID(300)), 0u);

	CEvent	excludedDone, otherDone;
	std::atomic<u32>	excludedRanOn{ CThreadID::INVALID };
	PAsynchronousJob	excluded = MakeJob([&](Threads::SThreadContext &) { excludedRanOn = CCurrentThread::ThreadID().Value(); excludedDone.Trigger(); });
	PAsynchronousJob	other = MakeJob([&](Threads::SThreadContext &) { otherDone.Trigger(); });
	excluded->m_ExclusionMask = 0x1;
	other->m_ExclusionMask = 0x2;

	EXPECT_TRUE(pool->CanRunOnCurrentThread(excluded.Get()));
	// With mask 0x2 the answers differ: 0x2 & 0x2 is non-zero, so the second job is refused, while
	// 0x1 & 0x2 is 0, so the first is allowed.
	pool->SetThreadMask(self, 0x2);
	EXPECT_FALSE(pool->CanRunOnCurrentThread(other.Get()));
	EXPECT_TRUE(pool->CanRunOnCurrentThread(excluded.Get()));
	pool->SetThreadMask(self, 0);

	Submit(pool, excluded);
	Submit(pool, other);
	pool->WakeAll();

	// The workers take the later job and leave the excluded one queued.
	pool->SetHelpWhileWaiting(false);
	// Helping is off for this wait; otherwise this thread could take the excluded job itself and
	// the pending count below would not be certain to be 1.
	Threads::CWaitObject_Event	waitOther(&otherDone, "Other");
	EXPECT_TRUE(pool->TimedWaitForObject(waitOther, CEvent::Infinite));
	EXPECT_EQ(pool->PendingCount(), 1u);

	// The workers carry mask 0x1 and cannot take the remaining job, so the wait ends only if this
	// thread runs it.
	pool->SetHelpWhileWaiting(true);
	Threads::CWaitObject_Event	waitExcluded(&excludedDone, "Excluded");
	EXPECT_TRUE(pool->TimedWaitForObject(waitExcluded, CEvent::Infinite));
	EXPECT_EQ(excludedRanOn.load(), self.Value());
}

TEST(WorkerPool, IdleWorkersSleepAndOnlyWakeWhenAsked)
{
	PWorkerThreadPool	pool = MakePool(2, true);
	// Freshly started workers need time to fall asleep, and the checks below compare exact sleeper
	// counts.
	WaitUntil([&] { return pool->NumWaitingThreads() == 2; });
	pool->WakeIfPending();		// nothing queued: nobody is woken
	EXPECT_EQ(pool->NumWaitingThreads(), 2);
	pool->WakeAll();			// they wake, find nothing and go back to sleep
	WaitUntil([&] { return pool->NumWaitingThreads() == 2; });
}

TEST(WorkerPool, SubmitAndWakeRacingAWorkerFallingAsleepAreNeverLost)
{
	PWorkerThreadPool	pool = MakePool(1, true);
	pool->SetHelpWhileWaiting(false);
	CEvent				done;
	Threads::CWaitObject_Event	wait(&done, "Round");
	for (int round = 0; round < 2000; ++round)
	{
		// The worker may still be on its way back to sleep after the previous round, so over 2000
		// rounds the submit and the wake land at varying points of that path.
		Submit(pool, MakeJob([&](Threads::SThreadContext &) { done.Trigger(); }));
		pool->WakeIfPending();
		// A lost wake leaves the job queued with the worker asleep.
		ASSERT_TRUE(done.TimedWait(20000)) << "round " << round;
	}
}

// Queued jobs wake as many sleepers as they need, never more: one job one
// worker; a batch reaches every worker through the workers it wakes (each
// job of the batch holds its worker until all of them run at once).
TEST(WorkerPool, WakesReachAsManySleepersAsTheQueuedJobsNeed)
{
	constexpr u32		kWorkers = 6;
	PWorkerThreadPool	pool = MakePool(kWorkers, true);
	pool->SetHelpWhileWaiting(false);
	WaitUntil([&] { return pool->NumWaitingThreads() == s32(kWorkers); });

	CEvent				release;
	std::atomic<u32>	running{ 0 };
	// The job blocks its worker until the release, so the worker cannot return to sleep and blur
	// the sleeper count checked next.
	Submit(pool, MakeJob([&](Threads::SThreadContext &) { ++running; release.Wait(); --running; }));
	pool->WakeIfPending();
	// Read straight after the wake, without WaitUntil: the count must already have dropped from 6
	// to 5 when WakeIfPending() returns.
	EXPECT_EQ(pool->NumWaitingThreads(), s32(kWorkers - 1)) << "one job, one worker woken";
	WaitUntil([&] { return running.load() == 1; });
	release.Trigger();
	// Also waits for the sleepers, so that the first round below starts with all six workers
	// asleep.
	WaitUntil([&] { return running.load() == 0 && pool->NumWaitingThreads() == s32(kWorkers); });

	for (u32 round = 0; round < 20; ++round)
	{
		std::atomic<u32>	together{ 0 };
		std::atomic<u32>	finished{ 0 };
		CEvent				all;
		TArray<PAsynchronousJob>	batch;
		for (u32 i = 0; i < kWorkers; ++i)
		{
			batch.PushBack(MakeJob([&](Threads::SThreadContext &) {
				++together;
				const auto	deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
				while (together.load() < kWorkers && std::chrono::steady_clock::now() < deadline)
					std::this_thread::yield();
				if (++finished == kWorkers)
					all.Trigger();
			}));
			// The hold is released without queuing, so that the six jobs enter the queue through
			// one SubmitTasks() call and are followed by a single wake.
			batch.Last()->_RemoveDependentRefNoSubmit();
		}
		pool->SubmitTasks(TMemoryView<const PAsynchronousJob>(batch.RawDataPointer(), batch.Count()));
		pool->WakeIfPending();
		ASSERT_TRUE(all.TimedWait(40000)) << "round " << round;
		EXPECT_EQ(together.load(), kWorkers) << "round " << round << ": not every worker woke";
		// Besides resetting the state for the next round, this keeps the counters and the event
		// alive until the workers are done with them, as the jobs capture these locals by
		// reference.
		WaitUntil([&] { return pool->NumWaitingThreads() == s32(kWorkers); });
	}
}

// A job that only one sleeping worker may run reaches it, whichever workers
// the wake's signals go to first.
TEST(WorkerPool, AJobForOneSleepingWorkerReachesIt)
{
	constexpr u32		kWorkers = 4;
	PWorkerThreadPool	pool = MakePool(kWorkers, true);
	pool->SetHelpWhileWaiting(false);
	// Worker i gets bit i alone, so that a job can exclude any chosen set of workers.
	for (u32 i = 0; i < kWorkers; ++i)
		pool->SetThreadMask(pool->Worker(i)->ThreadID(), 1u << i);
	for (u32 round = 0; round < 40; ++round)
	{
		// With every worker asleep, the job can only run through the wake, not because a worker
		// happened to be looking for work.
		WaitUntil([&] { return pool->NumWaitingThreads() == s32(kWorkers); });
		const u32			target = round % kWorkers;
		CEvent				done;
		std::atomic<u32>	ranOn{ CThreadID::INVALID };
		PAsynchronousJob	job = MakeJob([&](Threads::SThreadContext &) { ranOn = CCurrentThread::ThreadID().Value(); done.Trigger(); });
		// Sets the bits of all workers but the target. For target 2 that is 15 & ~4 = 11: worker 2
		// has mask 4 and 11 & 4 is 0, while masks 1, 2 and 8 all overlap.
		job->m_ExclusionMask = ((1u << kWorkers) - 1) & ~(1u << target);
		Submit(pool, job);
		pool->WakeIfPending();
		ASSERT_TRUE(done.TimedWait(20000)) << "round " << round << ": the job for worker " << target << " is still queued";
		EXPECT_EQ(ranOn.load(), pool->Worker(target)->ThreadID().Value());
	}
}

TEST(WorkerPool, SlowWaitsAreReportedAtEachInterval)
{
	struct SCase { bool m_Help; u32 m_Timeout; u32 m_Expected; };
	// With an interval of 1, a finite timeout of 3 must give exactly 3 reports and a timeout of 4
	// exactly 4. Infinite waits run until at least 2 reports have been logged.
	const SCase	cases[] = { { false, 3, 3 }, { false, 4, 4 }, { true, CEvent::Infinite, 2 }, { false, CEvent::Infinite, 2 } };
	const char	*suffixes[] = { "st", "nd", "rd", "th" };
	for (const SCase &c : cases)
	{
		PWorkerThreadPool	pool = MakePool(0, false);
		pool->SetHelpWhileWaiting(c.m_Help);
		pool->SetSlowWaitInterval(1);
		CEvent				event;
		Threads::CWaitObject_Event	wait(&event, "SlowThing");
		QwTest::CScopedCapture	log;
		std::thread			trigger;
		if (c.m_Timeout == CEvent::Infinite)
		{
			trigger = std::thread([&] {
				// The reports themselves end the infinite wait: this thread signals once enough
				// are logged. More may arrive before the waiter notices, so these cases check a
				// minimum count.
				WaitUntil([&] { return log->Messages().size() >= c.m_Expected; });
				event.Trigger();
			});
		}
		const bool	signalled = pool->TimedWaitForObject(wait, c.m_Timeout);
		if (trigger.joinable())
			trigger.join();
		EXPECT_EQ(signalled, c.m_Timeout == CEvent::Infinite);

		std::vector<QwTest::CCaptureListener::SMessage>	messages = log->Messages();
		ASSERT_GE(messages.size(), c.m_Expected);
		if (c.m_Timeout != CEvent::Infinite)
		{
			EXPECT_EQ(messages.size(), c.m_Expected);
		}
		for (u32 i = 0; i < c.m_Expected; ++i)
		{
			char	line[256];
			// Builds the ordinal from the index: i = 0 gives "1st", i = 2 gives "3rd", and i = 3
			// takes the last suffix for "4th".
			snprintf(line, sizeof(line), "SlowThing is taking too long (%u%s time) (Flarewisp::Threads::CAbstractPool*)0x%p", i + 1, suffixes[i < 3 ? i : 3], static_cast<void*>(pool.Get()));
			EXPECT_EQ(messages[i].m_Text, line);
			EXPECT_EQ(messages[i].m_Level, LogLevel_Warning);
			EXPECT_EQ(messages[i].m_ClassName, "Kernel|ThreadPool");
		}
	}
}

TEST(WorkerPool, ShrinkingStopsAndJoinsTheLastWorkers)
{
	PWorkerThreadPool	pool = MakePool(4, true);
	EXPECT_EQ(pool->RunningWorkerCount(), 4u);
	// These references keep the worker objects alive after the pool drops them, so their state can
	// still be queried.
	PWorkerThread		removed[2] = { pool->Worker(2), pool->Worker(3) };
	PWorkerThread		kept[2] = { pool->Worker(0), pool->Worker(1) };

	// Removes workers from the end of the list. The removed threads must have stopped by the time
	// the call returns, as the checks below do not wait.
	pool->SetWorkerCount(2);
	EXPECT_EQ(pool->WorkerThreadsCount(), 2u);
	EXPECT_EQ(pool->RunningWorkerCount(), 2u);
	EXPECT_FALSE(removed[0]->Running());
	EXPECT_FALSE(removed[1]->Running());
	EXPECT_TRUE(kept[0]->Running() && kept[1]->Running());

	// The remaining workers still run jobs.
	pool->SetHelpWhileWaiting(false);
	CEvent	done;
	Threads::CWaitObject_Event	wait(&done, "After");
	Submit(pool, MakeJob([&](Threads::SThreadContext &) { done.Trigger(); }));
	pool->WakeIfPending();
	EXPECT_TRUE(pool->TimedWaitForObject(wait, CEvent::Infinite));

	pool->SetWorkerCount(3);		// growth: a new, stopped worker
	EXPECT_EQ(pool->WorkerThreadsCount(), 3u);
	EXPECT_EQ(pool->RunningWorkerCount(), 2u);
	EXPECT_STREQ(pool->Worker(2)->Name(), "Worker2");
	// Empties the list as well as stopping threads, including the added worker that was never
	// started.
	pool->StopWorkers();
	EXPECT_EQ(pool->WorkerThreadsCount(), 0u);
}

TEST(WorkerPool, SchedulingNeedsOneEntryPerWorker)
{
	PWorkerThreadPool	pool = MakePool(4, false);
	const CThreadManager::EPriority	three[3] = { CThreadManager::Priority_High, CThreadManager::Priority_High, CThreadManager::Priority_High };
	{
		// Records the failed assertion so the test can go on and inspect it. The report holds the
		// text of the asserted condition, so rewording that condition in the pool means updating
		// the string below.
		CAssertCapture	asserts;
		pool->ScheduleWorkers(TStridedMemoryView<const CThreadManager::EPriority>(three, 3));
		ASSERT_EQ(asserts.Reports().size(), 1u);
		EXPECT_EQ(asserts.Reports()[0].m_Failed, "priorities.Count() == m_WorkerThreads.Count()");
	}
	// The mismatched call must change nothing: no worker may have received one of the three
	// priorities.
	TArray<CThreadManager::EPriority>	priorities;
	ASSERT_TRUE(pool->GetWorkerPriorities(priorities));
	ASSERT_EQ(priorities.Count(), 4u);
	for (CThreadManager::EPriority p : priorities)
		EXPECT_EQ(p, CThreadManager::Priority_Normal);

	const CThreadManager::EPriority	four[4] = { CThreadManager::Priority_BackgroundLow, CThreadManager::Priority_BackgroundHigh, CThreadManager::Priority_High, CThreadManager::Priority_Critical };
	pool->ScheduleWorkers(TStridedMemoryView<const CThreadManager::EPriority>(four, 4));
	ASSERT_TRUE(pool->GetWorkerPriorities(priorities));
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(priorities[i], four[i]);

	TArray<CWorkerThreadPool::SWorkerStats>	stats;
	ASSERT_TRUE(pool->GetWorkerStats(stats));
	ASSERT_EQ(stats.Count(), 4u);
	// The pool was never started, so the statistics show no jobs run, yet they already carry the
	// priority just scheduled.
	EXPECT_EQ(stats[3].m_Reserved, 0u);
	EXPECT_EQ(stats[3].m_JobsRun, 0u);
	EXPECT_EQ(stats[3].m_Priority, u32(CThreadManager::Priority_Critical));
}

TEST(WorkerPool, DescribeWorkersListsMasksAndPriorities)
{
	PWorkerThreadPool	pool(Mem::New<CWorkerThreadPool>());
	CGenericAffinityMask	low, high;
	ASSERT_TRUE(low.AddProcessor(0) && low.AddProcessor(1));
	ASSERT_TRUE(high.AddProcessor(33));
	ASSERT_NE(pool->AddWorker(CThreadManager::Priority_Normal, &low), nullptr);
	ASSERT_NE(pool->AddWorker(CThreadManager::Priority_High, &high), nullptr);
	CString	text;
	pool->DescribeWorkers(text);
	// Masks print in hexadecimal: processors 0 and 1 give 1 + 2 = 3, and processor 33 gives bit
	// 33, which is 200000000. The letter is the priority, and each entry ends with a space.
	EXPECT_STREQ(text.Str(), "[3 N] [200000000 H] ");
	EXPECT_STREQ(pool->Worker(1)->Name(), "Worker1");
}

TEST(WorkerPool, NUMAWorkersCoverEachProcessor)
{
	struct SCase
	{
		std::vector<u32>	m_Processors;
		bool				m_Skip;
		u32					m_Extra;
		std::vector<std::pair<u32, u32>>	m_Workers;	// (single processor or all (~0), priority)
	};
	const u32	kAll = ~0u;
	// With three processors, each worker is pinned to one: processor 0 gets priority 1, or no
	// worker when skipped, and extra workers get 2 instead of 3. With one or two processors, the
	// workers share the whole mask, and skipping takes one worker away.
	const SCase	cases[] =
	{
		{ { 0, 1, 2 }, false, 0, { { 0, 1 }, { 1, 3 }, { 2, 3 } } },
		{ { 0, 1, 2 }, true, 1, { { 1, 3 }, { 1, 2 }, { 2, 3 }, { 2, 2 } } },
		{ { 4, 5 }, false, 0, { { kAll, 3 }, { kAll, 3 } } },
		{ { 4, 5 }, true, 0, { { kAll, 3 } } },
		{ { 7 }, false, 0, { { kAll, 3 } } },
	};
	for (const SCase &c : cases)
	{
		CGenericAffinityMask	mask;
		for (u32 p : c.m_Processors)
			ASSERT_TRUE(mask.AddProcessor(p));
		// The pool starts with two workers to show that AddNUMAWorkers() replaces existing ones:
		// the first case expects 3 workers in total, not 5.
		PWorkerThreadPool	pool = MakePool(2, false);
		CWorkerThreadPool::SNUMAWorkersDesc	desc;
		desc.m_Mask = &mask;
		desc.m_Priority = CThreadManager::Priority_High;
		desc.m_SkipMainProcessor = c.m_Skip;
		desc.m_ExtraWorkersPerProcessor = c.m_Extra;
		desc.m_LowerExtraWorkersPriority = true;
		EXPECT_TRUE(pool->AddNUMAWorkers(desc));
		ASSERT_EQ(pool->WorkerThreadsCount(), u32(c.m_Workers.size())) << c.m_Processors.size() << " processors";
		for (u32 i = 0; i < c.m_Workers.size(); ++i)
		{
			const CWorkerThread	*worker = pool->Worker(i);
			EXPECT_EQ(worker->RequestedPriority(), c.m_Workers[i].second) << "worker " << i;
			if (c.m_Workers[i].first == kAll)
			{
				EXPECT_TRUE(worker->Affinity() == mask);
			}
			else
			{
				EXPECT_EQ(worker->Affinity().Count(), 1u);
				EXPECT_TRUE(worker->Affinity().Contains(c.m_Workers[i].first)) << "worker " << i;
			}
		}
	}
}

TEST(WorkerPool, LogPendingJobsDumpsAtMost49Jobs)
{
	struct SCase { u32 m_Jobs; u32 m_Dumped; bool m_More; u32 m_Reported; };
	const SCase	cases[] = { { 3, 3, false, 3 }, { 49, 49, false, 49 }, { 60, 49, true, 60 } };
	for (const SCase &c : cases)
	{
		PWorkerThreadPool	pool = MakePool(0, false);
		for (u32 i = 0; i < c.m_Jobs; ++i)
			Submit(pool, MakeJob({}, "Pending"));
		QwTest::CScopedCapture	log;
		pool->LogPendingJobs("Frame");
		const std::vector<std::string>	texts = log->Texts();
		// Beyond the job lines there are a header, a summary and a footer, plus the "more" line
		// when the dump is cut: 3 jobs give 6 lines, 60 jobs give 49 + 4 = 53.
		ASSERT_EQ(texts.size(), c.m_Dumped + (c.m_More ? 4u : 3u));
		EXPECT_EQ(texts.front(), "----- [Logging pending threadpool jobs - Frame] -------------- ");
		// rfind() with position 0 tests for a prefix, which leaves out the job's address, as that
		// changes from run to run.
		EXPECT_EQ(texts[1].rfind(" Pending (0x0, 0 deps) (CAsynchronousJob*)0x", 0), 0u);
		if (c.m_More)
		{
			EXPECT_EQ(texts[c.m_Dumped + 1], "... and more");
		}
		// The summary counts all the queued jobs, not just those dumped: 60 in the last case.
		EXPECT_EQ(texts[texts.size() - 2], "[Frame] - " + std::to_string(c.m_Reported) + " direct pending jobs");
		EXPECT_EQ(texts.back(), "----------------------------------------------------------");
	}
}

TEST(WorkerPool, WaiterContextBelongsToTheCallingThread)
{
	PWorkerThreadPool	pool = MakePool(0, false);
	Threads::SThreadContext	*context = pool->WaiterContext();
	ASSERT_NE(context, nullptr);
	EXPECT_EQ(context, pool->WaiterContext());
	EXPECT_EQ(context->m_Pool, pool.Get());

	// Starts out non-null, so the null seen after the join must come from the call on the other
	// thread.
	Threads::SThreadContext	*foreign = context;
	std::thread([&] { foreign = pool->WaiterContext(); }).join();	// a thread without a CThreadID
	EXPECT_EQ(foreign, nullptr);
}

// Jobs launched inline could nest one call inside another; 10000 levels of that would be too deep
// for a thread's stack, so the chain has to be run without such nesting.
TEST(WorkerPool, LongInlineChainRunsOnAWorkerWithoutExhaustingItsStack)
{
	PWorkerThreadPool	pool = MakePool(1, true);
	pool->SetHelpWhileWaiting(false);
	const u32			kChain = 10000;
	std::vector<u32>	order;
	order.reserve(kChain);
	CEvent				done;
	std::vector<PAsynchronousJob>	jobs;
	for (u32 i = 0; i < kChain; ++i)
	{
		jobs.push_back(MakeJob([&, i](Threads::SThreadContext &) {
			order.push_back(i);
			if (i == kChain - 1)
				done.Trigger();
		}));
		if (i != 0)
		{
			jobs[i]->m_LaunchInline = true;
			// The dependency is added while the creator's hold is still in place. Releasing the
			// hold then returns false, because the previous job has not run yet.
			ASSERT_TRUE(jobs[i]->AddDependency(jobs[i - 1].Get()));
			EXPECT_FALSE(jobs[i]->_RemoveDependentRefNoSubmit());
		}
	}
	// Queues the first job alone; each later one becomes ready when its predecessor finishes.
	Submit(pool, jobs[0]);
	pool->WakeIfPending();
	Threads::CWaitObject_Event	wait(&done, "Chain");
	EXPECT_TRUE(pool->TimedWaitForObject(wait, CEvent::Infinite));
	ASSERT_EQ(order.size(), kChain);
	for (u32 i = 0; i < kChain; ++i)
		ASSERT_EQ(order[i], i);
}

// A waiting thread whose helping context cannot be allocated must still run the
// jobs of a pool that has nobody else to run them. A watchdog signals the event
// after a generous delay, so a wait that never helps fails instead of hanging.
TEST(WorkerPool, WaitStillHelpsWhenItsContextCannotBeAllocated)
{
	struct SCase
	{
		const char	*m_Name;
		u32			m_Workers;
		bool		m_FailingPoolTables;	// the pool is built while large blocks fail
		bool		m_FailDuringWait;
		u64			m_MinFailingSize;		// during the wait
	};
	// A minimum failing size of 0 makes every allocation fail, while 1024 lets smaller blocks
	// through. The last case has a worker, so the jobs can get done whether or not the waiter
	// helps.
	const SCase	cases[] = {
		{ "everything fails",			0, false, true,  0 },
		{ "generator states fail",		0, false, true,  1024 },
		{ "no waiter table",			0, true,  false, 0 },
		{ "no waiter table, no memory",	0, true,  true,  0 },
		{ "a worker runs the jobs",		1, false, true,  0 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		PWorkerThreadPool	pool;
		if (c.m_FailingPoolTables)
		{
			CScopedFailingAlloc	fail(0, 1024);		// the 256-entry tables, not the pool itself
			pool = PWorkerThreadPool(Mem::New<CWorkerThreadPool>());
		}
		else
			pool = PWorkerThreadPool(Mem::New<CWorkerThreadPool>());
		ASSERT_NE(pool, nullptr);
		ASSERT_TRUE(pool->AddWorkers(c.m_Workers, nullptr, CThreadManager::Priority_Normal));
		pool->StartWorkers();

		const u32			kJobs = 8;
		CEvent				done;
		Threads::CWaitObject_Event	wait(&done, "Starved");
		std::atomic<u32>	ran{ 0 };
		std::atomic<u32>	onWaiter{ 0 };
		const u32			self = CCurrentThread::ThreadID().Value();
		std::vector<PAsynchronousJob>	jobs;
		for (u32 i = 0; i < kJobs; ++i)
		{
			jobs.push_back(MakeJob([&](Threads::SThreadContext &context) {
				EXPECT_EQ(context.m_Pool, pool.Get());
				if (CCurrentThread::ThreadID().Value() == self)
					onWaiter.fetch_add(1);
				if (ran.fetch_add(1) + 1 == kJobs)
					done.Trigger();
			}));
			ASSERT_NE(jobs.back(), nullptr);
		}
		// The jobs are created and queued before any failure is switched on for the wait, so that
		// the wait alone runs short of memory.
		for (const PAsynchronousJob &job : jobs)
			Submit(pool, job);
		pool->WakeIfPending();

		CWaitWatchdog	watchdog(done);
		bool	signalled;
		if (c.m_FailDuringWait)
		{
			CScopedFailingAlloc	fail(0, c.m_MinFailingSize);
			signalled = pool->TimedWaitForObject(wait, CEvent::Infinite);
		}
		else
			signalled = pool->TimedWaitForObject(wait, CEvent::Infinite);
		// A wait ended by the watchdog also returns true, so this flag is what tells a rescued
		// wait from one that ran its jobs.
		const bool	rescued = watchdog.Returned();

		EXPECT_TRUE(signalled);
		EXPECT_FALSE(rescued) << "the wait did not run the jobs";
		EXPECT_EQ(ran.load(), kJobs);
		// With a worker present, the split between it and the waiting thread depends on timing, so
		// the exact count is checked for empty pools alone.
		if (c.m_Workers == 0)
		{
			EXPECT_EQ(onWaiter.load(), kJobs);
		}
		// The pool is declared before the event and the counters, so it would outlive them.
		// Stopping here makes sure that no worker is still inside a job that refers to them.
		pool->StopWorkers();
	}
}

// Nobody but the waiting thread can run the jobs of a pool without workers: a
// thread without a CThreadID runs them itself, and a wait on jobs that all
// exclude the waiting thread gives up with an error instead of hanging. A
// watchdog signals the event after a generous delay, so a wait that would
// hang fails instead.
TEST(WorkerPool, WaitsOnAPoolWithoutWorkersNeverHang)
{
	struct SCase
	{
		const char	*m_Name;
		bool		m_PlainThread;		// waits on a std::thread the kernel never registered
		u32			m_WaiterMask;
		u32			m_Exclusion;
		bool		m_Signalled;
	};
	// For the registered thread, mask 0x1 overlaps exclusion 0x1 and blocks the jobs, while 0x1 &
	// 0x2 is 0 and allows them. The plain thread has no id to carry a mask, so it runs the jobs
	// even with an exclusion set.
	const SCase	cases[] = {
		{ "a thread without a CThreadID runs the jobs",	true,  0,   0,   true },
		{ "... also jobs that exclude masked threads",	true,  0,   0x1, true },
		{ "jobs that exclude the waiting thread",		false, 0x1, 0x1, false },
		{ "jobs that exclude other threads only",		false, 0x1, 0x2, true },
	};
	const CThreadID	self = CCurrentThread::ThreadID();
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		PWorkerThreadPool	pool = MakePool(0, true);
		pool->SetThreadMask(self, c.m_WaiterMask);
		const u32			kJobs = 6;
		CEvent				done;
		Threads::CWaitObject_Event	wait(&done, "Lonely");
		std::atomic<u32>	ran{ 0 };
		std::atomic<u32>	onWaiter{ 0 };
		std::thread::id		waiter = std::this_thread::get_id();
		std::mutex			lock;
		std::vector<PAsynchronousJob>	jobs;
		for (u32 i = 0; i < kJobs; ++i)
		{
			jobs.push_back(MakeJob([&](Threads::SThreadContext &context) {
				EXPECT_EQ(context.m_Pool, pool.Get());
				EXPECT_TRUE(context.GeneratorsValid());
				{
					// The lock guards the waiter's id, which the plain thread replaces with its
					// own before it starts to wait.
					std::lock_guard<std::mutex>	guard(lock);
					if (std::this_thread::get_id() == waiter)
						onWaiter.fetch_add(1);
				}
				if (ran.fetch_add(1) + 1 == kJobs)
					done.Trigger();
			}));
			jobs.back()->m_ExclusionMask = c.m_Exclusion;
			Submit(pool, jobs.back());
		}

		QwTest::CScopedCapture	log;
		CWaitWatchdog	watchdog(done);
		bool	signalled = false;
		auto	waitOnPool = [&] { signalled = pool->TimedWaitForObject(wait, CEvent::Infinite); };
		if (c.m_PlainThread)
		{
			std::thread	plain([&] {
				{
					std::lock_guard<std::mutex>	guard(lock);
					waiter = std::this_thread::get_id();
				}
				EXPECT_FALSE(CCurrentThread::ThreadID().Valid());
				waitOnPool();
			});
			plain.join();
		}
		else
			waitOnPool();
		EXPECT_FALSE(watchdog.Returned()) << "the wait would have hung";
		EXPECT_EQ(signalled, c.m_Signalled);
		const std::vector<QwTest::CCaptureListener::SMessage>	messages = log->Messages();
		if (c.m_Signalled)
		{
			EXPECT_EQ(ran.load(), kJobs);
			EXPECT_EQ(onWaiter.load(), kJobs);
			EXPECT_TRUE(messages.empty());
		}
		else
		{
			// Giving up must leave the jobs untouched: none run, all six still queued, and one
			// error logged.
			EXPECT_EQ(ran.load(), 0u);
			EXPECT_EQ(pool->PendingCount(), kJobs);
			ASSERT_EQ(messages.size(), 1u);
			char	line[256];
			snprintf(line, sizeof(line), "Lonely cannot be waited for: the pool has no worker and its pending jobs exclude the waiting thread (Flarewisp::Threads::CAbstractPool*)0x%p", static_cast<void*>(pool.Get()));
			EXPECT_EQ(messages[0].m_Text, line);
			EXPECT_EQ(messages[0].m_Level, LogLevel_Error);
			// Once the thread may take them, the same wait runs them.
			pool->SetThreadMask(self, 0);
			// Mask 0 overlaps no exclusion, so the jobs left in the queue can now run here, and
			// the last one signals the event. The watchdog has already been joined, so it plays no
			// part in this wait.
			EXPECT_TRUE(pool->TimedWaitForObject(wait, CEvent::Infinite));
			EXPECT_EQ(ran.load(), kJobs);
		}
		pool->SetThreadMask(self, 0);
	}
}
