// What the per-vertex fills of every ribbon family share: vertex writers for
// float2 and float4 outputs of any stride, the texture-U line through an
// atlas rectangle, the walks over atlas frames and texture-U segments, the
// UV-remap fills and the copy of a 32-bit value per vertex.
//
// A family is described to them by its vertices per particle (its block);
// every fill writes whole blocks only, up to the end of its output or of its
// index view.
#pragma once

#include "rh_billboarders_ribbons.h"

namespace Flarewisp
{
	namespace Billboarders
	{
		using SIMD::Int4;

		QW_FORCEINLINE u32	Blocks(u32 vertices, u32 verticesPerBlock) { return verticesPerBlock != 0 ? vertices / verticesPerBlock : 0; }

		// The corners a and b of a rectangle as one vertex pair.
		QW_FORCEINLINE Float4	CornerPair(const SRibbonCorners &k, u32 a, u32 b)
		{
			return _mm_setr_ps(k.m_Corners[a].x(), k.m_Corners[a].y(), k.m_Corners[b].x(), k.m_Corners[b].y());
		}

		// Float2 vertices of an output, by vertex index. A pair of consecutive
		// vertices is one Float4, the first vertex in lanes 0 and 1.
		class CFloat2Vertices
		{
		public:
			explicit CFloat2Vertices(const TStridedMemoryView<CFloat2> &out)
			:	m_Data(reinterpret_cast<u8*>(out.Data())), m_Stride(out.Stride()), m_Count(out.Count()) {}

			u32		Blocks(u32 verticesPerBlock) const { return Billboarders::Blocks(m_Count, verticesPerBlock); }
			bool	Packed() const { return m_Stride == sizeof(CFloat2); }
			bool	Streamable() const { return Packed() && IsAligned16(m_Data); }
			u8		*At(u64 vertex) const { return m_Data + vertex * m_Stride; }

			// Lanes 0 and 1, or 2 and 3, into one vertex.
			QW_FORCEINLINE void	Write(u64 vertex, Float4 value) { SIMD::Store2(reinterpret_cast<float*>(At(vertex)), value); }
			QW_FORCEINLINE void	WriteHigh(u64 vertex, Float4 value) { _mm_storeh_pi(reinterpret_cast<__m64*>(At(vertex)), value); }

			// One 16-byte store on a packed output, else one per vertex.
			QW_FORCEINLINE void	WritePair(u64 vertex, Float4 pair)
			{
				if (Packed())
					SIMD::StoreU(reinterpret_cast<float*>(At(vertex)), pair);
				else
					WritePairHalves(vertex, pair);
			}

			QW_FORCEINLINE void	WritePairHalves(u64 vertex, Float4 pair)
			{
				u8	*p = At(vertex);
				SIMD::Store2(reinterpret_cast<float*>(p), pair);
				_mm_storeh_pi(reinterpret_cast<__m64*>(p + m_Stride), pair);
			}

			// A non-temporal store of a pair, on a streamable output.
			QW_FORCEINLINE void	StreamPair(u64 vertex, Float4 pair) { _mm_stream_ps(reinterpret_cast<float*>(At(vertex)), pair); }

			// The same pair into `pairs` consecutive pairs from `vertex` on.
			QW_FORCEINLINE void	WritePairs(u64 vertex, u32 pairs, Float4 pair)
			{
				for (u32 k = 0; k < pairs; ++k)
					WritePair(vertex + 2 * k, pair);
			}

		private:
			u8		*m_Data;
			u32		m_Stride;
			u32		m_Count;
		};

		// Float4 vertices of an output, by vertex index.
		class CFloat4Vertices
		{
		public:
			explicit CFloat4Vertices(const TStridedMemoryView<CFloat4> &out)
			:	m_Data(reinterpret_cast<u8*>(out.Data())), m_Stride(out.Stride()), m_Count(out.Count()) {}

			u32		Blocks(u32 verticesPerBlock) const { return Billboarders::Blocks(m_Count, verticesPerBlock); }

