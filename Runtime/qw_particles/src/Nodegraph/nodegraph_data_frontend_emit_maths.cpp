// Maths, type and transform nodes.
#include "nodegraph_data_frontend_emit.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		bool	EmitTransformNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitConstantNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitConstructorNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitSplitterNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitSwizzleNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitPermuteNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitTypeCastNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitReinterpretNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitArithmeticNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitCompareNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitMathFunction1Node(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitMathFunction2Node(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitMathFunction3Node(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitIfNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitPickNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitSwitchNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
		bool	EmitMathWaveformNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
	}
}
