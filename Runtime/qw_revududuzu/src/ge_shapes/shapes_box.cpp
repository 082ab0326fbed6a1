// The box shape: measures, sampling and point queries.
#include "ge_shape_box.h"
#include "shapes_internal.h"

#include <cmath>

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{
		// Derived quantities (nothing cached: the dimensions may be edited).
		struct SBoxBands
		{
			// Half extents. They involve no division, so they stay usable when S is 0 and the
			// other fields are not.
			float	h[3];
			// Upper edges of the X and Y bands on |w|, as shares of the area; the Z band takes the
			// rest up to 1.
			float	e1, e2;
			float	c[3];		// band centres
			float	S;			// half the surface area
		};
		// Splits [0, 1] into one band per axis, sized by face area. Dimensions (2, 4, 6) give
		// areas 24, 12 and 8, so S = 44, e1 = 0.545, e2 = 0.818 and centres 0.273, 0.682 and
		// 0.909. With S = 0 the divisions are 0 / 0, so S has to be tested before the bands are
		// used.
		SBoxBands	Bands(const CFloat3 &d)
		{
			SBoxBands	b;
			for (u32 i = 0; i < 3; ++i)
				b.h[i] = 0.5f * d[i];
			const float	ax = d.y() * d.z(), ay = d.z() * d.x(), az = d.x() * d.y();
			b.S = ax + ay + az;
			b.e1 = ax / b.S;
			b.e2 = (ax + ay) / b.S;
			b.c[0] = ax / (2.0f * b.S);
			b.c[1] = (ax + ay / 2.0f) / b.S;
			b.c[2] = (ax + ay + az / 2.0f) / b.S;
			return b;
		}

		const u32	kFaceAxes[4] = { 1, 2, 0, 1 };		// axis k spans kFaceAxes[k], kFaceAxes[k + 1]

		// Works on the bits, so s = -0.0 counts as negative and the sign of v is ignored.
		float	WithSignOf(float v, float s) { return BitsFloat((FloatBits(v) & 0x7FFFFFFFu) | (FloatBits(s) & 0x80000000u)); }

		// Surface (u, v, w) to the local point and normal.
		void	DecodeSurface(const SBoxBands &b, const float *pc, float *outPos, float *outNormal)
		{
			// With the sign bit cleared, float patterns sort in the same order as integers, so the
			// bands can be compared as u32. On a unit cube w = -0.5 lies between 1/3 and 2/3,
			// giving k = 1 with the sign set: the -Y face.
			const u32	aw = FloatBits(pc[2]) & 0x7FFFFFFFu;
			const u32	k = aw <= FloatBits(b.e1) ? 0 : (aw <= FloatBits(b.e2) ? 1 : 2);
			const u32	sign = FloatBits(pc[2]) & 0x80000000u;
			if (outPos != nullptr)
			{
				outPos[k] = BitsFloat(FloatBits(b.h[k]) ^ sign);
				// u and v are in [-1, 1] and scale the two in-plane half extents; for k = 1, u
				// runs along Z and v along X.
				outPos[kFaceAxes[k]] = pc[0] * b.h[kFaceAxes[k]];
				outPos[kFaceAxes[k + 1]] = pc[1] * b.h[kFaceAxes[k + 1]];
			}
			if (outNormal != nullptr)
			{
				outNormal[0] = outNormal[1] = outNormal[2] = 0.0f;
				outNormal[k] = BitsFloat(FloatBits(1.0f) | sign);
			}
		}

		// Volume lanes: pc * h, and the dominant-axis normal.
		QW_FORCEINLINE SSoA3	VolumePosition(const SSoA3 &pc, const Float4 h[3])
		{
			return { _mm_mul_ps(pc.x, h[0]), _mm_mul_ps(pc.y, h[1]), _mm_mul_ps(pc.z, h[2]) };
		}
		// The mix of <= and < makes a two-way tie pick a single axis: |x| = |y| gives Y, |y| = |z|
		// gives Z and |z| = |x| gives X when the third is smaller.
		QW_FORCEINLINE SSoA3	VolumeNormal(const SSoA3 &pc)
		{
			const Float4	ax = SIMD::Abs(pc.x), ay = SIMD::Abs(pc.y), az = SIMD::Abs(pc.z);
			const Float4	one = Splat(1.0f);
			// Component i when |pc(i-1)| <= |pc(i)| and |pc(i+1)| < |pc(i)|.
			const Float4	mx = _mm_and_ps(_mm_cmple_ps(az, ax), _mm_cmplt_ps(ay, ax));
			const Float4	my = _mm_and_ps(_mm_cmple_ps(ax, ay), _mm_cmplt_ps(az, ay));
			const Float4	mz = _mm_and_ps(_mm_cmple_ps(ay, az), _mm_cmplt_ps(ax, az));
			return { _mm_and_ps(mx, _mm_or_ps(one, SIMD::SignBits(pc.x))),
					 _mm_and_ps(my, _mm_or_ps(one, SIMD::SignBits(pc.y))),
					 _mm_and_ps(mz, _mm_or_ps(one, SIMD::SignBits(pc.z))) };
		}

		// Evaluates `count` volume coordinates (packed at pcStride 12, or one
		// virtual element at stride 0) into the output, in box space.
		void	EvaluateVolume(const SBoxBands &b, u32 kind, const float *pc, u32 pcStride, const SStridedView &out, u32 count)
		{
			const Float4	h[3] = { Splat(b.h[0]), Splat(b.h[1]), Splat(b.h[2]) };
			const u8		*src = reinterpret_cast<const u8*>(pc);
			u8				*dst = static_cast<u8*>(out.m_Data);
			const u32		stride = out.m_Stride;
			// Positions go four at a time only if both sides are packed and aligned. Normals need
			// just a packed output, because the loop below picks the load and the store to suit
			// the alignment.
			const bool		wide = (kind == ShapeSample_Position)
								? (stride == 12 && pcStride == 12 && Aligned16(pc) && Aligned16(dst))
								: (stride == 12);
			u32	i = 0;
			if (wide)
			{
				for (; i + 4 <= count; i += 4)
				{
					const u8	*s = src + u64(i) * pcStride;
					// Four packed elements take 48 bytes, a multiple of 16, so every block has the
					// same alignment as the first one.
					const SSoA3	p = (pcStride == 12 && Aligned16(s)) ? LoadPacked3x4(reinterpret_cast<const float*>(s)) : Gather3(s, pcStride, 4);
					const SSoA3	r = kind == ShapeSample_Position ? VolumePosition(p, h) : VolumeNormal(p);
					if (Aligned16(dst + u64(i) * 12))
						StorePacked3x4(reinterpret_cast<float*>(dst + u64(i) * 12), r);
					else
						Scatter3(dst + u64(i) * 12, 12, 4, r);
				}
			}
			else if (count != 0)
				CountSlowPath();
			// Finishes what the wide loop left, or does the whole range if it was skipped. With
			// count = 10, two blocks cover 0 to 7 and this loop does 8 and 9.
			for (; i < count; ++i)
			{
				// The offset is computed in 64 bits so that a large index times the stride cannot
				// wrap. A pcStride of 0 rereads the same element.
				const SSoA3	p = Gather3(src + u64(i) * pcStride, pcStride, 1);
				const SSoA3	r = kind == ShapeSample_Position ? VolumePosition(p, h) : VolumeNormal(p);
				u8	*d = dst + u64(i) * stride;
				Scatter3(d, stride, 1, r);
				// A stride of 16 leaves a fourth float after the normal, which is cleared here.
				if (kind == ShapeSample_Normal && stride == 16)
					reinterpret_cast<float*>(d)[3] = 0.0f;
			}
		}

		// Random box coordinates in [-1, 1): three per sample, sample j from the
		// context's generator `first + j`.
		void	DrawUnitCube(const CParticleRandomContext *rc, float *dst, u32 first, u32 n)
		{
			// Without a context dst is left untouched, so callers zero it first. Zero coordinates
			// then decode to the box centre in a volume and to the middle of the +X face on the
			// surface.
			const CFloat3	mn(-1.0f), mx(1.0f);
			if (rc != nullptr)
				rc->FillRandomRange(TMemoryView<float>(dst, 3 * n), &mn, 0, &mx, 0, first, n);
		}

		// A multiple of 4, so only the last batch can leave a scalar tail, and 32 * 12 bytes keeps
		// packed slices on the alignment of the whole output.
		constexpr u32	kBoxBatch = 32;
	}

	float	CShapeDescriptor_Box::Volume() const { return m_Dimensions.x() * m_Dimensions.y() * m_Dimensions.z(); }
	// Twice the S of Bands: (2, 4, 6) gives 2 * 44 = 88.
	float	CShapeDescriptor_Box::Surface() const
	{
		const float	x = m_Dimensions.x(), y = m_Dimensions.y(), z = m_Dimensions.z();
		return 2.0f * ((y + z) * x + y * z);
	}
	void	CShapeDescriptor_Box::LocalBounds(CAABB &outBounds) const
	{
		const CFloat3	h = m_Dimensions * 0.5f;
		outBounds = CAABB(-h, h);
	}

	namespace
	{
		// PCoords requests: one range fill over the whole output (stride 12 only).
		bool	BoxDrawPCoords(const SSamplerQuery &query)
		{
			const SStridedView	&out = query.m_PrimaryView;
			// The fill treats the output as one run of 3 * count floats, so gaps between elements
			// cannot be honoured.
			if (out.m_Stride != 12)
				return false;
			if (out.m_Data != nullptr && out.m_Count != 0)
			{
				float	*dst = static_cast<float*>(out.m_Data);
				// Zero first: lanes the context lacks leave defined values.
				memset(dst, 0, u64(out.m_Count) * 12);
				DrawUnitCube(RandomContext(query), dst, 0, out.m_Count);
			}
			return true;
		}

		// Evaluates supplied coordinates, or draws them in batches, then moves the results to
		// world space. It reads only the half extents of b, which is why SampleSurface can use it
		// for a box with S = 0.
		bool	BoxVolumeImpl(const SBoxBands &b, const CFloat4x4 &transform, SSamplerQuery &query)
		{
			const SStridedView	&in = query.m_SecondaryView;
			const u32			count = query.m_Count;
			if (in.Present())
			{
				// Supplied coordinates must be packed; a stride of 0 is accepted only for a single
				// sample.
				if (!(in.m_Stride == 12 || (in.m_Stride == 0 && count == 1)))
					return false;
				if (query.m_Kind != ShapeSample_Position && query.m_Kind != ShapeSample_Normal)
					return false;
				EvaluateVolume(b, query.m_Kind, static_cast<const float*>(in.m_Data), in.m_Stride, query.m_PrimaryView, count);
			}
			else if (query.m_Kind == ShapeSample_Position || query.m_Kind == ShapeSample_Normal)
			{
				alignas(16) float	scratch[3 * kBoxBatch];
				for (u32 first = 0; first < count; first += kBoxBatch)
				{
					const u32	n = count - first < kBoxBatch ? count - first : kBoxBatch;
					// Cleared for each batch, otherwise a draw without a context would reuse the
					// coordinates of the batch before.
					memset(scratch, 0, sizeof(scratch));
					// Passing first ties each sample to its own generator whatever the batch size.
					// A count of 70 is drawn as 32, 32 and 6, starting at 0, 32 and 64.
					DrawUnitCube(RandomContext(query), scratch, first, n);
					EvaluateVolume(b, query.m_Kind, scratch, 12, query.m_PrimaryView.Slice(first, n), n);
				}
			}
			else
				return true;		// nothing to write for other kinds
			// Runs once, after all batches, because it works on the whole query and the values so
			// far are in box space.
			CShapeDescriptor::TransformSampledToWorld(transform, query);
			return true;
		}
	}

	bool	CShapeDescriptor_Box::SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleVolume");
		// Tested before the empty count, so a PCoords request with a wrong stride fails even when
		// it asks for no samples.
		if (query.m_Kind == ShapeSample_PCoords)
			return BoxDrawPCoords(query);
		if (query.m_Count == 0)
			return true;
		return BoxVolumeImpl(Bands(m_Dimensions), transform, query);
	}

	bool	CShapeDescriptor_Box::SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleSurface");
		if (query.m_Kind == ShapeSample_PCoords)
			return BoxDrawPCoords(query);
		if (query.m_Count == 0)
			return true;
		const SBoxBands	b = Bands(m_Dimensions);
		// Must come before any decoding, as the band edges are NaN here. A box flat in one axis
		// goes on normally: (2, 0, 4) gives e1 = 0 and e2 = 1, so samples land on the Y faces.
		if (b.S == 0.0f)		// flat in two axes: a segment or a point
			return BoxVolumeImpl(b, transform, query);
		if (query.m_Kind != ShapeSample_Position && query.m_Kind != ShapeSample_Normal)
		{
			TransformSampledToWorld(transform, query);
			return false;
		}
		const SStridedView	&in = query.m_SecondaryView;
		const SStridedView	&out = query.m_PrimaryView;
		const bool			position = query.m_Kind == ShapeSample_Position;
		alignas(16) float	scratch[3 * kBoxBatch];
		for (u32 first = 0; first < query.m_Count; first += kBoxBatch)
		{
			const u32	n = query.m_Count - first < kBoxBatch ? query.m_Count - first : kBoxBatch;
			if (in.m_Data == nullptr)
			{
				memset(scratch, 0, sizeof(scratch));
				DrawUnitCube(RandomContext(query), scratch, first, n);
			}
			for (u32 j = 0; j < n; ++j)
			{
				// Supplied coordinates are indexed over the whole query, drawn ones within the
				// current batch.
				const float	*pc = in.m_Data != nullptr ? in.At<const float>(first + j) : scratch + 3 * j;
				float		*o = out.At<float>(first + j);
				DecodeSurface(b, pc, position ? o : nullptr, position ? nullptr : o);
			}
		}
		TransformSampledToWorld(transform, query);
		return true;
	}

	namespace
	{
		// The rigid inverse of a transform, per lane: rows and translation splatted.
		struct SRigidLanes
		{
			Float4	r[3][3];
			Float4	t[3];
			explicit SRigidLanes(const CFloat4x4 &m)
			{
				for (u32 i = 0; i < 3; ++i)
				{
					for (u32 k = 0; k < 3; ++k)
						r[i][k] = Splat(m[i][k]);
					t[i] = Splat(m[3][i]);
				}
			}
			// Dots the offset from the translation with each row, that is, multiplies by the
			// transpose. This equals the inverse only while the rows are unit length and
			// perpendicular; scale is not divided out.
			QW_FORCEINLINE SSoA3	Local(const SSoA3 &p) const
			{
				const Float4	dx = _mm_sub_ps(p.x, t[0]), dy = _mm_sub_ps(p.y, t[1]), dz = _mm_sub_ps(p.z, t[2]);
				Float4	q[3];
				for (u32 i = 0; i < 3; ++i)
					q[i] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, r[i][0]), _mm_mul_ps(dy, r[i][1])), _mm_mul_ps(dz, r[i][2]));
				return { q[0], q[1], q[2] };
			}
		};

	}

	void	CShapeDescriptor_Box::Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const
	{
		QW_SHAPE_SCOPE_YELLOW("Contains");
		const SRigidLanes	m(transform);
		const Float4		h[3] = { Splat(0.5f * m_Dimensions.x()), Splat(0.5f * m_Dimensions.y()), Splat(0.5f * m_Dimensions.z()) };
		const auto			lanes = [&](const SSoA3 &p)
		{
			const SSoA3	q = m.Local(p);
			// Strict comparisons: a point exactly on a face is outside, and a box with a zero
			// dimension contains nothing.
			return _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(SIMD::Abs(q.x), h[0]), _mm_cmplt_ps(SIMD::Abs(q.y), h[1])), _mm_cmplt_ps(SIMD::Abs(q.z), h[2]));
		};
		const bool	fast = PointFast(positions, out.Stride(), out.Data());
		if (!fast && out.Count() != 0)
		{
			CountSlowPath();
			NotifySlowPath(QW_PERF_SITE_KEY, "Misaligned memory and/or strides");
		}
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), fast, lanes);
	}

	bool	CShapeDescriptor_Box::DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const
	{
		QW_SHAPE_SCOPE("DistanceField");
		const SRigidLanes	m(transform);
		const Float4		h[3] = { Splat(0.5f * m_Dimensions.x()), Splat(0.5f * m_Dimensions.y()), Splat(0.5f * m_Dimensions.z()) };
		const auto			lanes = [&](const SSoA3 &p)
		{
			const SSoA3		q = m.Local(p);
			// Signed distance to each pair of faces, negative between them. For half extents (1,
			// 2, 3), the point (2, 0, 0) gives (1, -2, -3) and (0.5, 0, 0) gives (-0.5, -2, -3).
			const Float4	dx = _mm_sub_ps(SIMD::Abs(q.x), h[0]), dy = _mm_sub_ps(SIMD::Abs(q.y), h[1]), dz = _mm_sub_ps(SIMD::Abs(q.z), h[2]);
			const Float4	z = _mm_setzero_ps();
			const Float4	ox = _mm_max_ps(dx, z), oy = _mm_max_ps(dy, z), oz = _mm_max_ps(dz, z);
			const Float4	outside = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ox, ox), _mm_mul_ps(oy, oy)), _mm_mul_ps(oz, oz)));
			// One of the two terms is zero. Outside, the length of the positive parts remains, 1
			// in the first example; inside, the largest and so least negative value remains, -0.5
			// in the second.
			return _mm_add_ps(outside, _mm_min_ps(_mm_max_ps(_mm_max_ps(dx, dy), dz), z));
		};
		const bool	fast = PointFast(positions, out.Stride(), out.Data());
		if (!fast && out.Count() != 0)
			CountSlowPath();
		RunPointQuery(positions, out.Data(), out.Stride(), out.Count(), fast, lanes);
		return true;
	}

	namespace
	{
		// Scalar counterpart of SRigidLanes::Local, with the same need for unit, perpendicular
		// rows.
		CFloat3	RigidLocal(const CFloat4x4 &m, const CFloat3 &p)
		{
			const CFloat3	d(p.x() - m[3].x(), p.y() - m[3].y(), p.z() - m[3].z());
			CFloat3			q;
			for (u32 i = 0; i < 3; ++i)
				q[i] = (d.x() * m[i].x() + d.y() * m[i].y()) + d.z() * m[i].z();
			return q;
		}

		// The local move to the nearest surface point; `inside` when m > 0.
		CFloat3	BoxMove(const float h[3], const CFloat3 &q, bool &inside)
		{
			// Gap to the nearer face on each axis, negative beyond it; the smallest gap decides
			// between inside and outside.
			float	g[3];
			for (u32 i = 0; i < 3; ++i)
				g[i] = h[i] - fabsf(q[i]);
			float	m = g[0] < g[1] ? g[0] : g[1];
			m = m < g[2] ? m : g[2];
			inside = m > 0.0f;
			CFloat3	j;
			for (u32 i = 0; i < 3; ++i)
			{
				// The equality is exact because m is a copy of one of the gaps. For h = (1, 2, 3)
				// and q = (-0.75, 0, 0) the gaps are (0.25, 2, 3) and the move is (-0.25, 0, 0),
				// onto the -X face.
				if (inside)
					j[i] = g[i] == m ? g[i] * WithSignOf(1.0f, q[i]) : 0.0f;
				else
				{
					// Clamping to the box gives the nearest point, and axes already in range do
					// not move: q = (3, 0, -4) with the same h gives (-2, 0, 1). On the surface
					// the move is zero.
					const float	c = q[i] < -h[i] ? -h[i] : (q[i] > h[i] ? h[i] : q[i]);
					j[i] = c - q[i];
				}
			}
			return j;
		}

		// Rotates the move by the rows without adding the translation, since it is a displacement.
		// The length comes from the local move, so it matches the world one only for a rigid
		// transform.
		CFloat4	ToWorldProjection(const CFloat4x4 &m, const CFloat3 &j, bool inside)
		{
			CFloat3	w;
			for (u32 k = 0; k < 3; ++k)
				w[k] = (j.x() * m[0][k] + j.y() * m[1][k]) + j.z() * m[2][k];
			float	len = sqrtf((j.x() * j.x() + j.y() * j.y()) + j.z() * j.z());
			if (inside)
				len = BitsFloat(FloatBits(len) | 0x80000000u);
			return CFloat4(w, len);
		}
	}

	bool	CShapeDescriptor_Box::Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const
	{
		QW_SHAPE_SCOPE("Project");
		const float	h[3] = { 0.5f * m_Dimensions.x(), 0.5f * m_Dimensions.y(), 0.5f * m_Dimensions.z() };
		// Results are written through a plain pointer, so the output has to be a packed run of
		// CFloat4.
		CFloat4		*dst = out.Data();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			bool			inside;
			const CFloat3	j = BoxMove(h, RigidLocal(transform, positions[i]), inside);
			dst[i] = ToWorldProjection(transform, j, inside);
		}
		return true;
	}

	// Shared body of the two parametric projections. outPCoords sets the count, and a null
	// projection pointer skips that output.
	void	CShapeDescriptor_Box::_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		QW_SHAPE_SCOPE("_ProjectImpl");
		const SBoxBands	b = Bands(m_Dimensions);
		CFloat4			*proj = outProjection.Data();
		for (u32 i = 0; i < outPCoords.Count(); ++i)
		{
			bool			inside;
			const CFloat3	q = RigidLocal(transform, positions[i]);
			const CFloat3	j = BoxMove(b.h, q, inside);
			if (proj != nullptr)
				proj[i] = ToWorldProjection(transform, j, inside);
			float	n[3];
			// The projected point in units of the half extents, so the face it lies on shows up as
			// a component of magnitude 1.
			for (u32 k = 0; k < 3; ++k)
				n[k] = (q[k] + j[k]) / b.h[k];
			u32	k = 0;
			// The strict comparison keeps the earlier axis on a tie, so a point on an X and Y edge
			// is reported on the X face.
			for (u32 a = 1; a < 3; ++a)
				if (fabsf(n[a]) > fabsf(n[k]))
					k = a;
			// The band centre is the value furthest from both edges of its band, so DecodeSurface
			// finds the same face despite rounding. On a unit cube the -Y face gives -0.5.
			const float	w = n[k] < 0.0f ? -b.c[k] : b.c[k];
			outPCoords[i] = CFloat3(n[kFaceAxes[k]], n[kFaceAxes[k + 1]], w);
		}
	}

	bool	CShapeDescriptor_Box::ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		_ProjectImpl(transform, positions, TStridedMemoryView<SShapeProjection>(), outPCoords);
		return true;
	}

	bool	CShapeDescriptor_Box::ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		_ProjectImpl(transform, positions, outProjection, outPCoords);
		return true;
	}
}
