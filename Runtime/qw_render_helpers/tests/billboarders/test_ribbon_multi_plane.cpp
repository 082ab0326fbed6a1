// The multi-plane fills by hand: the index patterns and their 16-bit wrap,
// the coordinates of the flags and of atlas frames, the coordinates and
// remaps along texture-U, and the per-vertex copy in batches.
#include "ribbon_count_model.h"

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	// Corners (0, 0.5), (0.5, 0.5), (0.5, 0), (0, 0): the lower left quarter.
	const SCorners	kQuarter = { { CFloat2(0.0f, 0.5f), CFloat2(0.5f, 0.5f), CFloat2(0.5f, 0.0f), CFloat2(0.0f, 0.0f) } };

	// The vector is sized from IndicesPerParticle, so comparing it with a literal list checks that
	// count along with the indices.
	std::vector<u32>	Pattern(const SDynamicPlaneCountAccessor &a)
	{
		std::vector<u32>	out(a.IndicesPerParticle());
		a.FillIndexPattern(TMemoryView<u32>(out.data(), u32(out.size())));
		return out;
	}
}

TEST(MultiPlaneFills, IndexPatternsAndBuffers)
{
	// With N planes, vertices 0 to 2N-1 form the near row and 2N to 4N-1 the far row. Plane k
	// takes the triangles (2k, 2k+1, 2N+2k) and (2N+2k, 2k+1, 2N+2k+1): for N = 2 and k = 1 that
	// is 2, 3, 6 and 6, 3, 7.
	const std::vector<u32>	n2 = { 0, 1, 4, 4, 1, 5, 2, 3, 6, 6, 3, 7 };
	const std::vector<u32>	n3 = { 0, 1, 6, 6, 1, 7, 2, 3, 8, 8, 3, 9, 4, 5, 10, 10, 5, 11 };
	const std::vector<u32>	n4 = { 0, 1, 8, 8, 1, 9, 2, 3, 10, 10, 3, 11, 4, 5, 12, 12, 5, 13, 6, 7, 14, 14, 7, 15 };
	EXPECT_EQ(Pattern(SDynamicPlaneCountAccessor(2)), n2);
	EXPECT_EQ(Pattern(SDynamicPlaneCountAccessor(3)), n3);
	EXPECT_EQ(Pattern(SDynamicPlaneCountAccessor(4)), n4);
	// Counts outside 2 to 8 follow the per-plane rule too; 0 writes nothing.
	const std::vector<u32>	n5 = Pattern(SDynamicPlaneCountAccessor(5));
	// The far row starts at 2N = 10 here, so plane 0 pairs 0 and 1 with 10 and 11.
	EXPECT_EQ(std::vector<u32>(n5.begin(), n5.begin() + 12), (std::vector<u32>{ 0, 1, 10, 10, 1, 11, 2, 3, 12, 12, 3, 13 }));
	// The last six indices belong to plane 4, whose near pair 8, 9 meets 18, 19.
	EXPECT_EQ(std::vector<u32>(n5.end() - 6, n5.end()), (std::vector<u32>{ 8, 9, 18, 18, 9, 19 }));
	EXPECT_EQ(Pattern(SDynamicPlaneCountAccessor(1)), (std::vector<u32>{ 0, 1, 2, 2, 1, 3 }));
	// The view has room for one index, so a stray write would replace the 77.
	u32	untouched = 77;
	SDynamicPlaneCountAccessor(0).FillIndexPattern(TMemoryView<u32>(&untouched, 1));
	EXPECT_EQ(untouched, 77u);

	// Two particles of two planes from vertex 0: the pattern, then plus 8.
	u32	indices[26] = {};
	// The second particle starts 4 x 2 = 8 vertices later. The array has two elements more than
	// the 24 indices, and a zero at 24 shows that the fill stopped in time.
	SStaticPlaneCountAccessor<2>().FillIndices32(indices, 2, 0);
	for (u32 i = 0; i < 24; ++i)
		EXPECT_EQ(indices[i], n2[i % 12] + (i < 12 ? 0 : 8)) << i;
	EXPECT_EQ(indices[24], 0u);
	// 16-bit indices wrap modulo 65536.
	u16	wrapped[18];
	// Pattern index 6 gives 65530 + 6 = 65536, which is stored as 0, and index 7 gives 1, while 0
	// and 1 stay below the limit.
	SStaticPlaneCountAccessor<3>().FillIndices16(wrapped, 1, 65530);
	EXPECT_EQ(std::vector<u16>(wrapped, wrapped + 6), (std::vector<u16>{ 65530, 65531, 0, 0, 65531, 1 }));
}

