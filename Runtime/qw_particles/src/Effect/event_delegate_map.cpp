/*
 * Keeps the callbacks listening to an effect's broadcasts: one slot for each broadcast slot of a
 * connection map, and a catch-all slot beside them. Create copies the names in the same order, so
 * a broadcast index means the same in both maps, and broadcasts added to the connection map later
 * get no slot here. Register and Unregister choose a callback list by index, and Dispatch runs the
 * broadcast's own list, then the catch-all's.
 */
#include "ps_event_delegate_map.h"
#include "ps_event_connection_map.h"

#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	TRefPtr<CEventDelegateMap>	CEventDelegateMap::Create(const CEventConnectionMap *connectionMap)
	{
		if (connectionMap == nullptr)
			return nullptr;
		TRefPtr<CEventDelegateMap>	map = Mem::New<CEventDelegateMap>();
		if (map == nullptr)
			return nullptr;
		const u32	count = connectionMap->m_BroadSlots.Count();
		if (count != 0)
		{
			void	*mem = Mem::_RawAlloc(u64(count) * sizeof(SSlot), alignof(SSlot) < 8 ? 8 : u32(alignof(SSlot)));
			if (mem == nullptr)
				return nullptr;
			map->m_Slots = static_cast<SSlot*>(mem);
			for (u32 i = 0; i < count; ++i)
			{
				SSlot	*slot = new (&map->m_Slots[i]) SSlot();
				slot->m_NameId = connectionMap->m_BroadSlots[i].m_Name;
			}
			// Set once all slots are constructed, as the destructor destroys exactly this many.
			map->m_SlotCount = count;
		}
		map->m_ConnectionMap = connectionMap;
		return map;
	}

	CEventDelegateMap::~CEventDelegateMap()
	{
		for (u32 i = 0; i < m_SlotCount; ++i)
			m_Slots[i].~SSlot();
		if (m_Slots != nullptr)
			Mem::_RawFree(m_Slots);
		m_Slots = nullptr;
		m_SlotCount = 0;
		m_ConnectionMap = nullptr;
	}

	CEventDelegateMap::SSlot	*CEventDelegateMap::Slot(u32 broadcastIndex)
	{
		// The invalid index stands for the catch-all slot here, unlike in Dispatch and Heard,
		// which reject it as out of range.
		if (broadcastIndex == CGuid::INVALID)
			return &m_CatchAll;
		return broadcastIndex < m_SlotCount ? &m_Slots[broadcastIndex] : nullptr;
	}

	const CEventDelegateMap::SSlot	*CEventDelegateMap::Slot(u32 broadcastIndex) const
	{
		return const_cast<CEventDelegateMap*>(this)->Slot(broadcastIndex);
	}

	u32		CEventDelegateMap::FindSlot(CStringId name) const
	{
		if (name == CStringId())
			return kInvalidIndex;
		for (u32 i = 0; i < m_SlotCount; ++i)
		{
			if (m_Slots[i].m_NameId == name)
				return i;
		}
		return kInvalidIndex;
	}

	bool	CEventDelegateMap::Register(const SEventCallback &callback, u32 broadcastIndex)
	{
		SSlot	*slot = Slot(broadcastIndex);
		// The index is checked before the callback, so a bad index fails even for an empty
		// callback, while an empty callback with a good index succeeds and adds nothing.
		if (slot == nullptr)
			return false;
		// Nothing to call: an empty callback, or one without a function,
		// which a broadcast could not run.
		if (callback.m_Call == nullptr)
			return true;
		return slot->m_Callbacks.Add(callback);
	}

	void	CEventDelegateMap::Unregister(const SEventCallback &callback, u32 broadcastIndex)
	{
		SSlot	*slot = Slot(broadcastIndex);
		if (slot != nullptr)
			slot->m_Callbacks.RemoveKeepOrder(callback);
	}

	void	CEventDelegateMap::Dispatch(u32 broadcastSlot, SEventBroadcast &args) const
	{
		if (broadcastSlot >= m_SlotCount)
			return;
		const SSlot	&slot = m_Slots[broadcastSlot];
		// Written before any callback runs, so that a catch-all listener can tell which broadcast
		// it received.
		args.m_EventName = slot.m_NameId;
		if (!slot.m_Callbacks.Empty())
			slot.m_Callbacks.Broadcast(args);
		if (!m_CatchAll.m_Callbacks.Empty())
			m_CatchAll.m_Callbacks.Broadcast(args);
	}

	bool	CEventDelegateMap::Heard(u32 broadcastSlot) const
	{
		// True exactly when Dispatch would reach a non-empty callback list for this slot.
		return broadcastSlot < m_SlotCount && (!m_Slots[broadcastSlot].m_Callbacks.Empty() || !m_CatchAll.m_Callbacks.Empty());
	}
}
