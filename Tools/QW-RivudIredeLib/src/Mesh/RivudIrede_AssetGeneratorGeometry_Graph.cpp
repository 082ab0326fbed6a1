// The graph geometry generator: its fields, the source mesh, one dispatch
// per batch, the post-process, the statistics and the ten vertex hooks.
#include "RivudIrede_AssetGeneratorGeometry_Graph.h"

#include "ge_mesh_tangents.h"
#include "ge_vertex_semantics.h"
#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_mem.h"
#include "kr_resources.h"

namespace Flarewisp
{
	namespace
	{
		// Builds a mesh from a procedural shape or a loaded asset, runs a particle effect over its
		// vertices, then recomputes the bounds and, where asked, the normals and tangents.
		// GenerateMesh drives this: source mesh, BeginGeneration, one dispatch per batch,
		// post-process, EndGeneration. The effect reaches the vertices through ten hooks on the
		// scene, which work on whatever mesh DispatchBatches has put in the context's m_Mesh.
		// Vertices change in place, so the source mesh is also the result. Without an effect the
		// dispatches are skipped and the rest still runs.
		enum : u32
		{
			// Each bit sits at the source type's own enum value, so several types combine into one
			// number, as in Mask_Plane | Mask_Cube. This holds only while those values stay below
			// 32.
			Mask_Plane = 1u << GeometrySource_Plane,
			Mask_Cube = 1u << GeometrySource_Cube,
			Mask_Disk = 1u << GeometrySource_Disk,
			Mask_Cylinder = 1u << GeometrySource_Cylinder,
			Mask_Sphere = 1u << GeometrySource_Sphere,
			Mask_Mesh = 1u << GeometrySource_Mesh,
		};

		// The stream of the mesh holding a semantic in a 32-bit float format;
		// empty when missing, in another format, or without vertices.
		template<typename T>
		TStridedMemoryView<T>	FloatStream(CMeshNew &mesh, u32 semantic, u32 format)
		{
			CMeshVStream	&vs = mesh.Streams().m_VStream;
			const u32		stream = vs.m_Descriptor.FindStream(semantic);
			// The format has to match because the bytes are reinterpreted as T below; reading a
			// stream of another format would give wrong values or run past its elements. The mask
			// leaves only the format bits of the stream's code.
			if (semantic == kInvalidIndex || stream == g_InvalidVertexStreamIndex || (vs.m_Descriptor.Code(stream) & VertexStreamCode::kFormatMask) != format)
				return TStridedMemoryView<T>();
			u32	stride = 0, count = 0;
			u8	*data = vs.StreamData(stream, stride, count);
			return TStridedMemoryView<T>(reinterpret_cast<T*>(data), count, stride);
		}

		// Channels 1 to 9 name their own set; any other one is set 0.
		u32		UvSemantic(u32 channel) { return VertexSemantics::UvStreamName(channel >= 1 && channel <= 9 ? channel : 0); }
		u32		ColorSemantic(u32 channel) { return VertexSemantics::ColorStreamName(channel >= 1 && channel <= 9 ? channel : 0); }

		// Copies one vertex value per id into the lanes. When the counts differ, no mesh is bound
		// or the stream is missing, the lanes keep what they held.
		template<typename T>
		void	Fetch(CGeometryGraphSimulationCtx *context, const TStridedMemoryView<T> &values, const CVertexIds &ids, u32 semantic, u32 format)
		{
			if (values.Count() != ids.Count() || context->m_Mesh == nullptr)
				return;
			const TStridedMemoryView<T>	stream = FloatStream<T>(*context->m_Mesh, semantic, format);
			if (stream.Empty())
				return;
			// The stream is not empty here, so the subtraction cannot wrap. An id past the end
			// reads the last vertex: with 24 vertices, id 30 gives vertex 23.
			const u32	last = stream.Count() - 1;
			for (u32 i = 0; i < ids.Count(); ++i)
				values[i] = stream[ids[i] < last ? ids[i] : last];
		}

