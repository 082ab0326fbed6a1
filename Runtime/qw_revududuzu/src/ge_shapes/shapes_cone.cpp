// The cone shape: measures, parametric coordinates and sampling.
#include "ge_shape_cone.h"
#include "shapes_raytrace.h"

#include <cmath>

namespace Flarewisp
{
	using namespace ShapesInternal;

	float	CShapeDescriptor_Cone::ComputeVolume(float r, float h) { return 1.0471976f * r * r * h; }
	// Side plus base disc: with radius 3 and height 4 the slant is 5 and the sum is 24 pi, about
	// 75.4.
	float	CShapeDescriptor_Cone::ComputeSurface(float r, float h) { return 3.1415927f * r * (sqrtf(r * r + h * h) + r); }
	float	CShapeDescriptor_Cone::ComputeSideSurface(float r, float h) { return 3.1415927f * r * sqrtf(r * r + h * h); }

	float	CShapeDescriptor_Cone::Volume() const { return ComputeVolume(m_Radius, m_Height); }
	float	CShapeDescriptor_Cone::Surface() const { return ComputeSurface(m_Radius, m_Height); }
	void	CShapeDescriptor_Cone::LocalBounds(CAABB &outBounds) const
	{
		// The cone stands on y = 0 with its apex at y = m_Height, the local convention the
		// sampling code uses too.
		outBounds = FrameAxisBounds(CAABB(CFloat3(-m_Radius, 0.0f, -m_Radius), CFloat3(m_Radius, m_Height, m_Radius)));
	}

	namespace
	{
		constexpr u32	kSurfaceBatch = 64;
		constexpr u32	kVolumeBatch = 32;

		// Scales (h, r) to a unit side normal: radius 3 and height 4 give 0.2, thus 0.8 outwards
		// and 0.6 along the axis. With both sizes zero it is 0, so normals come out as zero
		// instead of NaN.
		float	SlantReciprocal(float r, float h)
		{
			const float	k = 1.0f / sqrtf(r * r + h * h);
			return std::isfinite(k) ? k : 0.0f;
		}

		// Cube root of u in [0, 1): a bit-level estimate refined once with the
		// reciprocal estimate of g^2; 0 stays 0, infinities and NaN pass through.
		QW_FORCEINLINE Float4	CubeRoot(Float4 u)
		{
			// The 16-bit multiply takes about two thirds of each half and the shift halves that,
			// leaving roughly a third of the float's bits and so of its exponent. The constant
			// added next restores the exponent bias.
			const Int4		b = _mm_srli_epi32(_mm_mulhi_epu16(_mm_castps_si128(u), _mm_set1_epi16(s16(0xAAAB))), 1);
			const Float4	g = _mm_castsi128_ps(_mm_add_epi32(b, _mm_set1_epi32(0x2A508935)));
			const Float4	e = _mm_rcp_ps(_mm_mul_ps(g, g));
			// One Newton step, (2g + u / g^2) / 3. At u = 1 the guess is about 0.981 and the
			// result about 1.0004, which is why VolumeCoords needs its minimum.
			const Float4	t = _mm_mul_ps(_mm_add_ps(_mm_add_ps(g, g), _mm_mul_ps(u, e)), Splat(0.33333334f));
			const Float4	zero = _mm_cmpeq_ps(u, _mm_setzero_ps());
			const Float4	special = _mm_cmpeq_ps(SIMD::Abs(u), SplatBits(0x7F800000u));
			const Float4	nan = _mm_cmpunord_ps(u, u);
			return SIMD::Select(_mm_or_ps(special, nan), u, _mm_andnot_ps(zero, t));
		}

		// Three unit floats per lane (u0 angle, u1 depth, u2 radial) to volume
		// coordinates, uniform over the cone. The cube root estimate of a draw
		// near 1 may pass 1: kept at 1, the point stays above the base.
		QW_FORCEINLINE SSoA3	VolumeCoords(const SSoA3 &u)
		{
			Float4	s1, s2;
			TurnsPair(u.x, s1, s2);
			// t is the distance from the apex as a fraction of the height. The volume cut off at t
			// grows with t^3, hence the cube root; the area of a disc grows with its squared
			// radius, hence the square root for rho. Draws 0.125 and 0.25 give t = 0.5, height 0.5
			// and rho 0.25.
			const Float4	t = _mm_min_ps(CubeRoot(u.y), Splat(1.0f));
			const Float4	rho = _mm_mul_ps(t, _mm_sqrt_ps(u.z));
			return { _mm_mul_ps(s1, rho), _mm_sub_ps(Splat(1.0f), t), _mm_mul_ps(s2, rho) };
		}

