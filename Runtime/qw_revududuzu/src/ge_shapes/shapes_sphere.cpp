// The sphere shape: measures, bounds, sampling and the coordinate routines.
#include "ge_shape_sphere.h"
#include "ge_shape_cylinder.h"
#include "shapes_internal.h"

#include <cmath>

namespace Flarewisp
{
	using namespace ShapesInternal;

	CShapeDescriptor_Sphere::CShapeDescriptor_Sphere(float radius, float innerRadius)
	:	CShapeDescriptor(ShapeType_Sphere, 0x00060006u), m_Radius(radius), m_InnerRadius(innerRadius)
	{
		// Swapped arguments are accepted: (1, 3) becomes radius 3 and inner radius 1. The sampling
		// code relies on the outer radius being the larger.
		if (innerRadius > radius)
		{
			m_Radius = innerRadius;
			m_InnerRadius = radius;
		}
	}

	float	CShapeDescriptor_Sphere::ComputeVolume(float r) { return ((4.1887903f * r) * r) * r; }
	// The hollow is taken out of the volume, and an inner radius of zero or less means a solid
	// sphere. For r = 2 and ri = 1 this is 33.51 - 4.19 = 29.32.
	float	CShapeDescriptor_Sphere::ComputeVolume(float r, float ri) { return ComputeVolume(r) - (ri > 0.0f ? ComputeVolume(ri) : 0.0f); }
	float	CShapeDescriptor_Sphere::ComputeSurface(float r) { return (12.566371f * r) * r; }
	// A shell has two surfaces, so the inner area is added, not subtracted: r = 2 and ri = 1 give
	// 50.27 + 12.57 = 62.83.
	float	CShapeDescriptor_Sphere::ComputeSurface(float r, float ri) { return ComputeSurface(r) + (ri > 0.0f ? ComputeSurface(ri) : 0.0f); }

	float	CShapeDescriptor_Sphere::Volume() const { return ComputeVolume(m_Radius, m_InnerRadius); }
	float	CShapeDescriptor_Sphere::Surface() const { return ComputeSurface(m_Radius, m_InnerRadius); }
	void	CShapeDescriptor_Sphere::LocalBounds(CAABB &outBounds) const { outBounds = CAABB(CFloat3(-m_Radius), CFloat3(m_Radius)); }
	void	CShapeDescriptor_Sphere::TransformedBounds(CAABB &outBounds) const
	{
		// Only the translation is used, as turning a sphere does not change its box. A scale in
		// the local transform does not enlarge the result.
		const CFloat3	t(m_LocalTransform[3].x(), m_LocalTransform[3].y(), m_LocalTransform[3].z());
		outBounds = CAABB(t - CFloat3(m_Radius), t + CFloat3(m_Radius));
	}

	namespace
	{
		// A multiple of four, so only the last batch of a request can end in a partly filled group
		// of lanes.
		constexpr u32	kBatch = 64;

		enum EMapping
		{
			Map_Zero,				// r = 0: zero positions
			Map_Sphere,				// point of radius rho
			Map_TwoSurfaces,		// shell surface positions
			Map_TwoSurfaceNormals,	// shell surface normals (inner ones negated)
			Map_Volume,				// solid or shell volume point
		};

		struct SSphereLanes
		{
			Float4	r, ri, rho, share, innerCube;
			SSphereLanes(float radius, float inner, float rhoValue)
			{
				r = Splat(radius);
				ri = Splat(inner);
				rho = Splat(rhoValue);
				const float	in = (inner * 12.566371f) * inner;
				const float	total = (12.566371f * radius) * radius + in;
				// The inner surface's part of the total area, which is the chance that a shell
				// sample falls on it. For r = 2 and ri = 1 it is 1/5 = 0.2; two zero radii give 0
				// instead of 0/0.
				share = Splat(total != 0.0f ? in / total : 0.0f);
				const float	q = radius != 0.0f ? inner / radius : 0.0f;
				// The hollow's part of the full volume, (ri / r)^3: a ratio of 0.5 gives 0.125.
				innerCube = Splat((q * q) * q);
			}
		};

