// Cone point queries, projection and ray tracing. A degenerate cone (r = 0
// or h = 0) answers as the disc, segment or point it flattens to: nothing
// inside, finite distances and projections, no ray hit.
#include "ge_shape_cone.h"
#include "shapes_raytrace.h"

#include <cmath>

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{
		// One transform spread over lanes once per query: s, u and b are rows 0, 1 and 2, with u
		// the cone's axis, and c is the base centre. Offset, then Along or Radial, turns world
		// points into a height and a distance from the axis.
		struct SConeLanes
		{
			Float4	u[3], s[3], b[3], c[3];
			explicit SConeLanes(const CFloat4x4 &m)
			{
				for (u32 k = 0; k < 3; ++k)
				{
					s[k] = Splat(m[0][k]);
					u[k] = Splat(m[1][k]);
					b[k] = Splat(m[2][k]);
					c[k] = Splat(m[3][k]);
				}
			}
			QW_FORCEINLINE SSoA3	Offset(const SSoA3 &p) const { return { _mm_sub_ps(p.x, c[0]), _mm_sub_ps(p.y, c[1]), _mm_sub_ps(p.z, c[2]) }; }
			QW_FORCEINLINE Float4	Along(const SSoA3 &d, const Float4 a[3]) const { return _mm_add_ps(_mm_add_ps(_mm_mul_ps(d.x, a[0]), _mm_mul_ps(d.y, a[1])), _mm_mul_ps(d.z, a[2])); }
			// |G| with G = (d.S) S + (d.B) B.
			QW_FORCEINLINE Float4	Radial(const SSoA3 &d) const
			{
				const Float4	ds = Along(d, s), db = Along(d, b);
				const SSoA3		g = { _mm_add_ps(_mm_mul_ps(ds, s[0]), _mm_mul_ps(db, b[0])), _mm_add_ps(_mm_mul_ps(ds, s[1]), _mm_mul_ps(db, b[1])), _mm_add_ps(_mm_mul_ps(ds, s[2]), _mm_mul_ps(db, b[2])) };
				return _mm_sqrt_ps(Dot3(g, g));
			}
		};


		float	Dot(const CFloat3 &a, const CFloat3 &b) { return (a.x() * b.x() + a.y() * b.y()) + a.z() * b.z(); }
		CFloat3	Xyz(const CFloat4 &v) { return CFloat3(v.x(), v.y(), v.z()); }
		// Sets the sign bit rather than negating, so a zero distance inside becomes -0.
		float	SetSign(float v, bool negative) { return negative ? BitsFloat(FloatBits(v) | 0x80000000u) : v; }
	}

	void	CShapeDescriptor_Cone::Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const
	{
		QW_SHAPE_SCOPE_YELLOW("Contains");
		const SConeLanes	m(FrameShapeTransform(transform));
		const bool			degenerate = m_Radius == 0.0f || m_Height == 0.0f;
		const Float4		r = Splat(m_Radius), h = Splat(m_Height), slope = Splat(degenerate ? 0.0f : m_Radius / m_Height);
		const Float4		none = degenerate ? _mm_setzero_ps() : SplatBits(0xFFFFFFFFu);
		const bool			fast = PointFast(positions, out.Stride(), out.Data());
		if (!fast && out.Count() != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Cone Contains: Misaligned memory and/or strides");
		}
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), fast, [&](const SSoA3 &p)
		{
			const SSoA3		d = m.Offset(p);
			const Float4	y = m.Along(d, m.u);
			// Pythagoras: what is left of the squared offset once the part along the axis is taken
			// away. This holds for rows of unit length.
			const Float4	rho2 = _mm_sub_ps(Dot3(d, d), _mm_mul_ps(y, y));
			const Float4	lim = _mm_sub_ps(r, _mm_mul_ps(slope, y));
			// Squares are compared to spare a square root; y < h keeps lim positive, as past the
			// apex its square would grow again. With radius 1 and height 2, lim is 0.5 at y = 1,
			// so a point 0.4 off the axis is inside. The comparisons are strict: points on the
			// surface count as outside.
			const Float4	in = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(y, _mm_setzero_ps()), _mm_cmplt_ps(y, h)), _mm_cmplt_ps(rho2, _mm_mul_ps(lim, lim)));
			return _mm_and_ps(in, none);
		});
	}

	bool	CShapeDescriptor_Cone::DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const
	{
		QW_SHAPE_SCOPE("DistanceField");
		const SConeLanes	m(FrameShapeTransform(transform));
		const bool			degenerate = m_Radius == 0.0f || m_Height == 0.0f;
		const Float4		r = Splat(m_Radius), h = Splat(m_Height), slope = Splat(degenerate ? 0.0f : m_Radius / m_Height);
		const bool			fast = PointFast(positions, out.Stride(), out.Data());
		if (!fast && out.Count() != 0)
			CountSlowPath();
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), fast, [&](const SSoA3 &p)
		{
			const SSoA3		d = m.Offset(p);
			const Float4	y = m.Along(d, m.u);
			const Float4	rho = m.Radial(d);
			// With h = 0 the last two terms are y and -y, and with r = 0 the first is rho, so one
			// of the three is at least zero.
			if (degenerate)		// the flat solid's slabs: never negative
				return _mm_max_ps(_mm_max_ps(_mm_sub_ps(rho, r), _mm_sub_ps(y, h)), SIMD::Negate(y));
			// The side term is measured straight out from the axis, not at right angles to the
			// slope: radius 1, height 2 and a point at y = 1, rho = 1 give 0.5. The other term is
			// the depth below the base.
			return _mm_max_ps(_mm_add_ps(_mm_sub_ps(rho, r), _mm_mul_ps(slope, y)), SIMD::Negate(y));
		});
		return true;
	}

	namespace
	{
		// y clamped to [0, h] as y - s max(|y - h/2| - h/2, 0).
		float	ClampHeight(float y, float h)
		{
			// With h = 2, y = 3 gives c = 2, an excess of 1 and the result 2; y = -0.5 gives an
			// excess of 0.5 and the result 0.
			const float	c = y - 0.5f * h;
			const float	over = fabsf(c) - 0.5f * h;
			const float	e = over > 0.0f ? over : 0.0f;
			return c < 0.0f ? y + e : y - e;
		}

		// The world vector from p to the slanted surface at the clamped height,
		// in p's direction from the axis; for a degenerate cone, to the nearest
		// point of its disc or segment.
		CFloat3	ConeMove(const CFloat4x4 &m, float r, float h, const CFloat3 &p, bool &inside)
		{
			const CFloat3	U = Xyz(m[1]), S = Xyz(m[0]), B = Xyz(m[2]);
			const CFloat3	d = p - Xyz(m[3]);
			const float		y = Dot(d, U);
			const CFloat3	G = S * Dot(d, S) + B * Dot(d, B);
			const float		rho = sqrtf(Dot(G, G));
			// Close to the axis there is no usable direction, so the S row stands in and no
			// division by a near-zero rho takes place.
			const CFloat3	n = rho > 1e-12f ? G / rho : S;
			const float		yc = ClampHeight(y, h);
			if (r == 0.0f || h == 0.0f)
			{
				inside = false;
				const float	reach = h == 0.0f ? (rho < r ? rho : r) : 0.0f;
				return U * yc + n * reach - d;
			}
			const float	slope = r / h;
			const float	hy = h - y;
			inside = y > 0.0f && rho < slope * (hy < 0.0f ? 0.0f : (hy > h ? h : hy));
			return U * yc + n * ((h - yc) * slope) - d;
		}
	}

	bool	CShapeDescriptor_Cone::Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const
	{
		QW_SHAPE_SCOPE("Project");
		const CFloat4x4	m = FrameShapeTransform(transform);
		CFloat4			*dst = out.Data();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			bool			inside;
			const CFloat3	v = ConeMove(m, m_Radius, m_Height, positions[i], inside);
			dst[i] = CFloat4(v, SetSign(sqrtf(Dot(v, v)), inside));
		}
		return true;
	}

	// The coordinate view sets the loop count and the projections are optional. Each point goes to
	// local space and is clamped to the slanted side there; the move is then brought back through
	// the transform's rows so that distances are in world units.
	void	CShapeDescriptor_Cone::_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		QW_SHAPE_SCOPE("_ProjectImpl");
		const CFloat4x4	m = FrameShapeTransform(transform);
		const SInverse3	inv(m);		// cofactors, refined reciprocal estimate
		const float		r = m_Radius, h = m_Height;
		const bool		degenerate = r == 0.0f || h == 0.0f;
		CFloat4			*proj = outProjection.Data();
		for (u32 i = 0; i < outPCoords.Count(); ++i)
		{
			const CFloat3	p = positions[i];
			CFloat3			l;
			// A full inverse is applied rather than a transpose, so the local point is right for a
			// scaled transform too.
			for (u32 k = 0; k < 3; ++k)
				l[k] = ((p.x() - inv.t[0]) * inv.c[k][0] + (p.y() - inv.t[1]) * inv.c[k][1]) + (p.z() - inv.t[2]) * inv.c[k][2];
			const float		rho = sqrtf(l.x() * l.x() + l.z() * l.z());
			const CFloat3	R = rho > 1e-12f ? CFloat3(l.x() / rho, 0.0f, l.z() / rho) : CFloat3(1.0f, 0.0f, 0.0f);
			const float		yc = ClampHeight(l.y(), h);
			const float		w = h != 0.0f ? yc / h : 0.0f;
			if (proj != nullptr)
			{
				if (degenerate)
				{
					bool			inside;
					const CFloat3	v = ConeMove(m, r, h, p, inside);
					proj[i] = CFloat4(v, sqrtf(Dot(v, v)));
				}
				else
				{
					// Radius 2, height 4 and l = (3, 1, 0) give w = 0.25 and q = (1.5, 1, 0): a
					// move of 1.5 towards the axis, with a positive sign because rho is not below
					// 1.5.
					const CFloat3	q(R.x() * (1.0f - w) * r, yc, R.z() * (1.0f - w) * r);
					const CFloat3	j = q - l;
					const CFloat3	v = Xyz(m[0]) * j.x() + Xyz(m[1]) * j.y() + Xyz(m[2]) * j.z();
					const float		hy = h - l.y();
					const bool		inside = l.y() > 0.0f && rho < (r / h) * (hy < 0.0f ? 0.0f : (hy > h ? h : hy));
					proj[i] = CFloat4(v, SetSign(sqrtf(Dot(v, v)), inside));
				}
			}
			// Surface form, as SampleSurface takes it: a unit direction and the height fraction.
			outPCoords[i] = CFloat3(R.x(), w, R.z());
		}
	}

	bool	CShapeDescriptor_Cone::ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		_ProjectImpl(transform, positions, TStridedMemoryView<SShapeProjection>(), outPCoords);
		return true;
	}

	bool	CShapeDescriptor_Cone::ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		_ProjectImpl(transform, positions, outProjection, outPCoords);
		return true;
	}

	void	CShapeDescriptor_Cone::RayTracePacket(const CFloat4x4 &worldTransform, const SRayPacket &packet, const SRayTraceResults &results) const
	{
		QW_SHAPE_SCOPE("RayTracePacket");
		// Rays meet the shape where every other query puts it: along the
		// transform row that carries the global frame's Up.
		const CFloat4x4	transform = FrameShapeTransform(worldTransform);
		const float	r = m_Radius, h = m_Height;
		if (packet.m_Origins.Count() == 0 || r == 0.0f || h == 0.0f)
			return;
		const float	vS = (h / r) * (h / r), rh2S = (r / h) * (r / h), invH = 1.0f / h;
		TraceRays(packet, results, [&](const SRayLanes &ray, SHitLanes &out, bool wantNormals, bool wantPCoords)
		{
			// Rigid inverse: (w - T3) . Tk, origin taken from the apex.
			const SSoA3		w = { _mm_sub_ps(ray.o.x, Splat(transform[3][0])), _mm_sub_ps(ray.o.y, Splat(transform[3][1])), _mm_sub_ps(ray.o.z, Splat(transform[3][2])) };
			const auto		local = [&](const SSoA3 &v, u32 k) { return _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, Splat(transform[k][0])), _mm_mul_ps(v.y, Splat(transform[k][1]))), _mm_mul_ps(v.z, Splat(transform[k][2]))); };
			// With the apex as origin the cone is v (x^2 + z^2) = y^2 for y between -h and 0, with
			// v = (h / r)^2, which gives the quadratic below. The dot products invert the
			// transform only if its rows are orthonormal.
			const SSoA3		o = { local(w, 0), _mm_sub_ps(local(w, 1), Splat(h)), local(w, 2) };
			const SSoA3		e = { local(ray.d, 0), local(ray.d, 1), local(ray.d, 2) };
			const Float4	v = Splat(vS), rh2 = Splat(rh2S), zero = _mm_setzero_ps(), inf = Splat(INFINITY);
			const Float4	a = _mm_sub_ps(_mm_mul_ps(v, _mm_add_ps(_mm_mul_ps(e.x, e.x), _mm_mul_ps(e.z, e.z))), _mm_mul_ps(e.y, e.y));
			const Float4	b = _mm_mul_ps(Splat(2.0f), _mm_sub_ps(_mm_mul_ps(v, _mm_add_ps(_mm_mul_ps(e.x, o.x), _mm_mul_ps(e.z, o.z))), _mm_mul_ps(e.y, o.y)));
			const Float4	ox2oz2 = _mm_add_ps(_mm_mul_ps(o.x, o.x), _mm_mul_ps(o.z, o.z));
			const Float4	c = _mm_sub_ps(_mm_mul_ps(v, ox2oz2), _mm_mul_ps(o.y, o.y));
			const Float4	disc = _mm_sub_ps(_mm_mul_ps(b, b), _mm_mul_ps(_mm_mul_ps(Splat(4.0f), a), c));
			const Float4	root = _mm_sqrt_ps(disc);
			const Float4	f = _mm_div_ps(Splat(-0.5f), a);
			Float4			tA = _mm_mul_ps(_mm_add_ps(b, root), f);
			// The sign of a decides which root is the smaller, so neither can be taken as the
			// nearer one without comparing.
			Float4			tB = _mm_mul_ps(_mm_sub_ps(b, root), f);
			// The shift spreads the sign bit into a mask: roots behind the origin become infinity,
			// which then fails the height test below.
			const auto		positive = [&](Float4 t) { return SIMD::Select(_mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(t), 31)), inf, t); };
			tA = positive(tA);
			tB = positive(tB);
			const Float4	negH = Splat(-h);
			const auto		valid = [&](Float4 t)
			{
				// Drops the mirrored cone above the apex and whatever lies past the base. The base
				// disc itself is not tested, so rays hit the slanted side only.
				const Float4	y = _mm_add_ps(o.y, _mm_mul_ps(t, e.y));
				return _mm_and_ps(_mm_cmplt_ps(negH, y), _mm_cmplt_ps(y, zero));
			};
			const Float4	vA = valid(tA), vB = valid(tB);
			const Float4	useA = _mm_and_ps(vA, _mm_or_ps(_mm_cmplt_ps(tA, tB), _mm_andnot_ps(vB, SplatBits(0xFFFFFFFFu))));
			const Float4	t = SIMD::Select(useA, tA, tB);
			// Tells whether the origin is outside the solid: further from the axis than the side
			// at its height, below the base or above the apex. A ray that starts inside reports no
			// hit.
			const Float4	outside = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(_mm_mul_ps(rh2, _mm_mul_ps(o.y, o.y)), ox2oz2), _mm_cmplt_ps(o.y, negH)), _mm_cmpgt_ps(o.y, zero));
			out.hit = _mm_and_ps(_mm_and_ps(_mm_or_ps(vA, vB), _mm_cmpgt_ps(disc, zero)), _mm_and_ps(_mm_cmplt_ps(t, ray.len), outside));
			out.t = t;
			const SSoA3		P = { _mm_add_ps(o.x, _mm_mul_ps(t, e.x)), _mm_add_ps(o.y, _mm_mul_ps(t, e.y)), _mm_add_ps(o.z, _mm_mul_ps(t, e.z)) };
			// P.y is negative, so the result points outwards and up: radius 3, height 4 and P =
			// (1.5, -2, 0) give (1.5, 1.125, 0), normalised to (0.8, 0.6, 0).
			if (wantNormals)
				out.n = Normalize3(RowsTimes(transform, { P.x, SIMD::Negate(_mm_mul_ps(rh2, P.y)), P.z }));
			if (wantPCoords)
			{
				const Float4	wf = _mm_add_ps(_mm_mul_ps(P.y, Splat(invH)), Splat(1.0f));
				// One over the cone's radius at that height, as an estimate, so x and z come out
				// close to a unit direction.
				const Float4	rf = _mm_rcp_ps(_mm_sub_ps(Splat(r), _mm_mul_ps(Splat(r), wf)));
				out.pc = { _mm_mul_ps(P.x, rf), wf, _mm_mul_ps(P.z, rf) };
			}
		}, true);
	}
}
