/*
 * Checks how a job counts what it still waits for, and how ready jobs reach a pool. A new job
 * holds one count for its creator and gains one per prerequisite; the call that drops the last
 * count makes it ready, and after its launch the state reads kStateRan. Where a pool is needed it
 * is the recording one, which runs nothing, so tests launch jobs by hand through a thread context
 * and compare the event summary, free of worker timing. Other tests cover misuse reports,
 * allocation failure, free lists, the debug dump and generator seeds.
 */
#include "job_test_util.h"
#include "qw_test_env.h"

#include "kr_random_generators.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace Flarewisp;
using namespace QwJobTest;

namespace
{
	// Both texts are compared whole with what the assertion handler receives, so they must match
	// the kernel's messages letter for letter, spelling included.
	const char	kMultipleSubmit[] = "Task added to pool multiple times: Was alredy picked for execution. This is a bad internal bug. Please contact Flarewisp support";
	const char	kNewDependencies[] = "Task was picked for execution but some new dependencies appeared. This is a bad internal bug. Please contact Flarewisp support";

	// n jobs, each waiting only on `root`.
	std::vector<PAsynchronousJob>	MakeDependents(CAsynchronousJob *root, u32 n, std::function<void(Threads::SThreadContext &)> work = {})
	{
		std::vector<PAsynchronousJob>	jobs;
		for (u32 i = 0; i < n; ++i)
		{
			jobs.push_back(MakeJob(work));
			// The dependency goes in before the creator's hold is dropped, so the count runs 1, 2,
			// 1. The other way round it would touch 0 and the job would already count as ready.
			EXPECT_TRUE(jobs.back()->AddDependency(root));
			EXPECT_FALSE(jobs.back()->_RemoveDependentRefNoSubmit());	// only the root's hold remains
		}
		return jobs;
	}

	// Makes the system allocator fail after `succeedFirst` more calls, while alive.
	class CScopedAllocFailure
	{
	public:
		explicit CScopedAllocFailure(int succeedFirst)
		{
			// Set before the hooks go in, as the first allocation after that already reads it.
			s_Remaining = succeedFirst;
			Mem::SHooks	hooks;
			// fetch_sub returns the value before the decrement: starting from 2, calls see 2, 1, 0
			// and the third fails, as do all later ones. Allocations and reallocations draw on the
			// same budget, and 0 fails at once.
			hooks.m_SysMalloc = [](u64 size, u32) -> void* { return s_Remaining.fetch_sub(1) > 0 ? malloc(size) : nullptr; };
			hooks.m_SysRealloc = [](void *p, u64 size, u32) -> void* { return s_Remaining.fetch_sub(1) > 0 ? realloc(p, size) : nullptr; };
			hooks.m_SysFree = [](void *p, u32) { free(p); };
			// Refusing the retry lets the failure reach the caller.
			hooks.m_OutOfMemory = [](bool *retry, u64, u32, u32, u32, u64) { *retry = false; };
			Mem::InstallHooks(hooks);
		}
		~CScopedAllocFailure() { Mem::ResetHooks(); }

	private:
		// Static because the hook lambdas capture nothing; two live instances would therefore
		// share one budget.
		inline static std::atomic<int>	s_Remaining{ 0 };
	};
}

TEST(Jobs, ReleasedJobIsQueuedOnceAndRunsToTheRanState)
{
	TRefPtr<CRecordingPool>	pool(Mem::New<CRecordingPool>());
	int						runs = 0;
	PAsynchronousJob		job = MakeJob([&](Threads::SThreadContext &) { ++runs; });
	EXPECT_EQ(job->State(), 1u);

	// Drops the only hold, 1 to 0, so the job goes to the pool as a single task and not as a
	// batch. The summary also shows that no wake comes with it.
	job->RemoveDependentRefAndSubmit(Threads::PAbstractPool(pool.Get()), nullptr);
	EXPECT_EQ(pool->Summary(), "T1");
	EXPECT_EQ(job->State(), 0u);

	// The recording pool never runs anything, so the launch is made here in place of a worker.
	Threads::SThreadContext	context(pool.Get(), 0);
	job->Launch(context);
	EXPECT_EQ(runs, 1);
	EXPECT_EQ(job->State(), CAsynchronousJob::kStateRan);
}

