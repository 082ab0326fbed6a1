// CMeshNew: the runtime triangle mesh, and SMeshStreams, its vertex and
// index streams.
//
// A mesh owns its streams, a name, summary values (bounds, surface area and
// volume; -1 means not known yet), the tetrahedra and weighted vertices of
// volume sampling, and the derived structures built on demand or loaded from
// a baked file (here the surface and tetrahedron distributions; the kd-tree,
// projection and UV structures join them with their own code). Structure
// pointers are published with release and read with acquire, so a reader that
// sees one sees it whole; builders hold the structure's lock.
//
// Summary passes never follow an index at or above the vertex count: such a
// mesh logs an error and counts no triangles. Strip triangles alternate their
// winding for the volume (odd triangles as i, i+2, i+1); area and bounds do
// not depend on it.
//
// Listeners on a mesh are told when its geometry changes (each once per
// broadcast, no lock held during the call).
#pragma once

#include <atomic>

#include "ge_coordinate_frame.h"
#include "ge_mesh_istream.h"
#include "ge_mesh_vstream.h"
#include "ge_mesh_sampler.h"
#include "ge_mesh_uv_accel.h"
#include "eu_probability_function.h"
#include "kr_callback_chain.h"
#include "kr_containers_array.h"
#include "kr_locks.h"
#include "kr_refcounter.h"
#include "kr_string.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	class CMeshKdTree;
	class CKdTreeTraceRecorder;
	class CMeshProjection;
	struct SKdTreeBuildConfig;
	struct SSweptPointsBounds;
	struct SSweptPointsResults;

	struct SMeshStreams
	{
		CMeshVStream	m_VStream;
		CMeshIStream	m_IStream;

		SMeshStreams() = default;
		// Index width and primitive mode, then the vertex layout (no failure is reported).
		SMeshStreams(u32 indexSize, CMeshIStream::EPrimitive mode, const SVertexDeclaration &layout, bool interleaved);
		SMeshStreams(u32 indexSize, CMeshIStream::EPrimitive mode, TMemoryView<const u32> codes, bool interleaved);
		SMeshStreams(const SMeshStreams &other) = default;
		// Copies into a temporary, then swaps it in.
		SMeshStreams	&operator=(const SMeshStreams &other);

		// The other pair's vertices, then its indices offset by the first new
		// vertex; that vertex index, or kInvalidIndex.
		u32		Append(const SMeshStreams &other);
		u32		Append(const SMeshStreams &other, const CFloat4x4 &transform);
		void	Swap(SMeshStreams &other);

		u32		VertexCount() const { return m_VStream.VertexCount(); }
		// A stream of a built-in semantic in the wanted format (bits 0-4), as a
		// strided view; empty otherwise or without vertices.
		TStridedMemoryView<const u8>	BuiltinStream(u32 semantic, u32 format) const;
		TStridedMemoryView<u8>			BuiltinStream(u32 semantic, u32 format);
	};

	class CMeshNew : public CRefCountedObject
	{
	public:
		// Three vertex indices and their weights; an index at or above the
		// vertex count names an earlier weighted vertex.
		struct SWeightedVertex
		{
			u32		m_Indices[3];
			float	m_Weights[3];
		};

		typedef TCallbackChain<CMeshNew*>	CListenerChain;

		CMeshNew();
		// Copies the streams, then bounds, area and volume.
		explicit CMeshNew(const SMeshStreams &streams);
		~CMeshNew() override;

		//--------------------------------------------------------------------------

		SMeshStreams		&Streams() { return m_Streams; }
		const SMeshStreams	&Streams() const { return m_Streams; }
		const CString		&Name() const { return m_Name; }
		void				SetName(const CString &name) { m_Name = name; }
		const CAABB			&Bounds() const { return m_Bounds; }
		void				SetBounds(const CAABB &bounds) { m_Bounds = bounds; }
		float				SurfaceArea() const { return m_SurfaceArea; }
		float				Volume() const { return m_Volume; }

		TMemoryView<const u32>				Tetrahedra() const { return m_Tetrahedra.View(); }
		TMemoryView<const SWeightedVertex>	WeightedVertices() const { return m_WeightedVertices.View(); }
		bool	SetTetrahedra(TMemoryView<const u32> indices, TMemoryView<const SWeightedVertex> weighted);

		// The derived distributions (null when absent); setting takes ownership
		// (an object allocation) and frees the previous one.
		const CProbabilityFunction1D_O1	*SurfaceTable() const { return m_SurfaceTable.load(std::memory_order_acquire); }
		const CProbabilityFunction1D_O1	*TetrahedronTable() const { return m_TetrahedronTable.load(std::memory_order_acquire); }
		void	SetSurfaceTable(CProbabilityFunction1D_O1 *table);
		void	SetTetrahedronTable(CProbabilityFunction1D_O1 *table);

		// The kd-tree (ge_mesh_kdtree.h; null when absent). Setting takes
		// ownership (an object allocation, no lock) and frees the previous one.
		const CMeshKdTree	*KdTree() const { return m_KdTree.load(std::memory_order_acquire); }
		void	SetKdTree(CMeshKdTree *tree);
		// The recorder of the hits of traces through this mesh (null: none).
		CKdTreeTraceRecorder	*TraceRecorder() const { return m_TraceRecorder.load(std::memory_order_acquire); }
		CKdTreeTraceRecorder	*CreateTraceRecorder();
		void	DestroyTraceRecorder();
		// The closest-point structure (ge_mesh_projection.h; null when absent);
		// setting takes ownership and frees the previous one (no lock).
		const CMeshProjection	*Projection() const { return m_Projection.load(std::memory_order_acquire); }
		void	SetProjection(CMeshProjection *projection);

		//--------------------------------------------------------------------------
		// Sampling structures on demand (mesh_sampling.cpp). Each builder takes
		// its structure's lock, tests again, builds (a forced build rebuilds the
		// same object in place: only while nobody else uses the mesh) and
		// publishes the pointer with a release store; readers test the pointer
		// without a lock. A failed build of a new object keeps none.

		const SUV2PCAccel	*UVToPCoordsStructs() const { return m_UVAccel.load(std::memory_order_acquire); }
		// Takes ownership (an object allocation; null allowed) under the UV lock.
		void	SetUVToPCoordsStructs(SUV2PCAccel *accel);

		bool	BuildSurfaceSamplingStructs(bool force);
		bool	EnsureSurfaceSamplingStructs(bool force);
		// A successful build that was not forced logs a warning: the structure is meant to be baked.
		bool	BuildUVToPCoordsStructs(const SUV2PCBuildSettings &settings, bool force);
		bool	EnsureUVToPCoordsStructs(const SUV2PCBuildSettings &settings, bool force);
		// Evaluates the weighted-vertex streams, then the tetrahedron table.
		void	BuildVolumeSamplingStructs(bool force);
		// True when the mesh holds a tetrahedron table afterwards.
		bool	EnsureVolumeSamplingStructs(bool force);
		void	EnsureAllSamplingStructs(bool force);

		// Into the caller's objects, no lock: a table weighted by component
		// min(channel, 3) of colour set `colorSet` (kInvalidIndex: area only),
		// a UV structure, a tetrahedron table (false without tetrahedra).
		bool	BuildSurfaceSampler(u32 colorSet, u32 channel, CProbabilityFunction1D_O1 &target) const;
		bool	BuildUVToPCoords(const SUV2PCBuildSettings &settings, SUV2PCAccel &target) const;
		bool	BuildVolumeSampler(CProbabilityFunction1D_O1 &target) const;
		// The density tables of weighted mesh shapes: the surface distribution
		// weighted by component min(component, 3) of the stream "ColorStream<n>"
		// (unweighted without that stream), and the volume distribution (false,
		// the table left as it was, without tetrahedra). `flags` is reserved (0).
		bool	BuildSurfaceDensitySampler(u32 colorStream, u32 component, CProbabilityFunction1D_O1 &target, u32 flags = 0) const { (void)flags; return BuildSurfaceSampler(colorStream, component, target); }
		bool	BuildVolumeDensitySampler(CProbabilityFunction1D_O1 &target) const { return BuildVolumeSampler(target); }

		// The header (index fields, vertex count) and the views of the query's channel.
		void	SetupSamplingSource(SMeshSamplingSource &out, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides) const;
		// Query kinds that can be sampled (bit = kind): on the surface, in the volume.
		u32		SurfaceSamplingChannels() const;
		u32		VolumeSamplingChannels() const;
		// Kd-tree, projection and traces on demand (mesh_on_demand_kdtree.cpp).
		// A build takes the kd-tree lock and publishes the new tree with a
		// release store; a replaced tree is kept until the derived structures
		// are released, so traces that still walk it stay safe.
		bool	BuildKdTree(const SKdTreeBuildConfig &config, bool force);
		// A missing or invalid kd-tree (when asked: rebuilt with the default
		// settings), area and volume when unknown, then the missing sampling
		// structures (when asked).
		void	SetupRuntimeStructs(bool buildSamplingStructs, bool buildKdTree);
		// Built once under the projection lock; null when it holds no triangles.
		const CMeshProjection	*SetupProjectionAccel();
		// Builds the kd-tree first when missing; bit 2 of `options` traces
		// two-sided. False when no tree can be had, or the packet misses it.
		bool	Trace(u32 options, const SSweptPointsBounds &packet, const SSweptPointsResults &results,
					  const CFloat4 *normalRows, const CFloat4x4 *transform, u64 firstTag, u64 secondTag);
		bool	Trace(u32 options, const SSweptPointsBounds &packet, const SSweptPointsResults &results, u64 firstTag, u64 secondTag);

		// The evaluated weighted-vertex streams (empty before a volume build).
		TMemoryView<const CFloat3>	WeightedPositions() const { return m_WeightedPositions.View(); }
		TMemoryView<const CFloat3>	WeightedNormals() const { return m_WeightedNormals.View(); }
		TMemoryView<const CFloat4>	WeightedColors() const { return m_WeightedColors.View(); }

		//--------------------------------------------------------------------------

		// Frees every derived structure (no lock: only while nobody else uses the mesh).
		void	ReleaseDerivedStructs();
		// Streams, bounds, area, volume and derived structures of src (not its
		// name, listeners or weighted-vertex streams); false when a count
		// differs from src's afterwards.
		bool	CopyFrom(const CMeshNew &src);
		// Over a float3 position stream; (0,0,0)-(0,0,0) without one.
		void	RebuildBounds();
		// The unknown (negative) ones, for a mesh with vertices.
		void	RecomputeSurfaceAndVolume();
		void	SetSurfaceAndVolume(float area, float volume) { m_SurfaceArea = area; m_Volume = volume; }
		// Positions, normals, tangents and evaluated weighted vertices into
		// another frame (winding reversed when the handedness differs), under
		// the kd-tree lock; nothing for frames with the same axes.
		void	ConvertToCoordinateSystem(ECoordinateFrame from, ECoordinateFrame to);
		void	ConvertToCoordinateSystem(const SAxisSystem &from, const SAxisSystem &to);

		// True at once with a tangent stream; otherwise generates one
		// (ge_mesh_tangents.h) and tells the listeners.
		bool			GenerateTangentsIFN();

		CListenerChain	&Listeners() { return m_Listeners; }
		void			NotifyChanged() { m_Listeners.Broadcast(this); }

		// The area and volume of the triangles of some streams (0 when they have
		// no float3 positions or an index beyond the vertices, which is logged).
		static void	ComputeSurfaceAndVolume(const SMeshStreams &streams, float &outArea, float &outVolume);

	private:
		template<typename TFrame>
		void	_Convert(const TFrame &from, const TFrame &to, bool flipHandedness);

		SMeshStreams	m_Streams;
		CString			m_Name;
		float			m_SurfaceArea = -1.0f;
		float			m_Volume = -1.0f;
		CCriticalSection	m_SurfaceLock;
		std::atomic<CProbabilityFunction1D_O1*>	m_SurfaceTable{ nullptr };
		CCriticalSection	m_UvLock;
		std::atomic<SUV2PCAccel*>	m_UVAccel{ nullptr };
		TArray<u32>		m_Tetrahedra;
		TArray<CFloat3>	m_WeightedPositions;
		TArray<CFloat3>	m_WeightedNormals;
		TArray<CFloat3>	m_WeightedVelocities;
		TArray<CFloat4>	m_WeightedColors;
		TArray<SWeightedVertex>	m_WeightedVertices;
		CCriticalSection	m_VolumeLock;
		std::atomic<CProbabilityFunction1D_O1*>	m_TetrahedronTable{ nullptr };
		CCriticalSection	m_ProjectionLock;
		std::atomic<CMeshProjection*>	m_Projection{ nullptr };
		CAABB			m_Bounds;
		CCriticalSection	m_KdTreeLock;
		std::atomic<CMeshKdTree*>	m_KdTree{ nullptr };
		std::atomic<CKdTreeTraceRecorder*>	m_TraceRecorder{ nullptr };
		TArray<CMeshKdTree*>	m_RetiredKdTrees;		// under the kd-tree lock
		CListenerChain	m_Listeners;
	};
	typedef TRefPtr<CMeshNew>	PMeshNew;
}
