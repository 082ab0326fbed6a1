// The node library's frame: the registration table (order, bases first, a
// failing row withdrawing what came before), registration edge cases, casts,
// field lookup, creation without registration, base keywords, input
// defaults and field states.
#include "nodes_test_util.h"
#include "nodegraph_library.h"

#include "hbo_class_definition.h"
#include "hbo_internals.h"
#include "hbo_module.h"

#include <gtest/gtest.h>

using namespace QwNodesTest;

namespace
{
	bool	s_FailRegistration = false;
	bool	FailingRegister() { return !s_FailRegistration; }
	u32		s_FailingUnregisters = 0;
	void	FailingUnregister() { ++s_FailingUnregisters; }

	// A node class the tests register themselves, with one field shown only
	// while Mode is 1.
	class CTestStateNode : public HBO::TBaseObjectConstructor<CTestStateNode>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CTestStateNode);
	public:
		u32		_ValueState() const { return m_Mode == 1 ? T::FieldState_Shown : m_Mode == 2 ? T::FieldState_Disabled : T::FieldState_Hidden; }
		CStringUnicode	Title() const override { return CStringUnicode::FromUTF8("Pr\xC3\xBC" "f\xF0\x9F\x98\x80."); }

		u32		m_Mode = 0;
		float	m_Value = 0.0f;
	};

	HBO::CClassDefinition	*CTestStateNode::BuildClassDefinition(CTestStateNode *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CTestStateNode>("CTestStateNode");
		if (def == nullptr)
			return nullptr;
		def->AddField("Mode", p->m_Mode, HBO::FieldProp_Default<u32>(0u) | T::FieldProp_Notify())
			.AddField("Value", p->m_Value, T::FieldProp_State<CTestStateNode, &CTestStateNode::_ValueState>() | T::FieldProp_Notify());
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CTestStateNode)
}

TEST(NodeLibraryFrame, TableRegistersBasesFirstAndWithdrawsCleanly)
{
	ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
	const u32	handlersBefore = HBO::CInternals::HandlerCount();
	const u32	objectsBefore = HBO::CInternals::LiveObjectCount();
	const TMemoryView<const Particles::SClassRow>	table = Particles::ClassTable();
	ASSERT_TRUE(Particles::RegisterClasses(table));
	EXPECT_EQ(HBO::CInternals::HandlerCount(), handlersBefore + table.Count());
	EXPECT_STREQ(table[0].m_Name, "CAnnotation");
	EXPECT_STREQ(table[table.Count() - 1].m_Name, "CProjectSettings");
	std::vector<const HBO::CHandler*>	handlers;
	for (const Particles::SClassRow &row : table)
	{
		const HBO::CHandler	*h = HBO::CInternals::FindHandler(CStringView(row.m_Name));
		ASSERT_NE(h, nullptr) << row.m_Name;
		// No class registered before it derives from it.
		for (const HBO::CHandler *earlier : handlers)
			EXPECT_FALSE(HBO::IsKindOf(h, earlier)) << row.m_Name;
		handlers.push_back(h);
	}
	{
		CScratchFile	file;
		PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
		EXPECT_NE(CParticleNodeSetLife::CreateInGraph(graph.Get()), nullptr);
		EXPECT_GT(HBO::CInternals::LiveObjectCount(), objectsBefore);
	}
	Particles::UnregisterClasses(table);
	Particles::UnregisterClasses(table);		// a second walk finds nothing registered
	EXPECT_EQ(HBO::CInternals::HandlerCount(), handlersBefore);
	EXPECT_EQ(HBO::CInternals::LiveObjectCount(), objectsBefore);
	EXPECT_EQ(CParticleNode::m_Handler, nullptr);
	EXPECT_EQ(CParticleNode::m_ClassDefinition, nullptr);

	// A row that fails: the rows before it are withdrawn, last first, and the
	// failing row is not asked to unregister.
	std::vector<Particles::SClassRow>	rows(table.begin(), table.begin() + 5);
	rows.push_back({ "Failing", &FailingRegister, &FailingUnregister });
	rows.push_back(table[5]);
	s_FailRegistration = true;
	s_FailingUnregisters = 0;
	EXPECT_FALSE(Particles::RegisterClasses(TMemoryView<const Particles::SClassRow>(rows.data(), u32(rows.size()))));
	EXPECT_EQ(s_FailingUnregisters, 0u);
	EXPECT_EQ(HBO::CInternals::HandlerCount(), handlersBefore);
	EXPECT_EQ(CParticleNodePinAbstract::m_Handler, nullptr);
	EXPECT_EQ(CParticleNodeTemplateExport::m_Handler, nullptr);
	BaseObject::Shutdown();
}

