/*
 * Runs SortPointsNoIndices over pages of points whose triangles come from a repeated index
 * pattern, and compares the result with a reference built here. A test adds pages to a batch,
 * points the sorter at them, then lets Expect record the key of each triangle that should be
 * drawn. RunPoints turns the written indices back into keys, and ExpectedKeys gives the sequence
 * they must match. Key source and vertex limit belong on the sorter before Expect and the sort
 * run, since Expect reads its key settings. Comparing keys instead of triangles leaves the order
 * of equal keys open.
 */
#include "sort_test_util.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

using namespace Flarewisp;
using namespace SortTest;

namespace
{
	typedef std::array<u32, 3>	STriangle;

	// Pages for the per-triangle sort and what they should give.
	struct SPointBatch
	{
		SPages							m_Pages;
		std::vector<std::vector<u32>>	m_Patterns;
		// Views into m_Patterns, rebuilt by Point, because adding a page can move the vectors they
		// look at.
		std::vector<TMemoryView<const u32>>	m_PatternViews;
		std::vector<u32>				m_VerticesPerElement;
		// Three vertex indices identify one output triangle, so the patterns must not yield the
		// same triple twice or one key would replace the other.
		std::map<STriangle, u32>		m_KeyOfTriangle;

		// V is the number of vertices per particle, and the pattern's indices count from the
		// particle's own first vertex.
		void	AddPage(const std::vector<CFloat3> &positions, const std::vector<float> &values, const std::vector<u8> &mask, u32 V, const std::vector<u32> &pattern)
		{
			m_Pages.AddPage(positions, values, mask);
			m_Patterns.push_back(pattern);
			m_VerticesPerElement.push_back(V);
		}

		// Call again after adding a page or to change the limits. The sorter receives views into
		// this batch, so the batch has to outlive the sort.
		void	Point(CTriangleSorter &s, u32 format, u32 triangleIndexCount, u32 capacity)
		{
			m_PatternViews.clear();
			for (const std::vector<u32> &p : m_Patterns)
				m_PatternViews.emplace_back(p.data(), u32(p.size()));
			m_Pages.Point(s);
			s.m_Mode = CTriangleSorter::PointsNoIndices;
			s.m_IndexFormat = format;
			// This is a view of views, so m_PatternViews must not grow between here and the sort.
			s.m_PageIndexPatterns = TMemoryView<const TMemoryView<const u32>>(m_PatternViews.data(), u32(m_PatternViews.size()));
			s.m_PageVerticesPerElement = TMemoryView<const u32>(m_VerticesPerElement.data(), u32(m_VerticesPerElement.size()));
			s.m_TriangleIndexCount = triangleIndexCount;
			s.m_IndexCapacity = capacity;
		}

		// The triangles of particles [0, taken) of every page, keyed, as the
		// reference expects them (the walk's vertex numbering).
		void	Expect(const CTriangleSorter &s, const std::vector<u32> &taken)
		{
			// The two counters advance differently: element counts the drawn particles of all
			// pages, taken or not, while firstVertex counts the vertices of taken particles.
			u32	element = 0, firstVertex = 0;
			for (size_t p = 0; p < m_Patterns.size(); ++p)
			{
				for (u32 q = 0; q < m_Pages.m_Drawn[p]; ++q, ++element)
				{
					if (q >= taken[p])
						continue;
					const u32	key = ReferenceKey(m_Pages, element, s.m_KeySource, s.m_ViewPosition);
					// With two quads taken from page 0, page 1 starts at vertex 8, and its second
					// particle of 3 vertices at 8 + 1 * 3 = 11.
					const u32	v = firstVertex + q * m_VerticesPerElement[p];
					for (size_t i = 0; i + 3 <= m_Patterns[p].size(); i += 3)
						m_KeyOfTriangle[STriangle{ v + m_Patterns[p][i], v + m_Patterns[p][i + 1], v + m_Patterns[p][i + 2] }] = key;
				}
				firstVertex += taken[p] * m_VerticesPerElement[p];
			}
		}
	};

