// Whole-array transforms by a 4x4 matrix and fast normalisation of vector arrays.
//
// Vectors are rows: a position (x, y, z) maps to x*r0 + y*r1 + z*r2 + r3, a
// direction to x*r0 + y*r1 + z*r2, a four-component vector to
// x*r0 + y*r1 + z*r2 + w*r3.
//
// Layouts:
//   - strided: 3-float elements (x, y, z) `stride` bytes apart; exactly 12 bytes
//     are read and written per element, whatever follows them is untouched;
//   - packed: 16-byte elements, contiguous. For positions and directions the
//     fourth float carries no data and may be overwritten with anything.
// Packed arrays are expected 16-byte aligned; unaligned ones still work.
// A count of 0 changes nothing. The kernels keep no state and report nothing.
#pragma once

#include "mt_simd.h"
#include "mt_vector.h"
#include "mt_matrix.h"

namespace Flarewisp
{
	namespace SIMD
	{
		void	TransformPositions(const CFloat4x4 &m, void *ptr, u32 stride, u32 count);
		void	TransformPositions(const CFloat4x4 &m, const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count);
		void	TransformPositionsPacked(const CFloat4x4 &m, CFloat4 *ptr, u32 count);
		void	TransformPositionsPacked(const CFloat4x4 &m, const CFloat4 *src, CFloat4 *dst, u32 count);

		void	TransformVectors(const CFloat4x4 &m, void *ptr, u32 stride, u32 count);
		void	TransformVectors(const CFloat4x4 &m, const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count);
		void	TransformVectorsPacked(const CFloat4x4 &m, CFloat4 *ptr, u32 count);
		void	TransformVectorsPacked(const CFloat4x4 &m, const CFloat4 *src, CFloat4 *dst, u32 count);

		void	Transform4Packed(const CFloat4x4 &m, CFloat4 *ptr, u32 count);
		void	Transform4Packed(const CFloat4x4 &m, const CFloat4 *src, CFloat4 *dst, u32 count);

		// Each element times the hardware reciprocal square-root estimate of its
		// squared length (relative error up to 1.5 * 2^-12, no refinement). A zero
		// vector gives non-finite components.
		// Strided 3-float vectors (12 bytes read and written per element):
		void	FastNormalize3(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count);
		// Packed 16-byte vectors, length over x, y, z; the fourth output float
		// carries no data. Output goes out with streaming stores.
		void	FastNormalize3(const CFloat4 *src, CFloat4 *dst, u32 count);
		// 16-byte vectors, length over x, y, z, w.
		void	FastNormalize4(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count);
		void	FastNormalize4(const CFloat4 *src, CFloat4 *dst, u32 count);
	}
}
