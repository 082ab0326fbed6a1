// Dependency order of node graphs, for the front end's walks: the layer-graph
// traversal (downstream from the start nodes), the graph compile (every node
// after what it reads) and the descriptor build (what feeds a layer's inputs).
//
// Both sorts gather the closure of the given nodes first, then repeatedly
// scan it from the front and take out the nodes whose dependencies have all
// been taken out (the last node moves into the freed place and the scan goes
// on after it). A scan that takes nothing out means a cycle, which is broken
// by a fixed rule, so every sort ends, whatever the file holds. The order is
// the one that plain scan gives; a node-to-position index and a bit set of
// the ready positions make it cost near-linear time instead of one full scan
// per release.
#pragma once
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_node.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		typedef TArray<CParticleNode*>	CNodeList;

		// The predicate the front end's gatherings use: every node but annotations.
		bool	IsNotAnnotation(const CParticleNode *node);

		// Empties `out`, then fills it with `nodes` and every node downstream of
		// them (through output connections), each after its upstream nodes in
		// that set. A cycle releases the first node whose count is below every
		// count before it, else the first node that is not a template (else the
		// first node). False only when memory ran out (`out` is then empty).
		bool	SortDownstream(TMemoryView<CParticleNode* const> nodes, CNodeList &out);
		// Empties `out`, then fills it with `nodes` and every node upstream of
		// them (through input connections and FenceParents), each after all of
		// its dependencies in that set. A cycle releases the first node with the
		// smallest count. False only when memory ran out.
		bool	SortUpstream(TMemoryView<CParticleNode* const> nodes, CNodeList &out);
	}
}
