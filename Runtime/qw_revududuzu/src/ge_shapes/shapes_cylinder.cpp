// The cylinder shape: measures, parametric coordinates and sampling.
#include "ge_shape_cylinder.h"
#include "shapes_internal.h"

namespace Flarewisp
{
	using namespace ShapesInternal;

	// Keeps m_Radius >= m_InnerRadius by swapping the two when they arrive reversed: radius 1 with
	// innerRadius 2 is stored as m_Radius 2, m_InnerRadius 1. The wall-share and thickness
	// arithmetic in this class relies on that order. Negative values are not rejected here.
	CShapeDescriptor_Cylinder::CShapeDescriptor_Cylinder(float radius, float height, float innerRadius)
	:	CShapeDescriptor(ShapeType_Cylinder, 0x00060006u), m_Radius(radius), m_Height(height), m_InnerRadius(innerRadius)
	{
		if (innerRadius > radius)
		{
			m_Radius = innerRadius;
			m_InnerRadius = radius;
		}
	}

	namespace
	{
		const float	kPi = 3.1415927f;
		const float	kTwoPi = 6.2831855f;
	}

	// Outer solid minus the bore: with r = 2, ri = 1 and h = 1 it gives 4 pi - pi = 3 pi. A zero
	// or negative ri counts as no bore.
	float	CShapeDescriptor_Cylinder::ComputeVolume(float r, float ri, float h)
	{
		float	v = kPi * r * r * h;
		if (ri > 0.0f)
			v -= kPi * ri * ri * h;
		return v;
	}
	float	CShapeDescriptor_Cylinder::ComputeVolume(float r, float h) { return kPi * r * r * h; }
	// Outer wall, inner wall and both ring-shaped caps folded into one product. For r = 2, ri = 1,
	// h = 3 the bracket is 5 * 2 + 2 * 1 = 12, so 24 pi: 18 pi of walls plus 6 pi of caps.
	float	CShapeDescriptor_Cylinder::ComputeSurface(float r, float ri, float h) { return ((h + r) * r + (h - ri) * ri) * kTwoPi; }
	float	CShapeDescriptor_Cylinder::ComputeSurface(float r, float h) { return kTwoPi * r * (r + h); }
	// Adds up both walls, which is why the share of the inner one is ri / (r + ri) at any height.
	// The sampling thresholds below are built on that ratio.
	float	CShapeDescriptor_Cylinder::ComputeSideSurface(float r, float ri, float h) { return (r + ri) * kTwoPi * h; }
	float	CShapeDescriptor_Cylinder::ComputeSideSurface(float r, float h) { return kTwoPi * r * h; }
	// Both full discs together; a bore is not subtracted here.
	float	CShapeDescriptor_Cylinder::ComputeCapsSurface(float r) { return kTwoPi * r * r; }

	float	CShapeDescriptor_Cylinder::Volume() const { return ComputeVolume(m_Radius, m_InnerRadius, m_Height); }
	// The caps are part of this area, whereas the surface sampling below places points on the
	// walls only.
	float	CShapeDescriptor_Cylinder::Surface() const { return ComputeSurface(m_Radius, m_InnerRadius, m_Height); }
	void	CShapeDescriptor_Cylinder::LocalBounds(CAABB &outBounds) const
	{
		// The box is laid out with the height along Y, centred on the origin, before
		// FrameAxisBounds gets it. The inner radius cannot change the extent.
		outBounds = FrameAxisBounds(CAABB(CFloat3(-m_Radius, -0.5f * m_Height, -m_Radius), CFloat3(m_Radius, 0.5f * m_Height, m_Radius)));
	}

	namespace
	{
		// Samples are drawn in batches so the scratch arrays can stay on the stack. Each array is
		// sized from these constants plus four entries per stream.
		constexpr u32	kWallBatch = 32;
		constexpr u32	kVolumeBatch = 64;

