// CFrameCollector: the render side of a particle scene. The host derives its
// own, initialises it (a pool of frames, its batch-drawer and renderer-cache
// factories, the renderer kinds it draws, the sort mode) and installs it on
// the scene's medium collection. Per frame:
//   CollectFrame; TakeCollectedFrame; BuildNewFrame (frame, true);
//   BeginCollectingDrawCalls (steps 0x01F) and, when true,
//   EndCollectingDrawCalls (steps 0x1E0, releaseFrames true).
// Teardown: UninstallFromMediumCollection, ReleaseNewFrame, Destroy.
//
// Frames: a pool whose slots are taken by compare-and-swap of their in-use
// flag (0 -> 1) and given back by an exchange with 0 after a full fence, so a
// frame can be freed on one thread and taken on another. CollectFrame takes
// the first free slot, copies the active render mediums and walks them into
// the frame's records; an untaken collected frame is recycled by the next
// collection, and a frame whose records cannot be reserved goes back to the
// pool. BuildNewFrame publishes a frame as the new frame (the frame counter
// counts them); the one it replaces is recycled (recycleReplaced) or handed
// to the caller, unless it is being rendered.
//
// Render steps (bits of Render's steps): 0x001 lock (the new frame becomes
// the current frame, still new; without one: false, the accumulated steps
// reset), 0x002 nothing but counted, 0x004 start pass and allocate, 0x008
// map, 0x010 launch (and the post-render job, run after every drawer's task
// on the default pool, or inline without one; when no job can be had, the
// wait step, or a later step that fails, runs the hook and signals in its
// place: every launch is signalled once), 0x020 wait, 0x040 unmap,
// 0x080 emit, sort, merge and hand back the draw calls per view, 0x100 unlock
// (renderer caches' timing statistics computed then reset under their locks
// when the particles library keeps them; with releaseFrames the rendered and
// any newer frame recycled; a rendered frame left neither new nor current is
// given back here too). Batch steps with no current frame are refused
// (false). Accumulated steps reset at 0x1FF. An empty view list goes to the
// assertion handler ("rh_frame_collector", line 592) and the call goes on.
//
// Draw calls (SortAndEmitDrawCalls): per view, in a list that keeps its
// storage, the draw calls of the view
// (every one without view masks; with masks, those with bit v mod 32), sorted
// when the view asks for it (and has depth slices, with masks) by the key
// (0x7FFFFFFF - sort override) << 32 | order-preserving bits of the distance
// along the view's z axis, largest first; with masks, neighbouring slices of
// one drawer merged (index ranges that join exactly); each remaining call
// handed to its drawer's EmitDrawCall with its view index.
//
// Render mediums (InstallToMediumCollection): every medium of the
// collection, as it is added, gets a renderer cache per renderer of an
// enabled kind (published in CRendererDataBase::m_RendererCache: a reference
// added, then a release store; workers load it with acquire) and its pairs
// filed into compatible render mediums. Renderers changed (the descriptor's
// m_OnRebuilt) refile the medium; an emptied render medium leaves both lists
// at once and is released by the next CollectFrame (frames keep their own
// references). The collection's bounds hook points at ComputeRenderersExtents
// until uninstalling (when it still points here).
//
// Locks, in order: the collection's read lock, the render-medium lock
// (recursive), a callback chain's spin lock; the frames lock, then a renderer
// cache's lock; the deletion-queue lock is never held with the render-medium
// lock.
#pragma once

#include "rh_frame_data.h"
#include "rh_batch_drawer.h"
#include "rh_render_medium.h"
#include "rh_renderer_cache.h"

#include "ps_mediums.h"

#include "kr_locks.h"

#include <atomic>

namespace Flarewisp
{
	class CParticleMediumCollection;
	class CParticleDescriptor;
	struct CParticlePageView;

	// A receiver and a trampoline calling one of its methods, with a result.
	template<typename _Ret, typename... _Args>
	struct TBoundFunction
	{
		typedef _Ret	(*FCall)(void *object, _Args... args);

		void	*m_Object = nullptr;
		FCall	m_Call = nullptr;

		bool	IsSet() const { return m_Call != nullptr; }
		_Ret	operator()(_Args... args) const { return m_Call(m_Object, args...); }

		template<typename T, _Ret (T::*_Method)(_Args...)>
		static TBoundFunction	Make(T *object)
		{
			return TBoundFunction{ object, [](void *o, _Args... args) -> _Ret { return (static_cast<T*>(o)->*_Method)(args...); } };
		}
		static TBoundFunction	Make(void *object, FCall call) { return TBoundFunction{ object, call }; }
	};

