// The texel index of a UV component, shared by the coordinate conversions
// and the texel-ID kernels.
//
// clamp: trunc(min(max(u, 0), 1 - 0.5 / s) * s), so u = 1 lands in the last
// texel and NaN in the first. wrap: trunc(u * s + b) taken modulo s into
// [0, s - 1], with b = -1 for a negative-signed u: a negative non-integer
// texel position falls to the texel below, an exact negative integer one
// texel lower still (and -0.0 into the last texel). Power-of-two sizes mask
// instead of dividing, with the same results. Coordinates and IDs take the
// same rule on both axes.
#pragma once

#include "sampler_cpu_image_internal.h"

namespace Flarewisp
{
	namespace ImageSamplerCPU
	{
		struct STexelAxis
		{
			float	m_Size;			// s as a float
			float	m_ClampMax;		// 1 - 0.5 / s
			u32		m_Count;		// s
			bool	m_Mask;			// wrap by masking (both sizes powers of two)

			STexelAxis(u32 size, bool mask) : m_Size(float(size)), m_ClampMax(1.0f - 0.5f / float(size)), m_Count(size), m_Mask(mask) {}

			u32		Clamp(float u) const { return u32(TruncToInt(MinF(MaxF(u, 0.0f), m_ClampMax) * m_Size)); }
			u32		Wrap(float u) const
			{
				const s32	k = TruncToInt(u * m_Size + (SignBit(u) ? -1.0f : 0.0f));
				if (m_Mask)
					return u32(k) & (m_Count - 1);
				const s64	n = m_Count != 0 ? s64(m_Count) : 1;
				s64			r = s64(k) % n;
				if (r < 0)
					r += n;
				return u32(r);
			}
			u32		Index(float u, bool wrap) const { return wrap ? Wrap(u) : Clamp(u); }
		};

		// Two UVs per register, for packed and 16-byte aligned views: texel
		// indices clamped or wrapped over power-of-two sizes, and texel IDs.
		// Every lane computes what STexelAxis does, in the same order.
		struct SWideTexels
		{
			__m128	m_Size;
			__m128	m_ClampMax;
			__m128	m_FracMax;	// size - 1.001
			__m128i	m_Mask;
			__m128i	m_Width;
			__m128i	m_Last;		// w * h - 1, biased for the signed compare
			bool	m_Wrap;

			SWideTexels(u32 width, u32 height, bool wrap)
			:	m_Size(_mm_setr_ps(float(width), float(height), float(width), float(height)))
			,	m_ClampMax(_mm_setr_ps(1.0f - 0.5f / float(width), 1.0f - 0.5f / float(height), 1.0f - 0.5f / float(width), 1.0f - 0.5f / float(height)))
			,	m_FracMax(_mm_sub_ps(m_Size, _mm_set1_ps(1.001f)))
			,	m_Mask(_mm_setr_epi32(s32(width - 1), s32(height - 1), s32(width - 1), s32(height - 1)))
			,	m_Width(_mm_set1_epi32(s32(width)))
			,	m_Last(_mm_set1_epi32(s32((width * height - 1) ^ 0x80000000u)))
			,	m_Wrap(wrap)
			{
			}

			// (x0, y0, x1, y1) texel indices of two UVs.
			__m128i	Texels(__m128 uv) const
			{
				if (!m_Wrap)
					return _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(uv, _mm_setzero_ps()), m_ClampMax), m_Size));
				// -1 on the lanes whose UV is negative-signed (-0 included).
				const __m128	bias = _mm_and_ps(_mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(uv), 31)), _mm_set1_ps(-1.0f));
				return _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(uv, m_Size), bias)), m_Mask);
			}

			// (x0, y0, x1, y1) positions inside the texels of two UVs: wrapped
			// t - trunc(t), clamped first into [0, size - 1.001]; 0 from 2^31 on.
			__m128	Fracs(__m128 uv) const
			{
				__m128	t = _mm_mul_ps(uv, m_Size);
				if (!m_Wrap)
					t = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), m_FracMax);
				const __m128	inRange = _mm_and_ps(_mm_cmplt_ps(t, _mm_set1_ps(2147483648.0f)), _mm_cmpgt_ps(t, _mm_set1_ps(-2147483648.0f)));
				return _mm_and_ps(_mm_sub_ps(t, _mm_cvtepi32_ps(_mm_cvttps_epi32(t))), inRange);
			}

			// min(x + y * w, last) of four texels, unsigned.
			__m128i	IDs(__m128i a, __m128i b) const
			{
				const __m128	af = _mm_castsi128_ps(a);
				const __m128	bf = _mm_castsi128_ps(b);
				const __m128i	x = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(2, 0, 2, 0)));
				const __m128i	y = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(3, 1, 3, 1)));
				// y * w in 32 bits: the even and odd lanes through the 64-bit products.
				const __m128i	even = _mm_mul_epu32(y, m_Width);
				const __m128i	odd = _mm_mul_epu32(_mm_srli_si128(y, 4), m_Width);
				const __m128i	yw = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
				const __m128i	id = _mm_add_epi32(x, yw);
				const __m128i	over = _mm_cmpgt_epi32(_mm_xor_si128(id, _mm_set1_epi32(s32(0x80000000u))), m_Last);
				const __m128i	last = _mm_xor_si128(m_Last, _mm_set1_epi32(s32(0x80000000u)));
				return _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, id));
			}
		};

		inline bool	IsPowerOfTwo(u32 v) { return v != 0 && (v & (v - 1)) == 0; }

		// The slow-path reports of wrapping over sizes that are not powers of two.
		extern const char	kNotPowerOfTwoMessage[];
		// Reports once per site key; does nothing when no monitor is up.
		void	NotifyNotPowerOfTwo(const char *siteKey);

		// The texel IDs of UVs, min(x + y * w, w * h - 1): the one entry point of
		// the ID kernels, TexelUVToIDs_AVX2 when the features have "AVX2*A",
		// else the SSE2 kernel. Both give the same IDs; a strided view takes the
		// element path, which writes every element of the result.
		void	TexelUVToIDs(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 width, u32 height, bool wrap);
		void	TexelUVToIDs_SSE2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 width, u32 height, bool wrap);
		// Compiled for AVX2: call only when the features have "AVX2*A".
		void	TexelUVToIDs_AVX2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 width, u32 height, bool wrap);
	}
}
