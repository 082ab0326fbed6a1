// The per-layer step of the layer-graph compile: gathers what one layer's
// compile depends on (the layer's graph or track, the build options with the
// instance's determinism and seed, the events and payloads its parents send
// it, the unconnected-events mask), then reuses, creates or rebuilds the
// layer slot's descriptor, configures it and forwards its portal queries.
#pragma once

#include "ps_nodegraph_event_frontend.h"

namespace Flarewisp
{
namespace Nodegraph
{
	// True when the layer was handled, including a failed compile (the layer is
	// then detached); false when the instance has a source but the arguments
	// end up without graph and track, on memory exhaustion, or when no
	// descriptor could be created or attached. `queue` (may be null: the
	// queries are only logged) receives the layer's portal build queries.
	bool	BuildLayerDescriptor(const CLayerGraphFrontend &fe, u32 layer, CEventConnectionMap &map, CEventConnectionMapDebug &debug,
								 const CEventConnectionMapDebug *previous, TMemoryView<const SParentRef> parents,
								 TMemoryView<const SParticleDeclaration::SEvent> events, CPortalQueryQueue *queue);

	// The front end's layer compile stage: the asynchronous passes from the
	// entry point, then a serial pass over what they did not build.
	bool	CompileLayers(CLayerGraphFrontend &fe, const CEventConnectionMapDebug *previous);
}
}