	// Runs the sort; returns the keys of the output triangles (fillers: their key)
	// and checks the rest of the output is untouched.
	template<typename _Index>
	std::vector<u32>	RunPoints(CTriangleSorter &s, SPointBatch &batch, void *scratch = nullptr)
	{
		const u32				capacity = s.m_IndexCapacity;
		// Three spare indices past the capacity keep the marker value, so that a write beyond the
		// last triangle shows.
		std::vector<_Index>		out(capacity + 3, _Index(0xEEEE));
		// _Index must agree with the format given to Point. The view set here ends with this call,
		// so a later sort needs its indices set again.
		if constexpr (sizeof(_Index) == 4)
			s.m_Indices32 = TMemoryView<u32>(out.data(), capacity);
		else
			s.m_Indices16 = TMemoryView<u16>(out.data(), capacity);
		s.SortPointsNoIndices(scratch);
		const u32	t = s.m_TriangleIndexCount / 3;
		// Slots and room both limit the output: 18 indices with a capacity of 9 give min(6, 3) = 3
		// triangles.
		const u32	u = std::min(t, capacity / 3);
		std::vector<u32>	keys;
		for (u32 j = 0; j < u; ++j)
		{
			const STriangle	tri{ out[3 * j], out[3 * j + 1], out[3 * j + 2] };
			// A filler is written as three zeros. No pattern used here repeats an index within a
			// triangle, so a real one cannot look the same.
			if (tri == STriangle{ 0, 0, 0 })
			{
				keys.push_back(SortKeys::kFiller);
				continue;
			}
			const auto	it = batch.m_KeyOfTriangle.find(tri);
			EXPECT_NE(it, batch.m_KeyOfTriangle.end()) << tri[0] << " " << tri[1] << " " << tri[2];
			// An unknown triangle has already failed the check above; the 0 keeps the list at its
			// full length.
			keys.push_back(it != batch.m_KeyOfTriangle.end() ? it->second : 0);
		}
		EXPECT_EQ(out[3 * u], _Index(0xEEEE));
		return keys;
	}

	// Pads the reference keys with fillers up to t, sorts them ascending and keeps the last u.
	// When room is short the lowest keys go first, which are the farthest triangles or the
	// fillers.
	std::vector<u32>	ExpectedKeys(const SPointBatch &batch, u32 t, u32 capacity)
	{
		std::vector<u32>	keys;
		for (const auto &kv : batch.m_KeyOfTriangle)
			keys.push_back(kv.second);
		while (keys.size() < t)
			keys.push_back(SortKeys::kFiller);
		std::sort(keys.begin(), keys.end());
		const u32	u = std::min(t, capacity / 3);
		return std::vector<u32>(keys.end() - u, keys.end());
	}

	// Points on the x axis, so that their distances can be read straight from the numbers.
	std::vector<CFloat3>	Spread(std::initializer_list<float> xs)
	{
		std::vector<CFloat3>	p;
		for (float x : xs)
			p.push_back(CFloat3(x, 0.0f, 0.0f));
		return p;
	}

	const std::vector<u32>	kQuadPattern = { 0, 1, 2, 0, 2, 3 };
	const std::vector<u32>	kTrianglePattern = { 0, 1, 2 };
}

