// The texel-ID kernels of the image sampler, behind their dispatch point.
#include "sampler_cpu_image_coords.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"

namespace Flarewisp
{
	namespace ImageSamplerCPU
	{
		const char	kNotPowerOfTwoMessage[] = "Image sampler (texelUVToCoords): source image size is not a power of two";

		void	NotifyNotPowerOfTwo(const char *siteKey)
		{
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
					const u32		id = ax.Index(p.x(), wrap) + ay.Index(p.y(), wrap) * width;
					result[i] = s32(id < last ? id : last);
				}
			}
		}

		void	TexelUVToIDs(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 width, u32 height, bool wrap)
		{
			TexelUVToIDsGeneric(result, uv, width, height, wrap);
		}
	}
}
