// In-place widening of packed luminances to (v, v, v, 1) samples, last
// element first so that every float is read before its element is written.
#include "im_sampler.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include <cstring>
#include <emmintrin.h>

namespace Flarewisp
{
	namespace
	{
		QW_FORCEINLINE void	ExpandOne(CFloat4 *samples, u32 i)
		{
			float	v;
			memcpy(&v, reinterpret_cast<const float*>(samples) + i, sizeof(float));
			samples[i] = CFloat4(v, v, v, 1.0f);
		}
	}

	void	ExpandLuminanceSamples(CFloat4 *samples, u32 count)
	{
		if (count == 0)
			return;
		u32	n = count;	// elements not yet expanded: 0 .. n-1
		if ((reinterpret_cast<uintptr_t>(samples) & 15) != 0)
		{
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), "[l.81] @ ../../Runtime/qw_imaging/src/im_samplers/im_sampler_expand",
										 "Image sampler (linear): output samples are not 16-bytes aligned");
			while (n > 0)
				ExpandOne(samples, --n);
			return;
		}
		const float	*floats = reinterpret_cast<const float*>(samples);
		// Single steps until the not yet expanded floats end on a 16-byte boundary.
		while (n > 0 && (n & 3) != 0)
			ExpandOne(samples, --n);
		const __m128	one = _mm_set_ss(1.0f);
		const __m128	keepXYZ = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
		while (n >= 4)
		{
			// Floats n-4 .. n-1 sit below element n-4's own bytes: read them before writing.
			const __m128	v = _mm_load_ps(floats + n - 4);
			const __m128	oneW = _mm_shuffle_ps(one, one, _MM_SHUFFLE(0, 1, 1, 1));
			float			*dst = reinterpret_cast<float*>(samples + n - 4);
			_mm_store_ps(dst + 12, _mm_or_ps(_mm_and_ps(keepXYZ, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))), oneW));
			_mm_store_ps(dst + 8, _mm_or_ps(_mm_and_ps(keepXYZ, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))), oneW));
			_mm_store_ps(dst + 4, _mm_or_ps(_mm_and_ps(keepXYZ, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))), oneW));
			_mm_store_ps(dst, _mm_or_ps(_mm_and_ps(keepXYZ, _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0))), oneW));
			n -= 4;
		}
		while (n > 0)
			ExpandOne(samples, --n);
	}
}
