// The six lookup tables shared by the converters and block codecs.
#include "im_imaging.h"

#include <cmath>

namespace Flarewisp
{
	u8	CImagesInternals::s_SRGBToLinear8[256];
	u8	CImagesInternals::s_LinearToSRGB8[256];
	u8	CImagesInternals::s_Expand4To8[256];
	u8	CImagesInternals::s_Expand5To8[256];
	u8	CImagesInternals::s_Expand6To8[256];
	u8	CImagesInternals::s_UnitZ8[256];

	namespace
	{
		// Single precision throughout; the products truncate toward zero.
		u8	SRGBToLinear(u32 i)
		{
			const float	x = float(i) / 255.0f;
			const float	v = x <= 0.04045f ? x / 12.92f : powf((x + 0.055f) / 1.055f, 2.4f);
			return u8(255.0f * v);
		}

		u8	LinearToSRGB(u32 i)
		{
			const float	x = float(i) / 255.0f;
			const float	v = x <= 0.0031308f ? 12.92f * x : 1.055f * powf(x, 1.0f / 2.4f) - 0.055f;
			return u8(255.0f * v);
		}
	}

	void	CImagesInternals::BuildTables()
	{
		for (u32 i = 0; i < 256; ++i)
		{
			const bool	end = i == 0 || i == 255;
			s_SRGBToLinear8[i] = end ? u8(i) : SRGBToLinear(i);
			s_LinearToSRGB8[i] = end ? u8(i) : LinearToSRGB(i);
			s_Expand4To8[i] = u8((i & 15) * 17);
			const u32	v5 = i & 31;
			s_Expand5To8[i] = u8((v5 << 3) | (v5 >> 2));
			const u32	v6 = i & 63;
			s_Expand6To8[i] = u8((v6 << 2) | (v6 >> 4));
			// Entry 255 must not take the root of a rounding error below zero.
			const float	r = 1.0f - float(i) * (1.0f / 255.0f);
			s_UnitZ8[i] = u8(128 + u32(127.0f * sqrtf(r > 0.0f ? r : 0.0f)));
		}
	}
}
