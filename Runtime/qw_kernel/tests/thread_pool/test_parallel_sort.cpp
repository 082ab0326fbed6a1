// TParallelSort: the radix sorts and merges of both entry forms (each counter
// path), the job tree, buffers A and B, stability across merges, timing, the
// pool's failures, and sorts from eight threads sharing one job pool.
#include "job_test_util.h"
#include "qw_test_env.h"
#include "containers_failing_alloc.h"

#include "kr_parallel_sort.h"
#include "kr_scheduler.h"
#include "kr_locks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <tuple>
#include <type_traits>
#include <thread>
#include <vector>

using namespace Flarewisp;
using namespace QwJobTest;

namespace
{
	// Eight bytes, sorted as one 64-bit word by its low half, the key. The value holds the input
	// index in random inputs, which lets a test follow each entry through the sort.
	struct SEntry8
	{
		u32	m_Key;
		u32	m_Value;
	};

	// Sixteen bytes with a full 64-bit key in front. The padding is never compared.
	struct SEntry16
	{
		u64	m_Key;
		u32	m_Value;
		u32	m_Pad;
	};

	// Entries come from a prepared array (copied in, or handed over in place);
	// Finished keeps what it was handed.
	template<typename _Entry>
	class TTestPolicy
	{
	public:
		typedef _Entry	TSortEntry;

		u32		SortElementCount() const { return u32(m_Input.size()); }
		// Rounded up to an even count, 17 to 18, so that a buffer of 8-byte entries still fills
		// whole 16-byte units. Buffer B starts this many entries after A.
		u32		SortKeyCount() const { return (SortElementCount() + 1) & ~1u; }

		void	FillSource(u32 start, u32 count, _Entry **destination)
		{
			// The destination works both ways: on entry it is the buffer to fill, and in place it
			// is redirected to the input so that nothing is copied.
			if (m_InPlace)
				*destination = m_Input.data() + start;
			else
			{
				for (u32 i = 0; i < count; ++i)
					(*destination)[i] = m_Input[start + i];
			}
			// Several leaf jobs may fill at once. Their ranges are separate, so only the
			// bookkeeping needs the lock.
			std::lock_guard<std::mutex>	lock(m_Lock);
			m_Fills.push_back({ start, count });
			// Looks at the pointer after a possible redirect. Once false, the flag stays false.
			m_FillAligned = m_FillAligned && (reinterpret_cast<uintptr_t>(*destination) & 15) == 0;
		}

		void	Finished(TMemoryView<_Entry> sorted)
		{
			// Kept only to tell which buffer the result ended in; the entries themselves are
			// copied out on the next line.
			m_FinishedData = sorted.Data();
			m_Output.assign(sorted.begin(), sorted.end());
			++m_FinishedCalls;
		}

		std::vector<_Entry>		m_Input;
		std::vector<_Entry>		m_Output;
		std::vector<std::pair<u32, u32>>	m_Fills;
		std::mutex				m_Lock;
		// When set, the jobs work on m_Input itself, so it must not be resized until the sort is
		// finished, and its order may change.
		bool					m_InPlace = false;
		bool					m_FillAligned = true;
		const _Entry			*m_FinishedData = nullptr;
		u32						m_FinishedCalls = 0;
	};

	typedef TParallelSort<TTestPolicy<SEntry8>>		CSort8;
	typedef TParallelSort<TTestPolicy<SEntry16>>	CSort16;

	template<typename _Entry>
	std::vector<_Entry>	RandomEntries(u32 count, u32 seed, u64 keyMask = ~u64(0))
	{
		std::mt19937_64		rng(seed);
		std::vector<_Entry>	entries(count);
		for (u32 i = 0; i < count; ++i)
		{
			entries[i] = _Entry{};
			// The mask narrows the range of keys to force ties: 0xFF leaves at most 256 different
			// keys. For 8-byte entries the cast keeps the low 32 bits.
			entries[i].m_Key = decltype(_Entry::m_Key)(rng() & keyMask);
			entries[i].m_Value = i;
		}
		return entries;
	}

