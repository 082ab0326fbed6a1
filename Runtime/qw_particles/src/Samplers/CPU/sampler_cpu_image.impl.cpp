// The texel-ID kernels of the image sampler, behind their dispatch point.
#include "sampler_cpu_image_coords.h"

#include "kr_caps_cpu.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"

namespace Flarewisp
{
	namespace ImageSamplerCPU
	{
		// Turns UVs into flat texel IDs, counted row by row. The entry point picks a kernel by CPU
		// feature; the SSE2 one converts four UVs per step and leaves the remaining elements, or a
		// whole call it cannot take, to the element loop. That loop also reports wrapping over
		// sizes that are not powers of two.
		const char	kNotPowerOfTwoMessage[] = "Image sampler (texelUVToCoords): source image size is not a power of two";

		void	NotifyNotPowerOfTwo(const char *siteKey)
		{
			// The text is the same whichever conversion reports, so siteKey tells the call sites
			// apart.
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), siteKey, kNotPowerOfTwoMessage);
		}

		namespace
		{
			void	TexelUVToIDsGeneric(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 width, u32 height, bool wrap)
			{
				const bool	mask = IsPowerOfTwo(width) && IsPowerOfTwo(height);
				if (wrap && !mask)
					NotifyNotPowerOfTwo("[l.125] @ ../../Runtime/qw_particles/src/Samplers/CPU/sampler_cpu_image.impl");
				const STexelAxis	ax(width, mask);
				const STexelAxis	ay(height, mask);
				const u32			last = width * height - 1;
				const u32			n = Count(result);
				for (u32 i = 0; i < n; ++i)
				{
					const CFloat2	p = uv[i];
					// On a 4x4 image, clamped (1, 0.5) gives x = trunc(0.875 * 4) = 3 and y = 2,
					// so ID 3 + 2 * 4 = 11.
					const u32		id = ax.Index(p.x(), wrap) + ay.Index(p.y(), wrap) * width;
					result[i] = s32(id < last ? id : last);
				}
			}
		}

		namespace
		{
			bool	IsWideLayout(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv)
			{
				// The kernel uses raw pointers with aligned loads and stores, so uv must also
				// cover the whole result. OR-ing the addresses tests both alignments at once.
				return result.Stride() == sizeof(s32) && uv.Stride() == sizeof(CFloat2) && uv.Count() >= result.Count() &&
					   ((reinterpret_cast<uintptr_t>(result.Data()) | reinterpret_cast<uintptr_t>(uv.Data())) & 15) == 0;
			}
		}

		void	TexelUVToIDs(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 width, u32 height, bool wrap)
		{
			if (CPU::Caps()->HasFeature(CPU::Feature_AVX2_ALU))
				TexelUVToIDs_AVX2(result, uv, width, height, wrap);
			else
				TexelUVToIDs_SSE2(result, uv, width, height, wrap);
		}

		void	TexelUVToIDs_SSE2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 width, u32 height, bool wrap)
		{
			const bool	mask = IsPowerOfTwo(width) && IsPowerOfTwo(height);
			const u32	n = Count(result);
			// SWideTexels wraps by masking with size - 1, which equals the modulo only for powers
			// of two.
			if ((wrap && !mask) || n < 4 || !IsWideLayout(result, uv))
			{
				TexelUVToIDsGeneric(result, uv, width, height, wrap);
				return;
			}
			const SWideTexels	wide(width, height, wrap);
			const float		*in = reinterpret_cast<const float*>(uv.Data());
			s32				*out = result.Data();
			const u32		blocks = n & ~3u;
			for (u32 i = 0; i < blocks; i += 4)
			{
				const __m128i	a = wide.Texels(_mm_load_ps(in + 2 * i));
				const __m128i	b = wide.Texels(_mm_load_ps(in + 2 * i + 4));
				_mm_store_si128(reinterpret_cast<__m128i*>(out + i), wide.IDs(a, b));
			}
			// One to three elements remain, such as 2 of 10. Wrapping gets here only with
			// power-of-two sizes, so the tail reports nothing.
			if (blocks < n)
				TexelUVToIDsGeneric(TStridedMemoryView<s32>(out + blocks, n - blocks), TStridedMemoryView<const CFloat2>(uv.Data() + blocks, n - blocks), width, height, wrap);
		}
	}
}
