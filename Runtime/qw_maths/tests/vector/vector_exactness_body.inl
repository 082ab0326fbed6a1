// The computations of the exactness check, included by exactly two
// translation units with different instruction sets. Everything here has
// internal linkage and the maths members are force-inlined, so each unit
// really runs its own instructions. No standard containers: their out-of-line
// copies could be shared between the units.
#include <bit>

#include "mt_aabb.h"
#include "mt_half_float.h"
#include "mt_matrix.h"
#include "mt_quaternion.h"
#include "mt_vector.h"

namespace
{
	using namespace Flarewisp;

	struct SWriter
	{
		u32		*m_Out;
		u32		m_Count = 0;

		void	Put(float f) { if (m_Count < VectorExactness::kMaxResults) m_Out[m_Count++] = std::bit_cast<u32>(f); }
		void	Put(u32 u) { if (m_Count < VectorExactness::kMaxResults) m_Out[m_Count++] = u; }
		template<u32 N>
		void	Put(const TVector<float, N> &v) { for (u32 i = 0; i < N; ++i) Put(v[i]); }
		template<u32 N>
		void	Put(const TVector<u32, N> &v) { for (u32 i = 0; i < N; ++i) Put(v[i]); }
	};

	// Inputs spread over many exponents, with the awkward values mixed in.
	float Input(u32 &state)
	{
		state = state * 1664525u + 1013904223u;
		const u32 pick = state >> 28;
		if (pick == 0)
		{
			const float awkward[] = { 0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, 3.0f, 4.0f, 0.1f };
			return awkward[(state >> 8) & 7];
		}
		// Sign, an exponent between 2^-20 and 2^20, random mantissa.
		const u32 exponent = 107u + ((state >> 4) % 41u);
		return std::bit_cast<float>((state & 0x80000000u) | (exponent << 23) | ((state * 2654435761u) & 0x7FFFFFu));
	}

	u32 Compute(u32 *results)
	{
		SWriter w{ results };
		u32 state = 0x1234567u;
		for (u32 round = 0; round < 600; ++round)
		{
			const CFloat4 a(Input(state), Input(state), Input(state), Input(state));
			const CFloat4 b(Input(state), Input(state), Input(state), Input(state));
			const float t = Input(state);
			const CFloat3 a3 = a.xyz(), b3 = b.xyz();
			const CFloat2 a2 = a.xy();

			w.Put(a.LengthSquared()); w.Put(a3.Length()); w.Put(a2.LengthSquared());
			w.Put(a.Normalized()); w.Put(a3.Normalized()); w.Put(a2.Normalized());
			w.Put(CFloat4::Lerp(a, b, t)); w.Put(CFloat3::Lerp(a3, b3, t));
			w.Put(a.ComponentSum()); w.Put(a3.AxialProduct());
			w.Put(Dot(a, b)); w.Put(Cross(a3, b3));
			w.Put(a * b + b * t - a / b);
			w.Put(CFloat4::Min(a, b)); w.Put(CFloat4::Max(b, a));
			w.Put(static_cast<u32>(a3.IsNormalized(0.01f))); w.Put(static_cast<u32>(a3.Equals(b3, t)));
			w.Put(static_cast<u32>(a.IsWithinLength(t))); w.Put(a.HighestAxis()); w.Put(a3.LowestComponent());
			w.Put(a.CmpLess(t));

			CFloat4x4 m(0.0f);
			m[0] = a; m[1] = b; m[2] = a.wzyx(); m[3] = b.yxwz();
			w.Put(m.TransformPosition(b3));

			const CQuaternion q = CQuaternion::FromEulerAngles(CFloat3(a[0], b[1], t) * 0.001f);
			w.Put(q.ToVector());
			w.Put(CQuaternion::Rotate(q, a3));
			const CFloat4x4 r = CFloat4x4::FromRotationTranslation(q, b);
			for (u32 row = 0; row < 4; ++row)
				w.Put(r[row]);

			w.Put(static_cast<u32>(HalfFloat::FromFloat(a[0] * 1e-3f)));
			w.Put(HalfFloat::ToFloat(static_cast<u16>(state >> 16)));
		}
		return w.m_Count;
	}
}
