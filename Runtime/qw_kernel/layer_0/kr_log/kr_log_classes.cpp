#include "kr_log_classes.h"
#include "kr_mem.h"
#include "kr_string.h"

#include <cstring>

namespace Flarewisp
{
	static_assert(sizeof(CString) == sizeof(void*), "a class slot is one string pointer; zeroed bytes are an empty string");

	bool	CLogClassTable::_IsFree(u32 index) const
	{
		return m_Slots[index].Empty();
	}

	u32		CLogClassTable::_FindFreeSlot()
	{
		const u32	slotCount = SlotCount();
		for (u32 i = m_FirstFree; i < slotCount; ++i)
		{
			if (_IsFree(i))
			{
				// The hint moves to the next free slot after the old hint: i itself is
				// about to be taken (unless the name is empty, then a later scan sees it
				// again since only slots below the hint are assumed taken).
				u32	next = i + 1;
				while (next < slotCount && !_IsFree(next))
					++next;
				m_FirstFree = next;
				return i;
			}
		}

		// Full: grow from c to c + (c + 1) / 2 + 9 slots.
		const u32	newCount = slotCount + (slotCount + 1) / 2 + 9;
		void		*storage = Mem::_RawRealloc(m_Slots, u64(newCount) * sizeof(CString));
		if (storage == nullptr)
		{
			m_FirstFree = slotCount;
			return kInvalidIndex;
		}
		memset(static_cast<u8*>(storage) + u64(slotCount) * sizeof(CString), 0, u64(newCount - slotCount) * sizeof(CString));
		m_Slots = static_cast<CString*>(storage);
		m_StorageSize = newCount * u32(sizeof(CString));
		m_FirstFree = slotCount + 1;
		return slotCount;
	}

	u32		CLogClassTable::Register(const char *name)
	{
		const u32	index = _FindFreeSlot();
		if (index == kInvalidIndex)
			return kInvalidIndex;
		if (name != nullptr && name[0] != '\0')
			m_Slots[index] = CString(name);
		else if (index < m_FirstFree)
			m_FirstFree = index;	// the slot stays free: keep it reachable by the next scan
		++m_Count;
		return index;
	}

	bool	CLogClassTable::Unregister(u32 index)
	{
		if (index == kInvalidIndex || index >= SlotCount())
			return false;
		m_Slots[index] = CString();
		if (m_Count > 0)
			--m_Count;
		if (index < m_FirstFree)
			m_FirstFree = index;
		return true;
	}

	const char	*CLogClassTable::Name(u32 index) const
	{
		if (index >= SlotCount())
			return nullptr;
		return m_Slots[index].Data();
	}

	void	CLogClassTable::Clear()
	{
		const u32	slotCount = SlotCount();
		for (u32 i = 0; i < slotCount; ++i)
			m_Slots[i].~CString();
		Mem::_RawFree(m_Slots);
		m_Slots = nullptr;
		m_StorageSize = 0;
		m_Count = 0;
		m_FirstFree = 0;
	}
}
