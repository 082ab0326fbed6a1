// Converters from Fp16RGBA.
#include "im_conversion_internal.h"

#include "mt_array_half_float.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ImagingConversion
	{
		namespace
		{
			// Selected element or luminance, decoded.
			float	LumaOf(const SLuma &luma, const u8 *s)
			{
				// memcpy makes the read independent of the alignment of s, which is only known to
				// point at bytes.
				u16	v[4];
				memcpy(v, s, 8);
				return luma.m_Single ? F(v[luma.m_Channel]) : luma.OfRGB(F(v[0]), F(v[1]), F(v[2]));
			}

			// Selected element's bits, or the half of the luminance.
			u16		LumaBitsOf(const SLuma &luma, const u8 *s)
			{
				u16	v[4];
				memcpy(v, s, 8);
				// A single channel is passed through as its stored 16 bits, with no decode and
				// encode. Only a weighted luminance goes through float and back.
				return luma.m_Single ? v[luma.m_Channel] : H(luma.OfRGB(F(v[0]), F(v[1]), F(v[2])));
			}
		}

		QW_CONVERTER(Convert_RGBA16F_BGRA8L)
		{
			QW_PROFILE_SCOPE("Convert_RGBA16F_BGRA8L");
			Run(result, source, size, 8, 4, true, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<8, 4>(src, dst, n, [](const u8 *s, u8 *d)
				{
					u16	v[4];
					memcpy(v, s, 8);
					// Elements arrive as R, G, B, A and leave with blue in the lowest byte. A
					// pixel with only red set fills bits 16 to 23 of p, which is d[2] in memory on
					// a little-endian CPU.
					const u32	p = u32(Q(F(v[2]))) | (u32(Q(F(v[1]))) << 8) | (u32(Q(F(v[0]))) << 16) | (u32(Q(F(v[3]))) << 24);
					memcpy(d, &p, 4);
				});
			});
		}

		QW_CONVERTER(Convert_RGBA16F_RGBA32F)
		{
			Run(result, source, size, 8, 16, false, [](const u8 *src, u8 *dst, u32 n)
			{
				// The array conversion counts elements, not pixels, hence four per pixel.
				HalfFloat::ToFloatArray(reinterpret_cast<const u16*>(src), reinterpret_cast<float*>(dst), n * 4);
			});
		}

		QW_CONVERTER(Convert_RGBA16F_R32F)
		{
			QW_PROFILE_SCOPE("Convert_RGBA16F_R32F");
			const SLuma	luma(settings);
			// The lambda holds luma by reference, so it must not be called after this function has
			// returned.
			Run(result, source, size, 8, 4, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<8, 4>(src, dst, n, [&](const u8 *s, u8 *d) { StoreF(d, LumaOf(luma, s)); });
			});
		}

		QW_CONVERTER(Convert_RGBA16F_R16F)
		{
			QW_PROFILE_SCOPE("Convert_RGBA16F_R16F");
			const SLuma	luma(settings);
			Run(result, source, size, 8, 2, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<8, 2>(src, dst, n, [&](const u8 *s, u8 *d) { Store16(d, LumaBitsOf(luma, s)); });
			});
		}

		QW_CONVERTER(Convert_RGBA16F_RA16F)
		{
			QW_PROFILE_SCOPE("Convert_RGBA16F_RA16F");
			const SLuma	luma(settings);
			// Alpha keeps its bits on every pixel.
			Run(result, source, size, 8, 4, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				// Alpha is the fourth half of the source pixel, at byte 6, and becomes the second
				// half of the result, at byte 2.
				ForEachPixel<8, 4>(src, dst, n, [&](const u8 *s, u8 *d) { const u16 l = LumaBitsOf(luma, s), a = Load16(s + 6); Store16(d, l); Store16(d + 2, a); });
			});
		}
	}
}
