// The parallel sort of 1M entries (items are entries), against the standard
// sorts of the same entries by key in this binary:
//   BM_ParallelSort8/16 / keys / workers   TParallelSort on a pool of that many
//                                          workers (the waiting thread doesn't
//                                          help), minimum job of 2048
//   BM_SortSync8/16 / keys                 its serial form
//   BM_StdSort8 / keys                     std::sort of 8-byte entries by key
//   BM_StdStableSort16 / keys              std::stable_sort of 16-byte entries
// keys: 0 random, 1 already sorted. Every run fills its entries from the same
// input (the copy is part of each measure).
#include "../common/bench_kernel_boot.h"
#include "../common/bench_job_tree.h"
#include "kr_parallel_sort.h"
#include "kr_thread_pool.h"
#include "kr_threads.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kCount = 1u << 20;


	struct SEntry8 { u32 m_Key; u32 m_Value; };
	struct SEntry16 { u64 m_Key; u64 m_Value; };

	template<typename _Entry>
	const std::vector<_Entry>	&Input(bool sorted)
	{
		// Both inputs are built together on the first call for an entry type, even if just one
		// order is asked for. The benchmarks make that call ahead of their timed loops, so
		// generation is not measured.
		static const std::vector<_Entry>	inputs[2] = { [] {
			// The fixed seed gives the same keys on every run, which keeps results comparable.
			std::mt19937_64		rng(7);
			std::vector<_Entry>	v(kCount);
			for (u32 i = 0; i < kCount; ++i)
				v[i] = _Entry{ decltype(_Entry::m_Key)(rng()), i };
			return v;
		}(), [] {
			std::vector<_Entry>	v(kCount);
			// Keys step by 3, so they are distinct and ascending; the last one, 1048575 * 3 =
			// 3145725, still fits the 32-bit key.
			for (u32 i = 0; i < kCount; ++i)
				v[i] = _Entry{ decltype(_Entry::m_Key)(i) * 3, i };
			return v;
		}() };
		return inputs[sorted ? 1 : 0];
	}

	template<typename _Entry>
	class TCopyPolicy
	{
	public:
		typedef _Entry	TSortEntry;
		u32		SortElementCount() const { return u32(m_Input->size()); }
		// Rounds the count up to an even number: 5 gives 6, while 1048576 stays as it is.
		u32		SortKeyCount() const { return (SortElementCount() + 1) & ~1u; }
		// Copies out of the shared input and never changes it, so each iteration starts from the
		// same order.
		void	FillSource(u32 start, u32 count, _Entry **destination) { std::copy_n(m_Input->data() + start, count, *destination); }
		// Keeps the address alone, so it is valid no longer than the memory holding the sorted
		// entries.
		void	Finished(TMemoryView<_Entry> sorted) { m_Sorted = sorted.Data(); }

		const std::vector<_Entry>	*m_Input = nullptr;
		const _Entry				*m_Sorted = nullptr;
	};

	template<typename _Entry>
	void	BM_ParallelSort(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
			return state.SkipWithError("kernel boot failed");
		typedef TParallelSort<TCopyPolicy<_Entry>>	CSort;
		CSort	sort;
		// Must be set before SortKeyCount sizes the scratch, because the count is read through
		// this pointer.
		sort.m_Input = &Input<_Entry>(state.range(0) != 0);
		typename CSort::CJobPool	jobs;
		void	*scratch = Mem::_RawAlloc(CSort::ScratchBytes(sort.SortKeyCount()), 16);
		if (!jobs.Setup() || scratch == nullptr)
			return state.SkipWithError("out of memory");
		PWorkerThreadPool	pool(Mem::New<CWorkerThreadPool>());
		pool->AddWorkers(u32(state.range(1)), nullptr, CThreadManager::Priority_Normal);
		pool->SetHelpWhileWaiting(false);
		pool->StartWorkers();
		const Threads::PAbstractPool	workers(pool.Get());
		CEvent	done;
		for (auto _ : state)
		{
			PAsynchronousJob	finish = sort.LaunchJobs(2048, jobs, scratch, nullptr, workers);
			if (finish == nullptr)
				return state.SkipWithError("launch failed");
			QwBench::RunJobTree(finish, workers, done);
		}
		state.SetItemsProcessed(state.iterations() * kCount);
		// The workers stop before the jobs and scratch they work on are released.
		pool->StopWorkers();
		jobs.Destroy();
		Mem::_RawFree(scratch);
	}

	template<typename _Entry>
	void	BM_SortSync(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
			return state.SkipWithError("kernel boot failed");
		typedef TParallelSort<TCopyPolicy<_Entry>>	CSort;
		CSort	sort;
		sort.m_Input = &Input<_Entry>(state.range(0) != 0);
		void	*scratch = Mem::_RawAlloc(CSort::ScratchBytes(sort.SortKeyCount()), 16);
		if (scratch == nullptr)
			return state.SkipWithError("out of memory");
		for (auto _ : state)
		{
			sort.SortSync(scratch);
			// Makes the result pointer count as used, so the compiler can't drop the sort as dead
			// work.
			benchmark::DoNotOptimize(sort.m_Sorted);
		}
		state.SetItemsProcessed(state.iterations() * kCount);
		Mem::_RawFree(scratch);
	}

	template<typename _Entry, bool _Stable>
	void	BM_StdSort(benchmark::State &state)
	{
		const std::vector<_Entry>	&input = Input<_Entry>(state.range(0) != 0);
		std::vector<_Entry>	entries(input.size());
		// Compares keys only. Random 32-bit keys can repeat among a million entries, and std::sort
		// may leave such equals in either order.
		const auto	byKey = [](const _Entry &a, const _Entry &b) { return a.m_Key < b.m_Key; };
		for (auto _ : state)
		{
			// Restores the input order; without it, every iteration after the first would sort
			// already sorted entries.
			std::copy(input.begin(), input.end(), entries.begin());
			if (_Stable)
				std::stable_sort(entries.begin(), entries.end(), byKey);
			else
				std::sort(entries.begin(), entries.end(), byKey);
			benchmark::DoNotOptimize(entries.data());
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}
}

// The product runs four cases: each key order with 1 and with 8 workers. Real time is used because
// the sorting happens on the workers, which the main thread's CPU time would miss.
BENCHMARK_TEMPLATE(BM_ParallelSort, SEntry8)->ArgsProduct({ { 0, 1 }, { 1, 8 } })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ParallelSort, SEntry16)->ArgsProduct({ { 0, 1 }, { 1, 8 } })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SortSync, SEntry8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortSync, SEntry16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdSort, SEntry8, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdSort, SEntry16, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