		// Volume coordinates to the local position or normal. A point on the
		// axis takes the direction (1, 0).
		QW_FORCEINLINE SSoA3	VolumeDecode(const SSoA3 &pc, float r, float h, float k, bool normal)
		{
			// rho is already part of x and z, so unlike surface coordinates these are not scaled
			// by 1 - y again.
			if (!normal)
				return { _mm_mul_ps(pc.x, Splat(r)), _mm_mul_ps(pc.y, Splat(h)), _mm_mul_ps(pc.z, Splat(r)) };
			const Float4	len2 = _mm_add_ps(_mm_mul_ps(pc.x, pc.x), _mm_mul_ps(pc.z, pc.z));
			const Float4	onAxis = _mm_cmpeq_ps(len2, _mm_setzero_ps());
			// On the axis this is infinite and its product with 0 is NaN; the two selections by
			// onAxis replace that.
			const Float4	inv = _mm_div_ps(Splat(1.0f), _mm_sqrt_ps(len2));
			const Float4	nx = SIMD::Select(onAxis, Splat(1.0f), _mm_mul_ps(pc.x, inv));
			const Float4	nz = _mm_andnot_ps(onAxis, _mm_mul_ps(pc.z, inv));
			const Float4	hk = Splat(h * k);
			return { _mm_mul_ps(nx, hk), Splat(r * k), _mm_mul_ps(nz, hk) };
		}

		// Local surface point or normal of (c0, w, c1), straight to world space.
		QW_FORCEINLINE SSoA3	SurfaceWorld(const CFloat4x4 &m, const SSoA3 &pc, float r, float h, float k, bool normal)
		{
			if (normal)
			{
				const Float4	hk = Splat(h * k);
				return RowsTimes(m, { _mm_mul_ps(pc.x, hk), Splat(r * k), _mm_mul_ps(pc.z, hk) });
			}
			// x and z are only a unit direction here, so the radius at this height is applied now:
			// r at w = 0, zero at the apex.
			const Float4	rad = _mm_mul_ps(_mm_sub_ps(Splat(1.0f), pc.y), Splat(r));
			const SSoA3		w = RowsTimes(m, { _mm_mul_ps(pc.x, rad), _mm_mul_ps(pc.y, Splat(h)), _mm_mul_ps(pc.z, rad) });
			return { _mm_add_ps(w.x, Splat(m[3][0])), _mm_add_ps(w.y, Splat(m[3][1])), _mm_add_ps(w.z, Splat(m[3][2])) };
		}

		// Surface draw lanes: component 0 the height draw, 1 the angle.
		QW_FORCEINLINE SSoA3	SurfaceCoords(Float4 height, Float4 angle)
		{
			Float4	s1, s2;
			TurnsPair(angle, s1, s2);
			// The side's area measured from the apex grows with the squared distance, so the
			// square root spreads the points evenly: a draw of 0.25 gives height 0.5. Points lie
			// on the slanted side, not inside the base disc.
			return { s1, _mm_sub_ps(Splat(1.0f), _mm_sqrt_ps(height)), s2 };
		}
	}

	// m has to come through FrameShapeTransform already, as SampleSurface passes it. Given
	// coordinates are decoded as they are; without them coordinates are drawn in batches. Kinds
	// other than position and normal are refused before anything is written.
	bool	CShapeDescriptor_Cone::_SampleSurfaceImpl(const CFloat4x4 &m, SSamplerQuery &query) const
	{
		const bool	normal = query.m_Kind == ShapeSample_Normal;
		if (!normal && query.m_Kind != ShapeSample_Position)
			return false;
		const float			r = m_Radius, h = m_Height, k = SlantReciprocal(r, h);
		const SStridedView	&out = query.m_PrimaryView;
		const SStridedView	&in = query.m_SecondaryView;
		const u32			n = out.m_Data != nullptr ? out.m_Count : 0;
		const u32			step = SampleStep(out, true);
		if (in.Present())
		{
			for (u32 i = 0; i < n; i += step)
			{
				const u32	c = n - i < step ? n - i : step;
				WriteLanes(out, i, c, SurfaceWorld(m, ReadLanes(in, i, c), r, h, k, normal));
			}
			return true;
		}
		const CParticleRandomContext	*rc = RandomContext(query);
		alignas(16) float	draws[2 * (kSurfaceBatch + 4)] = {};
		for (u32 first = 0; first < n; first += kSurfaceBatch)
		{
			const u32	b = n - first < kSurfaceBatch ? n - first : kSurfaceBatch;
			// A normal needs only the angle: it draws one float per lane.
			const u32	perLane = normal ? 1 : 2;
			DrawFloats(rc, perLane, draws, first, b);
			for (u32 j = 0; j < b; j += step)
			{
				const u32	c = b - j < step ? b - j : step;
				// The height draw can be a constant for a normal because SurfaceWorld does not
				// read pc.y in that case.
				const SSoA3	pc = normal ? SurfaceCoords(_mm_setzero_ps(), Component(draws, 1, 0, j))
										: SurfaceCoords(Component(draws, 2, 0, j), Component(draws, 2, 1, j));
				WriteLanes(out, first + j, c, SurfaceWorld(m, pc, r, h, k, normal));
			}
		}
		return true;
	}

