// Spatial-layer, event, portal and renderer nodes: not built yet, each
// answers that this build does not support the node kind; wires carry no
// event threads or spatial payloads until their records exist.
#include "nodegraph_data_frontend_emit.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		bool	EmitSpatialLayerNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitSpatialInsertNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitSpatialPayloadAppendNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitSpatialQueryNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitEventNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitEventPortalNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitRendererNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }

		bool	ContinueSpatialPayload(SASTGenerationContext &, const CParticleNodePinIn *, const CParticleNodePinOut *, bool &failed)
		{
			failed = false;
			return false;
		}

		bool	ContinueEventThreads(SASTGenerationContext &, const CParticleNodePinIn *, const CParticleNodePinOut *, bool &failed)
		{
			failed = false;
			return false;
		}
	}
}
