/*
 * Covers the storage behind probability sampling: a one-dimensional cumulative function with its
 * own buffer, a search tree of cumulative weight intervals, and an in-place array scale. The
 * function tests follow buffer, count, capacity, total and state through setup, growth, moving and
 * swapping. The tree tests check small cases by value and a large one by its ordering rules. The
 * scale test requires equal bits for aligned and unaligned data, and watches a per-thread counter.
 */
#include "mt_probability_storage.h"
#include "kr_profiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace Flarewisp;

TEST(ProbabilityFunctionTest, UniformSetupAndClear)
{
	CProbabilityFunction1D	pdf;
	EXPECT_EQ(pdf.Data(), nullptr);
	EXPECT_EQ(pdf.State(), 1u);
	EXPECT_EQ(pdf.Extra(), 0u);
	// Zero bins are refused, and the object stays empty with no buffer allocated.
	EXPECT_FALSE(pdf.SetupUniform(0, 2.0f));
	EXPECT_EQ(pdf.Data(), nullptr);
	EXPECT_EQ(pdf.Count(), 0u);

	ASSERT_TRUE(pdf.SetupUniform(4, 2.0f));
	// Four bins need five boundaries, rising by 1/4 from 0 to 1. The total is kept apart: 4 bins *
	// 2 = 8.
	const float	expected[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
	ASSERT_EQ(pdf.Count(), 5u);
	EXPECT_EQ(pdf.Capacity(), 5u);		// exact on first allocation
	EXPECT_EQ(reinterpret_cast<ureg>(pdf.Data()) % 16, 0u);
	for (u32 i = 0; i < 5; ++i)
		EXPECT_EQ(pdf.Data()[i], expected[i]);
	EXPECT_EQ(pdf.Total(), 8.0f);

	// A non-default state is set so that the next setup can be seen to reset it to 1.
	pdf.SetState(7);
	ASSERT_TRUE(pdf.SetupUniform(3, 1.0f));	// reuses and grows
	EXPECT_EQ(pdf.State(), 1u);
	EXPECT_EQ(pdf.Count(), 4u);
	EXPECT_EQ(pdf.Data()[1], 1.0f / 3.0f);
	EXPECT_EQ(pdf.Data()[3], 1.0f);
	EXPECT_EQ(pdf.Total(), 3.0f);
	ASSERT_TRUE(pdf.SetupUniform(10, 1.0f));
	// Ten bins need 11 entries and only 5 are held. Unlike the first allocation, growth leaves
	// room to spare, 24 entries in all.
	EXPECT_EQ(pdf.Capacity(), 11u + 5u + 8u);
	// Written as the reciprocal times the index, because 7.0f / 10.0f could round differently and
	// the comparison is exact.
	EXPECT_EQ(pdf.Data()[7], (1.0f / 10.0f) * 7.0f);

	pdf.Clear();
	EXPECT_EQ(pdf.Data(), nullptr);
	EXPECT_EQ(pdf.Count(), 0u);
	EXPECT_EQ(pdf.Capacity(), 0u);
	EXPECT_EQ(pdf.Total(), 0.0f);
}

TEST(ProbabilityFunctionTest, MoveFromAndSwapBuffer)
{
	CProbabilityFunction1D	source;
	ASSERT_TRUE(source.SetupUniform(4, 2.0f));
	source.SetState(5);
	const float	*sourceData = source.Data();
	CProbabilityFunction1D	dest;
	ASSERT_TRUE(dest.SetupUniform(2, 1.0f));
	// The buffer changes hands without copying, as the equal pointer shows, and the source returns
	// to its initial state.
	dest.MoveFrom(source);
	EXPECT_EQ(dest.Data(), sourceData);
	EXPECT_EQ(dest.Count(), 5u);
	EXPECT_EQ(dest.Total(), 8.0f);
	EXPECT_EQ(dest.State(), 5u);
	EXPECT_EQ(dest.Data()[2], 0.5f);
	EXPECT_EQ(source.Data(), nullptr);
	EXPECT_EQ(source.Count(), 0u);
	EXPECT_EQ(source.Total(), 0.0f);
	EXPECT_EQ(source.State(), 1u);

	CProbabilityFunction1D	other;
	ASSERT_TRUE(other.SetupUniform(8, 1.0f));
	const float	*otherData = other.Data();
	const float	*destData = dest.Data();
	// dest takes the other's buffer and count, with state and total from the arguments. The other
	// keeps dest's old buffer and its capacity of 5 but counts 0 entries, so the storage can be
	// reused.
	dest.SwapBuffer(other, 3, 42.0f);
	EXPECT_EQ(dest.Data(), otherData);
	EXPECT_EQ(dest.Count(), 9u);
	EXPECT_EQ(dest.State(), 3u);
	EXPECT_EQ(dest.Total(), 42.0f);
	EXPECT_EQ(other.Data(), destData);
	EXPECT_EQ(other.Count(), 0u);
	EXPECT_EQ(other.Capacity(), 5u);
}

TEST(CumulativeRangeTreeTest, InOrderIntervals)
{
	struct SCase
	{
		std::vector<float>	m_Weights;		// breadth-first
		std::vector<float>	m_Ranges;		// start, end per node
		float				m_Total;
	};
	// Node i has children 2i + 1 and 2i + 2, and weights accumulate in order. For 1, 2, 3 the left
	// child comes first with [0, 2), then the root with [2, 3), then the right child with [3, 6);
	// the results are stored by node, root first.
	const SCase	cases[] =
	{
		{ {}, {}, 0.0f },
		{ { 5.0f }, { 0.0f, 5.0f }, 5.0f },
		{ { 1.0f, 2.0f, 3.0f }, { 2.0f, 3.0f, 0.0f, 2.0f, 3.0f, 6.0f }, 6.0f },
		{ { 1.0f, 1.0f, 1.0f, 1.0f }, { 2.0f, 3.0f, 1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 1.0f }, 4.0f },
		// In-order 3, 1, 4, 0, 2; node 4 has weight 0: an empty interval.
		{ { 1.0f, 2.0f, 4.0f, 8.0f, 0.0f }, { 10.0f, 11.0f, 8.0f, 10.0f, 11.0f, 15.0f, 0.0f, 8.0f, 10.0f, 10.0f }, 15.0f },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Weights.size());
		TArray<SWeightedElement>	source;
		for (u32 i = 0; i < c.m_Weights.size(); ++i)
			ASSERT_NE(source.PushBack(SWeightedElement{ 100 + i, c.m_Weights[i] }), kInvalidIndex);
		// Two floats per node, preset to -1, so an entry that was never written cannot pass for a
		// valid bound.
		TArray<float>	ranges;
		for (u32 i = 0; i < 2 * c.m_Weights.size(); ++i)
			ASSERT_NE(ranges.PushBack(-1.0f), kInvalidIndex);
		float	total = 0.0f;
		BuildCumulativeRangeTree(source, ranges, 0, 0, &total);
		EXPECT_EQ(total, c.m_Total);
		for (u32 i = 0; i < c.m_Ranges.size(); ++i)
			EXPECT_EQ(ranges[i], c.m_Ranges[i]) << "float " << i;
	}
}

