// The capsule shape: measures, point queries, projection and the coordinate
// routines.
#include "ge_shape_capsule.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_sphere.h"
#include "shapes_raytrace.h"

#include <cmath>

namespace Flarewisp
{
	using namespace ShapesInternal;

	CShapeDescriptor_Capsule::CShapeDescriptor_Capsule(float radius, float height, float innerRadius)
	:	CShapeDescriptor(ShapeType_Capsule, 0x00060006u), m_Radius(radius), m_Height(height), m_InnerRadius(innerRadius)
	{
		// Swaps the radii so that the outer one is not the smaller: (1, h, 2) is stored as radius
		// 2 and inner radius 1.
		if (innerRadius > radius)
		{
			m_Radius = innerRadius;
			m_InnerRadius = radius;
		}
	}

	// The two half-sphere caps together make one sphere, so the volume is a cylinder shell plus a
	// sphere shell.
	float	CShapeDescriptor_Capsule::ComputeVolume(float r, float ri, float h) { return CShapeDescriptor_Cylinder::ComputeVolume(r, ri, h) + CShapeDescriptor_Sphere::ComputeVolume(r, ri); }
	// The straight part counts both walls, 2 pi r h outside and 2 pi ri h inside; its open ends
	// add nothing.
	float	CShapeDescriptor_Capsule::ComputeSurface(float r, float ri, float h) { return (r + ri) * 6.2831855f * h + CShapeDescriptor_Sphere::ComputeSurface(r, ri); }
	float	CShapeDescriptor_Capsule::Volume() const { return ComputeVolume(m_Radius, m_InnerRadius, m_Height); }
	float	CShapeDescriptor_Capsule::Surface() const { return ComputeSurface(m_Radius, m_InnerRadius, m_Height); }
	void	CShapeDescriptor_Capsule::LocalBounds(CAABB &outBounds) const
	{
		// The height covers only the straight part, and each cap adds a radius: radius 1 and
		// height 4 reach y = 3.
		const float	y = 0.5f * m_Height + m_Radius;
		outBounds = FrameAxisBounds(CAABB(CFloat3(-m_Radius, -y, -m_Radius), CFloat3(m_Radius, y, m_Radius)));
	}

	namespace
	{
		float	Dot(const CFloat3 &a, const CFloat3 &b) { return (a.x() * b.x() + a.y() * b.y()) + a.z() * b.z(); }
		CFloat3	Xyz(const CFloat4 &v) { return CFloat3(v.x(), v.y(), v.z()); }
		// Keeps the sign bit alone, so that OR-ing it into a non-negative value gives that value
		// the sign of v, -0.0 included.
		QW_FORCEINLINE Float4	SignOf(Float4 v) { return _mm_and_ps(v, SplatBits(0x80000000u)); }

		// An axis and an origin splatted for four points at a time. Offset must come before Along,
		// whose result is a true distance only if the axis has unit length.
		struct SAxisLanes
		{
			Float4	a[3], c[3];
			SAxisLanes(const CFloat3 &axis, const CFloat3 &centre)
			{
				for (u32 k = 0; k < 3; ++k)
				{
					a[k] = Splat(axis[k]);
					c[k] = Splat(centre[k]);
				}
			}
			QW_FORCEINLINE SSoA3	Offset(const SSoA3 &p) const { return { _mm_sub_ps(p.x, c[0]), _mm_sub_ps(p.y, c[1]), _mm_sub_ps(p.z, c[2]) }; }
			QW_FORCEINLINE Float4	Along(const SSoA3 &k) const { return _mm_add_ps(_mm_add_ps(_mm_mul_ps(k.x, a[0]), _mm_mul_ps(k.y, a[1])), _mm_mul_ps(k.z, a[2])); }
		};
	}

