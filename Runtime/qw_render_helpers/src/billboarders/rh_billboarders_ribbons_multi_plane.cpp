// The multi-plane ribbon fills: index pattern and buffers, texture
// coordinates (default, flipped, from an atlas, along texture-U), UV remaps
// and per-vertex values, for every plane count. The wide-line quad is the
// one-plane block, and its class uses these fills too.
#include "rh_ribbon_count_accessors.h"
#include "rh_billboarders_ribbons_fills.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		// Block `block`: every plane's pair of the first row, then of the second.
		QW_FORCEINLINE void	WritePlaneBlock(CFloat2Vertices &w, u32 planes, u32 block, Float4 first, Float4 second)
		{
			// A block is 4 x planes vertices, so with 3 planes block 5 starts at vertex 60.
			// Widening to 64 bits comes before the multiplication, so a large block index can't
			// wrap.
			const u64	v = u64(block) * 4 * planes;
			w.WritePairs(v, planes, first);
			// The first row takes 2 x planes vertices, one pair per plane. With 2 planes it fills
			// vertices 0 to 3 of the block and the second row 4 to 7, the layout the index fills
			// rely on.
			w.WritePairs(v + 2 * planes, planes, second);
		}

		QW_FORCEINLINE void	WritePlaneBlock(CFloat2Vertices &w, u32 planes, u32 block, const SRibbonCorners &k, const u32 *row)
		{
			WritePlaneBlock(w, planes, block, CornerPair(k, row[0], row[1]), CornerPair(k, row[2], row[3]));
		}
	}

	//----------------------------------------------------------------------------
	// Indices

	template<typename TCount>
	void	TMultiPlaneRibbonFills<TCount>::FillIndexPattern(const TMemoryView<u32> &out) const
	{
		const u32	planes = this->Count();
		// Planes lie 2 vertices apart and the second row 2 x planes further on: 2 planes give (0,
		// 1, 4, 4, 1, 5) and (2, 3, 6, 6, 3, 7). The template's maximum count sizes the stack
		// pattern, so Count() must not exceed it.
		FillQuadPattern<TCount::kMaxCount>(out, planes, 2, 2 * planes);
	}

	// The caller must provide room for 6 x planes x particleCount indices, as no size is passed to
	// check against.
	template<typename TCount>
	void	TMultiPlaneRibbonFills<TCount>::FillIndices32(u32 *out, u32 particleCount, u32 baseVertex) const
	{
		const u32	planes = this->Count();
		const u32	vertices = 4 * planes;
		// Zero is even, so without this return it would enter the streamed path just to issue a
		// fence.
		if (planes == 0)
			return;
		// An odd count can't be split into groups of two planes, and its particles would break the
		// alignment: 3 planes take 72 bytes, 8 past a 16-byte boundary.
		if ((planes & 1) == 0 && IsAligned16(out))
		{
			// Two planes per three aligned stores; a particle's 24N bytes keep
			// the alignment. The lanes wrap as the plain values do.
			const s32	row = s32(2 * planes);
			const Int4	base = _mm_set1_epi32(s32(baseVertex));
			const Int4	g0 = _mm_add_epi32(_mm_setr_epi32(0, 1, row, row), base);
			const Int4	g1 = _mm_add_epi32(_mm_setr_epi32(1, row + 1, 2, 3), base);
			const Int4	g2 = _mm_add_epi32(_mm_setr_epi32(row + 2, row + 2, 3, row + 3), base);
			// The groups of a particle already advance the lanes by 2 x planes, so the particle
			// step adds only the other half. With 4 planes that is 4 + 4 + 8 = 16, one whole
			// block.
			StreamIndexGroups(out, particleCount, planes / 2, g0, g1, g2, _mm_set1_epi32(4), _mm_set1_epi32(row));
			return;
		}
		for (u32 k = 0; k < particleCount; ++k)
			out = WriteQuadIndices(out, planes, baseVertex + k * vertices, 2, 2 * planes);
	}

	template<typename TCount>
	void	TMultiPlaneRibbonFills<TCount>::FillIndices16(u16 *out, u32 particleCount, u16 baseVertex) const
	{
		const u32	planes = this->Count();
		const u32	vertices = 4 * planes;
		// The sum is formed in 32 bits and cut to 16 on the write, so indices wrap past 65535:
		// with 2 planes and a base of 65532, the first quad is (65532, 65533, 0, 0, 65533, 1).
		for (u32 k = 0; k < particleCount; ++k)
			out = WriteQuadIndices(out, planes, baseVertex + k * vertices, 2, 2 * planes);
	}

	//----------------------------------------------------------------------------
	// Texture coordinates

	template<typename TCount>
	void	TMultiPlaneRibbonFills<TCount>::FillDefaultTexcoords(const TStridedMemoryView<CFloat2> &out) const
	{
		FillTexcoords(out, SRibbonUVFlags());
	}

	template<typename TCount>
	void	TMultiPlaneRibbonFills<TCount>::FillTexcoords(const TStridedMemoryView<CFloat2> &out, const SRibbonUVFlags &flags) const
	{
		const u32		planes = this->Count();
		const u32		*row = CornerRow(flags);
		// Without an atlas or texture-U every particle has the same two pairs, so they are built
		// once, outside the loop.
		const Float4	first = CornerPair(kUnitCorners, row[0], row[1]);
		const Float4	second = CornerPair(kUnitCorners, row[2], row[3]);
		CFloat2Vertices	w(out);
		// Vertices after the last whole block stay untouched: 30 vertices at 3 planes make 2
		// blocks and leave 6. Zero planes yield zero blocks.
		const u32		blocks = w.Blocks(4 * planes);
		for (u32 b = 0; b < blocks; ++b)
			WritePlaneBlock(w, planes, b, first, second);
	}

	template<typename TCount>
	void	TMultiPlaneRibbonFills<TCount>::FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
																	const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillTexcoordsFromAtlasX2(out, TStridedMemoryView<CFloat2>(), indices, atlasIds, atlas, flags);
	}

	template<typename TCount>
	void	TMultiPlaneRibbonFills<TCount>::FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
																	  const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		const u32		planes = this->Count();
		const u32		*row = CornerRow(flags);
		CFloat2Vertices	w[2] = { CFloat2Vertices(out0), CFloat2Vertices(out1) };
		// One frame lookup per particle serves both outputs. With 8 indices and room for 10 and 4
		// blocks, the first output gets 8 blocks and the second 4.
		ForEachAtlasBlock(indices, atlasIds, atlas, w[0].Blocks(4 * planes), w[1].Blocks(4 * planes), [&](u32 o, u32 k, const SRibbonCorners &corners)
		{
			WritePlaneBlock(w[o], planes, k, corners, row);
		});
	}

	template<typename TCount>
	void	TMultiPlaneRibbonFills<TCount>::FillTexcoordsFromTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																	   const SRibbonUVFlags &flags) const
	{
		const u32			planes = this->Count();
		const CTextureULine	line(kUnitCorners, CornerRow(flags), flags.m_RotateTexture != 0);
		CFloat2Vertices		w(out);
		// Neighbouring segments share a value, so block k ends at the coordinate where block k + 1
		// starts. Five entries write four blocks at most; the last entry's block keeps its
		// contents. A single entry writes only the first row of block 0.
		ForEachTextureUSegment(indices, textureU, w.Blocks(4 * planes),
			[&](float t) { w.WritePairs(0, planes, line.At(t)); },
			[&](u32 k, float t0, float t1) { WritePlaneBlock(w, planes, k, line.At(t0), line.At(t1)); });
	}

	template<typename TCount>
	void	TMultiPlaneRibbonFills<TCount>::FillTexcoordsFromAtlasTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																			const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillTexcoordsFromAtlasTextureUX2(out, TStridedMemoryView<CFloat2>(), indices, textureU, atlasIds, atlas, flags);
	}

	template<typename TCount>
	void	TMultiPlaneRibbonFills<TCount>::FillTexcoordsFromAtlasTextureUX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
																			  const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds,
																			  const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		const u32		planes = this->Count();
		const u32		*row = CornerRow(flags);
		const bool		rotated = flags.m_RotateTexture != 0;
		CFloat2Vertices	w[2] = { CFloat2Vertices(out0), CFloat2Vertices(out1) };
		ForEachTextureUSegmentInAtlas(indices, textureU, atlasIds, atlas, w[0].Blocks(4 * planes), w[1].Blocks(4 * planes),
			[&](u32 o, const SRibbonCorners &corners, float t) { w[o].WritePairs(0, planes, CTextureULine(corners, row, rotated).At(t)); },
			[&](u32 o, u32 k, const SRibbonCorners &corners, float t0, float t1)
			{
				// The line is rebuilt for each block because the rectangle follows the entry. Both
				// ends use entry k's rectangle, or its next frame for the second output, even if
				// entry k + 1 has another frame. Unrotated, an edge 0.25 wide in u at t = 0.5 adds
				// 0.125 to u.
				const CTextureULine	line(corners, row, rotated);
				WritePlaneBlock(w[o], planes, k, line.At(t0), line.At(t1));
			});
	}

	// The one-plane block is the wide-line quad's.
	template class TMultiPlaneRibbonFills<TStaticRibbonCount<1>>;
	// The member templates are defined in this source file, so a count type used elsewhere needs
	// its instantiation here to link.
	template class TMultiPlaneRibbonFills<TStaticRibbonCount<2>>;
	template class TMultiPlaneRibbonFills<TStaticRibbonCount<3>>;
	template class TMultiPlaneRibbonFills<TStaticRibbonCount<4>>;
	// The run-time count may be zero, which is why the fills must cope with a block of no
	// vertices.
	template class TMultiPlaneRibbonFills<TStoredRibbonCount<0, kRibbonMaxPlaneCount>>;
}
