// The converter tables' lookups (null: no native converter for the pair).
#pragma once

#include "im_conversion.h"

namespace Flarewisp
{
	namespace ImagingConversion
	{
		FnConvertSurface	SurfaceConverter(u32 srcFormat, u32 dstFormat);
		FnConvertRegion		RegionConverter(u32 srcFormat, u32 dstFormat);
	}
}
