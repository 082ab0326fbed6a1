// The frame of the CPU updater, in nanoseconds per particle and frame.
// - Frame/<threads>/<particles>: UpdateDt + UpdateFence(-1) of a collection
//   in steady state over four layers of compiled scripts (gravity, drag,
//   position; lives of 2 s, spawn rate = count / life), with 1, 2, 4 and 8
//   threads (workers plus the caller, which helps while it waits), 100k and
//   1M particles. Goals: 5x from 1 to 8 threads at 100k (a figure, not a
//   test); 1 thread within 3x of the plain loop.
// - Frame/<threads>/<particles>/passes:6: the same in two stages (gravity and
//   drag, then position) of three fixed micro-updates each, bounds and
//   levels of detail on (a view); ns_per_particle_pass against the one-stage
//   frame's ns_per_particle (goal: within 1.25x).
// - PlainLoop/<particles>: the same update and compaction by hand, one
//   thread, over structure-of-arrays vectors.
// - KillDead/<n>, LifeRatios/<n> against ScalarKillDead, ScalarLifeRatios:
//   the two kernels over 1M particles against plain scalar loops.
// - SpawnIntoLayer/kicks:<k>/events:<n>: n events of a parent layer's kicks
//   (k = 1: inline kick tasks of 256 events each, launched on the caller) or
//   n requests through SpawnStream and the spawn step (k = 0) becoming
//   particles of a second layer, in nanoseconds per spawned particle.
#include <benchmark/benchmark.h>

#include "updaters_test_world.h"
#include "bench_kernel_boot.h"

#include "kr_scheduler.h"
#include "kr_thread_pool.h"
#include "ps_updater_cpu_kick_event.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace Flarewisp;
using namespace QwUpdatersTest;

namespace
{
	// The spawn rate, the warm-up length and the hand-written loop are all derived from these
	// values, but the scripts below carry the life as a literal, so a change of kLife must be made
	// in kSpawn too.
	constexpr float	kDt = 1.0f / 60.0f;
	constexpr float	kLife = 2.0f;
	constexpr u32	kLayers = 4;

	// invLife is 1 / kLife. The start position and velocity are repeated in SPlainLayer::Spawn,
	// and the two must agree for the plain loop to be a fair reference.
	const char	kSpawn[] = "self.invLife = 0.5; Position = float3(0.0, 0.0, 0.0); Velocity = float3(1.0, 4.0, 0.0);";
	const char	kEvolve[] = "Velocity = Velocity + float3(0.0, -9.81, 0.0) * scene.dt; Velocity = Velocity * (1.0 - 0.5 * scene.dt); "
							"Position = Position + Velocity * scene.dt;";
	// Together these two stages hold the same statements as kEvolve, in the same order, so the
	// two-stage frame does the same kind of work and differs in how it is split.
	const char	kEvolveForces[] = "Velocity = Velocity + float3(0.0, -9.81, 0.0) * scene.dt; Velocity = Velocity * (1.0 - 0.5 * scene.dt);";
	const char	kEvolvePosition[] = "Position = Position + Velocity * scene.dt;";

	// Start-up shared by the benchmarks. m_Ok stays false unless the kernel boots, the libraries
	// start and the script harness accepts the two fields, so callers test it before they use the
	// harness.
	struct SLibraries
	{
		SLibraries()
		{
			if (!QwBench::BootKernel())
				return;
			// Held by pointer so that it is constructed after the kernel has booted; a plain
			// member would be constructed before the body runs.
			m_Libraries.reset(new CUpdaterLibraries());
			m_Ok = m_Libraries->m_Ok && m_Harness.InitInstalled({ { "Position", BaseType_Float3 }, { "Velocity", BaseType_Float3 } });
		}
		std::unique_ptr<CUpdaterLibraries>	m_Libraries;
		QwScriptsTest::CScriptHarness		m_Harness;
		bool								m_Ok = false;
	};

	SLibraries	&Libraries()
	{
		// Built on the first call and shared by every later one. The object is never deleted, so
		// its destructor does not run during process exit.
		static SLibraries	*s_Libraries = new SLibraries();		// lives to the end of the process
		return *s_Libraries;
	}

