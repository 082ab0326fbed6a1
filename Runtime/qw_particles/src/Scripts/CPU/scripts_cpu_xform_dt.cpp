// The rate of change over time of a converted position: d/dt of the
// local-to-world or world-to-local transform of each particle's effect
// instance, applied to the value.
//
// The derivative spans the whole update, from the previous frame to the
// current one, so the Prev bits of the spaces play no part. It is a matrix D
// per run of one instance: rows 0-2 the finite difference of the linear part
// over the time step, row 3 the translation rate (the instance's velocity,
// taken into the local frame for world to local, where it is subtracted).
#include "scripts_cpu_xform.h"

#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace XForm
			{
				namespace
				{

					CFloat4x4	RotationMatrix(const CFloat4 &q)
					{
						return CFloat4x4::FromRotationTranslation(CQuaternion(q[0], q[1], q[2], q[3]), CFloat4(0.0f));
					}

					// (a - b) · k over rows 0-2, row 3 zero.
					CFloat4x4	LinearRate(const CFloat4x4 &a, const CFloat4x4 &b, float k)
					{
						CFloat4x4	d(0.0f);
						for (u32 row = 0; row < 3; ++row)
							d[row] = (a[row] - b[row]) * k;
						return d;
					}

					CFloat4x4	Inverse3x3As4x4(const CFloat4x4 &m)
					{
						const CFloat3x3	a = Inverse3x3(m);
						CFloat4x4		out(0.0f);
						for (u32 row = 0; row < 3; ++row)
							out[row] = CFloat4(a[row], 0.0f);
						return out;
					}

					// The derivative matrix of one instance for the parts of the mask.
					CFloat4x4	DerivativeMatrix(const SXFormFrames &f, u32 parts, bool localToWorld, float invDt)
					{
						const CFloat3	&v = f.Velocity();
						CFloat4x4		d;
						if ((parts & Mask_S) == 0)
						{
							const CFloat4	&qCur = f.Orientation(1);
							const CFloat4	&qPrev = f.Orientation(0);
							if (localToWorld)
								d = LinearRate(RotationMatrix(qCur), RotationMatrix(qPrev), invDt);
							else
								d = LinearRate(RotationMatrix(QuatInverse(qCur)), RotationMatrix(QuatInverse(qPrev)), invDt);
							if (parts != Mask_R)
							{
								if (localToWorld)
									d[3] = CFloat4(v, 0.0f);
								else
								{
									const CFloat4	qi = QuatInverse(qCur);
									const CFloat3	lv = CQuaternion::Rotate(CQuaternion(qi[0], qi[1], qi[2], qi[3]), v);
									d[3] = CFloat4(-lv, 0.0f);
								}
							}
							return d;
						}
						if (localToWorld)
						{
							d = LinearRate(f.Matrix(1), f.Matrix(0), invDt);
							d[3] = CFloat4(v, 0.0f);
							return d;
						}
						const CFloat4x4	aCur = Inverse3x3As4x4(f.Matrix(1));
						d = LinearRate(aCur, Inverse3x3As4x4(f.Matrix(0)), invDt);
						// The instance's velocity taken into the local frame, subtracted
						// as for the unscaled cases.
						const CFloat4	lv = (aCur[0] * v[0] + aCur[1] * v[1]) + aCur[2] * v[2];
						d[3] = CFloat4(-lv[0], -lv[1], -lv[2], 0.0f);
						return d;
					}

					// The velocity (or its negation) over a run, four elements at a
					// time where the result is packed.
					void	FillVelocity(const TStridedMemoryView<CFloat3> &result, u32 first, u32 end, const CFloat3 &v)
					{
						if (result.Stride() == sizeof(CFloat3))
						{
							CFloat3	*out = result.Data();
							const CFloat3	four[4] = { v, v, v, v };
							u32	i = first;
							for (; i + 4 <= end; i += 4)
								memcpy(static_cast<void*>(out + i), four, sizeof(four));
							for (; i < end; ++i)
								out[i] = v;
							return;
						}
						for (u32 i = first; i < end; ++i)
							result[i] = v;
					}
				}

				void	XFormDerivativeT(const SXFormBatch &batch, const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value, u32 mask)
				{
					QW_PROFILE_SCOPE("_FndXFormdt_Float3_Masked");
					const u32	in = InputSpace(mask), out = OutputSpace(mask);
					const bool	localToWorld = IsLocalSpace(in) && !IsLocalSpace(out);
					const bool	worldToLocal = !IsLocalSpace(in) && IsLocalSpace(out);
					const bool	payload = batch.m_HasPayloadView && (mask & Mask_NoPayload) == 0;
					const u32	parts = mask & Mask_Parts;
					const TStridedMemoryView<const u32>	&ids = batch.m_EffectIDs;
					if (payload || in == out || !(localToWorld || worldToLocal) || parts == 0 || batch.m_Frames == nullptr ||
						ids.Data() == nullptr || ids.Count() == 0 || ids.Count() != result.Count())
					{
						ClearFloat3(result);
						return;
					}
					QW_PROFILE_SCOPE("_FndXFormdt_Float3_Masked: Fetch");
					const float	invDt = batch.m_Dt > 1e-12f ? 1.0f / batch.m_Dt : 0.0f;

					if (parts == Mask_T)
					{
						// The value plays no part: the velocity, straight into the result.
						const u32	n = result.Stride() == 0 ? 1u : result.Count();
						for (u32 i = 0; i < n;)
						{
							const u32		e = i == 0 ? FirstRunEnd(batch, ids, n) : RunEnd(ids, i, n);
							SXFormFrames	f;
							batch.m_Frames->Fetch(ids[i], f);
							FillVelocity(result, i, e, localToWorld ? f.Velocity() : -f.Velocity());
							i = e;
						}
						return;
					}

					const u32	n = ProcessedCount(result.Count(), result.Stride(), value.Count(), value.Stride());
					if (n == 0)
					{
						ClearFloat3(result);
						return;
					}
					const u32		firstEnd = FirstRunEnd(batch, ids, n);
					const bool		single = firstEnd == n;
					CScratchBlock	buf(batch.m_Scratch, (single ? 1u : n) * u32(sizeof(CFloat4x4)));
					if (!buf.Valid())
					{
						ClearFloat3(result);
						return;
					}
					CFloat4x4	*D = buf.As<CFloat4x4>();
					for (u32 i = 0; i < n;)
					{
						const u32		e = i == 0 ? firstEnd : RunEnd(ids, i, n);
						SXFormFrames	f;
						batch.m_Frames->Fetch(ids[i], f);
						const CFloat4x4	d = DerivativeMatrix(f, parts, localToWorld, invDt);
						if (single)
						{
							D[0] = d;
							break;
						}
						for (u32 p = i; p < e; ++p)
							D[p] = d;
						i = e;
					}
					// Rows 0-2 alone without a translation rate, all four rows with one.
					const u32	mode = (parts & Mask_T) != 0 ? 7u : 6u;
					if (!_FnXform_X(result, value, TStridedMemoryView<const CFloat4x4>(D, n, single ? 0u : u32(sizeof(CFloat4x4))), mode))
						ClearFloat3(result);
				}
			}
		}
	}
}
