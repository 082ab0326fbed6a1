// The wide-line position machine that the three wide-line modes share: ribbon
// connectivity over the sorted entries, the pairs of each particle, the quads
// of a slice with their normals and tangents, and the range dispatch with
// its UV-factor chunks. A mode supplies only its side vector (a "side"
// policy with Normal()).
//
// Quad i of a slice spans particle i's pair and its successor's; it exists
// when the two are connected, and is all zeros otherwise (the particle ends
// its ribbon or stands alone), normals and tangents included. Each pair is
// computed from the particle's own connectivity and neighbours only, so the
// bytes of a quad do not depend on where the slice around it begins or
// ends. Pairs are computed once and carried to the next quad.
#pragma once

#include "rh_billboarders_ribbons.h"

#include <cstring>

namespace Flarewisp
{
	namespace Billboarders
	{
		// A particle and its neighbours in its ribbon (a missing neighbour is a
		// zero vector and takes no part).
		struct SRibbonNeighbours
		{
			Float4	m_Prev;
			Float4	m_Self;
			Float4	m_Next;
			bool	m_HasPrev;
			bool	m_HasNext;

			// The ribbon's local direction: the central difference, or the
			// one-sided one at the ribbon's ends.
			QW_FORCEINLINE Float4	Tangent() const
			{
				if (m_HasPrev && m_HasNext)
					return SIMD::Sub(m_Next, m_Prev);
				return m_HasNext ? SIMD::Sub(m_Next, m_Self) : SIMD::Sub(m_Self, m_Prev);
			}
		};

		// Everything a quad takes from one particle.
		struct SRibbonPair
		{
			Float4	m_Plus;
			Float4	m_Minus;
			Float4	m_NormalPlus;
			Float4	m_NormalMinus;
			Float4	m_Tangent;			// encoded, before the texture-U flip
			float	m_TextureU;			// read once, for the flips of both quads it meets
		};

		// The per-call constants of the normals and tangents.
		struct SRibbonShadingConstants
		{
			Float4	m_Sign;				// the frame's handedness sign
			Float4	m_Bend;				// k
			Float4	m_Flat;				// 1 - k
			Float4	m_FlipU;			// sign bits of xyz with FlipU
			Float4	m_W;				// (0, 0, 0, -1 or +1)
			Float4	m_ReversedU;		// the sign bits a decreasing texture-U flips
			bool	m_Rotated;
			bool	m_HasTextureU;

			SRibbonShadingConstants(const SRibbonBillboardingArgs &args, float sign)
			:	m_Sign(SIMD::Splat(sign)), m_Bend(SIMD::Splat(args.m_NormalBendingFactor)), m_Flat(SIMD::Splat(1.0f - args.m_NormalBendingFactor))
			,	m_FlipU(_mm_castsi128_ps(args.m_FlipU != 0 ? _mm_setr_epi32(s32(0x80000000u), s32(0x80000000u), s32(0x80000000u), 0) : _mm_setzero_si128()))
			,	m_W(_mm_setr_ps(0.0f, 0.0f, 0.0f, (args.m_FlipU != 0) == (args.m_FlipV != 0) ? -1.0f : 1.0f))
			,	m_ReversedU(_mm_castsi128_ps(args.m_RotateTexture != 0 ? _mm_setr_epi32(0, 0, 0, s32(0x80000000u)) : _mm_set1_epi32(s32(0x80000000u))))
			,	m_Rotated(args.m_RotateTexture != 0), m_HasTextureU(args.m_HasTextureU != 0) {}
		};

		// Where a kernel writes: the slice's first vertex of each output.
		struct SRibbonOutputs
		{
			u8		*m_Positions;
			u32		m_PositionStride;
			u8		*m_Normals;
			u32		m_NormalStride;
			u8		*m_Tangents;
			u32		m_TangentStride;
		};

		template<typename TSide, u32 kShading>
		class TWideLineKernel
		{
		public:
			TWideLineKernel(const TSide &side, const CRibbonEntries &entries, const SRibbonShadingConstants &constants)
			:	m_Side(side), m_Entries(entries), m_Constants(constants) {}