TEST(MultiPlaneFills, TexcoordsOfTheFlagsAndOfAtlasFrames)
{
	CBytes	out(8 * 8);
	SStaticPlaneCountAccessor<2>().FillDefaultTexcoords(View<CFloat2>(out, 8, 8));
	// U is 0 on the near row and 1 on the far row; V is 0 on a plane's even vertex and 1 on its
	// odd one. Every plane repeats the same pair.
	const CFloat2	plain[8] = { { 0, 0 }, { 0, 1 }, { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 1, 0 }, { 1, 1 } };
	for (u32 v = 0; v < 8; ++v)
		EXPECT_EQ(UVAt(out, v), plain[v]) << v;
	CBytes	rotated(12 * 8);
	SStaticPlaneCountAccessor<3>().FillTexcoords(View<CFloat2>(rotated, 12, 8), UVFlags(4));
	// Flag 4 turns the plain (u, v) into (v, 1 - u): the near row's (0, 0) becomes (0, 1) and the
	// far row's (1, 1) becomes (1, 0).
	for (u32 v = 0; v < 12; ++v)
		EXPECT_EQ(UVAt(rotated, v), v < 6 ? ((v & 1) == 0 ? CFloat2(0, 1) : CFloat2(1, 1)) : ((v & 1) == 0 ? CFloat2(0, 0) : CFloat2(1, 0))) << v;

	// FlipU puts corners c2, c1 on the first row and c3, c0 on the second.
	const SModelAtlas	atlas;
	// The second list holds atlas ids, so this single entry selects rectangle 1.
	const auto			scene = CountScene({ 0.0f }, { 1.0f });
	CBytes	flipped(8 * 8);
	SDynamicPlaneCountAccessor(2).FillTexcoordsFromAtlas(View<CFloat2>(flipped, 8, 8), scene->Indices(), scene->Table(&SRibbonPageStreams::m_AtlasIds), atlas.Mapper(), UVFlags(1));
	const SCorners	&c = atlas.m_Corners[1];
	const u32		corner[8] = { 2, 1, 2, 1, 3, 0, 3, 0 };
	for (u32 v = 0; v < 8; ++v)
		EXPECT_EQ(UVAt(flipped, v), c.m_Corners[corner[v]]) << v;

	// Frames and next frames over four rectangles, and over one.
	const float	inf = std::numeric_limits<float>::infinity();
	struct SCase
	{
		float	m_Id;
		u32		m_Frame, m_Next;
	};
	// Ids that are not finite or are negative give frame 0. Others lose their fraction and stop at
	// the last rectangle, and the next frame stops there too: 2.9 gives 2 and 3, but 3.5 gives 3
	// and 3.
	const SCase	cases[] =
	{
		{ std::numeric_limits<float>::quiet_NaN(), 0, 1 }, { inf, 0, 1 }, { -inf, 0, 1 }, { -3.7f, 0, 1 }, { 2.9f, 2, 3 }, { 3.5f, 3, 3 }, { 7.0f, 3, 3 }, { 1e12f, 3, 3 },
	};
	for (const SCase &k : cases)
		for (u32 rectangles : { 4u, 1u })
		{
			const auto	one = CountScene({ 0.0f }, { k.m_Id });
			CBytes		out0(8 * 8), out1(8 * 8);
			SStaticPlaneCountAccessor<2>().FillTexcoordsFromAtlasX2(View<CFloat2>(out0, 8, 8), View<CFloat2>(out1, 8, 8), one->Indices(),
																	  one->Table(&SRibbonPageStreams::m_AtlasIds), atlas.Mapper(rectangles), UVFlags(0));
			// With a single rectangle both frames can only be 0, whatever the id.
			const u32	frame = rectangles == 1 ? 0 : k.m_Frame, next = rectangles == 1 ? 0 : k.m_Next;
			// Without flips vertex 0 takes corner 3 and vertex 7 corner 1, so the two checks cover
			// a near vertex of the frame and a far vertex of the next one.
			EXPECT_EQ(UVAt(out0, 0), atlas.m_Corners[frame].m_Corners[3]) << k.m_Id << " of " << rectangles;
			EXPECT_EQ(UVAt(out1, 7), atlas.m_Corners[next].m_Corners[1]) << k.m_Id << " of " << rectangles;
		}
}

