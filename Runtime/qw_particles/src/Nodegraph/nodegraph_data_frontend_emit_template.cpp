// Template instantiation and exports: templates are inlined into a child
// scope; export nodes carry values across the scope boundary.
#include "nodegraph_data_frontend_emit.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		bool	EmitTemplateNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitTemplateExportNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	RunChildScope(SASTGenerationContext &, const CParticleNode *, const CParticleNodeGraph *, SASTGenerationContext &) { return false; }
	}
}
