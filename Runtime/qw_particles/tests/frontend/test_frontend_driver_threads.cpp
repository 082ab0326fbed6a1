// Sixteen layer builds at once on the default worker pool, as the layer
// compile jobs run them: each acquires the shared particle compiler context,
// builds its own front end against it, and releases it.
#include "frontend_driver_harness.h"
#include "ps_particles_internals.h"

#include "cp_symbol_registry.h"
#include "kr_jobs.h"
#include "kr_locks.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
	using namespace Flarewisp;
	using namespace Flarewisp::Nodegraph;
	using namespace QwParticlesTest;

	constexpr u32	kBuilds = 16;

	struct SShared
	{
		PCompilerIR				m_Source;		// read by every build
		const CParticleNodeGraph	*m_Graph = nullptr;
		std::atomic<u32>		m_Done{ 0 };
		std::atomic<u32>		m_Failures{ 0 };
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
				SFrontendPasses			passes;
				// Graph to IR reads the shared context, as the real one does.
				passes.m_NodegraphToIR = [](CFrontend &f, CFrontendBuildScope &, const CParticleNodeGraph *, const SParticleDeclaration &, bool) -> PCompilerIR
				{
					const SCompilerEnvironment	*context = f.BuildArgs()->m_CompilerContext;
					if (context == nullptr || context->m_RootRegistry->FindSymbol(CStringId("ParticleContextI")) == kInvalidIndex)
						return nullptr;
					return CCompilerIR::Clone(*g_Shared->m_Source);
				};
				fe.SetPasses(passes);
				ok = fe.Build(args, declaration, output) && !fe.Messages().HasErrors() && fe.Stages().Count() == 1 &&
					 fe.Stages()[0].m_IRs[0] != nullptr && debug.m_Final.Count() == 1;
				CParticlesInternals::ReleaseSharedSymbols();
			}
			if (!ok)
				g_Shared->m_Failures.fetch_add(1);
			if (g_Shared->m_Done.fetch_add(1) + 1 == kBuilds)
				g_Shared->m_AllDone.Trigger();
		}
	};

	class FrontendDriverThreads : public CDriverFixture {};

	TEST_F(FrontendDriverThreads, SixteenBuildsOnThePool)
	{
		SShared	shared;
		shared.m_Source = m_Script.m_IR;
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
		EXPECT_EQ(shared.m_Failures.load(), 0u);
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), setups + 1);
		g_Shared = nullptr;
	}
}
