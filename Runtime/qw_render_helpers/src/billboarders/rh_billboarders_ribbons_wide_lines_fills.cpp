// The per-vertex fills of the wide-line ribbons: index pattern and index
// buffers, texture coordinates (default, flipped and rotated, along a
// texture-U stream, from an atlas), UV remaps and the copy of a 32-bit value
// per particle. The axis variants inherit them unchanged.
//
// A wide-line quad is the block of a one-plane multi-plane ribbon: every fill
// but the indices and the texture-U remaps is that family's, whose fills walk
// whole quads of their output (and no further than their index view), with
// the same values on contiguous and strided outputs.
#include "rh_ribbon_count_accessors.h"
#include "rh_billboarders_ribbons_fills.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		const TMultiPlaneRibbonFills<TStaticRibbonCount<1>>	kQuad{};
	}

	//----------------------------------------------------------------------------
	// Indices

	void	CRibbonBillboarder_WideLinesQuad::FillIndexPattern(const TMemoryView<u32> &out) const
	{
		static const u32	kPattern[6] = { 0, 1, 2, 2, 1, 3 };
		const u32	n = Min(out.Count(), 6);
		for (u32 i = 0; i < n; ++i)
			out.Data()[i] = kPattern[i];
	}

	void	CRibbonBillboarder_WideLinesQuad::FillIndices32(u32 *out, u32 particleCount, u32 baseVertex) const
	{
		// (v, v+1, v+2, v+2) in one store, then (v+1, v+3); values wrap modulo 2^32.
		Int4		head = _mm_add_epi32(_mm_setr_epi32(0, 1, 2, 2), _mm_set1_epi32(s32(baseVertex)));
		Int4		tail = _mm_add_epi32(_mm_setr_epi32(1, 3, 0, 0), _mm_set1_epi32(s32(baseVertex)));
		const Int4	step = _mm_set1_epi32(4);
		for (u32 k = 0; k < particleCount; ++k, out += 6)
		{
			_mm_storeu_si128(reinterpret_cast<Int4*>(out), head);
			_mm_storel_epi64(reinterpret_cast<Int4*>(out + 4), tail);
			head = _mm_add_epi32(head, step);
			tail = _mm_add_epi32(tail, step);
		}
	}

	void	CRibbonBillboarder_WideLinesQuad::FillIndices16(u16 *out, u32 particleCount, u16 baseVertex) const
	{
		// Every particle is written and every value wraps modulo 65536, so a
		// range that ends exactly at vertex 65535 is complete. Four particles per
		// 48 bytes, in 16-bit lanes that wrap as the tail does.
		const Int4	base = _mm_set1_epi16(s16(baseVertex));
		Int4		g0 = _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 2, 1, 3, 4, 5), base);
		Int4		g1 = _mm_add_epi16(_mm_setr_epi16(6, 6, 5, 7, 8, 9, 10, 10), base);
		Int4		g2 = _mm_add_epi16(_mm_setr_epi16(9, 11, 12, 13, 14, 14, 13, 15), base);
		const Int4	step = _mm_set1_epi16(16);
		u32			k = 0;
		for (; k + 4 <= particleCount; k += 4, out += 24)
		{
			Int4	*p = reinterpret_cast<Int4*>(out);
			_mm_storeu_si128(p, g0);
			_mm_storeu_si128(p + 1, g1);
			_mm_storeu_si128(p + 2, g2);
			g0 = _mm_add_epi16(g0, step);
			g1 = _mm_add_epi16(g1, step);
			g2 = _mm_add_epi16(g2, step);
		}
		for (; k < particleCount; ++k, out += 6)
		{
			const u16	v = u16(baseVertex + 4 * k);
			const u16	pattern[6] = { v, u16(v + 1), u16(v + 2), u16(v + 2), u16(v + 1), u16(v + 3) };
			memcpy(out, pattern, sizeof(pattern));
		}
	}

	//----------------------------------------------------------------------------
	// Texture coordinates

	void	CRibbonBillboarder_WideLinesQuad::FillDefaultTexcoords(const TStridedMemoryView<CFloat2> &out) const
	{
		kQuad.FillDefaultTexcoords(out);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoords(const TStridedMemoryView<CFloat2> &out, const SRibbonUVFlags &flags) const
	{
		kQuad.FillTexcoords(out, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
																	  const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		kQuad.FillTexcoordsFromAtlas(out, indices, atlasIds, atlas, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
																		const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		kQuad.FillTexcoordsFromAtlasX2(out0, out1, indices, atlasIds, atlas, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoordsFromTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																		 const SRibbonUVFlags &flags) const
	{
		kQuad.FillTexcoordsFromTextureU(out, indices, textureU, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoordsFromAtlasTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																			  const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		kQuad.FillTexcoordsFromAtlasTextureU(out, indices, textureU, atlasIds, atlas, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoordsFromAtlasTextureUX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
																				const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds,
																				const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		kQuad.FillTexcoordsFromAtlasTextureUX2(out0, out1, indices, textureU, atlasIds, atlas, flags);
	}

	//----------------------------------------------------------------------------
	// UV remaps: along texture-U with the wide lines' own segment arithmetic.

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemaps(const TStridedMemoryView<CFloat4> &out, const SRibbonUVFlags &flags) const
	{
		kQuad.FillUVRemaps(out, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemapsFromAtlas(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
																	 const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		kQuad.FillUVRemapsFromAtlas(out, indices, atlasIds, atlas, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemapsFromAtlasX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
																	   const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		kQuad.FillUVRemapsFromAtlasX2(out0, out1, indices, atlasIds, atlas, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemapsFromTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																		const SRibbonUVFlags &flags) const
	{
		FillRibbonTextureURemaps(SegmentRemap_Direct, out, TStridedMemoryView<CFloat4>(), 4, indices, textureU, nullptr, nullptr, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemapsFromAtlasTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																			 const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillRibbonTextureURemaps(SegmentRemap_Direct, out, TStridedMemoryView<CFloat4>(), 4, indices, textureU, &atlasIds, &atlas, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemapsFromAtlasTextureUX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
																			   const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds,
																			   const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillRibbonTextureURemaps(SegmentRemap_Direct, out0, out1, 4, indices, textureU, &atlasIds, &atlas, flags);
	}

	//----------------------------------------------------------------------------
	// Per-vertex values

	void	CRibbonBillboarder_WideLinesQuad::FillPerVertexValues32(const TStridedMemoryView<u32> &out, const TRibbonIndexView &indices, const TRibbonPageTable<u32> &values) const
	{
		kQuad.FillPerVertexValues32(out, indices, values);
	}
}
