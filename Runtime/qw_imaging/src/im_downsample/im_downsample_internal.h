// The downsampler's kernel table entries (the functions behind
// CImageDownsampler::Kernel), shared by the dispatch and the tests' forced paths.
#pragma once

#include "im_downsample.h"

namespace Flarewisp
{
	namespace DownsampleKernels
	{
		bool	Box_BGRA8(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize);
		bool	Box_Fp32Lum(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize);
		bool	Box_Fp32RGBA(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize);

		bool	Box_Fp16Lum(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize);
		bool	Box_Fp16LumAlpha(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize);
		bool	Box_Fp16RGBA(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize);

		// Only with the active features "F16C" and "AVX".
		bool	Box_Fp16Lum_AVXF16C(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize);
		bool	Box_Fp16LumAlpha_AVXF16C(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize);
		bool	Box_Fp16RGBA_AVXF16C(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize);

		// True when dst is exactly half of src (both even) in one slice.
		inline bool	IsExactHalf(const CUint3 &srcSize, const CUint3 &dstSize)
		{
			return (srcSize.x() & 1) == 0 && (srcSize.y() & 1) == 0 && srcSize.x() != 0 && srcSize.y() != 0 &&
				   dstSize.x() == srcSize.x() / 2 && dstSize.y() == srcSize.y() / 2;
		}
	}
}
