// The storage of a spatial layer: particles with a position ("SpatialKey")
// and payloads, indexed by a cell hash so that others find them by proximity.
//
// CParticleSpatialStorageManager: makes a spatial medium's storage and tells
// the storage class it makes; the collection's default (Auto) hands every
// medium to the main-memory manager. The script functions only serve storages
// whose manager is "MainMemory" (CParticleSpatialStorage_MainMemory::
// StaticStorageClass).
//
// CParticleSpatialStorage_MainMemory: two main-memory particle storages with
// one stream definition, the float3 stream "SpatialKey" first, then one
// stream per payload named by the payload:
//   - the front storage (FrontStream): the particles the proximity database
//     indexes, which every query reads;
//   - the back storage (BackStream): where the current stage's insertions
//     take their slots.
// After a stage ComputeProximityDatabase indexes the back storage and
// SwapStorages makes it the front one, emptying the former front for the
// next insertions. Neither may run while an update evaluates: queries read
// the database and the front storage without a lock, and insertions write
// the ranges of the back storage they were given without one.
//
// SProximityDatabase: the index. Every particle whose "SpatialKey" is
// finite, with a cell within ±kCellLimit on every axis, has an entry (its
// bucket, its particle id: page index << 16 | index in the page) and an item
// (x, y, z, entry index) in its cell, in page and particle order. Cells are
// found through an open-addressing map of their integer coordinates
// floor(p / cell size), with triangular probing. A rebuild allocates nothing
// once entries, buckets and cell records have grown to the layer's size.
#pragma once

