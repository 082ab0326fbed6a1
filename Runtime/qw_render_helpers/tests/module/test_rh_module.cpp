// The render-helpers module: its boot messages and phases, the task pools'
// pre-warm, failures, restarts, the profiler category, and a shutdown that
// waits for a task still held.
#include "rh_module_test.h"

#include "kr_profiler.h"
#include "kr_profiler_scope.h"
#include "kr_static_config.h"
#include "containers_failing_alloc.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	bool	HasText(const std::vector<std::string> &texts, const std::string &needle, const std::string &also = std::string())
	{
		return std::any_of(texts.begin(), texts.end(), [&](const std::string &t) { return t.find(needle) != std::string::npos && t.find(also) != std::string::npos; });
	}

	// The kernel rebooted with a verbose boot for one test, its boot lines
	// captured; the test environment's kernel comes back afterwards.
	class RenderHelpersBoot : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			Kernel::Shutdown();
			s_Capture = Mem::New<QwTest::CCaptureListener>();
			CQWKernelBase::Config	config = QwTest::KernelConfig();
			config.m_VerboseBoot = true;
			config.m_LogListenersSetup = [](void *) { CLog::AddListener(PLogListener(s_Capture)); };
			ASSERT_TRUE(Kernel::Startup(config));
		}

		void	TearDown() override
		{
			CQWRenderHelpers::Shutdown();
			Kernel::Shutdown();
			s_Capture = nullptr;
			ASSERT_TRUE(QwTest::RestoreKernel());
		}

		std::vector<std::string>	Texts() const { return s_Capture->Texts(); }

		static inline QwTest::CCaptureListener	*s_Capture = nullptr;		// held by the log
	};
}

TEST_F(RenderHelpersBoot, PhasesFailuresAndRestarts)
{
	// A mismatching configuration starts nothing.
	s_Capture->Clear();
	SKernelConfigFlags	mismatch = BuildStaticConfigFlags();
	mismatch.m_Flags ^= 1u << StaticConfig_IsWindows;
	EXPECT_FALSE(CQWRenderHelpers::_Startup(FeatureConfig(true), mismatch));
	EXPECT_TRUE(HasText(Texts(), "RenderHelpers HAS MISMATCHING CORE STATIC BUILD CONFIGURATION"));
	EXPECT_FALSE(HasText(Texts(), "[RenderHelpers"));
	EXPECT_EQ(CRenderHelpersInternals::m_LogClass, kInvalidIndex);
	EXPECT_FALSE(CQWRenderHelpers::IsStarted());

	// The pools cannot be made: the module's shutdown still reports its phases.
	{
		CScopedFailingAlloc	noPools(0, sizeof(CDrawerTaskPools));
		EXPECT_FALSE(CQWRenderHelpers::Startup(FeatureConfig(true)));
	}
	std::vector<std::string>	texts = Texts();
	EXPECT_TRUE(HasText(texts, "FAILED BOOTING RenderHelpers"));
	EXPECT_TRUE(HasText(texts, "[RenderHelpers", "]:Shutdown"));
	EXPECT_FALSE(HasText(texts, "[RenderHelpers", "]:Startup"));
	EXPECT_EQ(CRenderHelpersInternals::m_TaskPools, nullptr);
	EXPECT_EQ(CRenderHelpersInternals::m_LogClass, kInvalidIndex);
	EXPECT_TRUE(RendererPropertyIds::Module::General_BillboardingMode.Empty());
	EXPECT_TRUE(RendererPropertyIds::Dissolve().Empty());
	EXPECT_FALSE(CQWRenderHelpers::IsStarted());

	// Start, stop, start: a new log class, new pools, the names again.
	for (u32 round = 0; round < 2; ++round)
	{
		s_Capture->Clear();
		ASSERT_TRUE(CQWRenderHelpers::Startup(FeatureConfig(round == 0)));
		EXPECT_TRUE(CQWRenderHelpers::Startup(FeatureConfig(round == 0)));		// already up
		ASSERT_NE(CRenderHelpersInternals::m_TaskPools, nullptr);
		ASSERT_NE(CRenderHelpersInternals::m_LogClass, kInvalidIndex);
		EXPECT_STREQ(CLog::LogClassName(CRenderHelpersInternals::m_LogClass), "RenderHelpers");
		EXPECT_EQ(RendererPropertyIds::Atlas_SubDiv(), CStringId("Atlas.SubDiv"));
		EXPECT_TRUE(CQWRenderHelpers::Shutdown());
		texts = Texts();
		EXPECT_TRUE(HasText(texts, "[RenderHelpers", "]:Startup")) << round;
		EXPECT_TRUE(HasText(texts, "[RenderHelpers", "]:Shutdown")) << round;
		EXPECT_FALSE(HasText(texts, "FAILED")) << round;
		EXPECT_EQ(CRenderHelpersInternals::m_TaskPools, nullptr);
		EXPECT_EQ(CRenderHelpersInternals::m_LogClass, kInvalidIndex);
	}
}

