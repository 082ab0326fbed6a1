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
	namespace Nodegraph
	{
		bool	CheckPinLists(const CParticleNode *node);
		bool	CheckPinLinks(const CParticleNode *node);
		bool	IsNodeConsistent(const CParticleNode *node);		// both rules
	}
}
