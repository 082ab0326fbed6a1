// The last two stages of a layer-graph build, run on the compiled and
// optimised map: simulation fences between layers, then the check of the
// payloads that events carry from one layer to the next.
#pragma once

#include "ps_nodegraph_event_frontend.h"

namespace Flarewisp
{
namespace Nodegraph
{
	// Turns the FenceParents of layer and template nodes into fences: the fenced
	// layer gets its own slot as fence id, the first other layer that is (or
	// lies under) the fence parent depends on it. Dependencies that close a
	// loop are dropped with warning 1414. A layer slot without descriptor ends
	// the stage where it stands.
	bool	SetupSimulationFences(CLayerGraphFrontend &fe);

	// Along every event slot, compares what the parent layer sends with what
	// the triggered layer reads: 1411 for a mistyped payload, 1410 for a
	// missing one (both only for events that ask for the check), info 2310 for
	// a payload no target reads. Changes nothing.
	bool	CheckEventPayloads(CLayerGraphFrontend &fe);

	// The name a message gives a layer instance: its node's custom name
	// (English or first entry, 8-bit), else its track's name, else "Track".
	CString	LayerInstanceDisplayName(const SLayerInstance *instance);
}
}
