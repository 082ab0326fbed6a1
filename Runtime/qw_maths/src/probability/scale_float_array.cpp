/*
 * Multiplies an array of floats in place, four at a time, choosing aligned or unaligned SSE access
 * once from the start address.
 */
#include "mt_probability_storage.h"
#include "kr_profiler.h"

#include <xmmintrin.h>

namespace Flarewisp
{
	void	ScaleFloatArray(float *data, u32 count, float factor)
	{
		const __m128	f = _mm_set1_ps(factor);
		u32				i = 0;
		if ((reinterpret_cast<ureg>(data) & 15) == 0)
		{
			for (; i + 4 <= count; i += 4)
				_mm_store_ps(data + i, _mm_mul_ps(_mm_load_ps(data + i), f));
		}
		else
		{
			// Misaligned callers are visible in the thread's statistics.
			++Profiler::ThreadCounters()->m_Counter0;
			for (; i + 4 <= count; i += 4)
				_mm_storeu_ps(data + i, _mm_mul_ps(_mm_loadu_ps(data + i), f));
			if (i + 2 <= count)
			{
				data[i] *= factor;
				data[i + 1] *= factor;
				i += 2;
			}
		}
		// Up to three elements are left after the aligned loop, at most one otherwise.
		for (; i < count; ++i)
			data[i] *= factor;
	}
}
