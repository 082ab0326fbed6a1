/*
 * Runs two passes over the map being built. SetupSimulationFences turns the fence parents of each
 * layer record into dependencies between descriptors, then has loops removed. CheckEventPayloads
 * compares what layers send through events with what the receiving layers read, and reports
 * differences as messages without altering the map. Both passes use one index for a layer slot and
 * its debug record, so the two arrays must stay parallel.
 */
#include "nodegraph_event_frontend_fences.h"
#include "nodegraph_event_frontend_walks.h"

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_effect.h"
#include "cp_value_types.h"

#include <string.h>

namespace Flarewisp
{
namespace Nodegraph
{
	namespace
	{
		// Null stands for a missing debug map or an index past its records; the location and name
		// helpers accept it.
		const SLayerInstance	*_Instance(const CEventConnectionMapDebug *debug, u32 layer)
		{
			return debug != nullptr && layer < debug->m_Layers.Count() ? &debug->m_Layers[layer] : nullptr;
		}

		// A track layer has no node of its own: the EventStart node that fires
		// its track in the effect's layer graph stands for it.
		const CParticleNode	*_TrackStart(const SLayerInstance &instance)
		{
			// The effect is reached through the descriptor, so a track record without one yields
			// no start node.
			const CParticleEffect		*effect = instance.m_Descriptor != nullptr ? instance.m_Descriptor->m_Effect : nullptr;
			const CParticleNodeGraph	*graph = effect != nullptr ? effect->m_LayerGraph.Get() : nullptr;
			if (graph == nullptr || instance.m_Track == nullptr)
				return nullptr;
			for (u32 i = 0; i < graph->NodeCount(); ++i)
			{
				const CParticleNodeEventStart	*start = HBO::Cast<CParticleNodeEventStart>(graph->Node(i));
				if (start != nullptr && start->EventName() == instance.m_Track->m_Name)
					return start;
			}
			return nullptr;
		}

