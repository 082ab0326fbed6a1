// Converters from Fp16Lum.
#include "im_conversion_internal.h"

#include "mt_array_half_float.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ImagingConversion
	{
		// Converts half-float luminance to bytes, floats or four-channel pixels. Byte outputs
		// widen to float and go through Q, which truncates and clamps; four-channel outputs repeat
		// the luminance in the colour channels and set alpha to one. Only the R8 output may reuse
		// the source buffer, as the others grow the pixel.
		QW_CONVERTER(Convert_R16F_R8L)
		{
			QW_PROFILE_SCOPE("Convert_R16F_R8L");
			Run(result, source, size, 2, 1, true, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<2, 1>(src, dst, n, [](const u8 *s, u8 *d) { d[0] = Q(F(Load16(s))); });
			});
		}

		QW_CONVERTER(Convert_R16F_BGRA8L)
		{
			QW_PROFILE_SCOPE("Convert_R16F_BGRA8L");
			Run(result, source, size, 2, 4, false, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<2, 4>(src, dst, n, [](const u8 *s, u8 *d) { const u32 l = Q(F(Load16(s))); const u32 v = l | (l << 8) | (l << 16) | 0xFF000000u; memcpy(d, &v, 4); });
			});
		}

		QW_CONVERTER(Convert_R16F_R32F)
		{
			Run(result, source, size, 2, 4, false, [](const u8 *src, u8 *dst, u32 n)
			{
				// Converts the whole run in one call, with n counting values rather than bytes.
				HalfFloat::ToFloatArray(reinterpret_cast<const u16*>(src), reinterpret_cast<float*>(dst), n);
			});
		}

		QW_CONVERTER(Convert_R16F_RGBA32F)
		{
			QW_PROFILE_SCOPE("Convert_R16F_RGBA32F");
			Run(result, source, size, 2, 16, false, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<2, 16>(src, dst, n, [](const u8 *s, u8 *d) { const float l = F(Load16(s)); const float v[4] = { l, l, l, 1.0f }; memcpy(d, v, 16); });
			});
		}

		QW_CONVERTER(Convert_R16F_RGBA16F)
		{
			QW_PROFILE_SCOPE("Convert_R16F_RGBA16F");
			Run(result, source, size, 2, 8, false, [](const u8 *src, u8 *dst, u32 n)
			{
				// The half bits are copied without a trip through float, and 0x3C00 is 1.0 in half
				// precision.
				ForEachPixel<2, 8>(src, dst, n, [](const u8 *s, u8 *d) { const u16 l = Load16(s); const u16 v[4] = { l, l, l, 0x3C00 }; memcpy(d, v, 8); });
			});
		}
	}
}