	class CFrameCollector : public CRefCountedObject
	{
	public:
		// (renderer class, the renderer's cache, GPU storage) -> a new drawer or null.
		typedef TBoundFunction<PRendererBatchDrawer, u32, const TRefPtr<IRendererCacheBase>&, bool>				FBatchDrawerFactory;
		// (renderer, layer descriptor) -> a new renderer cache or null.
		typedef TBoundFunction<TRefPtr<CRendererCacheBase>, CRendererDataBase*, const CParticleDescriptor*>		FRendererCacheFactory;

		enum ESortMode : u32 { SortMode_None = 0, SortMode_PerView = 1, SortMode_PerViewDrawCalls = 2 };

		enum ERenderStep : u32
		{
			Step_Lock = 0x001, Step_NoWork = 0x002, Step_StartAndAlloc = 0x004, Step_Map = 0x008, Step_Launch = 0x010,
			Step_Wait = 0x020, Step_Unmap = 0x040, Step_Emit = 0x080, Step_Unlock = 0x100,
			Steps_Begin = 0x01F, Steps_End = 0x1E0, Steps_All = 0x1FF,
		};

		struct SFrameCollectorInit
		{
			u32						m_RendererClassMask = 0;
			FBatchDrawerFactory		m_BatchDrawerFactory;
			FRendererCacheFactory	m_RendererCacheFactory;
			u32						m_FrameCount = 2;
			bool					m_LateCullDebug = false;
			u32						m_SortMode = SortMode_PerView;
		};

		CFrameCollector() = default;
		~CFrameCollector() override;

		bool	Initialize(const SFrameCollectorInit &init);
		void	InstallToMediumCollection(CParticleMediumCollection *collection);
		void	UninstallFromMediumCollection(CParticleMediumCollection *collection);

		bool		CollectFrame();
		SFrameData	*TakeCollectedFrame() { SFrameData *f = m_CollectedFrame; m_CollectedFrame = nullptr; return f; }
		SFrameData	*BuildNewFrame(SFrameData *frame, bool recycleReplaced);
		void		ReleaseNewFrame();
		void		ReleaseFrame(SFrameData *frame);

		bool	BeginCollectingDrawCalls(SRenderContext &ctx);
		bool	EndCollectingDrawCalls(SRenderContext &ctx, bool releaseFrames);
		bool	CollectDrawCalls(SRenderContext &ctx, bool releaseFrames) { return BeginCollectingDrawCalls(ctx) && EndCollectingDrawCalls(ctx, releaseFrames); }
		bool	Render(SRenderContext &ctx, bool releaseFrames, u32 steps);
		// True when the post-render event was signalled (all bits set: no time-out).
		bool	WaitForPostRenderTasks(u32 milliseconds);
		void	Destroy();

		// Render mediums.
		void	RebuildRenderMediums(TMemoryView<CParticleMedium* const> mediums);
		void	ForEachRenderMedium(void (*callback)(CParticleRenderMedium *renderMedium, void *arg), void *arg);
		void	DeleteUnloadedRenderMediums();
		// True when nothing of the request is left to draw.
		bool	LateCull(SBase_DrawRequest &request);
		// Called by a render medium that needs its drawer.
		PRendererBatchDrawer	_CreateBatchDrawer(CParticleRenderMedium *renderMedium, CRendererDataBase *renderer, CParticleMedium *medium);

		// Draw calls.
		bool	SortAndEmitDrawCalls(SRenderContext &ctx);
		void	BuildDrawCallsSortKeys(const SRenderContext &ctx, u32 view, TMemoryView<SDrawCallDesc* const> list);
		void	QuickSortDrawCalls(const SRenderContext &ctx, u32 view, TMemoryView<SDrawCallDesc*> list);
		static u64	MakeDrawCallSortKey(float distance, u32 sortOverride);

		// Hooks.
		virtual void	OnPostRender(SFrameData *) {}
		virtual bool	CullTest(const CAABB &) { return false; }
		virtual bool	LateCullTest(const CAABB &) { return false; }
		virtual void	OnRendererCollected(CParticleMedium *, CRendererDataBase *) {}
		virtual void	SortDrawCalls(const SRenderContext &ctx, u32 view, TMemoryView<SDrawCallDesc*> list);
		virtual void	MergeDrawCalls(TMemoryView<SDrawCallDesc*> list);
		virtual CAABB	ComputeRenderersExtents(const CParticleDescriptor &descriptor, const CParticlePageView &range);