		// Writes one value per lane to the vertex its id names, for the lanes whose flag is set.
		// Ids are clamped as in Fetch, so lanes past the end all land on the last vertex, and when
		// several lanes of a call hit one vertex the later lane wins.
		template<typename T>
		void	Store(CGeometryGraphSimulationCtx *context, const CVertexIds &ids, const TStridedMemoryView<const T> &values, const CLaneFlags &flags,
					  u32 semantic, u32 format)
		{
			if (ids.Count() != values.Count() || context->m_Mesh == nullptr)
				return;
			// Raised before the stream and the flags are looked at, so it records that a store
			// arrived for a bound mesh, not that a vertex changed.
			__atomic_store_n(&context->m_HasWritten, true, __ATOMIC_RELAXED);
			const TStridedMemoryView<T>	stream = FloatStream<T>(*context->m_Mesh, semantic, format);
			if (stream.Empty())
				return;
			const u32	lanes = ids.Count();
			const u32	last = stream.Count() - 1;
			// One flag for every lane, or one per lane.
			if (flags.Virtual() ? (flags.Data() == nullptr || flags[0] == 0) : flags.Count() < lanes)
				return;
			for (u32 j = 0; j < lanes; ++j)
			{
				// A shared flag was already found to be set above, so only per-lane flags are
				// indexed here.
				if (flags.Virtual() || flags[j] != 0)
					stream[ids[j] < last ? ids[j] : last] = values[j];
			}
		}

		// Each of these must be paired with the CFloat type of the same width, since FloatStream
		// casts on the strength of the format alone.
		constexpr u32	kF32x2 = SVertexDeclaration::Format_F32x2;
		constexpr u32	kF32x3 = SVertexDeclaration::Format_F32x3;
		constexpr u32	kF32x4 = SVertexDeclaration::Format_F32x4;
	}

	// The ten hooks differ only in semantic, format and value type. A new one must pick a format
	// as wide as its value type, or the cast in FloatStream would no longer fit the data.
	void	_FetchPositions(CGeometryGraphSimulationCtx *c, const TStridedMemoryView<CFloat3> &v, const CVertexIds &ids) { Fetch(c, v, ids, VertexSemantic_Position, kF32x3); }
	void	_FetchNormals(CGeometryGraphSimulationCtx *c, const TStridedMemoryView<CFloat3> &v, const CVertexIds &ids) { Fetch(c, v, ids, VertexSemantic_Normal, kF32x3); }
	void	_FetchTangents(CGeometryGraphSimulationCtx *c, const TStridedMemoryView<CFloat4> &v, const CVertexIds &ids) { Fetch(c, v, ids, VertexSemantic_Tangent, kF32x4); }
	void	_FetchUVs(CGeometryGraphSimulationCtx *c, const TStridedMemoryView<CFloat2> &v, const CVertexIds &ids, u32 channel) { Fetch(c, v, ids, UvSemantic(channel), kF32x2); }
	void	_FetchColors(CGeometryGraphSimulationCtx *c, const TStridedMemoryView<CFloat4> &v, const CVertexIds &ids, u32 channel) { Fetch(c, v, ids, ColorSemantic(channel), kF32x4); }
	void	_StorePositions(CGeometryGraphSimulationCtx *c, const CVertexIds &ids, const TStridedMemoryView<const CFloat3> &v, const CLaneFlags &f) { Store(c, ids, v, f, VertexSemantic_Position, kF32x3); }
	void	_StoreNormals(CGeometryGraphSimulationCtx *c, const CVertexIds &ids, const TStridedMemoryView<const CFloat3> &v, const CLaneFlags &f) { Store(c, ids, v, f, VertexSemantic_Normal, kF32x3); }
	void	_StoreTangents(CGeometryGraphSimulationCtx *c, const CVertexIds &ids, const TStridedMemoryView<const CFloat4> &v, const CLaneFlags &f) { Store(c, ids, v, f, VertexSemantic_Tangent, kF32x4); }
	void	_StoreUVs(CGeometryGraphSimulationCtx *c, const CVertexIds &ids, const TStridedMemoryView<const CFloat2> &v, u32 channel, const CLaneFlags &f) { Store(c, ids, v, f, UvSemantic(channel), kF32x2); }
	void	_StoreColors(CGeometryGraphSimulationCtx *c, const CVertexIds &ids, const TStridedMemoryView<const CFloat4> &v, u32 channel, const CLaneFlags &f) { Store(c, ids, v, f, ColorSemantic(channel), kF32x4); }