		// Per-shape constants of the decodings.
		struct SCylinderLanes
		{
			Float4	r, ri, h, dr, e, Q;		// Q: the wall threshold, biased for a signed compare
			SCylinderLanes(float radius, float inner, float height)
			{
				r = Splat(radius);
				ri = Splat(inner);
				h = Splat(height);
				// Wall thickness: the volume decoding starts at ri and adds a fraction of this.
				dr = Splat(radius - inner);
				// r = 0 (and so ri = 0) would give 0/0: the disc exponent then.
				e = Splat(radius > 0.0f ? (inner / radius + 1.0f) * 0.5f : 0.5f);
				// The inner wall's share of the side area; r = 3 and ri = 1 give q = 0.25. Two
				// zero radii would divide by zero, so q becomes 0 then.
				const float	sum = radius + inner;
				const float	q = sum != 0.0f ? inner / sum : 0.0f;
				// The mantissa of 1 + q, moved to the top of the word, is q as a fraction of 2^32;
				// adding 0x80000000 turns unsigned order into signed order. For q = 0.25, 1.25 is
				// 0x3FA00000, shifted 0x40000000, biased 0xC0000000. With q = 0 the result is the
				// smallest signed integer, so no word compares below it.
				Q = _mm_castsi128_ps(_mm_set1_epi32(s32((FloatBits(1.0f + q) << 9) + 0x80000000u)));
			}
		};

		// Reads the low half of w1 as a height. Its 15 low bits become the mantissa of a float in
		// [1, 2), and subtracting 1.5 centres it: 0x4000 gives 1.5, hence height 0, and 0 gives -h
		// / 2. Bit 15 lands on an exponent bit that is already set, so it has no effect.
		QW_FORCEINLINE Float4	HeightOf(const SCylinderLanes &c, Int4 w1)
		{
			const Int4	bits = _mm_or_si128(_mm_set1_epi32(0x3F800000), _mm_and_si128(_mm_slli_epi32(w1, 8), _mm_set1_epi32(0xFFFF00)));
			return _mm_mul_ps(_mm_sub_ps(_mm_castsi128_ps(bits), Splat(1.5f)), c.h);
		}
		// Reads bits 16 to 30 of w1 as a fraction in [0, 1); an upper half of 0x4000 gives 0.5.
		// The mask drops bit 31, so words differing only there share a radius.
		QW_FORCEINLINE Float4	RadialOf(Int4 w1)
		{
			const Int4	bits = _mm_or_si128(_mm_set1_epi32(0x3F800000), _mm_and_si128(_mm_srli_epi32(w1, 8), _mm_set1_epi32(0x7FFF00)));
			return _mm_sub_ps(_mm_castsi128_ps(bits), Splat(1.0f));
		}
		// All bits set where the coordinate names the inner wall.
		QW_FORCEINLINE Float4	InnerWall(const SCylinderLanes &c, Int4 w1)
		{
			// Clears the height bits first, so the wall choice cannot depend on the height. As
			// signed numbers the upper halves start at 0x8000: with q = 0.25 the range 0x8000 to
			// 0xBFFF names the inner wall and the remaining three quarters, 0 included, the outer
			// one.
			const Int4	upper = _mm_and_si128(w1, _mm_set1_epi32(s32(0xFFFF0000u)));
			return _mm_castsi128_ps(_mm_cmplt_epi32(upper, _mm_castps_si128(c.Q)));
		}

