// Four SSE lanes for the bounds blocks (ps_bounds_blocks.inl): the scalar
// rules' operations of ps_bounds_kernels.h, four at a time.
#pragma once

#include "ps_bounds_kernels.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace BoundsKernels
	{
		struct SLanesSSE
		{
			static constexpr u32	kWidth = 4;
			typedef __m128	V;

			static QW_FORCEINLINE V	Splat(float v) { return _mm_set1_ps(v); }
			static QW_FORCEINLINE V	AllOnes() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
			static QW_FORCEINLINE V	Load(const u8 *p) { return _mm_load_ps(reinterpret_cast<const float*>(p)); }

			// Four packed float3 (48 bytes, 16-byte aligned).
			static QW_FORCEINLINE void	LoadXYZ(const u8 *p, V &x, V &y, V &z)
			{
				const __m128	a = _mm_load_ps(reinterpret_cast<const float*>(p));			// x0 y0 z0 x1
				const __m128	b = _mm_load_ps(reinterpret_cast<const float*>(p + 16));		// y1 z1 x2 y2
				const __m128	c = _mm_load_ps(reinterpret_cast<const float*>(p + 32));		// z2 x3 y3 z3
				const __m128	t = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2));				// x2 y2 z2 x3
				const __m128	u = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));				// y0 z0 y1 z1
				const __m128	v = _mm_shuffle_ps(t, c, _MM_SHUFFLE(3, 2, 2, 1));				// y2 z2 y3 z3
				x = _mm_shuffle_ps(a, t, _MM_SHUFFLE(3, 0, 3, 0));
				y = _mm_shuffle_ps(u, v, _MM_SHUFFLE(2, 0, 2, 0));
				z = _mm_shuffle_ps(u, v, _MM_SHUFFLE(3, 1, 3, 1));
			}
			// Four packed float2.
			static QW_FORCEINLINE void	LoadXY(const u8 *p, V &x, V &y)
			{
				const __m128	a = _mm_load_ps(reinterpret_cast<const float*>(p));
				const __m128	b = _mm_load_ps(reinterpret_cast<const float*>(p + 16));
				x = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
				y = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
			}
			// Four packed float4, one lane each.
			static QW_FORCEINLINE void	Transpose(V r0, V r1, V r2, V r3, V &x, V &y, V &z, V &w)
			{
				_MM_TRANSPOSE4_PS(r0, r1, r2, r3);
				x = r0;
				y = r1;
				z = r2;
				w = r3;
			}
			static QW_FORCEINLINE void	LoadXYZW(const u8 *p, V &x, V &y, V &z, V &w)
			{
				const float	*f = reinterpret_cast<const float*>(p);
				Transpose(_mm_load_ps(f), _mm_load_ps(f + 4), _mm_load_ps(f + 8), _mm_load_ps(f + 12), x, y, z, w);
			}
			// All ones in the lanes whose mask byte is 0.
			static QW_FORCEINLINE V	Disabled(const u8 *bytes)
			{
				u32	word;
				memcpy(&word, bytes, 4);
				const __m128i	zero = _mm_setzero_si128();
				const __m128i	wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(s32(word)), zero), zero);
				return _mm_castsi128_ps(_mm_cmpeq_epi32(wide, zero));
			}

			static QW_FORCEINLINE V	Add(V a, V b) { return _mm_add_ps(a, b); }
			static QW_FORCEINLINE V	Sub(V a, V b) { return _mm_sub_ps(a, b); }
			static QW_FORCEINLINE V	Mul(V a, V b) { return _mm_mul_ps(a, b); }
			static QW_FORCEINLINE V	Sqrt(V a) { return _mm_sqrt_ps(a); }
			static QW_FORCEINLINE V	Rsqrt(V a) { return _mm_rsqrt_ps(a); }
			static QW_FORCEINLINE V	And(V a, V b) { return _mm_and_ps(a, b); }
			static QW_FORCEINLINE V	Or(V a, V b) { return _mm_or_ps(a, b); }
			static QW_FORCEINLINE V	Abs(V a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
			static QW_FORCEINLINE V	Select(V m, V a, V b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
			// All ones where the exponent bits are all set (infinite or NaN).
			static QW_FORCEINLINE V	NotFinite(V a)
			{
				const __m128i	exponent = _mm_set1_epi32(0x7F800000);
				return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(a), exponent), exponent));
			}
			static QW_FORCEINLINE V	Finite(V a) { return _mm_xor_ps(NotFinite(a), AllOnes()); }
			static QW_FORCEINLINE V	MinPlain(V a, V b) { return _mm_min_ps(a, b); }
			static QW_FORCEINLINE V	MaxPlain(V a, V b) { return _mm_max_ps(a, b); }
			// The scalar MinOf / MaxOf for operands that are not NaN. The SSE
			// minimum answers b unless a < b, which is the rule but for a = -0,
			// b = +0; or-ing a's sign mends that case and changes no other (when
			// a is negative, so is the answer). Likewise the maximum with a = +0,
			// b = -0, mended by clearing the sign unless a has it.
			static QW_FORCEINLINE V	MinOf(V a, V b) { return _mm_or_ps(_mm_min_ps(a, b), _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(s32(0x80000000u))))); }
			static QW_FORCEINLINE V	MaxOf(V a, V b) { return _mm_and_ps(_mm_max_ps(a, b), _mm_or_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)))); }
			static QW_FORCEINLINE float	ReduceMin(V a)
			{
				a = MinOf(a, _mm_movehl_ps(a, a));
				return _mm_cvtss_f32(MinOf(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1))));
			}
			static QW_FORCEINLINE float	ReduceMax(V a)
			{
				a = MaxOf(a, _mm_movehl_ps(a, a));
				return _mm_cvtss_f32(MaxOf(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1))));
			}
			static QW_FORCEINLINE bool	Any(V m) { return _mm_movemask_ps(m) != 0; }
			static QW_FORCEINLINE bool	All(V m) { return _mm_movemask_ps(m) == 0xF; }
			static QW_FORCEINLINE void	StoreIndices(u32 *out, V a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(a)); }

			// The boxes of the lanes' meshes (table rows: min x y z 0, max x y z 0).
			static QW_FORCEINLINE void	LoadBoxes(const float *table, const u32 *index, V (&mins)[3], V (&maxs)[3])
			{
				V	w;
				Transpose(_mm_load_ps(table + 8 * index[0]), _mm_load_ps(table + 8 * index[1]), _mm_load_ps(table + 8 * index[2]), _mm_load_ps(table + 8 * index[3]),
						  mins[0], mins[1], mins[2], w);
				Transpose(_mm_load_ps(table + 8 * index[0] + 4), _mm_load_ps(table + 8 * index[1] + 4), _mm_load_ps(table + 8 * index[2] + 4), _mm_load_ps(table + 8 * index[3] + 4),
						  maxs[0], maxs[1], maxs[2], w);
			}
		};
	}
}
