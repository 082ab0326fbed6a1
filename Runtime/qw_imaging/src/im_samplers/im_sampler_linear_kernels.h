// The bilinear batch kernel pairs (clamp, wrap) by format and variant.
#pragma once

#include "im_sampler.h"

namespace Flarewisp
{
	namespace ImSamplerLinear
	{
		struct SLinearKernels
		{
			CImageSampler::FnKernelSample	m_Clamp;
			CImageSampler::FnKernelSample	m_Wrap;
		};

		// Null for formats without bilinear kernels.
		const SLinearKernels	*GenericLinearKernels(u32 format);
		// Fp16RGBA only; only with the active features "F16C" and "AVX".
		const SLinearKernels	*F16CLinearKernelsFp16RGBA();
	}
}
