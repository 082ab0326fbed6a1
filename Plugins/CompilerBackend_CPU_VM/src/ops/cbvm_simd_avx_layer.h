// An eight-lane layer for processors with AVX but without AVX2: the verbs of
// mt_simd_sse2.h on eight floats, the 32-bit integer verbs done on the two
// 128-bit halves (AVX has no 256-bit integer arithmetic). Lane for lane the
// same operations as the four-lane layer, so a lane formula written on the
// layers gives the same bits here.
//
// The types are small wrappers so that these verbs (found by argument
// lookup) never meet the AVX2 verbs on the bare 256-bit types. Every verb
// carries the AVX target attribute; only code compiled for AVX and chosen from
// `CPU::CCaps::UseAVXPath()` may run them. Private to the plug-in's sources.
#pragma once

#include <immintrin.h>

#include "mt_simd.h"
#include "mt_simd_isa.h"

#define QW_CBVM_AVX_VERB	QW_FORCEINLINE QW_TARGET_AVX

namespace Flarewisp
{
	namespace CBVM
	{
	namespace AvxLanes
	{
	inline namespace QW_SIMD_ISA_NAMESPACE
	{
		struct SFloat8 { __m256 v; };
		struct SInt8 { __m128i lo, hi; };

		QW_CBVM_AVX_VERB SFloat8	F8(__m256 v) { return SFloat8{ v }; }

		// ---- float arithmetic ----
		QW_CBVM_AVX_VERB SFloat8	Add(SFloat8 a, SFloat8 b) { return F8(_mm256_add_ps(a.v, b.v)); }
		QW_CBVM_AVX_VERB SFloat8	Sub(SFloat8 a, SFloat8 b) { return F8(_mm256_sub_ps(a.v, b.v)); }
		QW_CBVM_AVX_VERB SFloat8	Mul(SFloat8 a, SFloat8 b) { return F8(_mm256_mul_ps(a.v, b.v)); }
		QW_CBVM_AVX_VERB SFloat8	Div(SFloat8 a, SFloat8 b) { return F8(_mm256_div_ps(a.v, b.v)); }
		QW_CBVM_AVX_VERB SFloat8	Sqrt(SFloat8 a) { return F8(_mm256_sqrt_ps(a.v)); }
		QW_CBVM_AVX_VERB SFloat8	RcpEstimate(SFloat8 a) { return F8(_mm256_rcp_ps(a.v)); }
		QW_CBVM_AVX_VERB SFloat8	RSqrtEstimate(SFloat8 a) { return F8(_mm256_rsqrt_ps(a.v)); }
		QW_CBVM_AVX_VERB SFloat8	Min(SFloat8 a, SFloat8 b) { return F8(_mm256_min_ps(a.v, b.v)); }
		QW_CBVM_AVX_VERB SFloat8	Max(SFloat8 a, SFloat8 b) { return F8(_mm256_max_ps(a.v, b.v)); }

		// ---- float bits and comparisons: the predicates of the SSE compares ----
		QW_CBVM_AVX_VERB SFloat8	And(SFloat8 a, SFloat8 b) { return F8(_mm256_and_ps(a.v, b.v)); }
		QW_CBVM_AVX_VERB SFloat8	AndNot(SFloat8 mask, SFloat8 b) { return F8(_mm256_andnot_ps(mask.v, b.v)); }
		QW_CBVM_AVX_VERB SFloat8	Or(SFloat8 a, SFloat8 b) { return F8(_mm256_or_ps(a.v, b.v)); }
		QW_CBVM_AVX_VERB SFloat8	Xor(SFloat8 a, SFloat8 b) { return F8(_mm256_xor_ps(a.v, b.v)); }
		QW_CBVM_AVX_VERB SFloat8	CmpEq(SFloat8 a, SFloat8 b) { return F8(_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)); }
		QW_CBVM_AVX_VERB SFloat8	CmpNeq(SFloat8 a, SFloat8 b) { return F8(_mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ)); }
		QW_CBVM_AVX_VERB SFloat8	CmpLt(SFloat8 a, SFloat8 b) { return F8(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OS)); }
		QW_CBVM_AVX_VERB SFloat8	CmpLe(SFloat8 a, SFloat8 b) { return F8(_mm256_cmp_ps(a.v, b.v, _CMP_LE_OS)); }
		QW_CBVM_AVX_VERB SFloat8	CmpGt(SFloat8 a, SFloat8 b) { return F8(_mm256_cmp_ps(a.v, b.v, _CMP_GT_OS)); }
		QW_CBVM_AVX_VERB SFloat8	CmpGe(SFloat8 a, SFloat8 b) { return F8(_mm256_cmp_ps(a.v, b.v, _CMP_GE_OS)); }
		QW_CBVM_AVX_VERB SFloat8	Select(SFloat8 mask, SFloat8 a, SFloat8 b) { return F8(_mm256_or_ps(_mm256_and_ps(mask.v, a.v), _mm256_andnot_ps(mask.v, b.v))); }
		QW_CBVM_AVX_VERB SFloat8	SignBits(SFloat8 a) { return F8(_mm256_and_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u))))); }
		QW_CBVM_AVX_VERB SFloat8	Abs(SFloat8 a) { return F8(_mm256_and_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)))); }
		QW_CBVM_AVX_VERB SFloat8	Negate(SFloat8 a) { return F8(_mm256_xor_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u))))); }

		// ---- conversions (the 256-bit converts are AVX) ----
		QW_CBVM_AVX_VERB SFloat8	AsFloat(SInt8 a) { return F8(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_castsi128_ps(a.lo)), _mm_castsi128_ps(a.hi), 1)); }
		QW_CBVM_AVX_VERB SInt8		AsInt(SFloat8 a)
		{
			return SInt8{ _mm_castps_si128(_mm256_castps256_ps128(a.v)), _mm_castps_si128(_mm256_extractf128_ps(a.v, 1)) };
		}
		QW_CBVM_AVX_VERB SInt8		TruncToInt(SFloat8 a)
		{
			const __m256i	r = _mm256_cvttps_epi32(a.v);
			return SInt8{ _mm256_castsi256_si128(r), _mm256_extractf128_si256(r, 1) };
		}
		QW_CBVM_AVX_VERB SFloat8	IntToFloat(SInt8 a) { return F8(_mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(a.lo), a.hi, 1))); }

		// ---- 32-bit integer lanes, half by half ----
		#define QW_CBVM_AVX_INT2(name, intrinsic)	\
			QW_CBVM_AVX_VERB SInt8	name(SInt8 a, SInt8 b) { return SInt8{ intrinsic(a.lo, b.lo), intrinsic(a.hi, b.hi) }; }
		QW_CBVM_AVX_INT2(Add, _mm_add_epi32)
		QW_CBVM_AVX_INT2(Sub, _mm_sub_epi32)
		QW_CBVM_AVX_INT2(And, _mm_and_si128)
		QW_CBVM_AVX_INT2(AndNot, _mm_andnot_si128)
		QW_CBVM_AVX_INT2(Or, _mm_or_si128)
		QW_CBVM_AVX_INT2(Xor, _mm_xor_si128)
		QW_CBVM_AVX_INT2(CmpEq, _mm_cmpeq_epi32)
		QW_CBVM_AVX_INT2(CmpGt, _mm_cmpgt_epi32)
		QW_CBVM_AVX_INT2(MulHighU16, _mm_mulhi_epu16)
		#undef QW_CBVM_AVX_INT2
		QW_CBVM_AVX_VERB SInt8	CmpLt(SInt8 a, SInt8 b) { return CmpGt(b, a); }
		template<int kBits> QW_CBVM_AVX_VERB SInt8	ShiftLeft(SInt8 a) { return SInt8{ _mm_slli_epi32(a.lo, kBits), _mm_slli_epi32(a.hi, kBits) }; }
		template<int kBits> QW_CBVM_AVX_VERB SInt8	ShiftRightLogical(SInt8 a) { return SInt8{ _mm_srli_epi32(a.lo, kBits), _mm_srli_epi32(a.hi, kBits) }; }
		template<int kBits> QW_CBVM_AVX_VERB SInt8	ShiftRightArith(SInt8 a) { return SInt8{ _mm_srai_epi32(a.lo, kBits), _mm_srai_epi32(a.hi, kBits) }; }

		// The layer as a template argument of the lane formulas.
		struct SLayerAVX
		{
			using Float = SFloat8;
			using Int = SInt8;
			static constexpr u32	kLanes = 8;

			static QW_CBVM_AVX_VERB Float	Splat(float v) { return F8(_mm256_set1_ps(v)); }
			static QW_CBVM_AVX_VERB Float	SplatBits(u32 bits) { return F8(_mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(bits)))); }
			static QW_CBVM_AVX_VERB Int		SplatInt(s32 v) { const __m128i x = _mm_set1_epi32(v); return SInt8{ x, x }; }
			static QW_CBVM_AVX_VERB Float	Zero() { return F8(_mm256_setzero_ps()); }
			static QW_CBVM_AVX_VERB Float	LoadU(const float *p) { return F8(_mm256_loadu_ps(p)); }
			static QW_CBVM_AVX_VERB void	StoreU(float *p, Float v) { _mm256_storeu_ps(p, v.v); }
			static QW_CBVM_AVX_VERB float	Lane0(Float v) { return _mm_cvtss_f32(_mm256_castps256_ps128(v.v)); }
		};
	}
	}
	}
}

#undef QW_CBVM_AVX_VERB