	//----------------------------------------------------------------------------

	CGeometryGraphSimulationCtx::CGeometryGraphSimulationCtx(CAssetGeneratorGeometry_Graph *generator)
	:	CGraphSimulationCtx(generator)
	{
	}

	CGeometryGraphSimulationCtx::~CGeometryGraphSimulationCtx()
	{
		m_Mesh = nullptr;
	}

	// The constructor takes only a CAssetGeneratorGeometry_Graph, so the downcast holds; a null
	// generator stays null.
	CAssetGeneratorGeometry_Graph	*CGeometryGraphSimulationCtx::GeometryGenerator() const
	{
		return static_cast<CAssetGeneratorGeometry_Graph*>(Generator());
	}

	CParticleEffect	*CGeometryGraphSimulationCtx::_Effect() const
	{
		return Generator() != nullptr ? GeometryGenerator()->m_Effect.Get() : nullptr;
	}

	// Needs a generator. SetupEffectInstance calls it only after _Effect() has returned an effect,
	// which proves there is one.
	u32	CGeometryGraphSimulationCtx::_Seed() const
	{
		return GeometryGenerator()->m_Seed;
	}

	IParticleScene	*CGeometryGraphSimulationCtx::_NewScene()
	{
		return Mem::New<CGeometryGeneratorScene>();
	}

	// The hooks receive the context and look up m_Mesh at each call, so they are bound once per
	// scene and DispatchBatches can change the mesh without binding again.
	void	CGeometryGraphSimulationCtx::_BindHooks()
	{
		typedef CGeometryGeneratorScene	S;
		typedef CGeometryGraphSimulationCtx	C;
		S	&scene = *GeometryScene();
		scene.m_FetchPositionsCallback = S::TFetch<CFloat3>::Make(this, [](void *c, const TStridedMemoryView<CFloat3> &v, const CVertexIds &ids) { _FetchPositions(static_cast<C*>(c), v, ids); });
		scene.m_FetchNormalsCallback = S::TFetch<CFloat3>::Make(this, [](void *c, const TStridedMemoryView<CFloat3> &v, const CVertexIds &ids) { _FetchNormals(static_cast<C*>(c), v, ids); });
		scene.m_FetchTangentsCallback = S::TFetch<CFloat4>::Make(this, [](void *c, const TStridedMemoryView<CFloat4> &v, const CVertexIds &ids) { _FetchTangents(static_cast<C*>(c), v, ids); });
		scene.m_FetchUVsCallback = S::TFetchChannel<CFloat2>::Make(this, [](void *c, const TStridedMemoryView<CFloat2> &v, const CVertexIds &ids, u32 ch) { _FetchUVs(static_cast<C*>(c), v, ids, ch); });
		scene.m_FetchColorsCallback = S::TFetchChannel<CFloat4>::Make(this, [](void *c, const TStridedMemoryView<CFloat4> &v, const CVertexIds &ids, u32 ch) { _FetchColors(static_cast<C*>(c), v, ids, ch); });
		scene.m_StorePositionsCallback = S::TStore<CFloat3>::Make(this, [](void *c, const CVertexIds &ids, const TStridedMemoryView<const CFloat3> &v, const CLaneFlags &f) { _StorePositions(static_cast<C*>(c), ids, v, f); });
		scene.m_StoreNormalsCallback = S::TStore<CFloat3>::Make(this, [](void *c, const CVertexIds &ids, const TStridedMemoryView<const CFloat3> &v, const CLaneFlags &f) { _StoreNormals(static_cast<C*>(c), ids, v, f); });
		scene.m_StoreTangentsCallback = S::TStore<CFloat4>::Make(this, [](void *c, const CVertexIds &ids, const TStridedMemoryView<const CFloat4> &v, const CLaneFlags &f) { _StoreTangents(static_cast<C*>(c), ids, v, f); });
		scene.m_StoreUVsCallback = S::TStoreChannel<CFloat2>::Make(this, [](void *c, const CVertexIds &ids, const TStridedMemoryView<const CFloat2> &v, u32 ch, const CLaneFlags &f) { _StoreUVs(static_cast<C*>(c), ids, v, ch, f); });
		scene.m_StoreColorsCallback = S::TStoreChannel<CFloat4>::Make(this, [](void *c, const CVertexIds &ids, const TStridedMemoryView<const CFloat4> &v, u32 ch, const CLaneFlags &f) { _StoreColors(static_cast<C*>(c), ids, v, ch, f); });
	}

