// Simulation runtime: the medium collection of a particle scene and its
// particle mediums.
//
// CParticleMediumCollection, the per-scene container and frame entry:
// - mediums: one CParticleMedium per compiled layer descriptor
//   (FindOrCreateCompatibleMedium: one medium even when threads race on a
//   descriptor), the spatial mediums layers share, and the active list, kept
//   in simulation-fence order (a medium follows the mediums whose fences it
//   depends on);
// - the effect registry: per installed effect its medium per layer of its
//   connection map, in pages of 128 entries that never move, freed slots
//   reused last in, first out (InstallEffect; an effect's unlink removes its
//   entry and detaches its instances);
// - the effect-instance table: effect IDs in pages of 512 slots (freed IDs
//   reused last in, first out), each instance counting the particles and the
//   secondary holds (queued spawns) that refer to it. The last reference
//   dropped queues the ID as pending dead, and the end of the update removes
//   it. Kills set the instance's kill switch for the next update. An instance
//   registered while an update runs has its start query run by the next one;
// - the per-instance data (CEffectInstanceData), the views, the scene (a
//   default IParticleScene it owns until the host sets one), the update
//   manager and the spatial storage manager;
// - the update state jobs: a job queued with a mask of update states waits
//   until every bit is reached (untracked bits count as reached from the
//   start of each update), then goes to the default pool in batches of 32;
// - the debug control: a cancel flag every evaluation binds (DebugCancelFlag);
//   command 1 holds the flag's lock so that waiting testers block, 2 releases
//   them with the flag set, 0 with it clear.
//
// The frame: the host sets its views, calls UpdateDt (or Update) and then
// UpdateFence. Update runs inside a floating-point guard (every exception
// masked, flags cleared and the caller's control word back on every exit):
// fence on the previous update, kill request, update count ((count + 1) AND
// 0x7FFFFFFF: all bits set after construction and Clear, so the first update
// counts 0), then, unless nothing is registered or active (the update is
// skipped but the update-complete listeners still fire), the per-instance
// pass, the reached states, the deferred start queries, and the launch of the
// frame's update jobs (ps_updater_tasks.h): a final job that the fence holds,
// a post-update job it waits for, and the master launcher run on the calling
// thread. The final job removes the pending dead instances, fires the
// update-complete listeners and posts the fence. When the two jobs cannot be
// had, the frame completes on the calling thread without simulating.
//
// Views are addressed by slot: a slot survives the removal of other views
// while the records stay dense (Views() is what walkers over every view read).
// A free or out-of-range slot has no record: View gives null, UpdateView and
// SetView false.
//
// Hooks: eight (function, invoker, context) triples, in order: the renderers'
// bounds kernel (CParticleBounds::ComputeRenderersExtents), the three
// level-of-detail queries (points, spheres, boxes: _ComputeLODLevels), two
// GPU fallbacks (never set), the storage kernel (the page collect into a
// render stream, CParticleStorage_MainMemory::CollectPageToRenderStream) and
// the stream-mask kernel (the streams the layer reads outside the
// simulation). The constructor installs all but the GPU fallbacks; callers
// skip a hook that is not set. The collection trims the page buffer pool once
// per update, before the frame's work.
//
// Locks, taken in this order when nested: the effect-list lock, the
// pending-dead lock, the per-instance data's lock; a descriptor's medium
// creation lock before the mediums lock, the mediums lock before the active
// lock; listener chains' spin locks innermost. At most one update is in
// flight: Update, Clear, SetScene, SetEnableStats and the destructor fence
// first.
//
// CParticleMedium: the particles of one layer: its storage and updater (made
// by the collection's update manager when a built descriptor is bound, the
// storage kept across rebuilds while the manager class stays), its stream
// layout (the "EffectID" stream), its LOD copy when the layer overrides the
// distances, and its activity (m_Inactive changes by compare-and-swap only,
// so exactly one thread moves it in or out of the active list). It follows
// its descriptor through three listeners: rebuilt, destroyed (the medium
// leaves the collection), LOD settings changed.
#pragma once

