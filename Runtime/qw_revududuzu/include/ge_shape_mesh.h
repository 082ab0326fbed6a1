// The mesh shape: points on a triangle mesh's surface, inside its tetrahedra
// or at its vertices; UV and id conversions; closest points, a distance field
// and ray packets. The shape keeps a sampling view of a CMeshNew and pointers
// to the mesh's structures (not owned), fills the mesh fields of a request
// (sampling mode, default UV and colour streams), calls the mesh samplers and
// queries, then applies its own non-uniform scale and the caller's transform.
//
// A bound mesh has the shape as a listener: when the mesh changes, the view and
// the structure pointers are taken again. Rebinding and destruction remove it.
// Whoever changes a mesh does so while no operation of its shapes runs.
//
// Parametric coordinates (12 bytes, in CFloat3 slots): the mesh samplers'
// encodings (ge_mesh_sampler.h), surface (first index of the triangle, two
// weights), volume (4 x tetrahedron, two 16-bit fractions, a float) and
// vertex (the index in word 0). A word 0 beyond the mesh is clamped to the
// last triangle, tetrahedron or vertex.
//
// Sampling always returns true: what cannot be sampled is recorded once per
// call site as a performance warning (Profiler::SlowPathMonitor) and gets the
// defaults of CShapeDescriptor::FillDefaultSamples. A scale of exactly
// (1, 1, 1) with an identity transform writes straight into the caller's
// output; other scales rescale four elements per SSE step on 16-byte aligned
// outputs of stride 12 (positions, velocities, normals) or 16 (tangents), and
// one by one otherwise (the slow-path counter, the same bits).
#pragma once

#include "ge_shapes.h"
#include "ge_mesh.h"
#include "ge_mesh_sampler.h"

namespace Flarewisp
{
	class CMeshProjection;
	class CMeshKdTree;
	struct SUV2PCAccel;

	typedef SMeshSamplingOverrides	SMeshStreamOverrides;

	class CShapeDescriptor_Mesh : public CShapeDescriptor
	{
	public:
		enum ESamplingMode : u32
		{
			SamplingMode_Fast = 0,
			SamplingMode_Uniform = 1,
			SamplingMode_Weighted = 2,
		};

		CShapeDescriptor_Mesh();
		CShapeDescriptor_Mesh(CMeshNew *mesh, const CFloat3 &scale, u32 samplingMode, u32 defaultTexcoordStream, u32 defaultColorStream);
		~CShapeDescriptor_Mesh() override;

		// Binds a mesh (null unbinds and empties the view) with optional
		// streams that replace the mesh's (not owned); then refreshes.
		void	SetMesh(CMeshNew *mesh, const SMeshStreamOverrides *overrides);
		void	SetDefaultStreams(u32 texcoordStream, u32 colorStream);
		// Kept until the next refresh (a mesh change or SetMesh).
		void	SetSamplingStructs(const CProbabilityFunction1D_O1 *surface, const CProbabilityFunction1D_O1 *volume);
		void	SetUVToPCoordsStruct(const SUV2PCAccel *accel, u32 texcoordStream);
		void	SetProjectionStruct(const CMeshProjection *projection) { m_ProjectionStruct = projection; }

		// Stored structures first, else the mesh's (built on demand); null without either.
		const CProbabilityFunction1D_O1	*SurfaceSamplingStruct() const;
		const SUV2PCAccel				*UVToPCoordsStruct() const;
		const CProbabilityFunction1D_O1	*VolumeSamplingStruct() const;
		void							SetupProjectionStructIFN() const;
		const CMeshKdTree				*KdTree() const;

		CMeshNew	*Mesh() const { return m_Mesh.Get(); }
		u32			VertexCount() const;
		u32			TriangleCount() const;
		u32			TetraCount() const;
		static float	MeshVolume(const CMeshNew *mesh);
		static float	MeshSurface(const CMeshNew *mesh);

		// Volume coordinates from tetrahedron ids and weights: word 0 = id x 4,
		// word 1 = the top 16 fraction bits of 1 + x and of 1 + y (y high),
		// word 2 = z.
		static void	BuildPCoords(const TStridedMemoryView<CFloat3> &outPCoords, const TStridedMemoryView<const s32> &ids, const TStridedMemoryView<const CFloat3> &coords);

		float	Volume() const override;
		float	Surface() const override;
		// The mesh box scaled component-wise (a negative scale flips the axis).
		void	LocalBounds(CAABB &outBounds) const override;

		bool	SampleSurfaceParametricCoordsFromUV(const TStridedMemoryView<CFloat3> &outPCoords, const TStridedMemoryView<const CFloat2> &uvs) const override;
		bool	MeshTriangleIDToVertexIDs(const TStridedMemoryView<CInt3> &outIds, const TStridedMemoryView<const s32> &triangleIds) const override;
		bool	MeshTetraIDToVertexIDs(const TStridedMemoryView<CInt4> &outIds, const TStridedMemoryView<const s32> &tetraIds) const override;

		bool	SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const override;
		bool	SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const override;
		bool	SampleVertex(const CFloat4x4 &transform, SSamplerQuery &query) const override;

		// Signed by the side of the closest triangle; false without a mesh.
		bool	DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const override;
		// (offset to the closest point, its length) per point; a point without
		// an answer (non-finite, nothing found) keeps its element.
		bool	Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const override;
		bool	ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const override;
		bool	ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const override;
		void	RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const override;
		// The same, two-sided when asked (culled otherwise).
		void	RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results, bool twoSided) const;

		CFloat3		m_Scale = CFloat3(1.0f);
		u32			m_SamplingMode = SamplingMode_Uniform;
		u32			m_DefaultTexcoordStream = 0;
		u32			m_DefaultColorStream = 0;
		CString		m_DebugName;
		// Public: a host without a CMeshNew fills the view and its own tree.
		SMeshSamplingSource		m_SamplingView;
		const CMeshKdTree		*m_KdTree = nullptr;

	private:
		enum EOp : u32 { Op_Surface, Op_Volume, Op_Vertex };

		void	_RefreshFromMesh(CMeshNew *mesh);
		bool	_Sample(EOp op, const CFloat4x4 &transform, SSamplerQuery &query) const;
		// The scaled transform, the projection structure and the tree; false
		// (nothing written) when one cannot be had.
		bool	_ProjectionSetup(const CFloat4x4 &transform, CFloat4x4 &outScaled, const CMeshProjection *&outProjection, const CMeshKdTree *&outTree) const;
		bool	_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const;

		PMeshNew	m_Mesh;
		const SMeshStreamOverrides		*m_StreamOverrides = nullptr;
		const CProbabilityFunction1D_O1	*m_SurfaceSamplingStruct = nullptr;
		const SUV2PCAccel				*m_UVToPCoordsStruct = nullptr;
		const CProbabilityFunction1D_O1	*m_VolumeSamplingStruct = nullptr;
		const CMeshProjection			*m_ProjectionStruct = nullptr;
		u32								m_UVToPCoordsStreamIndex = 0;
	};
	typedef TRefPtr<CShapeDescriptor_Mesh>	PShapeDescriptor_Mesh;
}
