// CAssetGeneratorGeometry_Graph: a mesh built from a source mesh (one of the
// procedural shapes of RivudIrede_ProceduralMesh.h, or a copy of a mesh
// asset), run through the generator's effect once per batch (the graph
// machinery of RivudIrede_GraphGenerator.h), then post-processed.
//
// Fields after the base's, category "General" (the last two "Internal"); the
// state column names the source types a field applies to (its rule answers
// 0 for them, 2 for the others):
//   SourceType          Plane 0, Cube 1, Disk 2, Cylinder 3, Sphere 4, Mesh 5 (no
//                       declared default: Plane)
//   Scale               CFloat3 (1, 1, 1), semantic 22
//   VertexColor         CFloat4 (1, 1, 1, 1), semantic 18
//   PlaneCount          int, 1, at least 1                      Plane
//   SubdivisionsWidth   int, 1, at least 1                      Plane, Cube, Disk
//   SubdivisionsHeight  int, 1, at least 1                      Plane, Cube, Cylinder
//   SubdivisionsTheta   int, 16, at least 2                     Disk, Cylinder, Sphere
//   SubdivisionsPhi     int, 8, at least 2                      Sphere
//   DiskUVMode          Flat 0, Polar 1 (Flat)                  Disk
//   Hemisphere          float, 0 to 1 (0), semantic 24          Disk
//   SourceMeshPath      CString, semantic 6                     Mesh
//   RebuildNormals, RebuildTangents, SmoothAcrossUVSeams  bool (false)
//   Seed                u32 (0), the effect instance's fixed seed
//   VertexGraph         link to a node graph (kept, never read)
//   Effect              link to the generator effect
//
// GenerateMesh: the source mesh (a procedural shape is one batch "Unknown
// material" at level 0; refused counts give their error and nothing; a
// mesh asset loads through the resource manager of the generator's context
// and is copied batch by batch; an empty path or a failed load gives an
// empty mesh; no manager gives no mesh); then, with an effect, one dispatch
// per batch (level by level, batch by batch: "VertexCount", "LodLevel" and
// "SubmeshID" written, one update of 1e-6 s at time 0); then the post-process
// per batch: seam-aware sources (Cube, Cylinder, Sphere, Mesh, a Polar disk)
// with SmoothAcrossUVSeams rebuild normals unnormalised (RebuildNormals) and
// smooth them across seams, the others rebuild them normalised
// (RebuildNormals); RebuildTangents rebuilds tangents; area, volume and
// bounds last. A BeginGeneration that fails (an effect that does not
// compile) destroys its context, so the next generation compiles again.
//
// The scene 'BKGO' offers ten hooks, bound to the context: fetches and
// stores of positions, normals (CFloat3), tangents (CFloat4), texture
// coordinates (CFloat2) and colours (CFloat4) of the current batch's mesh.
// UVs and colours take a channel: 1 to 9 the stream "UvStream<n>" /
// "ColorStream<n>", anything else set 0. A stream that is missing, a mesh
// without vertices, or a stream not in 32-bit floats of that width does
// nothing; ids past the last vertex land on it. Fetches and stores with
// unequal id and value counts do nothing; a store on a mesh sets
// m_HasWritten, and writes the lanes whose flag is non-zero (one flag for
// every lane with stride 0). No script function calls the hooks: an effect
// run leaves the mesh as the source made it. Stores from several workers at
// once write distinct vertices without a lock.
#pragma once

#include "RivudIrede_AssetGeneratorGeometry.h"
#include "RivudIrede_GraphGenerator.h"
#include "RivudIrede_ProceduralMesh.h"

#include "ps_effect.h"
#include "ps_nodegraph.h"

#include "kr_resources.h"

namespace Flarewisp
{
	class CAssetGeneratorGeometry_Graph;
	class CGeometryGraphSimulationCtx;

	typedef TStridedMemoryView<const u32>	CVertexIds;
	typedef TStridedMemoryView<const u32>	CLaneFlags;

