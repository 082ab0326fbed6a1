// Samplers and attributes: sampler entries of the layer's output, attribute
// exports and sampler-data nodes.
#include "nodegraph_data_frontend_emit.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		CCompilerASTNodeSymbolName	*EmitSampler(SASTGenerationContext &, const SCompilerLocation &, const SSamplerDesc &, bool, CStringId)
		{
			return nullptr;
		}

		bool	EmitAttributeExport(SNodeEmission &emission, const CParticleNodeTemplateExport *, CCompilerASTNode *&outValue)
		{
			outValue = nullptr;
			return ReportUnsupportedNode(emission);
		}

		bool	EmitSamplerDataNode(SNodeEmission &emission) { return ReportUnsupportedNode(emission); }
	}
}
