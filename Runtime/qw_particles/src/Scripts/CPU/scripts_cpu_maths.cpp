// The rotation and orientation functions: rotations about an axis and by a
// quaternion, products, inverses, rotated axes and spherical interpolation.
#include "ps_scripts_cpu_maths.h"
#include "scripts_cpu_maths_lanes.h"

#include "ge_coordinate_frame.h"
#include "kr_profiler_scope.h"
#include "mt_fastmaths_parabolic.h"
#include "mt_fastmaths_trig.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			using namespace SIMD;

			namespace
			{
				// Columns of the rotation matrix of q scaled by k (2 or -2): the
				// 1 - 2 (...) terms are k (0.5 - (...)).
				template<u32 kAxis>
				void	OrientationAxis(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q, bool negate)
				{
					// The sign rides on the scale, so a negated axis costs no extra work. Nothing
					// here normalises q, so the axis has unit length only when q does. A quarter
					// turn about z, q = (0, 0, 0.7071, 0.7071), gives 2 (0.5 - 0.5) = 0, 2 (0 +
					// 0.5) = 1 and 0 for axis 0: x turns into y.
					const Float4	k = Splat(negate ? -2.0f : 2.0f);
					MathsLanes::Run(MathsLanes::Result(result), [k](const Float4 *in, Float4 *out)
					{
						const Float4	x = in[0], y = in[1], z = in[2], w = in[3];
						const Float4	half = Splat(0.5f);
						if constexpr (kAxis == 0)
						{
							out[0] = Mul(k, Sub(half, Add(Mul(y, y), Mul(z, z))));
							out[1] = Mul(k, Add(Mul(x, y), Mul(z, w)));
							out[2] = Mul(k, Sub(Mul(x, z), Mul(y, w)));
						}
						else if constexpr (kAxis == 1)
						{
							// For the same quarter turn about z this column is 2 (0 - 0.5) = -1,
							// 0, 0: y turns into -x.
							out[0] = Mul(k, Sub(Mul(x, y), Mul(z, w)));
							out[1] = Mul(k, Sub(half, Add(Mul(x, x), Mul(z, z))));
							out[2] = Mul(k, Add(Mul(y, z), Mul(x, w)));
						}
						else
						{
							out[0] = Mul(k, Add(Mul(x, z), Mul(y, w)));
							out[1] = Mul(k, Sub(Mul(y, z), Mul(x, w)));
							out[2] = Mul(k, Sub(half, Add(Mul(x, x), Mul(y, y))));
						}
					}, MathsLanes::Arg(q));
				}

				// The frame's signed entry for side (0), up (1) or depth (2) picks
				// the axis and whether it is negated.
				void	FrameAxis(u32 which, const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q)
				{
					const s32	*mapping = CCoordinateFrame::AxisMapping(CCoordinateFrame::GlobalFrame());
					// The entries count axes from 1, so that a sign can mark x as negated too,
					// which a 0 could not. Any size other than 2 or 3 falls to x in the switch.
					const s32	e = mapping[which];
					const bool	negate = e < 0;
					switch (negate ? -e : e)
					{
					case 2:		_FnMathsOrientationAxisY(result, q, negate); break;
					case 3:		_FnMathsOrientationAxisZ(result, q, negate); break;
					default:	_FnMathsOrientationAxisX(result, q, negate); break;
					}
				}
			}

			// Rodrigues' formula: v cos + (k x v) sin + k (k . v)(1 - cos). It is a pure rotation
			// only for a unit axis k, and the axis is used as given, without normalising.
			void	_FnMathsRotateAxisAngle(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &v,
											const TStridedMemoryView<const CFloat3> &axis, const TStridedMemoryView<const float> &angle)
			{
				QW_PROFILE_SCOPE("_FnMathsRotateAxisAngle");
				// Left-handed frames turn the other way for the same angle.
				const Float4	flip = CCoordinateFrame::IsAxisPositive(CCoordinateFrame::GlobalFrame()) != 0 ? SplatBits(0u) : SplatBits(0x80000000u);
				MathsLanes::Run(MathsLanes::Result(result), [flip](const Float4 *in, Float4 *out)
				{
					// The registers follow the order of the Arg calls below: v in 0 to 2, the axis
					// in 3 to 5, the angle in 6. Reordering those calls means changing these
					// offsets.
					const Float4	*vv = in, *k = in + 3;
					Float4			s, c;
					// Flipping the sign bit of the angle negates the sine and leaves the cosine
					// alone, which is the same turn the other way.
					FastMaths::SinCos(s, c, Xor(in[6], flip));
					const Float4	d = Add(Add(Mul(k[0], vv[0]), Mul(k[1], vv[1])), Mul(k[2], vv[2]));
					const Float4	f = Mul(d, Sub(Splat(1.0f), c));
					Float4			kv[3];
					MathsLanes::Cross(k, vv, kv);
					// With v = (1, 0, 0), k = (0, 0, 1) and a quarter turn, c and f are about 0
					// and s about 1, so k x v = (0, 1, 0) is what remains.
					for (u32 i = 0; i < 3; ++i)
						out[i] = Add(Add(Mul(vv[i], c), Mul(kv[i], s)), Mul(k[i], f));
				}, MathsLanes::Arg(v), MathsLanes::Arg(axis), MathsLanes::Arg(angle));
			}

			// Expands q v q^-1 for a unit q = (u, w) into two cross products: t = 2 (u x v), then
			// v + w t + u x t. This avoids building a matrix. A q that is not of unit length does
			// not give a pure rotation.
			void	_FnMathsRotateOrientation(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &v,
											  const TStridedMemoryView<const CFloat4> &q)
			{
				QW_PROFILE_SCOPE("_FnMathsRotateOrientation");
				MathsLanes::Run(MathsLanes::Result(result), [](const Float4 *in, Float4 *out)
				{
					const Float4	*vv = in, *u = in + 3;
					const Float4	w = in[6];
					Float4			t[3], ut[3];
					MathsLanes::Cross(u, vv, t);
					for (u32 i = 0; i < 3; ++i)
						t[i] = Add(t[i], t[i]);
					MathsLanes::Cross(u, t, ut);
					for (u32 i = 0; i < 3; ++i)
						out[i] = Add(Add(vv[i], Mul(w, t[i])), ut[i]);
				}, MathsLanes::Arg(v), MathsLanes::Arg(q));
			}

			// The Hamilton product q1 q2. Its order matters: rotating by the result through
			// _FnMathsRotateOrientation turns by q2 first and by q1 second.
			void	_FnMathsOrientationMult(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &q1,
											const TStridedMemoryView<const CFloat4> &q2)
			{
				QW_PROFILE_SCOPE("_FnMathsOrientationMult");
				MathsLanes::Run(MathsLanes::Result(result), [](const Float4 *in, Float4 *out)
				{
					const Float4	x1 = in[0], y1 = in[1], z1 = in[2], w1 = in[3];
					const Float4	x2 = in[4], y2 = in[5], z2 = in[6], w2 = in[7];
					out[0] = Sub(Add(Add(Mul(w1, x2), Mul(x1, w2)), Mul(y1, z2)), Mul(z1, y2));
					out[1] = Add(Add(Sub(Mul(w1, y2), Mul(x1, z2)), Mul(y1, w2)), Mul(z1, x2));
					out[2] = Add(Sub(Add(Mul(w1, z2), Mul(x1, y2)), Mul(y1, x2)), Mul(z1, w2));
					out[3] = Sub(Sub(Sub(Mul(w1, w2), Mul(x1, x2)), Mul(y1, y2)), Mul(z1, z2));
				}, MathsLanes::Arg(q1), MathsLanes::Arg(q2));
			}

			// The conjugate over the squared norm. For q = (0, 0, 0, 2) the norm term is 4 and w
			// becomes 0.5, so that q times its inverse is the identity. An all-zero q divides zero
			// by zero and gives NaN.
			void	_FnMathsOrientationInvert(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &q)
			{
				QW_PROFILE_SCOPE("_FnMathsOrientationInvert");
				MathsLanes::Run(MathsLanes::Result(result), [](const Float4 *in, Float4 *out)
				{
					// The squared norm, not the norm: the inverse of a non-unit q.
					const Float4	n = Add(Add(Add(Mul(in[0], in[0]), Mul(in[1], in[1])), Mul(in[2], in[2])), Mul(in[3], in[3]));
					for (u32 i = 0; i < 3; ++i)
						out[i] = Div(Negate(in[i]), n);
					out[3] = Div(in[3], n);
				}, MathsLanes::Arg(q));
			}

			void	_FnMathsOrientationAxisX(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q, bool negate)
			{
				QW_PROFILE_SCOPE("_FnMathsOrientationAxisX");
				OrientationAxis<0>(result, q, negate);
			}

			void	_FnMathsOrientationAxisY(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q, bool negate)
			{
				QW_PROFILE_SCOPE("_FnMathsOrientationAxisY");
				OrientationAxis<1>(result, q, negate);
			}

			void	_FnMathsOrientationAxisZ(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q, bool negate)
			{
				QW_PROFILE_SCOPE("_FnMathsOrientationAxisZ");
				OrientationAxis<2>(result, q, negate);
			}

			// These three follow the global coordinate frame, read again on each call, while the
			// X, Y and Z forms return fixed columns of the rotation.
			void	_FnMathsOrientationAxisSide(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q) { FrameAxis(0, result, q); }
			void	_FnMathsOrientationAxisUp(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q) { FrameAxis(1, result, q); }
			void	_FnMathsOrientationAxisForward(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &q) { FrameAxis(2, result, q); }

			// Weights the two quaternions by sin((1 - t) theta) / sin(theta) and sin(t theta) /
			// sin(theta). Both inputs are taken to be of unit length, since the dot product is
			// used directly as a cosine.
			void	_FnMathsOrientationSLerp(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &q1,
											 const TStridedMemoryView<const CFloat4> &q2, const TStridedMemoryView<const float> &t)
			{
				QW_PROFILE_SCOPE("_FnMathsOrientationSLerp");
				MathsLanes::Run(MathsLanes::Result(result), [](const Float4 *in, Float4 *out)
				{
					const Float4	*a = in, *b = in + 4;
					const Float4	tt = in[8];
					const Float4	one = Splat(1.0f);
					const Float4	d = Add(Add(Add(Mul(a[0], b[0]), Mul(a[1], b[1])), Mul(a[2], b[2])), Mul(a[3], b[3]));
					// q and -q are the same rotation, so when the dot product is negative the
					// first input is negated to take the shorter arc.
					const Float4	s = Or(SignBits(d), one);		// -1 when the sign bit is set
					// Rounding can lift the dot product of unit quaternions just above 1, which
					// would put the arc cosine out of its domain and make the square root below
					// NaN.
					const Float4	u = Min(Abs(d), one);
					const Float4	theta = FastMaths::FastAcos(u);
					// 1 - cos^2, the squared sine of theta.
					const Float4	rest = Sub(one, Mul(u, u));
					const Float4	k = Div(one, Sqrt(rest));
					const Float4	oneMinusT = Sub(one, tt);
					Float4			wa = Mul(Mul(s, FastMaths::FastSin(Mul(oneMinusT, theta))), k);
					Float4			wb = Mul(FastMaths::FastSin(Mul(tt, theta)), k);
					// Equal or opposite orientations: theta is 0 and k infinite, the
					// weights tend to (1 - t) s and t.
					const Float4	limit = CmpLe(rest, Splat(0.0f));
					// Lanes cannot branch, so both forms are computed and the unusable one is
					// dropped here. The sign s goes on the first weight alone, so t = 1 gives q2
					// itself and t = 0 gives q1 or -q1.
					wa = Select(limit, Mul(oneMinusT, s), wa);
					wb = Select(limit, tt, wb);
					for (u32 i = 0; i < 4; ++i)
						out[i] = Add(Mul(wa, a[i]), Mul(wb, b[i]));
				}, MathsLanes::Arg(q1), MathsLanes::Arg(q2), MathsLanes::Arg(t));
			}
		}
	}
}
