// The geometry generators: the base that generates nothing, the graph kind's
// default plane, its statistics, mesh assets copied level by level, the
// post-process per source type, the ten vertex hooks, and a compiled
// effect dispatched once per batch that leaves every mesh as it was.
#include "mesh_test_world.h"
#include "graph_generator_effects.h"
#include "baker_test_effects.h"

#include "RivudIrede_AssetGeneratorGeometry_Graph.h"

#include "ge_vertex_semantics.h"
#include "hbo_context.h"
#include "ps_effect_instance.h"
#include "ps_mediums.h"

#include <cstring>

using namespace QwBakerTest;

namespace
{
	typedef CAssetGeneratorGeometry_Graph	G;

	// Four batches in two levels: plane, cube and sphere, then a disk.
	void	WriteMeshAsset(IFileSystem &fileSystem, const std::string &physicalPath)
	{
		// The asserts here leave only this helper: after a failure the calling test carries on and
		// fails later on the absent asset.
		const PResourceMesh	asset = Mem::New<CResourceMesh>();
		const u32	types[4] = { GeometrySource_Plane, GeometrySource_Cube, GeometrySource_Sphere, GeometrySource_Disk };
		for (u32 i = 0; i < 4; ++i)
		{
			SProceduralMeshDesc	d;
			d.m_SourceType = types[i];
			PResourceMeshBatch	batch = ProceduralMeshes::BuildBatch(d);
			ASSERT_NE(batch, nullptr);
			// The numbered names let a test tell which batch ended up in which level: the disk is
			// "material3".
			batch->m_MaterialName = CString::Format("material%u", i);
			// The second argument is the level: batches 0 to 2 go to level 0 and the disk to level
			// 1.
			ASSERT_NE(asset->AddBatch(batch, i < 3 ? 0 : 1), kInvalidIndex);
		}
		WriteFile(physicalPath, "");
		CMessageStream	messages;
		ASSERT_TRUE(CResourceMesh::Save(*asset, &fileSystem, CString(physicalPath.c_str()), messages, SMeshStreamFormats(), PFilePack(), CCoordinateFrame::GlobalFrame()));
	}

	// The whole vertex buffer and the indices of every batch, in order.
	std::vector<std::vector<u8>>	Contents(const CResourceMesh &mesh)
	{
		// Each batch adds two entries, its vertex bytes and then its index bytes, so the asset of
		// four batches gives eight. Material names and levels are not part of the comparison.
		std::vector<std::vector<u8>>	out;
		for (const PResourceMeshBatch &b : mesh.Batches())
		{
			const SMeshStreams	&s = b->m_Mesh->Streams();
			const u8	*v = s.m_VStream.Data();
			const u8	*i = static_cast<const u8*>(s.m_IStream.RawData());
			out.emplace_back(v, v + s.m_VStream.m_Descriptor.VertexSize());
			// The count is widened before the multiplication so that the byte length is computed
			// in 64 bits.
			out.emplace_back(i, i + u64(s.m_IStream.Count()) * s.m_IStream.IndexSize());
		}
		return out;
	}

	class GeometryGenerators : public CMeshTest
	{
	protected:
		// Creates a generator and sets shape fields by short keys. A key that is not in the chain
		// below is ignored without a word, so a typing error leaves the default in place. With
		// inFile false the object gets neither context nor file, and so no resource manager of its
		// own.
		G	*New(std::initializer_list<std::pair<const char*, s32>> fields = {}, bool inFile = true)
		{
			PBaseObjectFile	file = inFile ? m_World.Context().FindOrCreateFile(CString("Meshes/g.qwgo")) : PBaseObjectFile();
			// The list holds the reference that keeps the object alive, which is why a raw pointer
			// can be returned. It stays valid when the vector grows, as only the references move.
			m_Objects.push_back(HBO::CContext::NewObjectFromHandler(G::m_Handler, inFile ? &m_World.Context() : nullptr, file.Get()));
			G	*g = HBO::Cast<G>(m_Objects.back().Get());
			for (const auto &f : fields)
			{
				const std::string	n(f.first);
				if (n == "SourceType") g->m_Shape.m_SourceType = u32(f.second);
				else if (n == "P") g->m_Shape.m_PlaneCount = f.second;
				else if (n == "W") g->m_Shape.m_SubdivisionsWidth = f.second;
				else if (n == "H") g->m_Shape.m_SubdivisionsHeight = f.second;
				else if (n == "T") g->m_Shape.m_SubdivisionsTheta = f.second;
				else if (n == "Q") g->m_Shape.m_SubdivisionsPhi = f.second;
				else if (n == "DiskUVMode") g->m_Shape.m_DiskUVMode = u32(f.second);
			}
			return g;
		}

