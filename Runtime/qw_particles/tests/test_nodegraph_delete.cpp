// Node deletion (plain, with reconnection, a graph with its nodes and
// timeline) and the pin queries against the owner node, with a 100k-node
// chain checked and deleted on a 64 KiB stack.
#include "ps_test_scope.h"
#include "ps_test_holder.h"
#include "qw_test_stack.h"

#include <gtest/gtest.h>

using namespace QwParticlesTest;

namespace
{
	typedef HBO::TFieldArray<HBO::PLinkValue>	CLinks;
	namespace T = Nodegraph;

	// Compares addresses only and never follows the object, so it also answers for one that has
	// already left the file.
	bool	InFile(const CBaseObjectFile *file, const CBaseObject *object)
	{
		for (const PBaseObject &o : file->Objects())
		{
			if (o.Get() == object)
				return true;
		}
		return false;
	}

	// The owners of a pin's connections, in order.
	std::vector<CParticleNode*>	Sources(const CParticleNodePinIn *pin)
	{
		std::vector<CParticleNode*>	v;
		// A null connection is kept as a null entry, so a hole left behind by a deletion makes the
		// comparison fail instead of going unnoticed.
		for (u32 i = 0; i < pin->ConnectedCount(); ++i)
			v.push_back(pin->ConnectedPin(i) != nullptr ? pin->ConnectedPin(i)->Owner() : nullptr);
		return v;
	}

	class NodegraphDelete : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_File.reset(new CScratchFile());
			m_Graph = m_File->New<CParticleNodeGraph>();
		}
		// The graph reference is released before the file it belongs to.
		void	TearDown() override { m_Graph = nullptr; m_File.reset(); }

		PParticleNode	Node(std::vector<std::pair<const char*, T::EDataType>> in, std::vector<std::pair<const char*, T::EDataType>> out)
		{
			return m_File->NewNode(m_Graph.Get(), in, out);
		}

		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
		PParticleNodeGraph				m_Graph;
	};
}

TEST_F(NodegraphDelete, DeletingANodeLeavesNoLinkToItOrItsPins)
{
	PParticleNode	up = Node({}, { { "o", T::DataType_Float } });
	PParticleNode	mid = Node({ { "i", T::DataType_Float } }, { { "o", T::DataType_Float } });
	PParticleNode	down = Node({ { "i", T::DataType_Float } }, {});
	PParticleNode	follower = Node({}, {});
	ASSERT_TRUE(Connect(up.Get(), 0, mid.Get(), 0));
	ASSERT_TRUE(Connect(mid.Get(), 0, down.Get(), 0));
	CLinks	fence;
	fence.PushBack(HBO::PLinkValue(mid.Get()));
	fence.PushBack(HBO::PLinkValue(up.Get()));
	// The middle node is listed twice, around another one. Deleting it must take out both entries
	// and leave the first node as the only fence parent.
	fence.PushBack(HBO::PLinkValue(mid.Get()));
	ASSERT_TRUE(follower->SetField(CParticleNode::FindFieldIndex("FenceParents"), &fence));
	ASSERT_TRUE(m_Graph->Build());
	// Hashing leaves this node and the graph clean, so the dirty marks checked later come from the
	// deletion.
	down->GetHash();
	m_Graph->GetHash();
	// These references keep the pins alive after they leave the file, so that their state can
	// still be examined.
	const PParticleNodePinIn	midIn(mid->InputPin(0));
	const PParticleNodePinOut	midOut(mid->OutputPin(0));

	mid->DeleteNode();
	// The list closes up: four nodes become three, and none of the places is null.
	EXPECT_EQ(m_Graph->NodeCount(), 3u);
	for (u32 i = 0; i < m_Graph->NodeCount(); ++i)
		EXPECT_NE(m_Graph->Node(i), nullptr);
	ASSERT_EQ(follower->m_FenceParents.Count(), 1u);
	EXPECT_EQ(follower->m_FenceParents[0].Get(), up.Get());
	EXPECT_EQ(down->InputPin(0)->ConnectedCount(), 0u);
	EXPECT_EQ(up->OutputPin(0)->ConnectedCount(), 0u);
	EXPECT_TRUE(down->IsHashDirty());
	EXPECT_TRUE(m_Graph->IsHashDirty());
	EXPECT_FALSE(InFile(m_File->Get(), mid.Get()));
	EXPECT_FALSE(InFile(m_File->Get(), midIn.Get()));
	EXPECT_FALSE(InFile(m_File->Get(), midOut.Get()));
	// The local smart pointers keep the object alive but do not count as referencers; what must
	// reach zero are the links from other objects.
	EXPECT_EQ(mid->Referencers().Count(), 0u);
	EXPECT_EQ(midIn->Referencers().Count(), 0u);
	EXPECT_EQ(mid->InputPinCount() + mid->OutputPinCount(), 0u);
	EXPECT_FALSE(mid->IsBuilt());
	EXPECT_TRUE(m_Graph->IsConsistent());
}

