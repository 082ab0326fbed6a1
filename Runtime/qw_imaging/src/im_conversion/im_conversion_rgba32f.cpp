// Converters from Fp32RGBA, and its region converters.
#include "im_conversion_internal.h"

#include "mt_array_half_float.h"
#include "kr_profiler_scope.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace ImagingConversion
	{
		namespace
		{
			// The row kernel shared by the whole-surface and region forms; any
			// destination alignment.
			void	RowRGBA32F_BGRA8(const u8 *src, u8 *dst, u64 n)
			{
				u64	i = 0;
				// Four pixels per step: trunc(v * 256) per lane, clamped by the
				// saturating packs (NaN and out-of-range truncate to 0x80000000: 0).
				const __m128	scale = _mm_set1_ps(256.0f);
				// Steps run only while four whole pixels remain, so nothing past n is read or
				// written. With n = 10 two steps cover pixels 0 to 7 and the loop below takes 8
				// and 9.
				for (; i + 4 <= n; i += 4)
				{
					__m128i	t[4];
					for (u32 j = 0; j < 4; ++j)
					{
						const __m128	v = _mm_loadu_ps(reinterpret_cast<const float*>(src + (i + j) * 16));
						// R, G, B, A to B, G, R, A.
						t[j] = _mm_shuffle_epi32(_mm_cvttps_epi32(_mm_mul_ps(v, scale)), _MM_SHUFFLE(3, 0, 1, 2));
					}
					// Both packs keep the order of their inputs, so the pixels stay in sequence. A
					// lane of 0.5 becomes 128, 1.0 becomes 256 and is clamped to 255, and -0.1
					// becomes -25 and is clamped to 0.
					const __m128i	bytes = _mm_packus_epi16(_mm_packs_epi32(t[0], t[1]), _mm_packs_epi32(t[2], t[3]));
					_mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), bytes);
				}
				// The remainder has to give the same bytes as the vector steps, since the start
				// and length of a run decide which pixels land here.
				for (; i < n; ++i)
				{
					float	v[4];
					memcpy(v, src + i * 16, 16);
					const u32	p = u32(Q(v[2])) | (u32(Q(v[1])) << 8) | (u32(Q(v[0])) << 16) | (u32(Q(v[3])) << 24);
					memcpy(dst + i * 4, &p, 4);
				}
			}

			// Runs of a region: whole rows as one run per slice, otherwise one run
			// per row. run(first pixel index, pixel count).
			template<typename _Run>
			void	WalkRegion(const CUint3 &size, const CUint3 &begin, const CUint3 &end, bool wholeImageAsOneRun, _Run &&run)
			{
				// Widened to 64 bits so that the pixel indices and counts below are not computed
				// in 32 bits.
				const u64	w = size.x(), h = size.y();
				if (wholeImageAsOneRun && begin == CUint3() && end == size)
				{
					run(0, w * h * size.z());
					return;
				}
				for (u64 z = begin.z(); z < end.z(); ++z)
				{
					// Full-width rows of a slice are contiguous and merge into one run. For an 8 x
					// 4 image, rows 1 to 2 of slice 1 give first = (1 + 1 * 4) * 8 = 40 and count
					// = 16. The end is exclusive and must not lie before begin, because the count
					// is an unsigned difference.
					if (begin.x() == 0 && end.x() == size.x())
						run((begin.y() + z * h) * w, w * (end.y() - begin.y()));
					else
					{
						// A narrower region has gaps between its rows, so each row is its own run
						// and the pixels beside it are left alone.
						for (u64 y = begin.y(); y < end.y(); ++y)
							run((y + z * h) * w + begin.x(), u64(end.x() - begin.x()));
					}
				}
			}
		}

		QW_CONVERTER(Convert_RGBA32F_BGRA8L)
		{
			QW_PROFILE_SCOPE("Convert_RGBA32F_BGRA8L");
			Run(result, source, size, 16, 4, false, [](const u8 *src, u8 *dst, u32 n) { RowRGBA32F_BGRA8(src, dst, n); });
		}

		QW_CONVERTER(Convert_RGBA32F_RGBA16F)
		{
			QW_PROFILE_SCOPE("Convert_RGBA32F_RGBA16F");
			Run(result, source, size, 16, 8, false, [](const u8 *src, u8 *dst, u32 n)
			{
				HalfFloat::FromFloatArray(reinterpret_cast<const float*>(src), reinterpret_cast<u16*>(dst), n * 4);
			});
		}

		namespace
		{
			float	LumaOf(const SLuma &luma, const u8 *s)
			{
				float	v[4];
				memcpy(v, s, 16);
				// A selected channel is returned as stored, without clamping or weighting.
				return luma.m_Single ? v[luma.m_Channel] : luma.OfRGB(v[0], v[1], v[2]);
			}
		}

		QW_CONVERTER(Convert_RGBA32F_R32F)
		{
			QW_PROFILE_SCOPE("Convert_RGBA32F_R32F");
			const SLuma	luma(settings);
			Run(result, source, size, 16, 4, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<16, 4>(src, dst, n, [&](const u8 *s, u8 *d) { StoreF(d, LumaOf(luma, s)); });
			});
		}

		QW_CONVERTER(Convert_RGBA32F_R16F)
		{
			QW_PROFILE_SCOPE("Convert_RGBA32F_R16F");
			const SLuma	luma(settings);
			Run(result, source, size, 16, 2, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<16, 2>(src, dst, n, [&](const u8 *s, u8 *d) { Store16(d, H(LumaOf(luma, s))); });
			});
		}

		QW_CONVERTER(Convert_RGBA32F_RA32F)
		{
			QW_PROFILE_SCOPE("Convert_RGBA32F_RA32F");
			const SLuma	luma(settings);
			Run(result, source, size, 16, 8, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<16, 8>(src, dst, n, [&](const u8 *s, u8 *d) { const float l = LumaOf(luma, s), a = LoadF(s + 12); StoreF(d, l); StoreF(d + 4, a); });
			});
		}

		QW_CONVERTER(Convert_RGBA32F_RA16F)
		{
			QW_PROFILE_SCOPE("Convert_RGBA32F_RA16F");
			const SLuma	luma(settings);
			Run(result, source, size, 16, 4, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				// Alpha is the fourth float, at byte 12. Unlike the half-float source, it has to
				// be encoded here just as the luminance is.
				ForEachPixel<16, 4>(src, dst, n, [&](const u8 *s, u8 *d) { const u16 l = H(LumaOf(luma, s)), a = H(LoadF(s + 12)); Store16(d, l); Store16(d + 2, a); });
			});
		}

		void	ConvertRegion_RGBA32F_BGRA8L(const void *src, void *dst, const CUint3 &size, CImage::EFormat, CImage::EFormat, const CUint3 &begin, const CUint3 &end, const SImageConvertSettings *)
		{
			QW_PROFILE_SCOPE("ConvertRegion_RGBA32F_BGRA8L");
			const u8	*in = static_cast<const u8*>(src);
			u8			*out = static_cast<u8*>(dst);
			// The same pixel index addresses both images, so dst is laid out at the full image
			// size and not packed to the region. Only the strides differ, 16 bytes against 4.
			WalkRegion(size, begin, end, false, [&](u64 first, u64 count) { RowRGBA32F_BGRA8(in + first * 16, out + first * 4, count); });
		}

		void	ConvertRegion_RGBA32F_BGRA8G(const void *src, void *dst, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const CUint3 &begin, const CUint3 &end, const SImageConvertSettings *settings)
		{
			// The linear bytes must be in dst first, because the lookup then remaps them in place,
			// with dst as both its source and its destination. The same begin and end go to both
			// steps.
			ConvertRegion_RGBA32F_BGRA8L(src, dst, size, srcFormat, dstFormat, begin, end, settings);
			_RemapBGRA8_PixelBuffer_Lookup(dst, dst, CUint2(size.x(), size.y()), begin, end, CImagesInternals::s_LinearToSRGB8);
		}

		void	ConvertRegion_RGBA32F_RGBA16F(const void *src, void *dst, const CUint3 &size, CImage::EFormat, CImage::EFormat, const CUint3 &begin, const CUint3 &end, const SImageConvertSettings *)
		{
			QW_PROFILE_SCOPE("ConvertRegion_RGBA32F_RGBA16F");
			const float	*in = static_cast<const float*>(src);
			u16			*out = static_cast<u16*>(dst);
			WalkRegion(size, begin, end, true, [&](u64 first, u64 count)
			{
				// The array conversion takes any alignment; the values are the same
				// in its groups and its remainder.
				for (u64 done = 0; done < count; )
				{
					// The element count passed below is 32-bit, so a run is cut into chunks of at
					// most 0x10000000 pixels, or 0x40000000 elements. A run of 0x18000000 pixels
					// takes two passes, the second with 0x08000000.
					const u32	chunk = count - done > 0x10000000ull ? 0x10000000u : u32(count - done);
					HalfFloat::FromFloatArray(in + (first + done) * 4, out + (first + done) * 4, chunk * 4);
					done += chunk;
				}
			});
		}
	}
}
