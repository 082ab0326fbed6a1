/*
 * Shrinks the compiled layer map. OptimizeLayers visits the layers from the back of a computed
 * order and tries three things on each: remove it when it is dead, link its parents straight to
 * its targets when it merely relays events, or rebuild it without payloads that nothing uses.
 * Passes repeat until one reports no change or the limit is reached. Links are plain indices kept
 * at both ends, and the order and the debug records are numbered like the layer slots, so a layer
 * must leave through RemoveLayer, which keeps all of them in step.
 */
#include "nodegraph_event_frontend_optimizer.h"
#include "nodegraph_event_frontend_payload.h"
#include "nodegraph_event_frontend_walks.h"

#include "kr_assert.h"
#include "kr_log.h"
#include "ps_particles.h"

namespace Flarewisp
{
namespace Nodegraph
{
	namespace
	{
		// Removes every occurrence of `value` (order kept) and lowers the entries above it.
		void	_EraseIndex(TArray<u32> &list, u32 value)
		{
			// Compacts in place: erasing 2 from [0, 2, 5, 2, kInvalidIndex] gives [0, 4,
			// kInvalidIndex]. The invalid marker must not be lowered, or it would turn into an
			// ordinary number.
			u32	w = 0;
			for (u32 r = 0; r < list.Count(); ++r)
			{
				const u32	v = list[r];
				if (v == value)
					continue;
				list[w++] = v != kInvalidIndex && v > value ? v - 1 : v;
			}
			while (list.Count() > w)
				list.PopBack();
		}

		// Takes out a single occurrence, because a list may name the same slot several times, once
		// per link. The order of the rest is not kept.
		void	_RemoveFirstUnordered(TArray<u32> &list, u32 value)
		{
			const u32	i = list.IndexOf(value);
			if (i != kInvalidIndex)
				list.RemoveUnordered(i);
		}

		u32		_Occurrences(TMemoryView<const u32> list, u32 value)
		{
			u32	n = 0;
			for (u32 v : list)
				n += v == value;
			return n;
		}
	}

	bool	CConnectionMapOptimizer::Init(CEventConnectionMap *map, CEventConnectionMapDebug *debug)
	{
		m_ECM = map;
		m_Debug = debug;
		// False for a missing map or debug table, or when the order could not be computed; the
		// optimizer must not be used then.
		return map != nullptr && debug != nullptr && Setup();
	}

	bool	CConnectionMapOptimizer::Setup()
	{
		m_Order.Clear();
		// A map without layers is no failure: the order stays empty and there is nothing to visit.
		if (m_ECM->m_LayerSlots.Empty())
			return true;
		TArray<u32>	entries;
		for (const CEventConnectionMap::SEntrySlot &entry : m_ECM->m_EntrySlots)
		{
			if (entries.PushBack(entry.m_EventSlot) == kInvalidIndex)
				return false;
		}
		const CEventConnectionMap	*map = m_ECM;
		return ComputeLayerOrder(map->m_LayerSlots.Count(), map->m_EventSlots.Count(), entries.View(),
			[map](u32 e) -> const TArray<u32>& { return map->m_EventSlots[e].m_LayerTargets; },
			[map](u32 l) -> const TArray<u32>& { return map->m_LayerSlots[l].m_EventSlots; },
			m_Order);
	}

	bool	CConnectionMapOptimizer::HasSideEffectsOrTargets(u32 layer) const
	{
		const CEventConnectionMap::SLayerSlot	&slot = m_ECM->m_LayerSlots[layer];
		// A layer with no parent events and no events of its own is cut off from the map, so it
		// counts as dead before its side effects are even asked for.
		if (slot.m_ParentEventSlots.Empty() && slot.m_EventSlots.Empty())
			return false;
		if (m_Facts.HasSideEffects(slot.m_Descriptor.Get()))
			return true;
		for (u32 e : slot.m_EventSlots)
		{
			if (e >= m_ECM->m_EventSlots.Count())
				continue;
			// An event slot without any target does not keep its layer alive, since nothing
			// receives what it sends.
			const CEventConnectionMap::SEventSlot	&event = m_ECM->m_EventSlots[e];
			if (!event.m_LayerTargets.Empty() || !event.m_BroadTargets.Empty())
				return true;
		}
		return false;
	}

	bool	CConnectionMapOptimizer::_IsDeterministicLayer(u32 layer) const
	{
		return layer < m_ECM->m_LayerSlots.Count() && m_Facts.IsDeterministic(m_ECM->m_LayerSlots[layer].m_Descriptor.Get());
	}

