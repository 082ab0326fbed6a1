// The tube fills by hand: index patterns and their wrap, the rings of the
// flags and of atlas frames with the rounding of their repeated additions,
// the rings along texture-U, the remaps and the per-vertex copy.
#include "ribbon_count_model.h"

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	const SCorners	kQuarter = { { CFloat2(0.0f, 0.5f), CFloat2(0.5f, 0.5f), CFloat2(0.5f, 0.0f), CFloat2(0.0f, 0.0f) } };

	template<typename A>
	std::vector<u32>	Pattern(const A &a)
	{
		std::vector<u32>	out(a.IndicesPerParticle());
		a.FillIndexPattern(TMemoryView<u32>(out.data(), u32(out.size())));
		return out;
	}

	void	ExpectRing(const CBytes &out, u32 first, const std::vector<CFloat2> &ring, const char *what)
	{
		for (u32 i = 0; i < ring.size(); ++i)
			EXPECT_EQ(UVAt(out, first + i), ring[i]) << what << " vertex " << first + i;
	}
}

TEST(TubeFills, IndexPatternsAndBuffers)
{
	const std::vector<u32>	n3 = { 0, 1, 4, 4, 1, 5, 1, 2, 5, 5, 2, 6, 2, 3, 6, 6, 3, 7 };
	EXPECT_EQ(Pattern(SStaticSegmentCountAccessor<3>()), n3);
	EXPECT_EQ(Pattern(SDynamicSegmentCountAccessor(3)), n3);
	// Below 3 segments the per-segment rule holds as well.
	EXPECT_EQ(Pattern(SDynamicSegmentCountAccessor(1)), (std::vector<u32>{ 0, 1, 2, 2, 1, 3 }));
	EXPECT_EQ(Pattern(SDynamicSegmentCountAccessor(2)), (std::vector<u32>{ 0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5 }));

	u32	indices[37] = {};
	SStaticSegmentCountAccessor<3>().FillIndices32(indices, 2, 0);
	for (u32 i = 0; i < 36; ++i)
		EXPECT_EQ(indices[i], n3[i % 18] + (i < 18 ? 0 : 8)) << i;
	EXPECT_EQ(indices[36], 0u);

	// Eight segments from vertex 65530 wrap modulo 65536, on the aligned
	// four-segment stores and on plain ones.
	alignas(16) u16	aligned[96];
	alignas(16) u16	unaligned[97];
	SStaticSegmentCountAccessor<8>().FillIndices16(aligned, 2, 65530);
	SStaticSegmentCountAccessor<8>().FillIndices16(unaligned + 1, 2, 65530);
	EXPECT_EQ(std::vector<u16>(aligned, aligned + 6), (std::vector<u16>{ 65530, 65531, 3, 3, 65531, 4 }));
	EXPECT_EQ(aligned[48], u16(65530 + 18));
	EXPECT_EQ(std::vector<u16>(aligned, aligned + 96), std::vector<u16>(unaligned + 1, unaligned + 97));
}

TEST(TubeFills, RingsOfTheFlags)
{
	CBytes	out(10 * 8);
	SStaticSegmentCountAccessor<4>().FillDefaultTexcoords(View<CFloat2>(out, 10, 8));
	ExpectRing(out, 0, { { 0, 0 }, { 0, 0.25f }, { 0, 0.5f }, { 0, 0.75f }, { 0, 1 }, { 1, 0 }, { 1, 0.25f }, { 1, 0.5f }, { 1, 0.75f }, { 1, 1 } }, "default");
	SDynamicSegmentCountAccessor(4).FillTexcoords(View<CFloat2>(out, 10, 8), UVFlags(4));
	ExpectRing(out, 0, { { 0, 1 }, { 0.25f, 1 }, { 0.5f, 1 }, { 0.75f, 1 }, { 1, 1 }, { 0, 0 }, { 0.25f, 0 }, { 0.5f, 0 }, { 0.75f, 0 }, { 1, 0 } }, "rotated");
	SStaticSegmentCountAccessor<4>().FillTexcoords(View<CFloat2>(out, 10, 8), UVFlags(3));
	ExpectRing(out, 0, { { 1, 1 }, { 1, 0.75f }, { 1, 0.5f }, { 1, 0.25f }, { 1, 0 }, { 0, 1 }, { 0, 0.75f }, { 0, 0.5f }, { 0, 0.25f }, { 0, 0 } }, "flipped");

	// The rings end where N additions of 1/N lead, not always at 1.
	for (u32 n = 3; n <= 16; ++n)
	{
		const SDynamicSegmentCountAccessor	a(n);
		CBytes	ring((2 * n + 2) * 8);
		a.FillDefaultTexcoords(View<CFloat2>(ring, 2 * n + 2, 8));
		const u32	expected = n == 10 || n == 11 || n == 14 ? 0x3F800001u : n == 12 ? 0x3F7FFFFEu : 0x3F800000u;
		EXPECT_EQ(Bits(UVAt(ring, n).y()), expected) << n;
		EXPECT_EQ(Bits(UVAt(ring, 2 * n + 1).y()), expected) << n;
	}
}

