/*
 * Checks index expansion, which turns a list of sorted entries, each holding a base vertex, into
 * an index stream by adding a repeating pattern to every base. Expand runs the function under test
 * into a guarded buffer, and Reference builds the same stream with a plain element loop to compare
 * against. Other tests follow the slow-path notes and counter, the tube variant that also orders
 * the quads inside an element by distance, and the step that multiplies particle entries into
 * triangle entries.
 */
#include "sort_test_util.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace SortTest;

namespace
{
	// The key is 0 throughout and the order is the one given, so the expected output depends on
	// the values alone.
	std::vector<SSortEntry>	Entries(const std::vector<u32> &values)
	{
		std::vector<SSortEntry>	e;
		for (u32 v : values)
			e.push_back(SSortEntry{ 0, v });
		return e;
	}

	// A one-index pattern emits the entry's value as it is and does not add the pattern's number:
	// value 7 with pattern { 3 } gives 7, not 10. Longer patterns are added, so value 4 with { 0,
	// 1, 2 } gives 4, 5, 6.
	template<typename _Index>
	std::vector<_Index>	Reference(const std::vector<u32> &pattern, const std::vector<SSortEntry> &entries)
	{
		std::vector<_Index>	out;
		for (const SSortEntry &e : entries)
		{
			if (pattern.size() == 1)
				out.push_back(_Index(e.m_Value));
			else
				for (u32 p : pattern)
					out.push_back(_Index(e.m_Value + p));
		}
		return out;
	}

	// Expands into an output `offsetBytes` past a 16-byte boundary; checks the
	// guard past the end and returns the indices.
	template<typename _Index>
	std::vector<_Index>	Expand(const std::vector<u32> &pattern, const std::vector<SSortEntry> &entries, size_t offsetBytes)
	{
		const size_t		count = pattern.size() * entries.size();
		// Eight spare elements follow the expected indices and must still hold the buffer's 0xCD
		// fill after the call.
		SAligned<_Index>	out(count + 8, offsetBytes);
		ExpandIndices<_Index>(TMemoryView<const u32>(pattern.data(), u32(pattern.size())), entries.data(), out.Data(), u32(entries.size()));
		const u8	*guard = reinterpret_cast<const u8*>(out.Data() + count);
		// The guard is compared byte by byte, 32 bytes for u32 and 16 for u16, so an overrun of
		// part of an element shows too.
		for (u32 i = 0; i < 8 * sizeof(_Index); ++i)
			EXPECT_EQ(guard[i], 0xCD) << "write past the end";
		return std::vector<_Index>(out.Data(), out.Data() + count);
	}

	// Gives numbers from 0 to 8 in mixed order, so a path that assumes a rising or quad-like
	// pattern fails. With c = 6 and seed 1 the result is 1, 8, 6, 4, 2, 0.
	std::vector<u32>	Pattern(u32 c, u32 seed)
	{
		std::vector<u32>	p(c);
		for (u32 i = 0; i < c; ++i)
			p[i] = (i * 7 + seed) % 9;
		return p;
	}
}

TEST(TriangleSortExpand, QuadPatternExample)
{
	const std::vector<u32>	pattern = { 0, 1, 2, 2, 3, 0 };
	const std::vector<SSortEntry>	entries = Entries({ 0, 4 });
	const std::vector<u32>	expected = { 0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4 };
	EXPECT_EQ(Expand<u32>(pattern, entries, 0), expected);
	const std::vector<u16>	expected16(expected.begin(), expected.end());
	EXPECT_EQ(Expand<u16>(pattern, entries, 0), expected16);
}

