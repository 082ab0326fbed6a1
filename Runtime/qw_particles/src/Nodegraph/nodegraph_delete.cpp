// Node deletion (plain, with reconnection, a side's pins, a graph with its
// nodes) and the pin queries that look at a pin's owner.
//
// Everything here may meet data read from a file: links are cast to their
// class before they are followed, and the direction and connections of a
// pin are read without the abstract pin's asserting accessors.
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_pin_ref.h"
#include "ps_effect.h"

#include "hbo_internals.h"

namespace Flarewisp
{
	namespace
	{
		typedef HBO::TFieldArray<HBO::PLinkValue>	CLinkArray;

		template<typename _Links>
		const CLinkArray	&AsLinks(const _Links &array) { return *reinterpret_cast<const CLinkArray*>(&array); }

		bool	IsInputPin(const CParticleNodePinAbstract *pin) { return HBO::Cast<CParticleNodePinIn>(pin) != nullptr; }

		CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	ConnectionsOf(const CParticleNodePinAbstract *pin)
		{
			if (const CParticleNodePinIn *in = HBO::Cast<CParticleNodePinIn>(pin))
				return in->AbstractConnectedPins();
			if (const CParticleNodePinOut *out = HBO::Cast<CParticleNodePinOut>(pin))
				return out->AbstractConnectedPins();
			return CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects();
		}

		// Removes the last entry of an output's connections through the setter;
		// false when it could not.
		bool	PopLastConnection(CParticleNodePinOut *pin)
		{
			CLinkArray	copy;
			if (!HBO::TValueTraits<CLinkArray>::Assign(copy, AsLinks(pin->m_ConnectedPins)) || copy.Empty())
				return false;
			copy.PopBack();
			return pin->SetField(CParticleNodePinOut::ConnectedPinsFieldIndex(), &copy);
		}

		template<typename _Links>
		void	DeleteListedPins(CParticleNode *node, _Links &list, u32 fieldIndex)
		{
			CLinkArray	former;
			if (!HBO::TValueTraits<CLinkArray>::Assign(former, AsLinks(list)))
				return;
			const CLinkArray	empty;
			if (!node->SetField(fieldIndex, &empty))
				return;
			// Only pins leave the file with the list: an object of another class
			// that a file put there is not the node's to delete.
			for (const HBO::PLinkValue &link : former)
				CParticleNode::_DeletePinObject(HBO::Cast<CParticleNodePinAbstract>(link.Get()));
		}
	}

	//----------------------------------------------------------------------------
	// Nodes

	void	CParticleNode::_DeletePinObject(CParticleNodePinAbstract *pin)
	{
		if (pin != nullptr)
			pin->RemoveFromFile();
	}

	void	CParticleNode::_DeleteAllInputPins() { DeleteListedPins(this, m_InputPins, InputPinsFieldIndex()); }
	void	CParticleNode::_DeleteAllOutputPins() { DeleteListedPins(this, m_OutputPins, OutputPinsFieldIndex()); }

	void	CParticleNode::DeleteNode()
	{
		const PParticleNode	hold(this);
		// The flag alone: the removals below spread the change downstream.
		m_HashDirty = true;
		ClearReferencersAll();
		_DeleteAllInputPins();
		_DeleteAllOutputPins();
		RemoveFromFile();
	}

	void	CParticleNode::DeleteAndReconnect()
	{
		const PParticleNode	hold(this);
		for (u32 o = 0; o < m_OutputPins.Count(); ++o)
		{
			const PParticleNodePinOut	output(OutputPin(o));
			if (output == nullptr || output->ConnectedCount() == 0)
				continue;
			const PParticleNodePinIn	input(FindInputPin(output->SelfName()));
			if (input == nullptr)
				continue;
			while (output->ConnectedCount() != 0)
			{
				const u32			before = output->ConnectedCount();
				const PParticleNodePinIn	destination(output->ConnectedPin(before - 1));
				if (destination != nullptr && destination->Owner() == this)
				{
					// A wire into the node itself leaves with the node; unlinking that
					// input from everything would cut the very sources being joined.
					output->UnlinkFrom(destination.Get());
					if (output->ConnectedCount() < before)
						continue;
				}
				else if (destination != nullptr)
					destination->UnlinkAll();
				// A connection the destination does not record (or an entry that is
				// no input pin) is not removed by unlinking: remove it here, so
				// that every round shortens the list.
				if (output->ConnectedCount() >= before && (!PopLastConnection(output.Get()) || output->ConnectedCount() >= before))
					break;
				if (destination == nullptr)
					continue;
				CLinkArray	sources;
				if (!HBO::TValueTraits<CLinkArray>::Assign(sources, AsLinks(input->m_ConnectedPins)))
					continue;
				for (const HBO::PLinkValue &link : sources)
				{
					CParticleNodePinOut	*source = HBO::Cast<CParticleNodePinOut>(link.Get());
					// A wire back into the output being emptied would never let it empty.
					if (source != nullptr && source != output.Get())
						destination->LinkTo(source);
				}
			}
		}
		DeleteNode();
	}

