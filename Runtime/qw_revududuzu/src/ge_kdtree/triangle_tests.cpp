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
		const CFloat3	l = o - s;
		// Whether the sphere already touches the segment (not only its infinite
		// line) at the start: only then may a contact lie behind the start.
		float	closest = 0.0f;
		auto	touching = [&]()
		{
			closest = Dot(l, ee) * k;
			closest = closest < 0.0f ? 0.0f : (closest > 1.0f ? 1.0f : closest);
			return (l - e * closest).LengthSquared() <= r * r;
		};
		const CFloat3	dp = d - ee * Dot(d, ee);
		const float		a = dp.LengthSquared();
		const CFloat3	lp = l - ee * Dot(l, ee);
		if (a < 1e-6f)
		{
			// Moving along the edge: a start in contact is the only contact the
			// edge itself can give; the corners catch the rest.
			if (!touching())
				return false;
			hit.m_T = 0.0f;
			hit.m_Position = o;
			hit.m_Normal = lp.LengthSquared() > 0.0f ? lp.Normalized() : -d;
			hit.m_U = closest;
			return true;
		}
		// The roots of |lp + t dp|^2 = r^2. The discriminant b^2 - c a is
		// formed as a r^2 - |lp x dp|^2: the difference of the two large terms
		// would lose the radius of a small sphere far from the edge.
		const float		b = Dot(dp, lp);
		const float		disc = r * r * a - Cross(lp, dp).LengthSquared();
		if (disc < 0.0f)
			return false;
		const float		t = (-b - sqrtf(disc)) / a;
		const CFloat3	p = l + d * t;
		float	param;
		if (t < 0.0f)
		{
			// Inside the line's cylinder beyond the segment's ends, the first
			// contact is with an end: a corner, not this edge.
			if (!touching())
				return false;
			param = closest;
		}
		else
		{
			param = Dot(p, ee) * k;
			if (!(param >= 0.0f && param <= 1.0f))
				return false;
		}
		hit.m_T = t;
		hit.m_Position = o + d * t;
		hit.m_Normal = (p - ee * Dot(p, ee)).Normalized();
		hit.m_U = param;
		return true;
	}

	bool	SphereSweepPoint(const CFloat3 &o, const CFloat3 &d, const CFloat3 &q, float r, SKdTreeHit &hit)
	{
		// The roots of |t d - l|^2 = r^2, with the discriminant formed as in
		// SphereSweepEdge; d is taken as it stands, since a direction one
		// rounding off unit length moves a far, small sphere's radius too.
		const CFloat3	l = q - o;
		const float		dd = d.LengthSquared();
		const float		disc = r * r * dd - Cross(l, d).LengthSquared();
		if (disc < 0.0f)
			return false;
		const float	t = (Dot(l, d) - sqrtf(disc)) / dd;
		if (t < 0.0f && l.LengthSquared() > r * r)
			return false;		// the contact lies behind the start
		hit.m_T = t;
		hit.m_Position = o + d * t;
		hit.m_Normal = (hit.m_Position - q).Normalized();
		return true;
	}

	namespace
	{
		bool	StartsOnFace(const TriangleAccelHelper &tri, const CFloat3 &o, const CFloat3 &d, float r, SKdTreeHit &hit)
		{
			// Only a unit normal gives a distance to the plane; a degenerate
			// triangle is all edges.
			if (!(tri.m_Normal.LengthSquared() > 0.5f))
				return false;
			const CFloat3	s = o - tri.m_A;
			const float		dist = Dot(s, tri.m_Normal);
			if (!(fabsf(dist) <= r))
				return false;
			// Barycentric weights of the start's projection on the plane.
			const CFloat3	q = s - tri.m_Normal * dist;
			const float		d00 = Dot(tri.m_AB, tri.m_AB), d01 = Dot(tri.m_AB, tri.m_AC), d11 = Dot(tri.m_AC, tri.m_AC);
			const float		d20 = Dot(q, tri.m_AB), d21 = Dot(q, tri.m_AC);
			const float		den = d00 * d11 - d01 * d01;
			if (!(den > 0.0f))
				return false;
			const float		u = (d11 * d20 - d01 * d21) / den;
			const float		v = (d00 * d21 - d01 * d20) / den;
			if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f))
				return false;
			// In contact from the start: where the approach to the plane would have
			// touched it (behind the start), or the start itself when moving along it.
			const float		dn = Dot(d, tri.m_Normal);
			const float		side = dist >= 0.0f ? 1.0f : -1.0f;
			const float		t = dn != 0.0f ? (side * r - dist) / dn : 0.0f;
			hit.m_T = t < 0.0f ? t : 0.0f;
			hit.m_Position = o + d * hit.m_T;
			hit.m_Normal = tri.m_Normal * side;
			hit.m_U = u;
			hit.m_V = v;
			return true;
		}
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
		if (StartsOnFace(*this, o, d, r, h))
			take(h.m_U, h.m_V);
		if (SphereSweepEdge(o, d, m_A, m_AB, r, h))
			take(h.m_U, 0.0f);
		if (SphereSweepEdge(o, d, m_A, m_AC, r, h))
			take(0.0f, h.m_U);
		if (SphereSweepEdge(o, d, b, m_AC - m_AB, r, h))
			take(1.0f - h.m_U, h.m_U);
		// A corner can come before every edge contact (a sweep along an edge's
		// line, or one grazing the edge's cylinder past its end): always tested.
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
