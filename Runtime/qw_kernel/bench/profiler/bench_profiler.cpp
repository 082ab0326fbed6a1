// The cost of a profiler scope: with no profiler installed it is one load and
// null test at each end, so BM_ScopeNoProfiler should match BM_Baseline within
// noise. A disabled profiler adds the enabled-byte test; recording pays the
// default recorders.
#include "../common/bench_kernel_boot.h"
#include "kr_profiler.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace Flarewisp;

namespace
{
	const Profiler::SNodeDescriptor	g_Node = Profiler::SNodeDescriptor::MakeFromName("bench", __FILE__, 0);

	Profiler::CProfiler	*_BootedProfiler() { return QwBench::BootKernel() ? Profiler::Instance() : nullptr; }

	QW_NOINLINE void	_Work(u64 &counter) { benchmark::DoNotOptimize(++counter); }

	void	BM_Baseline(benchmark::State &state)
	{
		u64	counter = 0;
		for (auto _ : state)
			_Work(counter);
	}
	BENCHMARK(BM_Baseline);

	void	BM_ScopeNoProfiler(benchmark::State &state)
	{
		Profiler::SScopeProfiler	*installed = Profiler::GlobalProfiler();
		Profiler::SetGlobalProfiler(nullptr);
		u64	counter = 0;
		for (auto _ : state)
		{
			Profiler::CScopedProfile	scope(&g_Node);
			_Work(counter);
		}
		Profiler::SetGlobalProfiler(installed);
	}
	BENCHMARK(BM_ScopeNoProfiler);

	void	BM_ScopeDisabledProfiler(benchmark::State &state)
	{
		Profiler::CProfiler	*profiler = _BootedProfiler();
		if (profiler == nullptr)
		{
			state.SkipWithError("the kernel did not boot");
			return;
		}
		profiler->SetEnabled(false);
		u64	counter = 0;
		for (auto _ : state)
		{
			Profiler::CScopedProfile	scope(&g_Node);
			_Work(counter);
		}
	}
	BENCHMARK(BM_ScopeDisabledProfiler);

	// Frames of 1024 scopes, reset outside the timed region.
	void	BM_ScopeRecording(benchmark::State &state)
	{
		Profiler::CProfiler	*profiler = _BootedProfiler();
		if (profiler == nullptr)
		{
			state.SkipWithError("the kernel did not boot");
			return;
		}
		profiler->SetEnabled(true);
		u64	counter = 0;
		u32	inFrame = 0;
		for (auto _ : state)
		{
			{
				Profiler::CScopedProfile	scope(&g_Node);
				_Work(counter);
			}
			if (++inFrame == 1024)
			{
				state.PauseTiming();
				profiler->FrameReset();
				inFrame = 0;
				state.ResumeTiming();
			}
		}
		profiler->SetEnabled(false);
		profiler->FrameReset();
		profiler->FrameReset();
	}
	BENCHMARK(BM_ScopeRecording);
}