TEST(TriangleSortExpand, EveryPathEqualsTheElementLoop)
{
	// Fixed sizes and generic ones, 32 and 16 bits, aligned, 8 off and 4 (or 2) off.
	std::mt19937	rng(6);
	for (u32 c : { 1u, 3u, 5u, 6u, 8u, 12u })
	{
		// The counts step around 4, 8 and 16 and end at 33, to leave remainders of several sizes
		// after any block loop. With 0 entries, only the guard has something to say.
		for (u32 n : { 0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 17u, 33u })
		{
			std::vector<u32>	values(n);
			// Bases below 60000 plus a pattern number of at most 8 reach 60007, so the same values
			// fit both index widths without wrapping.
			for (u32 &v : values)
				v = rng() % 60000;
			const std::vector<SSortEntry>	entries = Entries(values);
			const std::vector<u32>			pattern = Pattern(c, n);
			for (size_t offset : { size_t(0), size_t(8), size_t(4) })
				ASSERT_EQ(Expand<u32>(pattern, entries, offset), Reference<u32>(pattern, entries)) << c << " " << n << " " << offset;
			for (size_t offset : { size_t(0), size_t(8), size_t(2) })
				ASSERT_EQ(Expand<u16>(pattern, entries, offset), Reference<u16>(pattern, entries)) << c << " " << n << " " << offset;
		}
	}
}

TEST(TriangleSortExpand, SixteenBitsExactAtTheTop)
{
	const std::vector<u32>	pattern = { 0, 1, 2, 2, 3, 0 };
	std::vector<u32>		values;
	for (u32 i = 0; i < 9; ++i)
		values.push_back(65531 - i);		// largest index 65534
	const std::vector<u16>	out = Expand<u16>(pattern, Entries(values), 0);
	EXPECT_EQ(out, Reference<u16>(pattern, Entries(values)));
	// Slot 4 is the first entry with pattern number 3: 65531 + 3 = 65534. Narrowing with signed
	// saturation would give 32767 here.
	EXPECT_EQ(out[4], 65534u);
	// The bases sit on both sides of 0x8000, where signed and unsigned narrowing part ways, and
	// there are nine of them, one more than a block of eight.
	const std::vector<u16>	single = Expand<u16>({ 3 }, Entries({ 0x7FFF, 0x8000, 0xFFFF, 0, 1, 2, 3, 4, 0x9ABC }), 0);
	EXPECT_EQ(single, (std::vector<u16>{ 0x7FFF, 0x8000, 0xFFFF, 0, 1, 2, 3, 4, 0x9ABC }));	// c = 1 ignores the pattern
}

TEST(TriangleSortExpand, SlowPathNotes)
{
	const std::vector<SSortEntry>	entries = Entries({ 4, 8, 12 });
	// A null m_Note means that no note may appear, and m_Counts tells whether each call raises the
	// slow-path counter. The two are separate: pattern size 12 with 16-bit indices counts but
	// leaves no note.
	struct SCase { u32 m_C; size_t m_Offset; bool m_Wide; const char *m_Note; bool m_Counts; };
	const SCase	cases[] = {
		{ 6, 0, true, nullptr, false },
		{ 6, 4, true, "Render sort: Index stream expansion (U32): sub-optimal path [6]: Unaligned dst memory", true },
		{ 6, 2, false, "Render sort: Index stream expansion (U16): sub-optimal path [6]: Unaligned dst memory", true },
		{ 1, 4, true, "Render sort: Index stream expansion (U32): sub-optimal path [1]: Unaligned dst memory", true },
		{ 1, 2, false, "Render sort: Index stream expansion (U16): sub-optimal path [1]: Unaligned dst memory", true },
		{ 3, 4, true, "Render sort: Index stream expansion (U32): sub-optimal path [3]: Unaligned dst memory", true },
		{ 12, 8, true, nullptr, false },
		{ 12, 4, true, "Render sort: Index stream expansion (U32): sub-optimal path [12]: Unaligned dst memory", true },
		{ 12, 0, false, nullptr, true },
		{ 5, 0, true, "Render sort: Index stream expansion (U32): sub-optimal path [5]", true },
		{ 5, 0, false, "Render sort: Index stream expansion (U16): sub-optimal path [5]", true },
	};
	for (const SCase &c : cases)
	{
		const std::vector<u32>	pattern = Pattern(c.m_C, 1);
		SNotes::Clear();
		const u32	before = SlowPaths();
		// Two calls tell the counter and the notes apart: the counter rises on each call, by 2 in
		// all, while the note is recorded once. The counter is compared as a difference, so what
		// earlier tests added does not matter.
		for (u32 call = 0; call < 2; ++call)
		{
			if (c.m_Wide)
				Expand<u32>(pattern, entries, c.m_Offset);
			else
				Expand<u16>(pattern, entries, c.m_Offset);
		}
		const std::vector<SNotes::SNote>	notes = SNotes::All();
		EXPECT_EQ(SlowPaths() - before, c.m_Counts ? 2u : 0u) << c.m_C << " " << c.m_Offset;
		if (c.m_Note == nullptr)
			EXPECT_TRUE(notes.empty()) << c.m_C << " " << c.m_Offset;
		else
		{
			// This has to be an ASSERT, because notes[0] is read next and does not exist when the
			// list is empty.
			ASSERT_EQ(notes.size(), 1u) << c.m_Note;		// one note per site
			EXPECT_EQ(notes[0].m_Message, c.m_Note);
			EXPECT_NE(notes[0].m_Key.find("[l."), std::string::npos);
		}
	}
}

