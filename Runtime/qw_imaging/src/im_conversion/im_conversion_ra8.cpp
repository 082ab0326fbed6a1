// Converters from LumAlpha8.
#include "im_conversion_internal.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ImagingConversion
	{
		// Expands byte luminance and alpha to BGRA8 in a new buffer, repeating the luminance in
		// three channels and keeping the alpha byte.
		QW_CONVERTER(Convert_RA8L_BGRA8L)
		{
			QW_PROFILE_SCOPE("Convert_RA8L_BGRA8L");
			Run(result, source, size, 2, 4, false, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<2, 4>(src, dst, n, [](const u8 *s, u8 *d) { const u32 l = s[0]; const u32 v = l | (l << 8) | (l << 16) | (u32(s[1]) << 24); memcpy(d, &v, 4); });
			});
		}
	}
}
