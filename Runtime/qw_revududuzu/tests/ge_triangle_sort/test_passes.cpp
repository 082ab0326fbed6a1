/*
 * Takes the sorter from page data to finished indices and checks that the elements come out back
 * to front. SWriteFixture feeds the write step alone with ready-made entries, while SRandomBatch
 * sets up random pages and remembers the reference key of each element. RunInto runs any of the
 * sort calls and translates the written indices back into keys, so that the serial, job-based and
 * synchronous runs can be compared with each other and with a plainly sorted key list.
 */
#include "sort_test_util.h"
#include "qw_test_env.h"

#include "kr_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace Flarewisp;
using namespace SortTest;

namespace
{
	// The pattern starts with 0, so the first of every six indices is the element's first vertex.
	// Write and RunInto rely on this to recognise elements.
	const u32	kQuad[6] = { 0, 1, 2, 0, 2, 3 };

	// A sorter over one page of n drawn elements, for the write step.
	struct SWriteFixture
	{
		SPages				m_Pages;
		CTriangleSorter		m_Sorter;
		std::vector<u32>	m_Out;

		SWriteFixture(u32 n, u32 capacity)
		{
			m_Pages.AddPage(std::vector<CFloat3>(n), std::vector<float>(n), {});
			m_Pages.Point(m_Sorter);
			m_Sorter.m_ElementCount = n;
			m_Sorter.m_IndexPattern = TMemoryView<const u32>(kQuad, 6);
			m_Sorter.m_IndexCapacity = capacity;
			// Six more slots than the sorter is told about keep their marker, which ends the loop
			// in Write; an element written past the capacity would appear in its result.
			m_Out.assign(capacity + 6, 0xEEEE);
			m_Sorter.m_Indices32 = TMemoryView<u32>(m_Out.data(), capacity);
		}

		// Entries with values 0, 4, 8, ... in key order; returns the first vertex of
		// each element written.
		std::vector<u32>	Write()
		{
			SAligned<SSortEntry>	sorted(m_Sorter.m_ElementCount);
			for (u32 i = 0; i < m_Sorter.m_ElementCount; ++i)
				sorted[i] = SSortEntry{ 100 + i, 4 * i };
			m_Sorter._WriteIndices(sorted.Data());
			std::vector<u32>	firsts;
			for (u32 k = 0; k + 6 <= m_Out.size() && m_Out[k] != 0xEEEE; k += 6)
			{
				for (u32 j = 0; j < 6; ++j)
					EXPECT_EQ(m_Out[k + j], m_Out[k] + kQuad[j]);
				firsts.push_back(m_Out[k]);
			}
			return firsts;
		}
	};
}

TEST(TriangleSortPasses, WriteStepWindow)
{
	// h = 2 of 5, n - h odd: the window starts one early, entries 2 and 3.
	SWriteFixture	five(5, 12);
	// 12 / 6 = 2 elements fit, and (5 - 2) & ~1 = 2 is the first entry taken. Entries 2 and 3
	// carry vertices 8 and 12, and entry 4, the nearest, is left out.
	EXPECT_EQ(five.Write(), (std::vector<u32>{ 8, 12 }));
	EXPECT_EQ(five.m_Out[12], 0xEEEEu);
	SWriteFixture	four(4, 12);
	EXPECT_EQ(four.Write(), (std::vector<u32>{ 8, 12 }));		// the two nearest
	SWriteFixture	all(4, 30);
	EXPECT_EQ(all.Write(), (std::vector<u32>{ 0, 4, 8, 12 }));

	// A capacity of 30 has room for five elements, so in this case and the two after it an empty
	// result comes from the missing pattern, the mode or the missing pages, not from lack of
	// space.
	SWriteFixture	empty(4, 30);
	empty.m_Sorter.m_IndexPattern = TMemoryView<const u32>();
	EXPECT_TRUE(empty.Write().empty());
	SWriteFixture	pointMode(4, 30);
	pointMode.m_Sorter.m_Mode = CTriangleSorter::PointsNoIndices;
	EXPECT_TRUE(pointMode.Write().empty());
	SWriteFixture	noPages(4, 30);
	noPages.m_Sorter.m_PageDrawnCounts = TStridedMemoryView<const u32>();
	EXPECT_TRUE(noPages.Write().empty());
}

