// Converters from BGRA4 and BGRA4_sRGB.
#include "im_conversion_internal.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ImagingConversion
	{
		// Widens BGRA4 pixels to BGRA8, and remaps BGRA4 pixels through a table at their own size.
		// Widening needs a new buffer, while the remaps may reuse a source that is held once.
		QW_CONVERTER(Convert_BGRA4L_BGRA8L)
		{
			QW_PROFILE_SCOPE("Convert_BGRA4L_BGRA8L");
			Run(result, source, size, 2, 4, false, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<2, 4>(src, dst, n, [](const u8 *s, u8 *d)
				{
					const u32	p = Load16(s);
					// Multiplying by 17 repeats the nibble in both halves of the byte: 0 gives 0,
					// 10 gives 170, 15 gives 255.
					const u32	v = ((p & 15) * 17) | ((((p >> 4) & 15) * 17) << 8) | ((((p >> 8) & 15) * 17) << 16) | ((((p >> 12) & 15) * 17) << 24);
					memcpy(d, &v, 4);
				});
			});
		}

		namespace
		{
			void	RemapBGRA4(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, const u8 table[256])
			{
				Run(result, source, size, 2, 2, true, [table](const u8 *src, u8 *dst, u32 n) { _RemapBGRA4_PixelBuffer_Lookup(src, dst, u64(n) * 2, table); });
			}
		}

		QW_CONVERTER(Remap_BGRA4_ToSRGB) { RemapBGRA4(result, source, size, CImagesInternals::s_LinearToSRGB8); }
		QW_CONVERTER(Remap_BGRA4_ToLinear) { RemapBGRA4(result, source, size, CImagesInternals::s_SRGBToLinear8); }
	}
}
