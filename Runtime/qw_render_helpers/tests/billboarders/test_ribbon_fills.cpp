// The wide-line fills: index pattern and buffers, texture coordinates and
// remaps along texture-U, inside atlas rectangles, per-vertex values, and the
// same values on contiguous and strided outputs.
#include "ribbon_count_model.h"

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	// Each quad is two triangles, 0 1 2 and 2 1 3, over its own four vertices. The sum is unsigned
	// and wraps: from base 0xFFFFFFF8 the third particle starts at vertex 0 again.
	std::vector<u32>	ExpectedIndices(u32 particles, u32 base)
	{
		std::vector<u32>	out;
		for (u32 k = 0; k < particles; ++k)
			for (u32 d : { 0u, 1u, 2u, 2u, 1u, 3u })
				out.push_back(base + 4 * k + d);
		return out;
	}
}

TEST(RibbonFills, IndexPatternAndBuffers)
{
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_WideLinesQuad);
	// The view covers six of the eight elements, so the two trailing nines show whether the fill
	// keeps to the size of the view.
	u32	pattern[8] = { 9, 9, 9, 9, 9, 9, 9, 9 };
	b->FillIndexPattern(TMemoryView<u32>(pattern, 6));
	EXPECT_EQ(std::vector<u32>(pattern, pattern + 8), (std::vector<u32>{ 0, 1, 2, 2, 1, 3, 9, 9 }));
	b->FillIndexPattern(TMemoryView<u32>(pattern + 6, 2));		// a short view gets what fits
	EXPECT_EQ(pattern[7], 1u);

	// The helper is checked against a written-out list first, as the loops below trust it for
	// their expected values.
	EXPECT_EQ(ExpectedIndices(2, 100), (std::vector<u32>{ 100, 101, 102, 102, 101, 103, 104, 105, 106, 106, 105, 107 }));
	for (u32 particles : { 0u, 1u, 2u, 5u, 9u })
		for (size_t offset : { 0, 4, 8 })
		{
			SCOPED_TRACE(testing::Message() << particles << " particles at +" << offset);
			for (u32 base : { 0u, 100u, 0xFFFFFFF8u })
			{
				// A particle takes six 4-byte indices, 24 bytes. The 4 bytes after them belong to
				// no particle and must stay untouched, which for zero particles is the whole
				// buffer.
				CBytes	out(particles * 24 + 4, offset);
				b->FillIndices32(out.As<u32>(), particles, base);
				const std::vector<u32>	expected = ExpectedIndices(particles, base);
				EXPECT_EQ(std::vector<u32>(out.As<u32>(), out.As<u32>() + expected.size()), expected) << base;
				EXPECT_TRUE(out.Untouched(particles * 24, particles * 24 + 4));
			}
			// Every particle is written, values modulo 65536: base 65532 with one
			// particle ends exactly at vertex 65535.
			for (u32 base : { 0u, 8u, 65530u, 65532u })
			{
				// Six 2-byte indices make 12 bytes, with one spare index behind them to catch an
				// overrun.
				CBytes	out(particles * 12 + 2, offset);
				b->FillIndices16(out.As<u16>(), particles, u16(base));
				// The expected values are built in 32 bits and cut to 16 in the comparison. From
				// base 65530 the second particle has vertices 65534, 65535, 0 and 1, so its
				// indices are 65534, 65535, 0, 0, 65535, 1.
				const std::vector<u32>	expected = ExpectedIndices(particles, base);
				for (u32 i = 0; i < expected.size(); ++i)
					ASSERT_EQ(out.At<u16>(2 * i), u16(expected[i])) << base << " index " << i;
				EXPECT_TRUE(out.Untouched(particles * 12, particles * 12 + 2));
			}
		}
}