	// Drops the finish job's creator count and waits until it ran.
	void	RunAndWait(const PAsynchronousJob &finish, const Threads::PAbstractPool &pool)
	{
		CEvent				done;
		PAsynchronousJob	signal = MakeJob([&done](Threads::SThreadContext &) { done.Trigger(); });
		// Hooked up while the finish job still has its creator count, so the finish cannot have
		// run before the signal waits on it.
		ASSERT_TRUE(signal->AddDependency(finish.Get()));
		// Leaves the signal waiting on the finish alone.
		signal->RemoveDependentRefAndSubmit(pool);
		finish->RemoveDependentRefAndSubmit(pool);
		pool->WakeIfPending();
		Threads::CWaitObject_Event	wait(&done, "ParallelSortTest");
		// The event is on this stack frame, so returning before it fires would leave the signal
		// job with a dangling reference.
		pool->WaitForObject(wait);
	}

	template<typename _Pool>
	void	WaitAllBack(const _Pool &jobs)
	{
		// Jobs go back slightly after the finish signal, hence the polling. The limit turns a lost
		// job into a failed check and not into a hang.
		const auto	limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (jobs.FreeCount() != jobs.Capacity() && std::chrono::steady_clock::now() < limit)
			std::this_thread::yield();
		EXPECT_EQ(jobs.FreeCount(), jobs.Capacity());
	}

	// The stable order by key, which both sorts must give.
	template<typename _Entry>
	std::vector<_Entry>	StableSorted(std::vector<_Entry> entries)
	{
		std::stable_sort(entries.begin(), entries.end(), [](const _Entry &a, const _Entry &b) { return a.m_Key < b.m_Key; });
		return entries;
	}

	template<typename _Entry>
	bool	SameEntries(const std::vector<_Entry> &a, const std::vector<_Entry> &b)
	{
		if (a.size() != b.size())
			return false;
		for (size_t i = 0; i < a.size(); ++i)
		{
			// The value is compared along with the key, so entries with equal keys must also be in
			// the same order.
			if (a[i].m_Key != b[i].m_Key || a[i].m_Value != b[i].m_Value)
				return false;
		}
		return true;
	}

	template<typename _Entry>
	bool	KeysAscending(const std::vector<_Entry> &entries)
	{
		return std::is_sorted(entries.begin(), entries.end(), [](const _Entry &a, const _Entry &b) { return a.m_Key < b.m_Key; });
	}

	template<typename _Entry>
	bool	SamePermutation(const std::vector<_Entry> &input, const std::vector<_Entry> &output)
	{
		if (input.size() != output.size())
			return false;
		std::vector<u32>	seen(input.size(), 0);
		for (const _Entry &e : output)
		{
			// The bounds test has to come first, as the value is then used as an index. With equal
			// sizes, no repeated value and matching keys, each input entry appears exactly once.
			if (e.m_Value >= input.size() || seen[e.m_Value]++ != 0 || input[e.m_Value].m_Key != e.m_Key)
				return false;
		}
		return true;
	}

	// Takes its source by copy, because the sort receives it as a writable pointer and the caller
	// still needs the input.
	template<typename _Entry>
	std::vector<_Entry>	RadixSorted(std::vector<_Entry> source)
	{
		typedef typename ParallelSort::TSortWord<sizeof(_Entry)>::Type	TWord;
		std::vector<_Entry>	output(source.size());
		ParallelSort::RadixSortKeys(reinterpret_cast<TWord*>(source.data()), u32(source.size()), reinterpret_cast<TWord*>(output.data()));
		return output;
	}
}

TEST(ParallelSortRadix, StableByUnsignedKeyInBothForms)
{
	// 8-byte entries by their low 32 bits; a key with its top bit set last.
	const std::vector<SEntry8>	in8 = { { 3, 0 }, { 1, 1 }, { 2, 2 }, { 1, 3 }, { 0x80000000u, 4 } };
	// The two entries with key 1 keep their order, values 1 and 3. Comparing keys as signed would
	// put 0x80000000 first.
	const std::vector<SEntry8>	want8 = { { 1, 1 }, { 1, 3 }, { 2, 2 }, { 3, 0 }, { 0x80000000u, 4 } };
	EXPECT_TRUE(SameEntries(RadixSorted(in8), want8));

	// 16-byte entries by 64 bits: a key in each digit of the 11/11/11/11/11/9
	// split (bits 0, 11, 22, 33, 44, 55, 63), and ties.
	std::vector<SEntry16>	in16;
	// 54 and 32 are the top bits of the digits that start at 44 and 22, so digit edges are met
	// from both sides.
	const u32	bits[] = { 63, 55, 44, 33, 22, 11, 0, 54, 32 };
	// Each key is added twice with consecutive values, so a pass that is not stable swaps a pair.
	for (u32 i = 0; i < QW_ARRAY_COUNT(bits); ++i)
	{
		in16.push_back(SEntry16{ u64(1) << bits[i], 2 * i, 0 });
		in16.push_back(SEntry16{ u64(1) << bits[i], 2 * i + 1, 0 });
	}
	EXPECT_TRUE(SameEntries(RadixSorted(in16), StableSorted(in16)));

	// Zero entries must write nothing, even though the output points at a live word.
	u64	untouched = 42;
	ParallelSort::RadixSortKeys(&untouched, 0, &untouched);
	EXPECT_EQ(untouched, 42u);
}

