// TArray: growth schedule, failure atomicity, removals, element lifetimes.
#include "kr_containers_array.h"
#include "containers_failing_alloc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Records constructions and destructions; holds a pointer to itself, so a
	// byte-wise move would leave it pointing at the old storage.
	struct STracked
	{
		// Every destructor run appends here, including those of temporaries and of elements left
		// behind by a growth, so a test must clear the list right before the step whose order it
		// checks.
		static inline std::vector<int>	s_Destroyed;
		static inline int				s_Live = 0;

		int			m_Value;
		STracked	*m_Self;

		STracked(int v = -1) : m_Value(v), m_Self(this) { ++s_Live; }
		STracked(const STracked &o) : m_Value(o.m_Value), m_Self(this) { ++s_Live; }
		// A move leaves the source value intact, so the moved-from object still logs that value
		// when it is destroyed.
		STracked(STracked &&o) : m_Value(o.m_Value), m_Self(this) { ++s_Live; }
		// Assignment leaves m_Self and s_Live alone: the target keeps its address and no object is
		// born.
		STracked	&operator=(const STracked &o) { m_Value = o.m_Value; return *this; }
		STracked	&operator=(STracked &&o) { m_Value = o.m_Value; return *this; }
		~STracked() { --s_Live; s_Destroyed.push_back(m_Value); }
		bool		Sound() const { return m_Self == this; }
		bool		operator==(int v) const { return m_Value == v; }
	};
	static_assert(!TIsBitwiseRelocatable<STracked>::value);
}

// With N as the count needed after the append, the new capacity is N + N/2 + 8 in integer
// division. N = 1 gives 1 + 0 + 8 = 9, N = 10 gives 10 + 5 + 8 = 23, and N = 24 gives 24 + 12 + 8
// = 44.
TEST(Array, GrowsToNPlusHalfNPlusEight)
{
	TArray<u32>	array;
	std::vector<std::pair<u32, u32>>	growths;	// (count before the append, new capacity)
	u32	capacity = 0;
	for (u32 i = 0; i < 200; ++i)
	{
		ASSERT_EQ(array.PushBack(i * 3), i);
		if (array.Capacity() != capacity)
		{
			growths.emplace_back(i, array.Capacity());
			capacity = array.Capacity();
		}
	}
	const std::vector<std::pair<u32, u32>>	expected = { { 0, 9 }, { 9, 23 }, { 23, 44 }, { 44, 75 }, { 75, 122 }, { 122, 192 }, { 192, 297 } };
	EXPECT_EQ(growths, expected);
	for (u32 i = 0; i < 200; ++i)
		ASSERT_EQ(array[i], i * 3);
	EXPECT_EQ(array.Count(), 200u);
}

TEST(Array, FailedGrowthLeavesTheArrayUnchanged)
{
	TArray<u64>	array;
	// Nine elements fill the first capacity exactly, so each append below has to ask for storage
	// and meets the failing allocator.
	for (u32 i = 0; i < 9; ++i)
		array.PushBack(i);
	const u64	*data = array.Data();
	{
		CScopedFailingAlloc	fail;
		EXPECT_EQ(array.PushBack(99), kInvalidIndex);
		EXPECT_EQ(array.Emplace(u64(99)), kInvalidIndex);
		const u64	more[] = { 1, 2, 3 };
		EXPECT_EQ(array.PushBack(TMemoryView<const u64>(more, 3)), kInvalidIndex);
		EXPECT_EQ(array.Insert(0, 5), kInvalidIndex);
		EXPECT_FALSE(array.Reserve(100));
		EXPECT_FALSE(array.Resize(50));
		EXPECT_EQ(array.PushBackUninitialized(4), kInvalidIndex);
		// A non-zero count shows that allocations were really attempted and refused, so the
		// failures above did not all come from an earlier argument check.
		EXPECT_GT(CScopedFailingAlloc::Failures(), 0u);
	}
	EXPECT_EQ(array.Data(), data);
	EXPECT_EQ(array.Count(), 9u);
	EXPECT_EQ(array.Capacity(), 9u);
	for (u32 i = 0; i < 9; ++i)
		EXPECT_EQ(array[i], i);

	// A moved-in value stays with the caller when the append fails.
	TArray<std::string>	strings;
	{
		CScopedFailingAlloc	fail;
		// At 100 characters the text does not fit std::string's inline buffer; moving from it
		// would hand the buffer over, which the comparison below would notice.
		std::string	text(100, 'x');
		EXPECT_EQ(strings.PushBack(std::move(text)), kInvalidIndex);
		EXPECT_EQ(text, std::string(100, 'x'));
	}
	EXPECT_EQ(strings.Count(), 0u);
	EXPECT_EQ(strings.Data(), nullptr);
}

TEST(Array, CapacityThatDoesNotFit32BitsFails)
{
	TArray<u8>	array;
	// Cut to 32 bits, both 1 << 32 and 1 << 33 become 0, and a request for 0 would seem to
	// succeed. The size must be checked while it is still 64 bits wide.
	EXPECT_FALSE(array.Reserve(u64(1) << 32));
	EXPECT_FALSE(array.Resize(u64(1) << 33));
	EXPECT_EQ(array.Capacity(), 0u);
}