	// Runs before an instance starts, so the effect can already use the vertex count when it
	// starts. With no mesh bound, the attribute keeps its own value.
	void	CGeometryGraphSimulationCtx::_WriteStaticAttributes()
	{
		if (m_Mesh != nullptr)
			_SetInt("VertexCount", s32(m_Mesh->Streams().VertexCount()));
	}

	// The index is ignored: the batch comes from m_LODLevel and m_SubmeshID, which have to be set
	// beforehand.
	void	CGeometryGraphSimulationCtx::Dispatch(u32)
	{
		DispatchBatch(m_LODLevel, m_SubmeshID);
	}

	void	CGeometryGraphSimulationCtx::DispatchBatch(u32 lod, u32 submesh)
	{
		if (!CanDispatch())
			return;
		// Written again for each batch, because an instance that was kept would still hold the
		// previous batch's count. Unlike _WriteStaticAttributes, this writes 0 when no mesh is
		// bound.
		_SetInt("VertexCount", m_Mesh != nullptr ? s32(m_Mesh->Streams().VertexCount()) : 0);
		_SetInt("LodLevel", s32(lod));
		_SetInt("SubmeshID", s32(submesh));
		// Each batch gets one first step at time 0, since geometry has no animation range.
		_Advance(GraphGenerators::kFirstStep, 0.0f);
	}

	//----------------------------------------------------------------------------

	CAssetGeneratorGeometry_Graph::CAssetGeneratorGeometry_Graph() {}

	// The context is deleted first: it waits for updates and drops its instance before the
	// generator lets go of the effect.
	CAssetGeneratorGeometry_Graph::~CAssetGeneratorGeometry_Graph()
	{
		Mem::Delete(m_Context);
		m_Context = nullptr;
		m_Effect = nullptr;
		m_VertexGraph = nullptr;
	}

	namespace
	{
		typedef CAssetGeneratorGeometry_Graph	G;

		// The mask is a template argument because the property is given only a function's address,
		// with no room for data. Each distinct mask therefore has its own instance of the test.
		template<u32 _Mask>
		HBO::SFieldProperties	AppliesTo() { return HBO::FieldProp_IsIgnored(&G::_IsIgnored<_Mask>); }

