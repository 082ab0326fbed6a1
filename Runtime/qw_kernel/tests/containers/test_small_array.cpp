// TSmallArray: inline room, the heap bit of the count word, growth schedule,
// exact reservations back and forth, failure atomicity, copies, swaps and
// element lifetimes.
#include "kr_containers_small_array.h"
#include "containers_failing_alloc.h"

#include <gtest/gtest.h>

#include <string>

using namespace Flarewisp;

namespace
{
	// Holds a pointer to itself: a byte-wise move would leave it dangling.
	struct SSelfRef
	{
		// Each constructor adds one and the destructor takes one away, so a count back at zero
		// shows that constructions and destructions balance.
		static inline int	s_Live = 0;

		int			m_Value;
		SSelfRef	*m_Self;

		SSelfRef(int v = -1) : m_Value(v), m_Self(this) { ++s_Live; }
		// Copy and move both aim m_Self at the new object instead of taking the source's pointer,
		// so Sound() holds after a real construction and fails after a byte copy to another
		// address.
		SSelfRef(const SSelfRef &o) : m_Value(o.m_Value), m_Self(this) { ++s_Live; }
		SSelfRef(SSelfRef &&o) : m_Value(o.m_Value), m_Self(this) { ++s_Live; }
		SSelfRef	&operator=(const SSelfRef &o) { m_Value = o.m_Value; return *this; }
		~SSelfRef() { --s_Live; }
		bool		Sound() const { return m_Self == this; }
	};
	// The lifetime test below needs a type that the trait reports as not relocatable by bytes.
	static_assert(!TIsBitwiseRelocatable<SSelfRef>::value);

	template<typename A>
	std::vector<int>	Values(const A &a)
	{
		// Elements of either integer type become int, so one kind of literal can be compared with
		// them; the values must fit an int.
		std::vector<int>	v;
		for (u32 i = 0; i < a.Count(); ++i)
			v.push_back(int(a[i]));
		return v;
	}
}

TEST(SmallArray, StaysInlineUpToNThenMovesToTheHeap)
{
	TSmallArray<u32, 4>	a;
	EXPECT_EQ(a.Capacity(), 4u);
	const u32	*inlineData = a.Data();
	for (u32 i = 0; i < 4; ++i)
		ASSERT_EQ(a.PushBack(i * 10), i);
	EXPECT_FALSE(a.UsesHeap());
	// While the elements are inline the top bit is clear and the word equals the count; after the
	// fifth push it reads 0x80000000 + 5.
	EXPECT_EQ(a.RawCountWord(), 4u);
	EXPECT_EQ(a.Data(), inlineData);

	ASSERT_EQ(a.PushBack(40), 4u);
	EXPECT_TRUE(a.UsesHeap());
	EXPECT_EQ(a.RawCountWord(), 0x80000005u);
	EXPECT_EQ(a.Capacity(), 5u + 2u + 8u);			// N + N/2 + 8 for five needed
	EXPECT_NE(a.Data(), inlineData);
	EXPECT_EQ(Values(a), (std::vector<int>{ 0, 10, 20, 30, 40 }));

	// Growth goes on from the heap block.
	for (u32 i = 5; i < 16; ++i)
		ASSERT_EQ(a.PushBack(i * 10), i);
	// The block of 15 is full when i reaches 15; that push needs 16 places and gets 16 + 8 + 8 =
	// 32.
	EXPECT_EQ(a.Capacity(), 16u + 8u + 8u);
	for (u32 i = 0; i < 16; ++i)
		ASSERT_EQ(a[i], i * 10);
}

TEST(SmallArray, ReserveIsExactAndBringsElementsBackInline)
{
	TSmallArray<u64, 6>	a;
	ASSERT_TRUE(a.Reserve(3));
	EXPECT_FALSE(a.UsesHeap());
	// Ten exceeds the six inline places, and the block gets exactly ten, not the 10 + 5 + 8 = 23
	// that growth by pushing would give.
	ASSERT_TRUE(a.Reserve(10));
	EXPECT_TRUE(a.UsesHeap());
	EXPECT_EQ(a.Capacity(), 10u);
	for (u64 i = 0; i < 5; ++i)
		a.PushBack(i + 100);
	ASSERT_TRUE(a.Reserve(20));
	EXPECT_EQ(a.Capacity(), 20u);
	ASSERT_TRUE(a.Reserve(6));						// fits the inline room again
	EXPECT_FALSE(a.UsesHeap());
	EXPECT_EQ(a.RawCountWord(), 5u);
	EXPECT_EQ(Values(a), (std::vector<int>{ 100, 101, 102, 103, 104 }));

	// Never below the count.
	for (u64 i = 0; i < 4; ++i)
		a.PushBack(i);
	// Five elements plus four more make nine, so the request for two is raised to nine, which
	// still needs the heap.
	ASSERT_TRUE(a.Reserve(2));
	EXPECT_EQ(a.Capacity(), 9u);
	EXPECT_EQ(a.Count(), 9u);
}

