// Sines and cosines of an array of angles in radians, with the fast parabolic
// approximation (FastMaths::FastSinCos; error at most about 0.00092 within
// [-4 pi, 4 pi]).
//
// The outputs must lie at the same address modulo 16 as the angles: the
// elements before the angles' first 16-byte boundary are done one at a time,
// the rest four at a time on aligned blocks of all three arrays. Callers keep
// 16-byte aligned scratch arrays (batch + 3 floats) and pass them advanced by
// the angles' offset within their 16-byte line. Every element gets the same
// bits whichever part computes it. No state; a NaN angle gives NaN in both.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace SIMD
	{
		void	SinCos(const float *angles, float *sines, float *cosines, u32 count);
	}
}