TEST(RenderHelpersModule, PrewarmAddsPagesToTheSharedChain)
{
	// Each pool holds its first page; a count above what its pages hold adds
	// pages of its jobs per page (N): 0..N none, N + 1 one, 3N two. The
	// triangles' after-pages pool has no count and keeps one page.
	struct SCase { u32 m_Pages; u32 (*m_Count)(u32 perPage); };
	const SCase	cases[] =
	{
		{ 1, [](u32) { return 0u; } },
		{ 1, [](u32 n) { return n; } },
		{ 2, [](u32 n) { return n + 1; } },
		{ 3, [](u32 n) { return 3 * n; } },
	};
	for (const SCase &c : cases)
	{
		CQWRenderHelpersBase::Config	config;
		for (u32 pool = 0; pool < CDrawerTaskPools::Pool__Count; ++pool)
		{
			const u32	position = CDrawerTaskPools::PrewarmPosition(pool);
			if (position != kInvalidIndex)
				config.m_PrewarmCounts[position] = c.m_Count(CDrawerTaskPools::JobsPerPage(pool));
		}
		CRenderHelpersScope	scope(config);
		ASSERT_TRUE(scope.m_Ok);
		for (u32 pool = 0; pool < CDrawerTaskPools::Pool__Count; ++pool)
		{
			const u32	expected = pool == CDrawerTaskPools::Pool_TriangleAfterPagesBatch ? 1 : c.m_Pages;
			EXPECT_EQ(CRenderHelpersInternals::m_TaskPools->SharedPageCount(pool), expected) << "pool " << pool << ", " << c.m_Pages;
		}
	}

	// The host's counts: one page for every pool.
	CRenderHelpersScope	scope(FeatureConfig(true));
	ASSERT_TRUE(scope.m_Ok);
	for (u32 pool = 0; pool < CDrawerTaskPools::Pool__Count; ++pool)
		EXPECT_EQ(CRenderHelpersInternals::m_TaskPools->SharedPageCount(pool), 1u) << pool;
	const u32	perPage[CDrawerTaskPools::Pool__Count] = { 16, 16, 32, 64, 64, 16, 64, 16, 32, 64, 16, 64, 64, 16, 64, 16, 64, 16, 4 };
	for (u32 pool = 0; pool < CDrawerTaskPools::Pool__Count; ++pool)
		EXPECT_EQ(CDrawerTaskPools::JobsPerPage(pool), perPage[pool]) << pool;
}

TEST(RenderHelpersModule, ProfilerCategoryOnlyWithAProfiler)
{
	Profiler::CProfiler	*profiler = Profiler::Instance();
	ASSERT_NE(profiler, nullptr);
	const u32	before = CRenderHelpersInternals::m_BuildGeometryTasksCategory;
	{
		CRenderHelpersScope	scope(FeatureConfig(false));
		ASSERT_TRUE(scope.m_Ok);
		EXPECT_EQ(CRenderHelpersInternals::m_BuildGeometryTasksCategory, before);
	}
	profiler->SetEnabled(true);
	const u32	categories = profiler->CategoryCount();
	{
		CRenderHelpersScope	scope(FeatureConfig(false));
		EXPECT_TRUE(scope.m_Ok);
	}
	profiler->SetEnabled(false);
	ASSERT_EQ(profiler->CategoryCount(), categories + 1);
	const u32	index = CRenderHelpersInternals::m_BuildGeometryTasksCategory;
	EXPECT_EQ(index, categories);		// kept after the shutdown
	EXPECT_STREQ(profiler->Category(index).m_Name.Data(), "Build Geometry Tasks");
	const float	*color = profiler->Category(index).m_Color;
	EXPECT_EQ(color[0], 1.0f);
	EXPECT_EQ(color[1], 0.68f);
	EXPECT_EQ(color[2], 0.79f);
	EXPECT_EQ(color[3], 1.0f);
}

TEST(RenderHelpersModule, ShutdownWaitsForATaskStillHeld)
{
	ASSERT_TRUE(CQWRenderHelpers::Startup(FeatureConfig(false)));
	TRefPtr<Drawers::CAsynchronousJob_PostRenderTasks>	job = CRenderHelpersInternals::m_TaskPools->m_PostRenderTasks.Take();
	ASSERT_NE(job, nullptr);
	std::atomic<bool>	released{ false };
	std::thread	holder([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
		released = true;
		job = nullptr;
	});
	EXPECT_TRUE(CQWRenderHelpers::Shutdown());
	EXPECT_TRUE(released.load());
	holder.join();
}
