// Parabolic sine and cosine: one parabola and one correction step, absolute
// error below 1e-3 (largest about 9.3e-4), no polynomial, no branch.
//
// Three angle conventions:
//   - wrapped (`FastSin`...): radians, any finite value whose x / (2 pi) fits
//     a 32-bit integer; infinities and NaN give meaningless results;
//   - bounded (`FastSinBounded`...): radians in [-pi, pi], not checked;
//   - turns (`FastSinTurns`...): t in [0, 1] stands for the angle 2 pi t - pi,
//     not checked. FastSinTurns(0.5) = 0, FastCosTurns(0.5) = 1.
//
// Scalar, four-lane and array forms of each; array elements get the bits of
// the scalar form and `dst` may equal `src` in one-output arrays. Arrays are
// expected 16-byte aligned but any alignment is accepted. The combined forms
// compute both values from one argument; the interleaved wrapped form writes
// (sin, cos) pairs and walks from the last angle down, so its destination may
// begin at the source address. Two-array forms need two distinct outputs.
#pragma once

#include "mt_simd.h"

namespace Flarewisp
{
	namespace FastMaths
	{
		using SIMD::Float4;

		// Wrapped
		float	FastSin(float x);
		Float4	FastSin(Float4 x);
		void	FastSin(const float *src, float *dst, u32 count);
		float	FastCos(float x);
		Float4	FastCos(Float4 x);
		void	FastCos(const float *src, float *dst, u32 count);
		void	FastSinCos(float &outSin, float &outCos, float angle);
		void	FastSinCos(Float4 &outSin, Float4 &outCos, Float4 angles);
		void	FastSinCos(const float *src, float *dst, u32 count);						// interleaved (sin, cos) pairs
		void	FastSinCos(const float *src, float *sinDst, float *cosDst, u32 count);
		// The same bits as the two-array form, for three 16-byte aligned arrays
		// (not checked): groups of four with aligned loads and stores, then the
		// last count % 4 elements one float at a time, so a tail never touches
		// memory past `count`.
		void	FastSinCosArrayAligned(const float *src, float *sinDst, float *cosDst, u32 count);

		// Bounded to [-pi, pi]
		float	FastSinBounded(float x);
		Float4	FastSinBounded(Float4 x);
		void	FastSinBounded(const float *src, float *dst, u32 count);
		float	FastCosBounded(float x);
		Float4	FastCosBounded(Float4 x);
		void	FastCosBounded(const float *src, float *dst, u32 count);
		void	FastSinCosBounded(float &outSin, float &outCos, float angle);
		void	FastSinCosBounded(Float4 &outSin, Float4 &outCos, Float4 angles);
		void	FastSinCosBounded(const float *src, float *sinDst, float *cosDst, u32 count);

		// Turns in [0, 1]
		float	FastSinTurns(float t);
		Float4	FastSinTurns(Float4 t);
		void	FastSinTurns(const float *src, float *dst, u32 count);
		float	FastCosTurns(float t);
		Float4	FastCosTurns(Float4 t);
		void	FastCosTurns(const float *src, float *dst, u32 count);
		void	FastSinCosTurns(float &outSin, float &outCos, float t);
		void	FastSinCosTurns(Float4 &outSin, Float4 &outCos, Float4 t);
		void	FastSinCosTurns(const float *src, float *sinDst, float *cosDst, u32 count);
	}
}
