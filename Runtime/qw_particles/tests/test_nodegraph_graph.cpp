// The graph: building (once, re-entered, with failing nodes), post-building,
// the node list and template metadata handlers, listeners, and a round trip
// through the text and binary encodings.
#include "ps_test_scope.h"

#include "hbo_internals.h"

#include <gtest/gtest.h>

using namespace QwParticlesTest;

namespace QwParticlesTest
{
	// Counts its builds; fails them while m_Fail is set; builds m_Graph from
	// its own build when set (a node whose graph holds it).
	class CProbeNode : public HBO::TBaseObjectConstructor<CProbeNode>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CProbeNode);
	public:
		// The attempt is counted first, so failed builds count too. The nested build runs while
		// this node is still unfinished, and the base build comes last, so a probe told to fail
		// never reaches it.
		bool	Build() override
		{
			++m_Builds;
			if (m_Graph != nullptr)
				m_InnerResult = m_Graph->Build();
			if (m_Fail)
				return false;
			return CParticleNode::Build();
		}
		// Counts the call without passing it on to the base class.
		void	PostBuild() override { ++m_PostBuilds; }

		u32					m_Builds = 0;
		u32					m_PostBuilds = 0;
		bool				m_Fail = false;
		bool				m_InnerResult = false;
		// A plain pointer, because the graph already holds the node: a counted reference back
		// would make a cycle that keeps both alive.
		CParticleNodeGraph	*m_Graph = nullptr;
	};
	HBO::CClassDefinition	*CProbeNode::BuildClassDefinition(CProbeNode *p)
	{
		return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<CProbeNode>("CProbeNode"), p);
	}
	HBO_DEFINE_CLASS(CProbeNode)

	// Subscribes to the graph its link names, as nodes that use a graph do.
	class CSubscriberNode : public HBO::TBaseObjectConstructor<CSubscriberNode>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CSubscriberNode);
	public:
		void	OnGraphChanged(CParticleNodeGraph *graph) { ++m_Heard; m_LastGraph = graph; }
		// Runs after the link has changed: the old graph comes in through previous and the new one
		// is already in m_NodeGraph. Either may be empty, and the cast then gives null and that
		// half is skipped.
		bool	_OnGraphLinkChanged(const void *previous)
		{
			// A callback is matched by its object and function, so one made now can remove the one
			// added by an earlier call.
			const CParticleNodeGraph::CListeners::SCallback	cb = CParticleNodeGraph::CListeners::Make<CSubscriberNode, &CSubscriberNode::OnGraphChanged>(this);
			if (CParticleNodeGraph *old = HBO::Cast<CParticleNodeGraph>(static_cast<const HBO::PLinkValue*>(previous)->Get()))
				old->Listeners().Remove(cb);
			if (CParticleNodeGraph *now = HBO::Cast<CParticleNodeGraph>(m_NodeGraph.Get()))
				now->Listeners().Add(cb);
			return true;
		}
		HBO::TClassLink<CParticleNodeGraph>	m_NodeGraph;
		u32					m_Heard = 0;
		CParticleNodeGraph	*m_LastGraph = nullptr;
	};
	HBO::CClassDefinition	*CSubscriberNode::BuildClassDefinition(CSubscriberNode *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CSubscriberNode>("CSubscriberNode");
		// AddField needs a definition, so a failed creation skips it; the result still goes
		// through FinalizeClassDefinition.
		if (def != nullptr)
			def->AddField("NodeGraph", p->m_NodeGraph, HBO::FieldProp_OnChanged(&CSubscriberNode::_OnGraphLinkChanged));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CSubscriberNode)
}

namespace
{
	class NodegraphGraph : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			// The handlers must be registered before the file creates objects of these two
			// classes.
			ASSERT_TRUE(CProbeNode::RegisterHandler());
			ASSERT_TRUE(CSubscriberNode::RegisterHandler());
			// Held by pointer so that TearDown can destroy the file at a chosen moment, before the
			// fixture's members go.
			m_File.reset(new CScratchFile());
			m_Graph = m_File->New<CParticleNodeGraph>();
		}
		// Order matters: the graph reference goes first, then the file with its objects, and only
		// then the handlers of their classes, in reverse order of registration. m_Scope is
		// destroyed last, with the fixture.
		void	TearDown() override
		{
			m_Graph = nullptr;
			m_File.reset();
			CSubscriberNode::UnregisterHandler();
			CProbeNode::UnregisterHandler();
		}
		// Returns a reference so the test can read the counters. On a graph that is already built,
		// AddNode also builds the probe at once.
		TRefPtr<CProbeNode>	Probe()
		{
			TRefPtr<CProbeNode>	node = m_File->New<CProbeNode>();
			m_Graph->AddNode(node.Get());
			return node;
		}
		void	SetBool(CBaseObject *object, u32 field, bool value) { ASSERT_TRUE(object->SetField(field, &value)); }

		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
		PParticleNodeGraph				m_Graph;
	};
}

