// The default allocator against the C library it sits on, and the fills
// against plain loops.
#include "kr_mem.h"
#include "../common/bench_kernel_boot.h"
#include "kr_profiler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Keeps a small window of live blocks so each pair is not the same chunk
	// handed straight back.
	constexpr u32	kWindow = 64;

	void	BM_RawAllocFree(benchmark::State &state)
	{
		const u64	size = u64(state.range(0));
		const u32	alignment = u32(state.range(1));
		void		*blocks[kWindow] = {};
		u32			i = 0;
		for (auto _ : state)
		{
			Mem::_RawFree(blocks[i]);
			blocks[i] = Mem::_RawAlloc(size, alignment);
			benchmark::DoNotOptimize(blocks[i]);
			i = (i + 1) & (kWindow - 1);
		}
		for (void *b : blocks)
			Mem::_RawFree(b);
		state.SetItemsProcessed(state.iterations());
	}

	void	BM_LibcAllocFree(benchmark::State &state)
	{
		const size_t	size = size_t(state.range(0));
		const size_t	alignment = size_t(state.range(1));
		void			*blocks[kWindow] = {};
		u32				i = 0;
		for (auto _ : state)
		{
			std::free(blocks[i]);
			if (alignment <= 16)
				blocks[i] = std::malloc(size);
			else if (posix_memalign(&blocks[i], alignment, size) != 0)
				blocks[i] = nullptr;
			benchmark::DoNotOptimize(blocks[i]);
			i = (i + 1) & (kWindow - 1);
		}
		for (void *b : blocks)
			std::free(b);
		state.SetItemsProcessed(state.iterations());
	}

	// The C library asked for the same raw sizes as the default allocator
	// (size + alignment + 23): separates the header's cost from the size-class
	// change it causes.
	void	BM_LibcAllocFreeRawSize(benchmark::State &state)
	{
		const size_t	size = size_t(state.range(0)) + size_t(state.range(1)) + 23;
		void			*blocks[kWindow] = {};
		u32				i = 0;
		for (auto _ : state)
		{
			std::free(blocks[i]);
			blocks[i] = std::malloc(size);
			benchmark::DoNotOptimize(blocks[i]);
			i = (i + 1) & (kWindow - 1);
		}
		for (void *b : blocks)
			std::free(b);
		state.SetItemsProcessed(state.iterations());
	}

	Profiler::CProfiler	*_BootedProfiler() { return QwBench::BootKernel() ? Profiler::Instance() : nullptr; }

	// The same pairs with the kernel's profiler recording: both scopes and both
	// memory reports are paid. Frames are reset outside the timed region.
	void	BM_RawAllocFreeRecordingProfiler(benchmark::State &state)
	{
		Profiler::CProfiler	*profiler = _BootedProfiler();
		if (profiler == nullptr)
			return state.SkipWithError("the kernel did not boot");
		const u64	size = u64(state.range(0));
		const u32	alignment = u32(state.range(1));
		void		*blocks[kWindow] = {};
		u32			i = 0;
		u32			inFrame = 0;
		profiler->SetEnabled(true);
		for (auto _ : state)
		{
			Mem::_RawFree(blocks[i]);
			blocks[i] = Mem::_RawAlloc(size, alignment);
			benchmark::DoNotOptimize(blocks[i]);
			i = (i + 1) & (kWindow - 1);
			if (++inFrame == 1024)
			{
				state.PauseTiming();
				profiler->FrameReset();
				inFrame = 0;
				state.ResumeTiming();
			}
		}
		for (void *b : blocks)
			Mem::_RawFree(b);
		profiler->SetEnabled(false);
		profiler->FrameReset();
		profiler->FrameReset();
		state.SetItemsProcessed(state.iterations());
	}

	void	AllocArgs(benchmark::internal::Benchmark *b)
	{
		for (int alignment : { 8, 16, 64 })
			for (int size : { 16, 64, 256, 1024, 4096 })
				b->Args({ size, alignment });
	}

	void	BM_Fill32(benchmark::State &state)
	{
		std::vector<u32>	data(size_t(state.range(0)) + 1);
		for (auto _ : state)
		{
			Mem::Fill32(data.data() + 1, 0x3F800000u, u64(state.range(0)));
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * state.range(0) * 4);
	}

	// The loop a user would write. The build's -O2 keeps GCC to its cheapest
	// vectorisation, which leaves a loop of unknown count scalar; this function
	// lets it vectorise as -O3 would (baseline x86-64: 16-byte stores).
	__attribute__((optimize("tree-loop-vectorize", "vect-cost-model=dynamic")))
	void	BM_Fill32PlainLoop(benchmark::State &state)
	{
		std::vector<u32>	data(size_t(state.range(0)) + 1);
		const u64			count = u64(state.range(0));
		for (auto _ : state)
		{
			u32	*d = data.data() + 1;
			benchmark::DoNotOptimize(d);
			for (u64 i = 0; i < count; ++i)
				d[i] = 0x3F800000u;
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * state.range(0) * 4);
	}

	void	BM_Fill96(benchmark::State &state)
	{
		std::vector<u8>	data(size_t(state.range(0)) * 12 + 16);
		const float		pattern[3] = { 1.0f, 2.0f, 3.0f };
		for (auto _ : state)
		{
			Mem::Fill96(data.data() + 4, pattern, u64(state.range(0)));
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * state.range(0) * 12);
	}
}

BENCHMARK(BM_RawAllocFree)->Apply(AllocArgs)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_LibcAllocFree)->Apply(AllocArgs)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_LibcAllocFreeRawSize)->Apply(AllocArgs)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_RawAllocFreeRecordingProfiler)->Args({ 64, 16 })->Args({ 256, 16 })->UseRealTime();
BENCHMARK(BM_Fill32)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Fill32PlainLoop)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Fill96)->Arg(16)->Arg(1024)->Arg(65536);
