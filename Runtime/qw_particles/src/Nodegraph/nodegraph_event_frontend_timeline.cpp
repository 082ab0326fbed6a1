// Timeline tracks as layers of the connection map, and the portal queries a
// compile pass gathers.
#include "ps_nodegraph_event_frontend.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_samplers_event_stream.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// The message is sent once for each start node whose event name equals the track's name,
		// so one track can be reported several times. Without a graph, a track or a matching node
		// it is sent once with no location.
		void	ReportTrackMessage(const CParticleNodeGraph *graph, const CParticleTimelineTrack *track, CCompilerMessageStream &messages,
								   s32 severityClass, u32 code, const char *text)
		{
			bool	located = false;
			for (u32 i = 0; graph != nullptr && track != nullptr && i < graph->NodeCount(); ++i)
			{
				const CParticleNodeEventStart	*start = HBO::Cast<CParticleNodeEventStart>(graph->Node(i));
				if (start == nullptr || !(start->EventName() == track->m_Name))
					continue;
				SCompilerLocation	location;
				location.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(start))));
				messages.MessageAt(code, severityClass, location, "%s", text);
				located = true;
			}
			if (!located)
				messages.MessageAt(code, severityClass, SCompilerLocation(), "%s", text);
		}
	}

	// Puts a layer for each usable track between the entry point and whatever starts from the
	// track's name: the entry event targets the layer, and an entry slot named after the track
	// leads to the layer's "Signal" event. Returns false when a slot or link cannot be added.
	bool	CLayerGraphFrontend::_AddTimelineTracks(const CParticleNodeGraph *graph, CEventConnectionMap &map, Nodegraph::CEventConnectionMapDebug &debug)
	{
		const CParticleTimeline	*timeline = graph != nullptr ? graph->Timeline() : nullptr;
		if (timeline == nullptr || timeline->m_Tracks.Count() == 0)
			return true;
		// Made only when the map has no entry point yet. Its event is unnamed and belongs to no
		// layer, hence the invalid owner index.
		if (map.m_EntryPointID == kInvalidIndex)
		{
			const u32	entry = map.AddEntrySlot();
			if (entry == kInvalidIndex)
				return false;
			const u32	event = map.AddEventSlot(CStringId(), kInvalidIndex);
			if (event == kInvalidIndex)
				return false;
			map.m_EntrySlots[entry].m_EventSlot = event;
			map.m_EntryPointID = entry;
		}
		// Kept as an index, because event slots added in the loop can reallocate the array and
		// leave a reference dangling.
		const u32	entryEvent = map.m_EntrySlots[map.m_EntryPointID].m_EventSlot;
		const CStringId	signal("Signal");
		for (u32 i = 0; i < timeline->m_Tracks.Count(); ++i)
		{
			CParticleTimelineTrack	*track = timeline->m_Tracks[i].Get();
			if (track == nullptr || track->m_Name.Empty())
				continue;
			const CString	name = track->m_Name.ToUTF8();
			if (track->m_EventChannel == nullptr)
			{
				const CString	text = CString::Format("layergraph: Timeline track \"%s\" has no event channel, will have no effect in layer-graph", name.Str());
				Nodegraph::ReportTrackMessage(graph, track, m_Messages, 1, 1412, text.Str());
				continue;
			}
			CResourceDescriptor_EventStream	*channel = track->m_EventChannel.Get();
			if (!channel->IsBuilt())
				channel->Build();
			// A channel without keyframes is only reported; its layer and the entry named after
			// the track are still added.
			if (channel->m_Times.Count() == 0)
			{
				const CString	text = CString::Format("layergraph: Timeline track \"%s\" has an event channel with no keyframes, no events will ever be pulsed", name.Str());
				Nodegraph::ReportTrackMessage(graph, track, m_Messages, 0, 2361, text.Str());
			}
			const u32	layer = map.AddLayerSlot();
			const u32	record = layer != kInvalidIndex ? debug.AddLayerInstance() : kInvalidIndex;
			if (layer == kInvalidIndex || record == kInvalidIndex)
			{
				// A layer slot and its instance record share one index, so both arrays are cut
				// back to the shorter length: with 5 slots and 4 records both end at 4. Otherwise
				// layers added later would be paired with the wrong records.
				const u32	n = map.m_LayerSlots.Count() < debug.m_Layers.Count() ? map.m_LayerSlots.Count() : debug.m_Layers.Count();
				map.m_LayerSlots.Resize(n);
				debug.m_Layers.Resize(n);
				return false;
			}
			const u32	event = map.AddEventSlot(signal, layer);
			if (event == kInvalidIndex)
				return false;
			const u32	entry = map.AddEntrySlot();
			if (entry == kInvalidIndex)
				return false;
			debug.m_Layers[record].m_Node = nullptr;
			debug.m_Layers[record].m_Track = track;
			// The link is stored at both ends, as target and as parent, and only after all of the
			// track's slots exist.
			if (map.m_EventSlots[entryEvent].m_LayerTargets.PushBack(layer) == kInvalidIndex ||
				map.m_LayerSlots[layer].m_ParentEventSlots.PushBack(entryEvent) == kInvalidIndex ||
				map.m_LayerSlots[layer].m_EventSlots.PushBack(event) == kInvalidIndex)
				return false;
			map.m_EntrySlots[entry].m_EntryName = track->m_Name;
			map.m_EntrySlots[entry].m_EventSlot = event;
		}
		return true;
	}

	namespace Nodegraph
	{
		u32		CPortalQueryQueue::AddPendingQuery()
		{
			return m_Pending.PushBack(SPendingPortalQuery());
		}

		namespace
		{
			// Compares with the query's path followed by the template path without building the
			// joined list: [a] and [b, c] match [a, b, c]. Testing the counts first keeps the
			// indices within `full`.
			bool	_SameFullPath(const TSmallArray<u64, 3> &full, const SPortalBuildQuery &query, TMemoryView<const u64> templatePath)
			{
				if (full.Count() != query.m_Path.Count() + templatePath.Count())
					return false;
				for (u32 i = 0; i < query.m_Path.Count(); ++i)
				{
					if (full[i] != query.m_Path[i])
						return false;
				}
				for (u32 i = 0; i < templatePath.Count(); ++i)
				{
					if (full[query.m_Path.Count() + i] != templatePath[i])
						return false;
				}
				return true;
			}
		}

		bool	CPortalQueryQueue::QueuePortalBuildQuery(u32 sourceLayer, const SPortalBuildQuery &query, TMemoryView<const u64> templatePath)
		{
			// Held to the end, so that it covers the event slots added to the map below as well as
			// the pending list.
			CCriticalSectionScope	lock(m_Lock);
			for (SPendingPortalQuery &p : m_Pending)
			{
				// The source layer is not part of the key: a repeat from another layer only raises
				// the count, and the entry keeps the first layer and its event slots.
				if (p.m_Portal == query.m_Portal && p.m_Name.View() == query.m_Name.View() && _SameFullPath(p.m_FullPath, query, templatePath))
				{
					++p.m_RepeatCount;
					return true;
				}
			}
			const u32	index = AddPendingQuery();
			if (index == kInvalidIndex)
				return false;
			SPendingPortalQuery	&p = m_Pending[index];
			p.m_SourceLayer = sourceLayer;
			p.m_Portal = query.m_Portal;
			p.m_Name = query.m_Name;
			p.m_Words[0] = query.m_Words[0];
			p.m_Words[1] = query.m_Words[1];
			p.m_Word2 = query.m_Word2;
			p.m_Word3 = query.m_Word3;
			p.m_Word4 = query.m_Word4;
			p.m_Word5 = query.m_Word5;
			for (u32 i = 0; i < query.m_Path.Count(); ++i)
			{
				if (p.m_FullPath.PushBack(query.m_Path[i]) == kInvalidIndex)
					return false;
			}
			for (u32 i = 0; i < templatePath.Count(); ++i)
			{
				if (p.m_FullPath.PushBack(templatePath[i]) == kInvalidIndex)
					return false;
			}
			if (!p.m_Events.Reserve(query.m_Events.Count()))
				return false;
			// Without a map or a valid layer the query stays queued with no mapped events, which
			// counts as success.
			if (m_Map == nullptr || sourceLayer >= m_Map->m_LayerSlots.Count())
				return true;
			TArray<u32>	&slots = m_Map->m_LayerSlots[sourceLayer].m_EventSlots;
			for (const SPortalBuildQuery::SEventEntry &e : query.m_Events)
			{
				if (e.m_EventIndex == kInvalidIndex || e.m_EventIndex >= slots.Count())
					continue;
				u32	slot = slots[e.m_EventIndex];
				// An event without a map slot gets one, named "__e_FooBar" for query Foo and event
				// Bar. Storing it in the layer's list lets a later query for the same index use
				// the same slot.
				if (slot == kInvalidIndex)
				{
					const CString	name = CString::Format("__e_%s%s", query.m_Name.Str(), e.m_Name.Str());
					slot = m_Map->AddEventSlot(CStringId(name.Str()), sourceLayer);
					if (slot == kInvalidIndex)
						return false;
					slots[e.m_EventIndex] = slot;
				}
				SPendingPortalQuery::SMappedEvent	mapped;
				mapped.m_Name = e.m_Name;
				mapped.m_LocalIndex = e.m_EventIndex;
				mapped.m_EventSlot = slot;
				if (p.m_Events.PushBack(static_cast<SPendingPortalQuery::SMappedEvent&&>(mapped)) == kInvalidIndex)
					return false;
			}
			return true;
		}
	}
}