TEST(Jobs, ReadyDependentsReachThePoolInBatchesOf64AndOneWake)
{
	struct SCase { u32 m_Dependents; const char *m_Events; };
	// Full batches of 64 go first, then the rest: 130 gives 64 + 64 + 2. One wake follows however
	// many batches there were, and none when there is nothing to submit.
	const SCase	cases[] =
	{
		{ 0, "" },
		{ 1, "B1 W" },
		{ 64, "B64 W" },
		{ 65, "B64 B1 W" },
		{ 130, "B64 B64 B2 W" },
	};
	for (const SCase &c : cases)
	{
		TRefPtr<CRecordingPool>	pool(Mem::New<CRecordingPool>());
		Threads::SThreadContext	context(pool.Get(), 0);
		PAsynchronousJob		root = MakeJob();
		std::vector<PAsynchronousJob>	dependents = MakeDependents(root.Get(), c.m_Dependents);
		// Takes the root to 0 without involving a pool, which is the state a launch expects; a
		// launch in another state is reported as new dependencies.
		EXPECT_TRUE(root->_RemoveDependentRefNoSubmit());
		pool->m_Events.clear();

		root->Launch(context);
		EXPECT_EQ(pool->Summary(), c.m_Events) << c.m_Dependents << " dependents";
		EXPECT_TRUE(root->Dependents().Empty());
		// Zero means handed over but not run: the launch dropped the root's hold, the last one
		// each dependent had.
		for (const PAsynchronousJob &d : dependents)
			EXPECT_EQ(d->State(), 0u);
	}
}

TEST(Jobs, InlineDependentFlushesTheBatchThenRunsOnTheResolvingThread)
{
	// m_Before is the summary as seen from inside the inline job, or null when that job is to be
	// queued like the others; m_After is the summary at the end.
	struct SCase { bool m_Context; bool m_Resolve; bool m_AllowInline; const char *m_Before; const char *m_After; };
	const SCase	cases[] =
	{
		// ResolveDependentsAndSubmit with a context: flush + wake, inline run, rest + wake.
		{ true, true, true, "B2 W", "B2 W B1 W" },
		// Without a context the inline job is queued like the others.
		{ false, true, true, nullptr, "B4 W" },
		// SubmitReadyJobs never wakes, and asks the pool before running inline.
		{ true, false, true, "B2", "B2 B1" },
		{ true, false, false, nullptr, "B4" },
	};
	for (const SCase &c : cases)
	{
		TRefPtr<CRecordingPool>	pool(Mem::New<CRecordingPool>());
		pool->m_AllowInline = c.m_AllowInline;
		Threads::SThreadContext	context(pool.Get(), 0);
		std::string				seenByInline;
		bool					inlineRan = false;
		// The third of four jobs is the inline one, so "B2" is the pair ahead of it and "B1" the
		// job behind it. Flushing the pair first lets other threads have them while this thread is
		// busy with the inline job.
		std::vector<PAsynchronousJob>	jobs = { MakeJob(), MakeJob(),
			MakeJob([&](Threads::SThreadContext &) { inlineRan = true; seenByInline = pool->Summary(); }), MakeJob() };
		jobs[2]->m_LaunchInline = true;

		const Threads::PAbstractPool	poolRef(pool.Get());
		Threads::SThreadContext			*ctx = c.m_Context ? &context : nullptr;
		if (c.m_Resolve)
			CAsynchronousJob::ResolveDependentsAndSubmit(poolRef, TMemoryView<const PAsynchronousJob>(jobs.data(), u32(jobs.size())), ctx);
		else
			CAsynchronousJob::SubmitReadyJobs(poolRef, TMemoryView<const PAsynchronousJob>(jobs.data(), u32(jobs.size())), ctx);

		EXPECT_EQ(pool->Summary(), c.m_After);
		EXPECT_EQ(inlineRan, c.m_Before != nullptr);
		if (c.m_Before != nullptr)
		{
			EXPECT_EQ(seenByInline, c.m_Before);
			EXPECT_EQ(jobs[2]->State(), CAsynchronousJob::kStateRan);
		}
	}
}

