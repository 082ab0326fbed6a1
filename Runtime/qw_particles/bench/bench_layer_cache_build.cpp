// Writing a typical built layer (20 fields, 3 stages, 2 renderers, 6
// programs) as a layer compile cache, the tree removed again after each
// build (outside the timing) so the file stays the same size.
#include <benchmark/benchmark.h>

#include "ps_bench_layers.h"
#include "ps_layer_compile_cache.h"

#include <memory>

using namespace QwParticlesTest;

namespace
{
	void	BM_BuildLayerCompileCache(benchmark::State &state)
	{
		QwParticlesBench::SCompilerLibraries	libraries;
		if (!libraries.m_Ok)
		{
			state.SkipWithError("start-up failed");
			return;
		}
		std::unique_ptr<CScratchFile>		file(new CScratchFile("bench/qw_layer_cache.qwfx"));
		TRefPtr<CParticleDescriptor>		descriptor = QwParticlesBench::MakeTypicalLayer();
		const QwParticlesBench::SOneTarget	target;
		for (auto _ : state)
		{
			PLayerCompileCache	cache = CParticleDescriptor::BuildLayerCompileCache(descriptor.Get(), target.m_Args, file->Get());
			if (cache == nullptr)
			{
				state.SkipWithError("build failed");
				break;
			}
			state.PauseTiming();
			CLayerCompileCache::RemoveFromFileRecursive(cache);
			cache = nullptr;
			state.ResumeTiming();
		}
		descriptor = nullptr;
		file.reset();
	}
	BENCHMARK(BM_BuildLayerCompileCache)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
