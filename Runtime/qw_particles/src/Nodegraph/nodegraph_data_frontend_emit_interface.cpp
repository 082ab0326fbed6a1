// Simulation interfaces: validation of interface graphs and the binding of a
// template node to a registered implementation.
#include "nodegraph_data_frontend_emit.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		void	ReportUnresolvedTemplate(SASTGenerationContext &, const CParticleNodeTemplate *) {}
		void	CheckSimulationInterface(SASTGenerationContext &, const CParticleNodeTemplate *) {}
		bool	BindSimulationInterface(SASTGenerationContext &, const SSimulationInterfaceDefinition &, const CParticleNodeTemplate *, const CParticleNodeGraph *, u32)
		{
			return false;
		}
		CString	PrintCoordinateMeta(u32) { return CString(); }
	}
}
