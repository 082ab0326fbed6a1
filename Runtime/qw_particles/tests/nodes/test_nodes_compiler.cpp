// The compiler-control nodes: evaluation control (pins, stage answers,
// texts), derivative and integral (titles and keywords by base, field
// state, hash shares, creation arguments) and compiler introspection (key,
// display name, field states, hash share, damaged values).
#include "nodes3_test_util.h"
#include "nodegraph_library.h"

using namespace QwNodesTest;

namespace
{
	typedef std::vector<std::string>	V;
	typedef CParticleNodeCompilerIntrospection	CIntro;
}

// The four nodes differ only in pins, texts and stage answers, so one loop covers them. The stage
// checks come last because they write to the nodes.
TEST_F(NodesTest, EvaluationControlNodes)
{
	CParticleNodeGraph	*g = m_Graph.Get();
	struct SCase
	{
		PParticleNode	m_Node;
		V				m_Inputs;
		const char		*m_Title;
		const char		*m_Keywords;
		u32				m_Stage;		// both stage answers with ExecStage Spawn
		u32				m_Described;	// inputs with a description
	};
	const SCase	cases[] =
	{
		{ CParticleNodeDiscretizationPoint::CreateInGraph(g), { "Value:auto" }, "DiscretizationPoint", "discretize discretization store =", 0, 1 },
		{ CParticleNodeEvaluateAtSpawn::CreateInGraph(g), { "Value:auto" }, "EvaluateAtSpawn", "eval spawn birth", 2, 1 },
		{ CParticleNodeAssign::CreateInGraph(g), { "Value:auto", "NewValue:auto" }, "Assign", "= store set assignment", 0, 2 },
		{ CParticleNodeDisableOptimizations::CreateInGraph(g), { "Value:auto" }, "DisableOptimizations", "noopt", 2, 0 },
	};
	// The base class's field count is the measure: an equal count on a node shows that its class
	// adds no field.
	const u32	baseFields = CParticleNode::m_ClassDefinition->AllFields().Count();
	for (const SCase &c : cases)
	{
		ASSERT_NE(c.m_Node, nullptr) << c.m_Title;
		EXPECT_EQ(PinNames(c.m_Node.Get(), true), c.m_Inputs) << c.m_Title;
		EXPECT_EQ(PinNames(c.m_Node.Get(), false), (V{ "Value:auto" })) << c.m_Title;
		EXPECT_EQ(Utf8(c.m_Node->Title()), c.m_Title);
		EXPECT_EQ(Keywords(*c.m_Node), c.m_Keywords);
		// A null m_String means these keywords are not held in a string of their own.
		EXPECT_EQ(c.m_Node->Keywords().m_String.Data(), nullptr);
		EXPECT_FALSE(c.m_Node->Documentation().Empty()) << c.m_Title;
		EXPECT_EQ(c.m_Node->GetClassDefinition()->AllFields().Count(), baseFields) << c.m_Title;
		// Index 2 lies past the inputs of all four nodes, so the loop also checks that an index
		// out of range gives an empty description rather than failing.
		for (u32 i = 0; i < 3; ++i)
			EXPECT_EQ(c.m_Node->PinDescription(i, true).Empty(), i >= c.m_Described) << c.m_Title << " input " << i;
		// Output 0 has a description exactly when the node describes its inputs.
		// DisableOptimizations describes neither.
		EXPECT_EQ(c.m_Node->PinDescription(0, false).Empty(), c.m_Described == 0) << c.m_Title;
		EXPECT_TRUE(c.m_Node->PinDescription(1, false).Empty()) << c.m_Title;
		// No share of their own: the generic hash only.
		EXPECT_EQ(Hash(c.m_Node.Get()), ExpectedHash({})) << c.m_Title;
		for (u32 stage : { CParticleNode::ExecStage_Auto, CParticleNode::ExecStage_Evolve })
		{
			// The case is const, but the node behind its pointer is not, so the stage can be
			// written directly.
			c.m_Node->m_ExecStage = stage;
			EXPECT_EQ(c.m_Node->_ExecStageState(), c.m_Stage) << c.m_Title;
			EXPECT_EQ(c.m_Node->_ExecFrequencyState(), c.m_Stage) << c.m_Title;
		}
		c.m_Node->m_ExecStage = CParticleNode::ExecStage_Spawn;
		// Under Spawn, a frequency answer of 0 turns into 1, while a node that answers 2 keeps it
		// whatever the stage.
		EXPECT_EQ(c.m_Node->_ExecFrequencyState(), c.m_Stage == 2 ? 2u : 1u) << c.m_Title;
	}
	EXPECT_EQ(Utf8(CParticleNodeDisableOptimizations::StaticDocumentation()),
			  "Disables compiler optimizations along a wire.\nOnly works for numeric wires, not for events, spatial layers, or samplers.");
}

