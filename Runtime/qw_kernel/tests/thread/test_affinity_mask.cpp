/*
 * Compares CGenericAffinityMask, a set of processor numbers, with a std::set that receives the
 * same changes. ExpectMatches looks at count, bounds and membership after each step, so an error
 * shows at the operation that caused it. The other tests cover whole-word writes, copying,
 * combining, equality between masks of different storage size, and the trip through the system's
 * bit set.
 */
#include "kr_threads.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

using namespace Flarewisp;

namespace
{
	// The reference: a std::set of the same processors.
	void	ExpectMatches(const CGenericAffinityMask &mask, const std::set<u32> &ref)
	{
		EXPECT_EQ(mask.Count(), ref.size());
		// An empty mask reports 0xFFFF as first and 0 as last, so first is above last.
		EXPECT_EQ(mask.First(), ref.empty() ? 0xFFFFu : *ref.begin());
		EXPECT_EQ(mask.Last(), ref.empty() ? 0u : *ref.rbegin());
		// Membership is probed up to 319. Larger numbers, such as 1023 in the last test, are
		// checked through the count and the bounds.
		for (u32 c = 0; c < 320; ++c)
			EXPECT_EQ(mask.Contains(c), ref.count(c) != 0) << "processor " << c;
	}

	struct SMaskOp
	{
		bool	m_Add;
		u32		m_Processor;
	};
}

TEST(AffinityMask, AddAndRemoveKeepCountAndBounds)
{
	// Removing the first, the last and the only member; duplicates; growth to the heap.
	const SMaskOp	ops[] =
	{
		{ true, 5 }, { true, 5 }, { true, 2 }, { true, 9 }, { false, 2 }, { false, 9 }, { false, 5 },
		{ false, 5 }, { true, 0 }, { true, 95 }, { true, 96 }, { true, 300 }, { false, 300 }, { true, 31 },
		{ false, 0 }, { true, 32 }, { false, 96 },
	};
	CGenericAffinityMask	mask;
	std::set<u32>			ref;
	ExpectMatches(mask, ref);
	for (const SMaskOp &op : ops)
	{
		SCOPED_TRACE(testing::Message() << (op.m_Add ? "add " : "remove ") << op.m_Processor);
		if (op.m_Add)
		{
			// Adding a processor twice also succeeds and must not raise the count.
			EXPECT_TRUE(mask.AddProcessor(op.m_Processor));
			ref.insert(op.m_Processor);
		}
		else
		{
			mask.RemoveProcessor(op.m_Processor);
			ref.erase(op.m_Processor);
		}
		ExpectMatches(mask, ref);
	}
	mask.Clear();
	ExpectMatches(mask, {});
}

TEST(AffinityMask, SetWordCopyAndCombine)
{
	CGenericAffinityMask	a;
	// A word covers 32 processors, so bit b of word w is processor 32 * w + b; 4 * 32 + 4 = 132
	// below.
	EXPECT_TRUE(a.SetWord(1, 0x80000001u));			// processors 32 and 63
	EXPECT_TRUE(a.SetWord(4, 0x00000010u));			// processor 132, on the heap
	ExpectMatches(a, { 32, 63, 132 });
	// Writing zero removes 32 and 63 together and moves the first processor up to 132.
	EXPECT_TRUE(a.SetWord(1, 0));
	ExpectMatches(a, { 132 });

	CGenericAffinityMask	b(a);
	ExpectMatches(b, { 132 });
	EXPECT_TRUE(b == a);
	b.AddProcessor(7);
	EXPECT_FALSE(b == a);

	CGenericAffinityMask	c;
	c.AddProcessor(7);
	c.AddProcessor(8);
	c |= b;
	ExpectMatches(c, { 7, 8, 132 });
	CGenericAffinityMask	d;
	d.AddProcessor(8);
	d.AddProcessor(132);
	c &= d;
	ExpectMatches(c, { 8, 132 });
	CGenericAffinityMask	small;
	small.AddProcessor(8);
	c &= small;										// words the other lacks are cleared
	ExpectMatches(c, { 8 });

	// The target still holds 132, which the assignment must remove.
	a = c;
	ExpectMatches(a, { 8 });
}

TEST(AffinityMask, EqualityIgnoresStorageSize)
{
	CGenericAffinityMask	inlineMask;
	CGenericAffinityMask	heapMask;
	// Adding 200 makes the storage grow and removing it leaves an empty mask, so comparison has to
	// treat words that one side lacks as zero.
	heapMask.AddProcessor(200);
	heapMask.RemoveProcessor(200);
	for (u32 c : { 1u, 4u, 70u })
	{
		inlineMask.AddProcessor(c);
		heapMask.AddProcessor(c);
	}
	EXPECT_TRUE(inlineMask == heapMask);
	EXPECT_TRUE(heapMask == inlineMask);
}

TEST(AffinityMask, SystemSetRoundTrip)
{
	CGenericAffinityMask	mask;
	for (u32 c : { 0u, 33u, 64u, 511u, 1023u })
		mask.AddProcessor(c);
	mask.AddProcessor(1500);						// beyond what the system calls can name
	u64	bits[CGenericAffinityMask::SystemSetSize / 64];
	// Processor c goes to bit c % 64 of word c / 64, so 511 is bit 63 of word 7. 1500 is left out
	// and does not come back.
	mask.ToSystemSet(bits);
	EXPECT_EQ(bits[0], (u64(1) << 0) | (u64(1) << 33));
	EXPECT_EQ(bits[1], u64(1));
	EXPECT_EQ(bits[7], u64(1) << 63);
	EXPECT_EQ(bits[15], u64(1) << 63);
	CGenericAffinityMask	back;
	EXPECT_TRUE(back.FromSystemSet(bits));
	ExpectMatches(back, { 0, 33, 64, 511, 1023 });
}
