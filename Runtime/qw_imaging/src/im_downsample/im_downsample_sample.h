// The downsampler's generic path: one bilinear sample of the source at the
// centre of every destination pixel, in batches of 256, written in the
// destination format.
#pragma once

#include "im_image.h"

namespace Flarewisp
{
	namespace DownsampleSample
	{
		// Formats BGRA8, BGRA8_sRGB, Fp32Lum, Fp32RGBA and Fp16RGBA; false for
		// any other. Reads only the first slice of src (any size above 0).
		bool	SampleCentres(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize, u32 format);
	}
}
