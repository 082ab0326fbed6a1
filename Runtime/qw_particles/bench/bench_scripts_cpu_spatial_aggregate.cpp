// Spatial-layer aggregate and kernel queries: sumF3 and averageKernelF1 over
// 1024 query lanes in a layer of 100k points at about 1, 8 and 64
// neighbours a query, against a brute-force loop over every point for the
// same 1024 queries (at 8 neighbours).
#include "scripts_cpu_spatial_layers_aggregate.h"

#include "ps_samplers_curve.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_bench_boot.h"
#include "ps_test_support.h"

#include "kr_jobs.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	constexpr u32	kPoints = 100000;
	constexpr u32	kQueries = 1024;
	// 46.4 cubed is about 99900, close to kPoints, so the volume of a query sphere is also its
	// expected number of points.
	constexpr float	kSide = 46.4f;		// one point per unit volume

	// The radius at which a query finds about `neighbours` points.
	float	RadiusFor(s64 neighbours) { return std::cbrt(3.0f * float(neighbours) / (4.0f * 3.14159265f)); }

	// A layer of kPoints records with the queries to run on it. The constructor only inserts;
	// nothing is indexed until Publish has run, which World does once per object.
	struct SBenchWorld
	{
		PParticleSpatialStorage_MainMemory	m_Storage;
		SParticleImplementationSpatial		m_Record;
		std::vector<float>					m_Positions, m_V, m_W, m_Queries;

		SBenchWorld()
		{
			const CParticleSpatialStorage_MainMemory::SStreamDef	payloads[] = { { CStringId("v"), 33, 12 }, { CStringId("w"), 31, 4 } };
			m_Storage = CParticleSpatialStorage_MainMemory::Create(TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>(payloads, 2), 65536);
			m_Record.m_Layer = Mem::New<CParticleSpatialMedium>(PParticleSpatialStorage(m_Storage.Get()));
			m_Record.m_PayloadNames.PushBack(CStringId("v"));
			m_Record.m_PayloadNames.PushBack(CStringId("w"));
			// The seed is fixed, so the worlds of all radii hold the same points and queries and
			// differ only in their cell size.
			std::mt19937	rng(1);
			// Queries keep 5 units from the faces. The largest radius, for 64 neighbours, is about
			// 2.48, so no query sphere leaves the cube and the expected counts hold.
			std::uniform_real_distribution<float>	u(0.0f, kSide), inner(5.0f, kSide - 5.0f);
			for (u32 i = 0; i < kPoints; ++i)
			{
				m_Positions.insert(m_Positions.end(), { u(rng), u(rng), u(rng) });
				// With the constants 1 and 2, the second component of a sum is the neighbour count
				// and the third is twice that.
				m_V.insert(m_V.end(), { float(i % 7), 1.0f, 2.0f });
				m_W.push_back(float(i % 5));
			}
			for (u32 i = 0; i < kQueries; ++i)
				m_Queries.insert(m_Queries.end(), { inner(rng), inner(rng), inner(rng) });
			// The thread, page, view and context serve this one evaluation and end with the
			// constructor; the storage and the record are what stays.
			Threads::SThreadContext	thread{ nullptr, 0 };
			const u32	size = 4;
			PParticlePage		page = Mem::New<CParticlePage>(TMemoryView<const u32>(&size, 1), kPoints);
			CParticlePageView	view(page.Get(), 0, kPoints);
			std::unique_ptr<CParticleEvaluationContext>	context = std::make_unique<CParticleEvaluationContext>();
			context->SetupEvCtx(&thread, nullptr, nullptr, TStridedMemoryView<const u32>(), &view, nullptr, TStridedMemoryView<const float>(),
								TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), false);
			std::vector<s32>	keys(kPoints);
			CPUFn::_FnSpatialLayer_AllocatePayload(TStridedMemoryView<s32>(keys.data(), kPoints, 4), &m_Record, context.get());
			const TStridedMemoryView<const s32>	key(keys.data(), kPoints, 4);
			// A separate output, so the keys stay as allocated for both appends and the insert.
			std::vector<s32>	out(kPoints);
			CPUFn::_FnSpatialLayer_AppendPayload(TStridedMemoryView<s32>(out.data(), kPoints, 4), &m_Record, key,
												 TStridedMemoryView<const u8>(reinterpret_cast<const u8*>(m_V.data()), kPoints, 12), 0, context.get(), 12);
			CPUFn::_FnSpatialLayer_AppendPayload(TStridedMemoryView<s32>(out.data(), kPoints, 4), &m_Record, key,
												 TStridedMemoryView<const u8>(reinterpret_cast<const u8*>(m_W.data()), kPoints, 4), 1, context.get(), 4);
			CPUFn::_FnSpatialLayer_Insert(&m_Record, key, TStridedMemoryView<const float>(m_Positions.data(), kPoints, 12), context.get());
			context->ReleaseTempBuffers();
		}

		// The order is fixed: the cell size before the build that uses it, and the build before
		// the swap that brings the indexed side to the front.
		void	Publish(float cellSize)
		{
			m_Storage->SetCellSize(cellSize);
			m_Storage->ComputeProximityDatabase();
			m_Storage->SwapStorages();
		}
	};

	// One world per query radius (a swap empties the side it leaves, so a
	// world is indexed once), with cells of twice the radius: a query then
	// overlaps at most 2 x 2 x 2 cells.
	SBenchWorld	&World(float radius)
	{
		const float	cellSize = 2.0f * radius;
		// The exact float is the key, which works because RadiusFor returns the same value for the
		// same argument. The sum, kernel and brute-force runs at 8 neighbours therefore share one
		// world. The worlds live until the program ends, so the returned references stay valid.
		static std::map<float, std::unique_ptr<SBenchWorld>>	s_Worlds;
		std::unique_ptr<SBenchWorld>	&world = s_Worlds[radius];
		if (world == nullptr)
		{
			// Boot has to precede the first Mem::New in the constructor. Callers rely on this and
			// fetch their world before they create other engine objects.
			QwParticlesBench::Boot();
			world = std::make_unique<SBenchWorld>();
			world->Publish(cellSize);
		}
		return *world;
	}

	void	BM_SpatialSumF3(benchmark::State &state)
	{
		const float	r = RadiusFor(state.range(0));
		SBenchWorld	&world = World(r);
		std::vector<float>	out(kQueries * 3);
		CParticleContextScene	scene;
		for (auto _ : state)
		{
			// Three components per result, summed from payload 0 (v). The radius has a stride of
			// 0, so all queries read the one local value.
			CPUFn::_FnSpatialLayer_Sum_Impl<3, false>(TStridedMemoryView<float>(out.data(), kQueries, 12), &world.m_Record,
													  TStridedMemoryView<const float>(world.m_Queries.data(), kQueries, 12), TStridedMemoryView<const float>(&r, kQueries, 0), 0, &scene);
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kQueries);
	}
	BENCHMARK(BM_SpatialSumF3)->Arg(1)->Arg(8)->Arg(64);

	void	BM_SpatialAverageKernelF1(benchmark::State &state)
	{
		const float	r = RadiusFor(state.range(0));
		SBenchWorld	&world = World(r);
		QwParticlesTest::CScratchFile	file("tests/bench_spatial_kernel.qwfx");
		// The kernel curve has one component and two keys, 1 at time 0 and 0 at time 1, so the
		// weight falls from the start to the end of the curve. The arrays are sized before the
		// keys are written, and the sampler is created from the finished curve.
		const PResourceDescriptor_Curve	desc = file.New<CResourceDescriptor_Curve>();
		desc->m_Curve.m_Dimension = 1;
		desc->m_Curve.m_Times.Resize(2);
		desc->m_Curve.m_FloatValues.Resize(2);
		desc->m_Curve.m_Times[0] = 0.0f;
		desc->m_Curve.m_Times[1] = 1.0f;
		desc->m_Curve.m_FloatValues[0] = 1.0f;
		desc->m_Curve.m_FloatValues[1] = 0.0f;
		const PParticleSamplerCPU_Curve	curve = CParticleSamplerCPU_Curve::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 0);
		std::vector<float>	out(kQueries);
		const u32	effectID = 0;
		CParticleContextScene	scene;
		// A stride of 0 gives all queries the same effect id. The view points at the local, which
		// must live as long as the scene context is used.
		scene.m_EffectIDs = TStridedMemoryView<const u32>(&effectID, kQueries, 0);
		CParticleContext	context;
		context.m_SceneContext = &scene;
		for (auto _ : state)
		{
			// One component per result, averaged from payload 1 (w) with the curve as the weight.
			CPUFn::_FnSpatialLayer_AverageKernel<1, false>(TStridedMemoryView<float>(out.data(), kQueries, 4), &world.m_Record,
														   TStridedMemoryView<const float>(world.m_Queries.data(), kQueries, 12), TStridedMemoryView<const float>(&r, kQueries, 0),
														   curve.Get(), 1, &scene, &context);
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kQueries);
	}
	BENCHMARK(BM_SpatialAverageKernelF1)->Arg(1)->Arg(8)->Arg(64);

	// The same 1024 sums by testing every point against every query.
	void	BM_SpatialSumF3BruteForce(benchmark::State &state)
	{
		const float	r = RadiusFor(state.range(0));
		SBenchWorld	&world = World(r);
		std::vector<float>	out(kQueries * 3);
		const float	r2 = r * r;
		for (auto _ : state)
		{
			// Tests 1024 * 100000 pairs per iteration, about 10^8, at any radius.
			for (u32 q = 0; q < kQueries; ++q)
			{
				const float	*c = &world.m_Queries[3 * q];
				float	s[3] = { 0, 0, 0 };
				for (u32 i = 0; i < kPoints; ++i)
				{
					const float	*p = &world.m_Positions[3 * i];
					const float	dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
					// Strict, so a point exactly at the radius is left out. The payload values are
					// small whole numbers and their sums are exact in float, so the order in which
					// neighbours are added does not change the result.
					if (r2 > (dx * dx + dy * dy) + dz * dz)
					{
						s[0] += world.m_V[3 * i];
						s[1] += world.m_V[3 * i + 1];
						s[2] += world.m_V[3 * i + 2];
					}
				}
				out[3 * q] = s[0];
				out[3 * q + 1] = s[1];
				out[3 * q + 2] = s[2];
			}
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kQueries);
	}
	BENCHMARK(BM_SpatialSumF3BruteForce)->Arg(8);
}