TEST(TubeFills, RingsOfAtlasFrames)
{
	const TRectangleMapper<float>	unit(&kUnit, 1);
	const auto	scene = CountScene({ 0.0f }, { 0.0f });
	const TRibbonPageTable<float>	ids = scene->Table(&SRibbonPageStreams::m_AtlasIds);
	CBytes	out0(8 * 8), out1(8 * 8);
	SStaticSegmentCountAccessor<3>().FillTexcoordsFromAtlasX2(View<CFloat2>(out0, 8, 8), View<CFloat2>(out1, 8, 8), scene->Indices(), ids, unit, UVFlags(0));
	ExpectRing(out0, 0, { { 0, 0 }, { 0, 0.33333334f }, { 0, 0.6666667f }, { 0, 1 }, { 1, 0 }, { 1, 0.33333334f }, { 1, 0.6666667f }, { 1, 1 } }, "unit");
	EXPECT_EQ(out0.Copy(), out1.Copy());		// one frame is its own next frame
	SDynamicSegmentCountAccessor(3).FillTexcoordsFromAtlas(View<CFloat2>(out0, 8, 8), scene->Indices(), ids, unit, UVFlags(4));
	ExpectRing(out0, 0, { { 0, 1 }, { 0.33333334f, 1 }, { 0.6666667f, 1 }, { 1, 1 }, { 0, 0 }, { 0.33333334f, 0 }, { 0.6666667f, 0 }, { 1, 0 } }, "rotated");

	// One segment: the start corner and one step to the end corner.
	CBytes	short1(4 * 8);
	SDynamicSegmentCountAccessor(1).FillTexcoordsFromAtlas(View<CFloat2>(short1, 4, 8), scene->Indices(), ids, TRectangleMapper<float>(&kQuarter, 1), UVFlags(0));
	ExpectRing(short1, 0, { { 0, 0 }, { 0, 0.5f }, { 0.5f, 0 }, { 0.5f, 0.5f } }, "one segment");
}

