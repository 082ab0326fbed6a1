// The fills of every ribbon family that depend on its block alone: one UV
// remap per block, from the flags, from an atlas rectangle, or from a
// texture-U segment inside either; and each particle's 32-bit value in every
// vertex of its block. The families differ only in their block and in the
// arithmetic of the segment remap, which each keeps as its geometry was
// first drawn with.
#include "rh_ribbon_count_accessors.h"
#include "rh_billboarders_ribbons_fills.h"

namespace Flarewisp
{
	namespace Billboarders
	{
		namespace
		{
			// Narrows a (scale.x, scale.y, offset.x, offset.y) remap to the part of the strip
			// between t0 and t1: the scale along the strip is multiplied by t1 - t0 and its offset
			// moves by t0 times the old scale. Unrotated, (0.5, 1, 0.25, 0) with t0 = 0.2 and t1 =
			// 0.6 becomes (0.2, 1, 0.35, 0), so u runs from 0.35 to 0.55. When rotated, the y
			// lanes are the ones narrowed.
			template<ESegmentRemapForm kForm>
			QW_FORCEINLINE Float4	SegmentRemap(Float4 remap, float t0, float t1, bool rotated)
			{
				// Negative when texture-U decreases along the segment; the scale then changes sign
				// and the mapping still runs from t0 to t1.
				const float	d = t1 - t0;
				if constexpr (kForm == SegmentRemap_Direct)
				{
					// This form copies the lanes across the strip through untouched. The other two
					// pass them through a multiply and an add, which shows in signed zeros: with d
					// = 0 and a scale of -1, this form gives -0 where they give +0.
					alignas(16) float	r[4];
					SIMD::Store(r, remap);
					if (rotated)
						return _mm_setr_ps(r[0], r[1] * d, r[2], r[1] * t0 + r[3]);
					return _mm_setr_ps(r[0] * d, r[1], r[0] * t0 + r[2], r[3]);
				}
				else
				{
					Float4	term;
					if constexpr (kForm == SegmentRemap_Term)
						term = rotated ? _mm_setr_ps(1.0f, d, 0.0f, t0) : _mm_setr_ps(d, 1.0f, t0, 0.0f);
					else
					{
						// p keeps the lanes that run along the strip and q puts 1 in the remaining
						// scale lane, so unrotated the term is (d, 1, t0, 0), as in the Term form.
						// The masked lanes are still multiplied by 0, so an infinite or NaN d or
						// t0 turns them into NaN here, while the Term form leaves them alone.
						const Float4	p = rotated ? _mm_setr_ps(0.0f, 1.0f, 0.0f, 1.0f) : _mm_setr_ps(1.0f, 0.0f, 1.0f, 0.0f);
						const Float4	q = rotated ? _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f) : _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f);
						term = SIMD::Add(SIMD::Mul(_mm_setr_ps(d, d, t0, t0), p), q);
					}
					const Float4	scale = SIMD::Shuffle<0, 1, 0, 1>(remap, remap);
					// Keeps lanes 2 and 3 only, so the sum adds the rectangle's offset to the
					// offset lanes and zero to the scale lanes.
					const Float4	offset = SIMD::And(remap, _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1)));
					return SIMD::Add(SIMD::Mul(term, scale), offset);
				}
			}

			// Writes one remap per segment into every vertex of the block of the entry that starts
			// it, then zeros the block of the last entry. atlasIds is dereferenced whenever atlas
			// is set, so the two pointers must be given together.
			template<ESegmentRemapForm kForm>
			void	TextureURemaps(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, u32 vertices, const TRibbonIndexView &indices,
								   const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> *atlasIds, const TRectangleMapper<float> *atlas,
								   const SRibbonUVFlags &flags)
			{
				CFloat4Vertices	w0(out0), w1(out1);
				const u32		blocks0 = w0.Blocks(vertices);
				// Without an atlas there is no second frame: the count of 0 also keeps the closing
				// zero block away from out1.
				const u32		blocks1 = atlas != nullptr ? w1.Blocks(vertices) : 0;
				const u32		*row = RemapRow(flags);
				const bool		rotated = flags.m_RotateTexture != 0;
				auto			noHead = [](float) {};
				if (atlas == nullptr)
				{
					// The flags are the same for the whole call, so this remap is built once and
					// only the segment varies in the loop.
					const Float4	unit = RemapOf(kUnitCorners, row);
					ForEachTextureUSegment(indices, textureU, blocks0, noHead, [&](u32 k, float t0, float t1)
					{
						w0.WriteRun(u64(k) * vertices, vertices, SegmentRemap<kForm>(unit, t0, t1, rotated));
					});
				}
				else
				{
					const SAtlasFrames	frames(*atlas);
					// Walks as far as the roomier output needs, and each write checks its own
					// limit. With 3 and 5 blocks, entries 3 and 4 are written to out1 alone.
					ForEachTextureUSegment(indices, textureU, blocks0 > blocks1 ? blocks0 : blocks1, noHead, [&](u32 k, float t0, float t1)
					{
						// The frame comes from the particle that starts the segment; out1 takes
						// the frame that follows it, cut by the same t0 and t1.
						const u32	f = frames.Frame(PageValue(*atlasIds, indices[k]));
						if (k < blocks0)
							w0.WriteRun(u64(k) * vertices, vertices, SegmentRemap<kForm>(RemapOf(frames[f], row), t0, t1, rotated));
						if (k < blocks1)
							w1.WriteRun(u64(k) * vertices, vertices, SegmentRemap<kForm>(RemapOf(frames[frames.Next(f)], row), t0, t1, rotated));
					});
				}
				// The slice's last entry has no segment of its own here.
				const u32	n = indices.Count();
				// n - 1 would wrap for an empty slice, hence the test for 0. With n = 5 and 8
				// vertices per block, vertices 32 to 39 are zeroed; an output with only 4 blocks
				// has no place for them and is skipped.
				if (n != 0 && n <= blocks0)
					w0.WriteRun(u64(n - 1) * vertices, vertices, _mm_setzero_ps());
				if (n != 0 && n <= blocks1)
					w1.WriteRun(u64(n - 1) * vertices, vertices, _mm_setzero_ps());
			}

			// The remap depends on the flags alone, so no index view is taken and the view's own
			// block count sets how far the fill goes.
			void	FillRibbonRemaps(const TStridedMemoryView<CFloat4> &out, u32 verticesPerBlock, const SRibbonUVFlags &flags)
			{
				CFloat4Vertices	w(out);
				const Float4	remap = RemapOf(kUnitCorners, RemapRow(flags));
				const u32		blocks = w.Blocks(verticesPerBlock);
				for (u32 b = 0; b < blocks; ++b)
					w.WriteRun(u64(b) * verticesPerBlock, verticesPerBlock, remap);
			}

			void	FillRibbonAtlasRemaps(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, u32 verticesPerBlock, const TRibbonIndexView &indices,
										  const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags)
			{
				CFloat4Vertices	w[2] = { CFloat4Vertices(out0), CFloat4Vertices(out1) };
				const u32		*row = RemapRow(flags);
				// o selects the output and k the block. The single-frame fills share this path by
				// passing an empty view as out1.
				ForEachAtlasBlock(indices, atlasIds, atlas, w[0].Blocks(verticesPerBlock), w[1].Blocks(verticesPerBlock), [&](u32 o, u32 k, const SRibbonCorners &corners)
				{
					w[o].WriteRun(u64(k) * verticesPerBlock, verticesPerBlock, RemapOf(corners, row));
				});
			}
		}

		void	FillRibbonTextureURemaps(ESegmentRemapForm form, const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, u32 verticesPerBlock,
										 const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> *atlasIds,
										 const TRectangleMapper<float> *atlas, const SRibbonUVFlags &flags)
		{
			// Returns before either output is touched, so the closing zero block is not written
			// either. With a count of 0, SAtlasFrames would wrap its last index to 0xFFFFFFFF.
			if (atlas != nullptr && atlas->Empty())
				return;		// no rectangle to read
			// Turns the run-time form into a template argument once per call, so the segment loop
			// carries no branch on it. There is no default: a form without a case here writes
			// nothing.
			switch (form)
			{
			case SegmentRemap_Direct: TextureURemaps<SegmentRemap_Direct>(out0, out1, verticesPerBlock, indices, textureU, atlasIds, atlas, flags); break;
			case SegmentRemap_Term: TextureURemaps<SegmentRemap_Term>(out0, out1, verticesPerBlock, indices, textureU, atlasIds, atlas, flags); break;
			case SegmentRemap_MaskedTerm: TextureURemaps<SegmentRemap_MaskedTerm>(out0, out1, verticesPerBlock, indices, textureU, atlasIds, atlas, flags); break;
			}
		}
	}

	//----------------------------------------------------------------------------
	// The counted families' block fills.

	using namespace Billboarders;

	namespace
	{
		// Neither counted family takes the Direct form. Changing a choice here can change output
		// bits for zero or non-finite inputs, even though the formula is the same.
		template<typename TFills>
		constexpr ESegmentRemapForm	kFormOf = TFills::kTube ? SegmentRemap_Term : SegmentRemap_MaskedTerm;
	}

	// The cast needs TFills to derive from TRibbonBlockFills<TFills>. It reaches the family's
	// VerticesPerParticle() without a virtual call, and the members below rely on it too.
	template<typename TFills>
	void	TRibbonBlockFills<TFills>::FillUVRemaps(const TStridedMemoryView<CFloat4> &out, const SRibbonUVFlags &flags) const
	{
		FillRibbonRemaps(out, static_cast<const TFills&>(*this).VerticesPerParticle(), flags);
	}

	template<typename TFills>
	void	TRibbonBlockFills<TFills>::FillUVRemapsFromTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
															   const SRibbonUVFlags &flags) const
	{
		// Both atlas pointers are null, which selects the unit rectangle; the empty second view is
		// then never written.
		FillRibbonTextureURemaps(kFormOf<TFills>, out, TStridedMemoryView<CFloat4>(), static_cast<const TFills&>(*this).VerticesPerParticle(), indices, textureU, nullptr, nullptr, flags);
	}

	template<typename TFills>
	void	TRibbonBlockFills<TFills>::FillUVRemapsFromAtlas(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
															const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillRibbonAtlasRemaps(out, TStridedMemoryView<CFloat4>(), static_cast<const TFills&>(*this).VerticesPerParticle(), indices, atlasIds, atlas, flags);
	}

	template<typename TFills>
	void	TRibbonBlockFills<TFills>::FillUVRemapsFromAtlasX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
															  const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillRibbonAtlasRemaps(out0, out1, static_cast<const TFills&>(*this).VerticesPerParticle(), indices, atlasIds, atlas, flags);
	}

	template<typename TFills>
	void	TRibbonBlockFills<TFills>::FillUVRemapsFromAtlasTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																	const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillRibbonTextureURemaps(kFormOf<TFills>, out, TStridedMemoryView<CFloat4>(), static_cast<const TFills&>(*this).VerticesPerParticle(), indices, textureU, &atlasIds, &atlas, flags);
	}

	template<typename TFills>
	void	TRibbonBlockFills<TFills>::FillUVRemapsFromAtlasTextureUX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
																	  const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds,
																	  const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillRibbonTextureURemaps(kFormOf<TFills>, out0, out1, static_cast<const TFills&>(*this).VerticesPerParticle(), indices, textureU, &atlasIds, &atlas, flags);
	}

	template<typename TFills>
	void	TRibbonBlockFills<TFills>::FillPerVertexValues32(const TStridedMemoryView<u32> &out, const TRibbonIndexView &indices, const TRibbonPageTable<u32> &values) const
	{
		// The qualifier is required: inside the class the plain name finds this member, not the
		// free function. The template argument must be a constant, so it uses kMaxVertices, while
		// the actual block size is passed at run time.
		Billboarders::FillPerVertexValues32<32 * TFills::kMaxVertices>(out, indices, values, static_cast<const TFills&>(*this).VerticesPerParticle());
	}

	// The member bodies are defined in this source file, so a count used elsewhere must be
	// instantiated here or its fills fail to link.
	template class TRibbonBlockFills<TMultiPlaneRibbonFills<TStaticRibbonCount<1>>>;
	template class TRibbonBlockFills<TMultiPlaneRibbonFills<TStaticRibbonCount<2>>>;
	template class TRibbonBlockFills<TMultiPlaneRibbonFills<TStaticRibbonCount<3>>>;
	template class TRibbonBlockFills<TMultiPlaneRibbonFills<TStaticRibbonCount<4>>>;
	template class TRibbonBlockFills<TMultiPlaneRibbonFills<TStoredRibbonCount<0, kRibbonMaxPlaneCount>>>;
	template class TRibbonBlockFills<TTubeRibbonFills<TStaticRibbonCount<3>>>;
	template class TRibbonBlockFills<TTubeRibbonFills<TStaticRibbonCount<4>>>;
	template class TRibbonBlockFills<TTubeRibbonFills<TStaticRibbonCount<5>>>;
	template class TRibbonBlockFills<TTubeRibbonFills<TStaticRibbonCount<6>>>;
	template class TRibbonBlockFills<TTubeRibbonFills<TStaticRibbonCount<7>>>;
	template class TRibbonBlockFills<TTubeRibbonFills<TStaticRibbonCount<8>>>;
	// One instantiation serves every stored segment count, with the block size read from the
	// object on each call.
	template class TRibbonBlockFills<TTubeRibbonFills<TStoredRibbonCount<kRibbonMinSegmentCount, kRibbonMaxSegmentCount>>>;
}
