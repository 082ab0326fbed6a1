// A test-only node that holds a graph the way layer nodes do: it subscribes
// to its NodeGraph when linked and when the link changes, unsubscribes when
// unlinked, and rebuilds its pins from the graph's exports once the graph is
// built.
#pragma once

#include "ps_nodegraph.h"

namespace QwParticlesTest
{
	using namespace Flarewisp;

	class CTestSubGraphHolder : public HBO::TBaseObjectConstructor<CTestSubGraphHolder>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CTestSubGraphHolder);
	public:
		bool	VirtualLink() override;
		void	VirtualUnlink() override;
		bool	Build() override;
		CParticleNodeGraph	*SubGraph() const override { return HBO::Cast<CParticleNodeGraph>(m_NodeGraph.Get()); }

		void	_OnSubGraphNotify(CParticleNodeGraph *graph);
		bool	_OnNodeGraphModified(const void *previous);
		bool	SetGraph(CParticleNodeGraph *graph);

		HBO::TClassLink<CParticleNodeGraph>	m_NodeGraph;
		u32		m_Notified = 0;
	};
}