TEST(ParallelSortRadix, EveryCounterPathGivesTheStableOrder)
{
	// Up to 65535 entries the digits are counted one at a time on the stack;
	// longer ranges count into an allocated block, or with 8-bit digits when
	// that block can't be had. Keys are narrow (many ties) or full width.
	struct SCase { u32 m_Count; bool m_FailBlock; u64 m_KeyMask; };
	// 65535 and 65536 sit on either side of the stack limit. The cases with m_FailBlock are beyond
	// it, so that there is a block to refuse.
	const SCase	cases[] =
	{
		{ 1, false, ~u64(0) },
		{ 4128, false, 0xFF },
		{ 65535, false, ~u64(0) },
		{ 65536, false, 0xFFFF },
		{ 200000, false, ~u64(0) },
		{ 200000, true, ~u64(0) },
		{ 70000, true, 0x3FF },
	};
	for (const SCase &c : cases)
	{
		const std::vector<SEntry8>	in8 = RandomEntries<SEntry8>(c.m_Count, c.m_Count, c.m_KeyMask);
		const std::vector<SEntry16>	in16 = RandomEntries<SEntry16>(c.m_Count, c.m_Count + 1, c.m_KeyMask);
		std::vector<SEntry8>	out8;
		std::vector<SEntry16>	out16;
		{
			// The counter block is the only request of 20 KiB or more (the
			// arrays are made before).
			std::vector<SEntry8>	s8 = in8, o8(in8.size());
			std::vector<SEntry16>	s16 = in16, o16(in16.size());
			// Requests below the threshold still succeed. When no failure is wanted, the threshold
			// is set so high that no request reaches it.
			CScopedFailingAlloc		failing(0, c.m_FailBlock ? 20 * 1024 : ~u64(0));
			ParallelSort::RadixSortKeys(reinterpret_cast<u64*>(s8.data()), c.m_Count, reinterpret_cast<u64*>(o8.data()));
			ParallelSort::RadixSortKeys(reinterpret_cast<ParallelSort::SEntry128*>(s16.data()), c.m_Count, reinterpret_cast<ParallelSort::SEntry128*>(o16.data()));
			// One refused block for each of the two sorts.
			EXPECT_EQ(CScopedFailingAlloc::Failures(), c.m_FailBlock ? 2u : 0u) << c.m_Count;
			// Swapping moves the results out without allocating. The comparison needs large arrays
			// of its own and so has to wait until the scope has ended.
			out8.swap(o8);
			out16.swap(o16);
		}
		EXPECT_TRUE(SameEntries(out8, StableSorted(in8))) << c.m_Count << " " << c.m_FailBlock;
		EXPECT_TRUE(SameEntries(out16, StableSorted(in16))) << c.m_Count << " " << c.m_FailBlock;
	}
}

