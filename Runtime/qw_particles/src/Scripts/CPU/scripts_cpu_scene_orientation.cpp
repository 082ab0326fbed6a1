// The scene's orientation builders and axis-system conversions.
//
// Each orientation kernel is written once over four-lane groups: packed,
// aligned streams feed whole groups, the rest is gathered lane by lane into
// the same kernel, so both paths give the same bits (except the axis test of
// the one-direction form, which is looser lane by lane).
#include "ps_scripts_cpu_scene.h"

#include "scripts_cpu_lanes.h"

#include "ge_coordinate_frame.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				typedef Lanes::SSSE			L;
				typedef L::Float			F;
				// A block holds one row of four lanes for each component, so a register loads four
				// x values at once, then four y and four z.
				typedef Lanes::SBlock<4, 3>	SIn;
				typedef Lanes::SBlock<4, 4>	SOut;

				struct SVec { F x, y, z; };

				QW_FORCEINLINE SVec	Splat3(const CFloat3 &v) { return SVec{ L::Splat(v.x()), L::Splat(v.y()), L::Splat(v.z()) }; }
				QW_FORCEINLINE SVec	Load3(const SIn &b) { return SVec{ L::Load(b.m_C[0]), L::Load(b.m_C[1]), L::Load(b.m_C[2]) }; }
				QW_FORCEINLINE F	Dot(const SVec &a, const SVec &b) { return L::Add(L::Add(L::Mul(a.x, b.x), L::Mul(a.y, b.y)), L::Mul(a.z, b.z)); }
				QW_FORCEINLINE SVec	Cross(const SVec &a, const SVec &b)
				{
					return SVec{ L::Sub(L::Mul(a.y, b.z), L::Mul(a.z, b.y)),
								 L::Sub(L::Mul(a.z, b.x), L::Mul(a.x, b.z)),
								 L::Sub(L::Mul(a.x, b.y), L::Mul(a.y, b.x)) };
				}
				QW_FORCEINLINE SVec	Scale(const SVec &a, F s) { return SVec{ L::Mul(a.x, s), L::Mul(a.y, s), L::Mul(a.z, s) }; }
				QW_FORCEINLINE SVec	Add(const SVec &a, const SVec &b) { return SVec{ L::Add(a.x, b.x), L::Add(a.y, b.y), L::Add(a.z, b.z) }; }
				QW_FORCEINLINE SVec	Sub(const SVec &a, const SVec &b) { return SVec{ L::Sub(a.x, b.x), L::Sub(a.y, b.y), L::Sub(a.z, b.z) }; }
				QW_FORCEINLINE SVec	Select(F m, const SVec &a, const SVec &b) { return SVec{ L::Select(m, a.x, b.x), L::Select(m, a.y, b.y), L::Select(m, a.z, b.z) }; }
				QW_FORCEINLINE SVec	Negate(const SVec &a) { return SVec{ L::Negate(a.x), L::Negate(a.y), L::Negate(a.z) }; }
				// Rounding can push a cosine slightly past 1. Without the clamp, StoreRotation
				// would take the square root of a negative number and produce NaN.
				QW_FORCEINLINE F	Clamp1(F v) { return L::Max(L::Min(v, L::Splat(1.0f)), L::Splat(-1.0f)); }

				// The quaternion of the rotation by the angle of that cosine about the unit axis.
				QW_FORCEINLINE void	StoreRotation(SOut &out, const SVec &axis, F cosine)
				{
					// Uses the half-angle identities sin = sqrt(0.5 - cosine / 2) and cos =
					// sqrt(0.5 + cosine / 2), so no trigonometric call is needed. A cosine of 0
					// gives 0.7071 for both, a quarter turn; -1 gives 1 and 0, a half turn. Both
					// roots are non-negative, so the direction of the turn lies entirely in the
					// axis.
					const F	h = L::Mul(Clamp1(cosine), L::Splat(0.5f));
					const F	s = L::Sqrt(L::Sub(L::Splat(0.5f), h));
					L::Store(out.m_C[0], L::Mul(axis.x, s));
					L::Store(out.m_C[1], L::Mul(axis.y, s));
					L::Store(out.m_C[2], L::Mul(axis.z, s));
					L::Store(out.m_C[3], L::Sqrt(L::Add(L::Splat(0.5f), h)));
				}

				// The rotation turning A onto v (normalised; A for a short v);
				// about B where the two are opposite.
				struct SFromAxis
				{
					// Both must be unit vectors and perpendicular to each other: a half turn about
					// m_B carries m_A onto its opposite only then.
					SVec	m_A, m_B;

					// axisThreshold is compared with the squared sine of the angle between the two
					// directions. At 1e-8 the fallback axis takes over below about 0.006 degrees,
					// at 1e-5 below about 0.18 degrees.
					QW_FORCEINLINE void	Run(const SIn &in, SOut &out, float axisThreshold) const
					{
						SVec	v = Load3(in);
						const F	l = Dot(v, v);
						// Both sides of the select are computed for all lanes. A zero vector
						// yields infinities or NaN in the scaled side, and the mask discards them.
						// The limit is on the squared length, so it means a length of 1e-4.
						v = Select(L::CmpGt(l, L::Splat(1e-8f)), Scale(v, L::Div(L::Splat(1.0f), L::Sqrt(l))), m_A);
						const SVec	c = Cross(m_A, v);
						const F		m = Dot(c, c);
						// The cross product vanishes for equal as well as for opposite directions.
						// For equal ones the cosine is 1 and the sine part 0, so the choice of m_B
						// has no effect; for opposite ones it gives the half turn its axis.
						const SVec	axis = Select(L::CmpGt(m, L::Splat(axisThreshold)), Scale(c, L::Div(L::Splat(1.0f), L::Sqrt(m))), m_B);
						StoreRotation(out, axis, Dot(v, m_A));
					}
				};

				// The rotation turning F onto a and G onto b's part perpendicular
				// to a, as one axis and one angle.
				struct SFromTwoAxes
				{
					// The reference forward axis and the second reference axis, Up or Right. The
					// kernel relies on both being unit length and perpendicular.
					SVec	m_F, m_G;

					// A rotation moves any point at right angles to its axis, so the axis is found
					// as the cross product of the displacements of m_F and m_G. The angle is then
					// measured between m_F and a, seen along that axis. Inputs need not be
					// normalised. Degenerate lanes are resolved with selects, so all four lanes
					// run the same instructions; a zero forward ends as the identity.
					QW_FORCEINLINE void	Run(const SIn &ina, const SIn &inb, SOut &out) const
					{
						const F		zero = L::Splat(0.0f);
						const F		eps = L::Splat(1e-7f);
						const SVec	a = Load3(ina);
						const SVec	b = Load3(inb);
						const F		A = Dot(a, a);
						const F		d = Dot(a, b);
						// The part of b perpendicular to a, scaled by the squared length of a to
						// avoid a division. For a = (2, 0, 0) and b = (1, 3, 0) it is 4b - 2a =
						// (0, 12, 0).
						const SVec	p = Sub(Scale(b, A), Scale(a, d));
						const F		L2 = Dot(p, p);
						const F		len = L::Sqrt(L2);
						const SVec	c1 = Cross(m_F, a);

						// The displacement of the forward axis.
						const SVec	g = Cross(Add(Scale(m_F, L::Sqrt(A)), a), c1);
						const F		g2 = Dot(g, g);
						const F		gSmall = L::CmpLt(g2, eps);
						const F		aBack = L::CmpLt(Dot(a, m_F), zero);
						const F		unchanged = L::AndNot(aBack, gSmall);
						const SVec	zero3{ zero, zero, zero };
						// When a points backwards the bisector vanishes, and the displacement lies
						// along m_F itself. The estimated root is good enough, because the length
						// of P affects just the size of n, which is normalised precisely later.
						const SVec	P = Select(gSmall, Select(aBack, m_F, zero3), Scale(g, L::RSqrtEstimate(g2)));

						// The displacement of the second axis.
						const SVec	e = Cross(m_G, p);
						const SVec	k = Cross(Add(Scale(m_G, len), p), e);
						const F		k2 = Dot(k, k);
						const F		pG = Dot(p, m_G);
						const SVec	Q = Select(L::CmpLt(k2, eps), Select(L::CmpLt(pG, zero), m_G, zero3), Scale(k, L::RSqrtEstimate(k2)));

						// For a quarter turn that takes x to y and y to -x, the displacements are
						// (-1, 1, 0) and (-1, -1, 0), and their cross product lies along z, the
						// axis of that turn.
						const SVec	n = Cross(P, Q);
						const F		n2 = Dot(n, n);
						const F		nOk = L::CmpGe(n2, eps);
						// A pure twist about Forward: the forward is unchanged and n vanishes.
						// Otherwise a vanishing n means the second axis needs no
						// displacement (p along G): the turn is about G itself, for Up
						// and for Right alike (about Up, a Right axis would flip).
						const F		twist = L::AndNot(nOk, unchanged);
						SVec		axis = Select(nOk, Scale(n, L::Div(L::Splat(1.0f), L::Sqrt(n2))), m_G);
						// The cosine describes turns from 0 to 180 degrees only. The axis
						// therefore has to lie on the side of m_F x a, or the result would turn
						// the opposite way.
						axis = Select(L::CmpLt(Dot(axis, c1), zero), Negate(axis), axis);

						// Removes the components along the axis. What is left of m_F and a lies in
						// the plane of rotation, where the angle between them is the angle of the
						// turn.
						const SVec	aF = Sub(m_F, Scale(axis, Dot(m_F, axis)));
						const SVec	aA = Sub(a, Scale(axis, Dot(a, axis)));
						const F		q = L::Mul(Dot(aA, aA), Dot(aF, aF));
						// q is the product of two squared lengths, so a single square root
						// normalises both vectors. When it is nearly 0, m_F or a lies along the
						// axis, no angle can be measured there, and the cosine is set to 1.
						const F		cosine = L::Select(L::CmpLt(q, L::Splat(1e-15f)), L::Splat(1.0f), Clamp1(L::Div(Dot(aA, aF), L::Sqrt(q))));

						// With the forward unchanged, e lies along m_F, and its sign tells which
						// way the second axis turns.
						const SVec	twistAxis = Select(L::CmpLt(Dot(e, m_F), zero), Negate(m_F), m_F);
						// A second direction that is zero or parallel to a leaves p empty. A
						// cosine of 1 then means no twist, in place of 0 / 0.
						const F		twistCos = L::Select(L::CmpLt(len, eps), L::Splat(1.0f), Clamp1(L::Div(pG, len)));

						StoreRotation(out, Select(twist, twistAxis, axis), L::Select(twist, twistCos, cosine));
					}
				};

				inline bool	Aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

				// Threads without a counter record of their own share one: the
				// increments are atomic.
				inline void	Count(u32 &counter) { __atomic_add_fetch(&counter, 1u, __ATOMIC_RELAXED); }

				// laneByLane is the number of lanes left for the general loop. The two alignment
				// counters go up only when the strides would have allowed whole groups.
				inline void	CountSlowPaths(u32 laneByLane, bool groupable, bool inAligned, bool outAligned)
				{
					Profiler::SStats	*counters = Profiler::ThreadCounters();
					if (laneByLane > 3)
						Count(counters->m_Counter0);
					if (groupable && !inAligned)
						Count(counters->m_Counter1);
					if (groupable && !outAligned)
						Count(counters->m_Counter2);
				}

				// Reads the global frame once, so all lanes of a call use the same axes. An empty
				// result or a null input returns before the result is touched.
				void	OrientationFromAxis(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &dir, EAxis reference, EAxis fallback)
				{
					const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
					const SFromAxis			k{ Splat3(CCoordinateFrame::AxisVector(reference, frame)), Splat3(CCoordinateFrame::AxisVector(fallback, frame)) };
					const u32				count = result.Count();
					if (count == 0 || dir.Data() == nullptr)
						return;
					// Tightly packed float3 input and tightly packed quaternion output.
					const bool	groupable = dir.Stride() == 12 && result.Stride() == 16;
					const bool	inAligned = Aligned16(dir.Data());
					const bool	outAligned = Aligned16(result.Data());
					SIn		in;
					SOut	out;
					u32		i = 0;
					if (groupable && inAligned && outAligned)
					{
						// Runs while more than four lanes remain, so one to four are left over: 9
						// lanes make two groups here and leave 1, and 8 lanes make one and leave
						// 4. Those last lanes take the looser threshold below.
						for (; count - i > 4; i += 4)
						{
							in.Gather(dir.Data(), 12, i, 4);
							k.Run(in, out, 1e-8f);
							out.Scatter(result.Data(), 16, i, 4);
						}
					}
					CountSlowPaths(count - i, groupable, inAligned, outAligned);
					for (; i < count; i += 4)
					{
						const u32	n = count - i < 4 ? count - i : 4;
						// A shared direction is gathered from index 0 each time. Only n lanes are
						// scattered, so what the block holds in its other lanes does not reach the
						// result.
						in.Gather(dir.Data(), dir.Stride(), dir.Stride() == 0 ? 0 : i, n);
						k.Run(in, out, 1e-5f);
						out.Scatter(result.Data(), result.Stride(), i, n);
					}
				}

				// side selects Right instead of Up as the axis that b is matched to. The kernel is
				// the same for both.
				void	OrientationFromTwoAxes(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &a,
											   const TStridedMemoryView<const float> &b, bool side)
				{
					const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
					const SFromTwoAxes		k{ Splat3(CCoordinateFrame::AxisVector(Axis_Forward, frame)),
											   Splat3(CCoordinateFrame::AxisVector(side ? Axis_Right : Axis_Up, frame)) };
					const u32	count = result.Count();
					if (count == 0 || a.Data() == nullptr || b.Data() == nullptr)
						return;
					// Each input must be packed or shared, and at least one packed. Two shared
					// inputs go through the general loop, which gives all lanes the same rotation.
					const bool	packedOrOne = (a.Stride() == 12 || b.Stride() == 12) && (a.Stride() == 12 || a.Stride() == 0) && (b.Stride() == 12 || b.Stride() == 0);
					const bool	groupable = result.Stride() == 16 && packedOrOne && count >= 4;
					const bool	aligned = Aligned16(a.Data()) && Aligned16(b.Data()) && Aligned16(result.Data());
					SIn		ina, inb;
					SOut	out;
					u32		i = 0;
					if (groupable && aligned)
					{
						for (; count - i > 4; i += 4)
						{
							ina.Gather(a.Data(), a.Stride(), a.Stride() == 0 ? 0 : i, 4);
							inb.Gather(b.Data(), b.Stride(), b.Stride() == 0 ? 0 : i, 4);
							k.Run(ina, inb, out);
							out.Scatter(result.Data(), 16, i, 4);
						}
					}
					if (count - i > 3)
						Count(Profiler::ThreadCounters()->m_Counter0);
					// Handles the remainder of the grouped path, and the whole stream when
					// strides, alignment or count rule that path out. The kernel takes no
					// threshold, so both loops compute alike.
					for (; i < count; i += 4)
					{
						const u32	n = count - i < 4 ? count - i : 4;
						ina.Gather(a.Data(), a.Stride(), a.Stride() == 0 ? 0 : i, n);
						inb.Gather(b.Data(), b.Stride(), b.Stride() == 0 ? 0 : i, n);
						k.Run(ina, inb, out);
						out.Scatter(result.Data(), result.Stride(), i, n);
					}
				}

				// The unsigned cast folds both limits into one comparison: -1 becomes 4294967295
				// and fails.
				inline bool	ValidFrame(s32 id) { return u32(id) < u32(__MaxCoordinateFrames); }
			}

			void	_FnParticleSceneOrientationFNorm(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &forward)
			{
				// Down is perpendicular to Forward, as the half-turn fallback requires. Right
				// serves Up in the same way below.
				OrientationFromAxis(result, forward, Axis_Forward, Axis_Down);
			}

			void	_FnParticleSceneOrientationUNorm(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &up)
			{
				OrientationFromAxis(result, up, Axis_Up, Axis_Right);
			}

			void	_FnParticleSceneOrientationFUNorm(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &forward,
													  const TStridedMemoryView<const float> &up)
			{
				OrientationFromTwoAxes(result, forward, up, false);
			}

			void	_FnParticleSceneOrientationFSNorm(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &forward,
													  const TStridedMemoryView<const float> &side)
			{
				OrientationFromTwoAxes(result, forward, side, true);
			}

			// An out-of-range frame id on either side is not an error: the vectors are copied
			// through unchanged.
			void	_FnParticleSceneConvertFloat3(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &v, s32 from, s32 to)
			{
				QW_PROFILE_SCOPE("_FnParticleSceneConvert_Impl");
				const bool	valid = ValidFrame(from) && ValidFrame(to);
				for (u32 i = 0; i < result.Count(); ++i)
				{
					const float	*src = &v[v.Stride() == 0 ? 0 : i];
					// The lane is copied before its result is written, so converting a stream onto
					// itself with equal strides works.
					CFloat3		c(src[0], src[1], src[2]);
					if (valid)
						c = CCoordinateFrame::TransposeVector(ECoordinateFrame(from), ECoordinateFrame(to), c, false);
					float	*dst = &result[i];
					dst[0] = c.x();
					dst[1] = c.y();
					dst[2] = c.z();
				}
			}

			// Integer twin of the float conversion, with the same pass-through for an invalid id.
			// It has its own transpose call, so the values do not go through floats here.
			void	_FnParticleSceneConvertInt3(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v, s32 from, s32 to)
			{
				QW_PROFILE_SCOPE("_FnParticleSceneConvert_Impl");
				const bool	valid = ValidFrame(from) && ValidFrame(to);
				for (u32 i = 0; i < result.Count(); ++i)
				{
					const s32	*src = &v[v.Stride() == 0 ? 0 : i];
					CInt3		c(src[0], src[1], src[2]);
					if (valid)
						c = CCoordinateFrame::TransposeInt3(ECoordinateFrame(from), ECoordinateFrame(to), c, false);
					s32	*dst = &result[i];
					dst[0] = c.x();
					dst[1] = c.y();
					dst[2] = c.z();
				}
			}
		}
	}
}