TEST(TriangleSortPasses, SortIndicesWithoutPagesWritesNothing)
{
	CTriangleSorter		sorter;
	std::vector<u32>	out(60, 0xEEEE);
	sorter.m_ElementCount = 10;
	sorter.m_IndexPattern = TMemoryView<const u32>(kQuad, 6);
	sorter.m_IndexCapacity = 60;
	sorter.m_Indices32 = TMemoryView<u32>(out.data(), 60);
	// Null makes the sorter use its own scratch memory; the second call passes a buffer, and
	// neither may touch the output.
	sorter.SortIndices(nullptr);
	SAligned<SSortEntry>	scratch(20);
	sorter.SortIndices(scratch.Data());
	for (u32 v : out)
		ASSERT_EQ(v, 0xEEEEu);
}

namespace
{
	struct SRandomBatch
	{
		SPages				m_Pages;
		std::vector<u32>	m_Indirection;
		std::vector<u32>	m_Keys;			// per element, the reference key
		std::map<u32, u32>	m_KeyOfVertex;	// first vertex -> key (invalid entries: 0)
		u32					m_N = 0;

		// Call this once per batch, since m_Keys is appended to and not cleared first.
		void	Setup(CTriangleSorter &s, std::mt19937 &rng, u32 mode, u32 source, u32 format)
		{
			m_Pages.Random(rng, 1 + rng() % 8, 1 + rng() % 700);
			m_N = m_Pages.ElementCount();
			m_Pages.Point(s);
			s.m_Mode = mode;
			s.m_KeySource = source;
			s.m_IndexFormat = format;
			s.m_ViewPosition = CFloat3(float(s32(rng() % 200) - 100), 3.5f, -7.25f);
			s.m_ElementCount = m_N;
			s.m_IndexPattern = TMemoryView<const u32>(kQuad, 6);
			s.m_VerticesPerElement = 4;
			const u32	invalid = source == CTriangleSorter::Positions ? SortKeys::kInvalidPosition : SortKeys::kInvalidSortValue;
			std::vector<u32>	order(m_N);
			for (u32 i = 0; i < m_N; ++i)
				order[i] = i;
			std::shuffle(order.begin(), order.end(), rng);
			m_Indirection.resize(m_N);
			for (u32 e = 0; e < m_N; ++e)
			{
				const u32	key = ReferenceKey(m_Pages, e, source, s.m_ViewPosition);
				if (mode == CTriangleSorter::Elements)
				{
					m_Keys.push_back(key);
					m_KeyOfVertex[4 * e] = key;
					continue;
				}
				// First vertices from 4 on (0 marks an invalid entry), some invalid.
				const bool	valid = rng() % 20 != 0;
				// With 10 elements the limit is 44: valid entries are multiples of 4 from 4 to 40,
				// each used at most once, and invalid ones are 44 to 46, at or just past the
				// limit.
				m_Indirection[e] = valid ? 4 * (order[e] + 1) : 4 * (m_N + 1) + u32(rng() % 3);
				m_Keys.push_back(valid ? key : invalid);
				if (valid)
					m_KeyOfVertex[m_Indirection[e]] = key;
			}
			// Invalid entries are written with vertex 0, which no valid entry uses here, so 0 can
			// stand for the invalid key.
			if (mode != CTriangleSorter::Elements)
				m_KeyOfVertex[0] = invalid;
			s.m_VertexCount = 4 * (m_N + 1);
			// The sorter gets a view of this vector, so the batch has to stay alive and unchanged
			// while the sorter runs.
			s.m_Indirection = TMemoryView<const u32>(m_Indirection.data(), m_N);
		}
	};

	// Runs a filled sorter into a fresh output; returns the keys of the elements
	// written, in output order, after checking each element repeats the pattern.
	template<typename _Run>
	std::vector<u32>	RunInto(CTriangleSorter &s, const SRandomBatch &batch, std::vector<u32> &firsts, _Run &&run)
	{
		const u32	capacity = s.m_IndexCapacity;
		std::vector<u32>	out32(capacity + 8, 0xEEEEEEEEu);
		std::vector<u16>	out16(capacity + 8, 0xEEEE);
		// Both widths are connected, and m_IndexFormat decides which one is read back. They are
		// local to this function, so run must not return before all writing is done.
		s.m_Indices32 = TMemoryView<u32>(out32.data(), capacity);
		s.m_Indices16 = TMemoryView<u16>(out16.data(), capacity);
		run();
		const u32	h = std::min(batch.m_N, capacity / 6);
		std::vector<u32>	keys;
		firsts.clear();
		for (u32 k = 0; k < h; ++k)
		{
			const u32	first = s.m_IndexFormat == CTriangleSorter::U32 ? out32[6 * k] : out16[6 * k];
			for (u32 j = 0; j < 6; ++j)
			{
				const u32	index = s.m_IndexFormat == CTriangleSorter::U32 ? out32[6 * k + j] : out16[6 * k + j];
				EXPECT_EQ(index, first + kQuad[j]);
			}
			const auto	it = batch.m_KeyOfVertex.find(first);
			EXPECT_NE(it, batch.m_KeyOfVertex.end()) << first;
			keys.push_back(it != batch.m_KeyOfVertex.end() ? it->second : 0);
			firsts.push_back(first);
		}
		// The slot after the last whole element keeps its marker even inside the capacity: a
		// capacity of 20 holds three elements, and slot 18 stays untouched.
		EXPECT_EQ(s.m_IndexFormat == CTriangleSorter::U32 ? out32[6 * h] : out16[6 * h], s.m_IndexFormat == CTriangleSorter::U32 ? 0xEEEEEEEEu : 0xEEEEu);
		return keys;
	}
}

