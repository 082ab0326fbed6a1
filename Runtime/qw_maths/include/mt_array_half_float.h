// Whole-array conversions between half floats and floats, eight per step.
//
// Half to float gives one answer on every path: exponents 1 to 31 are ordinary
// (0x7C00 reads 65536, there are no half infinities or NaNs), denormals are
// exact, zeros keep their sign. It is the rule of `HalfFloat::ToFloat`.
//
// Float to half has two roundings, on purpose:
//   - `FromFloatArray`, `FromFloatArrayScalar` round half up, and produce half
//     denormals for magnitudes in [2^-24, 2^-14). In an eight-wide block where
//     no lane falls in that range, lanes below 2^-24 become +-0; a block with
//     such a lane goes element by element, so a tiny value's result depends on
//     its neighbours (3e-8 gives 0x0001 alone, 0x0000 beside normal values).
//     Magnitudes of 65520 and more give exponent-31 codes, 0x7FFF (with the
//     sign) from 131040 on, infinities and NaNs included.
//   - `FromFloat3Array` rounds to nearest even and flushes below 2^-14 to +-0,
//     exactly as `HalfFloat::FromFloat`.
// Packed arrays are expected 16-byte aligned; any alignment is accepted.
#pragma once

#include "mt_simd.h"
#include "mt_vector.h"

namespace Flarewisp
{
	// Three halves packed without gaps (6 bytes).
	struct half3
	{
		u16		m_X;
		u16		m_Y;
		u16		m_Z;
	};
	static_assert(sizeof(half3) == 6);

	namespace HalfFloat
	{
		// Halves 0 to 3 of `halves` into outLow, 4 to 7 into outHigh.
		void	ToFloat8(SIMD::Float4 &outLow, SIMD::Float4 &outHigh, SIMD::Int4 halves);

		void	ToFloatArray(const u16 *src, float *dst, u32 count);
		// Strides in bytes; any address, odd ones included (halves of a file).
		void	ToFloatArray(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count);

		void	FromFloatArray(const float *src, u16 *dst, u32 count);
		void	FromFloatArray(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count);	// strides in bytes
		void	FromFloatArrayScalar(const float *src, u16 *dst, u32 count);

		// x, y, z of each 16-byte element into one half3 (w is ignored).
		void	FromFloat3Array(const CFloat4 *src, half3 *dst, u32 count);
		// Each half3 into (x, y, z, 0).
		void	ToFloat3Array(const half3 *src, CFloat4 *dst, u32 count);
	}
}
