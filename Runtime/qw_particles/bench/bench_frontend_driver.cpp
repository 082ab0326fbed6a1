// One layer build through the driver with every pass stubbed (each answers
// true at once): what the driver itself costs per stage, around the IR
// optimiser runs and copies it makes of a small program. The goal is under
// 5 us per stage (the per_stage counter, seconds; 24 stages per build).
#include "bench_kernel_boot.h"
#include "ps_nodegraph.h"
#include "ps_nodegraph_frontend.h"
#include "ps_particles.h"
#include "sampler_script.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace Flarewisp;
using namespace Flarewisp::Nodegraph;

namespace
{
	// Times a whole front-end build whose passes are replaced by stubs, so the driver's own work
	// dominates the result. World() boots the kernel and libraries once and lowers a
	// three-statement script to IR; both benchmarks share that IR through g_World. StubbedPasses()
	// clones it for each build and lets the remaining stages succeed without work. The clone is
	// timed alone as well, to show how much of a build's time it takes.
	struct SWorld
	{
		PParticleNodeGraph				m_Graph;
		QwSamplersTest::CSamplerScript	m_Script;
		bool							m_Ok = false;
	};

	SWorld	*g_World = nullptr;

	SWorld	*World()
	{
		// The static initialiser runs the set-up once per process, whichever benchmark asks first.
		// A start-up failure returns false before g_World exists, while a failed graph or script
		// leaves the world allocated with m_Ok false.
		static bool	s_Booted = []
		{
			if (!QwBench::BootKernel() || !BaseObject::Startup(CQWBaseObject::Config()) || !CQWParticles::Startup(CQWParticlesBase::Config()) ||
				!QwSamplersTest::CSamplerScript::SetUpProcess())
				return false;
			g_World = new SWorld;
			PBaseObjectFile	file = HBO::DefaultContext()->FindOrCreateFile(CString("bench/driver.qwfx"));
			g_World->m_Graph = HBO::CContext::NewObject<CParticleNodeGraph>(file.Get());
			const u32	P = Compiler::Frequency_PerParticle;
			g_World->m_Ok = g_World->m_Graph != nullptr &&
							g_World->m_Script.Init({ { "inF", BaseType_Float, P }, { "outF", BaseType_Float, P }, { "outV", BaseType_Float3, P } }) &&
							g_World->m_Script.Lower("float a = inF * 2.0 + 1.0; outF = a * a - inF; outV = float3(a, inF, 3.0) * outF;");
			// Registered only once the world exists, so the handler can use g_World without a
			// test. The graph and the world are released before the file is unloaded, and the
			// libraries shut down last, in the reverse of their start order.
			std::atexit([]
			{
				PBaseObjectFile	f = HBO::DefaultContext()->FindOrCreateFile(CString("bench/driver.qwfx"));
				g_World->m_Graph = nullptr;
				delete g_World;
				if (f != nullptr)
					f->Unload();
				CQWParticles::Shutdown();
				BaseObject::Shutdown();
			});
			return true;
		}();
		// s_Booted has to be tested first: g_World is still null when start-up failed.
		return s_Booted && g_World->m_Ok ? g_World : nullptr;
	}

