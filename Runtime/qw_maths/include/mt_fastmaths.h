// Fast single-precision approximations: the exponential and logarithm family.
//
// Every operation comes in two grades. The precise grade (plain names) uses a
// degree-5 polynomial for 2^f and a degree-4 one for log2; the fast grade
// (prefix `Fast`) degree 3 and degree 2. Accuracy:
//   precise 2^x: relative error < 1e-6      fast 2^x: < 1e-4
//   precise log2: absolute error < 2e-4     fast log2: < 1e-2
//
// Each exists as a scalar form (float), a four-lane form (`SIMD::Float4`, each
// lane on its own) and an array form (src, dst, count). Array forms give every
// element exactly the bits of the scalar form; `dst` may equal `src`. Arrays
// are expected 16-byte aligned, but every array form accepts any alignment.
//
// Inputs are never rejected:
//   - 2^x clamps x to [-126.99999, 128.99998]; NaN and x >= 128 give +inf,
//     x < -126 gives 0 (no denormal results). Precise 2^k is exact for integer k.
//   - log2 ignores the sign: log2(-8) = 3, log2(+-0) = -127, log2(+inf) = 128.
//   - Pow(a, b) = 2^(b * log2 a): the sign of `a` is lost, Pow(-2, 3) = 8.
//   - LogBase(1, x) divides by zero and returns what that division gives.
// Nothing here keeps state, allocates, or calls the C library.
#pragma once

#include "mt_simd.h"

namespace Flarewisp
{
	namespace FastMaths
	{
		using SIMD::Float4;

		// 2^x
		float	Exp2(float x);
		Float4	Exp2(Float4 x);
		void	Exp2(const float *src, float *dst, u32 count);
		float	FastExp2(float x);
		Float4	FastExp2(Float4 x);
		void	FastExp2(const float *src, float *dst, u32 count);

		// e^x (x is scaled by 1.442695 before the clamp)
		float	Exp(float x);
		Float4	Exp(Float4 x);
		void	Exp(const float *src, float *dst, u32 count);
		float	FastExp(float x);
		Float4	FastExp(Float4 x);
		void	FastExp(const float *src, float *dst, u32 count);

		// a^b
		float	Pow(float a, float b);
		Float4	Pow(Float4 a, Float4 b);
		void	Pow(const float *src, float *dst, u32 count, float exponent);
		void	Pow(const float *base, const float *exponent, float *dst, u32 count);
		float	FastPow(float a, float b);
		Float4	FastPow(Float4 a, Float4 b);
		void	FastPow(const float *src, float *dst, u32 count, float exponent);
		void	FastPow(const float *base, const float *exponent, float *dst, u32 count);

		// log2 x
		float	Log2(float x);
		Float4	Log2(Float4 x);
		void	Log2(const float *src, float *dst, u32 count);
		float	FastLog2(float x);
		Float4	FastLog2(Float4 x);
		void	FastLog2(const float *src, float *dst, u32 count);

		// ln x (0.6931472 * log2 x)
		float	Ln(float x);
		Float4	Ln(Float4 x);
		void	Ln(const float *src, float *dst, u32 count);
		float	FastLn(float x);
		Float4	FastLn(Float4 x);
		void	FastLn(const float *src, float *dst, u32 count);

		// log_base x = log2 x / log2 base, a true division
		float	LogBase(float base, float x);
		Float4	LogBase(float base, Float4 x);
		float	FastLogBase(float base, float x);
		Float4	FastLogBase(float base, Float4 x);
	}
}