TEST(RibbonFills, TexcoordsAlongTextureU)
{
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_WideLinesQuad);
	const auto			scene = CountScene({ 0.0f, 0.5f, 1.0f });
	const TRibbonPageTable<float>	u = scene->Table(&SRibbonPageStreams::m_TextureUs);

	// No flags, then RotateTexture; the slice's last quad is left alone.
	CBytes	out(12 * 8);
	// Quad q runs from the texture-U of entry q to that of entry q + 1, so three entries fill two
	// quads and the third has no end to run to.
	b->FillTexcoordsFromTextureU(View<CFloat2>(out, 12, 8), scene->Indices(), u, SRibbonUVFlags());
	const CFloat2	plain[8] = { { 0, 0 }, { 0, 1 }, { 0.5f, 0 }, { 0.5f, 1 }, { 0.5f, 0 }, { 0.5f, 1 }, { 1, 0 }, { 1, 1 } };
	for (u32 v = 0; v < 8; ++v)
		EXPECT_EQ(UVAt(out, v), plain[v]) << v;
	EXPECT_TRUE(out.Untouched(8 * 8, 12 * 8));
	CBytes	rotated(12 * 8);
	// The argument of UVFlags is FlipU + 2 FlipV + 4 RotateTexture, so 4 is rotation alone. The
	// walk then goes along v and downwards: t = 0 gives v = 1, and t = 0.5 gives v = 0.5.
	b->FillTexcoordsFromTextureU(View<CFloat2>(rotated, 12, 8), scene->Indices(), u, UVFlags(4));
	const CFloat2	quad0[4] = { { 0, 1 }, { 1, 1 }, { 0, 0.5f }, { 1, 0.5f } };
	for (u32 v = 0; v < 4; ++v)
		EXPECT_EQ(UVAt(rotated, v), quad0[v]) << v;

	// Every flag against the unit rectangle's closed form: the + side at t is
	// (FlipU ? 1 - t : t, FlipV) unrotated, (FlipU, FlipV ? t : 1 - t) rotated;
	// the - side takes 1 minus the constant coordinate.
	const auto	ramp = CountScene({ 0.25f, 0.75f, 0.125f, 2.0f, -1.0f });
	// The values 2 and -1 lie outside the unit range and must come through unclamped. The ramp
	// consists of binary fractions, so 1 - t is exact and the comparison needs no tolerance.
	for (u32 bits = 0; bits < 8; ++bits)
		for (u32 stride : { 8u, 12u })
		{
			SCOPED_TRACE(testing::Message() << "flags " << bits << " stride " << stride);
			const SRibbonUVFlags	f = UVFlags(bits);
			CBytes	texcoords(20 * stride);
			b->FillTexcoordsFromTextureU(View<CFloat2>(texcoords, 20, stride), ramp->Indices(), ramp->Table(&SRibbonPageStreams::m_TextureUs), f);
			for (u32 q = 0; q < 4; ++q)
				for (u32 v = 0; v < 4; ++v)
				{
					// Vertices 0 and 1 sit at the start of the quad and 2 and 3 at its end, hence
					// v / 2; the odd vertex of each pair is on the - side. With flags 5 and t =
					// 0.25, along is 0.75 and across is 1, so the pair is (1, 0.75) and (0, 0.75).
					const float	t = ramp->m_U[q + v / 2];
					const float	along = f.m_RotateTexture ? (f.m_FlipV ? t : 1.0f - t) : (f.m_FlipU ? 1.0f - t : t);
					float		across = f.m_RotateTexture ? (f.m_FlipU ? 1.0f : 0.0f) : (f.m_FlipV ? 1.0f : 0.0f);
					if ((v & 1) != 0)
						across = 1.0f - across;
					const CFloat2	expected = f.m_RotateTexture ? CFloat2(across, along) : CFloat2(along, across);
					EXPECT_EQ(UVAt(texcoords, 4 * q + v, stride), expected) << "quad " << q << " vertex " << v;
				}
			EXPECT_TRUE(texcoords.Untouched(16 * stride, 20 * stride));
		}

	// One entry writes its start pair alone; no entry writes nothing.
	CBytes	single(8 * 8);
	// The view has room for a whole quad, but one entry gives a start and no end: vertices 0 and 1
	// are written, 16 bytes, and the rest must stay as it was.
	b->FillTexcoordsFromTextureU(View<CFloat2>(single, 4, 8), scene->Indices(0, 1), u, SRibbonUVFlags());
	EXPECT_EQ(UVAt(single, 1), CFloat2(0.0f, 1.0f));
	EXPECT_TRUE(single.Untouched(16, 64));
	CBytes	none(8 * 8);
	// Both fills share one buffer, as neither may write a byte of it: 4 remaps of 16 bytes span
	// the same 64 bytes that are checked.
	b->FillTexcoordsFromTextureU(View<CFloat2>(none, 4, 8), TRibbonIndexView(), u, SRibbonUVFlags());
	b->FillUVRemapsFromTextureU(View<CFloat4>(none, 4, 16), TRibbonIndexView(), u, SRibbonUVFlags());
	EXPECT_TRUE(none.Untouched(0, 64));
}