TEST(TubeFills, RingsAlongTextureU)
{
	const SStaticSegmentCountAccessor<4>	a;
	const auto	scene = CountScene({ 0.0f, 0.5f, 2.0f }, { 0.0f, 0.0f, 0.0f });
	const TRibbonPageTable<float>	u = scene->Table(&SRibbonPageStreams::m_TextureUs);
	auto	ring = [](float along) { std::vector<CFloat2> r; for (float s : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }) r.push_back(CFloat2(along, s)); return r; };
	CBytes	out(30 * 8);
	a.FillTexcoordsFromTextureU(View<CFloat2>(out, 30, 8), scene->Indices(), u, UVFlags(0));
	ExpectRing(out, 0, ring(0.0f), "block 0 ring 0");
	ExpectRing(out, 5, ring(0.5f), "block 0 ring 1");
	ExpectRing(out, 10, ring(0.5f), "block 1 ring 0");
	ExpectRing(out, 15, ring(2.0f), "block 1 ring 1");
	EXPECT_TRUE(out.Untouched(20 * 8, 30 * 8));
	CBytes	single(10 * 8);
	a.FillTexcoordsFromTextureU(View<CFloat2>(single, 10, 8), scene->Indices(0, 1), u, UVFlags(0));
	ExpectRing(single, 0, ring(0.0f), "one entry");
	EXPECT_TRUE(single.Untouched(5 * 8, 10 * 8));

	// Flips and rotation at t = 0.25; t moves U, or V when rotated.
	struct SCase
	{
		u32		m_Flags;
		CFloat2	m_First, m_Last;		// of ring 0
	};
	const SCase	cases[] = { { 1, { 0.75f, 0 }, { 0.75f, 1 } }, { 4, { 0, 0.75f }, { 1, 0.75f } }, { 6, { 0, 0.25f }, { 1, 0.25f } } };
	for (const SCase &c : cases)
	{
		const auto	one = CountScene({ 0.25f });
		CBytes		r(10 * 8);
		a.FillTexcoordsFromTextureU(View<CFloat2>(r, 10, 8), one->Indices(), one->Table(&SRibbonPageStreams::m_TextureUs), UVFlags(c.m_Flags));
		EXPECT_EQ(UVAt(r, 0), c.m_First) << c.m_Flags;
		EXPECT_EQ(UVAt(r, 4), c.m_Last) << c.m_Flags;
	}

	// An infinite texture-U makes the moving component infinite and the
	// other NaN; a NaN makes both NaN.
	const auto	odd = CountScene({ std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() });
	CBytes		r(20 * 8);
	a.FillTexcoordsFromTextureU(View<CFloat2>(r, 20, 8), odd->Indices(), odd->Table(&SRibbonPageStreams::m_TextureUs), UVFlags(0));
	EXPECT_TRUE(std::isinf(UVAt(r, 1).x()) && std::isnan(UVAt(r, 1).y()));
	EXPECT_TRUE(std::isnan(UVAt(r, 6).x()) && std::isnan(UVAt(r, 6).y()));

	// Two segments: three values a ring.
	CBytes	two(6 * 8);
	SDynamicSegmentCountAccessor(2).FillTexcoordsFromTextureU(View<CFloat2>(two, 6, 8), scene->Indices(1, 1), u, UVFlags(0));
	ExpectRing(two, 0, { { 0.5f, 0 }, { 0.5f, 0.5f }, { 0.5f, 1 } }, "two segments");

	// Inside the quarter frame at t = 0.5, plain and rotated, and alike in
	// both outputs of one frame.
	const auto	half = CountScene({ 0.5f }, { 0.0f });
	const TRectangleMapper<float>	quarter(&kQuarter, 1);
	CBytes	in0(10 * 8), in1(10 * 8);
	a.FillTexcoordsFromAtlasTextureUX2(View<CFloat2>(in0, 10, 8), View<CFloat2>(in1, 10, 8), half->Indices(), half->Table(&SRibbonPageStreams::m_TextureUs),
										half->Table(&SRibbonPageStreams::m_AtlasIds), quarter, UVFlags(0));
	ExpectRing(in0, 0, { { 0.25f, 0 }, { 0.25f, 0.125f }, { 0.25f, 0.25f }, { 0.25f, 0.375f }, { 0.25f, 0.5f } }, "quarter");
	EXPECT_EQ(in0.Copy(), in1.Copy());
	a.FillTexcoordsFromAtlasTextureU(View<CFloat2>(in0, 10, 8), half->Indices(), half->Table(&SRibbonPageStreams::m_TextureUs), half->Table(&SRibbonPageStreams::m_AtlasIds),
									 quarter, UVFlags(4));
	ExpectRing(in0, 0, { { 0, 0.25f }, { 0.125f, 0.25f }, { 0.25f, 0.25f }, { 0.375f, 0.25f }, { 0.5f, 0.25f } }, "quarter rotated");
}