TEST(MultiPlaneFills, TexcoordsAlongTextureU)
{
	const SStaticPlaneCountAccessor<2>	a;
	const auto	scene = CountScene({ 0.0f, 0.5f, 2.0f });
	const TRibbonPageTable<float>	u = scene->Table(&SRibbonPageStreams::m_TextureUs);
	CBytes	out(24 * 8);
	a.FillTexcoordsFromTextureU(View<CFloat2>(out, 24, 8), scene->Indices(), u, UVFlags(0));
	// Block k runs from the U of entry k on its near row to that of entry k + 1 on its far row, so
	// the value 0.5 appears in both blocks.
	const CFloat2	expected[16] =
	{
		{ 0, 0 }, { 0, 1 }, { 0, 0 }, { 0, 1 }, { 0.5f, 0 }, { 0.5f, 1 }, { 0.5f, 0 }, { 0.5f, 1 },
		{ 0.5f, 0 }, { 0.5f, 1 }, { 0.5f, 0 }, { 0.5f, 1 }, { 2, 0 }, { 2, 1 }, { 2, 0 }, { 2, 1 },
	};
	for (u32 v = 0; v < 16; ++v)
		EXPECT_EQ(UVAt(out, v), expected[v]) << v;
	EXPECT_TRUE(out.Untouched(16 * 8, 24 * 8));		// the last entry's block
	// One entry writes the first row of its block only.
	CBytes	single(8 * 8);
	// In the run of three the last entry's block gets nothing, but an entry on its own still gets
	// its near row, with U = 0.
	a.FillTexcoordsFromTextureU(View<CFloat2>(single, 8, 8), scene->Indices(0, 1), u, UVFlags(0));
	EXPECT_EQ(UVAt(single, 3), CFloat2(0, 1));
	EXPECT_TRUE(single.Untouched(4 * 8, 8 * 8));

	// The pair of one value per flags and rectangle.
	struct SCase
	{
		u32				m_Flags;
		const SCorners	*m_Frame;		// null: no atlas
		float			m_T;
		CFloat2			m_Even, m_Odd;
	};
	// A flip or flag 4 uses 1 - T, so 0.25 becomes 0.75, and flag 4 moves it from U to V. The
	// rectangle then scales the result: 0.5 along a frame 0.5 wide gives 0.25, and the other
	// coordinate runs from 0 to 0.5 instead of 1.
	const SCase	cases[] =
	{
		{ 1, nullptr, 0.25f, { 0.75f, 0 }, { 0.75f, 1 } },
		{ 4, nullptr, 0.25f, { 0, 0.75f }, { 1, 0.75f } },
		{ 0, &kQuarter, 0.5f, { 0.25f, 0 }, { 0.25f, 0.5f } },
		{ 4, &kQuarter, 0.5f, { 0, 0.25f }, { 0.5f, 0.25f } },
	};
	for (const SCase &c : cases)
	{
		const auto	one = CountScene({ c.m_T }, { 0.0f });
		CBytes		pair(8 * 8);
		if (c.m_Frame == nullptr)
			a.FillTexcoordsFromTextureU(View<CFloat2>(pair, 8, 8), one->Indices(), one->Table(&SRibbonPageStreams::m_TextureUs), UVFlags(c.m_Flags));
		else
			a.FillTexcoordsFromAtlasTextureU(View<CFloat2>(pair, 8, 8), one->Indices(), one->Table(&SRibbonPageStreams::m_TextureUs),
											 one->Table(&SRibbonPageStreams::m_AtlasIds), TRectangleMapper<float>(c.m_Frame, 1), UVFlags(c.m_Flags));
		// Vertices 2 and 3 are plane 1's near pair, which a request of one entry does write.
		EXPECT_EQ(UVAt(pair, 2), c.m_Even) << c.m_Flags;
		EXPECT_EQ(UVAt(pair, 3), c.m_Odd) << c.m_Flags;
	}
}

