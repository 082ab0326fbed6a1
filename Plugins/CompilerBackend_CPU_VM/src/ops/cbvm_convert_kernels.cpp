/*
 * Provides the baseline conversion kernels. Including the .impl file under the namespace Baseline
 * yields strided loops and per-lane functors; the strided entry points forward to those loops,
 * while the contiguous ones run the functors through Contiguous.
 */
#include "cbvm_convert_kernels.h"

#include "cbvm_op_common.h"

#include "mt_simd_sse2.h"

#define QW_CBVM_CVT_TARGET
// Must be defined before the include below, since the functions in this file refer to the included
// code as Baseline.
#define QW_CBVM_CVT_NS		Baseline
#include "cbvm_convert_strided.impl"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using SIMD::Int4;

			// Both sides advance four bytes per lane, so this fits only conversions between 32-bit
			// values. A count of 23 runs as one group of 16, one vector of 4 and 3 single lanes.
			template<typename _Op>
			void	Contiguous(const u8 *src, u8 *dst, u32 count, const _Op &op)
			{
				u32	i = 0;
				for (; i + 16 <= count; i += 16)
				{
					// All 64 source bytes are loaded before the first store.
					const Int4	a = SIMD::LoadInt(src + 4 * i), b = SIMD::LoadInt(src + 4 * i + 16);
					const Int4	c = SIMD::LoadInt(src + 4 * i + 32), d = SIMD::LoadInt(src + 4 * i + 48);
					SIMD::StoreInt(dst + 4 * i, op(a));
					SIMD::StoreInt(dst + 4 * i + 16, op(b));
					SIMD::StoreInt(dst + 4 * i + 32, op(c));
					SIMD::StoreInt(dst + 4 * i + 48, op(d));
				}
				for (; i + 4 <= count; i += 4)
					SIMD::StoreInt(dst + 4 * i, op(SIMD::LoadInt(src + 4 * i)));
				// The functor also accepts a single lane, so the tail never touches memory past
				// the last element.
				for (; i < count; ++i)
					StoreLane(dst + 4 * i, op(LoadLane(src + 4 * i)));
			}
		}

		void	CvtStrided_FloatToInt(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count) { Baseline::StridedFloatToInt(src, srcStride, dst, dstStride, components, count); }
		void	CvtStrided_IntToFloat(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count) { Baseline::StridedIntToFloat(src, srcStride, dst, dstStride, components, count); }
		void	CvtStrided_BoolToValue(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count, u32 trueValue) { Baseline::StridedBoolToValue(src, srcStride, dst, dstStride, components, count, trueValue); }
		void	CvtStrided_UByteToInt(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count) { Baseline::StridedUByteToInt(src, srcStride, dst, dstStride, components, count); }

		void	CvtContiguous_FloatToInt(const u8 *src, u8 *dst, u32 count) { Contiguous(src, dst, count, Baseline::SFloatToInt()); }
		void	CvtContiguous_IntToFloat(const u8 *src, u8 *dst, u32 count) { Contiguous(src, dst, count, Baseline::SIntToFloat()); }
		void	CvtContiguous_MaskAnd(const u8 *src, u8 *dst, u32 count, u32 trueValue) { Contiguous(src, dst, count, Baseline::SBoolToValue{ trueValue }); }
	}
}