			// The quads of entries [first, first + count), count >= 1, all inside
			// the entries.
			void	Run(u32 first, u32 count, const SRibbonOutputs &out) const
			{
				const Float4	zero = _mm_setzero_ps();
				const u32		last = first + count - 1;
				SRibbonNeighbours	at;
				at.m_HasPrev = m_Entries.PrevConnected(first);
				at.m_HasNext = m_Entries.NextConnected(first);
				at.m_Self = m_Entries.Position(first);
				at.m_Prev = at.m_HasPrev ? m_Entries.Position(first - 1) : zero;
				at.m_Next = at.m_HasNext ? m_Entries.Position(first + 1) : zero;
				SRibbonPair	pair;
				bool		havePair = false;
				for (u32 i = first, q = 0; ; ++i, ++q)
				{
					if (at.m_HasNext)
					{
						if (!havePair)
							pair = Pair(i, at);
						SRibbonNeighbours	next;
						next.m_HasPrev = true;
						next.m_HasNext = m_Entries.NextConnected(i + 1);
						next.m_Prev = at.m_Self;
						next.m_Self = at.m_Next;
						next.m_Next = next.m_HasNext ? m_Entries.Position(i + 2) : zero;
						const SRibbonPair	nextPair = Pair(i + 1, next);
						WriteQuad(out, q, pair, nextPair);
						if (i == last)
							break;
						at = next;
						pair = nextPair;
						havePair = true;
					}
					else
					{
						WriteZeroQuad(out, q);
						if (i == last)
							break;
						// Entry i + 1 starts a ribbon.
						at.m_HasPrev = false;
						at.m_HasNext = m_Entries.NextConnected(i + 1);
						at.m_Prev = zero;
						at.m_Self = m_Entries.Position(i + 1);
						at.m_Next = at.m_HasNext ? m_Entries.Position(i + 2) : zero;
						havePair = false;
					}
				}
			}

		private:
			QW_FORCEINLINE SRibbonPair	Pair(u32 i, const SRibbonNeighbours &at) const
			{
				SRibbonPair		pair;
				const Float4	t = (kShading != RibbonShading_None || TSide::kPositionsNeedTangent) ? at.Tangent() : _mm_setzero_ps();
				const Float4	n = m_Side.Normal(m_Entries, i, at, t);
				const Float4	s = SIMD::Mul(n, SIMD::Splat(m_Entries.Width(i)));
				pair.m_Plus = SIMD::Add(at.m_Self, s);
				pair.m_Minus = SIMD::Sub(at.m_Self, s);
				if constexpr (kShading != RibbonShading_None)
				{
					const Float4	unitT = SIMD::Div(t, SIMD::Sqrt(Dot3(t, t)));
					const Float4	flat = SIMD::Mul(SIMD::Mul(m_Constants.m_Sign, Cross3(unitT, n)), m_Constants.m_Flat);
					const Float4	bent = SIMD::Mul(m_Constants.m_Bend, n);
					pair.m_NormalPlus = SIMD::Add(flat, bent);
					pair.m_NormalMinus = SIMD::Sub(flat, bent);
					if constexpr (kShading == RibbonShading_Tangents)
					{
						const Float4	along = m_Constants.m_Rotated ? SIMD::Negate(n) : unitT;
						pair.m_Tangent = SIMD::Or(SIMD::Xor(MaskXYZ(along), m_Constants.m_FlipU), m_Constants.m_W);
						pair.m_TextureU = m_Constants.m_HasTextureU ? m_Entries.TextureU(i) : 0.0f;
					}
				}
				return pair;
			}

			static QW_FORCEINLINE void	Put(u8 *base, u32 stride, u32 vertex, Float4 v)
			{
				SIMD::StoreU(reinterpret_cast<float*>(base + u64(vertex) * stride), v);
			}

