// The graph geometry generator under several workers: a compiled effect's
// mesh with one and with eight workers, and the position store hook called
// by eight kernel workers at once, each on its own vertices.
#include "graph_generator_effects.h"
#include "baker_test_effects.h"
#include "generator_test_world.h"
#include "generator_worker_jobs.h"

#include "RivudIrede_AssetGeneratorGeometry_Graph.h"

#include "hbo_context.h"
#include "kr_jobs.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace QwBakerTest;

namespace
{
	class GeometryGeneratorThreads : public testing::Test
	{
	protected:
		// A fatal failure in SetUp keeps the test body from running without its libraries.
		void	SetUp() override { ASSERT_TRUE(m_Libraries.m_Ok); }

		CEffectLibraries	m_Libraries;
		CBakeWorld			m_World;
	};

	// Copies the raw vertex buffer of the first batch only, which is enough for the one-batch
	// shapes compared here.
	std::vector<u8>	VertexBytes(const CResourceMesh &mesh)
	{
		const CMeshVStream	&vs = mesh.Batches()[0]->m_Mesh->Streams().m_VStream;
		return std::vector<u8>(vs.Data(), vs.Data() + vs.m_Descriptor.VertexSize());
	}
}

TEST_F(GeometryGeneratorThreads, CompiledEffectWithOneAndEightWorkers)
{
	const CAttributeList	attributes = { { "VertexCount", T::DataType_Int }, { "LodLevel", T::DataType_Int } };
	ASSERT_TRUE(WriteGraphGenerator<CAssetGeneratorGeometry_Graph>(Pack(m_World), "Meshes/Graph.qwgo", attributes));
	std::vector<u8>	reference;
	for (u32 workers : { 1u, 8u })
	{
		// Adds the number of workers to a failure message, which would otherwise not tell the two
		// turns apart.
		SCOPED_TRACE(workers);
		// The pool lives for one turn of the loop, so the eight workers start only after the
		// single one is gone.
		CScopedWorkers	pool(workers);
		ASSERT_TRUE(pool.m_Ok);
		CMessageStream	messages;
		const PBaseObjectFile	file = m_World.Context().LoadFileFromPath(CString("Meshes/Graph.qwgo"), true, nullptr, &messages);
		CAssetGeneratorGeometry_Graph	*g = FindGenerator<CAssetGeneratorGeometry_Graph>(file);
		ASSERT_NE(g, nullptr);
		g->m_Shape.m_SourceType = GeometrySource_Sphere;
		const PResourceMesh	mesh = g->Generate(messages);
		ASSERT_NE(mesh, nullptr) << testing::PrintToString(Messages(messages));
		// The same bytes as the shape built without any effect.
		SProceduralMeshDesc	d;
		d.m_SourceType = GeometrySource_Sphere;
		const PResourceMesh	plain = Mem::New<CResourceMesh>();
		ASSERT_NE(plain->AddBatch(ProceduralMeshes::BuildBatch(d), 0), kInvalidIndex);
		// Both turns compare with a mesh built directly from the same description, so one and
		// eight workers also agree with each other.
		EXPECT_EQ(VertexBytes(*mesh), VertexBytes(*plain));
	}
}

TEST_F(GeometryGeneratorThreads, EightWorkersStoreDistinctVertices)
{
	CScopedWorkers	pool(8);
	ASSERT_TRUE(pool.m_Ok);
	// This generator is created bare, without loading an effect: the test calls the store hook
	// itself.
	const PBaseObjectFile	file = m_World.Context().FindOrCreateFile(CString("Meshes/Bare.qwgo"));
	TRefPtr<CAssetGeneratorGeometry_Graph>	g = HBO::CContext::NewObject<CAssetGeneratorGeometry_Graph>(file.Get());
	ASSERT_NE(g, nullptr);
	CGeometryGraphSimulationCtx	context(g.Get());
	// The scene has to be set up before GeometryScene is used below.
	ASSERT_TRUE(context.SetupScene());
	SProceduralMeshDesc	d;
	d.m_SourceType = GeometrySource_Sphere;
	// A sphere has (theta + 1) * (phi + 1) vertices: 128 * 64 = 8192, exactly eight jobs of 1024
	// lanes. Change these numbers only together with kLanes.
	d.m_SubdivisionsTheta = 127;
	d.m_SubdivisionsPhi = 63;
	context.m_Mesh = ProceduralMeshes::BuildBatch(d)->m_Mesh;
	constexpr u32	kLanes = 1024;
	ASSERT_EQ(context.m_Mesh->Streams().VertexCount(), 8 * kLanes);
	// Each job stores its vertices at (index, 0, 0).
	const CGeometryGeneratorScene	&scene = *context.GeometryScene();
	// The lambda keeps a reference to the scene, so the context must outlive the jobs. A vertex's
	// value depends only on its index, which makes a lost or misplaced store recognisable.
	const FStoreLanes	store = [&scene](u32 first, u32 count)
	{
		StoreIndexedLanes<CFloat3>(first, count, [](u32 i) { return CFloat3(float(i), 0.0f, 0.0f); },
			[&scene](const auto &indices, const auto &values, const auto &flags) { scene.InvokeStorePositions(indices, values, flags); });
	};
	ASSERT_EQ(RunEightStoreJobs(pool, kLanes, store), 8u);
	// The view steps from vertex to vertex but its elements are bytes, hence the memcpy of a whole
	// position in the loop.
	const TStridedMemoryView<u8>	p = context.m_Mesh->Streams().BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
	for (u32 i = 0; i < p.Count(); ++i)
	{
		CFloat3	v;
		memcpy(&v, &p[i], sizeof(v));
		ASSERT_EQ(v, CFloat3(float(i), 0.0f, 0.0f)) << i;
	}
	// Several jobs may set this flag; after all of them it must read true.
	EXPECT_TRUE(context.m_HasWritten);
}
