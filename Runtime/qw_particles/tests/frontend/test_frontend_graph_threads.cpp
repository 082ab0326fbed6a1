// Sixteen builds at once on the default worker pool of one layer made of
// nodes (a script and a transform between constants and the life), each
// acquiring the shared particle compiler context as the layer compile jobs
// do: all succeed and all list alike.
#include "graph_build_fixture.h"

#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_nodes_transform.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_test_support.h"

#include "cp_compiler.h"
#include "kr_jobs.h"
#include "kr_locks.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// The test publishes a stack-held SShared through g_Shared, submits kBuilds jobs to the pool
	// and blocks on an event until the last one reports in. Each job builds the same graph,
	// appends its result under the lock and then raises the counter, so the event implies a
	// complete result list. The fixture brings the compiler up before the test body and takes it
	// down after. Results arrive in no fixed order, so the comparison takes whichever came first
	// as its reference.
	constexpr u32	kBuilds = 16;

	struct SShared
	{
		const CParticleNodeGraph	*m_Graph = nullptr;
		std::atomic<u32>			m_Done{ 0 };
		std::mutex					m_Lock;
		std::vector<SGraphBuild>	m_Results;
		CEvent						m_AllDone;
	};
	// Jobs read this pointer without a lock, so it is set before the first submit and cleared
	// after the wait.
	SShared	*g_Shared = nullptr;

	class CGraphBuildJob : public CAsynchronousJob
	{
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override
		{
			// Built outside the lock: holding it here would run the builds one after another and
			// lose the overlap under test.
			SGraphBuild	build = BuildGraph(g_Shared->m_Graph);
			{
				std::lock_guard<std::mutex>	lock(g_Shared->m_Lock);
				g_Shared->m_Results.push_back(static_cast<SGraphBuild&&>(build));
			}
			// fetch_add returns the count before the add, so just the job that reads 15 gets 15 +
			// 1 == 16 and triggers the event.
			if (g_Shared->m_Done.fetch_add(1) + 1 == kBuilds)
				g_Shared->m_AllDone.Trigger();
		}
	};

	class CGraphThreads : public HolderTest
	{
	protected:
		// Stays false until startup succeeds; TearDown runs even when SetUp fails an assertion,
		// and must then skip Shutdown.
		bool	m_Compiler = false;

		void	SetUp() override
		{
			HolderTest::SetUp();
			m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
			ASSERT_TRUE(m_Compiler);
		}
		void	TearDown() override
		{
			if (m_Compiler)
				CQWCompiler::Shutdown();
			HolderTest::TearDown();
		}
	};

	TEST_F(CGraphThreads, SixteenBuildsOfOneGraphOnThePool)
	{
		PBaseObjectFile		file = m_World->NewFile("fx/threads.qwfx");
		PParticleNodeGraph	graph = CHolderWorld::Graph(file.Get(), "Root");
		ASSERT_NE(graph, nullptr);
		// life = (transform(1, 2, 3)).x * lifeScale + scene.time
		PParticleNodeConstant				position = CParticleNodeConstant::CreateInGraph(graph.Get(), Nodegraph::DataType_Float3);
		PParticleNodeConstant				scale = CParticleNodeConstant::CreateInGraph(graph.Get(), Nodegraph::DataType_Float);
		TRefPtr<CParticleNodeTransform>		xf = CParticleNodeTransform::CreateInGraph(graph.Get());
		TRefPtr<CParticleNodeScript>		script = CParticleNodeScript::CreateInGraph(graph.Get());
		TRefPtr<CParticleNodeSetLife>		life = CParticleNodeSetLife::CreateInGraph(graph.Get());
		ASSERT_TRUE(position != nullptr && scale != nullptr && xf != nullptr && script != nullptr && life != nullptr);
		position->m_ValueF = CFloat4(1.0f, 2.0f, 3.0f, 0.0f);
		scale->m_ValueF = CFloat4(4.0f);
		life->m_InfiniteLifeCheck = false;
		// Pin order matters: v becomes input 0 and k input 1, the indices the Connect calls below
		// use.
		ASSERT_NE(script->AddInputPin(CStringView("v"), Nodegraph::DataType_Float3, true), kInvalidIndex);
		ASSERT_NE(script->AddInputPin(CStringView("k"), Nodegraph::DataType_Float, true), kInvalidIndex);
		ASSERT_NE(script->AddOutputPin(CStringView("l"), Nodegraph::DataType_Auto, true), kInvalidIndex);
		script->m_Expression = CStringUnicode::FromUTF8("l = v.x * k + scene.time;\n");
		ASSERT_TRUE(Connect(position.Get(), 0, xf.Get(), 0));
		ASSERT_TRUE(Connect(xf.Get(), 0, script.Get(), 0));
		ASSERT_TRUE(Connect(scale.Get(), 0, script.Get(), 1));
		ASSERT_TRUE(Connect(script.Get(), 0, life.Get(), 0));
		graph->Build();

		SShared	shared;
		shared.m_Graph = graph.Get();
		g_Shared = &shared;
		CParticlesInternals::_InvalidateSharedSymbols();	// the first builds race to set it up
		Threads::PAbstractPool	pool = Scheduler::DefaultPool();
		ASSERT_NE(pool, nullptr);
		for (u32 i = 0; i < kBuilds; ++i)
		{
			PAsynchronousJob	job(Mem::New<CGraphBuildJob>());
			ASSERT_NE(job, nullptr);
			job->RemoveDependentRefAndSubmit(pool, nullptr);
		}
		pool->WakeIfPending();
		Threads::CWaitObject_Event	wait(&shared.m_AllDone, "CGraphThreads");
		// Must return before shared leaves scope, since the jobs write into it.
		pool->WaitForObject(wait);
		g_Shared = nullptr;

		// Fatal on mismatch, because the next line indexes element 0.
		ASSERT_EQ(shared.m_Results.size(), size_t(kBuilds));
		const SGraphBuild	&first = shared.m_Results[0];
		EXPECT_TRUE(first.m_Built) << first.m_Messages;
		EXPECT_FALSE(first.m_Errors) << first.m_Messages;
		EXPECT_EQ(first.m_Slots, "0");
		// Sixteen equally empty listings would pass the comparison below, so the reference must
		// first show the transform call and the script's time read.
		EXPECT_NE(first.m_Listing.find("xform_l2w_f_masked("), std::string::npos) << first.m_Listing;
		EXPECT_NE(first.m_Listing.find("scene.time"), std::string::npos) << first.m_Listing;
		for (const SGraphBuild &b : shared.m_Results)
		{
			EXPECT_EQ(b.m_Slots, first.m_Slots);
			EXPECT_EQ(b.m_Messages, first.m_Messages);
			EXPECT_EQ(b.m_Listing, first.m_Listing);
		}
	}
}