		std::vector<PBaseObject>	m_Objects;
	};
}

TEST_F(GeometryGenerators, BaseAndDefaultPlane)
{
	// The base kind is created with neither context nor file.
	m_Objects.push_back(HBO::CContext::NewObjectFromHandler(CAssetGeneratorGeometry::m_Handler, nullptr, nullptr));
	CAssetGeneratorGeometry	*base = HBO::Cast<CAssetGeneratorGeometry>(m_Objects.back().Get());
	ASSERT_NE(base, nullptr);
	CMessageStream	messages;
	// Starts as true so that the check below proves the call cleared it.
	bool			refused = true;
	EXPECT_EQ(base->Generate(messages, &refused), nullptr);
	EXPECT_FALSE(refused);		// nothing to generate is no failure
	PResourceMesh	out;
	// The inner step reports false when there is nothing to generate, while Generate above does
	// not count that as a refusal.
	EXPECT_FALSE(base->GenerateMesh(out, messages));
	SMeshGeneratorStats	stats;
	// A stale value, so that the 0 expected below can only come from the call resetting the
	// statistics.
	stats.m_VertexCount = 9;
	EXPECT_TRUE(base->GetMeshStats(nullptr, stats));
	EXPECT_EQ(stats.m_VertexCount, 0u);

	// With no field set the generator makes a single quad: four vertices and two triangles.
	const PResourceMesh	mesh = New()->Generate(messages);
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(messages.Count(), 0u);
	ASSERT_EQ(mesh->SubMeshCount(), 1u);
	ASSERT_EQ(mesh->Batches().Count(), 1u);
	const CResourceMeshBatch	&batch = *mesh->Batches()[0];
	EXPECT_EQ(Text(batch.m_MaterialName.View()), "Unknown material");
	EXPECT_EQ(batch.m_Mesh->Streams().VertexCount(), 4u);
	EXPECT_EQ(batch.m_Mesh->Streams().m_IStream.PrimitiveCount(), 2u);
	for (const CFloat4 &c : Floats4(*batch.m_Mesh, VertexSemantic_Color))
		EXPECT_EQ(c, CFloat4(1, 1, 1, 1));
	// Creating a generator does not give it a simulation context; one exists only between
	// BeginGeneration and EndGeneration.
	EXPECT_EQ(New()->Context(), nullptr);
}

TEST_F(GeometryGenerators, MeshStats)
{
	WriteMeshAsset(m_World.FileSystem(), m_World.PackPath("Meshes/asset.ruvo"));
	G	*asset = New({ { "SourceType", GeometrySource_Mesh } });
	asset->m_SourceMeshPath = CString("Meshes/asset.ruvo");
	G	*missing = New({ { "SourceType", GeometrySource_Mesh } });
	missing->m_SourceMeshPath = CString("Meshes/missing.ruvo");
	// The numbers are batches, levels, triangles and vertices. A default sphere has 16 by 8
	// subdivisions: 2 * 16 * 8 = 256 triangles and 17 * 9 = 153 vertices, the seam column being
	// doubled. A flat disk with W 2 has a centre and two rings of 17, 35 vertices, and 16 + 32 =
	// 48 triangles. Three planes of 2 by 2 cells give 3 * 8 and 3 * 9. The asset's figures are
	// sums over its batches: 286 and 199.
	const struct { const char *m_Name; G *m_Generator; SMeshGeneratorStats m_Stats; }	kCases[] =
	{
		{ "sphere", New({ { "SourceType", GeometrySource_Sphere } }), { 1, 1, 256, 153 } },
		{ "cube", New({ { "SourceType", GeometrySource_Cube } }), { 1, 1, 12, 24 } },
		{ "polar disk", New({ { "SourceType", GeometrySource_Disk }, { "DiskUVMode", 1 } }), { 1, 1, 32, 34 } },
		{ "flat disk", New({ { "SourceType", GeometrySource_Disk }, { "W", 2 } }), { 1, 1, 48, 35 } },
		{ "3 planes", New({ { "P", 3 }, { "W", 2 }, { "H", 2 } }), { 1, 1, 24, 27 } },
		{ "refused", New({ { "P", 0 } }), { 1, 1, 0, 0 } },
		{ "flat disk W 0", New({ { "SourceType", GeometrySource_Disk }, { "W", 0 } }), { 1, 1, 0, 0 } },
		{ "unknown type", New({ { "SourceType", 9 } }), { 1, 1, 0, 0 } },
		{ "empty path", New({ { "SourceType", GeometrySource_Mesh } }), { 1, 1, 0, 0 } },
		{ "missing asset", missing, { 1, 1, 0, 0 } },
		{ "asset", asset, { 4, 2, 2 + 12 + 256 + 16, 4 + 24 + 153 + 18 } },
	};
	for (const auto &c : kCases)
	{
		SMeshGeneratorStats	stats;
		// Shapes that cannot be built and assets that cannot be loaded still return true: they
		// count as one batch and one level with no geometry.
		EXPECT_TRUE(c.m_Generator->GetMeshStats(nullptr, stats)) << c.m_Name;
		// Comparing the four numbers as vectors prints all of them when one differs.
		EXPECT_EQ(std::vector<u32>({ stats.m_BatchCount, stats.m_LODCount, stats.m_TriangleCount, stats.m_VertexCount }),
				  std::vector<u32>({ c.m_Stats.m_BatchCount, c.m_Stats.m_LODCount, c.m_Stats.m_TriangleCount, c.m_Stats.m_VertexCount })) << c.m_Name;
	}
	// No resource manager: no statistics.
	SMeshGeneratorStats	stats;
	// An object without a file has no context to take a resource manager from, so a null argument
	// leaves it with none. The next line passes one explicitly, and the same kind of object then
	// succeeds.
	EXPECT_FALSE(New({}, false)->GetMeshStats(nullptr, stats));
	EXPECT_TRUE(New({}, false)->GetMeshStats(m_World.Context().ResourceManager(), stats));
}

