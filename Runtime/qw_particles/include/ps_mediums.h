// Simulation runtime, first form: the medium collection, its mediums and the
// per-instance data of the effect instances it runs.
//
// CEffectID: the row of a registered instance in the per-instance data;
// all bits set (kInvalidEffectID) when not registered, and a row is valid
// while it reads as a non-negative s32.
//
// CEffectInstanceData: one row per registered instance, column by column:
// age, time scale, LOD bias, state byte (StateDataBit_*), unique ID, the
// persistent and the one-shot refresh masks (bits 1 to 3), and the
// attribute values, one set of columns per byte-size class (1, 2, 3, 4, 6,
// 8, 12 or 16 bytes), each column holding the first byte-size bytes of one
// attribute's 16-byte value. Columns only move when the data is resized or
// a column is created, both under the write side of its lock; a row is
// written and read under the read side, each writer touching its own row.
// State bytes and refresh masks are read by worker threads (the kills) while
// the host writes them: they go through atomic byte operations.
//
// Evaluation view of the per-instance data: rows come in pages of 512
// (kInstancesPerPage), so a column holds PageCount() x 512 values. Besides
// the columns above each row has its orientation record (previous, current
// quaternion), its scale record (previous, current float3: the lengths of
// the transform's rows 0 to 2, x negated when the transform mirrors) and its
// transform record (pointers to the current and previous matrix and
// velocity); the collection refreshes the three from its instances at the
// start of every Update. Instance(id) reads one row; an id outside the table
// (the invalid id too) or an empty row reads the default instance: state 0,
// age 0, LOD bias 0, unique ID 0xFFFFFFFF, identity orientations and
// transforms, unit scales, zero velocities.
//
// CParticleMedium: the particles of one layer: its descriptor, its stream
// layout (the "EffectID" stream first, then nothing else yet), its storage
// and its updater.
//
// CParticleMediumCollection: the mediums of the installed effects and the
// registered instances.
// - Effects: _InstallEffect finds or creates one medium per layer slot of the
//   effect's connection map (a medium is shared by the layers holding the
//   same descriptor) and keeps the effect's entry (media by layer, the map it
//   was built for); _OnEffectUnlinked, registered in the effect's
//   m_OnUnlink, detaches the effect's instances and drops the entry.
// - The medium list is guarded by a read-write lock. Walks take its read
//   side (LockMediumsRead). Asynchronous kills keep a hold on the list until
//   their merge job runs on a worker: that hold is a counter
//   (_AcquireAsyncMediumsHold, _ReleaseAsyncMediumsHold, releasable on any
//   thread), and whoever adds or removes mediums waits, holding the write
//   side, until the counter is back at zero.
// - Instances: RegisterEffectInstance takes a free row (reused rows first),
//   keeps a reference to the instance and fills the row; the instance's
//   m_Refs keeps it registered (one per queued layer spawn); the collection
//   removes it when they fall to zero. KillEffectInstances sets kill
//   switches; Update processes the deferred starts, removes the particles of
//   killed instances from main-memory CPU mediums, ends the queued spawns of
//   instances that stopped or were killed, and removes the instances left
//   without references.
// - Removal calls the instance's _OnRemovedFromMedCol outside the
//   collection's mutex, then frees the row.
// - Pending requests: tasks queued during an update (event kicks) whose
//   request flags hold bits not yet asked for in this update go to the
//   collection's pending lists, under its mutex, for the collection to launch;
//   the others go straight to the caller's local submit list.
#pragma once

#include "ps_storage.h"
#include "ps_updater.h"

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_string_id.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_callback_chain.h"
#include "kr_jobs.h"
#include "mt_matrix.h"
#include "mt_quaternion.h"

namespace Flarewisp
{
	class CParticleEffect;
	class CParticleEffectInstance;
	class CParticleDescriptor;
	class CEventConnectionMap;
	class CParticleMediumCollection;
	class CParticleMedium;

	typedef u32	CEffectID;
	static constexpr CEffectID	kInvalidEffectID = 0xFFFFFFFFu;
	inline bool	IsValidEffectID(CEffectID id) { return s32(id) >= 0; }

