// Batch drawers: what turns one render medium's draw requests of a frame into
// geometry and draw calls. Every render medium owns one, made by the frame
// collector's batch-drawer factory and set up with Setup.
//
// Render (steps, record, context, post-render job, draw calls, view masks) is
// the step runner the frame collector calls once per render call:
//  0x004  StartRenderPass: the pass takes the record's requests of its kind
//         that survive the collector's late cull (their caches, their enabled
//         particle count, the union of their streams' bounds), the views and
//         the per-view flag; a failure ends the call with false;
//  then, while no step of this render failed, the pass is not empty and
//  CanRender agrees:
//  0x004  allocation: the new-frame flag (the context's frame counter differs
//         from the last one seen, which OnNewFrame hears), Step_AllocBuffers;
//  0x008  Step_MapBuffers;  0x010 Step_LaunchTasks;  0x020 Step_WaitForBillboardingTasks;
//  0x080  Step_EmitDrawCalls, then the camera sort offset of the first request
//         (not 0, NaN included) moves the appended draw calls' bounds by
//         -offset x the z axis of their view;
//  0x040  Step_UnmapBuffers (after emission when both are in one call).
// A failing step sets the failed flag and returns false; later calls of the
// same render do nothing and return true; the next StartRenderPass clears it.
//
// CRendererBatchDrawer_Std is the standard pass: Setup allocates it, and the
// steps forward to the hooks AllocBuffers, MapBuffers, LaunchCustomTasks,
// WaitForCustomTasks and UnmapBuffers; its Step_EmitDrawCalls appends one draw
// call (or, with per-view draw calls, one per view with the mask 1 << v)
// filled by SetupDrawCallDesc. Hooks left at their defaults are called like
// any other (they answer true).
//
// Render and StartRenderPass run on the render thread; Setup, OnRendererAdded
// and AreRenderersCompatible under the collector's render-medium lock.
#pragma once

#include "rh_frame_data.h"
#include "rh_draw_tasks.h"

#include "kr_string_id.h"

namespace Flarewisp
{
	class CFrameCollector;
	class CParticleRenderMedium;

	typedef TRefPtr<Drawers::CAsynchronousJob_PostRenderTasks>	PPostRenderJob;

	// What a batch must generate; the per-kind drawers fill it.
	struct SRendererBatchToGenerate
	{
		u64				m_GeneratedInputs = 0;
		TMemoryView<const SRendererAdditionalInput>	m_AdditionalInputs;		// the drawer's copy of the declaration's
		TArray<u64>		m_PerViewGeneratedInputs;		// one per view: inputs (low word), view index (high word)
	};

	struct SRendererBatchDrawPass : public CNonCopyable
	{
		bool		m_IsNewFrame = true;
		bool		m_GPUStorage = false;
		bool		m_PerViewDrawCalls = false;
		u32			m_RendererClass = RendererKind__Count;
		CAABB		m_Bounds = CParticleStorageBounds::Degenerate();
		u32			m_TotalParticleCount = 0;
		TStridedMemoryView<const SRenderViewDesc>	m_Views;
		TArray<const SBase_DrawRequest*>			m_DrawRequests;
		TArray<TRefPtr<CRendererCacheBase>>			m_RendererCaches;
		SRendererBatchToGenerate					m_ToGenerate;
	};

	// Appends a default draw call (growth count + count/2 + 8); its index, or
	// kInvalidIndex when the array cannot grow.
	u32		PushBackDrawCall(TArray<SDrawCallDesc> &drawCalls);

	class CRendererBatchDrawer : public CRefCountedObject
	{
	public:
		CRendererBatchDrawer() = default;
		~CRendererBatchDrawer() override;

		virtual bool	Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass) = 0;
		virtual void	OnRendererAdded(CRendererDataBase *) {}
		virtual void	ReleaseRenderResources() {}
		virtual bool	AreRenderersCompatible(const CRendererDataBase *, const CRendererDataBase *) const { return false; }
		virtual bool	CanRender(SRenderContext &) { return true; }
		virtual void	OnNewFrame(SRenderContext &, u32) {}
		virtual bool	EmitDrawCall(SRenderContext &, const SDrawCallDesc &) { return true; }
		virtual bool	StartRenderPass(SMediumFrameData &record, SRenderContext &ctx);
		virtual bool	HasStorageClass(CStringId storageClass) const { return storageClass == m_StorageClass; }
		virtual bool	IsEmpty() const;
		virtual bool	Render(u32 steps, SMediumFrameData &record, SRenderContext &ctx, PPostRenderJob &postRender,
							   TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks);
		virtual bool	Step_AllocBuffers(SRenderContext &ctx) = 0;
		virtual bool	Step_MapBuffers(SRenderContext &ctx) = 0;
		virtual bool	Step_LaunchTasks(SRenderContext &ctx, PPostRenderJob &postRender) = 0;
		virtual bool	Step_WaitForBillboardingTasks(SRenderContext &ctx) = 0;
		virtual bool	Step_EmitDrawCalls(TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks) = 0;
		virtual bool	Step_UnmapBuffers(SRenderContext &ctx) { return UnmapBuffers(ctx); }
		virtual bool	AllocBuffers(SRenderContext &) { return true; }
		virtual bool	MapBuffers(SRenderContext &) { return true; }
		virtual bool	LaunchCustomTasks() { return true; }
		virtual bool	WaitForCustomTasks() { return true; }
		virtual bool	UnmapBuffers(SRenderContext &) { return true; }

		SRendererBatchDrawPass	*DrawPass() const { return m_DrawPass; }
		CFrameCollector			*FrameCollector() const { return m_FrameCollector; }
		CStringId				StorageClass() const { return m_StorageClass; }
		bool					Failed() const { return m_Failed; }

	protected:
		// Points the drawer at `collector`, moving the drawer user counts.
		void	_SetFrameCollector(CFrameCollector *collector);

		u32						m_UserCount = 0;
		SRendererBatchDrawPass	*m_DrawPass = nullptr;		// owned
		CFrameCollector			*m_FrameCollector = nullptr;
		CStringId				m_StorageClass;
		u32						m_LastFrameCounter = 0;
		bool					m_Failed = false;
	};

	class CRendererBatchDrawer_Std : public CRendererBatchDrawer
	{
	public:
		// The pass allocated (false when it cannot be), the renderer class, the
		// storage class, the collector.
		bool	Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass) override;

		bool	Step_AllocBuffers(SRenderContext &ctx) override { return AllocBuffers(ctx); }
		bool	Step_MapBuffers(SRenderContext &ctx) override { return MapBuffers(ctx); }
		bool	Step_LaunchTasks(SRenderContext &, PPostRenderJob &) override { return LaunchCustomTasks(); }
		bool	Step_WaitForBillboardingTasks(SRenderContext &) override { return WaitForCustomTasks(); }
		bool	Step_EmitDrawCalls(TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks) override;

		// A draw call of the whole pass: drawer, class, bounds, requests,
		// caches, particle count.
		void	SetupDrawCallDesc(SDrawCallDesc &desc);
	};

	typedef TRefPtr<CRendererBatchDrawer>	PRendererBatchDrawer;
}