		// PCoords lanes (c0, w1, c1) to a surface or volume position or normal.
		QW_FORCEINLINE SSoA3	Decode(const SCylinderLanes &c, const SSoA3 &pc, bool volume, bool normal)
		{
			// The middle component carries raw bits, not a number. It may form a NaN pattern, so
			// it has to be moved by bit casts and must not go through float arithmetic.
			const Int4	w1 = _mm_castps_si128(pc.y);
			// Volume and surface read the upper half of w1 differently: here it is a radial
			// fraction, below it selects a wall. An upper half of 0 thus means the inner radius in
			// a volume but the outer wall on a surface.
			if (volume)
			{
				if (normal)
					return { pc.x, _mm_setzero_ps(), pc.z };
				// The exponent spreads samples over the disc area. A solid cylinder has e = 0.5,
				// so with r = 2 a fraction of 0.25 gives R = 1, and a quarter of the samples fall
				// in the inner quarter of the area. As ri approaches r, e tends to 1 and the
				// spacing becomes linear.
				const Float4	R = _mm_add_ps(c.ri, _mm_mul_ps(c.dr, PowOrZero(RadialOf(w1), c.e)));
				return { _mm_mul_ps(pc.x, R), HeightOf(c, w1), _mm_mul_ps(pc.z, R) };
			}
			const Float4	inner = InnerWall(c, w1);
			if (normal)
			{
				// Inner-wall normals face the axis, away from the material; toggling the sign bits
				// of x and z turns them round without a branch.
				const Float4	flip = _mm_and_ps(inner, SplatBits(0x80000000u));
				return { _mm_xor_ps(pc.x, flip), _mm_setzero_ps(), _mm_xor_ps(pc.z, flip) };
			}
			const Float4	R = SIMD::Select(inner, c.ri, c.r);
			return { _mm_mul_ps(pc.x, R), HeightOf(c, w1), _mm_mul_ps(pc.z, R) };
		}

		// Evaluates input coordinates: one output per input coordinate. Lane
		// groups of four where the input allows, else one by one (same bits).
		void	EvaluateInput(const SCylinderLanes &c, const SSamplerQuery &query, bool volume)
		{
			// The secondary view supplies the coordinates and the primary view receives the
			// results. The count comes from the input view, so the output has to offer at least as
			// many elements.
			const SStridedView	&in = query.m_SecondaryView;
			const SStridedView	&out = query.m_PrimaryView;
			const bool			normal = query.m_Kind == ShapeSample_Normal;
			const u32			n = in.m_Count;
			u32					i = 0;
			// Volume input must start on a 16-byte boundary to be read in fours. Surface input
			// only needs 4-byte alignment, because the loop below steps up to such a boundary; at
			// stride 12 that takes at most three elements.
			const bool			wide = volume ? Aligned16(in.m_Data) : Aligned4(in.m_Data);
			if (!wide)
				CountSlowPath();
			else
			{
				// The surface walks one by one up to the input's 16-byte boundary.
				if (!volume)
					for (; i < n && !Aligned16(static_cast<const u8*>(in.m_Data) + u64(i) * in.m_Stride); ++i)
						WriteLanes(out, i, 1, Decode(c, ReadLanes(in, i, 1), volume, normal));
				// Four elements of 12 bytes are 48 bytes, so a group that starts on a 16-byte
				// boundary is followed by another that does.
				for (; i + 4 <= n; i += 4)
					WriteLanes(out, i, 4, Decode(c, ReadLanes(in, i, 4), volume, normal));
			}
			// Handles the last one to three elements, or the entire input when the wide path was
			// refused.
			for (; i < n; ++i)
				WriteLanes(out, i, 1, Decode(c, ReadLanes(in, i, 1), volume, normal));
		}

		// One raw word per lane, zeroed first like the float draws.
		void	DrawWords(const CParticleRandomContext *rc, u32 *dst, u32 first, u32 n)
		{
			// Without a random context the words stay 0, which HeightOf decodes as the bottom end,
			// -h / 2.
			memset(dst, 0, u64(n) * 4);
			if (rc != nullptr)
				rc->FillRandomU32(1, TMemoryView<u32>(dst, n), first, n);
		}

		bool	ValidInput(const SSamplerQuery &query)
		{
			const SStridedView	&in = query.m_SecondaryView;
			// Either packed three-float coordinates, or one single coordinate, for which a stride
			// of 0 is harmless.
			return in.m_Stride == 12 || (in.m_Stride == 0 && in.m_Count == 1);
		}
	}