namespace
{
	// The viewer stands at the origin, so a centre's distance is its length. The whole output,
	// with four spare slots at the end, starts as 0xABCD, which lets callers tell slots that were
	// skipped from slots that were written.
	template<typename _Index>
	std::vector<_Index>	ExpandTubes(const std::vector<u32> &pattern, const std::vector<CFloat4> &centers, const std::vector<SSortEntry> &entries, u32 V)
	{
		std::vector<_Index>	out(pattern.size() * entries.size() + 4, _Index(0xABCD));
		ExpandAndSortIndices<_Index>(TMemoryView<const u32>(pattern.data(), u32(pattern.size())), TMemoryView<const CFloat4>(centers.data(), u32(centers.size())),
									 CFloat3(0.0f), entries.data(), out.data(), u32(entries.size()), V);
		return out;
	}
}

TEST(TriangleSortExpand, TubeQuadsFarthestFirst)
{
	const std::vector<u32>	pattern = { 0, 1, 2, 2, 3, 0, 10, 11, 12, 12, 13, 10 };
	std::vector<CFloat4>	centers(32, CFloat4(0.0f));
	centers[0] = CFloat4(1.0f, 0.0f, 0.0f, 0.0f);		// element 0: quad 1 is farther
	centers[1] = CFloat4(5.0f, 0.0f, 0.0f, 0.0f);
	centers[16] = CFloat4(9.0f, 0.0f, 0.0f, 0.0f);		// element 1: quad 0 is farther
	centers[17] = CFloat4(0.0f, 2.0f, 0.0f, 0.0f);
	SNotes::Clear();
	const u32	before = SlowPaths();
	const std::vector<u32>	out = ExpandTubes<u32>(pattern, centers, Entries({ 0, 20 }), 20);
	// Entry 0 is element 0, whose centres lie 1 and 5 away, so its second quad (10 to 13) comes
	// first. Entry 20 is element 20 / 20 = 1 and its centres start at 16; they lie 9 and 2 away,
	// so its first quad (20 to 23) stays in front.
	const std::vector<u32>	expected = { 10, 11, 12, 12, 13, 10, 0, 1, 2, 2, 3, 0, 20, 21, 22, 22, 23, 20, 30, 31, 32, 32, 33, 30 };
	EXPECT_EQ(std::vector<u32>(out.begin(), out.begin() + 24), expected);
	EXPECT_EQ(out[24], 0xABCDu);
	EXPECT_EQ(SNotes::Count("Render sort: Very slow tube quad sorter"), 1u);
	EXPECT_EQ(SlowPaths() - before, 1u);

	// The 16-bit run comes after the note and counter checks, which expect exactly one call.
	const std::vector<u16>	out16 = ExpandTubes<u16>(pattern, centers, Entries({ 0, 20 }), 20);
	EXPECT_EQ(std::vector<u16>(out16.begin(), out16.begin() + 24), std::vector<u16>(expected.begin(), expected.end()));

	// Equal distances keep the quad order.
	std::vector<CFloat4>	same(16, CFloat4(3.0f, 0.0f, 0.0f, 0.0f));
	const std::vector<u32>	tied = ExpandTubes<u32>(pattern, same, Entries({ 0 }), 4);
	EXPECT_EQ(std::vector<u32>(tied.begin(), tied.begin() + 12), std::vector<u32>({ 0, 1, 2, 2, 3, 0, 10, 11, 12, 12, 13, 10 }));
}

