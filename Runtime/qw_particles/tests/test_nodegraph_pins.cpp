// Pins: the data-type table, the factories, connections on both sides with
// their edge cases, the default-value field states and the type resolution
// through pass-through nodes.
#include "ps_test_scope.h"

#include <gtest/gtest.h>

using namespace QwParticlesTest;

namespace
{
	typedef HBO::TFieldArray<HBO::PLinkValue>	CLinks;

	std::vector<CBaseObject*>	Peers(const CParticleNodePinAbstract *pin)
	{
		std::vector<CBaseObject*>	v;
		const auto	view = pin->AbstractConnectedPins();
		for (u32 i = 0; i < view.Count(); ++i)
			v.push_back(view[i]);
		return v;
	}

	void	SetPeers(CParticleNodePinAbstract *pin, u32 fieldIndex, std::initializer_list<CBaseObject*> peers)
	{
		CLinks	links;
		for (CBaseObject *p : peers)
			links.PushBack(HBO::PLinkValue(p));
		ASSERT_TRUE(pin->SetField(fieldIndex, &links));
	}

	class NodegraphPins : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_File.reset(new CScratchFile());
			m_A = m_File->NewNode(nullptr, { { "in", Nodegraph::DataType_Float } }, { { "out", Nodegraph::DataType_Float } });
			m_B = m_File->NewNode(nullptr, { { "in", Nodegraph::DataType_Float }, { "in2", Nodegraph::DataType_Float } }, { { "out", Nodegraph::DataType_Float } });
			ASSERT_NE(m_B, nullptr);
			m_O = m_A->OutputPin(0);
			m_I = m_B->InputPin(0);
		}
		void	TearDown() override
		{
			m_O = nullptr;
			m_I = nullptr;
			m_A = nullptr;
			m_B = nullptr;
			m_File.reset();
		}

		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
		PParticleNode					m_A, m_B;
		CParticleNodePinOut				*m_O = nullptr;
		CParticleNodePinIn				*m_I = nullptr;
	};
}

TEST(NodegraphDataTypes, TheTableDescribesEveryType)
{
	struct SRow { const char *m_Name; s32 m_Scalar; s32 m_Script; u32 m_Flags; };
	const SRow	rows[27] =
	{
		{ "auto", 0, 0, 0 }, { "bool", 1, 1, 0 }, { "bool2", 1, 2, 0 }, { "bool3", 1, 3, 0 }, { "bool4", 1, 4, 0 },
		{ "int", 5, 25, 0 }, { "int2", 5, 26, 0 }, { "int3", 5, 27, 0 }, { "int4", 5, 28, 0 },
		{ "float", 9, 31, 0 }, { "float2", 9, 32, 0 }, { "float3", 9, 33, 0 }, { "float4", 9, 34, 0 },
		{ "orientation", 0, 36, 0 },
		{ "dataCurve", 14, -1, 1 }, { "dataGeometry", 15, -1, 1 }, { "dataImage", 16, -1, 1 }, { "dataImageAtlas", 17, -1, 1 },
		{ "dataAudio", 18, -1, 1 }, { "dataVectorField", 19, -1, 1 }, { "dataGrid", 20, -1, 1 }, { "dataText", 21, -1, 1 },
		{ "dataAnimPath", 22, -1, 1 }, { "dataEventStream", 23, -1, 1 },
		{ "spatialLayer", 24, -1, 2 }, { "spatialPayload", 25, -1, 2 }, { "event", 26, -1, 0 },
	};
	for (s32 t = 0; t < 27; ++t)
	{
		const Nodegraph::SDataTypeInfo	&info = Nodegraph::kDataTypeInfos[t];
		EXPECT_EQ(info.m_Type, t);
		EXPECT_STREQ(info.m_Name, rows[t].m_Name);
		EXPECT_EQ(info.m_ScalarType, rows[t].m_Scalar) << info.m_Name;
		EXPECT_EQ(info.m_ScriptType, rows[t].m_Script) << info.m_Name;
		EXPECT_EQ(info.m_Flags, rows[t].m_Flags) << info.m_Name;
	}
	// The declaration order lists each type once, "auto" first, "event" last.
	std::vector<int>	seen(27, 0);
	for (Nodegraph::EDataType t : Nodegraph::kDataTypeDeclarationOrder)
		++seen[t];
	EXPECT_EQ(seen, std::vector<int>(27, 1));
	EXPECT_EQ(Nodegraph::kDataTypeDeclarationOrder[1], Nodegraph::DataType_Float);
	EXPECT_EQ(Nodegraph::kDataTypeDeclarationOrder[9], Nodegraph::DataType_Bool);
	// Values a file may hold outside 0-26 read as "auto".
	EXPECT_EQ(&Nodegraph::DataTypeInfo(27), &Nodegraph::kDataTypeInfos[0]);
	EXPECT_EQ(&Nodegraph::DataTypeInfo(-5), &Nodegraph::kDataTypeInfos[0]);
}