TEST(ParallelSortRadix, MergeTakesTheRightRunFirstOnTies)
{
	std::mt19937	rng(77);
	// Every pair of sizes is tried, so either run may be empty or far longer than the other.
	const u32	sizes[] = { 0, 1, 2, 3, 7, 16, 33, 200 };
	// The tag argument only carries the entry type; its value is not used.
	auto	check = [&](auto entryTag, u64 spread) {
		typedef decltype(entryTag)	TEntry;
		typedef typename ParallelSort::TSortWord<sizeof(TEntry)>::Type	TWord;
		for (u32 nl : sizes)
		{
			for (u32 nr : sizes)
			{
				auto	run = [&](u32 n, u32 tag) {
					std::vector<TEntry>	v(n);
					for (u32 i = 0; i < n; ++i)
					{
						v[i] = TEntry{};
						// A spread of 0 asks for keys from the full range, anything else for keys
						// below the spread: 3 gives almost nothing but ties.
						v[i].m_Key = decltype(TEntry::m_Key)(spread == 0 ? (u64(rng()) << 32 | rng()) : rng() % spread);
						v[i].m_Value = tag + i;
					}
					return StableSorted(v);
				};
				const std::vector<TEntry>	left = run(nl, 0);
				// Values from 100000 up mark the right run, so the order of ties shows which side
				// was taken first.
				const std::vector<TEntry>	right = run(nr, 100000);
				std::vector<TEntry>	expected(nl + nr);
				// std::merge takes from its first range on ties, so passing the right run first
				// gives the order expected of MergeRuns.
				std::merge(right.begin(), right.end(), left.begin(), left.end(), expected.begin(), [](const TEntry &x, const TEntry &y) { return x.m_Key < y.m_Key; });
				// One entry more than needed: its marker value must survive, which catches a write
				// past the end.
				std::vector<TEntry>	output(nl + nr + 1);
				output.back().m_Value = 0xABCD;
				ParallelSort::MergeRuns(reinterpret_cast<const TWord*>(left.data()), nl, reinterpret_cast<const TWord*>(right.data()), nr, reinterpret_cast<TWord*>(output.data()));
				ASSERT_EQ(output.back().m_Value, 0xABCDu);
				output.pop_back();
				ASSERT_TRUE(SameEntries(output, expected)) << sizeof(TEntry) << ": " << nl << " " << nr << " " << spread;
			}
		}
	};
	for (u64 spread : { u64(3), u64(1000), u64(0) })
	{
		check(SEntry8{}, spread);
		check(SEntry16{}, spread);
	}
}

TEST(ParallelSortSplit, RuleOfTheTree)
{
	// The left part is the next multiple of 16 above half, and a range splits only if both parts
	// exceed the limit. Half of 4096 is 2048, so the left part is 2064 and the right 2032, which
	// is too small.
	EXPECT_FALSE(ParallelSort::Splits(4096, 2048));			// 2064 / 2032
	// Half is 2100, and the next multiple of 16 is 2112.
	EXPECT_EQ(ParallelSort::SplitLeft(4200), 2112u);
	EXPECT_TRUE(ParallelSort::Splits(4200, 2048));			// 2112 / 2088
	EXPECT_EQ(ParallelSort::SplitLeft(10000), 5008u);
	EXPECT_EQ(ParallelSort::SplitLeft(5008), 2512u);
	// The parts would be 1264 and 1248, both under the limit, so a range of 2512 becomes a leaf.
	EXPECT_FALSE(ParallelSort::Splits(2512, 2048));
	EXPECT_TRUE(ParallelSort::Splits(20, 0));				// 16 / 4
	EXPECT_FALSE(ParallelSort::Splits(16, 0));				// no element beyond the left part
	EXPECT_FALSE(ParallelSort::Splits(1, 0));
}

// Gives each test the default worker pool and a fresh job pool for each entry form.
class ParallelSortJobs : public ::testing::Test
{
protected:
	void	SetUp() override
	{
		m_Pool = Scheduler::DefaultPool();
		ASSERT_NE(m_Pool, nullptr);
		ASSERT_TRUE(m_Jobs8.Setup());
		ASSERT_TRUE(m_Jobs16.Setup());
	}

	void	TearDown() override
	{
		// Checks after each test that no job was lost, and lets late releases finish before the
		// job pools are destroyed.
		WaitAllBack(m_Jobs8);
		WaitAllBack(m_Jobs16);
	}

	Threads::PAbstractPool	m_Pool;
	CSort8::CJobPool		m_Jobs8;
	CSort16::CJobPool		m_Jobs16;
};