	//----------------------------------------------------------------------------
	// Graphs

	void	CParticleNodeGraph::DeleteWithNodes(CParticleNodeGraph *graph)
	{
		if (graph == nullptr)
			return;
		const PParticleNodeGraph	hold(graph);
		TArray<PParticleNode>	nodes;
		for (u32 i = 0; i < graph->m_Nodes.Count(); ++i)
		{
			if (CParticleNode *node = graph->Node(i))
				nodes.PushBack(PParticleNode(node));		// left out when out of memory
		}
		const PParticleTimeline	timeline(graph->Timeline());
		graph->ClearReferencersAll();
		graph->RemoveFromFile();
		// Out of its file the graph is unbuilt: emptying its list once here runs
		// no build or notification, and the nodes' deletions below then find no
		// list to edit (linear, not once per node).
		if (!graph->m_Nodes.Empty())
		{
			const CLinkArray	empty;
			graph->SetField(NodesFieldIndex(), &empty);
		}
		// Last first: each node and its pins then sit at the end of the file's
		// object list, where removing them moves nothing.
		for (u32 i = nodes.Count(); i-- > 0; )
			nodes[i]->DeleteNode();
		if (timeline != nullptr)
			timeline->RemoveFromFileRecursive();
	}

	//----------------------------------------------------------------------------
	// Pin queries

	u32		CParticleNodePinAbstract::IndexInOwner() const
	{
		const CParticleNode	*owner = Owner();
		if (owner == nullptr)
			return kInvalidIndex;
		const CLinkArray	&list = IsInputPin(this) ? AsLinks(owner->m_InputPins) : AsLinks(owner->m_OutputPins);
		for (u32 i = 0; i < list.Count(); ++i)
		{
			if (list[i].Get() == this)
				return i;
		}
		return kInvalidIndex;
	}

	bool	CParticleNodePinAbstract::IsVisibleByDefault() const
	{
		const CParticleNode	*owner = Owner();
		// The template node class registers with the core node classes.
		const HBO::CHandler	*templateClass = HBO::CInternals::FindHandler(CStringView("CParticleNodeTemplate"));
		if (owner == nullptr || templateClass == nullptr || !HBO::IsKindOf(templateClass, owner))
			return true;
		const CParticleNodeGraph	*graph = owner->SubGraph();
		if (graph == nullptr)
			return true;
		const TMemoryView<CParticleNodeTemplateExport* const>	exports = IsInputPin(this) ? graph->ExportedInputs() : graph->ExportedOutputs();
		for (const CParticleNodeTemplateExport *e : exports)
		{
			if (e->m_ExportedName == m_SelfName)
				return e->m_VisibleByDefault;
		}
		return false;
	}

	bool	CParticleNodePinAbstract::IsConsistent() const
	{
		bool	ok = !m_SelfName.Empty() && Owner() != nullptr;
		if (Owner() != nullptr)
			ok &= IndexInOwner() != kInvalidIndex;
		const bool	input = IsInputPin(this);
		const _ViewOfAbstractConnectedObjects	peers = ConnectionsOf(this);
		for (u32 i = 0; i < peers.Count(); ++i)
		{
			const CParticleNodePinAbstract	*peer = peers[i];
			if (peer == nullptr)
				return false;
			bool	listsBack = false;
			const _ViewOfAbstractConnectedObjects	theirs = ConnectionsOf(peer);
			for (u32 k = 0; k < theirs.Count() && !listsBack; ++k)
				listsBack = theirs[k] == this;
			ok &= IsInputPin(peer) != input && listsBack;
		}
		return ok;
	}

	namespace Nodegraph
	{
		SCompilerLocation	&MakePinRef(SCompilerLocation &location, const CParticleNodePinAbstract *pin)
		{
			location = SCompilerLocation();
			const u32	index = pin->IndexInOwner();
			if (IsInputPin(pin))
			{
				location.m_Position = 0xFFFFFFFFu;
				location.m_LineWord = index;
			}
			else
			{
				location.m_Position = index | SCompilerLocation::kNodeFormBit;
				location.m_LineWord = 0xFFFFFFFFu;
			}
			location.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(pin->Owner())));
			return location;
		}
	}
}