		// Declares the source type and the values that size and subdivide a shape. The masks tie
		// each count to the source types it concerns, so SubdivisionsPhi names the sphere alone,
		// while Scale and VertexColor carry no mask. The angular counts have a minimum of 2, the
		// others of 1.
		__attribute__((noinline)) HBO_PROTOTYPE_ACCESS void	AddShapeFields(HBO::CClassDefinition &def, G *p)
		{
			def.SetCategory("General")
				.AddField("SourceType", p->m_Shape.m_SourceType,
						  HBO::FieldProp_EnumValue<u32>("Plane", GeometrySource_Plane) | HBO::FieldProp_EnumValue<u32>("Cube", GeometrySource_Cube) |
						  HBO::FieldProp_EnumValue<u32>("Disk", GeometrySource_Disk) | HBO::FieldProp_EnumValue<u32>("Cylinder", GeometrySource_Cylinder) |
						  HBO::FieldProp_EnumValue<u32>("Sphere", GeometrySource_Sphere) | HBO::FieldProp_EnumValue<u32>("Mesh", GeometrySource_Mesh) |
						  HBO::FieldProp_Description("Source mesh type"))
				.AddField("Scale", p->m_Shape.m_Scale, HBO::FieldProp_Default<CFloat3>(CFloat3(1.0f)) | HBO::FieldProp_Semantic(22) | HBO::FieldProp_Description("Size of the final mesh"))
				.AddField("VertexColor", p->m_Shape.m_VertexColor, HBO::FieldProp_Default<CFloat4>(CFloat4(1.0f)) | HBO::FieldProp_Semantic(18) |
						  HBO::FieldProp_Description("Constant color set on all vertices"))
				.AddField("PlaneCount", p->m_Shape.m_PlaneCount, HBO::FieldProp_Default<s32>(1) | HBO::FieldProp_Min<s32>(1) | AppliesTo<Mask_Plane>() |
						  HBO::FieldProp_Description("When `SourceType` is set to `Plane`, number of cross-planes to generate"))
				.AddField("SubdivisionsWidth", p->m_Shape.m_SubdivisionsWidth, HBO::FieldProp_Default<s32>(1) | HBO::FieldProp_Min<s32>(1) | AppliesTo<Mask_Plane | Mask_Cube | Mask_Disk>() |
						  HBO::FieldProp_Description("Number of horizontal subdivisions"))
				.AddField("SubdivisionsHeight", p->m_Shape.m_SubdivisionsHeight, HBO::FieldProp_Default<s32>(1) | HBO::FieldProp_Min<s32>(1) | AppliesTo<Mask_Plane | Mask_Cube | Mask_Cylinder>() |
						  HBO::FieldProp_Description("Number of vertical subdivisions"))
				.AddField("SubdivisionsTheta", p->m_Shape.m_SubdivisionsTheta, HBO::FieldProp_Default<s32>(16) | HBO::FieldProp_Min<s32>(2) | AppliesTo<Mask_Disk | Mask_Cylinder | Mask_Sphere>() |
						  HBO::FieldProp_Description("Number of subdivisions along the horizontal shape angle"))
				.AddField("SubdivisionsPhi", p->m_Shape.m_SubdivisionsPhi, HBO::FieldProp_Default<s32>(8) | HBO::FieldProp_Min<s32>(2) | AppliesTo<Mask_Sphere>() |
						  HBO::FieldProp_Description("Number of subdivisions along the vertical shape angle"));
		}

		__attribute__((noinline)) HBO_PROTOTYPE_ACCESS void	AddSourceFields(HBO::CClassDefinition &def, G *p)
		{
			def.AddField("DiskUVMode", p->m_Shape.m_DiskUVMode, HBO::FieldProp_EnumValue<u32>("Flat", DiskUV_Flat) | HBO::FieldProp_EnumValue<u32>("Polar", DiskUV_Polar) |
						 HBO::FieldProp_Default<u32>(u32(DiskUV_Flat)) | AppliesTo<Mask_Disk>() | HBO::FieldProp_Description("UV generation mode"))
				.AddField("Hemisphere", p->m_Shape.m_Hemisphere, HBO::FieldProp_Default<float>(0.0f) | HBO::FieldProp_MinMax<float>(0.0f, 1.0f) | HBO::FieldProp_Semantic(24) |
						  AppliesTo<Mask_Disk>() | HBO::FieldProp_Description("Interpolation factor between a flat disk (`0.0`), and a hemisphere (`1.0`)"))
				.AddField("SourceMeshPath", p->m_SourceMeshPath, HBO::FieldProp_Semantic(6) | AppliesTo<Mask_Mesh>() |
						  HBO::FieldProp_Description("Mesh asset to use as the source mesh"))
				.AddField("RebuildNormals", p->m_RebuildNormals, HBO::FieldProp_Default<bool>(false) |
						  HBO::FieldProp_Description("When enabled, all the normals will be automatically recomputed from the mesh geometry.\nThe `Normals` output of the texture graph will be ignored."))
				.AddField("RebuildTangents", p->m_RebuildTangents, HBO::FieldProp_Default<bool>(false) |
						  HBO::FieldProp_Description("When enabled, all the tangents will be automatically recomputed from the normals & UVs.\nThe `Tangents` output of the texture graph will be ignored."))
				.AddField("SmoothAcrossUVSeams", p->m_SmoothAcrossUVSeams, HBO::FieldProp_Default<bool>(false) |
						  HBO::FieldProp_Description("When enabled, normals will be smoothed across UV seams."))
				.AddField("Seed", p->m_Seed, HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Description("Random seed used to generate the texture"));
			// The category applies to the fields added after it, so these two have to stay last to
			// be kept out of "General".
			def.SetCategory("Internal")
				.AddField("VertexGraph", p->m_VertexGraph)
				.AddField("Effect", p->m_Effect);
		}
	}

