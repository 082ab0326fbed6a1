// The cell hash of a spatial layer's indexed particles.
#include "ps_storage_spatial.h"

#include "kr_mem.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kMinHashSize = 64;
		constexpr u32	kMinCellItems = 4;
	}

	SProximityDatabase::~SProximityDatabase()
	{
		for (u32 i = 0; i < m_EntryChunks.Count(); ++i)
			Mem::_RawFree(m_EntryChunks[i]);
		for (u32 i = 0; i < m_Cells.Count(); ++i)
			Mem::_RawFree(m_Cells[i].m_Items);
		Mem::_RawFree(m_Hash);
	}

	s32	SProximityDatabase::CellCoord(float cellUnits)
	{
		// NaN fails both tests.
		if (!(cellUnits >= -2147483648.0f && cellUnits < 2147483648.0f))
			return s32(0x80000000u);
		const s32	t = s32(cellUnits);
		return float(t) > cellUnits ? t - 1 : t;
	}

	const SProximityCell	*SProximityDatabase::FindCell(s32 x, s32 y, s32 z) const
	{
		if (m_HashSize == 0)
			return nullptr;
		const u32	mask = m_HashSize - 1;
		u32			slot = HashStart(x, y, z, m_HashSize);
		for (u32 k = 1; k <= m_HashSize; ++k)
		{
			const SProximityHashSlot	&s = m_Hash[slot];
			if (s.m_X == x && s.m_Y == y && s.m_Z == z)
				return s.m_CellIndex >= 0 ? &m_Cells[u32(s.m_CellIndex)] : nullptr;
			if (s.m_CellIndex < 0 && s.m_CellIndex != kSlotDeleted)
				return nullptr;
			slot = (slot + k) & mask;
		}
		return nullptr;
	}

	void	SProximityDatabase::Clear()
	{
		m_EntryCount = 0;
		if (m_Hash != nullptr)
			memset(m_Hash, 0xFF, sizeof(SProximityHashSlot) * m_HashSize);		// every field -1: empty
		for (u32 i = 0; i < m_Cells.Count(); ++i)
			m_Cells[i].m_Count = 0;
		m_CellCount = 0;
		for (u32 a = 0; a < 3; ++a)
		{
			m_BoundsMin[a] = kCellLimit;
			m_BoundsMax[a] = -kCellLimit;
		}
	}

	bool	SProximityDatabase::SetCellSize(float cellSize)
	{
		if (!(std::isfinite(cellSize) && cellSize > 0.0f))
			return false;
		m_CellSize = cellSize;
		m_InvCellSize = 1.0f / cellSize;
		return true;
	}

	bool	SProximityDatabase::_GrowHash()
	{
		const u64	size = m_HashSize == 0 ? kMinHashSize : u64(m_HashSize) * 2;
		if (size > 0x40000000u)
			return false;
		SProximityHashSlot	*hash = static_cast<SProximityHashSlot*>(Mem::_RawAlloc(size * sizeof(SProximityHashSlot), 16));
		if (hash == nullptr)
			return false;
		memset(hash, 0xFF, size * sizeof(SProximityHashSlot));
		const u32	mask = u32(size) - 1;
		// Every occupied slot moves; the entries of its cell follow it.
		for (u32 i = 0; i < m_HashSize; ++i)
		{
			const SProximityHashSlot	&old = m_Hash[i];
			if (old.m_CellIndex < 0)
				continue;
			u32	slot = HashStart(old.m_X, old.m_Y, old.m_Z, u32(size));
			for (u32 k = 1; hash[slot].m_CellIndex != kSlotEmpty; ++k)
				slot = (slot + k) & mask;
			hash[slot] = old;
			const SProximityCell	&cell = m_Cells[u32(old.m_CellIndex)];
			for (u32 it = 0; it < cell.m_Count; ++it)
			{
				const u32	e = u32(cell.m_Items[it].m_EntryIndex);
				m_EntryChunks[e / kEntriesPerChunk][e % kEntriesPerChunk].m_HashSlot = s32(slot);
			}
		}
		Mem::_RawFree(m_Hash);
		m_Hash = hash;
		m_HashSize = u32(size);
		return true;
	}

	s32	SProximityDatabase::_AllocEntry(s32 hashSlot, u32 particleId)
	{
		const u32	chunk = m_EntryCount / kEntriesPerChunk;
		if (chunk == m_EntryChunks.Count())
		{
			SProximityEntry	*fresh = static_cast<SProximityEntry*>(Mem::_RawAlloc(sizeof(SProximityEntry) * kEntriesPerChunk, 16));
			if (fresh == nullptr)
				return -1;
			if (m_EntryChunks.PushBack(fresh) == kInvalidIndex)
			{
				Mem::_RawFree(fresh);
				return -1;
			}
		}
		if (m_EntryCount >= 0x7FFFFFFFu)
			return -1;
		SProximityEntry	&entry = m_EntryChunks[chunk][m_EntryCount % kEntriesPerChunk];
		entry.m_HashSlot = hashSlot;
		entry.m_ParticleId = particleId;
		return s32(m_EntryCount++);
	}

	bool	SProximityDatabase::CellOf(float x, float y, float z, s32 outCell[3]) const
	{
		const float	units[3] = { x * m_InvCellSize, y * m_InvCellSize, z * m_InvCellSize };
		for (u32 a = 0; a < 3; ++a)
		{
			// NaN fails the test too.
			if (!(units[a] >= -kCellLimit && units[a] <= kCellLimit))
				return false;
			outCell[a] = CellCoord(units[a]);
		}
		return true;
	}

	bool	SProximityDatabase::Insert(float x, float y, float z, u32 particleId)
	{
		s32	key[3];
		if (!CellOf(x, y, z, key))
			return true;
		const s32	cx = key[0], cy = key[1], cz = key[2];
		// Half full at most, so that probes stay short and always end.
		if (u64(m_CellCount + 1) * 2 > m_HashSize && !_GrowHash())
			return false;
		const u32	mask = m_HashSize - 1;
		u32			slot = HashStart(cx, cy, cz, m_HashSize);
		for (u32 k = 1; ; ++k)
		{
			const SProximityHashSlot	&s = m_Hash[slot];
			if (s.m_CellIndex == kSlotEmpty || (s.m_CellIndex >= 0 && s.m_X == cx && s.m_Y == cy && s.m_Z == cz))
				break;
			slot = (slot + k) & mask;
		}
		SProximityHashSlot	&s = m_Hash[slot];
		const bool	fresh = s.m_CellIndex == kSlotEmpty;
		const u32	cellIndex = fresh ? m_CellCount : u32(s.m_CellIndex);
		if (fresh && cellIndex == m_Cells.Count() && m_Cells.PushBack(SProximityCell()) == kInvalidIndex)
			return false;
		SProximityCell	&cell = m_Cells[cellIndex];
		if (cell.m_Count == cell.m_Capacity)
		{
			const u32	capacity = cell.m_Capacity < kMinCellItems ? kMinCellItems : cell.m_Capacity * 2;
			void		*items = Mem::_RawRealloc(cell.m_Items, u64(capacity) * sizeof(SProximityItem), 16);
			if (items == nullptr)
				return false;
			cell.m_Items = static_cast<SProximityItem*>(items);
			cell.m_Capacity = capacity;
		}
		const s32	entry = _AllocEntry(s32(slot), particleId);
		if (entry < 0)
			return false;
		if (fresh)
		{
			s.m_X = cx;
			s.m_Y = cy;
			s.m_Z = cz;
			s.m_CellIndex = s32(cellIndex);
			++m_CellCount;
		}
		cell.m_Items[cell.m_Count++] = SProximityItem{ x, y, z, entry };
		const float	p[3] = { x, y, z };
		for (u32 a = 0; a < 3; ++a)
		{
			const float	lo = (p[a] - m_CellSize) * m_InvCellSize;
			const float	hi = (p[a] + m_CellSize) * m_InvCellSize;
			if (lo < m_BoundsMin[a])
				m_BoundsMin[a] = lo;
			if (hi > m_BoundsMax[a])
				m_BoundsMax[a] = hi;
		}
		return true;
	}
}
