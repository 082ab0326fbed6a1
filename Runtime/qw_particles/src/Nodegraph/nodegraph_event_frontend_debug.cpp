// The connection map's debug companion: the layer instance records and their
// lookups.
#include "ps_nodegraph_event_frontend.h"
#include "ps_nodegraph_node.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_graph.h"
#include "ps_effect.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// Ties each layer record to its descriptor and back, matching records by node and template
		// path, by timeline track, or by descriptor address. The lookups are linear scans that
		// return the first match, so the order of the record arrays decides between several
		// candidates. FindDescriptor serves a node picked in a graph and can also reach removed
		// layers, while FindPreviousDescriptor pairs an instance with its counterpart in another
		// set of records. A lookup without a match gives null or kInvalidIndex.
		SLayerInstance::SLayerInstance() = default;
		SLayerInstance::~SLayerInstance() = default;
		SLayerInstance::SLayerInstance(SLayerInstance &&other) = default;
		SLayerInstance	&SLayerInstance::operator=(SLayerInstance &&other) = default;

		namespace
		{
			// Compares node addresses position by position, so the same nodes in another order
			// differ, and two empty paths are equal.
			bool	_SamePath(TMemoryView<CParticleNode* const> a, TMemoryView<CParticleNode* const> b)
			{
				if (a.Count() != b.Count())
					return false;
				for (u32 i = 0; i < a.Count(); ++i)
				{
					if (a[i] != b[i])
						return false;
				}
				return true;
			}

			// The record lies under `path` and the node designates it: a
			// template on its path right after the prefix, or its own node (or,
			// for a track record, the EventStart node's track).
			bool	_Designates(const SLayerInstance &record, const CParticleNode *node, TMemoryView<CParticleNode* const> path,
								const CParticleTimelineTrack *nodeTrack)
			{
				const u32	n = path.Count();
				if (record.m_TemplatePath.Count() < n)
					return false;
				for (u32 i = 0; i < n; ++i)
				{
					if (record.m_TemplatePath[i] != path[i])
						return false;
				}
				// With path {A} and a record under {A, B}, node B matches, and so does a record
				// under {A, B, C}: a template node stands for whatever lies below it. Only a
				// record whose path is exactly {A} goes on to compare its own node or track.
				if (record.m_TemplatePath.Count() > n)
					return record.m_TemplatePath[n] == node;
				if (record.m_Node != nullptr)
					return record.m_Node.Get() == node;
				// The null test keeps a record without a track from matching a node that has no
				// track either.
				return record.m_Track != nullptr && record.m_Track.Get() == nodeTrack;
			}
		}

		bool	SLayerInstance::SameInstance(const CParticleNode *node, TMemoryView<CParticleNode* const> path) const
		{
			return m_Node.Get() == node && _SamePath(m_TemplatePath.View(), path);
		}

		CEventConnectionMapDebug::~CEventConnectionMapDebug() = default;

		u32		CEventConnectionMapDebug::AddLayerInstance()
		{
			return m_Layers.PushBack(SLayerInstance());
		}

		u32		CEventConnectionMapDebug::IndexOfDescriptor(const CEventConnectionMap &map, u32 layerSlot) const
		{
			if (layerSlot >= map.m_LayerSlots.Count())
				return kInvalidIndex;
			const CParticleDescriptor	*d = map.m_LayerSlots[layerSlot].m_Descriptor.Get();
			for (u32 i = 0; i < m_Layers.Count(); ++i)
			{
				if (m_Layers[i].m_Descriptor.Get() == d)
					return i;
			}
			return kInvalidIndex;
		}

		TRefPtr<CParticleTimelineTrack>	CEventConnectionMapDebug::TrackOfDescriptor(const CParticleDescriptor *descriptor) const
		{
			for (const SLayerInstance &r : m_Layers)
			{
				if (r.m_Descriptor.Get() == descriptor)
					return r.m_Track;
			}
			return nullptr;
		}

		TRefPtr<CParticleNode>	CEventConnectionMapDebug::NodeOfDescriptor(const CParticleDescriptor *descriptor) const
		{
			for (const SLayerInstance &r : m_Layers)
			{
				if (r.m_Descriptor.Get() == descriptor)
					return r.m_Node;
			}
			return nullptr;
		}

		CParticleDescriptor	*CEventConnectionMapDebug::FindDescriptor(const CParticleNode *node, TMemoryView<CParticleNode* const> templatePath) const
		{
			// An EventStart node designates the track of its name.
			const CParticleTimelineTrack	*nodeTrack = nullptr;
			if (const CParticleNodeEventStart *start = HBO::Cast<CParticleNodeEventStart>(node))
			{
				const CParticleNodeGraph	*graph = m_Effect != nullptr ? m_Effect->m_LayerGraph.Get() : nullptr;
				const CParticleTimeline		*timeline = graph != nullptr ? graph->Timeline() : nullptr;
				if (timeline != nullptr)
				{
					// The loop condition ends the search at the first track whose name matches.
					for (u32 i = 0; i < timeline->m_Tracks.Count() && nodeTrack == nullptr; ++i)
					{
						const CParticleTimelineTrack	*t = timeline->m_Tracks[i].Get();
						if (t != nullptr && t->m_Name == start->EventName())
							nodeTrack = t;
					}
				}
			}
			// Current layers are searched first, so a removed layer answers only when no current
			// record matches.
			for (const TArray<SLayerInstance> *list : { &m_Layers, &m_RemovedLayers })
			{
				for (const SLayerInstance &r : *list)
				{
					// Skipping records without a descriptor lets a later match still be found.
					if (r.m_Descriptor != nullptr && _Designates(r, node, templatePath, nodeTrack))
						return r.m_Descriptor.Get();
				}
			}
			return nullptr;
		}

		CParticleDescriptor	*CEventConnectionMapDebug::FindPreviousDescriptor(TMemoryView<const SLayerInstance> records, const SLayerInstance &instance)
		{
			for (const SLayerInstance &r : records)
			{
				if (r.m_Descriptor == nullptr)
					continue;
				// Two track records both have a null node and may have equal paths, so the node
				// comparison counts only when the record has a node. Tracks are compared by
				// identity, not by name.
				if ((r.m_Node != nullptr && r.SameInstance(instance.m_Node.Get(), instance.m_TemplatePath.View())) ||
					(r.m_Track != nullptr && r.m_Track == instance.m_Track))
					return r.m_Descriptor.Get();
			}
			return nullptr;
		}

		bool	CopyPayloadsResetRanges(TArray<SParticleDeclaration::SEvent::SPayload> &dst, TMemoryView<const SParticleDeclaration::SEvent::SPayload> src)
		{
			// An empty source succeeds and leaves dst as it was.
			if (src.Count() == 0)
				return true;
			if (!dst.Resize(src.Count()))
				return false;
			for (u32 i = 0; i < src.Count(); ++i)
			{
				dst[i] = src[i];
				// Each copy starts without a range slot instead of keeping the index held by its
				// source.
				dst[i].m_RangeSlot = kInvalidIndex;
			}
			return true;
		}
	}
}