TEST_F(NodegraphDelete, DeleteAndReconnectJoinsTheWiresThroughSameNamedPins)
{
	struct SCase
	{
		const char	*m_Name;
		const char	*m_OutputName;		// the node's input is named "Value"
		bool		m_FeedInput;		// S wired into the node's "Value" input
		bool		m_OtherSource;		// D1 also fed by another node
		bool		m_OneSided;			// the node's output also lists D2 without D2 listing it
		bool		m_SelfLoop;			// the node's output feeds its own input
		bool		m_Joined;			// S feeds D1 and D2 afterwards
	};
	// Joining needs an input with the output's name that has a source. In the second case the
	// output is called "Out", so the "Value" input is no match although it is wired, and the
	// destinations end up unconnected.
	const SCase	kCases[] =
	{
		{ "pass-through", "Value", true, false, false, false, true },
		{ "no same-named input", "Out", true, false, false, false, false },
		{ "same-named input unconnected", "Value", false, false, false, false, false },
		{ "destination with another source", "Value", true, true, false, false, true },
		{ "one-sided connection", "Value", true, false, true, false, true },
		{ "output feeds its own input", "Value", true, false, false, true, true },
	};
	for (const SCase &c : kCases)
	{
		SCOPED_TRACE(c.m_Name);
		// Each case builds five new nodes in the same graph. What earlier cases left stays there,
		// so the consistency check at the end covers it too.
		PParticleNode	s = Node({}, { { "o", T::DataType_Float } });
		PParticleNode	other = Node({}, { { "o", T::DataType_Float } });
		PParticleNode	n = Node({ { "Value", T::DataType_Float } }, { { c.m_OutputName, T::DataType_Float } });
		PParticleNode	d1 = Node({ { "i", T::DataType_Float } }, {});
		PParticleNode	d2 = Node({ { "i", T::DataType_Float } }, {});
		if (c.m_FeedInput)
		{
			ASSERT_TRUE(Connect(s.Get(), 0, n.Get(), 0));
		}
		if (c.m_OtherSource)
		{
			ASSERT_TRUE(Connect(other.Get(), 0, d1.Get(), 0));
		}
		ASSERT_TRUE(Connect(n.Get(), 0, d1.Get(), 0));
		if (c.m_OneSided)
		{
			CLinks	links;
			links.PushBack(HBO::PLinkValue(d1->InputPin(0)));
			links.PushBack(HBO::PLinkValue(d2->InputPin(0)));
			// Setting the field replaces the whole list, so d1, already connected, has to be in it
			// again. d2 is now listed by the output without knowing of it, and the deletion must
			// still connect it.
			ASSERT_TRUE(n->OutputPin(0)->SetField(CParticleNodePinOut::ConnectedPinsFieldIndex(), &links));
		}
		else
		{
			ASSERT_TRUE(Connect(n.Get(), 0, d2.Get(), 0));
		}
		if (c.m_SelfLoop)
		{
			ASSERT_TRUE(Connect(n.Get(), 0, n.Get(), 0));
		}

		// The sources of the deleted node's "Value" input take over the destinations of its
		// "Value" output. With the self-loop, the node is among its own destinations and must not
		// survive as a source.
		n->DeleteAndReconnect();
		EXPECT_FALSE(InFile(m_File->Get(), n.Get()));
		const std::vector<CParticleNode*>	joined = { s.Get() };
		const std::vector<CParticleNode*>	none;
		// The whole source list is compared, so a leftover or doubled connection fails as well as
		// a missing one.
		EXPECT_EQ(Sources(d1->InputPin(0)), c.m_Joined ? joined : none);
		EXPECT_EQ(Sources(d2->InputPin(0)), c.m_Joined ? joined : none);
		EXPECT_EQ(s->OutputPin(0)->ConnectedCount(), c.m_Joined ? 2u : 0u);
		// In the case with another source, that node must have lost d1 on its own side too; a
		// count of 1 here would be a one-sided link.
		EXPECT_EQ(other->OutputPin(0)->ConnectedCount(), 0u);
		EXPECT_TRUE(m_Graph->IsConsistent());
	}
}

