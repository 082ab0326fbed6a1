// Sampler resource descriptors: the turbulence noise cache (a filled slot
// against a thread_local pointer read; a seed rebuild against constructing
// the noise directly; the octave rewrite an edit makes) and the procedural
// atlas (re-resolving a 64 x 64 atlas against building its list alone).
#include "ps_bench_boot.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_vectorfield.h"

#include "kr_random_generators.h"

#include <benchmark/benchmark.h>

using namespace Flarewisp;

namespace
{
	typedef CResourceDescriptor_VectorField::CNoise	CNoise;

	thread_local CNoise	*t_Noise = nullptr;

	void	BM_GetThreadNoiseFilledSlot(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot failed");
		PResourceDescriptor_VectorField	desc = Mem::New<CResourceDescriptor_VectorField>();
		// This call fills the slot for index 5 before timing starts, so the loop measures only the
		// look-up of a noise that already exists.
		if (desc == nullptr || desc->GetThreadNoise(5) == nullptr)
			return state.SkipWithError("no noise");
		for (auto _ : state)
			benchmark::DoNotOptimize(desc->GetThreadNoise(5));
	}
	BENCHMARK(BM_GetThreadNoiseFilledSlot);

	void	BM_ThreadLocalPointerRead(benchmark::State &state)
	{
		// Only the address of the dummy is used, to give the thread-local pointer a target that is
		// not null.
		CNoise	dummy(nullptr);
		t_Noise = &dummy;
		for (auto _ : state)
		{
			CNoise	*noise = t_Noise;
			benchmark::DoNotOptimize(noise);
			benchmark::ClobberMemory();
		}
		// The dummy is a local, so the thread-local pointer is cleared before it would be left
		// dangling.
		t_Noise = nullptr;
	}
	BENCHMARK(BM_ThreadLocalPointerRead);

	void	BM_NoiseSeedRebuild(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot failed");
		PResourceDescriptor_VectorField	desc = Mem::New<CResourceDescriptor_VectorField>();
		u32	seed = 1;
		for (auto _ : state)
		{
			// A seed that differs from the last one makes the filled slot out of date, so the next
			// call has to rebuild the noise instead of returning it.
			desc->m_InitialSeed = seed++;
			benchmark::DoNotOptimize(desc->GetThreadNoise(5));
			// seed has already moved on, so this is first true after pass 63, when it reaches 64,
			// and then once every 64 passes. That limits how many retired objects pile up, and
			// pausing the timer keeps the clean-up out of the result.
			if ((seed & 63) == 0)
			{
				// Retired objects go with the next build.
				state.PauseTiming();
				desc->Build();
				state.ResumeTiming();
			}
		}
	}
	BENCHMARK(BM_NoiseSeedRebuild)->Unit(benchmark::kMicrosecond);

	void	BM_ConstructNoiseDirectly(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot failed");
		u32	seed = 1;
		for (auto _ : state)
		{
			// The seed advances as in BM_NoiseSeedRebuild, so the two do comparable construction
			// work. The generators are rebuilt in each pass and outlive the noise made from them;
			// their set-up and the deletion are timed too.
			CMersenneTwisterRandomGenerators	generators(seed, seed);
			++seed;
			CNoise	*noise = Mem::New<CNoise>(&generators);
			benchmark::DoNotOptimize(noise);
			Mem::Delete(noise);
		}
	}
	BENCHMARK(BM_ConstructNoiseDirectly)->Unit(benchmark::kMicrosecond);

	void	BM_SetupNoisePerEdit(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot failed");
		PResourceDescriptor_VectorField	desc = Mem::New<CResourceDescriptor_VectorField>();
		CNoise	*noise = desc->GetThreadNoise(5);
		if (noise == nullptr)
			return state.SkipWithError("no noise");
		// Set after the noise was obtained, so the timed calls apply 12 octaves to an existing
		// object. No noise is constructed in the loop.
		desc->m_Octaves = 12;
		for (auto _ : state)
		{
			desc->_SetupNoise(*noise);
			benchmark::ClobberMemory();
		}
	}
	BENCHMARK(BM_SetupNoisePerEdit);

	void	BM_AtlasReResolve64(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot failed");
		PResourceDescriptor_ImageAtlas	desc = Mem::New<CResourceDescriptor_ImageAtlas>();
		desc->m_AtlasSubdiv = CInt2(64, 64);
		for (auto _ : state)
		{
			// The subdivision was written straight to the member, so the handler is called by
			// hand, and repeating it makes each pass resolve the same 64 x 64 grid again.
			desc->_OnAtlasFieldModified();
			benchmark::DoNotOptimize(desc->Atlas());
		}
		// 64 x 64 subdivisions must give 4096 rectangles. The check comes after the loop, so it
		// adds nothing to the timing.
		if (desc->Atlas() == nullptr || desc->Atlas()->RectangleCount() != 64 * 64)
			state.SkipWithError("no atlas");
	}
	BENCHMARK(BM_AtlasReResolve64)->Unit(benchmark::kMicrosecond);

	void	BM_CreateFromSubdivisions64(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot failed");
		for (auto _ : state)
		{
			// The list is released at the end of each pass, so the time covers building and
			// freeing its 4096 rectangles, without the descriptor's part of the work.
			PRectangleList	list = CRectangleList::CreateFromSubdivisions(CUint2(64, 64));
			benchmark::DoNotOptimize(list.Get());
		}
	}
	BENCHMARK(BM_CreateFromSubdivisions64)->Unit(benchmark::kMicrosecond);
}
