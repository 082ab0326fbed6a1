// The graph consistency check. Graphs come from files, so every link is
// cast to its class before it is followed and nothing recurses: the check
// walks the graph's list, each node's lists and each pin's connections once.
#include "ps_nodegraph_consistency.h"
#include "ps_nodegraph_graph.h"
#include "nodegraph_links.h"

namespace Flarewisp
{
	namespace
	{
		using Nodegraph::AsLinks;
		using Nodegraph::CLinkArray;
		using Nodegraph::ConnectionsOf;
		typedef CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	CConnections;

		// A pin that fails this cast counts as an output in the checks below, so callers rule out
		// null pins first.
		bool	IsInputPin(const CParticleNodePinAbstract *pin) { return HBO::Cast<CParticleNodePinIn>(pin) != nullptr; }

		bool	ListsPin(const CConnections &connections, const CParticleNodePinAbstract *pin)
		{
			for (u32 i = 0; i < connections.Count(); ++i)
			{
				if (connections[i] == pin)
					return true;
			}
			return false;
		}

		// Step 2 / 3 of the link rule for one listed pin.
		bool	CheckListedPin(const CParticleNodePinAbstract *pin)
		{
			// The pin must not be null. Failures collect in ok, so the connections are still
			// walked after a bad name or owner.
			bool	ok = !pin->SelfName().Empty() && pin->Owner() != nullptr;
			ok &= pin->IndexInOwner() != kInvalidIndex;
			const bool			input = IsInputPin(pin);
			const CConnections	connections = ConnectionsOf(pin);
			for (u32 i = 0; i < connections.Count(); ++i)
			{
				const CParticleNodePinAbstract	*peer = connections[i];
				// An empty connection ends the check here, because the next test follows the peer.
				if (peer == nullptr)
					return false;
				// A link must join an input to an output and be recorded at both ends. If input A
				// lists output B, B's own connections must contain A.
				ok &= IsInputPin(peer) != input && ListsPin(ConnectionsOf(peer), pin);
			}
			return ok;
		}

		template<typename _Links>
		bool	CheckListedPins(const _Links &pins)
		{
			bool	ok = true;
			for (const HBO::PLinkValue &link : AsLinks(pins))
			{
				if (link.Get() == nullptr)
					continue;		// the pin-list rule's concern
				const CParticleNodePinAbstract	*pin = HBO::Cast<CParticleNodePinAbstract>(link.Get());
				if (pin == nullptr)
					ok = false;		// listed, but no pin at all
				else if (!CheckListedPin(pin))
					ok = false;
			}
			return ok;
		}
	}

	namespace Nodegraph
	{
		bool	CheckPinLists(const CParticleNode *node)
		{
			for (const HBO::PLinkValue &link : AsLinks(node->m_InputPins))
			{
				if (HBO::Cast<CParticleNodePinIn>(link.Get()) == nullptr)
					return false;
			}
			for (const HBO::PLinkValue &link : AsLinks(node->m_OutputPins))
			{
				const CParticleNodePinAbstract	*pin = HBO::Cast<CParticleNodePinAbstract>(link.Get());
				// Any pin class other than an input is accepted in the output list.
				if (pin == nullptr || IsInputPin(pin))
					return false;
			}
			return true;
		}

		// Works from both directions: first the pins that refer to the node, then the pins that
		// the node lists. Either side alone could miss a one-way link.
		bool	CheckPinLinks(const CParticleNode *node)
		{
			bool	ok = true;
			const CLinkArray	&inputs = AsLinks(node->m_InputPins);
			const CLinkArray	&outputs = AsLinks(node->m_OutputPins);
			const CBaseObject::CReferencerList	&referencers = node->Referencers();
			for (u32 r = 0; r < referencers.Count(); ++r)
			{
				const CParticleNodePinAbstract	*pin = HBO::Cast<CParticleNodePinAbstract>(referencers[r].m_Referencer.Get());
				if (pin == nullptr)
					continue;
				const bool	inInputs = Nodegraph::ContainsLink(inputs, pin);
				const bool	inOutputs = Nodegraph::ContainsLink(outputs, pin);
				// Membership must be in exactly one list, and the right one. An input pin found in
				// both lists gives true != true and fails, as does a pin found in neither.
				ok &= pin->Owner() == node && inInputs != inOutputs && inInputs == IsInputPin(pin);
			}
			ok &= CheckListedPins(node->m_InputPins);
			ok &= CheckListedPins(node->m_OutputPins);
			return ok;
		}

		bool	IsNodeConsistent(const CParticleNode *node)
		{
			// The class check comes first; the link check is skipped when a list holds a wrong
			// entry.
			return CheckPinLists(node) && CheckPinLinks(node);
		}
	}

	// An empty graph passes, while one null node fails the whole graph.
	bool	CParticleNodeGraph::IsConsistent() const
	{
		const u32	count = m_Nodes.Count();
		for (u32 i = 0; i < count; ++i)
		{
			const CParticleNode	*node = Node(i);
			if (node == nullptr || !Nodegraph::IsNodeConsistent(node))
				return false;
		}
		return true;
	}
}
