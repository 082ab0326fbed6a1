// Spatial-layer neighbour queries over 100k uniform points: neighborCount
// and closestF3 for 1024 query lanes at about 1, 8 and 64 neighbours per
// query (cell size = radius), against a brute-force loop over every point
// (64 lanes: compare the lanes per second).
#include "scripts_cpu_spatial_layers_neighbors.h"

#include "ps_updater_cpu_eval_contexts.h"

#include "bench_kernel_boot.h"
#include "kr_jobs.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	// Each benchmark builds its own SQueryLayer before the timed loop, which fills a layer with
	// random points and keeps the raw points and queries in flat arrays. The two layer benchmarks
	// pass those queries to the script functions, while the brute-force one scans the arrays and
	// leaves the layer unread. The radius doubles as the cell size, so the benchmark argument
	// changes both.
	constexpr u32	kPoints = 100000;
	constexpr float	kSide = 100.0f;		// density 0.1 points per unit volume

	// The radius holding about `neighbours` points.
	float	RadiusFor(u32 neighbours) { return std::cbrt(3.0f * float(neighbours) / (4.0f * 3.14159265f * 0.1f)); }

	struct SQueryLayer
	{
		PParticleSpatialStorage_MainMemory	m_Storage;
		SParticleImplementationSpatial		m_Record;
		// Packed xyz: item i starts at 3 * i, and a view over the items needs a stride of 12
		// bytes.
		std::vector<float>					m_Points, m_Queries;

		SQueryLayer(float cellSize, u32 queries)
		{
			QwBench::BootKernel();
			const CParticleSpatialStorage_MainMemory::SStreamDef	payloads[] = { { CStringId("v"), 33, 12 } };
			m_Storage = CParticleSpatialStorage_MainMemory::Create(TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>(payloads, 1), 65536);
			m_Record.m_Layer = Mem::New<CParticleSpatialMedium>(PParticleSpatialStorage(m_Storage.Get()));
			m_Record.m_PayloadNames.PushBack(CStringId("v"));
			// The fixed seed repeats the same points for each layer built. Points are drawn before
			// queries, so the 64 brute-force queries are the first 64 of the 1024 used by the
			// layer benchmarks.
			std::mt19937	rng(7);
			std::uniform_real_distribution<float>	u(0.0f, kSide);
			for (u32 i = 0; i < kPoints * 3; ++i)
				m_Points.push_back(u(rng));
			for (u32 i = 0; i < queries * 3; ++i)
				m_Queries.push_back(u(rng));

			Threads::SThreadContext	thread{ nullptr, 0 };
			const u32	size = 4;
			PParticlePage		page = Mem::New<CParticlePage>(TMemoryView<const u32>(&size, 1), kPoints);
			CParticlePageView	view(page.Get(), 0, kPoints);
			// Serves the filling alone: it is destroyed when this constructor ends, and the
			// queries later run with no context or a null one.
			auto	context = std::make_unique<CParticleEvaluationContext>();
			context->SetupEvCtx(&thread, nullptr, nullptr, TStridedMemoryView<const u32>(), &view, nullptr, TStridedMemoryView<const float>(),
								TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), false);
			std::vector<s32>	keys(kPoints);
			// The keys written here feed both the append and the insert, so this call comes first.
			// The payload appended for a point is its own position.
			CPUFn::_FnSpatialLayer_AllocatePayload(TStridedMemoryView<s32>(keys.data(), kPoints, 4), &m_Record, context.get());
			const TStridedMemoryView<const s32>	key(keys.data(), kPoints, 4);
			CPUFn::_FnSpatialLayer_AppendPayload(TStridedMemoryView<s32>(keys.data(), kPoints, 4), &m_Record, key,
												 TStridedMemoryView<const u8>(reinterpret_cast<const u8*>(m_Points.data()), kPoints, 12), 0, context.get(), 12);
			CPUFn::_FnSpatialLayer_Insert(&m_Record, key, TStridedMemoryView<const float>(m_Points.data(), kPoints, 12), context.get());
			context->ReleaseTempBuffers();
			m_Storage->SetCellSize(cellSize);
			m_Storage->ComputeProximityDatabase();
			m_Storage->SwapStorages();
		}
	};

	void	BM_SpatialNeighborCount(benchmark::State &state)
	{
		// About 1.34, 2.67 and 5.35 for 1, 8 and 64 neighbours: eight times the count doubles the
		// radius.
		const float	r = RadiusFor(u32(state.range(0)));
		const u32	lanes = 1024;
		SQueryLayer	layer(r, lanes);
		std::vector<s32>	out(lanes);
		for (auto _ : state)
		{
			// The radius view has stride 0, so all lanes read the single r.
			CPUFn::_FnSpatialLayer_NeighborCount(TStridedMemoryView<s32>(out.data(), lanes, 4), &layer.m_Record,
												 TStridedMemoryView<const float>(layer.m_Queries.data(), lanes, 12), TStridedMemoryView<const float>(&r, 1, 0));
			benchmark::DoNotOptimize(out.data());
		}
		// Summed outside the timed loop. The average tends to fall below the argument, since
		// spheres near the sides reach out of the filled cube.
		double	total = 0;
		for (s32 c : out)
			total += c;
		state.counters["neighbours"] = total / lanes;
		state.SetItemsProcessed(state.iterations() * lanes);
	}
	BENCHMARK(BM_SpatialNeighborCount)->Arg(1)->Arg(8)->Arg(64);

	void	BM_SpatialClosestF3(benchmark::State &state)
	{
		const float	r = RadiusFor(u32(state.range(0)));
		const u32	lanes = 1024;
		SQueryLayer	layer(r, lanes);
		std::vector<float>	out(lanes * 3);
		for (auto _ : state)
		{
			CPUFn::_FnSpatialLayer_Closest<true, 3>(TStridedMemoryView<float>(out.data(), lanes, 12), &layer.m_Record,
													TStridedMemoryView<const float>(layer.m_Queries.data(), lanes, 12), TStridedMemoryView<const float>(&r, 1, 0), 0, nullptr);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * lanes);
	}
	BENCHMARK(BM_SpatialClosestF3)->Arg(1)->Arg(8)->Arg(64);

	// Every point tested against every query lane: the count and the nearest.
	void	BM_SpatialBruteForce(benchmark::State &state)
	{
		const float	r = RadiusFor(u32(state.range(0)));
		const u32	lanes = 64;
		SQueryLayer	layer(r, lanes);
		std::vector<s32>	count(lanes), nearest(lanes);
		const float	r2 = r * r;
		for (auto _ : state)
		{
			for (u32 l = 0; l < lanes; ++l)
			{
				const float	*q = &layer.m_Queries[3 * l];
				s32		c = 0, best = -1;
				// The nearest search starts 5% above the squared radius, about 2.5% past r, while
				// the count stops at r. With r2 = 1.786 the limit is 1.875, so a point at d2 = 1.8
				// can be the nearest without being counted. best stays -1 when no point is under
				// the limit.
				float	bestD = r2 * 1.05f;
				for (u32 i = 0; i < kPoints; ++i)
				{
					const float	dx = layer.m_Points[3 * i] - q[0], dy = layer.m_Points[3 * i + 1] - q[1], dz = layer.m_Points[3 * i + 2] - q[2];
					const float	d2 = (dx * dx + dy * dy) + dz * dz;
					c += d2 < r2 ? 1 : 0;
					if (d2 < bestD)
					{
						bestD = d2;
						best = s32(i);
					}
				}
				count[l] = c;
				nearest[l] = best;
			}
			benchmark::DoNotOptimize(count.data());
			benchmark::DoNotOptimize(nearest.data());
		}
		state.SetItemsProcessed(state.iterations() * lanes);
	}
	BENCHMARK(BM_SpatialBruteForce)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
}
