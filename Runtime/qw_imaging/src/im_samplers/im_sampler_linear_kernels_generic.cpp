// The "Generic SIMD" bilinear kernels (SSE2), half floats decoded in software.
#include "im_sampler_linear_kernels.h"
#include "im_sampler_linear_kernels.inl"
#include "im_sampler_texels.h"

namespace Flarewisp
{
	namespace ImSamplerLinear
	{
		namespace
		{
			struct SHalfSoftware
			{
				// The zero-extended lanes are the input form of Halves32ToFloats; just 8 bytes are
				// read per texel.
				static QW_FORCEINLINE __m128	Decode4(const u8 *h) { return ImSampler::Halves32ToFloats(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(h)), _mm_setzero_si128())); }
				static QW_FORCEINLINE __m128	Floor(__m128 p) { return RoundingFloor(p); }
			};

			// One constant pair per format, in the clamp, wrap order of SLinearKernels. The pairs
			// have static storage, so the pointers returned below stay valid.
			template<u32 kFormat>
			constexpr SLinearKernels	kKernels = { &SampleClamp<kFormat, SHalfSoftware>, &SampleWrap<kFormat, SHalfSoftware> };
		}

		const SLinearKernels	*GenericLinearKernels(u32 format)
		{
			switch (format)
			{
			// sRGB formats share the pair of their plain format.
			case CImage::Format_BGRA8:
			case CImage::Format_BGRA8_sRGB:	return &kKernels<CImage::Format_BGRA8>;
			case CImage::Format_BGRA4:
			case CImage::Format_BGRA4_sRGB:	return &kKernels<CImage::Format_BGRA4>;
			case CImage::Format_Fp32Lum:	return &kKernels<CImage::Format_Fp32Lum>;
			case CImage::Format_Fp32RGBA:	return &kKernels<CImage::Format_Fp32RGBA>;
			case CImage::Format_Fp16RGBA:	return &kKernels<CImage::Format_Fp16RGBA>;
			// This null is what makes IsLinearFormat answer false and sends BC1 to the point
			// kernels.
			default:						return nullptr;
			}
		}
	}
}
