/*
 * Stores one copy of each distinct value range in fixed-size pages. FindOrAdd returns the stored
 * match or appends a copy; pages are not moved, so returned pointers stay good until Clear or
 * destruction.
 */
#include "cp_value_range_pool.h"

#include "kr_mem.h"

namespace Flarewisp
{
	CCompilerValueRangePool::~CCompilerValueRangePool()
	{
		Clear();
	}

	void	CCompilerValueRangePool::Clear()
	{
		for (SValueRange *page : m_Pages)
			Mem::_RawFree(page);
		m_Pages.Clean();
		m_Count = 0;
	}

	const SValueRange	*CCompilerValueRangePool::Find(const SValueRange &range) const
	{
		for (u32 i = 0; i < m_Count; ++i)
		{
			const SValueRange	&r = m_Pages[i / kPageSize][i % kPageSize];
			// Equality is by raw bytes, padding included.
			if (__builtin_memcmp(&r, &range, sizeof(SValueRange)) == 0)
				return &r;
		}
		return nullptr;
	}

	const SValueRange	*CCompilerValueRangePool::FindOrAdd(const SValueRange &range)
	{
		if (const SValueRange *found = Find(range))
			return found;
		// True for an empty pool as well (0 == 0), so the first page is allocated here.
		if (m_Count == m_Pages.Count() * kPageSize)
		{
			SValueRange	*page = static_cast<SValueRange*>(Mem::_RawAlloc(sizeof(SValueRange) * kPageSize, alignof(SValueRange)));
			if (page == nullptr)
				return nullptr;
			if (m_Pages.PushBack(page) == kInvalidIndex)
			{
				Mem::_RawFree(page);
				return nullptr;
			}
		}
		SValueRange	*slot = &m_Pages[m_Count / kPageSize][m_Count % kPageSize];
		__builtin_memcpy(slot, &range, sizeof(SValueRange));
		++m_Count;
		return slot;
	}
}