TEST_F(ParallelSortJobs, TreesOfTheWorkedExampleAndItsEdges)
{
	// The tree waits on a prerequisite that is never submitted, so it can be
	// walked from there: gate, leaves, merges up to the root, then the finish.
	struct SJobRow
	{
		u32	m_Kind, m_Depth, m_Start, m_Count, m_Left, m_Right;
		// Kind, depth and start are enough to tell the rows of a tree apart, so only these order
		// them; equality compares the sizes as well.
		bool	operator<(const SJobRow &o) const { return std::tie(m_Kind, m_Depth, m_Start) < std::tie(o.m_Kind, o.m_Depth, o.m_Start); }
		bool	operator==(const SJobRow &o) const { return std::tie(m_Kind, m_Depth, m_Start, m_Count, m_Left, m_Right) == std::tie(o.m_Kind, o.m_Depth, o.m_Start, o.m_Count, o.m_Left, o.m_Right); }
	};
	const u32	S = CSort8::Job_Sort, M = CSort8::Job_Merge, F = CSort8::Job_Finish;
	struct SCase { u32 m_Count; std::vector<SJobRow> m_Jobs; };
	// For 10000 the root splits into 5008 and 4992, and these into 2512 + 2496 and 2512 + 2480;
	// none of the four splits again with a limit of 2048. Leaves are one level below their merge,
	// and a finish row always has depth 2 and no halves.
	const SCase	cases[] =
	{
		{ 10000, {
			{ S, 3, 0, 2512, 0, 0 }, { S, 3, 2512, 2496, 0, 0 }, { S, 3, 5008, 2512, 0, 0 }, { S, 3, 7520, 2480, 0, 0 },
			{ M, 1, 0, 10000, 5008, 4992 }, { M, 2, 0, 5008, 2512, 2496 }, { M, 2, 5008, 4992, 2512, 2480 },
			{ F, 2, 0, 10000, 0, 0 } } },
		{ 4096, { { S, 1, 0, 4096, 0, 0 }, { F, 2, 0, 4096, 0, 0 } } },
		{ 4200, { { S, 2, 0, 2112, 0, 0 }, { S, 2, 2112, 2088, 0, 0 }, { M, 1, 0, 4200, 2112, 2088 }, { F, 2, 0, 4200, 0, 0 } } },
		{ 1, { { S, 1, 0, 1, 0, 0 }, { F, 2, 0, 1, 0, 0 } } },
	};
	for (const SCase &c : cases)
	{
		CSort8	sort;
		sort.m_Input = RandomEntries<SEntry8>(c.m_Count, 7);
		PAsynchronousJob	prerequisite = MakeJob();
		PAsynchronousJob	finish = sort.LaunchJobs(2048, m_Jobs8, nullptr, prerequisite.Get());
		ASSERT_NE(finish, nullptr);

		ASSERT_EQ(prerequisite->Dependents().Count(), 1u);
		// The cast relies on the check above: the single dependent of the prerequisite is a job
		// made by this sort.
		const CSort8::CJob	*gate = static_cast<const CSort8::CJob*>(prerequisite->Dependents().View()[0].Get());
		EXPECT_EQ(gate->Kind(), CSort8::Job_Gate);
		std::vector<SJobRow>			rows;
		// Bare pointers are enough during the walk: nothing runs yet, so the dependents lists keep
		// the jobs alive.
		std::vector<const CAsynchronousJob*>	walk;
		for (const PAsynchronousJob &leaf : gate->Dependents().View())
			walk.push_back(leaf.Get());
		std::set<const CAsynchronousJob*>	seen;
		while (!walk.empty())
		{
			const CSort8::CJob	*job = static_cast<const CSort8::CJob*>(walk.back());
			walk.pop_back();
			// A merge is reached from both of its halves but must be listed once.
			if (!seen.insert(job).second)
				continue;
			rows.push_back(SJobRow{ job->Kind(), job->Depth(), job->Start(), job->Count(), job->LeftCount(), job->RightCount() });
			for (const PAsynchronousJob &next : job->Dependents().View())
				walk.push_back(next.Get());
		}
		std::vector<SJobRow>	expected = c.m_Jobs;
		std::sort(rows.begin(), rows.end());
		std::sort(expected.begin(), expected.end());
		EXPECT_TRUE(rows == expected) << c.m_Count;
		EXPECT_TRUE(seen.count(finish.Get()) == 1) << c.m_Count;
		EXPECT_TRUE(sort.m_Fills.empty());		// nothing ran before the prerequisite

		// Opens the gate. The finish job still has its creator count, so it cannot run before
		// RunAndWait has attached its signal.
		prerequisite->RemoveDependentRefAndSubmit(m_Pool);
		RunAndWait(finish, m_Pool);
		EXPECT_TRUE(sort.m_FillAligned);
		EXPECT_EQ(sort.m_FinishedCalls, 1u);
		EXPECT_TRUE(SameEntries(sort.m_Output, StableSorted(sort.m_Input))) << c.m_Count;
	}
}