		// The instance's node, then its template path from innermost to
		// outermost; for a track layer its EventStart node; an empty location
		// without instance or either.
		SCompilerLocation	_InstanceLocation(const SLayerInstance *instance)
		{
			SCompilerLocation	location;
			if (instance == nullptr)
				return location;
			if (instance->m_Node == nullptr)
			{
				if (const CParticleNode *start = _TrackStart(*instance))
					location.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(start)));
				return location;
			}
			if (location.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(instance->m_Node.Get()))) == kInvalidIndex)
				return location;
			// The test comes before the decrement, so a path of 3 visits 2, 1, 0 and an empty path
			// visits nothing, without the unsigned index wrapping inside the body.
			for (u32 i = instance->m_TemplatePath.Count(); i-- > 0; )
			{
				if (location.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(instance->m_TemplatePath[i]))) == kInvalidIndex)
					break;	// a shorter location is still a location
			}
			return location;
		}

		// A fence parent may be the layer's own node or any template that contains it.
		bool	_IsUnder(const SLayerInstance &instance, const CParticleNode *fenceParent)
		{
			return instance.m_Node.Get() == fenceParent || instance.m_TemplatePath.Contains(fenceParent);
		}

		// Event names carry the "__e_" prefix of the map; messages do not.
		const char	*_EventName(CStringId name)
		{
			// "__e_OnHit" becomes "OnHit". A null name becomes an empty string because the result
			// is passed to a %s format.
			const char	*text = name.ToStringData();
			if (text == nullptr)
				return "";
			return strncmp(text, "__e_", 4) == 0 ? text + 4 : text;
		}

		const char	*_TypeName(s32 type)
		{
			const char	*name = Compiler::BaseTypeName(type);
			return name != nullptr ? name : "";
		}

		// Either of the two lowest bits is enough for the payload to count as read.
		bool	_ReadsPayload(u32 flags) { return (flags & 3u) != 0; }

		// These are bits 8 and 16, apart from the two that _ReadsPayload tests. Each silences one
		// message: the first is looked up on the sent payload, the second on the payload the
		// receiver expects.
		constexpr u32	kPayloadNoUnusedWarning = 1u << 3;
		constexpr u32	kPayloadNoMissingWarning = 1u << 4;
	}

	// A node without a custom name gives an empty string, not a fallback; "Track" is returned only
	// when there is neither a node nor a named track record to use.
	CString	LayerInstanceDisplayName(const SLayerInstance *instance)
	{
		if (instance != nullptr && instance->m_Node != nullptr)
		{
			const CStringLocalized	&name = instance->m_Node->m_CustomName;
			return name.Empty() ? CString() : name.EnglishOrFirst().m_Text.ToAscii();
		}
		if (instance != nullptr && instance->m_Track != nullptr)
			return instance->m_Track->m_Name.ToAscii();
		return CString("Track");
	}

	bool	SetupSimulationFences(CLayerGraphFrontend &fe)
	{
		CEventConnectionMap			*map = fe.m_BuildingMap.Get();
		CEventConnectionMapDebug	*debug = fe.m_BuildingDebug.Get();
		if (map == nullptr || debug == nullptr)
			return true;
		// Without equal counts a slot index would not designate the matching record, so no fence
		// is set up. This returns true, as do the other cases with nothing to do.
		const u32	layerCount = map->m_LayerSlots.Count();
		if (layerCount == 0 || layerCount != debug->m_Layers.Count())
			return true;
		// Clearing every descriptor first makes the result depend only on the current fence
		// parents. It also proves that no descriptor is null, which the loops below rely on when
		// they dereference them unchecked.
		for (u32 i = 0; i < layerCount; ++i)
		{
			CParticleDescriptor	*d = map->m_LayerSlots[i].m_Descriptor.Get();
			if (d == nullptr)
				return true;
			d->LayerSimulationFenceDependsOn.Clear();
			d->LayerSimulationFenceId = kInvalidIndex;
		}
		bool	added = false;
		for (u32 i = 0; i < layerCount; ++i)
		{
			const TArray<CParticleNode*>	&fenceParents = debug->m_Layers[i].m_FenceParents;
			for (const CParticleNode *f : fenceParents)
			{
				// If layer 2 lists fence parent F and layer 5 is the first other layer at or under
				// F, descriptor 2 gets fence id 2 and descriptor 5 gets a dependency on 2. The id
				// is the layer's own slot index.
				for (u32 j = 0; j < layerCount; ++j)
				{
					if (j == i || !_IsUnder(debug->m_Layers[j], f))
						continue;
					map->m_LayerSlots[i].m_Descriptor->LayerSimulationFenceId = i;
					if (map->m_LayerSlots[j].m_Descriptor->AddSimulationFenceDependency(i))
						added = true;
					// One fence parent links to the first matching layer only, even when a
					// template holds several.
					break;
				}
			}
		}
		// Without a new dependency there can be no loop to remove.
		if (!added)
			return true;
		// The first callback exposes a layer's dependency list for editing, the second reports a
		// removed fence. The warning names v and then u, but is located at u.
		return RemoveFenceLoops(layerCount,
			[map](u32 u) { return &map->m_LayerSlots[u].m_Descriptor->LayerSimulationFenceDependsOn; },
			[map, debug, &fe](u32 v, u32 u)
			{
				fe.m_Messages.WarningAt(1414, _InstanceLocation(_Instance(debug, u)), "removing fence between \"%s\" and \"%s\" because of detected loop",
										map->m_LayerSlots[v].m_Descriptor->LayerName.Str(), map->m_LayerSlots[u].m_Descriptor->LayerName.Str());
			});
	}

	// Findings are messages only, so the result is true in every case. The debug map may be null:
	// locations are then empty and layers are called "Track".
	bool	CheckEventPayloads(CLayerGraphFrontend &fe)
	{
		const CEventConnectionMap		*map = fe.m_BuildingMap.Get();
		const CEventConnectionMapDebug	*debug = fe.m_BuildingDebug.Get();
		if (map == nullptr)
			return true;
		const u32	layerCount = map->m_LayerSlots.Count();
		const u32	eventCount = map->m_EventSlots.Count();
		for (u32 l = 0; l < layerCount; ++l)
		{
			const CEventConnectionMap::SLayerSlot	&layer = map->m_LayerSlots[l];
			const CParticleDescriptor				*ld = layer.m_Descriptor.Get();
			if (!CParticleDescriptor::IsBuilt(ld))
				continue;
			const SLayerInstance	*li = _Instance(debug, l);
			const CString			layerName = LayerInstanceDisplayName(li);

			// What the parents send against what this layer reads.
			for (u32 e : layer.m_ParentEventSlots)
			{
				if (e >= eventCount)
					continue;
				const CEventConnectionMap::SEventSlot	&slot = map->m_EventSlots[e];
				const u32	p = slot.m_ParentLayerSlot;
				// The link has to hold from both ends: this layer lists the event as a parent, and
				// the parent slot still lists it among its own events. Otherwise there is nothing
				// to compare.
				if (p >= layerCount || !map->m_LayerSlots[p].m_EventSlots.Contains(e))
					continue;
				const CParticleDescriptor	*pd = map->m_LayerSlots[p].m_Descriptor.Get();
				if (!CParticleDescriptor::IsBuilt(pd))
					continue;
				// The parent must declare the event under the slot's name with its lowest flag bit
				// set; if not, no payload of it is reported as missing.
				const u32	ei = pd->FindEvent(slot.m_Name);
				if (ei == kInvalidIndex || (pd->m_Events[ei].m_Flags & 1u) == 0)
					continue;
				const SParticleDeclaration::SEvent	&sent = pd->m_Events[ei];
				const SLayerInstance	*pi = _Instance(debug, p);
				const char				*sourceKind = pi != nullptr && pi->m_Track != nullptr ? "timeline track" : "layer";
				const CString			parentName = LayerInstanceDisplayName(pi);
				for (const SParticleDeclaration::SEvent::SPayload &c : ld->m_SpawnEvent.m_Payloads)
				{
					if (!_ReadsPayload(c.m_Flags))
						continue;
					// Three outcomes: the same name and type is silent, the same name with another
					// type gives 1411, and an absent name gives 1410 unless its flag mutes it.
					// That flag has no effect on a type mismatch.
					const u32	si = sent.FindPayload(c.m_NameId);
					if (si != kInvalidIndex && sent.m_Payloads[si].m_Type != c.m_Type)
					{
						fe.m_Messages.WarningAt(1411, _InstanceLocation(li),
							"incompatible payloads \"%s\": layer \"%s\" expects payload type '%s', receives '%s' from %s \"%s\" through event \"%s\"",
							c.m_NameId.ToStringData(), layerName.Str(), _TypeName(c.m_Type), _TypeName(sent.m_Payloads[si].m_Type),
							sourceKind, parentName.Str(), _EventName(slot.m_Name));
					}
					else if (si == kInvalidIndex && (c.m_Flags & kPayloadNoMissingWarning) == 0)
					{
						fe.m_Messages.WarningAt(1410, _InstanceLocation(li),
							"layer \"%s\" expects payload \"%s\" of type '%s' which is not provided by %s \"%s\" through event \"%s\"",
							layerName.Str(), c.m_NameId.ToStringData(), _TypeName(c.m_Type), sourceKind, parentName.Str(), _EventName(slot.m_Name));
					}
				}
			}

			// What this layer sends that no target reads.
			CString	sender;
			if (li != nullptr && li->m_Node != nullptr)
			{
				const CStringLocalized	&name = li->m_Node->m_CustomName;
				sender = name.Empty() ? CString() : name.EnglishOrFirst().m_Text.ToUTF8();
			}
			else
				sender = CString("Track");
			// The trailing space belongs to the phrase, so a layer named Smoke reads as: event
			// "OnHit" from layer "Smoke" sends payload. For an unnamed layer the phrase vanishes
			// without leaving a double space.
			const CString	from = sender.Empty() ? CString() : CString::Format("from layer \"%s\" ", sender.Str());
			for (u32 e : layer.m_EventSlots)
			{
				if (e >= eventCount)
					continue;
				const CEventConnectionMap::SEventSlot	&slot = map->m_EventSlots[e];
				const u32	ei = ld->FindEvent(slot.m_Name);
				if (ei == kInvalidIndex)
					continue;
				for (const SParticleDeclaration::SEvent::SPayload &p : ld->m_Events[ei].m_Payloads)
				{
					// Kinds 1 and 2 and events with broad targets count as used without looking at
					// the layer targets. Otherwise the loop stops at the first target that reads
					// the payload.
					bool	used = p.m_Kind == 1 || p.m_Kind == 2 || !slot.m_BroadTargets.Empty();
					for (u32 t = 0; !used && t < slot.m_LayerTargets.Count(); ++t)
					{
						const u32	target = slot.m_LayerTargets[t];
						const CParticleDescriptor	*td = target < layerCount ? map->m_LayerSlots[target].m_Descriptor.Get() : nullptr;
						// A target that is not built cannot count as a reader, so a payload whose
						// only targets are unbuilt is reported as unused.
						if (!CParticleDescriptor::IsBuilt(td))
							continue;
						const u32	ti = td->m_SpawnEvent.FindPayload(p.m_NameId);
						used = ti != kInvalidIndex && _ReadsPayload(td->m_SpawnEvent.m_Payloads[ti].m_Flags);
					}
					if (!used && (p.m_Flags & kPayloadNoUnusedWarning) == 0)
					{
						fe.m_Messages.InfoAt(2310, _InstanceLocation(li), "event \"%s\" %ssends payload \"%s\" of type '%s' which is not used by any of its targets",
											 _EventName(slot.m_Name), from.Str(), p.m_NameId.ToStringData(), _TypeName(p.m_Type));
					}
				}
			}
		}
		return true;
	}
}
}
