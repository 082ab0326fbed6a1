// The eight-lane AVX2 layer: the verbs of mt_simd_sse2.h on `Float8` / `Int8`,
// lane for lane the same results, so a kernel written on the layer gives the
// bits of its four-lane form.
//
// Every verb carries the AVX2 target attribute and the header may be included
// anywhere; the verbs may only run inside code compiled for AVX2 (see
// mt_simd_isa.h for the units that instantiate kernels on this layer), chosen
// at run time from `CPU::CCaps::UseAVX2Path()`.
#pragma once

#include <immintrin.h>

#include "mt_simd.h"
#include "mt_simd_isa.h"

#define QW_SIMD_AVX2_VERB	QW_FORCEINLINE QW_TARGET_AVX2

namespace Flarewisp
{
	namespace SIMD
	{
		using Float8 = __m256;		// eight floats
		using Int8 = __m256i;		// eight 32-bit integers

		inline namespace QW_SIMD_ISA_NAMESPACE
		{
			// ---- float arithmetic ----

			QW_SIMD_AVX2_VERB Float8	Add(Float8 a, Float8 b) { return _mm256_add_ps(a, b); }
			QW_SIMD_AVX2_VERB Float8	Sub(Float8 a, Float8 b) { return _mm256_sub_ps(a, b); }
			QW_SIMD_AVX2_VERB Float8	Mul(Float8 a, Float8 b) { return _mm256_mul_ps(a, b); }
			QW_SIMD_AVX2_VERB Float8	Div(Float8 a, Float8 b) { return _mm256_div_ps(a, b); }
			QW_SIMD_AVX2_VERB Float8	Sqrt(Float8 v) { return _mm256_sqrt_ps(v); }
			QW_SIMD_AVX2_VERB Float8	RcpEstimate(Float8 v) { return _mm256_rcp_ps(v); }
			QW_SIMD_AVX2_VERB Float8	RSqrtEstimate(Float8 v) { return _mm256_rsqrt_ps(v); }
			QW_SIMD_AVX2_VERB Float8	Min(Float8 a, Float8 b) { return _mm256_min_ps(a, b); }
			QW_SIMD_AVX2_VERB Float8	Max(Float8 a, Float8 b) { return _mm256_max_ps(a, b); }

			// ---- float bits and comparisons: the predicates of the SSE compares ----

			QW_SIMD_AVX2_VERB Float8	And(Float8 a, Float8 b) { return _mm256_and_ps(a, b); }
			QW_SIMD_AVX2_VERB Float8	AndNot(Float8 mask, Float8 b) { return _mm256_andnot_ps(mask, b); }
			QW_SIMD_AVX2_VERB Float8	Or(Float8 a, Float8 b) { return _mm256_or_ps(a, b); }
			QW_SIMD_AVX2_VERB Float8	Xor(Float8 a, Float8 b) { return _mm256_xor_ps(a, b); }
			QW_SIMD_AVX2_VERB Float8	CmpEq(Float8 a, Float8 b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
			QW_SIMD_AVX2_VERB Float8	CmpNeq(Float8 a, Float8 b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
			QW_SIMD_AVX2_VERB Float8	CmpLt(Float8 a, Float8 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
			QW_SIMD_AVX2_VERB Float8	CmpLe(Float8 a, Float8 b) { return _mm256_cmp_ps(a, b, _CMP_LE_OS); }
			QW_SIMD_AVX2_VERB Float8	CmpGt(Float8 a, Float8 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
			QW_SIMD_AVX2_VERB Float8	CmpGe(Float8 a, Float8 b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }

			QW_SIMD_AVX2_VERB Float8	Select(Float8 mask, Float8 a, Float8 b) { return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b)); }
			QW_SIMD_AVX2_VERB Float8	SignBits(Float8 v) { return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)))); }
			QW_SIMD_AVX2_VERB Float8	Abs(Float8 v) { return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
			QW_SIMD_AVX2_VERB Float8	Negate(Float8 v) { return _mm256_xor_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)))); }

			// ---- conversions ----

			QW_SIMD_AVX2_VERB Float8	AsFloat(Int8 v) { return _mm256_castsi256_ps(v); }
			QW_SIMD_AVX2_VERB Int8		AsInt(Float8 v) { return _mm256_castps_si256(v); }
			QW_SIMD_AVX2_VERB Int8		TruncToInt(Float8 v) { return _mm256_cvttps_epi32(v); }		// 0x80000000 out of range, as SSE
			QW_SIMD_AVX2_VERB Float8	IntToFloat(Int8 v) { return _mm256_cvtepi32_ps(v); }

			// ---- 32-bit integer lanes ----

			QW_SIMD_AVX2_VERB Int8		Add(Int8 a, Int8 b) { return _mm256_add_epi32(a, b); }
			QW_SIMD_AVX2_VERB Int8		Sub(Int8 a, Int8 b) { return _mm256_sub_epi32(a, b); }
			QW_SIMD_AVX2_VERB Int8		And(Int8 a, Int8 b) { return _mm256_and_si256(a, b); }
			QW_SIMD_AVX2_VERB Int8		AndNot(Int8 mask, Int8 b) { return _mm256_andnot_si256(mask, b); }
			QW_SIMD_AVX2_VERB Int8		Or(Int8 a, Int8 b) { return _mm256_or_si256(a, b); }
			QW_SIMD_AVX2_VERB Int8		Xor(Int8 a, Int8 b) { return _mm256_xor_si256(a, b); }
			QW_SIMD_AVX2_VERB Int8		CmpEq(Int8 a, Int8 b) { return _mm256_cmpeq_epi32(a, b); }
			QW_SIMD_AVX2_VERB Int8		CmpGt(Int8 a, Int8 b) { return _mm256_cmpgt_epi32(a, b); }
			QW_SIMD_AVX2_VERB Int8		CmpLt(Int8 a, Int8 b) { return _mm256_cmpgt_epi32(b, a); }
			template<int kBits> QW_SIMD_AVX2_VERB Int8	ShiftLeft(Int8 v) { return _mm256_slli_epi32(v, kBits); }
			template<int kBits> QW_SIMD_AVX2_VERB Int8	ShiftRightLogical(Int8 v) { return _mm256_srli_epi32(v, kBits); }
			template<int kBits> QW_SIMD_AVX2_VERB Int8	ShiftRightArith(Int8 v) { return _mm256_srai_epi32(v, kBits); }

			// ---- lane moves, within each 128-bit half as the AVX shuffles go ----

			template<int i0, int i1, int i2, int i3>
			QW_SIMD_AVX2_VERB Float8	Shuffle(Float8 a, Float8 b) { return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(i3, i2, i1, i0)); }
			QW_SIMD_AVX2_VERB Float8	InterleaveLow(Float8 a, Float8 b) { return _mm256_unpacklo_ps(a, b); }
			QW_SIMD_AVX2_VERB Float8	InterleaveHigh(Float8 a, Float8 b) { return _mm256_unpackhi_ps(a, b); }
			// The two four-lane halves.
			QW_SIMD_AVX2_VERB Float4	LowHalf(Float8 v) { return _mm256_castps256_ps128(v); }
			QW_SIMD_AVX2_VERB Float4	HighHalf(Float8 v) { return _mm256_extractf128_ps(v, 1); }
			QW_SIMD_AVX2_VERB Float8	Join(Float4 lo, Float4 hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }

			// The eight-lane layer as a template argument of the kernels.
			struct SLayerAVX2
			{
				using Float = Float8;
				using Int = Int8;
				static constexpr u32	kLanes = 8;

				static QW_SIMD_AVX2_VERB Float	Splat(float v) { return _mm256_set1_ps(v); }
				static QW_SIMD_AVX2_VERB Float	SplatBits(u32 bits) { return _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(bits))); }
				static QW_SIMD_AVX2_VERB Int	SplatInt(s32 v) { return _mm256_set1_epi32(v); }
				static QW_SIMD_AVX2_VERB Float	Zero() { return _mm256_setzero_ps(); }
				static QW_SIMD_AVX2_VERB Float	LoadU(const float *p) { return _mm256_loadu_ps(p); }
				static QW_SIMD_AVX2_VERB void	StoreU(float *p, Float v) { _mm256_storeu_ps(p, v); }
				static QW_SIMD_AVX2_VERB float	Lane0(Float v) { return _mm_cvtss_f32(_mm256_castps256_ps128(v)); }
			};
		}
	}
}

#undef QW_SIMD_AVX2_VERB
