// Random fills per word: the twister pair's contiguous and strided fills, and
// the per-lane streams.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "eu_particle_random.h"

using namespace Flarewisp;

static void	BM_FillRandomU32(benchmark::State &state)
{
	// Built outside the loop, so seeding is not timed and each iteration continues the sequence.
	CMersenneTwisterRandomGenerators	rng;
	std::vector<u32>	out(state.range(0));
	for (auto _ : state)
	{
		rng.FillRandomU32(TMemoryView<u32>(out.data(), u32(out.size())));
		// Makes the buffer count as used; otherwise the compiler could drop the fill.
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * out.size());
}
BENCHMARK(BM_FillRandomU32)->Arg(1024)->Arg(65536);

static void	BM_FillRandomFloatRange(benchmark::State &state)
{
	CMersenneTwisterRandomGenerators	rng;
	std::vector<float>	out(state.range(0));
	for (auto _ : state)
	{
		rng.FillRandomFloat(TMemoryView<float>(out.data(), u32(out.size())), -1.0f, 1.0f);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * out.size());
}
BENCHMARK(BM_FillRandomFloatRange)->Arg(1024)->Arg(65536);

static void	BM_FillRandomFloatStrided(benchmark::State &state)
{
	CMersenneTwisterRandomGenerators	rng;
	// Twice the storage, because the view below steps 8 bytes per float and so writes every other
	// element. For 1024 values the buffer holds 2048.
	std::vector<float>	out(2 * state.range(0));
	for (auto _ : state)
	{
		rng.FillRandomFloat(TStridedMemoryView<float>(out.data(), u32(state.range(0)), 8));
		benchmark::DoNotOptimize(out.data());
	}
	// Counts the floats written, not the size of the buffer, so the rate compares with the
	// contiguous fill.
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillRandomFloatStrided)->Arg(1024);

static void	BM_LaneFillRandomFloat(benchmark::State &state)
{
	const u32			k = u32(state.range(0));
	const u32			lanes = 1024;
	// One word of state per lane, all starting at 1. The context receives a pointer to this array,
	// so the vector has to outlive it.
	std::vector<u32>	states(lanes, 1);
	std::vector<float>	out(lanes * k);
	CParticleRandomContext	ctx(nullptr, states.data(), lanes);
	for (auto _ : state)
	{
		// Fills k floats for each of the 1024 lanes in one call: with k = 3 that is 3072 values,
		// matching the size of out.
		ctx.FillRandomFloat(k, TMemoryView<float>(out.data(), u32(out.size())), 0, 0);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * out.size());
}
BENCHMARK(BM_LaneFillRandomFloat)->Arg(1)->Arg(3);

// Baselines: the standard library's 32-bit twister filling the same arrays, one
// call per word, and its floats in [-1, 1) through the standard distribution.
static void	BM_StdMt19937FillU32(benchmark::State &state)
{
	std::mt19937		rng(5489u);
	std::vector<u32>	out(state.range(0));
	for (auto _ : state)
	{
		// The loop is part of what is measured, since the generator hands out one word at a time.
		for (u32 &v : out)
			v = u32(rng());
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * out.size());
}
BENCHMARK(BM_StdMt19937FillU32)->Arg(1024)->Arg(65536);

static void	BM_StdMt19937FillFloatRange(benchmark::State &state)
{
	std::mt19937							rng(5489u);
	std::uniform_real_distribution<float>	range(-1.0f, 1.0f);
	std::vector<float>						out(state.range(0));
	for (auto _ : state)
	{
		// The distribution draws from the generator for each float, so its scaling cost is
		// included.
		for (float &v : out)
			v = range(rng);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * out.size());
}
BENCHMARK(BM_StdMt19937FillFloatRange)->Arg(1024)->Arg(65536);
