// Layer descriptors from layer compile caches.
// - GraphLayer/0 against GraphLayer/1: the same layer (the 50-node chain
//   graph) rebuilt through the front end and the CPU VM, against
//   FromCache of the cache written from that build. Goal: FromCache at
//   least 20 times faster.
// - TypicalLayers/<n>: FromCache of n caches of a typical layer (20 fields,
//   3 stages, 2 renderers, 6 programs), n = 1, 10, 100, 1000. The time per
//   layer ("per_layer") must stay flat: loading is linear in the layers.
#include <benchmark/benchmark.h>

#include "ps_bench_layers.h"
#include "ps_particles_internals.h"
#include "ps_layer_compile_cache.h"

#include <memory>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	struct SWorld
	{
		SWorld()
		{
			m_Env = m_Libraries.m_Ok ? CParticlesInternals::AcquireSharedSymbols() : nullptr;
			if (m_Env == nullptr)
				return;
			m_File.reset(new CScratchFile("bench/qw_layer_cache_load.qwfx"));
			m_Effect = m_File->New<CParticleEffect>();
			m_Ok = m_Effect != nullptr && m_Chain.Make(*m_File);
		}
		~SWorld()
		{
			m_Effect = nullptr;
			m_File.reset();
			if (m_Env != nullptr)
				CParticlesInternals::ReleaseSharedSymbols();
		}

		QwParticlesBench::SCompilerLibraries	m_Libraries;
		bool							m_Ok = false;
		SCompilerEnvironment			*m_Env = nullptr;
		std::unique_ptr<CScratchFile>	m_File;
		TRefPtr<CParticleEffect>		m_Effect;
		QwParticlesBench::SChainGraph	m_Chain;
		const QwParticlesBench::SOneTarget	m_Target;
	};

	SWorld	&World()
	{
		static SWorld	world;
		return world;
	}

	void	Count(benchmark::State &state, const CParticleDescriptor &d)
	{
		u32	programs = 0;
		for (const auto &backend : d.m_Implementation.m_Backends)
			programs += backend.m_Programs.Count();
		state.counters["fields"] = double(d.m_Declaration.m_Fields.Count());
		state.counters["stages"] = double(d.m_Declaration.m_Stages.Count());
		state.counters["programs"] = double(programs);
	}

	// Arg 0: forced rebuild from the graph, 1: FromCache.
	void	GraphLayer(benchmark::State &state)
	{
		SWorld	&world = World();
		if (!world.m_Ok)
		{
			state.SkipWithError("start-up or graph failed");
			return;
		}
		SDescriptorBuildArgs	args;
		args.m_Graph = world.m_Chain.m_Graph.Get();
		args.m_CompilerContext = world.m_Env;
		TRefPtr<CParticleDescriptor>	built = CParticleDescriptor::CreateFromBuildArgs(world.m_Effect.Get(), args);
		if (!CParticleDescriptor::IsBuilt(built.Get()))
		{
			state.SkipWithError("the layer did not build");
			return;
		}
		Count(state, *built);
		if (state.range(0) == 0)
		{
			for (auto _ : state)
				benchmark::DoNotOptimize(CParticleDescriptor::Rebuild(built.Get(), args, true));
			return;
		}
		PLayerCompileCache	cache = CParticleDescriptor::BuildLayerCompileCache(built.Get(), world.m_Target.m_Args, world.m_File->Get());
		if (cache == nullptr)
		{
			state.SkipWithError("cache build failed");
			return;
		}
		for (auto _ : state)
		{
			TRefPtr<CParticleDescriptor>	loaded = CParticleDescriptor::FromCache(world.m_Effect.Get(), cache.Get());
			if (loaded == nullptr)
			{
				state.SkipWithError("load failed");
				break;
			}
			benchmark::DoNotOptimize(loaded.Get());
		}
		CLayerCompileCache::RemoveFromFileRecursive(cache);
	}
	BENCHMARK(GraphLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

	void	TypicalLayers(benchmark::State &state)
	{
		SWorld	&world = World();
		if (!world.m_Ok)
		{
			state.SkipWithError("start-up failed");
			return;
		}
		const u32	layers = u32(state.range(0));
		// A file of their own, unloaded whole at the end: much quicker than
		// removing a thousand trees one by one.
		CScratchFile					file("bench/qw_layer_caches.qwfx");
		std::vector<PLayerCompileCache>	caches;
		{
			const TRefPtr<CParticleDescriptor>	typical = QwParticlesBench::MakeTypicalLayer(world.m_Effect.Get());
			Count(state, *typical);
			for (u32 i = 0; i < layers; ++i)
			{
				caches.push_back(CParticleDescriptor::BuildLayerCompileCache(typical.Get(), world.m_Target.m_Args, file.Get()));
				if (caches.back() == nullptr)
				{
					state.SkipWithError("cache build failed");
					return;
				}
			}
		}
		std::vector<TRefPtr<CParticleDescriptor>>	loaded(layers);
		for (auto _ : state)
		{
			for (u32 i = 0; i < layers; ++i)
				loaded[i] = CParticleDescriptor::FromCache(world.m_Effect.Get(), caches[i].Get());
			state.PauseTiming();
			bool	failed = false;
			for (u32 i = 0; i < layers; ++i)
			{
				failed |= loaded[i] == nullptr;
				loaded[i] = nullptr;
			}
			// A failed run stops here: the timer stays paused.
			if (failed)
			{
				state.SkipWithError("load failed");
				break;
			}
			state.ResumeTiming();
		}
		state.counters["per_layer"] = benchmark::Counter(double(state.iterations()) * layers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}
	BENCHMARK(TypicalLayers)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
