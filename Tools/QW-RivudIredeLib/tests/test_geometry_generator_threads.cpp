// The graph geometry generator under several workers: a compiled effect's
// mesh with one and with eight workers, and the position store hook called
// by eight kernel workers at once, each on its own vertices.
#include "graph_generator_effects.h"
#include "baker_test_effects.h"
#include "generator_test_world.h"

#include "RivudIrede_AssetGeneratorGeometry_Graph.h"

#include "ge_revududuzu.h"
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
	// `count` workers in place of the default pool for the object's life.
	class CWorkerPoolScope
	{
	public:
		explicit CWorkerPoolScope(u32 count) : m_Previous(Scheduler::DefaultPool()), m_Workers(Mem::New<CWorkerThreadPool>())
		{
			m_Ok = m_Workers != nullptr && m_Workers->AddWorkers(count, nullptr, CThreadManager::Priority_Normal);
			if (m_Ok)
			{
				m_Workers->StartWorkers();
				Scheduler::SetDefaultPool(Threads::PAbstractPool(m_Workers.Get()));
			}
		}
		~CWorkerPoolScope()
		{
			if (m_Ok)
			{
				Scheduler::SetDefaultPool(m_Previous);
				m_Workers->StopWorkers();
			}
		}
		CWorkerThreadPool	&Pool() { return *m_Workers; }
		bool	m_Ok = false;

	private:
		Threads::PAbstractPool		m_Previous;
		TRefPtr<CWorkerThreadPool>	m_Workers;
	};

	// Stores vertices [first, first + count) at (index, 0, 0), once all jobs started.
	class CPositionStoreJob : public CAsynchronousJob
	{
	public:
		CPositionStoreJob(const CGeometryGeneratorScene &scene, u32 first, u32 count, std::atomic<u32> &started, std::atomic<u32> &done)
		:	m_Scene(scene), m_First(first), m_Count(count), m_Started(started), m_Done(done) {}

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override
		{
			m_Started.fetch_add(1);
			for (u32 spin = 0; m_Started.load() < 8 && spin < 2000000; ++spin)
				std::this_thread::yield();
			std::vector<u32>		ids(m_Count);
			std::vector<CFloat3>	values(m_Count);
			for (u32 j = 0; j < m_Count; ++j)
			{
				ids[j] = m_First + j;
				values[j] = CFloat3(float(m_First + j), 0.0f, 0.0f);
			}
			const u32	on = 1;
			m_Scene.InvokeStorePositions(TStridedMemoryView<const u32>(ids.data(), m_Count), TStridedMemoryView<const CFloat3>(values.data(), m_Count),
										 TStridedMemoryView<const u32>(&on, m_Count, 0));
			m_Done.fetch_add(1);
		}

	private:
		const CGeometryGeneratorScene	&m_Scene;
		u32					m_First;
		u32					m_Count;
		std::atomic<u32>	&m_Started;
		std::atomic<u32>	&m_Done;
	};

	class CGeometryLibrary
	{
	public:
		CGeometryLibrary() { m_Ok = CQWRevududuzu::Startup(CQWRevududuzuBase::Config()); }
		~CGeometryLibrary() { if (m_Ok) CQWRevududuzu::Shutdown(); }
		bool	m_Ok = false;
	};

	class GeometryGeneratorThreads : public testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Libraries.m_Ok && m_Geometry.m_Ok); }

		CEffectLibraries	m_Libraries;
		CGeometryLibrary	m_Geometry;
		CBakeWorld			m_World;
	};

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
		SCOPED_TRACE(workers);
		CWorkerPoolScope	pool(workers);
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
		EXPECT_EQ(VertexBytes(*mesh), VertexBytes(*plain));
	}
}

TEST_F(GeometryGeneratorThreads, EightWorkersStoreDistinctVertices)
{
	CWorkerPoolScope	pool(8);
	ASSERT_TRUE(pool.m_Ok);
	const PBaseObjectFile	file = m_World.Context().FindOrCreateFile(CString("Meshes/Bare.qwgo"));
	TRefPtr<CAssetGeneratorGeometry_Graph>	g = HBO::CContext::NewObject<CAssetGeneratorGeometry_Graph>(file.Get());
	ASSERT_NE(g, nullptr);
	CGeometryGraphSimulationCtx	context(g.Get());
	ASSERT_TRUE(context.SetupScene());
	SProceduralMeshDesc	d;
	d.m_SourceType = GeometrySource_Sphere;
	d.m_SubdivisionsTheta = 127;
	d.m_SubdivisionsPhi = 63;
	context.m_Mesh = ProceduralMeshes::BuildBatch(d)->m_Mesh;
	constexpr u32	kLanes = 1024;
	ASSERT_EQ(context.m_Mesh->Streams().VertexCount(), 8 * kLanes);
	std::atomic<u32>	started{ 0 }, done{ 0 };
	for (u32 w = 0; w < 8; ++w)
	{
		PAsynchronousJob	job(Mem::New<CPositionStoreJob>(*context.GeometryScene(), w * kLanes, kLanes, started, done));
		ASSERT_NE(job, nullptr);
		job->RemoveDependentRefAndSubmit(Threads::PAbstractPool(&pool.Pool()));
	}
	pool.Pool().WakeIfPending();
	const auto	deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (done.load() < 8 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_EQ(done.load(), 8u);
	const TStridedMemoryView<u8>	p = context.m_Mesh->Streams().BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
	for (u32 i = 0; i < p.Count(); ++i)
	{
		CFloat3	v;
		memcpy(&v, &p[i], sizeof(v));
		ASSERT_EQ(v, CFloat3(float(i), 0.0f, 0.0f)) << i;
	}
	EXPECT_TRUE(context.m_HasWritten);
}
