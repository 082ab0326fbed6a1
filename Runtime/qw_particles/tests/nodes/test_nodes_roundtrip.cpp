// A graph holding one node of each class of this part of the library, with
// settings away from their defaults and wires between them, written and read
// back (text and binary): the same bytes when written again, the same pins,
// content hashes and derived names.
#include "nodes_test_util.h"

#include <gtest/gtest.h>

using namespace QwNodesTest;

namespace
{
	// Builds one graph with one node of each of ten classes, gives it settings and wires, and
	// checks that nothing is lost when the file holding it is written and loaded again. AllClasses
	// creates the nodes in a fixed order, and the test picks them out of the returned vector by
	// position. The same source file is then written twice, first as text and then as binary. Each
	// loaded file is compared with the source object by object, pairing them by their index in the
	// file.
	typedef CParticleNodeTemplateExport	E;

	std::vector<PParticleNode>	AllClasses(CParticleNodeGraph *g)
	{
		std::vector<PParticleNode>	nodes =
		{
			CParticleNodeEventTrigger::CreateInGraph(g), CParticleNodeEventGenerator::CreateInGraph(g), CParticleNodeStreamEventGenerator::CreateInGraph(g),
			CParticleNodeEventStart::CreateInGraph(g), CParticleNodeEventParent::CreateInGraph(g),
			CParticleNodeConstant::CreateInGraph(g, T::DataType_Float3), CParticleNodeConstructor::CreateInGraph(g, 3), CParticleNodeSplitter::CreateInGraph(g, 2),
			CParticleNodeArithmetic::CreateInGraph(g, CParticleNodeArithmetic::Op_Sub), CParticleNodeCompare::CreateInGraph(g, CParticleNodeCompare::Op_Greater),
		};
		// EXPECT is used because the fatal ASSERT macros cannot appear in a function that returns
		// a value. The caller therefore checks again with ASSERT before it uses any pointer.
		for (const PParticleNode &n : nodes)
			EXPECT_NE(n, nullptr);
		return nodes;
	}
}

TEST_F(NodesTest, EveryClassRoundTrips)
{
	const std::vector<PParticleNode>	nodes = AllClasses(m_Graph.Get());
	for (const PParticleNode &n : nodes)
		ASSERT_NE(n, nullptr);
	// These positions follow the initializer list in AllClasses: 3 is the event start, 5 the
	// constant, 6 the constructor, 7 the splitter, 8 the subtraction and 9 the comparison. A class
	// inserted in the middle of that list shifts them.
	CParticleNode	*start = nodes[3].Get();
	CParticleNode	*constant = nodes[5].Get();
	CParticleNode	*ctor = nodes[6].Get();
	CParticleNode	*split = nodes[7].Get();
	CParticleNode	*sub = nodes[8].Get();
	CParticleNode	*cmp = nodes[9].Get();
	// The escaped bytes are the three-byte UTF-8 form of the euro sign, so the name also tests
	// non-ASCII text in both encodings.
	ASSERT_TRUE(Set(start, "EventName", CStringUnicode::FromUTF8("Track \xE2\x82\xAC")));
	ASSERT_TRUE(Set(constant, "Semantic", E::Semantic_3DCoordinate));
	ASSERT_TRUE(Set(constant, "ValueF3D", CFloat3(1.5f, -2.0f, 3.25f)));
	ASSERT_TRUE(Set(constant, "ValueI4", CInt4(1, -2, 3, -4)));
	ASSERT_TRUE(Set(constant, "ValueB4", CBool4(true, false, true, false)));
	ASSERT_TRUE(Set(constant, "TransformSpace", E::TransformSpace_Local));
	ASSERT_TRUE(Set(constant, "TransformMode", E::TransformMode_Direction));
	ASSERT_TRUE(Set(ctor, "Mode", T::CoordinateAccess_SUF_LeftHanded));
	// The count goes up before the wires are made, since one of them ends at input index 2.
	ASSERT_TRUE(Set(sub, "InputCount", u32(4)));
	ASSERT_TRUE(Connect(constant, 0, sub, 2));
	ASSERT_TRUE(Connect(ctor, 0, sub, 0));
	ASSERT_TRUE(Connect(sub, 0, cmp, 0));
	// Joins the last output of the 2D splitter, Y, to the last input of the 3D constructor, Z.
	ASSERT_TRUE(Connect(split, 1, ctor, 2));
	ASSERT_TRUE(Set(nodes[0]->InputPin(1), "Visible", true));
	ASSERT_TRUE(m_Graph->Build());

	for (bool binary : { false, true })
	{
		const std::vector<u8>	bytes = WriteFile(m_File->Get(), binary);
		ASSERT_FALSE(bytes.empty());
		PBaseObjectFile	loaded = LoadFile(bytes, binary ? "tests/roundtrip.qwb" : "tests/roundtrip.qwfx");
		ASSERT_NE(loaded, nullptr);
		// Compared before the loaded graph is built, so the bytes reflect what the reader restored
		// and not what a build might derive again.
		EXPECT_EQ(WriteFile(loaded.Get(), binary), bytes) << binary;
		// Objects are read back in the order they were written.
		ASSERT_EQ(loaded->Objects().Count(), m_File->Get()->Objects().Count());
		// Finds the loaded counterpart of a source object by its index. This holds only because
		// the counts were just found equal and the order is kept; an object that is not in the
		// source file gives null.
		auto	copyOf = [&](const CBaseObject *original) -> CBaseObject*
		{
			for (u32 i = 0; i < m_File->Get()->Objects().Count(); ++i)
				if (m_File->Get()->Objects()[i].Get() == original)
					return loaded->Objects()[i].Get();
			return nullptr;
		};
		PParticleNodeGraph	graph(HBO::Cast<CParticleNodeGraph>(copyOf(m_Graph.Get())));
		ASSERT_NE(graph, nullptr);
		EXPECT_TRUE(graph->Build());
		for (const PParticleNode &n : nodes)
		{
			const CParticleNode	*copy = HBO::Cast<CParticleNode>(copyOf(n.Get()));
			ASSERT_NE(copy, nullptr);
			const std::string	title = Utf8(n->Title());
			EXPECT_EQ(copy->GetHandler(), n->GetHandler()) << title;
			EXPECT_EQ(Utf8(copy->Title()), title);
			EXPECT_EQ(Keywords(*copy), Keywords(*n)) << title;
			EXPECT_EQ(DisplayName(*copy), DisplayName(*n)) << title;
			EXPECT_EQ(PinNames(copy, true), PinNames(n.Get(), true)) << title;
			EXPECT_EQ(PinNames(copy, false), PinNames(n.Get(), false)) << title;
			// GetHash is not a const method, hence the cast on the copy.
			EXPECT_EQ(HashHex(const_cast<CParticleNode*>(copy)->GetHash()), HashHex(n->GetHash())) << title;
		}
		EXPECT_EQ(DisplayName(*HBO::Cast<CParticleNode>(copyOf(start))), "Track \xE2\x82\xAC");
		EXPECT_EQ(HashHex(graph->GetHash()), HashHex(m_Graph->GetHash()));
		loaded->Unload();
	}
}
