// The graph consistency check: one table of graphs, each broken one way.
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
	};
	const SCase	kCases[] =
	{
		{ "wired graph", [](SGraph&) {}, true },
		{ "empty graph", [](SGraph &g) { SetLinks(g.m_Graph.Get(), CParticleNodeGraph::NodesFieldIndex(), {}); }, true },
		{ "pinless node", [](SGraph &g) { g.m_File.NewNode(g.m_Graph.Get(), {}, {}); }, true },
		{ "empty entry in Nodes", [](SGraph &g) { g.m_Graph->AddNode(nullptr); }, false },
		{ "a node entry that is no node", [&](SGraph &g) { SetLinks(g.m_Graph.Get(), CParticleNodeGraph::NodesFieldIndex(), { g.m_A.Get(), g.m_A->InputPin(0) }); }, false },
		{ "empty entry in InputPins", [&](SGraph &g) { SetLinks(g.m_B.Get(), inputs, { g.m_B->InputPin(0), nullptr }); }, false },
		{ "empty entry in OutputPins", [&](SGraph &g) { SetLinks(g.m_A.Get(), outputs, { nullptr, g.m_A->OutputPin(0) }); }, false },
		{ "output pin in InputPins", [&](SGraph &g) { SetLinks(g.m_A.Get(), inputs, { g.m_A->InputPin(0), g.m_A->OutputPin(0) }); }, false },
		{ "input pin in OutputPins", [&](SGraph &g) { SetLinks(g.m_B.Get(), outputs, { g.m_B->OutputPin(0), g.m_B->InputPin(0) }); }, false },
		{ "a node in InputPins", [&](SGraph &g) { SetLinks(g.m_A.Get(), outputs, { g.m_A->OutputPin(0), g.m_B.Get() }); }, false },
		{ "owned pin listed by neither list", [](SGraph &g) { CParticleNodePinIn::Create(CString("loose"), T::DataType_Float, g.m_A.Get(), true); }, false },
		{ "pin listed by both lists", [&](SGraph &g) { SetLinks(g.m_A.Get(), outputs, { g.m_A->OutputPin(0), g.m_A->InputPin(0) }); }, false },
		{ "empty SelfName", [](SGraph &g)
			{
				const CString	empty;
				ASSERT_TRUE(g.m_B->InputPin(0)->SetField(CParticleNodePinAbstract::SelfNameFieldIndex(), &empty));
			}, false },
		{ "listed pin without Owner", [](SGraph &g)
			{
				const HBO::PLinkValue	none;
				ASSERT_TRUE(g.m_A->OutputPin(1)->SetField(CParticleNodePinAbstract::OwnerFieldIndex(), &none));
			}, false },
		{ "one-sided connection", [](SGraph &g) { SetLinks(g.m_B->InputPin(0), CParticleNodePinIn::ConnectedPinsFieldIndex(), {}); }, false },
		{ "input to input", [](SGraph &g) { SetLinks(g.m_A->InputPin(0), CParticleNodePinIn::ConnectedPinsFieldIndex(), { g.m_B->InputPin(0) });
											 SetLinks(g.m_B->InputPin(0), CParticleNodePinIn::ConnectedPinsFieldIndex(), { g.m_A->OutputPin(0), g.m_A->InputPin(0) }); }, false },
		{ "output to output", [](SGraph &g) { SetLinks(g.m_A->OutputPin(1), CParticleNodePinOut::ConnectedPinsFieldIndex(), { g.m_B->OutputPin(0) });
											   SetLinks(g.m_B->OutputPin(0), CParticleNodePinOut::ConnectedPinsFieldIndex(), { g.m_A->OutputPin(1) }); }, false },
		{ "empty connection entry", [](SGraph &g) { SetLinks(g.m_B->OutputPin(0), CParticleNodePinOut::ConnectedPinsFieldIndex(), { nullptr }); }, false },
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
	}
}
