// The cell hash of a spatial layer's indexed particles.
#include "ps_storage_spatial.h"

#include "kr_mem.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kMinCellItems = 4;

		void	EmptyBuckets(SProximityHashSlot *buckets, u32 count)
		{
			for (u32 i = 0; i < count; ++i)
				buckets[i] = SProximityHashSlot{ 0, 0, 0, SProximityDatabase::kSlotEmpty };
		}
	}

	SProximityDatabase::~SProximityDatabase()
	{
		for (u32 i = 0; i < m_PageCount; ++i)
			Mem::_RawFree(m_Pages[i]);
		Mem::_RawFree(m_Pages);
		Mem::_RawFree(m_PrevPages);
		for (u32 i = 0; i < m_CellLists.Count(); ++i)
			Mem::_RawFree(m_CellLists[i].m_Items);
		Mem::_RawFree(m_Cells);
	}

	const SProximityCell	*SProximityDatabase::FindCell(s32 x, s32 y, s32 z) const
	{
		const s32	bucket = _FindBucket(x, y, z);
		return bucket >= 0 ? &m_CellLists[u32(m_Cells[bucket].m_CellIndex)] : nullptr;
	}

	void	SProximityDatabase::Clear()
	{
		if (m_LiveEntryCount != 0)
		{
			// Freed in entry order: the next build takes the highest first.
			for (u32 page = 0; page < m_PageCount; ++page)
			{
				for (u32 slot = 0; slot < kEntriesPerPage; ++slot)
				{
					SProximityEntry	&e = m_Pages[page][slot];
					if (e.m_HashSlot == kNoBucket)
						continue;
					e.m_HashSlot = kNoBucket;
					// The stack holds every entry's index once at most: it had room.
					m_FreeEntries.PushBack(page * kEntriesPerPage + slot);
				}
			}
			m_LiveEntryCount = 0;
		}
		if (m_UsedBuckets != 0)
		{
			EmptyBuckets(m_Cells, m_BucketCount);
			m_UsedBuckets = 0;
		}
		for (u32 a = 0; a < 3; ++a)
		{
			m_BoundsMin[a] = kCellLimit;
			m_BoundsMax[a] = -kCellLimit;
		}
		for (u32 i = 0; i < m_CellListsInUse; ++i)
			m_CellLists[i].m_Count = 0;
		m_CellListsInUse = 0;
	}

	bool	SProximityDatabase::SetCellSize(float cellSize)
	{
		if (!(std::isfinite(cellSize) && cellSize > 0.0f))
			return false;
		m_CellSize = cellSize;
		m_InvCellSize = 1.0f / cellSize;
		return true;
	}

	bool	SProximityDatabase::_AllocatePage()
	{
		if (m_PageCount >= (0x7FFFFFFFu / kEntriesPerPage) - 1)
			return false;
		if (m_FreeEntries.Capacity() < u64(m_FreeEntries.Count()) + kEntriesPerPage && !m_FreeEntries.Reserve(u64(m_PageCount + 1) * kEntriesPerPage))
			return false;
		SProximityEntry	*page = static_cast<SProximityEntry*>(Mem::_RawAlloc(sizeof(SProximityEntry) * kEntriesPerPage, 16));
		if (page == nullptr)
			return false;
		if (m_PageCount == m_PageCapacity)
		{
			// Readers may hold the current table until the next growth.
			const u32		capacity = m_PageCapacity + kPageTableStep;
			SProximityEntry	**table = static_cast<SProximityEntry**>(Mem::_RawAlloc(sizeof(SProximityEntry*) * capacity, 16));
			if (table == nullptr)
			{
				Mem::_RawFree(page);
				return false;
			}
			for (u32 i = 0; i < m_PageCount; ++i)
				table[i] = m_Pages[i];
			Mem::_RawFree(m_PrevPages);
			m_PrevPages = m_Pages;
			m_Pages = table;
			m_PageCapacity = capacity;
		}
		for (u32 i = 0; i < kEntriesPerPage; ++i)
			page[i] = SProximityEntry{ kNoBucket, 0 };
		const u32	first = m_PageCount * kEntriesPerPage;
		m_Pages[m_PageCount++] = page;
		// Slot 1 is popped first, then 2 and on; slot 0 is the caller's.
		for (u32 i = kEntriesPerPage - 1; i >= 1; --i)
			m_FreeEntries.PushBack(first + i);
		m_FreeEntries.PushBack(first);
		return true;
	}

	s32	SProximityDatabase::_TakeEntry()
	{
		if (m_FreeEntries.Empty() && !_AllocatePage())
			return -1;
		const u32	index = m_FreeEntries[m_FreeEntries.Count() - 1];
		m_FreeEntries.PopBack();
		return s32(index);
	}

	bool	SProximityDatabase::_GrowMap()
	{
		u64	count = u64(m_BucketCount) * 4;
		if (count < kMinBuckets)
			count = kMinBuckets;
		if (count > 0x40000000u)
			return false;
		SProximityHashSlot	*buckets = static_cast<SProximityHashSlot*>(Mem::_RawAlloc(count * sizeof(SProximityHashSlot), 16));
		if (buckets == nullptr)
			return false;
		EmptyBuckets(buckets, u32(count));
		const u32	mask = u32(count) - 1;
		u32			used = 0;
		// Every occupied bucket moves; the entries of its cell follow it.
		for (u32 i = 0; i < m_BucketCount; ++i)
		{
			const SProximityHashSlot	&old = m_Cells[i];
			if (old.m_CellIndex < 0)
				continue;
			u32	slot = HashStart(old.m_X, old.m_Y, old.m_Z, u32(count));
			for (u32 k = 1; buckets[slot].m_CellIndex >= 0; ++k)
				slot = (slot + k) & mask;
			buckets[slot] = old;
			++used;
			const SProximityCell	&cell = m_CellLists[u32(old.m_CellIndex)];
			for (u32 it = 0; it < cell.m_Count; ++it)
				_Entry(u32(cell.m_Items[it].m_EntryIndex)).m_HashSlot = s32(slot);
		}
		Mem::_RawFree(m_Cells);
		m_Cells = buckets;
		m_BucketCount = u32(count);
		m_UsedBuckets = used;
		return true;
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

	s32	SProximityDatabase::_FindBucket(s32 x, s32 y, s32 z) const
	{
		if (m_BucketCount == 0)
			return -1;
		const u32	mask = m_BucketCount - 1;
		u32			slot = HashStart(x, y, z, m_BucketCount);
		for (u32 k = 1; k <= m_BucketCount; ++k)
		{
			const SProximityHashSlot	&s = m_Cells[slot];
			// An empty bucket holds (0, 0, 0) too: its value says it is empty.
			if (s.m_X == x && s.m_Y == y && s.m_Z == z)
				return s.m_CellIndex >= 0 ? s32(slot) : -1;
			if (s.m_CellIndex == kSlotEmpty)
				return -1;
			slot = (slot + k) & mask;
		}
		return -1;
	}

	bool	SProximityDatabase::Insert(float x, float y, float z, u32 particleId)
	{
		s32	key[3];
		if (!CellOf(x, y, z, key))
			return true;
		return _InsertInCell(x, y, z, key, particleId, _FindBucket(key[0], key[1], key[2]));
	}

	bool	SProximityDatabase::_InsertInCell(float x, float y, float z, const s32 key[3], u32 particleId, s32 bucket)
	{
		const s32	cx = key[0], cy = key[1], cz = key[2];
		const s32	entry = _TakeEntry();
		if (entry < 0)
			return false;
		SProximityEntry	&e = _Entry(u32(entry));
		e = SProximityEntry{ kNoBucket, particleId };
		++m_LiveEntryCount;

		// The cell's bucket, made when the cell is new.
		if (bucket < 0)
		{
			if (m_CellListsInUse == m_CellLists.Count() && m_CellLists.PushBack(SProximityCell()) == kInvalidIndex)
				return false;
			if (u64(m_UsedBuckets) * 4 >= m_BucketCount && !_GrowMap())
				return false;
			const u32	mask = m_BucketCount - 1;
			u32			slot = HashStart(cx, cy, cz, m_BucketCount);
			for (u32 k = 1; m_Cells[slot].m_CellIndex >= 0; ++k)
				slot = (slot + k) & mask;
			m_Cells[slot] = SProximityHashSlot{ cx, cy, cz, s32(m_CellListsInUse++) };
			++m_UsedBuckets;
			bucket = s32(slot);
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
		}
		SProximityCell	&cell = m_CellLists[u32(m_Cells[bucket].m_CellIndex)];
		if (cell.m_Count == cell.m_Capacity)
		{
			const u32	capacity = cell.m_Capacity < kMinCellItems ? kMinCellItems : cell.m_Capacity * 2;
			void		*items = Mem::_RawRealloc(cell.m_Items, u64(capacity) * sizeof(SProximityItem), 16);
			if (items == nullptr)
				return false;		// the entry stays out: bucket -1, neither live nor free
			cell.m_Items = static_cast<SProximityItem*>(items);
			cell.m_Capacity = capacity;
		}
		e.m_HashSlot = bucket;
		cell.m_Items[cell.m_Count++] = SProximityItem{ x, y, z, entry };
		return true;
	}

	bool	SProximityDatabase::InsertRun(const u8 *positions, u32 count, u32 firstParticleId)
	{
		// Positions come in any order, so each one's bucket, cell record and
		// item slot are three dependent cache misses: a block looks them up
		// in stages, prefetching the next level for all its particles, so the
		// misses of a block overlap; the inserts then find them in cache.
		constexpr u32	kBlock = 32;
		bool	ok = true;
		for (u32 base = 0; base < count; base += kBlock)
		{
			const u32	n = count - base < kBlock ? count - base : kBlock;
			float	p[kBlock][3];
			s32		key[kBlock][3];
			bool	has[kBlock];
			memcpy(p, positions + u64(base) * 12, u64(n) * 12);
			for (u32 j = 0; j < n; ++j)
			{
				has[j] = CellOf(p[j][0], p[j][1], p[j][2], key[j]);
				if (has[j] && m_BucketCount != 0)
					__builtin_prefetch(&m_Cells[HashStart(key[j][0], key[j][1], key[j][2], m_BucketCount)]);
			}
			const SProximityCell	*cells[kBlock];
			s32		buckets[kBlock];
			const u32	bucketCount = m_BucketCount;
			for (u32 j = 0; j < n; ++j)
			{
				buckets[j] = has[j] ? _FindBucket(key[j][0], key[j][1], key[j][2]) : -1;
				cells[j] = buckets[j] >= 0 ? &m_CellLists[u32(m_Cells[buckets[j]].m_CellIndex)] : nullptr;
				if (cells[j] != nullptr)
					__builtin_prefetch(cells[j]);
			}
			for (u32 j = 0; j < n; ++j)
			{
				if (cells[j] != nullptr && cells[j]->m_Count < cells[j]->m_Capacity)
					__builtin_prefetch(&cells[j]->m_Items[cells[j]->m_Count], 1);
			}
			for (u32 j = 0; j < n; ++j)
			{
				if (!has[j])
					continue;
				// A bucket found above holds while the map has not grown; a cell
				// not found may have been made by an earlier particle of the block.
				const s32	bucket = buckets[j] >= 0 && m_BucketCount == bucketCount ? buckets[j] : _FindBucket(key[j][0], key[j][1], key[j][2]);
				if (!_InsertInCell(p[j][0], p[j][1], p[j][2], key[j], firstParticleId + base + j, bucket))
					ok = false;
			}
		}
		return ok;
	}
}
