// The graph generators under several workers: a compiled effect's texture
// with one and with eight workers, and the store hook called by eight kernel
// workers at once, each storing its own lanes.
#include "graph_generator_effects.h"
#include "baker_test_effects.h"
#include "generator_test_world.h"
#include "generator_worker_jobs.h"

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
	// The libraries are declared before the world, so they are built first and destroyed last.
	// SetUp ends a test at once when they are not ok.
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
		// The pool lives for one pass of the loop. The generator is fetched and configured again
		// under it, so the passes differ in the worker count alone.
		CScopedWorkers	pool(workers);
		ASSERT_TRUE(pool.m_Ok);
		CMessageStream	messages;
		const PBaseObjectFile	file = m_World.Context().LoadFileFromPath(CString("Textures/Graph.qwtx"), true, nullptr, &messages);
		CAssetGeneratorTexture_Graph	*g = FindGenerator<CAssetGeneratorTexture_Graph>(file);
		ASSERT_NE(g, nullptr);
		g->m_Format = CImage::Format_Fp32RGBA;
		g->m_Dimensions = CUint3(1024, 600, 1);		// two blocks per tile
		// Two tiles of 512 x 600 texels: 600 exceeds the block of 512, so a tile splits along y
		// into two dispatches of 300 rows, four dispatches in all.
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
	// No lane stores -1, so a texel that was skipped stays distinct from index 0, whose stored
	// value is 0.
	std::vector<CFloat4>	texels(8 * kLanes, CFloat4(-1.0f));
	context.SetOutput(texels.data(), u32(texels.size()), 0);
	// Each job stores its lanes of the texel indices with the index's value.
	const CTextureGeneratorScene	&scene = *context.TextureScene();
	const FStoreLanes	store = [&scene](u32 first, u32 count)
	{
		StoreIndexedLanes<CFloat4>(first, count, [](u32 i) { return CFloat4(float(i)); },
			[&scene](const auto &indices, const auto &values, const auto &flags) { scene.InvokeStoreTexels(indices, values, flags); });
	};
	// Eight jobs of 1024 lanes cover the 8192 texels. A lane lost or stored at the wrong index
	// shows as a texel that differs from its own index, and floats hold integers of this size
	// exactly, so plain equality works.
	ASSERT_EQ(RunEightStoreJobs(pool, kLanes, store), 8u);
	for (u32 i = 0; i < texels.size(); ++i)
		ASSERT_EQ(texels[i], CFloat4(float(i))) << i;
	EXPECT_TRUE(context.m_HasWritten);
}