	enum EStateDataBits : u8
	{
		StateDataBit_Visible = 1u << 0,
		StateDataBit_KillSwitch = 1u << 1,
		StateDataBit_Teleporting = 1u << 2,
		StateDataBit_TeleportRequested = 1u << 3,
		StateDataBit_TeleportGiven = 1u << 4,
		StateDataBit_Running = 1u << 7,
	};

	//----------------------------------------------------------------------------

	class IParticleScene;

	// Where an instance's transforms live: the host's (or the instance's own)
	// matrices, row vectors with the translation in row 3; the velocities
	// are float3.
	struct SEffectInstanceTransforms
	{
		const CFloat4x4	*m_Transforms = nullptr;
		const CFloat4x4	*m_PrevTransforms = nullptr;
		const CFloat3	*m_Velocity = nullptr;
		const CFloat3	*m_PrevVelocity = nullptr;
	};

	struct SEffectInstanceOrientations
	{
		CQuaternion	m_Previous;
		CQuaternion	m_Current;
	};

	struct SEffectInstanceScales
	{
		CFloat3	m_Previous = CFloat3(1.0f);
		CFloat3	m_Current = CFloat3(1.0f);
	};

	// One row as an evaluation reads it (see Instance).
	struct SEffectInstanceView
	{
		u8									m_State = 0;
		float								m_Age = 0.0f;
		float								m_LODBias = 0.0f;
		u32									m_UniqueID = 0xFFFFFFFFu;
		const SEffectInstanceOrientations	*m_Orientations = nullptr;	// never null
		const SEffectInstanceScales			*m_Scales = nullptr;		// never null
		const SEffectInstanceTransforms		*m_Transforms = nullptr;	// never null, nor its four pointers
	};

	class CEffectInstanceData : public CNonCopyable
	{
	public:
		static constexpr u32	kInstancesPerPage = 512;
		static constexpr u32	kSizeClassCount = 8;
		// The size class of a byte size, or kInvalidIndex.
		static u32	SizeClassOf(u32 byteSize);
		static u32	SizeOfClass(u32 sizeClass);

		CEffectInstanceData() = default;
		~CEffectInstanceData();

		void	LockRead() { m_Lock.LockRead(); }
		void	UnlockRead() { m_Lock.UnlockRead(); }
		void	LockWrite() { m_Lock.LockWrite(); }
		void	UnlockWrite() { m_Lock.UnlockWrite(); }

		// A lock held for everything below; rows below Capacity(), a multiple
		// of kInstancesPerPage.
		u32		Capacity() const { return m_Capacity; }
		u32		PageCount() const { return m_Capacity / kInstancesPerPage; }
		bool	Contains(CEffectID id) const { return IsValidEffectID(id) && id < m_Capacity; }
		// The row of `id`, or the default instance (see the header).
		SEffectInstanceView	Instance(CEffectID id) const;
		static const SEffectInstanceTransforms		&DefaultTransforms();
		static const SEffectInstanceOrientations	&DefaultOrientations();
		static const SEffectInstanceScales			&DefaultScales();
		const u8	*States() const { return m_States.Data(); }
		SEffectInstanceOrientations	*Orientations() { return m_Orientations.Data(); }
		SEffectInstanceScales		*Scales() { return m_Scales.Data(); }
		SEffectInstanceTransforms	*TransformRecords() { return m_TransformRecords.Data(); }
		const SEffectInstanceOrientations	*Orientations() const { return m_Orientations.Data(); }
		const SEffectInstanceScales			*Scales() const { return m_Scales.Data(); }
		const SEffectInstanceTransforms		*TransformRecords() const { return m_TransformRecords.Data(); }
		// Resets a row's orientation, scale and transform records to the
		// default instance's.
		void	ResetTransforms(u32 row);
		// Sets a row's transform record and derives its orientations and scales
		// from the two matrices (null pointers read the default's).
		void	SetTransforms(u32 row, const SEffectInstanceTransforms &record);
		// The attribute column of an attribute slot for values of `byteSize`
		// bytes: Capacity() values, then one zero row at index Capacity() (for
		// IDs outside the table); null when the size is not a class or the
		// column does not exist.
		const u8	*AttributeColumnBySlot(u32 byteSize, u32 slot) const;
		float	*Ages() { return m_Ages.Data(); }
		float	*TimeScales() { return m_TimeScales.Data(); }
		float	*LODBiases() { return m_LODBiases.Data(); }
		u32		*UniqueIDs() { return m_UniqueIDs.Data(); }

