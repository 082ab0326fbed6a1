// Static, control, script and debug nodes.
#include "nodegraph_data_frontend_emit.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		bool	EmitDiscretizationPointNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitEvaluateAtSpawnNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitAssignNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitDisableOptimizationsNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitCompilerIntrospectionNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitStaticTypeIfNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitStaticBuildTagIfNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitStaticTestNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitSetLifeNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitScriptNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitPartialDerivativeNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitIntegrateNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitDebugCheckNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
	}
}
