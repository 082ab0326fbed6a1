// The fuzz target's share for the payload, transform, maths-function,
// compiler-control, vector and type nodes: one node of each class with its
// fields set (for the seed graphs), and the queries, field states and pin
// rebuilds run on every such node a fuzzed file holds.
#pragma once

#include "ps_nodegraph.h"

namespace QwParticlesFuzz
{
	void	LibraryIIINodes(Flarewisp::CParticleNodeGraph *graph);
	void	ExerciseLibraryIIINode(Flarewisp::CParticleNode *node);
}
