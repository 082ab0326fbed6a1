// Polynomial approximations of the trigonometric functions and their inverses.
//
// Same conventions as mt_fastmaths.h: precise and fast (`Fast`) grades, scalar,
// four-lane and array forms, no state, no failure, no C library.
//
// Sine and cosine (precise only; their fast grade is the parabolic family of
// mt_fastmaths_parabolic.h) reduce the angle by octants with pi/4 split in
// three parts. Absolute error < 1e-7 up to |x| = 8192 and < 1e-6 up to 1e5.
// From |x| = 8388608 on, and for infinities and NaN, the result is +-0 or +-1,
// never NaN. Sin(-x) is exactly -Sin(x), Cos(-x) exactly Cos(x).
//
// Tangent: absolute (or, above 1, relative) error for |x| < 1.5: 2e-4 precise,
// 5e-3 fast. Arc tangent: 2e-4 precise, 2e-3 fast; the fast grade uses the
// hardware reciprocal estimate. Atan2(y, x) follows the sign of y on the axes:
// Atan2(+-0, 0) = +-pi/2, Atan2(+-0, -1) = +-pi.
// Arc cosine and sine clamp |x| to 1 (NaN counts as 1): error 1e-5 precise,
// 1e-4 fast, plus the reciprocal square-root estimate in the scalar fast forms.
// Scalar forms test x >= 0 (NaN takes the negative branch: Acos(NaN) = pi);
// four-lane forms and array blocks test the sign bit.
//
// Array forms: blocks of 4 through the four-lane code, the last 0 to 3
// elements through the scalar code; `dst` may equal `src`. Sin and Cos take
// blocks of 16 and run the last 1 to 15 elements as one zero-padded block,
// with the same bits, since lanes are computed independently. Arrays are expected
// 16-byte aligned but any alignment is accepted. The interleaved SinCos writes
// (sin, cos) pairs and walks from the last angle down, so its destination may
// begin at the source address. The two-array SinCos needs two distinct outputs.
#pragma once

#include "mt_simd.h"

namespace Flarewisp
{
	namespace FastMaths
	{
		using SIMD::Float4;

		float	Sin(float x);
		Float4	Sin(Float4 x);
		void	Sin(const float *src, float *dst, u32 count);
		float	Cos(float x);
		Float4	Cos(Float4 x);
		void	Cos(const float *src, float *dst, u32 count);

		void	SinCos(float &outSin, float &outCos, float angle);
		void	SinCos(Float4 &outSin, Float4 &outCos, Float4 angles);
		void	SinCos(const float *src, float *dst, u32 count);						// interleaved (sin, cos) pairs
		void	SinCos(const float *src, float *sinDst, float *cosDst, u32 count);

		float	Tan(float x);
		Float4	Tan(Float4 x);
		void	Tan(const float *src, float *dst, u32 count);
		float	FastTan(float x);
		Float4	FastTan(Float4 x);
		void	FastTan(const float *src, float *dst, u32 count);

		float	Atan(float x);
		Float4	Atan(Float4 x);
		void	Atan(const float *src, float *dst, u32 count);
		float	FastAtan(float x);
		Float4	FastAtan(Float4 x);
		void	FastAtan(const float *src, float *dst, u32 count);

		float	Atan2(float y, float x);
		Float4	Atan2(Float4 y, Float4 x);
		void	Atan2(const float *y, const float *x, float *dst, u32 count);
		float	FastAtan2(float y, float x);
		Float4	FastAtan2(Float4 y, Float4 x);
		void	FastAtan2(const float *y, const float *x, float *dst, u32 count);

		float	Asin(float x);
		Float4	Asin(Float4 x);
		void	Asin(const float *src, float *dst, u32 count);
		float	FastAsin(float x);
		Float4	FastAsin(Float4 x);
		void	FastAsin(const float *src, float *dst, u32 count);

		float	Acos(float x);
		Float4	Acos(Float4 x);
		void	Acos(const float *src, float *dst, u32 count);
		float	FastAcos(float x);
		Float4	FastAcos(Float4 x);
		void	FastAcos(const float *src, float *dst, u32 count);
	}
}