TEST_F(NodegraphDelete, DeleteWithNodesRemovesTheGraphItsNodesPinsAndTimeline)
{
	const u32	before = m_File->Get()->ObjectCount();		// the graph
	PParticleNode	a = Node({}, { { "o", T::DataType_Float } });
	PParticleNode	b = Node({ { "i", T::DataType_Float } }, {});
	ASSERT_TRUE(Connect(a.Get(), 0, b.Get(), 0));
	m_Graph->AddNode(nullptr);
	TRefPtr<CParticleTimeline>		timeline = m_File->New<CParticleTimeline>();
	TRefPtr<CParticleTimelineTrack>	track = m_File->New<CParticleTimelineTrack>();
	CLinks	tracks;
	tracks.PushBack(HBO::PLinkValue(track.Get()));
	ASSERT_TRUE(timeline->SetField(CParticleTimeline::FindFieldIndex("Tracks"), &tracks));
	const HBO::PLinkValue	link(timeline.Get());
	ASSERT_TRUE(m_Graph->SetField(CParticleNodeGraph::FindFieldIndex("Timeline"), &link));
	TRefPtr<CParticleEffect>	effect = m_File->New<CParticleEffect>();
	CLinks	templates;
	templates.PushBack(HBO::PLinkValue(m_Graph.Get()));
	// The effect refers to the graph from outside. It has to survive the deletion, with its
	// template entry removed and not left null.
	ASSERT_TRUE(effect->SetField(CParticleEffect::FindFieldIndex("Templates"), &templates));
	ASSERT_TRUE(m_Graph->Build());
	// The seven are two nodes, one pin on each, the timeline, its track and the effect.
	EXPECT_EQ(m_File->Get()->ObjectCount(), before + 7);

	CParticleNodeGraph::DeleteWithNodes(m_Graph.Get());
	EXPECT_EQ(m_File->Get()->ObjectCount(), 1u);		// the effect alone
	EXPECT_TRUE(InFile(m_File->Get(), effect.Get()));
	EXPECT_EQ(effect->m_Templates.Count(), 0u);
	EXPECT_EQ(m_Graph->NodeCount(), 0u);
	EXPECT_FALSE(m_Graph->IsBuilt());
	EXPECT_EQ(a->Referencers().Count() + b->Referencers().Count() + timeline->Referencers().Count() + track->Referencers().Count(), 0u);
	// Null is accepted and does nothing.
	CParticleNodeGraph::DeleteWithNodes(nullptr);
}