TEST(TriangleSortPasses, SeededBatchesSerialAndParallelGiveOneBackToFrontOrder)
{
	Threads::PAbstractPool	pool = Scheduler::DefaultPool();
	ASSERT_NE(pool, nullptr);
	CTriangleSorterParallel::CJobPool	jobs;
	ASSERT_TRUE(jobs.Setup());
	std::mt19937	rng(1729);
	for (u32 round = 0; round < 24; ++round)
	{
		// Mode, key source and index format change every 1, 2 and 4 rounds, so 24 rounds go
		// through the eight combinations three times.
		const u32	mode = round % 2 == 0 ? CTriangleSorter::Elements : CTriangleSorter::Indirection;
		const u32	source = (round / 2) % 2 == 0 ? CTriangleSorter::Positions : CTriangleSorter::SortValues;
		const u32	format = (round / 4) % 2 == 0 ? CTriangleSorter::U32 : CTriangleSorter::U16;
		CTriangleSorterParallel	sorter;
		SRandomBatch			batch;
		batch.Setup(sorter, rng, mode, source, format);
		const u32	n = batch.m_N;
		if (n == 0)
			continue;
		// Every third round has room for everything. The others draw from 0 to 6 * n + 6, which
		// runs from no room at all to one element more than needed.
		sorter.m_IndexCapacity = round % 3 == 0 ? 6 * n : u32(rng() % (6 * n + 7));

		// The keys the window should hold: the sorted reference keys from (n - h) & ~1.
		std::vector<u32>	sortedKeys = batch.m_Keys;
		std::sort(sortedKeys.begin(), sortedKeys.end());
		const u32	h = std::min(n, sorter.m_IndexCapacity / 6);
		// With n = 7 and h = 4 the window starts at 3 & ~1 = 2 and holds sorted keys 2 to 5,
		// leaving out the nearest element.
		const std::vector<u32>	expected(sortedKeys.begin() + ((n - h) & ~1u), sortedKeys.begin() + ((n - h) & ~1u) + h);

		std::vector<u32>	serialFirsts, parallelFirsts;
		const std::vector<u32>	serial = RunInto(sorter, batch, serialFirsts, [&] { sorter.SortIndices(nullptr); });
		EXPECT_EQ(serial, expected) << round;
		const std::vector<u32>	parallel = RunInto(sorter, batch, parallelFirsts, [&] {
			PAsynchronousJob	finish = sorter.LaunchJobs(64, jobs, nullptr, nullptr, pool);
			// On failure this leaves only the lambda; RunInto then reads back untouched markers
			// and reports them.
			ASSERT_NE(finish, nullptr);
			// The job has to be finished here, because RunInto reads its buffers as soon as the
			// lambda returns.
			RunAndWait(finish, pool);
		});
		// Keys are compared, not vertices, so elements with equal keys may come out in a different
		// order in the two runs.
		EXPECT_EQ(parallel, serial) << round;
		const std::vector<u32>	sync = RunInto(sorter, batch, parallelFirsts, [&] { sorter.SortSync(nullptr); });
		EXPECT_EQ(sync, serial) << round;

		// A smaller capacity drops elements, and invalid indirection entries share vertex 0, so
		// only full runs in this mode must show each element once.
		if (h == n && mode == CTriangleSorter::Elements)
		{
			// Every drawn element exactly once.
			std::sort(serialFirsts.begin(), serialFirsts.end());
			for (u32 e = 0; e < n; ++e)
				ASSERT_EQ(serialFirsts[e], 4 * e) << round;
		}
	}
}

