// The wave functions over 2048 lanes against the standard library doing the
// same reduction (sum, minimum, exclusive prefix sum), and the kill against
// the byte loop it replaces.
#include "ps_scripts_cpu_sim.h"

#include "ps_storage.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "bench_kernel_boot.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	constexpr u32	kLanes = 2048;

	// Values from -5 to 4.99 in steps of 0.01, in scrambled order. 7919 shares no factor with
	// 1000, so 1000 lanes in a row hold each step once: lane 0 gives -5, lane 1 gives 919 * 0.01 -
	// 5 = 4.19. The minimum is thus at lane 0 and again at lanes 1000 and 2000.
	std::vector<float>	Floats()
	{
		std::vector<float>	v(kLanes);
		for (u32 i = 0; i < kLanes; ++i)
			v[i] = float((i * 7919u) % 1000u) * 0.01f - 5.0f;
		return v;
	}

	// The same scramble as Floats in whole numbers from -500 to 499: lane 0 is -500, lane 1 is
	// 419.
	std::vector<s32>	Ints()
	{
		std::vector<s32>	v(kLanes);
		for (u32 i = 0; i < kLanes; ++i)
			v[i] = s32((i * 7919u) % 1000u) - 500;
		return v;
	}

	void	BM_WaveSumFloat(benchmark::State &state)
	{
		const std::vector<float>	v = Floats();
		// The result goes straight into DoNotOptimize; otherwise the compiler could drop a
		// reduction whose value nobody reads.
		for (auto _ : state)
			benchmark::DoNotOptimize(CPUFn::_FnSimWaveSumFloat<1>(TStridedMemoryView<const float>(v.data(), kLanes), nullptr));
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_WaveSumFloat);

	void	BM_StdAccumulateFloat(benchmark::State &state)
	{
		const std::vector<float>	v = Floats();
		// The start value sets the type of the accumulator: with a plain 0 each partial sum would
		// be cut to an int. std::accumulate adds strictly from left to right, so each addition
		// waits for the one before.
		for (auto _ : state)
			benchmark::DoNotOptimize(std::accumulate(v.begin(), v.end(), 0.0f));
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_StdAccumulateFloat);

	void	BM_WaveSumInt(benchmark::State &state)
	{
		const std::vector<s32>	v = Ints();
		for (auto _ : state)
			benchmark::DoNotOptimize(CPUFn::_FnSimWaveSumInt<1>(TStridedMemoryView<const s32>(v.data(), kLanes), nullptr));
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_WaveSumInt);

	void	BM_StdAccumulateInt(benchmark::State &state)
	{
		const std::vector<s32>	v = Ints();
		// Adds in u32, where overflow wraps by definition; a signed accumulator would make it
		// undefined.
		for (auto _ : state)
			benchmark::DoNotOptimize(std::accumulate(v.begin(), v.end(), 0u, [](u32 a, s32 x) { return a + u32(x); }));
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_StdAccumulateInt);

	void	BM_WaveMinFloat(benchmark::State &state)
	{
		const std::vector<float>	v = Floats();
		for (auto _ : state)
			benchmark::DoNotOptimize(CPUFn::_FnSimWaveMinFloat<1>(TStridedMemoryView<const float>(v.data(), kLanes)));
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_WaveMinFloat);

	void	BM_StdMinElementFloat(benchmark::State &state)
	{
		const std::vector<float>	v = Floats();
		// min_element returns an iterator, and reading through it is valid because the input is
		// never empty.
		for (auto _ : state)
			benchmark::DoNotOptimize(*std::min_element(v.begin(), v.end()));
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_StdMinElementFloat);

	void	BM_WavePrefixSumInt(benchmark::State &state)
	{
		const std::vector<s32>	v = Ints();
		std::vector<s32>		out(kLanes);
		for (auto _ : state)
		{
			// Exclusive means that a lane gets the sum of the lanes before it, not its own value:
			// the inputs -500, 419 give 0, -500, -81 in the first three lanes. The output is
			// allocated outside the loop, so no allocation is timed.
			CPUFn::_FnSimWavePrefixSumInt<1>(TStridedMemoryView<s32>(out.data(), kLanes), TStridedMemoryView<const s32>(v.data(), kLanes), nullptr);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_WavePrefixSumInt);

	void	BM_StdExclusiveScanInt(benchmark::State &state)
	{
		const std::vector<s32>	v = Ints();
		std::vector<s32>		out(kLanes);
		for (auto _ : state)
		{
			std::exclusive_scan(v.begin(), v.end(), out.begin(), 0);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_StdExclusiveScanInt);

	void	BM_WavePrefixSumFloat(benchmark::State &state)
	{
		const std::vector<float>	v = Floats();
		std::vector<float>			out(kLanes);
		for (auto _ : state)
		{
			CPUFn::_FnSimWavePrefixSumFloat<1>(TStridedMemoryView<float>(out.data(), kLanes), TStridedMemoryView<const float>(v.data(), kLanes), nullptr);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_WavePrefixSumFloat);

	void	BM_StdExclusiveScanFloat(benchmark::State &state)
	{
		const std::vector<float>	v = Floats();
		std::vector<float>			out(kLanes);
		for (auto _ : state)
		{
			// The 0.0f is both the result of lane 0 and the type of the running sum; an int 0
			// would truncate it at each step.
			std::exclusive_scan(v.begin(), v.end(), out.begin(), 0.0f);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_StdExclusiveScanFloat);

	// One page of kLanes particles with a metadata stream; every fourth lane
	// asks to die.
	struct SKillPage
	{
		// The order matters: the kernel first, then the name and the page, then the count, and
		// last the view over all kLanes particles. The context points at the m_View member, so a
		// copy or move of this struct would leave it pointing into the old object.
		SKillPage()
		:	m_Kill(kLanes)
		{
			// The stream name is a string id: the kernel's table must stand.
			QwBench::BootKernel();
			// A single stream of one byte per particle, found as stream 0 by the benchmarks.
			const u32		size = 1;
			const CStringId	name = CPUFn::SelfMetaDataStreamName();
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(&size, 1), kLanes, TMemoryView<const CStringId>(&name, 1));
			m_Page->_SetCount(kLanes);
			m_View = CParticlePageView(m_Page.Get(), 0, kLanes);
			m_Context.m_PageView = &m_View;
			// Lanes 1, 5, 9 and so on ask, 512 of the 2048, each with all bits set.
			for (u32 i = 0; i < kLanes; ++i)
				m_Kill[i] = (i % 4) == 1 ? 0xFFFFFFFFu : 0u;
		}
		PParticlePage				m_Page;
		CParticlePageView			m_View;
		CParticleEvaluationContext	m_Context;
		std::vector<u32>			m_Kill;
	};

	void	BM_Kill(benchmark::State &state)
	{
		SKillPage	p;
		// One untimed call, so that the check below proves the kill takes effect before it is
		// measured.
		CPUFn::_FnParticleSelf_Kill(TStridedMemoryView<const u32>(p.m_Kill.data(), kLanes), &p.m_Context);
		// Lane 1 is the first that asks. Its byte must be exactly 0x80, so a stray extra bit fails
		// the check as well, and the context must have some flag raised.
		if (p.m_Page->StreamData(0)[1] != 0x80 || p.m_Context.m_Flags == 0)
		{
			state.SkipWithError("the kill marked nothing");
			return;
		}
		for (auto _ : state)
		{
			// Nothing clears the marks between iterations, so the timed calls ask again for lanes
			// that are already marked.
			CPUFn::_FnParticleSelf_Kill(TStridedMemoryView<const u32>(p.m_Kill.data(), kLanes), &p.m_Context);
			benchmark::DoNotOptimize(p.m_Page->StreamData(0));
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_Kill);

	// The same marks one byte at a time, the stream already at hand.
	void	BM_KillByteLoop(benchmark::State &state)
	{
		SKillPage	p;
		u8			*meta = p.m_Page->StreamData(0);
		for (auto _ : state)
		{
			u32	any = 0;
			for (u32 i = 0; i < kLanes; ++i)
			{
				// 0xFFFFFFFF & 0x80 leaves 0x80, and 0 leaves 0; the OR keeps the other bits of
				// the byte and any earlier mark.
				meta[i] |= u8(p.m_Kill[i] & 0x80u);
				// Gathers the requests of all lanes, so the context flag is tested and raised once
				// per page and not per lane.
				any |= p.m_Kill[i];
			}
			if (any != 0)
				p.m_Context.m_Flags |= CParticleEvaluationContext::Flag_KillRequested;
			benchmark::DoNotOptimize(meta);
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_KillByteLoop);
}

BENCHMARK_MAIN();