			// The same value into `count` consecutive vertices from `vertex` on.
			QW_FORCEINLINE void	WriteRun(u64 vertex, u32 count, Float4 v)
			{
				u8	*p = m_Data + vertex * m_Stride;
				for (u32 k = 0; k < count; ++k, p += m_Stride)
					SIMD::StoreU(reinterpret_cast<float*>(p), v);
			}

		private:
			u8		*m_Data;
			u32		m_Stride;
			u32		m_Count;
		};

		//----------------------------------------------------------------------------
		// Indices.

		QW_FORCEINLINE Int4	Add32(Int4 a, Int4 b) { return _mm_add_epi32(a, b); }
		QW_FORCEINLINE Int4	Add16(Int4 a, Int4 b) { return _mm_add_epi16(a, b); }

		// The indices of `quads` quads of one particle whose first vertex is v:
		// quad q is (a, a+1, b, b, a+1, b+1) with a = v + q x step and b = a +
		// across. The values wrap to T.
		template<typename T>
		QW_FORCEINLINE T	*WriteQuadIndices(T *out, u32 quads, u32 v, u32 step, u32 across)
		{
			for (u32 q = 0; q < quads; ++q, out += 6)
			{
				const u32	a = v + q * step;
				const u32	b = a + across;
				out[0] = T(a);
				out[1] = T(a + 1);
				out[2] = T(b);
				out[3] = T(b);
				out[4] = T(a + 1);
				out[5] = T(b + 1);
			}
			return out;
		}

		// The quads of one particle from vertex 0, into what fits of `out`.
		template<u32 kMaxQuads>
		QW_FORCEINLINE void	FillQuadPattern(const TMemoryView<u32> &out, u32 quads, u32 step, u32 across)
		{
			u32			pattern[6 * kMaxQuads];
			WriteQuadIndices(pattern, quads, 0, step, across);
			const u32	count = Min(out.Count(), 6 * quads);
			if (count != 0)
				memcpy(out.Data(), pattern, count * sizeof(u32));
		}

		// Index groups of three 16-byte vectors g0, g1 and g2, streamed to a
		// 16-byte aligned output: `groups` groups a particle, every lane
		// advanced by groupStep after each and by particleStep more after each
		// particle. The lanes wrap as the plain values do.
		template<typename T>
		QW_FORCEINLINE void	StreamIndexGroups(T *out, u32 particleCount, u32 groups, Int4 g0, Int4 g1, Int4 g2, Int4 groupStep, Int4 particleStep)
		{
			constexpr u32	kLanes = 16 / sizeof(T);
			auto			add = [](Int4 a, Int4 b) { return sizeof(T) == 4 ? Add32(a, b) : Add16(a, b); };
			for (u32 k = 0; k < particleCount; ++k)
			{
				for (u32 g = 0; g < groups; ++g, out += 3 * kLanes)
				{
					_mm_stream_si128(reinterpret_cast<Int4*>(out), g0);
					_mm_stream_si128(reinterpret_cast<Int4*>(out + kLanes), g1);
					_mm_stream_si128(reinterpret_cast<Int4*>(out + 2 * kLanes), g2);
					g0 = add(g0, groupStep);
					g1 = add(g1, groupStep);
					g2 = add(g2, groupStep);
				}
				g0 = add(g0, particleStep);
				g1 = add(g1, particleStep);
				g2 = add(g2, particleStep);
			}
			_mm_sfence();
		}

		//----------------------------------------------------------------------------
		// Texture-U.

		// What a texture-U value t adds to the vertices of the line through
		// corners k: M x (t x E), with E the rectangle's edge along the ribbon
		// (k[row[0]] to k[row[3]], or k[row[1]] to k[row[2]] with RotateTexture)
		// and M the axis t moves on.
		class CTextureUOffset
		{
		public:
			CTextureUOffset(const SRibbonCorners &k, const u32 *row, bool rotated)
			{
				const CFloat2	&from = k.m_Corners[rotated ? row[1] : row[0]];
				const CFloat2	&to = k.m_Corners[rotated ? row[2] : row[3]];
				const float		ex = to.x() - from.x();
				const float		ey = to.y() - from.y();
				m_Edge = _mm_setr_ps(ex, ey, ex, ey);
				m_Axis = rotated ? _mm_setr_ps(0.0f, 1.0f, 0.0f, 1.0f) : _mm_setr_ps(1.0f, 0.0f, 1.0f, 0.0f);
			}

