// Back-to-front sort of n billboard particles (pages of 1024, positions
// packed, six 32-bit indices each): fill + sort + index expansion. Items are
// particles, so entries/ms is items_per_second / 1000.
//   BM_SortIndices/n          the serial run, CTriangleSorter::SortIndices
//   BM_SortStep/n/s           one step of it: 0 fill, 1 sort, 2 expansion
//   BM_StdSortBaseline/n      the same work with std::sort of (key, index)
//                             pairs and a scalar expansion
//   BM_ParallelSort/n/w       the parallel sort job on w workers (the waiting
//                             thread doesn't help), minimum job of 2048
//   BM_Gather*/n              the 32-bit index gather: element loop, AVX2
#include "ge_triangle_sorter.h"
#include "ge_index_gather.h"

#include "kr_caps_cpu.h"
#include "kr_kernel.h"
#include "kr_mem.h"
#include "kr_thread_pool.h"

#include "bench_job_tree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	// The function-local static runs its initialiser once, however many benchmarks call this. A
	// failed start is remembered too: later calls return false without trying again, and the
	// shutdown is registered only after a successful start.
	bool	_Boot()
	{
		static bool	s_Booted = []
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};	// no log file
			const bool	ok = Kernel::Startup(config);
			if (ok)
				atexit([] { Kernel::Shutdown(); });
			return ok;
		}();
		return s_Booted;
	}

	// Two triangles sharing the 0-2 diagonal. Added to a particle's first vertex, 4 * i, they give
	// 20, 21, 22, 20, 22, 23 for particle 5.
	const u32	kQuad[6] = { 0, 1, 2, 0, 2, 3 };
	const u32	kPageSize = 1024;

	// n particles in pages of kPageSize, and a sorter pointed at them.
	struct SBatch
	{
		// The page views point into this array, so it must not be resized once they are built.
		std::vector<CFloat3>	m_Positions;
		std::vector<TStridedMemoryView<const CFloat3>>	m_PageViews;
		std::vector<u32>		m_Drawn;
		std::vector<u32>		m_Indices;
		void					*m_Scratch = nullptr;

		explicit SBatch(u32 n)
		{
			// Seeded with the count, so every benchmark run at the same n sorts the same
			// positions.
			std::mt19937	rng(n);
			std::uniform_real_distribution<float>	d(-100.0f, 100.0f);
			m_Positions.resize(n);
			for (CFloat3 &p : m_Positions)
				p = CFloat3(d(rng), d(rng), d(rng));
			for (u32 start = 0; start < n; start += kPageSize)
			{
				// The last page takes the remainder: 10000 particles make nine pages of 1024 and
				// one of 784.
				const u32	count = std::min(kPageSize, n - start);
				m_PageViews.emplace_back(m_Positions.data() + start, count);
				m_Drawn.push_back(count);
			}
			m_Indices.resize(size_t(n) * 6);
			m_Scratch = Mem::_RawAlloc(CTriangleSorter::KeyBufferSize(n), 16);
		}
		~SBatch() { Mem::_RawFree(m_Scratch); }

		// Hands the sorter views of the batch's arrays, not ownership, so the batch has to outlive
		// any use of the sorter.
		void	Point(CTriangleSorter &s)
		{
			const u32	n = u32(m_Positions.size());
			s.m_PagePositions = TStridedMemoryView<const TStridedMemoryView<const CFloat3>>(m_PageViews.data(), u32(m_PageViews.size()));
			s.m_PageDrawnCounts = TStridedMemoryView<const u32>(m_Drawn.data(), u32(m_Drawn.size()));
			s.m_ElementCount = n;
			s.m_VertexCount = 4 * n;
			s.m_VerticesPerElement = 4;
			s.m_IndexPattern = TMemoryView<const u32>(kQuad, 6);
			s.m_IndexCapacity = 6 * n;
			s.m_Indices32 = TMemoryView<u32>(m_Indices.data(), 6 * n);
			// Positions stay within 100 of the origin on each axis, so this point at y = 180 lies
			// outside the cloud. BM_StdSortBaseline repeats the same value and must change with
			// it, or the two would sort by different keys.
			s.m_ViewPosition = CFloat3(5.0f, 180.0f, -30.0f);
		}
	};

	void	BM_SortIndices(benchmark::State &state)
	{
		if (!_Boot())
			return state.SkipWithError("kernel boot failed");
		const u32	n = u32(state.range(0));
		SBatch			batch(n);
		CTriangleSorter	sorter;
		batch.Point(sorter);
		for (auto _ : state)
		{
			sorter.SortIndices(batch.m_Scratch);
			benchmark::DoNotOptimize(batch.m_Indices.data());
		}
		state.SetItemsProcessed(state.iterations() * n);
	}

	void	BM_StdSortBaseline(benchmark::State &state)
	{
		const u32	n = u32(state.range(0));
		SBatch		batch(n);
		const CFloat3	view(5.0f, 180.0f, -30.0f);
		std::vector<std::pair<u32, u32>>	pairs(n);
		for (auto _ : state)
		{
			// The pair carries the particle's first vertex rather than its number, so the
			// expansion only has to add the pattern: particle 7 stores 28.
			for (u32 i = 0; i < n; ++i)
				pairs[i] = { SortKeys::FromPosition(batch.m_Positions[i], view), 4 * i };
			// Compares keys alone. std::sort is not stable, so particles with equal keys may come
			// out in either order.
			std::sort(pairs.begin(), pairs.end(), [](const std::pair<u32, u32> &a, const std::pair<u32, u32> &b) { return a.first < b.first; });
			u32	*out = batch.m_Indices.data();
			for (u32 i = 0; i < n; ++i)
				for (u32 j = 0; j < 6; ++j)
					*out++ = pairs[i].second + kQuad[j];
			benchmark::DoNotOptimize(batch.m_Indices.data());
		}
		state.SetItemsProcessed(state.iterations() * n);
	}

	// The three steps of the serial run alone: 0 fill, 1 sort, 2 expansion.
	void	BM_SortStep(benchmark::State &state)
	{
		if (!_Boot())
			return state.SkipWithError("kernel boot failed");
		const u32	n = u32(state.range(0));
		const u32	step = u32(state.range(1));
		SBatch			batch(n);
		CTriangleSorter	sorter;
		batch.Point(sorter);
		// The scratch buffer holds two entry arrays: the fill writes view 1 and the sort delivers
		// into view 0, which the expansion reads.
		SSortEntry	*sorted = CTriangleSorter::ElementKeysView(batch.m_Scratch, n, 0).Data();
		SSortEntry	*keys = CTriangleSorter::ElementKeysView(batch.m_Scratch, n, 1).Data();
		// One untimed fill and sort before the loop, because step 2 never sorts and would
		// otherwise expand entries that nobody wrote.
		sorter._FillElements(0, n, keys);
		CTriangleSorter::Sort(keys, sorted, n);
		for (auto _ : state)
		{
			if (step == 0)
				sorter._FillElements(0, n, keys);
			else if (step == 1)
			{
				// Keys are filled again before each sort so that every iteration starts from the
				// same unsorted input; the pause keeps that fill out of the measured time.
				state.PauseTiming();
				sorter._FillElements(0, n, keys);
				state.ResumeTiming();
				CTriangleSorter::Sort(keys, sorted, n);
			}
			else
				sorter._WriteIndices(sorted);
			benchmark::DoNotOptimize(batch.m_Indices.data());
		}
		state.SetItemsProcessed(state.iterations() * n);
	}

	void	BM_ParallelSort(benchmark::State &state)
	{
		if (!_Boot())
			return state.SkipWithError("kernel boot failed");
		const u32	n = u32(state.range(0));
		const u32	workers = u32(state.range(1));
		SBatch		batch(n);
		CTriangleSorterParallel				sorter;
		CTriangleSorterParallel::CJobPool	jobs;
		if (!jobs.Setup())
			return state.SkipWithError("no job pool");
		batch.Point(sorter);
		PWorkerThreadPool	pool(Mem::New<CWorkerThreadPool>());
		pool->AddWorkers(workers, nullptr, CThreadManager::Priority_Normal);
		pool->SetHelpWhileWaiting(false);
		// Workers are added and configured before the start, and all of it precedes the loop, so
		// creating threads is not timed.
		pool->StartWorkers();
		const Threads::PAbstractPool	abstractPool(pool.Get());
		CEvent	done;
		for (auto _ : state)
		{
			// Each iteration times the launch as well as the run and the wait for the finishing
			// job.
			PAsynchronousJob	finish = sorter.LaunchJobs(2048, jobs, batch.m_Scratch, nullptr, abstractPool);
			if (finish == nullptr)
				return state.SkipWithError("launch failed");
			QwBench::RunJobTree(finish, abstractPool, done);
		}
		state.SetItemsProcessed(state.iterations() * n);
		pool->StopWorkers();
	}

	void	_Gather(benchmark::State &state, bool wide)
	{
		if (!_Boot())
			return state.SkipWithError("kernel boot failed");
		// The capability pointer is tested before it is used. Without AVX2 the run is reported as
		// skipped instead of executing instructions the processor lacks.
		if (wide && !(CPU::Caps() != nullptr && CPU::Caps()->UseAVX2Path()))
			return state.SkipWithError("no AVX2 path on this processor");
		const u32	n = u32(state.range(0));
		// A fixed seed gives the plain and the AVX2 run the same table and indices.
		std::mt19937		rng(3);
		std::vector<u32>	table(4096);
		for (u32 &v : table)
			v = u32(rng());
		std::vector<u32>	indices(n);
		for (u32 &i : indices)
			i = u32(rng() % table.size());
		// 64-byte alignment covers the 32 bytes the wide gather needs from 16 values up. With n =
		// 1000 it handles 62 blocks of 16 and the last 8 values singly.
		u32	*out = static_cast<u32*>(Mem::_RawAlloc(u64(n) * 4, 64));
		const TStridedMemoryView<u32>	destination(out, n, 4);
		const TMemoryView<const u32>	indexView(indices.data(), n);
		const TMemoryView<const u32>	tableView(table.data(), u32(table.size()));
		for (auto _ : state)
		{
			if (wide)
				GatherU32_AVX2(destination, indexView, tableView);
			else
				GatherU32(destination, indexView, tableView);
			benchmark::DoNotOptimize(out);
		}
		state.SetItemsProcessed(state.iterations() * n);
		Mem::_RawFree(out);
	}

	void	BM_GatherPlain(benchmark::State &state) { _Gather(state, false); }
	void	BM_GatherAVX2(benchmark::State &state) { _Gather(state, true); }
}

BENCHMARK(BM_SortIndices)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortStep)->ArgsProduct({ { 100000, 1000000 }, { 0, 1, 2 } })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortBaseline)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
// Wall-clock time is used because the sorting happens on the workers, and the calling thread's CPU
// time would miss it.
BENCHMARK(BM_ParallelSort)->ArgsProduct({ { 10000, 100000, 1000000 }, { 1, 4, 8 } })->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GatherPlain)->Arg(1000)->Arg(100000);
BENCHMARK(BM_GatherAVX2)->Arg(1000)->Arg(100000);