	bool	CConnectionMapOptimizer::ReachesDeterministicLayer(u32 layer) const
	{
		const CEventConnectionMap	*map = m_ECM;
		return ReachesFlaggedLayer(layer, map->m_LayerSlots.Count(), map->m_EventSlots.Count(),
			[map](u32 e) -> const TArray<u32>& { return map->m_EventSlots[e].m_LayerTargets; },
			[map](u32 l) -> const TArray<u32>& { return map->m_LayerSlots[l].m_EventSlots; },
			[this](u32 l) { return _IsDeterministicLayer(l); });
	}

	// Chains of relaying layers multiply their targets (n^k for k layers of
	// count n): a rewiring that would take one list past the cap is not made.
	bool	CConnectionMapOptimizer::_RewireFits(u32 event, u32 count, TMemoryView<const u32> parents) const
	{
		// A count of 0 only takes links away, so no list can grow.
		if (count == 0)
			return true;
		const CEventConnectionMap::SEventSlot	&g = m_ECM->m_EventSlots[event];
		for (u32 p : parents)
		{
			if (p >= m_ECM->m_EventSlots.Count())
				continue;
			const CEventConnectionMap::SEventSlot	&pe = m_ECM->m_EventSlots[p];
			// A parent event listed k times gets its new links k times. With a count of 3, a
			// parent listed twice and 4 layer targets, each target is added 6 times and that
			// parent's list gains 24 entries. The product is held in 64 bits and checked against
			// the cap before it is narrowed.
			const u64	perTarget = u64(count) * _Occurrences(parents, p);
			if (perTarget > kMaxRewiredListCount ||
				!RewiredListFits(pe.m_LayerTargets.Count(), u32(perTarget), g.m_LayerTargets.Count()) ||
				!RewiredListFits(pe.m_BroadTargets.Count(), u32(perTarget), g.m_BroadTargets.Count()))
				return false;
		}
		// The reverse lists grow too: a target gains one entry per emission and parent entry, so 3
		// emissions and 5 parent entries add 15.
		for (u32 t : g.m_LayerTargets)
		{
			if (t < m_ECM->m_LayerSlots.Count() && !RewiredListFits(m_ECM->m_LayerSlots[t].m_ParentEventSlots.Count(), count, parents.Count()))
				return false;
		}
		for (u32 x : g.m_BroadTargets)
		{
			if (x < m_ECM->m_BroadSlots.Count() && !RewiredListFits(m_ECM->m_BroadSlots[x].m_ParentBroadSlots.Count(), count, parents.Count()))
				return false;
		}
		return true;
	}

