// Mesh shape sampling: the mesh fields of a request, the mesh samplers, the
// shape's scale (four lanes per SSE step, one lane on other layouts), then the
// caller's transform; what cannot be sampled gets the shape defaults.
#include "ge_shape_mesh.h"
#include "shapes_internal.h"

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{
		// Kinds without a word return null, and _Sample then fills the defaults without a failure
		// message.
		const char	*KindWord(u32 kind)
		{
			switch (kind)
			{
			case ShapeSample_Position:	return "position";
			case ShapeSample_Normal:	return "normal";
			case ShapeSample_Tangent:	return "tangent";
			case ShapeSample_Texcoord:	return "UV coordinate";
			case ShapeSample_Color:		return "color";
			default:					return nullptr;
			}
		}

		// Scaled by s (normals: by s' and renormalised; a zero vector stays zero).
		QW_FORCEINLINE SSoA3	RescaleLanes(const SSoA3 &v, const Float4 s[3], bool normalize)
		{
			SSoA3	r = { _mm_mul_ps(v.x, s[0]), _mm_mul_ps(v.y, s[1]), _mm_mul_ps(v.z, s[2]) };
			if (!normalize)
				return r;
			const Float4	len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r.x, r.x), _mm_mul_ps(r.y, r.y)), _mm_mul_ps(r.z, r.z));
			// A zero vector would give 1/0 = infinity and then 0 * infinity = NaN. The mask clears
			// the factor in those lanes, so the result is zero.
			const Float4	nonZero = _mm_cmpgt_ps(len2, _mm_setzero_ps());
			const Float4	inv = _mm_and_ps(nonZero, _mm_div_ps(Splat(1.0f), _mm_sqrt_ps(len2)));
			return { _mm_mul_ps(r.x, inv), _mm_mul_ps(r.y, inv), _mm_mul_ps(r.z, inv) };
		}

		void	Rescale(const SStridedView &out, u32 kind, const CFloat3 &scale)
		{
			// Other kinds, such as colors and texture coordinates, do not depend on the shape's
			// size.
			if (kind != ShapeSample_Position && kind != ShapeSample_Velocity && kind != ShapeSample_Normal && kind != ShapeSample_Tangent)
				return;
			const bool	normalize = kind == ShapeSample_Normal || kind == ShapeSample_Tangent;
			Float4	s[3];
			for (u32 k = 0; k < 3; ++k)
			{
				float	f = scale[k];
				if (kind == ShapeSample_Normal)
				{
					// Normals take the reciprocal scale to stay perpendicular to the stretched
					// surface; tangents lie in it and take the scale itself. The sign is kept and
					// the size held to at least 1e-8, so -4 gives -0.25 and 0 gives 1e8 rather
					// than a division by zero.
					const float	a = f < 0.0f ? -f : f;
					f = (f < 0.0f ? -1.0f : 1.0f) / (a > 1e-8f ? a : 1e-8f);
				}
				s[k] = Splat(f);
			}
			// Tangents keep w: only xyz are read and written.
			const u32	packed = kind == ShapeSample_Tangent ? 16 : 12;
			// Four lanes at a time need aligned, tightly packed elements. Other layouts leave i at
			// 0, and the single-lane loop does everything; on the fast path it only takes the
			// rest, so of 10 elements it handles the last two.
			const bool	fast = Aligned16(out.m_Data) && out.m_Stride == packed;
			if (!fast)
				CountSlowPath();
			const u32	count = out.m_Count;
			u32	i = 0;
			if (fast)
				for (; i + 4 <= count; i += 4)
					WriteLanes(out, i, 4, RescaleLanes(ReadLanes(out, i, 4), s, normalize));
			for (; i < count; ++i)
				WriteLanes(out, i, 1, RescaleLanes(ReadLanes(out, i, 1), s, normalize));
		}

		void	ZeroFill(const SStridedView &out)
		{
			if (out.m_Data == nullptr || out.m_Count == 0)
				return;
			// The product is taken in 64 bits so that a large count cannot wrap. With stride 0 the
			// elements share one address, so a single 12-byte vector is cleared.
			memset(out.m_Data, 0, out.m_Stride != 0 ? u64(out.m_Count) * out.m_Stride : 12);
		}
	}

	bool	CShapeDescriptor_Mesh::SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleSurface");
		return _Sample(Op_Surface, transform, query);
	}

	bool	CShapeDescriptor_Mesh::SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleVolume");
		return _Sample(Op_Volume, transform, query);
	}

	bool	CShapeDescriptor_Mesh::SampleVertex(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleVertex");
		return _Sample(Op_Vertex, transform, query);
	}

	// Returns true on each path: a request that cannot be sampled is filled with defaults instead
	// of being reported as a failure. Callers cannot tell the two apart by the result.
	bool	CShapeDescriptor_Mesh::_Sample(EOp op, const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		CMeshNew	*mesh = m_Mesh.Get();
		const CProbabilityFunction1D_O1	*structure = nullptr;
		bool	ready = true;
		if (op == Op_Surface)
		{
			// The table attached to the shape comes first; otherwise the mesh builds its own on
			// demand. Without a mesh, the sampling view must hold primitives of its own, or the
			// table would have nothing to select from.
			structure = m_SurfaceSamplingStruct;
			if (structure == nullptr && mesh != nullptr)
			{
				mesh->EnsureSurfaceSamplingStructs(false);
				structure = mesh->SurfaceTable();
			}
			if (structure == nullptr || (mesh == nullptr && m_SamplingView.PrimitiveCount() == 0))
			{
				CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Mesh does not contain surface sampling information, cannot sample (DebugName=\"%s\")", m_DebugName.Str());
				FillDefaultSamples(transform, query);
				return true;
			}
		}
		else if (op == Op_Volume)
		{
			structure = m_VolumeSamplingStruct;
			if (structure == nullptr && mesh != nullptr)
			{
				mesh->EnsureVolumeSamplingStructs(false);
				structure = mesh->TetrahedronTable();
			}
			// A table alone is not enough, since the view must also have tetrahedron indices. The
			// two messages separate a mesh with no tetrahedra from the remaining cases.
			if (structure == nullptr || m_SamplingView.m_TetraIndexCount == 0)
			{
				if (mesh != nullptr && mesh->Tetrahedra().Count() == 0)
					CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Mesh (DebugName=\"%s\") is volume-sampled but the tetrahedral-mesh is not generated.", m_DebugName.Str());
				else
					CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Mesh does not contain volume sampling information, cannot sample (DebugName=\"%s\")", m_DebugName.Str());
				FillDefaultSamples(transform, query);
				return true;
			}
		}
		else
			ready = mesh != nullptr || m_SamplingView.PrimitiveCount() != 0;

		// The mesh fields of the request; the output and input views stay the caller's.
		SSamplerQuery	q = query;
		// Set on the copy, so the caller's query keeps its own values and can be reused with
		// another shape.
		q.m_Value = m_SamplingMode;
		// An invalid index means the caller chose no stream; an explicit choice is kept.
		if (q.m_FirstIndex == kInvalidIndex)
			q.m_FirstIndex = m_DefaultTexcoordStream;
		if (q.m_SecondIndex == kInvalidIndex)
			q.m_SecondIndex = m_DefaultColorStream;

		bool	ok = false;
		if (ready)
		{
			switch (op)
			{
			case Op_Surface:	ok = SurfaceSampler::Sample(m_SamplingView, structure, q); break;
			case Op_Volume:		ok = VolumeSampler::Sample(m_SamplingView, structure, q); break;
			default:			ok = SurfaceSampler::SampleVertex(m_SamplingView, q); break;
			}
		}
		if (ok)
		{
			// The order matters: samples arrive in mesh units, so the shape's scale must be
			// applied before the caller's transform. The other way round, a non-uniform scale
			// would act along world axes.
			const SStridedView	&out = q.m_PrimaryView;
			const bool	unitScale = m_Scale.x() == 1.0f && m_Scale.y() == 1.0f && m_Scale.z() == 1.0f;
			if (!unitScale && out.m_Data != nullptr && out.m_Count != 0)
				Rescale(out, q.m_Kind, m_Scale);
			// Sampling can succeed without a velocity stream, so the output is cleared here and a
			// mesh with no velocities reports no motion.
			if (q.m_Kind == ShapeSample_Velocity && !m_SamplingView.m_Velocities.Present())
				ZeroFill(out);
			TransformSampledToWorld(transform, q);
			return true;
		}
		if (const char *word = KindWord(query.m_Kind))
		{
			switch (op)
			{
			case Op_Surface:
				CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Failed sampling mesh surface: Mesh contains no %s data (DebugName=\"%s\")", word, m_DebugName.Str());
				break;
			case Op_Volume:
				CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Failed sampling mesh volume: Mesh contains no %s data (DebugName=\"%s\")", word, m_DebugName.Str());
				break;
			default:
				CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Failed sampling mesh vertices: Mesh contains no %s data (DebugName=\"%s\")", word, m_DebugName.Str());
				break;
			}
		}
		// Takes the caller's query rather than q, so the shape's own stream choices do not reach
		// the defaults.
		FillDefaultSamples(transform, query);
		return true;
	}
}