		u8		State(u32 row) const { return __atomic_load_n(&m_States[row], __ATOMIC_ACQUIRE); }
		void	SetStateBits(u32 row, u8 bits) { __atomic_fetch_or(&m_States[row], bits, __ATOMIC_ACQ_REL); }
		void	ClearStateBits(u32 row, u8 bits) { __atomic_fetch_and(&m_States[row], u8(~bits), __ATOMIC_ACQ_REL); }
		void	StoreState(u32 row, u8 value) { __atomic_store_n(&m_States[row], value, __ATOMIC_RELEASE); }
		u8		PersistentRefresh(u32 row) const { return __atomic_load_n(&m_PersistentRefresh[row], __ATOMIC_ACQUIRE); }
		void	StorePersistentRefresh(u32 row, u8 value) { __atomic_store_n(&m_PersistentRefresh[row], value, __ATOMIC_RELEASE); }
		u8		OneShotRefresh(u32 row) const { return __atomic_load_n(&m_OneShotRefresh[row], __ATOMIC_ACQUIRE); }
		void	StoreOneShotRefresh(u32 row, u8 value) { __atomic_store_n(&m_OneShotRefresh[row], value, __ATOMIC_RELEASE); }
		void	SetOneShotRefreshBits(u32 row, u8 bits) { __atomic_fetch_or(&m_OneShotRefresh[row], bits, __ATOMIC_ACQ_REL); }

		// The column of (size class, index), Capacity() rows of its size; null
		// when it does not exist yet.
		u8		*AttributeColumn(u32 sizeClass, u32 column) const;

		// Write side held: at least `capacity` rows (new rows zeroed, every
		// attribute column grown too); a column of (size class, index) and
		// the ones before it. False when out of memory (nothing lost).
		bool	_Grow(u32 capacity);
		bool	_EnsureAttributeColumn(u32 sizeClass, u32 column);

	private:
		CRWLock				m_Lock;
		u32					m_Capacity = 0;
		TArray<float>		m_Ages;
		TArray<float>		m_TimeScales;
		TArray<float>		m_LODBiases;
		TArray<u8>			m_States;
		TArray<u32>			m_UniqueIDs;
		TArray<u8>			m_PersistentRefresh;
		TArray<u8>			m_OneShotRefresh;
		TArray<SEffectInstanceOrientations>	m_Orientations;
		TArray<SEffectInstanceScales>		m_Scales;
		TArray<SEffectInstanceTransforms>	m_TransformRecords;
		TArray<u8*>			m_AttributeColumns[kSizeClassCount];
	};

	//----------------------------------------------------------------------------
	// Level of detail

	// The LOD distances an update uses (the collection's, or a medium's own
	// when its layer overrides them).
	struct SParticleUpdateContext
	{
		float	m_LODDistanceMin = 0.0f;
		float	m_LODDistanceMax = 0.0f;
	};

	// LOD queries: one level (float) per result element, written by the
	// collection's callbacks (`_ComputeLODLevels` by default) from packed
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

	// A LOD query callback: called as m_Invoker(m_Function + m_Adjustment,
	// query record, false); set when the function or the invoker is non-null.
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

	// The default LOD levels: for each element, the distance d from the
	// closest view's position (to the sphere's surface, to the box; 0 inside),
	// mapped to clamp((d - min) / (max - min), 0, 1) with the medium's LOD
	// distances (0 below min when max <= min); 0 without views or medium.
	void	_ComputeLODLevels(const SLODQueryPoints &query, bool flag);
	void	_ComputeLODLevels(const SLODQuerySpheres &query, bool flag);
	void	_ComputeLODLevels(const SLODQueryBoxes &query, bool flag);

