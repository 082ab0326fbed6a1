// The storage of a spatial layer: particles with a position ("SpatialKey")
// and payloads, indexed by a cell hash so that others find them by proximity.
//
// CParticleSpatialStorageManager: what made a storage, told by its storage
// class id; the script functions only serve storages whose manager has the
// class "MainMemory" (CParticleSpatialStorage_MainMemory::StaticStorageClass).
//
// CParticleSpatialStorage_MainMemory: two main-memory particle storages with
// one stream definition, the float3 stream "SpatialKey" first, then one
// stream per payload named by the payload:
//   - the read side (Layer, its stream Storage): the particles the proximity
//     database indexes, which every query reads;
//   - the insertion side (InsertionLayer, its stream InsertionStorage): where
//     the current update's insertions take their slots.
// Between two updates ComputeProximityDatabase indexes the insertion side
// and SwapSides makes it the read side, emptying the other side for the
// next insertions. Neither may run while an update evaluates: queries read
// the database and the read side without a lock, and insertions write the
// insertion side's ranges they were given without one.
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
		static s32	CellCoord(float cellUnits);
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

	private:
		bool	_GrowMap();
		// An entry index from the free stack or a new page; -1 when out of memory.
		s32		_TakeEntry();
		bool	_AllocatePage();
		SProximityEntry	&_Entry(u32 index) { return m_Pages[index / kEntriesPerPage][index % kEntriesPerPage]; }
	};

	//----------------------------------------------------------------------------

	class CParticleSpatialStorageManager : public CRefCountedObject
	{
	public:
		explicit CParticleSpatialStorageManager(CStringId storageClass) : m_StorageClass(storageClass) {}
		~CParticleSpatialStorageManager() override = default;

		CStringId	StorageClass() const { return m_StorageClass; }

	private:
		CStringId	m_StorageClass;
	};

	typedef TRefPtr<CParticleSpatialStorageManager>	PParticleSpatialStorageManager;

	class CParticleSpatialStorage : public CRefCountedObject
	{
	public:
		explicit CParticleSpatialStorage(const PParticleSpatialStorageManager &manager) : m_Manager(manager) {}
		~CParticleSpatialStorage() override = default;

		CParticleSpatialStorageManager	*Manager() const { return m_Manager.Get(); }
		// True when the manager's class is "MainMemory": the storage is then a
		// CParticleSpatialStorage_MainMemory.
		bool	IsMainMemory() const;

	private:
		PParticleSpatialStorageManager	m_Manager;
	};

	typedef TRefPtr<CParticleSpatialStorage>	PParticleSpatialStorage;

	class CParticleSpatialStorage_MainMemory : public CParticleSpatialStorage
	{
	public:
		// One stream of the definition.
		struct SStreamDef
		{
			CStringId	m_NameId;
			u32			m_Type = 0;				// EBaseTypeID
			u32			m_ElementSize = 0;		// bytes
		};

		static constexpr u32	kDefaultPageCapacity = 4096;

		static CStringId	StaticStorageClass();		// "MainMemory"
		static CStringId	SpatialKeyStreamName();		// "SpatialKey"

		// A storage with a "MainMemory" manager of its own, the "SpatialKey"
		// stream and then `payloads`, pages of `pageCapacity` particles (at
		// most 65536); null when out of memory or for a bad capacity.
		static TRefPtr<CParticleSpatialStorage_MainMemory>	Create(TMemoryView<const SStreamDef> payloads, u32 pageCapacity = kDefaultPageCapacity);

		explicit CParticleSpatialStorage_MainMemory(const PParticleSpatialStorageManager &manager) : CParticleSpatialStorage(manager) {}
		~CParticleSpatialStorage_MainMemory() override;

		TMemoryView<const SStreamDef>	StreamDefinition() const { return m_Streams.View(); }
		// The first stream of the definition named `nameId`, or kInvalidIndex
		// (also for id 0).
		u32		StreamIdFromName(CStringId nameId) const;

		// The read side and its main stream.
		CParticleStorage_MainMemory		*Layer() const { return m_Sides[m_ReadSide].Get(); }
		CParticleStream_MainMemory		&Storage() const { return *m_Sides[m_ReadSide]->MainStream(); }
		// The insertion side and its main stream.
		CParticleStorage_MainMemory		*InsertionLayer() const { return m_Sides[m_ReadSide ^ 1].Get(); }
		CParticleStream_MainMemory		&InsertionStorage() const { return *m_Sides[m_ReadSide ^ 1]->MainStream(); }

		// Null until the first ComputeProximityDatabase.
		const SProximityDatabase		*ProximityDatabase() const { return m_Database; }
		// The cell size the next ComputeProximityDatabase uses (default 1);
		// false for sizes that are not finite and positive.
		bool	SetCellSize(float cellSize);
		float	CellSize() const { return m_CellSize; }

		// Rebuilds the database from the insertion side (see the header);
		// false when out of memory (the database then holds what fitted).
		bool	ComputeProximityDatabase();
		// Makes the insertion side the read side, and empties the new insertion
		// side.
		void	SwapSides();

	private:
		bool	_Setup(TMemoryView<const SStreamDef> payloads, u32 pageCapacity);

		TArray<SStreamDef>				m_Streams;
		TRefPtr<CParticleStorage_MainMemory>	m_Sides[2];
		u32								m_ReadSide = 0;
		SProximityDatabase				*m_Database = nullptr;
		float							m_CellSize = 1.0f;
	};

	typedef TRefPtr<CParticleSpatialStorage_MainMemory>	PParticleSpatialStorage_MainMemory;
}
