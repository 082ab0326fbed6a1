// A random dependency graph of many jobs on the default pool: every job runs
// exactly once, after all of its prerequisites, and every pooled job returns
// to its free list.
#include "job_test_util.h"
#include "qw_test_env.h"

#include "kr_scheduler.h"
#include "kr_random_generators.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

using namespace Flarewisp;
using namespace QwJobTest;

namespace
{
	u32		_JobCount()
	{
		// The variable overrides both defaults and is read as a decimal number.
		if (const char *env = getenv("QW_JOBS_STRESS_COUNT"))
			return u32(strtoul(env, nullptr, 10));
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
		return 20000;
#else
		return 100000;
#endif
	}

	// State shared by all jobs of one run. Jobs keep a bare pointer to it, so it must outlive the
	// last of them and not just the last launch.
	struct SGraph
	{
		std::vector<std::vector<u32>>	m_Prerequisites;
		std::unique_ptr<std::atomic<u32>[]>	m_Runs;
		std::atomic<u32>				m_Remaining{ 0 };
		std::atomic<u32>				m_OrderFaults{ 0 };
		// Heap jobs alive at the moment, counted by their constructor and destructor; zero means
		// that all of them were freed.
		std::atomic<u32>				m_LiveplainJobs{ 0 };
		CEvent							m_Done;

		void	Run(u32 id)
		{
			for (u32 p : m_Prerequisites[id])
			{
				// The acquire pairs with the release in the increment below. Anything but exactly
				// one run of a prerequisite counts as a fault.
				if (m_Runs[p].load(std::memory_order_acquire) != 1)
					m_OrderFaults.fetch_add(1);
			}
			m_Runs[id].fetch_add(1, std::memory_order_acq_rel);
			// The job's own run is counted before this, so once the event fires every run count is
			// final. fetch_sub returns the old value, so only the last job sees 1.
			if (m_Remaining.fetch_sub(1) == 1)
				m_Done.Trigger();
		}
	};

	class CStressJob : public CAsynchronousJob
	{
	public:
		CStressJob(SGraph *graph, u32 id) : m_Graph(graph), m_Id(id) { m_Graph->m_LiveplainJobs.fetch_add(1); }
		~CStressJob() override { m_Graph->m_LiveplainJobs.fetch_sub(1); }
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override
		{
			context.Generators().RandomU32();	// the thread's own generators
			m_Graph->Run(m_Id);
		}
	private:
		SGraph	*m_Graph;
		u32		m_Id;
	};

	class CStressPooledJob : public CAsynchronousPooledJob
	{
	public:
		SGraph	*m_Graph = nullptr;
		u32		m_Id = 0;
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override { m_Graph->Run(m_Id); }
	};

	struct SJobClassPool
	{
		// Declared before the jobs, which point to it, so it is destroyed after them.
		SJobPoolFreeList	m_FreeList;
		CStressPooledJob	m_Jobs[SJobPoolFreeList::kMaxJobs];

		SJobClassPool()
		{
			for (u32 i = 0; i < SJobPoolFreeList::kMaxJobs; ++i)
			{
				m_Jobs[i]._SetPool(&m_FreeList, i);
				m_FreeList.PushFree(i);
			}
		}
	};
}