TEST_F(NodegraphGraph, BuildsOnceSkippingEmptyEntries)
{
	ASSERT_TRUE(m_Graph->Build());		// empty
	EXPECT_TRUE(m_Graph->IsBuilt());
	EXPECT_EQ(m_Graph->ExportedInputs().Count() + m_Graph->ExportedOutputs().Count(), 0u);
	m_Graph->VirtualUnlink();
	EXPECT_FALSE(m_Graph->IsBuilt());

	TRefPtr<CProbeNode>	a = Probe();
	ASSERT_TRUE(m_Graph->AddNode(nullptr));		// an empty entry
	TRefPtr<CProbeNode>	b = Probe();
	EXPECT_EQ(m_Graph->NodeCount(), 3u);
	// The empty entry keeps its place, so the second probe is at index 2 and code that walks the
	// nodes must expect null.
	EXPECT_EQ(m_Graph->Node(1), nullptr);
	ASSERT_TRUE(m_Graph->Build());
	ASSERT_TRUE(m_Graph->Build());		// built: nothing again
	// One build for each probe; a second round would have made the sum 4.
	EXPECT_EQ(a->m_Builds + b->m_Builds, 2u);
	// Unlike Build, PostBuild has no "already done" check: two calls reach each node twice.
	m_Graph->PostBuild();
	m_Graph->PostBuild();
	EXPECT_EQ(a->m_PostBuilds, 2u);
	EXPECT_EQ(b->m_PostBuilds, 2u);

	// Unlinked, the graph and its nodes build again.
	m_Graph->VirtualUnlink();
	// Only a is unlinked along with the graph. The rebuild skips nodes that are still built, so a
	// goes to 2 while b stays at 1.
	a->VirtualUnlink();
	ASSERT_TRUE(m_Graph->Build());
	EXPECT_EQ(a->m_Builds, 2u);
	EXPECT_EQ(b->m_Builds, 1u);

	// A node appended to a built graph is built by the node-list handler.
	TRefPtr<CProbeNode>	c = Probe();
	EXPECT_EQ(c->m_Builds, 1u);
	EXPECT_TRUE(c->IsBuilt());
}

TEST_F(NodegraphGraph, AFailingNodeLeavesTheRestBuilt)
{
	// The probes are added from left to right, which puts the failing one in the middle; c then
	// shows that the graph goes on after a failure.
	TRefPtr<CProbeNode>	a = Probe(), bad = Probe(), c = Probe();
	bad->m_Fail = true;
	EXPECT_FALSE(m_Graph->Build());
	EXPECT_FALSE(m_Graph->IsBuilt());
	EXPECT_TRUE(a->IsBuilt());
	EXPECT_TRUE(c->IsBuilt());
	bad->m_Fail = false;
	// The retry builds only what is missing: bad reaches 2 attempts, while a and c stay at 1.
	EXPECT_TRUE(m_Graph->Build());
	EXPECT_EQ(a->m_Builds, 1u);
	EXPECT_EQ(bad->m_Builds, 2u);
	EXPECT_EQ(c->m_Builds, 1u);

	// A failing timeline track fails the build before any node.
	m_Graph->VirtualUnlink();
	TRefPtr<CParticleTimeline>	timeline = m_File->New<CParticleTimeline>();
	const HBO::PLinkValue	link(timeline.Get());
	ASSERT_TRUE(m_Graph->SetField(CParticleNodeGraph::FindFieldIndex("Timeline"), &link));
	EXPECT_EQ(m_Graph->Timeline(), timeline.Get());
	EXPECT_TRUE(m_Graph->Build());		// no tracks: true
}

