// Converters from Fp32LumAlpha.
#include "im_conversion_internal.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ImagingConversion
	{
		// Expands float luminance and alpha to four channels, repeating the luminance in blue,
		// green and red. BGRA8 output halves the pixel size and may work in place; RGBA32F doubles
		// it and cannot.
		QW_CONVERTER(Convert_RA32F_BGRA8L)
		{
			QW_PROFILE_SCOPE("Convert_RA32F_BGRA8L");
			Run(result, source, size, 8, 4, true, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<8, 4>(src, dst, n, [](const u8 *s, u8 *d)
				{
					const u32	l = Q(LoadF(s));
					// Alpha gets the same truncation and clamp as luminance: 0.5 gives 128.
					const u32	v = l | (l << 8) | (l << 16) | (u32(Q(LoadF(s + 4))) << 24);
					memcpy(d, &v, 4);
				});
			});
		}

		QW_CONVERTER(Convert_RA32F_RGBA32F)
		{
			QW_PROFILE_SCOPE("Convert_RA32F_RGBA32F");
			Run(result, source, size, 8, 16, false, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<8, 16>(src, dst, n, [](const u8 *s, u8 *d) { const float l = LoadF(s); const float v[4] = { l, l, l, LoadF(s + 4) }; memcpy(d, v, 16); });
			});
		}
	}
}
