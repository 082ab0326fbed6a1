// Walks over the layer graph of an event connection map, written over plain
// accessors so that the connection-map optimiser, the simulation fences and
// the layer compile jobs share one iterative implementation each.
//
// The layer graph of an effect can be arbitrarily deep (long event chains,
// generated effects) and these walks run on worker threads with 64 KiB
// stacks: none of them recurses. Their marks live in `CLayerMarks`, which
// keeps at most 8 KiB inline and moves to the heap beyond; their stacks and
// queues are heap arrays.
//
// Accessors are callables:
//   eventTargets(u32 event)  -> a container of layer slots (Count(), [i])
//   layerEvents(u32 layer)   -> a container of the event slots a layer emits
// Entries convert to u32; CGuid::INVALID marks an empty entry.
#pragma once

#include "kr_types.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"

#include <string.h>

namespace Flarewisp
{
namespace Nodegraph
{
	//--------------------------------------------------------------------------
	// One byte of flags per layer: inline for up to kInlineCount layers (8 KiB
	// of the caller's stack), one heap block beyond.
	class CLayerMarks
	{
	public:
		static constexpr u32	kInlineCount = 8192;

		CLayerMarks() = default;
		CLayerMarks(const CLayerMarks &) = delete;
		CLayerMarks	&operator=(const CLayerMarks &) = delete;

		// Sizes to `count` cleared marks; false when the heap block cannot be had.
		bool	Reset(u32 count)
		{
			m_Count = 0;
			m_Data = m_Inline;
			if (count > kInlineCount)
			{
				m_Heap.Clear();
				if (!m_Heap.Resize(count))
					return false;
				m_Data = m_Heap.Data();
			}
			if (count != 0)
				memset(m_Data, 0, count);
			m_Count = count;
			return true;
		}

		u32		Count() const { return m_Count; }
		bool	UsesHeap() const { return m_Data != m_Inline; }
		bool	Has(u32 i, u8 bits) const { return (m_Data[i] & bits) != 0; }
		void	Set(u32 i, u8 bits) { m_Data[i] |= bits; }
		void	Clear(u32 i, u8 bits) { m_Data[i] &= u8(~bits); }

	private:
		u8			m_Inline[kInlineCount];
		TArray<u8>	m_Heap;
		u8			*m_Data = m_Inline;
		u32			m_Count = 0;
	};

	//--------------------------------------------------------------------------
	// Processing order of the layers: the depth of a layer is the event distance
	// from an entry slot, raised at most once per entry slot.

	struct SLayerDepth
	{
		u32		m_Layer;
		u16		m_Depth;
		i16		m_Mark;
	};

	// Sorts by ascending depth, not stable: ranges of more than 12 records split
	// around the median of their first, middle and last depths, smaller ones are
	// finished by moving the leftmost deepest record to the end, again and
	// again. Ranges wait on a heap stack (the smaller half goes first, so the
	// stack stays logarithmic). False when the stack cannot grow.
	bool	SortLayerDepths(TMemoryView<SLayerDepth> depths);

