// Every fill of the multi-plane and tube accessors at every count the factory
// gives (0 to 8 planes, 1 to 16 segments), fixed-count and stored-count
// members alike, on aligned, unaligned and strided outputs, for every flag
// combination and for a request split into slices: the bytes of the scalar
// model, and the same bytes from every member of one count.
#include "ribbon_count_model.h"

#include <map>

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	// The order of the enumerators carries meaning: IsIndices and IsRemap are range tests over it,
	// and kFillNames is indexed by it. A new fill has to go inside its own group, with its name at
	// the same place in the table, or the wrong stride and the wrong model branch are chosen for
	// it.
	enum EFill : u32
	{
		Fill_Pattern, Fill_Indices32, Fill_Indices16,
		Fill_Remaps, Fill_RemapsU, Fill_RemapsAtlas, Fill_RemapsAtlasX2, Fill_RemapsAtlasU, Fill_RemapsAtlasUX2,
		Fill_Default, Fill_Texcoords, Fill_Values, Fill_TexU, Fill_Atlas, Fill_AtlasX2, Fill_AtlasU, Fill_AtlasUX2,
		Fill_Count,
	};
	const char	*const kFillNames[Fill_Count] =
	{
		"Pattern", "Indices32", "Indices16", "Remaps", "RemapsU", "RemapsAtlas", "RemapsAtlasX2", "RemapsAtlasU", "RemapsAtlasUX2",
		"Default", "Texcoords", "Values", "TexU", "Atlas", "AtlasX2", "AtlasU", "AtlasUX2",
	};
	bool	IsRemap(u32 f) { return f >= Fill_Remaps && f <= Fill_RemapsAtlasUX2; }
	bool	IsIndices(u32 f) { return f <= Fill_Indices16; }
	// The X2 fills write two outputs from one call: the first from the frame the id selects, the
	// second from the frame after it.
	bool	HasSecond(u32 f) { return f == Fill_RemapsAtlasX2 || f == Fill_RemapsAtlasUX2 || f == Fill_AtlasX2 || f == Fill_AtlasUX2; }
	// These fills read the texture-U of an entry and of the one after it, so what the last block
	// of a slice holds depends on where the request was cut. CheckAccessor leaves them out of the
	// comparison between slices and whole request for that reason.
	bool	AlongTextureU(u32 f) { return f == Fill_RemapsU || f == Fill_RemapsAtlasU || f == Fill_RemapsAtlasUX2 || f == Fill_TexU || f == Fill_AtlasU || f == Fill_AtlasUX2; }
	// The other fills take no flags, so CheckAccessor runs them for one combination instead of
	// eight.
	bool	ReadsFlags(u32 f) { return !IsIndices(f) && f != Fill_Default && f != Fill_Values; }

	// The wrap needs a large count. A tube of 16 segments has 34 vertices, so the last of 9
	// entries ends at offset 305, and 0xFFFFFF00 + 305 wraps to vertex 49. The 16-bit base is
	// nearer its limit: 9 blocks of 4 vertices end exactly at 65535, and blocks of 6 already wrap,
	// to 17.
	constexpr u32	kBase32 = 0xFFFFFF00u;		// wraps within the request
	constexpr u16	kBase16 = 65500;

	// Aligned and packed, unaligned and packed, strided.
	struct SLayout
	{
		// The offset is in bytes from the start of the buffer. The three strides are for
		// two-float, four-float and 32-bit elements, and SOutputs picks the one that suits the
		// fill.
		size_t	m_Offset;
		u32		m_Stride2, m_Stride4, m_Stride32;
	};
	constexpr SLayout	kLayouts[] = { { 0, 8, 16, 4 }, { 8, 8, 16, 4 }, { 0, 12, 20, 8 } };

	// The entries: ids that hit the finite test where it applies and the clamp
	// where it does not; texture-U values past the unit range, infinite and NaN.
	const float	kInf = std::numeric_limits<float>::infinity();
	const std::vector<float>	kU = { 0.25f, 0.75f, 0.125f, 2.0f, -1.0f, 0.5f, kInf, std::numeric_limits<float>::quiet_NaN(), 0.0f };
	// The infinite id at entry 2 tells the two frame rules apart. In the whole request it is a
	// later block, where the clamp gives frame 3 along texture-U; the cut { 0, 2, 7, 9 } makes it
	// the first of a slice, where the finite test gives frame 0. This list, kU and the last bound
	// of each cut must agree on 9 entries.
	const std::vector<float>	kIds = { kInf, 2.9f, kInf, std::numeric_limits<float>::quiet_NaN(), -kInf, 1e12f, 3.5f, -3.7f, 1.0f };
	// The uncut request has to stay first, as the later cuts are compared with its bytes. The
	// second list holds two slices of a single entry, the case in which a texture-U walk has a
	// start but no end.
	const std::vector<std::vector<u32>>	kCuts = { { 0, 9 }, { 0, 1, 4, 5, 9 }, { 0, 2, 7, 9 } };

	struct SCase
	{
		const CRibbonScene	&m_Scene;
		const SModelAtlas	&m_Atlas;
		SLayout				m_Layout;
		SRibbonUVFlags		m_Flags;
	};

	// The output buffers of one fill: its element stride, one block past the
	// request to show overruns.
	struct SOutputs
	{
		u32						m_Stride = 0;
		std::unique_ptr<CBytes>	m_Out[2];

		// The buffers are sized from the family and not from the accessor, so the accessor and the
		// model get equal buffers whatever the accessor says of itself. With 9 entries, a
		// 16-segment tube and stride 8 that is 10 * 34 * 8 = 2720 bytes for each output.
		SOutputs(u32 fill, const SCountFamily &fam, const SCase &c)
		{
			const u32	entries = c.m_Scene.Count() + 1;
			size_t		offset = c.m_Layout.m_Offset;
			size_t		elements = size_t(entries) * fam.Vertices();
			if (fill == Fill_Pattern || fill == Fill_Indices32 || fill == Fill_Indices16)
			{
				m_Stride = fill == Fill_Indices16 ? 2 : 4;
				// Index fills have no stride parameter and stay packed in the three layouts. An
				// unaligned layout moves them by one index, 2 or 4 bytes, which is less than the 8
				// bytes the vertex fills are moved by.
				offset = offset != 0 ? m_Stride : 0;
				elements = size_t(entries) * fam.Indices();
			}
			else
				m_Stride = IsRemap(fill) ? c.m_Layout.m_Stride4 : fill == Fill_Values ? c.m_Layout.m_Stride32 : c.m_Layout.m_Stride2;
			// The second output exists for single-output fills too, so Bytes can join both without
			// knowing the fill.
			for (u32 o = 0; o < 2; ++o)
				m_Out[o] = std::make_unique<CBytes>(elements * m_Stride, offset);
		}

		template<typename T>
		TStridedMemoryView<T>	View(u32 o, u32 firstVertex, u32 vertices) const
		{
			return TStridedMemoryView<T>(reinterpret_cast<T*>(m_Out[o]->Data() + size_t(firstVertex) * m_Stride), vertices, m_Stride);
		}
		// The copy takes sizeof(T) bytes and no more, so the gap between strided elements keeps
		// its initial bytes in the expected buffer, and a fill that writes into the gap shows up
		// as a difference.
		template<typename T>
		void	Put(u32 o, u32 element, const T &v) const { memcpy(m_Out[o]->Data() + size_t(element) * m_Stride, &v, sizeof(T)); }

		std::vector<u8>	Bytes() const
		{
			std::vector<u8>	b = m_Out[0]->Copy();
			const std::vector<u8>	b1 = m_Out[1]->Copy();
			b.insert(b.end(), b1.begin(), b1.end());
			return b;
		}
	};

	// One fill of an accessor over sorted entries [first, first + count).
	template<typename A>
	void	RunFill(const A &a, u32 fill, const SCase &c, const SOutputs &out, u32 first, u32 count)
	{
		const u32						vpp = a.VerticesPerParticle();
		// A slice writes at its place in the whole output: with 3 planes of 4 vertices, the slice
		// of entry 4 alone starts at vertex 48 and holds 12 vertices.
		const u32						v0 = first * vpp, vertices = count * vpp;
		const TRibbonIndexView			indices = c.m_Scene.Indices(first, count);
		const TRibbonPageTable<float>	u = c.m_Scene.Table(&SRibbonPageStreams::m_TextureUs);
		const TRibbonPageTable<float>	ids = c.m_Scene.Table(&SRibbonPageStreams::m_AtlasIds);
		const TRectangleMapper<float>	atlas = c.m_Atlas.Mapper();
		const SRibbonUVFlags			&f = c.m_Flags;
		auto	t2 = [&](u32 o) { return out.View<CFloat2>(o, v0, vertices); };
		auto	t4 = [&](u32 o) { return out.View<CFloat4>(o, v0, vertices); };
		switch (fill)
		{
		// The pattern does not depend on the slice; each slice of a cut writes it again at the
		// start of the buffer.
		case Fill_Pattern: a.FillIndexPattern(TMemoryView<u32>(out.m_Out[0]->As<u32>(), a.IndicesPerParticle())); break;
		case Fill_Indices32: a.FillIndices32(out.m_Out[0]->As<u32>() + first * a.IndicesPerParticle(), count, kBase32 + v0); break;
		// Both the output pointer and the base vertex advance with the slice, otherwise slices
		// could not give the indices of one call. The cast reduces the base modulo 65536: 65500 +
		// 48 becomes 12.
		case Fill_Indices16: a.FillIndices16(out.m_Out[0]->As<u16>() + first * a.IndicesPerParticle(), count, u16(kBase16 + v0)); break;
		case Fill_Remaps: a.FillUVRemaps(t4(0), f); break;
		case Fill_RemapsU: a.FillUVRemapsFromTextureU(t4(0), indices, u, f); break;
		case Fill_RemapsAtlas: a.FillUVRemapsFromAtlas(t4(0), indices, ids, atlas, f); break;
		case Fill_RemapsAtlasX2: a.FillUVRemapsFromAtlasX2(t4(0), t4(1), indices, ids, atlas, f); break;
		case Fill_RemapsAtlasU: a.FillUVRemapsFromAtlasTextureU(t4(0), indices, u, ids, atlas, f); break;
		case Fill_RemapsAtlasUX2: a.FillUVRemapsFromAtlasTextureUX2(t4(0), t4(1), indices, u, ids, atlas, f); break;
		case Fill_Default: a.FillDefaultTexcoords(t2(0)); break;
		case Fill_Texcoords: a.FillTexcoords(t2(0), f); break;
		case Fill_Values: a.FillPerVertexValues32(out.View<u32>(0, v0, vertices), indices, c.m_Scene.UWords()); break;
		case Fill_TexU: a.FillTexcoordsFromTextureU(t2(0), indices, u, f); break;
		case Fill_Atlas: a.FillTexcoordsFromAtlas(t2(0), indices, ids, atlas, f); break;
		case Fill_AtlasX2: a.FillTexcoordsFromAtlasX2(t2(0), t2(1), indices, ids, atlas, f); break;
		case Fill_AtlasU: a.FillTexcoordsFromAtlasTextureU(t2(0), indices, u, ids, atlas, f); break;
		case Fill_AtlasUX2: a.FillTexcoordsFromAtlasTextureUX2(t2(0), t2(1), indices, u, ids, atlas, f); break;
		}
	}

	// What the model leaves for the same call.
	void	ModelFill(const SCountFamily &fam, u32 fill, const SCase &c, const SOutputs &out, u32 first, u32 count)
	{
		const CRibbonScene		&s = c.m_Scene;
		const SRibbonUVFlags	&f = c.m_Flags;
		const u32	vpp = fam.Vertices();
		const u32	*row = kRows[RowIndex(f)];
		const bool	rotated = f.m_RotateTexture != 0;
		const std::vector<u32>	pattern = fam.Pattern();
		if (fill == Fill_Pattern)
		{
			for (u32 i = 0; i < pattern.size(); ++i)
				out.Put(0, i, pattern[i]);
			return;
		}
		for (u32 b = 0; b < count; ++b)
		{
			const u32	e = first + b;
			const u32	v = e * vpp;
			if (fill == Fill_Indices32 || fill == Fill_Indices16)
			{
				for (u32 i = 0; i < pattern.size(); ++i)
				{
					const u32	index = (fill == Fill_Indices32 ? kBase32 : kBase16) + v + pattern[i];
					if (fill == Fill_Indices32)
						out.Put(0, e * fam.Indices() + i, index);
					else
						out.Put(0, e * fam.Indices() + i, u16(index));
				}
				continue;
			}
			// Last means last of this slice, not of the scene, since an accessor is handed the
			// indices of its slice and nothing beyond them.
			const bool	last = b + 1 == count;
			// The rectangles of this block: the remaps test every id, the
			// texture-coordinate walks along texture-U all but the slice's first.
			const float	id = s.m_AtlasId[e];
			// In the two atlas walks along texture-U, block 0 of the slice goes through
			// FrameChecked and later blocks through FrameUnchecked. The other fills use
			// FrameChecked for each block.
			const u32	frame = fill == Fill_AtlasU || fill == Fill_AtlasUX2 ? (b == 0 ? FrameChecked(id, 4) : FrameUnchecked(id, 4)) : FrameChecked(id, 4);
			const SCorners	*rect[2] = { &c.m_Atlas.m_Corners[frame], &c.m_Atlas.m_Corners[NextFrame(frame, 4)] };
			const u32	outputs = HasSecond(fill) ? 2 : 1;
			for (u32 j = 0; j < vpp; ++j)
			{
				u32	end, k;
				fam.Place(j, end, k);
				for (u32 o = 0; o < outputs; ++o)
				{
					switch (fill)
					{
					case Fill_Remaps: out.Put(o, v + j, RemapOf(kUnit, f)); break;
					case Fill_RemapsAtlas: case Fill_RemapsAtlasX2: out.Put(o, v + j, RemapOf(*rect[o], f)); break;
					case Fill_RemapsU: case Fill_RemapsAtlasU: case Fill_RemapsAtlasUX2:
					{
						const CFloat4	r = RemapOf(fill == Fill_RemapsU ? kUnit : *rect[o], f);
						// The remap of a segment needs the next entry's texture-U, so the last
						// block gets zeros, written and not skipped. The condition also keeps
						// s.m_U[e + 1] from being read past the end of the scene.
						out.Put(o, v + j, last ? CFloat4(0.0f) : SegmentRemap(fam.m_Tube, r, s.m_U[e], s.m_U[e + 1], rotated));
						break;
					}
					case Fill_Default: out.Put(o, v + j, fam.Value(kUnit, kRows[0], end, k)); break;
					case Fill_Texcoords: out.Put(o, v + j, fam.Value(kUnit, row, end, k)); break;
					case Fill_Atlas: case Fill_AtlasX2: out.Put(o, v + j, fam.Value(*rect[o], row, end, k)); break;
					case Fill_Values: out.Put(o, v + j, Bits(s.m_U[e])); break;
					case Fill_TexU: case Fill_AtlasU: case Fill_AtlasUX2:
					{
						// The last block is left alone, but for a slice of one
						// entry, which writes its first row or ring.
						if (last && (count > 1 || end == 1))
							break;
						// The index e + end stays inside the slice: a last block gets this far
						// only when it is the slice's single entry and end is 0.
						const float	t = s.m_U[e + end];
						const SCorners	&rc = fill == Fill_TexU ? kUnit : *rect[o];
						const CFloat2	offset = fill == Fill_TexU ? Mul(Sub(kUnit.m_Corners[row[2]], kUnit.m_Corners[row[0]]), CFloat2(t, t))
																   : TextureUOffset(rc, row, rotated, t);
						// The coordinate is the start corner plus t times the way to the end
						// corner. With no flags on the unit rectangle the step is (1, 0), so t =
						// 0.5 moves (0, 1) to (0.5, 1). The comparison is bit for bit, so the
						// order of the subtraction, product and sum matters.
						out.Put(o, v + j, Add(fam.Value(rc, row, 0, k), offset));
						break;
					}
					}
				}
			}
		}
	}

	// One accessor through every case of the table; `bytes` collects what a
	// count's first member wrote, for the next members to match.
	template<typename A>
	void	CheckAccessor(const A &a, const SCountFamily &fam, const char *member, const CRibbonScene &scene, std::map<std::string, std::vector<u8>> &bytes)
	{
		const SModelAtlas	atlas;
		// The buffers are sized from the family, so an accessor with larger blocks would write
		// past them; these checks stop before the first fill.
		ASSERT_EQ(a.VerticesPerParticle(), fam.Vertices());
		ASSERT_EQ(a.IndicesPerParticle(), fam.Indices());
		for (u32 fill = 0; fill < Fill_Count; ++fill)
			for (u32 l = 0; l < std::size(kLayouts); ++l)
				for (u32 bits = 0; bits < (ReadsFlags(fill) ? 8u : 1u); ++bits)
				{
					const SCase	c = { scene, atlas, kLayouts[l], UVFlags(bits) };
					std::vector<u8>	whole;
					for (u32 cut = 0; cut < kCuts.size(); ++cut)
					{
						SCOPED_TRACE(testing::Message() << (fam.m_Tube ? "tube" : "planes") << " N=" << fam.m_N << " " << member << " " << kFillNames[fill]
														<< " layout " << l << " flags " << bits << " cuts " << cut);
						const SOutputs	got(fill, fam, c), expected(fill, fam, c);
						const std::vector<u32>	&cuts = kCuts[cut];
						for (size_t i = 0; i + 1 < cuts.size(); ++i)
						{
							RunFill(a, fill, c, got, cuts[i], cuts[i + 1] - cuts[i]);
							ModelFill(fam, fill, c, expected, cuts[i], cuts[i + 1] - cuts[i]);
						}
						const std::vector<u8>	g = got.Bytes();
						const std::vector<u8>	m = expected.Bytes();
						if (g != m)
						{
							// The search needs no bound: the two vectors have equal length and are
							// known to differ. The modulo folds the second output onto the first,
							// so at stride 8 with 2720 bytes per output, byte 2800 is reported as
							// element 10.
							size_t	at = 0;
							while (g[at] == m[at])
								++at;
							ADD_FAILURE() << "first difference at byte " << at << " (element " << (at % (g.size() / 2)) / got.m_Stride << ")";
							// One difference ends the run for this accessor, since the remaining
							// ones of its 909 cases would likely repeat it.
							return;
						}
						// Slices write the bytes of one call, but for the blocks
						// along texture-U that end a slice.
						if (cut == 0)
							whole = g;
						else if (!AlongTextureU(fill))
						{
							EXPECT_EQ(g, whole);
						}
						// Every member of a count writes the same bytes.
						const std::string	key = std::to_string(fill) + "/" + std::to_string(l) + "/" + std::to_string(bits) + "/" + std::to_string(cut);
						// The key names the case but not the member, which is how the stored-count
						// accessor meets the bytes of the fixed one. The map must therefore be new
						// for each count.
						if (bytes.count(key) == 0)
							bytes[key] = g;
						else
						{
							EXPECT_EQ(g, bytes[key]) << "differs from the count's first member";
						}
					}
				}
	}
}