TEST_F(GeometryGenerators, SourceMeshes)
{
	WriteMeshAsset(m_World.FileSystem(), m_World.PackPath("Meshes/asset.ruvo"));
	G	*asset = New({ { "SourceType", GeometrySource_Mesh } });
	asset->m_SourceMeshPath = CString("Meshes/asset.ruvo");
	CMessageStream	messages;
	PResourceMesh	out;
	ASSERT_TRUE(asset->GenerateMesh(out, messages));
	ASSERT_NE(out, nullptr);
	// The levels of the source survive the copy: plane, cube and sphere in the first, the disk
	// alone in the second.
	ASSERT_EQ(out->SubMeshCount(), 2u);
	ASSERT_EQ(out->BatchesOfSubMesh(0).Count(), 3u);
	ASSERT_EQ(out->BatchesOfSubMesh(1).Count(), 1u);
	EXPECT_EQ(Text(out->BatchesOfSubMesh(1)[0]->m_MaterialName.View()), "material3");
	// Index 2 in the first level is the sphere, with its 153 vertices, so the order of the batches
	// is kept too.
	EXPECT_EQ(out->BatchesOfSubMesh(0)[2]->m_Mesh->Streams().VertexCount(), 153u);
	// A copy: the loaded resource keeps its own meshes.
	CMessageStream	again;
	const PResourceMesh	second = asset->Generate(again);
	ASSERT_NE(second, nullptr);
	// Two results must not share a mesh object, or changing one would change the other; the next
	// line checks that their bytes are equal all the same.
	EXPECT_NE(second->Batches()[0]->m_Mesh.Get(), out->Batches()[0]->m_Mesh.Get());
	EXPECT_EQ(Contents(*second), Contents(*out));

	// Empty or unloadable paths give an empty mesh, no manager none at all;
	// refused counts say why, and give nothing.
	G	*empty = New({ { "SourceType", GeometrySource_Mesh } });
	G	*missing = New({ { "SourceType", GeometrySource_Mesh } });
	missing->m_SourceMeshPath = CString("Meshes/missing.ruvo");
	G	*orphan = New({ { "SourceType", GeometrySource_Mesh } }, false);
	orphan->m_SourceMeshPath = CString("Meshes/asset.ruvo");
	// m_Mesh tells whether a mesh is expected back. An empty or missing path gives an empty mesh
	// and no message, whereas a refused shape gives null and an error. The orphan has a valid path
	// but no manager to load it with, and stays silent.
	const struct { G *m_Generator; bool m_Mesh; std::vector<std::string> m_Messages; }	kCases[] =
	{
		{ empty, true, {} },
		{ missing, true, {} },
		{ orphan, false, {} },
		{ New({ { "SourceType", GeometrySource_Sphere }, { "Q", 1 } }), false, { "E:Invalid procedural mesh: SubdivisionsPhi is 1, at least 2 is needed" } },
		{ New({ { "SourceType", 9 } }), false, { "E:Out of memory" } },
	};
	for (const auto &c : kCases)
	{
		CMessageStream	m;
		// The result starts out non-null, so a null afterwards shows that the call cleared it
		// rather than left it alone.
		PResourceMesh	result = Mem::New<CResourceMesh>();
		// The return value is true for each of these cases, the refused shapes included: a caller
		// has to look at the mesh and the messages to learn that nothing was built.
		EXPECT_TRUE(c.m_Generator->GenerateMesh(result, m));
		EXPECT_EQ(result != nullptr, c.m_Mesh);
		if (result != nullptr)
		{
			EXPECT_TRUE(result->Empty());
		}
		EXPECT_EQ(Messages(m), c.m_Messages);
	}
}

