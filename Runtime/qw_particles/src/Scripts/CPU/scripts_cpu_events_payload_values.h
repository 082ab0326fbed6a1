// The value arithmetic of payload elements: the interpolation of one event's
// value at its fraction u, by element kind, and the view of an event call's
// "_EventCache" record that the builds read.
#pragma once

#include "ps_scripts_cpu_events_payload.h"
#include "ps_updater_cpu_eval_contexts.h"

#include <cmath>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace Payload
			{
				// What the builds read of an event call's record.
				struct SEventRecord
				{
					u32			m_Count = 0;					// n: events (inline) or particles (deferred)
					bool		m_Deferred = false;
					u32			*m_ElementCounter = nullptr;	// word 1
					const u32	*m_ParticleIndices = nullptr;	// inline: per event
					const float	*m_Fractions = nullptr;			// inline: per event
				};

				// The record bound to the event slot; false when there is none or it
				// is smaller than its count says.
				bool	FindEventRecord(const CParticleEvaluationContext &context, u32 eventSlot, SEventRecord &out);

				// A float sum stored into an int: truncated toward zero, NaN as 0,
				// out-of-range values clamped.
				inline s32	TruncateToInt(float v)
				{
					if (v != v)
						return 0;
					if (v >= 2147483648.0f)
						return 2147483647;
					if (v < -2147483648.0f)
						return -2147483647 - 1;
					return s32(v);
				}

				// Cubic weights at u: of the difference, and of the two tangents.
				struct SHermite
				{
					float	m_H01, m_H10, m_H11;
					explicit SHermite(float u)
					{
						const float	u2 = u * u;
						const float	u3 = u2 * u;
						m_H01 = 3.0f * u2 - 2.0f * u3;
						m_H10 = u3 - 2.0f * u2 + u;
						m_H11 = u3 - u2;
					}
				};

				template<typename T, u32 _Kind>
				struct TValueOps;

				// Integer values: integer differences and sums, float products, the
				// sum truncated. Wrap-around in the differences is that of 32 bits.
				template<typename T, u32 _Kind> requires (_Kind == PayloadKind_Int || _Kind == PayloadKind_Bool)
				struct TValueOps<T, _Kind>
				{
					static T	TangentZero() { return T(); }
					static s32	Sub(s32 x, s32 y) { return s32(u32(x) - u32(y)); }
					static s32	Add(s32 x, s32 y) { return s32(u32(x) + u32(y)); }
					static void	Linear(const T &a, const T &b, float u, T &r)
					{
						for (u32 k = 0; k < T::kWidth; ++k)
							r[k] = TruncateToInt(float(a[k]) + float(Sub(b[k], a[k])) * u);
					}
					static void	Spherical(const T &a, const T &b, float u, T &r) { Linear(a, b, u, r); }
					static void	Cubic(const T &a, const T &b, const T &c, const T &d, float u, T &r)
					{
						const SHermite	h(u);
						for (u32 k = 0; k < T::kWidth; ++k)
						{
							const s32	delta = Sub(b[k], a[k]);
							r[k] = TruncateToInt(float(a[k]) + h.m_H01 * float(delta) + h.m_H10 * float(Add(c[k], delta)) + h.m_H11 * float(Add(d[k], delta)));
						}
					}
				};

				template<typename T>
				struct TValueOps<T, PayloadKind_Float>
				{
					static T	TangentZero() { return T(); }
					static void	Linear(const T &a, const T &b, float u, T &r)
					{
						for (u32 k = 0; k < T::kWidth; ++k)
							r[k] = a[k] + (b[k] - a[k]) * u;
					}
					static void	Spherical(const T &a, const T &b, float u, T &r) { Linear(a, b, u, r); }
					static void	Cubic(const T &a, const T &b, const T &c, const T &d, float u, T &r)
					{
						const SHermite	h(u);
						for (u32 k = 0; k < T::kWidth; ++k)
						{
							const float	delta = b[k] - a[k];
							r[k] = a[k] + h.m_H01 * delta + h.m_H10 * (c[k] + delta) + h.m_H11 * (d[k] + delta);
						}
					}
				};

				// Quaternions x, y, z, w: the shorter arc between A and B.
				template<typename T>
				struct TValueOps<T, PayloadKind_Orientation>
				{
					static_assert(T::kWidth == 4, "orientations are four floats");
					static T	TangentZero() { T r; r[3] = 1.0f; return r; }		// the identity
					static float	Dot(const T &a, const T &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }
					static T	Negated(const T &a) { T r; for (u32 k = 0; k < 4; ++k) r[k] = -a[k]; return r; }
					// Normalised linear; the tangents of the cubic form are not used.
					static void	Linear(const T &a0, const T &b, float u, T &out)
					{
						const T	a = Dot(a0, b) < 0.0f ? Negated(a0) : a0;
						T	r;
						for (u32 k = 0; k < 4; ++k)
							r[k] = a[k] + (b[k] - a[k]) * u;
						const float	length = std::sqrt(Dot(r, r));
						for (u32 k = 0; k < 4; ++k)
							out[k] = r[k] / length;
					}
					static void	Cubic(const T &a, const T &b, const T &, const T &, float u, T &out) { Linear(a, b, u, out); }
					static void	Spherical(const T &a0, const T &b, float u, T &out)
					{
						T		a = a0;
						float	d = Dot(a, b);
						if (d < 0.0f)
						{
							a = Negated(a);
							d = Dot(a, b);
						}
						if (!(d < 1.0f))
						{
							out = a;
							return;
						}
						const float	theta = std::acos(d);
						const float	s = std::sin(theta);
						const float	wa = std::sin((1.0f - u) * theta) / s;
						const float	wb = std::sin(u * theta) / s;
						for (u32 k = 0; k < 4; ++k)
							out[k] = a[k] * wa + b[k] * wb;
					}
				};
			}
		}
	}
}