TEST(RibbonCountFills, EveryCountEveryMemberMatchesTheModel)
{
	const auto	scene = CountScene(kU, kIds);
	// Zero planes give blocks without vertices or indices, so nothing is there to compare, but the
	// calls still have to cope with it.
	for (u32 n = 0; n <= kRibbonMaxPlaneCount; ++n)
	{
		const SCountFamily						fam = { false, n };
		std::map<std::string, std::vector<u8>>	bytes;
		// The fixed count is a template argument and needs a constant, hence the switch. Counts
		// without a case have the stored member alone, which is then held against the model only.
		switch (n)
		{
		case 2: CheckAccessor(SStaticPlaneCountAccessor<2>(), fam, "fixed", *scene, bytes); break;
		case 3: CheckAccessor(SStaticPlaneCountAccessor<3>(), fam, "fixed", *scene, bytes); break;
		case 4: CheckAccessor(SStaticPlaneCountAccessor<4>(), fam, "fixed", *scene, bytes); break;
		default: break;
		}
		CheckAccessor(SDynamicPlaneCountAccessor(n), fam, "stored", *scene, bytes);
	}
	for (u32 n = kRibbonMinSegmentCount; n <= kRibbonMaxSegmentCount; ++n)
	{
		const SCountFamily						fam = { true, n };
		std::map<std::string, std::vector<u8>>	bytes;
		switch (n)
		{
		case 3: CheckAccessor(SStaticSegmentCountAccessor<3>(), fam, "fixed", *scene, bytes); break;
		case 4: CheckAccessor(SStaticSegmentCountAccessor<4>(), fam, "fixed", *scene, bytes); break;
		case 5: CheckAccessor(SStaticSegmentCountAccessor<5>(), fam, "fixed", *scene, bytes); break;
		case 6: CheckAccessor(SStaticSegmentCountAccessor<6>(), fam, "fixed", *scene, bytes); break;
		case 7: CheckAccessor(SStaticSegmentCountAccessor<7>(), fam, "fixed", *scene, bytes); break;
		case 8: CheckAccessor(SStaticSegmentCountAccessor<8>(), fam, "fixed", *scene, bytes); break;
		default: break;
		}
		CheckAccessor(SDynamicSegmentCountAccessor(n), fam, "stored", *scene, bytes);
	}
}

