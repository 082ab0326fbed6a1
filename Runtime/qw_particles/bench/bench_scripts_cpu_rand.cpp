// The random functions per batch of lanes: vrand against the same draws
// turned into directions with std::sin and std::cos, madd_loop against the
// plain loop of n multiply-adds.
#include "ps_scripts_cpu.h"

#include "eu_particle_random.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kLanes = 1024;

	struct SLanes
	{
		SLanes() : m_States(kLanes), m_Out(kLanes * 3)
		{
			for (u32 i = 0; i < kLanes; ++i)
				m_States[i] = 0x9E3779B9u * (i + 1);
			m_Context = CParticleRandomContext(nullptr, m_States.data(), kLanes);
		}
		std::vector<u32>		m_States;
		std::vector<float>		m_Out;
		CParticleRandomContext	m_Context;
	};

	void	BM_Vrand(benchmark::State &state)
	{
		SLanes	l;
		for (auto _ : state)
		{
			ParticleScript::CPU::_FnMathsVrand(TStridedMemoryView<float>(l.m_Out.data(), kLanes, 12), &l.m_Context);
			benchmark::DoNotOptimize(l.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_Vrand);

	// The same draws, the direction from the C library's sine and cosine.
	void	BM_VrandStdSinCos(benchmark::State &state)
	{
		SLanes	l;
		std::vector<float>	u0(kLanes);
		std::vector<u32>	w(kLanes);
		for (auto _ : state)
		{
			l.m_Context.FillRandomFloat(1, TMemoryView<float>(u0.data(), kLanes), 0, kLanes);
			l.m_Context.FillRandomU32(1, TMemoryView<u32>(w.data(), kLanes), 0, kLanes);
			for (u32 i = 0; i < kLanes; ++i)
			{
				const float	phi = 6.2831853f * (u0[i] - 0.5f);
				const float	y = 1.0f - 2.0f * (float(w[i] & 0x7FFFFFu) * (1.0f / 8388608.0f));
				const float	rho = std::sqrt(1.0f - y * y);
				l.m_Out[i * 3 + 0] = rho * std::cos(phi);
				l.m_Out[i * 3 + 1] = y;
				l.m_Out[i * 3 + 2] = rho * std::sin(phi);
			}
			benchmark::DoNotOptimize(l.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_VrandStdSinCos);

	constexpr s32	kMaddN = 1000000;

	void	BM_MaddLoop(benchmark::State &state)
	{
		std::vector<s32>	x(kLanes), out(kLanes);
		for (u32 i = 0; i < kLanes; ++i)
			x[i] = s32(i);
		for (auto _ : state)
		{
			ParticleScript::CPU::_FnMathsMaddLoop(TStridedMemoryView<s32>(out.data(), kLanes), TStridedMemoryView<const s32>(x.data(), kLanes), 1664525, 1013904223, kMaddN);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_MaddLoop);

	// n steps per lane, one lane only: the loop madd_loop replaces.
	void	BM_MaddPlainLoopOneLane(benchmark::State &state)
	{
		u32	x = 7;
		for (auto _ : state)
		{
			u32	v = x;
			for (s32 k = 0; k < kMaddN; ++k)
				v = v * 1664525u + 1013904223u;
			benchmark::DoNotOptimize(v);
			x = v;
		}
		state.SetItemsProcessed(state.iterations());
	}
	BENCHMARK(BM_MaddPlainLoopOneLane);
}

BENCHMARK_MAIN();