		// State, for hosts and tests.
		SFrameData	*CollectedFrame() const { return m_CollectedFrame; }
		SFrameData	*NewFrame() const { return m_NewFrame; }
		SFrameData	*CurrentFrame() const { return m_CurrentFrame; }
		u32			FrameCounter() const { return m_FrameCounter; }
		u32			AccumulatedSteps() const { return m_AccumulatedSteps; }
		u32			ActiveSortMode() const { return m_ActiveSortMode; }
		// The sort mode the next Begin copies into its frame.
		u32			SortMode() const { return m_SortMode; }
		void		SetSortMode(u32 mode) { m_SortMode = mode; }
		u32			DrawerUserCount() const { return m_DrawerUserCount.load(std::memory_order_relaxed); }
		TMemoryView<SFrameData>		Frames() const { return m_Pool != nullptr ? TMemoryView<SFrameData>(m_Pool->m_Frames, m_Pool->m_FrameCount) : TMemoryView<SFrameData>(); }
		bool		FrameInUse(u32 index) const { return m_Pool != nullptr && index < m_Pool->m_FrameCount && __atomic_load_n(&m_Pool->m_InUse[index], __ATOMIC_ACQUIRE) != 0; }
		const TArray<SDrawCallDesc>		&DrawCalls() const { return m_DrawCalls; }
		const TArray<u32>				&ViewMasks() const { return m_ViewMasks; }
		TArray<SDrawCallDesc>			&_DrawCalls() { return m_DrawCalls; }
		TArray<u32>						&_ViewMasks() { return m_ViewMasks; }
		u32		RenderMediumCount();
		u32		ActiveRenderMediumCount();
		u32		TrackedMediumCount() const { return m_TrackedMediums.Count(); }
		u32		DeletionQueueCount();

		void	_AddDrawerUser() { m_DrawerUserCount.fetch_add(1, std::memory_order_relaxed); }
		void	_RemoveDrawerUser() { m_DrawerUserCount.fetch_sub(1, std::memory_order_relaxed); }

	private:
		struct SFramePool
		{
			SFrameData	*m_Frames = nullptr;
			u32			*m_InUse = nullptr;
			u32			m_FrameCount = 0;
		};

		bool	_RenderSteps(SRenderContext &ctx, u32 steps);
		void	_GiveBack(SFrameData *frame);
		void	_RecycleFrame(SFrameData *frame) { if (frame != nullptr) { frame->Clear(); _GiveBack(frame); } }
		void	_ComputeFinalBillboardingTimings(bool reset);
		void	_PostRenderHook(void *frame) { OnPostRender(static_cast<SFrameData*>(frame)); }
		// The post-render signal of a launch made without a job, given once.
		void	_SignalPostRenderOwed(SFrameData *frame);

		void	_OnMediumAdded(CParticleMedium *medium);
		void	_OnMediumRemoved(CParticleMedium *medium);
		void	_OnMediumRenderersChanged(CParticleDescriptor *descriptor);
		void	_CreateMediumRendererCaches(CParticleMedium *medium);
		CParticleRenderMedium	*_FindOrCreateCompatibleRenderMedium(CParticleMedium *medium, CRendererDataBase *renderer, CStringId storageClass);
		void	_OnRenderMediumActivated(SRenderMediumActivity activity);
		void	_OnRenderMediumDestroyed(CParticleRenderMedium *renderMedium);
		static bool	_CollectionBoundsHook(const struct SCollectionHook &hook, void *arguments);

		std::atomic<u32>		m_DrawerUserCount{0};
		CEvent					m_PostRenderEvent;
		bool					m_PostRenderOwed = false;	// a launch without a job not signalled yet
		TArray<SDrawCallDesc>	m_DrawCalls;
		TArray<u32>				m_ViewMasks;
		TArray<SDrawCallDesc*>	m_SortList;			// the draw calls of one view
		u32						m_SortMode = SortMode_None;
		u32						m_ActiveSortMode = SortMode_None;
		bool					m_LateCullDebug = false;
		u32						m_RendererClassMask = 0;
		SFramePool				*m_Pool = nullptr;
		SFrameData				*m_CollectedFrame = nullptr;
		SFrameData				*m_NewFrame = nullptr;
		SFrameData				*m_CurrentFrame = nullptr;
		CCriticalSection		m_FramesLock;
		TArray<PParticleRenderMedium>	m_DeletionQueue;
		CCriticalSection				m_DeletionQueueLock;
		u32						m_FrameCounter = 0;
		u32						m_AccumulatedSteps = 0;
		FBatchDrawerFactory		m_BatchDrawerFactory;
		FRendererCacheFactory	m_RendererCacheFactory;
		TArray<PParticleRenderMedium>	m_ActiveRenderMediums;
		TArray<PParticleRenderMedium>	m_RenderMediums;
		CCriticalSection				m_RenderMediumLock;
		TArray<TRefPtr<CParticleMedium>>	m_TrackedMediums;
	};

	typedef TRefPtr<CFrameCollector>	PFrameCollector;
}