TEST(RibbonCountFills, StoredCountsStayWithinTheFactoryRange)
{
	// The counts are unsigned, so the largest value has to clamp to 16 segments and must not pass
	// for a negative one that clamps to 1.
	for (u32 n : { 0u, 5u, 8u, 9u, 1000u })
		EXPECT_EQ(SDynamicPlaneCountAccessor(n).Count(), n < 8 ? n : 8u) << n;
	for (u32 n : { 0u, 1u, 16u, 17u, 0xFFFFFFFFu })
		EXPECT_EQ(SDynamicSegmentCountAccessor(n).Count(), n < 1 ? 1u : n > 16 ? 16u : n) << n;
	// A clamped count sizes its blocks: 16 segments, 34 vertices.
	EXPECT_EQ(SDynamicSegmentCountAccessor(40).VerticesPerParticle(), 34u);
}

TEST(RibbonCountFills, UnitFrameAtlasFormsEqualThePlainForms)
{
	// Texture-U values that reach past the frame, infinite and NaN ones too:
	// the sums and products of the atlas forms give the plain forms' bits.
	const auto	scene = CountScene({ 0.25f, -0.5f, 1.75f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0.5f });
	// With a single rectangle, whatever id an entry has ends up at frame 0, so the ids have no say
	// in the comparison.
	const TRectangleMapper<float>	unit(&kUnit, 1);
	const TRibbonPageTable<float>	u = scene->Table(&SRibbonPageStreams::m_TextureUs);
	const TRibbonPageTable<float>	ids = scene->Table(&SRibbonPageStreams::m_AtlasIds);
	auto	check = [&](const auto &a, const char *what)
	{
		const u32	vertices = scene->Count() * a.VerticesPerParticle();
		for (u32 bits = 0; bits < 8; ++bits)
		{
			SCOPED_TRACE(testing::Message() << what << " flags " << bits);
			const SRibbonUVFlags	f = UVFlags(bits);
			// Sixteen bytes per vertex fit the remaps; the texture coordinates use the first half.
			// The pair is reused for four comparisons without a reset, so a difference in an early
			// one can show again in a later one where the fill leaves bytes alone.
			CBytes	plain(vertices * 16), atlas(vertices * 16);
			a.FillTexcoords(View<CFloat2>(plain, vertices, 8), f);
			a.FillTexcoordsFromAtlas(View<CFloat2>(atlas, vertices, 8), scene->Indices(), ids, unit, f);
			EXPECT_EQ(plain.Copy(), atlas.Copy()) << "corners";
			a.FillTexcoordsFromTextureU(View<CFloat2>(plain, vertices, 8), scene->Indices(), u, f);
			a.FillTexcoordsFromAtlasTextureU(View<CFloat2>(atlas, vertices, 8), scene->Indices(), u, ids, unit, f);
			EXPECT_EQ(plain.Copy(), atlas.Copy()) << "along texture-U";
			a.FillUVRemaps(View<CFloat4>(plain, vertices, 16), f);
			a.FillUVRemapsFromAtlas(View<CFloat4>(atlas, vertices, 16), scene->Indices(), ids, unit, f);
			EXPECT_EQ(plain.Copy(), atlas.Copy()) << "remaps";
			a.FillUVRemapsFromTextureU(View<CFloat4>(plain, vertices, 16), scene->Indices(), u, f);
			a.FillUVRemapsFromAtlasTextureU(View<CFloat4>(atlas, vertices, 16), scene->Indices(), u, ids, unit, f);
			EXPECT_EQ(plain.Copy(), atlas.Copy()) << "remaps along texture-U";
		}
	};
	check(SStaticPlaneCountAccessor<3>(), "planes");
	check(SDynamicSegmentCountAccessor(5), "tube");
}