TEST_F(NodegraphDelete, PinQueriesAgainstTheOwner)
{
	// A pin its owner lists twice: its first position.
	PParticleNode	node = Node({ { "a", T::DataType_Float }, { "b", T::DataType_Float } }, { { "x", T::DataType_Float }, { "y", T::DataType_Float }, { "z", T::DataType_Float } });
	CLinks	twice;
	twice.PushBack(HBO::PLinkValue(node->InputPin(0)));
	twice.PushBack(HBO::PLinkValue(node->InputPin(1)));
	twice.PushBack(HBO::PLinkValue(node->InputPin(1)));
	// Held before the list is replaced, so the pin can be queried whatever happens to its place in
	// the owner.
	const PParticleNodePinIn	b(node->InputPin(1));
	ASSERT_TRUE(node->SetField(CParticleNode::InputPinsFieldIndex(), &twice));
	EXPECT_EQ(b->IndexInOwner(), 1u);
	EXPECT_EQ(node->OutputPin(2)->IndexInOwner(), 2u);
	// The pin is created with an owner but never put in the owner's list, which is the state the
	// later checks on it need.
	const PParticleNodePinIn	loose = CParticleNodePinIn::Create(CString("loose"), T::DataType_Float, node.Get(), true);
	EXPECT_EQ(loose->IndexInOwner(), kInvalidIndex);		// owned, not listed

	SCompilerLocation	location;
	T::MakePinRef(location, node->OutputPin(2));
	// An output's index goes into m_Position with the top bit set, so index 2 reads 0x80000002,
	// and m_LineWord stays all ones. For an input it is the other way round: the plain index is in
	// m_LineWord and m_Position is all ones.
	EXPECT_EQ(location.m_Position, 2u | 0x80000000u);
	EXPECT_EQ(location.m_LineWord, 0xFFFFFFFFu);
	ASSERT_EQ(location.m_Origins.Count(), 1u);
	EXPECT_EQ(location.m_Origins[0], u64(reinterpret_cast<uintptr_t>(node.Get())));
	T::MakePinRef(location, node->InputPin(0));
	EXPECT_EQ(location.m_Position, 0xFFFFFFFFu);
	EXPECT_EQ(location.m_LineWord, 0u);
	// The location is used again without clearing it, so the origin must be replaced, not
	// appended.
	EXPECT_EQ(location.m_Origins.Count(), 1u);
	T::MakePinRef(location, loose.Get());
	EXPECT_EQ(location.m_Position, 0xFFFFFFFFu);
	// A pin its owner doesn't list has no index, so both words are all ones.
	EXPECT_EQ(location.m_LineWord, 0xFFFFFFFFu);

	// Consistency of single pins.
	EXPECT_TRUE(node->InputPin(0)->IsConsistent());
	// Naming an owner is not enough: the owner has to list the pin as well.
	EXPECT_FALSE(loose->IsConsistent());
	PParticleNode	other = Node({ { "i", T::DataType_Float } }, { { "o", T::DataType_Float } });
	const CString	empty;
	ASSERT_TRUE(other->InputPin(0)->SetField(CParticleNodePinAbstract::SelfNameFieldIndex(), &empty));
	EXPECT_FALSE(other->InputPin(0)->IsConsistent());
	CLinks	same;
	same.PushBack(HBO::PLinkValue(node->OutputPin(1)));
	ASSERT_TRUE(node->OutputPin(0)->SetField(CParticleNodePinOut::ConnectedPinsFieldIndex(), &same));
	EXPECT_FALSE(node->OutputPin(0)->IsConsistent());		// output to output, and one-sided
	CLinks	oneSided;
	oneSided.PushBack(HBO::PLinkValue(node->InputPin(0)));
	ASSERT_TRUE(other->OutputPin(0)->SetField(CParticleNodePinOut::ConnectedPinsFieldIndex(), &oneSided));
	// The input named here does not list this output in return. A connection counts only when both
	// ends hold it.
	EXPECT_FALSE(other->OutputPin(0)->IsConsistent());
	// LinkTo writes both ends, so the two pins pass, although both belong to the same node.
	ASSERT_TRUE(node->InputPin(0)->LinkTo(node->OutputPin(2)));
	EXPECT_TRUE(node->InputPin(0)->IsConsistent());
	EXPECT_TRUE(node->OutputPin(2)->IsConsistent());
	CLinks	hole;
	hole.PushBack(HBO::PLinkValue());
	ASSERT_TRUE(node->OutputPin(2)->SetField(CParticleNodePinOut::ConnectedPinsFieldIndex(), &hole));
	// A null entry in the connection list breaks consistency just like a one-sided one.
	EXPECT_FALSE(node->OutputPin(2)->IsConsistent());

	// Visible by default: true on a plain node; under a template, what the
	// matching export says, false without one.
	EXPECT_TRUE(node->InputPin(0)->IsVisibleByDefault());
	{
		CScratchFile	file("tests/template.qwfx");
		PParticleNodeGraph	inner = file.New<CParticleNodeGraph>();
		const CStringUnicode	templateName = CStringUnicode::FromUTF8("Inner", 5);
		ASSERT_TRUE(inner->SetField(CParticleNodeGraph::FindFieldIndex("CustomName"), &templateName));
		PParticleEffect	effect = file.New<CParticleEffect>();
		HBO::TFieldArray<HBO::PLinkValue>	templates;
		templates.PushBack(HBO::PLinkValue(inner.Get()));
		ASSERT_TRUE(effect->SetField(CParticleEffect::FindFieldIndex("Templates"), &templates));
		TRefPtr<CParticleNodeTemplateExport>	shown = CParticleNodeTemplateExport::CreateInGraph(inner.Get(), false, T::DataType_Float);
		const CString	name("Shown");
		const bool		yes = true;
		ASSERT_TRUE(shown->SetField(CParticleNodeTemplateExport::ExportedNameFieldIndex(), &name));
		ASSERT_TRUE(shown->SetField(CParticleNodeTemplateExport::FindFieldIndex("VisibleByDefault"), &yes));
		PParticleNodeTemplate	holder = file.New<CParticleNodeTemplate>();
		EXPECT_EQ(holder->AddInputPin("Other", T::DataType_Float, true), 0u);
		EXPECT_TRUE(holder->InputPin(0)->IsVisibleByDefault());			// no graph held
		ASSERT_TRUE(holder->SetField(CParticleNodeTemplate::SubGraphNameFieldIndex(), &templateName));
		ASSERT_TRUE(holder->Build());		// resolves the template and rebuilds the pins
		ASSERT_EQ(holder->SubGraph(), inner.Get());
		// The rebuild took its pins from the exports of the template, so "Shown" replaced the
		// "Other" pin added by hand.
		ASSERT_EQ(holder->InputPinCount(), 1u);
		EXPECT_EQ(holder->InputPin(0)->SelfName(), name);
		EXPECT_TRUE(holder->InputPin(0)->IsVisibleByDefault());
		EXPECT_EQ(holder->AddInputPin("Other", T::DataType_Float, true), 1u);
		// The pin was added after the build and no export carries its name, so a template that
		// holds a graph reports it as hidden.
		EXPECT_FALSE(holder->InputPin(1)->IsVisibleByDefault());
	}
}