TEST(TriangleSortPoints, TwoPagesOfOwnPatterns)
{
	for (u32 format : { u32(CTriangleSorter::U32), u32(CTriangleSorter::U16) })
	{
		for (u32 source : { u32(CTriangleSorter::Positions), u32(CTriangleSorter::SortValues) })
		{
			SPointBatch		batch;
			// Two quads give 4 triangles and two single triangles give 2, so 6 slots or 18
			// indices. Positions and sort values rank the particles differently, so reading the
			// wrong source would change the keys.
			batch.AddPage(Spread({ 3.0f, 9.0f }), { 0.5f, -2.0f }, {}, 4, kQuadPattern);
			batch.AddPage(Spread({ 5.0f, 1.0f }), { 7.0f, 1.0f }, {}, 3, kTrianglePattern);
			CTriangleSorter	s;
			s.m_KeySource = source;
			s.m_VertexCount = 100;
			batch.Point(s, format, 18, 18);
			batch.Expect(s, { 2, 2 });
			ASSERT_EQ(batch.m_KeyOfTriangle.size(), 6u);
			// First vertices 0, 4, 8 and 11.
			EXPECT_TRUE(batch.m_KeyOfTriangle.count(STriangle{ 4, 5, 6 }));
			EXPECT_TRUE(batch.m_KeyOfTriangle.count(STriangle{ 8, 9, 10 }));
			EXPECT_TRUE(batch.m_KeyOfTriangle.count(STriangle{ 11, 12, 13 }));
			const std::vector<u32>	keys = format == CTriangleSorter::U32 ? RunPoints<u32>(s, batch) : RunPoints<u16>(s, batch);
			EXPECT_EQ(keys, ExpectedKeys(batch, 6, 18));

			// Room for 3 of the 6: the three with the highest keys.
			batch.Point(s, format, 18, 9);
			const std::vector<u32>	three = format == CTriangleSorter::U32 ? RunPoints<u32>(s, batch) : RunPoints<u16>(s, batch);
			// The reference map still holds, because less room changes which triangles are
			// written, not which particles are taken.
			EXPECT_EQ(three, ExpectedKeys(batch, 6, 9));
		}
	}
}

TEST(TriangleSortPoints, ParticleTrianglesStayTogether)
{
	SPointBatch		batch;
	batch.AddPage(Spread({ 3.0f, 9.0f, 1.0f, 6.0f }), { 0, 0, 0, 0 }, {}, 4, kQuadPattern);
	CTriangleSorter	s;
	s.m_VertexCount = 100;
	batch.Point(s, CTriangleSorter::U32, 24, 24);
	// The order is checked on the indices themselves here, since keys alone could not tell which
	// particle a triangle belongs to.
	std::vector<u32>	out(27, 0xEEEE);
	s.m_Indices32 = TMemoryView<u32>(out.data(), 24);
	s.SortPointsNoIndices(nullptr);
	// Farthest first: x = 9, 6, 3, 1 with first vertices 4, 12, 0, 8.
	const u32	firsts[4] = { 4, 12, 0, 8 };
	for (u32 p = 0; p < 4; ++p)
	{
		std::vector<u32>	pair(out.begin() + 6 * p, out.begin() + 6 * p + 6);
		// Both triangles of a quad share one key, so either may come first: for first vertex 4, 4
		// 5 6 4 6 7 or 4 6 7 4 5 6.
		std::vector<u32>	a = { firsts[p], firsts[p] + 1, firsts[p] + 2, firsts[p], firsts[p] + 2, firsts[p] + 3 };
		std::vector<u32>	b = { firsts[p], firsts[p] + 2, firsts[p] + 3, firsts[p], firsts[p] + 1, firsts[p] + 2 };
		EXPECT_TRUE(pair == a || pair == b) << p;
	}
}