			// Quad q from pair a (its particle) to pair b (the successor).
			QW_FORCEINLINE void	WriteQuad(const SRibbonOutputs &out, u32 q, const SRibbonPair &a, const SRibbonPair &b) const
			{
				const u32	v = 4 * q;
				Put(out.m_Positions, out.m_PositionStride, v, MaskXYZ(a.m_Plus));
				Put(out.m_Positions, out.m_PositionStride, v + 1, MaskXYZ(a.m_Minus));
				Put(out.m_Positions, out.m_PositionStride, v + 2, MaskXYZ(b.m_Plus));
				Put(out.m_Positions, out.m_PositionStride, v + 3, MaskXYZ(b.m_Minus));
				if constexpr (kShading != RibbonShading_None)
				{
					Put(out.m_Normals, out.m_NormalStride, v, MaskXYZ(a.m_NormalPlus));
					Put(out.m_Normals, out.m_NormalStride, v + 1, MaskXYZ(a.m_NormalMinus));
					Put(out.m_Normals, out.m_NormalStride, v + 2, MaskXYZ(b.m_NormalPlus));
					Put(out.m_Normals, out.m_NormalStride, v + 3, MaskXYZ(b.m_NormalMinus));
				}
				if constexpr (kShading == RibbonShading_Tangents)
				{
					// A texture-U that runs backwards along the segment flips its tangents.
					Float4	flip = _mm_setzero_ps();
					if (m_Constants.m_HasTextureU && b.m_TextureU < a.m_TextureU)
						flip = m_Constants.m_ReversedU;
					const Float4	ta = SIMD::Xor(a.m_Tangent, flip);
					const Float4	tb = SIMD::Xor(b.m_Tangent, flip);
					Put(out.m_Tangents, out.m_TangentStride, v, ta);
					Put(out.m_Tangents, out.m_TangentStride, v + 1, ta);
					Put(out.m_Tangents, out.m_TangentStride, v + 2, tb);
					Put(out.m_Tangents, out.m_TangentStride, v + 3, tb);
				}
			}

			QW_FORCEINLINE void	WriteZeroQuad(const SRibbonOutputs &out, u32 q) const
			{
				const Float4	zero = _mm_setzero_ps();
				for (u32 k = 0; k < 4; ++k)
				{
					Put(out.m_Positions, out.m_PositionStride, 4 * q + k, zero);
					if constexpr (kShading != RibbonShading_None)
						Put(out.m_Normals, out.m_NormalStride, 4 * q + k, zero);
					if constexpr (kShading == RibbonShading_Tangents)
						Put(out.m_Tangents, out.m_TangentStride, 4 * q + k, zero);
				}
			}

			const TSide						&m_Side;
			const CRibbonEntries			&m_Entries;
			const SRibbonShadingConstants	&m_Constants;
		};

		//----------------------------------------------------------------------------
		// UV factors of quads of finished positions (16 bytes a vertex).

		struct SQuadTaper
		{
			float	m_R1;		// |v3 - v1| / |v2 - v0|: the - side edge over the + side edge
			float	m_R2;		// |v3 - v2| / |v1 - v0|: the far width over the near width

			explicit SQuadTaper(const float *quad)
			{
				const Float4	q0 = SIMD::Load(quad), q1 = SIMD::Load(quad + 4), q2 = SIMD::Load(quad + 8), q3 = SIMD::Load(quad + 12);
				const Float4	a = SIMD::Sub(q3, q1), b = SIMD::Sub(q3, q2), c = SIMD::Sub(q2, q0), d = SIMD::Sub(q1, q0);
				m_R1 = SIMD::Lane0(SIMD::Div(SIMD::Sqrt(Dot3(a, a)), SIMD::Sqrt(Dot3(c, c))));
				m_R2 = SIMD::Lane0(SIMD::Div(SIMD::Sqrt(Dot3(b, b)), SIMD::Sqrt(Dot3(d, d))));
			}
		};

		// The factors of `quads` quads into dst, with non-temporal stores when
		// the output is contiguous and aligned; returns whether it streamed.
		bool	FillRibbonUVFactors2(const float *positions, u32 quads, u8 *dst, u32 stride);
		bool	FillRibbonUVFactors4(const float *positions, u32 quads, u8 *dst, u32 stride);

