// The render pipeline's pools and renderer caches.
//   BM_PooledTasks / threads      a frame of 10k tasks taken from the module's
//                                 exec-callback pool and released, on 1 or 8
//                                 threads at once (items are tasks)
//   BM_NewDeleteTasks / threads   the same tasks made with new and delete
//   BM_CacheBounds / kind / path  CRendererCacheBase::ComputeBounds of a
//                                 2048-particle page (items are particles);
//                                 path 0 the bounds kernels' scalar loop, 1
//                                 their SSE blocks, 2 their AVX2 blocks
//   kinds: 0 billboard (screen), 1 billboard (axial), 2 billboard (2D sizes),
//          3 ribbon, 4 mesh, 5 triangle, 6 decal, 7 light
#include "bench_kernel_boot.h"
#include "rh_render_helpers.h"
#include "rh_renderer_property_names.h"
#include "rh_renderer_cache.h"
#include "rh_task_pools.h"

#include "ps_bounds.h"
#include "ps_storage.h"
#include "kr_caps_cpu.h"
#include "kr_threads.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kFrameTasks = 10000;
	constexpr u32	kPageParticles = 2048;

	// The static is initialised once even when several benchmark threads arrive together, which
	// BM_PooledTasks relies on. A failed start is remembered too: later calls return false without
	// trying again.
	bool	_StartRenderHelpers()
	{
		static bool	s_Started = []
		{
			if (!QwBench::BootKernel())
				return false;
			const bool	ok = CQWRenderHelpers::Startup(CQWRenderHelpersBase::Config());
			if (ok)
				std::atexit([] { CQWRenderHelpers::Shutdown(); });
			return ok;
		}();
		return s_Started;
	}

	void	BM_PooledTasks(benchmark::State &state)
	{
		if (!_StartRenderHelpers())
			return state.SkipWithError("no render helpers");
		// Each benchmark thread registers itself with the kernel before it uses the pool. The
		// early return above comes first, so every registration is matched by the call at the end.
		CCurrentThread::RegisterUserThread();
		CDrawerTaskPools::CExecCallbackPool	&pool = CRenderHelpersInternals::m_TaskPools->m_ExecCallback;
		// The pool is shared by all threads, the handles are not: each thread has its own vector.
		std::vector<CDrawerTaskPools::CExecCallbackPool::PJob>	held(kFrameTasks);
		for (auto _ : state)
		{
			// All tasks are taken before the first is released, so one thread holds 10000 at once
			// and eight threads up to 80000. Taking and releasing one by one would keep reusing a
			// single task.
			for (auto &task : held)
				task = pool.Take();
			// Clearing the handle is what releases the task. It also leaves the vector empty of
			// tasks when it is destroyed, after the thread has unregistered.
			for (auto &task : held)
				task = nullptr;
		}
		state.SetItemsProcessed(state.iterations() * kFrameTasks);
		CCurrentThread::UnregisterUserThread();
	}

	void	BM_NewDeleteTasks(benchmark::State &state)
	{
		std::vector<Drawers::Task::CExecCallback*>	held(kFrameTasks);
		for (auto _ : state)
		{
			for (auto &task : held)
				task = new Drawers::Task::CExecCallback();
			// Lets the pointers escape, since a compiler may otherwise remove matching new and
			// delete pairs altogether.
			benchmark::DoNotOptimize(held.data());
			for (auto &task : held)
				delete task;
		}
		state.SetItemsProcessed(state.iterations() * kFrameTasks);
	}

	class CBenchCache : public CRendererCacheBase
	{
	public:
		// Does nothing, since the benchmark calls ComputeBounds directly and never builds flags.
		void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &) override {}
	};

	// The order must match the `sizes` array in SScene, which gives the bytes per particle of each
	// stream.
	enum EStream : u32 { S_Position = 0, S_Size, S_Enabled, S_Axis, S_Size2, S_Scale, S_Orientation, S_Vertex2, S_Vertex3, S__Count };

	// One full page that carries the streams of every kind, so each case just binds the ones it
	// needs to the same particles.
	struct SScene
	{
		TRefPtr<CParticlePage>	m_Page;
		TRefPtr<CBenchCache>	m_Cache;

		SScene()
		{
			const u32	sizes[S__Count] = { 12, 4, 1, 12, 8, 12, 16, 12, 12 };
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes, S__Count), kPageParticles);
			m_Page->AllocateParticles(kPageParticles);
			std::mt19937	rng(5);
			std::uniform_real_distribution<float>	d(-10.0f, 10.0f);
			for (u32 i = 0; i < kPageParticles; ++i)
			{
				Set(S_Position, i, CFloat3(d(rng), d(rng), d(rng)));
				Set(S_Size, i, 0.5f + 0.01f * float(i % 7));
				// Every ninth particle is disabled, starting with 0: 228 of the 2048. They still
				// count as items.
				Set(S_Enabled, i, u8(i % 9 != 0));
				Set(S_Axis, i, CFloat3(d(rng), d(rng), d(rng)));
				Set(S_Size2, i, CFloat2(1.0f, 2.0f));
				Set(S_Scale, i, CFloat3(1.0f, 2.0f, 0.5f));
				// A turn of 45 degrees about y (the sine and cosine of 22.5 degrees), so that
				// oriented boxes are not aligned with the axes.
				Set(S_Orientation, i, CFloat4(0.0f, 0.38268343f, 0.0f, 0.9238795f));
				Set(S_Vertex2, i, CFloat3(d(rng), d(rng), d(rng)));
				Set(S_Vertex3, i, CFloat3(d(rng), d(rng), d(rng)));
			}
			m_Cache = Mem::New<CBenchCache>();
			m_Cache->m_MeshBounds = CAABB(CFloat3(-1.0f), CFloat3(1.0f));
		}
		// Copies sizeof(T) bytes but steps by the stream's element size, so T must be exactly as
		// wide as the stream: a u8 for S_Enabled, a CFloat3 for S_Axis.
		template<typename T>
		void	Set(u32 stream, u32 i, const T &value) { memcpy(m_Page->StreamData(stream) + u64(m_Page->ElementSize(stream)) * i, &value, sizeof(T)); }
	};

	void	Bind(SRendererDeclaration &d, u32 slot, u32 stream) { d.m_Inputs.PushBack(SRendererInput{ slot, stream }); }
	void	AddInt(SRendererDeclaration &d, CStringId name, s32 v)
	{
		SRendererProperty	p;
		p.m_Name = name;
		// Stores the integer's own bytes, with no conversion to another number type.
		memcpy(p.m_Value, &v, 4);
		d.m_Properties.PushBack(std::move(p));
	}

	void	BM_CacheBounds(benchmark::State &state)
	{
		if (!_StartRenderHelpers())
			return state.SkipWithError("no render helpers");
		const u32	kind = u32(state.range(0));
		const u32	path = u32(state.range(1));
		const CPU::CCaps	*caps = CPU::Caps();
		// Checked before the path is forced, because AVX2 instructions would fault on a processor
		// without them.
		if (path == CParticleBounds::Path_Wide && (caps == nullptr || !caps->UseAVX2Path()))
			return state.SkipWithError("no AVX2");
		using namespace RendererPropertyIds;
		// Built by the first case that gets this far and shared by the later ones. As it is
		// constructed after the exit handler was registered, it is destroyed before the render
		// helpers shut down.
		static SScene	scene;
		SRendererDeclaration	d;
		Bind(d, 0, S_Position);
		Bind(d, 2, S_Enabled);
		u32	rendererClass = Renderer_Billboard;
		switch (kind)
		{
		case 0: Bind(d, 1, S_Size); break;
		case 1: AddInt(d, Module::General_BillboardingMode, 2); Bind(d, 1, S_Size); Bind(d, 4, S_Axis); break;
		// The 2D sizes have their own slot, 7, and slot 1 stays unbound.
		case 2: AddInt(d, Module::General_EnableSize2D, 1); Bind(d, 7, S_Size2); break;
		case 3: rendererClass = Renderer_Ribbon; Bind(d, 1, S_Size); break;
		case 4: rendererClass = Renderer_Mesh; Bind(d, 1, S_Scale); Bind(d, 14, S_Orientation); break;
		// The position stream bound above serves as the first corner, and these two as the others.
		case 5: rendererClass = Renderer_Triangle; Bind(d, 11, S_Vertex2); Bind(d, 12, S_Vertex3); break;
		case 6: rendererClass = Renderer_Decal; Bind(d, 1, S_Scale); Bind(d, 14, S_Orientation); break;
		// Kind 7 ends up here. The size stream is bound as the light's range, through an
		// additional input instead of slot 1.
		default:
			rendererClass = Renderer_Light;
			d.m_AdditionalInputs.PushBack(SRendererAdditionalInput{ Module::LightAttenuation_Range, 31 });
			Bind(d, 100, S_Size);
			break;
		}
		TRefPtr<CRendererDataBase>	renderer = Mem::New<CRendererDataBase>(rendererClass, &d);
		// The kernel path is global state, so it is saved here and put back after the loop;
		// otherwise the forced path would leak into whatever runs next.
		const u32	previous = CParticleBounds::KernelPath();
		CParticleBounds::_SetKernelPath(path);
		const CParticlePageView	range(scene.m_Page.Get(), 0, kPageParticles);
		for (auto _ : state)
			benchmark::DoNotOptimize(scene.m_Cache->ComputeBounds(*renderer, range));
		CParticleBounds::_SetKernelPath(previous);
		state.SetItemsProcessed(state.iterations() * kPageParticles);
	}
}

BENCHMARK(BM_PooledTasks)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_NewDeleteTasks)->Threads(1)->Threads(8)->UseRealTime();
// Eight kinds by three paths make 24 cases; without AVX2 the eight of path 2 report an error
// instead of a time.
BENCHMARK(BM_CacheBounds)->ArgsProduct({ { 0, 1, 2, 3, 4, 5, 6, 7 }, { 0, 1, 2 } });
