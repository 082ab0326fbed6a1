// Converters from Fp16LumAlpha.
#include "im_conversion_internal.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ImagingConversion
	{
		// Expands half-float luminance and alpha to four channels, repeating the luminance in the
		// three colour channels. BGRA8 output clamps both values through Q, while the float and
		// half outputs keep their range.
		QW_CONVERTER(Convert_RA16F_BGRA8L)
		{
			QW_PROFILE_SCOPE("Convert_RA16F_BGRA8L");
			// Pixels are 4 bytes on both sides, yet the false flag makes Run allocate even for a
			// source held once.
			Run(result, source, size, 4, 4, false, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<4, 4>(src, dst, n, [](const u8 *s, u8 *d)
				{
					const u32	l = Q(F(Load16(s)));
					const u32	v = l | (l << 8) | (l << 16) | (u32(Q(F(Load16(s + 2)))) << 24);
					memcpy(d, &v, 4);
				});
			});
		}

		QW_CONVERTER(Convert_RA16F_RGBA32F)
		{
			QW_PROFILE_SCOPE("Convert_RA16F_RGBA32F");
			Run(result, source, size, 4, 16, false, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<4, 16>(src, dst, n, [](const u8 *s, u8 *d) { const float l = F(Load16(s)); const float v[4] = { l, l, l, F(Load16(s + 2)) }; memcpy(d, v, 16); });
			});
		}

		QW_CONVERTER(Convert_RA16F_RGBA16F)
		{
			QW_PROFILE_SCOPE("Convert_RA16F_RGBA16F");
			Run(result, source, size, 4, 8, false, [](const u8 *src, u8 *dst, u32 n)
			{
				// Copies raw half bits, so no value is rounded.
				ForEachPixel<4, 8>(src, dst, n, [](const u8 *s, u8 *d) { const u16 l = Load16(s); const u16 v[4] = { l, l, l, Load16(s + 2) }; memcpy(d, v, 8); });
			});
		}
	}
}