	// True only when the layer was removed. On false some of its events may still have been
	// rewired past it, because each event is judged alone and one that cannot be bypassed just
	// keeps the layer in place.
	bool	CConnectionMapOptimizer::RewirePassThroughEvents(CGuid layerId, u32 repeatLimit)
	{
		const u32	layer = layerId;
		if (!layerId.Valid() || layer >= m_ECM->m_LayerSlots.Count())
			return false;
		const CParticleDescriptor	*d = m_ECM->m_LayerSlots[layer].m_Descriptor.Get();
		TArray<u32>	parents;	// a copy: the layer may be its own target
		TArray<u32>	emitted;
		if (!parents.Copy(m_ECM->m_LayerSlots[layer].m_ParentEventSlots) || !emitted.Copy(m_ECM->m_LayerSlots[layer].m_EventSlots))
			return false;
		// Side effects keep the layer itself but do not stop its events from being rewired.
		bool	result = !m_Facts.HasSideEffects(d);
		for (u32 i = 0; i < emitted.Count(); ++i)
		{
			const CGuid	outSlot(emitted[i]);
			QW_ASSERT(outSlot.Valid());
			QW_ASSERT(u32(outSlot) < m_ECM->m_EventSlots.Count());
			if (!outSlot.Valid() || u32(outSlot) >= m_ECM->m_EventSlots.Count())
				continue;
			const u32	gi = outSlot;
			if (m_ECM->m_EventSlots[gi].m_LayerTargets.Empty() && m_ECM->m_EventSlots[gi].m_BroadTargets.Empty())
				continue;
			const bool	fixed = m_Facts.EventHasFixedCount(d, i);
			const u32	n = m_Facts.EventEmitCount(d, i);
			// An event can be bypassed when its count is fixed and within the limit. A count of 0
			// passes whatever the limit: its targets are then unlinked and nothing takes their
			// place.
			const bool	passThrough = (fixed && n <= repeatLimit) || n == 0;
			if (!passThrough || !_RewireFits(gi, n, parents.View()))
			{
				result = false;
				continue;
			}
			// Layer targets: the list is re-read after every removal.
			for (u32 t = 0; t < m_ECM->m_EventSlots[gi].m_LayerTargets.Count(); )
			{
				const u32	target = m_ECM->m_EventSlots[gi].m_LayerTargets[t];
				const CParticleDescriptor	*td = target < m_ECM->m_LayerSlots.Count() ? m_ECM->m_LayerSlots[target].m_Descriptor.Get() : nullptr;
				// Targets with ribbon renderers, deterministic ones and those that lead to a
				// deterministic layer keep their link, and with it this layer stays. A count of 0
				// overrides this, as the event never triggers them.
				if (n != 0 && td != nullptr &&
					(m_Facts.RibbonRendererCount(td) != 0 || m_Facts.IsDeterministic(td) || ReachesDeterministicLayer(target)))
				{
					result = false;
					++t;
					continue;
				}
				m_ECM->m_EventSlots[gi].m_LayerTargets.RemoveUnordered(t);
				if (target >= m_ECM->m_LayerSlots.Count())
					continue;
				// Each link is stored at both ends, in the event's target list and in the target's
				// parent list, and both must change together.
				_RemoveFirstUnordered(m_ECM->m_LayerSlots[target].m_ParentEventSlots, gi);
				for (u32 k = 0; n != 0 && k < parents.Count(); ++k)
				{
					const u32	p = parents[k];
					if (p >= m_ECM->m_EventSlots.Count())
						continue;
					// One link per emission keeps the number of triggers: if the layer emits 3
					// times for each trigger, every parent entry gets the target 3 times and the
					// target gets that parent 3 times.
					for (u32 r = 0; r < n; ++r)
					{
						if (m_ECM->m_EventSlots[p].m_LayerTargets.PushBack(target) == kInvalidIndex ||
							m_ECM->m_LayerSlots[target].m_ParentEventSlots.PushBack(p) == kInvalidIndex)
							return false;
					}
				}
			}
			// Broadcast targets, until none is left.
			while (!m_ECM->m_EventSlots[gi].m_BroadTargets.Empty())
			{
				const u32	x = m_ECM->m_EventSlots[gi].m_BroadTargets[0];
				m_ECM->m_EventSlots[gi].m_BroadTargets.RemoveUnordered(0);
				if (x >= m_ECM->m_BroadSlots.Count())
					continue;
				// Broadcast links follow the same scheme as layer links, but no kind of broadcast
				// target holds the layer back.
				_RemoveFirstUnordered(m_ECM->m_BroadSlots[x].m_ParentBroadSlots, gi);
				for (u32 k = 0; n != 0 && k < parents.Count(); ++k)
				{
					const u32	p = parents[k];
					if (p >= m_ECM->m_EventSlots.Count())
						continue;
					for (u32 r = 0; r < n; ++r)
					{
						if (m_ECM->m_EventSlots[p].m_BroadTargets.PushBack(x) == kInvalidIndex ||
							m_ECM->m_BroadSlots[x].m_ParentBroadSlots.PushBack(p) == kInvalidIndex)
							return false;
					}
				}
			}
		}
		if (!result)
			return false;
		RemoveLayer(layer);
		return true;
	}

	void	CConnectionMapOptimizer::RemoveLayer(u32 layer)
	{
		if (layer >= m_ECM->m_LayerSlots.Count())
			return;
		// Has to come before the renumbering at the end, which expects that no entry equals the
		// removed index.
		m_Order.RemoveElement(layer);
		// The record itself moves to the removed list: it leaves the live one next.
		if (layer < m_Debug->m_Layers.Count())
		{
			m_Debug->m_RemovedLayers.PushBack(std::move(m_Debug->m_Layers[layer]));
			m_Debug->m_Layers.Remove(layer);
		}
		m_ECM->EraseLayerSlot(layer);
		// Every event slot is compared using the old layer numbers and lowered once. Removing
		// layer 2 turns parent 5 into 4 and the targets [1, 2, 4] into [1, 3].
		for (u32 e = 0; e < m_ECM->m_EventSlots.Count(); )
		{
			CEventConnectionMap::SEventSlot	&slot = m_ECM->m_EventSlots[e];
			if (slot.m_ParentLayerSlot == layer)
			{
				// The layer's own events go with it. The next slot moves into position e, so the
				// index stays.
				RemoveEventSlot(e);
				continue;
			}
			if (slot.m_ParentLayerSlot != kInvalidIndex && slot.m_ParentLayerSlot > layer)
				--slot.m_ParentLayerSlot;
			_EraseIndex(slot.m_LayerTargets, layer);
			++e;
		}
		for (u32 &o : m_Order)
		{
			if (o > layer)
				--o;
		}
	}

