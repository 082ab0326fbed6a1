// CEventConnectionMap: how the layers of a compiled effect trigger one
// another. Four slot lists, each slot identified by its index (kInvalidIndex
// for none):
// - entry slots: the named entry points (timeline tracks) and the event slot
//   each one fires; EntryPointID is the entry slot that starts the effect;
// - event slots: one per event a layer can emit (or an entry fires): its
//   name, the layer slot that emits it, the layer slots it triggers (a layer
//   may appear more than once, once per wire) and the broadcast slots it
//   feeds;
// - broadcast slots: events that leave the effect, with the event slots
//   that feed them;
// - layer slots: the layer's compiled descriptor (null until compiled), the
//   event slots that trigger it and the event slots it emits (position j
//   holds the slot of its declared event j once compiled).
//
// A map that an effect installed (loaded from its compile cache or linked
// after a compile) is not changed any more: readers hold a reference and
// read it without a lock.
//
// The event-slot list keeps every slot at a fixed address: portal expansion
// appends slots while layer compile jobs on other threads read existing
// ones. Appends are serialised by the caller; readers on other threads see
// every slot below Count() (published with release ordering).
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string_id.h"
#include "kr_string_unicode.h"
#include "kr_containers_array.h"
#include "kr_locks.h"
#include "cp_ir_value_range.h"
#include "ps_particle_declaration.h"

namespace Flarewisp
{
	class CParticleEffect;
	class CParticleDescriptor;

	// A layer's parent: its layer slot (low half) and the position, in the
	// parent's EventSlots, of the event that triggers the layer (high half).
	typedef u64	SParentRef;
	inline SParentRef	MakeParentRef(u32 layerSlot, u32 eventPosition) { return u64(layerSlot) | (u64(eventPosition) << 32); }

	class CEventConnectionMap : public CRefCountedObject
	{
	public:
		struct SEntrySlot
		{
			CStringUnicode	m_EntryName;
			u32				m_EventSlot = kInvalidIndex;
		};

		struct SEventSlot
		{
			CStringId		m_Name;
			u32				m_ParentLayerSlot = kInvalidIndex;
			TArray<u32>		m_LayerTargets;
			TArray<u32>		m_BroadTargets;
		};

		struct SBroadSlot
		{
			CStringId		m_Name;
			TArray<u32>		m_ParentBroadSlots;		// the event slots that feed it
		};

		struct SLayerSlot
		{
			TRefPtr<CParticleDescriptor>	m_Descriptor;
			TArray<u32>						m_ParentEventSlots;
			TArray<u32>						m_EventSlots;

			SLayerSlot();
			~SLayerSlot();
			SLayerSlot(SLayerSlot &&other);
			SLayerSlot	&operator=(SLayerSlot &&other);
			SLayerSlot(const SLayerSlot &) = delete;
			SLayerSlot	&operator=(const SLayerSlot &) = delete;
		};

		// Event slots in chunks that never move. Append and the removals are
		// for the thread that owns the map (or holds its writers' lock);
		// Count and the accessors may run on any thread for slots below a
		// Count it read.
		class CEventSlotList
		{
		public:
			static constexpr u32	kChunkShift = 8;
			static constexpr u32	kChunkSize = 1u << kChunkShift;
			static constexpr u32	kMaxChunks = 4096; 		// 1M slots
			static constexpr u32	kMaxCount = kChunkSize * kMaxChunks;

			CEventSlotList() = default;
			~CEventSlotList();
			CEventSlotList(const CEventSlotList &) = delete;
			CEventSlotList	&operator=(const CEventSlotList &) = delete;

			u32					Count() const { return __atomic_load_n(&m_Count, __ATOMIC_ACQUIRE); }
			bool				Empty() const { return Count() == 0; }
			SEventSlot			&operator[](u32 index) { return m_Chunks[index >> kChunkShift][index & (kChunkSize - 1)]; }
			const SEventSlot	&operator[](u32 index) const { return m_Chunks[index >> kChunkShift][index & (kChunkSize - 1)]; }

			// A new slot at the end, complete before it is published;
			// kInvalidIndex when full or out of memory.
			u32		Append(CStringId name, u32 parentLayerSlot);
			// Removes slot `index`, moving the later slots down by one (owner only).
			bool	Remove(u32 index);
			// Drops every slot; keeps the chunks.
			void	Clear();

		private:
			SEventSlot	*m_Chunks[kMaxChunks] = {};
			u32			m_Count = 0;
		};

