// The frame collector's render mediums: following a medium collection's
// mediums, their renderer caches, the filing of (medium, renderer) pairs into
// render mediums, the deferred release of emptied ones and the late cull.
#include "rh_frame_collector.h"

#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "hbo_context.h"
#include "ps_bounds.h"
#include "ps_storage.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		// CacheSlot below treats the counted reference as a bare pointer, which works just as long
		// as the reference wraps one pointer and nothing else.
		static_assert(sizeof(TRefPtr<IRendererCacheBase>) == sizeof(IRendererCacheBase*), "a counted reference is its pointer");

		// Exposes the pointer inside m_RendererCache so the atomic builtins can work on it. Going
		// through this slot bypasses the reference counting, so whoever writes to it must adjust
		// the counts by hand.
		IRendererCacheBase	*const	*CacheSlot(const CRendererDataBase &renderer) { return reinterpret_cast<IRendererCacheBase* const*>(&renderer.m_RendererCache); }

		// The acquire load pairs with the exchange in PublishCache: a thread that sees the new
		// pointer also sees what was written to the cache before it was published. The returned
		// pointer carries no reference of its own.
		IRendererCacheBase	*LoadCache(const CRendererDataBase &renderer) { return __atomic_load_n(CacheSlot(renderer), __ATOMIC_ACQUIRE); }

		// The reference first, then a release store: readers on other threads
		// see the old cache or the new one, whole; the old one goes after the swap.
		void	PublishCache(CRendererDataBase &renderer, IRendererCacheBase *cache)
		{
			// This reference belongs to the slot. A raw exchange adds none, so without it the
			// cache would be freed once the caller's own reference goes.
			if (cache != nullptr)
				cache->_AddRef();
			IRendererCacheBase	*old = __atomic_exchange_n(const_cast<IRendererCacheBase**>(CacheSlot(renderer)), cache, __ATOMIC_ACQ_REL);
			if (old != nullptr)
				old->_RemoveRef();
		}

		// Drops the first element whose pointer equals the value and stops there, since the
		// removal disturbs the order being walked. A value that is not in the array changes
		// nothing.
		template<typename _Array, typename _Value>
		void	RemoveUnordered(_Array &array, const _Value *value)
		{
			for (u32 i = 0; i < array.Count(); ++i)
			{
				if (array[i].Get() == value)
				{
					array.RemoveUnordered(i);
					return;
				}
			}
		}
	}

	//----------------------------------------------------------------------------
	// The collection

	bool	CFrameCollector::_CollectionBoundsHook(const SCollectionHook &hook, void *arguments)
	{
		SBoundsHookArgs	&args = *static_cast<SBoundsHookArgs*>(arguments);
		const CParticleDescriptor	*descriptor = args.m_Medium != nullptr ? args.m_Medium->Descriptor() : nullptr;
		// On false, m_Bounds is left as the caller set it.
		if (descriptor == nullptr || hook.m_Context == nullptr)
			return false;
		// The context is the collector that InstallToMediumCollection stored in the hook, which is
		// what makes this cast valid.
		args.m_Bounds = static_cast<CFrameCollector*>(hook.m_Context)->ComputeRenderersExtents(*descriptor, args.m_Range);
		return true;
	}

	CAABB	CFrameCollector::ComputeRenderersExtents(const CParticleDescriptor &descriptor, const CParticlePageView &range)
	{
		return CParticleBounds::ComputeRenderersExtents(descriptor, range);
	}

	void	CFrameCollector::InstallToMediumCollection(CParticleMediumCollection *collection)
	{
		QW_PROFILE_SCOPE("CFrameCollector::InstallToMediumCollection");
		if (collection == nullptr)
			return;
		{
			// This inner scope times just the wait for the read lock, apart from the work done
			// under it.
			QW_PROFILE_SCOPE("lockread::idle");
			collection->LockMediumsRead();
		}
		// Subscribing comes before the walk over existing mediums, so one created in between is
		// not missed. A medium reported by both routes is still tracked once, because
		// _OnMediumAdded looks for it first.
		collection->m_OnMediumCreated.Add(TCallbackChain<CParticleMedium*>::Make<CFrameCollector, &CFrameCollector::_OnMediumAdded>(this));
		collection->m_OnMediumDestroyed.Add(TCallbackChain<CParticleMedium*>::Make<CFrameCollector, &CFrameCollector::_OnMediumRemoved>(this));
		collection->m_BoundsHook.m_Function = nullptr;
		collection->m_BoundsHook.m_Context = this;
		// The invoker receives the hook itself and finds the collector through m_Context, so the
		// plain m_Function stays null.
		collection->m_BoundsHook.m_Invoker = &CFrameCollector::_CollectionBoundsHook;
		for (const PParticleMedium &medium : collection->MediumsLocked())
			_OnMediumAdded(medium.Get());
		collection->UnlockMediumsRead();
	}

	void	CFrameCollector::UninstallFromMediumCollection(CParticleMediumCollection *collection)
	{
		if (collection == nullptr)
			return;
		collection->LockMediumsRead();
		collection->m_OnMediumCreated.Remove(TCallbackChain<CParticleMedium*>::Make<CFrameCollector, &CFrameCollector::_OnMediumAdded>(this));
		collection->m_OnMediumDestroyed.Remove(TCallbackChain<CParticleMedium*>::Make<CFrameCollector, &CFrameCollector::_OnMediumRemoved>(this));
		// This ends tracking and the rebuild subscription but leaves the render mediums alone.
		// Their pairs go through the render mediums' own subscriptions to the medium and its
		// descriptor.
		for (const PParticleMedium &medium : collection->MediumsLocked())
			_OnMediumRemoved(medium.Get());
		// The hook must not outlive this collector: cleared while it is ours.
		if (collection->m_BoundsHook.m_Context == this && collection->m_BoundsHook.m_Invoker == &CFrameCollector::_CollectionBoundsHook)
			collection->m_BoundsHook = SCollectionHook();
		collection->UnlockMediumsRead();
	}

	void	CFrameCollector::_OnMediumAdded(CParticleMedium *medium)
	{
		if (medium == nullptr)
			return;
		// Runs even for a medium that is already tracked: renderers that gained a cache or a class
		// bit since are filed now, and pairs already filed are recognised by AddRenderer and not
		// doubled.
		_CreateMediumRendererCaches(medium);
		for (const TRefPtr<CParticleMedium> &tracked : m_TrackedMediums)
		{
			if (tracked.Get() == medium)
				return;
		}
		if (medium->Descriptor() != nullptr)
			medium->Descriptor()->m_OnRebuilt.Add(TCallbackChain<CParticleDescriptor*>::Make<CFrameCollector, &CFrameCollector::_OnMediumRenderersChanged>(this));
		// The list holds a counted reference, so a tracked medium stays alive until
		// _OnMediumRemoved takes it out.
		m_TrackedMediums.PushBack(TRefPtr<CParticleMedium>(medium));
	}

	void	CFrameCollector::_OnMediumRemoved(CParticleMedium *medium)
	{
		for (u32 i = 0; i < m_TrackedMediums.Count(); ++i)
		{
			if (m_TrackedMediums[i].Get() != medium)
				continue;
			if (medium->Descriptor() != nullptr)
				medium->Descriptor()->m_OnRebuilt.Remove(TCallbackChain<CParticleDescriptor*>::Make<CFrameCollector, &CFrameCollector::_OnMediumRenderersChanged>(this));
			m_TrackedMediums.RemoveUnordered(i);
			return;
		}
	}

	// Refiles a medium after its descriptor was rebuilt: its old pairs leave the render mediums
	// first, then the current renderers are filed as if the medium were new.
	void	CFrameCollector::_OnMediumRenderersChanged(CParticleDescriptor *descriptor)
	{
		// Held to the end of the method, while RemoveMedium can lead to _OnRenderMediumDestroyed
		// and the refiling enters _FindOrCreateCompatibleRenderMedium. Both take this lock again
		// on the same thread, so it has to be re-entrant.
		CCriticalSectionScope	lock(m_RenderMediumLock);
		CParticleMedium	*medium = nullptr;
		for (const TRefPtr<CParticleMedium> &tracked : m_TrackedMediums)
		{
			if (tracked->Descriptor() == descriptor)
				medium = tracked.Get();
		}
		if (medium == nullptr)
			return;
		// A removal may empty (and drop) a render medium: walk again from the
		// start whenever the list changed.
		u32	i = 0;
		while (i < m_RenderMediums.Count())
		{
			const u32	before = m_RenderMediums.Count();
			// A local reference, because emptying the render medium takes it out of the list
			// during the RemoveMedium call.
			const PParticleRenderMedium	renderMedium = m_RenderMediums[i];
			renderMedium->RemoveMedium(medium);
			// With three render mediums, if the one at index 1 is dropped the count goes from 3 to
			// 2 and the walk restarts at 0. Restarts end because each one follows a shorter list,
			// and a render medium without this medium ignores a second RemoveMedium.
			i = m_RenderMediums.Count() != before ? 0 : i + 1;
		}
		_CreateMediumRendererCaches(medium);
	}

	//----------------------------------------------------------------------------
	// Renderer caches and render mediums

	void	CFrameCollector::_CreateMediumRendererCaches(CParticleMedium *medium)
	{
		QW_PROFILE_SCOPE("CFrameCollector::_CreateMediumRendererCaches");
		const CParticleStorage	*storage = medium->Storage();
		CParticleDescriptor		*descriptor = medium->Descriptor();
		if (storage == nullptr || descriptor == nullptr)
			return;
		// The resource manager may stay null here; it is handed to UpdateAtlas as it is.
		const HBO::CContext	*context = descriptor->m_Effect != nullptr ? descriptor->m_Effect->Context() : nullptr;
		CResourceManager	*resources = context != nullptr ? context->ResourceManager() : nullptr;
		const CStringId		storageClass = storage->StorageClass();
		for (const TRefPtr<CRendererDataBase> &renderer : descriptor->m_RendererDatas)
		{
			if (renderer == nullptr)
				continue;
			const u32	kind = renderer->RendererClass();
			// The range test must come first, since shifting a 32-bit one by 32 or more is
			// undefined. Kind 4, for instance, is accepted when mask bit 0x10 is set.
			if (kind >= 32 || (m_RendererClassMask & (1u << kind)) == 0)
				continue;
			// A cache already in the slot is kept, so filing the same renderer again does not
			// build a second one.
			if (LoadCache(*renderer) == nullptr)
			{
				const TRefPtr<CRendererCacheBase>	cache = m_RendererCacheFactory(renderer.Get(), descriptor);
				if (cache != nullptr)
				{
					PublishCache(*renderer, cache.Get());
					cache->UpdateThread_BuildBillboardingFlags(*renderer);
					// The comparison depends on the order of the renderer kinds: those after
					// Decal, and Triangle, get no atlas update.
					if (kind <= RendererKind_Decal && kind != RendererKind_Triangle)
						cache->UpdateAtlas(*renderer, resources);
				}
				// The slot is read again because the factory may have returned null. A renderer
				// without a cache is not filed in a render medium.
				if (LoadCache(*renderer) == nullptr)
					continue;
			}
			_FindOrCreateCompatibleRenderMedium(medium, renderer.Get(), storageClass);
		}
	}

	// Files the pair in the first compatible render medium, or in a new one if none fits. The
	// result is a bare pointer kept alive by m_RenderMediums; null means the pair was not filed.
	CParticleRenderMedium	*CFrameCollector::_FindOrCreateCompatibleRenderMedium(CParticleMedium *medium, CRendererDataBase *renderer, CStringId storageClass)
	{
		QW_PROFILE_SCOPE("CFrameCollector::_FindOrCreateCompatibleRenderMedium");
		CCriticalSectionScope	lock(m_RenderMediumLock);
		for (const PParticleRenderMedium &renderMedium : m_RenderMediums)
		{
			// The kind has to be compared here, because IsCompatible accepts any renderer while a
			// render medium has no batch drawer.
			if (renderMedium->RendererKind() == renderer->RendererClass() && renderMedium->IsCompatible(renderer, storageClass))
				return renderMedium->AddRenderer(renderer, medium) ? renderMedium.Get() : nullptr;
		}
		const PParticleRenderMedium	renderMedium = Mem::New<CParticleRenderMedium>(this, renderer->RendererClass());
		if (renderMedium == nullptr || m_RenderMediums.PushBack(renderMedium) == kInvalidIndex)
			return nullptr;
		// Both listeners go in before AddRenderer, since adding the first active pair broadcasts
		// m_OnActiveChanged from inside that call and the collector would otherwise miss the
		// activation.
		renderMedium->m_OnEmpty.Add(TCallbackChain<CParticleRenderMedium*>::Make<CFrameCollector, &CFrameCollector::_OnRenderMediumDestroyed>(this));
		renderMedium->m_OnActiveChanged.Add(TCallbackChain<SRenderMediumActivity>::Make<CFrameCollector, &CFrameCollector::_OnRenderMediumActivated>(this));
		if (!renderMedium->AddRenderer(renderer, medium))
		{
			// AddRenderer fails before it broadcasts anything, so the active list has no entry to
			// undo. With the list entry removed, the local reference is the last one held here.
			renderMedium->m_OnEmpty.Clear();
			renderMedium->m_OnActiveChanged.Clear();
			m_RenderMediums.Remove(m_RenderMediums.IndexOf(renderMedium));
			return nullptr;
		}
		return renderMedium.Get();
	}

	// Called back from AddRenderer when a render medium takes its first pair, so that pair's
	// renderer and storage class determine the drawer for those that follow.
	PRendererBatchDrawer	CFrameCollector::_CreateBatchDrawer(CParticleRenderMedium *renderMedium, CRendererDataBase *renderer, CParticleMedium *medium)
	{
		if (!m_BatchDrawerFactory.IsSet() || renderer == nullptr || medium == nullptr || medium->Storage() == nullptr)
			return nullptr;
		const CStringId	storageClass = medium->Storage()->StorageClass();
		// Any storage class other than main memory counts as GPU storage.
		const bool		gpuStorage = storageClass != CParticleStorage_MainMemory::StaticStorageClass();
		const PRendererBatchDrawer	drawer = m_BatchDrawerFactory(renderer->RendererClass(), renderer->m_RendererCache, gpuStorage);
		if (drawer != nullptr)
			drawer->Setup(renderer, renderMedium, this, storageClass);		// its result is the drawer's own business
		return drawer;
	}

	// Keeps a render medium in the active list at most once: a repeated activation, or a
	// deactivation of one not listed, does nothing.
	void	CFrameCollector::_OnRenderMediumActivated(SRenderMediumActivity activity)
	{
		CCriticalSectionScope	lock(m_RenderMediumLock);
		CParticleRenderMedium	*renderMedium = activity.m_RenderMedium;
		bool	present = false;
		for (const PParticleRenderMedium &active : m_ActiveRenderMediums)
			present |= active.Get() == renderMedium;
		if (activity.m_Active && !present)
			m_ActiveRenderMediums.PushBack(PParticleRenderMedium(renderMedium));
		else if (!activity.m_Active && present)
			RemoveUnordered(m_ActiveRenderMediums, renderMedium);
	}

	// Queues the render medium before taking it off the lists, so a reference remains and its
	// destruction waits for DeleteUnloadedRenderMediums.
	void	CFrameCollector::_OnRenderMediumDestroyed(CParticleRenderMedium *renderMedium)
	{
		QW_PROFILE_SCOPE("CFrameCollector::_OnRenderMediumDestroyed");
		{
			QW_PROFILE_SCOPE("CFrameCollector::Queue render medium deletion");
			// Released before m_RenderMediumLock is taken. Callers such as RebuildRenderMediums
			// arrive already holding that lock, so holding this one while waiting for it would
			// reverse the order and could deadlock two threads.
			CCriticalSectionScope	lock(m_DeletionQueueLock);
			m_DeletionQueue.PushBack(PParticleRenderMedium(renderMedium));
		}
		QW_PROFILE_SCOPE("CFrameCollector::Remove render medium from FC list (update)");
		CCriticalSectionScope	lock(m_RenderMediumLock);
		renderMedium->m_OnEmpty.Remove(TCallbackChain<CParticleRenderMedium*>::Make<CFrameCollector, &CFrameCollector::_OnRenderMediumDestroyed>(this));
		renderMedium->m_OnActiveChanged.Remove(TCallbackChain<SRenderMediumActivity>::Make<CFrameCollector, &CFrameCollector::_OnRenderMediumActivated>(this));
		RemoveUnordered(m_RenderMediums, renderMedium);
		RemoveUnordered(m_ActiveRenderMediums, renderMedium);
	}

	void	CFrameCollector::DeleteUnloadedRenderMediums()
	{
		QW_PROFILE_SCOPE("CFrameCollector::DeleteUnloadedRenderMediums");
		CCriticalSectionScope	lock(m_DeletionQueueLock);
		// Render mediums with no other holder are destroyed here, on the calling thread and under
		// the queue lock, along with their batch drawers' resources. One still referenced by a
		// collected frame lives until that frame lets go.
		m_DeletionQueue.Clear();
	}

	void	CFrameCollector::RebuildRenderMediums(TMemoryView<CParticleMedium* const> mediums)
	{
		CCriticalSectionScope	lock(m_RenderMediumLock);
		while (!m_RenderMediums.Empty())
		{
			const PParticleRenderMedium	last = m_RenderMediums.Last();
			// Clear sends no empty notice, so the handler is called by hand. Its removal from
			// m_RenderMediums is also what lets this loop end.
			last->Clear();
			_OnRenderMediumDestroyed(last.Get());
		}
		// Just the mediums passed in are filed again; a tracked medium left out of the view has no
		// pairs after this.
		for (CParticleMedium *medium : mediums)
		{
			if (medium != nullptr)
				_CreateMediumRendererCaches(medium);
		}
	}

	// The callback runs under the lock and inside the loop over the list. Because the lock is
	// re-entrant it does not stop the callback itself, which must not add or remove render
	// mediums.
	void	CFrameCollector::ForEachRenderMedium(void (*callback)(CParticleRenderMedium *renderMedium, void *arg), void *arg)
	{
		CCriticalSectionScope	lock(m_RenderMediumLock);
		for (const PParticleRenderMedium &renderMedium : m_RenderMediums)
			callback(renderMedium.Get(), arg);
	}

	// These counts are snapshots: the lock is gone on return, and another thread may change the
	// lists before the caller uses the number.
	u32		CFrameCollector::RenderMediumCount() { CCriticalSectionScope lock(m_RenderMediumLock); return m_RenderMediums.Count(); }
	u32		CFrameCollector::ActiveRenderMediumCount() { CCriticalSectionScope lock(m_RenderMediumLock); return m_ActiveRenderMediums.Count(); }
	u32		CFrameCollector::DeletionQueueCount() { CCriticalSectionScope lock(m_DeletionQueueLock); return m_DeletionQueue.Count(); }

	//----------------------------------------------------------------------------
	// Late cull

	bool	CFrameCollector::LateCull(SBase_DrawRequest &request)
	{
		QW_PROFILE_SCOPE("CFrameCollector::LateCull Dr");
		// True tells the caller that nothing is left to draw, so an empty request counts as
		// culled.
		if (request.m_StreamToRender == nullptr || request.m_EnabledParticleCount == 0)
			return true;
		CParticleStreamToRender_MainMemory	*stream = request.StreamToRender_MainMemory();
		// A stream that is not in main memory cannot be tested page by page here, so its request
		// is kept.
		if (stream == nullptr)
			return false;
		// The lambda captures nothing; the collector travels beside it as the first member and
		// comes back as self.
		const SPageCullCallback	lateCull{ this, [](void *self, const CAABB &box) { return static_cast<CFrameCollector*>(self)->LateCullTest(box); } };
		if (LateCullTest(stream->m_Bounds))
		{
			if (m_LateCullDebug)
				stream->DebugCullPages(lateCull);
			return true;
		}
		stream->ResetCulling();
		// A single page gains nothing from its own test, as the box of the whole stream has just
		// passed.
		if (stream->PageCount() > 1 && stream->CullPages(lateCull) && m_LateCullDebug)
			stream->DebugCullPages(lateCull);
		// The recount must follow the page cull, because it refreshes the particle count that the
		// return value tests. If no page survived, the request is reported as culled.
		request.RecountVisiblePages();
		return request.m_EnabledParticleCount == 0;
	}
}
