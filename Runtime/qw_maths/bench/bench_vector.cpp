// Normalized over packed arrays of CFloat3 and CFloat4, and ray-box tests.
#include <benchmark/benchmark.h>

#include <vector>

#include "mt_aabb.h"
#include "mt_vector.h"

using namespace Flarewisp;

namespace
{
	float Next(u32 &state)
	{
		// Advances the caller's state, so successive calls walk one repeatable sequence. The top
		// 24 bits fit a float exactly: 0 gives -1, 0x800000 gives 0, and the largest value gives
		// just under 1.
		state = state * 1664525u + 1013904223u;
		return static_cast<float>(state >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
	}

	template<u32 N>
	void BM_Normalized(benchmark::State &state)
	{
		std::vector<TVector<float, N>> v(static_cast<size_t>(state.range(0)));
		u32 seed = 7;
		for (auto &e : v)
			for (u32 i = 0; i < N; ++i)
				e[i] = Next(seed);
		std::vector<TVector<float, N>> out(v.size());
		for (auto _ : state)
		{
			// Results go to a separate array, so each iteration normalizes the same untouched
			// input.
			for (size_t i = 0; i < v.size(); ++i)
				out[i] = v[i].Normalized();
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

	// 4096 rays from around the unit box, in random directions.
	std::vector<SRay> MakeRays(u32 seed)
	{
		// The seed is a by-value copy that Next advances locally, so the same argument yields the
		// same rays on each run.
		std::vector<SRay> rays(4096);
		for (SRay &r : rays)
		{
			// Origins fall in a cube from -4 to 4 while the tested box spans -1 to 1, so rays can
			// start inside it or outside.
			r.m_Origin = CFloat3(Next(seed), Next(seed), Next(seed)) * 4.0f;
			r.m_Direction = CFloat3(Next(seed), Next(seed), Next(seed));
			r.m_Length = 10.0f;
		}
		return rays;
	}

	void BM_RayIntersect(benchmark::State &state)
	{
		const std::vector<SRay> rays = MakeRays(11);
		const CAABB box(CFloat3(-1.0f), CFloat3(1.0f));
		// Carried over all iterations purely as a sink for the results. Its value depends on the
		// iteration count and may wrap, which is harmless for an unsigned integer.
		u32 hits = 0;
		for (auto _ : state)
		{
			for (const SRay &r : rays)
			{
				float enter, exit;
				hits += CAABB::RayIntersect(r, box, enter, exit);
			}
			benchmark::DoNotOptimize(hits);
		}
		state.SetItemsProcessed(state.iterations() * static_cast<s64>(rays.size()));
	}

	void BM_RayTrace(benchmark::State &state)
	{
		const std::vector<SRay> rays = MakeRays(13);
		const CAABB box(CFloat3(-1.0f), CFloat3(1.0f));
		float sum = 0.0f;
		for (auto _ : state)
		{
			for (const SRay &r : rays)
			{
				// A new hit record for each ray keeps one result from leaking into the next. The
				// distance is read only when the trace reports a hit.
				SRayHit hit;
				if (CAABB::RayTrace(box, r, hit))
					sum += hit.m_Distance;
			}
			benchmark::DoNotOptimize(sum);
		}
		// Multiplying by the ray count makes the reported rate rays per second, not batches of
		// 4096.
		state.SetItemsProcessed(state.iterations() * static_cast<s64>(rays.size()));
	}
}

BENCHMARK(BM_Normalized<3>)->Name("Normalized/CFloat3")->Arg(1 << 16);
BENCHMARK(BM_Normalized<4>)->Name("Normalized/CFloat4")->Arg(1 << 16);
BENCHMARK(BM_RayIntersect)->Name("CAABB/RayIntersect");
BENCHMARK(BM_RayTrace)->Name("CAABB/RayTrace");