TEST_F(ParallelSortJobs, ParallelAndSerialAgreeInBothForms)
{
	// Buffer A ends the parallel sort, buffer B the serial one; narrow keys
	// give many ties, which the merges order right half first and the serial
	// sort keeps in input order: the keys agree, the permutation holds.
	auto	check = [&](auto &jobs, auto sortTag, u64 keyMask, bool inPlace) {
		// The type travels in a std::type_identity, because a sort holds a mutex and could not be
		// passed by value.
		typedef typename decltype(sortTag)::type	TSort;
		typedef typename TSort::TEntry	TEntry;
		// With a limit of 256, the first three counts are a single leaf and the last three build
		// merge trees.
		for (u32 count : { 1u, 2u, 17u, 4096u, 4200u, 33333u })
		{
			TSort	parallel;
			parallel.m_Input = RandomEntries<TEntry>(count, count, keyMask);
			parallel.m_InPlace = inPlace;
			// Copied before the launch, since an in-place sort may reorder m_Input.
			const std::vector<TEntry>	input = parallel.m_Input;
			// Two buffers, plus two spare entries to cover the up to 15 bytes lost to alignment:
			// two 8-byte entries are just enough.
			std::vector<TEntry>	scratch(parallel.SortKeyCount() * 2 + 2);
			TEntry				*aligned = reinterpret_cast<TEntry*>((reinterpret_cast<uintptr_t>(scratch.data()) + 15) & ~uintptr_t(15));
			PAsynchronousJob	finish = parallel.LaunchJobs(256, jobs, aligned, nullptr);
			ASSERT_NE(finish, nullptr) << count;
			RunAndWait(finish, m_Pool);
			finish = nullptr;
			EXPECT_EQ(parallel.m_FinishedData, aligned) << count;

			TSort	serial;
			serial.m_Input = input;
			serial.m_InPlace = inPlace;
			std::vector<TEntry>	serialScratch(serial.SortKeyCount() * 2);
			serial.SortSync(serialScratch.data());
			ASSERT_EQ(serial.m_FinishedCalls, 1u);
			// The serial sort ends in buffer B, one SortKeyCount after A.
			EXPECT_EQ(serial.m_FinishedData, serialScratch.data() + serial.SortKeyCount()) << count;
			EXPECT_TRUE(SameEntries(serial.m_Output, StableSorted(input))) << count;
			ASSERT_EQ(parallel.m_Output.size(), serial.m_Output.size());
			// Only the keys can be compared between the two, as entries with equal keys may be in
			// a different order.
			for (u32 i = 0; i < count; ++i)
				ASSERT_EQ(parallel.m_Output[i].m_Key, serial.m_Output[i].m_Key) << count << " at " << i;
			EXPECT_TRUE(SamePermutation(input, parallel.m_Output)) << count;
		}
	};
	check(m_Jobs8, std::type_identity<CSort8>{}, 0xFFFF, false);
	check(m_Jobs16, std::type_identity<CSort16>{}, 0xFFFF00000000FFFFull, false);
	check(m_Jobs16, std::type_identity<CSort16>{}, ~u64(0), true);		// entries handed over in place
}

