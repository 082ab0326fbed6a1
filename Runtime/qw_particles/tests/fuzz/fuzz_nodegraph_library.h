// The node library's part of the node-graph fuzz entry: the queries of its
// classes on a node read from a file, and a graph holding one node of each
// class with counts and enumerations far outside their ranges.
#pragma once

#include "ps_nodegraph.h"

namespace QwParticlesFuzz
{
	using namespace Flarewisp;

	void	ExerciseLibraryNode(CParticleNode *node);
	void	LibraryNodes(CParticleNodeGraph *graph);
}