			QW_FORCEINLINE Float4	At(float t) const { return SIMD::Mul(m_Axis, SIMD::Mul(SIMD::Splat(t), m_Edge)); }

		private:
			Float4	m_Edge;
			Float4	m_Axis;
		};

		// The + and - side values at t of the texture-U line through corners k:
		// k[row[0]] + offset and k[row[1]] + offset, as one vertex pair. On the
		// unit corners these are the flags' coordinates with u (v when rotated)
		// replaced by t.
		class CTextureULine
		{
		public:
			CTextureULine(const SRibbonCorners &k, const u32 *row, bool rotated) : m_Sides(CornerPair(k, row[0], row[1])), m_Offset(k, row, rotated) {}

			QW_FORCEINLINE Float4	At(float t) const { return SIMD::Add(m_Sides, m_Offset.At(t)); }

		private:
			Float4			m_Sides;
			CTextureUOffset	m_Offset;
		};

		// The segments of a slice along its texture-U values: segment k runs from
		// entry k's value to entry k + 1's, and segment(k, t_k, t_(k+1)) writes
		// block k, for k below both n - 1 and `blocks`. A slice of one entry has
		// no segment: head(t_0) writes what lies at that entry. Each value is read
		// once.
		template<typename FHead, typename FSegment>
		void	ForEachTextureUSegment(const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU, u32 blocks, FHead &&head, FSegment &&segment)
		{
			const u32	n = indices.Count();
			if (n == 0 || blocks == 0)
				return;
			float	t = PageValue(textureU, indices[0]);
			if (n == 1)
			{
				head(t);
				return;
			}
			const u32	segments = Min(n - 1, blocks);
			for (u32 k = 0; k < segments; ++k)
			{
				const float	next = PageValue(textureU, indices[k + 1]);
				segment(k, t, next);
				t = next;
			}
		}

		// The texture-coordinate fills along texture-U take block k's rectangle
		// from entry k's id: the first through the finite test, the later ones
		// only clamped, so +inf selects the last rectangle there.
		QW_FORCEINLINE u32	TextureUSegmentFrame(const SAtlasFrames &frames, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds, u32 k)
		{
			const float	id = PageValue(atlasIds, indices[k]);
			return k == 0 ? frames.Frame(id) : frames.FrameUnchecked(id);
		}

		// Block k of out0 from entry k's atlas frame and of out1 from the next
		// frame: write(output, k, corners), each output up to its own blocks.
		template<typename FWrite>
		void	ForEachAtlasBlock(const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, u32 blocks0, u32 blocks1,
								  FWrite &&write)
		{
			if (atlas.Empty())
				return;		// no rectangle to read
			const SAtlasFrames	frames(atlas);
			const u32			blocks = Min(indices.Count(), blocks0 > blocks1 ? blocks0 : blocks1);
			for (u32 k = 0; k < blocks; ++k)
			{
				const u32	f = frames.Frame(PageValue(atlasIds, indices[k]));
				if (k < blocks0)
					write(0u, k, frames[f]);
				if (k < blocks1)
					write(1u, k, frames[frames.Next(f)]);
			}
		}