TEST(RibbonFills, RemapsAlongTextureU)
{
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_WideLinesQuad);
	const auto			scene = CountScene({ 2.0f, 5.0f });
	struct SCase
	{
		u32		m_Flags;
		CFloat4	m_Remap;
	};
	// A remap holds the scale in its first two components and the offset in the last two. The
	// segment from 2 to 5 has length 3, so without flags u is scaled by 3 and moved by 2. FlipU
	// turns that into scale -3 and offset 1 - 2 = -1. Rotation applies the segment to v instead,
	// and adding FlipV cancels the reversal.
	const SCase	cases[] =
	{
		{ 0, CFloat4(3.0f, 1.0f, 2.0f, 0.0f) },
		{ 1, CFloat4(-3.0f, 1.0f, -1.0f, 0.0f) },		// scale (-1, 1), offset (1, 0)
		{ 4, CFloat4(1.0f, -3.0f, 0.0f, -1.0f) },		// rotated: row 2, scale (1, -1), offset (0, 1)
		{ 6, CFloat4(1.0f, 3.0f, 0.0f, 2.0f) },			// rotated and flipped: row 0
	};
	for (const SCase &c : cases)
	{
		CBytes	out(8 * 16);
		b->FillUVRemapsFromTextureU(View<CFloat4>(out, 8, 16), scene->Indices(), scene->Table(&SRibbonPageStreams::m_TextureUs), UVFlags(c.m_Flags));
		for (u32 v = 0; v < 4; ++v)
		{
			EXPECT_EQ(RemapAt(out, v), c.m_Remap) << "flags " << c.m_Flags << " vertex " << v;
			// The last quad gets zero remaps, where the texture-coordinate fill leaves it
			// untouched; a caller sees a difference between the two forms here.
			EXPECT_EQ(RemapAt(out, 4 + v), CFloat4(0.0f)) << "flags " << c.m_Flags << " vertex " << v;
		}
	}
}