TEST(NodeLibraryFrame, RegistrationEdgeCasesCastsAndFieldLookup)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// Never registered: unregistering does nothing, twice.
	CTestStateNode::UnregisterHandler();
	CTestStateNode::UnregisterHandler();
	EXPECT_EQ(CTestStateNode::m_Handler, nullptr);
	{
		CScratchFile		file;
		PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
		PParticleNode		plain = file.NewNode(graph.Get(), {}, {});
		TRefPtr<CParticleNodeTemplateExport>	exportNode = CParticleNodeTemplateExport::CreateInGraph(graph.Get(), false, T::DataType_Float);
		ASSERT_TRUE(plain != nullptr && exportNode != nullptr);
		// Unregistered: every cast answers null, creation asserts and answers null.
		EXPECT_EQ(HBO::Cast<CTestStateNode>(plain.Get()), nullptr);
		{
			CAssertRecorder	asserts;
			EXPECT_EQ((T::CreateCoreNode<CTestStateNode>(graph.Get(), {}, {})), nullptr);
			ASSERT_EQ(asserts.Messages().size(), 1u);
			EXPECT_NE(asserts.Messages()[0].find("HBO handler invoked without prior call to RegisterHandler() !"), std::string::npos);
		}
		EXPECT_EQ(graph->NodeCount(), 2u);

		ASSERT_TRUE(CTestStateNode::RegisterHandler());
		EXPECT_FALSE(HBO::CInternals::RegisterHandlerClass("CTestStateNode", 8, nullptr, nullptr) != nullptr);	// the name is taken
		TRefPtr<CTestStateNode>	node = T::CreateCoreNode<CTestStateNode>(graph.Get(), {}, {});
		ASSERT_NE(node, nullptr);
		EXPECT_EQ(HBO::Cast<CTestStateNode>(node.Get()), node.Get());
		EXPECT_EQ(HBO::Cast<CTestStateNode>(static_cast<CBaseObject*>(nullptr)), nullptr);
		EXPECT_EQ(HBO::Cast<CTestStateNode>(plain.Get()), nullptr);
		EXPECT_EQ(HBO::Cast<CTestStateNode>(graph.Get()), nullptr);
		// A derived class casts to its base.
		EXPECT_EQ(HBO::Cast<CParticleNode>(exportNode.Get()), exportNode.Get());
		EXPECT_EQ(HBO::Cast<CParticleNode>(node.Get()), node.Get());
		// The first own field comes right after the inherited ones.
		const u32	inherited = CParticleNode::m_ClassDefinition->AllFields().Count();
		EXPECT_EQ(CTestStateNode::m_ClassDefinition->InheritedFieldCount(), inherited);
		EXPECT_EQ(CTestStateNode::FindFieldIndex("Mode"), inherited);
		EXPECT_EQ(CTestStateNode::FindFieldIndex("Value"), inherited + 1);
		EXPECT_EQ(CTestStateNode::FindFieldIndex("Valu"), kInvalidIndex);

		// Base keywords: the title in 8-bit text, "?" per unit above 127 (a
		// surrogate pair is one).
		const CParticleNode::SKeywords	k = node->Keywords();
		EXPECT_EQ(k.m_Text, nullptr);
		EXPECT_EQ(KeywordText(k), "Pr?f?.");
		EXPECT_EQ(k.m_Length, 6u);

		// Field states: shown (0), disabled (1) and hidden (2) answers; only 0
		// applies. The common callback marks the hash dirty and answers true.
		EXPECT_TRUE(Hidden(node.Get(), "Value"));
		node->GetHash();
		EXPECT_TRUE(Set(node.Get(), "Mode", u32(1)));
		EXPECT_TRUE(node->IsHashDirty());
		EXPECT_FALSE(Hidden(node.Get(), "Value"));
		EXPECT_TRUE(Set(node.Get(), "Mode", u32(2)));
		EXPECT_TRUE(Hidden(node.Get(), "Value"));
		node->GetHash();
		EXPECT_TRUE(Set(node.Get(), "Value", 3.0f));
		EXPECT_TRUE(node->IsHashDirty());
		node->DeleteNode();
	}
	CTestStateNode::UnregisterHandler();
	CTestStateNode::UnregisterHandler();
	EXPECT_EQ(CTestStateNode::m_Handler, nullptr);
	EXPECT_EQ(CTestStateNode::m_ClassDefinition, nullptr);
}

TEST_F(NodesTest, CreationWithHiddenPinsDefaultsAndFailingSetUp)
{
	CParticleNodeGraph	*g = m_Graph.Get();
	PParticleNodeSetLife	node = T::CreateCoreNode<CParticleNodeSetLife>(g, { { "A", T::DataType_Float }, { "B", T::DataType_Float, false } },
																	{ { "C", T::DataType_Event } },
																	[](CParticleNodeSetLife &n) { return T::SetInputDefault(n, 1, 1.0f); });
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(PinNames(node.Get(), true), (std::vector<std::string>{ "A:float", "B:float:hidden" }));
	EXPECT_EQ(node->InputPin(1)->m_ValueF, CFloat4(1.0f, 0.0f, 0.0f, 0.0f));
	EXPECT_EQ(node->InputPin(0)->m_ValueF, CFloat4(0.0f));
	EXPECT_TRUE(node->IsBuilt());
	// No such input: the set-up fails, the half-made node leaves the file.
	const u32	objects = u32(m_File->Get()->Objects().Count());
	EXPECT_EQ((T::CreateCoreNode<CParticleNodeSetLife>(g, { { "A", T::DataType_Float } }, {},
													  [](CParticleNodeSetLife &n) { return T::SetInputDefault(n, 3, 1.0f); })), nullptr);
	// Pins of the same name: the second add answers the first's position, so
	// creation goes on.
	EXPECT_NE((T::CreateCoreNode<CParticleNodeSetLife>(g, { { "A", T::DataType_Float }, { "A", T::DataType_Int } }, {})), nullptr);
	EXPECT_EQ(g->NodeCount(), 2u);
	EXPECT_EQ(u32(m_File->Get()->Objects().Count()), objects + 2);
	// An empty pin name cannot be added.
	EXPECT_EQ((T::CreateCoreNode<CParticleNodeSetLife>(g, { { "", T::DataType_Float } }, {})), nullptr);
	EXPECT_EQ(g->NodeCount(), 2u);
	EXPECT_EQ(T::ConstantKeywords("a b").m_Length, 3u);
	const CParticleNode::SKeywords	joined = T::JoinedKeywords("<< sll", nullptr, " x");
	EXPECT_EQ(KeywordText(joined), "<< sll x");
	EXPECT_EQ(joined.m_Text, nullptr);
}
