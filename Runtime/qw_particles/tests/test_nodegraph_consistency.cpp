// The graph consistency check: one table of graphs, each broken one way,
// and what is left once the empty entries a reader leaves are dropped.
#include "ps_test_scope.h"

#include <functional>
#include <gtest/gtest.h>

using namespace QwParticlesTest;

namespace
{
	typedef HBO::TFieldArray<HBO::PLinkValue>	CLinks;
	namespace T = Nodegraph;

	CLinks	Links(std::initializer_list<CBaseObject*> objects)
	{
		CLinks	links;
		for (CBaseObject *o : objects)
			links.PushBack(HBO::PLinkValue(o));
		return links;
	}

	void	SetLinks(CBaseObject *object, u32 field, std::initializer_list<CBaseObject*> objects)
	{
		const CLinks	links = Links(objects);
		ASSERT_TRUE(object->SetField(field, &links));
	}

	// Two nodes a -> b, wired through a's output 0 and b's input 0.
	struct SGraph
	{
		CScratchFile		&m_File;
		PParticleNodeGraph	m_Graph;
		PParticleNode		m_A;
		PParticleNode		m_B;
	};
}

TEST(NodegraphConsistency, RefusesEveryWayTheLinksCanDisagree)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const u32	inputs = CParticleNode::InputPinsFieldIndex();
	const u32	outputs = CParticleNode::OutputPinsFieldIndex();
	struct SCase
	{
		const char	*m_Name;
		std::function<void(SGraph&)>	m_Break;
		bool		m_Consistent;
		bool		m_ConsistentOnceDropped;	// after Nodegraph::DropEmptyEntries
	};
	const SCase	kCases[] =
	{
		{ "wired graph", [](SGraph&) {}, true, true },
		{ "empty graph", [](SGraph &g) { SetLinks(g.m_Graph.Get(), CParticleNodeGraph::NodesFieldIndex(), {}); }, true, true },
		{ "pinless node", [](SGraph &g) { g.m_File.NewNode(g.m_Graph.Get(), {}, {}); }, true, true },
		{ "empty entry in Nodes", [](SGraph &g) { g.m_Graph->AddNode(nullptr); }, false, true },
		{ "a node entry that is no node", [&](SGraph &g) { SetLinks(g.m_Graph.Get(), CParticleNodeGraph::NodesFieldIndex(), { g.m_A.Get(), g.m_A->InputPin(0) }); }, false, false },
		{ "empty entry in InputPins", [&](SGraph &g) { SetLinks(g.m_B.Get(), inputs, { g.m_B->InputPin(0), nullptr }); }, false, false },
		{ "empty entry in OutputPins", [&](SGraph &g) { SetLinks(g.m_A.Get(), outputs, { nullptr, g.m_A->OutputPin(0) }); }, false, false },
		{ "output pin in InputPins", [&](SGraph &g) { SetLinks(g.m_A.Get(), inputs, { g.m_A->InputPin(0), g.m_A->OutputPin(0) }); }, false, false },
		{ "input pin in OutputPins", [&](SGraph &g) { SetLinks(g.m_B.Get(), outputs, { g.m_B->OutputPin(0), g.m_B->InputPin(0) }); }, false, false },
		{ "a node in InputPins", [&](SGraph &g) { SetLinks(g.m_A.Get(), outputs, { g.m_A->OutputPin(0), g.m_B.Get() }); }, false, false },
		{ "owned pin listed by neither list", [](SGraph &g) { CParticleNodePinIn::Create(CString("loose"), T::DataType_Float, g.m_A.Get(), true); }, false, false },
		{ "pin listed by both lists", [&](SGraph &g) { SetLinks(g.m_A.Get(), outputs, { g.m_A->OutputPin(0), g.m_A->InputPin(0) }); }, false, false },
		{ "empty SelfName", [](SGraph &g)
			{
				const CString	empty;
				ASSERT_TRUE(g.m_B->InputPin(0)->SetField(CParticleNodePinAbstract::SelfNameFieldIndex(), &empty));
			}, false, false },
		{ "listed pin without Owner", [](SGraph &g)
			{
				const HBO::PLinkValue	none;
				ASSERT_TRUE(g.m_A->OutputPin(1)->SetField(CParticleNodePinAbstract::OwnerFieldIndex(), &none));
			}, false, false },
		{ "one-sided connection", [](SGraph &g) { SetLinks(g.m_B->InputPin(0), CParticleNodePinIn::ConnectedPinsFieldIndex(), {}); }, false, false },
		{ "input to input", [](SGraph &g) { SetLinks(g.m_A->InputPin(0), CParticleNodePinIn::ConnectedPinsFieldIndex(), { g.m_B->InputPin(0) });
											 SetLinks(g.m_B->InputPin(0), CParticleNodePinIn::ConnectedPinsFieldIndex(), { g.m_A->OutputPin(0), g.m_A->InputPin(0) }); }, false, false },
		{ "output to output", [](SGraph &g) { SetLinks(g.m_A->OutputPin(1), CParticleNodePinOut::ConnectedPinsFieldIndex(), { g.m_B->OutputPin(0) });
											   SetLinks(g.m_B->OutputPin(0), CParticleNodePinOut::ConnectedPinsFieldIndex(), { g.m_A->OutputPin(1) }); }, false, false },
		{ "empty connection entry", [](SGraph &g) { SetLinks(g.m_B->OutputPin(0), CParticleNodePinOut::ConnectedPinsFieldIndex(), { nullptr }); }, false, true },
		{ "empty entry beside a connection", [](SGraph &g)
			{
				SetLinks(g.m_A->OutputPin(0), CParticleNodePinOut::ConnectedPinsFieldIndex(), { nullptr, g.m_B->InputPin(0), nullptr });
			}, false, true },
		// The input lost its only connection; the output still lists it.
		{ "empty entry in place of a connection", [](SGraph &g)
			{
				SetLinks(g.m_B->InputPin(0), CParticleNodePinIn::ConnectedPinsFieldIndex(), { nullptr });
			}, false, false },
		// b lost as a reader loses an object of a misspelt class: its entry in
		// Nodes and its pin's Owner empty, a's output still wired to that pin.
		{ "a wired node lost", [&](SGraph &g)
			{
				SetLinks(g.m_Graph.Get(), CParticleNodeGraph::NodesFieldIndex(), { g.m_A.Get(), nullptr });
				const HBO::PLinkValue	none;
				ASSERT_TRUE(g.m_B->InputPin(0)->SetField(CParticleNodePinAbstract::OwnerFieldIndex(), &none));
			}, false, false },
		// b's entry names a UID the file does not hold: b is there, unlisted.
		{ "a wired node unlisted", [&](SGraph &g) { SetLinks(g.m_Graph.Get(), CParticleNodeGraph::NodesFieldIndex(), { nullptr, g.m_A.Get() }); }, false, false },
	};
	for (const SCase &c : kCases)
	{
		SCOPED_TRACE(c.m_Name);
		CScratchFile	file;
		SGraph	g{ file, file.New<CParticleNodeGraph>(), nullptr, nullptr };
		g.m_A = file.NewNode(g.m_Graph.Get(), { { "i", T::DataType_Float } }, { { "o", T::DataType_Float }, { "p", T::DataType_Float } });
		g.m_B = file.NewNode(g.m_Graph.Get(), { { "i", T::DataType_Float } }, { { "o", T::DataType_Float } });
		ASSERT_TRUE(Connect(g.m_A.Get(), 0, g.m_B.Get(), 0));
		ASSERT_TRUE(g.m_Graph->IsConsistent());
		c.m_Break(g);
		EXPECT_EQ(g.m_Graph->IsConsistent(), c.m_Consistent);
		// The node-level pieces agree with the graph.
		bool	nodes = true;
		for (u32 i = 0; i < g.m_Graph->NodeCount(); ++i)
			nodes &= g.m_Graph->Node(i) != nullptr && T::IsNodeConsistent(g.m_Graph->Node(i));
		EXPECT_EQ(nodes, c.m_Consistent);
		// Only empty entries go; the wiring that was there stays. Where the
		// graph is wired to a pin of no node of it, the empty entries of its
		// Nodes stay, and the pins are named.
		T::SWiredOutside	wired;
		ASSERT_TRUE(T::DropEmptyEntries(*g.m_Graph, &wired));
		EXPECT_EQ(g.m_Graph->IsConsistent(), c.m_ConsistentOnceDropped);
		const bool		lost = strncmp(c.m_Name, "a wired node", 12) == 0;
		EXPECT_EQ(wired.m_Kept, lost ? g.m_A->OutputPin(0) : nullptr);
		EXPECT_EQ(wired.m_Outside, lost ? g.m_B->InputPin(0) : nullptr);
		const CLinks	&entries = *reinterpret_cast<const CLinks*>(&g.m_Graph->m_Nodes);		// of any class
		u32				empty = 0;
		for (u32 i = 0; i < entries.Count(); ++i)
			empty += entries[i].Get() == nullptr ? 1u : 0u;
		EXPECT_EQ(empty, lost ? 1u : 0u);
		if (c.m_ConsistentOnceDropped)
		{
			EXPECT_EQ(g.m_A->OutputPin(0)->ConnectedCount(), 1u);
			EXPECT_EQ(g.m_A->OutputPin(0)->ConnectedPin(0), g.m_B->InputPin(0));
		}
	}
}