	HBO::CClassDefinition	*CAssetGeneratorGeometry_Graph::BuildClassDefinition(CAssetGeneratorGeometry_Graph *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<G>("CAssetGeneratorGeometry_Graph");
		if (def == nullptr)
			return nullptr;
		// The order matters: AddSourceFields sets no category before its first fields, so they
		// fall under the "General" that AddShapeFields leaves in force.
		AddShapeFields(*def, p);
		AddSourceFields(*def, p);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAssetGeneratorGeometry_Graph)

	CResourceManager	*CAssetGeneratorGeometry_Graph::_Resources(CResourceManager *given) const
	{
		if (given != nullptr)
			return given;
		// Falls back to the manager of the context that the generator's file belongs to. An object
		// without a file, or a file without a context, gives null: _BuildSourceMesh then returns
		// no mesh and GetMeshStats returns false.
		const CBaseObjectFile	*file = File();
		return file != nullptr && file->Context() != nullptr ? file->Context()->ResourceManager() : nullptr;
	}

	TResourcePtr<CResourceMesh>	CAssetGeneratorGeometry_Graph::_LoadMeshAsset(CResourceManager &resources) const
	{
		// The load's own messages go to the log, never to the caller; a file
		// that cannot be read gives an empty mesh.
		CMessageStream	loadMessages(CMessageStream::Option_LogOnDestruction);
		return resources.Load<CResourceMesh>(m_SourceMeshPath, false, SResourceLoadControl(false, true), loadMessages);
	}

	// Copies the loaded asset batch by batch into a mesh of its own, because the effect and the
	// post-process write to the vertices and must not change the loaded resource. Returns the mesh
	// passed in, or null as soon as one batch cannot be copied. If nothing was loaded, that mesh
	// comes back as it was, still empty.
	PResourceMesh	CAssetGeneratorGeometry_Graph::_CopyMeshAsset(CResourceManager &resources, const PResourceMesh &into)
	{
		TResourcePtr<CResourceMesh>	loaded = _LoadMeshAsset(resources);
		PResourceMesh	result = into;
		if (loaded)
		{
			// The null test stops the outer loop after a failure, since the breaks below leave
			// only the inner one. Each copy goes to the same level it came from.
			for (u32 lod = 0; lod < loaded->SubMeshCount() && result != nullptr; ++lod)
			{
				for (const PResourceMeshBatch &source : loaded->BatchesOfSubMesh(lod))
				{
					// A missing source batch or mesh leaves this null, which also leaves the batch
					// null and fails the whole copy; nothing is skipped.
					const PMeshNew				mesh = source != nullptr && source->m_Mesh != nullptr ? PMeshNew(Mem::New<CMeshNew>()) : PMeshNew();
					const PResourceMeshBatch	batch = mesh != nullptr && mesh->CopyFrom(*source->m_Mesh) ? PResourceMeshBatch(Mem::New<CResourceMeshBatch>(mesh)) : PResourceMeshBatch();
					if (batch == nullptr)
					{
						result = nullptr;
						break;
					}
					// The new batch is built from the mesh alone, so the material name has to be
					// carried over separately.
					batch->m_MaterialName = source->m_MaterialName;
					if (into->AddBatch(batch, lod) == kInvalidIndex)
					{
						result = nullptr;
						break;
					}
				}
			}
		}
		loaded.Clear();
		return result;
	}

