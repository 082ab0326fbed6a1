// Converters from BGR8.
#include "im_conversion_internal.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ImagingConversion
	{
		QW_CONVERTER(Convert_BGR8L_BGRA8L)
		{
			QW_PROFILE_SCOPE("Convert_BGR8L_BGRA8L");
			// Three bytes per source pixel: never a 16-byte load past the last one.
			Run(result, source, size, 3, 4, false, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<3, 4>(src, dst, n, [](const u8 *s, u8 *d) { const u32 v = u32(s[0]) | (u32(s[1]) << 8) | (u32(s[2]) << 16) | 0xFF000000u; memcpy(d, &v, 4); });
			});
		}
	}
}