	// The hooks of the geometry kind.
	void	_FetchPositions(CGeometryGraphSimulationCtx *context, const TStridedMemoryView<CFloat3> &values, const CVertexIds &ids);
	void	_FetchNormals(CGeometryGraphSimulationCtx *context, const TStridedMemoryView<CFloat3> &values, const CVertexIds &ids);
	void	_FetchTangents(CGeometryGraphSimulationCtx *context, const TStridedMemoryView<CFloat4> &values, const CVertexIds &ids);
	void	_FetchUVs(CGeometryGraphSimulationCtx *context, const TStridedMemoryView<CFloat2> &values, const CVertexIds &ids, u32 channel);
	void	_FetchColors(CGeometryGraphSimulationCtx *context, const TStridedMemoryView<CFloat4> &values, const CVertexIds &ids, u32 channel);
	void	_StorePositions(CGeometryGraphSimulationCtx *context, const CVertexIds &ids, const TStridedMemoryView<const CFloat3> &values, const CLaneFlags &flags);
	void	_StoreNormals(CGeometryGraphSimulationCtx *context, const CVertexIds &ids, const TStridedMemoryView<const CFloat3> &values, const CLaneFlags &flags);
	void	_StoreTangents(CGeometryGraphSimulationCtx *context, const CVertexIds &ids, const TStridedMemoryView<const CFloat4> &values, const CLaneFlags &flags);
	void	_StoreUVs(CGeometryGraphSimulationCtx *context, const CVertexIds &ids, const TStridedMemoryView<const CFloat2> &values, u32 channel, const CLaneFlags &flags);
	void	_StoreColors(CGeometryGraphSimulationCtx *context, const CVertexIds &ids, const TStridedMemoryView<const CFloat4> &values, u32 channel, const CLaneFlags &flags);

	class CGeometryGeneratorScene : public CGeneratorScene
	{
	public:
		template<typename T>
		using TFetch = TBoundCallback<const TStridedMemoryView<T>&, const CVertexIds&>;
		template<typename T>
		using TFetchChannel = TBoundCallback<const TStridedMemoryView<T>&, const CVertexIds&, u32>;
		template<typename T>
		using TStore = TBoundCallback<const CVertexIds&, const TStridedMemoryView<const T>&, const CLaneFlags&>;
		template<typename T>
		using TStoreChannel = TBoundCallback<const CVertexIds&, const TStridedMemoryView<const T>&, u32, const CLaneFlags&>;

		static constexpr u32	kTag = IParticleScene::MakeSceneTag('B', 'K', 'G', 'O');

		CGeometryGeneratorScene() : CGeneratorScene(kTag) {}

		// Each calls its hook when it is set.
		void	InvokeFetchPositions(const TStridedMemoryView<CFloat3> &values, const CVertexIds &ids) const { if (m_FetchPositionsCallback.IsSet()) m_FetchPositionsCallback(values, ids); }
		void	InvokeFetchNormals(const TStridedMemoryView<CFloat3> &values, const CVertexIds &ids) const { if (m_FetchNormalsCallback.IsSet()) m_FetchNormalsCallback(values, ids); }
		void	InvokeFetchTangents(const TStridedMemoryView<CFloat4> &values, const CVertexIds &ids) const { if (m_FetchTangentsCallback.IsSet()) m_FetchTangentsCallback(values, ids); }
		void	InvokeFetchUVs(const TStridedMemoryView<CFloat2> &values, const CVertexIds &ids, u32 channel) const { if (m_FetchUVsCallback.IsSet()) m_FetchUVsCallback(values, ids, channel); }
		void	InvokeFetchColors(const TStridedMemoryView<CFloat4> &values, const CVertexIds &ids, u32 channel) const { if (m_FetchColorsCallback.IsSet()) m_FetchColorsCallback(values, ids, channel); }
		void	InvokeStorePositions(const CVertexIds &ids, const TStridedMemoryView<const CFloat3> &values, const CLaneFlags &flags) const { if (m_StorePositionsCallback.IsSet()) m_StorePositionsCallback(ids, values, flags); }
		void	InvokeStoreNormals(const CVertexIds &ids, const TStridedMemoryView<const CFloat3> &values, const CLaneFlags &flags) const { if (m_StoreNormalsCallback.IsSet()) m_StoreNormalsCallback(ids, values, flags); }
		void	InvokeStoreTangents(const CVertexIds &ids, const TStridedMemoryView<const CFloat4> &values, const CLaneFlags &flags) const { if (m_StoreTangentsCallback.IsSet()) m_StoreTangentsCallback(ids, values, flags); }
		void	InvokeStoreUVs(const CVertexIds &ids, const TStridedMemoryView<const CFloat2> &values, u32 channel, const CLaneFlags &flags) const { if (m_StoreUVsCallback.IsSet()) m_StoreUVsCallback(ids, values, channel, flags); }
		void	InvokeStoreColors(const CVertexIds &ids, const TStridedMemoryView<const CFloat4> &values, u32 channel, const CLaneFlags &flags) const { if (m_StoreColorsCallback.IsSet()) m_StoreColorsCallback(ids, values, channel, flags); }

