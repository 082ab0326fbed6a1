// Sixteen layer builds at once on the default worker pool, as the layer
// compile jobs run them: each acquires the shared particle compiler context,
// runs the library's passes on its own copy of a layer IR that reads and
// stores at several rates (the graph-to-IR step hands the copy over after a
// look into the context), and releases the context.
#include "ir_split_fixture.h"
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_graph.h"
#include "ps_particles_internals.h"
#include "ps_test_scope.h"

#include "cp_symbol_registry.h"
#include "kr_jobs.h"
#include "kr_locks.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace
{
	using namespace Flarewisp;
	using namespace Flarewisp::Nodegraph;
	using namespace QwSplitTest;

	constexpr u32	kBuilds = 16;

	struct SShared
	{
		PCompilerIR				m_Layer;		// read by every build
		const CParticleNodeGraph	*m_Graph = nullptr;
		std::atomic<u32>		m_Done{ 0 };
		std::atomic<u32>		m_Failures{ 0 };
		std::string				m_FirstFailure;		// written by the first failing build only
		CEvent					m_AllDone;
	};
	SShared	*g_Shared = nullptr;

	class CBuildJob : public CAsynchronousJob
	{
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override
		{
			SCompilerEnvironment	*env = CParticlesInternals::AcquireSharedSymbols();
			bool					ok = env != nullptr;
			if (ok)
			{
				SDescriptorBuildArgs	args;
				args.m_Graph = g_Shared->m_Graph;
				args.m_CompilerContext = env;
				SParticleDeclaration	declaration;
				CFrontendOutput			output;
				CFrontendDebugIRs		debug;
				CFrontend				fe(&debug);
				SFrontendPasses			passes = DefaultFrontendPasses();
				passes.m_NodegraphToIR = [](CFrontend &f, CFrontendBuildScope &, const CParticleNodeGraph *, const SParticleDeclaration &, bool) -> PCompilerIR
				{
					const SCompilerEnvironment	*context = f.BuildArgs()->m_CompilerContext;
					if (context == nullptr || context->m_RootRegistry->FindSymbol(CStringId("ParticleContextI")) == kInvalidIndex)
						return nullptr;
					return CCompilerIR::Clone(*g_Shared->m_Layer);
				};
				fe.SetPasses(passes);
				ok = fe.Build(args, declaration, output) && !fe.Messages().HasErrors() && fe.Stages().Count() >= 1 &&
					 fe.Stages()[0].m_IRs[SSimStageIRs::Slot_Spawn] != nullptr &&
					 fe.Stages()[0].m_IRs[SSimStageIRs::Slot_EvolveMedium] != nullptr &&
					 fe.Stages()[0].m_IRs[SSimStageIRs::Slot_EvolveVarying] != nullptr && debug.m_Final.Count() == fe.Stages().Count();
				if (!ok && g_Shared->m_Failures.fetch_add(1) == 0)
				{
					for (const SCompilerMessage &m : fe.Messages().Messages())
						g_Shared->m_FirstFailure += std::to_string(m.m_Code) + " " + (m.m_Text.Data() != nullptr ? m.m_Text.Data() : "") + "\n";
				}
				CParticlesInternals::ReleaseSharedSymbols();
			}
			else
				g_Shared->m_Failures.fetch_add(1);
			if (g_Shared->m_Done.fetch_add(1) + 1 == kBuilds)
				g_Shared->m_AllDone.Trigger();
		}
	};

	class FrontendDriverThreads : public CSplitFixture
	{
	protected:
		QwParticlesTest::CParticlesScope	m_Libs;
		QwParticlesTest::CScratchFile		*m_File = nullptr;
		PParticleNodeGraph					m_Graph;

		void	SetUp() override
		{
			CSplitFixture::SetUp();
			ASSERT_TRUE(m_Libs.m_Ok);
			m_File = new QwParticlesTest::CScratchFile();
			m_Graph = m_File->New<CParticleNodeGraph>();
			ASSERT_NE(m_Graph, nullptr);
		}
		void	TearDown() override
		{
			m_Graph = nullptr;
			delete m_File;
			CSplitFixture::TearDown();
		}
	};

	TEST_F(FrontendDriverThreads, SixteenBuildsOnThePool)
	{
		SShared	shared;
		// in is read at spawn and at the medium rate, out2 stored at the full rate.
		AddTimeExternals();
		const u32	in = AddExternal("in", BaseType_Float, MetaType_Stream);
		const u32	out1 = AddExternal("out1", BaseType_Float, MetaType_Stream);
		const u32	out2 = AddExternal("out2", BaseType_Float, MetaType_Stream);
		// Read outside the programs (as a renderer reads fields), so the
		// storage passes keep them.
		m_IR->Externals()[out1].m_Access |= 4;
		m_IR->Externals()[out2].m_Access |= 4;
		Load(VR(0, BaseType_Float), in);
		Math(SOp_MathOp::Mul, VR(1, BaseType_Float), VR(0, BaseType_Float), ConstF(3.0f));
		Store(out1, VR(1, BaseType_Float));
		Mark(Load(VR(2, BaseType_Float), in), 2, 2);
		Math(SOp_MathOp::Add, VR(3, BaseType_Float), VR(2, BaseType_Float), VR(1, BaseType_Float));
		Mark(Store(out2, VR(3, BaseType_Float)), 2, 4);
		shared.m_Layer = m_IR;
		shared.m_Graph = m_Graph.Get();
		g_Shared = &shared;
		CParticlesInternals::_InvalidateSharedSymbols();	// the first builds race to set it up
		const u32	setups = CParticlesInternals::_SharedSymbolsBuildCount();

		Threads::PAbstractPool	pool = Scheduler::DefaultPool();
		ASSERT_NE(pool, nullptr);
		for (u32 i = 0; i < kBuilds; ++i)
		{
			PAsynchronousJob	job(Mem::New<CBuildJob>());
			ASSERT_NE(job, nullptr);
			job->RemoveDependentRefAndSubmit(pool, nullptr);
		}
		pool->WakeIfPending();
		Threads::CWaitObject_Event	wait(&shared.m_AllDone, "FrontendDriverThreads");
		pool->WaitForObject(wait);
		EXPECT_EQ(shared.m_Done.load(), kBuilds);
		EXPECT_EQ(shared.m_Failures.load(), 0u) << shared.m_FirstFailure;
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), setups + 1);
		g_Shared = nullptr;
	}
}