	void	CShapeDescriptor_Capsule::Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const
	{
		QW_SHAPE_SCOPE_YELLOW("Contains");
		const CFloat4x4	m = FrameShapeTransform(transform);
		const CFloat3	A = Xyz(m[1]);
		const float		len = sqrtf(Dot(A, A));
		const CFloat3	unit = len > 0.0f ? A / len : CFloat3(0.0f);		// |A| = 0: no cap offset
		const SAxisLanes	ax(A, Xyz(m[3]));
		const Float4	au[3] = { Splat(unit.x()), Splat(unit.y()), Splat(unit.z()) };
		const Float4	hh = Splat(0.5f * m_Height), r2 = Splat(m_Radius * m_Radius), ri2 = Splat(m_InnerRadius * m_InnerRadius);
		const bool		fast = PointFast(positions, out.Stride(), out.Data());
		if (!fast && out.Count() != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Capsule Contains: Misaligned memory and/or strides");
		}
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), fast, [&](const SSoA3 &p)
		{
			const SSoA3		k = ax.Offset(p);
			const Float4	D = ax.Along(k);
			// Squared distance from the axis line, by Pythagoras; it relies on a unit axis.
			const Float4	axis2 = _mm_sub_ps(Dot3(k, k), _mm_mul_ps(D, D));
			// Half the height with the sign of D selects the centre of the cap on the point's
			// side.
			const Float4	off = _mm_or_ps(hh, SignOf(D));
			const SSoA3		q = { _mm_sub_ps(k.x, _mm_mul_ps(off, au[0])), _mm_sub_ps(k.y, _mm_mul_ps(off, au[1])), _mm_sub_ps(k.z, _mm_mul_ps(off, au[2])) };
			const Float4	cap2 = Dot3(q, q);
			const Float4	absD = SIMD::Abs(D);
			const Float4	body = _mm_and_ps(_mm_cmplt_ps(absD, hh), _mm_and_ps(_mm_cmplt_ps(ri2, axis2), _mm_cmplt_ps(axis2, r2)));
			// Beyond the straight part the distance is taken from the cap centre. With radius 1,
			// inner radius 0.5 and height 4, a point 2.75 up the axis is 0.75 from that centre,
			// and 0.5625 lies between 0.25 and 1, so it is inside. A point at exactly either
			// radius is not.
			const Float4	caps = _mm_and_ps(_mm_cmpgt_ps(absD, hh), _mm_and_ps(_mm_cmplt_ps(ri2, cap2), _mm_cmplt_ps(cap2, r2)));
			return _mm_or_ps(body, caps);
		});
	}

	bool	CShapeDescriptor_Capsule::DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const
	{
		QW_SHAPE_SCOPE("DistanceField");
		const CFloat4x4	m = FrameShapeTransform(transform);
		const SAxisLanes	ax(Xyz(m[1]), Xyz(m[3]));
		const Float4	hh = Splat(0.5f * m_Height), r = Splat(m_Radius), ri = Splat(m_InnerRadius);
		const bool		hollow = m_InnerRadius > 0.0f;
		const bool		fast = PointFast(positions, out.Stride(), out.Data());
		if (!fast && out.Count() != 0)
			CountSlowPath();
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), fast, [&](const SSoA3 &p)
		{
			const SSoA3		k = ax.Offset(p);
			const Float4	D = ax.Along(k);
			const Float4	off = _mm_or_ps(hh, SignOf(D));
			const SSoA3		q = { _mm_sub_ps(k.x, _mm_mul_ps(off, ax.a[0])), _mm_sub_ps(k.y, _mm_mul_ps(off, ax.a[1])), _mm_sub_ps(k.z, _mm_mul_ps(off, ax.a[2])) };
			const Float4	inBody = _mm_cmplt_ps(_mm_sub_ps(SIMD::Abs(D), hh), _mm_setzero_ps());
			const Float4	d2 = SIMD::Select(inBody, _mm_sub_ps(Dot3(k, k), _mm_mul_ps(D, D)), Dot3(q, q));
			// Rounding can push the difference of squares just below zero near the axis, and the
			// square root would then be NaN.
			const Float4	d = _mm_sqrt_ps(_mm_max_ps(d2, _mm_setzero_ps()));
			const Float4	outer = _mm_sub_ps(d, r);
			// Distance to a shell: for radii 1 and 0.5, d = 0.75 gives -0.25 and d = 0.2 gives
			// 0.3, which is inside the cavity. A solid capsule must skip the second term, or d =
			// 0.2 would give -0.2 instead of -0.8.
			return hollow ? _mm_max_ps(outer, _mm_sub_ps(ri, d)) : outer;
		});
		return true;
	}

	// Finds the nearest point of the axis segment and moves along the line through it until the
	// distance equals the outer radius. The inner radius plays no part.
	bool	CShapeDescriptor_Capsule::Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const
	{
		QW_SHAPE_SCOPE("Project");
		const CFloat4x4	m = FrameShapeTransform(transform);
		const CFloat3	A = Xyz(m[1]), S = Xyz(m[0]);
		// Centre of the lower cap, so the position along the axis runs from 0 to the height and
		// one clamp covers both caps.
		const CFloat3	b = Xyz(m[3]) - A * (m_Height * 0.5f);
		const SAxisLanes	ax(A, b);
		const Float4	h = Splat(m_Height), r = Splat(m_Radius);
		const bool		fast = positions.Stride() == 16 && Aligned16(positions.Data()) && Aligned16(out.Data());
		if (!fast && out.Count() != 0)
			CountSlowPath();
		const SStridedView	in(positions);
		const u32		n = out.Count();
		const u32		step = fast ? 4 : 1;
		CFloat4			*dst = out.Data();
		for (u32 i = 0; i < n; i += step)
		{
			// The last step may hold fewer than four points; c limits both the read and the write.
			const u32		c = n - i < step ? n - i : step;
			const SSoA3		k = ax.Offset(ReadLanes(in, i, c));
			const Float4	t = _mm_min_ps(_mm_max_ps(ax.Along(k), _mm_setzero_ps()), h);
			const SSoA3		w = { _mm_sub_ps(_mm_mul_ps(t, ax.a[0]), k.x), _mm_sub_ps(_mm_mul_ps(t, ax.a[1]), k.y), _mm_sub_ps(_mm_mul_ps(t, ax.a[2]), k.z) };
			const Float4	L2 = Dot3(w, w);
			const Float4	L = _mm_sqrt_ps(L2);
			// Within 1e-6 of the axis segment there is no usable direction, so the move goes one
			// radius along the frame's X row. The select also discards the division by a zero L.
			const Float4	onAxis = _mm_cmple_ps(L2, Splat(1e-12f));
			const Float4	f = _mm_div_ps(r, L);
			alignas(16) float	x[4], y[4], z[4], e[4];
			// w leads to the axis, and subtracting r / L of it stops at the surface. With radius
			// 1, L = 3 moves 2 inwards; L = 0.5 gives w - 2w, a move of 0.5 outwards.
			_mm_store_ps(x, SIMD::Select(onAxis, Splat(m_Radius * S.x()), _mm_sub_ps(w.x, _mm_mul_ps(f, w.x))));
			_mm_store_ps(y, SIMD::Select(onAxis, Splat(m_Radius * S.y()), _mm_sub_ps(w.y, _mm_mul_ps(f, w.y))));
			_mm_store_ps(z, SIMD::Select(onAxis, Splat(m_Radius * S.z()), _mm_sub_ps(w.z, _mm_mul_ps(f, w.z))));
			_mm_store_ps(e, _mm_sub_ps(L, r));
			for (u32 j = 0; j < c; ++j)
				dst[i + j] = CFloat4(x[j], y[j], z[j], e[j]);
		}
		return true;
	}

	// Projects onto the outer surface and packs the landing point into bit fields: a direction
	// around the axis, a position along it, a depth and a cap flag. DisassemblePCoords reads the
	// same layout.
	void	CShapeDescriptor_Capsule::_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		QW_SHAPE_SCOPE("_ProjectImpl");
		const CFloat4x4	m = FrameShapeTransform(transform);
		const SInverse3	inv(m);
		const CFloat3	S = Xyz(m[0]), A = Xyz(m[1]), C = Xyz(m[3]);
		const float		r = m_Radius, h = m_Height, hh = 0.5f * h;
		const float		T = (2.0f * r) * (2.0f * r) + h * (2.0f * r);
		// Shares of the outer area in the caps and in the side; the common factor pi cancels.
		// Radius 1 and height 2 give 0.5 each.
		const float		pCap = SafeDiv((2.0f * r) * (2.0f * r), T), pBody = SafeDiv(h * (2.0f * r), T);
		// Either share can be 0, for example pBody when the height is 0, hence SafeDiv.
		const float		invCap = SafeDiv(1.0f, pCap), invBody = SafeDiv(1.0f, pBody);
		const float		invLength = SafeDiv(1.0f, h + 2.0f * r);
		// Just under 1, so that the end of a range stays short of the next one after scaling.
		const float		keep = 0.99998474f;
		CFloat4			*proj = outProjection.Data();
		for (u32 i = 0; i < outPCoords.Count(); ++i)
		{
			const CFloat3	K = positions[i] - C;
			const float		D = Dot(A, K);
			const float		mm = fabsf(D) - hh;
			const float		rho2 = Dot(K, K) - D * D;
			const float		R = sqrtf(rho2 > 0.0f ? rho2 : 0.0f);
			const float		Q = sqrtf(mm * mm + (rho2 > 0.0f ? rho2 : 0.0f));
			CFloat3			disp;
			float			dist;
			// Written as a negation so that a NaN takes the cap branch.
			const bool		cap = !(mm < 0.0f);
			if (!cap)
			{
				// The radial offset is scaled by (R - r) / R and negated, which pulls outer points
				// in and pushes inner ones out. Near the axis it would divide by almost zero, so
				// the X row is used instead.
				disp = rho2 > 1e-12f ? -(K - A * D) * ((R - r) / R) : S * r;
				dist = R - r;
			}
			else
			{
				// Treats -0.0 as negative, as SignOf does in the lane versions.
				const float	off = D < 0.0f || (D == 0.0f && std::signbit(D)) ? -hh : hh;
				disp = Q > 1e-12f ? -(K - A * off) * ((Q - r) / Q) : S * r;
				dist = Q - r;
			}
			if (proj != nullptr)
				proj[i] = CFloat4(disp, dist);
			// The surface point relative to the centre; the loop below takes it into the capsule's
			// own frame.
			const CFloat3	w = K + disp;
			CFloat3			l;
			for (u32 k = 0; k < 3; ++k)
				l[k] = (w.x() * inv.c[k][0] + w.y() * inv.c[k][1]) + w.z() * inv.c[k][2];
			// Runs from 0 at the top of the capsule to 1 at the bottom.
			const float		U = 1.0f - (l.y() * invLength + 0.5f);
			float			X;
			bool			onCap = true;
			// The caps share X in [1, 2), the upper one below 1.5 and the lower one from 1.5,
			// while the side runs down from 2 to 1 over the same range; the flag tells them apart.
			// With both shares 0.5, U = 0.125 gives about 1.25 on the upper cap and U = 0.5 gives
			// about 1.5 on the side.
			if (U - (0.5f + pBody / 2.0f) >= 0.0f)
				X = (U - (0.5f + pBody / 2.0f)) * invCap * keep + 1.5f;
			else if (U < 0.5f - pBody / 2.0f)
				X = U * invCap * keep + 1.0f;
			else
			{
				X = 2.0f - (U - (0.5f - pBody / 2.0f)) * invBody * keep;
				onCap = false;
			}
			X = X < 1.0f ? 1.0f : (X > 1.9999847f ? 1.9999847f : X);
			// A NaN passes both comparisons of the clamp and is caught here.
			if (!(X >= 1.0f))
				X = 1.0f;
			// In [1, 2) the exponent is constant, so the top 16 mantissa bits hold X: 1.5 becomes
			// 0x8000. The upper half is the greatest depth, the outer surface. The word is a NaN
			// when read as a float, so it has to be copied bit for bit.
			const u32	w1 = 0xFFFF0000u | ((FloatBits(X) >> 7) & 0xFFFFu);
			const float	g = l.x() * l.x() + l.z() * l.z();
			// Direction used for points on the axis, where the angle is undefined.
			float		dx = 1.0f, dz = 0.0f;
			if (g > 1e-12f)
			{
				const float	inv = 1.0f / sqrtf(g);
				dx = l.x() * inv;
				dz = l.z() * inv;
			}
			// The flag replaces the low mantissa byte of both direction components, at a small
			// cost in precision.
			const u32	flag = onCap ? 0xFFu : 0u;
			outPCoords[i] = CFloat3(BitsFloat((FloatBits(dz) & 0xFFFFFF00u) | flag), BitsFloat(w1), BitsFloat((FloatBits(dx) & 0xFFFFFF00u) | flag));
		}
	}

	bool	CShapeDescriptor_Capsule::ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		_ProjectImpl(transform, positions, TStridedMemoryView<SShapeProjection>(), outPCoords);
		return true;
	}

	bool	CShapeDescriptor_Capsule::ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		_ProjectImpl(transform, positions, outProjection, outPCoords);
		return true;
	}

	// Turns an axial position, an angle and a depth into the packed words of _ProjectImpl. The
	// depth also chooses the wall, with odds equal to the inner and outer areas.
	void	CShapeDescriptor_Capsule::BuildPCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const float> &axial, const TStridedMemoryView<const float> &angles, const TStridedMemoryView<const float> &depths) const
	{
		const float	r2 = 2.0f * m_Radius, ri2 = 2.0f * m_InnerRadius, h = m_Height;
		const float	To = r2 * r2 + r2 * h, Ti = ri2 * ri2 + ri2 * h;
		const float	capO = SafeDiv(r2 * r2, To), bodyO = SafeDiv(r2 * h, To);
		const float	capI = SafeDiv(ri2 * ri2, Ti), bodyI = SafeDiv(ri2 * h, Ti);
		// Share of the inner wall. Radii 2 and 1 with height 2 give areas 24 and 8, so depths
		// below 0.25 fall on the inner wall.
		const float	pInner = SafeDiv(Ti, To + Ti);
		const auto	okInput = [](const TStridedMemoryView<const float> &v) { return v.Stride() == 0 || (v.Stride() == 4 && Aligned16(v.Data())); };
		const bool	fast = Aligned16(out.Data()) && okInput(axial) && okInput(angles) && okInput(depths);
		const u32	n = out.Count();
		if (!fast && n != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Capsule build PCoords: sub-optimal path: misaligned pointers and/or strides");
		}
		const SStridedView	o(out);
		const u32	step = fast ? 4 : 1;
		const Float4	lim = Splat(0.99999f), one = Splat(1.0f);
		for (u32 i = 0; i < n; i += step)
		{
			const u32	c = n - i < step ? n - i : step;
			alignas(16) float	uv[4], av[4], dv[4];
			ReadScalars(axial, i, c, uv);
			ReadScalars(angles, i, c, av);
			ReadScalars(depths, i, c, dv);
			// The axial input is flipped to run from the top down, like U in _ProjectImpl, and the
			// limit keeps it above 0.
			const Float4	v = _mm_sub_ps(one, _mm_min_ps(_mm_load_ps(uv), lim));
			const Float4	d = _mm_min_ps(_mm_load_ps(dv), lim);
			Float4			s, co;
			TurnsPair(_mm_load_ps(av), s, co);
			const Float4	outer = _mm_cmpge_ps(d, Splat(pInner));
			const Float4	pCap = SIMD::Select(outer, Splat(capO), Splat(capI));
			const Float4	pBody = SIMD::Select(outer, Splat(bodyO), Splat(bodyI));
			const Float4	halfBody = _mm_div_ps(pBody, Splat(2.0f));
			const Float4	lower = _mm_sub_ps(v, _mm_add_ps(Splat(0.5f), halfBody));
			const Float4	isLower = _mm_cmpge_ps(lower, _mm_setzero_ps());
			// Excludes lanes already in the lower cap, so a lane has one range at most and the
			// rest fall to the side.
			const Float4	isUpper = _mm_andnot_ps(isLower, _mm_cmplt_ps(v, _mm_sub_ps(Splat(0.5f), halfBody)));
			const Float4	halfCap = _mm_mul_ps(Splat(0.5f), pCap);
			const Float4	capZero = _mm_cmpeq_ps(halfCap, _mm_setzero_ps()), bodyZero = _mm_cmpeq_ps(pBody, _mm_setzero_ps());
			// Where the cap share is 0 the mask turns the quotient into 0, so no NaN or infinity
			// gets into the packed word.
			const Float4	fLower = _mm_add_ps(_mm_mul_ps(_mm_andnot_ps(capZero, _mm_div_ps(lower, halfCap)), Splat(0.5f)), Splat(1.5f));
			const Float4	fUpper = _mm_add_ps(lim, _mm_mul_ps(_mm_andnot_ps(capZero, _mm_div_ps(v, halfCap)), Splat(0.5f)));
			const Float4	fBody = _mm_sub_ps(Splat(2.0f), _mm_andnot_ps(bodyZero, _mm_div_ps(_mm_sub_ps(v, _mm_sub_ps(Splat(0.5f), halfBody)), pBody)));
			Float4			F = SIMD::Select(isLower, fLower, SIMD::Select(isUpper, fUpper, fBody));
			F = _mm_max_ps(F, one);
			// The largest float below 2. At 2 the exponent changes and the 16 bits taken below
			// would wrap to 0.
			F = _mm_min_ps(F, SplatBits(0x3FFFFFFFu));
			// Depth goes in the upper half and the axial value in the lower. A depth of 0.5 is
			// read from 1.5 as 0x8000 and F = 1.25 gives 0x4000, so the word is 0x80004000.
			const Int4		w1 = _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(_mm_castps_si128(_mm_add_ps(d, one)), 7), 16), _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(F), 7), _mm_set1_epi32(0xFFFF)));
			const Float4	flag = _mm_and_ps(_mm_or_ps(isLower, isUpper), SplatBits(0xFFu));
			const Float4	high = SplatBits(0xFFFFFF00u);
			WriteLanes(o, i, c, { _mm_or_ps(_mm_and_ps(s, high), flag), _mm_castsi128_ps(w1), _mm_or_ps(_mm_and_ps(co, high), flag) });
		}
	}

	// Unpacks the words into axial position, angle and depth. It has no access to the dimensions,
	// so each cap and the side get an equal third of the axial range.
	void	CShapeDescriptor_Capsule::DisassemblePCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat3> &pcoords)
	{
		CountSlowPath();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			const CFloat3	pc = pcoords[i];
			const u32		w0 = FloatBits(pc.x()), w1 = FloatBits(pc.y()), w2 = FloatBits(pc.z());
			const float		angle = FastMaths::FastAtan2(BitsFloat(w0 & 0xFFFFFF00u), BitsFloat(w2 & 0xFFFFFF00u));
			// Shifts the low 16 bits back under the exponent of 1: 0x80004000 gives 1.25 again,
			// and the mask drops the depth bits.
			const float		X = BitsFloat(0x3F800000u | ((w1 << 7) & 0x7FFF80u));
			float			t;
			// The low byte separates caps from the side. On a cap, X = 1.25 gives t = 1/6; on the
			// side, X falling from 2 to 1 raises t from 1/3 to 2/3.
			if ((w0 & 0xFFu) != 0)
				t = X > 1.5f ? 0.6666667f + (X - 1.0f - 0.5f) * 2.0f * 0.33333334f : (X - 1.0f) * 2.0f * 0.33333334f;
			else
				t = (1.0f - (X - 1.0f)) * 0.33333334f + 0.3333333f;
			// Flips the axial value back to run upwards and maps the angle from [-pi, pi] to [0,
			// 1]. The depth is a 16-bit fraction, so 0x8000 returns 0.5.
			out[i] = CFloat3(1.0f - t, angle * 0.31830987f * 0.5f + 0.5f, float(w1 >> 16) / 65536.0f);
		}
	}
}
