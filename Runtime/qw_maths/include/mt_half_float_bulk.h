// Bulk half-float conversion with the exact rules of mt_half_float.h.
//
// HalfFloat::Bulk::FromFloats / ToFloats convert packed arrays and pick, at
// run time, the F16C instructions when the processor has them and the scalar
// loops otherwise; every path gives the same bits for every input. The
// hardware conversion knows half infinities and NaNs and produces half
// denormals, so the F16C path wraps it: exponent-31 halves are decoded one
// exponent lower and doubled, floats that would overflow the hardware are
// halved before conversion and get their exponent back afterwards, and the
// flush and saturation ranges are masked in with integer compares.
//
// The F16C and scalar variants are public too, for benchmarks and for
// callers that choose their path themselves (the F16C ones only when
// F16CSupported() is true).
#pragma once

#include "mt_half_float.h"

namespace Flarewisp
{
	namespace HalfFloat
	{
		namespace Bulk
		{
			bool	F16CSupported();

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
