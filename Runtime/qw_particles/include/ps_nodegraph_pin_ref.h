// The source location that names a pin of a graph, which the graph front end
// gives to the syntax-tree nodes it creates for pins.
#pragma once

#include "ps_nodegraph_pin.h"

#include "cp_message_stream.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// First word: an output's position in its owner's OutputPins with bit 31
		// set, all bits for an input; second word: an input's position in its
		// owner's InputPins, all bits for an output (a pin its owner does not
		// list gets the invalid position); one origin, the owner node (null
		// without owner); everything else zero. Returns `location`.
		SCompilerLocation	&MakePinRef(SCompilerLocation &location, const CParticleNodePinAbstract *pin);
	}
}
