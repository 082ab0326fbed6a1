/*
 * Checks the sort keys, the layout of the key buffers and the sort itself. Keys are compared as
 * unsigned numbers in ascending order, so the encodings have to turn float order into integer
 * order. RunSort sorts a copy of its input and guards the end of the output; Ascending and
 * IsPermutationOf then show together that the result is in order and that no entry was lost or
 * doubled. The sizes are picked to reach the different sorting paths.
 */
#include "sort_test_util.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Flarewisp;
using namespace SortTest;

TEST(TriangleSortKeys, Encodings)
{
	const CFloat3	view(1.0f, 2.0f, 3.0f);
	// The squared distance is 1, whose float bits are 0x3F800000. Complementing the bits reverses
	// the order, so larger distances get smaller keys.
	const u32	near = SortKeys::FromPosition(CFloat3(2.0f, 2.0f, 3.0f), view);
	const u32	far = SortKeys::FromPosition(CFloat3(1.0f, 4.0f, 3.0f), view);
	EXPECT_EQ(near, ~0x3F800000u);
	EXPECT_LT(far, near);										// the farther one is drawn first
	// Infinity is 0x7F800000 and its complement 0x807FFFFF, so an infinite distance still keeps
	// the top bit set.
	EXPECT_EQ(SortKeys::FromSquaredDistance(__builtin_inff()), 0x807FFFFFu);
	EXPECT_EQ(SortKeys::FromSquaredDistance(0.0f), 0xFFFFFFFFu);

	EXPECT_LT(SortKeys::FromSortValue(-1.0f), SortKeys::FromSortValue(3.0f));
	EXPECT_LT(SortKeys::FromSortValue(-3.0f), SortKeys::FromSortValue(-1.0f));
	// Minus infinity is 0xFF800000, and its complement is 0x007FFFFF. Zero just gains the top bit,
	// which puts negative values below it.
	EXPECT_EQ(SortKeys::FromSortValue(-__builtin_inff()), 0x007FFFFFu);
	EXPECT_EQ(SortKeys::FromSortValue(0.0f), 0x80000000u);
	// A filler sorts before every position key and ties with -inf.
	EXPECT_LT(SortKeys::kFiller, SortKeys::kInvalidPosition);
	EXPECT_EQ(SortKeys::kFiller, SortKeys::FromSortValue(-__builtin_inff()));
}

TEST(TriangleSortKeys, BufferSizesAndViews)
{
	EXPECT_EQ(CTriangleSorter::KeyBufferSize(3), 64u);
	EXPECT_EQ(CTriangleSorter::KeyBufferSize(0), 0u);
	// The 56 bytes are 24 for the copy of 6 indices plus twice the 16 bytes of triangle keys.
	EXPECT_EQ(CTriangleSorter::ScratchBufferSize(6), 56u);
	EXPECT_EQ(CTriangleSorter::TriangleCopySize(6), 24u);
	EXPECT_EQ(CTriangleSorter::TriangleKeysSize(6), 16u);
	alignas(16) u8	buffer[256];
	EXPECT_EQ(reinterpret_cast<u8*>(CTriangleSorter::ElementKeysView(buffer, 3, 1).Data()), buffer + 32);
	EXPECT_EQ(CTriangleSorter::ElementKeysView(buffer, 3, 1).Count(), 3u);
	// 7 indices hold 2 whole triangles, so the second array starts after 2 entries of 8 bytes and
	// the odd index is ignored.
	EXPECT_EQ(reinterpret_cast<u8*>(CTriangleSorter::TriangleKeysView(buffer, 7, 1).Data()), buffer + 16);
	EXPECT_EQ(CTriangleSorter::TriangleKeysView(buffer, 7, 1).Count(), 2u);
	// Three triangles need 24 bytes of keys per array. The copy starting at 64 and not 48 shows
	// each array rounded up to 32.
	EXPECT_EQ(reinterpret_cast<u8*>(CTriangleSorter::TriangleCopyView16(buffer, 9).Data()), buffer + 64);
	EXPECT_EQ(CTriangleSorter::TriangleCopyView32(buffer, 9).Count(), 9u);
}

namespace
{
	// Sorts a copy, so the caller can still compare with the input. One marker entry past n
	// catches an overrun and is removed before returning.
	std::vector<SSortEntry>	RunSort(const std::vector<SSortEntry> &input)
	{
		std::vector<SSortEntry>	source = input;
		std::vector<SSortEntry>	output(input.size() + 1, SSortEntry{ 0xDEAD, 0xBEEF });
		CTriangleSorter::Sort(source.data(), output.data(), u32(input.size()));
		EXPECT_EQ(output[input.size()].m_Key, 0xDEADu);			// nothing past n
		output.pop_back();
		return output;
	}