TEST(MultiPlaneFills, Remaps)
{
	const SDynamicPlaneCountAccessor	a(2);
	CBytes	flagged(8 * 16);
	a.FillUVRemaps(View<CFloat4>(flagged, 8, 16), UVFlags(4));
	// A remap holds the scale in x, y and the offset in z, w, so this one keeps U and turns V into
	// 1 - V.
	EXPECT_EQ(RemapAt(flagged, 7), CFloat4(1, -1, 0, 1));
	a.FillUVRemaps(View<CFloat4>(flagged, 8, 16), UVFlags(6));
	// Bit 2 added to bit 4 cancels the reversal of V and leaves the identity.
	EXPECT_EQ(RemapAt(flagged, 0), CFloat4(1, 1, 0, 0));

	// Segments 0 to 0.25 and 0.25 to 1, then the last entry's zeros.
	const auto	scene = CountScene({ 0.0f, 0.25f, 1.0f }, { 0.0f, 0.0f, 0.0f });
	struct SCase
	{
		u32		m_Flags;
		CFloat4	m_Block0, m_Block1;
	};
	// The scale is the segment's length and the offset its start: 0.25 to 1 gives 0.75 and 0.25.
	// Flag 1 runs through 1 - U, from 0.75 down to 0, hence -0.75 and 0.75. Flag 4 puts the same
	// reversed run on V.
	const SCase	cases[] =
	{
		{ 0, { 0.25f, 1, 0, 0 }, { 0.75f, 1, 0.25f, 0 } },
		{ 1, { -0.25f, 1, 1, 0 }, { -0.75f, 1, 0.75f, 0 } },
		{ 4, { 1, -0.25f, 0, 1 }, { 1, -0.75f, 0, 0.75f } },
	};
	for (const SCase &c : cases)
	{
		CBytes	out(24 * 16);
		a.FillUVRemapsFromTextureU(View<CFloat4>(out, 24, 16), scene->Indices(), scene->Table(&SRibbonPageStreams::m_TextureUs), UVFlags(c.m_Flags));
		for (u32 v = 0; v < 8; ++v)
		{
			EXPECT_EQ(RemapAt(out, v), c.m_Block0) << c.m_Flags << " vertex " << v;
			EXPECT_EQ(RemapAt(out, 8 + v), c.m_Block1) << c.m_Flags << " vertex " << v;
			// Unlike the coordinates along texture-U, which leave the last entry's block
			// untouched, the remaps write zeros there.
			EXPECT_EQ(RemapAt(out, 16 + v), CFloat4(0.0f)) << c.m_Flags << " vertex " << v;
		}
	}

	// The quarter frame, plain and flipped, and its segment 0.5 to 1.
	const auto	frame = CountScene({ 0.5f, 1.0f }, { 0.0f, 0.0f });
	const TRectangleMapper<float>	quarter(&kQuarter, 1);
	const TRibbonPageTable<float>	ids = frame->Table(&SRibbonPageStreams::m_AtlasIds);
	CBytes	remap(16 * 16);
	a.FillUVRemapsFromAtlas(View<CFloat4>(remap, 16, 16), frame->Indices(), ids, quarter, UVFlags(0));
	EXPECT_EQ(RemapAt(remap, 0), CFloat4(0.5f, 0.5f, 0, 0));
	a.FillUVRemapsFromAtlas(View<CFloat4>(remap, 16, 16), frame->Indices(), ids, quarter, UVFlags(1));
	// Vertex 15 lies in the last entry's block: a remap from the atlas alone needs no next entry,
	// so that block is filled as well.
	EXPECT_EQ(RemapAt(remap, 15), CFloat4(-0.5f, 0.5f, 0.5f, 0));
	a.FillUVRemapsFromAtlasTextureU(View<CFloat4>(remap, 16, 16), frame->Indices(), frame->Table(&SRibbonPageStreams::m_TextureUs), ids, quarter, UVFlags(0));
	// The segment 0.5 to 1 is scaled by the frame's width of 0.5, which gives scale 0.25 and
	// offset 0.25 in U.
	EXPECT_EQ(RemapAt(remap, 7), CFloat4(0.25f, 0.5f, 0.25f, 0));
	// The calls before left other values in this block, so the zeros come from this fill.
	EXPECT_EQ(RemapAt(remap, 8), CFloat4(0.0f));

	// One rectangle: both outputs alike, 12 remaps a block at three planes,
	// zeros in the last block of each; one entry is all zeros.
	const SStaticPlaneCountAccessor<3>	three;
	for (u32 entries : { 3u, 1u })
	{
		CBytes	out0(36 * 16), out1(36 * 16);
		three.FillUVRemapsFromAtlasTextureUX2(View<CFloat4>(out0, 12 * entries, 16), View<CFloat4>(out1, 12 * entries, 16), scene->Indices(0, entries),
											   scene->Table(&SRibbonPageStreams::m_TextureUs), scene->Table(&SRibbonPageStreams::m_AtlasIds), quarter, UVFlags(2));
		// The next frame stops at the only rectangle, so the second output has to repeat the
		// first.
		EXPECT_EQ(out0.Copy(), out1.Copy());
		for (u32 v = 0; v < 12; ++v)
			EXPECT_EQ(RemapAt(out0, 12 * (entries - 1) + v), CFloat4(0.0f)) << v;
		// At three entries this range is empty; the run with one entry is the one that shows
		// nothing is written past its 12 remaps.
		EXPECT_TRUE(out0.Untouched(12 * entries * 16, 36 * 16));
	}
}

