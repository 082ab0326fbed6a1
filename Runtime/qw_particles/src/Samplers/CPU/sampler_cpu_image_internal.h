// What the image sampler's operations share: the SSE truncation every
// float-to-integer step uses, and the check that opens the texel operations.
#pragma once

#include "ps_samplers_image_descriptor.h"
#include "ps_samplers_cpu.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace ImageSamplerCPU
	{
		// Toward zero; NaN and values outside the 32-bit range give
		// -2147483648 (the processor's answer, on every path).
		inline s32		TruncToInt(float f) { return _mm_cvttss_si32(_mm_set_ss(f)); }
		// a < b ? a : b and a > b ? a : b: a NaN `a` gives the bound.
		inline float	MinF(float a, float b) { return a < b ? a : b; }
		inline float	MaxF(float a, float b) { return a > b ? a : b; }
		inline bool		SignBit(float f) { u32 bits; memcpy(&bits, &f, 4); return (bits >> 31) != 0; }

		// The sub-rectangle of a float index: truncated, then into [0, count - 1].
		inline u32		SubRectIndex(float index, u32 count)
		{
			const s32	r = TruncToInt(index);
			if (r < 0 || count == 0)
				return 0;
			return u32(r) < count ? u32(r) : count - 1;
		}

		// The views' element count: the result's.
		template<typename T>
		inline u32		Count(const TStridedMemoryView<T> &result) { return result.Data() != nullptr ? result.Count() : 0; }
	}
}