#include "ps_effect_instance_data.h"
#include "ps_update_args.h"
#include "ps_update_job_sink.h"
#include "ps_storage.h"
#include "ps_stats.h"
#include "ps_updater.h"
#include "ps_memory_footprint.h"
#include "ps_units.h"

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_string_id.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_callback_chain.h"
#include "kr_jobs.h"
#include "kr_message_stream.h"
#include "cp_flag_ref.h"
#include "mt_matrix.h"
#include "mt_quaternion.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	class CParticleEffect;
	class CParticleEffectInstance;
	class CParticleDescriptor;
	class CParticleSpatialDescriptor;
	class CParticleSpatialMedium;
	class CParticleSpatialStorageManager;
	class CEventConnectionMap;
	class CParticleMediumCollection;
	class CParticleMedium;
	class IParticleScene;
	namespace CPU { class CCaps; }

	//----------------------------------------------------------------------------
	// Level of detail

	// LOD queries: one level (float) per result element, written by the
	// collection's hooks (`_ComputeLODLevels` by default) from packed
	// positions, or from strided views of spheres and boxes.
	struct SLODQueryPoints
	{
		const CFloat3		*m_Positions = nullptr;
		u32					m_PositionCount = 0;
		float				*m_Results = nullptr;
		u32					m_ResultCount = 0;
		const CParticleMedium	*m_Medium = nullptr;
	};

	struct SLODQuerySpheres
	{
		TStridedMemoryView<const CFloat3>	m_Centers;
		TStridedMemoryView<const float>		m_Radii;
		float				*m_Results = nullptr;
		u32					m_ResultCount = 0;
		const CParticleMedium	*m_Medium = nullptr;
	};

	struct SLODQueryBoxes
	{
		TStridedMemoryView<const CFloat3>	m_Min;
		TStridedMemoryView<const CFloat3>	m_Max;
		float				*m_Results = nullptr;
		u32					m_ResultCount = 0;
		const CParticleMedium	*m_Medium = nullptr;
	};

	// A LOD query hook: called as m_Invoker(m_Function + m_Adjustment, query
	// record, false); set when the function or the invoker is non-null.
	struct SLODQueryCallback
	{
		typedef void	(*FInvoker)(void *function, const void *query, bool flag);

		void		*m_Function = nullptr;
		FInvoker	m_Invoker = nullptr;
		sreg		m_Adjustment = 0;

		bool	IsSet() const { return m_Function != nullptr || m_Invoker != nullptr; }
		void	Call(const void *query) const
		{
			if (m_Invoker != nullptr)
				m_Invoker(static_cast<u8*>(m_Function) + m_Adjustment, query, false);
		}
	};

	// The default LOD levels (ps_lod.cpp): boxes and spheres by their closest
	// point to each view, with the behind-camera and out-of-frustum biases,
	// points by their distance only; the smallest level over the views, the
	// settings' m_LevelWithoutView without a view. Synchronous.
	void	_ComputeLODLevels(const SLODQueryPoints &query, bool flag);
	void	_ComputeLODLevels(const SLODQuerySpheres &query, bool flag);
	void	_ComputeLODLevels(const SLODQueryBoxes &query, bool flag);

	// Any other hook of the collection: m_Invoker(*this, arguments) narrows or
	// reorders the arguments for m_Function; unset while m_Invoker is null.
	struct SCollectionHook
	{
		typedef bool	(*FInvoker)(const SCollectionHook &hook, void *arguments);

		void		*m_Function = nullptr;
		FInvoker	m_Invoker = nullptr;
		void		*m_Context = nullptr;

		bool	IsSet() const { return m_Invoker != nullptr; }
		bool	Call(void *arguments) const { return m_Invoker != nullptr && m_Invoker(*this, arguments); }
	};

	// What the second GPU fallback hook receives: the layer and two flag
	// words, 3 on entry; the layer stays on the CPU when the hook answers
	// true and either word lost bit 1.
	struct SGPUFallbackQuery
	{
		const CParticleDescriptor	*m_Descriptor = nullptr;
		u32							m_Flags[2] = { 3, 3 };
	};

	// The stream-mask hook's arguments: size `m_Mask` to the stream count, zero
	// it and mark the streams the layer reads outside the simulation.
	struct SStreamMaskHookArgs
	{
		CParticleMedium				*m_Medium = nullptr;
		const SParticleStreamDef	*m_Streams = nullptr;
		TArray<u8>					*m_Mask = nullptr;
	};

	// The bounds hook's arguments: the drawn box of a range of the medium's
	// particles into m_Bounds.
	struct SBoundsHookArgs
	{
		const CParticleMedium	*m_Medium = nullptr;
		CParticlePageView		m_Range;
		CAABB					m_Bounds;
	};

	// The storage hook's arguments: copy a range of a main (tag 0) or spawn
	// (tag 1) page of the medium into the render stream being filled;
	// m_Result tells whether every particle was copied.
	struct SPageCollectHookArgs
	{
		CParticleMedium				*m_Medium = nullptr;
		CParticlePageView			m_Range;
		CParticleStream_MainMemory	*m_RenderStream = nullptr;
		u8							m_Tag = 0;
		bool						m_Result = false;
	};

	//----------------------------------------------------------------------------
	// Views

	// One view (camera) of the collection.
	struct alignas(64) SCollectionView
	{
		SCollectionView();

		CFloat4x4	m_ViewMatrix = CFloat4x4::Identity();			// world to view
		CFloat4x4	m_InvViewMatrix = CFloat4x4::Identity();		// rows 0 to 2: the view's axes, row 3 its position
		CFloat4x4	m_ViewProj = CFloat4x4::Identity();				// world to clip
		CFloat4x4	m_InvViewProj = CFloat4x4::Identity();
		CFloat3		m_Velocity = CFloat3(0.0f);
		CFloat4		m_FrustumPlanes[6];								// x low, x high, y low, y high, z low, z high: (n, d), inside n.p + d > 0
		u32			m_FrustumPlaneCount = 6;
		void		*m_HostPointer = nullptr;
		u32			m_HostValue = 0;
		float		m_LODBias = 0.0f;								// [-1, 1]
		CInt2		m_Resolution = CInt2(1);						// viewport, each side in [1, 32768]
		CFloat2		m_ProjectionScale = CFloat2(0.0f);				// lengths of the projection's first two columns
		float		m_FovH = 1.5707964f;
		float		m_FovV = 1.5707964f;
		CQuaternion	m_Orientation;
	};

	//----------------------------------------------------------------------------

	// What a medium's activity listeners hear.
	struct SMediumActivity
	{
		CParticleMedium	*m_Medium = nullptr;
		bool			m_Active = false;
	};

	class CParticleMedium : public CRefCountedObject
	{
	public:
		typedef TCallbackChain<SMediumActivity>		CActivityListeners;
		typedef TCallbackChain<CParticleMedium*>	CListeners;

		explicit CParticleMedium(CParticleMediumCollection *collection);
		// A medium that follows `descriptor` (its declaration, its destruction)
		// without an updater or a storage: evaluations outside a collection's
		// mediums read it. SetStorage and SetUpdater hand it some.
		CParticleMedium(CParticleMediumCollection *collection, const TRefPtr<CParticleDescriptor> &descriptor);
		// The same with a main-memory storage and a CPU updater of the
		// collection's update manager (made directly when the collection has
		// none); null when out of memory.
		static TRefPtr<CParticleMedium>	Create(CParticleMediumCollection *collection, const TRefPtr<CParticleDescriptor> &descriptor);
		~CParticleMedium() override;

		// Binds the medium to `descriptor` and builds its updater and storage;
		// true when both exist afterwards. False at once for null.
		bool	SetDescriptor(CParticleDescriptor *descriptor);

		CParticleDescriptor			*Descriptor() const { return m_Descriptor; }
		CParticleMediumCollection	*Collection() const { return m_Collection; }
		CParticleStorage			*Storage() const { return m_Storage.Get(); }
		CParticleUpdater			*Updater() const { return m_Updater.Get(); }
		void	SetStorage(const PParticleStorage &storage) { m_Storage = storage; }
		void	SetUpdater(const PParticleUpdater &updater) { m_Updater = updater; }
		// The class of the updater's manager; an invalid (empty) id without one.
		CStringId	UpdaterClassId() const;
		// The messages of the last updater creation, null when it had none.
		// An error there means the layer does not run whole: a program it has
		// that does not decode, link or bind (a damaged bake), a sampler or
		// kernel that cannot be made. A host that must not play such a layer
		// asks here once the effect is installed.
		const CMessageStream	*Messages() const { return m_Messages; }
		// The medium's own LOD copy while its layer overrides the distances,
		// else the collection's.
		const SLODSettings	&LODSettings() const;
		bool	HasOwnLODSettings() const { return m_LODSettings != nullptr; }

		const CAABB	&Bounds() const;
		const CAABB	&ExpandedBounds() const;
		bool	BoundsEnabled() const { return m_Storage != nullptr && m_Storage->BoundsEnabled(); }
		void	SetEnableBounds(bool enabled) { if (m_Storage != nullptr) m_Storage->SetEnableBounds(enabled); }
		// The timing statistics: present while the collection's statistics are
		// on (a record that cannot be set up is dropped).
		void	SetEnableStats(bool enabled);
		CMediumTimingStats	*Stats() const { return m_Stats; }
		// Fills the kernel tables mediums use (the bounds kernels): the wide
		// ones when `caps` has the AVX2 path, the baseline ones for null.
		static void	SelectKernels(const CPU::CCaps *caps);

		bool	IsInactive() const { return __atomic_load_n(&m_Inactive, __ATOMIC_ACQUIRE) != 0; }
		// Particles were spawned: the first caller of a transition joins the
		// active list.
		void	Activate();
		// The end of an update: the medium leaves the active list when neither
		// its storage nor its updater holds particles.
		void	TryDeactivate(const SUpdateSimArgs &simArgs);
		// Drops pending work and particles; deactivates once the storage is empty.
		void	Clear();
		void	UpdateLaunchAsync(const SUpdateSimArgs &simArgs, CUpdateLauncherJobSink &sink, const SUpdateSyncJobs &syncJobs);
		// Micro-updates x stages of an update; 0 for a layer with at most one
		// stage, no spatial layer and no fence (nothing to synchronise).
		u32		SimStageCount(const SUpdateSimArgs &simArgs) const;
		bool	UseLocalizedPages() const;
		// The storage's page-bounds callback: the collection's bounds hook over
		// the medium's layer (unset without a collection or a set hook).
		SPageBoundsCallback	PageBoundsCallback() const;
		bool	HasPerParticleRandomContexts() const;
		void	Redispatch();
		void	MemoryFootprint(SMemoryFootprint &footprint) const;
		// (base + i, high) into element i.
		static void	FillIndexPairs(u32 high, u32 base, const TStridedMemoryView<CUint2> &out);
		// Adds n; the value before.
		u32		ReserveSpawnCounter(u32 count) { return __atomic_fetch_add(&m_SpawnCounter, count, __ATOMIC_ACQ_REL); }

		// Event loops. The events of a layer whose particles' events lead back
		// to it (through its effect's wiring) can spawn without end, each
		// newborn firing again within the update that bore it, and grow
		// geometrically when an event spawns more than one particle: in one
		// update the events spawn at most kLoopSpawnsPerUpdate particles into
		// such a layer, the later ones are not spawned. The collection marks
		// the mediums of those layers when it installs the effect.
		static constexpr u32	kLoopSpawnsPerUpdate = 65536;
		void	_SetOnEventLoop() { __atomic_store_n(&m_OnEventLoop, 1u, __ATOMIC_RELEASE); }
		bool	OnEventLoop() const { return __atomic_load_n(&m_OnEventLoop, __ATOMIC_ACQUIRE) != 0; }
		// Of `count` particles the events of update `updateCount` would spawn
		// into the medium, those it takes: all of them off an event loop.
		u32		TakeEventSpawns(u32 updateCount, u32 count);
		// Whether `count` more events of update `updateCount` may be kicked
		// towards the medium, counted in: true until kLoopSpawnsPerUpdate were.
		// Kicks beyond that could not spawn, and each would hold its copies
		// until its task runs: a looped layer whose particles fire many events
		// each would otherwise fill memory with events that are dropped.
		bool	TakeLoopKicks(u32 updateCount, u32 count);
		// The warnings of the update's bounds, once per medium each, naming
		// the effect and the layer.
		void	WarnLoopSpawnsDropped();
		void	WarnNewbornsWait(u32 generations);

		u32		IndexInCollection() const { return m_IndexInCollection; }
		void	_SetIndexInCollection(u32 index) { m_IndexInCollection = index; }
		// The collection goes while the medium is held elsewhere: it forgets it.
		void	_DetachFromCollection();

		// The stream layout: the storage's main stream (a layer without a
		// stream definition binds the one "EffectID" stream).
		u32		StreamIndex(CStringId name) const;
		static CStringId	EffectIDStreamName();		// "EffectID"
		const SParticleStreamDef	&DefaultStreamDef() const { return m_DefaultStreamDef; }
		// Appends `count` particles of instance `id` to the main stream of a
		// main-memory storage (its "EffectID" stream set, the other streams
		// zeroed), each holding a particle and a secondary reference on the
		// instance, and activates the medium. False for another storage or out
		// of memory.
		bool	AppendParticles(CEffectID id, u32 count);

		CActivityListeners	m_OnActivityChanged;
		CListeners			m_OnDestroyed;

	private:
		friend class CParticleMediumCollection;

		void	_AddDescriptorListeners();
		void	_RemoveDescriptorListeners();
		void	_OnDescriptorRebuilt(CParticleDescriptor *descriptor);
		void	_OnDescriptorDestroyed(CParticleDescriptor *descriptor);
		void	_OnLODSettingsChanged(CParticleDescriptor *descriptor);
		bool	_Rebuild(CParticleDescriptor *descriptor);
		// Releases one particle and one secondary reference per particle of a
		// storage about to be dropped; the count dropped.
		u32		_ReleaseDroppedParticles(CParticleStorage *storage);
		void	_DestroyUpdaterAndStorage();

		CParticleMediumCollection		*m_Collection;
		PParticleStorage				m_Storage;
		PParticleUpdater				m_Updater;
		CMessageStream					*m_Messages = nullptr;		// owned
		u32								m_SpawnCounter = 0;
		u32								m_OnEventLoop = 0;
		u64								m_LoopSpawns = 0;			// update count (high half), particles taken in it (low)
		u64								m_LoopKicks = 0;			// update count (high half), events kicked towards it in it (low)
		u32								m_Warned = 0;				// bit 0: spawns dropped, bit 1: newborns waited
		u32								m_IndexInCollection = kInvalidIndex;
		CMediumTimingStats				*m_Stats = nullptr;			// owned
		u32								m_Inactive = 1;
		CParticleDescriptor				*m_Descriptor = nullptr;	// a listener reference, not owned
		bool							m_DescriptorListened = false;
		SLODSettings					*m_LODSettings = nullptr;	// owned
		SParticleStreamDef				m_DefaultStreamDef;
	};

	typedef TRefPtr<CParticleMedium>	PParticleMedium;

	//----------------------------------------------------------------------------

	// An installed effect: its medium per layer slot of the connection map it
	// was installed from. The address of an entry never changes.
	struct SEffectRegistryEntry
	{
		const CParticleEffect			*m_Effect = nullptr;
		CParticleMedium					**m_Mediums = nullptr;
		u32								m_MediumCount = 0;
		u32								m_MediumCapacity = 0;
		TRefPtr<CEventConnectionMap>	m_ConnectionMap;

		CParticleMedium	*Medium(u32 layer) const { return layer < m_MediumCount ? m_Mediums[layer] : nullptr; }
	};

	// The update fence: armed by an update (with its final job when there is
	// one), signalled when the update has finished.
	class CUpdateFence : public CNonCopyable
	{
	public:
		CUpdateFence() : m_Event(false) {}
		~CUpdateFence() { m_Job = nullptr; }

		// Drops the job of the previous update and arms the fence for the next.
		void	Arm(const PAsynchronousJob &finalJob);
		CEvent	*Event() { return &m_Event; }
		// True while the armed update runs. Timeout 0 polls; otherwise the
		// caller runs the pool's jobs while it waits (CEvent::Infinite: until
		// done). A finished update disarms the fence, so later waits return
		// false at once.
		bool	Wait(u32 timeoutMs, const Threads::PAbstractPool &pool);
		bool	Poll();

	private:
		PAsynchronousJob	m_Job;
		bool				m_Armed = false;
		CCriticalSection	m_Lock;
		CEvent				m_Event;
	};

	// The three totals of a collection's footprint.
	struct SMemoryFootprintTotals
	{
		u64		m_Totals[3] = {};

		void	Clear() { *this = SMemoryFootprintTotals(); }
		u64		Total() const { return m_Totals[0] + m_Totals[1] + m_Totals[2]; }
		SMemoryFootprintTotals	&operator+=(const SMemoryFootprintTotals &other)
		{
			for (u32 i = 0; i < 3; ++i)
				m_Totals[i] += other.m_Totals[i];
			return *this;
		}
	};

	//----------------------------------------------------------------------------

	class CParticleMediumCollection : public CRefCountedObject
	{
	public:
		typedef SEffectAttributeColumn						SAttributeColumn;
		typedef TCallbackChain<CParticleMedium*>			CMediumListeners;
		typedef TCallbackChain<CParticleSpatialMedium*>		CSpatialMediumListeners;
		typedef TCallbackChain<CParticleMediumCollection*>	CCollectionListeners;

		static constexpr u32	kEffectsPerPage = 512;
		static constexpr u32	kRegistryEntriesPerPage = 128;
		static constexpr u32	kStatsCounterCount = 10;
		static constexpr u32	kStatsCounter_Mediums = 8;
		// What updates left undone for lack of memory: spawned particles,
		// events and event kicks dropped, newborns left unevolved or in their
		// spawn stream. A host that must play an effect whole (a tool, a
		// capture) compares it before and after an update; a game may show it.
		static constexpr u32	kStatsCounter_ShortOfMemory = 1;
		static constexpr u32	kPendingDeadBatch = 16;
		static constexpr u32	kStateJobBatch = 32;

		// Null arguments: a default scene owned by the collection, the default
		// managers.
		explicit CParticleMediumCollection(IParticleScene *scene = nullptr, const PParticleUpdateManager &updateManager = PParticleUpdateManager(),
										   CParticleSpatialStorageManager *spatialStorageManager = nullptr);
		~CParticleMediumCollection() override;

		// Scene: the host's (not owned, may be null) once set.
		void			SetScene(IParticleScene *scene);
		IParticleScene	*Scene() const { return m_Scene; }
		bool			OwnsScene() const { return m_OwnsScene; }
		CParticleUpdateManager			*UpdateManager() const { return m_UpdateManager.Get(); }
		CParticleSpatialStorageManager	*SpatialStorageManager() const { return m_SpatialStorageManager.Get(); }

		// Frame.
		void	Update(const SUpdateTimeArgs &timeArgs);
		void	UpdateDt(float dt);
		// True while the last update still runs; CEvent::Infinite waits for it.
		bool	UpdateFence(u32 timeoutMs);
		bool	UpdatePending();
		// True while a finished update's completion notice runs (its dead
		// instances removed, its listeners called): every task of that update
		// has ended, and the fence opens only after the notice, so a wait on
		// it from inside would never end.
		bool	InCompletionNotice() const { return __atomic_load_n(&m_InCompletionNotice, __ATOMIC_ACQUIRE) != 0; }
		bool	CanSkipUpdate();
		u32		UpdateCount() const { return m_UpdateCount; }
		double	TotalTime() const { return m_TotalTime; }
		const SUpdateSimArgs	&SimArgs() const { return m_SimArgs; }
		// Drops every instance and particle; mediums, spatial mediums and
		// installed effects stay.
		void	Clear();

		// Views (see the header).
		u32		AddView();
		bool	RemoveView(u32 slot);
		void	ClearViews();
		u32		ViewCount() const { return m_ViewCount; }
		SCollectionView			*View(u32 slot);
		const SCollectionView	*View(u32 slot) const;
		bool	UpdateView(u32 slot, const CFloat4x4 &view, const CFloat4x4 &viewProj, const CUint2 &viewport,
						   void *hostPointer, u32 hostValue, float lodBias, u32 coordinateFrame);
		bool	SetView(u32 slot, const CFloat4x4 &view, const CFloat4x4 &invView, const CFloat4x4 &viewProj, const CFloat4x4 &invViewProj,
						float lodBias, const CUint2 &viewport, void *hostPointer, u32 hostValue, u32 coordinateFrame);
		TMemoryView<const SCollectionView>	Views() const { return m_Views.View(); }

		// Mediums.
		CParticleMedium	*FindOrCreateCompatibleMedium(CParticleDescriptor *descriptor);
		bool	InstallEffect(CParticleEffect *effect, bool force);
		CParticleSpatialMedium	*FindOrCreateCompatibleSpatialMedium(CParticleSpatialDescriptor *descriptor);
		void	RemoveMedium(CParticleMedium *medium);
		void	RemoveSpatialMedium(CParticleSpatialMedium *medium);
		void	SetMediumActive(CParticleMedium *medium, bool active);
		// Registry lookups: the first takes the read side itself (the entry's
		// mediums may be replaced by a forced install once it is released);
		// walkers hold it with LockEffectRegistryRead.
		const SEffectRegistryEntry	*FindEffectRegistryEntry(const CParticleEffect *effect);
		void	LockEffectRegistryRead() { m_EffectRegistryLock.LockRead(); }
		void	UnlockEffectRegistryRead() { m_EffectRegistryLock.UnlockRead(); }
		const SEffectRegistryEntry	*_FindEffectRegistryEntryLocked(const CParticleEffect *effect) const;
		bool	IsEffectInstalled(const CParticleEffect *effect) { return FindEffectRegistryEntry(effect) != nullptr; }
		// The listener on an installed effect's unlink: its instances are
		// detached and its entry freed.
		void	_OnEffectUnlinked(CParticleEffect *effect);
		u32		InstalledEffectCount() const { return m_RegistryUsedCount; }
		CParticleMedium	*FindMediumByDescriptor(const CParticleDescriptor *descriptor) const;
		CParticleSpatialMedium	*FindSpatialMedium(const CParticleSpatialDescriptor *descriptor) const;
		CParticleSpatialMedium	*FindSpatialMediumByDescriptor(const CParticleSpatialDescriptor *descriptor) const;

		void	LockMediumsRead() { m_MediumsLock.LockRead(); }
		void	UnlockMediumsRead() { m_MediumsLock.UnlockRead(); }
		// Mediums lock held.
		TMemoryView<const PParticleMedium>	MediumsLocked() const { return m_ParticleMediums.View(); }
		u32		MediumCount();
		u32		SpatialMediumCount();
		// A copy of the active list, in its order.
		bool	CopyActiveMediums(TArray<CParticleMedium*> &out);
		// Asynchronous kills hold the medium list until their merge job runs;
		// whoever adds or removes mediums waits for the holds to end.
		bool	_AcquireAsyncMediumsHold();
		void	_ReleaseAsyncMediumsHold();
		u32		AsyncMediumsHolds() const { return __atomic_load_n(&m_AsyncMediumsHolds, __ATOMIC_ACQUIRE); }

		// Settings.
		void	SetLODSettings(const SLODSettings *settings);
		const SLODSettings	&LODSettings() const { return m_LODSettings != nullptr ? *m_LODSettings : Particles::DefaultLODSettings(); }
		void	SetLODBias(float bias);
		float	LODBias() const { return m_LODBias; }
		void	SetLocalizationSettings(bool enable, bool byDefault) { m_EnableLocalization = enable; m_LocalizationByDefault = byDefault; }
		bool	LocalizationEnabled() const { return m_EnableLocalization; }
		bool	LocalizationByDefault() const { return m_LocalizationByDefault; }
		bool	SetEffectDataLatency(u32 latency);
		void	SetEnableStats(bool enabled);
		bool	StatsEnabled() const { return m_EnableStats; }
		void	SetEnableBounds(bool enabled);
		bool	BoundsEnabled() const { return m_EnableBounds; }
		void	SetTeleportDistance(float distance) { m_TeleportDistance = distance; }
		float	TeleportDistance() const { return m_TeleportDistance; }
		void	RedispatchAll();

		// Effect instances.
		CEffectID	RegisterEffectInstance(CParticleEffectInstance *instance, bool queueStart, float startAge, float startQueryTime);
		// The instance of an ID, or null; no lock (the pages never move), so a
		// worker may read it while the instance has particles.
		CParticleEffectInstance	*EffectInstance(CEffectID id) const;
		bool	RemoveEffectInstanceImmediate(CEffectID id);
		void	KillEffectInstances(TMemoryView<const CEffectID> ids);
		bool	HasKillRequests() const { return __atomic_load_n(&m_KillRequested, __ATOMIC_ACQUIRE) != 0 || __atomic_load_n(&m_KillRequestedThisUpdate, __ATOMIC_ACQUIRE); }
		// One ID per particle, in runs of equal IDs; negative IDs skipped.
		void	_IncrementEffectIDRefsIFN(TMemoryView<const CEffectID> ids, bool alsoSecondary);
		void	DecrementEffectIDRefs(TMemoryView<const CEffectID> ids, bool alsoSecondary);
		void	IncrementEffectIDRefs(CEffectID id, u32 count, bool alsoSecondary);
		void	DecrementEffectIDRefs(CEffectID id, u32 count, bool alsoSecondary);
		void	QueuePendingDeadEffects(TMemoryView<const CEffectID> ids);
		void	ProcessPendingDeadEffects();
		u32		EffectCount() const { return __atomic_load_n(&m_EffectCount, __ATOMIC_ACQUIRE); }
		u32		EffectTableSlotCount() const { return __atomic_load_n(&m_EffectPageCount, __ATOMIC_ACQUIRE) * kEffectsPerPage; }
		u32		StartQueryCount();
		u32		PendingDeadCount();

		CEffectInstanceData			&EffectData() { return m_EffectData; }
		const CEffectInstanceData	&EffectData() const { return m_EffectData; }
		u32		EffectInstancePageCount() const { return m_EffectData.PageCount(); }
		// The transform record of an instance row (read generation); null for
		// an invalid id, a row past the table or a row without transforms.
		const SEffectInstanceTransforms	*EffectInstanceData(CEffectID id) const;

		// Attribute rows of the write generation. Each call takes the data's
		// lock itself: the write side first when a column must be created or
		// grown. Values are 16 bytes each.
		void	WriteEffectAttributes(TMemoryView<const SAttributeColumn> columns, const u8 *values, CEffectID id);
		void	ReadEffectAttributes(TMemoryView<const SAttributeColumn> columns, u8 *values, CEffectID id);
		bool	WriteEffectAttribute(u32 byteSize, u32 column, CEffectID id, const void *value);
		bool	ReadEffectAttribute(u32 byteSize, u32 column, CEffectID id, void *out);

		// State jobs and debug control.
		void	SetTrackedStateMask(u32 mask) { __atomic_store_n(&m_TrackedStateMask, mask, __ATOMIC_RELEASE); }
		u32		TrackedStateMask() const { return __atomic_load_n(&m_TrackedStateMask, __ATOMIC_ACQUIRE); }
		u32		ReachedStateMask() const { return __atomic_load_n(&m_ReachedStateMask, __ATOMIC_ACQUIRE); }
		void	ResetReachedStates();
		void	SetReachedStates(u32 mask);
		bool	HasPendingStateJobs() { return PendingStateJobCount() != 0; }
		u32		PendingStateJobCount();
		// `job` keeps its launch hold. Reached states: into `sink`, true.
		// Otherwise the job waits in the collection for them: false.
		bool	QueuePendingRequest(CUpdateLauncherJobSink &sink, CAsynchronousJob *job, u32 mask);
		void	SubmitReadyStateJobs(CUpdateLauncherJobSink &sink, TMemoryView<CAsynchronousJob * const> jobs, TMemoryView<const u32> masks);
		void	DebugUpdateControl(u32 command);
		SFlagRef	DebugCancelFlag();

		// Accounting.
		void	MemoryFootprint(SMemoryFootprintTotals &totals) const;
		u32		StatsCounter(u32 index) const { return index < kStatsCounterCount ? __atomic_load_n(&m_Stats.m_Counters[index], __ATOMIC_ACQUIRE) : 0; }
		// The page buffer pool's owned (0) and cached (1) bytes when the
		// counters were last reset (Clear, teardown).
		u32		StatsDerived(u32 index) const { return index < 2 ? m_Stats.m_Derived[index] : 0; }
		void	_AddStatsCounter(u32 index, s32 delta) { __atomic_fetch_add(&m_Stats.m_Counters[index], u32(delta), __ATOMIC_ACQ_REL); }

		// The completion notice: with the fence's event, the pending dead go,
		// m_OnUpdateComplete fires and the event is posted; without, only the
		// listeners; m_OnUpdateCompleteAfterFence fires last either way.
		void	_NotifyUpdateComplete(CEvent *fenceEvent);
		// Until no completion notice still reads the collection (teardown).
		void	_WaitForNotifies();

		// The update jobs' view of the mediums: the spatial mediums under their
		// lock (read side), the active list under its lock.
		CRWLock			&_SpatialMediumsLock() { return m_SpatialMediumsLock; }
		TMemoryView<const TRefPtr<CParticleSpatialMedium>>	_SpatialMediumsLocked() const { return m_SpatialMediums.View(); }
		CCriticalSection	&_ActiveMediumsLock() { return m_ActiveMediumsLock; }
		TArray<PParticleMedium>	&_ActiveMediumsLocked() { return m_ActiveMediums; }

		// Hooks.
		SCollectionHook		m_BoundsHook;
		SLODQueryCallback	m_LODQueryPoint;
		SLODQueryCallback	m_LODQuerySphere;
		SLODQueryCallback	m_LODQueryBox;
		SCollectionHook		m_GPUFallbackHooks[2];
		SCollectionHook		m_StorageHook;
		SCollectionHook		m_StreamMaskHook;

		// The scene-wide LOD bias, in [-1, 1] (SetLODBias clamps).
		float				m_LODBias = 0.0f;

		CMediumListeners		m_OnMediumCreated;
		CMediumListeners		m_OnMediumDestroyed;
		CSpatialMediumListeners	m_OnSpatialMediumCreated;
		CSpatialMediumListeners	m_OnSpatialMediumDestroyed;
		CCollectionListeners	m_OnUpdateComplete;
		CCollectionListeners	m_OnUpdateCompleteAfterFence;

	private:
		friend class CEffectInstanceData;
		friend class CParticleMedium;

		struct SStartQuery
		{
			CEffectID	m_ID = kInvalidEffectID;
			float		m_Time = 0.0f;
		};

		struct SStats
		{
			u32		m_Counters[kStatsCounterCount] = {};
			u32		m_Derived[2] = {};
		};

		// Effect table (effect_instance_table.cpp).
		CParticleEffectInstance	*_EffectSlot(CEffectID id) const;
		bool	_OpenEffectPage();
		void	_FreeEffectSlot(CEffectID id);
		void	_RemoveStartQuery(CEffectID id);
		void	_ThreadSafeEffectList_RemoveImmediate(TMemoryView<const CEffectID> ids);
		bool	_ClaimRemoval(CEffectID id);
		// Effect-list lock held: the instance is being told of its removal (its
		// transforms are its own again).
		bool	_IsBeingRemoved(CEffectID id) const { return !m_RemovingEffects.Empty() && m_RemovingEffects.Contains(id); }
		// Notifies the claimed instances (each holding a reference the call
		// drops), then frees their IDs.
		void	_FinishRemoval(const CEffectID *ids, CParticleEffectInstance *const *instances, u32 count);
		void	_RunStartQueries();
		// Drops the secondary references of every instance (Clear, Clean).
		void	_DropSecondaryReferences();
		void	_FreeEffectTable();

		// Registry (medium_collection_effects.cpp).
		SEffectRegistryEntry	*_TakeRegistrySlot();
		void	_FreeRegistryEntry(SEffectRegistryEntry *entry);
		void	_FreeRegistry();

		// The launch of the frame's jobs (medium_collection_update.cpp).
		void	_UpdateLaunchAsync(const SUpdateSimArgs &simArgs);
		void	_Clean();

		void	_LockMediumsWrite();
		void	_UnlockMediumsWrite() { m_MediumsLock.UnlockWrite(); }
		bool	_EnsureColumns(TMemoryView<const SAttributeColumn> columns, CEffectID id);
		void	_TakeReadyStateJobs(TArray<PAsynchronousJob> &out);
		void	_SubmitToDefaultPool(TMemoryView<const PAsynchronousJob> jobs);

		// Mediums.
		TArray<PParticleMedium>				m_ParticleMediums;
		u32									m_MediumListCount = 0;		// its count, read without the lock
		CRWLock								m_MediumsLock;
		TArray<TRefPtr<CParticleSpatialMedium>>	m_SpatialMediums;
		CRWLock								m_SpatialMediumsLock;
		TArray<PParticleMedium>				m_ActiveMediums;
		CCriticalSection					m_ActiveMediumsLock;
		u32									m_AsyncMediumsHolds = 0;

		IParticleScene						*m_Scene = nullptr;
		bool								m_OwnsScene = false;
		u32									m_UpdateCount = 0xFFFFFFFFu;
		double								m_TotalTime = 0.0;
		SUpdateSimArgs						m_SimArgs;
		SLODSettings						*m_LODSettings = nullptr;	// owned
		SStats								m_Stats;
		float								m_TeleportDistance;
		bool								m_EnableStats = true;
		bool								m_EnableBounds = true;
		bool								m_EnableLocalization = false;
		bool								m_LocalizationByDefault = false;

		// State jobs.
		u32									m_TrackedStateMask = 0;
		u32									m_ReachedStateMask = 0;
		TArray<u32>							m_PendingStateMasks;
		TArray<PAsynchronousJob>			m_PendingStateJobs;
		CCriticalSection					m_StateJobsLock;

		PParticleUpdateManager				m_UpdateManager;
		TRefPtr<CParticleSpatialStorageManager>	m_SpatialStorageManager;
		CUpdateFence						m_UpdateFence;

		// Debug control.
		u32									m_DebugCancelFlag = 0;
		bool								m_DebugHeld = false;
		CCriticalSection					m_DebugLock;

		// Effect table: pages of 512 instance pointers (each holding a
		// reference), the page-pointer array grown by 512 pages at a time, the
		// previous one kept until the next growth.
		CParticleEffectInstance				***m_EffectPages = nullptr;
		CParticleEffectInstance				***m_RetiredEffectPages = nullptr;
		u32									m_EffectPageCount = 0;
		u32									m_EffectPageCapacity = 0;
		u32									m_EffectCount = 0;
		TArray<CEffectID>					m_FreeEffectIDs;
		TArray<SStartQuery>					m_EffectStartQueries;
		TArray<CEffectID>					m_RemovingEffects;		// IDs whose instance is being told of its removal
		CCriticalSection					m_EffectListLock;
		TArray<CEffectID>					m_PendingDeadEffects;
		CCriticalSection					m_PendingDeadLock;
		u32									m_KillRequested = 0;
		bool								m_KillRequestedThisUpdate = false;
		u32									m_NotifiesInFlight = 0;	// completion notices running (their after-fence part outlives the fence)
		u32									m_InCompletionNotice = 0;	// the part before the fence opens

		// Effect registry.
		SEffectRegistryEntry				**m_RegistryPages = nullptr;
		SEffectRegistryEntry				**m_RetiredRegistryPages = nullptr;
		u32									m_RegistryPageCount = 0;
		u32									m_RegistryPageCapacity = 0;
		u32									m_RegistryUsedCount = 0;
		TArray<u32>							m_FreeRegistrySlots;
		CRWLock								m_EffectRegistryLock;

		CEffectInstanceData					m_EffectData;

		// Views.
		TArray<u32>							m_ViewRemap;			// slot to dense index, kInvalidIndex when free
		u32									m_ViewFreeHint = 0;
		u32									m_ViewCount = 0;
		TArray<SCollectionView, TArrayStaticController<64>>	m_Views;
	};

	typedef TRefPtr<CParticleMediumCollection>	PParticleMediumCollection;
}