		TFetch<CFloat3>			m_FetchPositionsCallback;
		TFetch<CFloat3>			m_FetchNormalsCallback;
		TFetch<CFloat4>			m_FetchTangentsCallback;
		TFetchChannel<CFloat2>	m_FetchUVsCallback;
		TFetchChannel<CFloat4>	m_FetchColorsCallback;
		TStore<CFloat3>			m_StorePositionsCallback;
		TStore<CFloat3>			m_StoreNormalsCallback;
		TStore<CFloat4>			m_StoreTangentsCallback;
		TStoreChannel<CFloat2>	m_StoreUVsCallback;
		TStoreChannel<CFloat4>	m_StoreColorsCallback;
	};

	class CGeometryGraphSimulationCtx : public CGraphSimulationCtx
	{
	public:
		explicit CGeometryGraphSimulationCtx(CAssetGeneratorGeometry_Graph *generator);
		~CGeometryGraphSimulationCtx() override;

		// One dispatch per batch: the current one (m_LODLevel, m_SubmeshID).
		u32		DispatchCount() const override { return 1; }
		void	Dispatch(u32 dispatchIndex) override;
		// The reserved attributes of the batch, then one update.
		void	DispatchBatch(u32 lod, u32 submesh);

		CAssetGeneratorGeometry_Graph	*GeometryGenerator() const;
		CGeometryGeneratorScene			*GeometryScene() const { return static_cast<CGeometryGeneratorScene*>(Scene()); }

		PMeshNew	m_Mesh;
		u32			m_LODLevel = 0;
		u32			m_SubmeshID = 0;

	protected:
		CParticleEffect	*_Effect() const override;
		u32				_Seed() const override;
		const char		*_CompileFailureText() const override { return "failed compiling texture generator"; }
		IParticleScene	*_NewScene() override;
		void			_BindHooks() override;
		void			_WriteStaticAttributes() override;
	};

	class CAssetGeneratorGeometry_Graph : public HBO::TBaseObjectConstructor<CAssetGeneratorGeometry_Graph>, public CAssetGeneratorGeometry
	{
		HBO_DECLARE_CLASS(CAssetGeneratorGeometry_Graph);
	public:
		CAssetGeneratorGeometry_Graph();
		~CAssetGeneratorGeometry_Graph() override;

		bool	GetMeshStats(CResourceManager *resources, SMeshGeneratorStats &stats) override;
		bool	GenerateMesh(PResourceMesh &out, CMessageStream &messages) override;
		bool	GeneratesMesh() const override { return true; }
		// A context for an effect (none without one: the source is only
		// post-processed); false with a context already there, or when the
		// effect does not compile (the context is then destroyed).
		virtual bool	BeginGeneration(CMessageStream &messages);
		virtual bool	EndGeneration();
		// With a context: every batch of the mesh, level by level, its mesh
		// and level given to the context, the collection cleared, then one
		// dispatch.
		void	DispatchBatches(const CResourceMesh &source);

		CGeometryGraphSimulationCtx	*Context() const { return m_Context; }

		// The state rules: 0 for the source types of the mask's bits, else 2.
		template<u32 _Mask>
		u32		_SourceState() const { return m_Shape.m_SourceType < 32 && ((_Mask >> m_Shape.m_SourceType) & 1) != 0 ? 0u : 2u; }
		template<u32 _Mask>
		bool	_IsIgnored() { return _SourceState<_Mask>() != 0; }

		// SourceType, Scale, VertexColor, the counts, DiskUVMode and Hemisphere.
		SProceduralMeshDesc	m_Shape;
		CString		m_SourceMeshPath;
		bool		m_RebuildNormals = false;
		bool		m_RebuildTangents = false;
		bool		m_SmoothAcrossUVSeams = false;
		u32			m_Seed = 0;
		HBO::TClassLink<CParticleNodeGraph>	m_VertexGraph;
		HBO::TClassLink<CParticleEffect>	m_Effect;

	private:
		PResourceMesh	_BuildSourceMesh(CMessageStream &messages);
		TResourcePtr<CResourceMesh>	_LoadMeshAsset(CResourceManager &resources) const;
		// The mesh asset's batches copied, by level; null on a failed copy.
		PResourceMesh	_CopyMeshAsset(CResourceManager &resources, const PResourceMesh &into);
		void			_PostProcessMesh(CResourceMesh &mesh) const;
		CResourceManager	*_Resources(CResourceManager *given) const;

		CGeometryGraphSimulationCtx	*m_Context = nullptr;
	};
}
