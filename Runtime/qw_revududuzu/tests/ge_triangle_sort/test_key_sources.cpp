/*
 * Checks how the sorter turns pages of particles into entries: which slot an element number leads
 * to, which key its position or sort value gives, and which vertex it carries. Each test builds
 * its pages in SPages, points a sorter at them and calls Fill over a range, then compares the keys
 * with those of the scalar functions. Vertex limits, missing pages and wider strides are covered
 * as well, and the last test widens floats to entries inside one buffer.
 */
#include "sort_test_util.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace SortTest;

namespace
{
	std::vector<CFloat3>	Line(u32 count, float start = 1.0f)
	{
		std::vector<CFloat3>	p(count);
		for (u32 i = 0; i < count; ++i)
			p[i] = CFloat3(start + float(i), 0.5f * float(i), -0.25f * float(i));
		return p;
	}

	std::vector<float>	Values(u32 count, float start = -3.0f)
	{
		std::vector<float>	v(count);
		for (u32 i = 0; i < count; ++i)
			v[i] = start + 0.75f * float(i);
		return v;
	}

	// One marked entry follows the range; its key must survive the call, and it is dropped so that
	// callers get exactly count entries. The other entries start with the same marker, so one that
	// was not filled is recognisable.
	std::vector<SSortEntry>	Fill(const CTriangleSorter &sorter, u32 start, u32 count)
	{
		std::vector<SSortEntry>	out(count + 1, SSortEntry{ 0xDEAD, 0xBEEF });
		sorter._FillElements(start, count, out.data());
		EXPECT_EQ(out[count].m_Key, 0xDEADu);
		out.pop_back();
		return out;
	}
}

TEST(TriangleSortKeySources, LocateElement)
{
	SPages	pages;
	// The mask draws slots 0, 2 and 5, so this page of six slots holds three elements.
	pages.AddPage(Line(6), Values(6), { 1, 0, 1, 0, 0, 1 });
	CTriangleSorter	sorter;
	pages.Point(sorter);
	const CTriangleSorter::SElementLocation	l1 = sorter.LocateElement(1);
	EXPECT_EQ(l1.m_Page, 0u);
	EXPECT_EQ(l1.m_Slot, 1u);		// the slot after the first drawn one
	EXPECT_EQ(l1.m_Offset, 1u);
	EXPECT_EQ(sorter.LocateElement(0).m_Slot, 0u);
	// A location gives the slot from which to go on looking, not the drawn slot itself. Element 2
	// is drawn at slot 5, but its search starts at 3, right after element 1's slot 2.
	EXPECT_EQ(sorter.LocateElement(2).m_Slot, 3u);

	SPages	two;
	two.AddPage(Line(4), Values(4), {});
	two.AddPage(Line(3), Values(3), {});
	two.Point(sorter);
	// An empty mask means a fully drawn page, so the first page takes elements 0 to 3 and element
	// 5 is number 5 - 4 = 1 of the second.
	const CTriangleSorter::SElementLocation	l5 = sorter.LocateElement(5);
	EXPECT_EQ(l5.m_Page, 1u);
	EXPECT_EQ(l5.m_Slot, 1u);
	EXPECT_EQ(l5.m_Offset, 1u);
	// Element 7 is one past the last, as 4 + 3 = 7; it gives the page count as its page, with slot
	// and offset 0.
	const CTriangleSorter::SElementLocation	l7 = sorter.LocateElement(7);
	EXPECT_EQ(l7.m_Page, 2u);
	EXPECT_EQ(l7.m_Slot, 0u);
	EXPECT_EQ(l7.m_Offset, 0u);
}

TEST(TriangleSortKeySources, MaskedSlotsAndEqualKeysForMaskedAndFullPages)
{
	const std::vector<CFloat3>	positions = Line(6);
	SPages	pages;
	pages.AddPage(positions, Values(6), { 1, 0, 1, 0, 0, 1 });
	// This page holds just the positions that the first one draws, so elements 3 to 5 must repeat
	// the keys of elements 0 to 2 while their values go on counting.
	pages.AddPage({ positions[0], positions[2], positions[5] }, Values(3), {});
	CTriangleSorter	sorter;
	pages.Point(sorter);
	sorter.m_ViewPosition = CFloat3(0.5f, -1.0f, 2.0f);
	sorter.m_VerticesPerElement = 4;
	sorter.m_VertexCount = 1000;
	const std::vector<SSortEntry>	e = Fill(sorter, 0, 6);
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_EQ(e[i].m_Key, SortKeys::FromPosition(positions[i == 0 ? 0 : i == 1 ? 2 : 5], sorter.m_ViewPosition)) << i;
		EXPECT_EQ(e[i].m_Key, e[i + 3].m_Key) << i;		// masked page == fully drawn page
		EXPECT_EQ(e[i].m_Value, i * 4);
		EXPECT_EQ(e[i + 3].m_Value, (i + 3) * 4);
	}
	// A range that starts inside the masked page.
	const std::vector<SSortEntry>	tail = Fill(sorter, 1, 3);
	// The range covers elements 1 to 3: the last two of the masked page, then the first of the
	// full one.
	EXPECT_EQ(tail[0].m_Key, e[1].m_Key);
	EXPECT_EQ(tail[1].m_Key, e[2].m_Key);
	EXPECT_EQ(tail[2].m_Key, e[3].m_Key);
}

