// Bounds (minimum and maximum) of float and point arrays.
//
// Every function here accepts a count of 0 (or a null pointer) and then writes
// zeros to both outputs without reading the input. Points are read exactly:
// no function reads past the last point.
//
// NaN handling follows the SSE minimum and maximum: a NaN point component is
// dropped in favour of the running bound, except where it seeds the bound.
#pragma once

#include "mt_simd.h"
#include "mt_vector.h"

namespace Flarewisp
{
	namespace SIMD
	{
		// Smallest and largest of `count` floats, any alignment.
		void	MinMax(const float *values, u32 count, float &outMin, float &outMax);

		// Corners of packed 12-byte points. `points` is expected 16-byte aligned
		// (any alignment works). The fourth float of each output is not part of
		// the result.
		void	AABBFromPoints(const CFloat3 *points, u32 count, CFloat4 &outMin, CFloat4 &outMax);

		// Corners of 3-float points `stride` bytes apart (12 bytes read each).
		void	AABBFromPointsStrided(const void *points, u32 stride, u32 count, CFloat4 &outMin, CFloat4 &outMax);

		// Per-lane minimum and maximum of packed `CFloat4`.
		void	AABBFromPoints4(const CFloat4 *points, u32 count, CFloat4 &outMin, CFloat4 &outMax);
	}
}
