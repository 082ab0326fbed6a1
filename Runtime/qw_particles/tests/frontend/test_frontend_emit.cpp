// The node walk: prefixes, inactive nodes as wires, pin-count checks, fence
// identifiers, the nodes a particle graph cannot hold, and the counters.
#include "emit_test_fixture.h"

#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_flow.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_nodes_math_functions.h"
#include "ps_nodegraph_nodes_transform.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_template.h"

#include <functional>

namespace
{
	using namespace QwEmitTest;
	using Nodegraph::EDataType;

	// The tests share the fixture's graph, AST, output scope, stats and message list. A test makes
	// nodes, hands them to Emit as an ordered list, then reads back which local name each output
	// pin was bound to and which messages were reported.
	class CNodeWalk : public CEmitFixture
	{
	protected:
		// Makes a one-component float constant in the fixture's AST. It serves as the value of an
		// output whose node is not itself walked, so a test can feed a node without emitting its
		// source.
		CCompilerASTNode	*Float(float v)
		{
			const float	values[4] = { v, 0, 0, 0 };
			return CCompilerASTNodeConstant<float>::Create(&m_AST, SCompilerLocation(), m_AST.ScriptTypeOf(BaseType_Float), 1, values);
		}
	};

	TEST_F(CNodeWalk, EmptyListAndPrefixes)
	{
		// An empty walk is a success, not an error: nothing is counted and no statement is
		// written.
		EXPECT_TRUE(Emit({}));
		EXPECT_EQ(m_Stats.m_TotalNodes, 0);
		EXPECT_EQ(m_Scope->StatementCount(), 0u);

		// Five pass-through nodes; only the fifth is fed, so its local shows
		// the prefix of position 4 in a scope without a prefix.
		std::vector<const CParticleNode*>	list;
		// The list given to Emit holds raw pointers, so these references keep the nodes alive
		// through both walks below.
		std::vector<TRefPtr<CParticleNodePassThrough>>	keep;
		for (u32 i = 0; i < 5; ++i)
		{
			keep.push_back(CParticleNodePassThrough::CreateInGraph(m_Graph.Get()));
			ASSERT_NE(keep.back(), nullptr);
			list.push_back(keep.back().Get());
		}
		ASSERT_TRUE(Emit(list));
		EXPECT_EQ(m_Stats.m_TotalNodes, 5);
		EXPECT_EQ(m_Stats.m_PassthroughNodes, 5);
		// A local's name is the node's position with an underscore, then an underscore and the pin
		// name: position 4 and pin Value give "4_" + "_Value" = "4__Value".
		EXPECT_EQ(BoundName(keep[4]->OutputPin(0)), "4__Value");
		EXPECT_EQ(BoundName(keep[0]->OutputPin(0)), "0__Value");

		// Under a scope prefix the position follows it.
		ASSERT_TRUE(Emit({ keep[0].Get(), keep[1].Get(), keep[2].Get(), keep[3].Get() }, "t1_"));
		// The last local declared belongs to the fourth node, at position 3, so the name is "t1_"
		// + "3_" + "_Value". The position counts within the list given to this walk, which starts
		// again at 0.
		EXPECT_EQ(Declared().back(), "t1_3__Value");
	}

