#include "job_test_util.h"
#include "qw_test_env.h"

#include "kr_parallel_sort.h"
#include "kr_scheduler.h"
#include "kr_locks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace Flarewisp;
using namespace QwJobTest;

namespace
{
	struct SEntry
	{
		u32	m_Key;
		u32	m_Value;
	};

	// Entries come from a prepared array; Finished keeps what it was handed.
	class CTestPolicy
	{
	public:
		typedef SEntry	TSortEntry;

		u32		SortElementCount() const { return u32(m_Input.size()); }
		u32		SortKeyCount() const { return (SortElementCount() + 1) & ~1u; }

		void	FillSource(u32 start, u32 count, SEntry *destination)
		{
			for (u32 i = 0; i < count; ++i)
				destination[i] = m_Input[start + i];
			std::lock_guard<std::mutex>	lock(m_Lock);
			m_Fills.push_back({ start, count });
			m_FillAligned = m_FillAligned && (reinterpret_cast<uintptr_t>(destination) & 15) == 0;
		}

		void	Finished(TMemoryView<SEntry> sorted)
		{
			m_FinishedData = sorted.Data();
			m_Output.assign(sorted.begin(), sorted.end());
			++m_FinishedCalls;
		}

		std::vector<SEntry>		m_Input;
		std::vector<SEntry>		m_Output;
		std::vector<std::pair<u32, u32>>	m_Fills;
		std::mutex				m_Lock;
		bool					m_FillAligned = true;
		const SEntry			*m_FinishedData = nullptr;
		u32						m_FinishedCalls = 0;
	};

	typedef TParallelSort<CTestPolicy>	CTestSort;

	std::vector<SEntry>	RandomEntries(u32 count, u32 seed, u32 keyMask = 0xFFFFFFFFu)
	{
		std::mt19937		rng(seed);
		std::vector<SEntry>	entries(count);
		for (u32 i = 0; i < count; ++i)
			entries[i] = SEntry{ u32(rng()) & keyMask, i };
		return entries;
	}

	// Drops the finish job's creator count and waits until it ran.
	void	RunAndWait(const PAsynchronousJob &finish, const Threads::PAbstractPool &pool)
	{
		CEvent				done;
		PAsynchronousJob	signal = MakeJob([&done](Threads::SThreadContext &) { done.Trigger(); });
		ASSERT_TRUE(signal->AddDependency(finish.Get()));
		signal->RemoveDependentRefAndSubmit(pool);
		finish->RemoveDependentRefAndSubmit(pool);
		pool->WakeIfPending();
		Threads::CWaitObject_Event	wait(&done, "ParallelSortTest");
		pool->WaitForObject(wait);
	}

	void	WaitAllBack(const CTestSort::CJobPool &jobs)
	{
		const auto	limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (jobs.FreeCount() != jobs.Capacity() && std::chrono::steady_clock::now() < limit)
			std::this_thread::yield();
		EXPECT_EQ(jobs.FreeCount(), jobs.Capacity());
	}

	bool	KeysAscending(const std::vector<SEntry> &entries)
	{
		return std::is_sorted(entries.begin(), entries.end(), [](const SEntry &a, const SEntry &b) { return a.m_Key < b.m_Key; });
	}

	bool	SamePermutation(const std::vector<SEntry> &input, const std::vector<SEntry> &output)
	{
		if (input.size() != output.size())
			return false;
		std::vector<u32>	seen(input.size(), 0);
		for (const SEntry &e : output)
		{
			if (e.m_Value >= input.size() || seen[e.m_Value]++ != 0 || input[e.m_Value].m_Key != e.m_Key)
				return false;
		}
		return true;
	}
}

TEST(ParallelSortRadix, StableByLowWordAndUnsigned)
{
	u64	source[5] = { 3 | (u64(0) << 32), 1 | (u64(1) << 32), 2 | (u64(2) << 32), 1 | (u64(3) << 32), 0x80000000u | (u64(4) << 32) };
	u64	output[5] = {};
	ParallelSort::RadixSortKeys(source, 5, output);
	const u64	expected[5] = { 1 | (u64(1) << 32), 1 | (u64(3) << 32), 2 | (u64(2) << 32), 3, 0x80000000u | (u64(4) << 32) };
	for (u32 i = 0; i < 5; ++i)
		EXPECT_EQ(output[i], expected[i]) << i;

	u64	untouched = 42;
	ParallelSort::RadixSortKeys(&untouched, 0, &untouched);
	EXPECT_EQ(untouched, 42u);
}

