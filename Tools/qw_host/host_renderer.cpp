#include "host_renderer.h"
#include "host_capture_drawer.h"
#include "host_ribbon_drawer.h"

#include "rh_frame_collector.h"
#include "rh_batch_jobs_billboard.h"
#include "rh_renderer_cache.h"

#include "ps_mediums.h"
#include "ps_renderer_data.h"
#include "ps_renderer_declaration.h"
#include "kr_mem.h"

namespace QwHost
{
	namespace
	{
		// Billboard and ribbon renderers, until the host draws meshes.
		constexpr u32	kRendererMask = (1u << 0) | (1u << 1);

		class CHostRendererCache : public CRendererCacheBase
		{
		public:
			void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &renderer) override
			{
				// Bit 0: the drawer sorts. No texture coordinates (bit 2): the
				// host draws flat colours.
				const s32	sortMode = renderer.Declaration().GetPropertyValueI(CStringId("Transparent.SortMode"), 0);
				m_Flags = sortMode != 0 ? 1u : 0u;
			}
		};

		// Fills one capture batch per frame (host_capture_drawer.h).
		typedef THostCaptureDrawer<CRendererBatchJobs_Billboard_CPUBB>	CHostBillboardDrawer;
	}

	class CHostFrameCollector : public CFrameCollector
	{
	public:
		// Everything is drawn: the rasteriser clips what the view does not see.
		bool	CullTest(const CAABB &) override { return false; }
		bool	LateCullTest(const CAABB &bounds) override { return CFrameCollector::LateCullTest(bounds); }

		PRendererBatchDrawer	NewDrawer(u32 rendererClass, const TRefPtr<IRendererCacheBase> &, bool gpuStorage)
		{
			if (gpuStorage || rendererClass > 1)
				return nullptr;
			if (rendererClass == 1)
				return NewHostRibbonDrawer(&m_Capture);
			return PRendererBatchDrawer(Mem::New<CHostBillboardDrawer>(&m_Capture));
		}
		TRefPtr<CRendererCacheBase>	NewCache(CRendererDataBase *, const CParticleDescriptor *)
		{
			return TRefPtr<CRendererCacheBase>(Mem::New<CHostRendererCache>());
		}

		CTriangleCapture	*m_Capture = nullptr;		// the frame being rendered
	};

	CHostRenderer::CHostRenderer() = default;
	CHostRenderer::~CHostRenderer() { Teardown(); }

	bool	CHostRenderer::Setup(CParticleMediumCollection *collection, u32 sortMode)
	{
		Teardown();
		TRefPtr<CHostFrameCollector>	collector = Mem::New<CHostFrameCollector>();
		if (collector == nullptr || collection == nullptr)
			return false;
		CFrameCollector::SFrameCollectorInit	init;
		init.m_RendererClassMask = kRendererMask;
		init.m_BatchDrawerFactory = CFrameCollector::FBatchDrawerFactory::Make<CHostFrameCollector, &CHostFrameCollector::NewDrawer>(collector.Get());
		init.m_RendererCacheFactory = CFrameCollector::FRendererCacheFactory::Make<CHostFrameCollector, &CHostFrameCollector::NewCache>(collector.Get());
		init.m_FrameCount = 2;
		init.m_SortMode = sortMode;
		if (!collector->Initialize(init))
			return false;
		collector->InstallToMediumCollection(collection);
		m_Collector = collector;
		m_Collection = collection;
		return true;
	}

	void	CHostRenderer::Teardown()
	{
		if (m_Collector == nullptr)
			return;
		m_Collector->UninstallFromMediumCollection(m_Collection);
		m_Collector->ReleaseNewFrame();
		m_Collector->Destroy();
		m_Collector = nullptr;
		m_Collection = nullptr;
	}

	bool	CHostRenderer::RenderFrame(const SCamera &camera, CTriangleCapture &capture)
	{
		capture.Clear();
		if (m_Collector == nullptr)
			return false;
		if (!m_Collector->CollectFrame())
			return true;	// nothing to collect
		SFrameData	*frame = m_Collector->TakeCollectedFrame();
		if (frame == nullptr)
			return true;
		m_Collector->BuildNewFrame(frame, true);

		SRenderViewDesc	view;
		view.m_InvViewMatrix = camera.m_ViewToWorld;
		view.m_SortDrawCalls = true;
		view.m_MaxSliceCount = 1;		// one slice: sorted, not cut
		SRenderContext	ctx;
		ctx.m_Views = TStridedMemoryView<const SRenderViewDesc>(&view, 1);

		// The frame's drawers, asked once it is drawn whether one failed: the
		// collector goes on past a drawer that fails (a game draws the rest),
		// and gives the frame back at its end.
		m_Drawers.Clear();
		for (u32 i = 0; i < frame->RecordCount(); ++i)
		{
			const CParticleRenderMedium	*medium = frame->m_RenderMediums[i].Get();
			if (medium != nullptr && medium->BatchDrawer() != nullptr && m_Drawers.PushBack(TRefPtr<CRendererBatchDrawer>(medium->BatchDrawer())) == kInvalidIndex)
				return false;
		}
		m_Collector->m_Capture = &capture;
		// A begin that fails launched nothing: there is nothing to wait for.
		if (!m_Collector->BeginCollectingDrawCalls(ctx))
		{
			m_Collector->m_Capture = nullptr;
			return false;
		}
		const bool	ok = m_Collector->EndCollectingDrawCalls(ctx, true);
		m_Collector->WaitForPostRenderTasks(CEvent::Infinite);
		m_Collector->m_Capture = nullptr;
		// A drawer that failed, or a batch the capture had no room for, is a
		// frame drawn short.
		bool	drawn = ok && !capture.OutOfMemory();
		for (const TRefPtr<CRendererBatchDrawer> &drawer : m_Drawers)
			drawn = drawn && !drawer->Failed();
		m_Drawers.Clear();
		return drawn;
	}
}
