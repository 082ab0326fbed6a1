// The conversion kernels behind cvt.
//
// Strided kernels: (source, source stride in bytes, 0 for one value used by
// every element; destination, destination stride; components, 1 to 4; element
// count). They walk the elements from the last to the first, read each
// source element whole before writing its destination element, and add 1 to
// the calling thread's slow-path count (Profiler::ThreadCounters()->m_Counter0)
// on every call, also when there is nothing to convert.
//
// Contiguous kernels: `count` packed 32-bit lanes, forwards, counting nothing.
//
// Float to int is the processor's truncating conversion: toward zero, with NaN
// and values outside the int32 range giving -2147483648. Int to float rounds to
// nearest, ties to even. A bool lane converts to the given value when it is
// non-zero (any bit set, not only the all-ones mask) and to 0 otherwise.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	struct CBytecodeExecContext;

	namespace CBVM
	{
		void	CvtStrided_FloatToInt(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count);
		void	CvtStrided_IntToFloat(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count);
		// One byte per component, zero-extended.
		void	CvtStrided_UByteToInt(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count);
		void	CvtStrided_BoolToValue(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count, u32 trueValue);

		void	CvtContiguous_FloatToInt(const u8 *src, u8 *dst, u32 count);
		void	CvtContiguous_IntToFloat(const u8 *src, u8 *dst, u32 count);
		// Lanes of VM booleans to the value or 0: the mask made whole, then ANDed.
		void	CvtContiguous_MaskAnd(const u8 *src, u8 *dst, u32 count, u32 trueValue);

		// The kernels of one build of cvt: the generic ones, or wider builds
		// that give the same bits.
		typedef void	(*FCvtStrided)(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count);
		typedef void	(*FCvtStridedBool)(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count, u32 trueValue);
		typedef void	(*FCvtContiguousMaskAnd)(const u8 *src, u8 *dst, u32 count, u32 trueValue);
		struct SCvtKernels
		{
			FCvtStrided				m_StridedFloatToInt;
			FCvtStrided				m_StridedIntToFloat;
			FCvtStridedBool			m_StridedBoolToValue;
			FCvtStrided				m_StridedUByteToInt;
			FCvtContiguousMaskAnd	m_ContiguousMaskAnd;
		};

		// The cvt instruction with a given set of kernels: every decision is the
		// generic handler's. Returns the instruction's length, 9.
		u32		ExecConvertWith(const CBytecodeExecContext &context, const u8 *instruction, const SCvtKernels &kernels);
	}
}
