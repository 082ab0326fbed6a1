// SSE2 helpers on `SIMD::Float4`.
//
// These are force-inlined one-liners. They sit in an inline namespace named
// after the instruction set the translation unit is compiled for, so that a
// copy emitted out of line in a unit built for a wider set can never be picked
// by the linker for a baseline caller (their mangled names differ).
#pragma once

#include "mt_simd.h"

// The inline namespace that carries the instruction set of the unit being compiled.
#if defined(__AVX__)
#	define QW_SIMD_ISA_NAMESPACE	IsaAVX
#else
#	define QW_SIMD_ISA_NAMESPACE	IsaSSE2
#endif

namespace Flarewisp
{
	namespace SIMD
	{
		inline namespace QW_SIMD_ISA_NAMESPACE
		{
			QW_FORCEINLINE Float4	Splat(float v) { return _mm_set1_ps(v); }
			QW_FORCEINLINE Float4	Load(const float *p) { return _mm_load_ps(p); }		// 16-byte aligned
			QW_FORCEINLINE Float4	LoadU(const float *p) { return _mm_loadu_ps(p); }
			QW_FORCEINLINE void		Store(float *p, Float4 v) { _mm_store_ps(p, v); }		// 16-byte aligned
			QW_FORCEINLINE void		StoreU(float *p, Float4 v) { _mm_storeu_ps(p, v); }
			QW_FORCEINLINE float	Lane0(Float4 v) { return _mm_cvtss_f32(v); }

			QW_FORCEINLINE Float4	AsFloat4(Int4 v) { return _mm_castsi128_ps(v); }
			QW_FORCEINLINE Int4		AsInt4(Float4 v) { return _mm_castps_si128(v); }
			QW_FORCEINLINE Float4	SplatBits(u32 bits) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits))); }

			// Bitwise selection: lanes of `a` where the mask is set, of `b` elsewhere.
			QW_FORCEINLINE Float4	Select(Float4 mask, Float4 a, Float4 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
			QW_FORCEINLINE Float4	SignBits(Float4 v) { return _mm_and_ps(v, SplatBits(0x80000000u)); }
			QW_FORCEINLINE Float4	Abs(Float4 v) { return _mm_and_ps(v, SplatBits(0x7FFFFFFFu)); }
			QW_FORCEINLINE Float4	Negate(Float4 v) { return _mm_xor_ps(v, SplatBits(0x80000000u)); }

			// Truncation toward zero with the SSE rule: out of range and NaN give 0x80000000.
			QW_FORCEINLINE Int4		TruncToInt(Float4 v) { return _mm_cvttps_epi32(v); }
			QW_FORCEINLINE Float4	IntToFloat(Int4 v) { return _mm_cvtepi32_ps(v); }
		}
	}
}