TEST(TriangleSortExpand, TubeEdgeCases)
{
	// With equal centres the quads keep their pattern order, so the checks below depend only on
	// which rows get written.
	std::vector<CFloat4>	centers(32, CFloat4(1.0f, 1.0f, 1.0f, 0.0f));
	// c = 8: one quad of 6 indices, the other 2 slots untouched.
	const std::vector<u32>	eight = ExpandTubes<u32>({ 0, 1, 2, 2, 3, 0, 7, 7 }, centers, Entries({ 4, 0 }), 4);
	// The output moves on by the full pattern length, so the second element starts at slot 8 and
	// not right after the six indices written.
	EXPECT_EQ(std::vector<u32>(eight.begin(), eight.begin() + 16), std::vector<u32>({ 4, 5, 6, 6, 7, 4, 0xABCD, 0xABCD, 0, 1, 2, 2, 3, 0, 0xABCD, 0xABCD }));
	// c = 5: nothing written at all.
	const std::vector<u32>	five = ExpandTubes<u32>({ 0, 1, 2, 3, 4 }, centers, Entries({ 4 }), 4);
	EXPECT_EQ(five[0], 0xABCDu);
	// An element whose centres lie past the array is skipped; the next is written.
	const std::vector<u32>	past = ExpandTubes<u32>({ 0, 1, 2, 2, 3, 0 }, centers, Entries({ 8, 0 }), 4);	// 8 / 4 = 2: centres 32..47
	EXPECT_EQ(past[0], 0xABCDu);
	// The skipped element still takes up its six slots, so the next one starts at slot 6, with
	// base 0 plus pattern number 0.
	EXPECT_EQ(past[6], 0u);
	// Vertices per element 0: no centres to find, nothing written.
	EXPECT_EQ(ExpandTubes<u32>({ 0, 1, 2, 2, 3, 0 }, centers, Entries({ 0 }), 0)[0], 0xABCDu);
	// More than 16 quads: only the 16 an element has centres for are written.
	std::vector<u32>	big(17 * 6);
	// Row r starts with the number 6 * r, so the first index of each output row tells which row
	// was put there.
	for (u32 i = 0; i < big.size(); ++i)
		big[i] = i;
	std::vector<CFloat4>	ramp(16);
	for (u32 i = 0; i < 16; ++i)
		ramp[i] = CFloat4(float(i + 1), 0.0f, 0.0f, 0.0f);	// quad 15 farthest
	const std::vector<u32>	capped = ExpandTubes<u32>(big, ramp, Entries({ 0 }), 4);
	EXPECT_EQ(capped[0], 90u);			// row 15 first
	EXPECT_EQ(capped[15 * 6], 0u);		// row 0 last
	EXPECT_EQ(capped[16 * 6], 0xABCDu);	// the 17th row's slots untouched
}

// Two particles grow in place into 2 * 3 entries, grouped by triangle: entry t * 2 + p takes
// particle p's key and the value 10 + 3 * p + t. Entry 3 is t = 1, p = 1, hence key 9 and value
// 14. The particles' old values, 100 and 104, do not reach the result.
TEST(TriangleSortExpand, TrianglesFromParticles)
{
	std::vector<SSortEntry>	e(6, SSortEntry{ 0, 0 });
	e[0] = SSortEntry{ 7, 100 };
	e[1] = SSortEntry{ 9, 104 };
	ExpandSortToTriangles(e.data(), 2, 3, 10);
	const u32	keys[6] = { 7, 9, 7, 9, 7, 9 };
	const u32	values[6] = { 10, 13, 11, 14, 12, 15 };
	for (u32 i = 0; i < 6; ++i)
	{
		EXPECT_EQ(e[i].m_Key, keys[i]) << i;
		EXPECT_EQ(e[i].m_Value, values[i]) << i;
	}
}
