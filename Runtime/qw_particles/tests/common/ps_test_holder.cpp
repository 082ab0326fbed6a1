/*
 * Keeps a single graph subscription in step with the node's link, adding, moving and removing it
 * with the same SubGraphCallback(this). SetGraph goes through SetField, so the field's change
 * handler moves the subscription. The pins are rebuilt from the graph when the node builds or the
 * graph notifies it.
 */
#include "ps_test_holder.h"

#include "hbo_class_definition.h"

namespace QwParticlesTest
{
	HBO::CClassDefinition	*CTestSubGraphHolder::BuildClassDefinition(CTestSubGraphHolder *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CTestSubGraphHolder>("CTestSubGraphHolder");
		if (def != nullptr)
			def->AddField("NodeGraph", p->m_NodeGraph, HBO::FieldProp_OnChanged(&CTestSubGraphHolder::_OnNodeGraphModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CTestSubGraphHolder)

	bool	CTestSubGraphHolder::VirtualLink()
	{
		if (!CParticleNode::VirtualLink())
			return false;
		if (CParticleNodeGraph *graph = SubGraph())
			graph->Listeners().Add(Nodegraph::SubGraphCallback(this));
		return true;
	}

	void	CTestSubGraphHolder::VirtualUnlink()
	{
		if (CParticleNodeGraph *graph = SubGraph())
			graph->Listeners().Remove(Nodegraph::SubGraphCallback(this));
		CParticleNode::VirtualUnlink();
	}

	bool	CTestSubGraphHolder::Build()
	{
		if (CParticleNodeGraph *graph = SubGraph())
		{
			// The graph is built before the pins, which are made from its exports; if it fails,
			// the node's own build is not tried.
			if (!graph->Build())
				return false;
			Nodegraph::RebuildPins(this, graph, false);
		}
		return CParticleNode::Build();
	}

	void	CTestSubGraphHolder::_OnSubGraphNotify(CParticleNodeGraph *graph)
	{
		++m_Notified;
		// A notification from an unbuilt graph is only counted, as its exports aren't ready.
		if (graph == nullptr || graph->IsBuilt())
			Nodegraph::RebuildPins(this, SubGraph(), false);
	}

	bool	CTestSubGraphHolder::_OnNodeGraphModified(const void *previous)
	{
		// The field already holds the new link here, so the old graph can only come from
		// `previous`.
		CParticleNodeGraph	*before = HBO::Cast<CParticleNodeGraph>(static_cast<const HBO::PLinkValue*>(previous)->Get());
		Nodegraph::MoveSubscription(before, SubGraph(), Nodegraph::SubGraphCallback(this));
		if (IsBuilt())
		{
			if (CParticleNodeGraph *graph = SubGraph())
			{
				if (!graph->IsBuilt())
					graph->Build();
			}
			_NotifyModified();
		}
		return true;
	}

	bool	CTestSubGraphHolder::SetGraph(CParticleNodeGraph *graph)
	{
		const HBO::PLinkValue	link(graph);
		return SetField(FindFieldIndex("NodeGraph"), &link);
	}
}