	// Gives the mesh the effect will work on, or null on failure. A mesh source with no path is
	// not a failure: it yields an empty resource, over which the later steps find no batches.
	PResourceMesh	CAssetGeneratorGeometry_Graph::_BuildSourceMesh(CMessageStream &messages)
	{
		const PResourceMesh	resource = Mem::New<CResourceMesh>();
		if (resource == nullptr)
		{
			messages.Error("Out of memory");
			return nullptr;
		}
		if (m_Shape.m_SourceType == GeometrySource_Mesh)
		{
			if (m_SourceMeshPath.Empty())
				return resource;
			CResourceManager	*resources = _Resources(nullptr);
			// These failures add no message, so a null mesh from here reaches Generate without an
			// error.
			return resources != nullptr ? _CopyMeshAsset(*resources, resource) : PResourceMesh();
		}
		// The test below relies on the procedural types being numbered under GeometrySource_Mesh.
		const SProceduralMeshDesc	desc = m_Shape;
		// Counts a shape cannot be built with say why; any other failure is memory.
		if (m_Shape.m_SourceType < GeometrySource_Mesh && !ProceduralMeshes::Check(desc, &messages))
			return nullptr;
		// A procedural shape is always a single batch at level 0, which is why GetMeshStats can
		// count one of each without building it.
		const PResourceMeshBatch	batch = ProceduralMeshes::BuildBatch(desc);
		if (batch == nullptr || resource->AddBatch(batch, 0) == kInvalidIndex)
		{
			messages.Error("Out of memory");
			return nullptr;
		}
		return resource;
	}

	// Runs on the finished vertices after the dispatches, so rebuilt normals and tangents replace
	// those the effect stored.
	void	CAssetGeneratorGeometry_Graph::_PostProcessMesh(CResourceMesh &resource) const
	{
		// True for all the listed shapes; a plane and a flat-mapped disk are left out, so
		// SmoothAcrossUVSeams has no effect on them.
		const bool	seamAware = m_Shape.m_SourceType == GeometrySource_Cube || m_Shape.m_SourceType == GeometrySource_Cylinder || m_Shape.m_SourceType == GeometrySource_Sphere ||
								m_Shape.m_SourceType == GeometrySource_Mesh || (m_Shape.m_SourceType == GeometrySource_Disk && m_Shape.m_DiskUVMode != DiskUV_Flat);
		for (const PResourceMeshBatch &batch : resource.BatchesOfSubMesh(kInvalidIndex))
		{
			if (batch == nullptr || batch->m_Mesh == nullptr)
				continue;
			CMeshNew		&mesh = *batch->m_Mesh;
			SMeshStreams	&streams = mesh.Streams();
			// A refusal (a mesh not made of triangles) logs itself and changes nothing.
			if (seamAware && m_SmoothAcrossUVSeams)
			{
				// Normals are rebuilt before they are smoothed, otherwise the rebuild would undo
				// the smoothing. With m_RebuildNormals off, the smoothing works on the normals
				// already in the mesh, including any the effect wrote.
				if (m_RebuildNormals)
					MeshTangents::GenerateNormals(streams, false);
				MeshTangents::SmoothNormalsAcrossUVSeams(streams);
			}
			else if (m_RebuildNormals)
				MeshTangents::GenerateNormals(streams, true);
			// Comes after the normals because tangents are computed from normals and UVs; the
			// other order would leave them based on old normals.
			if (m_RebuildTangents)
				MeshTangents::GenerateTangents(streams);
			// Done whatever the options say, because the effect may have moved the positions and
			// left the stored surface, volume and bounds out of date.
			mesh.RecomputeSurfaceAndVolume();
			mesh.RebuildBounds();
		}
	}

	// With no effect this succeeds without a context, and DispatchBatches then does nothing, so
	// the source mesh goes on to the post-process unchanged. A generation still open is refused
	// until EndGeneration clears it.
	bool	CAssetGeneratorGeometry_Graph::BeginGeneration(CMessageStream &messages)
	{
		if (m_Context != nullptr)
			return false;
		if (m_Effect == nullptr)
			return true;
		return GraphGenerators::BeginContext(m_Context, this, messages, false);
	}