TEST_F(NodegraphGraph, ABuildReenteredFromItsOwnNodeReturnsAtOnce)
{
	TRefPtr<CProbeNode>	a = Probe();
	// Makes the node build the graph that is building it. Without a guard in the graph this would
	// recurse without end.
	a->m_Graph = m_Graph.Get();
	EXPECT_TRUE(m_Graph->Build());
	// The nested call reports true although the outer build has not finished, so a true result
	// inside a node's Build does not mean that the graph is ready.
	EXPECT_TRUE(a->m_InnerResult);
	EXPECT_EQ(a->m_Builds, 1u);
	EXPECT_TRUE(m_Graph->IsBuilt());
}

TEST_F(NodegraphGraph, TemplateInfoMarksAndNotifiesOnlyWhenBuilt)
{
	u32	heard = 0;
	// The listener keeps the address of the local counter and the graph outlives this test body,
	// so it must be cleared before returning.
	m_Graph->Listeners().Add(CParticleNodeGraph::CListeners::Make(&heard, [](void *count, CParticleNodeGraph *) { ++*static_cast<u32*>(count); }));
	// Reading the hash clears the dirty mark, which gives each check below a known starting point.
	m_Graph->GetHash();
	SetBool(m_Graph.Get(), CParticleNodeGraph::FindFieldIndex("Deprecated"), true);
	EXPECT_FALSE(m_Graph->IsHashDirty());
	EXPECT_EQ(heard, 0u);
	// Set back so that the same change to true can be repeated on the built graph, where it has to
	// count.
	SetBool(m_Graph.Get(), CParticleNodeGraph::FindFieldIndex("Deprecated"), false);
	ASSERT_TRUE(m_Graph->Build());
	EXPECT_EQ(heard, 1u);		// after the build
	m_Graph->GetHash();
	SetBool(m_Graph.Get(), CParticleNodeGraph::FindFieldIndex("Deprecated"), true);
	EXPECT_TRUE(m_Graph->IsHashDirty());
	// One notification from the build plus one from this change.
	EXPECT_EQ(heard, 2u);
	// The name notifies whether built or not, and leaves the hash alone.
	m_Graph->GetHash();
	const CStringUnicode	name = CStringUnicode::FromUTF8("T");
	m_Graph->SetField(CParticleNodeGraph::FindFieldIndex("CustomName"), &name);
	EXPECT_EQ(heard, 3u);
	EXPECT_FALSE(m_Graph->IsHashDirty());
	m_Graph->Listeners().Clear();
}

TEST_F(NodegraphGraph, SubscribersFollowTheirLinksAndHearEveryChange)
{
	PParticleNodeGraph	other = m_File->New<CParticleNodeGraph>();
	std::vector<TRefPtr<CSubscriberNode>>	subscribers;
	const u32	field = CSubscriberNode::FindFieldIndex("NodeGraph");
	for (u32 i = 0; i < 20; ++i)		// more than the broadcast keeps in place
	{
		subscribers.push_back(m_File->New<CSubscriberNode>());
		const HBO::PLinkValue	link(m_Graph.Get());
		// The link was empty before, so the handler only adds a subscription.
		ASSERT_TRUE(subscribers.back()->SetField(field, &link));
	}
	EXPECT_EQ(m_Graph->Listeners().Count(), 20u);
	ASSERT_TRUE(m_Graph->Build());
	TRefPtr<CProbeNode>	node = Probe();		// a node-list change
	const u32	spawn = 1;
	node->SetField(CParticleNode::FindFieldIndex("ExecStage"), &spawn);		// announced through the graph
	for (const auto &s : subscribers)
	{
		// Three announcements: the build, the added node and the node's ExecStage change. The
		// links were set before all of them, so every subscriber hears the full count.
		EXPECT_EQ(s->m_Heard, 3u);
		EXPECT_EQ(s->m_LastGraph, m_Graph.Get());
	}
	// Relinked: unsubscribed from the first graph, subscribed to the second.
	const HBO::PLinkValue	link(other.Get());
	// One call does both halves of the handler: 20 - 1 = 19 listeners remain here and the other
	// graph gains 1.
	subscribers[3]->SetField(field, &link);
	EXPECT_EQ(m_Graph->Listeners().Count(), 19u);
	EXPECT_EQ(other->Listeners().Count(), 1u);
	const HBO::PLinkValue	none;
	// An empty link only unsubscribes. This must happen before the subscribers go away, since the
	// graphs keep callbacks that point to them.
	for (const auto &s : subscribers)
		s->SetField(field, &none);
	EXPECT_EQ(m_Graph->Listeners().Count() + other->Listeners().Count(), 0u);
}

