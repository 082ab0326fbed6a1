#include "ps_event_connection_map.h"
#include "ps_descriptor.h"

#include "kr_mem.h"

namespace Flarewisp
{
	CEventConnectionMap::SLayerSlot::SLayerSlot() = default;
	CEventConnectionMap::SLayerSlot::~SLayerSlot() = default;
	CEventConnectionMap::SLayerSlot::SLayerSlot(SLayerSlot &&other) = default;
	CEventConnectionMap::SLayerSlot	&CEventConnectionMap::SLayerSlot::operator=(SLayerSlot &&other) = default;

	CEventConnectionMap::CEventSlotList::~CEventSlotList()
	{
		Clear();
		for (u32 c = 0; c < kMaxChunks && m_Chunks[c] != nullptr; ++c)
		{
			Mem::_RawFree(m_Chunks[c]);
			m_Chunks[c] = nullptr;
		}
	}

	u32		CEventConnectionMap::CEventSlotList::Append(CStringId name, u32 parentLayerSlot)
	{
		const u32	index = m_Count;
		if (index >= kMaxCount)
			return kInvalidIndex;
		const u32	chunk = index >> kChunkShift;
		if (m_Chunks[chunk] == nullptr)
		{
			void	*mem = Mem::_RawAlloc(u64(sizeof(SEventSlot)) * kChunkSize, alignof(SEventSlot) < 8 ? 8 : u32(alignof(SEventSlot)));
			if (mem == nullptr)
				return kInvalidIndex;
			m_Chunks[chunk] = static_cast<SEventSlot*>(mem);
		}
		SEventSlot	*slot = new (&m_Chunks[chunk][index & (kChunkSize - 1)]) SEventSlot();
		slot->m_Name = name;
		slot->m_ParentLayerSlot = parentLayerSlot;
		// Readers on other threads see the slot complete once they see the count.
		__atomic_store_n(&m_Count, index + 1, __ATOMIC_RELEASE);
		return index;
	}

	bool	CEventConnectionMap::CEventSlotList::Remove(u32 index)
	{
		const u32	count = m_Count;
		if (index >= count)
			return false;
		for (u32 i = index; i + 1 < count; ++i)
		{
			SEventSlot	&dst = (*this)[i];
			SEventSlot	&src = (*this)[i + 1];
			dst.m_Name = src.m_Name;
			dst.m_ParentLayerSlot = src.m_ParentLayerSlot;
			dst.m_LayerTargets = static_cast<TArray<u32>&&>(src.m_LayerTargets);
			dst.m_BroadTargets = static_cast<TArray<u32>&&>(src.m_BroadTargets);
		}
		(*this)[count - 1].~SEventSlot();
		__atomic_store_n(&m_Count, count - 1, __ATOMIC_RELEASE);
		return true;
	}

	void	CEventConnectionMap::CEventSlotList::Clear()
	{
		const u32	count = m_Count;
		for (u32 i = 0; i < count; ++i)
			(*this)[i].~SEventSlot();
		__atomic_store_n(&m_Count, 0u, __ATOMIC_RELEASE);
	}

	CEventConnectionMap::~CEventConnectionMap() = default;

	u32		CEventConnectionMap::AddEventSlot(CStringId name, u32 parentLayerSlot)
	{
		return m_EventSlots.Append(name, parentLayerSlot);
	}

	u32		CEventConnectionMap::FindBroadSlot(CStringId name) const
	{
		for (u32 i = 0; i < m_BroadSlots.Count(); ++i)
		{
			if (m_BroadSlots[i].m_Name == name)
				return i;
		}
		return kInvalidIndex;
	}

	u32		CEventConnectionMap::FindOrAddBroadSlot(CStringId name)
	{
		const u32	found = FindBroadSlot(name);
		if (found != kInvalidIndex)
			return found;
		const u32	index = m_BroadSlots.PushBack(SBroadSlot());
		if (index != kInvalidIndex)
			m_BroadSlots[index].m_Name = name;
		return index;
	}

	u32		CEventConnectionMap::AddLayerSlot()
	{
		return m_LayerSlots.PushBack(SLayerSlot());
	}

	bool	CEventConnectionMap::EraseLayerSlot(u32 index)
	{
		return m_LayerSlots.Remove(index);
	}
}
