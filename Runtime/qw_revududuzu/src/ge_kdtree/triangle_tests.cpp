// Exact ray and sphere-sweep tests against one triangle record. Each updates
// the hit only when it finds something strictly nearer.
#include "ge_mesh_kdtree.h"

#include <math.h>

#include "mt_vector_ops.h"

namespace Flarewisp
{
	bool	TriangleAccelHelper::Raytrace(const CFloat3 &o, const CFloat3 &d, SKdTreeHit &hit) const
	{
		// Compared before dividing: the division happens only for a certain hit.
		const CFloat3	p = Cross(d, m_AC);
		const float		det = Dot(m_AB, p);
		const CFloat3	s = o - m_A;
		const float		u = Dot(s, p);
		if (u < 0.0f || u > det)
			return false;
		const CFloat3	q = Cross(s, m_AB);
		const float		v = Dot(d, q);
		if (v < 0.0f || u + v > det)
			return false;
		if (det == 0.0f)
			return false;
		const float	inv = 1.0f / det;
		const float	t = Dot(m_AC, q) * inv;
		if (!(t >= 0.0f && t < hit.m_T))
			return false;
		hit.m_T = t;
		hit.m_U = u * inv;
		hit.m_V = v * inv;
		return true;
	}

	bool	TriangleAccelHelper::RaytraceTwoSided(const CFloat3 &o, const CFloat3 &d, SKdTreeHit &hit) const
	{
		const CFloat3	p = Cross(d, m_AC);
		const float		det = Dot(m_AB, p);
		if (det == 0.0f)
			return false;
		const float		inv = 1.0f / det;
		const CFloat3	s = o - m_A;
		const float		u = Dot(s, p) * inv;
		if (!(u >= 0.0f && u <= 1.0f))
			return false;
		const CFloat3	q = Cross(s, m_AB);
		const float		v = Dot(d, q) * inv;
		if (!(v >= 0.0f && u + v <= 1.0f))
			return false;
		const float	t = Dot(m_AC, q) * inv;
		if (!(t >= 0.0f && t < hit.m_T))
			return false;
		hit.m_T = t;
		hit.m_U = u;
		hit.m_V = v;
		hit.m_Normal = det < 0.0f ? -m_Normal : m_Normal;
		return true;
	}

	bool	SphereSweepEdge(const CFloat3 &o, const CFloat3 &d, const CFloat3 &s, const CFloat3 &e, float r, SKdTreeHit &hit)
	{
		const float	k = 1.0f / e.Length();
		if (isinf(k))
			return false;
		const CFloat3	ee = e * k;
		const CFloat3	dp = d - ee * Dot(d, ee);
		const float		a = dp.LengthSquared();
		if (a < 1e-6f)
			return false;
		const CFloat3	l = o - s;
		const CFloat3	lp = l - ee * Dot(l, ee);
		const float		b = Dot(dp, lp);
		const float		c = lp.LengthSquared() - r * r;
		const float		disc = b * b - c * a;
		if (disc < 0.0f)
			return false;
		const float		t = (-b - sqrtf(disc)) / a;
		// A negative t is kept only for a sphere that already overlaps the
		// edge's line; otherwise the contact lies wholly behind the start.
		if (t < 0.0f && c > 0.0f)
			return false;
		const CFloat3	p = l + d * t;
		const float		param = Dot(p, ee) * k;
		if (!(param >= 0.0f && param <= 1.0f))
			return false;
		hit.m_T = t;
		hit.m_Position = o + d * t;
		hit.m_Normal = (p - ee * Dot(p, ee)).Normalized();
		hit.m_U = param;
		return true;
	}

	bool	SphereSweepPoint(const CFloat3 &o, const CFloat3 &d, const CFloat3 &q, float r, SKdTreeHit &hit)
	{
		const CFloat3	l = q - o;
		const float		b = Dot(l, d);
		const float		disc = b * b - l.LengthSquared() + r * r;
		if (disc < 0.0f)
			return false;
		const float	t = b - sqrtf(disc);
		if (t < 0.0f && l.LengthSquared() > r * r)
			return false;		// the contact lies behind the start
		hit.m_T = t;
		hit.m_Position = o + d * t;
		hit.m_Normal = (hit.m_Position - q).Normalized();
		return true;
	}

	bool	TriangleAccelHelper::SphereSweepTwoSided(const CFloat3 &o, const CFloat3 &d, float r, SKdTreeHit &hit) const
	{
		const float		sigma = Dot(d, m_Normal) >= 0.0f ? 1.0f : -1.0f;
		TriangleAccelHelper	moved = *this;
		moved.m_A = m_A - m_Normal * (sigma * r);
		if (moved.RaytraceTwoSided(o, d, hit))
			return true;
		hit.m_T = INFINITY;
		bool		taken = false;
		SKdTreeHit	h;
		const CFloat3	b = m_A + m_AB;
		const CFloat3	c = m_A + m_AC;
		auto	take = [&](float u, float v)
		{
			if (!taken || h.m_T < hit.m_T)
			{
				hit.m_T = h.m_T;
				hit.m_Position = h.m_Position;
				hit.m_Normal = h.m_Normal;
				hit.m_U = u;
				hit.m_V = v;
				taken = true;
			}
		};
		if (SphereSweepEdge(o, d, m_A, m_AB, r, h))
			take(h.m_U, 0.0f);
		if (SphereSweepEdge(o, d, m_A, m_AC, r, h))
			take(0.0f, h.m_U);
		if (SphereSweepEdge(o, d, b, m_AC - m_AB, r, h))
			take(1.0f - h.m_U, h.m_U);
		if (taken)
			return true;
		if (SphereSweepPoint(o, d, m_A, r, h))
			take(0.0f, 0.0f);
		if (SphereSweepPoint(o, d, b, r, h))
			take(1.0f, 0.0f);
		if (SphereSweepPoint(o, d, c, r, h))
			take(0.0f, 1.0f);
		return taken;
	}

	bool	TriangleAccelHelper::SphereSweep(const CFloat3 &o, const CFloat3 &d, float r, SKdTreeHit &hit) const
	{
		if (Dot(d, m_Normal) >= 0.0f)
			return false;
		return SphereSweepTwoSided(o, d, r, hit);
	}

	//----------------------------------------------------------------------------

	bool	RaytraceTriangle(const CFloat3 &o, const CFloat3 &d, const CFloat3 &a, const CFloat3 &b, const CFloat3 &c, SKdTreeHit &hit)
	{
		TriangleAccelHelper	t;
		t.Setup(a, b, c);
		return t.Raytrace(o, d, hit);
	}

	bool	RaytraceTriangleTwoSided(const CFloat3 &o, const CFloat3 &d, const CFloat3 &a, const CFloat3 &b, const CFloat3 &c, SKdTreeHit &hit)
	{
		TriangleAccelHelper	t;
		t.Setup(a, b, c);
		return t.RaytraceTwoSided(o, d, hit);
	}

	bool	SphereSweepTriangle(const CFloat3 &o, const CFloat3 &d, float r, const CFloat3 &a, const CFloat3 &b, const CFloat3 &c, SKdTreeHit &hit)
	{
		TriangleAccelHelper	t;
		t.Setup(a, b, c);
		return t.SphereSweep(o, d, r, hit);
	}

	bool	SphereSweepTriangleTwoSided(const CFloat3 &o, const CFloat3 &d, float r, const CFloat3 &a, const CFloat3 &b, const CFloat3 &c, SKdTreeHit &hit)
	{
		TriangleAccelHelper	t;
		t.Setup(a, b, c);
		return t.SphereSweepTwoSided(o, d, r, hit);
	}
}
