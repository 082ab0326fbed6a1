// Spatial layers through node emission: layer declarations, insertions and
// queries recorded by the walk, then bound to the layer's spatial layers.
#include "emit_test_fixture.h"
#include "nodegraph_data_frontend_events.h"

namespace
{
}
