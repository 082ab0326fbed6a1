// Empty entries of a graph's node list and of its pins' connections, which
// a file's reader leaves where a link names an object it did not keep,
// removed before the graph is checked and compiled.
#include "ps_nodegraph_consistency.h"
#include "ps_nodegraph_graph.h"

#include "hbo_value_traits.h"

namespace Flarewisp
{
	namespace
	{
		typedef HBO::TFieldArray<HBO::PLinkValue>	CLinkArray;

		template<typename _Links>
		const CLinkArray	&AsLinks(const _Links &array) { return *reinterpret_cast<const CLinkArray*>(&array); }

		// The list without its empty entries, set through the field setter so
		// that the object's change callbacks and referencers follow; nothing
		// is set when it has none.
		bool	DropEmpty(CBaseObject &object, u32 field, const CLinkArray &list)
		{
			u32	kept = 0;
			for (const HBO::PLinkValue &link : list)
				kept += link.Get() != nullptr ? 1u : 0u;
			if (kept == list.Count())
				return true;
			CLinkArray	copy;
			if (!copy.Reserve(kept))
				return false;
			for (const HBO::PLinkValue &link : list)
			{
				if (link.Get() != nullptr)
					copy.PushBack(link);
			}
			return object.SetField(field, &copy);
		}

		// The pins are walked in a counted snapshot: a pin's change may make
		// its owner change its lists (a holder node drops a pin left without
		// wires).
		template<typename _Pins>
		bool	DropEmptyConnections(const _Pins &pins)
		{
			CLinkArray	snapshot;
			if (!HBO::TValueTraits<CLinkArray>::Assign(snapshot, AsLinks(pins)))
				return false;
			bool	ok = true;
			for (const HBO::PLinkValue &link : snapshot)
			{
				if (CParticleNodePinIn *in = HBO::Cast<CParticleNodePinIn>(link.Get()))
					ok &= DropEmpty(*in, CParticleNodePinIn::ConnectedPinsFieldIndex(), AsLinks(in->m_ConnectedPins));
				else if (CParticleNodePinOut *out = HBO::Cast<CParticleNodePinOut>(link.Get()))
					ok &= DropEmpty(*out, CParticleNodePinOut::ConnectedPinsFieldIndex(), AsLinks(out->m_ConnectedPins));
			}
			return ok;
		}
	}

	namespace Nodegraph
	{
		bool	DropEmptyEntries(CParticleNodeGraph &graph)
		{
			const TRefPtr<CParticleNodeGraph>	hold(&graph);
			bool	ok = DropEmpty(graph, CParticleNodeGraph::NodesFieldIndex(), AsLinks(graph.m_Nodes));
			// Pins are changed through the setter, whose callbacks may reach the
			// graph's list: each node is taken by index, the count read again.
			for (u32 i = 0; i < graph.NodeCount(); ++i)
			{
				const TRefPtr<CParticleNode>	node(graph.Node(i));
				if (node == nullptr)
					continue;
				ok &= DropEmptyConnections(node->m_InputPins);
				ok &= DropEmptyConnections(node->m_OutputPins);
			}
			return ok;
		}
	}
}
