// Converters from Lum8.
#include "im_conversion_internal.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ImagingConversion
	{
		// Expands byte luminance to opaque grey BGRA8 or to a float from 0 to 1. Both outputs take
		// 4 bytes for 1, so Run puts them in a new buffer.
		QW_CONVERTER(Convert_R8L_BGRA8L)
		{
			QW_PROFILE_SCOPE("Convert_R8L_BGRA8L");
			Run(result, source, size, 1, 4, false, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<1, 4>(src, dst, n, [](const u8 *s, u8 *d) { const u32 l = s[0]; const u32 v = l | (l << 8) | (l << 16) | 0xFF000000u; memcpy(d, &v, 4); });
			});
		}

		QW_CONVERTER(Convert_R8L_R32F)
		{
			QW_PROFILE_SCOPE("Convert_R8L_R32F");
			Run(result, source, size, 1, 4, false, [](const u8 *src, u8 *dst, u32 n)
			{
				// Byte 51 becomes about 0.2.
				ForEachPixel<1, 4>(src, dst, n, [](const u8 *s, u8 *d) { StoreF(d, U(s[0])); });
			});
		}
	}
}
