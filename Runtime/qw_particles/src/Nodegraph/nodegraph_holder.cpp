// The base and the helpers the holder nodes share.
#include "nodegraph_holder.h"
#include "ps_nodegraph_subgraph_holder.h"
#include "ps_nodegraph_subgraph_guard.h"
#include "ps_nodegraph_fields.h"
#include "ps_nodegraph_binding.h"

#include "hbo_context.h"

#include <string.h>

namespace Flarewisp
{
	using namespace Nodegraph;

	namespace
	{
		// Lets a node hold a graph and expose that graph's exports as its own pins. Linking
		// subscribes the node to the graph's listeners, and building takes the graph past the
		// guard, binds the pins and then builds the node itself. Later notifications and link
		// changes run through RunHolderUpdate to rebuild the pins or take the new graph. The free
		// functions below serve the holder nodes' titles, deletion and hash shares.
		typedef CParticleNodeSubGraphHolder	CHolder;

		CParticleNodeGraph::CListeners::SCallback	Entry(CHolder *holder) { return SubGraphCallback(holder); }
	}

	CParticleNodeGraph	*CParticleNodeSubGraphHolder::SubGraph() const { return HBO::Cast<CParticleNodeGraph>(LinkedObject(m_NodeGraph)); }

	bool	CParticleNodeSubGraphHolder::VirtualLink()
	{
		if (!CParticleNode::VirtualLink())
			return false;
		// Left unsubscribed when out of memory.
		CParticleNodeGraph	*graph = m_SubscribeAtLink ? SubGraph() : nullptr;
		if (graph != nullptr)
			graph->Listeners().Add(Entry(this));
		return true;
	}

	void	CParticleNodeSubGraphHolder::VirtualUnlink()
	{
		// The subscription goes while the link can still be followed to the graph, before the base
		// unlinks.
		if (CParticleNodeGraph *graph = SubGraph())
			graph->Listeners().Remove(Entry(this));
		CParticleNode::VirtualUnlink();
	}

	bool	CParticleNodeSubGraphHolder::Build()
	{
		// Keeps the node alive while the graph's build and its listeners run.
		const PParticleNode	hold(this);
		CParticleNodeGraph	*graph = SubGraph();
		// A node being created is not in a graph's list yet, so _BuildInto names the graph through
		// m_CreatingIn; otherwise GraphOfNode finds it.
		if (!TakeHeldGraph(m_CreatingIn != nullptr ? m_CreatingIn : GraphOfNode(this), graph))
			return false;
		BindInputPinsToExports(this, graph);
		_RebuildPins();
		return CParticleNode::Build();
	}

	void	CParticleNodeSubGraphHolder::PostBuild()
	{
		// Only an active holder that is built has taken its graph past the guard.
		CParticleNodeGraph	*graph = SubGraph();
		if (Active() && graph != nullptr && IsBuilt())
			graph->PostBuild();
	}

	void	CParticleNodeSubGraphHolder::DeleteNode()
	{
		const PParticleNode	hold(this);
		ClearReferencersAll();
		// Taken before the base deletion, so the graph stays reachable and alive while its
		// referencers are counted.
		const PParticleNodeGraph	graph(SubGraph());
		DeleteGraphHeldOnlyBy(this, graph.Get());
		CParticleNode::DeleteNode();
	}

	void	CParticleNodeSubGraphHolder::_OnSubGraphNotify(CParticleNodeGraph *graph)
	{
		// A graph that exists but is not built is ignored: its pins would be read half made. Null
		// still rebuilds, so that the pins follow the loss of the graph.
		if (graph == nullptr || graph->IsBuilt())
			RunHolderUpdate(this, [](CParticleNode *node) { static_cast<CHolder*>(node)->_RebuildPins(); });
	}

	bool	CParticleNodeSubGraphHolder::_OnNodeGraphModified(const void *previous)
	{
		// The previous value arrives as the raw link, from which the old graph is read to move the
		// subscription off it.
		CParticleNodeGraph	*before = HBO::Cast<CParticleNodeGraph>(static_cast<const HBO::PLinkValue*>(previous)->Get());
		MoveSubscription(before, SubGraph(), Entry(this));
		// The held graph's hash is part of the node's, built or not.
		MarkHashDirtyIFN();
		if (IsBuilt() && !_SelfUpdating())
			RunHolderUpdate(this, [](CParticleNode *node) { static_cast<CHolder*>(node)->_FollowNodeGraph(); });
		return true;
	}