TEST_F(NodegraphGraph, RoundTripsThroughTextAndBinary)
{
	PParticleNode	a = m_File->NewNode(m_Graph.Get(), {}, { { "out", Nodegraph::DataType_Float3 } });
	PParticleNode	b = m_File->NewNode(m_Graph.Get(), { { "x", Nodegraph::DataType_Float3 }, { "img", Nodegraph::DataType_DataImage } },
										{ { "y", Nodegraph::DataType_Int } });
	PParticleNode	c = m_File->NewNode(m_Graph.Get(), { { "n", Nodegraph::DataType_Int } }, {});
	// Builds the chain a.out to b.x and b.y to c.n, matching Float3 with Float3 and Int with Int.
	ASSERT_TRUE(Connect(a.Get(), 0, b.Get(), 0));
	ASSERT_TRUE(Connect(b.Get(), 0, c.Get(), 0));
	// The field holds four floats even for a Float3 pin, so the unused last one is set to 0.
	const CFloat4	v(1.5f, -2.0f, 0.25f, 0.0f);
	const CString	path("textures/smoke.qwim");
	const u32		evolve = 2;
	const CStringUnicode	name = CStringUnicode::FromUTF8("Round trip");
	b->InputPin(0)->SetField(CParticleNodePinIn::FindFieldIndex("ValueF"), &v);
	b->InputPin(1)->SetField(CParticleNodePinIn::FindFieldIndex("ValueD"), &path);
	c->SetField(CParticleNode::FindFieldIndex("ExecStage"), &evolve);
	m_Graph->SetField(CParticleNodeGraph::FindFieldIndex("CustomName"), &name);
	// Taken after the last edit, as the reference that both loaded copies have to reproduce.
	const std::string	hash = HashHex(m_Graph->GetHash());

	for (bool binary : { false, true })
	{
		SCOPED_TRACE(binary ? "binary" : "text");
		const std::vector<u8>	bytes = WriteFile(m_File->Get(), binary);
		ASSERT_FALSE(bytes.empty());
		if (!binary)
		{
			const std::string	text(bytes.begin(), bytes.end());
			EXPECT_NE(text.find("WorkspaceZoom = -4;"), std::string::npos) << text;		// written even at its default
		}
		PBaseObjectFile	file = LoadFile(bytes, binary ? "tests/round_trip.qwb" : "tests/round_trip.qwfx");
		ASSERT_NE(file, nullptr);
		// The lookup returns a general object, so the cast relies on the class handler passed in;
		// a null result stays null and is caught on the next line.
		PParticleNodeGraph	graph(static_cast<CParticleNodeGraph*>(file->FindFirstObjectOfClass(CParticleNodeGraph::m_Handler).Get()));
		ASSERT_NE(graph, nullptr);
		ASSERT_EQ(graph->NodeCount(), 3u);
		EXPECT_TRUE(graph->m_CustomName == name);
		EXPECT_EQ(graph->m_WorkspaceZoom, -4);
		EXPECT_TRUE(graph->m_EmitDeprecationWarning);
		// Plain pointers into the loaded graph, valid only until it is released and the file
		// unloaded.
		CParticleNode	*lb = graph->Node(1);
		CParticleNode	*lc = graph->Node(2);
		ASSERT_NE(lb, nullptr);
		ASSERT_EQ(lb->InputPinCount(), 2u);
		EXPECT_EQ(lb->InputPin(0)->Type(), Nodegraph::DataType_Float3);
		EXPECT_EQ(lb->InputPin(0)->m_ValueF, v);
		EXPECT_TRUE(lb->InputPin(1)->m_ValueD == path);
		EXPECT_EQ(lb->InputPin(0)->Owner(), lb);
		// The connection a to b is checked from its input side and b to c from its output side, so
		// both directions of the pin lists must survive loading.
		EXPECT_EQ(lb->InputPin(0)->ConnectedPin(0), graph->Node(0)->OutputPin(0));
		EXPECT_EQ(lb->OutputPin(0)->ConnectedPin(0), lc->InputPin(0));
		EXPECT_EQ(lc->m_ExecStage, evolve);
		EXPECT_TRUE(graph->Build());
		// The loaded objects are new, so equal hashes mean that the hash comes from content and
		// not from object addresses.
		EXPECT_EQ(HashHex(graph->GetHash()), hash);
		// The reference is dropped before unloading, so nothing in the test still holds an object
		// of that file.
		graph = nullptr;
		file->Unload();
	}
}