// The same two nodes go through all the bases, so each row also checks that titles, keywords and
// hashes follow a change of Base.
TEST_F(NodesTest, DerivativeAndIntegralNodes)
{
	PParticleNodePartialDerivative	dudv = CParticleNodePartialDerivative::CreateInGraph(m_Graph.Get(), 0, true);
	PParticleNodeIntegrate			intg = CParticleNodeIntegrate::CreateInGraph(m_Graph.Get(), 0);
	ASSERT_TRUE(dudv != nullptr && intg != nullptr);
	EXPECT_EQ(PinNames(dudv.Get(), true), (V{ "Function:auto" }));
	EXPECT_EQ(PinNames(dudv.Get(), false), (V{ "Derivative:auto" }));
	EXPECT_EQ(PinNames(intg.Get(), true), (V{ "Function:auto", "Constant:auto" }));
	EXPECT_EQ(PinNames(intg.Get(), false), (V{ "Integral:auto" }));

	struct SBase { u32 m_Base; const char *m_Derivative; const char *m_Keywords; bool m_PersistentShown; const char *m_Integrate; };
	// One number means different bases on the two nodes: 0 is Frame for the derivative but Time
	// for the integral. Row 3 lies outside the derivative's enumeration and rows 2 and 3 outside
	// the integral's. The titles there lose their suffix.
	const SBase	bases[] =
	{
		{ 0, "DuDv_Frame", "dxdf dx/df derive derivative partial dudv du/dv", false, "Integrate_Time" },
		{ 1, "DuDv_Time", "dxdt dx/dt derive derivative partial dudv du/dv", true, "Integrate_TimeDiscretized" },
		{ 2, "DuDv_TimeDiscretized", "dxdt dx/dt derive derivative partial dudv du/dv", true, "Integrate" },
		{ 3, "DuDv", "dudv du/dv derive derivative partial", false, "Integrate" },
	};
	for (const SBase &b : bases)
	{
		ASSERT_TRUE(Set(dudv.Get(), "Base", b.m_Base));
		ASSERT_TRUE(Set(intg.Get(), "Base", b.m_Base));
		EXPECT_EQ(Utf8(dudv->Title()), b.m_Derivative);
		EXPECT_EQ(Keywords(*dudv), b.m_Keywords);
		// PersistentMode is shown for bases 1 and 2 only.
		EXPECT_EQ(Hidden(dudv.Get(), "PersistentMode"), !b.m_PersistentShown) << b.m_Base;
		EXPECT_EQ(Utf8(intg->Title()), b.m_Integrate);
		EXPECT_EQ(Utf8(CParticleNodeIntegrate::StaticTitle(b.m_Base)), b.m_Integrate);
		// The second word is PersistentMode, 1 from creation. It counts even for bases 0 and 3,
		// where the field is hidden.
		EXPECT_EQ(Hash(dudv.Get()), ExpectedHash({ b.m_Base, 1 }));
		EXPECT_EQ(Hash(intg.Get()), ExpectedHash({ b.m_Base }));
	}
	// Base is still 3 from the last row here, as it is for the length and hash checks on the
	// derivative below.
	EXPECT_EQ(Keywords(*intg), "ixdt integrate integral intg");
	EXPECT_EQ(dudv->Keywords().m_Length, 36u);
	ASSERT_TRUE(Set(dudv.Get(), "PersistentMode", false));
	EXPECT_EQ(Hash(dudv.Get()), ExpectedHash({ 3, 0 }));

	// Creation sets both fields; unconnected pin values reach the generic part.
	PParticleNodePartialDerivative	time = CParticleNodePartialDerivative::CreateInGraph(m_Graph.Get(), 1, false);
	ASSERT_NE(time, nullptr);
	EXPECT_EQ(time->m_Base, 1u);
	EXPECT_FALSE(time->m_PersistentMode);
	PParticleNodeIntegrate	a = CParticleNodeIntegrate::CreateInGraph(m_Graph.Get(), 1);
	PParticleNodeIntegrate	b = CParticleNodeIntegrate::CreateInGraph(m_Graph.Get(), 1);
	ASSERT_TRUE(a != nullptr && b != nullptr);
	// Both constants are declared float before the hashes are compared, so the default set later
	// is the only difference. The casts give the list's two elements one common type.
	for (CParticleNode *n : { static_cast<CParticleNode*>(a.Get()), static_cast<CParticleNode*>(b.Get()) })
		ASSERT_TRUE(Set(n->InputPin(1), "Type", s32(T::DataType_Float)));
	EXPECT_EQ(Hash(a.Get()), Hash(b.Get()));
	// Only b's unconnected Constant changes, to 2.0, and that alone must part the two hashes.
	ASSERT_TRUE(T::SetInputDefault(*b, 1, 2.0f));
	EXPECT_NE(Hash(a.Get()), Hash(b.Get()));

	EXPECT_FALSE(dudv->PinDescription(0, true).Empty());
	// The derivative node has one input and one output, so index 1 is past the end on both sides.
	EXPECT_TRUE(dudv->PinDescription(1, true).Empty());
	EXPECT_TRUE(dudv->PinDescription(1, false).Empty());
	EXPECT_FALSE(intg->PinDescription(1, true).Empty());
	EXPECT_TRUE(intg->PinDescription(1, false).Empty());
	EXPECT_EQ(EnumNames(intg.Get(), "Base"), (V{ "Time=0", "TimeDiscretized=1" }));
	EXPECT_EQ(EnumNames(dudv.Get(), "Base"), (V{ "Frame=0", "Time=1", "TimeDiscretized=2" }));
}

