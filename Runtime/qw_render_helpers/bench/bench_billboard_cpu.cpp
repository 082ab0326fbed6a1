// The CPU billboard path.
//   BM_RenderFrame / n / sorted / w   one frame through the frame collector
//                                 and a host billboard batch drawer over plain
//                                 memory on w workers (1: the frame on one
//                                 thread, 8): collect, batch steps and worker
//                                 tasks for n screen-aligned billboards with
//                                 UVs, in one view, sorted by depth or not
//                                 (items are particles)
//   BM_ReferenceFill / n / sorted the same buffers filled on one thread, page
//                                 by page through the same billboarders; sorted:
//                                 std::sort of the depth keys and the index
//                                 expansion
#include "bench_kernel_boot.h"
#include "bench_frame_scene.h"
#include "bench_cpu_host.h"
#include "rh_render_helpers.h"
#include "rh_renderer_cache.h"
#include "rh_frame_collector.h"
#include "rh_batch_jobs_billboard.h"

#include "hbo_module.h"
#include "ps_particles.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_effect_instance.h"
#include "ps_storage.h"
#include "cp_value_types.h"
#include "kr_scheduler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	using QwBench::g_CacheFlags;
	typedef QwBench::TPlainHost<CRendererBatchJobs_Billboard_CPUBB>	CHostDrawer;
	typedef QwBench::TFactories<CHostDrawer>						SFactories;

	// What the scene's collector and renderer point at: made before it.
	struct SSceneParts
	{
		SFactories				m_Factories;
		SRendererDeclaration	m_Declaration;
		SSceneParts()
		{
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 0, 1 });
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 1, 2 });
		}
	};

	// One layer of screen-aligned billboards with n particles at random places.
	class CScene : public SSceneParts, public QwBench::CFrameScene
	{
	public:
		explicit CScene(u32 n)
		:	CFrameScene(m_Factories, 1, 0, m_Declaration, { { "EffectID", { BaseType_Int, 4 } }, { "pos", { BaseType_Float3, 12 } }, { "size", { BaseType_Float, 4 } } }, n)
		{
			if (!m_Ok)
				return;
			std::mt19937	rng(7);
			std::uniform_real_distribution<float>	pos(-50.0f, 50.0f);
			ForEachPage([&](CParticlePage &page) {
				CFloat3	*x = reinterpret_cast<CFloat3*>(page.StreamData(1));
				float	*s = reinterpret_cast<float*>(page.StreamData(2));
				for (u32 i = 0; i < page.Count(); ++i)
				{
					x[i] = CFloat3(pos(rng), pos(rng), pos(rng));
					s[i] = 0.5f;
				}
			});
		}
		~CScene()
		{
			StopCollector();
			m_Factories.m_Host = nullptr;
		}
	};

	void	BM_RenderFrame(benchmark::State &state)
	{
		if (!QwBench::StartRenderHelpers())
			return state.SkipWithError("no libraries");
		QwBench::CWorkers	workers(u32(state.range(2)));
		if (!workers.m_Ok)
			return state.SkipWithError("no workers");
		const u32	n = u32(state.range(0));
		g_CacheFlags = state.range(1) != 0 ? 0x5 : 0x4;
		CScene	scene(n);
		scene.TimeFrames(state, scene.m_Ok && scene.Frame() && scene.m_Factories.m_Host != nullptr, n);
	}

	void	BM_ReferenceFill(benchmark::State &state)
	{
		if (!QwBench::StartRenderHelpers())
			return state.SkipWithError("no libraries");
		const u32	n = u32(state.range(0));
		const bool	sorted = state.range(1) != 0;
		CScene	scene(n);
		if (!scene.m_Ok)
			return state.SkipWithError("no scene");
		CParticleStreamToRenderContainer	container;
		const CParticleStreamToRender_MainMemory	*stream = static_cast<const CParticleStreamToRender_MainMemory*>(container.AcquireStream(*scene.m_Medium->Storage()));
		CBillboarder	*bb = CreateBillboarder(0);
		std::vector<CFloat3>	positions(u64(n) * 4);
		std::vector<CFloat2>	texcoords(u64(n) * 4);
		std::vector<u32>		indices(u64(n) * 6);
		std::vector<SSortEntry>	keys(n);
		const CFloat3	origin(0.0f, 0.0f, 120.0f);
		SBillboardingView	view;
		view.m_BillboardingMatrix = scene.m_View.m_InvViewMatrix;
		for (auto _ : state)
		{
			u32	V = 0, I = 0, k = 0;
			for (u32 p = 0; p < stream->PageCount(); ++p)
			{
				const Drawers::SPageEntry	&page = *stream->Page(p);
				const u32	e = page.m_RenderedCount;
				SBillboardingBatch	b;
				b.m_OutPositions = TStridedMemoryViewWithFootprint<CFloat3>(positions.data() + V, e * 4, 12, 12);
				b.m_Positions = Drawers::PageStream<CFloat3>(page, 1, BaseType_Float3);
				b.m_Sizes = Drawers::PageStream<float>(page, 2, BaseType_Float);
				bb->Billboard(view, b);
				bb->FillTexcoords(TStridedMemoryView<CFloat2>(texcoords.data() + V, e * 4), false, false);
				if (sorted)
				{
					for (u32 i = 0; i < e; ++i, ++k)
						keys[k] = SSortEntry{ SortKeys::FromPosition(b.m_Positions[i], origin), k * 4 };
				}
				else
					bb->FillIndices32(indices.data() + I, e, V);
				V += e * 4;
				I += e * 6;
			}
			if (sorted)
			{
				std::sort(keys.begin(), keys.end(), [](const SSortEntry &a, const SSortEntry &b) { return a.m_Key < b.m_Key; });
				u32	pattern[6];
				bb->FillIndexPattern(TMemoryView<u32>(pattern, 6));
				for (u32 i = 0; i < k; ++i)
					for (u32 j = 0; j < 6; ++j)
						indices[u64(i) * 6 + j] = keys[i].m_Value + pattern[j];
			}
			benchmark::DoNotOptimize(indices.data());
		}
		Mem::Delete(bb);
		container.ReleaseAll();
		state.SetItemsProcessed(state.iterations() * n);
	}
}

BENCHMARK(BM_RenderFrame)->ArgsProduct({ { 100000, 1000000 }, { 0, 1 }, { 1, 8 } })->ArgNames({ "", "", "workers" })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_ReferenceFill)->ArgsProduct({ { 100000, 1000000 }, { 0, 1 } })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
