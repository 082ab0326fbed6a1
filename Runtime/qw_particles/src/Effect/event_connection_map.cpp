/*
 * Links layers, events and broadcasts through indices into parallel slot arrays: a layer slot
 * lists its own event slots and the parent event slots that target it, and an event slot lists its
 * layer and broadcast targets. Event slots sit in chunks that do not move as more are added, and
 * their count is published after the slot is complete. Since a descriptor's events can change
 * place, names decide which slot belongs to which event, both when lists are realigned and when a
 * parent reference is resolved. m_TargetsLock guards the target lists while DisconnectLayer edits
 * them and EventHasTargets reads them.
 */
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
		// The slots are destroyed while their memory still exists. Chunks are filled in order, so
		// the first null one ends the list.
		Clear();
		for (u32 c = 0; c < kMaxChunks && m_Chunks[c] != nullptr; ++c)
		{
			Mem::_RawFree(m_Chunks[c]);
			m_Chunks[c] = nullptr;
		}
	}

	// Returns the new slot's index, or kInvalidIndex when the list is full or memory runs out,
	// with the count unchanged. Two appends at once would take the same index, so writers must not
	// overlap.
	u32		CEventConnectionMap::CEventSlotList::Append(CStringId name, u32 parentLayerSlot)
	{
		const u32	index = m_Count;
		if (index >= kMaxCount)
			return kInvalidIndex;
		// The high bits choose the chunk and the low bits the place in it: with a shift of 4,
		// index 35 would be place 3 of chunk 2.
		const u32	chunk = index >> kChunkShift;
		// The chunk may be there already, since Remove and Clear lower the count but keep the
		// memory.
		if (m_Chunks[chunk] == nullptr)
		{
			void	*mem = Mem::_RawAlloc(u64(sizeof(SEventSlot)) * kChunkSize, alignof(SEventSlot) < 8 ? 8 : u32(alignof(SEventSlot)));
			if (mem == nullptr)
				return kInvalidIndex;
			m_Chunks[chunk] = static_cast<SEventSlot*>(mem);
		}
		// The chunk is raw memory, so the slot has to be constructed in place before its members
		// are assigned.
		SEventSlot	*slot = new (&m_Chunks[chunk][index & (kChunkSize - 1)]) SEventSlot();
		slot->m_Name = name;
		slot->m_ParentLayerSlot = parentLayerSlot;
		// Readers on other threads see the slot complete once they see the count.
		__atomic_store_n(&m_Count, index + 1, __ATOMIC_RELEASE);
		return index;
	}

	// Closes the gap by moving each later slot down one place, so indices above the removed one
	// change meaning: after removing 1 of four slots, the former 3 is 2. Indices stored in layer
	// slots are not adjusted here.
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
		// The former last slot has been moved from and destroyed by now. Its place is constructed
		// anew by the next Append.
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

	CEventConnectionMap::~CEventConnectionMap()
	{
		for (SLayerSlot &layer : m_LayerSlots)
		{
			layer.m_ParentEventSlots.Clean();
			layer.m_EventSlots.Clean();
			layer.m_Descriptor = nullptr;
		}
		for (SBroadSlot &broad : m_BroadSlots)
			broad.m_ParentBroadSlots.Clean();
		const u32	eventCount = m_EventSlots.Count();
		for (u32 e = 0; e < eventCount; ++e)
		{
			m_EventSlots[e].m_LayerTargets.Clean();
			m_EventSlots[e].m_BroadTargets.Clean();
		}
		for (SEntrySlot &entry : m_EntrySlots)
			entry.m_EntryName = CStringUnicode();
		m_LayerSlots.Clean();
		m_BroadSlots.Clean();
		m_EventSlots.Clear();
		m_EntrySlots.Clean();
	}

	// Accumulates into the caller's values: usage and featuresAny are or-ed, featuresAll is and-ed
	// and so has to start with its bits set. Layers with features 011 and 110 add 111 to
	// featuresAny and leave 010 of featuresAll. Without a built layer all three stay as they were.
	void	CEventConnectionMap::GatherLayerFlags(u32 &usage, u32 &featuresAny, u32 &featuresAll) const
	{
		for (const SLayerSlot &layer : m_LayerSlots)
		{
			const CParticleDescriptor	*d = layer.m_Descriptor.Get();
			if (d == nullptr || d->m_State != CParticleDescriptor::State_Built || !d->m_Declaration.m_Built)
				continue;
			usage |= d->UsageFlags;
			featuresAny |= d->FeatureFlags;
			featuresAll &= d->FeatureFlags;
		}
	}

	u32		CEventConnectionMap::IndexOfLayer(const CParticleDescriptor *descriptor) const
	{
		if (descriptor == nullptr)
			return kInvalidIndex;
		for (u32 i = 0; i < m_LayerSlots.Count(); ++i)
		{
			if (m_LayerSlots[i].m_Descriptor.Get() == descriptor)
				return i;
		}
		return kInvalidIndex;
	}

	const CEventConnectionMap::SEventSlot	*CEventConnectionMap::EventSlotOfLayer(const CParticleDescriptor *descriptor, u32 eventIndex) const
	{
		const u32	layer = IndexOfLayer(descriptor);
		if (layer == kInvalidIndex || eventIndex >= m_LayerSlots[layer].m_EventSlots.Count())
			return nullptr;
		// Two steps: eventIndex is a place in the layer's own list, and the entry there is an
		// index into m_EventSlots. An unconnected place holds kInvalidIndex and fails the range
		// check below.
		const u32	event = m_LayerSlots[layer].m_EventSlots[eventIndex];
		return event < m_EventSlots.Count() ? &m_EventSlots[event] : nullptr;
	}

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

	// Keeps one broadcast slot per name. kInvalidIndex means that the array could not grow.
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

	// Only the slot itself goes. Event target lists still name this layer unless DisconnectLayer
	// ran first, while the index was valid.
	bool	CEventConnectionMap::EraseLayerSlot(u32 index)
	{
		return m_LayerSlots.Remove(index);
	}
}