TEST_F(GeometryGenerators, PostProcessPerSourceType)
{
	// Seam vertices of a sphere (columns 0 and T of a ring) share one normal
	// only when smoothed; a plane and a flat disk ignore the smoothing.
	const auto	normals = [&](u32 type, bool rebuild, bool smooth, u32 uvMode = DiskUV_Flat)
	{
		// A new generator for each call, so the switches of one combination do not leak into the
		// next.
		G	*g = New({ { "SourceType", s32(type) }, { "DiskUVMode", s32(uvMode) } });
		g->m_RebuildNormals = rebuild;
		g->m_SmoothAcrossUVSeams = smooth;
		CMessageStream	messages;
		const PResourceMesh	mesh = g->Generate(messages);
		// A failed generation comes back as an empty list, which the size check below catches
		// before an index is used.
		return mesh != nullptr ? Floats3(*mesh->Batches()[0]->m_Mesh, VertexSemantic_Normal) : std::vector<CFloat3>();
	};
	const std::vector<CFloat3>	rebuilt = normals(GeometrySource_Sphere, true, false), smoothed = normals(GeometrySource_Sphere, true, true);
	ASSERT_EQ(rebuilt.size(), 153u);
	// A ring has 17 vertices, 16 segments plus the doubled seam column. Ring 4 of rings 0 to 8 is
	// the middle one: vertices 68 and 84 lie at the same place, with different UVs.
	const u32	seamA = 4 * 17, seamB = 4 * 17 + 16;
	// Each seam vertex sees only the faces on its own side, so the rebuilt normals differ until
	// they are merged.
	EXPECT_FALSE(rebuilt[seamA].Equals(rebuilt[seamB], 1e-4f));
	EXPECT_TRUE(smoothed[seamA].Equals(smoothed[seamB], 1e-6f));
	// The merged normal must be of unit length again, not a plain sum or average.
	EXPECT_NEAR(smoothed[seamA].Length(), 1.0f, 1e-5f);
	for (u32 type : { u32(GeometrySource_Plane), u32(GeometrySource_Disk) })
	{
		// The comparison is exact: for these two shapes the smoothing switch must not change a
		// single bit.
		EXPECT_EQ(normals(type, true, true), normals(type, true, false)) << type;
		for (const CFloat3 &n : normals(type, true, false))
			EXPECT_NEAR(n.Length(), 1.0f, 1e-5f) << type;
	}
	// A polar disk is seam-aware: its 17 centre vertices end with one normal.
	const std::vector<CFloat3>	polar = normals(GeometrySource_Disk, false, true, DiskUV_Polar);
	// Vertices 0 to 16 are the centre, one per column, and each is compared with the first.
	// RebuildNormals is off for this disk.
	for (u32 v = 1; v < 17; ++v)
		EXPECT_TRUE(polar[v].Equals(polar[0], 1e-6f)) << v;
	// Without RebuildNormals the built normals stay.
	EXPECT_EQ(normals(GeometrySource_Cube, false, false), Floats3(*ProceduralMeshes::BuildBatch([] { SProceduralMeshDesc d; d.m_SourceType = GeometrySource_Cube; return d; }())->m_Mesh, VertexSemantic_Normal));

	// Tangents rebuilt from the UVs of a plane: along +x.
	G	*plane = New();
	plane->m_RebuildTangents = true;
	CMessageStream	messages;
	const PResourceMesh	mesh = plane->Generate(messages);
	ASSERT_NE(mesh, nullptr);
	// Only the direction is checked; the fourth component is left out of the comparison.
	for (const CFloat4 &t : Floats4(*mesh->Batches()[0]->m_Mesh, VertexSemantic_Tangent))
		EXPECT_TRUE(t.xyz().Equals(CFloat3(1, 0, 0), 1e-6f));
}

