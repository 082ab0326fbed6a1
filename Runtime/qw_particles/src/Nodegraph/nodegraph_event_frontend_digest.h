// The digests of what feeds a layer node's inputs from the graphs around it.
//
// A layer's compile reads its input pins' values from the enclosing graphs:
// a pin's default, or whatever is wired into it, or, through pins exported
// to the parent, the inputs of the template instances that contain the layer.
// None of that is part of the layer's own graph, so each non-event input pin
// gets an MD5 of those values; a changed digest makes the layer rebuild.
#pragma once

#include "ps_nodegraph_frontend_args.h"

namespace Flarewisp
{
	class CParticleNodeLayer;

	namespace Nodegraph
	{
		// Appends one digest per non-event input pin of `layer` whose value comes
		// from outside the layer's graph. `scopePath` is the layer node followed
		// by the template nodes around it, innermost first. The content hashes
		// of the nodes wired into those pins are read and brought up to date
		// when stale, so no other thread may work on these graphs meanwhile.
		// False when memory ran out.
		bool	DigestLayerInputs(const CParticleNodeLayer &layer, TMemoryView<const CBaseObject* const> scopePath,
								  TArray<SPinInputDigest> &out);
	}
}
