// The tube ribbon fills: index pattern and buffers, texture coordinates
// (default, flipped, from an atlas, along texture-U, both), UV remaps and
// per-vertex values, for every segment count.
#include "rh_ribbon_count_accessors.h"
#include "rh_billboarders_ribbons_fills.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		// The step of a ring is a multiple of 1/N in single precision.
		QW_FORCEINLINE float	RingStep(u32 segments) { return 1.0f / float(segments); }

		// Two rings at once, ring 0 in lanes 0 and 1, ring 1 in lanes 2 and 3:
		// their starts and their steps (end - start) x invN.
		struct SRingPair
		{
			Float4	m_Start;
			Float4	m_Step;

			SRingPair(const CFloat2 &from0, const CFloat2 &to0, const CFloat2 &from1, const CFloat2 &to1, float invN)
			:	m_Start(_mm_setr_ps(from0.x(), from0.y(), from1.x(), from1.y()))
			,	m_Step(SIMD::Mul(SIMD::Sub(_mm_setr_ps(to0.x(), to0.y(), to1.x(), to1.y()), m_Start), SIMD::Splat(invN))) {}
			// Ring 0 from corner row[0] to row[1], ring 1 from row[2] to row[3].
			SRingPair(const SRibbonCorners &k, const u32 *row, float invN)
			:	SRingPair(k.m_Corners[row[0]], k.m_Corners[row[1]], k.m_Corners[row[2]], k.m_Corners[row[3]], invN) {}

			// The rings of the block from firstVertex on, each vertex the
			// previous plus the step, moved by `offset` (the lanes of each ring)
			// when kMoved; ring 1 is left alone when !kBoth.
			template<bool kMoved, bool kBoth>
			QW_FORCEINLINE void	Write(CFloat2Vertices &w, u64 firstVertex, u32 segments, Float4 offset) const
			{
				Float4	q = m_Start;
				for (u32 i = 0; i <= segments; ++i)
				{
					Float4	v = q;
					if constexpr (kMoved)
						v = SIMD::Add(q, offset);
					w.Write(firstVertex + i, v);
					if constexpr (kBoth)
						w.WriteHigh(firstVertex + segments + 1 + i, v);
					q = SIMD::Add(q, m_Step);
				}
			}
		};

		// The rings of the texture-U fills on a rectangle: both run from corner
		// row[0] to row[1], ring 0 moved by t's offset at the particle, ring 1
		// by that at its successor.
		class CTextureURings
		{
		public:
			CTextureURings(const SRibbonCorners &k, const u32 *row, bool rotated, float invN)
			:	m_Rings(k.m_Corners[row[0]], k.m_Corners[row[1]], k.m_Corners[row[0]], k.m_Corners[row[1]], invN), m_Offset(k, row, rotated) {}

			QW_FORCEINLINE void	WriteFirst(CFloat2Vertices &w, u32 segments, float t) const
			{
				m_Rings.Write<true, false>(w, 0, segments, m_Offset.At(t));
			}
			QW_FORCEINLINE void	WriteBlock(CFloat2Vertices &w, u64 firstVertex, u32 segments, float t0, float t1) const
			{
				m_Rings.Write<true, true>(w, firstVertex, segments, _mm_movelh_ps(m_Offset.At(t0), m_Offset.At(t1)));
			}

		private:
			SRingPair		m_Rings;
			CTextureUOffset	m_Offset;
		};
	}

	//----------------------------------------------------------------------------
	// Indices

	template<typename TCount>
	void	TTubeRibbonFills<TCount>::FillIndexPattern(const TMemoryView<u32> &out) const
	{
		const u32	segments = this->Count();
		FillQuadPattern<TCount::kMaxCount>(out, segments, 1, segments + 1);
	}

	template<typename TCount>
	void	TTubeRibbonFills<TCount>::FillIndices32(u32 *out, u32 particleCount, u32 baseVertex) const
	{
		const u32	segments = this->Count();
		const u32	vertices = VerticesPerParticle();
		if ((segments & 1) == 0 && IsAligned16(out))
		{
			// Two segments per three aligned stores; a particle's 24N bytes keep
			// the alignment. The lanes wrap as the plain values do.
			const s32	r = s32(segments + 1);
			const Int4	base = _mm_set1_epi32(s32(baseVertex));
			const Int4	g0 = _mm_add_epi32(_mm_setr_epi32(0, 1, r, r), base);
			const Int4	g1 = _mm_add_epi32(_mm_setr_epi32(1, r + 1, 1, 2), base);
			const Int4	g2 = _mm_add_epi32(_mm_setr_epi32(r + 1, r + 1, 2, r + 2), base);
			StreamIndexGroups(out, particleCount, segments / 2, g0, g1, g2, _mm_set1_epi32(2), _mm_set1_epi32(s32(segments + 2)));
			return;
		}
		for (u32 k = 0; k < particleCount; ++k)
			out = WriteQuadIndices(out, segments, baseVertex + k * vertices, 1, segments + 1);
	}

	template<typename TCount>
	void	TTubeRibbonFills<TCount>::FillIndices16(u16 *out, u32 particleCount, u16 baseVertex) const
	{
		const u32	segments = this->Count();
		const u32	vertices = VerticesPerParticle();
		if ((segments & 3) == 0 && IsAligned16(out))
		{
			// Four segments per three aligned stores; a particle's 12N bytes keep
			// the alignment. The 16-bit lanes wrap as the plain values do.
			const s16	r = s16(segments + 1);
			const Int4	base = _mm_set1_epi16(s16(baseVertex));
			const Int4	g0 = _mm_add_epi16(_mm_setr_epi16(0, 1, r, r, 1, s16(r + 1), 1, 2), base);
			const Int4	g1 = _mm_add_epi16(_mm_setr_epi16(s16(r + 1), s16(r + 1), 2, s16(r + 2), 2, 3, s16(r + 2), s16(r + 2)), base);
			const Int4	g2 = _mm_add_epi16(_mm_setr_epi16(3, s16(r + 3), 3, 4, s16(r + 3), s16(r + 3), 4, s16(r + 4)), base);
			StreamIndexGroups(out, particleCount, segments / 4, g0, g1, g2, _mm_set1_epi16(4), _mm_set1_epi16(s16(segments + 2)));
			return;
		}
		for (u32 k = 0; k < particleCount; ++k)
			out = WriteQuadIndices(out, segments, baseVertex + k * vertices, 1, segments + 1);
	}

	//----------------------------------------------------------------------------
	// Default and flipped texture coordinates: one block built, then copied.

	namespace
	{
		// The unit corners' block of the row, into a 16-byte aligned scratch.
		QW_FORCEINLINE void	BuildUnitBlock(const u32 *row, u32 segments, CFloat2 *block)
		{
			CFloat2Vertices	scratch(TStridedMemoryView<CFloat2>(block, 2 * segments + 2));
			SRingPair(kUnitCorners, row, RingStep(segments)).Write<false, true>(scratch, 0, segments, _mm_setzero_ps());
		}
	}

	template<typename TCount>
	void	TTubeRibbonFills<TCount>::FillDefaultTexcoords(const TStridedMemoryView<CFloat2> &out) const
	{
		const u32			vertices = VerticesPerParticle();
		alignas(16) CFloat2	block[2 * TCount::kMaxCount + 2];
		BuildUnitBlock(kRibbonCornerRows[0], this->Count(), block);
		CFloat2Vertices		w(out);
		const u32			blocks = w.Blocks(vertices);
		for (u32 b = 0; b < blocks; ++b)
			for (u32 j = 0; j < vertices; j += 2)
				w.WritePair(u64(b) * vertices + j, SIMD::Load(block[j].Data()));
	}

	template<typename TCount>
	void	TTubeRibbonFills<TCount>::FillTexcoords(const TStridedMemoryView<CFloat2> &out, const SRibbonUVFlags &flags) const
	{
		const u32			vertices = VerticesPerParticle();
		alignas(16) CFloat2	block[2 * TCount::kMaxCount + 2];
		BuildUnitBlock(CornerRow(flags), this->Count(), block);
		CFloat2Vertices		w(out);
		const u32			blocks = w.Blocks(vertices);
		if (w.Streamable())
		{
			// Each block is 16 (N + 1) bytes: every pair stays aligned.
			for (u32 b = 0; b < blocks; ++b)
				for (u32 j = 0; j < vertices; j += 2)
					w.StreamPair(u64(b) * vertices + j, SIMD::Load(block[j].Data()));
			_mm_sfence();
			return;
		}
		for (u32 b = 0; b < blocks; ++b)
			for (u32 j = 0; j < vertices; j += 2)
				w.WritePairHalves(u64(b) * vertices + j, SIMD::Load(block[j].Data()));
	}

	//----------------------------------------------------------------------------
	// Atlas texture coordinates

	template<typename TCount>
	void	TTubeRibbonFills<TCount>::FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
															  const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillTexcoordsFromAtlasX2(out, TStridedMemoryView<CFloat2>(), indices, atlasIds, atlas, flags);
	}

	template<typename TCount>
	void	TTubeRibbonFills<TCount>::FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
																const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		const u32		segments = this->Count();
		const u32		vertices = VerticesPerParticle();
		const float		invN = RingStep(segments);
		const u32		*row = CornerRow(flags);
		CFloat2Vertices	w[2] = { CFloat2Vertices(out0), CFloat2Vertices(out1) };
		ForEachAtlasBlock(indices, atlasIds, atlas, w[0].Blocks(vertices), w[1].Blocks(vertices), [&](u32 o, u32 k, const SRibbonCorners &c)
		{
			SRingPair(c, row, invN).Write<false, true>(w[o], u64(k) * vertices, segments, _mm_setzero_ps());
		});
	}

	//----------------------------------------------------------------------------
	// Texture coordinates along texture-U: every ring runs from corner row[0]
	// to row[1], moved along the ribbon by t.

	template<typename TCount>
	void	TTubeRibbonFills<TCount>::FillTexcoordsFromTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																 const SRibbonUVFlags &flags) const
	{
		const u32			segments = this->Count();
		const u32			vertices = VerticesPerParticle();
		const CTextureURings	rings(kUnitCorners, CornerRow(flags), flags.m_RotateTexture != 0, RingStep(segments));
		CFloat2Vertices		w(out);
		ForEachTextureUSegment(indices, textureU, w.Blocks(vertices),
			[&](float t) { rings.WriteFirst(w, segments, t); },
			[&](u32 k, float t0, float t1) { rings.WriteBlock(w, u64(k) * vertices, segments, t0, t1); });
	}

	template<typename TCount>
	void	TTubeRibbonFills<TCount>::FillTexcoordsFromAtlasTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																	  const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillTexcoordsFromAtlasTextureUX2(out, TStridedMemoryView<CFloat2>(), indices, textureU, atlasIds, atlas, flags);
	}

	template<typename TCount>
	void	TTubeRibbonFills<TCount>::FillTexcoordsFromAtlasTextureUX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
																		const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds,
																		const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		const u32		segments = this->Count();
		const u32		vertices = VerticesPerParticle();
		const float		invN = RingStep(segments);
		const u32		*row = CornerRow(flags);
		const bool		rotated = flags.m_RotateTexture != 0;
		CFloat2Vertices	w[2] = { CFloat2Vertices(out0), CFloat2Vertices(out1) };
		ForEachTextureUSegmentInAtlas(indices, textureU, atlasIds, atlas, w[0].Blocks(vertices), w[1].Blocks(vertices),
			[&](u32 o, const SRibbonCorners &corners, float t) { CTextureURings(corners, row, rotated, invN).WriteFirst(w[o], segments, t); },
			[&](u32 o, u32 k, const SRibbonCorners &corners, float t0, float t1)
			{
				CTextureURings(corners, row, rotated, invN).WriteBlock(w[o], u64(k) * vertices, segments, t0, t1);
			});
	}

	template class TTubeRibbonFills<TStaticRibbonCount<3>>;
	template class TTubeRibbonFills<TStaticRibbonCount<4>>;
	template class TTubeRibbonFills<TStaticRibbonCount<5>>;
	template class TTubeRibbonFills<TStaticRibbonCount<6>>;
	template class TTubeRibbonFills<TStaticRibbonCount<7>>;
	template class TTubeRibbonFills<TStaticRibbonCount<8>>;
	template class TTubeRibbonFills<TStoredRibbonCount<kRibbonMinSegmentCount, kRibbonMaxSegmentCount>>;
}
