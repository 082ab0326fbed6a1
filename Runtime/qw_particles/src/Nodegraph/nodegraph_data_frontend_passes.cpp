// The front end's default passes: one line per pass the library provides.
// An entry left empty keeps the IR as it is (see ps_nodegraph_frontend.h).
#include "ps_nodegraph_frontend.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			SFrontendPasses	MakeDefaultPasses()
			{
				SFrontendPasses	p;
				p.m_CollapseIntrospection = [](CFrontend &, CFrontendBuildScope &scope, const PCompilerIR &ir) { return CollapseIntrospection(scope, *ir); };
				return p;
			}
		}

		const SFrontendPasses	&DefaultFrontendPasses()
		{
			static const SFrontendPasses	passes = MakeDefaultPasses();
			return passes;
		}
	}
}
