// Mesh collection: members and their weights, sizes and bounds, and the point
// and ray queries that merge the members' answers (128 points per chunk).
#include "ge_shape_mesh_collection.h"
#include "ge_shape_mesh.h"
#include "shapes_internal.h"

#include <cfloat>

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{
		// Members after the first write into a stack buffer of this many results, which is merged
		// into the output before the next member runs. It is a multiple of 4, so each chunk starts
		// on a 16-byte boundary when the output does.
		constexpr u32	kChunk = 128;

		const CShapeDescriptor_Mesh	*AsMesh(const CShapeDescriptor *s)
		{
			return s->ShapeType() == ShapeType_Mesh ? static_cast<const CShapeDescriptor_Mesh*>(s) : nullptr;
		}

		template<typename T>
		TStridedMemoryView<const T>	SliceInput(const TStridedMemoryView<const T> &v, u32 first, u32 n)
		{
			// A virtual (stride 0) stream stays the one element.
			return TStridedMemoryView<const T>(reinterpret_cast<const T*>(reinterpret_cast<const u8*>(v.Data()) + u64(first) * v.Stride()), n, v.Stride());
		}
	}

	CShapeDescriptor_MeshCollection::~CShapeDescriptor_MeshCollection() = default;

	bool	CShapeDescriptor_MeshCollection::Reserve(u32 n)
	{
		if (n == 0 || n <= m_Shapes.Capacity())
			return true;
		return m_Shapes.Reserve(n);
	}

	bool	CShapeDescriptor_MeshCollection::AddShape(CShapeDescriptor *shape)
	{
		// The limit matters beyond memory: RayTracePacket stores the member index in eight bits.
		if (shape == nullptr || m_Shapes.Count() >= kMaxShapes)
			return false;
		if (m_Shapes.PushBack(TRefPtr<CShapeDescriptor>(shape)) == kInvalidIndex)
			return false;
		// The collection offers just the sample kinds that all its members support. The count
		// already includes the new shape, so 1 means that the mask starts from it.
		m_SampleKindsMask = m_Shapes.Count() == 1 ? shape->SampleKindsMask() : (m_SampleKindsMask & shape->SampleKindsMask());
		// Weights are empty until Finalize has run on a non-empty collection. After that, a change
		// to the members or the weighting rebuilds them here and in the two setters, while
		// changing a member directly requires a new Finalize.
		if (!m_Weights.Empty())
			Finalize();
		return true;
	}

	void	CShapeDescriptor_MeshCollection::SetWeightMode(u32 mode)
	{
		if (mode == m_WeightMode)
			return;
		m_WeightMode = mode;
		if (!m_Weights.Empty())
			Finalize();
	}

	void	CShapeDescriptor_MeshCollection::SetUseShapeWeights(bool use)
	{
		if (use == m_UseShapeWeights)
			return;
		m_UseShapeWeights = use;
		if (!m_Weights.Empty())
			Finalize();
	}

	// Computes weights that sum to 1 from volume, surface or an equal share, optionally times each
	// member's own weight. Volumes 1 and 3 give 0.25 and 0.75. The result is built in a local
	// array and moved in at the end, so a failed allocation leaves the former weights in place.
	bool	CShapeDescriptor_MeshCollection::Finalize()
	{
		QW_PROFILE_SCOPE_COLOR("Finalize", 1.0f, 0.7f, 0.1f, 1.0f, 0);
		const u32	n = m_Shapes.Count();
		TArray<float>	w;
		if (!w.Resize(n))
			return false;
		float	sum = 0.0f;
		for (u32 i = 0; i < n; ++i)
		{
			const CShapeDescriptor	&s = *m_Shapes[i];
			w[i] = m_WeightMode == WeightMode_Volume ? s.Volume() : m_WeightMode == WeightMode_Surface ? s.Surface() : 1.0f;
			if (m_UseShapeWeights)
				w[i] *= s.m_Weight;
			sum += w[i];
		}
		// Members without volume, such as open surfaces, can add up to nothing; equal weights
		// avoid the division by zero. Four such members get 0.25 each. With no members the loop
		// does not run, so 1 / n is not evaluated.
		if (sum <= 1e-12f)
		{
			for (u32 i = 0; i < n; ++i)
				w[i] = 1.0f / float(n);
		}
		else
		{
			const float	inv = 1.0f / sum;
			for (u32 i = 0; i < n; ++i)
				w[i] *= inv;
		}
		m_Weights = std::move(w);
		return true;
	}

	void	CShapeDescriptor_MeshCollection::SetDefaultStreams(u32 texcoordStream, u32 colorStream)
	{
		for (const TRefPtr<CShapeDescriptor> &s : m_Shapes)
			if (s->ShapeType() == ShapeType_Mesh)
				static_cast<CShapeDescriptor_Mesh*>(s.Get())->SetDefaultStreams(texcoordStream, colorStream);
	}

	namespace
	{
		// A mesh counter summed over the mesh members (other kinds add nothing).
		u32		SumOverMeshes(const TArray<TRefPtr<CShapeDescriptor>> &shapes, u32 (CShapeDescriptor_Mesh::*counter)() const)
		{
			u32	n = 0;
			for (const TRefPtr<CShapeDescriptor> &s : shapes)
				if (const CShapeDescriptor_Mesh *m = AsMesh(s.Get()))
					n += (m->*counter)();
			return n;
		}
	}

	u32		CShapeDescriptor_MeshCollection::VertexCount() const { return SumOverMeshes(m_Shapes, &CShapeDescriptor_Mesh::VertexCount); }
	u32		CShapeDescriptor_MeshCollection::TriangleCount() const { return SumOverMeshes(m_Shapes, &CShapeDescriptor_Mesh::TriangleCount); }
	u32		CShapeDescriptor_MeshCollection::TetraCount() const { return SumOverMeshes(m_Shapes, &CShapeDescriptor_Mesh::TetraCount); }

	CFloat3	CShapeDescriptor_MeshCollection::MeshScale() const
	{
		// The first member speaks for the whole collection; an empty one, or one that starts with
		// another kind of shape, reports a scale of 1.
		const CShapeDescriptor_Mesh	*m = m_Shapes.Empty() ? nullptr : AsMesh(m_Shapes[0].Get());
		return m != nullptr ? m->m_Scale : CFloat3(1.0f);
	}

	// Composes the two so that a point passes through the member's local transform first and t
	// second. With t[0] = (2, 0, 0, 0), t[3] = (5, 0, 0, 1) and a member moved by 1 along x,
	// out[3] is (7, 0, 0, 1).
	CFloat4x4	CShapeDescriptor_MeshCollection::MemberTransform(u32 i, const CFloat4x4 &t) const
	{
		const CFloat4x4	&l = m_Shapes[i]->m_LocalTransform;
		CFloat4x4	out;
		for (u32 j = 0; j < 4; ++j)
			out[j] = ((t[0] * l[j][0] + t[1] * l[j][1]) + t[2] * l[j][2]) + t[3] * l[j][3];
		return out;
	}

	//----------------------------------------------------------------------------

	float	CShapeDescriptor_MeshCollection::Volume() const
	{
		// A plain sum: where members overlap, the shared part counts more than once.
		float	v = 0.0f;
		for (const TRefPtr<CShapeDescriptor> &s : m_Shapes)
			v += s->Volume();
		return v;
	}

	float	CShapeDescriptor_MeshCollection::Surface() const
	{
		float	v = 0.0f;
		for (const TRefPtr<CShapeDescriptor> &s : m_Shapes)
			v += s->Surface();
		return v;
	}

	void	CShapeDescriptor_MeshCollection::LocalBounds(CAABB &outBounds) const
	{
		if (m_Shapes.Empty())
		{
			outBounds = CAABB(CFloat3(0.0f), CFloat3(0.0f));
			return;
		}
		// Starting inverted lets the first member's box replace both corners. With no members
		// these values would escape as the result, hence the early return above.
		CFloat3	mn(FLT_MAX), mx(-FLT_MAX);
		for (const TRefPtr<CShapeDescriptor> &s : m_Shapes)
		{
			CAABB	b;
			s->TransformedBounds(b);
			for (u32 k = 0; k < 3; ++k)
			{
				mn[k] = b.m_Min[k] < mn[k] ? b.m_Min[k] : mn[k];
				mx[k] = b.m_Max[k] > mx[k] ? b.m_Max[k] : mx[k];
			}
		}
		outBounds = CAABB(mn, mx);
	}

	void	CShapeDescriptor_MeshCollection::TransformedBounds(CAABB &outBounds) const
	{
		if (m_Shapes.Empty())
		{
			outBounds = CAABB(CFloat3(0.0f), CFloat3(0.0f));
			return;
		}
		CFloat3	mn(FLT_MAX), mx(-FLT_MAX);
		for (const TRefPtr<CShapeDescriptor> &s : m_Shapes)
		{
			CAABB	b;
			s->TransformedBounds(b);
			// Each member's box is transformed on its own and then merged. Transforming the merged
			// box instead could give a looser result under rotation.
			GrowByTransformedBox(b, m_LocalTransform, mn, mx);
		}
		outBounds = CAABB(mn, mx);
	}

	//----------------------------------------------------------------------------

	void	CShapeDescriptor_MeshCollection::Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const
	{
		QW_SHAPE_SCOPE_YELLOW("Contains");
		const u32	n = m_Shapes.Count();
		if (n == 0)
			return;
		// The first member writes straight into the whole output and so initialises it; the others
		// are only OR-ed in. An empty collection returns before this and leaves the output
		// untouched.
		m_Shapes[0]->Contains(MemberTransform(0, transform), positions, out);
		if (n < 2)
			return;
		// The SSE path uses aligned loads and stores on four neighbouring values, so it needs both
		// conditions. Otherwise the scalar loop handles the full chunk rather than just its last 0
		// to 3 entries.
		const bool	aligned = Aligned16(out.Data()) && out.Stride() == 4;
		if (!aligned && out.Count() != 0)
			NotifySlowPath(QW_PERF_SITE_KEY, "Shape collection: Misaligned dst memory");
		alignas(16) u32	scratch[kChunk];
		for (u32 first = 0; first < out.Count(); first += kChunk)
		{
			const u32	c = out.Count() - first < kChunk ? out.Count() - first : kChunk;
			for (u32 i = 1; i < n; ++i)
			{
				m_Shapes[i]->Contains(MemberTransform(i, transform), SliceInput(positions, first, c), TStridedMemoryView<u32>(scratch, c, 4));
				u32	k = 0;
				if (aligned)
					for (; k + 4 <= c; k += 4)
					{
						u32	*dst = &out[first + k];
						_mm_store_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(dst)), _mm_load_si128(reinterpret_cast<const __m128i*>(scratch + k))));
					}
				for (; k < c; ++k)
					out[first + k] |= scratch[k];
			}
		}
	}

	// The union's distance is the smallest of the members' distances, so 0.5 and -0.2 give -0.2.
	// One member that cannot answer makes the whole query fail, and the output may by then hold a
	// partial merge.
	bool	CShapeDescriptor_MeshCollection::DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const
	{
		QW_SHAPE_SCOPE_YELLOW("DistanceField");
		const u32	n = m_Shapes.Count();
		if (n == 0)
			return false;
		if (!m_Shapes[0]->DistanceField(MemberTransform(0, transform), positions, out))
			return false;
		if (n < 2)
			return true;
		const bool	aligned = Aligned16(out.Data()) && out.Stride() == 4;
		if (!aligned && out.Count() != 0)
			NotifySlowPath(QW_PERF_SITE_KEY, "Shape collection: Misaligned dst memory");
		alignas(16) float	scratch[kChunk];
		for (u32 first = 0; first < out.Count(); first += kChunk)
		{
			const u32	c = out.Count() - first < kChunk ? out.Count() - first : kChunk;
			for (u32 i = 1; i < n; ++i)
			{
				if (!m_Shapes[i]->DistanceField(MemberTransform(i, transform), SliceInput(positions, first, c), TStridedMemoryView<float>(scratch, c, 4)))
					return false;
				u32	k = 0;
				if (aligned)
					for (; k + 4 <= c; k += 4)
					{
						float	*dst = &out[first + k];
						const Float4	s = _mm_load_ps(scratch + k), o = _mm_load_ps(dst);
						// Blends s where it is smaller and o elsewhere. A NaN from a later member
						// fails the compare and keeps the old value, just as in the scalar loop.
						_mm_store_ps(dst, _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(s, o), s), _mm_andnot_ps(_mm_cmplt_ps(s, o), o)));
					}
				for (; k < c; ++k)
					out[first + k] = scratch[k] < out[first + k] ? scratch[k] : out[first + k];
			}
		}
		return true;
	}

	bool	CShapeDescriptor_MeshCollection::Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const
	{
		QW_SHAPE_SCOPE("Project");
		const u32	n = m_Shapes.Count();
		u32	i = 0;
		// Members that cannot project are skipped, unlike in DistanceField. The first that
		// succeeds fills the whole output, which gives the merge below valid values to compare
		// with; if none does, the query fails.
		while (i < n && !m_Shapes[i]->Project(MemberTransform(i, transform), positions, out))
			++i;
		if (i == n)
			return false;
		alignas(16) CFloat4	scratch[kChunk];
		for (u32 m = i + 1; m < n; ++m)
		{
			const CFloat4x4	t = MemberTransform(m, transform);
			for (u32 first = 0; first < out.Count(); first += kChunk)
			{
				const u32	c = out.Count() - first < kChunk ? out.Count() - first : kChunk;
				// A refusal skips this chunk for this member and keeps the answers of earlier
				// ones.
				if (!m_Shapes[m]->Project(t, SliceInput(positions, first, c), TStridedMemoryView<CFloat4>(scratch, c, 16)))
					continue;
				// The smaller w wins, and a tie keeps the earlier member.
				for (u32 k = 0; k < c; ++k)
					if (scratch[k].w() < out[first + k].w())
						out[first + k] = scratch[k];
			}
		}
		return true;
	}

	void	CShapeDescriptor_MeshCollection::RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const
	{
		const u32	n = m_Shapes.Count();
		if (n == 0)
			return;
		// A snapshot of every ray's coordinates tells which member changed them
		// (on the stack up to 0x4000 rays).
		constexpr u32	kStackRays = 0x4000;
		// Without a coordinate output the count is 0: members are still traced, but there is
		// nothing to snapshot or tag.
		const u32		rays = results.m_PCoords != nullptr ? results.m_Count : 0;
		// This reserves 4 * 0x4000 * 4 bytes, 256 KB of stack, whatever the ray count, which
		// matters for threads with small stacks. If the larger heap copy cannot be allocated, no
		// member is traced.
		alignas(16) u32	stackSnapshot[4 * kStackRays];
		TArray<u32, TArrayStaticController<16>>	heap;
		u32		*snapshot = stackSnapshot;
		if (rays > kStackRays)
		{
			if (!heap.Resize(u64(rays) * 4))
				return;
			snapshot = heap.Data();
		}
		// Coordinates made up entirely of 0xFF bytes therefore count as not yet written when the
		// first member is compared.
		if (rays != 0)
			memset(snapshot, 0xFF, u64(rays) * 16);
		for (u32 i = 0; i < n; ++i)
		{
			// Each member gets the same results, including what earlier members left there. The
			// comparison must follow directly, before the next member runs, or a change would be
			// credited to the wrong one.
			m_Shapes[i]->RayTracePacket(MemberTransform(i, transform), packet, results);
			for (u32 r = 0; r < rays; ++r)
			{
				u32	*pc = reinterpret_cast<u32*>(&results.m_PCoords[r]);
				if (memcmp(pc, snapshot + 4 * r, 16) == 0)
					continue;
				// The member index takes the top byte and the low 24 bits stay: index 2 with 0x15
				// becomes 0x02000015. An index above 255 would not fit.
				pc[0] = (i << 24) | (pc[0] & 0xFFFFFF);
				// The tagged value is saved, not the raw one; otherwise the tag itself would look
				// like a change after the next member and be overwritten with the wrong index.
				memcpy(snapshot + 4 * r, pc, 16);
			}
		}
	}
}