TEST(SmallArray, FailedAllocationsLeaveTheArrayUnchanged)
{
	TSmallArray<u32, 4>	a;
	for (u32 i = 0; i < 4; ++i)
		a.PushBack(i);
	{
		// All four inline places are taken, so each call on a below has to allocate and must fail:
		// PushBack reports it by kInvalidIndex, the others by false.
		CScopedFailingAlloc	fail;
		EXPECT_EQ(a.PushBack(99), kInvalidIndex);
		EXPECT_FALSE(a.Grow(5));
		EXPECT_FALSE(a.Reserve(7));
		EXPECT_FALSE(a.Resize(9));
		TSmallArray<u32, 4>	big;
		EXPECT_TRUE(big.Reserve(4));				// inline: nothing to allocate
		EXPECT_FALSE(big.Reserve(5));
		EXPECT_TRUE(big.CopyFrom(TMemoryView<const u32>(a.Data(), 4)));		// four fit inline
		TSmallArray<u32, 2>	tight;
		EXPECT_FALSE(tight.CopyFrom(TMemoryView<const u32>(a.Data(), 4)));
		EXPECT_TRUE(tight.Empty());
	}
	EXPECT_FALSE(a.UsesHeap());
	EXPECT_EQ(Values(a), (std::vector<int>{ 0, 1, 2, 3 }));
	// Allocation works again here and gives a heap block, so the next failure tests reallocation
	// and not the first step out of the inline room.
	ASSERT_TRUE(a.Reserve(8));
	{
		CScopedFailingAlloc	fail;
		EXPECT_FALSE(a.Reserve(30));				// a failed reallocation keeps the block
	}
	EXPECT_EQ(a.Capacity(), 8u);
	EXPECT_EQ(Values(a), (std::vector<int>{ 0, 1, 2, 3 }));
}

TEST(SmallArray, CopySwapAndMoveAcrossStorageKinds)
{
	TSmallArray<u32, 3>	small, large;
	small.PushBack(1);
	small.PushBack(2);
	for (u32 i = 0; i < 7; ++i)
		large.PushBack(50 + i);
	ASSERT_TRUE(large.UsesHeap());

	// One side is on the heap and the other inline, so the storage kinds must change places along
	// with the elements.
	small.Swap(large);
	EXPECT_TRUE(small.UsesHeap());
	EXPECT_FALSE(large.UsesHeap());
	EXPECT_EQ(Values(small), (std::vector<int>{ 50, 51, 52, 53, 54, 55, 56 }));
	EXPECT_EQ(Values(large), (std::vector<int>{ 1, 2 }));

	TSmallArray<u32, 3>	copy;
	ASSERT_TRUE(copy.CopyFrom(small));
	EXPECT_EQ(Values(copy), Values(small));
	EXPECT_NE(copy.Data(), small.Data());
	ASSERT_TRUE(copy.CopyFrom(large));			// back to inline storage
	EXPECT_FALSE(copy.UsesHeap());
	EXPECT_EQ(Values(copy), (std::vector<int>{ 1, 2 }));

	TSmallArray<u32, 3>	moved(std::move(small));
	// The source must end empty and inline, which shows that it no longer claims the block.
	EXPECT_TRUE(small.Empty());
	EXPECT_FALSE(small.UsesHeap());
	EXPECT_EQ(moved.Count(), 7u);
	// The target already holds seven elements on the heap, and the assignment must replace them
	// all with the two inline ones.
	moved = std::move(large);
	EXPECT_EQ(Values(moved), (std::vector<int>{ 1, 2 }));
}

TEST(SmallArray, NonRelocatableElementsAreMovedByConstruction)
{
	ASSERT_EQ(SSelfRef::s_Live, 0);
	{
		TSmallArray<SSelfRef, 2>	a;
		// The third push outgrows the two inline places, so elements already stored must be
		// constructed anew in the heap block.
		for (int i = 0; i < 9; ++i)
			a.PushBack(SSelfRef(i));
		TSmallArray<SSelfRef, 2>	b;
		b.PushBack(SSelfRef(-5));
		a.Swap(b);
		ASSERT_EQ(a.Count(), 1u);
		EXPECT_TRUE(a[0].Sound());
		for (u32 i = 0; i < b.Count(); ++i)
			EXPECT_TRUE(b[i].Sound() && b[i].m_Value == int(i));
		// Shrinking the count comes first: Reserve never goes below it, so with nine elements the
		// array would stay on the heap.
		ASSERT_TRUE(b.Resize(2));
		ASSERT_TRUE(b.Reserve(2));					// back inline
		EXPECT_FALSE(b.UsesHeap());
		EXPECT_TRUE(b[0].Sound() && b[1].Sound() && b[1].m_Value == 1);
		b.PopBack();
		// One element is left in a and one in b; the temporaries and the elements cut off by
		// Resize and PopBack must be gone.
		EXPECT_EQ(SSelfRef::s_Live, 2);
	}
	EXPECT_EQ(SSelfRef::s_Live, 0);

	TSmallArray<std::string, 2>	s;
	for (int i = 0; i < 5; ++i)
		s.PushBack(std::string(40, char('a' + i)));
	EXPECT_EQ(s[4], std::string(40, 'e'));
	s.Clean();
	EXPECT_FALSE(s.UsesHeap());
	EXPECT_EQ(s.Count(), 0u);
}