		//----------------------------------------------------------------------------
		// The range dispatch.

		template<typename TSide>
		class TWideLineRange
		{
		public:
			// The chunk of the UV-factor route: 64 particles through a 4 KiB block.
			static constexpr u32	kChunk = 64;

			static void	Run(const TSide &side, const SRibbonBillboardingArgs &args, u32 first, u32 count)
			{
				const CRibbonEntries	entries(args);
				// Only entries that exist are read: a range past them is cut.
				if (first >= entries.Count())
					return;
				if (count > entries.Count() - first)
					count = entries.Count() - first;
				if (count == 0)
					return;

				const SRibbonShadingConstants	constants(args, side.m_SignValue);
				SRibbonOutputs	out;
				out.m_Normals = Vertex(args.m_Normals, first);
				out.m_NormalStride = args.m_Normals.Stride();
				out.m_Tangents = Vertex(args.m_Tangents, first);
				out.m_TangentStride = args.m_Tangents.Stride();
				const u32	shading = args.m_Normals.Empty() ? RibbonShading_None : args.m_Tangents.Empty() ? RibbonShading_Normals : RibbonShading_Tangents;
				const bool	uv2 = !args.m_UVFactors2.Empty();
				const bool	uv4 = !args.m_UVFactors4.Empty();
				if (!uv2 && !uv4)
				{
					out.m_Positions = Vertex(args.m_Positions, first);
					out.m_PositionStride = args.m_Positions.Stride();
					Kernel(side, entries, constants, shading, first, count, out);
					return;
				}

				// The factors are computed from finished positions, so the positions
				// go through the stack block instead of being read back from the
				// mapped output.
				alignas(16) float	block[kChunk * 4 * 4];
				const u32			end = first + count;
				const u32			positionStride = args.m_Positions.Stride();
				bool				streamed = false;
				for (u32 f = first; f < end; )
				{
					const u32	c = end - f < kChunk ? end - f : kChunk;
					SRibbonOutputs	chunk = out;
					chunk.m_Positions = reinterpret_cast<u8*>(block);
					chunk.m_PositionStride = 16;
					chunk.m_Normals = Vertex(args.m_Normals, f);
					chunk.m_Tangents = Vertex(args.m_Tangents, f);
					Kernel(side, entries, constants, shading, f, c, chunk);
					if (uv2)
						streamed |= FillRibbonUVFactors2(block, c, Vertex(args.m_UVFactors2, f), args.m_UVFactors2.Stride());
					else
						streamed |= FillRibbonUVFactors4(block, c, Vertex(args.m_UVFactors4, f), args.m_UVFactors4.Stride());
					u8	*dst = Vertex(args.m_Positions, f);
					if (positionStride == 16)
						memcpy(dst, block, 64 * u64(c));
					else
					{
						for (u32 v = 0; v < 4 * c; ++v)
							memcpy(dst + u64(v) * positionStride, block + 4 * v, 16);
					}
					f += c;
				}
				if (streamed)
					_mm_sfence();
			}

		private:
			template<typename T>
			static u8	*Vertex(const TStridedMemoryView<T> &view, u32 particle)
			{
				return view.Empty() ? nullptr : reinterpret_cast<u8*>(view.Data()) + u64(particle) * 4 * view.Stride();
			}

			static void	Kernel(const TSide &side, const CRibbonEntries &entries, const SRibbonShadingConstants &constants, u32 shading, u32 first, u32 count,
							   const SRibbonOutputs &out)
			{
				switch (shading)
				{
				case RibbonShading_None: TWideLineKernel<TSide, RibbonShading_None>(side, entries, constants).Run(first, count, out); break;
				case RibbonShading_Normals: TWideLineKernel<TSide, RibbonShading_Normals>(side, entries, constants).Run(first, count, out); break;
				default: TWideLineKernel<TSide, RibbonShading_Tangents>(side, entries, constants).Run(first, count, out); break;
				}
			}
		};
	}
}