	// Removes the slot and lowers every higher event index in entry slots, layers and broadcast
	// slots. An index out of range changes nothing.
	void	CConnectionMapOptimizer::RemoveEventSlot(u32 event)
	{
		if (!m_ECM->m_EventSlots.Remove(event))
			return;
		for (u32 i = 0; i < m_ECM->m_EntrySlots.Count(); )
		{
			u32	&slot = m_ECM->m_EntrySlots[i].m_EventSlot;
			// An entry slot that named this event has nothing left to start, so it goes too.
			if (slot == event)
			{
				m_ECM->m_EntrySlots.Remove(i);
				// The entry point is an entry slot index: it follows the list.
				if (m_ECM->m_EntryPointID == i)
					m_ECM->m_EntryPointID = kInvalidIndex;
				else if (m_ECM->m_EntryPointID != kInvalidIndex && m_ECM->m_EntryPointID > i)
					--m_ECM->m_EntryPointID;
				continue;
			}
			if (slot != kInvalidIndex && slot > event)
				--slot;
			++i;
		}
		for (CEventConnectionMap::SLayerSlot &l : m_ECM->m_LayerSlots)
		{
			_EraseIndex(l.m_EventSlots, event);
			_EraseIndex(l.m_ParentEventSlots, event);
		}
		for (CEventConnectionMap::SBroadSlot &b : m_ECM->m_BroadSlots)
			_EraseIndex(b.m_ParentBroadSlots, event);
	}

	//--------------------------------------------------------------------------

	namespace
	{
		enum EPruneResult { Prune_Kept, Prune_Rebuilt, Prune_Removed, Prune_Failed };

		constexpr u32	kPayloadReadByTarget = 0x1;
		constexpr u32	kPayloadFeedsBroadcast = 0x2;
		constexpr u32	kPayloadUsage = kPayloadReadByTarget | kPayloadFeedsBroadcast;

		// A payload that no target reads and no broadcast slot receives is
		// computed for nothing: the layer is rebuilt with event declarations
		// whose usage bits say so, which lets its compile drop that work.
		EPruneResult	_PrunePayloads(CLayerGraphFrontend &fe, const CEventConnectionMapDebug *previous, CConnectionMapOptimizer &optimizer, u32 layer)
		{
			CEventConnectionMap	&map = *fe.m_BuildingMap;
			const CEventConnectionMap::SLayerSlot	&slot = map.m_LayerSlots[layer];
			const CParticleDescriptor	*d = slot.m_Descriptor.Get();
			const u32	n = d != nullptr ? d->m_Events.Count() : 0u;
			// Event j of the descriptor is matched with slot j of the layer by position alone, so
			// differing counts leave the layer as it is.
			if (n == 0 || n != slot.m_EventSlots.Count())
				return Prune_Kept;
			TArray<SParticleDeclaration::SEvent>	events;
			if (!events.Resize(n))
				return Prune_Failed;
			bool	unused = false;
			for (u32 j = 0; j < n; ++j)
			{
				SParticleDeclaration::SEvent	&ev = events[j];
				ev.m_NameId = d->m_Events[j].m_NameId;
				ev.m_Flags = d->m_Events[j].m_Flags;
				ev.m_BuildData = d->m_Events[j].m_BuildData;
				if (!CopyPayloadsResetRanges(ev.m_Payloads, d->m_Events[j].m_Payloads.View()))
					ev.m_Payloads.Clear();
				// Usage is worked out afresh from the present links, because earlier steps may
				// have removed or moved targets.
				for (SParticleDeclaration::SEvent::SPayload &p : ev.m_Payloads)
					p.m_Flags &= ~kPayloadUsage;
				const u32	e = slot.m_EventSlots[j];
				if (e < map.m_EventSlots.Count())
				{
					const CEventConnectionMap::SEventSlot	&es = map.m_EventSlots[e];
					// A broadcast target marks all payloads of the event as used, without looking
					// at names.
					if (!es.m_BroadTargets.Empty())
					{
						for (SParticleDeclaration::SEvent::SPayload &p : ev.m_Payloads)
							p.m_Flags |= kPayloadFeedsBroadcast;
					}
					for (u32 t : es.m_LayerTargets)
					{
						const CParticleDescriptor	*td = t < map.m_LayerSlots.Count() ? map.m_LayerSlots[t].m_Descriptor.Get() : nullptr;
						if (td == nullptr)
							continue;
						for (const SParticleDeclaration::SEvent::SPayload &sp : td->m_SpawnEvent.m_Payloads)
						{
							// A payload the target declares but does not itself use is no reason
							// to keep it here. This lets disuse travel upstream: once a target is
							// rebuilt without a need for a payload, the layers feeding it can drop
							// theirs.
							if ((sp.m_Flags & kPayloadUsage) == 0)
								continue;
							const u32	i = ev.FindPayload(sp.m_NameId);
							if (i != kInvalidIndex)
								ev.m_Payloads[i].m_Flags |= kPayloadReadByTarget;
						}
					}
				}
				for (const SParticleDeclaration::SEvent::SPayload &p : ev.m_Payloads)
					unused |= (p.m_Flags & kPayloadUsage) == 0;
			}
			// One unused payload in any event is enough for a rebuild.
			if (!unused)
				return Prune_Kept;
			if (BuildLayerDescriptor(fe, layer, map, *fe.m_BuildingDebug, previous, TMemoryView<const SParentRef>(), events.View(), nullptr))
				return Prune_Rebuilt;
			// A layer whose rebuild fails is taken out of the map instead of staying with its
			// former descriptor.
			optimizer.RemoveLayer(layer);
			return Prune_Removed;
		}
	}

