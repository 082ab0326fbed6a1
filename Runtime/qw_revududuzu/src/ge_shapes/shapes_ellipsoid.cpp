// The ellipsoid shape: measures, sampling through a temporary sphere, and the
// sphere-space queries.
#include "ge_shape_ellipsoid.h"
#include "ge_shape_sphere.h"
#include "shapes_raytrace.h"

#include <cmath>

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{
		const float	kPi = 3.1415927f;

		// Volume of a sphere cap of height h = 2 f radius. f = 1 makes h the diameter and yields
		// the full 4/3 pi r^3; f = 0.5 yields half of that.
		float	CapVolume(float radius, float f)
		{
			const float	h = 2.0f * f * radius;
			return kPi * h * h * (radius - h / 3.0f);
		}

		// Zero-based index of the component that the frame uses as up. Axis numbers are one-based
		// and signed, so -3 becomes 2; anything outside 1 to 3 falls back to Y.
		u32		UpIndex()
		{
			const s32	up = CCoordinateFrame::AxisMapping(CCoordinateFrame::GlobalFrame())[1];
			const s32	a = up < 0 ? -up : up;
			return (a >= 1 && a <= 3) ? u32(a - 1) : 1;
		}

		// The scaled transform and its inverse; `m_Valid` false without sphere space.
		struct SSphereSpace
		{
			// Must be declared before m_Inverse: members are initialised in declaration order and
			// the inverse is computed from this matrix.
			CFloat4x4	m_Scaled;
			SInverse3	m_Inverse;
			bool		m_Valid;
			SSphereSpace(const CFloat4x4 &t, const CFloat3 &s)
			:	m_Scaled(Scaled(t, s)), m_Inverse(m_Scaled)
			{
				// A scale of 0 on some axis flattens the ellipsoid and leaves no finite inverse.
				// The queries test this flag and answer without using the inverse.
				m_Valid = true;
				for (u32 i = 0; i < 3; ++i)
					for (u32 k = 0; k < 3; ++k)
						m_Valid = m_Valid && std::isfinite(m_Inverse.c[i][k]);
			}
			// Multiplies each axis row by its own scale and leaves the translation row alone, so a
			// plain sphere in this space becomes the placed ellipsoid in world space.
			static CFloat4x4	Scaled(const CFloat4x4 &t, const CFloat3 &s)
			{
				CFloat4x4	m = t;
				for (u32 i = 0; i < 3; ++i)
					for (u32 k = 0; k < 3; ++k)
						m[i][k] = t[i][k] * s[i];
				return m;
			}
			// World position to sphere space; the translation is removed before the inverse is
			// applied.
			CFloat3	Point(const CFloat3 &w) const
			{
				const CFloat3	d(w.x() - m_Inverse.t[0], w.y() - m_Inverse.t[1], w.z() - m_Inverse.t[2]);
				CFloat3			q;
				for (u32 k = 0; k < 3; ++k)
					q[k] = (d.x() * m_Inverse.c[k][0] + d.y() * m_Inverse.c[k][1]) + d.z() * m_Inverse.c[k][2];
				return q;
			}
			// Same as Point without the translation, for directions and displacements.
			CFloat3	Vector(const CFloat3 &v) const
			{
				CFloat3	q;
				for (u32 k = 0; k < 3; ++k)
					q[k] = (v.x() * m_Inverse.c[k][0] + v.y() * m_Inverse.c[k][1]) + v.z() * m_Inverse.c[k][2];
				return q;
			}
			// Leaves out the translation, so it takes displacements back to world space and not
			// positions.
			CFloat3	ToWorld(const CFloat3 &m) const
			{
				CFloat3	w;
				for (u32 k = 0; k < 3; ++k)
					w[k] = (m.x() * m_Scaled[0][k] + m.y() * m_Scaled[1][k]) + m.z() * m_Scaled[2][k];
				return w;
			}
			// Normals through the inverse transpose.
			CFloat3	NormalToWorld(const CFloat3 &n) const
			{
				CFloat3	w;
				for (u32 k = 0; k < 3; ++k)
					w[k] = (n.x() * m_Inverse.c[0][k] + n.y() * m_Inverse.c[1][k]) + n.z() * m_Inverse.c[2][k];
				return w;
			}
		};

		float	Dot(const CFloat3 &a, const CFloat3 &b) { return (a.x() * b.x() + a.y() * b.y()) + a.z() * b.z(); }
		// Magnitude of v with the sign bit of s, so a negative zero in s counts as negative.
		float	WithSign(float v, float s) { return BitsFloat((FloatBits(v) & 0x7FFFFFFFu) | (FloatBits(s) & 0x80000000u)); }
	}

	// The caps are measured on the unscaled sphere; scaling the three axes multiplies a volume by
	// the product of the scales. The inner cap uses the same height fraction as the outer one.
	float	CShapeDescriptor_Ellipsoid::Volume() const
	{
		float	v = CapVolume(m_Radius, m_HeightFraction);
		if (m_InnerRadius > 0.0f)
			v -= CapVolume(m_InnerRadius, m_HeightFraction);
		return v * m_Scale.x() * m_Scale.y() * m_Scale.z();
	}

	float	CShapeDescriptor_Ellipsoid::Surface() const
	{
		// A cap's curved area is 2 pi R h, and with h = 2 f R that is 4 pi R^2 f: 2 pi for a unit
		// hemisphere. The flat cut is not included.
		float	s = 4.0f * kPi * m_Radius * m_Radius * m_HeightFraction;
		if (m_InnerRadius > 0.0f)
			s += 4.0f * kPi * m_InnerRadius * m_InnerRadius * m_HeightFraction;
		return s;
	}

	// The kept cap is cut along the component sampling folds, the frame's up
	// axis, so that the bounds cover the samples in any frame.
	void	CShapeDescriptor_Ellipsoid::LocalBounds(CAABB &outBounds) const
	{
		const float	f = m_HeightFraction, R = m_Radius;
		const u32	up = UpIndex();
		// A cap smaller than a hemisphere is widest at its cut.
		const float	c = 1.0f - 2.0f * f;
		// At f = 0.25 the cut is at c = 0.5, where the circle's radius is sqrt(1 - 0.25) = 0.866.
		// From a hemisphere upwards the equator is kept, so the full width applies.
		const float	across = f < 0.5f ? sqrtf(1.0f - c * c) : 1.0f;
		CFloat3		mn, mx;
		for (u32 k = 0; k < 3; ++k)
		{
			// A mirrored axis has a negative scale; the absolute value keeps the minimum below the
			// maximum.
			const float	e = fabsf(m_Scale[k]) * R;
			mn[k] = k == up ? e * c : -e * across;
			mx[k] = k == up ? e : e * across;
		}
		outBounds = CAABB(mn, mx);
	}

	namespace
	{
		// Samples a plain sphere under the identity transform, then shapes the results in place:
		// scale, fold to the upper half, renormalise normals, and last go to world space. Scaling
		// and folding have to come before that last step because they work along the ellipsoid's
		// own axes.
		bool	SampleThroughSphere(const CShapeDescriptor_Ellipsoid &e, const CFloat4x4 &transform, SSamplerQuery &query, bool volume)
		{
			// Rounds the fraction down to a multiple of one half, so 0.75 is sampled as 0.5.
			// Fractions below 0, from 1.5 up, or NaN are refused before anything is written.
			const float	q = 0.5f * floorf(2.0f * e.m_HeightFraction);
			if (!(q == 0.0f || q == 0.5f || q == 1.0f))
				return false;
			const CShapeDescriptor_Sphere	sphere(e.m_Radius, e.m_InnerRadius);
			const bool	ok = volume ? sphere.SampleVolume(CFloat4x4::Identity(), query) : sphere.SampleSurface(CFloat4x4::Identity(), query);
			// The output is left untransformed when the sphere refuses the request.
			if (!ok)
				return false;
			const bool	position = query.m_Kind == ShapeSample_Position, normal = query.m_Kind == ShapeSample_Normal;
			const SStridedView	&out = query.m_PrimaryView;
			// Coordinates are neither scaled nor folded, only positions and normals.
			if ((position || normal) && out.m_Data != nullptr)
			{
				// Mirroring the lower half upwards makes a hemisphere without discarding samples,
				// so the count is kept.
				const bool		fold = q == 0.5f;
				const u32		up = UpIndex();
				const CFloat3	s = e.m_Scale;
				const bool		unit = s.x() == 1.0f && s.y() == 1.0f && s.z() == 1.0f;
				CFloat3			k = s;
				// Normals scale by the reciprocal, otherwise they would tilt off the surface: an
				// axis stretched by 2 halves that component. The floor of 1e-6 avoids dividing by
				// a zero scale and the sign is retained.
				if (normal)
					for (u32 i = 0; i < 3; ++i)
					{
						const float	a = fabsf(s[i]) > 1e-6f ? fabsf(s[i]) : 1e-6f;
						k[i] = 1.0f / WithSign(a, s[i]);
					}
				for (u32 i = 0; i < out.m_Count; ++i)
				{
					float	*p = out.At<float>(i);
					if (!unit)
						for (u32 c = 0; c < 3; ++c)
							p[c] *= k[c];
					// Applied after scaling, so that a negative scale on the up axis cannot send
					// samples below the cut.
					if (fold)
						p[up] = fabsf(p[up]);
					// Uneven reciprocal scales change the length. With unit scales it is
					// untouched, as folding only flips a sign.
					if (normal && !unit)
					{
						const float	inv = 1.0f / sqrtf((p[0] * p[0] + p[1] * p[1]) + p[2] * p[2]);
						for (u32 c = 0; c < 3; ++c)
							p[c] *= inv;
					}
				}
			}
			CShapeDescriptor::TransformSampledToWorld(transform, query);
			return true;
		}
	}

	bool	CShapeDescriptor_Ellipsoid::SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleVolume");
		return SampleThroughSphere(*this, transform, query, true);
	}

	bool	CShapeDescriptor_Ellipsoid::SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleSurface");
		return SampleThroughSphere(*this, transform, query, false);
	}

	namespace
	{
	}

	// Takes each point to sphere space, where the test is a comparison of squared distances with
	// the two radii plus a check against the cut plane. No root is needed.
	void	CShapeDescriptor_Ellipsoid::Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const
	{
		QW_SHAPE_SCOPE_YELLOW("Contains");
		const SSphereSpace	space(transform, m_Scale);
		const bool			fast = PointFast(positions, out.Stride(), out.Data());
		if (!fast && out.Count() != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Ellipsoid Contains: Misaligned memory and/or strides");
		}
		const Float4	R2 = Splat(m_Radius * m_Radius), r2 = Splat(m_InnerRadius * m_InnerRadius);
		// Height of the cut along the up axis: -R at f = 1, which removes nothing, and 0 for a
		// hemisphere.
		const Float4	cut = Splat(m_Radius - 2.0f * m_Radius * m_HeightFraction);
		// Without sphere space this mask is zero and every point is reported outside.
		const Float4	valid = space.m_Valid ? SplatBits(0xFFFFFFFFu) : _mm_setzero_ps();
		const u32		up = UpIndex();
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), fast, [&](const SSoA3 &p)
		{
			const SSoA3		q = space.m_Inverse.Point(p);
			const Float4	d2 = Dot3(q, q);
			const Float4	qu = up == 0 ? q.x : (up == 1 ? q.y : q.z);
			return _mm_and_ps(valid, _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(r2, d2), _mm_cmplt_ps(d2, R2)), _mm_cmpgt_ps(qu, cut)));
		});
	}

	// Distance to the outer sphere, combined for a hollow shape with the distance into the cavity;
	// negative in the material. The value is in sphere-space units, before m_Scale and the
	// transform. Without sphere space each result is infinity.
	bool	CShapeDescriptor_Ellipsoid::DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const
	{
		QW_SHAPE_SCOPE("DistanceField");
		const SSphereSpace	space(transform, m_Scale);
		const bool			fast = PointFast(positions, out.Stride(), out.Data());
		if (!fast && out.Count() != 0)
			CountSlowPath();
		const Float4	R = Splat(m_Radius), r = Splat(m_InnerRadius);
		const bool		hollow = m_InnerRadius > 0.0f;
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), fast, [&](const SSoA3 &p)
		{
			if (!space.m_Valid)
				return Splat(INFINITY);
			const SSoA3		q = space.m_Inverse.Point(p);
			const Float4	d = _mm_sqrt_ps(Dot3(q, q));
			const Float4	outer = _mm_sub_ps(d, R);
			return hollow ? _mm_max_ps(outer, _mm_sub_ps(r, d)) : outer;
		});
		return true;
	}

	// Moves each point along the line from the centre to the outer surface and returns that move
	// as a world vector, with its signed length in w. Fails without writing when there is no
	// sphere space.
	bool	CShapeDescriptor_Ellipsoid::Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const
	{
		QW_SHAPE_SCOPE("Project");
		const SSphereSpace	space(transform, m_Scale);
		if (!space.m_Valid)
			return false;
		// Written back to back; the output view's stride is not applied.
		CFloat4	*dst = out.Data();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			const CFloat3	q = space.Point(positions[i]);
			const float		L = sqrtf(Dot(q, q));
			// At the centre no direction is defined and the division by L below would break down,
			// so a fixed vector is stored, marked as inside.
			if (L < 1e-12f)
			{
				dst[i] = CFloat4(0.0f, m_Radius, 0.0f, -m_Radius);
				continue;
			}
			// The factor brings the length from L to m_Radius: with a radius of 1 and L = 4 it is
			// -0.75, and the point goes from 4 to 1. The length in w is taken after the move is
			// back in world space.
			const CFloat3	w = space.ToWorld(q * (-(L - m_Radius) / L));
			dst[i] = CFloat4(w, WithSign(sqrtf(Dot(w, w)), L - m_Radius));
		}
		return true;
	}

	// Serves both parametric projections; the coordinate view sets the count, and a null
	// projection pointer skips the vectors.
	bool	CShapeDescriptor_Ellipsoid::_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		QW_SHAPE_SCOPE("_ProjectImpl");
		const SSphereSpace	space(transform, m_Scale);
		if (!space.m_Valid)
			return false;
		CFloat4	*proj = outProjection.Data();
		for (u32 i = 0; i < outPCoords.Count(); ++i)
		{
			const CFloat3	q = space.Point(positions[i]);
			const float		q2 = Dot(q, q);
			// Too close to the centre to normalise, so the direction is set to +Y.
			const CFloat3	n = q2 < 1e-12f ? CFloat3(0.0f, 1.0f, 0.0f) : q * (1.0f / sqrtf(q2));
			if (proj != nullptr)
			{
				const CFloat3	w = space.ToWorld(n * m_Radius - q);
				proj[i] = CFloat4(w, WithSign(sqrtf(Dot(w, w)), q2 - m_Radius * m_Radius));
			}
			const float	h2 = q.x() * q.x() + q.z() * q.z();
			const float	h = sqrtf(h2);
			// The pole at n.y = 1 gives 1.0 and the opposite one 2.0, so the code grows downwards.
			// The equator gives 1.5 and a low half of 0xC000.
			const float	p = 1.5f - 0.5f * n.y();
			// At 2.0 the exponent changes and the shifted bits would read as 0, the wrong pole, so
			// the code saturates at 0xFFFF.
			const u32	low = p < BitsFloat(0x3FFFFFFFu) ? ((FloatBits(p) >> 8) & 0xFFFFu) : 0xFFFFu;
			const u32	w1 = 0xFFFF0000u | low;
			// The first component comes from z and the third from x, the reverse of the cylinder's
			// order. On the pole axis the angle is undefined and a fixed (0, 1) pair stands in.
			outPCoords[i] = h2 > 1e-12f ? CFloat3(q.z() / h, BitsFloat(w1), q.x() / h) : CFloat3(0.0f, BitsFloat(w1), 1.0f);
		}
		return true;
	}

	bool	CShapeDescriptor_Ellipsoid::ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		return _ProjectImpl(transform, positions, TStridedMemoryView<SShapeProjection>(), outPCoords);
	}

	bool	CShapeDescriptor_Ellipsoid::ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		return _ProjectImpl(transform, positions, outProjection, outPCoords);
	}

	// Intersects rays in sphere space, one radius per pass. Passes share the result arrays: a hit
	// is stored only where it beats the distance already there, so m_Distances must hold each
	// ray's limit on entry and the order of the passes does not decide the winner.
	void	CShapeDescriptor_Ellipsoid::RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const
	{
		QW_SHAPE_SCOPE_YELLOW("RayTracePacket");
		const SSphereSpace	space(transform, m_Scale);
		// Bounded by the shorter of origins and directions, and by the result count unless that is
		// 0, which means no limit.
		u32	n = packet.m_Origins.Count() < packet.m_Directions.Count() ? packet.m_Origins.Count() : packet.m_Directions.Count();
		if (results.m_Count != 0 && results.m_Count < n)
			n = results.m_Count;
		// A cut at or above the top keeps nothing (not even the pole, which
		// rounding in sphere space could otherwise let through).
		if (!space.m_Valid || n == 0 || results.m_Distances == nullptr || !((1.0f - floorf(2.0f * m_HeightFraction)) < 1.0f))
			return;
		const u32	*masks = (packet.m_Mask.Data() != nullptr && packet.m_Mask.Count() != 0) ? packet.m_Mask.Data() : nullptr;
		const float	R = m_Radius, r = m_InnerRadius;
		// The fraction is rounded down to halves as in sampling: 0.75 cuts at 0 like a hemisphere,
		// and 1 cuts at -R.
		const float	cut = (1.0f - floorf(2.0f * m_HeightFraction)) * R;
		// Approximate reciprocal with about 12 good bits. Normals are renormalised later, which
		// removes the error; the coordinates keep it.
		const auto	rcp = [](float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); };

		// One pass on radius rho: `exit` takes t_c + t_h; `twoSided` picks the
		// exit (inward) only for origins inside; `inward` flips normal and y'.
		const auto	pass = [&](float rho, bool exit, bool twoSided, bool outerCode)
		{
			CountSlowPath();
			for (u32 i = 0; i < n; ++i)
			{
				// Once a mask is given, rays beyond its end count as masked out.
				if (masks != nullptr && (i >= packet.m_Mask.Count() || masks[i] == 0))
					continue;
				const CFloat4	&ow = packet.m_Origins[i], &dw = packet.m_Directions[i];
				const CFloat3	o = space.Point(CFloat3(ow.x(), ow.y(), ow.z()));
				const CFloat3	v = space.Vector(CFloat3(dw.x(), dw.y(), dw.z()));
				const float		vl = sqrtf(Dot(v, v));
				// Skips zero-length directions, which cannot be normalised, and NaN lengths too.
				if (!(vl > 0.0f))
					continue;
				const CFloat3	u = v * (1.0f / vl);
				// Distance along the unit direction to the point nearest the centre; th is the
				// half chord on either side of it. From (-3, 0, 0) along +X with rho = 1: tc = 3
				// and th = 1, so the ray enters at 2 and leaves at 4.
				const float		tc = -Dot(o, u);
				const CFloat3	m = o + u * tc;
				const float		d2 = Dot(m, m);
				if (!(d2 < rho * rho))
					continue;
				const float		th = sqrtf(rho * rho - d2);
				bool			inward = exit;
				float			t = exit ? tc + th : tc - th;
				// tc within half a chord means the origin is inside the sphere, so the way out is
				// the hit and it is seen from within.
				if (twoSided && fabsf(tc) < th)
				{
					t = tc + th;
					inward = true;
				}
				// In the outer pass of a hollow shape an origin inside the sphere has a negative
				// entry, so it is dropped here.
				if (!(t > 0.0f))
					continue;
				const CFloat3	P = o + u * t;
				if (!(P.y() > cut))
					continue;
				// t is a sphere-space length; scaling the move back to world space gives the
				// distance that results are compared by.
				const CFloat3	move = space.ToWorld(u * t);
				const float		dist = sqrtf(Dot(move, move));
				if (!(dist < results.m_Distances[i]))
					continue;
				results.m_Distances[i] = dist;
				if (results.m_SecondTags != nullptr)
					results.m_SecondTags[i] = kShapeDefaultHitObject;
				const float	irho = rcp(rho);
				if (results.m_Normals != nullptr)
				{
					CFloat3	nl = P * irho;
					if (inward)
						nl = -nl;
					CFloat3	nw = space.NormalToWorld(nl);
					nw = nw * (1.0f / sqrtf(Dot(nw, nw)));
					results.m_Normals[i] = CFloat4(nw, 0.0f);
				}
				if (results.m_PCoords != nullptr)
				{
					float		yp = P.y() * irho;
					if (inward)
						yp = -yp;
					const float	s2 = 1.0f - yp * yp;
					// These stay in place at the poles, where no horizontal direction exists.
					float		w0 = 0.0f, w2 = 1.0f;
					if (s2 > 0.0f)
					{
						const float	k = rcp(rho * sqrtf(s2));
						w0 = P.z() * k;
						w2 = P.x() * k;
					}
					float	hp = 1.5f - 0.5f * yp;
					hp = hp < BitsFloat(0x3FFFFFFFu) ? hp : BitsFloat(0x3FFFFFFFu);
					// Same height code as in _ProjectImpl but with bit 15 cleared; the upper half
					// is all ones for the outer surface and zero for the inner one.
					const u32	w1 = (outerCode ? 0xFFFF0000u : 0u) | ((FloatBits(hp) >> 8) & 0x7FFFu);
					results.m_PCoords[i] = CUint4(FloatBits(w0), w1, FloatBits(w2), 0u);
				}
			}
		};

		// With no measurable thickness, one pass handles both sides of a single surface. Otherwise
		// the outer sphere is met on entry and the cavity wall, if there is one, where the ray
		// leaves the cavity.
		if (r >= R - 1e-8f)
			pass(R, false, true, true);
		else
		{
			pass(R, false, false, true);
			if (r > 0.0f)
				pass(r, true, false, false);
		}
	}
}