namespace
{
	// Carries raw pointers in and plain results out, so the work on the small stack needs no gtest
	// checks; the test looks at the results afterwards. The caller's references must keep the
	// objects alive meanwhile.
	struct SChainRun
	{
		CParticleNodeGraph	*m_Graph;
		CParticleNodeGraph	*m_SmallGraph;
		CParticleNode		*m_Middle;
		CParticleNode		*m_PassThrough;
		CParticleNode		*m_AfterPassThrough;
		bool				m_Consistent = false;
		bool				m_ConsistentAfterDelete = false;
		bool				m_Joined = false;
	};

	void	*RunChain(void *arg)
	{
		SChainRun	&run = *static_cast<SChainRun*>(arg);
		// The order matters: the intact chain is checked first, then one node is cut out and
		// another bridged, and the second check sees both changes.
		run.m_Consistent = run.m_Graph->IsConsistent();
		run.m_Middle->DeleteNode();
		run.m_PassThrough->DeleteAndReconnect();
		run.m_ConsistentAfterDelete = run.m_Graph->IsConsistent();
		// One connection on the node after the bridged one means that its new source is the node
		// before it.
		run.m_Joined = run.m_AfterPassThrough->InputPin(0)->ConnectedCount() == 1;
		CParticleNodeGraph::DeleteWithNodes(run.m_SmallGraph);
		return nullptr;
	}

}