TEST_F(GeometryGenerators, VertexHooks)
{
	G	*g = New();
	CGeometryGraphSimulationCtx	context(g);
	// The hooks are reached through the scene, so it has to be set up before GeometryScene is
	// called.
	ASSERT_TRUE(context.SetupScene());
	CGeometryGeneratorScene	*scene = context.GeometryScene();
	EXPECT_EQ(scene->SceneTag(), 0x4F474B42u);
	typedef TStridedMemoryView<const u32>	CIds;

	// A plane with extra sets: UV 3 and colour 2; a quad whose tangents are half floats.
	SProceduralMeshDesc	d;
	const PMeshNew	plane = ProceduralMeshes::BuildBatch(d)->m_Mesh;
	// A stream code holds the semantic above the low eight bits and the format in them. The
	// vertices of an added stream read as zero, which the fetches below rely on.
	ASSERT_TRUE(plane->Streams().m_VStream.AddStream((VertexSemantics::UvStreamName(3) << 8) | SVertexDeclaration::Format_F32x2));
	ASSERT_TRUE(plane->Streams().m_VStream.AddStream((VertexSemantics::ColorStreamName(2) << 8) | SVertexDeclaration::Format_F32x4));
	const PMeshNew	quad = QuadMesh();
	ASSERT_TRUE(quad->Streams().m_VStream.AddStream((VertexSemantic_Tangent << 8) | SVertexDeclaration::Format_F16x4));
	// Copies taken before any store, so they serve as the original values for the rest of the
	// test.
	const std::vector<CFloat3>	p = Floats3(*plane, VertexSemantic_Position);
	const std::vector<CFloat2>	uv = Floats2(*plane, VertexSemantic_Texcoord);

	// Fetches: ids clamped to the last vertex; channels 1 to 9 their set, others set 0.
	context.m_Mesh = plane;
	// The plane has vertices 0 to 3, so both 9 and the largest u32 end at vertex 3.
	const u32	ids[3] = { 0, 9, 0xFFFFFFFFu };
	// The value -7 occurs nowhere in the meshes, so an output the hook leaves alone is
	// recognisable.
	CFloat3		got3[3] = { CFloat3(-7), CFloat3(-7), CFloat3(-7) };
	scene->InvokeFetchPositions(TStridedMemoryView<CFloat3>(got3, 3), CIds(ids, 3));
	EXPECT_EQ(std::vector<CFloat3>(got3, got3 + 3), (std::vector<CFloat3>{ p[0], p[3], p[3] }));
	// Channel 10 lies outside 1 to 9 and falls back to set 0, like channel 0. Channel 3 is the
	// added set, still zero. Channel 5 names a set the mesh lacks, so the output keeps its -7.
	const struct { u32 m_Channel; CFloat2 m_Expected; }	kUVs[] = { { 0, uv[1] }, { 10, uv[1] }, { 3, CFloat2(0) }, { 5, CFloat2(-7) } };
	for (const auto &c : kUVs)
	{
		CFloat2	got(-7);
		const u32	one = 1;
		scene->InvokeFetchUVs(TStridedMemoryView<CFloat2>(&got, 1), CIds(&one, 1), c.m_Channel);
		EXPECT_EQ(got, c.m_Expected) << c.m_Channel;
	}
	CFloat4	colour(-7);
	// Channel 2 is the added colour set, still zero; channel 0 below is the plane's own white.
	scene->InvokeFetchColors(TStridedMemoryView<CFloat4>(&colour, 1), CIds(ids, 1), 2);
	EXPECT_EQ(colour, CFloat4(0));
	scene->InvokeFetchColors(TStridedMemoryView<CFloat4>(&colour, 1), CIds(ids, 1), 0);
	EXPECT_EQ(colour, CFloat4(1));
	scene->InvokeFetchPositions(TStridedMemoryView<CFloat3>(got3, 2), CIds(ids, 3));		// unequal counts
	EXPECT_EQ(got3[1], p[3]);
	// Fetches alone must not mark the mesh as written.
	EXPECT_FALSE(context.m_HasWritten);

	// Stores: lane flags, clamping, channels; formats that do not match write nothing.
	const CFloat3	a(1, 2, 3), b(4, 5, 6);
	const CFloat3	values[2] = { a, b };
	// The first id is clamped to vertex 3 and the second is vertex 1, so a lane that stores puts a
	// into vertex 3 or b into vertex 1.
	const u32		twoIds[2] = { 0xFFFFFFFFu, 1 }, perLane[2] = { 0, 3 }, zero = 0, five = 5;
	// A view of two lanes with a stride of 0 reads the same flag for both. With flags 0 and 3 only
	// the second lane stores, so b lands in vertex 1 and vertex 3 keeps p[3]. With the shared 5
	// both lanes store. In the last case there are two ids but one value, and the whole call is
	// dropped.
	const struct { const char *m_Name; TStridedMemoryView<const u32> m_Flags; u32 m_Values; std::vector<CFloat3> m_Expected; }	kStores[] =
	{
		{ "per lane", TStridedMemoryView<const u32>(perLane, 2), 2, { p[0], b, p[2], p[3] } },
		{ "one zero flag", TStridedMemoryView<const u32>(&zero, 2, 0), 2, { p[0], p[1], p[2], p[3] } },
		{ "one flag for all", TStridedMemoryView<const u32>(&five, 2, 0), 2, { p[0], b, p[2], a } },
		{ "unequal counts", TStridedMemoryView<const u32>(&five, 2, 0), 1, { p[0], p[1], p[2], p[3] } },
	};
	for (const auto &c : kStores)
	{
		// A fresh mesh and context for each case, so a store from an earlier one cannot satisfy a
		// later check.
		const PMeshNew	fresh = ProceduralMeshes::BuildBatch(d)->m_Mesh;
		CGeometryGraphSimulationCtx	local(g);
		ASSERT_TRUE(local.SetupScene());
		local.m_Mesh = fresh;
		local.GeometryScene()->InvokeStorePositions(CIds(twoIds, 2), TStridedMemoryView<const CFloat3>(values, c.m_Values), c.m_Flags);
		EXPECT_EQ(Floats3(*fresh, VertexSemantic_Position), c.m_Expected) << c.m_Name;
		// The flag records an accepted call, not a changed vertex: it is set even when the single
		// zero flag switches every lane off. Only the call with unequal counts leaves it false.
		EXPECT_EQ(local.m_HasWritten, c.m_Values == 2) << c.m_Name;
	}
	const CFloat2	uvValue(0.25f, 0.75f);
	const u32		first = 0;
	// Channel 3 reaches the third extra set alone; the two checks below show the value there and
	// set 0 unchanged.
	scene->InvokeStoreUVs(CIds(&first, 1), TStridedMemoryView<const CFloat2>(&uvValue, 1), 3, TStridedMemoryView<const u32>(&five, 1));
	EXPECT_EQ(Floats2(*plane, VertexSemantics::UvStreamName(3))[0], uvValue);
	EXPECT_EQ(Floats2(*plane, VertexSemantic_Texcoord)[0], uv[0]);
	const CFloat4	tangent(0, 0, 1, 1);
	// For stores, too, a channel past 9 falls back to set 0. The tangent serves here simply as a
	// colour that differs from white.
	scene->InvokeStoreColors(CIds(&first, 1), TStridedMemoryView<const CFloat4>(&tangent, 1), 12, TStridedMemoryView<const u32>(&five, 1));
	EXPECT_EQ(Floats4(*plane, VertexSemantic_Color)[0], tangent);
	EXPECT_TRUE(context.m_HasWritten);

	// A half-float tangent stream is not touched, though the store counts as a write.
	context.m_Mesh = quad;
	// The stores above have set the flag, so it is cleared to show that the next store sets it
	// again.
	context.m_HasWritten = false;
	const std::vector<u32>	codes = StreamCodes(*quad);
	scene->InvokeStoreTangents(CIds(&first, 1), TStridedMemoryView<const CFloat4>(&tangent, 1), TStridedMemoryView<const u32>(&five, 1));
	CFloat4	fetched(-7);
	scene->InvokeFetchTangents(TStridedMemoryView<CFloat4>(&fetched, 1), CIds(&first, 1));
	scene->InvokeFetchNormals(TStridedMemoryView<CFloat3>(got3, 1), CIds(&first, 1));
	// The hooks work on 32-bit floats and do not convert, so the fetch from the half-float stream
	// leaves the -7 in place.
	EXPECT_EQ(fetched, CFloat4(-7));
	// The normal fetch writes nothing either: the slot still holds the position fetched near the
	// start of the test.
	EXPECT_EQ(got3[0], p[0]);
	EXPECT_TRUE(context.m_HasWritten);
	// No mesh: no write, no flag.
	context.m_Mesh = nullptr;
	context.m_HasWritten = false;
	scene->InvokeStoreNormals(CIds(&first, 1), TStridedMemoryView<const CFloat3>(&a, 1), TStridedMemoryView<const u32>(&five, 1));
	EXPECT_FALSE(context.m_HasWritten);
	// An unbound scene does nothing.
	CGeometryGeneratorScene	unbound;
	// This scene was never attached to a context, so its callbacks are unset and the call has to
	// return without using them.
	unbound.InvokeStorePositions(CIds(&first, 1), TStridedMemoryView<const CFloat3>(&a, 1), TStridedMemoryView<const u32>(&five, 1));
	EXPECT_FALSE(unbound.m_StorePositionsCallback.IsSet());
}

