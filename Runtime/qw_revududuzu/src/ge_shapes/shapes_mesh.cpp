// Mesh shape: binding a mesh and following its changes, the structures it
// reads, bounds and sizes, the UV and id conversions, volume coordinates.
#include "ge_shape_mesh.h"
#include "ge_mesh_projection.h"
#include "ge_mesh_uv_accel.h"
#include "ge_vertex_semantics.h"
#include "shapes_internal.h"

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{
		typedef CMeshNew::CListenerChain	CChain;

		// Declared ahead because ListenerOf needs its address, while the body further down needs
		// nothing from here but the shape's public calls.
		void	RefreshThunk(void *shape, CMeshNew *mesh);

		// Add and Remove both build their callback here, so the pair of shape and function that is
		// taken off is the same one that was registered.
		CChain::SCallback	ListenerOf(CShapeDescriptor_Mesh *shape) { return CChain::Make(shape, &RefreshThunk); }

		// Borrows the stream's memory and copies no element. The cast is there because
		// SStridedView carries a non-const pointer for inputs and outputs alike.
		SStridedView	StreamView(const SMeshStreams &s, u32 semantic, u32 format)
		{
			const TStridedMemoryView<const u8>	v = s.BuiltinStream(semantic, format);
			return SStridedView(const_cast<u8*>(v.Data()), v.Count(), v.Stride());
		}

		// Surface/vertex half from the declared semantics, volume half too;
		// velocity always, PCoords never.
		u32		SampleKindsOf(const CMeshNew &mesh)
		{
			// Surface bits sit in the low 16 and volume bits in the high 16. Surface channels 0x3
			// and volume channels 0x1 give 0x00410043, bit 0x40 being velocity in each half.
			return (mesh.SurfaceSamplingChannels() | 0x40u) | ((mesh.VolumeSamplingChannels() | 0x40u) << 16);
		}

		// 12 or 16 zero bytes per element: one block at that stride, else per step.
		void	ZeroElements(void *data, u32 count, u32 stride, u32 size)
		{
			if (data == nullptr || count == 0)
				return;
			// With stride equal to size there are no gaps, so one memset covers everything.
			// Otherwise only the element bytes are cleared: size 12 at stride 16 writes bytes 0-11
			// and 16-27 and leaves 12-15 as they were.
			if (stride == size)
			{
				memset(data, 0, u64(count) * size);
				return;
			}
			for (u32 i = 0; i < count; ++i)
				memset(static_cast<u8*>(data) + u64(i) * stride, 0, size);
		}
	}

	//----------------------------------------------------------------------------

	CShapeDescriptor_Mesh::CShapeDescriptor_Mesh()
	:	CShapeDescriptor(ShapeType_Mesh, 0)
	{
		m_SamplingView.m_TetraIndexSize = 2;
	}

	CShapeDescriptor_Mesh::CShapeDescriptor_Mesh(CMeshNew *mesh, const CFloat3 &scale, u32 samplingMode, u32 defaultTexcoordStream, u32 defaultColorStream)
	:	CShapeDescriptor(ShapeType_Mesh, 0)
	,	m_Scale(scale)
	,	m_SamplingMode(samplingMode)
	,	m_DefaultTexcoordStream(defaultTexcoordStream)
	,	m_DefaultColorStream(defaultColorStream)
	{
		// Set here as well because SetMesh(nullptr) on a shape that has no mesh skips the branch
		// that resets the view.
		m_SamplingView.m_TetraIndexSize = 2;
		SetMesh(mesh, nullptr);
	}

	CShapeDescriptor_Mesh::~CShapeDescriptor_Mesh()
	{
		// The listener holds a raw pointer to this shape. Left registered, a mesh that outlives
		// the shape would call into a destroyed object.
		if (m_Mesh != nullptr)
			m_Mesh->Listeners().Remove(ListenerOf(this));
	}

	// Binds a mesh, or none with null. The overrides are kept by pointer and read again at each
	// refresh, including those started by the mesh's listeners, so they must outlive their use
	// here.
	void	CShapeDescriptor_Mesh::SetMesh(CMeshNew *mesh, const SMeshStreamOverrides *overrides)
	{
		m_StreamOverrides = overrides;
		if (mesh != m_Mesh.Get())
		{
			// Must come before m_Mesh is reassigned, since the old mesh can no longer be reached
			// from here afterwards.
			if (m_Mesh != nullptr)
				m_Mesh->Listeners().Remove(ListenerOf(this));
			m_Mesh = mesh;
			if (mesh != nullptr)
			{
				// Computed when a different mesh is bound; _RefreshFromMesh does not update it.
				m_SampleKindsMask = SampleKindsOf(*mesh);
				mesh->Listeners().Add(ListenerOf(this));	// no memory: the shape just does not follow changes
			}
			else
			{
				// _RefreshFromMesh does not rebuild the view for a null mesh, so it is cleared
				// here; otherwise it would still point into the old mesh's streams.
				m_SamplingView = SMeshSamplingSource();
				m_SamplingView.m_TetraIndexSize = 2;
			}
		}
		// Outside the test above, so that passing the same mesh with other overrides still
		// rebuilds the view.
		_RefreshFromMesh(mesh);
	}

	void	CShapeDescriptor_Mesh::SetDefaultStreams(u32 texcoordStream, u32 colorStream)
	{
		m_DefaultTexcoordStream = texcoordStream;
		m_DefaultColorStream = colorStream;
		_RefreshFromMesh(m_Mesh.Get());
	}

	// Keeps the pointers without copying the tables. The next refresh with a mesh replaces both by
	// the mesh's own, so call this after SetMesh or SetDefaultStreams.
	void	CShapeDescriptor_Mesh::SetSamplingStructs(const CProbabilityFunction1D_O1 *surface, const CProbabilityFunction1D_O1 *volume)
	{
		m_SurfaceSamplingStruct = surface;
		m_VolumeSamplingStruct = volume;
	}

	// The accelerator and its stream index belong together. A refresh with a mesh replaces both,
	// putting the index back to 0.
	void	CShapeDescriptor_Mesh::SetUVToPCoordsStruct(const SUV2PCAccel *accel, u32 texcoordStream)
	{
		m_UVToPCoordsStruct = accel;
		m_UVToPCoordsStreamIndex = texcoordStream;
	}

	namespace
	{
		void	RefreshThunk(void *shape, CMeshNew *mesh)
		{
			CShapeDescriptor_Mesh	*s = static_cast<CShapeDescriptor_Mesh*>(shape);
			// A notice from a mesh other than the bound one is ignored. The stream values passed
			// are the current ones: the call is made for the refresh it ends with.
			if (s->Mesh() == mesh)
				s->SetDefaultStreams(s->m_DefaultTexcoordStream, s->m_DefaultColorStream);
		}
	}

	// With a mesh, rebuilds the sampling view and picks up the mesh's structures; with null, only
	// the overrides are applied to the view as it stands.
	void	CShapeDescriptor_Mesh::_RefreshFromMesh(CMeshNew *mesh)
	{
		SMeshSamplingSource	&v = m_SamplingView;
		if (mesh != nullptr)
		{
			const SMeshStreams	&s = mesh->Streams();
			const CMeshIStream	&is = s.m_IStream;
			// Starting from an empty source keeps pointers of an earlier state from surviving
			// where the mesh now lacks a stream, a named set or extra vertices.
			v = SMeshSamplingSource();
			v.m_PrimitiveMode = is.Flags() & CMeshIStream::Flag_PrimitiveMask;
			v.m_IndexSize = is.IndexSize();
			v.m_IndexData = is.RawData();
			v.m_IndexCount = is.Count();
			v.m_VertexCount = s.VertexCount();
			v.m_Positions = StreamView(s, VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
			v.m_Normals = StreamView(s, VertexSemantic_Normal, SVertexDeclaration::Format_F32x3);
			v.m_Tangents = StreamView(s, VertexSemantic_Tangent, SVertexDeclaration::Format_F32x4);
			v.m_Texcoords[0] = StreamView(s, VertexSemantic_Texcoord, SVertexDeclaration::Format_F32x2);
			v.m_Colors[0] = StreamView(s, VertexSemantic_Color, SVertexDeclaration::Format_F32x4);
			// Set 0 uses the built-in semantics above, so names are looked up from 1. A set with
			// no valid name stays empty from the reset.
			for (u32 i = 1; i < SMeshSamplingSource::kSets; ++i)
			{
				const u32	uv = VertexSemantics::UvStreamName(i), color = VertexSemantics::ColorStreamName(i);
				if (uv != kInvalidIndex)
					v.m_Texcoords[i] = StreamView(s, uv, SVertexDeclaration::Format_F32x2);
				if (color != kInvalidIndex)
					v.m_Colors[i] = StreamView(s, color, SVertexDeclaration::Format_F32x4);
			}
			v.m_TetraIndexSize = 4;
			v.m_TetraIndices = mesh->Tetrahedra().Data();
			v.m_TetraIndexCount = mesh->Tetrahedra().Count();
			v.m_ExtraVertexCount = mesh->WeightedVertices().Count();
			if (v.m_ExtraVertexCount != 0)
			{
				// A stream that was not evaluated (or is shorter) stays absent.
				const u32	e = v.m_ExtraVertexCount;
				v.m_ExtraPositions = mesh->WeightedPositions().Count() >= e ? mesh->WeightedPositions().Data() : nullptr;
				v.m_ExtraNormals = mesh->WeightedNormals().Count() >= e ? mesh->WeightedNormals().Data() : nullptr;
				v.m_ExtraColors = mesh->WeightedColors().Count() >= e ? mesh->WeightedColors().Data() : nullptr;
			}
			// Plain getters, so a refresh builds nothing. A structure that is still null here is
			// requested from the mesh later, by the accessors below.
			m_SurfaceSamplingStruct = mesh->SurfaceTable();
			m_UVToPCoordsStruct = mesh->UVToPCoordsStructs();
			m_VolumeSamplingStruct = mesh->TetrahedronTable();
			m_ProjectionStruct = mesh->Projection();
			m_KdTree = mesh->KdTree();
			m_UVToPCoordsStreamIndex = 0;
		}
		// Applied last so that overrides win over the mesh's streams, each one separately.
		// Velocities have no mesh source above and come from here alone.
		if (const SMeshStreamOverrides *o = m_StreamOverrides)
		{
			if (o->m_Positions.Present())
				v.m_Positions = o->m_Positions;
			if (o->m_Normals.Present())
				v.m_Normals = o->m_Normals;
			if (o->m_Tangents.Present())
				v.m_Tangents = o->m_Tangents;
			if (o->m_Velocities.Present())
				v.m_Velocities = o->m_Velocities;
		}
	}

	//----------------------------------------------------------------------------

	const CProbabilityFunction1D_O1	*CShapeDescriptor_Mesh::SurfaceSamplingStruct() const
	{
		// A stored table wins. Otherwise the mesh is asked to build its own, and the result is
		// returned without being stored here, so later calls take the same path until a refresh
		// picks it up.
		if (m_SurfaceSamplingStruct != nullptr)
			return m_SurfaceSamplingStruct;
		if (m_Mesh == nullptr)
			return nullptr;
		m_Mesh->EnsureSurfaceSamplingStructs(false);
		return m_Mesh->SurfaceTable();
	}

	const SUV2PCAccel	*CShapeDescriptor_Mesh::UVToPCoordsStruct() const
	{
		if (m_UVToPCoordsStruct != nullptr)
			return m_UVToPCoordsStruct;
		if (m_Mesh == nullptr)
			return nullptr;
		// Built with default settings. Callers that also need the stream index must pair it
		// themselves, as SampleSurfaceParametricCoordsFromUV does.
		m_Mesh->EnsureUVToPCoordsStructs(SUV2PCBuildSettings(), false);
		return m_Mesh->UVToPCoordsStructs();
	}

	const CProbabilityFunction1D_O1	*CShapeDescriptor_Mesh::VolumeSamplingStruct() const
	{
		if (m_VolumeSamplingStruct != nullptr)
			return m_VolumeSamplingStruct;
		if (m_Mesh == nullptr)
			return nullptr;
		m_Mesh->EnsureVolumeSamplingStructs(false);
		return m_Mesh->TetrahedronTable();
	}

	// The structure is set up on the mesh; m_ProjectionStruct is not assigned here but copied by
	// _RefreshFromMesh.
	void	CShapeDescriptor_Mesh::SetupProjectionStructIFN() const
	{
		if (m_ProjectionStruct == nullptr && m_Mesh != nullptr)
			m_Mesh->SetupProjectionAccel();
	}

	const CMeshKdTree	*CShapeDescriptor_Mesh::KdTree() const
	{
		if (m_KdTree != nullptr)
			return m_KdTree;
		if (m_Mesh == nullptr)
			return nullptr;
		m_Mesh->SetupRuntimeStructs(false, true);
		return m_Mesh->KdTree();
	}

	u32		CShapeDescriptor_Mesh::VertexCount() const { return m_Mesh != nullptr ? m_Mesh->Streams().VertexCount() : 0; }
	u32		CShapeDescriptor_Mesh::TriangleCount() const { return m_Mesh != nullptr ? m_Mesh->Streams().m_IStream.PrimitiveCount() : 0; }
	u32		CShapeDescriptor_Mesh::TetraCount() const { return m_Mesh != nullptr ? m_Mesh->Tetrahedra().Count() / 4 : 0; }

	float	CShapeDescriptor_Mesh::MeshVolume(const CMeshNew *mesh)
	{
		// The comparison is false for negative values and for NaN, so both come out as 0.
		return mesh != nullptr && mesh->Volume() > 0.0f ? mesh->Volume() : 0.0f;
	}

	float	CShapeDescriptor_Mesh::MeshSurface(const CMeshNew *mesh)
	{
		return mesh != nullptr && mesh->SurfaceArea() > 0.0f ? mesh->SurfaceArea() : 0.0f;
	}

	// Without a mesh, the totals of stored structures: a triangle weighs twice
	// its area, a tetrahedron six times its volume.
	float	CShapeDescriptor_Mesh::Volume() const
	{
		if (m_Mesh != nullptr)
			return MeshVolume(m_Mesh.Get());
		// A tetrahedron with three perpendicular unit edges weighs 1, and 1 / 6 is its volume.
		return m_VolumeSamplingStruct != nullptr ? m_VolumeSamplingStruct->Total() / 6.0f : 0.0f;
	}

	float	CShapeDescriptor_Mesh::Surface() const
	{
		if (m_Mesh != nullptr)
			return MeshSurface(m_Mesh.Get());
		// A right triangle with unit legs weighs 1, and half of that is its area.
		return m_SurfaceSamplingStruct != nullptr ? m_SurfaceSamplingStruct->Total() * 0.5f : 0.0f;
	}

	void	CShapeDescriptor_Mesh::LocalBounds(CAABB &outBounds) const
	{
		if (m_Mesh == nullptr)
		{
			// A point box at the origin, not an inverted empty one, so merging it into other
			// bounds pulls in the origin.
			outBounds = CAABB(CFloat3(0.0f), CFloat3(0.0f));
			return;
		}
		const CAABB	&b = m_Mesh->Bounds();
		CFloat3	mn, mx;
		for (u32 k = 0; k < 3; ++k)
		{
			// A negative scale swaps the two ends, hence the sort. Min -1 and max 2 scaled by -3
			// give 3 and -6, stored as -6 and 3.
			const float	a = b.m_Min[k] * m_Scale[k], c = b.m_Max[k] * m_Scale[k];
			mn[k] = a < c ? a : c;
			mx[k] = a < c ? c : a;
		}
		outBounds = CAABB(mn, mx);
	}

	//----------------------------------------------------------------------------

	bool	CShapeDescriptor_Mesh::SampleSurfaceParametricCoordsFromUV(const TStridedMemoryView<CFloat3> &outPCoords, const TStridedMemoryView<const CFloat2> &uvs) const
	{
		QW_SHAPE_SCOPE("SampleSurfaceParametricCoordsFromUV");
		// Reads the member rather than calling UVToPCoordsStruct(), because the slot must match
		// the accelerator's origin: the stored index for a stored one, 0 for one the mesh builds
		// on demand.
		const SUV2PCAccel	*accel = m_UVToPCoordsStruct;
		u32					slot = m_UVToPCoordsStreamIndex;
		if (accel == nullptr && m_Mesh != nullptr)
		{
			m_Mesh->EnsureUVToPCoordsStructs(SUV2PCBuildSettings(), false);
			accel = m_Mesh->UVToPCoordsStructs();
			slot = 0;
		}
		if (accel == nullptr)
		{
			CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Mesh does not contain UV to PCoords sampling information, cannot sample (DebugName=\"%s\")", m_DebugName.Str());
			ZeroElements(outPCoords.Data(), outPCoords.Count(), outPCoords.Stride(), 12);
			return false;
		}
		if (SurfaceSampler::UVToPCoords(m_SamplingView, *accel, slot, SStridedView(outPCoords), SStridedView(uvs)))
			return true;
		CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Failed sampling mesh UV to PCoords (DebugName=\"%s\")", m_DebugName.Str());
		// Overwrites whatever the failed call left, so the output is defined even when the caller
		// ignores the result.
		ZeroElements(outPCoords.Data(), outPCoords.Count(), outPCoords.Stride(), 12);
		return false;
	}

	bool	CShapeDescriptor_Mesh::MeshTriangleIDToVertexIDs(const TStridedMemoryView<CInt3> &outIds, const TStridedMemoryView<const s32> &triangleIds) const
	{
		QW_SHAPE_SCOPE("MeshTriangleIDToVertexIDs");
		if (SurfaceSampler::TriangleIDsToVertexIDs(m_SamplingView, SStridedView(outIds), SStridedView(triangleIds)))
			return true;
		CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Failed sampling triangle IDs to vertex IDs (DebugName=\"%s\")", m_DebugName.Str());
		// Zero is also a valid vertex index, so only the return value tells failure from a
		// triangle on vertex 0.
		ZeroElements(outIds.Data(), outIds.Count(), outIds.Stride(), 12);
		return false;
	}

	bool	CShapeDescriptor_Mesh::MeshTetraIDToVertexIDs(const TStridedMemoryView<CInt4> &outIds, const TStridedMemoryView<const s32> &tetraIds) const
	{
		QW_SHAPE_SCOPE("MeshTetraIDToVertexIDs");
		if (VolumeSampler::TetraIDsToVertexIDs(m_SamplingView, SStridedView(outIds), SStridedView(tetraIds)))
			return true;
		CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Failed sampling tetrahedral IDs to vertex IDs (DebugName=\"%s\")", m_DebugName.Str());
		ZeroElements(outIds.Data(), outIds.Count(), outIds.Stride(), 16);
		return false;
	}

	// Packs each id and its coordinates into 12 bytes that merely travel as a CFloat3; the first
	// two components are bit patterns, not numbers. The output's count drives the loop, so both
	// inputs must be readable for that many elements.
	void	CShapeDescriptor_Mesh::BuildPCoords(const TStridedMemoryView<CFloat3> &outPCoords, const TStridedMemoryView<const s32> &ids, const TStridedMemoryView<const CFloat3> &coords)
	{
		for (u32 i = 0; i < outPCoords.Count(); ++i)
		{
			const CFloat3	&c = coords[i];
			u32	w[3];
			// The id sits above two zero low bits: id 5 becomes 20. The shift drops the top two
			// bits, so ids must stay below 2^30.
			w[0] = u32(ids[i]) << 2;
			// Adding 1 to a value in [0, 1) fixes the exponent, leaving the fraction in the
			// mantissa, whose top 16 bits are kept. For 0.5, 1.5 is 0x3FC00000, giving 0x8000. The
			// sum must stay below 2, where the fraction bits start again at 0.
			const u32	hx = (FloatBits(1.0f + c.x()) >> 7) & 0xFFFF;
			const u32	hy = (FloatBits(1.0f + c.y()) >> 7) & 0xFFFF;
			// With x 0.5 and y 0.25 the codes are 0x8000 and 0x4000, and the word is 0x40008000.
			w[1] = hx | (hy << 16);
			// The third coordinate keeps its full float bits, with no rounding or range limit.
			w[2] = FloatBits(c.z());
			memcpy(&outPCoords[i], w, 12);
		}
	}
}
