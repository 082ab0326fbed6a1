// Lane groups for the scene and view kernels: a kernel is written once over
// a layer L (L::Float holds L::kLanes floats) and runs on four-lane SSE
// groups, or on eight-lane AVX groups in a unit compiled for AVX. Every verb
// is lane-wise and IEEE-exact (no contraction, estimates only where a kernel
// asks for one), so a lane's result does not depend on the group it is in.
//
// Strided streams are gathered into and scattered from small aligned blocks
// (SBlock) one lane at a time; a stride of 0 repeats element 0, and a group
// that runs past the last lane repeats the last lane, so the lanes beyond
// the count compute harmless copies that are never stored.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_simd_isa.h"

#include <cstring>
#include <emmintrin.h>
#if defined(QW_SIMD_AVX_UNIT)
#	include <immintrin.h>
#endif

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace Lanes
			{
			// Copies compiled for AVX never stand in for the baseline ones.
			inline namespace QW_SIMD_ISA_NAMESPACE
			{
				// Packed float3 to and from x, y and z lanes, for each 128-bit half
				// holding four of them: m03 = (x0 y0 z0 x1), m14 = (y1 z1 x2 y2),
				// m25 = (z2 x3 y3 z3).
#define QW_PACKED3_SHUFFLES(shuffle)																					\
				static QW_FORCEINLINE void	Split(V m03, V m14, V m25, V &x, V &y, V &z)								\
				{																										\
					const V	xy = shuffle(m14, m25, _MM_SHUFFLE(2, 1, 3, 2));		/* x2 y2 x3 y3 */				\
					const V	yz = shuffle(m03, m14, _MM_SHUFFLE(1, 0, 2, 1));		/* y0 z0 y1 z1 */				\
					x = shuffle(m03, xy, _MM_SHUFFLE(2, 0, 3, 0));														\
					y = shuffle(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));														\
					z = shuffle(yz, m25, _MM_SHUFFLE(3, 0, 3, 1));														\
				}																										\
				static QW_FORCEINLINE void	Join(V x, V y, V z, V &m03, V &m14, V &m25)									\
				{																										\
					const V	rxy = shuffle(x, y, _MM_SHUFFLE(2, 0, 2, 0));		/* x0 x2 y0 y2 */					\
					const V	ryz = shuffle(y, z, _MM_SHUFFLE(3, 1, 3, 1));		/* y1 y3 z1 z3 */					\
					const V	rzx = shuffle(z, x, _MM_SHUFFLE(3, 1, 2, 0));		/* z0 z2 x1 x3 */					\
					m03 = shuffle(rxy, rzx, _MM_SHUFFLE(2, 0, 2, 0));													\
					m14 = shuffle(ryz, rxy, _MM_SHUFFLE(3, 1, 2, 0));													\
					m25 = shuffle(rzx, ryz, _MM_SHUFFLE(3, 1, 3, 1));													\
				}

				struct SPacked3SSE
				{
					typedef __m128	V;
					QW_PACKED3_SHUFFLES(_mm_shuffle_ps)
				};

				QW_FORCEINLINE void	LoadPacked3x4(const float *p, __m128 &x, __m128 &y, __m128 &z)
				{
					SPacked3SSE::Split(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8), x, y, z);
				}
				QW_FORCEINLINE void	StorePacked3x4(float *p, __m128 x, __m128 y, __m128 z)
				{
					__m128	a, b, c;
					SPacked3SSE::Join(x, y, z, a, b, c);
					_mm_storeu_ps(p, a);
					_mm_storeu_ps(p + 4, b);
					_mm_storeu_ps(p + 8, c);
				}

				struct SSSE
				{
					static QW_FORCEINLINE void	LoadPacked3(const float *p, __m128 &x, __m128 &y, __m128 &z) { LoadPacked3x4(p, x, y, z); }
					static QW_FORCEINLINE void	StorePacked3(float *p, __m128 x, __m128 y, __m128 z) { StorePacked3x4(p, x, y, z); }
					static QW_FORCEINLINE void	StoreU(float *p, __m128 v) { _mm_storeu_ps(p, v); }
					static QW_FORCEINLINE __m128	LoadU(const float *p) { return _mm_loadu_ps(p); }
					typedef __m128	Float;
					static constexpr u32	kLanes = 4;

					static QW_FORCEINLINE Float	Splat(float v) { return _mm_set1_ps(v); }
					static QW_FORCEINLINE Float	SplatBits(u32 v) { return _mm_castsi128_ps(_mm_set1_epi32(s32(v))); }
					static QW_FORCEINLINE Float	Load(const float *p) { return _mm_load_ps(p); }
					static QW_FORCEINLINE void	Store(float *p, Float v) { _mm_store_ps(p, v); }
					static QW_FORCEINLINE Float	Add(Float a, Float b) { return _mm_add_ps(a, b); }
					static QW_FORCEINLINE Float	Sub(Float a, Float b) { return _mm_sub_ps(a, b); }
					static QW_FORCEINLINE Float	Mul(Float a, Float b) { return _mm_mul_ps(a, b); }
					static QW_FORCEINLINE Float	Div(Float a, Float b) { return _mm_div_ps(a, b); }
					static QW_FORCEINLINE Float	Sqrt(Float a) { return _mm_sqrt_ps(a); }
					static QW_FORCEINLINE Float	RSqrtEstimate(Float a) { return _mm_rsqrt_ps(a); }
					static QW_FORCEINLINE Float	Min(Float a, Float b) { return _mm_min_ps(a, b); }
					static QW_FORCEINLINE Float	Max(Float a, Float b) { return _mm_max_ps(a, b); }
					static QW_FORCEINLINE Float	And(Float a, Float b) { return _mm_and_ps(a, b); }
					static QW_FORCEINLINE Float	Or(Float a, Float b) { return _mm_or_ps(a, b); }
					static QW_FORCEINLINE Float	AndNot(Float mask, Float b) { return _mm_andnot_ps(mask, b); }
					static QW_FORCEINLINE Float	Xor(Float a, Float b) { return _mm_xor_ps(a, b); }
					static QW_FORCEINLINE Float	CmpLt(Float a, Float b) { return _mm_cmplt_ps(a, b); }
					static QW_FORCEINLINE Float	CmpLe(Float a, Float b) { return _mm_cmple_ps(a, b); }
					static QW_FORCEINLINE Float	CmpGt(Float a, Float b) { return _mm_cmpgt_ps(a, b); }
					static QW_FORCEINLINE Float	CmpGe(Float a, Float b) { return _mm_cmpge_ps(a, b); }
					static QW_FORCEINLINE Float	CmpNotLt(Float a, Float b) { return _mm_cmpnlt_ps(a, b); }	// true for NaN
					static QW_FORCEINLINE Float	Select(Float mask, Float a, Float b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
					static QW_FORCEINLINE Float	Abs(Float a) { return _mm_and_ps(a, SplatBits(0x7FFFFFFFu)); }
					static QW_FORCEINLINE Float	Negate(Float a) { return _mm_xor_ps(a, SplatBits(0x80000000u)); }
					static QW_FORCEINLINE u32	MaskBits(Float m) { return u32(_mm_movemask_ps(m)); }
				};

#if defined(QW_SIMD_AVX_UNIT)
				// Only for functions compiled for AVX (between QW_SIMD_BEGIN_AVX and
				// QW_SIMD_END_AVX).
				struct SAVX
				{
					struct SPacked3
					{
						typedef __m256	V;
						QW_PACKED3_SHUFFLES(_mm256_shuffle_ps)
					};
					// Lanes 0-3 in the low halves, 4-7 in the high ones.
					static QW_FORCEINLINE void	LoadPacked3(const float *p, __m256 &x, __m256 &y, __m256 &z)
					{
						const __m256	m03 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 12), 1);
						const __m256	m14 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4)), _mm_loadu_ps(p + 16), 1);
						const __m256	m25 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 8)), _mm_loadu_ps(p + 20), 1);
						SPacked3::Split(m03, m14, m25, x, y, z);
					}
					static QW_FORCEINLINE void	StorePacked3(float *p, __m256 x, __m256 y, __m256 z)
					{
						__m256	m03, m14, m25;
						SPacked3::Join(x, y, z, m03, m14, m25);
						_mm_storeu_ps(p, _mm256_castps256_ps128(m03));
						_mm_storeu_ps(p + 4, _mm256_castps256_ps128(m14));
						_mm_storeu_ps(p + 8, _mm256_castps256_ps128(m25));
						_mm_storeu_ps(p + 12, _mm256_extractf128_ps(m03, 1));
						_mm_storeu_ps(p + 16, _mm256_extractf128_ps(m14, 1));
						_mm_storeu_ps(p + 20, _mm256_extractf128_ps(m25, 1));
					}
					static QW_FORCEINLINE void	StoreU(float *p, __m256 v) { _mm256_storeu_ps(p, v); }
					static QW_FORCEINLINE __m256	LoadU(const float *p) { return _mm256_loadu_ps(p); }
					typedef __m256	Float;
					static constexpr u32	kLanes = 8;

					static QW_FORCEINLINE Float	Splat(float v) { return _mm256_set1_ps(v); }
					static QW_FORCEINLINE Float	SplatBits(u32 v) { return _mm256_castsi256_ps(_mm256_set1_epi32(s32(v))); }
					static QW_FORCEINLINE Float	Load(const float *p) { return _mm256_load_ps(p); }
					static QW_FORCEINLINE void	Store(float *p, Float v) { _mm256_store_ps(p, v); }
					static QW_FORCEINLINE Float	Add(Float a, Float b) { return _mm256_add_ps(a, b); }
					static QW_FORCEINLINE Float	Sub(Float a, Float b) { return _mm256_sub_ps(a, b); }
					static QW_FORCEINLINE Float	Mul(Float a, Float b) { return _mm256_mul_ps(a, b); }
					static QW_FORCEINLINE Float	Div(Float a, Float b) { return _mm256_div_ps(a, b); }
					static QW_FORCEINLINE Float	Sqrt(Float a) { return _mm256_sqrt_ps(a); }
					static QW_FORCEINLINE Float	RSqrtEstimate(Float a) { return _mm256_rsqrt_ps(a); }
					static QW_FORCEINLINE Float	Min(Float a, Float b) { return _mm256_min_ps(a, b); }
					static QW_FORCEINLINE Float	Max(Float a, Float b) { return _mm256_max_ps(a, b); }
					static QW_FORCEINLINE Float	And(Float a, Float b) { return _mm256_and_ps(a, b); }
					static QW_FORCEINLINE Float	Or(Float a, Float b) { return _mm256_or_ps(a, b); }
					static QW_FORCEINLINE Float	AndNot(Float mask, Float b) { return _mm256_andnot_ps(mask, b); }
					static QW_FORCEINLINE Float	Xor(Float a, Float b) { return _mm256_xor_ps(a, b); }
					static QW_FORCEINLINE Float	CmpLt(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
					static QW_FORCEINLINE Float	CmpLe(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_LE_OS); }
					static QW_FORCEINLINE Float	CmpGt(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
					static QW_FORCEINLINE Float	CmpGe(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
					static QW_FORCEINLINE Float	CmpNotLt(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_NLT_US); }
					static QW_FORCEINLINE Float	Select(Float mask, Float a, Float b) { return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b)); }
					static QW_FORCEINLINE Float	Abs(Float a) { return _mm256_and_ps(a, SplatBits(0x7FFFFFFFu)); }
					static QW_FORCEINLINE Float	Negate(Float a) { return _mm256_xor_ps(a, SplatBits(0x80000000u)); }
					static QW_FORCEINLINE u32	MaskBits(Float m) { return u32(_mm256_movemask_ps(m)); }
				};