	void	CParticleNodeSubGraphHolder::_FollowNodeGraph()
	{
		// Checked again, since the update runs through RunHolderUpdate and not directly after the
		// caller's own test.
		if (!IsBuilt())
			return;
		// The pins follow when the graph's build notifies its listeners.
		CParticleNodeGraph	*graph = SubGraph();
		if (graph != nullptr && !graph->IsBuilt())
			TakeHeldGraph(GraphOfNode(this), graph);
		_NotifyModified();
	}

	void	CParticleNodeSubGraphHolder::_OnFieldModified(CParticleNodePinAbstract *pin)
	{
		// A connected pin takes its value from the connection, so only a change to an unconnected
		// pin rebuilds the pins.
		if (!_SelfUpdating() && IsBuilt() && pin != nullptr && pin->AbstractConnectedPins().Empty())
			_RebuildPins();
		CParticleNode::_OnFieldModified(pin);
	}

	PBaseObject	CParticleNodeSubGraphHolder::_NewInFileOf(const HBO::CHandler *handler, CParticleNodeGraph *graph)
	{
		QW_RELEASE_ASSERT_MESSAGE(handler != nullptr, "HBO handler invoked without prior call to RegisterHandler() !");
		return HBO::CContext::NewObjectFromHandler(handler, nullptr, graph->File());
	}

	bool	CParticleNodeSubGraphHolder::_BuildInto(CParticleNodeGraph *graph)
	{
		m_CreatingIn = graph;
		const bool	built = Build();
		m_CreatingIn = nullptr;
		// The node joins the graph only after its build succeeded.
		return built && graph->AddNode(this);
	}

	namespace Nodegraph
	{
		bool	TakeHeldGraph(const CParticleNodeGraph *holderGraph, CParticleNodeGraph *graph)
		{
			if (graph == nullptr)
				return false;
			// Open across the build, so that the holders inside see this level.
			const CSubGraphTake	take(holderGraph);
			// The guard is asked first, so a refused graph is never built.
			return take.Accepts(graph) && (graph->IsBuilt() || graph->Build());
		}

		CStringUnicode	HolderTitle(const CStringLocalized &customName, const CParticleNodeGraph *graph, const wchar_t *fallback)
		{
			CStringUnicode	candidate;
			if (!customName.Empty())
				candidate = customName.FindEnglish().m_Text;
			else if (graph != nullptr)
				candidate = graph->m_CustomName;
			// A custom name whose English entry is empty gives the fallback, not the graph's name.
			return candidate.Empty() ? FromWide(fallback) : candidate;
		}

		void	DeleteGraphHeldOnlyBy(const CParticleNode *holder, CParticleNodeGraph *graph)
		{
			if (graph == nullptr)
				return;
			const CBaseObject::CReferencerList	&referencers = graph->Referencers();
			if (referencers.Count() == 1 && referencers[0].m_Referencer.Get() == holder)
				CParticleNodeGraph::DeleteWithNodes(graph);
		}

		void	HashShare(CMD5 &md5, const u32 *words, u32 count, CParticleNodeGraph *graph)
		{
			u8	bytes[16 * 4 + kHashSize];
			count = count < 16 ? count : 16;
			for (u32 i = 0; i < count; ++i)
				for (u32 k = 0; k < 4; ++k)
					bytes[4 * i + k] = u8(words[i] >> (8 * k));
			u32	size = count * 4;
			if (graph != nullptr)
			{
				// The hash follows the last word directly: with 3 words it starts at byte 12.
				memcpy(bytes + size, HeldGraphHash(graph), kHashSize);
				size += kHashSize;
			}
			md5.Update(bytes, size);
		}

		u32		FloatBits(float f)
		{
			u32	bits;
			memcpy(&bits, &f, 4);
			return bits;
		}
	}
}