	// A pool of threads - 1 workers (the caller is the last thread) made the
	// default pool for the object's lifetime.
	class CThreads
	{
	public:
		// With threads = 1 no worker is added and the pool stays empty: the calling thread does
		// the work itself. With 8, seven workers are added. The pool becomes the default only once
		// its workers have started.
		explicit CThreads(u32 threads)
		:	m_Pool(Mem::New<CWorkerThreadPool>())
		{
			m_Ok = m_Pool != nullptr && (threads <= 1 || m_Pool->AddWorkers(threads - 1, nullptr, CThreadManager::Priority_Normal));
			if (!m_Ok)
				return;
			m_Pool->StartWorkers();
			m_Default.Replace(Threads::PAbstractPool(m_Pool.Get()));
		}
		~CThreads()
		{
			// The previous default pool comes back before the workers stop, so that new work is
			// not directed to a pool that is shutting down.
			m_Default.Restore();
			if (m_Pool != nullptr)
				m_Pool->StopWorkers();
		}
		bool	m_Ok = false;

	private:
		Scheduler::CScopedDefaultPool	m_Default;
		TRefPtr<CWorkerThreadPool>	m_Pool;
	};

	// Spawns of one frame at the steady rate, spread over the frame.
	void	SpawnFrame(CWorld &world, CEffectID id, u32 particles, u32 frame)
	{
		// Rounded to the nearest whole particle: 100000 / 4 layers / 2 s / 60 gives 208.33, so 208
		// per layer and frame. Over a life of about 120 frames that holds close to 24960 particles
		// per layer, slightly under the nominal 25000.
		const u32	perLayer = u32(double(particles) / kLayers / kLife * kDt + 0.5);
		// The spacing divides the frame by perLayer + 1, so 208 spawns are 1/209 of a frame apart
		// and fit inside it. The last argument differs between the layers of a frame because l
		// stays far below 7919.
		for (u32 l = 0; l < kLayers; ++l)
			world.Spawn(l, id, perLayer, kDt / float(perLayer + 1), frame * 7919u + l);
	}

