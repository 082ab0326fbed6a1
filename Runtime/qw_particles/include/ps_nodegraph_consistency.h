// The graph consistency check: whether the links of a graph's nodes and pins
// agree. The graph front end refuses to compile a graph that fails it, so it
// is the gate for graphs read from files; it reads only and reports nothing.
//
// A node passes when:
// - pin lists: every entry of InputPins is an input pin, every entry of
//   OutputPins an output pin (no empty entry);
// - links: every pin that links to the node names it as Owner and is listed
//   in exactly one of InputPins and OutputPins, the one of its direction;
//   every listed pin has a name and an owner
//   that lists it on its side, and each of its connections is a pin of the
//   other direction that lists it back.
// A graph passes when every entry of Nodes is a node that passes.
#pragma once

#include "ps_nodegraph_node.h"

namespace Flarewisp
{
	class CParticleNodeGraph;
}

namespace Flarewisp
{
	namespace Nodegraph
	{
		bool	CheckPinLists(const CParticleNode *node);
		bool	CheckPinLinks(const CParticleNode *node);
		bool	IsNodeConsistent(const CParticleNode *node);		// both rules

		// A pin of one of the graph's nodes wired to a pin that belongs to no
		// node of the graph: its Owner is empty (a node the file's reader
		// dropped, its class misspelt say) or a node the graph does not list.
		struct SWiredOutside
		{
			const CParticleNodePinAbstract	*m_Kept = nullptr;		// the graph's pin
			const CParticleNodePinAbstract	*m_Outside = nullptr;	// the pin it is wired to
		};

		// The first such pair, in the order of the graph's nodes and their
		// lists; false when every connection stays inside the graph.
		bool	FindWiredOutside(const CParticleNodeGraph &graph, SWiredOutside &out);

		// Removes, through the field setter, the empty entries of the graph's
		// Nodes and of the ConnectedPins of its nodes' pins: links a file's
		// reader left empty (an object it dropped, such as an editor's comment
		// node, or a UID the file does not hold). They hold nothing the graph
		// needs, but the check refuses them. What a lost object leaves that
		// the graph does need is left for the check to refuse: an empty entry
		// in a node's pin lists, a pin without Owner, a connection that the
		// other side still lists, and the empty entries of Nodes themselves
		// when a pin of the graph is wired to a pin of no node of the graph
		// (the node lost was one the graph uses; `outWired`, when given, says
		// which pins). False only when memory ran out (the lists are then as
		// they were).
		bool	DropEmptyEntries(CParticleNodeGraph &graph, SWiredOutside *outWired = nullptr);
	}
}
