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

namespace Flarewisp
{
	class CParticleEffect;
	class CParticleEffectInstance;
	class CParticleDescriptor;
	class CEventConnectionMap;
	class CParticleMediumCollection;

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

	class CEffectInstanceData : public CNonCopyable
	{
	public:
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

		// A lock held for everything below; rows below Capacity().
		u32		Capacity() const { return m_Capacity; }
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
		TArray<u8*>			m_AttributeColumns[kSizeClassCount];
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

		u32									m_NonUnitTimeScaleCount = 0;
		u32									m_KillPending = 0;
		u32									m_UpdatePending = 0;
	};

	typedef TRefPtr<CParticleMediumCollection>	PParticleMediumCollection;
}