	void	BM_Frame(benchmark::State &state)
	{
		SLibraries	&libraries = Libraries();
		if (!libraries.m_Ok)
		{
			state.SkipWithError("start-up failed");
			return;
		}
		const u32	threads = u32(state.range(0)), particles = u32(state.range(1)), passes = state.range(2) != 0 ? u32(state.range(2)) : 1;
		// Declared before the world, so it is destroyed after it: the world is torn down while
		// this pool is still the default one.
		CThreads	pool(threads);
		if (!pool.m_Ok)
		{
			state.SkipWithError("no worker pool");
			return;
		}
		CWorld		world;
		std::string	failure;
		SLayerSpec	spec;
		spec.m_Spawn = kSpawn;
		spec.m_Stages = { kEvolve };
		spec.m_PageCapacity = 1024;
		if (passes == 6)
		{
			// Two stages times three fixed micro-updates make the six passes. Each micro-update
			// targets a third of the frame, 1/180 s.
			spec.m_Stages = { kEvolveForces, kEvolvePosition };
			spec.m_MicroUpdatesMax = 3;
			spec.m_MicroUpdatesFixed = true;
			spec.m_MicroUpdatesTarget = kDt / 3.0f;
		}
		for (u32 l = 0; l < kLayers; ++l)
		{
			if (!world.AddLayer(libraries.m_Harness, spec, failure))
			{
				state.SkipWithError(failure.c_str());
				return;
			}
		}
		if (passes == 6)
		{
			// The cast is unchecked: it relies on each medium of this world keeping its particles
			// in main-memory storage.
			for (CParticleMedium *medium : world.m_Mediums)
				static_cast<CParticleStorage_MainMemory*>(medium->Storage())->SetEnableBounds(true);
			const u32	view = world.m_Collection->AddView();
			world.m_Collection->View(view)->m_FrustumPlaneCount = 0;
		}
		const CEffectID	id = world.Register();
		// The counter runs on from the warm-up into the timed loop, so the timed frames do not
		// repeat the spawn arguments of the warm-up. The warm-up quotient is about 120 and the
		// cast truncates it; the + 2 keeps the warm-up from falling short of a full life.
		u32	frame = 0;
		// Steady state: every particle alive was born within one life.
		for (; frame < u32(kLife / kDt) + 2; ++frame)
		{
			SpawnFrame(world, id, particles, frame);
			world.Frame(kDt);
		}
		u32	alive = 0;
		for (auto _ : state)
		{
			SpawnFrame(world, id, particles, frame++);
			world.m_Collection->UpdateDt(kDt);
			world.m_Collection->UpdateFence(CEvent::Infinite);
		}
		// Counted once, after timing. In steady state births balance deaths, so the final count
		// can stand for every timed frame.
		for (u32 l = 0; l < kLayers; ++l)
			alive += world.ParticleCount(l);
		state.counters["particles"] = double(alive);
		// A rate that is then inverted gives elapsed time divided by iterations times particles.
		// The value is in seconds, which the console prints with an SI suffix: 1 ms per frame over
		// 100000 particles shows as 10n.
		state.counters["ns_per_particle"] = benchmark::Counter(double(state.iterations()) * alive, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		if (passes > 1)
			state.counters["ns_per_particle_pass"] = benchmark::Counter(double(state.iterations()) * alive * passes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}
	// One million particles run with 8 threads only. Real time is needed because the work is
	// spread over workers: the CPU time of the calling thread would leave their share out, and the
	// rate counters follow the same clock.
	BENCHMARK(BM_Frame)->ArgsProduct({ { 1, 2, 4, 8 }, { 100000 }, { 0 } })->Args({ 8, 1000000, 0 })->ArgsProduct({ { 1, 2, 4, 8 }, { 100000 }, { 6 } })
		->ArgNames({ "", "", "passes" })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

	// The same frame by hand: ages, the dead packed out, the three updates.
	struct SPlainLayer
	{
		// One vector per component, all indexed by particle. They must keep the same length, equal
		// to m_Count, so a new field has to be added to Spawn and to both stream lists in Update.
		std::vector<float>	m_LifeRatio, m_InvLife, m_Px, m_Py, m_Pz, m_Vx, m_Vy, m_Vz;
		u32					m_Count = 0;

		void	Spawn(u32 n)
		{
			for (u32 i = 0; i < n; ++i)
			{
				m_LifeRatio.push_back(0.0f);
				m_InvLife.push_back(1.0f / kLife);
				m_Px.push_back(0.0f); m_Py.push_back(0.0f); m_Pz.push_back(0.0f);
				m_Vx.push_back(1.0f); m_Vy.push_back(4.0f); m_Vz.push_back(0.0f);
			}
			m_Count += n;
		}
		void	Update(float dt)
		{
			for (u32 i = 0; i < m_Count; ++i)
				m_LifeRatio[i] = m_LifeRatio[i] + m_InvLife[i] * dt;
			u32	alive = m_Count;
			// Walking down guarantees that the particle swapped into slot i has already been
			// tested and lives. With 1 and 3 dead out of 0 to 4, slot 3 swaps with 4, then slot 1
			// with 3, leaving 0, 4, 2 alive in front. Order is not kept.
			for (u32 i = m_Count; i-- > 0; )
			{
				// Written as a negation so that a NaN ratio counts as alive.
				if (!(m_LifeRatio[i] >= 1.0f))
					continue;
				--alive;
				for (std::vector<float> *s : { &m_LifeRatio, &m_InvLife, &m_Px, &m_Py, &m_Pz, &m_Vx, &m_Vy, &m_Vz })
					std::swap((*s)[i], (*s)[alive]);
			}
			for (std::vector<float> *s : { &m_LifeRatio, &m_InvLife, &m_Px, &m_Py, &m_Pz, &m_Vx, &m_Vy, &m_Vz })
				s->resize(alive);
			m_Count = alive;
			// The steps follow the script's order: gravity, then drag on the new velocity, then
			// position from the damped velocity. Another order would give different positions from
			// kEvolve.
			const float	k = 1.0f - 0.5f * dt;
			for (u32 i = 0; i < m_Count; ++i)
			{
				m_Vy[i] = m_Vy[i] + -9.81f * dt;
				m_Vx[i] = m_Vx[i] * k;
				m_Vy[i] = m_Vy[i] * k;
				m_Vz[i] = m_Vz[i] * k;
				m_Px[i] = m_Px[i] + m_Vx[i] * dt;
				m_Py[i] = m_Py[i] + m_Vy[i] * dt;
				m_Pz[i] = m_Pz[i] + m_Vz[i] * dt;
			}
		}
	};

	void	BM_PlainLoop(benchmark::State &state)
	{
		const u32	particles = u32(state.range(0));
		// The same formula as in SpawnFrame; the two must change together or the populations stop
		// matching.
		const u32	perLayer = u32(double(particles) / kLayers / kLife * kDt + 0.5);
		SPlainLayer	layers[kLayers];
		for (u32 frame = 0; frame < u32(kLife / kDt) + 2; ++frame)
		{
			for (SPlainLayer &l : layers)
			{
				l.Spawn(perLayer);
				l.Update(kDt);
			}
		}
		u32	alive = 0;
		for (auto _ : state)
		{
			for (SPlainLayer &l : layers)
			{
				l.Spawn(perLayer);
				l.Update(kDt);
			}
		}
		for (const SPlainLayer &l : layers)
			alive += l.m_Count;
		state.counters["ns_per_particle"] = benchmark::Counter(double(state.iterations()) * alive, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}
	BENCHMARK(BM_PlainLoop)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(0.5);

	//----------------------------------------------------------------------------
	// Kernels

	// n particles with a life ratio and an inverse life, in pages of 1024.
	struct SKernelPages
	{
		// The layout has to be set before particles are allocated. One allocation may return fewer
		// particles than asked, so the loop goes on until n are placed or a range comes back
		// empty.
		explicit SKernelPages(u32 n)
		{
			const u32			sizes[2] = { 4, 4 };
			const CStringId		names[2] = { CStringId("self.lifeRatio"), CStringId("self.invLife") };
			m_Stream.SetPageLayout(TMemoryView<const u32>(sizes, 2), TMemoryView<const CStringId>(names, 2), 1024);
			for (u32 done = 0; done < n; )
			{
				SParticleRange	range;
				m_Stream.AllocateParticlesIFP(range, n - done, 0);
				if (range.m_Count == 0)
					break;
				m_Pages.push_back(range.m_Page);
				done += range.m_Count;
			}
			Refill();
		}
		// One particle in 100 dead.
		void	Refill()
		{
			for (const PParticlePage &page : m_Pages)
			{
				float	*ratios = reinterpret_cast<float*>(page->StreamData(page->StreamId(CStringId("self.lifeRatio"))));
				float	*inv = reinterpret_cast<float*>(page->StreamData(page->StreamId(CStringId("self.invLife"))));
				for (u32 i = 0; i < page->Count(); ++i)
				{
					// Living ratios stop at 0.96, below the limit of 1, and the pattern restarts
					// on each page: a full page of 1024 has its dead at 7, 107 and so on to 1007,
					// 11 in all.
					ratios[i] = i % 100 == 7 ? 1.5f : float(i % 97) / 100.0f;
					inv[i] = 0.5f;
				}
			}
		}
		CParticleStream_MainMemory	m_Stream;
		std::vector<PParticlePage>	m_Pages;
	};

	void	BM_KillDead(benchmark::State &state)
	{
		if (!Libraries().m_Ok)
			return;
		SKernelPages	pages(u32(state.range(0)));
		for (auto _ : state)
		{
			state.PauseTiming();
			// Refilled outside the timing so that each iteration meets the same scattered dead,
			// not the result of the previous kill.
			pages.Refill();
			state.ResumeTiming();
			for (const PParticlePage &page : pages.m_Pages)
				benchmark::DoNotOptimize(CParticleKernelCPU_KillDeadParticles::StaticRun(CParticlePageView(page.Get(), 0, page->Count()), nullptr, false,
																						  TStridedMemoryView<float>(), TStridedMemoryView<float>()));
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_KillDead)->Arg(1000000)->Unit(benchmark::kMicrosecond);

	void	BM_ScalarKillDead(benchmark::State &state)
	{
		const u32	n = u32(state.range(0));
		std::vector<float>	ratios(n), inv(n);
		for (auto _ : state)
		{
			state.PauseTiming();
			for (u32 i = 0; i < n; ++i)
			{
				ratios[i] = i % 100 == 7 ? 1.5f : float(i % 97) / 100.0f;
				inv[i] = 0.5f;
			}
			state.ResumeTiming();
			// The same pages of 1024.
			for (u32 first = 0; first < n; first += 1024)
			{
				// The last page may be short: one million particles make 976 full pages and one of
				// 576. Here alive is an index into the whole array, starting at the page's end, so
				// swaps stay within the page.
				const u32	end = first + 1024 < n ? first + 1024 : n;
				u32	alive = end;
				for (u32 i = end; i-- > first; )
				{
					if (!(ratios[i] >= 1.0f))
						continue;
					--alive;
					std::swap(ratios[i], ratios[alive]);
					std::swap(inv[i], inv[alive]);
				}
				benchmark::DoNotOptimize(alive);
			}
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_ScalarKillDead)->Arg(1000000)->Unit(benchmark::kMicrosecond);

	void	BM_LifeRatios(benchmark::State &state)
	{
		if (!Libraries().m_Ok)
			return;
		SKernelPages	pages(u32(state.range(0)));
		for (auto _ : state)
		{
			for (const PParticlePage &page : pages.m_Pages)
				CParticleKernelCPU_UpdateLifeRatios::StaticRun(CParticlePageView(page.Get(), 0, page->Count()), 1e-7f);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_LifeRatios)->Arg(1000000)->Unit(benchmark::kMicrosecond);

	void	BM_ScalarLifeRatios(benchmark::State &state)
	{
		const u32	n = u32(state.range(0));
		std::vector<float>	ratios(n, 0.25f), inv(n, 0.5f);
		for (auto _ : state)
		{
			for (u32 i = 0; i < n; ++i)
				ratios[i] = ratios[i] + inv[i] * 1e-7f;
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_ScalarLifeRatios)->Arg(1000000)->Unit(benchmark::kMicrosecond);

	// The page levels of detail: the box hook over 10k page boxes in front of
	// one view, against a plain loop of the same formula (exact roots, no
	// frustum test).
	struct SLODBoxes
	{
		std::vector<CFloat3>	m_Min, m_Max;
		std::vector<float>		m_Levels;

		// The boxes are one unit wide and one deep, with near faces at z from -1 to -400, so the
		// distances cover the whole range of levels. The levels are sized here because both
		// benchmarks write into them by index.
		explicit SLODBoxes(u32 n) : m_Levels(n)
		{
			for (u32 i = 0; i < n; ++i)
			{
				const float	z = -1.0f - float(i % 400);
				m_Min.push_back(CFloat3(float(i % 7) - 3.0f, -1.0f, z - 1.0f));
				m_Max.push_back(CFloat3(float(i % 7) - 2.0f, 1.0f, z));
			}
		}
	};

	void	BM_LODBoxes(benchmark::State &state)
	{
		if (!Libraries().m_Ok)
			return;
		PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
		PParticleMedium				medium = Mem::New<CParticleMedium>(collection.Get(), TRefPtr<CParticleDescriptor>());
		collection->View(collection->AddView())->m_FrustumPlaneCount = 6;
		SLODBoxes	boxes(u32(state.range(0)));
		SLODQueryBoxes	query;
		// The query holds bare pointers into the vectors of boxes, so these must not be resized
		// while the query is in use.
		query.m_Min = TStridedMemoryView<const CFloat3>(boxes.m_Min.data(), u32(boxes.m_Min.size()));
		query.m_Max = TStridedMemoryView<const CFloat3>(boxes.m_Max.data(), u32(boxes.m_Max.size()));
		query.m_Results = boxes.m_Levels.data();
		query.m_ResultCount = u32(boxes.m_Levels.size());
		query.m_Medium = medium.Get();
		for (auto _ : state)
		{
			collection->m_LODQueryBox.Call(&query);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_LODBoxes)->Arg(10000)->Unit(benchmark::kMicrosecond);

	void	BM_ScalarLODBoxes(benchmark::State &state)
	{
		SLODBoxes	boxes(u32(state.range(0)));
		// The level is linear in the square root of the distance, from 0 at 5 units to 1 at 200.
		// Box 44 has its nearest point 45 units away: (6.708 - 2.236) / 11.906 gives about 0.376.
		const float	sqrtMin = sqrtf(5.0f), span = sqrtf(200.0f) - sqrtMin;
		for (auto _ : state)
		{
			for (u32 i = 0; i < boxes.m_Levels.size(); ++i)
			{
				float	d2 = 0.0f;
				for (u32 k = 0; k < 3; ++k)
				{
					// Clamping the origin into the box on each axis gives the box's nearest point;
					// an axis on which the box spans 0 adds nothing to the distance.
					const float	c = fminf(fmaxf(0.0f, boxes.m_Min[i][k]), boxes.m_Max[i][k]);
					d2 += c * c;
				}
				const float	t = fminf(fmaxf((sqrtf(sqrtf(d2)) - sqrtMin) / span, 0.0f), 1.0f);
				boxes.m_Levels[i] = d2 <= 4.0f ? 0.0f : t;
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_ScalarLODBoxes)->Arg(10000)->Unit(benchmark::kMicrosecond);
}

namespace
{
	// A pool that drops whatever is submitted. It serves only to fill the thread context, so work
	// has to run inline on the caller; a job sent here would never execute.
	class CNoPool : public Threads::CAbstractPool
	{
	public:
		void	SubmitTask(CAsynchronousJob *) override {}
	};

	void	BM_SpawnIntoLayer(benchmark::State &state)
	{
		SLibraries	&libraries = Libraries();
		if (!libraries.m_Ok)
		{
			state.SkipWithError("start-up failed");
			return;
		}
		const bool	kicks = state.range(0) != 0;
		const u32	n = u32(state.range(1));
		SLayerSpec	parent, target;
		target.m_Name = "qw_child";
		target.m_Spawn = kSpawn;
		target.m_PageCapacity = 1024;
		CKickWorld	world;
		std::string	failure;
		if (!world.BuildKickEffect(libraries.m_Harness, parent, { &target }, {}, failure))
		{
			state.SkipWithError(failure.c_str());
			return;
		}
		const PParticleEffectInstance	instance = CParticleEffectInstance::Create(nullptr, world.m_Collection.Get());
		const CEffectID	id = world.m_Collection->RegisterEffectInstance(instance.Get(), false, 0.0f, 0.0f);
		std::vector<float>	times(n);
		std::vector<u32>	ids(n, id), seeds(n);
		std::vector<u64>	selfs(n);
		for (u32 i = 0; i < n; ++i)
		{
			// Times lie strictly between 0 and kDt. The seed product wraps modulo 2^32, and since
			// the multiplier is odd, different indices still give different seeds.
			times[i] = kDt * float(i + 1) / float(n + 1);
			seeds[i] = i * 2654435761u;
			selfs[i] = i;
		}
		const TRefPtr<CNoPool>	pool = Mem::New<CNoPool>();
		Threads::SThreadContext	context(pool.Get(), 0u);
		SUpdateSimArgs	args;
		args.m_TimeArgs.m_Dt = kDt;
		CParticleMedium	*child = world.m_Mediums[1];
		constexpr u32	kChunk = ParticleScript::CPU::kMaxEventsPerKickTask;
		for (auto _ : state)
		{
			if (kicks)
			{
				for (u32 first = 0; first < n; first += kChunk)
				{
					// 100000 events make 390 full tasks of 256 and a last one of 160. The views
					// point straight into the vectors above, which outlive the tasks.
					const u32	m = n - first < kChunk ? n - first : kChunk;
					SEventKickPayloads	payloads;		// no payload field
					payloads.m_EventCount = m;
					CParticleTask_KickEvent::PTask	task = CParticleTask_KickEvent::Pool().Take();
					if (task == nullptr || !task->Setup(nullptr, world.m_Mediums[0], nullptr, 0, args, TStridedMemoryView<const float>(&times[first], m),
														 TStridedMemoryView<const u32>(&ids[first], m), TStridedMemoryView<const u64>(&selfs[first], m),
														 TStridedMemoryView<const u32>(&seeds[first], m), payloads, 0))
					{
						state.SkipWithError("no kick task");
						return;
					}
					task->Launch(context);
				}
			}
			else
			{
				// The references for the n requests are added before the requests are handed over.
				// SpawnStream then takes the requests and _SpawnPending turns them into particles,
				// so both calls belong in the measured time.
				world.m_Collection->IncrementEffectIDRefs(id, n, true);
				child->Updater()->SpawnStream(TStridedMemoryView<const float>(times.data(), n), TStridedMemoryView<const u32>(ids.data(), n),
											  TStridedMemoryView<const u32>(seeds.data(), n));
				child->Updater()->_SpawnPending(context, nullptr, args);
			}
			state.PauseTiming();
			// The result divides by n, so a partial spawn would falsify it and ends the run.
			// Clearing the child brings its count back to zero; otherwise the next iteration would
			// fail this check.
			if (world.Newborns(1) != n)
			{
				state.SkipWithError("not every event spawned");
				return;
			}
			child->Clear();
			state.ResumeTiming();
		}
		state.counters["ns_per_particle"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}
	BENCHMARK(BM_SpawnIntoLayer)->ArgNames({ "kicks", "events" })->Args({ 1, 100000 })->Args({ 0, 100000 })->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

// The macro defines main, so no other source linked into this program may define one.
BENCHMARK_MAIN();