		// The texture-coordinate walk along texture-U inside atlas rectangles:
		// block k of out0 lies in the rectangle of entry k's frame, block k of
		// out1 in that of the next frame. segment(output, k, corners, t_k,
		// t_(k+1)) writes a block, head(output, corners, t_0) what lies at a
		// slice's one entry; each output up to its own blocks.
		template<typename FHead, typename FSegment>
		void	ForEachTextureUSegmentInAtlas(const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds,
											  const TRectangleMapper<float> &atlas, u32 blocks0, u32 blocks1, FHead &&head, FSegment &&segment)
		{
			if (atlas.Empty())
				return;		// no rectangle to read
			const SAtlasFrames	frames(atlas);
			auto	rectangles = [&](u32 k, auto &&write)
			{
				const u32	f = TextureUSegmentFrame(frames, indices, atlasIds, k);
				if (k < blocks0)
					write(0u, frames[f]);
				if (k < blocks1)
					write(1u, frames[frames.Next(f)]);
			};
			ForEachTextureUSegment(indices, textureU, blocks0 > blocks1 ? blocks0 : blocks1,
				[&](float t) { rectangles(0, [&](u32 o, const SRibbonCorners &corners) { head(o, corners, t); }); },
				[&](u32 k, float t0, float t1) { rectangles(k, [&](u32 o, const SRibbonCorners &corners) { segment(o, k, corners, t0, t1); }); });
		}

		//----------------------------------------------------------------------------
		// UV remaps: one (scale, offset) per block, for every vertex of it.

		// The remap of a segment from t0 to t1 on the rectangle `remap`, per family.
		enum ESegmentRemapForm
		{
			// (S.x d, S.y, S.x t0 + O.x, O.y), or (S.x, S.y d, O.x, S.y t0 + O.y)
			// rotated: the wide lines.
			SegmentRemap_Direct,
			// T x (S.x, S.y, S.x, S.y) + (0, 0, O.x, O.y), T = (d, 1, e, 0) or
			// (1, d, 0, e) rotated: the tubes.
			SegmentRemap_Term,
			// The same with T = (d, d, e, e) x P + Q: the multi-planes.
			SegmentRemap_MaskedTerm,
		};

		// Block k takes the segment remap from entry k to entry k + 1 on the unit
		// corners (no atlas), or on entry k's atlas rectangle (out0) and the next
		// one (out1), every id through the finite test; the block of the slice's
		// last entry takes zeros.
		void	FillRibbonTextureURemaps(ESegmentRemapForm form, const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, u32 verticesPerBlock,
										 const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> *atlasIds,
										 const TRectangleMapper<float> *atlas, const SRibbonUVFlags &flags);

		//----------------------------------------------------------------------------
		// Per-vertex values.

		// Each sorted particle's 32-bit value, bit for bit, into every vertex of
		// its block. A contiguous output goes through a 16-byte aligned stack
		// block of kStageWords words: as many whole particles at once as fit, 32
		// at most, then one copy.
		template<u32 kStageWords>
		void	FillPerVertexValues32(const TStridedMemoryView<u32> &out, const TRibbonIndexView &indices, const TRibbonPageTable<u32> &values, u32 verticesPerBlock)
		{
			const u32	blocks = Min(Blocks(out.Count(), verticesPerBlock), indices.Count());
			const u32	batch = Min(32, kStageWords / (verticesPerBlock != 0 ? verticesPerBlock : 1));
			u8			*dst = reinterpret_cast<u8*>(out.Data());
			if (out.Stride() == sizeof(u32) && batch != 0)
			{
				alignas(16) u32	stage[kStageWords];
				for (u32 b = 0; b < blocks; b += batch)
				{
					const u32	n = Min(blocks - b, batch);
					u32			*w = stage;
					for (u32 k = 0; k < n; ++k)
					{
						const u32	v = PageValue(values, indices[b + k]);
						const Int4	splat = _mm_set1_epi32(s32(v));
						u32			j = 0;
						for (; j + 4 <= verticesPerBlock; j += 4)
							_mm_storeu_si128(reinterpret_cast<Int4*>(w + j), splat);
						for (; j < verticesPerBlock; ++j)
							w[j] = v;
						w += verticesPerBlock;
					}
					memcpy(dst + u64(b) * verticesPerBlock * sizeof(u32), stage, size_t(n) * verticesPerBlock * sizeof(u32));
				}
				return;
			}
			const u32	stride = out.Stride();
			for (u32 b = 0; b < blocks; ++b)
			{
				const u32	v = PageValue(values, indices[b]);
				u8			*p = dst + u64(b) * verticesPerBlock * stride;
				for (u32 j = 0; j < verticesPerBlock; ++j, p += stride)
					memcpy(p, &v, sizeof(v));
			}
		}
	}
}