TEST(Jobs, CountingDownOrRelaunchingARunJobIsReportedAndChangesNothing)
{
	TRefPtr<CRecordingPool>	pool(Mem::New<CRecordingPool>());
	Threads::SThreadContext	context(pool.Get(), 0);
	int						runs = 0;
	PAsynchronousJob		job = MakeJob([&](Threads::SThreadContext &) { ++runs; });
	job->RemoveDependentRefAndSubmit(Threads::PAbstractPool(pool.Get()), nullptr);
	job->Launch(context);
	ASSERT_EQ(runs, 1);
	pool->m_Events.clear();

	{
		// Both ways of dropping a hold are tried on a job that already ran. Each must report once
		// and leave the state alone, or the job could reach zero again and be queued twice.
		CAssertCapture	asserts;
		EXPECT_FALSE(job->_RemoveDependentRefNoSubmit());
		job->RemoveDependentRefAndSubmit(Threads::PAbstractPool(pool.Get()), &context);
		const std::vector<CAssertCapture::SReport>	reports = asserts.Reports();
		ASSERT_EQ(reports.size(), 2u);
		for (const CAssertCapture::SReport &r : reports)
		{
			EXPECT_EQ(r.m_Failed, "false");
			EXPECT_EQ(r.m_Message, kMultipleSubmit);
		}
	}
	EXPECT_EQ(job->State(), CAsynchronousJob::kStateRan);
	EXPECT_EQ(pool->Summary(), "");

	{
		CAssertCapture	asserts;
		// A second launch is refused with the other message and the callback is skipped, so runs
		// stays at 1.
		job->Launch(context);
		const std::vector<CAssertCapture::SReport>	reports = asserts.Reports();
		ASSERT_EQ(reports.size(), 1u);
		EXPECT_EQ(reports[0].m_Message, kNewDependencies);
	}
	EXPECT_EQ(runs, 1);

	// A job already handed to a pool (count 0) cannot be counted below zero either.
	PAsynchronousJob	queued = MakeJob();
	queued->RemoveDependentRefAndSubmit(Threads::PAbstractPool(pool.Get()), nullptr);
	{
		CAssertCapture	asserts;
		EXPECT_FALSE(queued->_RemoveDependentRefNoSubmit());
		EXPECT_EQ(asserts.Reports().size(), 1u);
	}
	EXPECT_EQ(queued->State(), 0u);
	// The one entry is the submission above; the refused decrement adds no second.
	EXPECT_EQ(pool->Summary(), "T1");
}

TEST(Jobs, PrerequisitesFinishingTogetherDispatchTheJobOnce)
{
	// The race is a matter of timing, so it is repeated to let the two decrements meet in
	// different orders.
	for (int round = 0; round < 200; ++round)
	{
		PAsynchronousJob	job = MakeJob();
		PAsynchronousJob	a = MakeJob(), b = MakeJob();
		ASSERT_TRUE(job->AddDependency(a.Get()));
		ASSERT_TRUE(job->AddDependency(b.Get()));
		// The count went 1, 2, 3 with the two prerequisites and is now 2: exactly one for each
		// thread below.
		EXPECT_FALSE(job->_RemoveDependentRefNoSubmit());	// the creator's hold
		std::atomic<int>	winners{ 0 };
		std::atomic<bool>	go{ false };
		// Both threads spin until go is set, so that they decrement as close together as possible.
		// They stand in for a and b finishing, which are never launched.
		auto	countDown = [&]() { while (!go) {} winners += job->_RemoveDependentRefNoSubmit() ? 1 : 0; };
		std::thread	t1(countDown), t2(countDown);
		go = true;
		t1.join();
		t2.join();
		// Two winners would dispatch the job twice; none would leave it waiting for good.
		EXPECT_EQ(winners.load(), 1);
		EXPECT_EQ(job->State(), 0u);
	}
}