namespace Flarewisp
{
	u32		CEventConnectionMap::AddEntrySlot()
	{
		return m_EntrySlots.PushBack(SEntrySlot());
	}

	CEventConnectionMap::SResolvedParentEvent::SResolvedParentEvent() = default;
	CEventConnectionMap::SResolvedParentEvent::~SResolvedParentEvent() = default;

	namespace
	{
		// Removes every occurrence, the last entry taking a removed one's place.
		void	_RemoveAllUnordered(TArray<u32> &list, u32 value)
		{
			// The index stays put after a removal, because the entry moved into the place is
			// untested: removing 2 from {2, 5, 2} gives {2, 5}, then {5}.
			for (u32 i = 0; i < list.Count(); )
			{
				if (list[i] == value)
					list.RemoveUnordered(i);
				else
					++i;
			}
		}
	}

	// Takes the layer out of the target lists of its parent events and empties its own lists. The
	// event slots themselves stay in m_EventSlots.
	void	CEventConnectionMap::DisconnectLayer(u32 layer)
	{
		if (layer >= m_LayerSlots.Count())
			return;
		const u32	eventCount = m_EventSlots.Count();
		SLayerSlot	&slot = m_LayerSlots[layer];
		slot.m_EventSlots.Clear();
		{
			const CCriticalSectionScope	lock(m_TargetsLock);
			for (u32 parent : slot.m_ParentEventSlots)
			{
				if (parent < eventCount)
					_RemoveAllUnordered(m_EventSlots[parent].m_LayerTargets, layer);
			}
		}
		// Cleared last, as the loop above needs it to find the events that target this layer.
		slot.m_ParentEventSlots.Clear();
	}

	bool	CEventConnectionMap::EventHasTargets(u32 eventSlot) const
	{
		if (eventSlot >= m_EventSlots.Count())
			return false;
		const CCriticalSectionScope	lock(m_TargetsLock);
		const SEventSlot	&event = m_EventSlots[eventSlot];
		return !event.m_LayerTargets.Empty() || !event.m_BroadTargets.Empty();
	}

	// Reorders a layer's event slots so that place j belongs to the descriptor's event j. Returns
	// false only when memory runs out; an unbuilt descriptor or unknown layer leaves nothing to do
	// and gives true.
	bool	CEventConnectionMap::MatchEventSlotsToDescriptor(u32 layer, const CParticleDescriptor *descriptor)
	{
		if (!CParticleDescriptor::IsBuilt(descriptor) || layer >= m_LayerSlots.Count())
			return true;
		TArray<u32>	&slots = m_LayerSlots[layer].m_EventSlots;
		const u32	n = descriptor->m_Events.Count();
		const u32	eventCount = m_EventSlots.Count();
		while (slots.Count() < n)
		{
			if (slots.PushBack(kInvalidIndex) == kInvalidIndex)
				return false;
		}
		// A place without a slot counts as matching. If all places match, the list is kept as it
		// is, entries beyond the descriptor's events included.
		bool	inPlace = true;
		for (u32 j = 0; j < n && inPlace; ++j)
		{
			const u32	e = slots[j];
			inPlace = e == kInvalidIndex || (e < eventCount && m_EventSlots[e].m_Name == descriptor->m_Events[j].m_NameId);
		}
		if (inPlace)
			return true;
		TArray<u32>	old;
		// Copied before the resize, which may cut off entries still to be matched by name.
		if (!old.Copy(slots) || !slots.Resize(n))
			return false;
		// If slots 7 and 9 are named A and B and the descriptor now lists B, A, the list {7, 9}
		// becomes {9, 7}. An event no old slot is named after gets kInvalidIndex, and old slots
		// without an event drop out of the list.
		for (u32 j = 0; j < n; ++j)
		{
			slots[j] = kInvalidIndex;
			for (u32 e : old)
			{
				if (e < eventCount && m_EventSlots[e].m_Name == descriptor->m_Events[j].m_NameId)
				{
					slots[j] = e;
					break;
				}
			}
		}
		return true;
	}

