// The four-lane verbs of the billboard position kernels: one particle at a
// time, x, y and z in lanes 0 to 2 and lane 3 kept at 0, and their forms over
// four particles, one component per register.
//
// Loads never read past a stream: a 12-byte element is read as 16 bytes only
// when those bytes lie inside the view, else as exactly 12, and lane 3 is
// cleared either way, so results depend on the inputs alone. Every 16-byte
// store of a 3-float vector writes 0 in its fourth float.
#pragma once

#include <cmath>

#include "mt_simd_sse2.h"
#include "mt_vector.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	namespace Billboarders
	{
		using SIMD::Float4;

		QW_FORCEINLINE Float4	MaskXYZ(Float4 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))); }
		QW_FORCEINLINE Float4	LoadXYZ(const CFloat3 &v) { return SIMD::Load3(v.Data()); }
		QW_FORCEINLINE Float4	LoadXYZ(const CFloat4 &v) { return MaskXYZ(SIMD::LoadU(v.Data())); }

		// (x + y) + z in every lane.
		QW_FORCEINLINE Float4	Dot3(Float4 a, Float4 b)
		{
			const Float4	m = SIMD::Mul(a, b);
			return SIMD::Add(SIMD::Add(SIMD::Broadcast<0>(m), SIMD::Broadcast<1>(m)), SIMD::Broadcast<2>(m));
		}

		QW_FORCEINLINE Float4	Cross3(Float4 a, Float4 b)
		{
			const Float4	aYZX = SIMD::Shuffle<1, 2, 0, 3>(a, a);
			const Float4	bYZX = SIMD::Shuffle<1, 2, 0, 3>(b, b);
			const Float4	aZXY = SIMD::Shuffle<2, 0, 1, 3>(a, a);
			const Float4	bZXY = SIMD::Shuffle<2, 0, 1, 3>(b, b);
			return SIMD::Sub(SIMD::Mul(aYZX, bZXY), SIMD::Mul(aZXY, bYZX));
		}

		// Divides by the exact length (a zero vector gives NaN).
		QW_FORCEINLINE Float4	Normalize3(Float4 v) { return SIMD::Div(v, SIMD::Sqrt(Dot3(v, v))); }

		// a x s + b x t, in that order.
		QW_FORCEINLINE Float4	Blend(Float4 a, Float4 s, Float4 b, Float4 t) { return SIMD::Add(SIMD::Mul(a, s), SIMD::Mul(b, t)); }

		//----------------------------------------------------------------------------
		// Four particles at a time: one register per component, a particle per
		// lane. Each lane runs the operations of the verbs above, on the same
		// operands in the same order, so that both forms give the same bits
		// (only a NaN's sign may differ: compilers swap the operands of
		// additions and products, which picks the NaN that propagates).

		struct SVec3x4
		{
			Float4	x, y, z;
		};

		// The lanes of four vectors v[0..3] (their lane 3 unread), and back into
		// four vectors (lane 3 then 0).
		QW_FORCEINLINE SVec3x4	ToLanes(const Float4 *v)
		{
			Float4	x = v[0], y = v[1], z = v[2], w = v[3];
			SIMD::Transpose(x, y, z, w);
			return SVec3x4{ x, y, z };
		}

		QW_FORCEINLINE void		FromLanes(const SVec3x4 &v, Float4 *out)
		{
			out[0] = v.x;
			out[1] = v.y;
			out[2] = v.z;
			out[3] = _mm_setzero_ps();
			SIMD::Transpose(out[0], out[1], out[2], out[3]);
		}

		// Every lane holding v.
		QW_FORCEINLINE SVec3x4	Splat3x4(Float4 v) { return SVec3x4{ SIMD::Broadcast<0>(v), SIMD::Broadcast<1>(v), SIMD::Broadcast<2>(v) }; }

		QW_FORCEINLINE SVec3x4	Sub3x4(const SVec3x4 &a, const SVec3x4 &b) { return SVec3x4{ SIMD::Sub(a.x, b.x), SIMD::Sub(a.y, b.y), SIMD::Sub(a.z, b.z) }; }
		// s x v, s first.
		QW_FORCEINLINE SVec3x4	Scale3x4(Float4 s, const SVec3x4 &v) { return SVec3x4{ SIMD::Mul(s, v.x), SIMD::Mul(s, v.y), SIMD::Mul(s, v.z) }; }

		QW_FORCEINLINE Float4	Dot3x4(const SVec3x4 &a, const SVec3x4 &b)
		{
			return SIMD::Add(SIMD::Add(SIMD::Mul(a.x, b.x), SIMD::Mul(a.y, b.y)), SIMD::Mul(a.z, b.z));
		}

		QW_FORCEINLINE SVec3x4	Cross3x4(const SVec3x4 &a, const SVec3x4 &b)
		{
			return SVec3x4{ SIMD::Sub(SIMD::Mul(a.y, b.z), SIMD::Mul(a.z, b.y)),
							SIMD::Sub(SIMD::Mul(a.z, b.x), SIMD::Mul(a.x, b.z)),
							SIMD::Sub(SIMD::Mul(a.x, b.y), SIMD::Mul(a.y, b.x)) };
		}

		QW_FORCEINLINE SVec3x4	Normalize3x4(const SVec3x4 &v)
		{
			const Float4	length = SIMD::Sqrt(Dot3x4(v, v));
			return SVec3x4{ SIMD::Div(v.x, length), SIMD::Div(v.y, length), SIMD::Div(v.z, length) };
		}

		// a x s + b x t per lane, in that order.
		QW_FORCEINLINE SVec3x4	Blend3x4(Float4 a, const SVec3x4 &s, Float4 b, const SVec3x4 &t)
		{
			return SVec3x4{ SIMD::Add(SIMD::Mul(a, s.x), SIMD::Mul(b, t.x)), SIMD::Add(SIMD::Mul(a, s.y), SIMD::Mul(b, t.y)), SIMD::Add(SIMD::Mul(a, s.z), SIMD::Mul(b, t.z)) };
		}

		// All ones in the lanes whose vector is (+-0, +-0, +-0).
		QW_FORCEINLINE Float4	IsZero3x4(const SVec3x4 &v)
		{
			const Float4	zero = _mm_setzero_ps();
			return SIMD::And(SIMD::And(SIMD::CmpEq(v.x, zero), SIMD::CmpEq(v.y, zero)), SIMD::CmpEq(v.z, zero));
		}

		// a in the lanes of mask, else b.
		QW_FORCEINLINE SVec3x4	Select3x4(Float4 mask, const SVec3x4 &a, const SVec3x4 &b)
		{
			return SVec3x4{ SIMD::Select(mask, a.x, b.x), SIMD::Select(mask, a.y, b.y), SIMD::Select(mask, a.z, b.z) };
		}

		//----------------------------------------------------------------------------
		// Input streams.

		// A stream of CFloat3, read without overreading. An absent stream reads
		// as a zero vector.
		class CFloat3Reader
		{
		public:
			explicit CFloat3Reader(const TStridedMemoryView<const CFloat3> &view)
			{
				static const float	kZero[3] = { 0.0f, 0.0f, 0.0f };
				if (view.Empty())
				{
					m_Data = reinterpret_cast<const u8*>(kZero);
					m_Stride = 0;
					m_WideCount = 0;
					return;
				}
				m_Data = reinterpret_cast<const u8*>(view.Data());
				m_Stride = view.Stride();
				// Element i can be loaded as 16 bytes while i x stride + 16 stays
				// within the view's stride x count bytes.
				const u64	bytes = u64(m_Stride) * view.Count();
				m_WideCount = m_Stride == 0 || bytes < 16 ? 0 : u32(u64(view.Count()) < (bytes - 16) / m_Stride + 1 ? view.Count() : (bytes - 16) / m_Stride + 1);
			}

			QW_FORCEINLINE Float4	Load(u32 i) const
			{
				const float	*p = reinterpret_cast<const float*>(m_Data + u64(i) * m_Stride);
				return i < m_WideCount ? MaskXYZ(SIMD::LoadU(p)) : SIMD::Load3(p);
			}

		private:
			const u8	*m_Data;
			u32			m_Stride;
			u32			m_WideCount;
		};

		// A float or CFloat2 stream read as lane 0 (and 1).
		template<typename T>
		class TScalarReader
		{
		public:
			explicit TScalarReader(const TStridedMemoryView<const T> &view)
			:	m_Data(reinterpret_cast<const u8*>(view.Data())), m_Stride(view.Stride()) {}

			QW_FORCEINLINE const T	&operator[](u32 i) const { return *reinterpret_cast<const T*>(m_Data + u64(i) * m_Stride); }

		private:
			const u8	*m_Data;
			u32			m_Stride;
		};

		//----------------------------------------------------------------------------
		// Outputs.

		// A 16-byte element that absent outputs write into. It lives outside the
		// writers, so that a writer holds only its cursor, which the compiler
		// keeps in a register across the vector stores.
		struct alignas(16) SScratchVector
		{
			float	m_Floats[4];
		};

		// Vectors of a vertex stream, written as 16 bytes (fourth float 0) or
		// as 8 + 4 bytes. An absent output writes into the scratch element.
		template<bool kWide>
		class TVectorWriter
		{
		public:
			template<typename T>
			TVectorWriter(const TStridedMemoryView<T> &view, SScratchVector &scratch)
			:	m_Data(view.Empty() ? reinterpret_cast<u8*>(scratch.m_Floats) : reinterpret_cast<u8*>(view.Data()))
			,	m_Stride(view.Empty() ? 0 : view.Stride()) {}

			QW_FORCEINLINE void	Write(Float4 v)
			{
				float	*p = reinterpret_cast<float*>(m_Data);
				if constexpr (kWide)
					SIMD::StoreU(p, MaskXYZ(v));
				else
					SIMD::Store3(p, v);
				m_Data += m_Stride;
			}

			QW_FORCEINLINE void	Write4(Float4 v0, Float4 v1, Float4 v2, Float4 v3) { Write(v0); Write(v1); Write(v2); Write(v3); }

			// The rectangle of centre p and half edges x and y in quad order: p -
			// x - y, p + x - y, p + x + y, p - x + y.
			QW_FORCEINLINE void	WriteRectangle(Float4 p, Float4 x, Float4 y)
			{
				const Float4	left = SIMD::Sub(p, x);
				const Float4	right = SIMD::Add(p, x);
				Write4(SIMD::Sub(left, y), SIMD::Sub(right, y), SIMD::Add(right, y), SIMD::Add(left, y));
			}

		private:
			u8		*m_Data;
			u32		m_Stride;
		};

		// The tangent encoding: xyz negated with flipU, w = -1 when flipU equals
		// flipV, else +1.
		struct STangentEncoding
		{
			Float4	m_Sign;
			Float4	m_W;

			STangentEncoding(bool flipU, bool flipV)
			:	m_Sign(_mm_castsi128_ps(flipU ? _mm_setr_epi32(s32(0x80000000u), s32(0x80000000u), s32(0x80000000u), 0) : _mm_setzero_si128()))
			,	m_W(_mm_setr_ps(0.0f, 0.0f, 0.0f, flipU == flipV ? -1.0f : 1.0f)) {}

			QW_FORCEINLINE Float4	Encode(Float4 v) const { return SIMD::Or(SIMD::Xor(MaskXYZ(v), m_Sign), m_W); }
		};

		// Tangents, always 16 bytes. An absent output writes into the scratch
		// element.
		class CTangentWriter
		{
		public:
			CTangentWriter(const TStridedMemoryView<CFloat4> &view, bool flipU, bool flipV, SScratchVector &scratch)
			:	m_Data(view.Empty() ? reinterpret_cast<u8*>(scratch.m_Floats) : reinterpret_cast<u8*>(view.Data()))
			,	m_Stride(view.Empty() ? 0 : view.Stride())
			,	m_Encoding(flipU, flipV) {}

			// Writes the encoding of a direction.
			QW_FORCEINLINE void	Write(Float4 v) { WriteEncoded(m_Encoding.Encode(v)); }
			QW_FORCEINLINE void	Write4(Float4 v0, Float4 v1, Float4 v2, Float4 v3) { Write(v0); Write(v1); Write(v2); Write(v3); }
			// Writes a tangent as it is stored.
			QW_FORCEINLINE void	WriteEncoded(Float4 t)
			{
				SIMD::StoreU(reinterpret_cast<float*>(m_Data), t);
				m_Data += m_Stride;
			}

		private:
			u8					*m_Data;
			u32					m_Stride;
			STangentEncoding	m_Encoding;
		};

		//----------------------------------------------------------------------------
		// Normal bending: each vertex normal leans from the facing direction
		// towards its corner by h = min(factor, 0.99) (no lower clamp), with the
		// weights a = (1 - h) k and b = h k, k = 1 / sqrt(2 h^2 + (1 - h)^2), which
		// keep the bent vectors unit length over orthonormal axes.
		struct SBendWeights
		{
			float	m_H;
			float	m_A;
			float	m_B;

			explicit SBendWeights(float factor)
			{
				m_H = factor < 0.99f ? factor : 0.99f;
				const float	oneMinusH = 1.0f - m_H;
				const float	k = 1.0f / std::sqrt(2.0f * m_H * m_H + oneMinusH * oneMinusH);
				m_A = oneMinusH * k;
				m_B = m_H * k;
			}
		};
	}
}
