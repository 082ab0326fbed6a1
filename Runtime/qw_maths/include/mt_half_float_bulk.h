// Bulk half-float conversion with the exact rules of mt_half_float.h.
//
// HalfFloat::Bulk::FromFloats / ToFloats convert packed arrays through a
// dispatch table (kr_cpu_dispatch.h): the F16C variants when the kernel's
// CPU capabilities enable both "F16C" and "AVX", the scalar loops otherwise
// (and before the kernel starts). A host masking features through
// CPU::CCaps::SetEnabledFeatures moves them at once. Every path gives the
// same bits for every input. The
// hardware conversion knows half infinities and NaNs and produces half
// denormals, so the F16C path wraps it: exponent-31 halves are decoded one
// exponent lower and doubled, floats that would overflow the hardware are
// halved before conversion and get their exponent back afterwards, and the
// flush and saturation ranges are masked in with integer compares.
//
// The F16C and scalar variants are public too, for benchmarks and for
// callers that choose their path themselves (the F16C ones only when
// F16CSupported() is true, which follows the same capabilities).
#pragma once

#include "mt_half_float.h"

namespace Flarewisp
{
	namespace HalfFloat
	{
		namespace Bulk
		{
			// True when the dispatched conversions run the F16C variants.
			bool		F16CSupported();
			// The variant set in use: "AVX-F16C" or "Generic SIMD".
			const char	*PathName();

			void	FromFloats(const float *src, u16 *dst, u32 count);
			void	ToFloats(const u16 *src, float *dst, u32 count);

			// One element at a time with FromFloat.
			void	FromFloatsScalar(const float *src, u16 *dst, u32 count);
			// One element at a time through s_ToFloatTable.
			void	ToFloatsScalar(const u16 *src, float *dst, u32 count);

			void	FromFloatsF16C(const float *src, u16 *dst, u32 count);
			void	ToFloatsF16C(const u16 *src, float *dst, u32 count);
		}
	}
}