TEST(TriangleSortKeySources, VertexLimitMakesFillers)
{
	SPages	pages;
	pages.AddPage(Line(5), Values(5), {});
	CTriangleSorter	sorter;
	pages.Point(sorter);
	sorter.m_VerticesPerElement = 4;
	// Ten vertices hold two whole elements of four. Element 2 would need vertices 8 to 11, so it
	// and those after it become fillers with value 0.
	sorter.m_VertexCount = 10;
	const std::vector<SSortEntry>	e = Fill(sorter, 0, 5);
	EXPECT_EQ(e[0].m_Value, 0u);
	EXPECT_EQ(e[1].m_Value, 4u);
	for (u32 i = 2; i < 5; ++i)
	{
		EXPECT_EQ(e[i].m_Key, SortKeys::kFiller) << i;
		EXPECT_EQ(e[i].m_Value, 0u) << i;
	}
	EXPECT_EQ(Fill(sorter, 3, 2)[0].m_Key, SortKeys::kFiller);	// starts past the limit
}

TEST(TriangleSortKeySources, IndirectionLimitAndWalksPastThePages)
{
	SPages	pages;
	pages.AddPage(Line(3), Values(3), {});
	CTriangleSorter	sorter;
	pages.Point(sorter);
	sorter.m_Mode = CTriangleSorter::Indirection;
	sorter.m_VertexCount = 12;
	// Entry 1 equals the vertex count and is therefore invalid, as valid vertices lie below 12.
	// The two zeros at the end would be valid vertices; those entries are invalid only because the
	// pages hold three elements.
	const u32	indirection[] = { 8, 12, 4, 0, 0 };
	sorter.m_Indirection = TMemoryView<const u32>(indirection, 5);
	for (u32 source : { u32(CTriangleSorter::Positions), u32(CTriangleSorter::SortValues) })
	{
		sorter.m_KeySource = source;
		const u32	invalid = source == CTriangleSorter::Positions ? SortKeys::kInvalidPosition : SortKeys::kInvalidSortValue;
		const std::vector<SSortEntry>	e = Fill(sorter, 0, 5);	// two elements more than the pages hold
		EXPECT_EQ(e[0].m_Value, 8u);
		EXPECT_EQ(e[0].m_Key, ReferenceKey(pages, 0, source, sorter.m_ViewPosition));
		EXPECT_EQ(e[1].m_Key, invalid);		// equal to the vertex count
		EXPECT_EQ(e[1].m_Value, 0u);
		EXPECT_EQ(e[2].m_Value, 4u);
		EXPECT_EQ(e[3].m_Key, invalid);
		EXPECT_EQ(e[4].m_Key, invalid);
	}
	sorter.m_Mode = CTriangleSorter::Elements;
	sorter.m_VerticesPerElement = 1;
	// Walking past the pages gives a filler in this mode, not the invalid key. Element 4 lies
	// below the vertex limit of 12, so the limit is not the cause.
	EXPECT_EQ(Fill(sorter, 2, 3)[2].m_Key, SortKeys::kFiller);
}

TEST(TriangleSortKeySources, NothingToFillFromGivesFillers)
{
	SPages	pages;
	pages.AddPage(Line(3), Values(3), {});
	CTriangleSorter	sorter;
	sorter.m_VerticesPerElement = 1;
	sorter.m_VertexCount = 100;
	for (const std::vector<SSortEntry> &e : { Fill(sorter, 0, 3) })		// no pages at all
		for (const SSortEntry &entry : e)
			EXPECT_EQ(entry.m_Key, SortKeys::kFiller);
	pages.Point(sorter);
	sorter.m_KeySource = 3;
	for (const SSortEntry &entry : Fill(sorter, 0, 3))
		EXPECT_EQ(entry.m_Key, SortKeys::kFiller);
	// The key source goes back to a working one, so the fillers below come from the mode alone.
	sorter.m_KeySource = CTriangleSorter::Positions;
	sorter.m_Mode = CTriangleSorter::PointsNoIndices;
	for (const SSortEntry &entry : Fill(sorter, 0, 3))
		EXPECT_EQ(entry.m_Key, SortKeys::kFiller);
}