	// One view (camera) of the collection.
	struct SCollectionView
	{
		CFloat4x4	m_ViewMatrix = CFloat4x4::Identity();			// world to view
		CFloat4x4	m_InvViewMatrix = CFloat4x4::Identity();		// rows 0 to 2: the view's axes, row 3 its position
		CFloat4x4	m_ViewProj = CFloat4x4::Identity();				// world to clip
		CFloat4x4	m_InvViewProj = CFloat4x4::Identity();
		CFloat3		m_Velocity = CFloat3(0.0f);
		CFloat4		m_FrustumPlanes[6];								// left, right, top, bottom, near, far: (n, d), inside >= 0
		float		m_LODBias = 0.0f;
		CInt2		m_Resolution = CInt2(1);
		float		m_FovH = 0.0f;
		float		m_FovV = 0.0f;
		CQuaternion	m_Orientation;
	};

	//----------------------------------------------------------------------------

	class CParticleMedium : public CRefCountedObject
	{
	public:
		static constexpr u32	kDefaultPageCapacity = 1024;

		// A medium of `descriptor` in main memory with a CPU updater; null
		// when out of memory.
		static TRefPtr<CParticleMedium>	Create(CParticleMediumCollection *owner, const TRefPtr<CParticleDescriptor> &descriptor);

		// A medium with the storage and updater the caller makes (see
		// SetStorage, SetUpdater).
		CParticleMedium(CParticleMediumCollection *owner, const TRefPtr<CParticleDescriptor> &descriptor);
		~CParticleMedium() override;

		CParticleMediumCollection	*MediumCollection() const { return m_Owner; }
		CParticleDescriptor			*Descriptor() const { return m_Descriptor.Get(); }
		CParticleStorage			*Storage() const { return m_Storage.Get(); }
		// The LOD distances of this medium: its own when its layer overrides
		// them (the descriptor's distances), else the collection's.
		SParticleUpdateContext	UpdateContext() const;
		CParticleUpdater			*Updater() const { return m_Updater.Get(); }
		void	SetStorage(const PParticleStorage &storage) { m_Storage = storage; }
		void	SetUpdater(const PParticleUpdater &updater) { m_Updater = updater; }

		// The stream of that name in the medium's layout, or kInvalidIndex.
		u32		StreamIndex(CStringId name) const;
		static CStringId	EffectIDStreamName();		// "EffectID"
		TMemoryView<const u32>	StreamSizes() const { return m_StreamSizes.View(); }
		u32		PageCapacity() const { return m_PageCapacity; }
		void	SetPageCapacity(u32 capacity) { m_PageCapacity = capacity; }

		// Appends `count` particles of instance `id` to a main-memory
		// storage (its "EffectID" stream set, the other streams zeroed).
		// False for another storage or out of memory.
		bool	AppendParticles(CEffectID id, u32 count);

	private:
		CParticleMediumCollection		*m_Owner;
		TRefPtr<CParticleDescriptor>	m_Descriptor;
		PParticleStorage				m_Storage;
		PParticleUpdater				m_Updater;
		TArray<CStringId>				m_StreamNames;
		TArray<u32>						m_StreamSizes;
		u32								m_PageCapacity = kDefaultPageCapacity;
	};

	typedef TRefPtr<CParticleMedium>	PParticleMedium;

	//----------------------------------------------------------------------------
	// A worker's local list of at most 32 ready tasks, handed to its worker
	// pool (CAsynchronousJob::ResolveDependentsAndSubmit) when full and when the
	// caller is done. Each entry holds its task's creation hold.

	struct SLocalSubmitList : public CNonCopyable
	{
		static constexpr u32	kCapacity = 32;

		explicit SLocalSubmitList(Threads::CAbstractPool *pool, Threads::SThreadContext *context = nullptr) : m_Pool(pool), m_Context(context) {}
		~SLocalSubmitList() { Flush(); }

		bool	Full() const { return m_Count == kCapacity; }
		u32		Count() const { return m_Count; }
		// Appends the task (with a reference); the list must not be full.
		void	Push(CAsynchronousJob *task) { m_Tasks[m_Count++] = task; }
		// Submits the tasks and drops their references.
		void	Flush();

		Threads::CAbstractPool		*m_Pool;
		Threads::SThreadContext		*m_Context;
		u32							m_Count = 0;
		PAsynchronousJob			m_Tasks[kCapacity];
	};

	//----------------------------------------------------------------------------

	class CParticleMediumCollection : public CRefCountedObject
	{
	public:
		struct SEffectEntry
		{
			const CParticleEffect				*m_Effect = nullptr;
			TRefPtr<CEventConnectionMap>		m_ConnectionMap;		// the map the media were built for
			TArray<CParticleMedium*>			m_Media;				// by layer slot, null for an empty slot
		};