// The key packs the selection into 32 bits: the opcode in the low 8, the chosen operator or
// function plus one in the next 16, and Operation in the top 8. An opcode with no such choice
// leaves the middle part at 0.
TEST_F(NodesTest, CompilerIntrospectionKeyAndDisplayName)
{
	PParticleNodeCompilerIntrospection	node = CIntro::CreateInGraph(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(PinNames(node.Get(), true), (V{ "Data:auto" }));
	EXPECT_EQ(PinNames(node.Get(), false), (V{ "Value:auto" }));
	EXPECT_EQ(DisplayName(*node), "nop");
	EXPECT_EQ(node->GetIntrospectionKey(), 66u);
	// Opcode decides which of these four fields counts, and the starting opcode 66 uses none of
	// them.
	for (const char *field : { "MathOp", "MathFunc1", "MathFunc2", "MathFunc3" })
		EXPECT_TRUE(Hidden(node.Get(), field)) << field;
	EXPECT_FALSE(Hidden(node.Get(), "Opcode"));
	EXPECT_EQ(Hash(node.Get()), ExpectedHash({ 66 }));
	EXPECT_EQ(Utf8(node->Title()), "CompilerIntrospection");
	EXPECT_EQ(node->Keywords().m_Length, 32u);
	EXPECT_TRUE(node->PinDescription(0, true).Empty());

	struct SCase
	{
		u32			m_Field;		// 0 Opcode, 1 MathOp, 2 MathFunc1, 3 MathFunc2, 4 MathFunc3, 5 Operation
		u32			m_Value;
		u32			m_Key;
		const char	*m_Display;
	};
	// The order must match the numbers in m_Field, which index this array.
	const char	*const fields[] = { "Opcode", "MathOp", "MathFunc1", "MathFunc2", "MathFunc3", "Operation" };
	// The rows run on one node and build on each other. Opcode 83 reads MathFunc2: value 12 gives
	// 83 + 13 * 256 = 3411. When opcode 84 comes back after the row that is too wide, MathFunc3
	// still holds 3, so the middle part is 4.
	const SCase	cases[] =
	{
		{ 0, 83, 7251, "step" },
		{ 3, 12, 3411, "atan2" },
		{ 0, 81, 337, " + " },
		{ 2, 57, 337, " + " },			// MathFunc1 under MathOp: no change but the refresh
		{ 1, 10, 81 + (11 << 8), " | " },
		{ 1, 19, 81 + (20 << 8), "" },		// no such operator
		{ 0, 82, 82 + (58 << 8), "hmin" },
		{ 2, 25, 82 + (26 << 8), "fracsign" },
		{ 2, 40, 82 + (41 << 8), "fast_sincos" },
		{ 2, 59, 82 + (60 << 8), "" },
		{ 0, 84, 84 + (1 << 8), "lerp" },
		{ 4, 3, 84 + (4 << 8), "" },
		{ 0, 79, 79, "swz" },
		{ 0, 72, 72, "dudv" },
		{ 0, 87, 87, "???" },
		{ 0, 66 + 256, 0, "???" },			// too wide for 8 bits: counts nothing
		{ 0, 84, 84 + (4 << 8), "" },
		{ 4, 0xFFFFFFF0u, 84 + (0xFFFF << 8), "" },
		{ 5, 1, 84 + (0xFFFF << 8) + (1u << 24), "" },
		{ 5, 300, 84 + (0xFFFF << 8) + (255u << 24), "" },
	};
	for (const SCase &c : cases)
	{
		// Values too large for their part are cut to its maximum instead of spilling into the next
		// one: 0xFFFFFFF0 gives 0xFFFF and an Operation of 300 gives 255. A wide opcode is the
		// exception and makes the whole key 0.
		ASSERT_TRUE(Set(node.Get(), fields[c.m_Field], c.m_Value));
		EXPECT_EQ(node->GetIntrospectionKey(), c.m_Key) << fields[c.m_Field] << " " << c.m_Value;
		EXPECT_EQ(DisplayName(*node), c.m_Display) << fields[c.m_Field] << " " << c.m_Value;
		// The key is the node's whole share of the hash, so two selections with equal keys hash
		// alike.
		EXPECT_EQ(Hash(node.Get()), ExpectedHash({ c.m_Key })) << fields[c.m_Field] << " " << c.m_Value;
	}
	ASSERT_TRUE(Set(node.Get(), "Opcode", u32(82)));
	ASSERT_TRUE(Set(node.Get(), "MathFunc1", u32(40)));
	// Opcode 82 reads MathFunc1, so that field appears while the other function fields stay
	// hidden.
	EXPECT_FALSE(Hidden(node.Get(), "MathFunc1"));
	EXPECT_TRUE(Hidden(node.Get(), "MathFunc2"));
	// The name is the selection's whatever CustomName holds.
	CStringLocalized	custom(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("Mine"));
	ASSERT_TRUE(Set(node.Get(), "CustomName", custom));
	// This is the opposite of EventStart, where a CustomName replaces the node's own name.
	EXPECT_EQ(DisplayName(*node), "fast_sincos");
	EXPECT_STREQ(node->GetSelectedOpName(), "fast_sincos");
	// Loaded values are shown once linked.
	node->m_Opcode = 67;
	// The direct write to m_Opcode skips the setter that refreshes the name, so linking has to
	// rebuild it.
	ASSERT_TRUE(node->VirtualLink());
	EXPECT_EQ(DisplayName(*node), "ld");
	// 51 names with a last value of 56 mean the numbering has gaps, so an entry's position is not
	// its value: in MathFunc2, position 6 holds 12.
	EXPECT_EQ(EnumNames(node.Get(), "MathFunc1").size(), 51u);
	EXPECT_EQ(EnumNames(node.Get(), "MathFunc1").back(), "IsInfinite=56");
	EXPECT_EQ(EnumNames(node.Get(), "Opcode").size(), 15u);
	EXPECT_EQ(EnumNames(node.Get(), "MathFunc2")[6], "ArcTan2=12");
}