#endif

				// A group of up to kMax lanes of a stream of N 32-bit components,
				// component-major.
				template<u32 kMax, u32 N>
				struct SBlock
				{
					alignas(32) float	m_C[N][kMax];

					// Lanes [first, first + n) of `data` (stride 0: element 0); the
					// lanes from n to kMax repeat lane n - 1.
					QW_FORCEINLINE void	Gather(const void *data, u32 stride, u32 first, u32 n)
					{
						const u8	*base = static_cast<const u8*>(data) + u64(first) * stride;
						for (u32 i = 0; i < kMax; ++i)
						{
							const float	*src = reinterpret_cast<const float*>(base + u64(i < n ? i : n - 1) * stride);
							for (u32 c = 0; c < N; ++c)
								m_C[c][i] = src[c];
						}
					}
					// Writes lanes [first, first + n) at the stride (0: only lane 0 of
					// the stream, once).
					QW_FORCEINLINE void	Scatter(void *data, u32 stride, u32 first, u32 n) const
					{
						if (stride == 0)
						{
							if (first == 0 && n != 0)
								for (u32 c = 0; c < N; ++c)
									static_cast<float*>(data)[c] = m_C[c][0];
							return;
						}
						u8	*base = static_cast<u8*>(data) + u64(first) * stride;
						for (u32 i = 0; i < n; ++i)
						{
							float	*dst = reinterpret_cast<float*>(base + u64(i) * stride);
							for (u32 c = 0; c < N; ++c)
								dst[c] = m_C[c][i];
						}
					}
				};
			}
			}
		}
	}
}

#undef QW_PACKED3_SHUFFLES