		// (byte size, column) of one attribute.
		struct SAttributeColumn
		{
			u32		m_ByteSize = 0;
			u32		m_Column = 0;
		};

		CParticleMediumCollection();
		~CParticleMediumCollection() override;

		// Effects.
		bool	_InstallEffect(CParticleEffect *effect, bool force);
		void	_OnEffectUnlinked(CParticleEffect *effect);
		// The core of _InstallEffect for a given map, without the unlink
		// listener; false without a map or when out of memory (the entry is
		// then removed).
		bool	_InstallEffectMap(const CParticleEffect *effect, const TRefPtr<CEventConnectionMap> &map, bool force);
		bool	_RemoveEffectEntry(const CParticleEffect *effect);
		// Removes the unlink listener from every installed effect and drops
		// the entries (the destructor runs it).
		void	_DetachFromEffects();
		// Medium-list lock held (either side).
		const SEffectEntry	*FindEntryLocked(const CParticleEffect *effect) const;
		bool	IsEffectInstalled(const CParticleEffect *effect);

		// Medium list.
		void	LockMediumsRead() { m_MediumsLock.LockRead(); }
		void	UnlockMediumsRead() { m_MediumsLock.UnlockRead(); }
		// Medium-list lock held.
		TMemoryView<const PParticleMedium>	MediumsLocked() const { return m_Mediums.View(); }
		u32		MediumCount();
		// Appends a medium the caller made; fires m_OnMediumCreated.
		bool	AddMedium(const PParticleMedium &medium);
		bool	_AcquireAsyncMediumsHold();
		void	_ReleaseAsyncMediumsHold();
		u32		AsyncMediumsHolds() const { return __atomic_load_n(&m_AsyncMediumsHolds, __ATOMIC_ACQUIRE); }

		// Instances.
		CEffectID	RegisterEffectInstance(CParticleEffectInstance *instance, bool deferred, float initialAge, float spawnTime);
		bool		UpdatePending() const { return __atomic_load_n(&m_UpdatePending, __ATOMIC_ACQUIRE); }
		// Marks an asynchronous update as running (starts are then deferred).
		void		_SetUpdatePending(bool pending) { __atomic_store_n(&m_UpdatePending, pending ? 1u : 0u, __ATOMIC_RELEASE); }
		void		Update(float dt);
		void		AddEffectSpawnRefs(CEffectID id, u32 count);
		// Lowers both counters by `count`; removes the instance when m_Refs
		// falls to zero.
		void		ReleaseEffectSpawnRefs(CEffectID id, u32 count);
		void		KillEffectInstances(TMemoryView<const CEffectID> ids);
		bool		RemoveEffectInstanceImmediate(CEffectID id);
		bool		KillPending() const { return __atomic_load_n(&m_KillPending, __ATOMIC_ACQUIRE); }
		// Removes the particles of killed instances from every main-memory
		// CPU medium and clears the kill-pending flag.
		void		_KillPendingParticles();
		// The registered instance of a row, with a reference (null for none).
		TRefPtr<CParticleEffectInstance>	InstanceAt(CEffectID id);
		u32			InstanceCount();
		u32			PendingStartCount();

		CEffectInstanceData	&EffectData() { return m_EffectData; }
		const CEffectInstanceData	&EffectData() const { return m_EffectData; }
		u32		EffectInstancePageCount() const { return m_EffectData.PageCount(); }
		// The transform record of an instance row; null for an invalid id, a row
		// past the table or an empty row.
		const SEffectInstanceTransforms	*EffectInstanceData(CEffectID id) const
		{
			if (!m_EffectData.Contains(id))
				return nullptr;
			const SEffectInstanceTransforms	&record = m_EffectData.TransformRecords()[id];
			return record.m_Transforms != nullptr ? &record : nullptr;
		}

		// The host scene (not owned, may be null).
		IParticleScene	*Scene() const { return m_Scene; }
		void			SetScene(IParticleScene *scene) { m_Scene = scene; }

		// Views: set by the host before an update, never while one runs.
		TMemoryView<const SCollectionView>	Views() const { return m_Views.View(); }
		bool	SetViews(TMemoryView<const SCollectionView> views);

