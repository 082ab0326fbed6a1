// The particles library's start-up and shutdown, each timed alone (ms per
// call), with the runtime's configuration; and MapFieldName over keys 0 to
// 65535 (the table below 128, interning above) against a hash map from key to
// id filled beforehand.
#include "ps_bench_boot.h"
#include "ps_particles_internals.h"

#include "kr_string_id.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <unordered_map>

using namespace Flarewisp;

namespace
{
	void	BM_ParticlesStartupShutdown(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const CQWParticlesBase::Config	config;
		// Boot() leaves the library running, so it is stopped here to let the first timed Startup
		// begin from the same stopped state as the later ones.
		CQWParticles::Shutdown();
		double	startupMs = 0.0, shutdownMs = 0.0;
		for (auto _ : state)
		{
			const auto	t0 = std::chrono::steady_clock::now();
			const bool	ok = CQWParticles::Startup(config);
			// This one reading ends the start-up interval and begins the shutdown interval, so
			// nothing falls between the two.
			const auto	t1 = std::chrono::steady_clock::now();
			CQWParticles::Shutdown();
			const auto	t2 = std::chrono::steady_clock::now();
			if (!ok)
			{
				state.SkipWithError("start-up failed");
				// Leaves the loop without returning, so that the library is still started again
				// below for the benchmarks that follow. The failed pass is not added to the
				// totals.
				break;
			}
			startupMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
			shutdownMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
		}
		CQWParticles::Startup(config);		// the other benchmarks' state
		// The benchmark's own time covers both calls together, so the counters carry the separate
		// averages: 12 ms of start-up over 3 passes gives 4. The lower bound of 1 avoids dividing
		// by zero when no pass was counted.
		const double	n = double(state.iterations() > 0 ? state.iterations() : 1);
		state.counters["startup_ms"] = startupMs / n;
		state.counters["shutdown_ms"] = shutdownMs / n;
	}
	BENCHMARK(BM_ParticlesStartupShutdown)->Unit(benchmark::kMillisecond);

	constexpr u32	kKeyCount = 65536;

	void	BM_MapFieldName(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		for (auto _ : state)
		{
			// The 128 lowest keys are only about 0.2 % of the 65536, so the result is almost
			// entirely the cost of the larger keys.
			for (u32 key = 0; key < kKeyCount; ++key)
				benchmark::DoNotOptimize(CParticlesInternals::MapFieldName(key));
		}
		state.SetItemsProcessed(state.iterations() * kKeyCount);
	}
	BENCHMARK(BM_MapFieldName)->Unit(benchmark::kMicrosecond);

	void	BM_HashMapFieldName(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		std::unordered_map<u32, CStringId>	names;
		// Reserving first avoids rehashing during the fill. The fill itself is outside the timed
		// loop, so only look-ups are measured.
		names.reserve(kKeyCount);
		for (u32 key = 0; key < kKeyCount; ++key)
			names.emplace(key, CParticlesInternals::MapFieldName(key));
		for (auto _ : state)
		{
			// The result of find is used without comparing it to end(), which holds because the
			// fill above inserted exactly the keys this loop asks for.
			for (u32 key = 0; key < kKeyCount; ++key)
				benchmark::DoNotOptimize(names.find(key)->second);
		}
		state.SetItemsProcessed(state.iterations() * kKeyCount);
	}
	BENCHMARK(BM_HashMapFieldName)->Unit(benchmark::kMicrosecond);
}