TEST(Array, RemovalsKeepOrOrderAsAsked)
{
	// Each case starts from 0 to 4. An ordered removal shifts the tail down, while an unordered
	// one puts the last element in the hole: removing index 0 gives 4, 1, 2, 3. At the last index
	// both agree. Index 5, one past the end, and kInvalidIndex must return false and change
	// nothing.
	struct { bool ordered; u32 index; std::vector<int> expected; bool removed; } const cases[] = {
		{ true, 0, { 1, 2, 3, 4 }, true },
		{ true, 2, { 0, 1, 3, 4 }, true },
		{ true, 4, { 0, 1, 2, 3 }, true },
		{ false, 0, { 4, 1, 2, 3 }, true },
		{ false, 1, { 0, 4, 2, 3 }, true },
		{ false, 4, { 0, 1, 2, 3 }, true },
		{ true, 5, { 0, 1, 2, 3, 4 }, false },
		{ false, kInvalidIndex, { 0, 1, 2, 3, 4 }, false },
	};
	for (const auto &c : cases)
	{
		TArray<int>	array;
		for (int i = 0; i < 5; ++i)
			array.PushBack(i);
		EXPECT_EQ(c.ordered ? array.Remove(c.index) : array.RemoveUnordered(c.index), c.removed);
		EXPECT_EQ(std::vector<int>(array.begin(), array.end()), c.expected) << (c.ordered ? "ordered " : "unordered ") << c.index;
	}
}

TEST(Array, ElementsLiveThroughGrowthInsertAndClear)
{
	STracked::s_Destroyed.clear();
	{
		TArray<STracked>	array;
		for (int i = 0; i < 30; ++i)
			ASSERT_EQ(array.Emplace(i), u32(i));
		// An insert position may equal the count: after this insert there are 31 elements, so
		// index 31 appends, while 40 is past the end and is refused.
		ASSERT_EQ(array.Insert(0, STracked(100)), 0u);
		ASSERT_EQ(array.Insert(31, STracked(101)), 31u);
		EXPECT_EQ(array.Insert(40, STracked(102)), kInvalidIndex);
		ASSERT_EQ(array.PushBack(array[5]), 32u);	// an element of the array itself
		for (const STracked &t : array)
			ASSERT_TRUE(t.Sound());
		EXPECT_EQ(array[0].m_Value, 100);
		EXPECT_EQ(array[1].m_Value, 0);
		EXPECT_EQ(array[31].m_Value, 101);
		EXPECT_EQ(array[32].m_Value, 4);
		// 30 emplaced, two inserted and one appended make 33. Temporaries, the refused element and
		// the old copies from growths must all be destroyed by now.
		EXPECT_EQ(STracked::s_Live, 33);

		STracked::s_Destroyed.clear();
		array.Clear();
		// The expected order is the array's content from the front: 100, then 0 to 29, then 101,
		// then the copied 4.
		std::vector<int>	order = { 100 };
		for (int i = 0; i < 30; ++i)
			order.push_back(i);
		order.push_back(101);
		order.push_back(4);
		EXPECT_EQ(STracked::s_Destroyed, order);	// first to last
		EXPECT_EQ(STracked::s_Live, 0);
		EXPECT_NE(array.Capacity(), 0u);			// Clear keeps the storage, Clean frees it
		array.Clean();
		EXPECT_EQ(array.Capacity(), 0u);
		EXPECT_EQ(array.Data(), nullptr);
	}
	// The array's destructor must not destroy the cleared elements again; a second round would
	// take the count below zero.
	EXPECT_EQ(STracked::s_Live, 0);
}

TEST(Array, RangeAppendsGrowByTheSharedRule)
{
	// Appending one element at a time through the range forms must not
	// reallocate at every append (objects linked one by one into a file do this).
	TArray<u32>	viaView;
	// PushBackUninitialized leaves the values unset, so this array is compared by index and
	// capacity alone and its elements are not read.
	TArray<u32>	viaUninitialized;
	u32			reallocsView = 0, reallocsUninit = 0;
	for (u32 i = 0; i < 1000; ++i)
	{
		const u32	cap0 = viaView.Capacity(), cap1 = viaUninitialized.Capacity();
		ASSERT_EQ(viaView.PushBack(TMemoryView<const u32>(&i, 1)), i);
		ASSERT_EQ(viaUninitialized.PushBackUninitialized(1), i);
		reallocsView += viaView.Capacity() != cap0;
		reallocsUninit += viaUninitialized.Capacity() != cap1;
	}
	EXPECT_EQ(viaView.Capacity(), viaUninitialized.Capacity());
	// Under the N + N/2 + 8 rule 1000 single appends take ten growths, the last to 1047. Growing
	// to the exact size would take 1000, so 20 separates the two clearly.
	EXPECT_LT(reallocsView, 20u);
	EXPECT_LT(reallocsUninit, 20u);
	// The first growth of an empty array follows the rule too: one element needs 9.
	TArray<u32>	one;
	const u32	v = 7;
	ASSERT_EQ(one.PushBack(TMemoryView<const u32>(&v, 1)), 0u);
	EXPECT_EQ(one.Capacity(), 9u);
}

