// Converters from Fp32Lum.
#include "im_conversion_internal.h"

#include "mt_array_half_float.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ImagingConversion
	{
		// Converts float luminance to bytes, halves or four-channel pixels with alpha one. Outputs
		// of at most 4 bytes per pixel may overwrite a source held once; RGBA32F needs a new
		// buffer.
		QW_CONVERTER(Convert_R32F_R8L)
		{
			QW_PROFILE_SCOPE("Convert_R32F_R8L");
			Run(result, source, size, 4, 1, true, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<4, 1>(src, dst, n, [](const u8 *s, u8 *d) { d[0] = Q(LoadF(s)); });
			});
		}

		QW_CONVERTER(Convert_R32F_BGRA8L)
		{
			QW_PROFILE_SCOPE("Convert_R32F_BGRA8L");
			Run(result, source, size, 4, 4, true, [](const u8 *src, u8 *dst, u32 n)
			{
				// A luminance of 0.25 gives l = 64 and v = 0xFF404040.
				ForEachPixel<4, 4>(src, dst, n, [](const u8 *s, u8 *d) { const u32 l = Q(LoadF(s)); const u32 v = l | (l << 8) | (l << 16) | 0xFF000000u; memcpy(d, &v, 4); });
			});
		}

		QW_CONVERTER(Convert_R32F_RGBA32F)
		{
			QW_PROFILE_SCOPE("Convert_R32F_RGBA32F");
			Run(result, source, size, 4, 16, false, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<4, 16>(src, dst, n, [](const u8 *s, u8 *d) { const float l = LoadF(s); const float v[4] = { l, l, l, 1.0f }; memcpy(d, v, 16); });
			});
		}

		QW_CONVERTER(Convert_R32F_R16F)
		{
			QW_PROFILE_SCOPE("Convert_R32F_R16F");
			Run(result, source, size, 4, 2, true, [](const u8 *src, u8 *dst, u32 n)
			{
				// src and dst may be the same memory here, so FromFloatArray has to read each
				// float before a half lands on it: half 2 covers bytes 4 and 5, which belong to
				// float 1.
				HalfFloat::FromFloatArray(reinterpret_cast<const float*>(src), reinterpret_cast<u16*>(dst), n);
			});
		}
	}
}
