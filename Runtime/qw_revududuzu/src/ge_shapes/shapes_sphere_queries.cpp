// Sphere point queries, projection and ray tracing. Only the transform's
// translation places the sphere.
#include "ge_shape_sphere.h"
#include "shapes_raytrace.h"

#include <cmath>

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{

		// Answers containment, signed distance, surface projection, parametric coordinate and ray
		// queries for a ball or hollow shell. Contains and DistanceField hand RunPointQuery a
		// four-lane kernel built on Dist2, while the projections loop over single points.
		// RayTracePacket sets up one SSpherePass and has TraceRays run it once or twice, depending
		// on the inner radius. Projection and tracing encode parametric coordinates alike: an
		// azimuth direction in the outer components and an integer bit pattern in the middle one.
		QW_FORCEINLINE Float4	Dist2(const SSoA3 &p, const Float4 c[3])
		{
			const SSoA3	d = { _mm_sub_ps(p.x, c[0]), _mm_sub_ps(p.y, c[1]), _mm_sub_ps(p.z, c[2]) };
			return Dot3(d, d);
		}

		float	Dot(const CFloat3 &a, const CFloat3 &b) { return (a.x() * b.x() + a.y() * b.y()) + a.z() * b.z(); }
	}

	void	CShapeDescriptor_Sphere::Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const
	{
		QW_SHAPE_SCOPE_YELLOW("Contains");
		const Float4	c[3] = { Splat(transform[3][0]), Splat(transform[3][1]), Splat(transform[3][2]) };
		const Float4	R2 = Splat(m_Radius * m_Radius), Ri2 = Splat(m_InnerRadius * m_InnerRadius);
		const bool		fast = PointFast(positions, out.Stride(), out.Data());
		if (!fast && out.Count() != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Sphere Contains: Misaligned memory and/or strides");
		}
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), fast, [&](const SSoA3 &p)
		{
			const Float4	d2 = Dist2(p, c);
			// Both compares are strict, so a point on either surface is outside: with radii 2 and
			// 1, distance 1.5 gives 1 < 2.25 < 4 and sets the lane, distance 2 does not.
			return _mm_and_ps(_mm_cmplt_ps(Ri2, d2), _mm_cmplt_ps(d2, R2));
		});
	}

	bool	CShapeDescriptor_Sphere::DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const
	{
		QW_SHAPE_SCOPE("DistanceField");
		const Float4	c[3] = { Splat(transform[3][0]), Splat(transform[3][1]), Splat(transform[3][2]) };
		const Float4	r = Splat(m_Radius), ri = Splat(m_InnerRadius);
		const bool		shell = m_InnerRadius > 0.0f;
		const bool		fast = PointFast(positions, out.Stride(), out.Data());
		if (!fast && out.Count() != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Sphere DistanceField: Misaligned memory and/or strides");
		}
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), fast, [&](const SSoA3 &p)
		{
			const Float4	d = _mm_sqrt_ps(Dist2(p, c));
			const Float4	outer = _mm_sub_ps(d, r);
			// Negative inside the material: with radii 2 and 1, distance 1.5 gives -0.5 and
			// distance 0.5, in the cavity, gives max(-1.5, 0.5) = 0.5. A ball must skip the second
			// term, which would turn its -1.5 at distance 0.5 into -0.5.
			return shell ? _mm_max_ps(outer, _mm_sub_ps(ri, d)) : outer;
		});
		return true;
	}

	bool	CShapeDescriptor_Sphere::Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const
	{
		QW_SHAPE_SCOPE("Project");
		CountSlowPath();
		const CFloat3	c(transform[3].x(), transform[3].y(), transform[3].z());
		CFloat4			*dst = out.Data();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			const CFloat3	v = c - positions[i];
			const float		d = sqrtf(Dot(v, v));
			const float		e = d - m_Radius;
			// The xyz part moves the point onto the outer surface, w is the signed distance:
			// radius 2 and a point 5 along x give (-3, 0, 0, 3). The centre has no direction, so
			// +y is taken instead of dividing by zero.
			dst[i] = d < 1e-12f ? CFloat4(0.0f, m_Radius, 0.0f, e) : CFloat4(v * (e / d), e);
		}
		return true;
	}

	void	CShapeDescriptor_Sphere::_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, CFloat4 *outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		QW_SHAPE_SCOPE("_ProjectImpl");
		CountSlowPath();
		CFloat4x4	m;
		CFloat4x4::Inverse(transform, m);
		const CFloat3	c(transform[3].x(), transform[3].y(), transform[3].z());
		// outPCoords sets the count, so positions and a non-null outProjection need at least as
		// many entries.
		for (u32 i = 0; i < outPCoords.Count(); ++i)
		{
			const CFloat3	b = positions[i] - c;
			const float		b2 = Dot(b, b);
			const float		l = sqrtf(b2);
			// The limit is on the squared length, so the +y fallback starts 1e-6 from the centre.
			const CFloat3	dir = b2 < 1e-12f ? CFloat3(0.0f, 1.0f, 0.0f) : b * (1.0f / l);
			if (outProjection != nullptr)
				outProjection[i] = CFloat4(dir * m_Radius - b, l - m_Radius);
			CFloat3	e;
			for (u32 k = 0; k < 3; ++k)
				e[k] = (dir.x() * m[0][k] + dir.y() * m[1][k]) + dir.z() * m[2][k];
			// h runs from 1 at the top to 2 at the bottom, so its upper 15 mantissa bits serve as
			// the polar code: e.y = 0 gives 1.5 and code 16384. Exactly 2 has an empty mantissa
			// and would give the top's code 0, hence the cap.
			float	h = 1.5f - 0.5f * e.y();
			h = h < BitsFloat(0x3FFFFFFFu) ? h : BitsFloat(0x3FFFFFFFu);
			// Seen as a float this word is a NaN, so it must be read back as bits.
			const u32	w1 = 0xFFFF0000u | ((FloatBits(h) >> 8) & 0x7FFFu);
			const float	g = e.x() * e.x() + e.z() * e.z();
			if (g > 1e-12f)
			{
				const float	k = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(g)));
				outPCoords[i] = CFloat3(e.z() * k, BitsFloat(w1), e.x() * k);
			}
			else
				outPCoords[i] = CFloat3(0.0f, BitsFloat(w1), 1.0f);
		}
	}

	bool	CShapeDescriptor_Sphere::ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		_ProjectImpl(transform, positions, nullptr, outPCoords);
		return true;
	}

	bool	CShapeDescriptor_Sphere::ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		_ProjectImpl(transform, positions, outProjection.Data(), outPCoords);
		return true;
	}

	namespace
	{
		// One pass of the sphere's ray test on radius rho: the entry point
		// (`exit` false) or the exit point; `flipInside` takes the exit (and the
		// inward normal) for origins strictly inside.
		struct SSpherePass
		{
			// Not owned: the matrix must outlive the pass.
			const CFloat4x4	*m_Transform;
			CFloat4x4		m_Inverse;
			// Must not be zero, since normals and coordinates divide by it.
			float			m_Rho;
			bool			m_Exit;
			bool			m_FlipInside;
			bool			m_Outer;		// PCoords radial code 32767 and bit 31

			void	operator()(const SRayLanes &ray, SHitLanes &out, bool wantNormals, bool wantPCoords) const
			{
				const CFloat4x4	&t = *m_Transform;
				const Float4	c[3] = { Splat(t[3][0]), Splat(t[3][1]), Splat(t[3][2]) };
				const SSoA3		co = { _mm_sub_ps(c[0], ray.o.x), _mm_sub_ps(c[1], ray.o.y), _mm_sub_ps(c[2], ray.o.z) };
				// For a unit direction, g is the distance along the ray to the point nearest the
				// centre, and q that point's squared distance from the centre. With g = 10, q = 16
				// and rho = 5, root is 3: entry at 7, exit at 13.
				const Float4	g = Dot3(co, ray.d);
				const SSoA3		q3 = { _mm_sub_ps(_mm_mul_ps(g, ray.d.x), co.x), _mm_sub_ps(_mm_mul_ps(g, ray.d.y), co.y), _mm_sub_ps(_mm_mul_ps(g, ray.d.z), co.z) };
				const Float4	q = Dot3(q3, q3);
				const Float4	rho2 = Splat(m_Rho * m_Rho);
				// A missing ray yields NaN here; the q < rho2 test below clears its lane.
				const Float4	root = _mm_sqrt_ps(_mm_sub_ps(rho2, q));
				Float4			tt = m_Exit ? _mm_add_ps(g, root) : _mm_sub_ps(g, root);
				Float4			inside = _mm_setzero_ps();
				if (m_FlipInside)
				{
					// The origin is inside when 0 lies between g - root and g + root, so only the
					// exit is ahead of it.
					inside = _mm_cmplt_ps(SIMD::Abs(g), root);
					tt = SIMD::Select(inside, _mm_add_ps(g, root), tt);
				}
				const Float4	limit = _mm_min_ps(ray.dw, ray.len);
				// Tangent rays and hits at t = 0 are misses; a hit exactly at the limit counts.
				out.hit = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(q, rho2), _mm_cmplt_ps(_mm_setzero_ps(), tt)), _mm_cmple_ps(tt, limit));
				out.t = tt;
				const SSoA3		P = { _mm_add_ps(ray.o.x, _mm_mul_ps(tt, ray.d.x)), _mm_add_ps(ray.o.y, _mm_mul_ps(tt, ray.d.y)), _mm_add_ps(ray.o.z, _mm_mul_ps(tt, ray.d.z)) };
				if (wantNormals)
				{
					Float4	flip = _mm_and_ps(inside, SplatBits(0x80000000u));
					if (m_Exit)
						flip = SplatBits(0x80000000u);
					const Float4	inv = Splat(1.0f / m_Rho);
					out.n = { _mm_xor_ps(_mm_mul_ps(_mm_sub_ps(P.x, c[0]), inv), flip), _mm_xor_ps(_mm_mul_ps(_mm_sub_ps(P.y, c[1]), inv), flip), _mm_xor_ps(_mm_mul_ps(_mm_sub_ps(P.z, c[2]), inv), flip) };
				}
				if (wantPCoords)
				{
					const CFloat4x4	&m = m_Inverse;
					SSoA3	lp = RowsTimes(m, P);
					lp = { _mm_add_ps(lp.x, Splat(m[3][0])), _mm_add_ps(lp.y, Splat(m[3][1])), _mm_add_ps(lp.z, Splat(m[3][2])) };
					const Float4	cy = _mm_div_ps(lp.y, Splat(m_Rho));
					const Float4	s2 = _mm_sub_ps(Splat(1.0f), _mm_mul_ps(cy, cy));
					// At the poles there is no azimuth: (0, 1) as the projection gives.
					const Float4	pole = _mm_cmple_ps(s2, _mm_setzero_ps());
					// Not finite at a pole; the pole mask replaces both products that use it.
					const Float4	k = _mm_div_ps(Splat(1.0f / m_Rho), _mm_sqrt_ps(s2));
					// Clamped below 2: the bottom pole keeps code 32767 instead of wrapping to the top.
					const Float4	hf = _mm_min_ps(_mm_sub_ps(Splat(1.5f), _mm_mul_ps(Splat(0.5f), cy)), SplatBits(0x3FFFFFFFu));
					const Int4		code = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(hf), 8), _mm_set1_epi32(0x7FFF));
					const Int4		w1 = m_Outer ? _mm_or_si128(code, _mm_set1_epi32(s32(0xFFFF0000u))) : code;
					out.pc = { _mm_andnot_ps(pole, _mm_mul_ps(lp.z, k)), _mm_castsi128_ps(w1), SIMD::Select(pole, Splat(1.0f), _mm_mul_ps(lp.x, k)) };
				}
			}
		};
	}

	void	CShapeDescriptor_Sphere::RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const
	{
		QW_SHAPE_SCOPE_YELLOW("RayTracePacket");
		if (packet.m_Origins.Count() == 0)
			return;
		SSpherePass	pass;
		pass.m_Transform = &transform;
		CFloat4x4::Inverse(transform, pass.m_Inverse);
		pass.m_Rho = m_Radius;
		pass.m_Exit = false;
		pass.m_Outer = true;
		const float	r = m_Radius, ri = m_InnerRadius;
		// A shell without thickness needs a single pass that hits from both sides. With r = 1 the
		// subtraction rounds back to 1 in float, so the test there is ri >= r.
		if (ri >= r - 1e-8f)
		{
			pass.m_FlipInside = true;
			TraceRays(packet, results, pass);
			return;
		}
		pass.m_FlipInside = false;
		TraceRays(packet, results, pass);
		// The second pass finds the cavity's far wall, where a ray enters the material again, with
		// normals towards the centre. A ball has no such wall.
		if (ri > 0.0f)
		{
			pass.m_Rho = ri;
			pass.m_Exit = true;
			pass.m_Outer = false;
			TraceRays(packet, results, pass);
		}
	}
}
