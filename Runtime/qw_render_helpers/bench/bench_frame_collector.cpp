// The frame collector per frame.
//   BM_CollectAndRender / n       CollectFrame, publish, Begin and End over n
//                                 render mediums of 4 draw requests each, with
//                                 a drawer that only counts (items are
//                                 requests; "allocs" the system allocations
//                                 per frame once steady)
//   BM_VectorOfRecords / n        a plain loop filling a std::vector with the
//                                 same number of request records
//   BM_SortAndEmit                SortAndEmitDrawCalls of 1000 draw calls over
//                                 4 views (items are draw calls emitted)
//   BM_StdSortByKey               std::sort of 1000 pointers by the same key,
//                                 4 times
#include "bench_kernel_boot.h"
#include "bench_frame_scene.h"
#include "rh_frame_collector.h"
#include "rh_render_helpers.h"

#include "ps_particles.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_effect_instance.h"
#include "hbo_module.h"
#include "cp_value_types.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	class CCache : public CRendererCacheBase
	{
	public:
		void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &) override { m_Flags = 0; }
	};

	// Renderers of one declaration share a drawer; the drawer emits one call.
	class CCountingDrawer : public CRendererBatchDrawer_Std
	{
	public:
		// Compares addresses, not contents, so two declarations with equal inputs still count as
		// different.
		bool	AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const override { return &a->Declaration() == &b->Declaration(); }
		// Nothing is drawn: the call adds up its particles and reports success, which leaves the
		// collector's own work to be measured.
		bool	EmitDrawCall(SRenderContext &, const SDrawCallDesc &dc) override { m_Particles += dc.m_ParticleCount; return true; }
		u64		m_Particles = 0;
	};

	struct SFactories
	{
		// Returning null for a GPU request leaves the collector with CPU drawers only.
		PRendererBatchDrawer	Drawer(u32, const TRefPtr<IRendererCacheBase> &, bool gpu) { return gpu ? nullptr : PRendererBatchDrawer(Mem::New<CCountingDrawer>()); }
		TRefPtr<CRendererCacheBase>	Cache(CRendererDataBase *, const CParticleDescriptor *) { return TRefPtr<CRendererCacheBase>(Mem::New<CCache>()); }
	};

	// n layers of 4 billboard renderers, one medium of 16 particles each.
	class CScene
	{
	public:
		// The vector gets its full size here and never grows, so the declarations keep the
		// addresses that the drawer compares.
		explicit CScene(u32 n)
		:	m_Declarations(n)
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Collector = Mem::New<CFrameCollector>();
			CFrameCollector::SFrameCollectorInit	init;
			init.m_RendererClassMask = 7;
			// Both factories keep a pointer to m_Factories, so it has to outlive the collector.
			init.m_BatchDrawerFactory = CFrameCollector::FBatchDrawerFactory::Make<SFactories, &SFactories::Drawer>(&m_Factories);
			init.m_RendererCacheFactory = CFrameCollector::FRendererCacheFactory::Make<SFactories, &SFactories::Cache>(&m_Factories);
			m_Ok = m_Collector->Initialize(init);
			for (u32 i = 0; i < n && m_Ok; ++i)
			{
				m_Declarations[i].m_Inputs.PushBack(SRendererInput{ 0, 1 });
				TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>();
				// The descriptor is put together by hand, so its state is set directly instead of
				// coming from a build.
				d->m_State = CParticleDescriptor::State_Built;
				d->m_Usable = true;
				d->m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("EffectID"), BaseType_Int, 4, 0));
				d->m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("pos"), BaseType_Float3, 12, 0));
				// Called once both fields are in the declaration.
				m_Ok = d->BuildStreamDef();
				for (u32 r = 0; r < 4; ++r)
					d->m_RendererDatas.PushBack(CRendererDataBase::Create(0, m_Declarations[i]));
				CParticleMedium	*medium = m_Collection->FindOrCreateCompatibleMedium(d.Get());
				PParticleEffectInstance	instance = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
				// The order of the tests matters: a null medium ends the expression before it is
				// dereferenced.
				m_Ok = m_Ok && medium != nullptr && medium->AppendParticles(m_Collection->RegisterEffectInstance(instance.Get(), false, 0.0f, 0.0f), 16);
				m_Descriptors.push_back(d);
				m_Instances.push_back(instance);
			}
			// Also runs when the setup failed, which keeps it paired with the uninstall in the
			// destructor.
			m_Collector->InstallToMediumCollection(m_Collection.Get());
			m_Context.m_Views = TStridedMemoryView<const SRenderViewDesc>(&m_View, 1);
		}
		// The collector leaves the medium collection while both exist, drops its frame and is
		// destroyed. The instances and the collection follow, and the descriptors let go of their
		// renderers last.
		~CScene()
		{
			m_Collector->UninstallFromMediumCollection(m_Collection.Get());
			m_Collector->ReleaseNewFrame();
			m_Collector->Destroy();
			m_Collector = nullptr;
			m_Instances.clear();
			m_Collection = nullptr;
			for (TRefPtr<CParticleDescriptor> &d : m_Descriptors)
				d->m_RendererDatas.Clean();
		}

		// Runs one frame through the whole path on the calling thread: collect, take the result,
		// make it the new frame, then begin and end the draw calls. Returns false as soon as there
		// is no frame to render.
		bool	Frame()
		{
			if (!m_Collector->CollectFrame())
				return false;
			SFrameData	*frame = m_Collector->TakeCollectedFrame();
			if (frame == nullptr)
				return false;
			m_Collector->BuildNewFrame(frame, true);
			const bool	ok = m_Collector->BeginCollectingDrawCalls(m_Context) && m_Collector->EndCollectingDrawCalls(m_Context, true);
			// Waits even if rendering failed, so that the next frame or the destructor does not
			// start while render tasks are still running.
			m_Collector->WaitForPostRenderTasks(CEvent::Infinite);
			return ok;
		}

		bool								m_Ok = false;
		SFactories							m_Factories;
		std::vector<SRendererDeclaration>	m_Declarations;
		std::vector<TRefPtr<CParticleDescriptor>>	m_Descriptors;
		std::vector<PParticleEffectInstance>	m_Instances;
		TRefPtr<CParticleMediumCollection>	m_Collection;
		TRefPtr<CFrameCollector>			m_Collector;
		SRenderViewDesc						m_View;
		SRenderContext						m_Context;
	};

	// A global, since the hooks capture nothing, and atomic, since worker threads may allocate
	// too. Relaxed order is enough because only the total is read.
	std::atomic<u64>	g_SysAllocs{ 0 };

	void	CountAllocations(bool on)
	{
		if (!on)
		{
			Mem::ResetHooks();
			return;
		}
		// A reallocation counts as one allocation, and frees are not counted.
		Mem::SHooks	hooks;
		hooks.m_SysMalloc = [](u64 size, u32) -> void * { g_SysAllocs.fetch_add(1, std::memory_order_relaxed); return std::malloc(size); };
		hooks.m_SysRealloc = [](void *p, u64 size, u32) -> void * { g_SysAllocs.fetch_add(1, std::memory_order_relaxed); return std::realloc(p, size); };
		hooks.m_SysFree = [](void *p, u32) { std::free(p); };
		Mem::InstallHooks(hooks);
	}

	void	BM_CollectAndRender(benchmark::State &state)
	{
		if (!QwBench::StartRenderHelpers())
			return state.SkipWithError("no libraries");
		const u32	n = u32(state.range(0));
		CScene	scene(n);
		if (!scene.m_Ok)
			return state.SkipWithError("no scene");
		// The first frames grow the buffers that later frames reuse, so they run before counting
		// starts.
		for (u32 i = 0; i < 3; ++i)
			scene.Frame();
		// The library may call this function several times with different iteration counts, so
		// each call starts again from zero.
		g_SysAllocs = 0;
		CountAllocations(true);
		for (auto _ : state)
		{
			if (!scene.Frame())
				state.SkipWithError("frame failed");
		}
		// Switched off before the scene is torn down, so only the timed frames are counted.
		CountAllocations(false);
		// The mean per frame: 500 allocations over 250 frames show as 2.
		state.counters["allocs"] = benchmark::Counter(double(g_SysAllocs.load()) / double(state.iterations()));
		state.SetItemsProcessed(state.iterations() * n * 4);
	}

	// The records a frame fills, in the plainest form.
	struct SPlainRecord
	{
		const void	*m_Medium;
		const void	*m_Renderer;
		u32			m_Count;
		u32			m_Flags;
		// Brings the record to 56 bytes where pointers take 8.
		u64			m_Streams[4];
	};

	void	BM_VectorOfRecords(benchmark::State &state)
	{
		const u32	n = u32(state.range(0));
		std::vector<SPlainRecord>	records;
		for (auto _ : state)
		{
			// Clearing keeps the capacity, so after the first iteration the loop measures writing
			// records and not growth.
			records.clear();
			// The two addresses are only stored, never followed, so any would do.
			for (u32 i = 0; i < n * 4; ++i)
				records.push_back(SPlainRecord{ &records, &n, 16, i, { i, i, i, i } });
			benchmark::DoNotOptimize(records.data());
		}
		state.SetItemsProcessed(state.iterations() * n * 4);
	}

	constexpr u32	kDrawCalls = 1000;
	constexpr u32	kViews = 4;

	class CEmitDrawer : public CRendererBatchDrawer_Std
	{
	public:
		// The sum gives each emitted call a visible effect. One pass over the 1000 draw calls adds
		// 0 + 1 + ... + 999 = 499,500 in any order.
		bool	EmitDrawCall(SRenderContext &, const SDrawCallDesc &dc) override { m_Sum += dc.m_IndexStart; return true; }
		u64		m_Sum = 0;
	};

	class CSortScene
	{
	public:
		CSortScene()
		{
			SFactories	*f = &m_Factories;
			CFrameCollector::SFrameCollectorInit	init;
			init.m_BatchDrawerFactory = CFrameCollector::FBatchDrawerFactory::Make<SFactories, &SFactories::Drawer>(f);
			init.m_RendererCacheFactory = CFrameCollector::FRendererCacheFactory::Make<SFactories, &SFactories::Cache>(f);
			m_Collector = Mem::New<CFrameCollector>();
			m_Collector->Initialize(init);
			// The sort mode is taken at a lock step.
			m_Collector->CollectFrame();
			// No medium collection is installed, so this frame brings no draw calls of its own.
			m_Collector->BuildNewFrame(m_Collector->TakeCollectedFrame(), true);
			std::mt19937	random(7);
			std::uniform_real_distribution<float>	z(-100.0f, 100.0f);
			for (u32 v = 0; v < kViews; ++v)
			{
				// Each view gets its own depth axis and position, so one draw call can sort
				// differently in each: view 3 has the axis (0.3, 0, 1) and stands at x = 3.
				m_Views[v].m_InvViewMatrix[2] = CFloat4(float(v) * 0.1f, 0.0f, 1.0f, 0.0f);
				m_Views[v].m_InvViewMatrix[3] = CFloat4(float(v), 0.0f, 0.0f, 1.0f);
			}
			m_Context.m_Views = TStridedMemoryView<const SRenderViewDesc>(m_Views, kViews);
			// Runs just the lock and unlock steps with these views, before the draw calls are
			// added by hand.
			m_Collector->Render(m_Context, false, CFrameCollector::Step_Lock | CFrameCollector::Step_Unlock);
			// Both vectors get their final size first, because the draw calls keep addresses of
			// their elements and growth would move them.
			m_Requests.resize(kDrawCalls);
			m_Pointers.resize(kDrawCalls);
			for (u32 i = 0; i < kDrawCalls; ++i)
			{
				// Cycles through -1, 0 and 1, so about a third of the calls share each value. The
				// cast comes first so that the subtraction can go below zero.
				m_Requests[i].m_GlobalSortOverride = s32(i % 3) - 1;
				m_Pointers[i] = &m_Requests[i];
				const u32	index = PushBackDrawCall(m_Collector->_DrawCalls());
				// Looked up by index after the push, because growing the array can move its
				// elements.
				SDrawCallDesc	&dc = m_Collector->_DrawCalls()[index];
				dc.m_BatchDrawer = &m_Drawer;
				dc.m_RendererClass = RendererKind_Billboard;
				dc.m_DrawRequests = TMemoryView<const SBase_DrawRequest* const>(&m_Pointers[i], 1);
				dc.m_IndexStart = i;
				const float	c = z(random);
				// A box reaching 1 to each side of the centre: c = 10 gives 9 to 11 on each axis.
				dc.m_Bounds = CAABB(CFloat3(c - 1.0f), CFloat3(c + 1.0f));
			}
		}
		~CSortScene()
		{
			// The collector goes first, while the drawer and the requests its draw calls point at
			// are still alive. Left to member order it would go after them.
			m_Collector->ReleaseNewFrame();
			m_Collector->Destroy();
			m_Collector = nullptr;
		}

		SFactories								m_Factories;
		TRefPtr<CFrameCollector>				m_Collector;
		CEmitDrawer								m_Drawer;
		std::vector<SBillboard_DrawRequest>		m_Requests;
		std::vector<const SBase_DrawRequest*>	m_Pointers;
		SRenderViewDesc							m_Views[kViews];
		SRenderContext							m_Context;
	};

	void	BM_SortAndEmit(benchmark::State &state)
	{
		if (!QwBench::StartRenderHelpers())
			return state.SkipWithError("no libraries");
		CSortScene	scene;
		for (auto _ : state)
			scene.m_Collector->SortAndEmitDrawCalls(scene.m_Context);
		benchmark::DoNotOptimize(scene.m_Drawer.m_Sum);
		// Each draw call counts once per view, so one iteration is 4000 items.
		state.SetItemsProcessed(state.iterations() * kDrawCalls * kViews);
	}

	void	BM_StdSortByKey(benchmark::State &state)
	{
		if (!QwBench::StartRenderHelpers())
			return state.SkipWithError("no libraries");
		CSortScene	scene;
		// Nothing is added to this array during the run, so the pointers taken from it stay valid.
		TArray<SDrawCallDesc>	&dcs = scene.m_Collector->_DrawCalls();
		std::vector<SDrawCallDesc*>	list(kDrawCalls);
		for (auto _ : state)
		{
			for (u32 v = 0; v < kViews; ++v)
			{
				// The list is refilled for each view, so every sort starts from the same order and
				// not from the previous view's result.
				for (u32 i = 0; i < kDrawCalls; ++i)
					list[i] = &dcs[i];
				// The key is stored in the draw call itself, so the keys of one view overwrite
				// those of the last and must be built before each sort.
				scene.m_Collector->BuildDrawCallsSortKeys(scene.m_Context, v, TMemoryView<SDrawCallDesc* const>(list.data(), kDrawCalls));
				// The largest key comes first: 3, 7, 5 becomes 7, 5, 3. Calls with equal keys may
				// come out in either order, as std::sort is not stable.
				std::sort(list.begin(), list.end(), [](const SDrawCallDesc *a, const SDrawCallDesc *b) { return a->m_SortKey > b->m_SortKey; });
				// Emits through the same drawer, so this side also bears the cost of the calls.
				for (SDrawCallDesc *dc : list)
					scene.m_Drawer.EmitDrawCall(scene.m_Context, *dc);
			}
		}
		benchmark::DoNotOptimize(scene.m_Drawer.m_Sum);
		state.SetItemsProcessed(state.iterations() * kDrawCalls * kViews);
	}
}

// With 4 requests per medium these sizes mean 40, 400 and 4000 requests per frame, the same counts
// as the plain loop below.
BENCHMARK(BM_CollectAndRender)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorOfRecords)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortAndEmit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortByKey)->Unit(benchmark::kMicrosecond);