TEST_F(NodegraphPins, FactoriesSetEveryFieldAndInsertNothing)
{
	PParticleNodePinIn	pin = CParticleNodePinIn::Create(CString("x"), Nodegraph::DataType_Int3, m_A.Get(), false);
	ASSERT_NE(pin, nullptr);
	EXPECT_EQ(pin->Owner(), m_A.Get());
	EXPECT_STREQ(pin->SelfName().Data(), "x");
	EXPECT_EQ(pin->Type(), Nodegraph::DataType_Int3);
	EXPECT_EQ(pin->BaseType(), Nodegraph::DataType_Int3);
	EXPECT_FALSE(pin->Visible());
	EXPECT_EQ(pin->File(), m_A->File());
	EXPECT_EQ(m_A->InputPinCount(), 1u);
	// Without a file there is nothing to create the pin in.
	PBaseObject	loose = CParticleNode::m_Handler->CreateObject();
	EXPECT_EQ(CParticleNodePinOut::Create(CString("y"), Nodegraph::DataType_Float, static_cast<CParticleNode*>(loose.Get()), true), nullptr);
}

TEST_F(NodegraphPins, LinkingTwiceRecordsTwiceAndUnlinkingRemovesPairwise)
{
	ASSERT_TRUE(m_I->LinkTo(m_O));
	ASSERT_TRUE(m_O->LinkTo(m_I));
	EXPECT_EQ(Peers(m_I), (std::vector<CBaseObject*>{ m_O, m_O }));
	EXPECT_EQ(Peers(m_O), (std::vector<CBaseObject*>{ m_I, m_I }));

	// UnlinkFrom: this side loses every occurrence, the peer one.
	m_I->UnlinkFrom(m_O);
	EXPECT_TRUE(Peers(m_I).empty());
	EXPECT_EQ(Peers(m_O), (std::vector<CBaseObject*>{ m_I }));

	// UnlinkAll: each entry removes one occurrence from its peer.
	m_I->LinkTo(m_O);
	m_I->LinkTo(m_O);
	EXPECT_EQ(Peers(m_O).size(), 3u);
	m_I->UnlinkAll();
	EXPECT_TRUE(Peers(m_I).empty());
	EXPECT_EQ(Peers(m_O).size(), 1u);		// the entry I no longer listed stays
	EXPECT_FALSE(m_I->IsLinked());
}

TEST_F(NodegraphPins, UnlinkEdgeCases)
{
	CParticleNodePinIn	*i2 = m_B->InputPin(1);
	CParticleNodePinOut	*o2 = m_B->OutputPin(0);
	// Same direction: nothing changes on either side.
	m_I->LinkTo(m_O);
	m_I->UnlinkFrom(i2);
	EXPECT_EQ(Peers(m_I).size(), 1u);

	// Removing from the middle of the peer's list moves its last entry there.
	PParticleNode	c = m_File->NewNode(nullptr, { { "in", Nodegraph::DataType_Float } }, {});
	CParticleNodePinIn	*i3 = c->InputPin(0);
	i2->LinkTo(m_O);
	i3->LinkTo(m_O);
	EXPECT_EQ(Peers(m_O), (std::vector<CBaseObject*>{ m_I, i2, i3 }));
	m_I->UnlinkFrom(m_O);
	EXPECT_EQ(Peers(m_O), (std::vector<CBaseObject*>{ i3, i2 }));

	// One-sided: the peer does not list the pin back; only the pin's list empties.
	SetPeers(o2, CParticleNodePinOut::ConnectedPinsFieldIndex(), { i3 });
	EXPECT_EQ(Peers(i3), (std::vector<CBaseObject*>{ m_O }));
	o2->UnlinkAll();
	EXPECT_TRUE(Peers(o2).empty());
	EXPECT_EQ(Peers(i3), (std::vector<CBaseObject*>{ m_O }));

	// A list holding only null entries is linked and shows them; entries of
	// the wrong class read as null.
	SetPeers(o2, CParticleNodePinOut::ConnectedPinsFieldIndex(), { nullptr, m_A.Get() });
	EXPECT_TRUE(o2->IsLinked());
	EXPECT_EQ(Peers(o2), (std::vector<CBaseObject*>{ nullptr, nullptr }));
	EXPECT_EQ(o2->ConnectedPin(1), nullptr);
	o2->UnlinkAll();		// skips them
	EXPECT_FALSE(o2->IsLinked());
}

