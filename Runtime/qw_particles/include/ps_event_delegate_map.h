// CEventDelegateMap: the host's callbacks for the broadcasts of one effect.
//
// One slot per broadcast of the effect's connection map (same order, same
// names) and a catch-all slot (name 0) for callbacks that want every
// broadcast. The effect creates the map on the first registration
// (RegisterEventCallback) and its broadcast dispatch (BroadcastEvent) runs
// the slot's callbacks, then the catch-all ones. A broadcast index is a slot
// index; CGuid::INVALID selects the catch-all slot and any other index at
// or past the slot count selects nothing (registration fails, dispatch
// calls nobody).
//
// Registration appends (an empty callback is not stored, but succeeds);
// removal takes out the last equal registration, so a callback registered
// twice needs two removals. Each slot's list has its own spin lock and
// callbacks run without it, on the worker that raised the broadcast.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string_id.h"
#include "kr_callback_chain.h"

namespace Flarewisp
{
	class CEventConnectionMap;

	// What a broadcast hands to the host: the updater's values, passed
	// through, with the broadcast's name in place of its slot.
	struct SEventBroadcast
	{
		const void	*m_Reference = nullptr;
		const void	*m_Object = nullptr;
		u32			m_EventPosition = kInvalidIndex;	// of the raising event in its layer
		CStringId	m_EventName;
		u32			m_Count = 0;
		const void	*m_Data[4] = {};
	};

	typedef TCallbackChain<const SEventBroadcast&>	CEventCallbacks;
	typedef CEventCallbacks::SCallback				SEventCallback;

	class CEventDelegateMap : public CRefCountedObject
	{
	public:
		struct SSlot
		{
			CStringId		m_NameId;
			CEventCallbacks	m_Callbacks;
		};

		// A map with one empty slot per broadcast of `connectionMap`, which it
		// keeps a reference to; null without a map or when out of memory.
		static TRefPtr<CEventDelegateMap>	Create(const CEventConnectionMap *connectionMap);

		CEventDelegateMap() = default;
		~CEventDelegateMap() override;

		u32				SlotCount() const { return m_SlotCount; }
		// The slot of a broadcast index (CGuid::INVALID: the catch-all); null
		// past the slots.
		SSlot			*Slot(u32 broadcastIndex);
		const SSlot		*Slot(u32 broadcastIndex) const;
		SSlot			&CatchAll() { return m_CatchAll; }
		// The first slot of that name, or kInvalidIndex (also for name 0).
		u32				FindSlot(CStringId name) const;
		const CEventConnectionMap	*ConnectionMap() const { return m_ConnectionMap.Get(); }

		// False when the index selects no slot or the list cannot grow.
		bool	Register(const SEventCallback &callback, u32 broadcastIndex);
		void	Unregister(const SEventCallback &callback, u32 broadcastIndex);

		// Runs the slot's callbacks, then the catch-all ones, with the slot's
		// name in `args`; nothing for a slot at or past the count.
		void	Dispatch(u32 broadcastSlot, SEventBroadcast &args) const;
		// Whether a dispatch of the slot would call anyone now (one relaxed
		// read a list): a hint, as a callback may come or go right after.
		bool	Heard(u32 broadcastSlot) const;

	private:
		TRefPtr<const CEventConnectionMap>	m_ConnectionMap;
		SSlot								*m_Slots = nullptr;		// object allocation of m_SlotCount slots
		u32									m_SlotCount = 0;
		SSlot								m_CatchAll;
	};

	typedef TRefPtr<CEventDelegateMap>	PEventDelegateMap;
}
