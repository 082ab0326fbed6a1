// The CPU implementations of the maths built-ins: rotations and orientations,
// bilinear blends, black-body colours, HSV conversions, noise, bit reversals
// and Morton codes. RegisterMathsFunctions (ps_scripts_cpu.h) binds them under
// their link names, in the order of MathsFunctionEntries.
//
// Every function takes its result view first and computes each lane on its
// own. Arguments are streams read at their stride (0: element 0 for every
// lane); a result stride of 0 writes element 0 only. Nothing is normalised or
// checked: degenerate input gives what the formulas give (a zero quaternion
// inverts to infinities or NaN).
//
// Packed streams are processed four lanes at a time, the rest one lane at a
// time, with the same bits either way. The integer functions have builds for
// several instruction sets (SSE2, AVX2, BMI2, PCLMULQDQ), chosen on every call
// from CPU::Caps(); all of them give the same results.
#pragma once

#include "ps_scripts_cpu.h"

#include "mt_vector.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			// The maths table's 47 entries in registration order.
			TMemoryView<const SFunctionEntry>	MathsFunctionEntries();

			//------------------------------------------------------------------
			// Orientations are quaternions (x, y, z, w), w the scalar part.

			// Rodrigues' rotation of v about the axis (not normalised) by the
			// angle in radians; left-handed global frames turn the other way.
			void	_FnMathsRotateAxisAngle(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &v,
											const TStridedMemoryView<const CFloat3> &axis, const TStridedMemoryView<const float> &angle);
			// q v q* for a unit q: t = 2 (u x v), v + w t + u x t.
			void	_FnMathsRotateOrientation(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &v,
											  const TStridedMemoryView<const CFloat4> &q);
			// The Hamilton product q1 q2: rotates by q2 first, then by q1.
			void	_FnMathsOrientationMult(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &q1,
											const TStridedMemoryView<const CFloat4> &q2);
			// The conjugate divided by the squared norm.
			void	_FnMathsOrientationInvert(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &q);
			// The rotated +X, +Y or +Z axis (the columns of q's matrix), negated on request.
			void	_FnMathsOrientationAxisX(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q, bool negate);
			void	_FnMathsOrientationAxisY(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q, bool negate);
			void	_FnMathsOrientationAxisZ(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q, bool negate);
			// The rotated side, up and forward axes of the global frame (its signed
			// axis triplet picks the axis and its sign), read on every call.
			void	_FnMathsOrientationAxisSide(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q);
			void	_FnMathsOrientationAxisUp(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q);
			void	_FnMathsOrientationAxisForward(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q);
			// Spherical interpolation along the shorter arc with the fast arc
			// cosine and sine; not normalised. Equal or opposite orientations
			// (|q1 . q2| = 1) take the limit weights (1 - t) s and t, s the sign
			// of q1 . q2.
			void	_FnMathsOrientationSLerp(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &q1,
											 const TStridedMemoryView<const CFloat4> &q2, const TStridedMemoryView<const float> &t);

			//------------------------------------------------------------------
			// Colours.

			// Bilinear blends: each float4 holds corners (x, y) of the first row
			// and (z, w) of the second; component k of the result blends ck at t.
			// t is not clamped.
			void	_FnMathsHBLerp1(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat4> &c,
									const TStridedMemoryView<const CFloat2> &t);
			void	_FnMathsHBLerp2(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CFloat4> &c1,
									const TStridedMemoryView<const CFloat4> &c2, const TStridedMemoryView<const CFloat2> &t);
			void	_FnMathsHBLerp3(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &c1,
									const TStridedMemoryView<const CFloat4> &c2, const TStridedMemoryView<const CFloat4> &c3,
									const TStridedMemoryView<const CFloat2> &t);
			void	_FnMathsHBLerp4(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &c1,
									const TStridedMemoryView<const CFloat4> &c2, const TStridedMemoryView<const CFloat4> &c3,
									const TStridedMemoryView<const CFloat4> &c4, const TStridedMemoryView<const CFloat2> &t);

			// The black-body colour of a temperature in kelvins: on the Planckian
			// locus, through sRGB, negative channels at 0, unit length
			// (temperatures clamped to [963.6841, 80000]).
			void	_FnMathsBlackbody(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const float> &temperature);
			// The polynomial fit, channels clamped to [0, 1], not normalised
			// (temperatures clamped to [956.1565, 15000]).
			void	_FnMathsBlackbodyFast(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const float> &temperature);
			// One lane of each, for the compiler's value ranges.
			CFloat3	BlackbodyAccurate(float temperature);
			CFloat3	BlackbodyFast(float temperature);

			// Hue in turns, saturation and value; alpha is copied. A result
			// stride other than the packed one reports a slow-path notice once
			// per site and converts lane by lane; a float3 form with 16-byte
			// result and colour elements runs the float4 form.
			void	_FnMathsRGB2HSV(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &rgb);
			void	_FnMathsRGBA2HSVA(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &rgba);
			void	_FnMathsHSV2RGB(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &hsv);
			void	_FnMathsHSVA2RGBA(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &hsva);

			//------------------------------------------------------------------
			// Noise: the gradient noise of 1 to 4 dimensions and its gradient,
			// and the shared fast lattice noise (zeros while it does not exist).

			void	_FnMathsNoise1(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &p);
			void	_FnMathsNoise2(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat2> &p);
			void	_FnMathsNoise3(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat3> &p);
			void	_FnMathsNoise4(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat4> &p);
			void	_FnMathsNoiseDerivative1(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &p);
			void	_FnMathsNoiseDerivative2(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CFloat2> &p);
			void	_FnMathsNoiseDerivative3(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &p);
			void	_FnMathsNoiseDerivative4(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &p);
			void	_FnMathsFastNoise1(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &p);
			void	_FnMathsFastNoise2(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat2> &p);
			void	_FnMathsFastNoise3(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat3> &p);
			void	_FnMathsFastNoise4(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat4> &p);

			//------------------------------------------------------------------
			// Integers, as unsigned 32-bit patterns.

			// The low 4, 8 or 32 bits in reverse order.
			void	_FnMathsReverseBits4(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v);
			void	_FnMathsReverseBits8(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v);
			void	_FnMathsReverseBits32(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v);
			// Morton codes: the low 16 bits of x and y interleaved (x in the even
			// bits), the low 10 bits of x, y and z (x in bits 0, 3, ...), and back.
			void	_FnMathsMortonEncode2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt2> &c);
			void	_FnMathsMortonEncode3(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt3> &c);
			void	_FnMathsMortonDecode2(const TStridedMemoryView<CInt2> &result, const TStridedMemoryView<const s32> &code);
			void	_FnMathsMortonDecode3(const TStridedMemoryView<CInt3> &result, const TStridedMemoryView<const s32> &code);
		}
	}
}
