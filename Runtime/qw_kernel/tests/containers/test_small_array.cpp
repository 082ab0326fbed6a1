#include "kr_containers_small_array.h"
#include "containers_failing_alloc.h"

#include <gtest/gtest.h>

using namespace Flarewisp;

TEST(SmallArray, StaysInlineThenMovesToTheHeapKeepingOrder)
{
	TSmallArray<u64, 3>	a;
	EXPECT_EQ(a.Capacity(), 3u);
	for (u64 i = 0; i < 3; ++i)
		EXPECT_EQ(a.PushBack(i * 10), u32(i));
	EXPECT_FALSE(a.IsOnHeap());
	EXPECT_EQ(a.CountWord(), 3u);
	EXPECT_EQ(a.PushBack(30), 3u);			// the fourth leaves the inline area
	EXPECT_TRUE(a.IsOnHeap());
	EXPECT_EQ(a.CountWord(), 0x80000004u);
	EXPECT_EQ(a.Capacity(), 4u + 2u + 8u);
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(a[i], u64(i) * 10);
	a.RemoveAt(1);
	ASSERT_EQ(a.Count(), 3u);
	EXPECT_EQ(a[1], 20u);
	a.Clean();
	EXPECT_FALSE(a.IsOnHeap());
	EXPECT_EQ(a.Count(), 0u);
}

TEST(SmallArray, CopyMoveSwapAndReserve)
{
	TSmallArray<u32, 2>	a, b;
	for (u32 i = 0; i < 5; ++i)
		a.PushBack(i);
	b.PushBack(77);
	ASSERT_TRUE(b.CopyFrom(a));
	ASSERT_EQ(b.Count(), 5u);
	EXPECT_EQ(b[4], 4u);
	TSmallArray<u32, 2>	c(std::move(b));
	EXPECT_EQ(b.Count(), 0u);
	EXPECT_EQ(c.Count(), 5u);
	TSmallArray<u32, 2>	d;
	d.PushBack(9);
	d.Swap(c);
	EXPECT_EQ(c.Count(), 1u);
	EXPECT_EQ(c[0], 9u);
	EXPECT_EQ(d.Count(), 5u);
	EXPECT_TRUE(d.IsOnHeap());
	TSmallArray<u32, 2>	e;
	ASSERT_TRUE(e.Reserve(2));
	EXPECT_FALSE(e.IsOnHeap());
	ASSERT_TRUE(e.Reserve(7));
	EXPECT_EQ(e.Capacity(), 7u);
	ASSERT_TRUE(e.Resize(3));
	EXPECT_EQ(e[2], 0u);
}

TEST(SmallArray, FailedGrowthLeavesTheArrayUnchanged)
{
	TSmallArray<u64, 3>	a;
	for (u64 i = 0; i < 3; ++i)
		a.PushBack(i);
	{
		CScopedFailingAlloc	fail;
		EXPECT_EQ(a.PushBack(3), kInvalidIndex);
		EXPECT_FALSE(a.Reserve(10));
		TSmallArray<u64, 3>	big;
		EXPECT_TRUE(big.CopyFrom(a));		// fits inline: nothing to allocate
	}
	EXPECT_FALSE(a.IsOnHeap());
	ASSERT_EQ(a.Count(), 3u);
	EXPECT_EQ(a[2], 2u);
}