TEST(RibbonFills, AtlasRectanglesAlongTextureU)
{
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_WideLinesQuad);
	const SModelAtlas		atlas;
	const float			inf = std::numeric_limits<float>::infinity();
	struct SCase
	{
		std::vector<float>	m_Ids;
		u32					m_Frames[3];		// of quads 0 to 2
	};
	// The frames listed are those of the texture-coordinate walk. In the second case infinity is
	// frame 0 for the first quad, where the finite test applies, and frame 3 for the second, where
	// it is clamped; NaN gives 0 in the third. The fourth id belongs to the last entry, which has
	// no quad.
	const SCase	cases[] =
	{
		{ { 0.0f, 1.0f, 2.0f, 3.0f }, { 0, 1, 2 } },
		// The first id has the finite test, the later ones are only clamped.
		{ { inf, inf, std::numeric_limits<float>::quiet_NaN(), -inf }, { 0, 3, 0 } },
	};
	for (const SCase &c : cases)
	{
		const auto	scene = CountScene({ 0.0f, 0.25f, 0.5f, 1.0f }, c.m_Ids);
		const TRibbonPageTable<float>	u = scene->Table(&SRibbonPageStreams::m_TextureUs);
		const TRibbonPageTable<float>	ids = scene->Table(&SRibbonPageStreams::m_AtlasIds);
		CBytes	tex0(16 * 8), tex1(16 * 8), remap0(16 * 16), remap1(16 * 16);
		b->FillTexcoordsFromAtlasTextureUX2(View<CFloat2>(tex0, 16, 8), View<CFloat2>(tex1, 16, 8), scene->Indices(), u, ids, atlas.Mapper(), SRibbonUVFlags());
		b->FillUVRemapsFromAtlasTextureUX2(View<CFloat4>(remap0, 16, 16), View<CFloat4>(remap1, 16, 16), scene->Indices(), u, ids, atlas.Mapper(), SRibbonUVFlags());
		for (u32 q = 0; q < 3; ++q)
		{
			SCOPED_TRACE(testing::Message() << "ids " << c.m_Ids[0] << " quad " << q);
			const u32	f = c.m_Frames[q];
			// The second output takes the following frame and stays on the last one, so frame 3 is
			// followed by 3 and does not wrap to 0.
			const u32	next = f < 3 ? f + 1 : 3;
			// Rectangle f is 0.5 wide: u runs from x0 + 0.5 t_q to x0 + 0.5 t_(q+1).
			for (u32 v = 0; v < 4; ++v)
			{
				const float	t = scene->m_U[q + v / 2];
				const float	y = (v & 1) != 0 ? 0.25f : 0.0f;
				// For frame 1 and t = 0.25 the coordinate is 1 + 0.125 = 1.125. The heights 0 and
				// 0.25 are the two sides of the rectangle.
				EXPECT_EQ(UVAt(tex0, 4 * q + v), CFloat2(float(f) + 0.5f * t, y)) << v;
				EXPECT_EQ(UVAt(tex1, 4 * q + v), CFloat2(float(next) + 0.5f * t, y)) << v;
			}
		}
		EXPECT_TRUE(tex0.Untouched(12 * 8, 16 * 8));
		EXPECT_TRUE(tex1.Untouched(12 * 8, 16 * 8));
		// The remaps: every frame through the finite test; the last quad zeros.
		const float	t0 = 0.0f, t1 = 0.25f;
		// The remaps do not share m_Frames beyond quad 0: the infinite id of quad 1 selects frame
		// 0 here, although the texture coordinates of the same quad came from frame 3.
		const u32	f0 = c.m_Ids[0] == inf ? 0 : c.m_Frames[0];
		EXPECT_EQ(RemapAt(remap0, 0), CFloat4(0.5f * (t1 - t0), 0.25f, 0.5f * t0 + float(f0), 0.0f));
		// Vertex 3 still belongs to quad 0, so it must hold the remap of vertex 0, only in the
		// next frame.
		EXPECT_EQ(RemapAt(remap1, 3), CFloat4(0.5f * (t1 - t0), 0.25f, 0.5f * t0 + float(f0 + 1), 0.0f));
		EXPECT_EQ(RemapAt(remap0, 4), CFloat4(0.5f * 0.25f, 0.25f, 0.5f * 0.25f + float(c.m_Ids[1] == inf ? 0 : 1), 0.0f));
		EXPECT_EQ(RemapAt(remap0, 15), CFloat4(0.0f));
		EXPECT_EQ(RemapAt(remap1, 12), CFloat4(0.0f));
	}
}