	// Writes (s1, word, s2) per sample: a turn pair from one float draw around an undecoded random
	// word. Nothing depends on the radii or height, so one set of coordinates fits cylinders of
	// any size; Decode applies the measures later.
	bool	CShapeDescriptor_Cylinder::GeneratePCoords(const CParticleRandomContext *random, const TStridedMemoryView<CFloat3> &out)
	{
		const SStridedView	o(out);
		// The four spare entries let a four-lane load begin at the last sample of a batch, index
		// 31, and still end inside the array.
		alignas(16) float	angles[kWallBatch + 4] = {};
		alignas(16) u32		words[kWallBatch + 4] = {};
		const u32			step = SampleStep(o, false);
		for (u32 first = 0; first < o.m_Count; first += kWallBatch)
		{
			const u32	n = o.m_Count - first < kWallBatch ? o.m_Count - first : kWallBatch;
			// The index of the batch's first sample goes to both draws, so the generator sees
			// sample positions in the whole run, not in the batch.
			DrawFloats(random, 1, angles, first, n);
			DrawWords(random, words, first, n);
			for (u32 k = 0; k < n; k += step)
			{
				const u32	m = n - k < step ? n - k : step;
				Float4		s1, s2;
				TurnsPair(_mm_loadu_ps(angles + k), s1, s2);
				WriteLanes(o, first + k, m, { s1, _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k))), s2 });
			}
		}
		return true;
	}

	// Draws wall samples directly from floats instead of going through packed coordinates. Results
	// stay in shape space; SampleSurface transforms them afterwards. Kinds other than position and
	// normal are accepted and write nothing.
	bool	CShapeDescriptor_Cylinder::_SampleWallsRandom(SSamplerQuery &query) const
	{
		const bool	position = query.m_Kind == ShapeSample_Position;
		if (!position && query.m_Kind != ShapeSample_Normal)
			return true;
		const CParticleRandomContext	*rc = RandomContext(query);
		// With no bore, or with both radii equal, there is a single wall to land on and no wall
		// draw is needed.
		const bool		twoWalls = m_InnerRadius > 0.0f && m_InnerRadius < m_Radius;
		// Floats per sample: a normal needs the angle, a position also the height, and a hollow
		// cylinder one more to pick the wall. The component indices used below must follow this
		// layout: angle, then wall if present, then height.
		const u32		perLane = !position ? 1 : (twoWalls ? 3 : 2);
		const Float4	r = Splat(m_Radius), ri = Splat(m_InnerRadius), h = Splat(m_Height), hh = Splat(0.5f * m_Height);
		const float		sum = m_Radius + m_InnerRadius;
		const Float4	q = Splat(sum != 0.0f ? m_InnerRadius / sum : 0.0f);
		alignas(16) float	draws[3 * (kWallBatch + 4)] = {};
		const u32			step = SampleStep(query.m_PrimaryView, true);
		for (u32 first = 0; first < query.m_Count; first += kWallBatch)
		{
			const u32	n = query.m_Count - first < kWallBatch ? query.m_Count - first : kWallBatch;
			DrawFloats(rc, perLane, draws, first, n);
			for (u32 k = 0; k < n; k += step)
			{
				const u32	m = n - k < step ? n - k : step;
				Float4		s1, s2;
				TurnsPair(Component(draws, perLane, 0, k), s1, s2);
				if (!position)
				{
					WriteLanes(query.m_PrimaryView, first + k, m, { s1, _mm_setzero_ps(), s2 });
					continue;
				}
				Float4	R = r, v;
				if (twoWalls)
				{
					// sigma <= q on the bit patterns (non-negative floats).
					const Float4	inner = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_castps_si128(q) , _mm_sub_epi32(_mm_castps_si128(Component(draws, 3, 1, k)), _mm_set1_epi32(1))));
					R = SIMD::Select(inner, ri, r);
					v = Component(draws, 3, 2, k);
				}
				else
					v = Component(draws, 2, 1, k);
				// Maps v to a height around the centre: v = 0 gives -h / 2 and v = 0.5 gives 0.
				WriteLanes(query.m_PrimaryView, first + k, m, { _mm_mul_ps(s1, R), _mm_sub_ps(_mm_mul_ps(v, h), hh), _mm_mul_ps(s2, R) });
			}
		}
		return true;
	}

	namespace
	{
		// PCoords requests of both sampling operations: stride 12 only, no transform.
		bool	GenerateRequest(const SSamplerQuery &query)
		{
			// Any other stride is refused before a single coordinate is written.
			if (query.m_PrimaryView.m_Stride != 12)
				return false;
			return CShapeDescriptor_Cylinder::GeneratePCoords(RandomContext(query), query.m_PrimaryView.As<CFloat3>());
		}
	}

	// Three ways in: generate coordinates, decode the ones supplied in the secondary view, or draw
	// at random. The last two produce shape-space results that one shared step then takes to world
	// space.
	bool	CShapeDescriptor_Cylinder::SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleSurface");
		// Coordinates are independent of placement, so this request leaves before any transform is
		// set up.
		if (query.m_Kind == ShapeSample_PCoords)
			return GenerateRequest(query);
		const CFloat4x4	m = FrameShapeTransform(transform);
		// An empty request succeeds before its input is checked.
		if (query.m_Count == 0)
			return true;
		bool	result = true;
		if (query.m_SecondaryView.Present())
		{
			if (!ValidInput(query) || (query.m_Kind != ShapeSample_Position && query.m_Kind != ShapeSample_Normal))
				result = false;
			else if (query.m_PrimaryView.Present())
				EvaluateInput(SCylinderLanes(m_Radius, m_InnerRadius, m_Height), query, false);
		}
		else
			result = _SampleWallsRandom(query);
		// Uses the matrix picked by FrameShapeTransform, not the caller's, so that samples line up
		// with the point and ray queries, which pick theirs the same way.
		TransformSampledToWorld(m, query);
		return result;
	}

	bool	CShapeDescriptor_Cylinder::SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		// Without wall thickness there is no volume to fill, so samples go on the walls. Given the
		// constructor's ordering this means equal radii, two zeros included.
		if (m_InnerRadius >= m_Radius)
			return SampleSurface(transform, query);
		QW_SHAPE_SCOPE("SampleVolume");
		if (query.m_Kind == ShapeSample_PCoords)
			return GenerateRequest(query);
		const CFloat4x4	m = FrameShapeTransform(transform);
		if (query.m_Count == 0)
			return true;
		const SCylinderLanes	c(m_Radius, m_InnerRadius, m_Height);
		bool	result = true;
		if (query.m_SecondaryView.Present())
		{
			if (!ValidInput(query) || (query.m_Kind != ShapeSample_Position && query.m_Kind != ShapeSample_Normal))
				result = false;
			else if (query.m_PrimaryView.Present())
				EvaluateInput(c, query, true);
		}
		else if (query.m_Kind == ShapeSample_Position || query.m_Kind == ShapeSample_Normal)
		{
			// Direct draw: exactly the decoding of the coordinates the same lanes
			// would generate, so drawn and evaluated samples agree.
			const bool	normal = query.m_Kind == ShapeSample_Normal;
			if (!Aligned16(query.m_PrimaryView.m_Data))
				CountMisaligned();
			const u32	step = SampleStep(query.m_PrimaryView, true);
			const CParticleRandomContext	*rc = RandomContext(query);
			alignas(16) float	angles[kVolumeBatch + 4] = {};
			alignas(16) u32		words[kVolumeBatch + 4] = {};
			for (u32 first = 0; first < query.m_Count; first += kVolumeBatch)
			{
				const u32	n = query.m_Count - first < kVolumeBatch ? query.m_Count - first : kVolumeBatch;
				DrawFloats(rc, 1, angles, first, n);
				// Volume normals depend on the angle alone, so no words are drawn for them; the
				// array is cleared because the loop below still loads it.
				if (!normal)
					DrawWords(rc, words, first, n);
				else
					memset(words, 0, sizeof(words));
				for (u32 k = 0; k < n; k += step)
				{
					const u32	cnt = n - k < step ? n - k : step;
					Float4		s1, s2;
					TurnsPair(_mm_loadu_ps(angles + k), s1, s2);
					const SSoA3	pc = { s1, _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k))), s2 };
					WriteLanes(query.m_PrimaryView, first + k, cnt, Decode(c, pc, true, normal));
				}
			}
		}
		else
			result = false;
		TransformSampledToWorld(m, query);
		return result;
	}

	// Packs separate heights, angles and radii into coordinates: the height code fills the low
	// half of the word and the radius code starts at bit 16, where HeightOf and RadialOf look for
	// them. DisassemblePCoords takes them apart again.
	void	CShapeDescriptor_Cylinder::BuildPCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const float> &heights, const TStridedMemoryView<const float> &angles, const TStridedMemoryView<const float> &radii)
	{
		// Packed aligned inputs, or virtual ones (replicated into all four lanes).
		const auto	okInput = [](const TStridedMemoryView<const float> &v) { return v.Stride() == 0 || (v.Stride() == 4 && Aligned16(v.Data())); };
		// Any input that fails this test sends the whole call down the one-by-one loop, with the
		// same packing.
		const bool	fast = Aligned16(out.Data()) && okInput(heights) && okInput(angles) && okInput(radii);
		const u32	n = out.Count();
		if (!fast && n != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Cylinder build PCoords: sub-optimal path: misaligned pointers and/or strides");
		}
		const SStridedView	o(out);
		const u32	step = fast ? 4 : 1;
		for (u32 i = 0; i < n; i += step)
		{
			const u32	m = n - i < step ? n - i : step;
			alignas(16) float	hv[4], av[4], rv[4];
			ReadScalars(heights, i, m, hv);
			ReadScalars(angles, i, m, av);
			ReadScalars(radii, i, m, rv);
			Float4	s1, s2;
			TurnsPair(_mm_load_ps(av), s1, s2);
			const Int4	w1 = _mm_or_si128(Code15(_mm_load_ps(hv)), _mm_slli_epi32(Code15(_mm_load_ps(rv)), 16));
			WriteLanes(o, i, m, { s1, _mm_castsi128_ps(w1), s2 });
		}
	}

	// Spreads samples evenly without random numbers: the height comes from index / count and the
	// angle from the index alone. Indices are expected in 0 to count - 1, since eta of 1 or more
	// would spill out of the mantissa and lose its meaning.
	void	CShapeDescriptor_Cylinder::BuildPCoordsRegular(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const s32> &indices, const TStridedMemoryView<const s32> &counts)
	{
		const SStridedView	o(out);
		const u32			n = out.Count();
		for (u32 i = 0; i < n; i += 4)
		{
			const u32	m = n - i < 4 ? n - i : 4;
			alignas(16) s32	iv[4], nv[4];
			ReadScalars(indices, i, m, iv);
			ReadScalars(counts, i, m, nv);
			const Int4		idx = _mm_load_si128(reinterpret_cast<const __m128i*>(iv));
			// The half step centres each sample in its slice, so no sample sits on an end. Index 0
			// of 4 gives 0.125, coded as 0x1000 and decoded as -0.375 h.
			const Float4	eta = _mm_div_ps(_mm_add_ps(_mm_cvtepi32_ps(idx), Splat(0.5f)), _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(nv))));
			const Int4		w1 = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(_mm_add_ps(Splat(1.0f), eta)), 8), _mm_set1_epi32(0x7FFF));
			Float4			s1, s2;
			TurnsPair(RadicalInverse23(idx), s1, s2);
			WriteLanes(o, i, m, { s1, _mm_castsi128_ps(w1), s2 });
		}
	}

	// Unpacks to (height, angle, radius), the argument order of BuildPCoords, with height and
	// radius as fractions in [0, 1) and not as lengths.
	void	CShapeDescriptor_Cylinder::DisassemblePCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat3> &pcoords)
	{
		CountSlowPath();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			const CFloat3	pc = pcoords[i];
			const u32		w1 = FloatBits(pc.y());
			const float		height = BitsFloat(0x3F800000u | ((w1 << 8) & 0x7FFF00u)) - 1.0f;
			const float		radius = BitsFloat(0x3F800000u | ((w1 >> 8) & 0x7FFF00u)) - 1.0f;
			// The two factors make 1 / (2 pi), and the half added moves the range from -0.5..0.5
			// to 0..1 turns; an angle of 0 radians therefore comes back as 0.5.
			const float		angle = FastMaths::FastAtan2(pc.x(), pc.z()) * 0.31830987f * 0.5f + 0.5f;
			out[i] = CFloat3(height, angle, radius);
		}
	}
}
