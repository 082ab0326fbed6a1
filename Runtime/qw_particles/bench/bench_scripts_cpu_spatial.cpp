// Spatial-layer insertion against a plain loop appending the same records:
// 1024 particles with a float3 payload, and 100k particles with two payloads
// against a memcpy of the same bytes; the proximity build over 10^4 and 10^5
// points; the database's own build of 10^5 and 10^6 points against a cell
// grid in a std::unordered_map of vectors, both rebuilt every iteration;
// radius queries of 10^4 points (about 8 neighbours each) through the
// database against a brute-force loop over every point.
#include "scripts_cpu_spatial_layers.h"

#include "ps_updater_cpu_eval_contexts.h"

#include "bench_kernel_boot.h"
#include "kr_jobs.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <unordered_map>
#include <memory>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	// A spatial layer with two payload streams, v (three floats) and w (one float), and a page of
	// particles with the data to insert. The constructor builds everything once; Insert can then
	// be called repeatedly, each call appending all lanes to the storage.
	struct SBenchLayer
	{
		PParticleSpatialStorage_MainMemory	m_Storage;
		SParticleImplementationSpatial		m_Record;
		Threads::SThreadContext				m_Thread{ nullptr, 0 };
		PParticlePage						m_Page;
		CParticlePageView					m_View;
		std::unique_ptr<CParticleEvaluationContext>	m_Context = std::make_unique<CParticleEvaluationContext>();
		std::vector<float>					m_Positions, m_V, m_W;
		std::vector<s32>					m_Keys;

		explicit SBenchLayer(u32 lanes)
		{
			QwBench::BootKernel();
			const CParticleSpatialStorage_MainMemory::SStreamDef	payloads[] = { { CStringId("v"), 33, 12 }, { CStringId("w"), 31, 4 } };
			m_Storage = CParticleSpatialStorage_MainMemory::Create(TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>(payloads, 2), 65536);
			m_Record.m_Layer = Mem::New<CParticleSpatialMedium>(PParticleSpatialStorage(m_Storage.Get()));
			// The order of the names matters: Insert passes 0 for v and 1 for w as the payload
			// index.
			m_Record.m_PayloadNames.PushBack(CStringId("v"));
			m_Record.m_PayloadNames.PushBack(CStringId("w"));
			const u32	size = 4;
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(&size, 1), lanes);
			m_View = CParticlePageView(m_Page.Get(), 0, lanes);
			m_Keys.resize(lanes);
			for (u32 i = 0; i < lanes; ++i)
			{
				// 97, 89 and 83 have no common factors, so a position comes back only after 97 *
				// 89 * 83 = 716539 lanes and all points of a run are distinct. Lane 100 sits at
				// (3, 11, 17).
				m_Positions.insert(m_Positions.end(), { float(i % 97), float(i % 89), float(i % 83) });
				m_V.insert(m_V.end(), { float(i), 1.0f, 2.0f });
				m_W.push_back(float(i) * 0.5f);
			}
		}

		// Runs one evaluation in the order the layer functions depend on: allocate gives each lane
		// a key, the appends attach payloads to those keys, and the insert comes last with the
		// positions.
		void	Insert(bool twoPayloads)
		{
			const u32	n = m_View.m_Count;
			m_Context->Reset();		// ends the previous evaluation, as the updater's callers do
			m_Context->SetupEvCtx(&m_Thread, nullptr, nullptr, TStridedMemoryView<const u32>(), &m_View, nullptr, TStridedMemoryView<const float>(),
								  TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), false);
			CPUFn::_FnSpatialLayer_AllocatePayload(TStridedMemoryView<s32>(m_Keys.data(), n, 4), &m_Record, m_Context.get());
			const TStridedMemoryView<const s32>	key(m_Keys.data(), n, 4);
			// The output and the key view lie over the same m_Keys array, so what this call writes
			// is what the next append and the insert read as keys.
			CPUFn::_FnSpatialLayer_AppendPayload(TStridedMemoryView<s32>(m_Keys.data(), n, 4), &m_Record, key,
												 TStridedMemoryView<const u8>(reinterpret_cast<const u8*>(m_V.data()), n, 12), 0, m_Context.get(), 12);
			if (twoPayloads)
				CPUFn::_FnSpatialLayer_AppendPayload(TStridedMemoryView<s32>(m_Keys.data(), n, 4), &m_Record, key,
													 TStridedMemoryView<const u8>(reinterpret_cast<const u8*>(m_W.data()), n, 4), 1, m_Context.get(), 4);
			CPUFn::_FnSpatialLayer_Insert(&m_Record, key, TStridedMemoryView<const float>(m_Positions.data(), n, 12), m_Context.get());
		}
	};

	void	BM_SpatialInsert(benchmark::State &state)
	{
		const u32	lanes = u32(state.range(0));
		const bool	two = state.range(1) != 0;
		SBenchLayer	layer(lanes);
		for (auto _ : state)
		{
			// The records go to the back stream, which is cleared inside the timed loop. Without
			// that each iteration would append to the last one's records and the storage would
			// grow with the iteration count.
			layer.Insert(two);
			layer.m_Storage->BackStream().Clear();
		}
		state.SetItemsProcessed(state.iterations() * lanes);
	}
	// The second argument chooses the payloads: 0 appends v alone, 1 appends v and w.
	BENCHMARK(BM_SpatialInsert)->Args({ 1024, 0 })->Args({ 100000, 1 });

	// The same records (position, the payloads, the cleared stream of the
	// payload not appended) written by a plain loop into preallocated streams.
	void	BM_SpatialInsertPlainLoop(benchmark::State &state)
	{
		const u32	lanes = u32(state.range(0));
		const bool	two = state.range(1) != 0;
		SBenchLayer	layer(lanes);
		std::vector<float>	keys(lanes * 3), v(lanes * 3), w(lanes);
		for (auto _ : state)
		{
			for (u32 i = 0; i < lanes; ++i)
			{
				keys[3 * i] = layer.m_Positions[3 * i];
				keys[3 * i + 1] = layer.m_Positions[3 * i + 1];
				keys[3 * i + 2] = layer.m_Positions[3 * i + 2];
				v[3 * i] = layer.m_V[3 * i];
				v[3 * i + 1] = layer.m_V[3 * i + 1];
				v[3 * i + 2] = layer.m_V[3 * i + 2];
				// Zeros are written when w is not appended, so a lane costs 28 bytes of output (12
				// + 12 + 4) in both cases.
				w[i] = two ? layer.m_W[i] : 0.0f;
			}
			// Lets the arrays' addresses escape; the ClobberMemory below then counts as a read of
			// them, so the stores cannot be dropped as dead.
			benchmark::DoNotOptimize(keys.data());
			benchmark::DoNotOptimize(v.data());
			benchmark::DoNotOptimize(w.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * lanes);
	}
	BENCHMARK(BM_SpatialInsertPlainLoop)->Args({ 1024, 0 })->Args({ 100000, 1 });

	// Copies both payloads regardless, which is why it is registered only for the 100000 lanes
	// that the other two run with both payloads.
	void	BM_SpatialInsertMemcpy(benchmark::State &state)
	{
		const u32	lanes = u32(state.range(0));
		SBenchLayer	layer(lanes);
		std::vector<float>	keys(lanes * 3), v(lanes * 3), w(lanes);
		for (auto _ : state)
		{
			memcpy(keys.data(), layer.m_Positions.data(), 12u * lanes);
			memcpy(v.data(), layer.m_V.data(), 12u * lanes);
			memcpy(w.data(), layer.m_W.data(), 4u * lanes);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * lanes);
	}
	BENCHMARK(BM_SpatialInsertMemcpy)->Arg(100000);

	void	BM_ComputeProximityDatabase(benchmark::State &state)
	{
		const u32	points = u32(state.range(0));
		SBenchLayer	layer(points);
		// The cell size is set before the build that uses it, and the points are inserted once,
		// outside the timing; each iteration indexes the same back stream again.
		layer.m_Storage->SetCellSize(4.0f);
		layer.Insert(false);
		for (auto _ : state)
		{
			layer.m_Storage->ComputeProximityDatabase();
			benchmark::DoNotOptimize(layer.m_Storage->ProximityDatabase()->m_UsedBuckets);
		}
		// Checked after the last rebuild, so the count also has to show that a rebuild replaces
		// the previous index and does not add to it.
		if (layer.m_Storage->ProximityDatabase()->m_LiveEntryCount != points)
			state.SkipWithError("not every point was indexed");
		state.SetItemsProcessed(state.iterations() * points);
	}
	BENCHMARK(BM_ComputeProximityDatabase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

	// Points in a 100-unit cube, cells of 4: about 64 points a cell at 10^6.
	const std::vector<float>	&BuildPoints(u32 count)
	{
		// Holds one point set at a time. A call with another count overwrites it, so a returned
		// reference is good only until then. The generator is seeded anew at each fill, so all
		// builds of one size index the same points.
		static std::vector<float>	s_Points;
		if (s_Points.size() != 3u * count)
		{
			std::mt19937	rng(11);
			std::uniform_real_distribution<float>	d(-50.0f, 50.0f);
			s_Points.resize(3u * count);
			for (float &v : s_Points)
				v = d(rng);
		}
		return s_Points;
	}

	// Rebuilds a database of the points every iteration; `insert` (database,
	// points, count) fills the cleared database.
	template<typename F>
	void	RunProximityBuild(benchmark::State &state, F &&insert)
	{
		QwBench::BootKernel();
		const u32	count = u32(state.range(0));
		const std::vector<float>	&p = BuildPoints(count);
		// The database outlives the iterations and is cleared, not constructed, in each one; the
		// clear is part of the measured time.
		SProximityDatabase	db;
		db.SetCellSize(4.0f);
		for (auto _ : state)
		{
			db.Clear();
			insert(db, p, count);
			benchmark::DoNotOptimize(db.m_UsedBuckets);
		}
		state.SetItemsProcessed(state.iterations() * count);
	}

	void	BM_ProximityBuild(benchmark::State &state)
	{
		RunProximityBuild(state, [](SProximityDatabase &db, const std::vector<float> &p, u32 count)
		{
			for (u32 i = 0; i < count; ++i)
				db.Insert(p[3 * i], p[3 * i + 1], p[3 * i + 2], i);
		});
	}
	BENCHMARK(BM_ProximityBuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

	// The same points inserted as runs of one page (what the storage's build does).
	void	BM_ProximityBuildRuns(benchmark::State &state)
	{
		RunProximityBuild(state, [](SProximityDatabase &db, const std::vector<float> &p, u32 count)
		{
			// The last run is cut to what remains: 100000 points make 24 runs of 4096 and one of
			// 1696. A run's base id has the page number above bit 16, which leaves the low 16 bits
			// for an index within the page; the last run here starts at 24 << 16 = 1572864.
			constexpr u32	kPage = 4096;
			for (u32 first = 0; first < count; first += kPage)
				db.InsertRun(reinterpret_cast<const u8*>(&p[3 * first]), count - first < kPage ? count - first : kPage, (first / kPage) << 16);
		});
	}
	BENCHMARK(BM_ProximityBuildRuns)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

	void	BM_UnorderedMapCellGrid(benchmark::State &state)
	{
		const u32	count = u32(state.range(0));
		const std::vector<float>	&p = BuildPoints(count);
		struct SItem { float m_X, m_Y, m_Z; u32 m_Id; };
		std::unordered_map<u64, std::vector<SItem>>	grid;
		// The inverse of the 4-unit cell size the databases are given, so both sides sort the
		// points into cells of equal size.
		const float	inv = 0.25f;
		for (auto _ : state)
		{
			// Empties the cells but keeps the map's nodes and the vectors' capacity, so after the
			// first iteration the loop hardly allocates.
			for (auto &cell : grid)
				cell.second.clear();
			for (u32 i = 0; i < count; ++i)
			{
				// Floor and not a plain cast, which rounds towards zero and would merge the cells
				// on both sides of 0: x = -1 gives -0.25, cell -1, where a cast gives 0.
				const s32	k[3] = { s32(std::floor(p[3 * i] * inv)), s32(std::floor(p[3 * i + 1] * inv)), s32(std::floor(p[3 * i + 2] * inv)) };
				// Packs three 21-bit fields into 63 bits. The mask turns -1 into 0x1FFFFF, and as
				// cell numbers run only from -13 to 12 here, no two cells share a key.
				const u64	key = (u64(u32(k[0]) & 0x1FFFFF) << 42) | (u64(u32(k[1]) & 0x1FFFFF) << 21) | u64(u32(k[2]) & 0x1FFFFF);
				grid[key].push_back(SItem{ p[3 * i], p[3 * i + 1], p[3 * i + 2], i });
			}
			benchmark::DoNotOptimize(grid.size());
		}
		state.SetItemsProcessed(state.iterations() * count);
	}
	BENCHMARK(BM_UnorderedMapCellGrid)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

	// 10^4 points in a 100-unit cube, queried at 10^4 other points with the
	// radius that holds about 8 of them (cell size = radius).
	struct SRadiusQueries
	{
		static constexpr u32	kPoints = 10000;
		// Solves density * 4/3 * pi * r^3 = 8 for r. The density is 10000 / 10^6 = 0.01, which
		// gives about 5.76. Spheres that reach out of the cube hold fewer points, so the measured
		// mean is below 8. As a member initialiser it is ready before the constructor body passes
		// it to SetCellSize.
		float				m_Radius = std::cbrt(3.0f * 8.0f / (4.0f * 3.14159265f * (float(kPoints) / 1e6f)));
		std::vector<float>	m_Points, m_Queries;
		SProximityDatabase	m_Db;

		SRadiusQueries()
		{
			// Points and queries are drawn in turn from one seeded generator, so they differ from
			// each other but are the same in each run.
			std::mt19937	rng(5);
			std::uniform_real_distribution<float>	d(0.0f, 100.0f);
			m_Points.resize(3 * kPoints);
			m_Queries.resize(3 * kPoints);
			for (float &v : m_Points)
				v = d(rng);
			for (float &v : m_Queries)
				v = d(rng);
			m_Db.SetCellSize(m_Radius);
			for (u32 i = 0; i < kPoints; ++i)
				m_Db.Insert(m_Points[3 * i], m_Points[3 * i + 1], m_Points[3 * i + 2], i);
		}
	};

	// Counts the points within the radius of every query point; `count`
	// (queries, query point, squared radius) gives one query's count.
	template<typename F>
	void	RunRadiusQueries(benchmark::State &state, F &&count)
	{
		QwBench::BootKernel();
		const SRadiusQueries	q;
		const float	r2 = q.m_Radius * q.m_Radius;
		u64	found = 0;
		for (auto _ : state)
		{
			// Reset per iteration, so after the loop it holds one pass and the counter below needs
			// no division by the iteration count.
			found = 0;
			for (u32 l = 0; l < SRadiusQueries::kPoints; ++l)
				found += count(q, &q.m_Queries[3 * l], r2);
			benchmark::DoNotOptimize(found);
		}
		// The mean per query. Both benchmarks use the same points and the same distance test, so
		// equal values show that the cell walk misses nothing and counts nothing twice.
		state.counters["neighbours"] = double(found) / SRadiusQueries::kPoints;
		state.SetItemsProcessed(state.iterations() * SRadiusQueries::kPoints);
	}

	// Shared by both queries, so that a point close to the radius is rounded, and thus judged, the
	// same way in each.
	float	SquaredDistance(float x, float y, float z, const float *p)
	{
		const float	dx = x - p[0], dy = y - p[1], dz = z - p[2];
		return (dx * dx + dy * dy) + dz * dz;
	}

	void	BM_ProximityRadiusQuery(benchmark::State &state)
	{
		RunRadiusQueries(state, [](const SRadiusQueries &q, const float *p, float r2)
		{
			u64	n = 0;
			// The walk hands over whole cells, which also hold points beyond the radius, so each
			// item is still tested. The test is strict: a point exactly at the radius does not
			// count.
			CPUFn::SpatialWalkCells(q.m_Db, p, q.m_Radius, [&](const SProximityCell &cell)
			{
				for (u32 k = 0; k < cell.m_Count; ++k)
					n += SquaredDistance(cell.m_Items[k].m_X, cell.m_Items[k].m_Y, cell.m_Items[k].m_Z, p) < r2 ? 1 : 0;
			});
			return n;
		});
	}
	BENCHMARK(BM_ProximityRadiusQuery)->Unit(benchmark::kMillisecond);

	void	BM_BruteForceRadiusQuery(benchmark::State &state)
	{
		// Tests 10^4 * 10^4 = 10^8 pairs per iteration, whatever the radius.
		RunRadiusQueries(state, [](const SRadiusQueries &q, const float *p, float r2)
		{
			u64	n = 0;
			for (u32 i = 0; i < SRadiusQueries::kPoints; ++i)
				n += SquaredDistance(q.m_Points[3 * i], q.m_Points[3 * i + 1], q.m_Points[3 * i + 2], p) < r2 ? 1 : 0;
			return n;
		});
	}
	BENCHMARK(BM_BruteForceRadiusQuery)->Unit(benchmark::kMillisecond);
}