	CEventConnectionMap::SResolvedParentEvent	CEventConnectionMap::ResolveParentEvent(SParentRef parent) const
	{
		SResolvedParentEvent	out;
		// The low 32 bits hold the layer and the high 32 bits the event's place in it:
		// 0x0000000200000005 is place 2 of layer 5.
		const u32	layer = u32(parent);
		const u32	k = u32(parent >> 32);
		if (layer >= m_LayerSlots.Count())
			return out;
		TRefPtr<CParticleDescriptor>	descriptor = m_LayerSlots[layer].m_Descriptor;
		if (!CParticleDescriptor::IsBuilt(descriptor.Get()))
			return out;
		const TArray<u32>	&slots = m_LayerSlots[layer].m_EventSlots;
		if (k >= slots.Count() || slots[k] == kInvalidIndex || slots[k] >= m_EventSlots.Count())
			return out;
		const CStringId	name = m_EventSlots[slots[k]].m_Name;
		u32	index = kInvalidIndex;
		// The same place is tried first; the search by name covers a descriptor whose events stand
		// in another order than the slots.
		if (k < descriptor->m_Events.Count() && descriptor->m_Events[k].m_NameId == name)
			index = k;
		else
			index = descriptor->FindEvent(name);
		if (index == kInvalidIndex)
			return out;
		out.m_Event = &descriptor->m_Events[index];
		out.m_Ranges = descriptor->m_PayloadRanges.Data();
		out.m_RangeCount = descriptor->m_PayloadRanges.Count();
		// m_Event and m_Ranges point into the descriptor, so the result carries a reference that
		// keeps them valid.
		out.m_Descriptor = descriptor;
		return out;
	}

	// Tells whether any parent event no longer fits the spawn event, stopping at the first
	// mismatch. Parents that are unset or cannot be resolved are passed over and do not count as a
	// change.
	bool	CEventConnectionMap::ParentPayloadsChanged(const SParticleDeclaration::SEvent *spawnEvent, TMemoryView<const SValueRange> ranges,
													   TMemoryView<const SParentRef> parents, bool compareRanges) const
	{
		constexpr u32	kFlag_Optional = 0x20;
		for (SParentRef parent : parents)
		{
			if (u32(parent) == kInvalidIndex || u32(parent >> 32) == kInvalidIndex)
				continue;
			const SResolvedParentEvent	resolved = ResolveParentEvent(parent);
			if (resolved.m_Event == nullptr)
				continue;
			if (spawnEvent == nullptr)
				return true;
			const SParticleDeclaration::SEvent	&parentEvent = *resolved.m_Event;
			for (const SParticleDeclaration::SEvent::SPayload &p : spawnEvent->m_Payloads)
			{
				// A payload the spawn event expects may be missing from the parent only if it is
				// optional. The loop after this checks the other direction, where any payload
				// unknown to the spawn event counts.
				if ((p.m_Flags & kFlag_Optional) == 0 && parentEvent.FindPayload(p.m_NameId) == kInvalidIndex)
					return true;
			}
			for (const SParticleDeclaration::SEvent::SPayload &p : parentEvent.m_Payloads)
			{
				if (spawnEvent->FindPayload(p.m_NameId) == kInvalidIndex)
					return true;
			}
			if (!compareRanges)
				continue;
			for (const SParticleDeclaration::SEvent::SPayload &p : spawnEvent->m_Payloads)
			{
				if (p.m_RangeSlot == kInvalidIndex || p.m_RangeSlot >= ranges.Count())
					continue;
				const u32	pi = parentEvent.FindPayload(p.m_NameId);
				if (pi == kInvalidIndex)
					continue;
				const u32	ri = parentEvent.m_Payloads[pi].m_RangeSlot;
				if (ri == kInvalidIndex || ri >= resolved.m_RangeCount)
					continue;
				SValueRange	joined;
				SValueRange::Union(joined, ranges[p.m_RangeSlot], resolved.m_Ranges[ri], p.m_Type, false);
				// The parent's range must add nothing to the spawn event's: [0, 1] joined with
				// [0.2, 0.8] stays [0, 1], but with [0.5, 2] it becomes [0, 2] and counts as a
				// change.
				if (joined != ranges[p.m_RangeSlot])
					return true;
			}
		}
		return false;
	}
}