	SFrontendPasses	StubbedPasses()
	{
		typedef CFrontendBuildScope	Scope;
		SFrontendPasses	p;
		// Returns a clone because the optimiser works on the layer IR afterwards; each build must
		// start from the same unoptimised script. The stub captures nothing and reaches the script
		// through g_World.
		p.m_NodegraphToIR = [](CFrontend &, Scope &, const CParticleNodeGraph *, const SParticleDeclaration &, bool) { return CCompilerIR::Clone(*g_World->m_Script.m_IR); };
		p.m_MergeResources = [](CFrontend &, Scope &, const PCompilerIR &) { return true; };
		// Hands the layer IR on as the spawn program without copying it and leaves evolve null, so
		// the stages after the split have one program to carry.
		p.m_SplitSpawnEvolve = [](CFrontend &, Scope &, const PCompilerIR &ir, PCompilerIR &spawn, PCompilerIR &evolve) { spawn = ir; evolve = nullptr; return true; };
		p.m_DiscretizeIR = [](CFrontend &, Scope &, const PCompilerIR &, const PCompilerIR &) { return true; };
		p.m_SearchAndReplaceDts = [](CFrontend &, Scope &, const PCompilerIR &, const PCompilerIR &) { return true; };
		p.m_PropagateMetaData = [](CFrontend &, Scope &, const PCompilerIR &, const PCompilerIR &) { return true; };
		p.m_SplitAllStagesByRate = [](CFrontend &, Scope &) { return true; };
		p.m_ExpandStaticTests = [](CFrontend &, Scope &) { return true; };
		p.m_InitStorageRanges = [](CFrontend &, Scope &) { return true; };
		p.m_OptimizeZeroLifeLayer = [](CFrontend &, Scope &) { return true; };
		p.m_OptimizeStorage = [](CFrontend &, Scope &) { return true; };
		p.m_RenameStorage = [](CFrontend &, CFrontendOutput &) { return true; };
		p.m_ApplyFixedTime = [](CFrontend &, Scope &, const PCompilerIR &) { return true; };
		p.m_TypeEventPayloads = [](CFrontend &, Scope &) { return true; };
		p.m_TypeSpatialPayloads = [](CFrontend &, CFrontendOutput &) { return true; };
		p.m_MaskSimulationInterfaceOutputs = [](CFrontend &) { return true; };
		p.m_BoundClosestQueries = [](CFrontend &) { return true; };
		p.m_CollapseIntrospection = [](CFrontend &, Scope &, const PCompilerIR &) { return true; };
		p.m_DetectStorageConstness = [](CFrontend &, Scope &) { return true; };
		p.m_RemoveUnusedResources = [](CFrontend &, Scope &) { return true; };
		p.m_DiagnoseExternals = [](CFrontend &, Scope &) { return true; };
		return p;
	}

	// Arg: the optimisation mode (1: one optimiser iteration, 2: two).
	void	BM_DriverStubbedPasses(benchmark::State &state)
	{
		SWorld	*world = World();
		if (world == nullptr)
		{
			state.SkipWithError("set-up failed");
			return;
		}
		SDescriptorBuildArgs	args;
		args.m_Graph = world->m_Graph.Get();
		args.m_BuildOptions.SetMode(u32(state.range(0)));
		SParticleDeclaration	declaration;
		CFrontendOutput			output;
		const SFrontendPasses	passes = StubbedPasses();
		for (auto _ : state)
		{
			// A new front end per iteration puts its construction, pass set-up and destruction
			// inside the measured time. The output is reused and only cleared.
			CFrontend	fe;
			fe.SetPasses(passes);
			output.Clear();
			// An empty stage table counts as a failure, which also protects the read of stage 0
			// below.
			if (!fe.Build(args, declaration, output) || fe.Stages().Empty())
			{
				state.SkipWithError("build failed");
				return;
			}
			benchmark::DoNotOptimize(fe.Stages()[0].m_IRs[0].Get());
		}
		// The rate is stages per second, and the inversion turns it into seconds per stage. With
		// 24 stages, 1000 builds in 0.12 s give 0.12 / 24000, or 5 us.
		state.counters["per_stage"] = benchmark::Counter(double(state.iterations()) * kFrontendStageCount,
															benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}
	BENCHMARK(BM_DriverStubbedPasses)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

	// The floor in the same binary: the clone the graph-to-IR stub makes.
	void	BM_CloneFloor(benchmark::State &state)
	{
		SWorld	*world = World();
		if (world == nullptr)
		{
			state.SkipWithError("set-up failed");
			return;
		}
		for (auto _ : state)
			benchmark::DoNotOptimize(CCompilerIR::Clone(*world->m_Script.m_IR).Get());
	}
	BENCHMARK(BM_CloneFloor)->Unit(benchmark::kMicrosecond);
}
