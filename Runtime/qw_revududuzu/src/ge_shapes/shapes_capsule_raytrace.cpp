// Capsule ray tracing: the body cylinder and the two cap spheres, four rays
// per step, in the space of the transform itself (axis = row 1).
#include "ge_shape_capsule.h"
#include "shapes_raytrace.h"

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{
		// Roots of a t^2 + b t + c; valid: sign bit clear and at most 1.
		struct SRoots
		{
			Float4	t1, t2, v1, v2;
			// A negative discriminant makes root NaN, and so does a = b = 0 (a ray parallel to the
			// axis) through 0 * infinity; Valid refuses both. With a = 16, b = -16, c = 3, root is
			// 8 and the roots are 0.25 and 0.75.
			SRoots(Float4 a, Float4 b, Float4 c)
			{
				const Float4	root = _mm_sqrt_ps(_mm_sub_ps(_mm_mul_ps(b, b), _mm_mul_ps(_mm_mul_ps(Splat(4.0f), a), c)));
				const Float4	inv2a = _mm_div_ps(Splat(1.0f), _mm_mul_ps(Splat(2.0f), a));
				t1 = _mm_mul_ps(_mm_sub_ps(SIMD::Negate(b), root), inv2a);
				t2 = _mm_mul_ps(_mm_add_ps(SIMD::Negate(b), root), inv2a);
				v1 = Valid(t1);
				v2 = Valid(t2);
			}
			// The integer compare tests the sign bit, so -0.0 is refused along with negative
			// roots; the compare with 1 refuses NaN.
			static QW_FORCEINLINE Float4	Valid(Float4 t) { return _mm_and_ps(_mm_cmple_ps(t, Splat(1.0f)), _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_castps_si128(t), _mm_set1_epi32(-1)))); }
			// The far root inside a shell, else the first valid one.
			QW_FORCEINLINE Float4	Pick(Float4 shell) const { return SIMD::Select(shell, _mm_max_ps(t1, t2), SIMD::Select(v1, t1, t2)); }
			QW_FORCEINLINE Float4	Any() const { return _mm_or_ps(v1, v2); }
			QW_FORCEINLINE Float4	Both() const { return _mm_and_ps(v1, v2); }
		};
	}

	void	CShapeDescriptor_Capsule::RayTracePacket(const CFloat4x4 &worldTransform, const SRayPacket &packet, const SRayTraceResults &results) const
	{
		QW_SHAPE_SCOPE("RayTracePacket");
		// Rays meet the shape where every other query puts it: along the
		// transform row that carries the global frame's Up.
		const CFloat4x4	transform = FrameShapeTransform(worldTransform);
		// A capsule of radius 0 is a segment: nothing to hit.
		if (packet.m_Origins.Count() == 0 || !(m_Radius > 0.0f))
			return;
		const SInverse3	inv(transform);
		const float		hhS = 0.5f * m_Height, r2S = m_Radius * m_Radius, ri2S = m_InnerRadius * m_InnerRadius;
		const float		invH = SafeDiv(1.0f, m_Height), invR = 1.0f / m_Radius;
		const float		kin = m_InnerRadius != 0.0f ? 1.0f / m_InnerRadius : invR;
		TraceRays(packet, results, [&](const SRayLanes &ray, SHitLanes &out, bool wantNormals, bool wantPCoords)
		{
			const Float4	zero = _mm_setzero_ps(), all = SplatBits(0xFFFFFFFFu), sign = SplatBits(0x80000000u);
			const SSoA3		o = inv.Point(ray.o);
			const SSoA3		dl = inv.Vector(ray.d);
			const Float4	L = ray.len;
			// D is the whole ray as one vector, so roots from 0 to 1 lie on the ray.
			const SSoA3		D = { _mm_mul_ps(dl.x, L), _mm_mul_ps(dl.y, L), _mm_mul_ps(dl.z, L) };
			const Float4	r2 = Splat(r2S), ri2 = Splat(ri2S), hh = Splat(hhS);
			const Float4	xz = _mm_add_ps(_mm_mul_ps(D.x, o.x), _mm_mul_ps(D.z, o.z));
			const Float4	c0 = _mm_add_ps(_mm_mul_ps(o.x, o.x), _mm_mul_ps(o.z, o.z));
			const Float4	hollow = _mm_cmpgt_ps(ri2, zero);

			// Body.
			const Float4	inOuter = _mm_cmplt_ps(c0, r2);
			// The origin decides which wall is tested: the outer one from outside, the inner one
			// from within the outer radius. In the shell the near crossing meets the wall from
			// behind, so Pick takes the far one: with radii 2 and 1, origin x = 1.5 and D.x = -4,
			// the roots are 0.125 and 0.625, and 0.625 is kept.
			const Float4	inShell = _mm_and_ps(_mm_cmplt_ps(ri2, c0), inOuter);
			const SRoots	body(_mm_add_ps(_mm_mul_ps(D.x, D.x), _mm_mul_ps(D.z, D.z)), _mm_mul_ps(Splat(2.0f), xz), _mm_sub_ps(c0, SIMD::Select(inOuter, ri2, r2)));
			const Float4	tc = body.Pick(inShell);
			const Float4	by = _mm_add_ps(o.y, _mm_mul_ps(tc, D.y));
			// In the shell both roots must be valid, because Pick returned the larger one and Any
			// also passes when just the smaller is on the ray.
			Float4			bodyHit = _mm_and_ps(body.Any(), _mm_or_ps(_mm_andnot_ps(inShell, all), body.Both()));
			bodyHit = _mm_and_ps(bodyHit, _mm_and_ps(_mm_cmple_ps(SIMD::Negate(hh), by), _mm_cmple_ps(by, hh)));
			// A solid capsule has no inner wall, so a ray that starts within the outer radius gets
			// no body hit.
			bodyHit = _mm_and_ps(bodyHit, _mm_or_ps(hollow, _mm_andnot_ps(inOuter, all)));

			// Caps.
			const Float4	ey = _mm_sub_ps(SIMD::Abs(o.y), hh);
			const Float4	dc2 = _mm_add_ps(_mm_mul_ps(ey, ey), c0);
			const Float4	capIn = _mm_cmple_ps(dc2, r2);
			const Float4	capShell = _mm_and_ps(_mm_cmplt_ps(ri2, dc2), capIn);
			const Float4	cxz = _mm_sub_ps(c0, SIMD::Select(capIn, ri2, r2));
			const Float4	L2 = _mm_mul_ps(L, L);
			// The sphere quadratic takes L2 for dot(D, D), which holds when dl has unit length.
			// Just the half beyond the centre plane counts, and a miss returns t = 0, which the
			// choice below relies on.
			const auto		capTest = [&](Float4 centre, bool upper, Float4 &t)
			{
				const Float4	oy = _mm_sub_ps(o.y, centre);
				const SRoots	s(L2, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(Splat(2.0f), D.y), oy), _mm_mul_ps(Splat(2.0f), xz)), _mm_add_ps(_mm_mul_ps(oy, oy), cxz));
				t = s.Pick(capShell);
				const Float4	y = _mm_add_ps(o.y, _mm_mul_ps(t, D.y));
				const Float4	side = upper ? _mm_cmpge_ps(y, hh) : _mm_cmpge_ps(SIMD::Negate(y), hh);
				Float4			hit = _mm_and_ps(s.Any(), side);
				hit = _mm_and_ps(hit, _mm_or_ps(s.Both(), _mm_andnot_ps(capShell, all)));
				hit = _mm_and_ps(hit, _mm_or_ps(_mm_andnot_ps(capIn, all), hollow));
				t = _mm_and_ps(hit, t);
			};
			Float4	tA, tB;
			capTest(hh, true, tA);
			capTest(SIMD::Negate(hh), false, tB);
			// Zero means no hit: tA = 0.3, tB = 0 takes the upper cap through the second term, tA
			// = 0, tB = 0.4 the lower one, and two zeros leave capHit false.
			const Float4	upperChosen = _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(zero, tA), _mm_cmplt_ps(tA, tB)), _mm_cmple_ps(tB, zero));
			const Float4	tcap = SIMD::Select(upperChosen, tA, tB);
			const Float4	capHit = _mm_cmpgt_ps(tcap, zero);

			out.hit = _mm_or_ps(bodyHit, capHit);
			const Float4	t = SIMD::Select(bodyHit, tc, tcap);
			const Float4	dist = _mm_mul_ps(t, L);
			out.t = dist;
			const SSoA3		P = { _mm_add_ps(o.x, _mm_mul_ps(dl.x, dist)), _mm_add_ps(o.y, _mm_mul_ps(dl.y, dist)), _mm_add_ps(o.z, _mm_mul_ps(dl.z, dist)) };
			const Float4	isCap = _mm_andnot_ps(bodyHit, all);
			const Float4	centreY = SIMD::Select(isCap, SIMD::Select(upperChosen, hh, SIMD::Negate(hh)), zero);
			if (wantNormals)
			{
				const SSoA3		nl = { P.x, SIMD::Select(isCap, _mm_sub_ps(P.y, centreY), zero), P.z };
				// A hit from an origin inside is on the inner wall, whose normal points back
				// toward the axis or cap centre.
				const Float4	flip = _mm_and_ps(_mm_or_ps(_mm_and_ps(capIn, _mm_andnot_ps(bodyHit, capHit)), _mm_and_ps(inOuter, bodyHit)), sign);
				const SSoA3		nw = Normalize3(RowsTimes(transform, nl));
				out.n = { _mm_xor_ps(nw.x, flip), _mm_xor_ps(nw.y, flip), _mm_xor_ps(nw.z, flip) };
			}
			if (wantPCoords)
			{
				const Float4	keep = Splat(0.99998474f), one = Splat(1.0f);
				// Body.
				const Float4	kb = SIMD::Select(inOuter, Splat(kin), Splat(invR));
				// The height fraction goes into the mantissa of a float in [1, 2), and keep stops
				// it from reaching 2. Mid-height gives 1.49999237, which the shift and mask turn
				// into 0x17FFF: 16 fraction bits plus an exponent bit that DecodePCoords ignores.
				const Float4	xb = _mm_add_ps(one, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(P.y, hh), Splat(invH)), keep));
				// The top 15 bits tell the walls apart: set for the outer, clear for the inner,
				// which sampling decodes as a depth near 1 or 0.
				const Int4		depthB = _mm_andnot_si128(_mm_castps_si128(inOuter), _mm_set1_epi32(s32(0xFFFE0000u)));
				const Int4		w1b = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(_mm_castps_si128(xb), 7), _mm_set1_epi32(0x1FFFF)), depthB);
				// Cleared low bytes decode to selector 0, the body; the caps set theirs to 0xFF so
				// that the selector comes out just below 1.
				const Float4	high = SplatBits(0xFFFFFF00u);
				const Float4	w0b = _mm_and_ps(_mm_mul_ps(P.z, kb), high), w2b = _mm_and_ps(_mm_mul_ps(P.x, kb), high);
				// Caps; at the poles the direction is (1, 0).
				const Float4	kc = SIMD::Select(capIn, Splat(kin), Splat(invR));
				const Float4	v = _mm_or_ps(_mm_mul_ps(_mm_sub_ps(SIMD::Abs(P.y), hh), kc), SIMD::SignBits(P.y));
				const Float4	s2 = _mm_sub_ps(one, _mm_mul_ps(v, v));
				const Float4	pole = _mm_cmple_ps(s2, zero);
				// x and z times kc have length sqrt(s2), so q scales them to a unit direction. At
				// a pole q is unusable, and the pole mask replaces it below.
				const Float4	q = _mm_div_ps(kc, _mm_sqrt_ps(s2));
				const Float4	lowByte = SplatBits(0xFFu);
				const Float4	w0c = _mm_or_ps(_mm_andnot_ps(pole, _mm_mul_ps(P.z, q)), lowByte);
				const Float4	w2c = _mm_or_ps(SIMD::Select(pole, one, _mm_mul_ps(P.x, q)), lowByte);
				// Inverse of v = 1 - 2a in the sampler: the top pole stores 0, the bottom pole
				// almost 1.
				const Float4	xc = _mm_add_ps(one, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, v), Splat(0.5f)), keep));
				const Int4		depthC = _mm_andnot_si128(_mm_castps_si128(capIn), _mm_set1_epi32(s32(0xFFFE0000u)));
				const Int4		w1c = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(_mm_castps_si128(xc), 7), _mm_set1_epi32(0x1FFFF)), depthC);
				out.pc = { SIMD::Select(bodyHit, w0b, w0c), SIMD::Select(bodyHit, _mm_castsi128_ps(w1b), _mm_castsi128_ps(w1c)), SIMD::Select(bodyHit, w2b, w2c) };
			}
		});
	}
}
