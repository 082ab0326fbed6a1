// Renderer nodes: not built yet; each answers that this build does not
// support the node kind.
#include "nodegraph_data_frontend_emit.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		bool	EmitRendererNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
	}
}
