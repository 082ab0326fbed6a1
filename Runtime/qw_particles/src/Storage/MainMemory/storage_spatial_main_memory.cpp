// The main-memory storage of a spatial layer: its managers, its front and
// back storages and the rebuild of its proximity database.
#include "ps_storage_spatial.h"
#include "ps_mediums_spatial.h"
#include "ps_descriptor_spatial.h"
#include "ps_stats.h"

#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Runs the main-memory storage of a spatial layer as a pair of particle storages plus an
		// index of particle positions. The managers create storages; Setup or Create then builds
		// the parts and binds the payload streams, with the position key placed first.
		// SwapStorages turns the back storage into the front one and empties the other, and
		// ComputeProximityDatabase rebuilds the index from the back stream. Both storages share
		// one page layout, so a stream index means the same in either.
		constexpr u32	kFloat3TypeId = 33;
		// Three floats of four bytes; PagePositions relies on this as the distance between two
		// positions.
		constexpr u32	kKeySize = 12;
		// The proximity build's entry in the medium's timing reports.
		constexpr u32	kProximityStatsEntry = 28;

		CStringId	AutoManagerClass()
		{
			static const CStringId	kId("Auto");
			return kId;
		}
	}

	//----------------------------------------------------------------------------
	// Managers

	CParticleSpatialStorageManager_MainMemory::CParticleSpatialStorageManager_MainMemory()
	:	CParticleSpatialStorageManager(CParticleSpatialStorage_MainMemory::StaticStorageClass())
	{
	}

	CStringId	CParticleSpatialStorageManager_MainMemory::StorageClass(const CParticleSpatialMedium *) const
	{
		return CParticleSpatialStorage_MainMemory::StaticStorageClass();
	}

	// The storage keeps a reference to this manager. If Setup fails, as it does for a null medium
	// or one without descriptors, the new storage is dropped and null returned.
	PParticleSpatialStorage	CParticleSpatialStorageManager_MainMemory::CreateStorage(CParticleSpatialMedium *medium)
	{
		TRefPtr<CParticleSpatialStorage_MainMemory>	storage = Mem::New<CParticleSpatialStorage_MainMemory>(PParticleSpatialStorageManager(this));
		if (storage == nullptr || !storage->Setup(medium))
			return nullptr;
		return storage.Get();
	}

	CParticleSpatialStorageManager_Auto::CParticleSpatialStorageManager_Auto()
	:	CParticleSpatialStorageManager(AutoManagerClass())
	{
	}

	TRefPtr<CParticleSpatialStorageManager_Auto>	CParticleSpatialStorageManager_Auto::Create()
	{
		TRefPtr<CParticleSpatialStorageManager_Auto>	manager = Mem::New<CParticleSpatialStorageManager_Auto>();
		if (manager == nullptr)
			return nullptr;
		// StorageClass and CreateStorage use this manager without a check, so an object lacking it
		// is not handed out.
		manager->m_MainMemory = Mem::New<CParticleSpatialStorageManager_MainMemory>();
		if (manager->m_MainMemory == nullptr)
			return nullptr;
		return manager;
	}

	CStringId	CParticleSpatialStorageManager_Auto::StorageClass(const CParticleSpatialMedium *medium) const
	{
		return m_MainMemory->StorageClass(medium);
	}

	// The storage gets the inner manager as its own, not this one, which is why IsMainMemory also
	// holds for storages created through here.
	PParticleSpatialStorage	CParticleSpatialStorageManager_Auto::CreateStorage(CParticleSpatialMedium *medium)
	{
		return m_MainMemory->CreateStorage(medium);
	}

	//----------------------------------------------------------------------------
	// Storage

	bool	CParticleSpatialStorage::IsMainMemory() const
	{
		return m_Manager != nullptr && m_Manager->ManagerClass() == CParticleSpatialStorage_MainMemory::StaticStorageClass();
	}

	CStringId	CParticleSpatialStorage_MainMemory::StaticStorageClass()
	{
		static const CStringId	kId("MainMemory");
		return kId;
	}

	CStringId	CParticleSpatialStorage_MainMemory::SpatialKeyStreamName()
	{
		static const CStringId	kId("SpatialKey");
		return kId;
	}

	// Builds a storage without a medium, so the cell size is not taken from a descriptor. Pages
	// stop at 65536 particles because the index leaves 16 bits for the place within a page.
	TRefPtr<CParticleSpatialStorage_MainMemory>	CParticleSpatialStorage_MainMemory::Create(TMemoryView<const SStreamDef> payloads, u32 pageCapacity)
	{
		PParticleSpatialStorageManager	manager = Mem::New<CParticleSpatialStorageManager_MainMemory>();
		if (manager == nullptr || pageCapacity == 0 || pageCapacity > 65536)
			return nullptr;
		TRefPtr<CParticleSpatialStorage_MainMemory>	storage = Mem::New<CParticleSpatialStorage_MainMemory>(manager);
		if (storage == nullptr || !storage->_CreateParts(pageCapacity) || !storage->BindPayloads(payloads))
			return nullptr;
		return storage;
	}

	// The database is held by plain pointer, unlike the two storages, and has to be deleted by
	// hand.
	CParticleSpatialStorage_MainMemory::~CParticleSpatialStorage_MainMemory()
	{
		Mem::Delete(m_ProximityDatabase);
	}

	bool	CParticleSpatialStorage_MainMemory::_CreateParts(u32 pageCapacity)
	{
		m_PageCapacity = pageCapacity;
		m_FrontStorage = Mem::New<CParticleStorage_MainMemory>();
		m_BackStorage = Mem::New<CParticleStorage_MainMemory>();
		m_ProximityDatabase = Mem::New<SProximityDatabase>();
		return m_FrontStorage != nullptr && m_BackStorage != nullptr && m_ProximityDatabase != nullptr;
	}

	// Only the first descriptor counts. If SetCellSize rejects its value, the previous size stays
	// and is the one passed to the database.
	void	CParticleSpatialStorage_MainMemory::_CellSizeFromMedium()
	{
		if (m_Medium != nullptr && !m_Medium->Descriptors().Empty())
			SetCellSize(m_Medium->Descriptors()[0]->m_Declaration.m_CellSize);
		if (m_ProximityDatabase != nullptr)
			m_ProximityDatabase->SetCellSize(m_CellSize);
	}

	bool	CParticleSpatialStorage_MainMemory::Setup(CParticleSpatialMedium *medium)
	{
		m_Medium = medium;
		if (medium == nullptr || medium->Descriptors().Empty())
			return false;
		// The parts must exist first: BindPayloads sets the layout on both storages, and the cell
		// size goes to the database.
		if (!_CreateParts(kDefaultPageCapacity) || !BindPayloads(medium->Payloads()))
			return false;
		_CellSizeFromMedium();
		return true;
	}

	// Puts the key in front of the caller's streams, so payload i becomes stream i + 1: two
	// payloads give streams 0, 1 and 2, with the key at 0. Both storages must already exist, or
	// the list is kept but the call fails.
	bool	CParticleSpatialStorage_MainMemory::BindPayloads(TMemoryView<const SStreamDef> payloads)
	{
		// Rebinding the storage's own list keeps its key entry.
		if (payloads.Data() != m_Payloads.Data() || m_Payloads.Empty())
		{
			// Built aside and moved in at the end, so a failed reservation leaves the current list
			// intact and the input stays readable.
			TArray<SStreamDef>	list;
			if (!list.Reserve(payloads.Count() + 1))
				return false;
			SStreamDef	key;
			key.m_NameId = SpatialKeyStreamName();
			key.m_Type = kFloat3TypeId;
			key.m_ElementSize = kKeySize;
			list.PushBack(key);
			for (u32 i = 0; i < payloads.Count(); ++i)
				list.PushBack(payloads[i]);
			m_Payloads = std::move(list);
		}
		if (m_FrontStorage == nullptr || m_BackStorage == nullptr)
			return false;
		TArray<u32>			sizes;
		TArray<CStringId>	names;
		if (!sizes.Reserve(m_Payloads.Count()) || !names.Reserve(m_Payloads.Count()))
			return false;
		for (const SStreamDef &def : m_Payloads)
		{
			sizes.PushBack(def.m_ElementSize);
			names.PushBack(def.m_NameId);
		}
		return m_FrontStorage->MainStream()->SetPageLayout(sizes.View(), names.View(), m_PageCapacity) &&
			   m_BackStorage->MainStream()->SetPageLayout(sizes.View(), names.View(), m_PageCapacity);
	}

	// The result is also the stream index within the pages, since the layout is set from this list
	// in the same order. An empty name finds nothing.
	u32	CParticleSpatialStorage_MainMemory::StreamIdFromName(CStringId nameId) const
	{
		if (nameId == CStringId())
			return kInvalidIndex;
		for (u32 i = 0; i < m_Payloads.Count(); ++i)
		{
			if (m_Payloads[i].m_NameId == nameId)
				return i;
		}
		return kInvalidIndex;
	}

	// Refuses NaN, infinity, zero and negative sizes and keeps the old one. The database learns of
	// a new size at the next build, where a medium's descriptor takes precedence.
	bool	CParticleSpatialStorage_MainMemory::SetCellSize(float cellSize)
	{
		if (!(std::isfinite(cellSize) && cellSize > 0.0f))
			return false;
		m_CellSize = cellSize;
		return true;
	}

	void	CParticleSpatialStorage_MainMemory::Clear()
	{
		if (m_FrontStorage != nullptr)
			m_FrontStorage->Clear();
		if (m_BackStorage != nullptr)
			m_BackStorage->Clear();
		if (m_ProximityDatabase != nullptr)
			m_ProximityDatabase->Clear();
	}

	// Counts the back storage; particles in the front one are not included.
	u32	CParticleSpatialStorage_MainMemory::ParticleCount() const
	{
		return m_BackStorage != nullptr ? m_BackStorage->ParticleCount() : 0;
	}

	// Just the references change hands, so no particle is copied. The local reference keeps the
	// old front storage alive during the exchange. The proximity database is not touched and keeps
	// its entries until the next build or Clear.
	void	CParticleSpatialStorage_MainMemory::SwapStorages()
	{
		QW_PROFILE_SCOPE("Storage");
		if (m_FrontStorage == nullptr || m_BackStorage == nullptr || m_ProximityDatabase == nullptr)
			return;
		const TRefPtr<CParticleStorage_MainMemory>	front = m_FrontStorage;
		m_FrontStorage = m_BackStorage;
		m_BackStorage = front;
		m_BackStorage->Clear();
	}

	namespace
	{
		// The positions of a page: consecutive float3 values, one per particle.
		// Null for a page the index cannot read (no key stream, no data, or a
		// stride that is not 12 where particles follow each other).
		const u8	*PagePositions(const CParticlePage *page, CStringId keyName, u32 &outCount)
		{
			// Set first, so that every null return also reports zero particles.
			outCount = 0;
			if (page == nullptr || page->Count() == 0)
				return nullptr;
			const u32	stream = page->StreamId(keyName);
			if (stream == kInvalidIndex)
				return nullptr;
			const SParticleStreamField	keys = page->StreamField(stream);
			// Strides of 1 to 11 cannot hold a position. A stride of 0 or 16 is accepted for a
			// single particle, where no step to a next one is taken, but not for two.
			if (keys.m_Data == nullptr || keys.m_Count == 0 ||
				(keys.m_Stride >= 1 && keys.m_Stride < kKeySize) ||
				(keys.m_Stride != kKeySize && keys.m_Count > 1))
				return nullptr;
			// Never past what the field holds, whatever the page's count.
			outCount = page->Count() < keys.m_Count ? page->Count() : keys.m_Count;
			return static_cast<const u8*>(keys.m_Data);
		}
	}

	// Times the build and files the result in the calling thread's report when the medium has
	// statistics; without a medium the build still runs.
	bool	CParticleSpatialStorage_MainMemory::ComputeProximityDatabase()
	{
		CMediumTimingStats	*stats = m_Medium != nullptr ? m_Medium->TimingStats() : nullptr;
		SEvolveStatsReport	*report = stats != nullptr ? stats->ThreadLocalStatsForWriting() : nullptr;
		CMediumStatsTimer	timer;
		bool	ok = true;
		{
			QW_PROFILE_SCOPE("ComputeProximityDatabase");
			ok = _BuildProximityDatabase();
		}
		timer.Stop(report, kProximityStatsEntry, 0.0f);
		return ok;
	}

	// Returns true when there is nothing to index. False means that some insertion failed, yet the
	// database still holds what did fit.
	bool	CParticleSpatialStorage_MainMemory::_BuildProximityDatabase()
	{
		if (m_ProximityDatabase == nullptr || m_BackStorage == nullptr)
			return true;
		SProximityDatabase	&db = *m_ProximityDatabase;
		// Old entries go before the cell size changes, and the size must be set before the first
		// insertion.
		db.Clear();
		_CellSizeFromMedium();

		CParticleStream_MainMemory	&stream = BackStream();
		// Leaves the database empty, not stale, when the stream has no particles.
		if (stream.ParticleCount() == 0)
			return true;
		const CStringId	keyName = SpatialKeyStreamName();
		// The pages stay locked for the whole walk. The loop has no early return, so the unlock
		// after it is reached even when an insertion fails.
		stream.LockPages();
		bool	ok = true;
		// The page number takes the upper 16 bits of an entry's base: page 3 starts at 196608.
		// Page 65536 would shift out to 0 and collide with the first page, so the walk stops
		// before it.
		for (u32 p = 0; p < stream.PageCount() && p < 65536; ++p)
		{
			u32			count = 0;
			const u8	*positions = PagePositions(stream.Pages()[p].Get(), keyName, count);
			// Slots never closed by an insertion keep their NaN; positions
			// without a cell stay out of the index. A particle that finds no
			// room is left out; the others go on.
			if (count != 0 && !db.InsertRun(positions, count, p << 16))
				ok = false;
		}
		stream.UnlockPages();
		return ok;
	}
}