TEST(ParallelSortRadix, MergeTakesTheRightRunFirstOnTies)
{
	std::mt19937	rng(77);
	const u32	sizes[] = { 0, 1, 2, 3, 7, 16, 33, 200 };
	for (u32 nl : sizes)
	{
		for (u32 nr : sizes)
		{
			for (u32 spread : { 3u, 1000u, 0xFFFFFFFFu })
			{
				auto	run = [&](u32 n, u32 tag) {
					std::vector<u64>	v(n);
					for (u32 i = 0; i < n; ++i)
						v[i] = (spread == 0xFFFFFFFFu ? u64(u32(rng())) : u64(rng() % spread)) | (u64(tag + i) << 32);
					std::stable_sort(v.begin(), v.end(), [](u64 x, u64 y) { return u32(x) < u32(y); });
					return v;
				};
				const std::vector<u64>	left = run(nl, 0);
				const std::vector<u64>	right = run(nr, 100000);
				std::vector<u64>	expected(nl + nr);
				std::merge(right.begin(), right.end(), left.begin(), left.end(), expected.begin(), [](u64 x, u64 y) { return u32(x) < u32(y); });
				std::vector<u64>	output(nl + nr + 1, 0xABCDu);
				ParallelSort::MergeRuns(left.data(), nl, right.data(), nr, output.data());
				ASSERT_EQ(output[nl + nr], 0xABCDu);
				output.pop_back();
				ASSERT_EQ(output, expected) << nl << " " << nr << " " << spread;
			}
		}
	}
}

TEST(ParallelSortSplit, RuleOfTheTree)
{
	EXPECT_FALSE(ParallelSort::Splits(4096, 2048));			// 2064 / 2032
	EXPECT_EQ(ParallelSort::SplitLeft(4200), 2112u);
	EXPECT_TRUE(ParallelSort::Splits(4200, 2048));			// 2112 / 2088
	EXPECT_EQ(ParallelSort::SplitLeft(10000), 5008u);
	EXPECT_EQ(ParallelSort::SplitLeft(5008), 2512u);
	EXPECT_FALSE(ParallelSort::Splits(2512, 2048));
	EXPECT_TRUE(ParallelSort::Splits(20, 0));				// 16 / 4
	EXPECT_FALSE(ParallelSort::Splits(16, 0));				// no element beyond the left part
	EXPECT_FALSE(ParallelSort::Splits(1, 0));
}

class ParallelSortJobs : public ::testing::Test
{
protected:
	void	SetUp() override
	{
		m_Pool = Scheduler::DefaultPool();
		ASSERT_NE(m_Pool, nullptr);
		ASSERT_TRUE(m_Jobs.Setup(1));
	}

	Threads::PAbstractPool	m_Pool;
	CTestSort::CJobPool		m_Jobs;
};

TEST_F(ParallelSortJobs, WorkedExampleFillsFourAlignedLeaves)
{
	CTestSort	sort;
	sort.m_Input = RandomEntries(10000, 7);
	PAsynchronousJob	finish = sort.LaunchJobs(2048, m_Jobs, m_Pool, nullptr, nullptr);
	ASSERT_NE(finish, nullptr);
	RunAndWait(finish, m_Pool);
	finish = nullptr;

	std::sort(sort.m_Fills.begin(), sort.m_Fills.end());
	const std::vector<std::pair<u32, u32>>	expected = { { 0, 2512 }, { 2512, 2496 }, { 5008, 2512 }, { 7520, 2480 } };
	EXPECT_EQ(sort.m_Fills, expected);
	EXPECT_TRUE(sort.m_FillAligned);
	EXPECT_EQ(sort.m_FinishedCalls, 1u);
	EXPECT_TRUE(KeysAscending(sort.m_Output));
	EXPECT_TRUE(SamePermutation(sort.m_Input, sort.m_Output));
	WaitAllBack(m_Jobs);
}

TEST_F(ParallelSortJobs, ParallelAndSerialAgreeOnSizes)
{
	const u32	counts[] = { 1, 2, 17, 4096, 4200, 33333 };
	for (u32 count : counts)
	{
		CTestSort	parallel;
		parallel.m_Input = RandomEntries(count, count, 0xFFFF);		// many equal keys
		std::vector<SEntry>	scratch((parallel.SortKeyCount() * 2) + 2);
		SEntry				*aligned = reinterpret_cast<SEntry*>((reinterpret_cast<uintptr_t>(scratch.data()) + 15) & ~uintptr_t(15));
		PAsynchronousJob	finish = parallel.LaunchJobs(256, m_Jobs, m_Pool, aligned, nullptr);
		ASSERT_NE(finish, nullptr) << count;
		RunAndWait(finish, m_Pool);
		finish = nullptr;
		EXPECT_EQ(parallel.m_FinishedData, aligned) << count;		// buffer A

		CTestSort	serial;
		serial.m_Input = parallel.m_Input;
		serial.SortSync(nullptr);
		ASSERT_EQ(serial.m_FinishedCalls, 1u);
		EXPECT_TRUE(KeysAscending(serial.m_Output)) << count;
		EXPECT_TRUE(SamePermutation(serial.m_Input, serial.m_Output)) << count;
		ASSERT_EQ(parallel.m_Output.size(), serial.m_Output.size());
		for (u32 i = 0; i < count; ++i)
			ASSERT_EQ(parallel.m_Output[i].m_Key, serial.m_Output[i].m_Key) << count << " at " << i;
		EXPECT_TRUE(SamePermutation(parallel.m_Input, parallel.m_Output)) << count;
		WaitAllBack(m_Jobs);
	}
}