TEST(Array, RangesResizeAndCopies)
{
	TArray<int>	array;
	// Eight elements leave one free slot of the first nine, so appending four more must reallocate
	// while the source view still points into the old storage.
	for (int i = 0; i < 8; ++i)
		array.PushBack(i);
	// Appending a view of the array itself, across a growth.
	ASSERT_EQ(array.PushBack(array.View().Slice(2, 4)), 8u);
	EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{ 0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5 }));

	// The count goes from 12 to 14, and the two new elements must read as zero, not as leftover
	// memory.
	ASSERT_TRUE(array.Resize(14));
	EXPECT_EQ(array[12], 0);
	EXPECT_EQ(array[13], 0);
	ASSERT_TRUE(array.Resize(3));
	EXPECT_EQ(array.Count(), 3u);
	EXPECT_EQ(array.IndexOf(2), 2u);
	// The 7 was cut off by the shrink to three elements; the search must stop at the count, not at
	// the capacity.
	EXPECT_EQ(array.IndexOf(7), kInvalidIndex);

	TArray<int>	copy;
	ASSERT_TRUE(copy.Copy(array));
	EXPECT_EQ(std::vector<int>(copy.begin(), copy.end()), (std::vector<int>{ 0, 1, 2 }));
	ASSERT_TRUE(copy.Compact());
	EXPECT_EQ(copy.Capacity(), 3u);

	TArray<int>	moved(std::move(copy));
	// The moved-from array is read on purpose: it must be empty with a null pointer, since the
	// storage now belongs to the other array.
	EXPECT_EQ(copy.Count(), 0u);
	EXPECT_EQ(copy.Data(), nullptr);
	EXPECT_EQ(moved.Count(), 3u);
}

TEST(Array, ControllerAlignmentRaisesTheStorageAlignment)
{
	// Default: max(alignof(T), 8); a controller asking 16 gets 16 for bytes too.
	TArray<u8>									plain;
	TArray<u8, TArrayStaticController<16u>>	aligned;
	for (u32 round = 0; round < 8; ++round)
	{
		ASSERT_NE(plain.PushBack(u8(round)), kInvalidIndex);
		ASSERT_NE(aligned.PushBack(u8(round)), kInvalidIndex);
		EXPECT_EQ(reinterpret_cast<ureg>(plain.Data()) % 8, 0u);
		EXPECT_EQ(reinterpret_cast<ureg>(aligned.Data()) % 16, 0u);
	}
	// This request goes far beyond the eight bytes stored, so it moves them to a new block, which
	// must keep the 16-byte alignment and the contents.
	ASSERT_TRUE(aligned.Reserve(1000));
	EXPECT_EQ(reinterpret_cast<ureg>(aligned.Data()) % 16, 0u);
	EXPECT_EQ(aligned[7], 7);
}

TEST(MemoryViews, SlicesClampAndStridesStepOverRecords)
{
	int	values[10] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	const TMemoryView<int>	view(values);
	// A slice is cut to what remains: first 8 with count 5 yields the 2 elements left. Starting at
	// the end, 10, yields an empty view, and kInvalidIndex as the count means everything from
	// first on, here 8 elements.
	struct { u32 first, count, expectedFirst, expectedCount; } const cases[] = {
		{ 0, 10, 0, 10 }, { 3, 4, 3, 4 }, { 8, 5, 8, 2 }, { 10, 1, 0, 0 }, { 2, kInvalidIndex, 2, 8 },
	};
	for (const auto &c : cases)
	{
		const TMemoryView<int>	s = view.Slice(c.first, c.count);
		EXPECT_EQ(s.Count(), c.expectedCount) << c.first << "+" << c.count;
		if (c.expectedCount != 0)
		{
			EXPECT_EQ(s[0], int(c.expectedFirst));
		}
	}
	// A null pointer overrides the count given with it, so the view is empty and loops over it do
	// nothing.
	EXPECT_EQ(TMemoryView<int>(nullptr, 5).Count(), 0u);
	EXPECT_EQ(view.IndexOf(7), 7u);
	EXPECT_EQ(view.IndexOf(70), kInvalidIndex);

	struct SVertex { float x, y, z; u32 color; };
	SVertex	vertices[4] = { { 0, 0, 0, 10 }, { 1, 0, 0, 11 }, { 0, 1, 0, 12 }, { 0, 0, 1, 13 } };
	// The stride is in bytes from one record to the next, not from the end of one field. It
	// exceeds the size of a u32, hence the view is not contiguous.
	TStridedMemoryView<u32>	colors(&vertices[0].color, 4, sizeof(SVertex));
	EXPECT_FALSE(colors.Contiguous());
	for (u32 i = 0; i < colors.Count(); ++i)
		EXPECT_EQ(colors[i], 10 + i);
	colors[2] = 99;
	EXPECT_EQ(vertices[2].color, 99u);
	const TStridedMemoryView<const float>	ys(&vertices[0].y, 4, sizeof(SVertex));
	EXPECT_EQ(ys[2], 1.0f);
}