//----------------------------------------------------------------------------

namespace
{
	struct SBatchDispatch
	{
		// The -1 stays when an attribute cannot be read, which keeps a failed read apart from a
		// real level or submesh 0.
		s32		m_Lod = -1, m_Submesh = -1, m_Vertices = -1;
		bool	operator==(const SBatchDispatch &o) const { return m_Lod == o.m_Lod && m_Submesh == o.m_Submesh && m_Vertices == o.m_Vertices; }
	};

	class GeometryGraph : public testing::Test
	{
	protected:
		// The order matters: the mesh handler is registered before a mesh is loaded through the
		// manager, and the effect file is written before it is loaded. A null effect stops here,
		// since the tests dereference it.
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			m_Meshes = std::make_unique<CResourceHandlerMesh>(&m_World.FileSystem());
			ASSERT_TRUE(m_Meshes->Setup());
			ASSERT_TRUE(m_World.Context().ResourceManager()->Mapper().RegisterHandler<CResourceMesh>(m_Meshes.get()));
			// Record looks the attributes up under these same names, so they have to change
			// together.
			const CAttributeList	attributes = { { "LodLevel", T::DataType_Int }, { "SubmeshID", T::DataType_Int }, { "VertexCount", T::DataType_Int } };
			ASSERT_TRUE(WriteGraphGenerator<G>(Pack(m_World), "Meshes/Graph.qwgo", attributes));
			CMessageStream	messages;
			m_File = m_World.Context().LoadFileFromPath(CString("Meshes/Graph.qwgo"), true, nullptr, &messages);
			m_Generator = FindGenerator<G>(m_File);
			ASSERT_NE(m_Generator, nullptr);
			ASSERT_NE(m_Generator->m_Effect, nullptr);
		}
		// This runs even when SetUp failed half way, hence the null check. The manager was given a
		// raw pointer to the handler, so it is unregistered here, before the unique_ptr destroys
		// it.
		void	TearDown() override
		{
			m_File = nullptr;
			if (m_Meshes != nullptr)
				m_World.Context().ResourceManager()->Mapper().UnregisterHandler<CResourceMesh>(m_Meshes.get());
		}