	bool	CAssetGeneratorGeometry_Graph::EndGeneration()
	{
		Mem::Delete(m_Context);
		m_Context = nullptr;
		return true;
	}

	// Runs the effect once for each batch of each level. The submesh index starts again at 0 on
	// every level, so a batch is identified by level and index together.
	void	CAssetGeneratorGeometry_Graph::DispatchBatches(const CResourceMesh &source)
	{
		if (m_Context == nullptr)
			return;
		for (u32 lod = 0; lod < source.SubMeshCount(); ++lod)
		{
			const TMemoryView<const PResourceMeshBatch>	batches = source.BatchesOfSubMesh(lod);
			for (u32 j = 0; j < batches.Count(); ++j)
			{
				// The mesh has to be set before ResetEffectInstance, because a newly created
				// instance reads its vertex count from m_Mesh before it starts. If no instance
				// results, DispatchBatch finds that through CanDispatch and does nothing.
				m_Context->m_Mesh = batches[j]->m_Mesh;
				m_Context->m_LODLevel = lod;
				m_Context->m_SubmeshID = j;
				// A cleared collection may have dropped the instance: a new one starts.
				m_Context->ResetEffectInstance();
				m_Context->DispatchBatch(lod, j);
			}
		}
	}

	// Returns false only when the generation cannot begin. A source mesh that could not be built
	// gives true with a null result, which Generate treats as a refusal only if an error was
	// reported.
	bool	CAssetGeneratorGeometry_Graph::GenerateMesh(PResourceMesh &out, CMessageStream &messages)
	{
		const PResourceMesh	source = _BuildSourceMesh(messages);
		if (source == nullptr)
		{
			out = nullptr;
			return true;
		}
		if (!BeginGeneration(messages))
			return false;
		// The dispatches wait for their updates unless m_OnDispatchDone is set, so the
		// post-process normally sees the final vertices.
		DispatchBatches(*source);
		_PostProcessMesh(*source);
		EndGeneration();
		if (out != source)
			out = source;
		return true;
	}

	// Estimates what GenerateMesh would produce without running the effect. A resource manager is
	// required even for procedural shapes, and its absence is the only way to get false.
	bool	CAssetGeneratorGeometry_Graph::GetMeshStats(CResourceManager *resources, SMeshGeneratorStats &stats)
	{
		stats = SMeshGeneratorStats();
		CResourceManager	*manager = _Resources(resources);
		if (manager == nullptr)
			return false;
		// These counts also stand for a mesh source with no path and for an asset that fails to
		// load or is empty.
		stats.m_BatchCount = 1;
		stats.m_LODCount = 1;
		if (m_Shape.m_SourceType == GeometrySource_Mesh)
		{
			if (m_SourceMeshPath.Empty())
				return true;
			TResourcePtr<CResourceMesh>	loaded = _LoadMeshAsset(*manager);
			if (loaded && !loaded->Empty())
			{
				stats.m_BatchCount = loaded->Batches().Count();
				stats.m_LODCount = loaded->SubMeshCount();
				for (const PResourceMeshBatch &batch : loaded->Batches())
				{
					// A batch without a mesh adds no vertices or triangles, but it is still
					// included in m_BatchCount above.
					if (batch == nullptr || batch->m_Mesh == nullptr)
						continue;
					stats.m_VertexCount += batch->m_Mesh->Streams().VertexCount();
					stats.m_TriangleCount += batch->m_Mesh->Streams().m_IStream.PrimitiveCount();
				}
			}
			loaded.Clear();
			return true;
		}
		u64	vertices = 0, indices = 0;
		// No message stream is passed, so counts that cannot be built are not reported here; the
		// vertex and triangle totals just keep their reset values.
		if (ProceduralMeshes::Check(m_Shape, nullptr) && ProceduralMeshes::Counts(m_Shape, vertices, indices))
		{
			stats.m_VertexCount = u32(vertices);
			// Three indices make one triangle, so 36 indices count as 12.
			stats.m_TriangleCount = u32(indices / 3);
		}
		return true;
	}
}
