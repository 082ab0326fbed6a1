// Box ray tracing: the slab test, four rays per step.
#include "ge_shape_box.h"
#include "shapes_raytrace.h"

namespace Flarewisp
{
	using namespace ShapesInternal;

	// Moves the rays into box space, intersects the three pairs of planes and keeps the latest
	// entry and the earliest exit. Normals and surface coordinates are computed only on request.
	void	CShapeDescriptor_Box::RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const
	{
		QW_SHAPE_SCOPE_YELLOW("RayTracePacket");
		const SInverse3	inv(transform);
		const float		hs[3] = { 0.5f * m_Dimensions.x(), 0.5f * m_Dimensions.y(), 0.5f * m_Dimensions.z() };
		const float		ax = m_Dimensions.y() * m_Dimensions.z(), ay = m_Dimensions.z() * m_Dimensions.x(), az = m_Dimensions.x() * m_Dimensions.y();
		const float		S = ax + ay + az;
		// Same formulas as the centres in Bands; they must agree for DecodeSurface to map a hit
		// back to its face.
		const float		cs[3] = { ax / (2.0f * S), (ax + ay / 2.0f) / S, (ax + ay + az / 2.0f) / S };
		TraceRays(packet, results, [&](const SRayLanes &r, SHitLanes &out, bool wantNormals, bool wantPCoords)
		{
			const SSoA3		o = inv.Point(r.o);
			const SSoA3		d = inv.Vector(r.d);
			const Float4	h[3] = { Splat(hs[0]), Splat(hs[1]), Splat(hs[2]) };
			const Float4	ol[3] = { o.x, o.y, o.z }, dl[3] = { d.x, d.y, d.z };
			Float4			mn[3], neg[3];
			Float4			tNear = Splat(-INFINITY), tFar = Splat(INFINITY);
			for (u32 k = 0; k < 3; ++k)
			{
				// A ray parallel to a pair of planes divides by zero. From strictly between them
				// it gets -inf and +inf, which restrict nothing; from outside, both infinities
				// share a sign and the interval is empty.
				const Float4	invd = _mm_div_ps(Splat(1.0f), dl[k]);
				const Float4	t1 = _mm_mul_ps(_mm_sub_ps(SIMD::Negate(h[k]), ol[k]), invd);
				const Float4	t2 = _mm_mul_ps(_mm_sub_ps(h[k], ol[k]), invd);
				mn[k] = _mm_min_ps(t1, t2);
				// Set when the -h plane is met first, which means the normal points down the axis.
				// With h = 1, an origin at x = -3 and direction +X, t1 = 2 and t2 = 4.
				neg[k] = _mm_cmplt_ps(t1, t2);
				tNear = k == 0 ? mn[k] : _mm_max_ps(tNear, mn[k]);
				tFar = k == 0 ? _mm_max_ps(t1, t2) : _mm_min_ps(tFar, _mm_max_ps(t1, t2));
			}
			// As signed integers, patterns above -1 have a clear sign bit. A ray starting inside
			// has a negative entry and therefore misses.
			const Float4	signClear = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_castps_si128(tNear), _mm_set1_epi32(-1)));
			out.hit = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(tNear, tFar), _mm_cmplt_ps(tNear, r.len)), signClear);
			out.t = tNear;
			if (wantNormals)
			{
				// When entries tie, X wins over Y and Y over Z, so one axis supplies the normal
				// and the OR below cannot mix rows.
				const Float4	ex = _mm_cmpeq_ps(mn[0], tNear);
				const Float4	ey = _mm_andnot_ps(ex, _mm_cmpeq_ps(mn[1], tNear));
				const Float4	ez = _mm_andnot_ps(_mm_or_ps(ex, ey), SplatBits(0xFFFFFFFFu));
				const Float4	e[3] = { ex, ey, ez };
				Float4			nw[3] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
				for (u32 k = 0; k < 3; ++k)
				{
					const Float4	sign = _mm_and_ps(neg[k], SplatBits(0x80000000u));
					for (u32 c = 0; c < 3; ++c)
						nw[c] = _mm_or_ps(nw[c], _mm_and_ps(e[k], _mm_xor_ps(Splat(transform[k][c]), sign)));
				}
				out.n = { nw[0], nw[1], nw[2] };
			}
			if (wantPCoords)
			{
				Float4	n[3], a[3];
				for (u32 k = 0; k < 3; ++k)
				{
					n[k] = _mm_div_ps(_mm_add_ps(ol[k], _mm_mul_ps(tNear, dl[k])), h[k]);
					a[k] = SIMD::Abs(n[k]);
				}
				// Dominant axis; ties: Y over X, Z over Y, X over Z.
				const Float4	kx = _mm_and_ps(_mm_cmple_ps(a[2], a[0]), _mm_cmplt_ps(a[1], a[0]));
				const Float4	ky = _mm_and_ps(_mm_cmple_ps(a[0], a[1]), _mm_cmplt_ps(a[2], a[1]));
				// The pairs follow kFaceAxes: (Y, Z) for X, (Z, X) for Y and (X, Y) for Z, which
				// is also the fallback.
				const Float4	u = Sel(kx, n[1], Sel(ky, n[2], n[0]));
				const Float4	v = Sel(kx, n[2], Sel(ky, n[0], n[1]));
				const Float4	nk = Sel(kx, n[0], Sel(ky, n[1], n[2]));
				const Float4	c = Sel(kx, Splat(cs[0]), Sel(ky, Splat(cs[1]), Splat(cs[2])));
				const Float4	w = _mm_or_ps(c, _mm_and_ps(_mm_cmplt_ps(nk, _mm_setzero_ps()), SplatBits(0x80000000u)));
				out.pc = { u, v, w };
			}
		});
	}
}
