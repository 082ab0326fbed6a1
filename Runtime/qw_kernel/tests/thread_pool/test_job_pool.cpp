// TJobPool: per-thread page lists, the shared chain, batch takes, recycling,
// allocation failures and the destroy wait.
#include <gtest/gtest.h>

#include "kr_job_pool.h"
#include "kr_thread_pool.h"
#include "kr_scheduler.h"
#include "containers_failing_alloc.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Pooled job that only adds one to a counter when launched, so a test can compare the launches
	// with the jobs it submitted.
	class CCountingJob : public CAsynchronousPooledJob
	{
	public:
		// Not owned: the counter has to outlive the launch of each job that points at it. Null
		// makes a launch do nothing.
		std::atomic<u32>	*m_Runs = nullptr;
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override
		{
			if (m_Runs != nullptr)
				m_Runs->fetch_add(1);
		}
	};

	// Small pages keep the arithmetic visible: 40 jobs need three pages (48 slots) and 50 need
	// four (64).
	typedef TJobPool<CCountingJob, 16>	CPool16;
}

TEST(JobPool, ThreadListGrowsAfterItsFirstPageAndRecyclesReleasedJobs)
{
	CPool16	pool;
	ASSERT_TRUE(pool.Setup());
	const u32	self = CCurrentThread::ThreadID();
	ASSERT_LT(self, 256u);
	EXPECT_EQ(pool.PageCount(self), 0u);		// created on first use
	EXPECT_EQ(pool.SharedPageCount(), 1u);

	std::vector<CPool16::PJob>	held(40);
	ASSERT_TRUE(pool.TakeBatch(TMemoryView<CPool16::PJob>(held.data(), u32(held.size()))));
	// 16 + 16 + 8: the third page is opened for the last eight jobs and keeps eight slots free.
	EXPECT_EQ(pool.PageCount(self), 3u);
	for (u32 i = 0; i < held.size(); ++i)
	{
		ASSERT_NE(held[i], nullptr);
		for (u32 j = 0; j < i; ++j)
			ASSERT_NE(held[i].Get(), held[j].Get());
	}
	EXPECT_EQ(pool.SharedPageCount(), 1u);		// registered threads never touch the shared chain

	// The raw address is kept because held[5] is the only reference; clearing it sends the job
	// back. The next take then prefers that job to the eight still unused ones.
	CCountingJob	*recycled = held[5].Get();
	held[5] = nullptr;
	CPool16::PJob	again = pool.Take();
	EXPECT_EQ(again.Get(), recycled);
	EXPECT_EQ(again->State(), 1u);
	EXPECT_EQ(pool.PageCount(self), 3u);
}

TEST(JobPool, UnregisteredThreadsTakeFromTheSharedChainWhichReserveGrows)
{
	CPool16	pool;
	ASSERT_TRUE(pool.Setup());
	// 40 rounds up to three pages, so two join the one that Setup made.
	ASSERT_TRUE(pool.Reserve(40));
	EXPECT_EQ(pool.SharedCapacity(), 48u);
	EXPECT_EQ(pool.SharedPageCount(), 3u);
	EXPECT_TRUE(pool.Reserve(10));				// already held
	EXPECT_EQ(pool.SharedPageCount(), 3u);

	bool	ok = false;
	u32		id = 0;
	std::thread	outsider([&]
	{
		id = CCurrentThread::ThreadID();
		// 50 jobs are two more than the 48 held, so this batch has to add a page itself. The
		// vector dies with the thread, which releases the jobs before the join.
		std::vector<CPool16::PJob>	jobs(50);
		ok = pool.TakeBatch(TMemoryView<CPool16::PJob>(jobs.data(), u32(jobs.size())));
	});
	outsider.join();
	EXPECT_EQ(id, CThreadID::INVALID);
	EXPECT_TRUE(ok);
	EXPECT_EQ(pool.SharedPageCount(), 4u);
	EXPECT_EQ(pool.SharedCapacity(), 64u);
}

TEST(JobPool, FailedTakesReturnNothingAndKeepThePoolUsable)
{
	CPool16	unset;
	EXPECT_EQ(unset.Take(), nullptr);			// never set up
	{
		CScopedFailingAlloc	fail;
		EXPECT_FALSE(unset.Setup());
		EXPECT_FALSE(unset.Valid());
	}

	CPool16	pool;
	ASSERT_TRUE(pool.Setup());
	ASSERT_NE(pool.Take(), nullptr);			// this thread's first page
	std::vector<CPool16::PJob>	jobs(20);
	{
		CScopedFailingAlloc	fail;				// first page fits, the second cannot be had
		// All or nothing: 16 of the 20 could be served, but the missing four fail the whole batch.
		EXPECT_FALSE(pool.TakeBatch(TMemoryView<CPool16::PJob>(jobs.data(), u32(jobs.size()))));
	}
	for (const CPool16::PJob &job : jobs)
		EXPECT_EQ(job, nullptr);
	// The sixteen jobs taken went back: they can all be had again.
	std::vector<CPool16::PJob>	again(16);
	{
		// With allocation still failing, these can only come from the page already held, so a
		// single lost job would show here.
		CScopedFailingAlloc	fail;
		EXPECT_TRUE(pool.TakeBatch(TMemoryView<CPool16::PJob>(again.data(), u32(again.size()))));
	}
}

TEST(JobPool, DestroyWaitsForJobsStillHeldElsewhere)
{
	CPool16	*pool = Mem::New<CPool16>();
	ASSERT_TRUE(pool->Setup());
	CPool16::PJob	job = pool->Take();
	ASSERT_NE(job, nullptr);
	std::atomic<bool>	released{ false };
	std::thread	holder([&job, &released]
	{
		// Gives the main thread time to enter the delete while the job is still held. The flag is
		// set before the reference goes, so a delete that waits for the job must find it true.
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		released = true;
		job = nullptr;
	});
	Mem::Delete(pool);
	EXPECT_TRUE(released.load());
	holder.join();
}

TEST(JobPool, WorkersRunAndRecycleJobsTakenOnManyThreads)
{
	TJobPool<CCountingJob, 128>	pool;
	ASSERT_TRUE(pool.Setup());
	Threads::PAbstractPool	workers = Scheduler::DefaultPool();
	ASSERT_NE(workers, nullptr);
	std::atomic<u32>	runs{ 0 };
	constexpr u32	kThreads = 4, kRounds = 50, kBatch = 40;
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&]
		{
			CCurrentThread::RegisterUserThread();
			for (u32 r = 0; r < kRounds; ++r)
			{
				TJobPool<CCountingJob, 128>::PJob	jobs[kBatch];
				ASSERT_TRUE(pool.TakeBatch(TMemoryView<TJobPool<CCountingJob, 128>::PJob>(jobs, kBatch)));
				for (auto &job : jobs)
				{
					// Set before the submit, since a worker may launch the job as soon as it is
					// queued.
					job->m_Runs = &runs;
					job->RemoveDependentRefAndSubmit(workers);
				}
				workers->WakeIfPending();
			}
			CCurrentThread::UnregisterUserThread();
		});
	}
	for (std::thread &t : threads)
		t.join();
	// Nothing else waits for the last batches, so the counter is final only after this: 4 * 50 *
	// 40 = 8000.
	pool.Destroy();								// waits for the queued jobs to run and come back
	EXPECT_EQ(runs.load(), kThreads * kRounds * kBatch);
}