	TEST_F(CNodeWalk, InactiveNodesAreWires)
	{
		// The source is never put in the emitted list. Its output is bound by hand further down,
		// which shows that an inactive node picks up a value already bound upstream.
		PParticleNode	source = Plain({}, { { "Out", Nodegraph::DataType_Float } });
		TRefPtr<CParticleNodeArithmetic>	add = CParticleNodeArithmetic::CreateInGraph(m_Graph.Get(), 0);
		// The one input, X, shares its name with none of the four outputs, so there is no value to
		// pass on. The outputs cover a plain type, an orientation, an event and a pin left
		// unconnected.
		PParticleNode	odd = Plain({ { "X", Nodegraph::DataType_Float } },
									{ { "F", Nodegraph::DataType_Float }, { "Q", Nodegraph::DataType_Orientation }, { "E", Nodegraph::DataType_Event }, { "Free", Nodegraph::DataType_Float } });
		// The sink is not emitted either. It exists to give the outputs a consumer, since an
		// output that nothing reads is treated differently; "Free" is deliberately given none.
		PParticleNode	sink = Plain({ { "a", Nodegraph::DataType_Float }, { "b", Nodegraph::DataType_Float }, { "c", Nodegraph::DataType_Orientation }, { "d", Nodegraph::DataType_Event } }, {});
		ASSERT_NE(add, nullptr);
		ASSERT_TRUE(Connect(source.Get(), 0, add.Get(), 0));
		ASSERT_TRUE(Connect(add.Get(), 0, sink.Get(), 0));
		ASSERT_TRUE(Connect(odd.Get(), 0, sink.Get(), 1));
		ASSERT_TRUE(Connect(odd.Get(), 1, sink.Get(), 2));
		ASSERT_TRUE(Connect(odd.Get(), 2, sink.Get(), 3));
		add->m_Active = false;
		odd->m_Active = false;

		// Binding under the prefix "s_" names the source's local "s_" + "_Out" = "s__Out", the
		// name looked for below as the initial value of the inactive node's local.
		m_Ctx.m_NodePrefix = "s_";
		ASSERT_TRUE(m_Ctx.BindOutputPin(source->OutputPin(0), Float(3.0f)));
		ASSERT_TRUE(Emit({ add.Get(), odd.Get() }));
		EXPECT_EQ(m_Stats.m_InactiveNodes, 2);
		EXPECT_EQ(m_Stats.m_ArithmeticNodes, 0);		// inactive nodes are not dispatched

		// The same-named input's value, read through a local of the input's name.
		EXPECT_EQ(BoundName(add->OutputPin(0)), "0__Value");
		EXPECT_EQ(Name(InitialValue("0__Value")), "s__Out");

		// Without a same-named input: the default of each output's type; an
		// event output and an unconnected output stay unbound.
		EXPECT_EQ(BoundName(odd->OutputPin(0)), "1__F");
		EXPECT_EQ(BoundName(odd->OutputPin(1)), "1__Q");
		// These two stay unbound for different reasons: output 2 is connected but is an event,
		// while output 3 is a float that nothing reads.
		EXPECT_EQ(BoundName(odd->OutputPin(2)), "<none>");
		EXPECT_EQ(BoundName(odd->OutputPin(3)), "<none>");
		const CCompilerASTNode	*f = InitialValue("1__F");
		const CCompilerASTNode	*q = InitialValue("1__Q");
		ASSERT_NE(f, nullptr);
		ASSERT_NE(q, nullptr);
		// The comparison covers the type of the default, not its value. The expected constant is
		// made in the same AST, so both sides take their type from the same place.
		EXPECT_EQ(f->Type(), Nodegraph::MakeDefaultConstant(&m_AST, SCompilerLocation(), Nodegraph::DataTypeInfo(Nodegraph::DataType_Float))->Type());
		EXPECT_EQ(q->Type(), Nodegraph::MakeDefaultConstant(&m_AST, SCompilerLocation(), Nodegraph::DataTypeInfo(Nodegraph::DataType_Orientation))->Type());
		EXPECT_TRUE(Codes().empty());
	}