	bool	Ascending(const std::vector<SSortEntry> &v)
	{
		return std::is_sorted(v.begin(), v.end(), [](const SSortEntry &a, const SSortEntry &b) { return a.m_Key < b.m_Key; });
	}

	// Puts both lists in one total order, by key and then value, before comparing. They must have
	// equal lengths, since b is read for as many entries as a has.
	bool	IsPermutationOf(const std::vector<SSortEntry> &a, const std::vector<SSortEntry> &b)
	{
		auto	less = [](const SSortEntry &x, const SSortEntry &y) { return x.m_Key != y.m_Key ? x.m_Key < y.m_Key : x.m_Value < y.m_Value; };
		std::vector<SSortEntry>	x = a, y = b;
		std::sort(x.begin(), x.end(), less);
		std::sort(y.begin(), y.end(), less);
		return std::equal(x.begin(), x.end(), y.begin(), [](const SSortEntry &p, const SSortEntry &q) { return p.m_Key == q.m_Key && p.m_Value == q.m_Value; });
	}
}

TEST(TriangleSortSort, BothPathsGiveOneKeyOrder)
{
	// Sizes around the selection / quick / radix boundaries, key spreads from
	// all-distinct to a handful, and orders that stress the partition.
	std::mt19937	rng(29);
	const u32	sizes[] = { 2, 3, 12, 13, 14, 50, 108, 109, 110, 111, 500, 5000 };
	const u32	spreads[] = { 0xFFFFFFFFu, 7, 1 };
	for (u32 n : sizes)
	{
		for (u32 spread : spreads)
		{
			for (u32 order = 0; order < 4; ++order)
			{
				std::vector<SSortEntry>	input(n);
				for (u32 i = 0; i < n; ++i)
				{
					// The full spread is handled apart because spread + 1 would wrap to 0 and the
					// remainder would divide by zero. A spread of 7 gives 8 different keys. Orders
					// 1 to 3 replace the key and so ignore the spread.
					u32	key = spread == 0xFFFFFFFFu ? u32(rng()) : u32(rng() % (spread + 1));
					if (order == 1)
						key = i;
					else if (order == 2)
						key = n - i;
					else if (order == 3)
						key = (i & 1) != 0 ? 0x80000000u + i : i;	// top bit set: unsigned order
					// The value is the source index, which makes each entry unique even when keys
					// repeat.
					input[i] = SSortEntry{ key, i };
				}
				const std::vector<SSortEntry>	output = RunSort(input);
				ASSERT_TRUE(Ascending(output)) << n << " " << spread << " " << order;
				ASSERT_TRUE(IsPermutationOf(input, output)) << n << " " << spread << " " << order;
			}
		}
	}
}

TEST(TriangleSortSort, EqualKeysAndTinyInputs)
{
	std::vector<SSortEntry>	same(100);
	for (u32 i = 0; i < 100; ++i)
		same[i] = SSortEntry{ 9, i };
	EXPECT_TRUE(IsPermutationOf(same, RunSort(same)));		// quick sort: some permutation

	std::vector<SSortEntry>	many(300);
	for (u32 i = 0; i < 300; ++i)
		many[i] = SSortEntry{ 9, i };
	const std::vector<SSortEntry>	stable = RunSort(many);		// radix sort: source order
	for (u32 i = 0; i < 300; ++i)
		ASSERT_EQ(stable[i].m_Value, i);

	// With no entries, RunSort still checks that the marker at index 0 is untouched.
	EXPECT_TRUE(RunSort({}).empty());
	const std::vector<SSortEntry>	one = RunSort({ SSortEntry{ 5, 6 } });
	ASSERT_EQ(one.size(), 1u);
	EXPECT_EQ(one[0].m_Key, 5u);
	EXPECT_EQ(one[0].m_Value, 6u);
}

TEST(TriangleSortSort, QuickSortOnLargeRangesStaysBounded)
{
	// The quick sort is only handed 109 entries, but its stack is guarded:
	// large adversarial inputs still come out sorted.
	for (u32 pattern = 0; pattern < 3; ++pattern)
	{
		std::vector<SSortEntry>	v(20000);
		for (u32 i = 0; i < v.size(); ++i)
		{
			// Ascending, descending and scattered keys. The unsigned product wraps by definition,
			// and the shift leaves 25 bits.
			const u32	key = pattern == 0 ? i : pattern == 1 ? u32(v.size()) - i : ((i * 2654435761u) >> 7);
			v[i] = SSortEntry{ key, i };
		}
		const std::vector<SSortEntry>	input = v;
		// Sorts in place, hence the copy taken before. The bounds are signed and the last one is
		// inclusive.
		CTriangleSorter::_QuickSort(v.data(), 0, s32(v.size() - 1));
		ASSERT_TRUE(Ascending(v)) << pattern;
		ASSERT_TRUE(IsPermutationOf(input, v)) << pattern;
	}
}
