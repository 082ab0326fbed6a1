// The constructor and splitter nodes: pins and titles by dimension, pins
// following Dimension (deleted last first, connected or not), the refused
// and clamped dimensions, Mode's state and the hash share.
#include "nodes_test_util.h"

#include <gtest/gtest.h>

using namespace QwNodesTest;

namespace
{
	typedef std::vector<std::string>	V;
}

TEST_F(NodesTest, VectorNodesPinsAndTitlesByDimension)
{
	struct SCase { u32 m_Dimension; V m_Components; const char *m_Suffix; };
	const SCase	cases[] =
	{
		{ 0, { "X:auto" }, "" },
		{ 1, { "X:auto" }, "" },
		{ 2, { "X:auto", "Y:auto" }, "Vector 2D" },
		{ 3, { "X:auto", "Y:auto", "Z:auto" }, "Vector 3D" },
		{ 4, { "X:auto", "Y:auto", "Z:auto", "W:auto" }, "Vector 4D" },
	};
	for (const SCase &c : cases)
	{
		PParticleNodeConstructor	ctor = CParticleNodeConstructor::CreateInGraph(m_Graph.Get(), c.m_Dimension);
		PParticleNodeSplitter		split = CParticleNodeSplitter::CreateInGraph(m_Graph.Get(), c.m_Dimension);
		ASSERT_TRUE(ctor != nullptr && split != nullptr) << c.m_Dimension;
		EXPECT_EQ(PinNames(ctor.Get(), true), c.m_Components);
		EXPECT_EQ(PinNames(ctor.Get(), false), V{ "Value:auto" });
		EXPECT_EQ(PinNames(split.Get(), true), V{ "Value:auto" });
		EXPECT_EQ(PinNames(split.Get(), false), c.m_Components);
		EXPECT_EQ(Utf8(ctor->Title()), std::string("Construct ") + c.m_Suffix);
		EXPECT_EQ(Utf8(split->Title()), std::string("Split ") + c.m_Suffix);
		EXPECT_EQ(Hidden(ctor.Get(), "Mode"), c.m_Dimension != 3);
		EXPECT_EQ(Hidden(split.Get(), "Mode"), c.m_Dimension != 3);
		EXPECT_FALSE(Hidden(split.Get(), "Dimension"));
	}
	EXPECT_EQ(Keywords(*CParticleNodeConstructor::CreateInGraph(m_Graph.Get(), 4)), "constructor builder assembler vector");
	EXPECT_EQ(CParticleNodeSplitter::StaticKeywords().m_Length, 34u);
	EXPECT_EQ(CParticleNodeConstructor::StaticKeywords().m_Length, 36u);
	EXPECT_EQ(Utf8(CParticleNodeSplitter::StaticTitle(7)), "Split ");
	// Refused above four: the node keeps the default and gets its four pins.
	PParticleNodeSplitter	five = CParticleNodeSplitter::CreateInGraph(m_Graph.Get(), 5);
	ASSERT_NE(five, nullptr);
	EXPECT_EQ(five->m_Dimension, 4u);
	EXPECT_EQ(five->OutputPinCount(), 4u);
}

TEST_F(NodesTest, VectorNodesFollowDimension)
{
	PParticleNodeConstructor	ctor = CParticleNodeConstructor::CreateInGraph(m_Graph.Get(), 4);
	ASSERT_NE(ctor, nullptr);
	PParticleNode	source = m_File->NewNode(m_Graph.Get(), {}, { { "o", T::DataType_Float } });
	ASSERT_TRUE(Connect(source.Get(), 0, ctor.Get(), 3));
	const PParticleNodePinIn	z(ctor->InputPin(2));
	ASSERT_TRUE(Set(ctor.Get(), "Dimension", u32(2)));
	EXPECT_EQ(PinNames(ctor.Get(), true), (V{ "X:auto", "Y:auto" }));
	EXPECT_EQ(source->OutputPin(0)->ConnectedCount(), 0u);		// the connected W went too
	ASSERT_TRUE(Set(ctor.Get(), "Dimension", u32(4)));
	EXPECT_EQ(PinNames(ctor.Get(), true), (V{ "X:auto", "Y:auto", "Z:auto", "W:auto" }));
	EXPECT_NE(ctor->InputPin(2), z.Get());
	EXPECT_EQ(z->Owner(), nullptr);
	EXPECT_FALSE(ctor->InputPin(3)->IsLinked());

	// Above four is refused and changes nothing.
	const u32	index = ctor->FindFieldIndex("Dimension");
	const u32	big = 5;
	EXPECT_FALSE(ctor->SetField(index, &big));
	EXPECT_EQ(ctor->m_Dimension, 4u);
	EXPECT_EQ(ctor->InputPinCount(), 4u);
	// A file's value above four builds four pins when Mode is assigned; Mode
	// keeps its value while hidden, and always enters the hash.
	ctor->m_Dimension = 0xFFFFFFFFu;
	ASSERT_TRUE(Set(ctor.Get(), "Dimension", u32(3)));
	ctor->m_Dimension = 9;
	ASSERT_TRUE(Set(ctor.Get(), "Mode", T::CoordinateAccess_SFU_LeftHanded));
	EXPECT_EQ(ctor->InputPinCount(), 4u);
	EXPECT_TRUE(Hidden(ctor.Get(), "Mode"));
	EXPECT_EQ(ctor->m_Mode, T::CoordinateAccess_SFU_LeftHanded);

	PParticleNodeSplitter	a = CParticleNodeSplitter::CreateInGraph(m_Graph.Get(), 2);
	PParticleNodeSplitter	b = CParticleNodeSplitter::CreateInGraph(m_Graph.Get(), 2);
	ASSERT_TRUE(a != nullptr && b != nullptr);
	ASSERT_TRUE(Set(b.Get(), "Mode", T::CoordinateAccess_SUF_RightHanded));
	EXPECT_EQ(b->OutputPinCount(), 2u);
	EXPECT_NE(HashHex(a->GetHash()), HashHex(b->GetHash()));
	std::vector<u8>	bytes;
	AppendWords(bytes, { 1, 0, 2, 1 });
	EXPECT_EQ(HashHex(b->GetHash()), MD5Hex(bytes));
}