TEST(Jobs, DependentsGrowPastTheInlineRoomAndFailuresUndoTheCount)
{
	PAsynchronousJob	root = MakeJob();
	std::vector<PAsynchronousJob>	jobs;
	struct SStep { u32 m_Count; u32 m_Capacity; bool m_OnHeap; };
	// Two dependents fit inside the job. The third moves the list to the heap with room for 12,
	// and the thirteenth grows it to 27.
	const SStep	steps[] = { { 1, 2, false }, { 2, 2, false }, { 3, 12, true }, { 12, 12, true }, { 13, 27, true } };
	for (const SStep &s : steps)
	{
		while (root->Dependents().Count() < s.m_Count)
		{
			jobs.push_back(MakeJob());
			ASSERT_TRUE(jobs.back()->AddDependency(root.Get()));
			EXPECT_EQ(jobs.back()->State(), 2u);
		}
		EXPECT_EQ(root->Dependents().Capacity(), s.m_Capacity);
		EXPECT_EQ(root->Dependents().OnHeap(), s.m_OnHeap);
	}
	// A null prerequisite counts as success and adds no hold.
	EXPECT_TRUE(root->AddDependency(nullptr));
	EXPECT_EQ(root->State(), 1u);

	// A prerequisite whose list cannot grow: the count goes back, the failure is reported.
	PAsynchronousJob	full = MakeJob();
	PAsynchronousJob	d1 = MakeJob(), d2 = MakeJob(), d3 = MakeJob();
	// Two dependents fill the inline room exactly, so the third needs memory. All the jobs are
	// made beforehand, because making one allocates too.
	ASSERT_TRUE(d1->AddDependency(full.Get()));
	ASSERT_TRUE(d2->AddDependency(full.Get()));
	{
		QwTest::CScopedCapture	log;
		CScopedAllocFailure		failure(0);
		EXPECT_FALSE(d3->AddDependency(full.Get()));
		// Left at 2, d3 would wait for a prerequisite that does not know about it and would never
		// run.
		EXPECT_EQ(d3->State(), 1u);
		EXPECT_EQ(full->Dependents().Count(), 2u);
		bool	reported = false;
		for (const QwTest::CCaptureListener::SMessage &m : log->Messages())
			reported |= m.m_Level == LogLevel_Error && m.m_ClassName == "Kernel|ThreadPool";
		EXPECT_TRUE(reported);
	}
	// d3 still completes normally on its own hold.
	TRefPtr<CRecordingPool>	pool(Mem::New<CRecordingPool>());
	d3->RemoveDependentRefAndSubmit(Threads::PAbstractPool(pool.Get()), nullptr);
	EXPECT_EQ(pool->Summary(), "T1");
}

namespace
{
	class CTestPooledJob : public CAsynchronousPooledJob
	{
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override {}
	};
}