TEST_F(ParallelSortJobs, InputsInOrderOrInPartsStayOrMoveAsNeeded)
{
	// Ranges already in order are left where they lie and halves that do not
	// interleave are not merged; halves in different buffers are brought
	// together first. Whatever the mix, the result is the sorted array in A.
	struct SPattern { const char *m_Name; u64 (*m_Key)(u32 i, u32 n, u64 random); };
	// For n = 5000, "second half first" gives keys 5000 to 7499 and then 2500 to 4999: each half
	// is in order, but the right one belongs in front. "One entry out of place" puts key 0 at a
	// third of an otherwise ascending array.
	const SPattern	patterns[] =
	{
		{ "ascending with ties", [](u32 i, u32, u64) { return u64(i / 3); } },
		{ "descending", [](u32 i, u32 n, u64) { return u64(n - i); } },
		{ "second half first", [](u32 i, u32 n, u64) { return u64(i < n / 2 ? i + n : i); } },
		{ "blocks in order, blocks shuffled", [](u32 i, u32, u64 r) { return (i / 700) % 2 == 0 ? u64(i) : r % 50000; } },
		{ "one entry out of place", [](u32 i, u32 n, u64) { return i == n / 3 ? u64(0) : u64(i + 10); } },
	};
	for (const SPattern &p : patterns)
	{
		for (u32 count : { 5000u, 33333u })
		{
			CSort16	sort;
			sort.m_Input = RandomEntries<SEntry16>(count, count);
			// The random key is passed in before it is overwritten, so a pattern can mix it in.
			// The values stay the input indices that the permutation check needs.
			for (u32 i = 0; i < count; ++i)
				sort.m_Input[i].m_Key = p.m_Key(i, count, sort.m_Input[i].m_Key);
			std::vector<SEntry16>	scratch(sort.SortKeyCount() * 2);
			PAsynchronousJob	finish = sort.LaunchJobs(256, m_Jobs16, scratch.data(), nullptr);
			ASSERT_NE(finish, nullptr);
			RunAndWait(finish, m_Pool);
			EXPECT_EQ(sort.m_FinishedData, scratch.data()) << p.m_Name;
			EXPECT_TRUE(KeysAscending(sort.m_Output)) << p.m_Name << " " << count;
			EXPECT_TRUE(SamePermutation(sort.m_Input, sort.m_Output)) << p.m_Name << " " << count;
		}
	}
}

TEST_F(ParallelSortJobs, EqualKeysKeepOrderInALeafAndRightHalfFirstAcrossAMerge)
{
	for (u32 count : { 4096u, 4200u })
	{
		CSort16	sort;
		sort.m_Input.resize(count);
		// All keys are equal, so the order of the output comes from the tie rule alone.
		for (u32 i = 0; i < count; ++i)
			sort.m_Input[i] = SEntry16{ 5, i, 0 };
		PAsynchronousJob	finish = sort.LaunchJobs(2048, m_Jobs16, nullptr, nullptr);
		ASSERT_NE(finish, nullptr);
		RunAndWait(finish, m_Pool);
		ASSERT_EQ(sort.m_Output.size(), count);
		// One leaf: input order. Two leaves: the right half (2112..4199) in input order, then the left half.
		const u32	left = count == 4096 ? 0 : 2112;
		// For 4200 the first 2088 outputs are entries 2112 to 4199. For 4096 there is no left
		// part, and this loop covers the whole array.
		for (u32 i = 0; i < count - left; ++i)
			ASSERT_EQ(sort.m_Output[i].m_Value, left + i) << count;
		for (u32 i = 0; i < left; ++i)
			ASSERT_EQ(sort.m_Output[count - left + i].m_Value, i) << count;
	}
}

TEST_F(ParallelSortJobs, SyncAndLaunchDoNothingForZero)
{
	CSort8	empty;
	// Null scratch is accepted, as there is nothing to sort, and Finished is not called for an
	// empty input.
	empty.SortSync(nullptr);
	EXPECT_EQ(empty.LaunchJobs(2048, m_Jobs8, nullptr, nullptr), nullptr);
	EXPECT_EQ(empty.m_FinishedCalls, 0u);
	EXPECT_TRUE(empty.m_Fills.empty());
}

TEST_F(ParallelSortJobs, TimingCallbackOncePerJobWithAtLeastOneCycle)
{
	struct STimings
	{
		std::mutex			m_Lock;
		std::vector<float>	m_Cycles;
		std::vector<float>	m_Seconds;
		void	OnJob(float cycles, float seconds)
		{
			// Jobs on different workers may report at the same time.
			std::lock_guard<std::mutex>	lock(m_Lock);
			m_Cycles.push_back(cycles);
			m_Seconds.push_back(seconds);
		}
	}	timings;
	CSort8	sort;
	sort.m_Input = RandomEntries<SEntry8>(10000, 3);
	// The callback stores a pointer to timings, which therefore has to outlive every job of the
	// sort.
	sort.m_JobTimingCallback = CSort8::FJobTiming::Make<STimings, &STimings::OnJob>(&timings);
	PAsynchronousJob	finish = sort.LaunchJobs(2048, m_Jobs8, nullptr, nullptr);
	ASSERT_NE(finish, nullptr);
	RunAndWait(finish, m_Pool);
	std::lock_guard<std::mutex>	lock(timings.m_Lock);
	// Counting right after the wait relies on the finish job reporting its time before it lets its
	// dependents go.
	ASSERT_EQ(timings.m_Cycles.size(), 8u);		// four leaves, three merges, the finish
	for (u32 i = 0; i < 8; ++i)
	{
		EXPECT_GE(timings.m_Cycles[i], 1.0f);
		EXPECT_GE(timings.m_Seconds[i], 0.0f);
	}
}