		// Puts the low 15 bits at the top of the mantissa of a float in [1, 2), then subtracts 1.
		// The result is k / 32768, so 0x4000 gives 0.5 and 1 is never reached. Higher bits are
		// masked off.
		QW_FORCEINLINE Float4	Fraction(Int4 w) { return _mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, _mm_set1_epi32(0x7FFF)), 8), _mm_set1_epi32(0x3F800000))), Splat(1.0f)); }
		// Rounding can push 1 - m * m slightly below zero, where the square root would be NaN.
		QW_FORCEINLINE Float4	Sqrt0(Float4 x) { return _mm_sqrt_ps(_mm_max_ps(x, _mm_setzero_ps())); }

		// Cube root of f in [0, 1]: the fast power's estimate refined by two
		// Newton steps (the estimate alone bends the radial law); 0 below
		// 1e-30, where the estimate has no precision left.
		QW_FORCEINLINE Float4	CubeRoot01(Float4 f)
		{
			const Float4	third = Splat(0.33333334f);
			// The lower limit keeps zero away from the power and from the division by y * y; the
			// mask at the end then restores 0. One Newton step is (2y + f / y^2) / 3: for f =
			// 0.125, an estimate of 0.52 becomes about 0.5008.
			Float4			y = FastMaths::FastPow(_mm_max_ps(f, Splat(1e-30f)), third);
			for (u32 i = 0; i < 2; ++i)
				y = _mm_mul_ps(_mm_add_ps(_mm_add_ps(y, y), _mm_div_ps(f, _mm_mul_ps(y, y))), third);
			return _mm_and_ps(_mm_cmpge_ps(f, Splat(1e-30f)), y);
		}

		// Equal steps in height cover equal areas on a sphere, so an even fh spreads points
		// evenly. The height m runs from 1 at fh = 0 towards -1, and s is the radius of the ring
		// there: fh = 0.25 gives m = 0.5 and s = 0.866 rho. The sine t.x goes to z and the cosine
		// t.z to x.
		QW_FORCEINLINE SSoA3	PointOfRadius(const SSoA3 &t, Float4 fh, Float4 rho)
		{
			const Float4	m = _mm_sub_ps(Splat(1.0f), _mm_mul_ps(Splat(2.0f), fh));
			const Float4	s = _mm_mul_ps(rho, Sqrt0(_mm_sub_ps(Splat(1.0f), _mm_mul_ps(m, m))));
			return { _mm_mul_ps(t.z, s), _mm_mul_ps(m, rho), _mm_mul_ps(t.x, s) };
		}

		QW_FORCEINLINE SSoA3	MapTriple(EMapping mapping, const SSphereLanes &c, const SSoA3 &t)
		{
			// The y lane carries integer bits, so it is reinterpreted, not converted. Bits 0-14
			// give the height; bits 16-30 give the radial fraction, or the choice of surface on a
			// shell.
			const Int4		w = _mm_castps_si128(t.y);
			const Float4	fh = Fraction(w), fr = Fraction(_mm_srli_epi32(w, 16));
			switch (mapping)
			{
			case Map_Zero:
				return { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
			case Map_Sphere:
				return PointOfRadius(t, fh, c.rho);
			case Map_TwoSurfaces:
				return PointOfRadius(t, fh, SIMD::Select(_mm_cmplt_ps(fr, c.share), c.ri, c.r));
			case Map_TwoSurfaceNormals:
			{
				const SSoA3		n = PointOfRadius(t, fh, Splat(1.0f));
				// The same test as for positions, so one triple gives a matching position and
				// normal. Flipping the sign bit turns inner normals towards the hollow.
				const Float4	flip = _mm_and_ps(_mm_cmplt_ps(fr, c.share), SplatBits(0x80000000u));
				return { _mm_xor_ps(n.x, flip), _mm_xor_ps(n.y, flip), _mm_xor_ps(n.z, flip) };
			}
			case Map_Volume:
			default:
			{
				// Uniform in volume: the enclosed volume grows as rho^3, so rho^3
				// is spread evenly between ri^3 and r^3, and the direction is
				// uniform (fh is a uniform height on the unit sphere).
				const Float4	f = _mm_add_ps(c.innerCube, _mm_mul_ps(fr, _mm_sub_ps(Splat(1.0f), c.innerCube)));
				// f is rho^3 / r^3, so its cube root times r is the radius. With ri / r = 0.5, fr
				// = 0 gives 0.5 r and fr = 0.5 gives f = 0.5625, about 0.825 r.
				return PointOfRadius(t, fh, _mm_mul_ps(c.r, CubeRoot01(f)));
			}
			}
		}

		// Draws b triples (S, word, C) for lanes first.. into the scratch arrays:
		// floats before words, each sample from its own lane.
		void	DrawTriples(const CParticleRandomContext *rc, u32 first, u32 b, float *S, u32 *W, float *C)
		{
			alignas(16) float	u[kBatch + 4] = {};
			// Together with the zeroed u, this gives defined values when there is no random
			// context: each triple is then the same, with angle 0 and word 0.
			memset(W, 0, u64(b) * 4);
			if (rc != nullptr)
			{
				rc->FillRandomFloat(1, TMemoryView<float>(u, b), first, b);
				rc->FillRandomU32(1, TMemoryView<u32>(W, b), first, b);
			}
			// The count is rounded up to whole groups of four, so b = 5 processes 8. S and C must
			// have room for that.
			FastMaths::FastSinCosTurns(u, S, C, (b + 3) & ~3u);
		}

		// Maps every triple (drawn, or read from the secondary view) into the
		// primary view.
		void	RunKernel(const SSamplerQuery &query, EMapping mapping, const SSphereLanes &c, bool drawn)
		{
			const SStridedView	&out = query.m_PrimaryView;
			const u32			n = out.m_Data != nullptr ? out.m_Count : 0;
			if (n == 0)
				return;
			const u32	step = SampleStep(out, true);
			if (!drawn)
			{
				for (u32 i = 0; i < n; i += step)
				{
					const u32	cnt = n - i < step ? n - i : step;
					WriteLanes(out, i, cnt, MapTriple(mapping, c, ReadLanes(query.m_SecondaryView, i, cnt)));
				}
				return;
			}
			// The four spare slots let a four-lane load start at any j: from j = 63 it reads up to
			// index 66 of 68. The loads are unaligned because j may advance by one, and cnt keeps
			// the extra lanes out of the output.
			alignas(16) float	S[kBatch + 4] = {}, C[kBatch + 4] = {};
			alignas(16) u32		W[kBatch + 4] = {};
			for (u32 first = 0; first < n; first += kBatch)
			{
				const u32	b = n - first < kBatch ? n - first : kBatch;
				DrawTriples(RandomContext(query), first, b, S, W, C);
				for (u32 j = 0; j < b; j += step)
				{
					const u32	cnt = b - j < step ? b - j : step;
					const SSoA3	t = { _mm_loadu_ps(S + j), _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(W + j))), _mm_loadu_ps(C + j) };
					WriteLanes(out, first + j, cnt, MapTriple(mapping, c, t));
				}
			}
		}

		bool	GenerateInto(const SSamplerQuery &query)
		{
			// PCoords are written as packed 12-byte vectors, so other strides are refused before
			// the view is reinterpreted.
			if (query.m_PrimaryView.m_Stride != 12)
				return false;
			return CShapeDescriptor_Sphere::GeneratePCoords(RandomContext(query), query.m_PrimaryView.As<CFloat3>());
		}
	}

	// Stores the drawn triples unmapped, in the same batches as RunKernel. Given back as the
	// secondary view, they map to the points that direct sampling would make from the same random
	// values.
	bool	CShapeDescriptor_Sphere::GeneratePCoords(const CParticleRandomContext *random, const TStridedMemoryView<CFloat3> &out)
	{
		const SStridedView	o(out);
		const u32			n = o.m_Data != nullptr ? o.m_Count : 0;
		const u32			step = SampleStep(o, true);
		alignas(16) float	S[kBatch + 4] = {}, C[kBatch + 4] = {};
		alignas(16) u32		W[kBatch + 4] = {};
		for (u32 first = 0; first < n; first += kBatch)
		{
			const u32	b = n - first < kBatch ? n - first : kBatch;
			DrawTriples(random, first, b, S, W, C);
			for (u32 j = 0; j < b; j += step)
			{
				const u32	cnt = b - j < step ? b - j : step;
				WriteLanes(o, first + j, cnt, { _mm_loadu_ps(S + j), _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(W + j))), _mm_loadu_ps(C + j) });
			}
		}
		return true;
	}

	bool	CShapeDescriptor_Sphere::SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleSurface");
		if (query.m_Kind == ShapeSample_PCoords)
			return GenerateInto(query);
		if (query.m_Count == 0)
			return true;
		const float	r = m_Radius;
		// Unless the outer radius is strictly larger, there is no shell and a plain sphere is
		// sampled.
		const float	ri = r > m_InnerRadius ? m_InnerRadius : 0.0f;
		const bool	shell = ri > 0.0f;
		const bool	position = query.m_Kind == ShapeSample_Position;
		const bool	normal = query.m_Kind == ShapeSample_Normal;
		const SStridedView	&in = query.m_SecondaryView;
		if (in.Present())
		{
			// With a single triple the stride is never used to step, so it may have other values.
			if (!(in.m_Stride == 12 || in.m_Count == 1))
				return false;
			if (!position && !normal)
				return false;
			// Normals use a radius of 1 so that they come out with unit length whatever the
			// sphere's size.
			const EMapping	mapping = position ? (r == 0.0f ? Map_Zero : (shell ? Map_TwoSurfaces : Map_Sphere)) : (shell ? Map_TwoSurfaceNormals : Map_Sphere);
			RunKernel(query, mapping, SSphereLanes(r, ri, position ? r : 1.0f), false);
		}
		else if (position || normal)
			RunKernel(query, position && shell ? Map_TwoSurfaces : Map_Sphere, SSphereLanes(r, ri, position ? r : 1.0f), true);
		TransformSampledToWorld(transform, query);
		return true;
	}

	bool	CShapeDescriptor_Sphere::SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		// Equal radii enclose no volume, so the samples go on the surface.
		if (!(m_InnerRadius < m_Radius))
			return SampleSurface(transform, query);
		QW_SHAPE_SCOPE("SampleVolume");
		if (query.m_Kind == ShapeSample_PCoords)
			return GenerateInto(query);
		if (query.m_Count == 0)
			return true;
		const float	r = m_Radius, ri = m_InnerRadius;
		const bool	position = query.m_Kind == ShapeSample_Position;
		const bool	normal = query.m_Kind == ShapeSample_Normal;
		if (!position && !normal)
			return false;
		// Normals in the volume use the same height and angle as the position from the same
		// triple, so they point straight away from the center.
		const EMapping	mapping = !position ? Map_Sphere : (r == 0.0f ? Map_Zero : Map_Volume);
		const SSphereLanes	lanes(r, ri > 0.0f ? ri : 0.0f, position ? r : 1.0f);
		const SStridedView	&in = query.m_SecondaryView;
		bool	result = true;
		if (in.Present())
		{
			if (!(in.m_Stride == 12 || (in.m_Stride == 0 && in.m_Count == 1)))
				return false;
			RunKernel(query, mapping, lanes, false);
		}
		else
		{
			// Unlike SampleSurface, drawing into an empty output returns false here.
			result = query.m_PrimaryView.m_Data != nullptr && query.m_PrimaryView.m_Count != 0;
			// Zero radius needs no special case when drawing, because the volume mapping
			// multiplies by r and gives zero as well.
			if (result)
				RunKernel(query, mapping == Map_Zero ? Map_Volume : mapping, lanes, true);
		}
		TransformSampledToWorld(transform, query);
		return result;
	}

	void	CShapeDescriptor_Sphere::BuildPCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat2> &uvs, const TStridedMemoryView<const float> &radial)
	{
		// A stride of 0 repeats one value, which needs no alignment because the inputs are
		// gathered one by one below.
		const bool	fast = Aligned16(out.Data()) && (uvs.Stride() == 0 || (uvs.Stride() == 8 && Aligned16(uvs.Data()))) && (radial.Stride() == 0 || (radial.Stride() == 4 && Aligned16(radial.Data())));
		const u32	n = out.Count();
		if (!fast && n != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Sphere build PCoords: sub-optimal path: misaligned pointers and/or strides");
		}
		const SStridedView	o(out);
		const u32			step = fast ? 4 : 1;
		// The largest float below 2. Without this limit, an input of 1 would make 2.0, whose
		// mantissa is zero, and the packed fraction would wrap from the top of its range to 0.
		const Float4		top = SplatBits(0x3FFFFFFFu);
		for (u32 i = 0; i < n; i += step)
		{
			const u32	c = n - i < step ? n - i : step;
			alignas(16) float	u[4] = {}, v[4] = {}, rr[4] = {};
			for (u32 k = 0; k < c; ++k)
			{
				const CFloat2	uv = uvs[i + k];
				u[k] = uv.x();
				v[k] = uv.y();
				rr[k] = radial[i + k];
			}
			Float4	s, co;
			FastMaths::FastSinCosTurns(s, co, _mm_load_ps(u));
			// Turns v into a signed height by way of an angle, so equal steps in v are equal steps
			// in latitude: v = 0, 0.5 and 1 give t = -1, 0 and 1.
			const Float4	t = FastMaths::FastSinTurns(_mm_sub_ps(Splat(0.75f), _mm_mul_ps(Splat(0.5f), _mm_load_ps(v))));
			// The top 15 mantissa bits land in bits 16-30. An exponent bit also reaches bit 31,
			// which the readers mask off.
			const Int4		radialBits = _mm_slli_epi32(_mm_srli_epi32(_mm_castps_si128(_mm_min_ps(_mm_add_ps(Splat(1.0f), _mm_load_ps(rr)), top)), 8), 16);
			// Here the fraction is 0.5 + 0.5 t in bits 0-14. For v = 0.5 the float is 1.5, or
			// 0x3FC00000, which leaves 0xC000; Fraction drops bit 15 and reads 0x4000 as 0.5.
			const Int4		heightBits = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(_mm_min_ps(_mm_add_ps(Splat(1.5f), _mm_mul_ps(Splat(0.5f), t)), top)), 8), _mm_set1_epi32(0xFFFF));
			WriteLanes(o, i, c, { s, _mm_castsi128_ps(_mm_or_si128(radialBits, heightBits)), co });
		}
	}

	void	CShapeDescriptor_Sphere::BuildPCoordsRegular(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const s32> &indices, const TStridedMemoryView<const s32> &counts)
	{
		// The cylinder's routine writes the triples, so a change to its packing must stay readable
		// by MapTriple.
		CShapeDescriptor_Cylinder::BuildPCoordsRegular(out, indices, counts);
	}

	void	CShapeDescriptor_Sphere::DisassemblePCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat3> &pcoords)
	{
		CountSlowPath();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			const CFloat3	pc = pcoords[i];
			const u32		w = FloatBits(pc.y());
			// The scalar form of Fraction, which must follow the same bit layout. Both fractions
			// stay below 1, so the argument of asinf lies in [-1, 1).
			const float		fh = BitsFloat(((w & 0x7FFFu) << 8) | 0x3F800000u) - 1.0f;
			const float		fr = BitsFloat((((w >> 16) & 0x7FFFu) << 8) | 0x3F800000u) - 1.0f;
			const float		u = atan2f(pc.x(), pc.z()) * 0.31830987f * 0.5f + 0.5f;
			const float		v = 0.5f - asinf(2.0f * fh - 1.0f) * 0.31830987f;
			out[i] = CFloat3(u, v, fr);
		}
	}
}
