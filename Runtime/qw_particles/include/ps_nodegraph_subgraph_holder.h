// CParticleNodeSubGraphHolder: what the nodes that hold a graph in their
// NodeGraph link share (the layer and event-graph portal nodes,
// ps_nodegraph_layer.h, and the template node, ps_nodegraph_template.h).
//
// It is no reflected class of its own: each holder declares NodeGraph among
// its fields, with _OnNodeGraphModified as its change handler. The base
// keeps the link and answers for it:
// - SubGraph is the linked graph (null for any other object);
// - subscription: while linked, the holder is in its graph's listener list
//   (taken at link only when the link is saved, moved when NodeGraph
//   changes, left at unlink); a notification from a built graph rebuilds
//   the pins (_RebuildPins, through the holders' update queue);
// - Build takes the held graph past the sub-graph guard (failing without
//   one), binds the input pins to its exports and rebuilds the pins;
// - a change of NodeGraph on a built node runs _FollowNodeGraph, and a pin
//   that loses its last connection rebuilds the pins, unless the node is
//   changing its own fields (_SelfUpdating);
// - PostBuild post-builds the held graph of an active, built node;
// - DeleteNode deletes the held graph with the node when nothing else links
//   to it.
#pragma once

#include "ps_nodegraph_node.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNodeSubGraphHolder : public CParticleNode
	{
	public:
		// `subscribeAtLink`: the link is saved, so a linked node subscribes to
		// the graph it was loaded with.
		explicit CParticleNodeSubGraphHolder(bool subscribeAtLink) : m_SubscribeAtLink(subscribeAtLink) {}

		bool			VirtualLink() override;
		void			VirtualUnlink() override;
		bool			Build() override;
		void			PostBuild() override;
		CParticleNodeGraph		*SubGraph() const override;
		void			DeleteNode() override;
		void			_OnFieldModified(CParticleNodePinAbstract *pin) override;

		// The pins shown for the held graph's exports.
		virtual void	_RebuildPins() = 0;
		// The listener entry's body.
		void			_OnSubGraphNotify(CParticleNodeGraph *graph);
		// NodeGraph's change handler.
		bool			_OnNodeGraphModified(const void *previous);

		HBO::TClassLink<CParticleNodeGraph>	m_NodeGraph;

	protected:
		// A built node's answer to a new or changed NodeGraph: the held graph
		// built past the guard, the change announced (pins follow the graph's
		// build notification).
		virtual void	_FollowNodeGraph();
		// While true, field changes are the node's own doing and call for no
		// reaction.
		virtual bool	_SelfUpdating() const { return false; }

		// The creation of a holder in `graph`: a new object of the holder's
		// class (its handler, asserted registered) in the graph's file.
		static PBaseObject	_NewInFileOf(const HBO::CHandler *handler, CParticleNodeGraph *graph);
		// Then the build, as a node of `graph` though not listed yet, and the
		// insertion into the graph.
		bool			_BuildInto(CParticleNodeGraph *graph);

		// The graph CreateInGraph puts the node in, before it is listed.
		CParticleNodeGraph	*m_CreatingIn = nullptr;

	private:
		const bool			m_SubscribeAtLink;
	};
}