TEST_F(ParallelSortJobs, AFailedTakeRunsNothingAndGivesAllBack)
{
	CSort8	sort;
	// With a limit of 32, 100000 entries make a very deep tree, far more jobs than one page holds.
	sort.m_Input = RandomEntries<SEntry8>(100000, 11);
	std::vector<SEntry8>	scratch(sort.SortKeyCount() * 2);
	{
		// Leaves of at most ~64 elements need thousands of jobs: more pages
		// than the first, which can't be allocated.
		CScopedFailingAlloc	noPages(0, sizeof(CSort8::CJob) * CSort8::kJobsPerPage);
		EXPECT_EQ(sort.LaunchJobs(32, m_Jobs8, scratch.data(), nullptr), nullptr);
		EXPECT_GE(CScopedFailingAlloc::Failures(), 1u);
	}
	// Read without waiting: the jobs already taken must be back when LaunchJobs returns, not some
	// time later.
	EXPECT_EQ(m_Jobs8.FreeCount(), m_Jobs8.Capacity());
	// Leaves time for a job submitted by mistake to run and show up in the checks below.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_TRUE(sort.m_Fills.empty());
	EXPECT_EQ(sort.m_FinishedCalls, 0u);

	// The same sort launches once the jobs suffice, and the pool is reusable.
	PAsynchronousJob	finish = sort.LaunchJobs(2048, m_Jobs8, nullptr, nullptr);
	ASSERT_NE(finish, nullptr);
	RunAndWait(finish, m_Pool);
	EXPECT_TRUE(SamePermutation(sort.m_Input, sort.m_Output));
}

TEST_F(ParallelSortJobs, RepeatedLaunchesOnOneState)
{
	// Each launch frees the scratch the previous one allocated (leaks show in asan).
	CSort16	sort;
	for (u32 round = 0; round < 8; ++round)
	{
		// The sizes grow from 3000 to 13500, so scratch left from an earlier round would be too
		// small for the next.
		sort.m_Input = RandomEntries<SEntry16>(3000 + round * 1500, 100 + round);
		PAsynchronousJob	finish = sort.LaunchJobs(512, m_Jobs16, nullptr, nullptr);
		ASSERT_NE(finish, nullptr);
		RunAndWait(finish, m_Pool);
		// Drops the last reference to this round's finish job before the state is launched again.
		finish = nullptr;
		ASSERT_TRUE(KeysAscending(sort.m_Output));
		ASSERT_TRUE(SamePermutation(sort.m_Input, sort.m_Output));
		sort.m_Fills.clear();
	}
	EXPECT_EQ(sort.m_FinishedCalls, 8u);
}

TEST_F(ParallelSortJobs, EightThreadsSortThroughOneJobPool)
{
	// Each thread launches its own sorts (its own per-thread pages of the
	// shared pool) and waits on the workers; jobs are released on workers.
	std::atomic<u32>	failures{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 8; ++t)
	{
		threads.emplace_back([&, t] {
			for (u32 round = 0; round < 6; ++round)
			{
				// Lives on this thread's stack, so each round must wait for its jobs before it
				// ends.
				CSort16	sort;
				// Sizes go from 3000 to 6908 and differ between neighbouring threads, so that
				// trees of different shapes draw on the pool together.
				sort.m_Input = RandomEntries<SEntry16>(3000 + 977 * ((t + round) % 5), t * 100 + round);
				PAsynchronousJob	finish = sort.LaunchJobs(512, m_Jobs16, nullptr, nullptr);
				if (finish == nullptr)
				{
					// A failed launch leaves nothing to wait for, so the round is counted and
					// skipped.
					++failures;
					continue;
				}
				RunAndWait(finish, m_Pool);
				finish = nullptr;
				// Equal keys may change order across merges, so the check asks for ascending keys
				// and a complete permutation, not for the stable order.
				if (!KeysAscending(sort.m_Output) || !SamePermutation(sort.m_Input, sort.m_Output))
					++failures;
			}
		});
	}
	for (std::thread &thread : threads)
		thread.join();
	EXPECT_EQ(failures.load(), 0u);
}