	// Raises the depths reached from `entryEvent`: every target layer whose depth
	// is below `depth` and whose mark differs from `mark` takes both, and the
	// events it emits are walked with `depth` + 1 (saturated at 0xFFFF). The
	// visiting order is that of a depth-first walk. False when an event slot or
	// target is out of range (or invalid) or the heap stack cannot grow.
	template<typename _FnEventTargets, typename _FnLayerEvents>
	bool	PropagateLayerDepth(TMemoryView<SLayerDepth> depths, u32 eventCount, u32 entryEvent, u16 depth, i16 mark,
								_FnEventTargets &&eventTargets, _FnLayerEvents &&layerEvents)
	{
		// A frame walks either the targets of an event or the events of a layer.
		struct SFrame
		{
			u32		m_Node;
			u32		m_Next;
			u16		m_Depth;
			bool	m_IsLayer;
		};
		if (entryEvent >= eventCount)
			return false;
		TArray<SFrame>	stack;
		if (stack.PushBack(SFrame{ entryEvent, 0, depth, false }) == kInvalidIndex)
			return false;
		while (!stack.Empty())
		{
			SFrame	&top = stack.Last();
			if (!top.m_IsLayer)
			{
				const auto	&targets = eventTargets(top.m_Node);
				if (top.m_Next >= targets.Count())
				{
					stack.PopBack();
					continue;
				}
				const u32	layer = targets[top.m_Next++];
				if (layer >= depths.Count())
					return false;
				SLayerDepth	&d = depths[layer];
				if (d.m_Depth < top.m_Depth && d.m_Mark != mark)
				{
					d.m_Depth = top.m_Depth;
					d.m_Mark = mark;
					const u16	next = top.m_Depth == 0xFFFF ? u16(0xFFFF) : u16(top.m_Depth + 1);
					if (stack.PushBack(SFrame{ layer, 0, next, true }) == kInvalidIndex)
						return false;
				}
			}
			else
			{
				const auto	&events = layerEvents(top.m_Node);
				if (top.m_Next >= events.Count())
				{
					stack.PopBack();
					continue;
				}
				const u32	event = events[top.m_Next++];
				if (event >= eventCount)
					return false;
				const u16	d = top.m_Depth;
				if (stack.PushBack(SFrame{ event, 0, d, false }) == kInvalidIndex)
					return false;
			}
		}
		return true;
	}

	// The whole order: every layer starts at depth 0 (mark -1), each entry slot i
	// in order raises what it reaches with depth 1 and mark i, then the layers
	// are sorted by depth. Layers no entry reaches come first. False on an
	// out-of-range slot in a walk or when memory runs out; `outOrder` is then
	// left empty.
	template<typename _FnEventTargets, typename _FnLayerEvents>
	bool	ComputeLayerOrder(u32 layerCount, u32 eventCount, TMemoryView<const u32> entryEvents,
							  _FnEventTargets &&eventTargets, _FnLayerEvents &&layerEvents, TArray<u32> &outOrder)
	{
		outOrder.Clear();
		if (layerCount == 0)
			return true;
		TArray<SLayerDepth>	depths;
		if (!depths.Resize(layerCount))
			return false;
		for (u32 i = 0; i < layerCount; ++i)
			depths[i] = SLayerDepth{ i, 0, -1 };
		for (u32 i = 0; i < entryEvents.Count(); ++i)
		{
			if (!PropagateLayerDepth(depths.View(), eventCount, entryEvents[i], 1, i16(i), eventTargets, layerEvents))
				return false;
		}
		if (!SortLayerDepths(depths.View()) || !outOrder.Reserve(layerCount))
			return false;
		for (const SLayerDepth &d : depths)
			outOrder.PushBack(d.m_Layer);
		return true;
	}

	//--------------------------------------------------------------------------
	// Breadth-first over the layers reachable from `start` (itself included),
	// following every target of every emitted event, each layer once: true when
	// `isFlagged` holds for one of them. Out-of-range slots are skipped. False
	// also when memory runs out (the walk then cannot prove anything).
	template<typename _FnEventTargets, typename _FnLayerEvents, typename _FnIsFlagged>
	bool	ReachesFlaggedLayer(u32 start, u32 layerCount, u32 eventCount,
								_FnEventTargets &&eventTargets, _FnLayerEvents &&layerEvents, _FnIsFlagged &&isFlagged)
	{
		if (start >= layerCount)
			return false;
		CLayerMarks	visited;
		TArray<u32>	queue;
		if (!visited.Reset(layerCount) || queue.PushBack(start) == kInvalidIndex)
			return false;
		visited.Set(start, 1);
		for (u32 head = 0; head < queue.Count(); ++head)
		{
			const u32	layer = queue[head];
			if (isFlagged(layer))
				return true;
			const auto	&events = layerEvents(layer);
			for (u32 e = 0; e < events.Count(); ++e)
			{
				const u32	event = events[e];
				if (event >= eventCount)
					continue;
				const auto	&targets = eventTargets(event);
				for (u32 t = 0; t < targets.Count(); ++t)
				{
					const u32	target = targets[t];
					if (target >= layerCount || visited.Has(target, 1))
						continue;
					visited.Set(target, 1);
					if (queue.PushBack(target) == kInvalidIndex)
						return false;
				}
			}
		}
		return false;
	}