TEST(MultiPlaneFills, PerVertexValuesInBatches)
{
	// 33 particles: a batch of 32 and one of 1, as a strided output gets them.
	std::vector<float>	u(33);
	for (u32 e = 0; e < 33; ++e)
		u[e] = float(e) * 1.5f;
	const auto	scene = CountScene(u);
	const SDynamicPlaneCountAccessor	a(3);
	// The packed buffer has one spare word at its end, and the strided one has a spare word after
	// each value, to catch writes outside the elements.
	std::vector<u32>	packed(33 * 12 + 1, 0xDEADu), strided(2 * 33 * 12, 0xDEADu);
	a.FillPerVertexValues32(TStridedMemoryView<u32>(packed.data(), 33 * 12), scene->Indices(), scene->UWords());
	a.FillPerVertexValues32(TStridedMemoryView<u32>(strided.data(), 33 * 12, 8), scene->Indices(), scene->UWords());
	for (u32 v = 0; v < 33 * 12; ++v)
	{
		// Each entry covers 4 x 3 = 12 vertices and has its own value, so a copy from the wrong
		// entry shows. Vertices 384 to 395 belong to entry 32, the batch of one.
		ASSERT_EQ(packed[v], Bits(u[v / 12])) << v;
		ASSERT_EQ(strided[2 * v], packed[v]) << v;
		ASSERT_EQ(strided[2 * v + 1], 0xDEADu) << v;
	}
	EXPECT_EQ(packed.back(), 0xDEADu);

	// Values 7 and 9: twelve of each (the entries lie in shuffled slots).
	const auto	two = CountScene({ 0.0f, 0.0f });
	u32			words[2];
	// The words are stored by slot while the output follows entry order, so the fill must go
	// through the indices to give 7 before 9.
	words[two->m_Slot[0]] = 7;
	words[two->m_Slot[1]] = 9;
	const TStridedMemoryView<const u32>	page(words, 2);
	std::vector<u32>	out(24);
	a.FillPerVertexValues32(TStridedMemoryView<u32>(out.data(), 24), two->Indices(), TRibbonPageTable<u32>(&page, 1));
	for (u32 v = 0; v < 24; ++v)
		EXPECT_EQ(out[v], v < 12 ? 7u : 9u) << v;
}