		// Called back after a dispatch, with the test's vector passed as the untyped object. It
		// reads what the effect was given for that batch and appends one record.
		static void	Record(void *object, CGraphSimulationCtx *context)
		{
			// Waits without a time limit for the running update, so that the attributes are not
			// read while it is still at work.
			context->MediumCollection()->UpdateFence(CEvent::Infinite);
			CParticleEffectInstance	*instance = context->EffectInstance();
			// The raw read is given room for four components, though these attributes use only the
			// first.
			s32				v[4] = {};
			SBatchDispatch	r;
			if (instance->GetRawAttribute(instance->FindAttributeId(CString("LodLevel")), GraphGenerators::Type_Int, v, false))
				r.m_Lod = v[0];
			if (instance->GetRawAttribute(instance->FindAttributeId(CString("SubmeshID")), GraphGenerators::Type_Int, v, false))
				r.m_Submesh = v[0];
			if (instance->GetRawAttribute(instance->FindAttributeId(CString("VertexCount")), GraphGenerators::Type_Int, v, false))
				r.m_Vertices = v[0];
			static_cast<std::vector<SBatchDispatch>*>(object)->push_back(r);
		}

		CEffectLibraries		m_Libraries;
		CBakeWorld				m_World;
		std::unique_ptr<CResourceHandlerMesh>	m_Meshes;
		PBaseObjectFile			m_File;
		// Not an owner: the generator is looked up in m_File and is used only while that file is
		// held.
		G						*m_Generator = nullptr;
	};
}