TEST(RibbonFills, ContiguousAndStridedOutputsAgree)
{
	// Every per-particle fill on four layouts: the values of the first layout
	// at every vertex, nothing written between vertices or past whole quads.
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_WideLinesQuadAxisSide);
	const SModelAtlas		atlas;
	const auto			scene = CountScene({ 0.1f, 0.9f, 0.4f, 0.3f, 2.5f, 0.0f, 1.0f }, { 0.5f, 3.0f, 1.2f, -2.0f, 2.0f, 9.0f, 1.0f });
	const TRibbonPageTable<float>	u = scene->Table(&SRibbonPageStreams::m_TextureUs);
	const TRibbonPageTable<float>	ids = scene->Table(&SRibbonPageStreams::m_AtlasIds);
	const TRibbonIndexView			indices = scene->Indices();
	// Flags 5 are FlipU with rotation, so both the flipped and the rotated paths take part in the
	// comparison.
	const SRibbonUVFlags			flags = UVFlags(5);
	// Seven entries make 28 vertices and the views get 30, so a fill has to stop at whole quads
	// and cannot simply run to the end of the view.
	const u32	vertices = scene->Vertices() + 2;		// two vertices past the last quad
	// Outputs are passed as raw bytes with a stride, so one loop can drive fills of different
	// element types. Each lambda casts to its own type, and those with a single output ignore the
	// second pointer.
	typedef std::function<void(u8 *, u8 *, u32)>	FFill;
	struct SFill
	{
		const char	*m_Name;
		u32			m_ElementSize;
		FFill		m_Fill;
	};
	const SFill	fills[] =
	{
		{ "Texcoords", 8, [&](u8 *o, u8 *, u32 s) { b->FillTexcoords(TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(o), vertices, s), flags); } },
		{ "TexcoordsFromTextureU", 8, [&](u8 *o, u8 *, u32 s) { b->FillTexcoordsFromTextureU(TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(o), vertices, s), indices, u, flags); } },
		{ "TexcoordsFromAtlasX2", 8, [&](u8 *o, u8 *o1, u32 s) { b->FillTexcoordsFromAtlasX2(TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(o), vertices, s), TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(o1), vertices, s), indices, ids, atlas.Mapper(), flags); } },
		{ "TexcoordsFromAtlasTextureUX2", 8, [&](u8 *o, u8 *o1, u32 s) { b->FillTexcoordsFromAtlasTextureUX2(TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(o), vertices, s), TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(o1), vertices, s), indices, u, ids, atlas.Mapper(), flags); } },
		{ "UVRemaps", 16, [&](u8 *o, u8 *, u32 s) { b->FillUVRemaps(TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(o), vertices, s), flags); } },
		{ "UVRemapsFromTextureU", 16, [&](u8 *o, u8 *, u32 s) { b->FillUVRemapsFromTextureU(TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(o), vertices, s), indices, u, flags); } },
		{ "UVRemapsFromAtlasX2", 16, [&](u8 *o, u8 *o1, u32 s) { b->FillUVRemapsFromAtlasX2(TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(o), vertices, s), TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(o1), vertices, s), indices, ids, atlas.Mapper(), flags); } },
		{ "UVRemapsFromAtlasTextureUX2", 16, [&](u8 *o, u8 *o1, u32 s) { b->FillUVRemapsFromAtlasTextureUX2(TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(o), vertices, s), TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(o1), vertices, s), indices, u, ids, atlas.Mapper(), flags); } },
		{ "PerVertexValues32", 4, [&](u8 *o, u8 *, u32 s) { b->FillPerVertexValues32(TStridedMemoryView<u32>(reinterpret_cast<u32*>(o), vertices, s), indices, scene->UWords()); } },
	};
	for (const SFill &fill : fills)
	{
		SCOPED_TRACE(fill.m_Name);
		const u32	size = fill.m_ElementSize;
		std::vector<std::vector<u8>>	reference;
		// Three strides at two offsets: an 8-byte element is laid out at strides 8, 12 and 20,
		// each from byte 0 and from byte 4. The packed layout at offset 0 comes first and becomes
		// the reference.
		for (u32 extra : { 0u, 4u, 12u })
			for (size_t offset : { size_t(0), size_t(4) })
			{
				const u32	stride = size + extra;
				CBytes		out0(vertices * stride, offset), out1(vertices * stride, offset);
				fill.m_Fill(out0.Data(), out1.Data(), stride);
				std::vector<std::vector<u8>>	values;
				for (const CBytes *out : { &out0, &out1 })
				{
					std::vector<u8>	bytes;
					for (u32 v = 0; v < vertices; ++v)
					{
						// Only the element's own bytes are gathered, which makes the result
						// independent of the stride. The gap behind it is checked separately, and
						// is empty in the packed layout.
						bytes.insert(bytes.end(), out->Data() + v * stride, out->Data() + v * stride + size);
						EXPECT_TRUE(out->Untouched(v * stride + size, (v + 1) * stride)) << v;
					}
					EXPECT_TRUE(out->Untouched(size_t(vertices - 2) * stride, size_t(vertices) * stride));
					values.push_back(bytes);
				}
				if (reference.empty())
					reference = values;
				EXPECT_EQ(values, reference) << "stride " << stride << " +" << offset;
			}
	}
}

// Each entry has a different value, so a copy from the wrong entry or a block started at the wrong
// place shows at once. The comparison is on bits, as the fill moves 32-bit words and not floats.
TEST(RibbonFills, PerVertexValues)
{
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_WideLinesQuadAxis);
	std::vector<float>	u(40);
	for (u32 e = 0; e < 40; ++e)
		u[e] = float(e) + 0.5f;
	const auto	scene = CountScene(u);
	// 40 particles: a block of 32 and one of 8.
	std::vector<u32>	out(164, 0xDEADu);
	// The view ends at vertex 160 while the vector has 164 elements; those behind the view keep
	// the marker value.
	b->FillPerVertexValues32(TStridedMemoryView<u32>(out.data(), 160), scene->Indices(), scene->UWords());
	for (u32 v = 0; v < 160; ++v)
	{
		u32	bits;
		memcpy(&bits, &u[v / 4], 4);
		ASSERT_EQ(out[v], bits) << v;
	}
	EXPECT_EQ(out[160], 0xDEADu);
}
