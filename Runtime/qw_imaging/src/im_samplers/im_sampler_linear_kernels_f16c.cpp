// The "AVX-F16C" bilinear kernels of Fp16RGBA: the processor's exact half
// conversion and floor. Every function of this unit is compiled for AVX and
// F16C through a target region (internal linkage throughout), and only runs
// when the active features have both.
#include "im_sampler_linear_kernels.h"

// Every header the kernels use comes first, so that no function of theirs is
// defined inside the target region.
#include <cmath>
#include <cstring>
#include <immintrin.h>

#if defined(__clang__)
#	pragma clang attribute push (__attribute__((target("avx,f16c"))), apply_to = function)
#else
#	pragma GCC push_options
#	pragma GCC target("avx,f16c")
#endif

#include "im_sampler_linear_kernels.inl"

namespace Flarewisp
{
	namespace ImSamplerLinear
	{
		namespace
		{
			struct SHalfF16C
			{
				static QW_FORCEINLINE __m128	Decode4(const u8 *h) { return _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(h))); }
				static QW_FORCEINLINE __m128	Floor(__m128 p) { return _mm_floor_ps(p); }
			};

			void	ClampF16C(const SImageData &img, const CFloat2 *uv, void *out, u32 count) { SampleClamp<CImage::Format_Fp16RGBA, SHalfF16C>(img, uv, out, count); }
			void	WrapF16C(const SImageData &img, const CFloat2 *uv, void *out, u32 count) { SampleWrap<CImage::Format_Fp16RGBA, SHalfF16C>(img, uv, out, count); }
		}
	}
}

#if defined(__clang__)
#	pragma clang attribute pop
#else
#	pragma GCC pop_options
#endif

namespace Flarewisp
{
	namespace ImSamplerLinear
	{
		const SLinearKernels	*F16CLinearKernelsFp16RGBA()
		{
			static constexpr SLinearKernels	kKernels = { &ClampF16C, &WrapF16C };
			return &kKernels;
		}
	}
}