		SParticleUpdateContext			&UpdateContext() { return m_UpdateContext; }
		const SParticleUpdateContext	&UpdateContext() const { return m_UpdateContext; }

		// Scene-wide LOD bias and the LOD query callbacks (_ComputeLODLevels
		// by default).
		float				m_LODBias = 0.0f;
		SLODQueryCallback	m_LODQueryPoint;
		SLODQueryCallback	m_LODQuerySphere;
		SLODQueryCallback	m_LODQueryBox;
		u32		NonUnitTimeScaleCount() const { return __atomic_load_n(&m_NonUnitTimeScaleCount, __ATOMIC_ACQUIRE); }
		void	_AddNonUnitTimeScale(s32 delta) { __atomic_fetch_add(&m_NonUnitTimeScaleCount, u32(delta), __ATOMIC_ACQ_REL); }

		// Attribute rows. Each call takes the data's lock itself: the read
		// side to write or read the row, the write side first when a column
		// must be created or grown. Values are 16 bytes each.
		void	WriteEffectAttributes(TMemoryView<const SAttributeColumn> columns, const u8 *values, CEffectID id);
		void	ReadEffectAttributes(TMemoryView<const SAttributeColumn> columns, u8 *values, CEffectID id);
		bool	WriteEffectAttribute(u32 byteSize, u32 column, CEffectID id, const void *value);
		// Copies the stored bytes into `out` (16 bytes, zero-padded), growing
		// the column; false when the size is not a class or memory runs out.
		bool	ReadEffectAttribute(u32 byteSize, u32 column, CEffectID id, void *out);

		// Pending requests. Queues `task` (still holding its creation hold):
		// when `flags` holds bits not asked for in this update, re-tested under
		// the collection's mutex, the flags and the task (with a reference) go
		// to the pending lists; otherwise the task goes to `local`, a full list
		// being handed over first. False when memory runs out (nothing queued).
		bool	QueuePendingRequest(SLocalSubmitList &local, CAsynchronousJob *task, u32 flags);
		// The bits asked for in this update.
		u32		RequestedFlags() const { return __atomic_load_n(&m_RequestedFlags, __ATOMIC_ACQUIRE); }
		// Moves the pending tasks and flags out (the caller launches the tasks)
		// and forgets the flags asked for: the next update starts afresh.
		void	_TakePendingRequests(TArray<PAsynchronousJob> &outTasks, TArray<u32> &outFlags);

		TCallbackChain<CParticleMedium*>	m_OnMediumCreated;

	private:
		void	_LockMediumsWrite();
		void	_UnlockMediumsWrite() { m_MediumsLock.UnlockWrite(); }
		bool	_EnsureColumns(TMemoryView<const SAttributeColumn> columns, CEffectID id);
		CParticleMedium	*_FindOrCreateMediumLocked(const TRefPtr<CParticleDescriptor> &descriptor, bool &created);

		struct SPendingStart
		{
			CEffectID	m_ID = kInvalidEffectID;
			float		m_SpawnTime = 0.0f;
		};

		CCriticalSection					m_Lock;			// rows, free list, pending starts
		TArray<TRefPtr<CParticleEffectInstance>>	m_Instances;	// by row
		TArray<CEffectID>					m_FreeIDs;
		TArray<SPendingStart>				m_PendingStarts;
		CEffectInstanceData					m_EffectData;
		u32									m_NextUniqueID = 1;

		CRWLock								m_MediumsLock;
		TArray<PParticleMedium>				m_Mediums;
		TArray<SEffectEntry>				m_Effects;
		u32									m_AsyncMediumsHolds = 0;

		IParticleScene						*m_Scene = nullptr;
		TArray<SCollectionView>				m_Views;
		SParticleUpdateContext				m_UpdateContext;

		CCriticalSection					m_PendingLock;		// the pending requests
		u32									m_RequestedFlags = 0;
		TArray<u32>							m_PendingFlags;
		TArray<PAsynchronousJob>			m_PendingTasks;

		u32									m_NonUnitTimeScaleCount = 0;
		u32									m_KillPending = 0;
		u32									m_UpdatePending = 0;
	};

	typedef TRefPtr<CParticleMediumCollection>	PParticleMediumCollection;
}
