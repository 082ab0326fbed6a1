// Eight AVX2 lanes for the bounds blocks (ps_bounds_blocks.inl): the SSE
// lanes' operations, two halves at a time where loads interleave. Every
// member is compiled for AVX2 and only ever inlined into AVX2 functions.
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

			static QW_TARGET_AVX2 QW_FORCEINLINE V	Join(__m128 lo, __m128 hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }

			static QW_TARGET_AVX2 QW_FORCEINLINE V	Splat(float v) { return _mm256_set1_ps(v); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	AllOnes() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Load(const u8 *p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
			static QW_TARGET_AVX2 QW_FORCEINLINE void	LoadXYZ(const u8 *p, V &x, V &y, V &z)
			{
				__m128	x0, y0, z0, x1, y1, z1;
				SLanesSSE::LoadXYZ(p, x0, y0, z0);
				SLanesSSE::LoadXYZ(p + 48, x1, y1, z1);
				x = Join(x0, x1);
				y = Join(y0, y1);
				z = Join(z0, z1);
			}
			static QW_TARGET_AVX2 QW_FORCEINLINE void	LoadXY(const u8 *p, V &x, V &y)
			{
				__m128	x0, y0, x1, y1;
				SLanesSSE::LoadXY(p, x0, y0);
				SLanesSSE::LoadXY(p + 32, x1, y1);
				x = Join(x0, x1);
				y = Join(y0, y1);
			}
			static QW_TARGET_AVX2 QW_FORCEINLINE void	LoadXYZW(const u8 *p, V &x, V &y, V &z, V &w)
			{
				__m128	a[4], b[4];
				SLanesSSE::LoadXYZW(p, a[0], a[1], a[2], a[3]);
				SLanesSSE::LoadXYZW(p + 64, b[0], b[1], b[2], b[3]);
				x = Join(a[0], b[0]);
				y = Join(a[1], b[1]);
				z = Join(a[2], b[2]);
				w = Join(a[3], b[3]);
			}
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Enabled(const u8 *bytes)
			{
				const __m256i	wide = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
				return _mm256_castsi256_ps(_mm256_xor_si256(_mm256_cmpeq_epi32(wide, _mm256_setzero_si256()), _mm256_set1_epi32(-1)));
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
			static QW_TARGET_AVX2 QW_FORCEINLINE V	Finite(V a)
			{
				const __m256i	exponent = _mm256_set1_epi32(0x7F800000);
				const __m256i	bits = _mm256_and_si256(_mm256_castps_si256(a), exponent);
				return _mm256_castsi256_ps(_mm256_xor_si256(_mm256_cmpeq_epi32(bits, exponent), _mm256_set1_epi32(-1)));
			}
			static QW_TARGET_AVX2 QW_FORCEINLINE V	MinPlain(V a, V b) { return _mm256_min_ps(a, b); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	MaxPlain(V a, V b) { return _mm256_max_ps(a, b); }
			static QW_TARGET_AVX2 QW_FORCEINLINE V	MinOf(V a, V b)
			{
				return _mm256_or_ps(_mm256_min_ps(a, b), _mm256_and_ps(_mm256_cmp_ps(a, b, _CMP_EQ_OQ), _mm256_or_ps(a, b)));
			}
			static QW_TARGET_AVX2 QW_FORCEINLINE V	MaxOf(V a, V b)
			{
				const __m256	eq = _mm256_cmp_ps(a, b, _CMP_EQ_OQ);
				return _mm256_and_ps(_mm256_max_ps(a, b), _mm256_or_ps(_mm256_andnot_ps(eq, AllOnes()), _mm256_and_ps(a, b)));
			}
			static QW_TARGET_AVX2 QW_FORCEINLINE bool	Any(V m) { return _mm256_movemask_ps(m) != 0; }
			static QW_TARGET_AVX2 QW_FORCEINLINE void	Store(float *out, V a) { _mm256_storeu_ps(out, a); }
			static QW_TARGET_AVX2 QW_FORCEINLINE void	StoreIndices(u32 *out, V a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvttps_epi32(a)); }
			static QW_TARGET_AVX2 QW_FORCEINLINE void	LoadBoxes(const float *table, const u32 *index, V (&mins)[3], V (&maxs)[3])
			{
				__m128	lo[2][3], hi[2][3];
				SLanesSSE::LoadBoxes(table, index, lo[0], hi[0]);
				SLanesSSE::LoadBoxes(table, index + 4, lo[1], hi[1]);
				for (u32 c = 0; c < 3; ++c)
				{
					mins[c] = Join(lo[0][c], lo[1][c]);
					maxs[c] = Join(hi[0][c], hi[1][c]);
				}
			}
		};
	}
}
