// TArray appends against std::vector, and the Murmur3 hasher's throughput.
#include "kr_containers_array.h"
#include "kr_hash_murmur3.h"

#include <benchmark/benchmark.h>
#if defined(QW_BENCH_HAVE_XXHASH)
#include <xxhash.h>
#endif

#include <vector>

using namespace Flarewisp;

namespace
{
	void	BM_TArrayPushBack(benchmark::State &state)
	{
		const u32	n = u32(state.range(0));
		for (auto _ : state)
		{
			// Constructed inside the timed loop, so growth from empty and the release at the end
			// of the scope are measured along with the appends. Nothing is reserved beforehand.
			TArray<u32>	array;
			for (u32 i = 0; i < n; ++i)
				array.PushBack(i);
			benchmark::DoNotOptimize(array.Data());
		}
		state.SetItemsProcessed(state.iterations() * n);
	}

	void	BM_StdVectorPushBack(benchmark::State &state)
	{
		const u32	n = u32(state.range(0));
		for (auto _ : state)
		{
			std::vector<u32>	array;
			for (u32 i = 0; i < n; ++i)
				array.push_back(i);
			benchmark::DoNotOptimize(array.data());
		}
		state.SetItemsProcessed(state.iterations() * n);
	}

	void	BM_Murmur3(benchmark::State &state)
	{
		std::vector<u8>	data(size_t(state.range(0)));
		// The multiplication wraps to a byte: i = 9 gives 279, stored as 23. The xxHash benchmarks
		// fill their buffers in the same way, so a given size hashes identical input.
		for (size_t i = 0; i < data.size(); ++i)
			data[i] = u8(i * 31);
		for (auto _ : state)
			benchmark::DoNotOptimize(CRawHasher_Murmur3::HashBytes(data.data(), u32(data.size())));
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}

#if defined(QW_BENCH_HAVE_XXHASH)
	// For scale: the system's xxHash, 32-bit (the same output width) and XXH3.
	void	BM_XXH32(benchmark::State &state)
	{
		std::vector<u8>	data(size_t(state.range(0)));
		for (size_t i = 0; i < data.size(); ++i)
			data[i] = u8(i * 31);
		// The last argument is the seed. The result goes to DoNotOptimize because an unused hash
		// could be dropped together with its computation.
		for (auto _ : state)
			benchmark::DoNotOptimize(XXH32(data.data(), data.size(), 0));
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}

	void	BM_XXH3_64(benchmark::State &state)
	{
		std::vector<u8>	data(size_t(state.range(0)));
		for (size_t i = 0; i < data.size(); ++i)
			data[i] = u8(i * 31);
		for (auto _ : state)
			benchmark::DoNotOptimize(XXH3_64bits(data.data(), data.size()));
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}
#endif
}

BENCHMARK(BM_TArrayPushBack)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_StdVectorPushBack)->Arg(16)->Arg(1024)->Arg(65536);
// Multiplying by 4 gives eight sizes: 4, 16, 64, 256, 1024, 4096, 16384 and 65536 bytes. The
// xxHash registrations must keep the same range for the rows to line up.
BENCHMARK(BM_Murmur3)->RangeMultiplier(4)->Range(4, 65536);
#if defined(QW_BENCH_HAVE_XXHASH)
BENCHMARK(BM_XXH32)->RangeMultiplier(4)->Range(4, 65536);
BENCHMARK(BM_XXH3_64)->RangeMultiplier(4)->Range(4, 65536);
#endif
