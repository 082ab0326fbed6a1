// The two streaming 2x2 box kernels of 4-byte pixels (SSE2).
#include "im_downsample.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace
	{
		// How far ahead of the current source position both rows are prefetched.
		constexpr u32	kPrefetchBytes = 256;

		QW_FORCEINLINE void	_Prefetch(const u8 *p)
		{
			_mm_prefetch(reinterpret_cast<const char *>(p + kPrefetchBytes), _MM_HINT_NTA);
		}

		// (lower + upper) per column, then even + odd column of each pair, x 0.25:
		// columns 0..7 of the two row vectors give four results.
		QW_FORCEINLINE __m128	_ReducePairs(__m128 up0, __m128 up1, __m128 lo0, __m128 lo1)
		{
			const __m128	v0 = _mm_add_ps(lo0, up0);
			const __m128	v1 = _mm_add_ps(lo1, up1);
			const __m128	even = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
			const __m128	odd = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
			return _mm_mul_ps(_mm_add_ps(even, odd), _mm_set1_ps(0.25f));
		}

		// Eight source pixels (two registers of each row) to four BGRA8 pixels:
		// per byte (a + b + c + d + 2) >> 2.
		QW_FORCEINLINE __m128i	_Reduce4BGRA8(__m128i up0, __m128i up1, __m128i lo0, __m128i lo1)
		{
			const __m128i	zero = _mm_setzero_si128();
			// Vertical sums of pixels 0-1, 2-3, 4-5, 6-7 in 16-bit lanes.
			const __m128i	s0 = _mm_add_epi16(_mm_unpacklo_epi8(up0, zero), _mm_unpacklo_epi8(lo0, zero));
			const __m128i	s1 = _mm_add_epi16(_mm_unpackhi_epi8(up0, zero), _mm_unpackhi_epi8(lo0, zero));
			const __m128i	s2 = _mm_add_epi16(_mm_unpacklo_epi8(up1, zero), _mm_unpacklo_epi8(lo1, zero));
			const __m128i	s3 = _mm_add_epi16(_mm_unpackhi_epi8(up1, zero), _mm_unpackhi_epi8(lo1, zero));
			// Even pixels beside odd pixels: (p0, p2) + (p1, p3).
			const __m128i	bias = _mm_set1_epi16(2);
			const __m128i	d01 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(s0, s1), _mm_unpackhi_epi64(s0, s1)), bias), 2);
			const __m128i	d23 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(s2, s3), _mm_unpackhi_epi64(s2, s3)), bias), 2);
			return _mm_packus_epi16(d01, d23);
		}

		QW_FORCEINLINE u8	_Average4(u32 a, u32 b, u32 c, u32 d)
		{
			return static_cast<u8>((a + b + c + d + 2) >> 2);
		}
	}

	void	Downsample2x2Box_Fp32Lum(const void *src, u32 srcPitch, void *dst, u32 dstPitch, u32 dstWidth, s32 dstHeight)
	{
		const u8	*srcRow = static_cast<const u8 *>(src);
		u8			*dstRow = static_cast<u8 *>(dst);
		for (s32 y = 0; y < dstHeight; ++y)
		{
			const float	*up = reinterpret_cast<const float *>(srcRow);
			const float	*lo = reinterpret_cast<const float *>(srcRow + srcPitch);
			float		*out = reinterpret_cast<float *>(dstRow);
			u32			left = dstWidth;
			while (left >= 8)
			{
				_Prefetch(reinterpret_cast<const u8 *>(up));
				_Prefetch(reinterpret_cast<const u8 *>(lo));
				const __m128	r0 = _ReducePairs(_mm_load_ps(up), _mm_load_ps(up + 4), _mm_load_ps(lo), _mm_load_ps(lo + 4));
				const __m128	r1 = _ReducePairs(_mm_load_ps(up + 8), _mm_load_ps(up + 12), _mm_load_ps(lo + 8), _mm_load_ps(lo + 12));
				_mm_stream_ps(out, r0);
				_mm_stream_ps(out + 4, r1);
				up += 16;
				lo += 16;
				out += 8;
				left -= 8;
			}
			if (left >= 4)
			{
				_mm_stream_ps(out, _ReducePairs(_mm_load_ps(up), _mm_load_ps(up + 4), _mm_load_ps(lo), _mm_load_ps(lo + 4)));
				up += 8;
				lo += 8;
				out += 4;
				left -= 4;
			}
			if (left >= 2)
			{
				const __m128	v = _mm_add_ps(_mm_load_ps(lo), _mm_load_ps(up));
				const __m128	even = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 0, 2, 0));
				const __m128	odd = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 3, 1));
				_mm_storel_pi(reinterpret_cast<__m64 *>(out), _mm_mul_ps(_mm_add_ps(even, odd), _mm_set1_ps(0.25f)));
				up += 4;
				lo += 4;
				out += 2;
				left -= 2;
			}
			if (left != 0)
				*out = ((up[0] + up[1]) + (lo[0] + lo[1])) * 0.25f;
			srcRow += 2 * u64(srcPitch);
			dstRow += dstPitch;
		}
		// The streamed stores must be visible before the caller reads the level.
		_mm_sfence();
	}

	void	Downsample2x2Box_BGRA8(const void *src, u32 srcPitch, void *dst, u32 dstPitch, u32 dstWidth, s32 dstHeight)
	{
		const u8	*srcRow = static_cast<const u8 *>(src);
		u8			*dstRow = static_cast<u8 *>(dst);
		for (s32 y = 0; y < dstHeight; ++y)
		{
			const u8	*up = srcRow;
			const u8	*lo = srcRow + srcPitch;
			u8			*out = dstRow;
			u32			left = dstWidth;
			while (left >= 4)
			{
				_Prefetch(up);
				_Prefetch(lo);
				const __m128i	r = _Reduce4BGRA8(_mm_load_si128(reinterpret_cast<const __m128i *>(up)),
												  _mm_load_si128(reinterpret_cast<const __m128i *>(up + 16)),
												  _mm_load_si128(reinterpret_cast<const __m128i *>(lo)),
												  _mm_load_si128(reinterpret_cast<const __m128i *>(lo + 16)));
				_mm_stream_si128(reinterpret_cast<__m128i *>(out), r);
				up += 32;
				lo += 32;
				out += 16;
				left -= 4;
			}
			if (left >= 2)
			{
				// Four source pixels per row: the upper half of the second register is zero.
				const __m128i	zero = _mm_setzero_si128();
				const __m128i	r = _Reduce4BGRA8(_mm_load_si128(reinterpret_cast<const __m128i *>(up)), zero,
												  _mm_load_si128(reinterpret_cast<const __m128i *>(lo)), zero);
				_mm_storel_epi64(reinterpret_cast<__m128i *>(out), r);
				up += 16;
				lo += 16;
				out += 8;
				left -= 2;
			}
			if (left != 0)
			{
				for (u32 c = 0; c < 4; ++c)
					out[c] = _Average4(up[c], up[4 + c], lo[c], lo[4 + c]);
			}
			srcRow += 2 * u64(srcPitch);
			dstRow += dstPitch;
		}
		_mm_sfence();
	}
}
