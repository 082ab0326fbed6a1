// Arithmetic shared by the scalar and four-lane noise paths: every formula is
// written once over a lane type, so both paths perform the same operations in
// the same order and give the same bits.
#pragma once

#include "kr_types.h"
#include "mt_noise_fast.h"
#include <emmintrin.h>

namespace Flarewisp
{
	namespace NoiseLanes
	{
		struct SLane4
		{
			__m128	m_V;
		};

		QW_FORCEINLINE SLane4	operator + (SLane4 a, SLane4 b) { return { _mm_add_ps(a.m_V, b.m_V) }; }
		QW_FORCEINLINE SLane4	operator - (SLane4 a, SLane4 b) { return { _mm_sub_ps(a.m_V, b.m_V) }; }
		QW_FORCEINLINE SLane4	operator * (SLane4 a, SLane4 b) { return { _mm_mul_ps(a.m_V, b.m_V) }; }

		template<typename T> QW_FORCEINLINE T	Splat(float v);
		template<> QW_FORCEINLINE float			Splat<float>(float v) { return v; }
		template<> QW_FORCEINLINE SLane4		Splat<SLane4>(float v) { return { _mm_set1_ps(v) }; }

		template<typename T>
		QW_FORCEINLINE T	Lerp(T a, T b, T t) { return (b - a) * t + a; }

		template<EFastNoiseInterpolation _I, typename T>
		QW_FORCEINLINE T	Weight(T t)
		{
			if constexpr (_I == EFastNoiseInterpolation::Linear)
				return t;
			else if constexpr (_I == EFastNoiseInterpolation::Cubic)
				return (t * t) * (Splat<T>(3.0f) - Splat<T>(2.0f) * t);
			else
				return ((t * t) * t) * ((Splat<T>(6.0f) * t - Splat<T>(15.0f)) * t + Splat<T>(10.0f));
		}

		template<EFastNoiseInterpolation _I, typename T>
		QW_FORCEINLINE T	WeightDerivative(T t)
		{
			if constexpr (_I == EFastNoiseInterpolation::Linear)
				return Splat<T>(1.0f);
			else if constexpr (_I == EFastNoiseInterpolation::Cubic)
				return Splat<T>(6.0f) * t - Splat<T>(6.0f) * (t * t);
			else
				return (Splat<T>(30.0f) * (t * t)) * (((t * t) - Splat<T>(2.0f) * t) + Splat<T>(1.0f));
		}

		// floor(c) as truncation toward zero, minus one below the truncation. Out of
		// range values truncate to INT_MIN (the SSE rule) instead of being undefined.
		QW_FORCEINLINE s32	FloorToInt(float c)
		{
			// Branch-free: the comparison is unpredictable for scattered points.
			const s32	i = _mm_cvtt_ss2si(_mm_set_ss(c));
			return s32(u32(i) - u32(c < float(i)));
		}

		QW_FORCEINLINE __m128i	FloorToInt4(__m128 c)
		{
			const __m128i	t = _mm_cvttps_epi32(c);
			const __m128	below = _mm_cmplt_ps(c, _mm_cvtepi32_ps(t));
			return _mm_add_epi32(t, _mm_castps_si128(below));	// mask is -1 where below
		}
	}
}