	bool	OptimizeLayers(CLayerGraphFrontend &fe, const ILayerFacts &facts, const CEventConnectionMapDebug *previous)
	{
		CLayerGraphFrontend::SProgressScope	scope(fe, "Optimizing layers", 0.05f);
		const SEffectBuildOptions	&options = fe.m_BuildOptions;
		const bool	removeDead = options.m_GeoDlr;
		const bool	rewire = options.m_GeoPlr;
		const u32	passLimit = options.m_GeoPasses;
		// With a pass limit of 0 the loop below does not run either, whatever the two switches
		// say.
		if (!removeDead && !rewire && passLimit == 0)
			return true;
		CConnectionMapOptimizer	optimizer(facts);
		if (!optimizer.Init(fe.m_BuildingMap.Get(), fe.m_BuildingDebug.Get()))
			return false;
		CEventConnectionMap	*map = fe.m_BuildingMap.Get();
		for (u32 pass = 0; pass < passLimit; ++pass)
		{
			bool	changed = false;
			// Goes from the back, so that taking out a target can leave its parent dead in time
			// for the parent's own turn. A removal at k shifts only positions already visited, and
			// the next index still names the right layer.
			for (u32 k = optimizer.Order().Count(); k-- > 0; )
			{
				if (k >= optimizer.Order().Count())
					continue;
				const u32	layer = optimizer.Order()[k];
				// Layers without a usable descriptor are passed over by all three steps.
				if (layer < map->m_LayerSlots.Count() && facts.IsUsable(map->m_LayerSlots[layer].m_Descriptor.Get()))
				{
					// A removal leaves the pass unchanged: the removed layer's
					// parents are still ahead in this pass.
					if (removeDead && !optimizer.HasSideEffectsOrTargets(layer))
					{
						CLog::Log(LogLevel_Debug, Particles::LogClass(), "Layer @ slot %d has no side-effect or not-connected : removing", int(layer));
						optimizer.RemoveLayer(layer);
						continue;
					}
					if (rewire && optimizer.RewirePassThroughEvents(CGuid(layer), options.m_GeoParameter))
					{
						CLog::Log(LogLevel_Debug, Particles::LogClass(), "Layer @ slot %d is a pass-through : rewiring its events (and removing it if possible)", int(layer));
						// The parents now link to targets that may already have had their turn, so
						// another pass is needed.
						changed = true;
						continue;
					}
					const EPruneResult	pruned = _PrunePayloads(fe, previous, optimizer, layer);
					if (pruned == Prune_Failed)
						return false;
					// The rebuilt layer may ask less of its parents, which another pass can pick
					// up.
					if (pruned == Prune_Rebuilt)
						changed = true;
					if (pruned == Prune_Removed)
						continue;
				}
				// Reached only for layers that stay, as the removals above go straight to the next
				// one. Cancelling makes the stage fail.
				if (fe.IsCancelled())
					return false;
			}
			if (!changed)
				return true;
		}
		// Reached when every allowed pass changed something. The stage still succeeds, since
		// stopping early merely leaves some reductions undone.
		if (passLimit != 0)
			CLog::Log(LogLevel_Warning, Particles::LogClass(), "Layer-graph optimization hit max allowed iterations, but still hasn't converged");
		return true;
	}

	bool	OptimizeLayers(CLayerGraphFrontend &fe, const CEventConnectionMapDebug *previous)
	{
		// One constant object serves all calls, with ILayerFacts' own methods giving the answers.
		static const ILayerFacts	descriptors;
		return OptimizeLayers(fe, descriptors, previous);
	}
}
}
