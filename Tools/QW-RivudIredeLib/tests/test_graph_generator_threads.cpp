// The graph generators under several workers: a compiled effect's texture
// with one and with eight workers, and the store hook called by eight kernel
// workers at once, each storing its own lanes.
#include "graph_generator_effects.h"
#include "baker_test_effects.h"
#include "generator_test_world.h"

#include "RivudIrede_AssetGeneratorTexture_Graph.h"

#include "hbo_context.h"
#include "kr_jobs.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace QwBakerTest;

namespace
{
	// The default pool replaced by `count` workers for the object's life.
	class CScopedWorkers
	{
	public:
		explicit CScopedWorkers(u32 count)
		:	m_Previous(Scheduler::DefaultPool())
		,	m_Workers(Mem::New<CWorkerThreadPool>())
		{
			m_Ok = m_Workers != nullptr && m_Workers->AddWorkers(count, nullptr, CThreadManager::Priority_Normal);
			if (!m_Ok)
				return;
			m_Workers->StartWorkers();
			Scheduler::SetDefaultPool(Threads::PAbstractPool(m_Workers.Get()));
		}
		~CScopedWorkers()
		{
			if (!m_Ok)
				return;
			Scheduler::SetDefaultPool(m_Previous);
			m_Workers->StopWorkers();
		}
		CWorkerThreadPool	&Pool() { return *m_Workers; }
		bool	m_Ok = false;

	private:
		Threads::PAbstractPool		m_Previous;
		TRefPtr<CWorkerThreadPool>	m_Workers;
	};

	// Stores lanes [first, first + count) of every texel index with the
	// value of its index, once all jobs have started.
	class CStoreJob : public CAsynchronousJob
	{
	public:
		CStoreJob(const CTextureGeneratorScene &scene, u32 first, u32 count, std::atomic<u32> &started, std::atomic<u32> &done)
		:	m_Scene(scene), m_First(first), m_Count(count), m_Started(started), m_Done(done) {}

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override
		{
			m_Started.fetch_add(1);
			// Together, as far as the pool lets them (never forever).
			for (u32 spin = 0; m_Started.load() < 8 && spin < 2000000; ++spin)
				std::this_thread::yield();
			std::vector<u32>		indices(m_Count);
			std::vector<CFloat4>	values(m_Count);
			for (u32 j = 0; j < m_Count; ++j)
			{
				indices[j] = m_First + j;
				values[j] = CFloat4(float(m_First + j));
			}
			const u32	on = 1;
			m_Scene.InvokeStoreTexels(TStridedMemoryView<const u32>(indices.data(), m_Count), TStridedMemoryView<const CFloat4>(values.data(), m_Count),
									  TStridedMemoryView<const u32>(&on, m_Count, 0));
			m_Done.fetch_add(1);
		}

	private:
		const CTextureGeneratorScene	&m_Scene;
		u32					m_First;
		u32					m_Count;
		std::atomic<u32>	&m_Started;
		std::atomic<u32>	&m_Done;
	};

	class GraphGeneratorThreads : public testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Libraries.m_Ok); }

		CEffectLibraries	m_Libraries;
		CBakeWorld			m_World;
	};
}

TEST_F(GraphGeneratorThreads, BackgroundWithOneAndEightWorkers)
{
	const CAttributeList	attributes = { { "TileBaseCoord", T::DataType_Int3 }, { "FrameID", T::DataType_Int } };
	ASSERT_TRUE(WriteGraphGenerator<CAssetGeneratorTexture_Graph>(Pack(m_World), "Textures/Graph.qwtx", attributes));
	for (u32 workers : { 1u, 8u })
	{
		SCOPED_TRACE(workers);
		CScopedWorkers	pool(workers);
		ASSERT_TRUE(pool.m_Ok);
		CMessageStream	messages;
		const PBaseObjectFile	file = m_World.Context().LoadFileFromPath(CString("Textures/Graph.qwtx"), true, nullptr, &messages);
		CAssetGeneratorTexture_Graph	*g = FindGenerator<CAssetGeneratorTexture_Graph>(file);
		ASSERT_NE(g, nullptr);
		g->m_Format = CImage::Format_Fp32RGBA;
		g->m_Dimensions = CUint3(1024, 600, 1);		// two blocks per tile
		g->m_Tiles = CInt3(2, 1, 1);
		g->m_BackgroundColor = CFloat4(0.5f, 0.25f, 0.125f, 1.0f);
		const PImage	image = g->Generate(messages, nullptr);
		ASSERT_NE(image, nullptr) << testing::PrintToString(Messages(messages));
		for (const CFloat4 &t : Texels(Face(*image)))
			ASSERT_EQ(t, g->m_BackgroundColor);
	}
}

TEST_F(GraphGeneratorThreads, EightWorkersStoreDistinctLanes)
{
	CScopedWorkers	pool(8);
	ASSERT_TRUE(pool.m_Ok);
	const PBaseObjectFile	file = m_World.Context().FindOrCreateFile(CString("Textures/Bare.qwtx"));
	TRefPtr<CAssetGeneratorTexture_Graph>	g = HBO::CContext::NewObject<CAssetGeneratorTexture_Graph>(file.Get());
	ASSERT_NE(g, nullptr);
	CTextureGraphSimulationCtx	context(g.Get());
	ASSERT_TRUE(context.SetupScene());
	constexpr u32	kLanes = 1024;
	std::vector<CFloat4>	texels(8 * kLanes, CFloat4(-1.0f));
	context.SetOutput(texels.data(), u32(texels.size()), 0);
	std::atomic<u32>	started{ 0 }, done{ 0 };
	for (u32 w = 0; w < 8; ++w)
	{
		PAsynchronousJob	job(Mem::New<CStoreJob>(*context.TextureScene(), w * kLanes, kLanes, started, done));
		ASSERT_NE(job, nullptr);
		job->RemoveDependentRefAndSubmit(Threads::PAbstractPool(&pool.Pool()));
	}
	pool.Pool().WakeIfPending();
	const auto	deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (done.load() < 8 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_EQ(done.load(), 8u);
	for (u32 i = 0; i < texels.size(); ++i)
		ASSERT_EQ(texels[i], CFloat4(float(i))) << i;
	EXPECT_TRUE(context.m_HasWritten);
}