		CEventConnectionMap() = default;
		explicit CEventConnectionMap(const CParticleEffect *effect) : m_Effect(effect) {}
		// Frees the layers' lists (releasing their descriptors), the
		// broadcasts' lists, the events' lists, the entry names, then the
		// arrays.
		~CEventConnectionMap() override;

		// The first layer slot simulated by `descriptor`; kInvalidIndex when
		// none is (a null descriptor finds nothing).
		u32		IndexOfLayer(const CParticleDescriptor *descriptor) const;
		// The event slot that event `eventIndex` of the layer slot simulated by
		// `descriptor` emits into; null when there is none.
		const SEventSlot	*EventSlotOfLayer(const CParticleDescriptor *descriptor, u32 eventIndex) const;
		// ORs the usage and feature flags of every layer whose descriptor is
		// built with a complete declaration into `usage` and `featuresAny`,
		// and ANDs its feature flags into `featuresAll`.
		void	GatherLayerFlags(u32 &usage, u32 &featuresAny, u32 &featuresAll) const;

		// A new event slot named `name`, emitted by `parentLayerSlot`; its
		// index or kInvalidIndex when out of memory.
		u32		AddEventSlot(CStringId name, u32 parentLayerSlot);
		// The broadcast slot of that name, added when missing; kInvalidIndex
		// when out of memory.
		u32		FindOrAddBroadSlot(CStringId name);
		u32		FindBroadSlot(CStringId name) const;
		// A new empty layer slot; its index or kInvalidIndex.
		u32		AddLayerSlot();
		// Removes the layer slot (releasing its descriptor), moving the later
		// ones down; slot indexes held elsewhere are the caller's to adjust.
		bool	EraseLayerSlot(u32 index);

		// A new entry slot without name or event slot; its index or kInvalidIndex.
		u32		AddEntrySlot();

		// The parent's declared event for a parent reference, with the parent
		// descriptor's payload range table; all empty when it does not resolve.
		struct SResolvedParentEvent
		{
			TRefPtr<CParticleDescriptor>		m_Descriptor;		// held while the result is used
			const SValueRange					*m_Ranges = nullptr;
			u32									m_RangeCount = 0;
			const SParticleDeclaration::SEvent	*m_Event = nullptr;

			SResolvedParentEvent();
			~SResolvedParentEvent();
		};

		// Cuts the layer out of the event wiring: it leaves every LayerTargets
		// and its own lists are emptied (the slots it emitted stay). The
		// wiring is paired (each entry of a layer in an event's LayerTargets
		// has its entry of that event in the layer's ParentEventSlots, as every
		// writer adds and removes both), so only the layer's parents are
		// visited, not every event slot. Layer compile jobs of one pass cut
		// their layers out on their own threads, and sibling layers share
		// their parents' target lists: the removal holds the targets lock.
		void	DisconnectLayer(u32 layer);
		// Whether the event slot triggers a layer or feeds a broadcast, read
		// under the targets lock (layer compile jobs ask while others
		// disconnect).
		bool	EventHasTargets(u32 eventSlot) const;
		// Lines the layer's EventSlots up with a built descriptor's declared
		// events (position j: the slot of declared event j, or invalid); false
		// when out of memory.
		bool	MatchEventSlotsToDescriptor(u32 layer, const CParticleDescriptor *descriptor);
		SResolvedParentEvent	ResolveParentEvent(SParentRef parent) const;
		// True when a resolving parent's event no longer agrees with the
		// layer's spawn event: no spawn event, a payload (not flagged 0x20)
		// the parent lacks, a parent payload the layer lacks, or (with
		// `compareRanges`) a parent range the layer's range does not cover.
		bool	ParentPayloadsChanged(const SParticleDeclaration::SEvent *spawnEvent, TMemoryView<const SValueRange> ranges,
									  TMemoryView<const SParentRef> parents, bool compareRanges) const;

		u32						m_EntryPointID = kInvalidIndex;
		TArray<SEntrySlot>		m_EntrySlots;
		CEventSlotList			m_EventSlots;
		TArray<SBroadSlot>		m_BroadSlots;
		TArray<SLayerSlot>		m_LayerSlots;
		const CParticleEffect	*m_Effect = nullptr;

	private:
		mutable CCriticalSection	m_TargetsLock;		// the events' target lists while layer compile jobs run
	};

	typedef TRefPtr<CEventConnectionMap>	PCEventConnectionMap;
}
