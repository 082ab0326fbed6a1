// The four-lane SSE2 layer: the verbs every maths kernel is written in.
//
// A kernel is a template on a layer (`SLayerSSE2` here, `SLayerAVX2` in
// mt_simd_avx2.h, the plain scalar twin `SLayerScalar4` in mt_simd_scalar.h):
// the layer names its float and integer registers and builds constants; the
// verbs are overloads on those register types, so one kernel text compiles to
// each instruction set. Every verb is one instruction (or a fixed short
// sequence) with the same result on every layer, lane by lane.
//
// These are force-inlined one-liners. They sit in an inline namespace named
// after the instruction set the translation unit is compiled for, so that a
// copy emitted out of line in a unit built for a wider set can never be picked
// by the linker for a baseline caller (their mangled names differ).
#pragma once

#include "mt_simd.h"
#include "mt_simd_isa.h"

namespace Flarewisp
{
	namespace SIMD
	{
		inline namespace QW_SIMD_ISA_NAMESPACE
		{
			// ---- the original helpers, on `Float4` ----

			QW_FORCEINLINE Float4	Splat(float v) { return _mm_set1_ps(v); }
			QW_FORCEINLINE Float4	Load(const float *p) { return _mm_load_ps(p); }		// 16-byte aligned
			QW_FORCEINLINE Float4	LoadU(const float *p) { return _mm_loadu_ps(p); }
			QW_FORCEINLINE void		Store(float *p, Float4 v) { _mm_store_ps(p, v); }		// 16-byte aligned
			QW_FORCEINLINE void		StoreU(float *p, Float4 v) { _mm_storeu_ps(p, v); }
			QW_FORCEINLINE float	Lane0(Float4 v) { return _mm_cvtss_f32(v); }

			QW_FORCEINLINE Float4	AsFloat4(Int4 v) { return _mm_castsi128_ps(v); }
			QW_FORCEINLINE Int4		AsInt4(Float4 v) { return _mm_castps_si128(v); }
			QW_FORCEINLINE Float4	SplatBits(u32 bits) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits))); }

			// ---- float arithmetic ----

			QW_FORCEINLINE Float4	Add(Float4 a, Float4 b) { return _mm_add_ps(a, b); }
			QW_FORCEINLINE Float4	Sub(Float4 a, Float4 b) { return _mm_sub_ps(a, b); }
			QW_FORCEINLINE Float4	Mul(Float4 a, Float4 b) { return _mm_mul_ps(a, b); }
			QW_FORCEINLINE Float4	Div(Float4 a, Float4 b) { return _mm_div_ps(a, b); }
			QW_FORCEINLINE Float4	Sqrt(Float4 v) { return _mm_sqrt_ps(v); }
			// The processor's estimates (about 12 bits); the same table on every layer of one machine.
			QW_FORCEINLINE Float4	RcpEstimate(Float4 v) { return _mm_rcp_ps(v); }
			QW_FORCEINLINE Float4	RSqrtEstimate(Float4 v) { return _mm_rsqrt_ps(v); }
			// min: a < b ? a : b, max: a > b ? a : b. With a NaN either way the
			// second operand comes back: put the bound second to have NaN clamped.
			QW_FORCEINLINE Float4	Min(Float4 a, Float4 b) { return _mm_min_ps(a, b); }
			QW_FORCEINLINE Float4	Max(Float4 a, Float4 b) { return _mm_max_ps(a, b); }

			// ---- float bits and comparisons (a true lane is all ones) ----

			QW_FORCEINLINE Float4	And(Float4 a, Float4 b) { return _mm_and_ps(a, b); }
			QW_FORCEINLINE Float4	AndNot(Float4 mask, Float4 b) { return _mm_andnot_ps(mask, b); }	// ~mask & b
			QW_FORCEINLINE Float4	Or(Float4 a, Float4 b) { return _mm_or_ps(a, b); }
			QW_FORCEINLINE Float4	Xor(Float4 a, Float4 b) { return _mm_xor_ps(a, b); }
			QW_FORCEINLINE Float4	CmpEq(Float4 a, Float4 b) { return _mm_cmpeq_ps(a, b); }
			QW_FORCEINLINE Float4	CmpNeq(Float4 a, Float4 b) { return _mm_cmpneq_ps(a, b); }		// true with a NaN
			QW_FORCEINLINE Float4	CmpLt(Float4 a, Float4 b) { return _mm_cmplt_ps(a, b); }
			QW_FORCEINLINE Float4	CmpLe(Float4 a, Float4 b) { return _mm_cmple_ps(a, b); }
			QW_FORCEINLINE Float4	CmpGt(Float4 a, Float4 b) { return _mm_cmpgt_ps(a, b); }
			QW_FORCEINLINE Float4	CmpGe(Float4 a, Float4 b) { return _mm_cmpge_ps(a, b); }

			// Bitwise selection: lanes of `a` where the mask is set, of `b` elsewhere.
			QW_FORCEINLINE Float4	Select(Float4 mask, Float4 a, Float4 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
			QW_FORCEINLINE Float4	SignBits(Float4 v) { return _mm_and_ps(v, SplatBits(0x80000000u)); }
			QW_FORCEINLINE Float4	Abs(Float4 v) { return _mm_and_ps(v, SplatBits(0x7FFFFFFFu)); }
			QW_FORCEINLINE Float4	Negate(Float4 v) { return _mm_xor_ps(v, SplatBits(0x80000000u)); }

			// ---- conversions ----

			QW_FORCEINLINE Float4	AsFloat(Int4 v) { return _mm_castsi128_ps(v); }
			QW_FORCEINLINE Int4		AsInt(Float4 v) { return _mm_castps_si128(v); }
			// Truncation toward zero with the SSE rule: out of range and NaN give 0x80000000.
			QW_FORCEINLINE Int4		TruncToInt(Float4 v) { return _mm_cvttps_epi32(v); }
			QW_FORCEINLINE Float4	IntToFloat(Int4 v) { return _mm_cvtepi32_ps(v); }

			// ---- 32-bit integer lanes ----

			QW_FORCEINLINE Int4		Add(Int4 a, Int4 b) { return _mm_add_epi32(a, b); }
			QW_FORCEINLINE Int4		Sub(Int4 a, Int4 b) { return _mm_sub_epi32(a, b); }
			QW_FORCEINLINE Int4		And(Int4 a, Int4 b) { return _mm_and_si128(a, b); }
			QW_FORCEINLINE Int4		AndNot(Int4 mask, Int4 b) { return _mm_andnot_si128(mask, b); }
			QW_FORCEINLINE Int4		Or(Int4 a, Int4 b) { return _mm_or_si128(a, b); }
			QW_FORCEINLINE Int4		Xor(Int4 a, Int4 b) { return _mm_xor_si128(a, b); }
			QW_FORCEINLINE Int4		CmpEq(Int4 a, Int4 b) { return _mm_cmpeq_epi32(a, b); }
			QW_FORCEINLINE Int4		CmpGt(Int4 a, Int4 b) { return _mm_cmpgt_epi32(a, b); }		// signed
			QW_FORCEINLINE Int4		CmpLt(Int4 a, Int4 b) { return _mm_cmplt_epi32(a, b); }		// signed
			template<int kBits> QW_FORCEINLINE Int4	ShiftLeft(Int4 v) { return _mm_slli_epi32(v, kBits); }
			template<int kBits> QW_FORCEINLINE Int4	ShiftRightLogical(Int4 v) { return _mm_srli_epi32(v, kBits); }
			template<int kBits> QW_FORCEINLINE Int4	ShiftRightArith(Int4 v) { return _mm_srai_epi32(v, kBits); }

			// ---- narrow integer lanes: 16-bit and 8-bit views of the same register ----

			QW_FORCEINLINE Int4		PackSat16(Int4 a, Int4 b) { return _mm_packs_epi32(a, b); }		// s32 to s16, saturating: a's four then b's
			QW_FORCEINLINE Int4		PackSat8(Int4 a, Int4 b) { return _mm_packs_epi16(a, b); }		// s16 to s8, saturating
			QW_FORCEINLINE Int4		PackSatU8(Int4 a, Int4 b) { return _mm_packus_epi16(a, b); }	// s16 to u8, saturating
			QW_FORCEINLINE Int4		MaxU8(Int4 a, Int4 b) { return _mm_max_epu8(a, b); }
			QW_FORCEINLINE Int4		CmpEq16(Int4 a, Int4 b) { return _mm_cmpeq_epi16(a, b); }
			QW_FORCEINLINE Int4		SplatInt16(s16 v) { return _mm_set1_epi16(v); }
			QW_FORCEINLINE Int4		SplatInt8(s8 v) { return _mm_set1_epi8(v); }
			QW_FORCEINLINE Int4		InterleaveLow8(Int4 a, Int4 b) { return _mm_unpacklo_epi8(a, b); }
			QW_FORCEINLINE Int4		InterleaveHigh8(Int4 a, Int4 b) { return _mm_unpackhi_epi8(a, b); }
			QW_FORCEINLINE Int4		InterleaveLow16(Int4 a, Int4 b) { return _mm_unpacklo_epi16(a, b); }
			QW_FORCEINLINE Int4		InterleaveHigh16(Int4 a, Int4 b) { return _mm_unpackhi_epi16(a, b); }
			QW_FORCEINLINE Int4		InterleaveLow64(Int4 a, Int4 b) { return _mm_unpacklo_epi64(a, b); }
			// One bit per byte: the top bit of each of the 16 bytes.
			QW_FORCEINLINE s32		MoveMask8(Int4 v) { return _mm_movemask_epi8(v); }
			// The whole register moved down by kBytes bytes, zeros shifted in.
			template<int kBytes> QW_FORCEINLINE Int4	ShiftBytesDown(Int4 v) { return _mm_srli_si128(v, kBytes); }
			QW_FORCEINLINE s32		IntLane0(Int4 v) { return _mm_cvtsi128_si32(v); }
			QW_FORCEINLINE Int4		IntFirstLane(s32 v) { return _mm_cvtsi32_si128(v); }			// v, 0, 0, 0
			// Lane 0 of a set to float(v), lanes 1-3 of a kept.
			QW_FORCEINLINE Float4	IntToFloatFirst(Float4 a, s32 v) { return _mm_cvtsi32_ss(a, v); }

			// ---- integer loads and stores at any type ----

			QW_FORCEINLINE Int4		LoadInt(const void *p) { return _mm_loadu_si128(static_cast<const Int4 *>(p)); }
			QW_FORCEINLINE Int4		LoadIntAligned(const void *p) { return _mm_load_si128(static_cast<const Int4 *>(p)); }		// 16-byte aligned
			QW_FORCEINLINE Int4		LoadInt64(const void *p) { return _mm_loadl_epi64(static_cast<const Int4 *>(p)); }		// 8 bytes, the rest 0
			QW_FORCEINLINE void		StoreInt(void *p, Int4 v) { _mm_storeu_si128(static_cast<Int4 *>(p), v); }
			QW_FORCEINLINE void		StoreIntAligned(void *p, Int4 v) { _mm_store_si128(static_cast<Int4 *>(p), v); }		// 16-byte aligned

			// ---- partial loads and stores, any float alignment ----

			QW_FORCEINLINE Float4	Load1(const float *p) { return _mm_load_ss(p); }			// p[0], 0, 0, 0
			QW_FORCEINLINE Float4	Load2(const float *p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))); }	// p[0], p[1], 0, 0
			QW_FORCEINLINE Float4	Load3(const float *p) { return _mm_movelh_ps(Load2(p), _mm_load_ss(p + 2)); }	// exactly 12 bytes read
			// Lanes 0 and 1 kept, p[0] and p[1] into lanes 2 and 3.
			QW_FORCEINLINE Float4	LoadHigh2(Float4 v, const float *p) { return _mm_loadh_pi(v, reinterpret_cast<const __m64 *>(p)); }
			QW_FORCEINLINE void		Store1(float *p, Float4 v) { _mm_store_ss(p, v); }
			QW_FORCEINLINE void		Store2(float *p, Float4 v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_castps_si128(v)); }
			QW_FORCEINLINE void		Store3(float *p, Float4 v) { Store2(p, v); _mm_store_ss(p + 2, _mm_movehl_ps(v, v)); }	// exactly 12 bytes written
			QW_FORCEINLINE Int4		LoadU(const Int4 *p) { return _mm_loadu_si128(p); }
			QW_FORCEINLINE void		StoreU(Int4 *p, Int4 v) { _mm_storeu_si128(p, v); }
			QW_FORCEINLINE Int4		LoadAligned(const s32 *p) { return _mm_load_si128(reinterpret_cast<const Int4 *>(p)); }	// 16-byte aligned
			QW_FORCEINLINE void		Store(s32 *p, Int4 v) { _mm_store_si128(reinterpret_cast<Int4 *>(p), v); }		// 16-byte aligned

			// Streaming store, 16-byte aligned, past the caches; StoreFence() orders
			// the streamed stores before what follows.
			QW_FORCEINLINE void		StoreStream(float *p, Float4 v) { _mm_stream_ps(p, v); }
			QW_FORCEINLINE void		StoreFence() { _mm_sfence(); }
			// A hint that the line at p will be read once, soon.
			QW_FORCEINLINE void		PrefetchOnce(const void *p) { _mm_prefetch(static_cast<const char *>(p), _MM_HINT_NTA); }

			// ---- lane 0 only (lanes 1-3 pass through from the first operand) ----

			QW_FORCEINLINE Float4	AddFirst(Float4 a, Float4 b) { return _mm_add_ss(a, b); }
			QW_FORCEINLINE Float4	SubFirst(Float4 a, Float4 b) { return _mm_sub_ss(a, b); }
			QW_FORCEINLINE Float4	MulFirst(Float4 a, Float4 b) { return _mm_mul_ss(a, b); }
			QW_FORCEINLINE Float4	DivFirst(Float4 a, Float4 b) { return _mm_div_ss(a, b); }
			QW_FORCEINLINE Float4	MinFirst(Float4 a, Float4 b) { return _mm_min_ss(a, b); }
			QW_FORCEINLINE Float4	MaxFirst(Float4 a, Float4 b) { return _mm_max_ss(a, b); }
			QW_FORCEINLINE Float4	SqrtFirst(Float4 v) { return _mm_sqrt_ss(v); }
			QW_FORCEINLINE Float4	RSqrtEstimateFirst(Float4 v) { return _mm_rsqrt_ss(v); }
			QW_FORCEINLINE Float4	CmpEqFirst(Float4 a, Float4 b) { return _mm_cmpeq_ss(a, b); }

			// ---- lane moves ----

			QW_FORCEINLINE Float4	FirstLane(float v) { return _mm_set_ss(v); }			// v, 0, 0, 0
			QW_FORCEINLINE Float4	Lanes(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
			// (a[i0], a[i1], b[i2], b[i3])
			template<int i0, int i1, int i2, int i3>
			QW_FORCEINLINE Float4	Shuffle(Float4 a, Float4 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(i3, i2, i1, i0)); }
			template<int kLane>
			QW_FORCEINLINE Float4	Broadcast(Float4 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane)); }
			QW_FORCEINLINE Float4	InterleaveLow(Float4 a, Float4 b) { return _mm_unpacklo_ps(a, b); }		// a0 b0 a1 b1
			QW_FORCEINLINE Float4	InterleaveHigh(Float4 a, Float4 b) { return _mm_unpackhi_ps(a, b); }	// a2 b2 a3 b3
			QW_FORCEINLINE Float4	LowHalves(Float4 a, Float4 b) { return _mm_movelh_ps(a, b); }			// a0 a1 b0 b1
			QW_FORCEINLINE Float4	HighHalves(Float4 a, Float4 b) { return _mm_movehl_ps(b, a); }			// a2 a3 b2 b3
			QW_FORCEINLINE Float4	ShiftLanesDown1(Float4 v) { return _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v), 4)); }	// v1 v2 v3 0
			QW_FORCEINLINE void		Transpose(Float4 &a, Float4 &b, Float4 &c, Float4 &d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

		// The four-lane layer as a template argument of the kernels.
		struct SLayerSSE2
		{
			using Float = Float4;
			using Int = Int4;
			static constexpr u32	kLanes = 4;

			static QW_FORCEINLINE Float	Splat(float v) { return _mm_set1_ps(v); }
			static QW_FORCEINLINE Float	SplatBits(u32 bits) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits))); }
			static QW_FORCEINLINE Int	SplatInt(s32 v) { return _mm_set1_epi32(v); }
			static QW_FORCEINLINE Float	Zero() { return _mm_setzero_ps(); }
			static QW_FORCEINLINE Float	LoadU(const float *p) { return _mm_loadu_ps(p); }
			static QW_FORCEINLINE void	StoreU(float *p, Float v) { _mm_storeu_ps(p, v); }
			static QW_FORCEINLINE float	Lane0(Float v) { return _mm_cvtss_f32(v); }
		};
		}
	}
}