	//--------------------------------------------------------------------------
	// Simulation-fence loops. `dependsOn(u)` gives a pointer to layer u's
	// list of the layers that wait for it (a TArray of u32, or null when u has
	// none). A depth-first walk from every layer not yet visited, in slot order,
	// removes each entry that points back onto the current path (the last entry
	// takes its place and the same position is examined next) and reports it
	// through `onRemoved(v, u)`: v was removed from u's list. Out-of-range
	// entries are left alone. False when memory runs out (what was removed
	// stays removed).
	template<typename _FnDependsOn, typename _FnOnRemoved>
	bool	RemoveFenceLoops(u32 layerCount, _FnDependsOn &&dependsOn, _FnOnRemoved &&onRemoved)
	{
		static constexpr u8	kVisited = 1;
		static constexpr u8	kOnPath = 2;
		struct SFrame
		{
			u32		m_Layer;
			u32		m_Next;
		};
		CLayerMarks		marks;
		TArray<SFrame>	stack;
		if (!marks.Reset(layerCount))
			return false;
		for (u32 root = 0; root < layerCount; ++root)
		{
			if (marks.Has(root, kVisited))
				continue;
			marks.Set(root, kVisited | kOnPath);
			if (stack.PushBack(SFrame{ root, 0 }) == kInvalidIndex)
				return false;
			while (!stack.Empty())
			{
				SFrame		&top = stack.Last();
				const u32	u = top.m_Layer;
				auto		*list = dependsOn(u);
				if (list == nullptr || top.m_Next >= list->Count())
				{
					marks.Clear(u, kOnPath);
					stack.PopBack();
					continue;
				}
				const u32	v = (*list)[top.m_Next];
				if (v >= layerCount)
				{
					++top.m_Next;
					continue;
				}
				if (marks.Has(v, kOnPath))
				{
					list->RemoveUnordered(top.m_Next);
					onRemoved(v, u);
					continue;
				}
				++top.m_Next;	// a finished walk never reports its layer on the path
				if (marks.Has(v, kVisited))
					continue;
				marks.Set(v, kVisited | kOnPath);
				if (stack.PushBack(SFrame{ v, 0 }) == kInvalidIndex)
					return false;
			}
		}
		return true;
	}

	//--------------------------------------------------------------------------
	// Small rules of the layer compile shared by its callers.

	// Rewiring a pass-through layer appends n copies per parent; chains of such
	// layers grow as n^k, so one list never grows past this many entries.
	static constexpr u32	kMaxRewiredListCount = 65536;

	// True when a list of `count` entries can take `perParent` entries from each
	// of `parentCount` parents and stay within kMaxRewiredListCount.
	inline bool	RewiredListFits(u32 count, u32 perParent, u32 parentCount)
	{
		const u64	grown = u64(count) + u64(perParent) * u64(parentCount);
		return grown <= kMaxRewiredListCount;
	}

	// Bit i of the unconnected-events mask for event i; events from 32 on have no
	// bit (folding them onto i mod 32 would mark a connected event unconnected
	// and strip its payload storage).
	inline u32	UnconnectedEventBit(u32 eventIndex)
	{
		return eventIndex < 32 ? (1u << eventIndex) : 0u;
	}

	// Limits of the recompile passes of cyclic event chains, from the per-bound
	// widening threshold and the rebuild limit of the build options: past the
	// soft limit each pass warns, past the hard one the compile stops.
	struct SPassLimits
	{
		u32		m_Soft;
		u32		m_Hard;
	};

	inline SPassLimits	ComputePassLimits(u32 wideningThreshold, u32 rebuildLimit)
	{
		const u64	twice = u64(wideningThreshold) * 2u;
		const u32	soft = twice > 5u ? (twice > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(twice)) : 5u;
		u32			hard = rebuildLimit > 5u ? rebuildLimit : 5u;
		if (soft > hard)
			hard = soft;
		return SPassLimits{ soft, hard };
	}
}
}