namespace
{
	// A chain of nodes with an input and an output named "v", listed at once.
	std::vector<PParticleNode>	MakeChain(CScratchFile &file, CParticleNodeGraph *graph, u32 count)
	{
		std::vector<PParticleNode>	nodes;
		nodes.reserve(count);
		CLinks	list;
		// If the list can't be reserved, the result is empty and the graph gets no nodes, which
		// the node count check in the test reports for the long chain.
		if (!list.Reserve(count))
			return nodes;
		for (u32 i = 0; i < count; ++i)
		{
			// Created without a graph, since the nodes are handed over together at the end; this
			// spares an addition to the graph for each of them.
			nodes.push_back(file.NewNode(nullptr, { { "v", T::DataType_Float } }, { { "v", T::DataType_Float } }));
			list.PushBack(HBO::PLinkValue(nodes.back().Get()));
			if (i != 0)
				Connect(nodes[i - 1].Get(), 0, nodes[i].Get(), 0);
		}
		// Sets the complete node list with one write, in chain order.
		graph->SetField(CParticleNodeGraph::NodesFieldIndex(), &list);
		return nodes;
	}
}

// Removing an object from its file costs time in the file's object count
// (the base-object layer keeps the file's order), so deleting every object of
// a 100k-node graph is left to a smaller one; the walks are the same.
TEST_F(NodegraphDelete, ALongChainChecksAndDeletesOnA64KiBStack)
{
	constexpr u32	kNodes = 100000;
	const std::vector<PParticleNode>	nodes = MakeChain(*m_File, m_Graph.Get(), kNodes);
	ASSERT_EQ(m_Graph->NodeCount(), kNodes);
	ASSERT_TRUE(m_Graph->Build());
	// Leaves the nodes clean, so that a dirty last node shows that the mark travelled down the
	// chain after the cut in the middle.
	for (const PParticleNode &n : nodes)
		n->GetHash();
	CScratchFile		small("tests/small_chain.qwfx");
	PParticleNodeGraph	smallGraph = small.New<CParticleNodeGraph>();
	std::vector<PParticleNode>	smallNodes = MakeChain(small, smallGraph.Get(), 2000);
	ASSERT_TRUE(smallGraph->Build());
	for (const PParticleNode &n : smallNodes)
		n->GetHash();
	// Drops the references held here, so the nodes of the small graph depend on their file and
	// graph when they are deleted.
	smallNodes.clear();

	// The indices are 50000 for the deleted node, 25000 for the bridged one and 25001 for its
	// follower, far enough apart that neither removal touches the other's neighbours.
	SChainRun	run{ m_Graph.Get(), smallGraph.Get(), nodes[kNodes / 2].Get(), nodes[kNodes / 4].Get(), nodes[kNodes / 4 + 1].Get() };
	ASSERT_TRUE(QwTest::RunOnStack(QwTest::kWorkerStackBytes, [&run] { RunChain(&run); }));
	EXPECT_TRUE(run.m_Consistent);
	EXPECT_TRUE(run.m_ConsistentAfterDelete);
	EXPECT_TRUE(run.m_Joined);
	EXPECT_EQ(m_Graph->NodeCount(), kNodes - 2);
	// The cut was at 50000 and this is node 99999. Following the links with one call per node
	// would need tens of thousands of stack frames, more than 64 KiB can hold.
	EXPECT_TRUE(nodes.back()->IsHashDirty());
	// The graph, its 2000 nodes and their 4000 pins are gone, 6001 objects in all.
	EXPECT_EQ(small.Get()->ObjectCount(), 0u);
}
