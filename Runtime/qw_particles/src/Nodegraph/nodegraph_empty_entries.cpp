// Empty entries of a graph's node list and of its pins' connections, which
// a file's reader leaves where a link names an object it did not keep,
// removed before the graph is checked and compiled, unless the graph is
// wired to what was lost.
#include "ps_nodegraph_consistency.h"
#include "ps_nodegraph_graph.h"
#include "nodegraph_links.h"

#include "hbo_value_traits.h"

namespace Flarewisp
{
	namespace
	{
		using Nodegraph::AsLinks;
		using Nodegraph::CLinkArray;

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

		typedef CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	CConnections;
		using Nodegraph::ConnectionsOf;

		// Whether the graph lists the node: the graph is then among the objects
		// that link to it, a short list, where the graph's own may be long.
		bool	InGraph(const CParticleNode *node, const CParticleNodeGraph &graph)
		{
			if (node == nullptr)
				return false;
			const CBaseObject::CReferencerList	&referencers = node->Referencers();
			for (u32 r = 0; r < referencers.Count(); ++r)
			{
				if (referencers[r].m_Referencer.Get() == &graph)
					return true;
			}
			return false;
		}

		template<typename _Pins>
		bool	FindWiredOutsideIn(const _Pins &pins, const CParticleNodeGraph &graph, Nodegraph::SWiredOutside &out)
		{
			for (const HBO::PLinkValue &link : AsLinks(pins))
			{
				const CParticleNodePinAbstract	*pin = HBO::Cast<CParticleNodePinAbstract>(link.Get());
				const CConnections				connections = ConnectionsOf(pin);
				for (u32 i = 0; i < connections.Count(); ++i)
				{
					const CParticleNodePinAbstract	*peer = connections[i];
					if (peer != nullptr && !InGraph(peer->Owner(), graph))
					{
						out.m_Kept = pin;
						out.m_Outside = peer;
						return true;
					}
				}
			}
			return false;
		}
	}

	namespace Nodegraph
	{
		bool	FindWiredOutside(const CParticleNodeGraph &graph, SWiredOutside &out)
		{
			out = SWiredOutside();
			for (u32 i = 0; i < graph.NodeCount(); ++i)
			{
				const CParticleNode	*node = graph.Node(i);
				if (node != nullptr && (FindWiredOutsideIn(node->m_InputPins, graph, out) || FindWiredOutsideIn(node->m_OutputPins, graph, out)))
					return true;
			}
			return false;
		}

		bool	DropEmptyEntries(CParticleNodeGraph &graph, SWiredOutside *outWired)
		{
			const TRefPtr<CParticleNodeGraph>	hold(&graph);
			// A node lost where the graph is wired to it is one the graph uses
			// (a renderer, a layer whose class is misspelt): its empty entry
			// stays for the check to refuse, rather than compile a graph that
			// plays without it.
			bool	emptyNode = false;
			for (const HBO::PLinkValue &link : AsLinks(graph.m_Nodes))
				emptyNode |= link.Get() == nullptr;
			SWiredOutside	wired;
			const bool		lostWired = emptyNode && FindWiredOutside(graph, wired);
			if (outWired != nullptr)
				*outWired = lostWired ? wired : SWiredOutside();
			bool	ok = lostWired || DropEmpty(graph, CParticleNodeGraph::NodesFieldIndex(), AsLinks(graph.m_Nodes));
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
