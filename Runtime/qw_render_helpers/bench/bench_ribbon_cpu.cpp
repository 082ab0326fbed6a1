// The CPU ribbon path.
//   BM_RibbonRenderFrame / n / sorted   one frame through the frame collector
//                                       and a host ribbon batch drawer over
//                                       plain memory, on a pool of 8 workers:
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
#include "kr_thread_pool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	bool	_StartLibraries()
	{
		static bool	s_Started = []
		{
			if (!QwBench::BootKernel())
				return false;
			const bool	ok = BaseObject::Startup(CQWBaseObject::Config()) && CQWParticles::Startup(CQWParticlesBase::Config()) &&
							 CQWRenderHelpers::Startup(CQWRenderHelpersBase::Config());
			if (ok)
				std::atexit([] { CQWRenderHelpers::Shutdown(); CQWParticles::Shutdown(); BaseObject::Shutdown(); });
			return ok;
		}();
		return s_Started;
	}

	// The default pool replaced by 8 workers for one benchmark.
	class CEightWorkers
	{
	public:
		CEightWorkers() : m_Previous(Scheduler::DefaultPool())
		{
			TRefPtr<CWorkerThreadPool>	pool = Mem::New<CWorkerThreadPool>();
			m_Ok = pool != nullptr && pool->AddWorkers(8, nullptr, CThreadManager::Priority_High);
			if (!m_Ok)
				return;
			pool->StartWorkers();
			m_Pool = pool;
			Scheduler::SetDefaultPool(Threads::PAbstractPool(pool.Get()));
		}
		~CEightWorkers()
		{
			if (!m_Ok)
				return;
			Scheduler::SetDefaultPool(m_Previous);
			m_Pool->StopWorkers();
		}
		bool	m_Ok = false;

	private:
		Threads::PAbstractPool		m_Previous;
		TRefPtr<CWorkerThreadPool>	m_Pool;
	};

	u16	g_CacheFlags = 0x4;

	class CCache : public CRendererCacheBase
	{
	public:
		void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &) override { m_Flags = g_CacheFlags; }
	};

	// The host: one plain-memory buffer per generated input.
	class CHostDrawer : public CRendererBatchJobs_Ribbon_CPUBB
	{
	public:
		bool	AreRenderersCompatible(const CRendererDataBase *, const CRendererDataBase *) const override { return true; }
		bool	AllocBuffers(SRenderContext &) override
		{
			m_Positions.resize(m_BB_Ribbon.m_TotalVertices);
			m_Texcoords.resize(m_BB_Ribbon.m_TotalVertices);
			m_Indices.resize(m_BB_Ribbon.m_TotalIndices);
			return true;
		}
		bool	MapBuffers(SRenderContext &) override
		{
			const SRendererBatchToGenerate	&g = m_DrawPass->m_ToGenerate;
			Map(m_Exec_Geometry, m_Exec_Indices, g.m_GeneratedInputs);
			for (SRibbonViewOutputs &o : m_PerViewOutputs)
				Map(o.m_Exec_Geometry, o.m_Exec_Indices, g.m_PerViewGeneratedInputs[o.m_ViewIndex]);
			if (g.m_GeneratedInputs & GenInput_UV0)
			{
				m_Exec_Texcoords.m_Texcoords.m_Data = m_Texcoords.data();
				m_Exec_Texcoords.m_Texcoords.m_Count = u32(m_Texcoords.size());
			}
			return true;
		}
		void	Map(Drawers::CRibbon_Exec_Geometry &geometry, Drawers::CRibbon_Exec_Indices &indices, u64 inputs)
		{
			if (inputs & GenInput_Position)
			{
				geometry.m_Positions.m_Data = m_Positions.data();
				geometry.m_Positions.m_Count = u32(m_Positions.size());
			}
			if (inputs & GenInput_Indices)
			{
				indices.m_Indices = m_Indices.data();
				indices.m_IndexCount = u32(m_Indices.size());
				indices.m_Indices32 = true;
			}
		}

		std::vector<CFloat3>	m_Positions;
		std::vector<CFloat2>	m_Texcoords;
		std::vector<u32>		m_Indices;
	};

	struct SFactories
	{
		PRendererBatchDrawer	Drawer(u32, const TRefPtr<IRendererCacheBase> &, bool gpu)
		{
			if (gpu)
				return nullptr;
			m_Host = Mem::New<CHostDrawer>();
			return PRendererBatchDrawer(m_Host.Get());
		}
		TRefPtr<CRendererCacheBase>	Cache(CRendererDataBase *, const CParticleDescriptor *) { return TRefPtr<CRendererCacheBase>(Mem::New<CCache>()); }
		TRefPtr<CHostDrawer>	m_Host;
	};

	enum : u32 { S_Position = 1, S_Size, S_Self, S_Parent };

	// One layer of n ribbon particles in chains of 100, shuffled over pages.
	class CScene
	{
	public:
		explicit CScene(u32 n)
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Collector = Mem::New<CFrameCollector>();
			CFrameCollector::SFrameCollectorInit	init;
			init.m_RendererClassMask = 2;
			init.m_BatchDrawerFactory = CFrameCollector::FBatchDrawerFactory::Make<SFactories, &SFactories::Drawer>(&m_Factories);
			init.m_RendererCacheFactory = CFrameCollector::FRendererCacheFactory::Make<SFactories, &SFactories::Cache>(&m_Factories);
			m_Ok = m_Collector->Initialize(init);
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 0, S_Position });
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 1, S_Size });
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 9, S_Self });
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 10, S_Parent });
			m_Descriptor = Mem::New<CParticleDescriptor>();
			m_Descriptor->m_State = CParticleDescriptor::State_Built;
			m_Descriptor->m_Usable = true;
			SParticleDeclaration	&d = m_Descriptor->m_Declaration;
			d.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("EffectID"), BaseType_Int, 4, 0));
			d.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("pos"), BaseType_Float3, 12, 0));
			d.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("size"), BaseType_Float, 4, 0));
			d.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("self"), BaseType_Int2, 8, 0));
			d.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("parent"), BaseType_Int2, 8, 0));
			m_Ok = m_Ok && m_Descriptor->BuildStreamDef();
			m_Descriptor->m_RendererDatas.PushBack(CRendererDataBase::Create(1, m_Declaration));
			CParticleMedium	*medium = m_Collection->FindOrCreateCompatibleMedium(m_Descriptor.Get());
			m_Instance = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
			m_Ok = m_Ok && medium != nullptr && medium->AppendParticles(m_Collection->RegisterEffectInstance(m_Instance.Get(), false, 0.0f, 0.0f), n);
			if (m_Ok)
			{
				std::mt19937	rng(7);
				std::vector<u32>	order(n);
				for (u32 i = 0; i < n; ++i)
					order[i] = i;
				std::shuffle(order.begin(), order.end(), rng);
				std::uniform_real_distribution<float>	noise(-0.1f, 0.1f);
				CParticleStream_MainMemory	&main = *static_cast<CParticleStorage_MainMemory*>(medium->Storage())->MainStream();
				main.LockPages();
				u32	k = 0;
				for (u32 p = 0; p < main.PageCount(); ++p)
				{
					CParticlePage	*page = main.Page(p);
					CFloat3	*x = reinterpret_cast<CFloat3*>(page->StreamData(S_Position));
					float	*s = reinterpret_cast<float*>(page->StreamData(S_Size));
					CInt2	*self = reinterpret_cast<CInt2*>(page->StreamData(S_Self));
					CInt2	*parent = reinterpret_cast<CInt2*>(page->StreamData(S_Parent));
					for (u32 i = 0; i < page->Count() && k < n; ++i, ++k)
					{
						const u32	chain = order[k] / 100, index = order[k] % 100;
						x[i] = CFloat3(float(chain % 30) * 3.0f - 45.0f + noise(rng), float(index) * 0.8f - 40.0f, float(chain / 30) * 3.0f - 10.0f + noise(rng));
						s[i] = 0.3f;
						self[i] = CInt2(s32(index), 0);
						parent[i] = CInt2(s32(chain), 1);
					}
				}
				main.UnlockPages();
				m_Medium = medium;
			}
			m_Collector->InstallToMediumCollection(m_Collection.Get());
			m_View.m_InvViewMatrix[3] = CFloat4(0.0f, 0.0f, 120.0f, 1.0f);
			m_Context.m_Views = TStridedMemoryView<const SRenderViewDesc>(&m_View, 1);
		}
		~CScene()
		{
			m_Collector->UninstallFromMediumCollection(m_Collection.Get());
			m_Collector->ReleaseNewFrame();
			m_Collector->Destroy();
			m_Factories.m_Host = nullptr;
			m_Collector = nullptr;
			m_Instance = nullptr;
			m_Collection = nullptr;
			m_Descriptor->m_RendererDatas.Clean();
		}

		bool	Frame()
		{
			if (!m_Collector->CollectFrame())
				return false;
			SFrameData	*frame = m_Collector->TakeCollectedFrame();
			if (frame == nullptr)
				return false;
			m_Collector->BuildNewFrame(frame, true);
			const bool	ok = m_Collector->BeginCollectingDrawCalls(m_Context) && m_Collector->EndCollectingDrawCalls(m_Context, true);
			m_Collector->WaitForPostRenderTasks(CEvent::Infinite);
			return ok;
		}

		bool								m_Ok = false;
		SFactories							m_Factories;
		SRendererDeclaration				m_Declaration;
		TRefPtr<CParticleDescriptor>		m_Descriptor;
		PParticleEffectInstance				m_Instance;
		CParticleMedium						*m_Medium = nullptr;
		TRefPtr<CParticleMediumCollection>	m_Collection;
		TRefPtr<CFrameCollector>			m_Collector;
		SRenderViewDesc						m_View;
		SRenderContext						m_Context;
	};

	void	BM_RibbonRenderFrame(benchmark::State &state)
	{
		if (!_StartLibraries())
			return state.SkipWithError("no libraries");
		CEightWorkers	workers;
		if (!workers.m_Ok)
			return state.SkipWithError("no workers");
		const u32	n = u32(state.range(0));
		g_CacheFlags = state.range(1) != 0 ? 0x5 : 0x4;
		CScene	scene(n);
		if (!scene.m_Ok || !scene.Frame() || scene.m_Factories.m_Host == nullptr || scene.m_Factories.m_Host->m_BB_Ribbon.m_TotalParticles != n)
			return state.SkipWithError("no scene");
		for (auto _ : state)
		{
			if (!scene.Frame())
				state.SkipWithError("frame failed");
		}
		state.SetItemsProcessed(state.iterations() * n);
	}

	void	BM_RibbonReferenceFill(benchmark::State &state)
	{
		if (!_StartLibraries())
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
					entries[k] = SRibbonSortEntry{ Drawers::RibbonSortKey(pages[p].m_SelfIds[i], pages[p].m_ParentIds[i]), u16(p), u16(i), k };
					if (sorted)
						depths[k].m_Key = SortKeys::FromPosition(pages[p].m_Positions[i], origin);
				}
			}
			std::stable_sort(entries.begin(), entries.end(), [](const SRibbonSortEntry &a, const SRibbonSortEntry &b) { return a.m_Key < b.m_Key; });
			SRibbonBillboardingArgs	args;
			args.m_SortedKeys = TStridedMemoryView<const u64>(&entries[0].m_Key, n, 16);
			args.m_SortedIndices = TRibbonIndexView(reinterpret_cast<const SRibbonParticleIndex*>(&entries[0].m_Page), n, 16);
			args.m_Positions = TStridedMemoryView<CFloat4>(positions.data(), n * 4, 16);
			args.m_PositionsTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_Positions);
			args.m_WidthsTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_Widths);
			args.m_AxesTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_Axes);
			args.m_TextureUTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_TextureUs);
			bb->Billboard(view, args, 0, n);
			for (u32 j = 0; j < n * 4; ++j)
				out[j] = CFloat3(positions[j].x(), positions[j].y(), positions[j].z());
			bb->FillTexcoords(TStridedMemoryView<CFloat2>(texcoords.data(), n * 4), SRibbonUVFlags());
			if (sorted)
			{
				for (u32 s = 0; s < n; ++s)
					depths[entries[s].m_Running].m_Value = s * 4;
				std::sort(depths.begin(), depths.end(), [](const SSortEntry &a, const SSortEntry &b) { return a.m_Key < b.m_Key; });
				u32	pattern[6];
				bb->FillIndexPattern(TMemoryView<u32>(pattern, 6));
				for (u32 i = 0; i < n; ++i)
					for (u32 j = 0; j < 6; ++j)
						indices[u64(i) * 6 + j] = depths[i].m_Value + pattern[j];
			}
			else
				bb->FillIndices32(indices.data(), n, 0);
			benchmark::DoNotOptimize(indices.data());
			benchmark::DoNotOptimize(out.data());
		}
		Mem::Delete(bb);
		container.ReleaseAll();
		state.SetItemsProcessed(state.iterations() * n);
	}
}

BENCHMARK(BM_RibbonRenderFrame)->ArgsProduct({ { 10000, 100000 }, { 0, 1 } })->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_RibbonReferenceFill)->ArgsProduct({ { 10000, 100000 }, { 0, 1 } })->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
