// The CPU ribbon path.
//   BM_RibbonRenderFrame / n / sorted / w   one frame through the frame
//                                       collector and a host ribbon batch
//                                       drawer over plain memory, on a pool of
//                                       w workers (1: the frame on one thread, 8):
//                                       collect, batch steps and worker tasks
//                                       for n camera-facing wide-line ribbon
//                                       particles in chains of 100, with UVs,
//                                       in one view, depth-sorted or not
//                                       (items are particles)
//   BM_RibbonReferenceFill / n / sorted the same buffers filled on one thread:
//                                       std::stable_sort of the chain keys, one
//                                       billboarder call per request; sorted:
//                                       std::sort of the depth keys and the
//                                       index expansion
#include "bench_kernel_boot.h"
#include "bench_frame_scene.h"
#include "bench_cpu_host.h"
#include "rh_render_helpers.h"
#include "rh_renderer_cache.h"
#include "rh_frame_collector.h"
#include "rh_batch_jobs_ribbon.h"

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
	// Times the CPU ribbon path on a scene of chained particles, and a single-threaded fill to
	// compare it with. CScene builds the medium, writes shuffled positions, sizes and chain ids
	// into its pages, and serves both benchmarks. BM_RibbonRenderFrame starts the workers, sets
	// the cache flags, builds the scene and lets TimeFrames run it. BM_RibbonReferenceFill reads
	// the scene's pages itself: it makes sort keys, sorts them, billboards, fills texture
	// coordinates and writes indices, in depth order if asked.
	typedef QwBench::TPlainHost<CRendererBatchJobs_Ribbon_CPUBB>	CHostDrawer;
	typedef QwBench::TFactories<CHostDrawer>						SFactories;

	// Stream numbers in the order CScene lists its fields. EffectID comes first and takes 0, so
	// these start at 1; a field added or moved there has to be followed here.
	enum : u32 { S_Position = 1, S_Size, S_Self, S_Parent };

	// What the scene's collector and renderer point at: made before it.
	struct SSceneParts
	{
		SFactories				m_Factories;
		SRendererDeclaration	m_Declaration;
		SSceneParts()
		{
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 0, S_Position });
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 1, S_Size });
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 9, S_Self });
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 10, S_Parent });
		}
	};

	// One layer of n ribbon particles in chains of 100, shuffled over pages.
	class CScene : public SSceneParts, public QwBench::CFrameScene
	{
	public:
		explicit CScene(u32 n)
		:	CFrameScene(m_Factories, 2, 1, m_Declaration, { { "EffectID", { BaseType_Int, 4 } }, { "pos", { BaseType_Float3, 12 } }, { "size", { BaseType_Float, 4 } },
															{ "self", { BaseType_Int2, 8 } }, { "parent", { BaseType_Int2, 8 } } }, n)
		{
			// A failed scene keeps its pages unfilled; both benchmarks test m_Ok before they use
			// it.
			if (!m_Ok)
				return;
			std::mt19937	rng(7);
			std::vector<u32>	order(n);
			for (u32 i = 0; i < n; ++i)
				order[i] = i;
			std::shuffle(order.begin(), order.end(), rng);
			std::uniform_real_distribution<float>	noise(-0.1f, 0.1f);
			u32	k = 0;
			ForEachPage([&](CParticlePage &page) {
				CFloat3	*x = reinterpret_cast<CFloat3*>(page.StreamData(S_Position));
				float	*s = reinterpret_cast<float*>(page.StreamData(S_Size));
				CInt2	*self = reinterpret_cast<CInt2*>(page.StreamData(S_Self));
				CInt2	*parent = reinterpret_cast<CInt2*>(page.StreamData(S_Parent));
				// k runs on across the pages, and the test against n keeps order[k] in bounds if
				// the pages have more room than particles.
				for (u32 i = 0; i < page.Count() && k < n; ++i, ++k)
				{
					// The shuffled number fixes the place: 12345 is chain 123, index 45, which
					// lands at x = -36, y = -4, z = 2 before the noise on x and z.
					const u32	chain = order[k] / 100, index = order[k] % 100;
					x[i] = CFloat3(float(chain % 30) * 3.0f - 45.0f + noise(rng), float(index) * 0.8f - 40.0f, float(chain / 30) * 3.0f - 10.0f + noise(rng));
					s[i] = 0.3f;
					// The self id holds the place along the chain and the parent id is common to
					// the whole chain, so sorting on both can bring the scattered particles back
					// together.
					self[i] = CInt2(s32(index), 0);
					parent[i] = CInt2(s32(chain), 1);
				}
			});
		}
		~CScene()
		{
			// Stopping comes first, while the factories and the declaration still exist; the host
			// pointer is cleared after that.
			StopCollector();
			m_Factories.m_Host = nullptr;
		}
	};

	void	BM_RibbonRenderFrame(benchmark::State &state)
	{
		if (!QwBench::StartRenderHelpers())
			return state.SkipWithError("no libraries");
		// Declared before the scene, so the workers are destroyed after it.
		QwBench::CWorkers	workers(u32(state.range(2)));
		if (!workers.m_Ok)
			return state.SkipWithError("no workers");
		const u32	n = u32(state.range(0));
		// A global, so it is set on every run and before the scene is built; sorted runs differ in
		// bit 0.
		g_CacheFlags = state.range(1) != 0 ? 0x5 : 0x4;
		CScene	scene(n);
		// One frame runs while the arguments are evaluated, ahead of TimeFrames. The order of the
		// tests matters: m_Host is looked at after that frame has succeeded, and the particle
		// total then shows that the host received all n.
		scene.TimeFrames(state, scene.m_Ok && scene.Frame() && scene.m_Factories.m_Host != nullptr && scene.m_Factories.m_Host->m_BB_Ribbon.m_TotalParticles == n, n);
	}

	void	BM_RibbonReferenceFill(benchmark::State &state)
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
		CRibbonBillboarder	*bb = CreateRibbonBillboarder(0, 1);
		SRibbon_DrawRequest	request;
		request.m_PositionStreamId = S_Position;
		request.m_SizeStreamId = S_Size;
		request.m_SelfIDStreamId = S_Self;
		request.m_ParentIDStreamId = S_Parent;
		std::vector<CFloat4>	positions(u64(n) * 4);
		std::vector<CFloat3>	out(u64(n) * 4);
		std::vector<CFloat2>	texcoords(u64(n) * 4);
		std::vector<u32>		indices(u64(n) * 6);
		std::vector<SSortEntry>	depths(n);
		std::vector<SRibbonPageStreams>	pages(stream->PageCount());
		std::vector<SRibbonSortEntry>	entries(n);
		const CFloat3	origin(0.0f, 0.0f, 120.0f);
		SRibbonBillboardingView	view;
		view.m_BillboardingMatrix = scene.m_View.m_InvViewMatrix;
		for (auto _ : state)
		{
			u32	k = 0;
			for (u32 p = 0; p < stream->PageCount(); ++p)
			{
				Drawers::BuildRibbonPageViews(pages[p], request, *stream->Page(p));
				for (u32 i = 0; i < pages[p].m_Positions.Count(); ++i, ++k)
				{
					// k numbers the particles in page order and is kept in m_Running, the way back
					// from a sorted entry to its element in depths. Both arrays have n elements,
					// so the page counts must add up to n.
					entries[k] = SRibbonSortEntry{ Drawers::RibbonSortKey(pages[p].m_SelfIds[i], pages[p].m_ParentIds[i]), u16(p), u16(i), k };
					if (sorted)
						depths[k].m_Key = SortKeys::FromPosition(pages[p].m_Positions[i], origin);
				}
			}
			// Stable, so particles with equal keys stay in page order.
			std::stable_sort(entries.begin(), entries.end(), [](const SRibbonSortEntry &a, const SRibbonSortEntry &b) { return a.m_Key < b.m_Key; });
			SRibbonBillboardingArgs	args;
			// The stride of 16 bytes steps over whole sort entries: an 8-byte key, page and
			// particle of 2 bytes each, and the 4-byte running number. The next view starts at
			// m_Page and reads page and particle as one SRibbonParticleIndex, so those two fields
			// must stay adjacent.
			args.m_SortedKeys = TStridedMemoryView<const u64>(&entries[0].m_Key, n, 16);
			args.m_SortedIndices = TRibbonIndexView(reinterpret_cast<const SRibbonParticleIndex*>(&entries[0].m_Page), n, 16);
			args.m_Positions = TStridedMemoryView<CFloat4>(positions.data(), n * 4, 16);
			args.m_PositionsTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_Positions);
			args.m_WidthsTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_Widths);
			args.m_AxesTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_Axes);
			args.m_TextureUTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_TextureUs);
			bb->Billboard(view, args, 0, n);
			// The billboarder writes four floats a vertex; this copy packs them to three.
			for (u32 j = 0; j < n * 4; ++j)
				out[j] = CFloat3(positions[j].x(), positions[j].y(), positions[j].z());
			bb->FillTexcoords(TStridedMemoryView<CFloat2>(texcoords.data(), n * 4), SRibbonUVFlags());
			if (sorted)
			{
				// Must come before the depth sort, while m_Running still addresses depths. If
				// particle 7 in page order is 250th in ribbon order, counting from 0, depths[7]
				// gets first vertex 1000 and keeps it through the sort.
				for (u32 s = 0; s < n; ++s)
					depths[entries[s].m_Running].m_Value = s * 4;
				std::sort(depths.begin(), depths.end(), [](const SSortEntry &a, const SSortEntry &b) { return a.m_Key < b.m_Key; });
				u32	pattern[6];
				bb->FillIndexPattern(TMemoryView<u32>(pattern, 6));
				// The pattern holds one particle's six indices relative to its first vertex, so
				// adding m_Value moves it to the right quad.
				for (u32 i = 0; i < n; ++i)
					for (u32 j = 0; j < 6; ++j)
						indices[u64(i) * 6 + j] = depths[i].m_Value + pattern[j];
			}
			else
				bb->FillIndices32(indices.data(), n, 0);
			benchmark::DoNotOptimize(indices.data());
			benchmark::DoNotOptimize(out.data());
		}
		// The page views point into the acquired stream, so it is released after the last
		// iteration.
		Mem::Delete(bb);
		container.ReleaseAll();
		state.SetItemsProcessed(state.iterations() * n);
	}
}

// Real time is measured because much of the work is on the workers, which the main thread's CPU
// time would leave out.
BENCHMARK(BM_RibbonRenderFrame)->ArgsProduct({ { 10000, 100000 }, { 0, 1 }, { 1, 8 } })->ArgNames({ "", "", "workers" })->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_RibbonReferenceFill)->ArgsProduct({ { 10000, 100000 }, { 0, 1 } })->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
