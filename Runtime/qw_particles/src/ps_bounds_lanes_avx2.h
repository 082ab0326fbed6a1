// Eight AVX2 lanes for the bounds blocks (ps_bounds_blocks.inl): the SSE
// lanes' operations on 256 bits; interleaved loads put particles 0..3 and
// 4..7 in the two halves and shuffle both at once. Every member is compiled
// for AVX2 and only ever inlined into AVX2 functions.
#pragma once

#include "ps_bounds_lanes_sse.h"

#include <immintrin.h>

namespace Flarewisp
{
	namespace BoundsKernels
	{
		struct SLanesAVX2
		{
			static constexpr u32	kWidth = 8;
			typedef __m256	V;

			// 16 bytes at `lo` in the low half, 16 at `hi` in the high half. With
			// rows four elements apart the halves hold what the SSE lanes would
			// for particles 0..3 and 4..7, so the SSE de-interleaves (in-lane
			// shuffles) work on both at once: no joins after them.
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Rows(const float *lo, const float *hi)
			{
				return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
			}

			static QW_TARGET_AVX2 QW_FORCEINLINE V	Splat(float v) { return _mm256_set1_ps(v); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	AllOnes() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Load(const u8 *p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
			// Eight packed float3 (96 bytes): SLanesSSE::LoadXYZ on both halves.
			static QW_TARGET_AVX2 QW_FORCEINLINE void	LoadXYZ(const u8 *p, V &x, V &y, V &z)
			{
				const float	*f = reinterpret_cast<const float*>(p);
				const __m256	a = Rows(f, f + 12);		// x0 y0 z0 x1 | x4 y4 z4 x5
				const __m256	b = Rows(f + 4, f + 16);	// y1 z1 x2 y2 | y5 z5 x6 y6
				const __m256	c = Rows(f + 8, f + 20);	// z2 x3 y3 z3 | z6 x7 y7 z7
				const __m256	t = _mm256_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2));
				const __m256	u = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));
				const __m256	v = _mm256_shuffle_ps(t, c, _MM_SHUFFLE(3, 2, 2, 1));
				x = _mm256_shuffle_ps(a, t, _MM_SHUFFLE(3, 0, 3, 0));
				y = _mm256_shuffle_ps(u, v, _MM_SHUFFLE(2, 0, 2, 0));
				z = _mm256_shuffle_ps(u, v, _MM_SHUFFLE(3, 1, 3, 1));
			}
			static QW_TARGET_AVX2 QW_FORCEINLINE void	LoadXY(const u8 *p, V &x, V &y)
			{
				const float	*f = reinterpret_cast<const float*>(p);
				const __m256	a = Rows(f, f + 8);			// x0 y0 x1 y1 | x4 y4 x5 y5
				const __m256	b = Rows(f + 4, f + 12);	// x2 y2 x3 y3 | x6 y6 x7 y7
				x = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
				y = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
			}
			// Eight float4 rows, one lane each (in-lane 4x4 transposes).
			static QW_TARGET_AVX2 QW_FORCEINLINE void	Transpose(const float *const *rows, V &x, V &y, V &z, V &w)
			{
				const __m256	r0 = Rows(rows[0], rows[4]), r1 = Rows(rows[1], rows[5]), r2 = Rows(rows[2], rows[6]), r3 = Rows(rows[3], rows[7]);
				const __m256	t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
				const __m256	t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
				x = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
				y = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
				z = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
				w = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
			}
			static QW_TARGET_AVX2 QW_FORCEINLINE void	LoadXYZW(const u8 *p, V &x, V &y, V &z, V &w)
			{
				const float	*f = reinterpret_cast<const float*>(p);
				const float	*const rows[8] = { f, f + 4, f + 8, f + 12, f + 16, f + 20, f + 24, f + 28 };
				Transpose(rows, x, y, z, w);
			}
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Disabled(const u8 *bytes)
			{
				const __m256i	wide = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
				return _mm256_castsi256_ps(_mm256_cmpeq_epi32(wide, _mm256_setzero_si256()));
			}

			static QW_TARGET_AVX2 QW_FORCEINLINE V	Add(V a, V b) { return _mm256_add_ps(a, b); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Sub(V a, V b) { return _mm256_sub_ps(a, b); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Mul(V a, V b) { return _mm256_mul_ps(a, b); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Sqrt(V a) { return _mm256_sqrt_ps(a); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Rsqrt(V a) { return _mm256_rsqrt_ps(a); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	And(V a, V b) { return _mm256_and_ps(a, b); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Or(V a, V b) { return _mm256_or_ps(a, b); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Abs(V a) { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Select(V m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	NotFinite(V a)
			{
				const __m256i	exponent = _mm256_set1_epi32(0x7F800000);
				return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_castps_si256(a), exponent), exponent));
			}
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Finite(V a) { return _mm256_xor_ps(NotFinite(a), AllOnes()); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	MinPlain(V a, V b) { return _mm256_min_ps(a, b); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	MaxPlain(V a, V b) { return _mm256_max_ps(a, b); }
			static QW_TARGET_AVX2 QW_FORCEINLINE float	ReduceMin(V a) { return SLanesSSE::ReduceMin(SLanesSSE::MinOf(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1))); }
			static QW_TARGET_AVX2 QW_FORCEINLINE float	ReduceMax(V a) { return SLanesSSE::ReduceMax(SLanesSSE::MaxOf(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1))); }
			static QW_TARGET_AVX2 QW_FORCEINLINE bool	Any(V m) { return _mm256_movemask_ps(m) != 0; }
			static QW_TARGET_AVX2 QW_FORCEINLINE bool	All(V m) { return _mm256_movemask_ps(m) == 0xFF; }
			static QW_TARGET_AVX2 QW_FORCEINLINE void	StoreIndices(u32 *out, V a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvttps_epi32(a)); }
			static QW_TARGET_AVX2 QW_FORCEINLINE void	LoadBoxes(const float *table, const u32 *index, V (&mins)[3], V (&maxs)[3])
			{
				const float	*lo[8], *hi[8];
				for (u32 l = 0; l < 8; ++l)
				{
					lo[l] = table + 8 * u64(index[l]);
					hi[l] = lo[l] + 4;
				}
				V	w;
				Transpose(lo, mins[0], mins[1], mins[2], w);
				Transpose(hi, maxs[0], maxs[1], maxs[2], w);
			}
		};
	}
}