// A larger tree: the intervals tile [0, total) and every subtree lies on the
// correct side of its root.
TEST(CumulativeRangeTreeTest, SearchTreeProperty)
{
	constexpr u32	n = 1000;
	std::vector<SWeightedElement>	source(n);
	// Weights are whole numbers from 0 to 12, so the float sums stay exact and the total can be
	// compared with ==. The zeros produce empty intervals.
	for (u32 i = 0; i < n; ++i)
		source[i] = SWeightedElement{ i, float((i * 7919u) % 13u) };
	std::vector<float>	ranges(2 * n, -1.0f);
	float	total = 0.0f;
	BuildCumulativeRangeTree(source.data(), n, ranges.data(), 0, 0, &total);
	for (u32 i = 0; i < n; ++i)
	{
		EXPECT_LE(ranges[2 * i], ranges[2 * i + 1]);
		const u32	left = 2 * i + 1, right = 2 * i + 2;
		if (left < n)
		{
			// Everything left of a node comes earlier in order, so the left child must end no
			// later than its parent starts; the right child mirrors this.
			EXPECT_LE(ranges[2 * left + 1], ranges[2 * i]);
		}
		if (right < n)
		{
			EXPECT_GE(ranges[2 * right], ranges[2 * i + 1]);
		}
	}
	float	largestEnd = 0.0f;
	for (u32 i = 0; i < n; ++i)
		largestEnd = std::max(largestEnd, ranges[2 * i + 1]);
	EXPECT_EQ(largestEnd, total);
}

TEST(ScaleFloatArrayTest, SameBitsAlignedOrNot)
{
	alignas(16) float	aligned[12];
	alignas(16) float	buffer[16];
	for (u32 count : { 0u, 1u, 2u, 3u, 5u, 7u, 11u })
	{
		SCOPED_TRACE(count);
		// One float past a 16-byte boundary, so the data is never 16-byte aligned.
		float	*unaligned = buffer + 1;
		for (u32 i = 0; i < count; ++i)
			aligned[i] = unaligned[i] = 1.1f * float(i) - 3.7f + 1e-3f * float(i * i);
		Profiler::SStats	*counters = Profiler::ThreadCounters();
		const u32	before = counters->m_Counter0;
		ScaleFloatArray(aligned, count, 0.3f);
		EXPECT_EQ(counters->m_Counter0, before);
		ScaleFloatArray(unaligned, count, 0.3f);
		// The counter rises by one for each unaligned call, even with a count of 0, and stays put
		// for aligned ones.
		EXPECT_EQ(counters->m_Counter0, before + 1);
		for (u32 i = 0; i < count; ++i)
		{
			// The input is computed again because both arrays were scaled in place.
			const float	x = 1.1f * float(i) - 3.7f + 1e-3f * float(i * i);
			EXPECT_EQ(memcmp(&aligned[i], &unaligned[i], 4), 0) << i;
			EXPECT_EQ(aligned[i], x * 0.3f) << i;
		}
	}
}