	// Rows whose pin counts do not match: 305 with the row's display name, no
	// binding, and the walk goes on to the next node.
	TEST_F(CNodeWalk, PinCountMismatchesSkipTheNode)
	{
		// m_Name labels the failure trace, while m_Text carries the name the emitter row displays.
		// The two can differ: the MathWaveform case is reported as 'MathFunction1'.
		struct SCase
		{
			const char	*m_Name;
			std::function<PParticleNode(CParticleNodeGraph*)>	m_Make;
			const char	*m_Text;
		};
		const SCase	cases[] =
		{
			{ "Compare", [](CParticleNodeGraph *g) {
				// Compare comes with two inputs, so the added one makes three and the count no
				// longer fits the row.
				PParticleNode n = CParticleNodeCompare::CreateInGraph(g, 0);
				n->AddInputPin(CStringView("Extra"), Nodegraph::DataType_Float, true);
				return n; }, "'Compare' node: incorrect number of input/output pins" },
			{ "MathWaveform", [](CParticleNodeGraph *g) {
				PParticleNode n = CParticleNodeMathWaveform::CreateInGraph(g, 0);
				n->AddInputPin(CStringView("Extra"), Nodegraph::DataType_Float, true);
				return n; }, "'MathFunction1' node: incorrect number of input/output pins" },
			{ "Constant", [](CParticleNodeGraph *g) {
				// This message speaks of output pins alone, and the case adds an output to match.
				PParticleNode n = CParticleNodeConstant::CreateInGraph(g, Nodegraph::DataType_Float);
				n->AddOutputPin(CStringView("Extra"), Nodegraph::DataType_Float, true);
				return n; }, "'Constant' node: incorrect number of output pins" },
			// 2 x 0x80000002 + 2 wraps to the six pins in 32 bits.
			{ "Pick", [](CParticleNodeGraph *g) {
				TRefPtr<CParticleNodePick> n = CParticleNodePick::CreateInGraph(g);
				// The count is changed after creation, so the node still has its six pins. 2 x
				// 0x80000002 is 0x100000004; cut to 32 bits that is 4, plus 2 gives 6, a false
				// match. The check therefore has to compute in a wider type.
				n->m_InputCount = 0x80000002u;
				return PParticleNode(n.Get()); }, "'Pick' node: incorrect number of input/output pins" },
			{ "Switch", [](CParticleNodeGraph *g) {
				TRefPtr<CParticleNodeSwitch> n = CParticleNodeSwitch::CreateInGraph(g);
				// This is the largest u32, and one more than it wraps to 0 in 32 bits. The node
				// keeps the pins it was created with, so the mismatch must still be reported.
				n->m_OutputCount = 0xFFFFFFFFu;
				return PParticleNode(n.Get()); }, "'Switch' node: incorrect number of input/output pins" },
			{ "SetLife", [](CParticleNodeGraph *g) {
				PParticleNode n = CParticleNodeSetLife::CreateInGraph(g);
				n->AddOutputPin(CStringView("Extra"), Nodegraph::DataType_Float, true);
				return n; }, "'SetLife' node: incorrect number of input/output pins" },
			{ "Transform", [](CParticleNodeGraph *g) {
				PParticleNode n = CParticleNodeTransform::CreateInGraph(g);
				n->AddInputPin(CStringView("Extra"), Nodegraph::DataType_Float, true);
				return n; }, "'Transform' node: incorrect number of input/output pins" },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			// The expected text is compared with the whole list of 305 messages, so those of the
			// previous case have to go first.
			Messages().Clear();
			PParticleNode	node = c.m_Make(m_Graph.Get());
			ASSERT_NE(node, nullptr);
			// A valid node behind the bad one. If its output is bound, the walk went on; Emit also
			// still returns true, since a count mismatch is reported without failing the walk.
			TRefPtr<CParticleNodePassThrough>	after = CParticleNodePassThrough::CreateInGraph(m_Graph.Get());
			ASSERT_TRUE(Emit({ node.Get(), after.Get() }));
			EXPECT_EQ(Texts(305), std::vector<std::string>{ c.m_Text });
			// Covers the surplus output too, in the cases that add one: a skipped node must leave
			// no output half bound.
			for (u32 o = 0; o < node->OutputPinCount(); ++o)
				EXPECT_EQ(BoundName(node->OutputPin(o)), "<none>");
			EXPECT_NE(BoundName(after->OutputPin(0)), "<none>");
		}

		// Counts that do match pass the check (Pick 2: six inputs; Switch 2:
		// three inputs and three outputs).
		Messages().Clear();
		TRefPtr<CParticleNodePick>		pick = CParticleNodePick::CreateInGraph(m_Graph.Get());
		TRefPtr<CParticleNodeSwitch>	sw = CParticleNodeSwitch::CreateInGraph(m_Graph.Get());
		ASSERT_EQ(pick->InputPinCount(), 6u);
		ASSERT_EQ(sw->OutputPinCount(), 3u);
		const Nodegraph::SNodeEmitter	*pickRow = Nodegraph::FindNodeEmitter(pick.Get());
		const Nodegraph::SNodeEmitter	*swRow = Nodegraph::FindNodeEmitter(sw.Get());
		ASSERT_NE(pickRow, nullptr);
		ASSERT_NE(swRow, nullptr);
		// The row's check is called directly instead of through Emit, so the result depends on the
		// counts and not on what the emitter does with unconnected pins.
		EXPECT_TRUE(Nodegraph::PinCountsMatch(*pickRow, pick.Get()));
		EXPECT_TRUE(Nodegraph::PinCountsMatch(*swRow, sw.Get()));
	}