TEST(Jobs, PooledJobReturnsToItsFreeListReadyForReuse)
{
	// Declared before the jobs so that it is destroyed after them, as they point to it.
	SJobPoolFreeList	freeList;
	CTestPooledJob		jobs[4];
	for (u32 i = 0; i < 4; ++i)
	{
		jobs[i]._SetPool(&freeList, i);
		freeList.PushFree(i);
	}
	u32	index = 0;
	ASSERT_TRUE(freeList.PopFree(index));
	// Last in, first out: the pushes were 0 to 3, so the pops give 3 and then 2. Job 3 stays out
	// for the rest of the test, which is why the final count is 3 and not 4.
	ASSERT_TRUE(freeList.PopFree(index));
	EXPECT_EQ(index, 2u);
	EXPECT_EQ(freeList.m_FreeCount, 2u);

	TRefPtr<CRecordingPool>	pool(Mem::New<CRecordingPool>());
	Threads::SThreadContext	context(pool.Get(), 0);
	{
		// The only reference: leaving this scope releases the job to its free list.
		PAsynchronousJob	ref(&jobs[index]);
		jobs[index].m_LaunchInline = true;
		ref->RemoveDependentRefAndSubmit(Threads::PAbstractPool(pool.Get()), &context);	// inline: runs here
		EXPECT_EQ(ref->State(), CAsynchronousJob::kStateRan);
	}
	// Reading the job after its release is fine here, since the array owns the memory. The release
	// restored the single hold, cleared the inline flag and put index 2 back on top of the list.
	EXPECT_EQ(jobs[index].State(), 1u);
	EXPECT_FALSE(jobs[index].m_LaunchInline);
	EXPECT_EQ(freeList.m_FreeCount, 3u);
	EXPECT_EQ(freeList.m_FreeIndices[2], 2u);
}

TEST(Jobs, DebugDumpPrintsTheJobThenItsDependentsIndented)
{
	PAsynchronousJob	root = MakeJob({}, "Root");
	PAsynchronousJob	a = MakeJob({}, "ChildA"), b = MakeJob({}, "ChildB");
	ASSERT_TRUE(a->AddDependency(root.Get()));
	ASSERT_TRUE(b->AddDependency(root.Get()));

	QwTest::CScopedCapture	log;
	root->DebugDump(CString("> "), true);
	const std::vector<std::string>	texts = log->Texts();
	ASSERT_EQ(texts.size(), 3u);
	auto	expected = [](const char *prefix, const char *name, u32 state, int deps, const CAsynchronousJob *job)
	{
		// The state is printed in hex and counts holds (2 for a child: its own and the root's),
		// while "deps" counts the jobs waiting on this one. Each level indents by four spaces.
		char	line[256];
		snprintf(line, sizeof(line), "%s%s (0x%x, %d deps) (CAsynchronousJob*)0x%p", prefix, name, state, deps, static_cast<const void*>(job));
		return std::string(line);
	};
	EXPECT_EQ(texts[0], expected("> ", "Root", 1, 2, root.Get()));
	EXPECT_EQ(texts[1], expected("    > ", "ChildA", 2, 0, a.Get()));
	EXPECT_EQ(texts[2], expected("    > ", "ChildB", 2, 0, b.Get()));

	log->Clear();
	PAsynchronousJob	unnamed = MakeJob();
	unnamed->DebugDump(CString(), false);
	ASSERT_EQ(log->Texts().size(), 1u);
	// A prefix test, because the pointer at the end of the line differs from run to run.
	EXPECT_EQ(log->Texts()[0].rfind("UnnamedTask (0x1, 0 deps)", 0), 0u);
}

TEST(Jobs, ThreadContextSeedsItsGeneratorsFromTheThreadIndex)
{
	const u32	indices[] = { 0, 1, 7, 255, 65535 };
	for (u32 x : indices)
	{
		// The index fills both halves of the word before the multiply, which wraps at 32 bits:
		// index 1 gives 0x10001 and the seed 0xF56C8965, index 0 gives seed 0.
		const u32	seed = (x | (x << 16)) * 1812433253u;
		EXPECT_EQ(Threads::SThreadContext::SeedOf(x), seed);

		Threads::SThreadContext		context(nullptr, x);
		ASSERT_TRUE(context.GeneratorsValid());
		Random::RNG::CMersenneTwisterU32	u32Reference;
		Random::RNG::CMersenneTwisterFloat	floatReference;
		u32Reference.Seed(seed);
		floatReference.Seed(seed + 17001u);
		// Draws alternate between the two generators, so this also shows that taking from one does
		// not advance the other.
		for (int i = 0; i < 4; ++i)
		{
			EXPECT_EQ(context.Generators().RandomU32(), u32Reference.NextU32()) << x;
			EXPECT_EQ(context.Generators().RandomFloat(), floatReference.NextFloat()) << x;
		}
	}
}
