// Bilinear samples at destination pixel centres through the bilinear image
// sampler with wrap addressing (every centre lies half a texel inside the
// source, so no weight crosses an edge), written in the destination format.
#include "im_downsample_sample.h"
#include "im_sampler_bilinear.h"
#include "mt_array_half_float.h"

#include <cstring>
#include <emmintrin.h>

namespace Flarewisp
{
	namespace DownsampleSample
	{
		namespace
		{
			constexpr u32	kBatch = 256;

			// trunc(c x 256) clamped to 0..255, as B, G, R, A bytes.
			QW_FORCEINLINE void	_StoreBGRA8(const CFloat4 &sample, u8 *dst)
			{
				const __m128	rgba = _mm_loadu_ps(&sample.x());
				const __m128	v = _mm_min_ps(_mm_mul_ps(_mm_shuffle_ps(rgba, rgba, _MM_SHUFFLE(3, 0, 1, 2)), _mm_set1_ps(256.0f)), _mm_set1_ps(255.0f));
				// Negative lanes (and NaN, which converts to the lowest integer) saturate to 0.
				const __m128i	i = _mm_cvttps_epi32(v);
				const __m128i	b = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
				const s32		bytes = _mm_cvtsi128_si32(b);
				std::memcpy(dst, &bytes, 4);
			}

			// One batch of samples into destination pixels of `format`.
			void	_WriteSamples(const CFloat4 *samples, u32 count, u8 *dst, u32 format)
			{
				switch (format)
				{
				case CImage::Format_BGRA8:
				case CImage::Format_BGRA8_sRGB:
					for (u32 i = 0; i < count; ++i)
						_StoreBGRA8(samples[i], dst + 4 * i);
					break;
				case CImage::Format_Fp32Lum:
					for (u32 i = 0; i < count; ++i)
					{
						const float	l = (samples[i].x() * 0.212671f + samples[i].y() * 0.71516f) + samples[i].z() * 0.072169f;
						std::memcpy(dst + 4 * i, &l, 4);
					}
					break;
				case CImage::Format_Fp16RGBA:
					HalfFloat::FromFloatArray(reinterpret_cast<const float *>(samples), reinterpret_cast<u16 *>(dst), count * 4);
					break;
				default:
					break;
				}
			}
		}

		bool	SampleCentres(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize, u32 format)
		{
			if (format != CImage::Format_BGRA8 && format != CImage::Format_BGRA8_sRGB && format != CImage::Format_Fp32Lum &&
				format != CImage::Format_Fp32RGBA && format != CImage::Format_Fp16RGBA)
				return false;
			if (src == nullptr || srcSize.x() == 0 || srcSize.y() == 0)
				return false;

			CImageSamplerBilinear	sampler;
			if (!sampler.SetupFromRaw(src, CUint2(srcSize.x(), srcSize.y()), format))
				return false;

			const float	mx = 1.0f / static_cast<float>(dstSize.x());
			const float	my = 1.0f / static_cast<float>(dstSize.y());
			const float	hx = 0.5f * mx;
			const float	hy = 0.5f * my;
			const u32	pixelSize = CImage::FormatPixelSize(format);
			const u32	depth = dstSize.z() == 0 ? 1 : dstSize.z();

			alignas(16) CFloat2	coords[kBatch];
			alignas(16) CFloat4	samples[kBatch];
			u8					*out = static_cast<u8 *>(dst);
			u32					pending = 0;
			auto				flush = [&]()
			{
				const TStridedMemoryView<const CFloat2>	uv(coords, pending);
				if (format == CImage::Format_Fp32RGBA)	// straight into the destination
					sampler.SampleLinear(uv, TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4 *>(out), pending), CImageSamplerInterface::AddressMode_Wrap);
				else
				{
					sampler.SampleLinear(uv, TStridedMemoryView<CFloat4>(samples, pending), CImageSamplerInterface::AddressMode_Wrap);
					_WriteSamples(samples, pending, out, format);
				}
				out += u64(pending) * pixelSize;
				pending = 0;
			};
			for (u32 z = 0; z < depth; ++z)
				for (u32 y = 0; y < dstSize.y(); ++y)
					for (u32 x = 0; x < dstSize.x(); ++x)
					{
						coords[pending++] = CFloat2(static_cast<float>(x) * mx + hx, static_cast<float>(y) * my + hy);
						if (pending == kBatch)
							flush();
					}
			if (pending != 0)
				flush();
			return true;
		}
	}
}