	// An empty slot where the row needs a pin fails the walk at once.
	TEST_F(CNodeWalk, AnEmptyRequiredPinSlotFailsTheWalk)
	{
		TRefPtr<CParticleNodeCompare>	compare = CParticleNodeCompare::CreateInGraph(m_Graph.Get(), 0);
		TRefPtr<CParticleNodePassThrough>	after = CParticleNodePassThrough::CreateInGraph(m_Graph.Get());
		ASSERT_EQ(compare->InputPinCount(), 2u);
		// Holds the pin while its slot is empty, so that the same pin can be put back at the end
		// of the test.
		PParticleNodePinIn	kept(compare->InputPin(1));
		// The slot is emptied but not removed: the array still has two entries, so the pin count
		// matches and it is the missing pin itself that stops the walk.
		compare->m_InputPins[1] = HBO::TClassLink<CParticleNodePinIn>();
		EXPECT_FALSE(Emit({ compare.Get(), after.Get() }));
		EXPECT_EQ(BoundName(after->OutputPin(0)), "<none>");		// nothing after it
		// The failure shows in the return value alone; no message comes with it, unlike the 305 of
		// a count mismatch.
		EXPECT_TRUE(Codes().empty());
		compare->m_InputPins[1] = HBO::TClassLink<CParticleNodePinIn>(kept.Get());
	}

	TEST_F(CNodeWalk, FenceIdentifiers)
	{
		// b follows a; c is a plain node. a and b are fence points.
		TRefPtr<CParticleNodePassThrough>	a = CParticleNodePassThrough::CreateInGraph(m_Graph.Get());
		TRefPtr<CParticleNodePassThrough>	b = CParticleNodePassThrough::CreateInGraph(m_Graph.Get());
		TRefPtr<CParticleNodePassThrough>	c = CParticleNodePassThrough::CreateInGraph(m_Graph.Get());
		// The fence link is made by hand in both directions. a has no fence parents of its own, so
		// its entry in the referencers is what ties it to b from its side.
		ASSERT_TRUE(b->m_FenceParents.PushBack(HBO::TClassLink<CParticleNode>(a.Get())) != kInvalidIndex);
		a->Referencers().PushBack(b.Get(), 1);
		// The two start values are kept apart so that a numbered fence point cannot be mistaken
		// for a node with the default id.
		m_Ctx.m_FenceId = 7;
		m_Ctx.m_DefaultFenceId = 3;
		ASSERT_TRUE(Emit({ a.Get(), b.Get(), c.Get() }));
		// The fence id is the last trailing word of every location the node gave.
		auto	fenceOf = [&](const CParticleNode *n) {
			// Finds the first statement whose origin is the node's address and returns its fence
			// word. A node without a statement yields ~0u, which equals none of the expected ids,
			// so a missing statement fails the test.
			for (u32 i = 0; i < m_Scope->StatementCount(); ++i)
			{
				const SCompilerLocation	&l = m_Scope->Statement(i)->Location();
				if (l.FirstOrigin() == u64(reinterpret_cast<uintptr_t>(n)))
					return l.m_Trailing[Nodegraph::LocationWord_FenceId];
			}
			return ~0u;
		};
		EXPECT_EQ(fenceOf(a.Get()), 7u);
		EXPECT_EQ(fenceOf(b.Get()), 8u);
		EXPECT_EQ(fenceOf(c.Get()), 3u);
		// The counter starts at 7: a takes 7, b takes 8, and 9 is left for the next fence point. c
		// takes the default 3 and does not advance the counter.
		EXPECT_EQ(m_Ctx.m_FenceId, 9u);
		EXPECT_EQ(m_Ctx.m_DefaultFenceId, 3u);
		// Takes down both halves of the hand-made link, so neither node still lists the other when
		// the references are released.
		b->m_FenceParents.Clear();
		a->Referencers().RemoveAt(a->Referencers().Find(b.Get()));
	}

