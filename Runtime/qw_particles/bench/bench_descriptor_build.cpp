// A layer descriptor's build from a 50-node graph (a chain of 48 additions
// between a constant and the life node): a full rebuild each time, the
// answer to an equal source (which must come at least 50 times faster), and
// a source whose spawn payload carries a value range, which never equals
// the stored copy and so rebuilds every time it is presented.
#include <benchmark/benchmark.h>

#include "ps_bench_layers.h"
#include "ps_particles_internals.h"
#include "ps_effect.h"

#include <memory>

using namespace QwParticlesTest;

namespace
{
	struct SWorld
	{
		SWorld()
		{
			m_Env = m_Libraries.m_Ok ? CParticlesInternals::AcquireSharedSymbols() : nullptr;
			m_Ok = m_Env != nullptr && Make();
		}
		~SWorld()
		{
			if (m_Env != nullptr)
				CParticlesInternals::ReleaseSharedSymbols();
		}

		bool	Make()
		{
			m_File.reset(new CScratchFile("bench/qw_descriptor.qwfx"));
			m_Effect = m_File->New<CParticleEffect>();
			return m_Chain.Make(*m_File);
		}

		void	Args(SDescriptorBuildArgs &args, bool ranged) const
		{
			args.m_Graph = m_Chain.m_Graph.Get();
			args.m_CompilerContext = m_Env;
			if (!ranged)
				return;
			SParticleDeclaration::SEvent::SPayload	p;
			p.m_NameId = CStringId("Speed");
			p.m_Type = BaseType_Float;
			p.m_RangeSlot = args.InternRange(SValueRange::Floats(0.0f, 4.0f));
			args.m_SpawnEvent.m_Payloads.PushBack(p);
		}

		QwParticlesBench::SCompilerLibraries	m_Libraries;
		bool						m_Ok = false;
		SCompilerEnvironment		*m_Env = nullptr;
		std::unique_ptr<CScratchFile>	m_File;
		TRefPtr<CParticleEffect>	m_Effect;
		QwParticlesBench::SChainGraph	m_Chain;
	};

	SWorld	&World()
	{
		static SWorld	world;
		return world;
	}

	// Arg 0: forced rebuild, 1: equal source, 2: source with a payload range.
	void	BM_DescriptorRebuild(benchmark::State &state)
	{
		SWorld	&world = World();
		if (!world.m_Ok)
		{
			state.SkipWithError("start-up or graph failed");
			return;
		}
		const int	mode = int(state.range(0));
		SDescriptorBuildArgs	args;
		world.Args(args, mode == 2);
		TRefPtr<CParticleDescriptor>	d = CParticleDescriptor::CreateFromBuildArgs(world.m_Effect.Get(), args);
		if (!CParticleDescriptor::IsBuilt(d.Get()))
		{
			state.SkipWithError("the layer did not build");
			return;
		}
		for (auto _ : state)
		{
			const bool	ok = CParticleDescriptor::Rebuild(d.Get(), args, mode == 0);
			benchmark::DoNotOptimize(ok);
		}
	}
	BENCHMARK(BM_DescriptorRebuild)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
