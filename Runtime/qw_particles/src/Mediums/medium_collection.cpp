// The medium collection: construction and teardown, the frame entry, Clear,
// the settings and the footprint.
#include "ps_mediums.h"
#include "ps_mediums_spatial.h"
#include "ps_particle_scene.h"
#include "ps_effect_instance.h"
#include "ps_descriptor.h"
#include "ps_page_pool.h"
#include "mediums_internal.h"

#include "kr_assert.h"
#include "kr_caps_cpu.h"
#include "kr_mem.h"
#include "kr_threads.h"
#include "kr_profiler_scope.h"
#include "kr_scheduler.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// Gives the LOD functions of all query types one untyped signature. The casts are
		// unchecked, so T must be the type that the stored function was installed with;
		// InstallDefaultLOD sets both from the same T.
		template<typename T>
		void	InvokeLODLevels(void *function, const void *query, bool flag)
		{
			reinterpret_cast<void (*)(const T &, bool)>(function)(*static_cast<const T*>(query), flag);
		}

		template<typename T>
		void	InstallDefaultLOD(SLODQueryCallback &callback)
		{
			// The typed pointer selects the _ComputeLODLevels that takes T, before the type is
			// lost in the cast to void*.
			void	(*fn)(const T &, bool) = &_ComputeLODLevels;
			callback.m_Function = reinterpret_cast<void*>(fn);
			callback.m_Invoker = &InvokeLODLevels<T>;
			callback.m_Adjustment = 0;
		}

		// The default kernels behind the bounds, storage and stream-mask hooks,
		// and the invokers that narrow the hooks' arguments for them.
		typedef CAABB	(*FRenderersBounds)(const CParticleDescriptor &descriptor, const CParticlePageView &range);
		// The invokers cast the stored pointer back to these types. A kernel installed in a hook
		// must have exactly the matching signature, as nothing checks it at the call.
		typedef bool	(*FPageCollect)(CParticleStorage_MainMemory &storage, const CParticlePageView &range, CParticleStream_MainMemory &renderStream, u8 tag);
		typedef bool	(*FMarkStreams)(const CParticleDescriptor &descriptor, const SParticleStreamDef &streams, TMemoryView<u8> mask);

		// A free function around the member call, because a pointer to member cannot be stored in
		// the hook's void*.
		bool	CollectPage(CParticleStorage_MainMemory &storage, const CParticlePageView &range, CParticleStream_MainMemory &renderStream, u8 tag)
		{
			return storage.CollectPageToRenderStream(nullptr, range, renderStream, tag);
		}

		bool	MarkStreams(const CParticleDescriptor &descriptor, const SParticleStreamDef &streams, TMemoryView<u8> mask)
		{
			return descriptor.MarkRendererStreams(streams, mask);
		}

		// Returns false without touching m_Bounds when the medium has no descriptor, so the
		// caller's starting value stands.
		bool	InvokeBounds(const SCollectionHook &hook, void *arguments)
		{
			SBoundsHookArgs	&args = *static_cast<SBoundsHookArgs*>(arguments);
			const CParticleDescriptor	*descriptor = args.m_Medium != nullptr ? args.m_Medium->Descriptor() : nullptr;
			if (descriptor == nullptr)
				return false;
			args.m_Bounds = reinterpret_cast<FRenderersBounds>(hook.m_Function)(*descriptor, args.m_Range);
			return true;
		}

		// The return value says whether the kernel ran; what the kernel itself answered goes into
		// m_Result. The class check makes the cast to main memory storage valid.
		bool	InvokePageCollect(const SCollectionHook &hook, void *arguments)
		{
			SPageCollectHookArgs	&args = *static_cast<SPageCollectHookArgs*>(arguments);
			CParticleStorage	*storage = args.m_Medium != nullptr ? args.m_Medium->Storage() : nullptr;
			if (storage == nullptr || args.m_RenderStream == nullptr || storage->StorageClass() != CParticleStorage_MainMemory::StaticStorageClass())
				return false;
			args.m_Result = reinterpret_cast<FPageCollect>(hook.m_Function)(*static_cast<CParticleStorage_MainMemory*>(storage), args.m_Range, *args.m_RenderStream, args.m_Tag);
			return true;
		}

		// Here the kernel's own answer is returned, unlike in the other two invokers. False can
		// therefore mean either missing arguments or a kernel that declined, and _Rebuild treats
		// both alike.
		bool	InvokeStreamMask(const SCollectionHook &hook, void *arguments)
		{
			SStreamMaskHookArgs	&args = *static_cast<SStreamMaskHookArgs*>(arguments);
			const CParticleDescriptor	*descriptor = args.m_Medium != nullptr ? args.m_Medium->Descriptor() : nullptr;
			if (descriptor == nullptr || args.m_Streams == nullptr || args.m_Mask == nullptr || !args.m_Mask->Resize(args.m_Streams->m_Streams.Count()))
				return false;
			// Cleared before marking, so that flags left in a reused array do not survive; the
			// kernel gets one byte per stream.
			for (u8 &flag : *args.m_Mask)
				flag = 0;
			return reinterpret_cast<FMarkStreams>(hook.m_Function)(*descriptor, *args.m_Streams, args.m_Mask->View());
		}

		template<typename F>
		void	InstallHook(SCollectionHook &hook, F function, SCollectionHook::FInvoker invoker)
		{
			hook.m_Function = reinterpret_cast<void*>(function);
			hook.m_Invoker = invoker;
			hook.m_Context = nullptr;
		}

		// The page buffer pool's byte counts, kept beside the update counters.
		void	SnapshotPool(u32 (&derived)[2])
		{
			const CParticleRawPagePool	*pool = CParticleRawPagePool::Global();
			derived[0] = pool != nullptr ? pool->OwnedBytes() : 0;
			derived[1] = pool != nullptr ? pool->CachedBytes() : 0;
		}
	}

	//----------------------------------------------------------------------------
	// Lifetime

	CParticleMediumCollection::CParticleMediumCollection(IParticleScene *scene, const PParticleUpdateManager &updateManager,
														 CParticleSpatialStorageManager *spatialStorageManager)
	:	m_TeleportDistance(INFINITY)
	,	m_EffectData(this)
	{
		// Two generations correspond to a latency of 1 in SetEffectDataLatency, which adds one to
		// the latency.
		m_EffectData.SetGenerationCount(2);
		m_Scene = scene;
		// Without a scene from the host the collection makes its own and remembers that it must
		// delete it. A host's scene is borrowed and has to outlive its use here.
		if (m_Scene == nullptr)
		{
			m_Scene = Mem::New<IParticleScene>();
			m_OwnsScene = m_Scene != nullptr;
		}
		m_UpdateManager = updateManager != nullptr ? updateManager : PParticleUpdateManager(CParticleUpdateManager_Auto::Create().Get());
		if (m_UpdateManager != nullptr)
			m_UpdateManager->SetCollection(this);
		m_SpatialStorageManager = spatialStorageManager != nullptr ? PParticleSpatialStorageManager(spatialStorageManager)
																	: PParticleSpatialStorageManager(CParticleSpatialStorageManager_Auto::Create().Get());
		// Every hook but the GPU fallbacks, which are never set.
		InstallHook(m_BoundsHook, FRenderersBounds(&CParticleBounds::ComputeRenderersExtents), &InvokeBounds);
		InstallDefaultLOD<SLODQueryPoints>(m_LODQueryPoint);
		InstallDefaultLOD<SLODQuerySpheres>(m_LODQuerySphere);
		InstallDefaultLOD<SLODQueryBoxes>(m_LODQueryBox);
		InstallHook(m_StorageHook, FPageCollect(&CollectPage), &InvokePageCollect);
		InstallHook(m_StreamMaskHook, FMarkStreams(&MarkStreams), &InvokeStreamMask);
	}

	// The running update has to end first, then the notices it sends after opening the fence,
	// since those still use the collection. The managers are released only after _Clean, which
	// calls the update manager.
	CParticleMediumCollection::~CParticleMediumCollection()
	{
		UpdateFence(CEvent::Infinite);
		_WaitForNotifies();
		_Clean();
		m_UpdateManager = nullptr;
		m_SpatialStorageManager = nullptr;
		if (m_OwnsScene)
			Mem::Delete(m_Scene);
		m_Scene = nullptr;
		if (m_LODSettings != nullptr)
			Mem::Delete(m_LODSettings);
		m_LODSettings = nullptr;
		m_EffectData.ClearAndFree();
	}

	// Waits for the running update, which may still be using the old scene. The new scene is
	// borrowed, and null is stored as it is: no replacement is made as in the constructor.
	void	CParticleMediumCollection::SetScene(IParticleScene *scene)
	{
		UpdateFence(CEvent::Infinite);
		if (m_OwnsScene)
			Mem::Delete(m_Scene);
		m_Scene = scene;
		m_OwnsScene = false;
	}

	//----------------------------------------------------------------------------
	// Frame

	void	CParticleMediumCollection::UpdateDt(float dt)
	{
		SUpdateTimeArgs	args;
		args.m_Dt = dt;
		args.m_SecondDt = dt;
		args.m_TimeScale = 1.0f;
		// Update stores this value as the new total, which is how time adds up over frames: at
		// 10.0 a step of 0.5 passes 10.5.
		args.m_TotalTime = m_TotalTime + dt;
		args.m_Collect = false;
		Update(args);
	}

	bool	CParticleMediumCollection::UpdateFence(u32 timeoutMs)
	{
		QW_PROFILE_SCOPE("UpdateFence");
		const Threads::PAbstractPool	pool = Scheduler::DefaultPool();
		return m_UpdateFence.Wait(timeoutMs, pool);
	}

	bool	CParticleMediumCollection::UpdatePending()
	{
		QW_PROFILE_SCOPE("UpdatePending");
		return m_UpdateFence.Wait(0, Threads::PAbstractPool());
	}

	// True when there are no instances and no active mediums. Each lock is released before the
	// next one is taken, so this adds no nesting between them. The asserts then check that no
	// start query, dead instance or particle was left behind.
	bool	CParticleMediumCollection::CanSkipUpdate()
	{
		if (EffectCount() != 0)
			return false;
		{
			CCriticalSectionScope	lock(m_ActiveMediumsLock);
			if (!m_ActiveMediums.Empty())
				return false;
		}
		// Without instances nothing can be pending: the checks only report.
		{
			CCriticalSectionScope	lock(m_EffectListLock);
			QW_RELEASE_ASSERT(m_EffectStartQueries.Empty());
		}
		{
			CCriticalSectionScope	lock(m_PendingDeadLock);
			QW_RELEASE_ASSERT(m_PendingDeadEffects.Empty());
		}
		TReadLockScope<CRWLock>	lock(m_MediumsLock);
		for (const PParticleMedium &medium : m_ParticleMediums)
		{
			QW_RELEASE_ASSERT_MESSAGE(medium->Updater() == nullptr || !medium->Updater()->HasParticles(), "%s",
							  "!m_ParticleMediums[i]->ParticleUpdater()->HasParticles()");
		}
		return true;
	}

	// Runs one frame: it waits for the previous update, advances time and counters, updates the
	// effect data, runs the start queries and launches the medium jobs. It returns without waiting
	// for those jobs; UpdateFence does that. Without an update manager nothing happens, not even a
	// notice.
	void	CParticleMediumCollection::Update(const SUpdateTimeArgs &timeArgs)
	{
		QW_PROFILE_SCOPE("CParticleMediumCollection::Update");
		if (m_UpdateManager == nullptr)
			return;
		const MediumsInternal::CFloatingPointGuard	fpGuard;
		// The members written below are read by the jobs of the previous update, so that update
		// has to be over.
		UpdateFence(CEvent::Infinite);
		// The exchange takes the request and clears it in one step. A kill requested after this
		// point is kept for the next update instead of being lost.
		__atomic_store_n(&m_KillRequestedThisUpdate, __atomic_exchange_n(&m_KillRequested, 0u, __ATOMIC_ACQ_REL) != 0, __ATOMIC_RELEASE);
		// The mask keeps the count within 31 bits. Clear leaves 0xFFFFFFFF here, and adding one
		// wraps to 0, so the first update afterwards has number 0.
		m_UpdateCount = (m_UpdateCount + 1) & 0x7FFFFFFFu;
		m_TotalTime = timeArgs.m_TotalTime;
		m_SimArgs.m_TimeArgs = timeArgs;
		m_SimArgs.m_UpdateCount = m_UpdateCount;
		// Time and count have already advanced, so a skipped frame still counts as one. Listeners
		// are told as usual; the null event means that there is no fence to open.
		if (CanSkipUpdate())
		{
			_NotifyUpdateComplete(nullptr);
			return;
		}
		{
			// The profiler's own cost, measured by nested empty scopes.
			QW_PROFILE_SCOPE("CParticleMediumCollection::__QW_ProfilerOverheadTag");
			{
				QW_PROFILE_SCOPE("CParticleMediumCollection::__QW_ProfilerOverheadTag");
				{
					QW_PROFILE_SCOPE("CParticleMediumCollection::__QW_ProfilerOverheadTag");
					{
						QW_PROFILE_SCOPE("CParticleMediumCollection::__QW_ProfilerOverheadTag");
						{
							QW_PROFILE_SCOPE("CParticleMediumCollection::__QW_ProfilerOverheadTag");
						}
					}
				}
			}
		}
		{
			// The effect data is updated under the instance list's lock, the same one that Clear
			// and SetEffectDataLatency hold when they change it.
			CCriticalSectionScope	lock(m_EffectListLock);
			m_EffectData.Update(timeArgs);
		}
		ResetReachedStates();
		_RunStartQueries();
		if (CParticleRawPagePool *pool = CParticleRawPagePool::Global())
			pool->Trim();
		_UpdateLaunchAsync(m_SimArgs);
	}

	// Tells listeners that an update has ended. With an event, dead instances are processed and
	// the first group of listeners runs before the fence opens, so a waiting thread finds that
	// work done. The second group runs once the fence is open and may overlap with whatever the
	// host does next.
	void	CParticleMediumCollection::_NotifyUpdateComplete(CEvent *fenceEvent)
	{
		// Counted before the fence opens: whoever passes the fence to destroy
		// the collection waits for the after-fence listeners to be done with it.
		__atomic_add_fetch(&m_NotifiesInFlight, 1u, __ATOMIC_ACQ_REL);
		if (fenceEvent != nullptr)
		{
			// Raised only around the work done before the fence opens and lowered before the
			// trigger, so a thread that passes the fence does not find it still set.
			__atomic_store_n(&m_InCompletionNotice, 1u, __ATOMIC_RELEASE);
			ProcessPendingDeadEffects();
			if (!m_OnUpdateComplete.Empty())
				m_OnUpdateComplete.Broadcast(this);
			__atomic_store_n(&m_InCompletionNotice, 0u, __ATOMIC_RELEASE);
			fenceEvent->Trigger();
		}
		else if (!m_OnUpdateComplete.Empty())
			m_OnUpdateComplete.Broadcast(this);
		if (!m_OnUpdateCompleteAfterFence.Empty())
			m_OnUpdateCompleteAfterFence.Broadcast(this);
		// Has to be the last access to the collection: once the count reaches zero, a destructor
		// spinning in _WaitForNotifies may go on and free it.
		__atomic_sub_fetch(&m_NotifiesInFlight, 1u, __ATOMIC_RELEASE);
	}

	// Spins until no notice is in flight. It must not be reached from inside a completion
	// listener, because that listener's own notice is counted and the wait would never end.
	void	CParticleMediumCollection::_WaitForNotifies()
	{
		for (u32 k = 0; __atomic_load_n(&m_NotifiesInFlight, __ATOMIC_ACQUIRE) != 0; ++k)
			CCurrentThread::SpinWait(k);
	}

	//----------------------------------------------------------------------------
	// Clear and teardown

	void	CParticleMediumCollection::Clear()
	{
		QW_PROFILE_SCOPE("Clear");
		UpdateFence(CEvent::Infinite);
		ResetReachedStates();
		{
			TReadLockScope<CRWLock>	spatial(m_SpatialMediumsLock);
			for (const TRefPtr<CParticleSpatialMedium> &medium : m_SpatialMediums)
				medium->Clear();
		}
		{
			TReadLockScope<CRWLock>	mediums(m_MediumsLock);
			for (const PParticleMedium &medium : m_ParticleMediums)
				medium->Clear();
		}
		if (m_UpdateManager != nullptr)
			m_UpdateManager->Clear();
		_DropSecondaryReferences();
		ProcessPendingDeadEffects();
		// A kill requested before the clear must not reach the instances started after it.
		__atomic_store_n(&m_KillRequested, 0u, __ATOMIC_RELEASE);
		__atomic_store_n(&m_KillRequestedThisUpdate, false, __ATOMIC_RELEASE);
		{
			CCriticalSectionScope	lock(m_EffectListLock);
			m_EffectData.LockWrite();
			m_EffectData.Clear();
			m_EffectData.UnlockWrite();
		}
		m_UpdateCount = 0xFFFFFFFFu;
		m_TotalTime = 0.0;
		// Read before the loop sets all counters to zero, so that it can be put back afterwards.
		const u32	mediums = StatsCounter(kStatsCounter_Mediums);
		for (u32 &counter : m_Stats.m_Counters)
			__atomic_exchange_n(&counter, 0u, __ATOMIC_ACQ_REL);
		m_Stats.m_Counters[kStatsCounter_Mediums] = mediums;		// the mediums stay
		SnapshotPool(m_Stats.m_Derived);
	}

	// Takes the collection apart, mediums included. The lists are moved into local arrays under
	// their locks and walked after the locks are released, so a listener or a medium that calls
	// back into the collection does not meet a lock already held by this thread.
	void	CParticleMediumCollection::_Clean()
	{
		QW_PROFILE_SCOPE("Clean");
		UpdateFence(CEvent::Infinite);
		ResetReachedStates();
		_FreeRegistry();
		if (m_UpdateManager != nullptr)
			m_UpdateManager->Clean();
		{
			TArray<TRefPtr<CParticleSpatialMedium>>	spatial;
			m_SpatialMediumsLock.LockWrite();
			spatial = std::move(m_SpatialMediums);
			m_SpatialMediumsLock.UnlockWrite();
			for (const TRefPtr<CParticleSpatialMedium> &medium : spatial)
			{
				if (!m_OnSpatialMediumDestroyed.Empty())
					m_OnSpatialMediumDestroyed.Broadcast(medium.Get());
				medium->Detach();
			}
		}
		{
			TArray<PParticleMedium>	mediums;
			_LockMediumsWrite();
			mediums = std::move(m_ParticleMediums);
			// Reset under the same write lock as the list, so the two agree for whoever takes the
			// lock next.
			__atomic_store_n(&m_MediumListCount, 0u, __ATOMIC_RELEASE);
			_UnlockMediumsWrite();
			for (const PParticleMedium &medium : mediums)
			{
				if (!m_OnMediumDestroyed.Empty())
					m_OnMediumDestroyed.Broadcast(medium.Get());
				medium->Clear();
			}
			{
				// Emptied after the loop above, because clearing a medium can still call
				// SetMediumActive on this collection.
				CCriticalSectionScope	lock(m_ActiveMediumsLock);
				m_ActiveMediums.Clean();
			}
			// Mediums held elsewhere outlive the collection: they forget it.
			for (const PParticleMedium &medium : mediums)
			{
				// The local array holds one reference, so a higher count means another owner.
				// Mediums without one are destroyed when the array goes out of scope, while the
				// collection they report to still exists.
				if (medium->RefCount() > 1)
					medium->_DetachFromCollection();
			}
		}
		_DropSecondaryReferences();
		ProcessPendingDeadEffects();
		_FreeEffectTable();
		__atomic_store_n(&m_KillRequested, 0u, __ATOMIC_RELEASE);
		__atomic_store_n(&m_KillRequestedThisUpdate, false, __ATOMIC_RELEASE);
		{
			CCriticalSectionScope	lock(m_StateJobsLock);
			m_PendingStateJobs.Clean();
			m_PendingStateMasks.Clean();
		}
		m_EffectData.ClearAndFree();
		m_UpdateCount = 0xFFFFFFFFu;
		m_TotalTime = 0.0;
		const u32	mediums = StatsCounter(kStatsCounter_Mediums);
		for (u32 &counter : m_Stats.m_Counters)
			__atomic_exchange_n(&counter, 0u, __ATOMIC_ACQ_REL);
		m_Stats.m_Counters[kStatsCounter_Mediums] = mediums;		// mediums held elsewhere count until they go
		SnapshotPool(m_Stats.m_Derived);
	}

	//----------------------------------------------------------------------------
	// Settings

	void	CParticleMediumCollection::SetLODSettings(const SLODSettings *settings)
	{
		if (settings != nullptr)
		{
			if (m_LODSettings == nullptr)
				m_LODSettings = Mem::New<SLODSettings>();
			if (m_LODSettings == nullptr)
				return;
			*m_LODSettings = *settings;
		}
		else if (m_LODSettings != nullptr)
		{
			Mem::Delete(m_LODSettings);
			m_LODSettings = nullptr;
		}
		// The mediums' own copies start from the collection's settings.
		TReadLockScope<CRWLock>	lock(m_MediumsLock);
		// Mediums without an override only lose a leftover copy here, and a null descriptor is
		// handled the same way.
		for (const PParticleMedium &medium : m_ParticleMediums)
			medium->_OnLODSettingsChanged(medium->Descriptor());
	}

	void	CParticleMediumCollection::SetLODBias(float bias)
	{
		// Only NaN differs from itself, so the first test turns it into 0. Other values are
		// clamped to the range from -1 to 1: 2.5 becomes 1 and -3 becomes -1.
		m_LODBias = bias != bias ? 0.0f : (bias < -1.0f ? -1.0f : (bias > 1.0f ? 1.0f : bias));
	}

	bool	CParticleMediumCollection::SetEffectDataLatency(u32 latency)
	{
		// Adding one to this value would wrap to zero generations, so it is refused.
		if (latency == 0xFFFFFFFFu)
			return false;
		UpdateFence(CEvent::Infinite);
		CCriticalSectionScope	lock(m_EffectListLock);
		return m_EffectData.SetGenerationCount(latency + 1);
	}

	// Waits for the running update, because enabling or disabling can change the stats objects
	// that the mediums' jobs may be using. Setting the present value again returns early and costs
	// no wait.
	void	CParticleMediumCollection::SetEnableStats(bool enabled)
	{
		if (enabled == m_EnableStats)
			return;
		UpdateFence(CEvent::Infinite);
		m_EnableStats = enabled;
		{
			TReadLockScope<CRWLock>	lock(m_MediumsLock);
			for (const PParticleMedium &medium : m_ParticleMediums)
				medium->SetEnableStats(enabled);
		}
		TReadLockScope<CRWLock>	lock(m_SpatialMediumsLock);
		for (const TRefPtr<CParticleSpatialMedium> &medium : m_SpatialMediums)
			medium->EnableStats(enabled);
	}

	void	CParticleMediumCollection::SetEnableBounds(bool enabled)
	{
		// Stored as well as passed on, since Create and a first _Rebuild read it for storages made
		// later.
		m_EnableBounds = enabled;
		TReadLockScope<CRWLock>	lock(m_MediumsLock);
		for (const PParticleMedium &medium : m_ParticleMediums)
			medium->SetEnableBounds(enabled);
	}

	// The read lock is held through all the rebuilds, so code called from a rebuild must not take
	// the mediums lock for writing. A medium whose rebuild fails does not stop the rest.
	void	CParticleMediumCollection::RedispatchAll()
	{
		TReadLockScope<CRWLock>	lock(m_MediumsLock);
		for (const PParticleMedium &medium : m_ParticleMediums)
		{
			if (medium->Descriptor() == nullptr)
				continue;
			const PParticleMedium	hold = medium;
			hold->Redispatch();
		}
	}

	//----------------------------------------------------------------------------
	// Accounting

	void	CParticleMediumCollection::MemoryFootprint(SMemoryFootprintTotals &totals) const
	{
		totals.m_Totals[0] += sizeof(*this);
		totals.m_Totals[0] += 8ull * (m_ParticleMediums.Capacity() + m_SpatialMediums.Capacity() + m_ActiveMediums.Capacity());
		if (m_LODSettings != nullptr)
			totals.m_Totals[0] += sizeof(SLODSettings);
		totals.m_Totals[0] += u64(m_Views.Capacity()) * sizeof(SCollectionView) + 4ull * m_ViewRemap.Capacity();
		totals.m_Totals[0] += 4ull * m_PendingStateMasks.Capacity() + 8ull * m_PendingStateJobs.Capacity();
		totals.m_Totals[1] += sizeof(SStats);
		const u64	pages = m_EffectPageCount;
		// Eight bytes for each page, for each start query slot and for each instance slot on the
		// pages, whether or not the slot is taken.
		totals.m_Totals[2] += 8ull * (pages + m_EffectStartQueries.Capacity() + pages * kEffectsPerPage);
		totals.m_Totals[2] += m_EffectData.MemoryFootprint();
	}
}