TEST(JobsStress, RandomGraphRunsEveryJobOnceAfterItsPrerequisites)
{
	const u32	count = _JobCount();
	Threads::PAbstractPool	pool = Scheduler::DefaultPool();
	ASSERT_NE(pool, nullptr);

	SGraph	graph;
	graph.m_Prerequisites.resize(count);
	graph.m_Runs.reset(new std::atomic<u32>[count]);
	graph.m_Remaining = count;
	std::mt19937	rng(20261218);

	const u32		pooledEvery = 4;
	// Jobs 0, 4, 8 and so on are pooled, so the division rounds up: 10 jobs have 3 pooled ones (0,
	// 4, 8).
	const u32		pooledCount = (count + pooledEvery - 1) / pooledEvery;
	std::vector<std::unique_ptr<SJobClassPool>>	classPools((pooledCount + SJobPoolFreeList::kMaxJobs - 1) / SJobPoolFreeList::kMaxJobs);
	for (std::unique_ptr<SJobClassPool> &p : classPools)
		p.reset(new SJobClassPool());

	// Build and wire everything before anything is released.
	std::vector<PAsynchronousJob>	jobs(count);
	for (u32 i = 0; i < count; ++i)
	{
		graph.m_Runs[i] = 0;
		if (i % pooledEvery == 0)
		{
			// i / pooledEvery numbers the pooled jobs in sequence, so each class pool is asked for
			// at most kMaxJobs and its free list cannot run dry.
			SJobClassPool	&classPool = *classPools[(i / pooledEvery) / SJobPoolFreeList::kMaxJobs];
			u32				index = 0;
			ASSERT_TRUE(classPool.m_FreeList.PopFree(index));
			classPool.m_Jobs[index].m_Graph = &graph;
			classPool.m_Jobs[index].m_Id = i;
			jobs[i] = &classPool.m_Jobs[index];
		}
		else
			jobs[i] = Mem::New<CStressJob>(&graph, i);
		jobs[i]->m_LaunchInline = rng() % 8 == 0;
		// Job 0 can have none, and skipping it also avoids a modulo by zero below.
		const u32	prerequisites = i == 0 ? 0 : rng() % 4;
		for (u32 k = 0; k < prerequisites; ++k)
		{
			// Mostly recent jobs, sometimes far back.
			const u32	back = rng() % 4 == 0 ? rng() % i : rng() % (i < 64 ? i : 64);
			// Always below i, so the graph has no cycles: i = 10 with back = 3 gives 6. The same
			// job may be drawn twice; it then adds two holds and releases both.
			const u32	p = i - 1 - back % i;
			graph.m_Prerequisites[i].push_back(p);
			ASSERT_TRUE(jobs[i]->AddDependency(jobs[p].Get()));
		}
	}

	for (u32 i = 0; i < count; ++i)
	{
		jobs[i]->RemoveDependentRefAndSubmit(pool, nullptr);
		jobs[i] = nullptr;		// from here on the graph holds the jobs
		if (i % 256 == 255)
			pool->WakeIfPending();
	}
	// Covers the jobs submitted since the last multiple of 256.
	pool->WakeAll();

	Threads::CWaitObject_Event	wait(&graph.m_Done, "JobsStress");
	pool->WaitForObject(wait);

	u32	missing = 0, repeated = 0;
	for (u32 i = 0; i < count; ++i)
	{
		missing += graph.m_Runs[i] == 0 ? 1 : 0;
		repeated += graph.m_Runs[i] > 1 ? 1 : 0;
	}
	EXPECT_EQ(missing, 0u);
	EXPECT_EQ(repeated, 0u);
	EXPECT_EQ(graph.m_OrderFaults.load(), 0u);

	// The last references go on the workers just after the last job ran.
	auto	allBack = [&] {
		if (graph.m_LiveplainJobs.load() != 0)
			return false;
		for (const std::unique_ptr<SJobClassPool> &p : classPools)
		{
			// Workers may still be pushing to this list.
			CCriticalSectionScope	lock(p->m_FreeList.m_Lock);
			if (p->m_FreeList.m_FreeCount != SJobPoolFreeList::kMaxJobs)
				return false;
		}
		return true;
	};
	// The event fires inside the last launch, before the worker has dropped its reference.
	// Returning now would destroy the graph and the class pools under jobs that still use them.
	while (!allBack())
		std::this_thread::yield();
	for (const std::unique_ptr<SJobClassPool> &p : classPools)
	{
		for (const CStressPooledJob &job : p->m_Jobs)
		{
			EXPECT_EQ(job.State(), 1u);
			EXPECT_FALSE(job.m_LaunchInline);
		}
	}
}