TEST(TriangleSortPasses, CallerScratchAndOwnScratchAgree)
{
	std::mt19937	rng(44);
	CTriangleSorter	sorter;
	SRandomBatch	batch;
	batch.Setup(sorter, rng, CTriangleSorter::Elements, CTriangleSorter::Positions, CTriangleSorter::U32);
	sorter.m_IndexCapacity = 6 * batch.m_N;
	std::vector<u32>	a, b;
	const std::vector<u32>	own = RunInto(sorter, batch, a, [&] { sorter.SortIndices(nullptr); });
	SAligned<u8>	scratch(CTriangleSorter::KeyBufferSize(batch.m_N));
	const std::vector<u32>	given = RunInto(sorter, batch, b, [&] { sorter.SortIndices(scratch.Data()); });
	EXPECT_EQ(own, given);
	// Both runs are serial, so the first vertices must match as well, including the order of
	// elements with equal keys.
	EXPECT_EQ(a, b);
}

TEST(TriangleSortPasses, PolicyKeyCount)
{
	CTriangleSorter_Parallel_Policy	policy;
	policy.m_ElementCount = 7;
	EXPECT_EQ(policy.SortKeyCount(), 8u);
	policy.m_Mode = CTriangleSorter::PointsNoIndices;
	policy.m_IndexCapacity = 30;					// even(15) + even(10)
	EXPECT_EQ(policy.SortKeyCount(), 16u + 10u);
	policy.m_IndexCapacity = 3;
	// Capacity 3 gives even(1) + even(1) = 4 keys, fewer than the 8 that seven elements need, so
	// the larger number is used.
	EXPECT_EQ(policy.SortKeyCount(), 8u);			// never below the elements
}

TEST(TriangleSortPasses, TubeElementsThroughTheSerialRun)
{
	// Two tube elements of two quads: element order by particle distance, quad
	// order inside each element by quad-centre distance.
	SPages	pages;
	pages.AddPage({ CFloat3(1.0f, 0.0f, 0.0f), CFloat3(6.0f, 0.0f, 0.0f) }, { 0.0f, 0.0f }, {});
	// Vertex 8 with eight vertices per element is element 1, so its quad centres start at 16.
	const u32				indirection[2] = { 0, 8 };
	const u32				pattern[12] = { 0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4 };
	std::vector<CFloat4>	centers(32, CFloat4(0.0f));
	centers[0] = CFloat4(1.0f, 0.0f, 0.0f, 0.0f);		// element 0 (vertices 0..7): quad 1 farther
	centers[1] = CFloat4(2.0f, 0.0f, 0.0f, 0.0f);
	centers[16] = CFloat4(8.0f, 0.0f, 0.0f, 0.0f);		// element 1 (vertices 8..15): quad 0 farther
	centers[17] = CFloat4(5.0f, 0.0f, 0.0f, 0.0f);
	for (u32 format : { u32(CTriangleSorter::U32), u32(CTriangleSorter::U16) })
	{
		CTriangleSorter	sorter;
		pages.Point(sorter);
		sorter.m_Mode = CTriangleSorter::IndirectionTubeQuads;
		sorter.m_IndexFormat = format;
		sorter.m_ElementCount = 2;
		sorter.m_VertexCount = 16;
		sorter.m_VerticesPerElement = 8;
		sorter.m_Indirection = TMemoryView<const u32>(indirection, 2);
		sorter.m_IndexPattern = TMemoryView<const u32>(pattern, 12);
		sorter.m_TubeQuadCenters = TMemoryView<const CFloat4>(centers.data(), 32);
		sorter.m_IndexCapacity = 24;
		std::vector<u32>	out32(24, 0);
		std::vector<u16>	out16(24, 0);
		sorter.m_Indices32 = TMemoryView<u32>(out32.data(), 24);
		sorter.m_Indices16 = TMemoryView<u16>(out16.data(), 24);
		sorter.SortIndices(nullptr);
		// The particle at 6 is farther than the one at 1, so vertices 8 to 15 come first. Inside
		// it the quad at 8 precedes the one at 5; in the other element the quad at 2 precedes the
		// one at 1, so 4 to 7 come before 0 to 3.
		const std::vector<u32>	expected = { 8, 9, 10, 10, 11, 8, 12, 13, 14, 14, 15, 12, 4, 5, 6, 6, 7, 4, 0, 1, 2, 2, 3, 0 };
		if (format == CTriangleSorter::U32)
			EXPECT_EQ(out32, expected);
		else
			EXPECT_EQ(out16, std::vector<u16>(expected.begin(), expected.end()));
	}
}
