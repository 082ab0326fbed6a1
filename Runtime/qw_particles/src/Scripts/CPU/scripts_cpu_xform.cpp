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
// scales. The components keep the scale out of T, so with a scaled world
// input (translation with scale, or blended frames) they approximate that
// matrix; translation with scale alone always takes the components.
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
#include <emmintrin.h>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace XForm
			{
				// ---- scalar helpers ----

				CFloat4	QuatInverse(const CFloat4 &q)
				{
					const float	n = ((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3];
					return CFloat4(-q[0] / n, -q[1] / n, -q[2] / n, q[3] / n);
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

					bool	EffectIDsServe(const SXFormBatch &batch, u32 resultCount)
					{
						return batch.m_Frames != nullptr && batch.m_EffectIDs.Data() != nullptr && batch.m_EffectIDs.Count() != 0 &&
							   batch.m_EffectIDs.Count() == resultCount;
					}


					// ---- per-run arithmetic, one value in the four lanes of a register
					// (x, y, z, w), in the order of the scalar helpers above ----

					QW_FORCEINLINE __m128	V3(const CFloat3 &v, float w) { return _mm_setr_ps(v[0], v[1], v[2], w); }
					QW_FORCEINLINE __m128	V4(const CFloat4 &v) { return _mm_loadu_ps(v.Data()); }
					template<int I>
					QW_FORCEINLINE __m128	Lane(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(I, I, I, I)); }
					QW_FORCEINLINE __m128	Signs(u32 x, u32 y, u32 z, u32 w) { return _mm_castsi128_ps(_mm_setr_epi32(s32(x), s32(y), s32(z), s32(w))); }
					QW_FORCEINLINE float	Dot4(__m128 a, __m128 b)
					{
						alignas(16) float	p[4];
						_mm_store_ps(p, _mm_mul_ps(a, b));
						return ((p[0] + p[1]) + p[2]) + p[3];
					}
					// a × b over x, y, z (w 0).
					QW_FORCEINLINE __m128	CrossV(__m128 a, __m128 b)
					{
						const __m128	aYZX = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)), bZXY = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
						const __m128	aZXY = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2)), bYZX = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
						return _mm_sub_ps(_mm_mul_ps(aYZX, bZXY), _mm_mul_ps(aZXY, bYZX));
					}
					// a ⊗ b: ((aw b + ax (bw, -bz, by, -bx)) + ay (bz, bw, -bx, -by)) + az (-by, bx, bw, -bz).
					QW_FORCEINLINE __m128	QuatMulV(__m128 a, __m128 b)
					{
						const u32		m = 0x80000000u;
						const __m128	bx = _mm_xor_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3)), Signs(0, m, 0, m));
						const __m128	by = _mm_xor_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 0, 3, 2)), Signs(0, 0, m, m));
						const __m128	bz = _mm_xor_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1)), Signs(m, 0, 0, m));
						return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(Lane<3>(a), b), _mm_mul_ps(Lane<0>(a), bx)), _mm_mul_ps(Lane<1>(a), by)), _mm_mul_ps(Lane<2>(a), bz));
					}
					// The conjugate divided by the squared length (an exact division).
					QW_FORCEINLINE __m128	QuatInverseV(__m128 q)
					{
						const __m128	conj = _mm_xor_ps(q, Signs(0x80000000u, 0x80000000u, 0x80000000u, 0));
						return _mm_div_ps(conj, _mm_set1_ps(Dot4(q, q)));
					}
					// v + w u + q × u, u = 2 (q × v).
					QW_FORCEINLINE __m128	RotateV(__m128 q, __m128 v)
					{
						const __m128	u = _mm_mul_ps(_mm_set1_ps(2.0f), CrossV(q, v));
						return _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(Lane<3>(q), u)), CrossV(q, u));
					}
					QW_FORCEINLINE void	Store3(CFloat3 &out, __m128 v)
					{
						alignas(16) float	f[4];
						_mm_store_ps(f, v);
						out = CFloat3(f[0], f[1], f[2]);
					}

					const __m128	kIdentityV = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
					const __m128	kOnesV = _mm_set1_ps(1.0f);

					// One side of a conversion at one time (scales carry w 1).
					struct SSideFrame
					{
						__m128	m_T;
						__m128	m_Q;
						__m128	m_S;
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

						SSideFrame	Fixed(const SXFormFrames &f) const
						{
							if (!m_World)
								return SSideFrame{ _mm_setzero_ps(), kIdentityV, kOnesV };
							const u32	k = m_Prev ? 0u : 1u;
							return SSideFrame{ V3(f.Matrix(k)[3].xyz(), 0.0f), V4(f.Orientation(k)), V3(f.Scale(k), 1.0f) };
						}

						SSideFrame	Blended(const SXFormFrames &f, u32 particle, float invDt) const
						{
							if (m_Times == nullptr)
								return Fixed(f);
							const float		time = (*m_Times)[m_Times->Stride() == 0 ? 0u : particle];
							const __m128	k = _mm_set1_ps(time * invDt);
							const __m128	tPrev = V3(f.Matrix(0)[3].xyz(), 0.0f), tCur = V3(f.Matrix(1)[3].xyz(), 0.0f);
							const __m128	sPrev = V3(f.Scale(0), 1.0f), sCur = V3(f.Scale(1), 1.0f);
							const __m128	qCur = V4(f.Orientation(1));
							__m128			qPrev = V4(f.Orientation(0));
							// The short arc: a previous orientation on the far side is negated.
							if (Dot4(qPrev, qCur) < 0.0f)
								qPrev = _mm_xor_ps(qPrev, _mm_set1_ps(-0.0f));
							const __m128	b = _mm_add_ps(qCur, _mm_mul_ps(_mm_sub_ps(qPrev, qCur), k));
							return SSideFrame{ _mm_add_ps(tCur, _mm_mul_ps(_mm_sub_ps(tPrev, tCur), k)),
											   _mm_div_ps(b, _mm_set1_ps(std::sqrt(Dot4(b, b)))),
											   _mm_add_ps(sCur, _mm_mul_ps(_mm_sub_ps(sPrev, sCur), k)) };
						}

						const CFloat4x4	&Matrix(const SXFormFrames &f) const { return f.Matrix(m_Prev ? 0 : 1); }
					};

					// The components of one conversion.
					struct SComponents
					{
						__m128	m_T;
						__m128	m_R;
						__m128	m_S;
					};

					// Only what the parts use: the rotation for R and for T beside
					// another part, the scale for S.
					// A local side is the identity, so no product or inverse is formed
					// with it.
					QW_FORCEINLINE SComponents	Compose(const SSideFrame &I, const SSideFrame &O, u32 parts, bool localI, bool localO)
					{
						SComponents	c{ _mm_setzero_ps(), kIdentityV, kOnesV };
						if (parts != Mask_T && parts != Mask_S)
							c.m_R = localI ? O.m_Q : (localO ? QuatInverseV(I.m_Q) : QuatMulV(O.m_Q, QuatInverseV(I.m_Q)));
						if ((parts & Mask_S) != 0)
							c.m_S = localI ? O.m_S : _mm_div_ps(O.m_S, I.m_S);
						if ((parts & Mask_T) != 0)
						{
							if (localI)
								c.m_T = O.m_T;
							else
								c.m_T = parts == Mask_T ? _mm_sub_ps(O.m_T, I.m_T) : _mm_sub_ps(O.m_T, RotateV(c.m_R, I.m_T));
						}
						return c;
					}

					QW_FORCEINLINE __m128	RunRotation(const SXFormFrames &f, u32 mask)
					{
						const u32		in = InputSpace(mask), out = OutputSpace(mask);
						const __m128	qI = V4(f.Orientation(IsPrevSpace(in) ? 0 : 1));
						const __m128	qO = V4(f.Orientation(IsPrevSpace(out) ? 0 : 1));
						if (IsLocalSpace(in))
							return qO;
						if (IsLocalSpace(out))
							return QuatInverseV(qI);
						return QuatMulV(qO, QuatInverseV(qI));
					}

					// The components over [first, end) of their buffers (null: not wanted).
					QW_FORCEINLINE void	StoreRun(const SComponents &c, CFloat3 *T, CFloat4 *R, CFloat3 *S, u32 first, u32 end)
					{
						if (T != nullptr)
						{
							CFloat3	t;
							Store3(t, c.m_T);
							for (u32 i = first; i < end; ++i)
								T[i] = t;
						}
						if (R != nullptr)
						{
							for (u32 i = first; i < end; ++i)
								_mm_storeu_ps(R[i].Data(), c.m_R);
						}
						if (S != nullptr)
						{
							CFloat3	s;
							Store3(s, c.m_S);
							for (u32 i = first; i < end; ++i)
								S[i] = s;
						}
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
					const u32	firstEnd = FirstRunEnd(batch, effectIDs, n);
					const bool	single = firstEnd == n;
					for (u32 i = 0; i < n;)
					{
						const u32		e = i == 0 ? firstEnd : RunEnd(effectIDs, i, n);
						SXFormFrames	f;
						batch.m_Frames->Fetch(effectIDs[i], f);
						const __m128	r = RunRotation(f, mask);
						if (single)
						{
							_mm_storeu_ps(out[0].Data(), r);
							return TStridedMemoryView<CQuaternion>(buffer.Data(), n, 0);
						}
						for (u32 p = i; p < e; ++p)
							_mm_storeu_ps(out[p].Data(), r);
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
						const u32	firstEnd = FirstRunEnd(batch, ids, n);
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
								// A local side is the identity: no product with it.
								const CFloat4x4	m = !I.m_World ? O.Matrix(f) : (!O.m_World ? InverseAffine(I.Matrix(f)) : MatMul(InverseAffine(I.Matrix(f)), O.Matrix(f)));
								if (single)
								{
									M[0] = m;
									break;
								}
								for (u32 p = i; p < e; ++p)
									M[p] = m;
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
								if (!blend)
								{
									const SComponents	c = Compose(I.Fixed(f), O.Fixed(f), parts, !I.m_World, !O.m_World);
									StoreRun(c, pT, pR, pS, single ? 0u : i, single ? 1u : e);
								}
								else
								{
									for (u32 p = i; p < e; ++p)
										StoreRun(Compose(I.Blended(f, p, invDt), O.Blended(f, p, invDt), parts, !I.m_World, !O.m_World), pT, pR, pS, p, p + 1);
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