TEST(TubeFills, Remaps)
{
	const SStaticSegmentCountAccessor<3>	a;
	struct SFlagCase
	{
		u32		m_Flags;
		CFloat4	m_Remap;
	};
	const SFlagCase	flagCases[] = { { 0, { 1, 1, 0, 0 } }, { 1, { -1, 1, 1, 0 } }, { 2, { 1, -1, 0, 1 } }, { 4, { 1, -1, 0, 1 } }, { 6, { 1, 1, 0, 0 } } };
	for (const SFlagCase &c : flagCases)
	{
		CBytes	out(8 * 16);
		a.FillUVRemaps(View<CFloat4>(out, 8, 16), UVFlags(c.m_Flags));
		EXPECT_EQ(RemapAt(out, 0), c.m_Remap) << c.m_Flags;
		EXPECT_EQ(RemapAt(out, 7), c.m_Remap) << c.m_Flags;
	}

	// Texture-U 0.5 then 2, then a single particle: the last block is zeros.
	const auto	scene = CountScene({ 0.5f, 2.0f });
	const TRibbonPageTable<float>	u = scene->Table(&SRibbonPageStreams::m_TextureUs);
	CBytes	segment(16 * 16);
	a.FillUVRemapsFromTextureU(View<CFloat4>(segment, 16, 16), scene->Indices(), u, UVFlags(0));
	for (u32 v = 0; v < 8; ++v)
	{
		EXPECT_EQ(RemapAt(segment, v), CFloat4(1.5f, 1, 0.5f, 0)) << v;
		EXPECT_EQ(RemapAt(segment, 8 + v), CFloat4(0.0f)) << v;
	}
	CBytes	single(16 * 16);
	a.FillUVRemapsFromTextureU(View<CFloat4>(single, 8, 16), scene->Indices(0, 1), u, UVFlags(0));
	EXPECT_EQ(RemapAt(single, 3), CFloat4(0.0f));
	EXPECT_TRUE(single.Untouched(8 * 16, 16 * 16));

	// Frames of four rectangles, r spanning (r, 0) to (r + 0.5, 0.25): the
	// remap (0.5, 0.25, r, 0), and in the second output the next one's.
	const SModelAtlas	atlas;
	const float			inf = std::numeric_limits<float>::infinity();
	struct SIdCase
	{
		float	m_Id;
		u32		m_Frame, m_Next;
	};
	const SIdCase	idCases[] = { { 2.9f, 2, 3 }, { 7.0f, 3, 3 }, { -1.0f, 0, 1 }, { inf, 0, 1 }, { std::numeric_limits<float>::quiet_NaN(), 0, 1 }, { 3.0f, 3, 3 } };
	for (const SIdCase &c : idCases)
	{
		const auto	one = CountScene({ 0.0f, 0.0f }, { c.m_Id, 0.0f });
		CBytes		out0(24 * 16), out1(24 * 16);
		a.FillUVRemapsFromAtlasX2(View<CFloat4>(out0, 16, 16), View<CFloat4>(out1, 16, 16), one->Indices(), one->Table(&SRibbonPageStreams::m_AtlasIds), atlas.Mapper(), UVFlags(0));
		for (u32 v = 0; v < 8; ++v)
		{
			EXPECT_EQ(RemapAt(out0, v), CFloat4(0.5f, 0.25f, float(c.m_Frame), 0)) << c.m_Id;
			EXPECT_EQ(RemapAt(out1, v), CFloat4(0.5f, 0.25f, float(c.m_Next), 0)) << c.m_Id;
		}
		// Two particles of three segments: vertices 8 to 15 are the second's,
		// nothing past them.
		EXPECT_EQ(RemapAt(out0, 15), CFloat4(0.5f, 0.25f, 0, 0));
		EXPECT_TRUE(out0.Untouched(16 * 16, 24 * 16));
	}
	const SCorners	upperRight = { { CFloat2(0.5f, 0.5f), CFloat2(1, 0.5f), CFloat2(1, 0), CFloat2(0.5f, 0) } };
	CBytes	frame(8 * 16);
	a.FillUVRemapsFromAtlas(View<CFloat4>(frame, 8, 16), scene->Indices(0, 1), scene->Table(&SRibbonPageStreams::m_AtlasIds), TRectangleMapper<float>(&upperRight, 1), UVFlags(0));
	EXPECT_EQ(RemapAt(frame, 0), CFloat4(0.5f, 0.5f, 0.5f, 0));
}

TEST(TubeFills, PerVertexValues)
{
	// 70 particles of three segments through the stack block (32, 32 and 6),
	// one of them a NaN's bits.
	std::vector<float>	u(70);
	for (u32 e = 0; e < 70; ++e)
		u[e] = float(e) + 0.25f;
	u[33] = std::numeric_limits<float>::quiet_NaN();
	const auto	scene = CountScene(u);
	std::vector<u32>	packed(560 + 1, 0xDEADu);
	SStaticSegmentCountAccessor<3>().FillPerVertexValues32(TStridedMemoryView<u32>(packed.data(), 560), scene->Indices(), scene->UWords());
	for (u32 v = 0; v < 560; ++v)
		ASSERT_EQ(packed[v], Bits(u[v / 8])) << v;
	EXPECT_EQ(packed[560], 0xDEADu);

	// A 16-byte stride takes the first 4 bytes of each vertex alone.
	CBytes	wide(2 * 10 * 16);
	SStaticSegmentCountAccessor<4>().FillPerVertexValues32(View<u32>(wide, 20, 16), scene->Indices(0, 2), scene->UWords());
	for (u32 v = 0; v < 20; ++v)
	{
		EXPECT_EQ(wide.At<u32>(size_t(v) * 16), Bits(u[v / 10])) << v;
		EXPECT_TRUE(wide.Untouched(size_t(v) * 16 + 4, size_t(v) * 16 + 16)) << v;
	}

	// Sixteen segments: 34 vertices a particle, through the stored count.
	std::vector<u32>	many(40 * 34);
	SDynamicSegmentCountAccessor(16).FillPerVertexValues32(TStridedMemoryView<u32>(many.data(), 40 * 34), scene->Indices(0, 40), scene->UWords());
	for (u32 v = 0; v < 40 * 34; ++v)
		ASSERT_EQ(many[v], Bits(u[v / 34])) << v;
}
