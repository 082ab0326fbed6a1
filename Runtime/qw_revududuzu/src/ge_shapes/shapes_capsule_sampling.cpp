// Capsule sampling: one lane mapping per region (solid or hollow surface,
// solid or hollow volume), fed by given PCoords or by random draws.
#include "ge_shape_capsule.h"
#include "shapes_internal.h"

#include <cmath>

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{
		constexpr u32	kBatch = 64;

		enum ERegion { Region_SolidSurface, Region_HollowSurface, Region_SolidVolume, Region_HollowVolume };

		// Shares that split one draw between body and caps, or inner and outer wall, in proportion
		// to area or volume; pi cancels out. With r = 1, h = 2, ri = 0.5: surfaceBody = 4 / 8 =
		// 0.5, volumeBody = 2 / 3.333 = 0.6, inner = 3 / 11 = 0.273 and hollowBody = 1.5 / 2.667 =
		// 0.5625.
		struct SShares
		{
			float	surfaceBody, innerBody, inner, volumeBody, hollowBody;
			SShares(float r, float h, float ri)
			{
				surfaceBody = SafeDiv((r + r) * h, (r + r) * h + (r + r) * (r + r));
				innerBody = SafeDiv(2.0f * ri * h, (2.0f * ri) * (2.0f * ri) + 2.0f * ri * h);
				inner = SafeDiv((2.0f * ri) * (2.0f * ri) + 2.0f * ri * h, h * 2.0f * r + (2.0f * r) * (2.0f * r) + 2.0f * ri * h + (2.0f * ri) * (2.0f * ri));
				volumeBody = SafeDiv(r * r * h, r * r * h + 1.3333334f * r * r * r);
				const float	hb = r * r * h - ri * ri * h;
				hollowBody = SafeDiv(hb, hb + (1.3333334f * r * r * r - 1.3333334f * ri * ri * ri));
			}
		};

		// One sample's decoded numbers, four lanes.
		struct SDraw
		{
			// sigma chooses body or cap, a runs along the axis, delta chooses the wall or the
			// depth, and (c, s) is the direction in x and z.
			Float4	sigma, a, delta, s, c;
		};

		QW_FORCEINLINE SDraw	DecodePCoords(const SSoA3 &pc)
		{
			const Int4	w0 = _mm_castps_si128(pc.x), w1 = _mm_castps_si128(pc.y), w2 = _mm_castps_si128(pc.z);
			// The selector is 15 bits taken from the low ends of the two direction words, 7 from
			// w2 and 8 from w0, scaled to [0, 1).
			const Int4	sel = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(w2, _mm_set1_epi32(0x7F)), 8), _mm_and_si128(w0, _mm_set1_epi32(0xFF)));
			SDraw		d;
			d.sigma = _mm_mul_ps(_mm_cvtepi32_ps(sel), Splat(1.0f / 32768.0f));
			// The low 16 bits become the mantissa of a float in [1, 2); after subtracting 1, the
			// factor stretches the range so that 0xFFFF reaches about 1 and the far end of the
			// axis can be sampled.
			d.a = _mm_mul_ps(_mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(w1, _mm_set1_epi32(0xFFFF)), 7), _mm_set1_epi32(0x3F800000))), Splat(1.0f)), Splat(1.0000153f));
			d.delta = _mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(w1, 17), 8), _mm_set1_epi32(0x3F800000))), Splat(1.0f));
			// The direction words are used whole; the selector bits in their low bytes shift the
			// values only minutely.
			d.s = pc.x;
			d.c = pc.z;
			return d;
		}

		// Random lanes: floats (angle, selector) per lane, one word (axial and depth).
		QW_FORCEINLINE SDraw	DecodeRandom(Float4 angle, Float4 sigma, Int4 word)
		{
			// Just the axial and depth bits come from the word. The zero direction words are
			// placeholders, overwritten by the next two statements.
			SDraw	d = DecodePCoords({ _mm_setzero_ps(), _mm_castsi128_ps(word), _mm_setzero_ps() });
			d.sigma = sigma;
			TurnsPair(angle, d.s, d.c);
			return d;
		}

		// Rounding can push a difference such as 1 - v * v slightly below 0; the clamp keeps that
		// from becoming NaN.
		QW_FORCEINLINE Float4	Sqrt0(Float4 x) { return _mm_sqrt_ps(_mm_max_ps(x, _mm_setzero_ps())); }

		// Turns a draw into a local point or normal. volumeShares makes the surface region split
		// body and caps by volume instead of area, for normals that belong to volume samples.
		struct SMapping
		{
			ERegion	region;
			bool	normals;
			bool	volumeShares;
			float	r, h, ri;
			SShares	shares;

			SMapping(ERegion reg, bool n, bool vs, float radius, float height, float inner)
			:	region(reg), normals(n), volumeShares(vs), r(radius), h(height), ri(inner), shares(radius, height, inner) {}

			QW_FORCEINLINE SSoA3	operator()(const SDraw &d) const
			{
				const Float4	one = Splat(1.0f);
				Float4			rho, yp, cap;
				Float4			flip = _mm_setzero_ps();
				// v falls from 1 to -1 as a goes from 0 to 1. Equal steps in height cover equal
				// areas on a sphere, so the surface caps need no further correction.
				const Float4	v = _mm_sub_ps(one, _mm_mul_ps(Splat(2.0f), d.a));
				// Normals reuse the position mapping with radius 1 and height 0: the body then
				// gives a purely radial vector and the caps a point on the unit sphere.
				const float		R = normals ? 1.0f : r, H = normals ? 0.0f : h;
				switch (region)
				{
				case Region_SolidSurface:
				case Region_HollowSurface:
				{
					Float4	radius = Splat(R), body = Splat(volumeShares ? shares.volumeBody : shares.surfaceBody);
					if (region == Region_HollowSurface)
					{
						// One delta draw picks the wall; the body share must follow it, since the
						// two walls have different proportions of body to cap.
						const Float4	inner = _mm_cmplt_ps(d.delta, Splat(shares.inner));
						radius = SIMD::Select(inner, Splat(normals ? 1.0f : ri), radius);
						body = SIMD::Select(inner, Splat(shares.innerBody), body);
						if (normals)
							flip = _mm_and_ps(inner, SplatBits(0x80000000u));
					}
					cap = _mm_cmpgt_ps(d.sigma, body);
					rho = SIMD::Select(cap, _mm_mul_ps(radius, Sqrt0(_mm_sub_ps(one, _mm_mul_ps(v, v)))), radius);
					yp = SIMD::Select(cap, _mm_mul_ps(radius, v), _mm_mul_ps(Splat(H), d.a));
					break;
				}
				case Region_SolidVolume:
				{
					cap = _mm_cmpgt_ps(d.sigma, Splat(shares.volumeBody));
					// K is the squared height in units of r, and the ring is limited to r * sqrt(1
					// - K), so the point stays in the sphere. With a = 0.1, v is 0.8 and K is 0.4:
					// height 0.632 r, ring at most 0.775 r. The root loses the sign of v, so capY
					// puts it back.
					const Float4	K = _mm_sub_ps(one, Sqrt0(_mm_sub_ps(one, _mm_mul_ps(v, v))));
					const Float4	capY = _mm_or_ps(_mm_mul_ps(Splat(r), Sqrt0(K)), _mm_and_ps(_mm_cmplt_ps(v, _mm_setzero_ps()), SplatBits(0x80000000u)));
					const Float4	capRho = _mm_mul_ps(Splat(r), Sqrt0(_mm_sub_ps(d.delta, _mm_mul_ps(K, d.delta))));
					rho = SIMD::Select(cap, capRho, _mm_mul_ps(Splat(r), Sqrt0(d.delta)));
					yp = SIMD::Select(cap, capY, _mm_mul_ps(Splat(h), d.a));
					break;
				}
				case Region_HollowVolume:
				default:
				{
					const float		invR = SafeDiv(1.0f, r);
					const float		k = invR * ri;
					cap = _mm_cmpgt_ps(d.sigma, Splat(shares.hollowBody));
					const Float4	e = SIMD::Select(cap, Splat(0.33333334f * (1.0f + k)), Splat(0.5f * (1.0f + k)));
					// Rp is the distance from the axis or cap centre in units of r, running from k
					// at the inner wall to 1 at the outer. For the body with k = 0.5 and delta =
					// 0.25, e is 0.75 and Rp is 0.354 * 0.5 + 0.5 = 0.677.
					const Float4	Rp = _mm_add_ps(_mm_mul_ps(PowOrZero(d.delta, e), Splat((r - ri) * invR)), Splat(k));
					const Float4	cv = _mm_sub_ps(Rp, _mm_mul_ps(_mm_mul_ps(Splat(2.0f), d.a), Rp));
					rho = SIMD::Select(cap, _mm_mul_ps(Splat(r), Sqrt0(_mm_sub_ps(_mm_mul_ps(Rp, Rp), _mm_mul_ps(cv, cv)))), _mm_mul_ps(Splat(r), Rp));
					yp = SIMD::Select(cap, _mm_mul_ps(Splat(r), cv), _mm_mul_ps(Splat(h), d.a));
					break;
				}
				}
				const Float4	hh = Splat(0.5f * H);
				// Body heights run from 0 to H and are shifted down by half to centre them; the
				// caps move outward by their sign. With H = 2, a body yp of 0.5 ends at -0.5, cap
				// yp of 0.3 and -0.3 at 1.3 and -1.3.
				const Float4	up = _mm_and_ps(cap, _mm_cmpgt_ps(yp, _mm_setzero_ps()));
				const Float4	y = SIMD::Select(up, _mm_add_ps(yp, hh), _mm_sub_ps(yp, hh));
				return { _mm_xor_ps(_mm_mul_ps(d.c, rho), flip), _mm_xor_ps(y, flip), _mm_xor_ps(_mm_mul_ps(d.s, rho), flip) };
			}
		};

		void	Run(const SSamplerQuery &query, const SMapping &map)
		{
			const SStridedView	&out = query.m_PrimaryView;
			const u32			n = out.m_Data != nullptr ? out.m_Count : 0;
			if (n == 0)
				return;
			const u32			step = SampleStep(out, true);
			const SStridedView	&in = query.m_SecondaryView;
			if (in.Present())
			{
				// Read as packed coordinates; never past the given count.
				const SStridedView	packed(in.m_Data, in.m_Count, in.m_Stride == 0 ? 0 : 12);
				// A stride of 0 repeats one coordinate for the whole output. Otherwise the shorter
				// count rules, and outputs beyond it are not written.
				const u32			m = in.m_Stride == 0 ? n : (in.m_Count < n ? in.m_Count : n);
				for (u32 i = 0; i < m; i += step)
				{
					const u32	c = m - i < step ? m - i : step;
					WriteLanes(out, i, c, map(DecodePCoords(ReadLanes(packed, i, c))));
				}
				return;
			}
			const CParticleRandomContext	*rc = RandomContext(query);
			// Four spare entries let the last group load four full lanes even when it starts near
			// the end of a batch.
			alignas(16) float	draws[2 * (kBatch + 4)] = {};
			alignas(16) u32		words[kBatch + 4] = {};
			for (u32 first = 0; first < n; first += kBatch)
			{
				const u32	b = n - first < kBatch ? n - first : kBatch;
				DrawFloats(rc, 2, draws, first, b);
				// Clearing first gives the words a defined value when there is no random context:
				// a and delta then decode to 0.
				memset(words, 0, b * 4);
				if (rc != nullptr)
					rc->FillRandomU32(1, TMemoryView<u32>(words, b), first, b);
				for (u32 j = 0; j < b; j += step)
				{
					const u32	c = b - j < step ? b - j : step;
					const SDraw	d = DecodeRandom(Component(draws, 2, 0, j), Component(draws, 2, 1, j), _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + j)));
					WriteLanes(out, first + j, c, map(d));
				}
			}
		}
	}

	// Writes random coordinates in the layout that DecodePCoords reads, so they can be fed back
	// later through the secondary view. The output must be tightly packed, 12 bytes per element; a
	// null or empty one succeeds without writing.
	bool	CShapeDescriptor_Capsule::_Capsule_Sample_ToParametricCoords(const SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("_Capsule_Sample_ToParametricCoords");
		const SStridedView	&out = query.m_PrimaryView;
		if (out.m_Stride != 12)
			return false;
		const u32	n = out.m_Data != nullptr ? out.m_Count : 0;
		const u32	step = SampleStep(out, true);
		const CParticleRandomContext	*rc = RandomContext(query);
		alignas(16) float	angles[kBatch + 4] = {};
		alignas(16) u32		words[2 * (kBatch + 4)] = {};
		for (u32 first = 0; first < n; first += kBatch)
		{
			const u32	b = n - first < kBatch ? n - first : kBatch;
			DrawFloats(rc, 1, angles, first, b);
			memset(words, 0, u64(b) * 8);
			if (rc != nullptr)
				rc->FillRandomU32(2, TMemoryView<u32>(words, 2 * b), first, b);
			for (u32 j = 0; j < b; j += step)
			{
				const u32	c = b - j < step ? b - j : step;
				Float4		s, co;
				TurnsPair(_mm_loadu_ps(angles + j), s, co);
				alignas(16) u32	w1[4] = {}, lo[4] = {}, hi[4] = {};
				for (u32 k = 0; k < c; ++k)
				{
					w1[k] = words[2 * (j + k)];
					const u32	extra = words[2 * (j + k) + 1];
					// The first random word is stored unchanged as axial and depth bits; two bytes
					// of the second supply the selector bits.
					lo[k] = extra & 0xFFu;
					hi[k] = (extra >> 8) & 0xFFu;
				}
				// The low bytes must be cleared before the OR, or leftover direction bits would
				// mix into the selector.
				const Float4	high = SplatBits(0xFFFFFF00u);
				WriteLanes(out, first + j, c, { _mm_or_ps(_mm_and_ps(s, high), _mm_load_ps(reinterpret_cast<const float*>(lo))),
												_mm_load_ps(reinterpret_cast<const float*>(w1)),
												_mm_or_ps(_mm_and_ps(co, high), _mm_load_ps(reinterpret_cast<const float*>(hi))) });
			}
		}
		return true;
	}

	bool	CShapeDescriptor_Capsule::SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		if (query.m_Kind == ShapeSample_PCoords)
			return _Capsule_Sample_ToParametricCoords(query);
		if (query.m_Kind != ShapeSample_Position && query.m_Kind != ShapeSample_Normal)
			return false;
		if (query.m_Count == 0)
			return true;
		QW_SHAPE_SCOPE("_CapsuleSample");
		const bool	hollow = m_InnerRadius > 0.0f;
		Run(query, SMapping(hollow ? Region_HollowSurface : Region_SolidSurface, query.m_Kind == ShapeSample_Normal, false, m_Radius, m_Height, m_InnerRadius));
		TransformSampledToWorld(FrameShapeTransform(transform), query);
		return true;
	}

	// Equal radii leave a shell without thickness, whose volume shares would be 0 / 0, so
	// positions are then drawn on the surface. Normals use the outer surface even for a hollow
	// capsule.
	bool	CShapeDescriptor_Capsule::SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		if (query.m_Kind == ShapeSample_PCoords)
			return _Capsule_Sample_ToParametricCoords(query);
		if (query.m_Count == 0)
			return true;
		QW_SHAPE_SCOPE("_CapsuleSample");
		if (query.m_Kind == ShapeSample_Position)
		{
			if (!(m_InnerRadius > 0.0f))
				Run(query, SMapping(Region_SolidVolume, false, false, m_Radius, m_Height, 0.0f));
			else if (m_Radius == m_InnerRadius)
				Run(query, SMapping(Region_SolidSurface, false, false, m_Radius, m_Height, m_InnerRadius));
			else
				Run(query, SMapping(Region_HollowVolume, false, false, m_Radius, m_Height, m_InnerRadius));
		}
		else if (query.m_Kind == ShapeSample_Normal)
			Run(query, SMapping(Region_SolidSurface, true, true, m_Radius, m_Height, m_InnerRadius));
		TransformSampledToWorld(FrameShapeTransform(transform), query);
		return true;
	}
}