TEST_F(NodegraphPins, DefaultValueFieldsApplyByScalarType)
{
	struct SCase { Nodegraph::EDataType m_Type; const char *m_Applies; };
	const SCase	cases[] =
	{
		{ Nodegraph::DataType_Float3, "F" }, { Nodegraph::DataType_Int, "I" }, { Nodegraph::DataType_Bool4, "B" },
		{ Nodegraph::DataType_DataImage, "D" }, { Nodegraph::DataType_DataEventStream, "D" },
		{ Nodegraph::DataType_Orientation, "" }, { Nodegraph::DataType_Auto, "" }, { Nodegraph::DataType_SpatialLayer, "" },
		{ Nodegraph::DataType_SpatialPayload, "" }, { Nodegraph::DataType_Event, "" },
	};
	for (const SCase &c : cases)
	{
		const s32	t = c.m_Type;
		ASSERT_TRUE(m_I->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &t));
		std::string	applies;
		if (m_I->_ValueFState() == 0) applies += "F";
		if (m_I->_ValueIState() == 0) applies += "I";
		if (m_I->_ValueBState() == 0) applies += "B";
		if (m_I->_ValueDState() == 0) applies += "D";
		EXPECT_EQ(applies, c.m_Applies) << Nodegraph::kDataTypeInfos[t].m_Name;
		const HBO::CFieldDefinition	*valueF = m_I->GetFieldDefinition(CParticleNodePinIn::FindFieldIndex("ValueF"));
		EXPECT_EQ(valueF->IsIgnored(m_I), applies != "F");
	}
}

TEST_F(NodegraphPins, ResolvedTypeLooksThroughPassThroughNodes)
{
	{
		auto	newPassThrough = [this](Nodegraph::EDataType type)
		{
			TRefPtr<CParticleNodePassThrough>	n = m_File->New<CParticleNodePassThrough>();
			n->AddInputPin("in", type, true);
			n->AddOutputPin("out", type, true);
			return n;
		};
		// Not a pass-through owner: the pin's own type, linked or not.
		const s32	intType = Nodegraph::DataType_Int;
		m_O->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &intType);
		m_I->LinkTo(m_O);
		EXPECT_EQ(m_I->ResolvedType(false), Nodegraph::DataType_Float);

		// A -> P -> B: the input and output of P both resolve to A's output type.
		TRefPtr<CParticleNodePassThrough>	p = newPassThrough(Nodegraph::DataType_Auto);
		p->InputPin(0)->LinkTo(m_O);
		EXPECT_EQ(p->InputPin(0)->ResolvedType(false), Nodegraph::DataType_Int);
		EXPECT_EQ(p->OutputPin(0)->ResolvedType(false), Nodegraph::DataType_Int);

		// Two pass-through nodes feeding each other: "auto".
		TRefPtr<CParticleNodePassThrough>	q = newPassThrough(Nodegraph::DataType_Float);
		TRefPtr<CParticleNodePassThrough>	r = newPassThrough(Nodegraph::DataType_Float);
		q->InputPin(0)->LinkTo(r->OutputPin(0));
		r->InputPin(0)->LinkTo(q->OutputPin(0));
		EXPECT_EQ(q->InputPin(0)->ResolvedType(false), Nodegraph::DataType_Auto);
		EXPECT_EQ(r->OutputPin(0)->ResolvedType(false), Nodegraph::DataType_Auto);
		m_File.reset();
	}
}

#include "qw_failing_alloc.h"

TEST_F(NodegraphPins, RunningOutOfMemoryNeverDropsExistingConnections)
{
	PParticleNode	c = m_File->NewNode(nullptr, { { "in", Nodegraph::DataType_Float } }, { { "out", Nodegraph::DataType_Float } });
	CParticleNodePinIn	*i2 = m_B->InputPin(1);
	ASSERT_TRUE(m_I->LinkTo(m_O));
	ASSERT_TRUE(i2->LinkTo(c->OutputPin(0)));
	u32	failures = 0;
	for (u32 failAfter = 0; failAfter < 64; ++failAfter)
	{
		{
			CScopedFailingAlloc	failing(failAfter);
			m_I->LinkTo(c->OutputPin(0));
			i2->UnlinkFrom(m_O);
			failures += CScopedFailingAlloc::Failures() != 0;
		}
		// The first connections survive whatever failed, on both sides.
		const std::vector<CBaseObject*>	peersI = Peers(m_I), peersO = Peers(m_O);
		EXPECT_NE(std::find(peersI.begin(), peersI.end(), m_O), peersI.end()) << failAfter;
		EXPECT_NE(std::find(peersO.begin(), peersO.end(), m_I), peersO.end()) << failAfter;
		const std::vector<CBaseObject*>	peers2 = Peers(i2);
		EXPECT_NE(std::find(peers2.begin(), peers2.end(), c->OutputPin(0)), peers2.end()) << failAfter;
		m_I->UnlinkFrom(c->OutputPin(0));
	}
	EXPECT_GT(failures, 0u);
}