	TEST_F(CNodeWalk, NodesAParticleGraphCannotHold)
	{
		TRefPtr<CParticleNodeEventStart>	start = CParticleNodeEventStart::CreateInGraph(m_Graph.Get());
		ASSERT_NE(start, nullptr);
		// The walk still returns true: the node is reported and passed over, not treated as a
		// failure.
		ASSERT_TRUE(Emit({ start.Get() }));
		EXPECT_EQ(Codes(), std::vector<u32>{ 1384 });
		EXPECT_EQ(Texts(1384), std::vector<std::string>{ "'EventStart' node: cannot exist in particle-graph: node will be ignored" });

		Messages().Clear();
		start->AddInputPin(CStringView("In"), Nodegraph::DataType_Float, true);
		ASSERT_TRUE(Emit({ start.Get() }));
		// The order matters here: the node is first reported as not belonging in the graph, and
		// its pins are still checked after that.
		EXPECT_EQ(Codes(), (std::vector<u32>{ 1384, 305 }));
		EXPECT_EQ(Texts(305), std::vector<std::string>{ "'EventStart' node: incorrect number of input/output pins" });

		Messages().Clear();
		// The layer node wraps a new, empty graph. Its message has its own code, 310, and again
		// the walk itself succeeds.
		TRefPtr<CParticleNodeLayer>	layer = CParticleNodeLayer::CreateInGraph(m_Graph.Get(), m_File.New<CParticleNodeGraph>().Get());
		ASSERT_NE(layer, nullptr);
		ASSERT_TRUE(Emit({ layer.Get() }));
		EXPECT_EQ(Texts(310), std::vector<std::string>{ "'Layer' node: cannot exist in a data graph" });
		EXPECT_EQ(m_Scope->StatementCount(), 0u);
	}

	TEST_F(CNodeWalk, EachClassHasItsCounter)
	{
		// The pointer to member lets one loop read a different counter in each case. Counters are
		// not one per class: MathFunction1 and If both count as math functions.
		struct SCase
		{
			const char	*m_Name;
			std::function<PParticleNode(CParticleNodeGraph*)>	m_Make;
			s32 Nodegraph::SFrontendStats::*m_Counter;
		};
		const SCase	cases[] =
		{
			{ "Arithmetic", [](CParticleNodeGraph *g) { return PParticleNode(CParticleNodeArithmetic::CreateInGraph(g, 0).Get()); }, &Nodegraph::SFrontendStats::m_ArithmeticNodes },
			{ "Compare", [](CParticleNodeGraph *g) { return PParticleNode(CParticleNodeCompare::CreateInGraph(g, 0).Get()); }, &Nodegraph::SFrontendStats::m_CompareNodes },
			{ "MathFunction1", [](CParticleNodeGraph *g) { return PParticleNode(CParticleNodeMathFunction1::CreateInGraph(g, 0).Get()); }, &Nodegraph::SFrontendStats::m_MathFunctionNodes },
			{ "If", [](CParticleNodeGraph *g) { return PParticleNode(CParticleNodeIf::CreateInGraph(g).Get()); }, &Nodegraph::SFrontendStats::m_MathFunctionNodes },
			{ "Constant", [](CParticleNodeGraph *g) { return PParticleNode(CParticleNodeConstant::CreateInGraph(g, Nodegraph::DataType_Float).Get()); }, &Nodegraph::SFrontendStats::m_ConstantNodes },
			{ "Transform", [](CParticleNodeGraph *g) { return PParticleNode(CParticleNodeTransform::CreateInGraph(g).Get()); }, &Nodegraph::SFrontendStats::m_TransformNodes },
			{ "Script", [](CParticleNodeGraph *g) { return PParticleNode(CParticleNodeScript::CreateInGraph(g).Get()); }, &Nodegraph::SFrontendStats::m_ScriptNodes },
			{ "EventTrigger", [](CParticleNodeGraph *g) { return PParticleNode(CParticleNodeEventTrigger::CreateInGraph(g).Get()); }, &Nodegraph::SFrontendStats::m_EventNodes },
			{ "Passthrough", [](CParticleNodeGraph *g) { return PParticleNode(CParticleNodePassThrough::CreateInGraph(g).Get()); }, &Nodegraph::SFrontendStats::m_PassthroughNodes },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			PParticleNode	node = c.m_Make(m_Graph.Get());
			ASSERT_NE(node, nullptr);
			// Starts from zero, so that the case's own counter and the total can both be compared
			// with exactly 1.
			m_Stats.Reset();
			ASSERT_TRUE(Emit({ node.Get() }));
			EXPECT_EQ(m_Stats.*(c.m_Counter), 1);
			EXPECT_EQ(m_Stats.m_TotalNodes, 1);
			EXPECT_EQ(m_Stats.m_InactiveNodes, 0);
		}
	}
}
