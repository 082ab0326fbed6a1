#include "qw_frame_collector.h"

#include "internal/qw_scene.h"
#include "qw_plugin.h"

#include <cstddef>

namespace Flarewisp
{
	// The collector reads the scene's view records as its own view records.
	static_assert(offsetof(SQWSceneView, m_CameraToWorld) == offsetof(SRenderViewDesc, m_InvViewMatrix));
	static_assert(offsetof(SQWSceneView, m_Sort) == offsetof(SRenderViewDesc, m_SortDrawCalls));
	static_assert(offsetof(SQWSceneView, m_ViewMode) == offsetof(SRenderViewDesc, m_MaxSliceCount));
	static_assert(sizeof(SQWSceneView) >= sizeof(SRenderViewDesc));

	CFrameCollector::SFrameCollectorInit	QWFrameCollector::InitRecord()
	{
		SFrameCollectorInit	init;
		init.m_RendererClassMask = kRendererKindMask;
		init.m_BatchDrawerFactory = FBatchDrawerFactory::Make<QWFrameCollector, &QWFrameCollector::CreateBatchDrawer>(this);
		init.m_RendererCacheFactory = FRendererCacheFactory::Make<QWFrameCollector, &QWFrameCollector::create_renderer_cache>(this);
		init.m_FrameCount = kFramePoolSize;
		init.m_LateCullDebug = false;
		init.m_SortMode = SortMode_PerView;
		return init;
	}

	void	QWFrameCollector::Install(CParticleMediumCollection *collection)
	{
		m_Collection = collection;
		Initialize(InitRecord());
		if (collection != nullptr)
			InstallToMediumCollection(collection);
	}

	void	QWFrameCollector::Uninstall()
	{
		if (m_Collection != nullptr)
		{
			UninstallFromMediumCollection(m_Collection);
			m_Collection = nullptr;
		}
		ReleaseNewFrame();
		Destroy();
	}

	void	QWFrameCollector::RenderFrame(TStridedMemoryView<const SQWSceneView> views, const godot::RID &scenario)
	{
		CollectFrame();
		SFrameData	*frame = TakeCollectedFrame();
		if (frame == nullptr)
			return;
		BuildNewFrame(frame, true);
		// Installed with per-view sorting, every frame is emitted in
		// collection order: Godot sorts the batches' instances itself.
		SetSortMode(SortMode_None);
		m_RenderContext.m_Views = TStridedMemoryView<const SRenderViewDesc>(reinterpret_cast<const SRenderViewDesc*>(views.Data()), views.Count(), sizeof(SQWSceneView));
		m_RenderContext.m_Scenario = scenario;
		if (!BeginCollectingDrawCalls(m_RenderContext))
			return;
		EndCollectingDrawCalls(m_RenderContext, true);
		// What this frame did not draw leaves it now, not a frame later.
		if (QWScene *scene = QWPlugin::get_scene())
			scene->DetachUndrawn();
		// The frame's post-render job runs on a worker once the tasks (waited
		// for by End) are done, and calls back into this collector: it ends
		// before the frame returns, so that nothing of it outlives Uninstall.
		// A launch without a job (no memory for one) is signalled by End in
		// its place; the wait is bounded all the same, so that a stuck task
		// costs a game a hitch rather than its main thread.
		WaitForPostRenderTasks(kPostRenderWaitMs);
	}
}
