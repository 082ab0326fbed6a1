// Probability tables: set-up cost per weight for image-sized grids, and draws
// per second.
#include <benchmark/benchmark.h>

#include "eu_probability_function_2d.h"
#include "eu_density_table.h"
#include "eu_random_generators.h"

#include <vector>

using namespace Flarewisp;

namespace
{
	// Returns one shared static vector, refilled only when the size changes. A call with another
	// side overwrites the weights and may move them, so pointers taken earlier must not outlive
	// it. The seed restarts at each refill, so a given side always yields the same weights.
	const std::vector<float>	&Weights(u32 side)
	{
		static std::vector<float>	w;
		// Widened before multiplying: a side of 65536 would wrap to 0 in 32 bits.
		if (w.size() != u64(side) * side)
		{
			w.resize(u64(side) * side);
			u32	h = 777;
			for (float &x : w)
			{
				h = h * 1664525u + 1013904223u;
				// The top 24 bits fit a float exactly, so x stays below 1: at most 16777215 /
				// 16777216.
				x = float(h >> 8) * (1.0f / 16777216.0f);
			}
		}
		return w;
	}

	void	BM_Setup2D(benchmark::State &state)
	{
		const u32					side = u32(state.range(0));
		const std::vector<float>	&w = Weights(side);
		CProbabilityFunction2D		table;
		for (auto _ : state)
		{
			SLinearImportanceFunctor	functor(w.data());
			benchmark::DoNotOptimize(table.Setup(side, side, &functor, 1.0f, 0.0f));
		}
		// Counts weights, not tables: side 1024 adds 1048576 items per iteration, which makes
		// rates comparable across sizes.
		state.SetItemsProcessed(state.iterations() * w.size());
	}

	void	BM_Setup2D_O1(benchmark::State &state)
	{
		const u32					side = u32(state.range(0));
		const std::vector<float>	&w = Weights(side);
		CProbabilityFunction2D_O1	table;
		for (auto _ : state)
		{
			SLinearWeights	lin = { w.data() };
			benchmark::DoNotOptimize(table.Setup(side, side, lin.Callback()));
		}
		state.SetItemsProcessed(state.iterations() * w.size());
	}

	void	BM_DensityBuild(benchmark::State &state)
	{
		const u32					side = u32(state.range(0));
		const std::vector<float>	&w = Weights(side);
		SDensityTable				table;
		// Rows are packed, so the stride equals the side.
		for (auto _ : state)
			benchmark::DoNotOptimize(table.Build(side, side, w.data(), w.size(), side, 0.9f));
		state.SetItemsProcessed(state.iterations() * w.size());
	}

	void	BM_AliasDraws(benchmark::State &state)
	{
		const u32					n = u32(state.range(0));
		// 1024 x 1024 gives 1 << 20 weights, exactly the largest n registered below; a larger
		// argument needs a larger side here.
		const std::vector<float>	&w = Weights(1024);
		CProbabilityFunction1D_O1	table;
		SLinearWeights				lin = { w.data() };
		table.Setup(n, lin.Callback());
		CMersenneTwisterRandomGenerators	rng(1, 1);
		std::vector<float>					u(2048);
		u32									acc = 0;
		for (auto _ : state)
		{
			// Refilled inside the timed loop, so the rate includes random number generation. Each
			// draw takes two floats, hence 2048 for 1024 draws.
			rng.FillRandomFloat(TMemoryView<float>(u.data(), u32(u.size())));
			for (u32 i = 0; i < 2048; i += 2)
				acc += table.Sample(u[i], u[i + 1]);
		}
		benchmark::DoNotOptimize(acc);
		state.SetItemsProcessed(state.iterations() * 1024);
	}

	void	BM_CumulativeDraws(benchmark::State &state)
	{
		const u32					n = u32(state.range(0));
		const std::vector<float>	&w = Weights(1024);
		CProbabilityFunction1D		table;
		SLinearImportanceFunctor	functor(w.data());
		ProbabilityFunction1D::Setup(table, n, &functor, 1.0f, 0.0f);
		CMersenneTwisterRandomGenerators	rng(1, 1);
		// One float per draw here, half of what the alias benchmark generates.
		std::vector<float>					u(1024);
		u32									acc = 0;
		for (auto _ : state)
		{
			rng.FillRandomFloat(TMemoryView<float>(u.data(), u32(u.size())));
			for (float x : u)
				acc += ProbabilityFunction1D::SampleCumulative(table, x);
		}
		// Using the sum keeps the compiler from discarding the draws; its unsigned wrap-around is
		// harmless.
		benchmark::DoNotOptimize(acc);
		state.SetItemsProcessed(state.iterations() * 1024);
	}
}

BENCHMARK(BM_Setup2D)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Setup2D_O1)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DensityBuild)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AliasDraws)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_CumulativeDraws)->Arg(1024)->Arg(1 << 20);