TEST_F(ParallelSortJobs, EqualKeysRightHalfFirstAcrossAMerge)
{
	CTestSort	sort;
	sort.m_Input.resize(4200);
	for (u32 i = 0; i < 4200; ++i)
		sort.m_Input[i] = SEntry{ 5, i };
	PAsynchronousJob	finish = sort.LaunchJobs(2048, m_Jobs, m_Pool, nullptr, nullptr);
	ASSERT_NE(finish, nullptr);
	RunAndWait(finish, m_Pool);
	finish = nullptr;
	ASSERT_EQ(sort.m_Output.size(), 4200u);
	// Right half (2112..4199) in input order, then the left half.
	for (u32 i = 0; i < 2088; ++i)
		ASSERT_EQ(sort.m_Output[i].m_Value, 2112 + i);
	for (u32 i = 0; i < 2112; ++i)
		ASSERT_EQ(sort.m_Output[2088 + i].m_Value, i);
	WaitAllBack(m_Jobs);
}

TEST_F(ParallelSortJobs, SyncHandsBufferBAndNothingForZero)
{
	CTestSort	sort;
	sort.m_Input = RandomEntries(5, 3);
	std::vector<SEntry>	scratch(12);
	sort.SortSync(scratch.data());
	EXPECT_EQ(sort.m_FinishedData, scratch.data() + 6);
	EXPECT_TRUE(KeysAscending(sort.m_Output));

	CTestSort	empty;
	empty.SortSync(nullptr);
	EXPECT_EQ(empty.LaunchJobs(2048, m_Jobs, m_Pool, nullptr, nullptr), nullptr);
	EXPECT_EQ(empty.m_FinishedCalls, 0u);
	EXPECT_TRUE(empty.m_Fills.empty());
}

TEST_F(ParallelSortJobs, TooFewJobsRunsNothingAndGivesAllBack)
{
	CTestSort	sort;
	sort.m_Input = RandomEntries(100000, 11);
	// Leaves of at most ~64 elements need far more than the 256 jobs of one block.
	EXPECT_EQ(sort.LaunchJobs(32, m_Jobs, m_Pool, nullptr, nullptr), nullptr);
	EXPECT_EQ(m_Jobs.FreeCount(), m_Jobs.Capacity());
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_TRUE(sort.m_Fills.empty());
	EXPECT_EQ(sort.m_FinishedCalls, 0u);

	// The same sort launches once the jobs suffice, and the pool is reusable.
	PAsynchronousJob	finish = sort.LaunchJobs(2048, m_Jobs, m_Pool, nullptr, nullptr);
	ASSERT_NE(finish, nullptr);
	RunAndWait(finish, m_Pool);
	finish = nullptr;
	EXPECT_TRUE(SamePermutation(sort.m_Input, sort.m_Output));
	WaitAllBack(m_Jobs);
}

TEST_F(ParallelSortJobs, LeavesWaitForThePrerequisite)
{
	CTestSort	sort;
	sort.m_Input = RandomEntries(9000, 5);
	std::atomic<u32>	fillsAtPrerequisite{ 1000 };
	PAsynchronousJob	prerequisite = MakeJob([&](Threads::SThreadContext &) {
		std::lock_guard<std::mutex>	lock(sort.m_Lock);
		fillsAtPrerequisite = u32(sort.m_Fills.size());
	});
	PAsynchronousJob	finish = sort.LaunchJobs(1024, m_Jobs, m_Pool, nullptr, prerequisite.Get());
	ASSERT_NE(finish, nullptr);
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	{
		std::lock_guard<std::mutex>	lock(sort.m_Lock);
		EXPECT_TRUE(sort.m_Fills.empty());
	}
	prerequisite->RemoveDependentRefAndSubmit(m_Pool);
	RunAndWait(finish, m_Pool);
	finish = nullptr;
	prerequisite = nullptr;
	EXPECT_EQ(fillsAtPrerequisite.load(), 0u);
	EXPECT_GT(sort.m_Fills.size(), 1u);
	EXPECT_TRUE(KeysAscending(sort.m_Output));
	WaitAllBack(m_Jobs);
}

TEST_F(ParallelSortJobs, RepeatedLaunchesOnOneState)
{
	// Each launch frees the scratch the previous one allocated (leaks show in asan).
	CTestSort	sort;
	for (u32 round = 0; round < 8; ++round)
	{
		sort.m_Input = RandomEntries(3000 + round * 1500, 100 + round);
		PAsynchronousJob	finish = sort.LaunchJobs(512, m_Jobs, m_Pool, nullptr, nullptr);
		ASSERT_NE(finish, nullptr);
		RunAndWait(finish, m_Pool);
		finish = nullptr;
		ASSERT_TRUE(KeysAscending(sort.m_Output));
		ASSERT_TRUE(SamePermutation(sort.m_Input, sort.m_Output));
		sort.m_Fills.clear();
	}
	EXPECT_EQ(sort.m_FinishedCalls, 8u);
	WaitAllBack(m_Jobs);
}
