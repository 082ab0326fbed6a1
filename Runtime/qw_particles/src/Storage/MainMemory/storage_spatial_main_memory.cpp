// The main-memory storage of a spatial layer: its two sides and the
// rebuild of its proximity database.
#include "ps_storage_spatial.h"

#include "kr_mem.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kFloat3TypeId = 33;
	}

	bool	CParticleSpatialStorage::IsMainMemory() const
	{
		return m_Manager != nullptr && m_Manager->StorageClass() == CParticleSpatialStorage_MainMemory::StaticStorageClass();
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

	TRefPtr<CParticleSpatialStorage_MainMemory>	CParticleSpatialStorage_MainMemory::Create(TMemoryView<const SStreamDef> payloads, u32 pageCapacity)
	{
		PParticleSpatialStorageManager	manager = Mem::New<CParticleSpatialStorageManager>(StaticStorageClass());
		if (manager == nullptr)
			return nullptr;
		TRefPtr<CParticleSpatialStorage_MainMemory>	storage = Mem::New<CParticleSpatialStorage_MainMemory>(manager);
		if (storage == nullptr || !storage->_Setup(payloads, pageCapacity))
			return nullptr;
		return storage;
	}

	CParticleSpatialStorage_MainMemory::~CParticleSpatialStorage_MainMemory()
	{
		Mem::Delete(m_Database);
	}

	bool	CParticleSpatialStorage_MainMemory::_Setup(TMemoryView<const SStreamDef> payloads, u32 pageCapacity)
	{
		if (!m_Streams.Reserve(payloads.Count() + 1))
			return false;
		SStreamDef	key;
		key.m_NameId = SpatialKeyStreamName();
		key.m_Type = kFloat3TypeId;
		key.m_ElementSize = 12;
		m_Streams.PushBack(key);
		for (u32 i = 0; i < payloads.Count(); ++i)
			m_Streams.PushBack(payloads[i]);

		TArray<u32>			sizes;
		TArray<CStringId>	names;
		if (!sizes.Reserve(m_Streams.Count()) || !names.Reserve(m_Streams.Count()))
			return false;
		for (u32 i = 0; i < m_Streams.Count(); ++i)
		{
			sizes.PushBack(m_Streams[i].m_ElementSize);
			names.PushBack(m_Streams[i].m_NameId);
		}
		for (u32 side = 0; side < 2; ++side)
		{
			m_Sides[side] = Mem::New<CParticleStorage_MainMemory>();
			if (m_Sides[side] == nullptr || !m_Sides[side]->MainStream()->SetPageLayout(sizes.View(), names.View(), pageCapacity))
				return false;
		}
		return true;
	}

	u32	CParticleSpatialStorage_MainMemory::StreamIdFromName(CStringId nameId) const
	{
		if (nameId == CStringId())
			return kInvalidIndex;
		for (u32 i = 0; i < m_Streams.Count(); ++i)
		{
			if (m_Streams[i].m_NameId == nameId)
				return i;
		}
		return kInvalidIndex;
	}

	bool	CParticleSpatialStorage_MainMemory::SetCellSize(float cellSize)
	{
		if (!(std::isfinite(cellSize) && cellSize > 0.0f))
			return false;
		m_CellSize = cellSize;
		return true;
	}

	bool	CParticleSpatialStorage_MainMemory::ComputeProximityDatabase()
	{
		if (m_Database == nullptr)
		{
			m_Database = Mem::New<SProximityDatabase>();
			if (m_Database == nullptr)
				return false;
		}
		SProximityDatabase	&db = *m_Database;
		db.Clear();
		db.SetCellSize(m_CellSize);

		CParticleStream_MainMemory	&stream = InsertionStorage();
		stream.LockPages();
		bool	ok = true;
		for (u32 p = 0; p < stream.PageCount() && p < 65536; ++p)
		{
			const CParticlePage	*page = stream.Pages()[p].Get();
			const u32	count = page->Count();
			const SParticleStreamField	keys = page->StreamField(0);
			if (keys.m_Data == nullptr || keys.m_Stride < 12)
				continue;
			const u8	*base = static_cast<const u8*>(keys.m_Data);
			for (u32 i = 0; i < count && i < keys.m_Count; ++i)
			{
				float	xyz[3];
				memcpy(xyz, base + u64(keys.m_Stride) * i, sizeof(xyz));
				// Slots never closed by an insertion keep their NaN; positions
				// without a cell stay out of the index.
				s32	cell[3];
				if (!db.CellOf(xyz[0], xyz[1], xyz[2], cell))
					continue;
				// A particle that finds no room is left out; the others go on.
				if (!db.Insert(xyz[0], xyz[1], xyz[2], (p << 16) | i))
					ok = false;
			}
		}
		stream.UnlockPages();
		return ok;
	}

	void	CParticleSpatialStorage_MainMemory::SwapSides()
	{
		m_ReadSide ^= 1;
		InsertionStorage().Clear();
	}
}
