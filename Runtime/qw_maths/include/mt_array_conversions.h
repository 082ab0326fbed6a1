// Array conversions between floats and normalised or plain integers.
//
// Every float-to-integer rule truncates toward zero, then clamps; the
// truncation is the SSE one, so a product outside the 32-bit range (and NaN)
// first becomes -2147483648:
//   FloatToUnorm8     clamp(trunc(f * 256), 0, 255)            NaN -> 0
//   FloatToUnorm16    clamp(trunc(f * 65536), 0, 65535)        (*)
//   FloatToBiasedU8   clamp(trunc(f * 128 + 128.5), 1, 255)    NaN -> 1 (= -1)
//   FloatToBiasedU16  clamp(trunc(f * 32768 + 32768), 0, 65535) (*)
//   FloatToSnorm8     clamp(trunc(f * 128), -128, 127)         NaN -> -128
//   FloatToSnorm16    clamp(trunc(f * 32768), -32768, 32767)   NaN -> -32768
//   FloatToInt        trunc(f); out of range and NaN give -2147483648
//   IntToFloat        nearest float
//   Unorm8ToFloat     b * 0.003921569 (1/255)
//   Unorm16ToFloat    v * 1.5259022e-05 (1/65535)
//   BiasedU8ToFloat   b * 0.007874016 - 1.007874, i.e. (b - 128) / 127
// (*) the 16-bit unsigned encoders give 65535 for NaN and for products beyond
//     the 32-bit range, on every path.
//
// Arrays are contiguous (src, dst, count) with any alignment; dst may equal src
// only when both elements have the same size (FloatToInt, IntToFloat).
// Results never depend on the alignment or on the block a value falls in.
#pragma once

#include "mt_simd.h"

namespace Flarewisp
{
	namespace SIMD
	{
		void	FloatToUnorm8(const float *src, u8 *dst, u32 count);
		void	FloatToUnorm16(const float *src, u16 *dst, u32 count);
		void	FloatToBiasedU8(const float *src, u8 *dst, u32 count);
		void	FloatToBiasedU16(const float *src, u16 *dst, u32 count);
		void	FloatToSnorm8(const float *src, s8 *dst, u32 count);
		void	FloatToSnorm16(const float *src, s16 *dst, u32 count);
		void	FloatToInt(const float *src, s32 *dst, u32 count);
		void	IntToFloat(const s32 *src, float *dst, u32 count);
		void	Unorm8ToFloat(const u8 *src, float *dst, u32 count);
		void	Unorm16ToFloat(const u16 *src, float *dst, u32 count);
		void	BiasedU8ToFloat(const u8 *src, float *dst, u32 count);

		// Four floats (x, y, z, w) read at src + i * srcStride, four bytes written
		// x first at dst + i * dstStride, each as FloatToUnorm8. Elements are
		// written in order, so with dstStride < 4 a later element overwrites the
		// bytes it shares with an earlier one.
		void	Float4ToUnorm8x4(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count);
	}
}