TEST_F(GeometryGraph, OneDispatchPerBatchLeavingTheMesh)
{
	WriteMeshAsset(m_World.FileSystem(), m_World.PackPath("Meshes/asset.ruvo"));
	m_Generator->m_Shape.m_SourceType = GeometrySource_Mesh;
	m_Generator->m_SourceMeshPath = CString("Meshes/asset.ruvo");
	// An arbitrary value that is checked on the effect instance further down.
	m_Generator->m_Seed = 5;
	CMessageStream	messages;
	ASSERT_TRUE(m_Generator->BeginGeneration(messages)) << testing::PrintToString(Messages(messages));
	// Only one generation may be under way; the second call fails and leaves the first context in
	// place.
	EXPECT_FALSE(m_Generator->BeginGeneration(messages));
	ASSERT_NE(m_Generator->Context(), nullptr);
	std::vector<SBatchDispatch>	records;
	// The context exists only after BeginGeneration, so the callback is set here. It keeps a plain
	// pointer to records, which therefore has to outlive the generation.
	m_Generator->Context()->m_OnDispatchDone = CGraphSimulationCtx::FDispatchDone::Make(&records, &Record);
	// A generation while a context is there fails at once.
	CMessageStream	unused;
	PResourceMesh	source;
	EXPECT_FALSE(m_Generator->GenerateMesh(source, unused));
	EXPECT_EQ(source, nullptr);
	// The batches of the asset itself, dispatched level by level.
	TResourcePtr<CResourceMesh>	asset = m_World.Context().ResourceManager()->Load<CResourceMesh>(CString("Meshes/asset.ruvo"), false, SResourceLoadControl(), unused);
	ASSERT_TRUE(asset);
	// The loaded asset is passed in directly, without a copy made by GenerateMesh, to see the
	// dispatches alone.
	m_Generator->DispatchBatches(*asset.Get());
	// Each record is level, submesh, vertices. The submesh number restarts with each level, so the
	// disk is submesh 0 of level 1, not submesh 3.
	EXPECT_EQ(records, (std::vector<SBatchDispatch>{ { 0, 0, 4 }, { 0, 1, 24 }, { 0, 2, 153 }, { 1, 0, 18 } }));
	EXPECT_EQ(m_Generator->Context()->EffectInstance()->m_Seed, 5u);
	// Ending the generation drops the context, which frees the generator for the full run below.
	EXPECT_TRUE(m_Generator->EndGeneration());
	EXPECT_EQ(m_Generator->Context(), nullptr);
	asset.Clear();

	// The whole generation equals the one without an effect.
	CMessageStream	withEffect, without;
	const PResourceMesh	a = m_Generator->Generate(withEffect);
	ASSERT_NE(a, nullptr);
	EXPECT_FALSE(withEffect.HasErrors());
	// This reference keeps the effect alive while the generator's own is cleared; it is put back
	// at the end.
	const PParticleEffect	effect = m_Generator->m_Effect.Get();
	m_Generator->m_Effect = nullptr;
	const PResourceMesh	b = m_Generator->Generate(without);
	ASSERT_NE(b, nullptr);
	// An effect that only reads its attributes must leave the vertex and index bytes of all
	// batches unchanged.
	EXPECT_EQ(Contents(*a), Contents(*b));
	m_Generator->m_Effect = effect.Get();
}

TEST_F(GeometryGraph, FailedCompileReportsEveryTime)
{
	// A generation under way refuses another, without a word of its own.
	CMessageStream	begin;
	ASSERT_TRUE(m_Generator->BeginGeneration(begin));
	CMessageStream	busy;
	// Starts as false so that the refusal has to be reported by the call itself.
	bool			refused = false;
	EXPECT_EQ(m_Generator->Generate(busy, &refused), nullptr);
	EXPECT_TRUE(refused);
	EXPECT_EQ(busy.Count(), 0u);
	// Without this the attempts below would be refused for being busy and never reach the compile.
	EXPECT_TRUE(m_Generator->EndGeneration());

	// Without its layer graph the effect cannot build.
	m_Generator->m_Effect->m_LayerGraph = nullptr;
	// The second attempt shows that a failure is not remembered as done: the effect is compiled
	// again and the same single message comes back.
	for (u32 attempt = 0; attempt < 2; ++attempt)
	{
		CMessageStream	messages;
		PResourceMesh	out;
		EXPECT_FALSE(m_Generator->GenerateMesh(out, messages));
		EXPECT_EQ(out, nullptr);
		EXPECT_EQ(Messages(messages), std::vector<std::string>{ "E:failed compiling texture generator" }) << attempt;
		// A failed start must not leave a context behind, or the next attempt would be turned away
		// as busy without a message.
		EXPECT_EQ(m_Generator->Context(), nullptr);
		CMessageStream	road;
		// Cleared again on each turn, because the previous call left it true.
		refused = false;
		EXPECT_EQ(m_Generator->Generate(road, &refused), nullptr);
		EXPECT_TRUE(refused);
		// Unlike the busy case above, this refusal comes with an error, which is how a caller can
		// tell the two apart.
		EXPECT_TRUE(road.HasErrors());
	}
}
