// Cylinder point queries, projection and ray tracing.
#include "ge_shape_cylinder.h"
#include "shapes_raytrace.h"

#include <cmath>

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{
		// Axis A, centre C of the frame-picked transform, per lane.
		struct SAxisLanes
		{
			// The axis is row 1 and the centre row 3 of the matrix. Split needs the axis to have
			// unit length, otherwise neither the projection nor the subtraction of its square is a
			// true length.
			Float4	a[3], c[3];
			explicit SAxisLanes(const CFloat4x4 &m)
			{
				for (u32 k = 0; k < 3; ++k)
				{
					a[k] = Splat(m[1][k]);
					c[k] = Splat(m[3][k]);
				}
			}
			// Axial coordinate and squared radial distance d.d - a^2.
			QW_FORCEINLINE void	Split(const SSoA3 &p, Float4 &axial, Float4 &rho2) const
			{
				const SSoA3	d = { _mm_sub_ps(p.x, c[0]), _mm_sub_ps(p.y, c[1]), _mm_sub_ps(p.z, c[2]) };
				// Projects the offset on the axis; what is left of its squared length is radial.
				// With the axis along Y, d = (3, 4, 0) gives axial 4 and rho2 = 25 - 16 = 9.
				axial = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d.x, a[0]), _mm_mul_ps(d.y, a[1])), _mm_mul_ps(d.z, a[2]));
				rho2 = _mm_sub_ps(Dot3(d, d), _mm_mul_ps(axial, axial));
			}
		};

	}

	void	CShapeDescriptor_Cylinder::Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const
	{
		QW_SHAPE_SCOPE_YELLOW("Contains");
		const SAxisLanes	ax(FrameShapeTransform(transform));
		const Float4		r2 = Splat(m_Radius * m_Radius), ri2 = Splat(m_InnerRadius * m_InnerRadius), hh = Splat(0.5f * m_Height);
		if (!PointFast(positions, out.Stride(), out.Data()) && out.Count() != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Cylinder Contains: Misaligned memory and/or strides");
		}
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), PointFast(positions, out.Stride(), out.Data()), [&](const SSoA3 &p)
		{
			Float4	a, rho2;
			ax.Split(p, a, rho2);
			// Compares squares, which saves a root per point. The limits are inclusive: a point
			// exactly on a wall or a cap passes, while a NaN position fails every comparison.
			return _mm_and_ps(_mm_and_ps(_mm_cmple_ps(ri2, rho2), _mm_cmple_ps(rho2, r2)), _mm_cmple_ps(SIMD::Abs(a), hh));
		});
	}

	// Signed distance built as the largest of the distances to the cap planes and the walls,
	// negative within the material. It is exact beside a wall or over a cap, but past a rim it is
	// a lower bound: with r = 1 and h = 2, a point at rho 4, height 5 gets max(4, 3) = 4, where
	// the rim is 5 away.
	bool	CShapeDescriptor_Cylinder::DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const
	{
		QW_SHAPE_SCOPE("DistanceField");
		const SAxisLanes	ax(FrameShapeTransform(transform));
		const Float4		r = Splat(m_Radius), ri = Splat(m_InnerRadius), hh = Splat(0.5f * m_Height);
		const bool			hollow = m_InnerRadius > 0.0f;
		if (!PointFast(positions, out.Stride(), out.Data()) && out.Count() != 0)
			CountSlowPath();
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), PointFast(positions, out.Stride(), out.Data()), [&](const SSoA3 &p)
		{
			Float4	a, rho2;
			ax.Split(p, a, rho2);
			// Rounding may leave d.d - a^2 slightly below 0 on the axis.
			const Float4	rho = _mm_sqrt_ps(_mm_max_ps(rho2, _mm_setzero_ps()));
			Float4			d = _mm_max_ps(_mm_sub_ps(SIMD::Abs(a), hh), _mm_sub_ps(rho, r));
			// Adds the bore, where ri - rho is positive. A solid cylinder has to skip this term:
			// with ri = 0 it would be -rho and lift the value on the axis to 0.
			if (hollow)
				d = _mm_max_ps(d, _mm_sub_ps(ri, rho));
			return d;
		});
		return true;
	}

	namespace
	{
		float	Dot(const CFloat3 &a, const CFloat3 &b) { return (a.x() * b.x() + a.y() * b.y()) + a.z() * b.z(); }
		CFloat3	Xyz(const CFloat4 &v) { return CFloat3(v.x(), v.y(), v.z()); }

		// The vector from p to the nearest outer-wall point; `inside` for points
		// inside the solid outer cylinder.
		CFloat3	CylinderMove(const CFloat4x4 &m, float r, float h, const CFloat3 &p, bool &inside)
		{
			// S, the matrix's first row, serves as a substitute direction for points on the axis,
			// where every radial direction is equally near.
			const CFloat3	A = Xyz(m[1]), S = Xyz(m[0]);
			const CFloat3	d = p - Xyz(m[3]);
			const float		a = Dot(d, A);
			// Points from p towards the axis, so a positive multiple of n moves inwards.
			const CFloat3	vr = A * a - d;
			const float		rho2 = Dot(vr, vr);
			const float		rho = sqrtf(rho2);
			const CFloat3	n = rho2 > BitsFloat(0x2B8CBCCCu) ? vr / rho : S;
			// How far p lies past the nearer cap plane; negative between the two planes.
			const float		beyond = fabsf(a) - 0.5f * h;
			// The overshoot with the sign of a, or zero between the caps. For h = 2 and a = -3,
			// beyond is 2 and k is -2, so subtracting A * k lifts the point by 2 to the lower rim.
			const float		k = BitsFloat((FloatBits(beyond > 0.0f ? beyond : 0.0f) & 0x7FFFFFFFu) | (FloatBits(a) & 0x80000000u));
			// The inner radius is not consulted, so a point in the bore counts as inside too.
			inside = (rho - r) < 0.0f && beyond < 0.0f;
			// Radial step plus axial step. With r = 1 and rho = 0.25 the factor is -0.75 and the
			// point moves outwards by 0.75. A point above a cap is likewise sent to the rim, not
			// to the cap's face.
			return n * (rho - r) - A * k;
		}

		// Packs the move vector with its length in w, where a set sign bit marks an inside point.
		// The vector itself keeps its direction.
		CFloat4	Projection(const CFloat3 &v, bool inside)
		{
			float	len = sqrtf(Dot(v, v));
			if (inside)
				len = BitsFloat(FloatBits(len) | 0x80000000u);
			return CFloat4(v, len);
		}
	}

	bool	CShapeDescriptor_Cylinder::Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const
	{
		QW_SHAPE_SCOPE("Project");
		const CFloat4x4	m = FrameShapeTransform(transform);
		// Results are stored back to back through this pointer without regard to the view's
		// stride, so the output has to be packed.
		CFloat4			*dst = out.Data();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			bool			inside;
			const CFloat3	v = CylinderMove(m, m_Radius, m_Height, positions[i], inside);
			dst[i] = Projection(v, inside);
		}
		return true;
	}

	// Shared by the two parametric projections. It moves each point to the outer wall, expresses
	// the result in the transform's own axes and encodes it as a coordinate. The number of
	// coordinates drives the loop; positions, and projections if wanted, must cover it.
	void	CShapeDescriptor_Cylinder::_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		QW_SHAPE_SCOPE("_ProjectImpl");
		const CFloat4x4	m = FrameShapeTransform(transform);
		// Inverse of the 3x3 part by cofactors, exact reciprocal of the determinant.
		const CFloat3	r0 = Xyz(m[0]), r1 = Xyz(m[1]), r2 = Xyz(m[2]);
		const auto		cross = [](const CFloat3 &a, const CFloat3 &b) { return CFloat3(a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()); };
		// The dot product of w with c0, divided by the determinant, is w's share along r0, and
		// likewise for the others. A transform with dependent rows has determinant 0 and no usable
		// inverse.
		const CFloat3	c0 = cross(r1, r2), c1 = cross(r2, r0), c2 = cross(r0, r1);
		const float		inv = 1.0f / Dot(r0, c0);
		const CFloat3	C = Xyz(m[3]);
		CFloat4			*proj = outProjection.Data();
		for (u32 i = 0; i < outPCoords.Count(); ++i)
		{
			const CFloat3	p = positions[i];
			bool			inside;
			const CFloat3	v = CylinderMove(m, m_Radius, m_Height, p, inside);
			// Callers that want only coordinates pass an empty projection view.
			if (proj != nullptr)
				proj[i] = Projection(v, inside);
			const CFloat3	w = p + v - C;
			const CFloat3	l(Dot(w, c0) * inv, Dot(w, c1) * inv, Dot(w, c2) * inv);
			// Shifts the height into 1..2 so that its mantissa becomes the code HeightOf reads.
			// For a height of 2, l.y = 0.5 gives 1.75, or 0x3FE00000, and the final word is
			// 0xFFFFE000.
			float	y = l.y() / m_Height + 1.5f;
			// The top end must stay just below 2.0, whose mantissa is 0 and would decode as the
			// bottom end.
			y = y < 1.0f ? 1.0f : (y > BitsFloat(0x3FFFFFFFu) ? BitsFloat(0x3FFFFFFFu) : y);
			// Ones in the upper half read as the largest radial fraction, 0x7FFF / 0x8000, when
			// the coordinate is decoded for a volume.
			const u32	w1 = 0xFFFF0000u | (FloatBits(y) >> 8);
			outPCoords[i] = CFloat3(l.x() / m_Radius, BitsFloat(w1), l.z() / m_Radius);
		}
	}

	bool	CShapeDescriptor_Cylinder::ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		_ProjectImpl(transform, positions, TStridedMemoryView<SShapeProjection>(), outPCoords);
		return true;
	}

	bool	CShapeDescriptor_Cylinder::ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		_ProjectImpl(transform, positions, outProjection, outPCoords);
		return true;
	}

	// Solves the wall intersection for four rays at a time in the cylinder's own space, where the
	// axis is Y and only x and z enter the quadratic. Conditions are kept as lane masks and
	// combined at the end.
	void	CShapeDescriptor_Cylinder::RayTracePacket(const CFloat4x4 &worldTransform, const SRayPacket &packet, const SRayTraceResults &results) const
	{
		QW_SHAPE_SCOPE("RayTracePacket");
		// Rays meet the shape where every other query puts it: along the
		// transform row that carries the global frame's Up.
		const CFloat4x4	transform = FrameShapeTransform(worldTransform);
		if (packet.m_Origins.Count() == 0)
			return;
		CFloat4x4	inv;
		// Done once per packet; the lambda only applies the inverse to each group of rays.
		CFloat4x4::Inverse(transform, inv);
		const float	hhS = 0.5f * m_Height, r2S = m_Radius * m_Radius, ri2S = m_InnerRadius * m_InnerRadius;
		const float	invR = 1.0f / m_Radius, invH = 1.0f / m_Height;
		TraceRays(packet, results, [&](const SRayLanes &ray, SHitLanes &out, bool wantNormals, bool wantPCoords)
		{
			const Float4	zero = _mm_setzero_ps();
			// Local origin (point) and direction (vector) through the inverse.
			SSoA3	o = RowsTimes(inv, ray.o);
			o = { _mm_add_ps(o.x, Splat(inv[3][0])), _mm_add_ps(o.y, Splat(inv[3][1])), _mm_add_ps(o.z, Splat(inv[3][2])) };
			const SSoA3		dl = RowsTimes(inv, ray.d);
			// Scaled by the ray length, so t runs from 0 at the origin to 1 at the end of the ray.
			const SSoA3		D = { _mm_mul_ps(dl.x, ray.len), _mm_mul_ps(dl.y, ray.len), _mm_mul_ps(dl.z, ray.len) };
			const Float4	r2 = Splat(r2S), ri2 = Splat(ri2S);
			// Quadratic in t for x^2 + z^2 = radius^2. With r = 1, an origin at x = -3 and D.x =
			// 6: a = 36, b = -36, c = 8, root = 12, so t1 = 1/3 and the hit is at x = -1.
			const Float4	a = _mm_add_ps(_mm_mul_ps(D.x, D.x), _mm_mul_ps(D.z, D.z));
			const Float4	b = _mm_mul_ps(Splat(2.0f), _mm_add_ps(_mm_mul_ps(D.x, o.x), _mm_mul_ps(D.z, o.z)));
			const Float4	c0 = _mm_add_ps(_mm_mul_ps(o.x, o.x), _mm_mul_ps(o.z, o.z));
			const Float4	inOuter = _mm_cmplt_ps(c0, r2);
			const Float4	inWall = _mm_and_ps(_mm_cmplt_ps(ri2, c0), inOuter);
			// An origin within the outer radius is tested against the inner wall, any other
			// against the outer wall. The height of the origin plays no part in this choice.
			const Float4	c = _mm_sub_ps(c0, SIMD::Select(inOuter, ri2, r2));
			// A ray that misses has a negative discriminant and a NaN root, which the range test
			// rejects. One parallel to the axis has a = 0 and ends up as 0 times infinity, NaN as
			// well.
			const Float4	root = _mm_sqrt_ps(_mm_sub_ps(_mm_mul_ps(b, b), _mm_mul_ps(_mm_mul_ps(Splat(4.0f), a), c)));
			const Float4	inv2a = _mm_div_ps(Splat(1.0f), _mm_mul_ps(Splat(2.0f), a));
			const Float4	t1 = _mm_mul_ps(_mm_sub_ps(SIMD::Negate(b), root), inv2a);
			const Float4	t2 = _mm_mul_ps(_mm_add_ps(SIMD::Negate(b), root), inv2a);
			// Valid: sign bit clear and at most 1 (NaN fails the comparison).
			const auto		valid = [&](Float4 t) { return _mm_and_ps(_mm_cmple_ps(t, Splat(1.0f)), _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_castps_si128(t), _mm_set1_epi32(-1)))); };
			const Float4	v1 = valid(t1), v2 = valid(t2);
			const Float4	t = SIMD::Select(inWall, _mm_max_ps(t1, t2), SIMD::Select(v1, t1, t2));
			const Float4	y = _mm_add_ps(o.y, _mm_mul_ps(t, D.y));
			const Float4	hh = Splat(hhS);
			Float4	hit = _mm_or_ps(v1, v2);
			hit = _mm_and_ps(hit, _mm_or_ps(SIMD::Select(inWall, zero, SplatBits(0xFFFFFFFFu)), _mm_and_ps(v1, v2)));
			// Keeps hits between the two ends, rims included. The caps are not tested, so a ray
			// entering through an open end meets nothing there.
			hit = _mm_and_ps(hit, _mm_and_ps(_mm_cmple_ps(SIMD::Negate(hh), y), _mm_cmple_ps(y, hh)));
			// With no bore there is no inner wall to meet, so rays starting within the radius are
			// dropped.
			hit = _mm_and_ps(hit, _mm_or_ps(_mm_cmpgt_ps(ri2, zero), _mm_andnot_ps(inOuter, SplatBits(0xFFFFFFFFu))));
			out.hit = hit;
			// Turns the fraction back into a length along the ray; dl times this equals D times t.
			const Float4	dist = _mm_mul_ps(t, ray.len);
			out.t = dist;
			const SSoA3		P = { _mm_add_ps(o.x, _mm_mul_ps(dl.x, dist)), _mm_add_ps(o.y, _mm_mul_ps(dl.y, dist)), _mm_add_ps(o.z, _mm_mul_ps(dl.z, dist)) };
			if (wantNormals)
			{
				// Rays that start within the outer radius see the wall from the axis side, so the
				// normal is turned to face them.
				const Float4	flip = _mm_and_ps(inOuter, SplatBits(0x80000000u));
				out.n = Normalize3(RowsTimes(transform, { _mm_xor_ps(P.x, flip), zero, _mm_xor_ps(P.z, flip) }));
			}
			if (wantPCoords)
			{
				Float4	hy = _mm_add_ps(_mm_mul_ps(P.y, Splat(invH)), Splat(1.5f));
				// The same encoding and upper clamp as in _ProjectImpl: mid-height gives 1.5 and
				// the code 0x4000.
				hy = _mm_min_ps(_mm_max_ps(hy, Splat(1.0f)), SplatBits(0x3FFFFFFFu));
				const Int4	w1 = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(hy), 8), _mm_set1_epi32(0x7FFF));
				out.pc = { _mm_mul_ps(P.x, Splat(invR)), _mm_castsi128_ps(w1), _mm_mul_ps(P.z, Splat(invR)) };
			}
		});
	}
}