#include "ps_storage.h"

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	struct SProximityEntry
	{
		s32		m_HashSlot;
		u32		m_ParticleId;		// page index << 16 | index in the page
	};

	struct SProximityItem
	{
		float	m_X, m_Y, m_Z;
		s32		m_EntryIndex;
	};

	struct SProximityHashSlot
	{
		s32		m_X, m_Y, m_Z;
		s32		m_CellIndex;		// -1 empty, -2 deleted
	};

	struct SProximityCell
	{
		SProximityItem	*m_Items = nullptr;
		u32				m_Count = 0;
		u32				m_Capacity = 0;
	};

	struct SProximityDatabase : public CNonCopyable
	{
		static constexpr u32	kEntriesPerPage = 128;
		static constexpr u32	kPageTableStep = 128;		// page pointers added per growth
		static constexpr u32	kMinBuckets = 128;
		static constexpr s32	kSlotEmpty = -1;
		static constexpr s32	kSlotDeleted = -2;
		static constexpr s32	kNoBucket = -1;				// a free entry's bucket
		static constexpr u32	kHashX = 73856093u;
		static constexpr u32	kHashY = 19349669u;
		static constexpr u32	kHashZ = 83492791u;

		float	m_CellSize = 1.0f;
		float	m_InvCellSize = 1.0f;
		// The largest float below 2^31: cells beyond it on any axis are not held
		// (the float-to-int rule would file them all in one integer-minimum cell).
		static constexpr float	kCellLimit = 2147483520.0f;

		// The occupied cells grown by one cell on each side, in cell units; they
		// grow when a cell is made, from its first particle. Empty: min above max.
		float	m_BoundsMin[3] = { kCellLimit, kCellLimit, kCellLimit };
		float	m_BoundsMax[3] = { -kCellLimit, -kCellLimit, -kCellLimit };

		// Entries, in pages of kEntriesPerPage that never move; the page table
		// a growth replaced stays until the next growth. Entries are handed out
		// from the free stack (last freed first), new pages when it is empty.
		SProximityEntry	**m_Pages = nullptr;
		SProximityEntry	**m_PrevPages = nullptr;
		u32		m_PageCount = 0;
		u32		m_PageCapacity = 0;
		u32		m_LiveEntryCount = 0;
		TArray<u32>		m_FreeEntries;

		// The cell map: buckets keyed by cell, at most a quarter used (an empty
		// bucket holds the key (0, 0, 0) and kSlotEmpty).
		SProximityHashSlot	*m_Cells = nullptr;
		u32		m_BucketCount = 0;						// 0 or a power of two
		u32		m_UsedBuckets = 0;
		// The cell records, by the value of their bucket; kept across clears.
		TArray<SProximityCell>	m_CellLists;
		u32		m_CellListsInUse = 0;

		SProximityDatabase() = default;
		~SProximityDatabase();

		// The cell coordinate of a coordinate in cell units: floor, with the
		// VM's float-to-int rule (NaN and values out of the int range give
		// -2147483648, without the floor's step).
		static s32	CellCoord(float cellUnits)
		{
			// NaN fails both tests.
			if (!(cellUnits >= -2147483648.0f && cellUnits < 2147483648.0f))
				return s32(0x80000000u);
			const s32	t = s32(cellUnits);
			return float(t) > cellUnits ? t - 1 : t;
		}
		// The start slot of a cell in a map of `bucketCount` buckets (a power of two).
		static u32	HashStart(s32 x, s32 y, s32 z, u32 bucketCount)
		{
			return ((u32(x) * kHashX) ^ (u32(y) * kHashY) ^ (u32(z) * kHashZ)) & (bucketCount - 1);
		}

		// Entry indices below this have storage (pages × kEntriesPerPage).
		u32		EntryCapacity() const { return m_PageCount * kEntriesPerPage; }
		const SProximityEntry	&Entry(u32 index) const { return m_Pages[index / kEntriesPerPage][index % kEntriesPerPage]; }
		// An entry that indexes a particle now (not free, not left out).
		bool	IsLive(s32 index) const { return index >= 0 && u32(index) < EntryCapacity() && Entry(u32(index)).m_HashSlot != kNoBucket; }
		// The cell of those coordinates, null when absent.
		const SProximityCell	*FindCell(s32 x, s32 y, s32 z) const;

		// Frees every live entry (onto the free stack, in entry order), empties
		// the map, the records and the bounds; the memory stays for reuse. The
		// cell size stays.
		void	Clear();
		// Sets the cell size (and its inverse); sizes that are not finite and
		// positive are refused.
		bool	SetCellSize(float cellSize);
		// The cell of a position; false when a coordinate is not finite or its
		// cell lies beyond ±kCellLimit: such a position has no cell, so no
		// particle there is indexed and no query there finds anything.
		bool	CellOf(float x, float y, float z, s32 outCell[3]) const;
		// Indexes one particle: takes an entry and files it in its cell. False
		// when out of memory (the particle is left out). A position without a
		// cell (CellOf) is left out, which is not a failure.
		bool	Insert(float x, float y, float z, u32 particleId);
		// Insert of `count` packed float3 positions with the particle ids
		// firstParticleId, firstParticleId + 1 and on, in order.
		bool	InsertRun(const u8 *positions, u32 count, u32 firstParticleId);

	private:
		// The used bucket of a cell, or -1.
		s32		_FindBucket(s32 x, s32 y, s32 z) const;
		// Files a particle in the cell of `key`, whose used bucket is `bucket`
		// (-1: the cell is new).
		bool	_InsertInCell(float x, float y, float z, const s32 key[3], u32 particleId, s32 bucket);
		bool	_GrowMap();
		// An entry index from the free stack or a new page; -1 when out of memory.
		s32		_TakeEntry();
		bool	_AllocatePage();
		SProximityEntry	&_Entry(u32 index) { return m_Pages[index / kEntriesPerPage][index % kEntriesPerPage]; }
	};

	//----------------------------------------------------------------------------

	class CParticleSpatialMedium;
	class CParticleSpatialStorage;
	class CParticleSpatialStorage_MainMemory;
	typedef TRefPtr<CParticleSpatialStorage>	PParticleSpatialStorage;

	// Makes the storages of spatial mediums. Its kind ("MainMemory", "Auto")
	// is fixed at construction; the storage class it answers for a medium is
	// what the medium compares with its storage's manager before it reuses
	// that storage.
	class CParticleSpatialStorageManager : public CRefCountedObject
	{
	public:
		explicit CParticleSpatialStorageManager(CStringId managerClass) : m_StorageClass(managerClass) {}
		~CParticleSpatialStorageManager() override = default;

		// The manager's kind.
		CStringId	ManagerClass() const { return m_StorageClass; }
		// The class of the storages it makes for `medium`.
		virtual CStringId	StorageClass(const CParticleSpatialMedium *medium) const = 0;
		// A storage set up for `medium`; null when it cannot be.
		virtual PParticleSpatialStorage	CreateStorage(CParticleSpatialMedium *medium) = 0;

	private:
		CStringId	m_StorageClass;
	};

	typedef TRefPtr<CParticleSpatialStorageManager>	PParticleSpatialStorageManager;

	// Main-memory storages ("MainMemory").
	class CParticleSpatialStorageManager_MainMemory : public CParticleSpatialStorageManager
	{
	public:
		CParticleSpatialStorageManager_MainMemory();

		CStringId	StorageClass(const CParticleSpatialMedium *medium) const override;
		PParticleSpatialStorage	CreateStorage(CParticleSpatialMedium *medium) override;
	};

	// The collection's default ("Auto"): every medium gets a main-memory
	// storage from the inner manager made with it.
	class CParticleSpatialStorageManager_Auto : public CParticleSpatialStorageManager
	{
	public:
		// Null when out of memory.
		static TRefPtr<CParticleSpatialStorageManager_Auto>	Create();

		CStringId	StorageClass(const CParticleSpatialMedium *medium) const override;
		PParticleSpatialStorage	CreateStorage(CParticleSpatialMedium *medium) override;

		CParticleSpatialStorageManager_Auto();

	private:
		TRefPtr<CParticleSpatialStorageManager_MainMemory>	m_MainMemory;
	};

	// A spatial medium's storage: insertions fill the back storage during a
	// stage, ComputeProximityDatabase indexes it, SwapStorages makes it the
	// front storage that the next stage queries.
	class CParticleSpatialStorage : public CRefCountedObject
	{
	public:
		// One payload: its name, its script base type and its byte size.
		struct SStreamDef
		{
			CStringId	m_NameId;
			u32			m_Type = 0;				// EBaseTypeID
			u32			m_ElementSize = 0;		// bytes
		};

		explicit CParticleSpatialStorage(const PParticleSpatialStorageManager &manager) : m_Manager(manager) {}
		~CParticleSpatialStorage() override = default;

		CParticleSpatialStorageManager	*Manager() const { return m_Manager.Get(); }
		// True when the manager's kind is "MainMemory": the storage is then a
		// CParticleSpatialStorage_MainMemory.
		bool	IsMainMemory() const;

		// Streams for `payloads` (the key first); false when out of memory.
		virtual bool	BindPayloads(TMemoryView<const SStreamDef> payloads) = 0;
		// Every particle and the index gone; the memory of the index stays.
		virtual void	Clear() = 0;
		virtual void	Reset() { Clear(); }
		// The particles inserted since the last swap.
		virtual u32		ParticleCount() const = 0;
		virtual void	SwapStorages() = 0;
		// False when out of memory (the index then holds what fitted).
		virtual bool	ComputeProximityDatabase() = 0;

	private:
		PParticleSpatialStorageManager	m_Manager;
	};

	class CParticleSpatialStorage_MainMemory : public CParticleSpatialStorage
	{
	public:
		static constexpr u32	kDefaultPageCapacity = 4096;

		static CStringId	StaticStorageClass();		// "MainMemory"
		static CStringId	SpatialKeyStreamName();		// "SpatialKey"

		// A storage outside any medium, with a "MainMemory" manager of its own,
		// the "SpatialKey" stream and then `payloads`, pages of `pageCapacity`
		// particles (at most 65536); null when out of memory or for a bad
		// capacity.
		static TRefPtr<CParticleSpatialStorage_MainMemory>	Create(TMemoryView<const SStreamDef> payloads, u32 pageCapacity = kDefaultPageCapacity);

		explicit CParticleSpatialStorage_MainMemory(const PParticleSpatialStorageManager &manager) : CParticleSpatialStorage(manager) {}
		~CParticleSpatialStorage_MainMemory() override;

		// The storage of `medium`, for the merged payloads of its descriptors
		// and the first one's cell size; false without a descriptor or when out
		// of memory.
		bool	Setup(CParticleSpatialMedium *medium);

		bool	BindPayloads(TMemoryView<const SStreamDef> payloads) override;
		void	Clear() override;
		u32		ParticleCount() const override;
		// Does nothing unless both storages and the index exist.
		void	SwapStorages() override;
		// Rebuilds the index from the back storage (see the header).
		bool	ComputeProximityDatabase() override;

		CParticleSpatialMedium			*Medium() const { return m_Medium; }
		// "SpatialKey" and then the payloads, in stream order.
		TMemoryView<const SStreamDef>	StreamDefinition() const { return m_Payloads.View(); }
		// The first stream of the definition named `nameId`, or kInvalidIndex
		// (also for id 0).
		u32		StreamIdFromName(CStringId nameId) const;

		// What queries read, and its main stream.
		CParticleStorage_MainMemory		*FrontStorage() const { return m_FrontStorage.Get(); }
		CParticleStream_MainMemory		&FrontStream() const { return *m_FrontStorage->MainStream(); }
		// What insertions fill, and its main stream.
		CParticleStorage_MainMemory		*BackStorage() const { return m_BackStorage.Get(); }
		CParticleStream_MainMemory		&BackStream() const { return *m_BackStorage->MainStream(); }

		const SProximityDatabase		*ProximityDatabase() const { return m_ProximityDatabase; }
		// The cell size of a storage outside a medium (default 1; a medium's
		// storage follows its first descriptor); false for sizes that are not
		// finite and positive.
		bool	SetCellSize(float cellSize);
		float	CellSize() const { return m_CellSize; }

	private:
		bool	_CreateParts(u32 pageCapacity);
		void	_CellSizeFromMedium();
		bool	_BuildProximityDatabase();

		TArray<SStreamDef>				m_Payloads;
		CParticleSpatialMedium			*m_Medium = nullptr;
		SProximityDatabase				*m_ProximityDatabase = nullptr;
		TRefPtr<CParticleStorage_MainMemory>	m_FrontStorage;
		TRefPtr<CParticleStorage_MainMemory>	m_BackStorage;
		u32								m_PageCapacity = kDefaultPageCapacity;
		float							m_CellSize = 1.0f;
	};

	typedef TRefPtr<CParticleSpatialStorage_MainMemory>	PParticleSpatialStorage_MainMemory;
}
