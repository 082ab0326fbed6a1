// Conversions of float3 values and orientations between world and local
// space, and their derivative with respect to the value.
//
// A conversion takes the value to local coordinates with the inverse of the
// emitter frame at the input's time, then to the output space with the frame
// at the output's time. It is computed as components applied in the order
// scale, rotation, translation: S = s_O / s_I, R = q_O ⊗ q_I⁻¹ and
// T = t_O - R(t_I) (t_O - t_I for a translation alone), a local side being
// the identity. A full transform with scale whose frames need no blending is
// one composite matrix M_I⁻¹ · M_O instead, exact for rotated, non-uniform
// scales.
//
// Frames are read once per run of particles of one effect instance. When the
// time windows say every particle spans the whole update the components are
// those of the run, written once per run (once for the batch, as a stride-0
// view, when the batch is one run); otherwise the frames are blended per
// particle at its window's times.
#include "scripts_cpu_xform.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include <cmath>
#include <xmmintrin.h>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace XForm
			{
				// ---- scalar helpers ----

				CFloat4	QuatMul(const CFloat4 &a, const CFloat4 &b)
				{
					return CFloat4(((a[3] * b[0] + a[0] * b[3]) + a[1] * b[2]) - a[2] * b[1],
								   ((a[3] * b[1] - a[0] * b[2]) + a[1] * b[3]) + a[2] * b[0],
								   ((a[3] * b[2] + a[0] * b[1]) - a[1] * b[0]) + a[2] * b[3],
								   ((a[3] * b[3] - a[0] * b[0]) - a[1] * b[1]) - a[2] * b[2]);
				}

				CFloat4	QuatInverse(const CFloat4 &q)
				{
					const float	n = ((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3];
					return CFloat4(-q[0] / n, -q[1] / n, -q[2] / n, q[3] / n);
				}

				CFloat3	QuatRotate(const CFloat4 &q, const CFloat3 &v)
				{
					const CFloat3	c(q[1] * v[2] - q[2] * v[1], q[2] * v[0] - q[0] * v[2], q[0] * v[1] - q[1] * v[0]);
					const CFloat3	u(2.0f * c[0], 2.0f * c[1], 2.0f * c[2]);
					const CFloat3	d(q[1] * u[2] - q[2] * u[1], q[2] * u[0] - q[0] * u[2], q[0] * u[1] - q[1] * u[0]);
					return CFloat3((v[0] + q[3] * u[0]) + d[0], (v[1] + q[3] * u[1]) + d[1], (v[2] + q[3] * u[2]) + d[2]);
				}

				CFloat3x3	Inverse3x3(const CFloat4x4 &m)
				{
					const CFloat3	a = m[0].xyz(), b = m[1].xyz(), c = m[2].xyz();
					const CFloat3	bc = Cross(b, c), ca = Cross(c, a), ab = Cross(a, b);
					const float		det = Dot(a, bc);
					// The estimate and one Newton-Raphson step: r (2 - det r).
					const float		r0 = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(det)));
					const float		r = r0 * (2.0f - det * r0);
					CFloat3x3		out;
					for (u32 row = 0; row < 3; ++row)
						out[row] = CFloat3(bc[row] * r, ca[row] * r, ab[row] * r);
					return out;
				}

				CFloat4x4	InverseAffine(const CFloat4x4 &m)
				{
					const CFloat3x3	a = Inverse3x3(m);
					const CFloat3	t = m[3].xyz();
					const CFloat3	ta = (a[0] * t[0] + a[1] * t[1]) + a[2] * t[2];
					CFloat4x4		out;
					for (u32 row = 0; row < 3; ++row)
						out[row] = CFloat4(a[row], 0.0f);
					out[3] = CFloat4(-ta[0], -ta[1], -ta[2], 1.0f);
					return out;
				}

				CFloat4x4	MatMul(const CFloat4x4 &a, const CFloat4x4 &b)
				{
					CFloat4x4	out;
					for (u32 row = 0; row < 4; ++row)
						out[row] = ((b[0] * a[row][0] + b[1] * a[row][1]) + b[2] * a[row][2]) + b[3] * a[row][3];
					return out;
				}

				const CFloat4x4	SXFormFrames::kIdentityMatrix = CFloat4x4::Identity();
				const CFloat4	SXFormFrames::kIdentityQuat = CFloat4(0.0f, 0.0f, 0.0f, 1.0f);
				const CFloat3	SXFormFrames::kUnitScale = CFloat3(1.0f);
				const CFloat3	SXFormFrames::kZero3 = CFloat3(0.0f);

				// ---- scratch ----

				bool	CScratchBlock::Alloc(IXFormScratch *scratch, u32 size)
				{
					if (m_Data != nullptr || scratch == nullptr || size == 0)
						return false;
					m_Scratch = scratch;
					m_Data = m_Scratch->Alloc(size, m_Handle);
					return m_Data != nullptr;
				}

				CScratchBlock::~CScratchBlock()
				{
					if (m_Data != nullptr)
						m_Scratch->Release(m_Handle);
				}

				namespace
				{
					const CFloat4	kIdentityQ(0.0f, 0.0f, 0.0f, 1.0f);

					bool	EffectIDsServe(const SXFormBatch &batch, u32 resultCount)
					{
						return batch.m_Frames != nullptr && batch.m_EffectIDs.Data() != nullptr && batch.m_EffectIDs.Count() != 0 &&
							   batch.m_EffectIDs.Count() == resultCount;
					}


					template<typename T>
					inline void	FillRun(T *data, u32 first, u32 end, const T &v)
					{
						for (u32 i = first; i < end; ++i)
							data[i] = v;
					}

					// One side of a conversion at one time.
					struct SSideFrame
					{
						CFloat3	m_T;
						CFloat4	m_Q = kIdentityQ;
						CFloat3	m_S = CFloat3(1.0f);
					};

					// How a side is evaluated: a local side is the identity; a world
					// side reads the previous or the current frame, or, with per-particle
					// blending, its time window view.
					struct SSide
					{
						bool							m_World = false;
						bool							m_Prev = false;
						// Blending per particle reads this view (null: the side's fixed frame).
						const TStridedMemoryView<const float>	*m_Times = nullptr;

						void	Setup(u32 space, const SXFormBatch &batch, u32 n)
						{
							m_World = !IsLocalSpace(space);
							m_Prev = IsPrevSpace(space);
							m_Times = nullptr;
							if (!m_World)
								return;
							const TStridedMemoryView<const float>	&t = m_Prev ? batch.m_TimeWindowStart : batch.m_TimeWindowEnd;
							// A view that cannot serve every particle is not read.
							if (t.Data() == nullptr || t.Count() == 0 || (t.Stride() != 0 && t.Count() < n))
								return;
							m_Times = &t;
						}

						// The view differs from the whole update (start dt, end 0).
						bool	NeedsBlending(float dt) const
						{
							if (m_Times == nullptr)
								return false;
							return m_Times->Stride() != 0 || (*m_Times)[0] != (m_Prev ? dt : 0.0f);
						}

						void	Fixed(const SXFormFrames &f, SSideFrame &out) const
						{
							// Member by member: a whole-struct reset followed by partial
							// writes stalls the loads that follow.
							if (!m_World)
							{
								out.m_T = CFloat3(0.0f);
								out.m_Q = kIdentityQ;
								out.m_S = CFloat3(1.0f);
								return;
							}
							const u32	k = m_Prev ? 0u : 1u;
							const CFloat4	&row3 = f.Matrix(k)[3];
							out.m_T = CFloat3(row3[0], row3[1], row3[2]);
							out.m_Q = f.Orientation(k);
							out.m_S = f.Scale(k);
						}

						void	Blended(const SXFormFrames &f, u32 particle, float invDt, SSideFrame &out) const
						{
							if (m_Times == nullptr)
							{
								Fixed(f, out);
								return;
							}
							const float	time = (*m_Times)[m_Times->Stride() == 0 ? 0u : particle];
							const float	k = time * invDt;
							const CFloat3	tPrev = f.Matrix(0)[3].xyz(), tCur = f.Matrix(1)[3].xyz();
							out.m_T = tCur + (tPrev - tCur) * k;
							out.m_S = f.Scale(1) + (f.Scale(0) - f.Scale(1)) * k;
							const CFloat4	&qCur = f.Orientation(1);
							CFloat4			qPrev = f.Orientation(0);
							if (Dot(qPrev, qCur) < 0.0f)
								qPrev = -qPrev;
							const CFloat4	b = qCur + (qPrev - qCur) * k;
							const float		len = std::sqrt(Dot(b, b));
							out.m_Q = CFloat4(b[0] / len, b[1] / len, b[2] / len, b[3] / len);
						}

						const CFloat4x4	&Matrix(const SXFormFrames &f) const { return f.Matrix(m_Prev ? 0 : 1); }
					};

					// The components of one conversion.
					struct SComponents
					{
						CFloat3	m_T;
						CFloat4	m_R = kIdentityQ;
						CFloat3	m_S = CFloat3(1.0f);
					};

					// Only what the parts use: the rotation for R and for T beside
					// another part, the scale for S.
					inline void	Compose(const SSideFrame &I, const SSideFrame &O, u32 parts, SComponents &out)
					{
						if (parts != Mask_T && parts != Mask_S)
							out.m_R = QuatMul(O.m_Q, QuatInverse(I.m_Q));
						if ((parts & Mask_S) != 0)
							out.m_S = CFloat3(O.m_S[0] / I.m_S[0], O.m_S[1] / I.m_S[1], O.m_S[2] / I.m_S[2]);
						if ((parts & Mask_T) != 0)
							out.m_T = parts == Mask_T ? O.m_T - I.m_T : O.m_T - QuatRotate(out.m_R, I.m_T);
					}

					inline CFloat4	RunRotation(const SXFormFrames &f, u32 mask)
					{
						const u32		in = InputSpace(mask), out = OutputSpace(mask);
						const CFloat4	&qI = f.Orientation(IsPrevSpace(in) ? 0 : 1);
						const CFloat4	&qO = f.Orientation(IsPrevSpace(out) ? 0 : 1);
						if (IsLocalSpace(in))
							return qO;
						if (IsLocalSpace(out))
							return QuatInverse(qI);
						return QuatMul(qO, QuatInverse(qI));
					}


					void	Copy3(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value)
					{
						CopyThrough(result.Data(), result.Count(), result.Stride(), value.Data(), value.Count(), value.Stride(), 12);
					}

					void	Copy4(const TStridedMemoryView<CQuaternion> &result, const TStridedMemoryView<const CQuaternion> &value)
					{
						CopyThrough(result.Data(), result.Count(), result.Stride(), value.Data(), value.Count(), value.Stride(), 16);
					}

					// Payload streams for the local-to-world conversions of particles
					// spawned by an event; false when none applies.
					bool	PayloadApplies(const SXFormBatch &batch, u32 mask)
					{
						return IsLocalSpace(InputSpace(mask)) && !IsLocalSpace(OutputSpace(mask)) && (mask & Mask_NoPayload) == 0 && batch.m_HasPayloadView;
					}
				}

				TStridedMemoryView<CQuaternion>	BuildRotations(const SXFormBatch &batch, const TStridedMemoryView<CQuaternion> &buffer,
															   const TStridedMemoryView<const u32> &effectIDs, u32 mask)
				{
					const u32	n = effectIDs.Count() < buffer.Count() ? effectIDs.Count() : buffer.Count();
					if (n == 0 || buffer.Data() == nullptr || batch.m_Frames == nullptr)
						return TStridedMemoryView<CQuaternion>();
					CFloat4		*out = reinterpret_cast<CFloat4*>(buffer.Data());
					const u32	firstEnd = RunEnd(effectIDs, 0, n);
					const bool	single = firstEnd == n;
					for (u32 i = 0; i < n;)
					{
						const u32		e = i == 0 ? firstEnd : RunEnd(effectIDs, i, n);
						SXFormFrames	f;
						batch.m_Frames->Fetch(effectIDs[i], f);
						const CFloat4	r = RunRotation(f, mask);
						if (single)
						{
							out[0] = r;
							return TStridedMemoryView<CQuaternion>(buffer.Data(), n, 0);
						}
						FillRun(out, i, e, r);
						i = e;
					}
					return TStridedMemoryView<CQuaternion>(buffer.Data(), n, sizeof(CQuaternion));
				}

				void	XFormFloat3(const SXFormBatch &batch, const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value, u32 mask)
				{
					QW_PROFILE_SCOPE("_FnXForm_Float3_Masked");
					if (IsIdentityConversion(mask))
					{
						Copy3(result, value);
						return;
					}
					const u32	n = ProcessedCount(result.Count(), result.Stride(), value.Count(), value.Stride());
					u32			parts = mask & Mask_Parts;

					if (PayloadApplies(batch, mask))
					{
						const bool	positions = batch.m_PayloadPositions.m_Data != nullptr;
						const bool	orientations = batch.m_PayloadOrientations.m_Data != nullptr;
						if (positions || orientations)
						{
							// The payload's frame replaces the emitter's, without scale
							// and whatever the time windows.
							parts &= ~Mask_S;
							if (!positions)
								parts &= ~Mask_T;
							if (!orientations)
								parts &= ~Mask_R;
							const TStridedMemoryView<const CFloat3>	T(reinterpret_cast<const CFloat3*>(batch.m_PayloadPositions.m_Data), n, batch.m_PayloadPositions.m_Stride);
							const TStridedMemoryView<const CFloat4>	R(reinterpret_cast<const CFloat4*>(batch.m_PayloadOrientations.m_Data), n, batch.m_PayloadOrientations.m_Stride);
							QW_PROFILE_SCOPE("_FnXform_TQS");
							if (parts == 0 || n == 0)
								Copy3(result, value);
							else
								ApplyTQS(result, value, T, R, TStridedMemoryView<const CFloat3>(), parts);
							return;
						}
					}

					TStridedMemoryView<const CFloat3>	T, S;
					TStridedMemoryView<const CFloat4>	R;
					CScratchBlock	bufT, bufR, bufS;
					if (parts != 0 && n != 0 && EffectIDsServe(batch, result.Count()))
					{
						QW_PROFILE_SCOPE("_FnXForm_Float3_Masked: Fetch");
						const TStridedMemoryView<const u32>	&ids = batch.m_EffectIDs;
						SSide	I, O;
						I.Setup(InputSpace(mask), batch, n);
						O.Setup(OutputSpace(mask), batch, n);
						const bool	blend = I.NeedsBlending(batch.m_Dt) || O.NeedsBlending(batch.m_Dt);
						const float	invDt = batch.m_Dt > 1e-12f ? 1.0f / batch.m_Dt : 0.0f;
						const u32	firstEnd = RunEnd(ids, 0, n);
						const bool	single = !blend && firstEnd == n;
						const u32	elems = single ? 1u : n;

						if (parts == (Mask_T | Mask_R | Mask_S) && !blend)
						{
							// One composite matrix per run.
							CScratchBlock	bufM(batch.m_Scratch, elems * u32(sizeof(CFloat4x4)));
							if (!bufM.Valid())
							{
								Copy3(result, value);
								return;
							}
							CFloat4x4	*M = bufM.As<CFloat4x4>();
							for (u32 i = 0; i < n;)
							{
								const u32		e = i == 0 ? firstEnd : RunEnd(ids, i, n);
								SXFormFrames	f;
								batch.m_Frames->Fetch(ids[i], f);
								const CFloat4x4	mI = I.m_World ? InverseAffine(I.Matrix(f)) : CFloat4x4::Identity();
								const CFloat4x4	mO = O.m_World ? O.Matrix(f) : CFloat4x4::Identity();
								const CFloat4x4	m = MatMul(mI, mO);
								if (single)
								{
									M[0] = m;
									break;
								}
								FillRun(M, i, e, m);
								i = e;
							}
							if (!_FnXform_X(result, value, TStridedMemoryView<const CFloat4x4>(M, n, single ? 0u : u32(sizeof(CFloat4x4))), parts))
								Copy3(result, value);
							return;
						}

						if (parts == Mask_R && !blend)
						{
							if (bufR.Alloc(batch.m_Scratch, n * u32(sizeof(CFloat4))))
							{
								const TStridedMemoryView<CQuaternion>	r = BuildRotations(batch, TStridedMemoryView<CQuaternion>(bufR.As<CQuaternion>(), n), ids, mask);
								R = TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(r.Data()), r.Count(), r.Stride());
							}
						}
						else
						{
							const bool	needT = (parts & Mask_T) != 0;
							const bool	needR = (parts & Mask_R) != 0;
							const bool	needS = (parts & Mask_S) != 0;
							if (needT)
								bufT.Alloc(batch.m_Scratch, elems * 12u);
							if (needR)
								bufR.Alloc(batch.m_Scratch, elems * 16u);
							if (needS)
								bufS.Alloc(batch.m_Scratch, elems * 12u);
							CFloat3	*pT = bufT.As<CFloat3>();
							CFloat4	*pR = bufR.As<CFloat4>();
							CFloat3	*pS = bufS.As<CFloat3>();
							for (u32 i = 0; i < n;)
							{
								const u32		e = i == 0 ? firstEnd : RunEnd(ids, i, n);
								SXFormFrames	f;
								batch.m_Frames->Fetch(ids[i], f);
								SSideFrame		fi, fo;
								SComponents		c;
								if (!blend)
								{
									I.Fixed(f, fi);
									O.Fixed(f, fo);
									Compose(fi, fo, parts, c);
									const u32	a = single ? 0u : i, b = single ? 1u : e;
									if (pT != nullptr)
										FillRun(pT, a, b, c.m_T);
									if (pR != nullptr)
										FillRun(pR, a, b, c.m_R);
									if (pS != nullptr)
										FillRun(pS, a, b, c.m_S);
								}
								else
								{
									for (u32 p = i; p < e; ++p)
									{
										I.Blended(f, p, invDt, fi);
										O.Blended(f, p, invDt, fo);
										Compose(fi, fo, parts, c);
										if (pT != nullptr)
											pT[p] = c.m_T;
										if (pR != nullptr)
											pR[p] = c.m_R;
										if (pS != nullptr)
											pS[p] = c.m_S;
									}
								}
								if (single)
									break;
								i = e;
							}
							const u32	stride3 = single ? 0u : 12u;
							const u32	stride4 = single ? 0u : 16u;
							T = TStridedMemoryView<const CFloat3>(pT, n, stride3);
							R = TStridedMemoryView<const CFloat4>(pR, n, stride4);
							S = TStridedMemoryView<const CFloat3>(pS, n, stride3);
						}
					}

					QW_PROFILE_SCOPE("_FnXform_TQS");
					if (T.Empty())
						parts &= ~Mask_T;
					if (R.Empty())
						parts &= ~Mask_R;
					if (S.Empty())
						parts &= ~Mask_S;
					if (parts == 0)
						Copy3(result, value);
					else
						ApplyTQS(result, value, T, R, S, parts);
				}

				void	XFormOrientation(const SXFormBatch &batch, const TStridedMemoryView<CQuaternion> &result, const TStridedMemoryView<const CQuaternion> &value, u32 mask)
				{
					QW_PROFILE_SCOPE("_FnXForm_Orientation_Masked");
					if (IsIdentityConversion(mask))
					{
						Copy4(result, value);
						return;
					}
					const u32	n = ProcessedCount(result.Count(), result.Stride(), value.Count(), value.Stride());
					if (n == 0)
						return;
					if (PayloadApplies(batch, mask) && batch.m_PayloadOrientations.m_Data != nullptr)
					{
						const TStridedMemoryView<const CFloat4>	R(reinterpret_cast<const CFloat4*>(batch.m_PayloadOrientations.m_Data), n, batch.m_PayloadOrientations.m_Stride);
						ApplyRotationToQuats(result, value, R);
						return;
					}
					if (EffectIDsServe(batch, result.Count()))
					{
						CScratchBlock	buf(batch.m_Scratch, n * u32(sizeof(CQuaternion)));
						if (buf.Valid())
						{
							const TStridedMemoryView<CQuaternion>	r = BuildRotations(batch, TStridedMemoryView<CQuaternion>(buf.As<CQuaternion>(), n), batch.m_EffectIDs, mask);
							if (!r.Empty())
							{
								ApplyRotationToQuats(result, value, TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(r.Data()), r.Count(), r.Stride()));
								return;
							}
						}
					}
					Copy4(result, value);
				}
			}

			bool	_FnXform_X(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
							   const TStridedMemoryView<const CFloat4x4> &matrices, u32 mode)
			{
				QW_PROFILE_SCOPE("_FnXform_X");
				return XForm::ApplyMatrices(result, value, matrices, mode);
			}

			void	_FndXFormdx_Float3_Masked(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
											  s32 mask, CParticleEvaluationContext *context)
			{
				CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Un-optimized xform call");
				_FnXForm_Float3_Masked(result, value, s32(u32(mask) & ~u32(XForm::Mask_T)), context);
			}
		}
	}
}