TEST(TriangleSortPoints, LimitsEndTheWalk)
{
	// Vertex limit: 2 of the first page's 3 particles, then a page of 3 vertices
	// per particle does not fit (8 + 3 > 10); the unfilled slots are fillers.
	{
		SPointBatch		batch;
		batch.AddPage(Spread({ 3.0f, 9.0f, 4.0f }), { 0, 0, 0 }, {}, 4, kQuadPattern);
		batch.AddPage(Spread({ 20.0f }), { 0 }, {}, 3, kTrianglePattern);
		CTriangleSorter	s;
		s.m_VertexCount = 10;
		batch.Point(s, CTriangleSorter::U32, 21, 21);
		// A third quad would need 12 vertices, over the limit of 10. Two quads fill 4 of the 7
		// slots and 3 stay fillers.
		batch.Expect(s, { 2, 0 });
		EXPECT_EQ(RunPoints<u32>(s, batch), ExpectedKeys(batch, 7, 21));
		batch.Point(s, CTriangleSorter::U32, 21, 12);		// fillers are the first dropped
		const std::vector<u32>	four = RunPoints<u32>(s, batch);
		EXPECT_EQ(four, ExpectedKeys(batch, 7, 12));
		EXPECT_EQ(std::count(four.begin(), four.end(), SortKeys::kFiller), 0);
	}
	// Too few triangle slots: the particles past them are left out.
	{
		SPointBatch		batch;
		batch.AddPage(Spread({ 3.0f, 9.0f }), { 0, 0 }, {}, 4, kQuadPattern);
		batch.AddPage(Spread({ 5.0f }), { 0 }, {}, 3, kTrianglePattern);
		CTriangleSorter	s;
		s.m_VertexCount = 100;
		batch.Point(s, CTriangleSorter::U32, 9, 9);
		// The first quad takes 2 of 3 slots and the second needs 2 more. The next page's single
		// triangle would fit, yet the walk has ended, so the last slot is a filler.
		batch.Expect(s, { 1, 0 });
		EXPECT_EQ(RunPoints<u32>(s, batch), ExpectedKeys(batch, 3, 9));
	}
	// No vertices per particle, or a partial triangle in the pattern.
	for (u32 variant = 0; variant < 2; ++variant)
	{
		SPointBatch		batch;
		batch.AddPage(Spread({ 3.0f }), { 0 }, {}, 4, kQuadPattern);
		batch.AddPage(Spread({ 5.0f }), { 0 }, {}, variant == 0 ? 0 : 4, variant == 0 ? kTrianglePattern : std::vector<u32>{ 0, 1, 2, 3 });
		batch.AddPage(Spread({ 7.0f }), { 0 }, {}, 3, kTrianglePattern);
		CTriangleSorter	s;
		s.m_VertexCount = 100;
		batch.Point(s, CTriangleSorter::U16, 15, 15);
		// The third page is valid but lies behind the bad one, so it is not reached: 2 real
		// triangles and 3 fillers in 5 slots.
		batch.Expect(s, { 1, 0, 0 });
		EXPECT_EQ(RunPoints<u16>(s, batch), ExpectedKeys(batch, 5, 15)) << variant;
	}
}

TEST(TriangleSortPoints, MasksScratchAndNothingToDo)
{
	SPointBatch		batch;
	// The masked-out particles are the farthest ones, so either of them slipping through would
	// change the keys.
	batch.AddPage(Spread({ 3.0f, 99.0f, 9.0f, 98.0f, 4.0f }), { 1, 2, 3, 4, 5 }, { 1, 0, 1, 0, 1 }, 4, kQuadPattern);
	CTriangleSorter	s;
	s.m_VertexCount = 100;
	batch.Point(s, CTriangleSorter::U32, 18, 18);
	batch.Expect(s, { 3 });
	EXPECT_EQ(RunPoints<u32>(s, batch), ExpectedKeys(batch, 6, 18));
	SAligned<u8>	scratch(CTriangleSorter::ScratchBufferSize(18));
	// Scratch memory from the caller must give the same result as passing null.
	EXPECT_EQ(RunPoints<u32>(s, batch, scratch.Data()), ExpectedKeys(batch, 6, 18));

	// Two indices: no triangle slot, nothing written.
	batch.Point(s, CTriangleSorter::U32, 2, 18);
	std::vector<u32>	out(18, 0xEEEE);
	s.m_Indices32 = TMemoryView<u32>(out.data(), 18);
	// 2 / 3 is 0 slots, so the markers must survive.
	s.SortPointsNoIndices(nullptr);
	EXPECT_EQ(out[0], 0xEEEEu);

	// An unknown key source: every slot is a filler.
	batch.Point(s, CTriangleSorter::U32, 9, 9);
	// Neither of the two known sources. The index view set above is still in place, as Point does
	// not touch it.
	s.m_KeySource = 7;
	s.SortPointsNoIndices(nullptr);
	for (u32 i = 0; i < 9; ++i)
		EXPECT_EQ(out[i], 0u) << i;
}