TEST(TriangleSortKeySources, UncommonStridesEqualPackedOnesWithOneNotePerSite)
{
	const std::vector<CFloat3>	positions = Line(11);
	const std::vector<float>	values = Values(11);
	SPages	packed, wide;
	// The last two arguments are the strides: 12 and 4 bytes are tightly packed, while the 16 and
	// 8 used for the other sorter leave gaps. Both hold equal data, so their keys must be equal.
	packed.AddPage(positions, values, {}, 12, 4);
	wide.AddPage(positions, values, {}, 16, 8);
	CTriangleSorter	a, b;
	packed.Point(a);
	wide.Point(b);
	for (CTriangleSorter *s : { &a, &b })
	{
		s->m_VerticesPerElement = 1;
		s->m_VertexCount = 100;
		s->m_ViewPosition = CFloat3(3.0f, 1.0f, -2.0f);
	}
	SNotes::Clear();
	const u32	slowBefore = SlowPaths();
	for (u32 source : { u32(CTriangleSorter::Positions), u32(CTriangleSorter::SortValues) })
	{
		a.m_KeySource = source;
		b.m_KeySource = source;
		// Three rounds use the wider strides again and again, yet each kind of note may be
		// recorded only once.
		for (u32 round = 0; round < 3; ++round)
		{
			const std::vector<SSortEntry>	ka = Fill(a, 0, 11);
			const std::vector<SSortEntry>	kb = Fill(b, 0, 11);
			for (u32 i = 0; i < 11; ++i)
			{
				ASSERT_EQ(ka[i].m_Key, kb[i].m_Key) << source << " " << i;
				ASSERT_EQ(ka[i].m_Key, ReferenceKey(packed, i, source, a.m_ViewPosition)) << source << " " << i;
			}
		}
	}
	EXPECT_EQ(SNotes::Count("Render sort: input positions have uncommon stride"), 1u);
	EXPECT_EQ(SNotes::Count("Render sort: input sort-values have uncommon stride"), 1u);
	EXPECT_EQ(SlowPaths(), slowBefore);		// these notes count no slow path
}

TEST(TriangleSortKeySources, SharedValuesAndSeededPagesMatchTheScalarKeys)
{
	std::mt19937	rng(2029);
	for (u32 round = 0; round < 20; ++round)
	{
		SPages	pages;
		pages.Random(rng, 1 + rng() % 6, 40);
		CTriangleSorter	sorter;
		pages.Point(sorter);
		sorter.m_ViewPosition = CFloat3(float(rng() % 7), -2.5f, 1.25f);
		sorter.m_VerticesPerElement = 3;
		const u32	n = pages.ElementCount();
		// There is room for every element's three vertices, so no fillers are expected and each
		// key can be compared with the reference.
		sorter.m_VertexCount = n * 3;
		for (u32 source : { u32(CTriangleSorter::Positions), u32(CTriangleSorter::SortValues) })
		{
			sorter.m_KeySource = source;
			// Whole range and a few sub-ranges, which cut runs inside pages.
			for (u32 cut = 0; cut < 4; ++cut)
			{
				const u32	start = cut == 0 || n == 0 ? 0 : u32(rng() % n);
				// The + 1 lets the count run from 0 up to everything that is left: with n = 10 and
				// start = 7 it is 0 to 3.
				const u32	count = cut == 0 ? n : u32(rng() % (n - start + 1));
				const std::vector<SSortEntry>	e = Fill(sorter, start, count);
				for (u32 i = 0; i < count; ++i)
				{
					ASSERT_EQ(e[i].m_Key, ReferenceKey(pages, start + i, source, sorter.m_ViewPosition)) << round << " " << start + i;
					ASSERT_EQ(e[i].m_Value, (start + i) * 3);
				}
			}
		}
	}
}

TEST(TriangleSortKeySources, WideningInPlaceFromTheUpperHalf)
{
	for (u32 c : { 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 13u })
	{
		std::vector<SSortEntry>	entries(c);
		std::vector<float>		values(c);
		for (u32 i = 0; i < c; ++i)
			values[i] = float(s32(i * 37 % 11) - 5) * 1.5f;
		// An entry takes 8 bytes and a float 4, so c floats fit in the upper half. With c = 5 they
		// fill bytes 16 to 35 of 40. Source and destination overlap, so a float must be read
		// before an entry is written over it.
		float	*upper = reinterpret_cast<float*>(entries.data() + c / 2);
		memcpy(upper, values.data(), c * sizeof(float));
		CTriangleSorter::_WidenSortValues(TMemoryView<SSortEntry>(entries.data(), c), upper, 10, 3);
		for (u32 i = 0; i < c; ++i)
		{
			ASSERT_EQ(entries[i].m_Key, SortKeys::FromSortValue(values[i])) << c << " " << i;
			ASSERT_EQ(entries[i].m_Value, 10 + 3 * i);
		}
		const u32	indirection[13] = { 0, 50, 2, 3, 99, 5, 6, 7, 8, 9, 10, 11, 12 };
		// The first widening wrote over the floats, so they have to be put back before the second
		// one.
		memcpy(upper, values.data(), c * sizeof(float));
		CTriangleSorter::_WidenSortValuesIndirect(TMemoryView<SSortEntry>(entries.data(), c), upper, indirection, 50);
		for (u32 i = 0; i < c; ++i)
		{
			// With the limit at 50, the entries holding 50 and 99 are invalid: they get the
			// invalid key and value 0 whatever their float is.
			const bool	valid = indirection[i] < 50;
			ASSERT_EQ(entries[i].m_Key, valid ? SortKeys::FromSortValue(values[i]) : SortKeys::kInvalidSortValue) << c << " " << i;
			ASSERT_EQ(entries[i].m_Value, valid ? indirection[i] : 0u);
		}
	}
}
