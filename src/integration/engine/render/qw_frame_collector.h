// QWFrameCollector: the plug-in's Godot renderer, its one frame collector.
// The plug-in builds it after the particle scene, installs it on the scene's
// medium collection, renders each Godot frame through it on the render
// thread and uninstalls it at shutdown, before the scene goes.
//
// Install initialises the base collector with the renderer kinds 0-2
// (billboards, ribbons, meshes: mask 7), its two factories, a pool of two
// frames, no late cull and sort mode 1. RenderFrame collects and renders one
// frame: collect, take the collected frame (none: nothing is drawn and the
// Godot instances stay as they were), publish it, set sort mode 0 (every
// frame: draw calls go out in collection order; each batch is its own
// rendering-server instance, which Godot sorts by the pivot that the
// material's instance settings give transparent records), fill the render
// context (the scene's view records, the scenario) and run Begin, and End
// only when Begin succeeded, then detach the scene's instances that no
// drawer used (QWScene::DetachUndrawn) and wait for the frame's post-render
// job.
//
// The factories: CreateBatchDrawer makes the billboard, ribbon or mesh batch
// drawer of a kind for main-memory particles (none for another kind or for
// particles stored elsewhere); create_renderer_cache makes a QWRendererCache.
// Nothing is culled.
#pragma once

#include "qw_godot_renderer.h"

#include "rh_frame_collector.h"

#include <godot/variant/rid.hpp>

namespace Flarewisp
{
	class QWRendererCache;

	// The render context the batch drawers get: the scene's view records and
	// the scenario of the frame.
	struct SQWRenderContext : public SRenderContext
	{
		godot::RID	m_Scenario;
	};

	class QWFrameCollector : public IQWGodotRenderer, public CFrameCollector
	{
	public:
		static constexpr u32	kRendererKindMask = 7;
		static constexpr u32	kFramePoolSize = 2;
		static constexpr u32	kPostRenderWaitMs = 2000;

		QWFrameCollector() = default;
		~QWFrameCollector() override = default;

		void	Install(CParticleMediumCollection *collection) override;
		void	Uninstall() override;
		void	RenderFrame(TStridedMemoryView<const SQWSceneView> views, const godot::RID &scenario) override;

		bool	CullTest(const CAABB &) override { return false; }
		bool	LateCullTest(const CAABB &bounds) override { return CullTest(bounds); }

		// The factories (qw_render_data_factory).
		PRendererBatchDrawer		CreateBatchDrawer(u32 rendererKind, const TRefPtr<IRendererCacheBase> &rendererEntry, bool notMainMemory);
		TRefPtr<CRendererCacheBase>	create_renderer_cache(CRendererDataBase *renderer, const CParticleDescriptor *descriptor);

		const SQWRenderContext		&RenderContext() const { return m_RenderContext; }
		CParticleMediumCollection	*Collection() const { return m_Collection; }
		// The record Install passed to Initialize.
		SFrameCollectorInit			InitRecord();

	private:
		SQWRenderContext			m_RenderContext;
		CParticleMediumCollection	*m_Collection = nullptr;
	};
}