	bool	CShapeDescriptor_Cone::SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleSurface");
		// Parametric coordinates do not depend on the transform, so they are served before it is
		// built. An empty output is a success here, while a zero count further down returns false.
		if (query.m_Kind == ShapeSample_PCoords)
		{
			// Any output stride is served.
			const SStridedView	&out = query.m_PrimaryView;
			const u32			n = out.m_Data != nullptr ? out.m_Count : 0;
			alignas(16) float	draws[2 * (kSurfaceBatch + 4)] = {};
			const u32			step = SampleStep(out, false);
			for (u32 first = 0; first < n; first += kSurfaceBatch)
			{
				const u32	b = n - first < kSurfaceBatch ? n - first : kSurfaceBatch;
				DrawFloats(RandomContext(query), 2, draws, first, b);
				for (u32 j = 0; j < b; j += step)
				{
					const u32	c = b - j < step ? b - j : step;
					WriteLanes(out, first + j, c, SurfaceCoords(Component(draws, 2, 0, j), Component(draws, 2, 1, j)));
				}
			}
			return true;
		}
		const CFloat4x4	m = FrameShapeTransform(transform);
		if (query.m_Count == 0)
			return false;
		return _SampleSurfaceImpl(m, query);
	}

	bool	CShapeDescriptor_Cone::SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleVolume");
		if (query.m_Kind == ShapeSample_PCoords)
		{
			const SStridedView	&out = query.m_PrimaryView;
			// The raw draws are written into the output itself as three floats per point, which
			// only a packed stride allows.
			if (out.m_Stride != 12)
				return false;
			const u32	n = out.m_Data != nullptr ? out.m_Count : 0;
			if (n == 0)
				return true;
			float	*f = static_cast<float*>(out.m_Data);
			DrawFloats(RandomContext(query), 3, f, 0, n);
			// In place, four points per step; the tail runs the same lanes.
			const u32	step = SampleStep(out, false);
			for (u32 i = 0; i < n; i += step)
			{
				const u32	c = n - i < step ? n - i : step;
				// Each step reads its lanes before writing them back, so the in-place conversion
				// does not meet a point already converted.
				WriteLanes(out, i, c, VolumeCoords(ReadLanes(out, i, c)));
			}
			return true;
		}
		const CFloat4x4	m = FrameShapeTransform(transform);
		if (query.m_Count == 0)
			return true;
		bool	result = true;
		if (query.m_Kind == ShapeSample_Position || query.m_Kind == ShapeSample_Normal)
		{
			const bool			normal = query.m_Kind == ShapeSample_Normal;
			const float			r = m_Radius, h = m_Height, k = SlantReciprocal(r, h);
			const SStridedView	&in = query.m_SecondaryView;
			const SStridedView	&out = query.m_PrimaryView;
			u32					n = query.m_Count;
			// Never read past given coordinates.
			if (in.m_Data != nullptr && in.m_Stride != 0 && in.m_Count < n)
				n = in.m_Count;
			alignas(16) float	draws[3 * (kVolumeBatch + 4)] = {};
			const u32			step = SampleStep(out, true);
			for (u32 first = 0; first < n; first += kVolumeBatch)
			{
				const u32	b = n - first < kVolumeBatch ? n - first : kVolumeBatch;
				if (in.m_Data == nullptr)
					DrawFloats(RandomContext(query), 3, draws, first, b);
				const SStridedView	scratch(draws, b, 12);
				for (u32 j = 0; j < b; j += step)
				{
					const u32	c = b - j < step ? b - j : step;
					// Given coordinates are already in volume form; only raw draws pass through
					// VolumeCoords.
					const SSoA3	pc = in.m_Data != nullptr ? ReadLanes(in, first + j, c) : VolumeCoords(ReadLanes(scratch, j, c));
					WriteLanes(out, first + j, c, VolumeDecode(pc, r, h, k, normal));
				}
			}
		}
		else
			result = false;
		// VolumeDecode wrote local values, so the whole output is taken to world space here; the
		// surface path does it step by step.
		TransformSampledToWorld(m, query);
		return result;
	}

	namespace
	{
		// Virtual inputs replicate; packed aligned ones read four at a time.
		bool	PackedOrVirtual(const TStridedMemoryView<const float> &v) { return v.Stride() == 0 || (v.Stride() == 4 && Aligned16(v.Data())); }

		template<typename TLanes>
		void	BuildLoop(const TStridedMemoryView<CFloat3> &out, bool fast, TLanes lanes)
		{
			const SStridedView	o(out);
			const u32			n = out.Count();
			const u32			step = fast ? 4 : 1;
			for (u32 i = 0; i < n; i += step)
			{
				const u32	c = n - i < step ? n - i : step;
				WriteLanes(o, i, c, lanes(i, c));
			}
		}
	}

	void	CShapeDescriptor_Cone::BuildPCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const float> &heights, const TStridedMemoryView<const float> &angles)
	{
		const bool	fast = Aligned16(out.Data()) && PackedOrVirtual(heights) && PackedOrVirtual(angles);
		if (!fast && out.Count() != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Cone build PCoords: sub-optimal path: misaligned pointers and/or strides");
		}
		BuildLoop(out, fast, [&](u32 i, u32 c)
		{
			alignas(16) float	hv[4], av[4];
			ReadScalars(heights, i, c, hv);
			ReadScalars(angles, i, c, av);
			Float4	s1, s2;
			TurnsPair(_mm_load_ps(av), s1, s2);
			// x takes the second value of the pair and z the first, the reverse of SurfaceCoords,
			// so the same angle generally points in a different direction there.
			return SSoA3{ s2, _mm_load_ps(hv), s1 };
		});
	}

	void	CShapeDescriptor_Cone::BuildPCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const float> &heights, const TStridedMemoryView<const float> &angles, const TStridedMemoryView<const float> &radii)
	{
		// The radius stream is checked like the other two.
		const bool	fast = Aligned16(out.Data()) && PackedOrVirtual(heights) && PackedOrVirtual(angles) && PackedOrVirtual(radii);
		if (!fast && out.Count() != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Cone build PCoords: sub-optimal path: misaligned pointers and/or strides");
		}
		BuildLoop(out, fast, [&](u32 i, u32 c)
		{
			alignas(16) float	hv[4], av[4], rv[4];
			ReadScalars(heights, i, c, hv);
			ReadScalars(angles, i, c, av);
			ReadScalars(radii, i, c, rv);
			Float4	s1, s2;
			TurnsPair(_mm_load_ps(av), s1, s2);
			const Float4	eta = _mm_load_ps(hv);
			// The ring gets narrower towards the apex: a radius of 0.5 at height 0.5 gives 0.25.
			// This is the form VolumeDecode reads.
			const Float4	g = _mm_mul_ps(_mm_load_ps(rv), _mm_sub_ps(Splat(1.0f), eta));
			return SSoA3{ _mm_mul_ps(s2, g), eta, _mm_mul_ps(s1, g) };
		});
	}

	void	CShapeDescriptor_Cone::BuildPCoordsRegular(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const s32> &indices, const TStridedMemoryView<const s32> &counts)
	{
		BuildLoop(out, true, [&](u32 i, u32 c)
		{
			alignas(16) s32	iv[4], nv[4];
			ReadScalars(indices, i, c, iv);
			ReadScalars(counts, i, c, nv);
			const Int4		idx = _mm_load_si128(reinterpret_cast<const __m128i*>(iv));
			// The half-step offset keeps f strictly between 0 and 1 for indices in [0, count): two
			// points give f = 0.25 and 0.75, so heights 0.5 and about 0.134.
			const Float4	f = _mm_div_ps(_mm_add_ps(_mm_cvtepi32_ps(idx), Splat(0.5f)), _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(nv))));
			Float4			s1, s2;
			TurnsPair(RadicalInverse23(idx), s1, s2);
			return SSoA3{ s1, _mm_sub_ps(Splat(1.0f), _mm_sqrt_ps(f)), s2 };
		});
	}

	void	CShapeDescriptor_Cone::DisassemblePCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat3> &pcoords)
	{
		CountSlowPath();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			const CFloat3	pc = pcoords[i];
			// 0.31830987 is 1 / pi, so -pi to pi maps to 0 to 1: a quarter turn from atan2 comes
			// out as 0.75.
			const float		angle = FastMaths::FastAtan2(pc.z(), pc.x()) * 0.31830987f * 0.5f + 0.5f;
			// Dividing by 1 - y recovers the radius given to the overload with radii; y has to be
			// below 1 for a finite result. The output order is height, angle, radius.
			out[i] = CFloat3(pc.y(), angle, sqrtf(pc.x() * pc.x() + pc.z() * pc.z()) / (1.0f - pc.y()));
		}
	}
}
