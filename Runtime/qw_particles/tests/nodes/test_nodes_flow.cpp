// Flow nodes: default pins, case pins following the counts (growth,
// clamping, connected pins stopping Pick's shrink and surviving Switch's),
// no change before Build, pin descriptions and texts.
#include "nodes_test_util.h"
#include "ps_nodegraph_nodes_flow.h"

using namespace QwNodesTest;

namespace
{
	// Builds on the file and graph of NodesTest. Feed and Drain give a pin a real link, so the
	// resize tests can tell connected pins from free ones, and TestValue reads the default stored
	// on a compare pin.
	class FlowNodesTest : public NodesTest
	{
	protected:
		// A node whose output feeds `input` of `target`.
		void	Feed(CParticleNode *target, u32 input)
		{
			// The source has one output and no inputs, so its output 0 is the pin to connect. The
			// local reference ends with this helper, and the tests rely on the link outliving it.
			// A failed ASSERT leaves only this helper, not the calling test.
			PParticleNode	source = m_File->NewNode(m_Graph.Get(), {}, { { "o", T::DataType_Int } });
			ASSERT_TRUE(Connect(source.Get(), 0, target, input));
		}
		// Mirror of Feed for outputs: the sink's one input is a bool, the type of Switch's case
		// pins.
		void	Drain(CParticleNode *source, u32 output)
		{
			PParticleNode	sink = m_File->NewNode(m_Graph.Get(), { { "i", T::DataType_Bool } }, {});
			ASSERT_TRUE(Connect(source, output, sink.Get(), 0));
		}
		// Only the x component is read, since the compare pins are scalar ints.
		static s32	TestValue(const CParticleNode *node, u32 input) { return node->InputPin(input)->m_ValueI.x(); }
	};
}

TEST_F(FlowNodesTest, DefaultPinsAndTexts)
{
	PParticleNodeIf		ifNode = CParticleNodeIf::CreateInGraph(m_Graph.Get());
	PParticleNodePick	pick = CParticleNodePick::CreateInGraph(m_Graph.Get());
	PParticleNodeSwitch	sw = CParticleNodeSwitch::CreateInGraph(m_Graph.Get());
	ASSERT_TRUE(ifNode != nullptr && pick != nullptr && sw != nullptr);
	// Each entry reads name, then type, then "hidden" if the pin is not shown, so one comparison
	// covers order, type and visibility.
	EXPECT_EQ(PinNames(ifNode.Get(), true), (std::vector<std::string>{ "Condition:auto", "Value:auto", "ValueIfFalse:auto" }));
	EXPECT_EQ(PinNames(ifNode.Get(), false), (std::vector<std::string>{ "Value:auto" }));
	// With n cases, Pick has 2n + 2 inputs: Selector at 0, CompareValue i at 1 + i, Value i at 1 +
	// n + i, DefaultValue last. Two cases give 6. A new case therefore shifts every Value pin.
	EXPECT_EQ(PinNames(pick.Get(), true), (std::vector<std::string>{ "Selector:auto", "CompareValue0:int:hidden", "CompareValue1:int:hidden", "Value0:auto", "Value1:auto", "DefaultValue:auto" }));
	EXPECT_EQ(PinNames(pick.Get(), false), (std::vector<std::string>{ "Value:auto" }));
	// Switch has n + 1 inputs and n + 1 outputs: Selector leads the inputs and DefaultCase closes
	// the outputs.
	EXPECT_EQ(PinNames(sw.Get(), true), (std::vector<std::string>{ "Selector:auto", "CompareValue0:int:hidden", "CompareValue1:int:hidden" }));
	EXPECT_EQ(PinNames(sw.Get(), false), (std::vector<std::string>{ "Case0:bool", "Case1:bool", "DefaultCase:bool" }));
	// Test pins: Type int, BaseType left auto, default = case number.
	EXPECT_EQ(pick->InputPin(1)->BaseType(), T::DataType_Auto);
	// Input 1 is CompareValue0 and input 2 is CompareValue1, so the default is the index minus
	// one.
	EXPECT_EQ(TestValue(pick.Get(), 1), 0);
	EXPECT_EQ(TestValue(pick.Get(), 2), 1);
	EXPECT_EQ(TestValue(sw.Get(), 2), 1);

	EXPECT_EQ(Keywords(*ifNode), "if conditional");
	EXPECT_EQ(Keywords(*pick), "pick switch if select");
	EXPECT_EQ(Keywords(*sw), "switch pick if select");
	EXPECT_EQ(ifNode->Keywords().m_String.Data(), nullptr);		// static text
	EXPECT_EQ(Utf8(pick->Title()), "Pick");
	EXPECT_FALSE(Utf8(sw->Documentation()).empty());
}

TEST_F(FlowNodesTest, PinDescriptions)
{
	PParticleNodeIf		ifNode = CParticleNodeIf::CreateInGraph(m_Graph.Get());
	PParticleNodePick	pick = CParticleNodePick::CreateInGraph(m_Graph.Get());
	PParticleNodeSwitch	sw = CParticleNodeSwitch::CreateInGraph(m_Graph.Get());
	ASSERT_TRUE(ifNode != nullptr && pick != nullptr && sw != nullptr);
	struct SCase { const CParticleNode *m_Node; u32 m_Index; bool m_Input; const char *m_Text; };
	// Indices assume the default two cases: Pick's input 3 is Value0 and 5 is DefaultValue, while
	// Switch's output 2 is DefaultCase. Rows with an empty text ask for the index just past the
	// last pin, which must answer an empty text rather than fail.
	const SCase	cases[] =
	{
		{ ifNode.Get(), 1, true, "Value to output when `Condition` is `true`" },
		{ ifNode.Get(), 3, true, "" },
		{ ifNode.Get(), 1, false, "" },
		{ pick.Get(), 1, true, "When the input `Selector` is equal to this value, the node will output `Value0`." },
		{ pick.Get(), 3, true, "Value to output when the input Value is equal to the `CompareValue0` value." },
		{ pick.Get(), 5, true, "Default value to output when the input `Selector` is not equal to any of the `CompareValue*` values." },
		{ pick.Get(), 6, true, "" },
		{ pick.Get(), 1, false, "" },
		{ sw.Get(), 2, true, "When the input `Selector` is equal to this value, the node will set the output `Case1` pin to `true`, and all other output `Case*` pins to `false`." },
		{ sw.Get(), 3, true, "" },
		{ sw.Get(), 1, false, "Will be `true` when the input `Selector` is equal to `CompareValue1`." },
		{ sw.Get(), 2, false, "Will be `true` when the input `Selector` is not equal to any of the `CompareValue*` inputs." },
		{ sw.Get(), 3, false, "" },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(Utf8(c.m_Node->PinDescription(c.m_Index, c.m_Input)), c.m_Text) << c.m_Index << (c.m_Input ? " in" : " out");
}

TEST_F(FlowNodesTest, CountsResizeBuiltNodesAndClamp)
{
	PParticleNodePick	pick = CParticleNodePick::CreateInGraph(m_Graph.Get());
	PParticleNodeSwitch	sw = CParticleNodeSwitch::CreateInGraph(m_Graph.Get());
	ASSERT_TRUE(pick != nullptr && sw != nullptr);
	// The nodes are already built, so setting the field adds the pins at once, without another
	// Build.
	ASSERT_TRUE(Set(pick.Get(), "InputCount", 4u));
	EXPECT_EQ(PinNames(pick.Get(), true), (std::vector<std::string>{ "Selector:auto", "CompareValue0:int:hidden", "CompareValue1:int:hidden", "CompareValue2:int:hidden",
																	   "CompareValue3:int:hidden", "Value0:auto", "Value1:auto", "Value2:auto", "Value3:auto", "DefaultValue:auto" }));
	// Input 3 was Value0 with two cases and is CompareValue2 with four, so this also shows that
	// the new compare pins went in before the Value pins.
	EXPECT_EQ(TestValue(pick.Get(), 3), 2);
	EXPECT_EQ(TestValue(pick.Get(), 4), 3);
	ASSERT_TRUE(Set(sw.Get(), "OutputCount", 3u));
	EXPECT_EQ(PinNames(sw.Get(), false), (std::vector<std::string>{ "Case0:bool", "Case1:bool", "Case2:bool", "DefaultCase:bool" }));
	// Selector plus three compare pins: the input side follows OutputCount too.
	EXPECT_EQ(sw->InputPinCount(), 4u);

	// The setter keeps to 2..32; a file may hold anything: 0 and 1 mean two
	// cases, counts above 32 are held to 32.
	EXPECT_FALSE(Set(pick.Get(), "InputCount", 1u));
	for (u32 count : { 0u, 1u })
	{
		// Writing the member directly goes round the setter's range check, as loaded data can. The
		// pins then change only in Build.
		pick->m_InputCount = count;
		ASSERT_TRUE(pick->Build());
		// Two cases need 2 * 2 + 2 = 6 inputs. The first pass shrinks the node from four cases and
		// the second finds it already right.
		EXPECT_EQ(pick->InputPinCount(), 6u) << count;
		sw->m_OutputCount = count;
		ASSERT_TRUE(sw->Build());
		EXPECT_EQ(sw->OutputPinCount(), 3u) << count;
	}
	pick->m_InputCount = 1000;
	ASSERT_TRUE(pick->Build());
	// 1000 is held to 32 cases: 2 * 32 + 2 = 66 inputs.
	EXPECT_EQ(pick->InputPinCount(), 66u);
	// The largest u32 must be clamped before one is added for DefaultCase, as the sum would wrap
	// to 0.
	sw->m_OutputCount = 0xFFFFFFFFu;
	ASSERT_TRUE(sw->Build());
	EXPECT_EQ(sw->OutputPinCount(), 33u);
	// The default pins stay last however many cases are added before them.
	EXPECT_EQ(Str(pick->InputPin(65)->SelfName()), "DefaultValue");
	EXPECT_EQ(Str(sw->OutputPin(32)->SelfName()), "DefaultCase");
}

TEST_F(FlowNodesTest, ConnectedPinsStopPickAndSurviveSwitch)
{
	PParticleNodePick	pick = CParticleNodePick::CreateInGraph(m_Graph.Get());
	PParticleNodeSwitch	sw = CParticleNodeSwitch::CreateInGraph(m_Graph.Get());
	ASSERT_TRUE(pick != nullptr && sw != nullptr);
	ASSERT_TRUE(Set(pick.Get(), "InputCount", 4u));
	ASSERT_TRUE(Set(sw.Get(), "OutputCount", 4u));
	// Looked up by name because the index depends on the count: with four cases Value3 is at 1 + 4
	// + 3 = 8.
	Feed(pick.Get(), pick->FindInputPinIndex("Value3"));
	Drain(sw.Get(), 3);		// Case3
	Feed(sw.Get(), 2);		// CompareValue1

	// Pick: the connected last pair stops everything.
	ASSERT_TRUE(Set(pick.Get(), "InputCount", 2u));
	// Setting the field succeeds, yet all 2 * 4 + 2 = 10 inputs stay. Removal starts at the last
	// pair, and Value3 is linked, so the free pairs before it are kept as well.
	EXPECT_EQ(pick->InputPinCount(), 10u);
	EXPECT_EQ(Str(pick->InputPin(9)->SelfName()), "DefaultValue");

	// Switch: unconnected cases go below the connected one, survivors renumbered.
	ASSERT_TRUE(Set(sw.Get(), "OutputCount", 2u));
	EXPECT_EQ(PinNames(sw.Get(), false), (std::vector<std::string>{ "Case0:bool", "Case1:bool", "DefaultCase:bool" }));
	// The only linked output was Case3, so it is now Case1: the link stays with the pin while the
	// pin's number changes.
	EXPECT_TRUE(sw->OutputPin(1)->IsLinked());
	EXPECT_EQ(PinNames(sw.Get(), true), (std::vector<std::string>{ "Selector:auto", "CompareValue0:int:hidden", "CompareValue1:int:hidden" }));
	// The only linked input was CompareValue1, and it keeps its place. Links thus count for each
	// side separately, and the old Case3 output now stands beside the old CompareValue1.
	EXPECT_TRUE(sw->InputPin(2)->IsLinked());
	EXPECT_EQ(TestValue(sw.Get(), 2), 1);

	// Pick without links shrinks from the end and renumbers.
	pick->InputPin(pick->FindInputPinIndex("Value3"))->UnlinkAll();
	// The field goes up from 2 to 3 while the pins go down from four pairs to three, so the resize
	// must compare with the pins present and not with the field's former value.
	ASSERT_TRUE(Set(pick.Get(), "InputCount", 3u));
	EXPECT_EQ(PinNames(pick.Get(), true), (std::vector<std::string>{ "Selector:auto", "CompareValue0:int:hidden", "CompareValue1:int:hidden", "CompareValue2:int:hidden",
																	   "Value0:auto", "Value1:auto", "Value2:auto", "DefaultValue:auto" }));
}

TEST_F(FlowNodesTest, NoChangeBeforeBuild)
{
	// Made through the handler rather than CreateInGraph, so the node has no pins and is not built
	// yet.
	PBaseObject	object = HBO::CContext::NewObjectFromHandler(CParticleNodePick::m_Handler, nullptr, m_File->Get());
	CParticleNodePick	*pick = HBO::Cast<CParticleNodePick>(object.Get());
	ASSERT_NE(pick, nullptr);
	// Only the two fixed pins are added by hand. Build has to put the case pins between them.
	ASSERT_NE(pick->AddInputPin("Selector", T::DataType_Auto, true), kInvalidIndex);
	ASSERT_NE(pick->AddInputPin("DefaultValue", T::DataType_Auto, true), kInvalidIndex);
	ASSERT_TRUE(Set(pick, "InputCount", 3u));
	// The new count is stored, but the pins wait for Build.
	EXPECT_EQ(pick->InputPinCount(), 2u);
	ASSERT_TRUE(pick->Build());
	// 2 * 3 + 2 = 8: six case pins join the two existing ones, and DefaultValue moves from index 1
	// to 7.
	EXPECT_EQ(pick->InputPinCount(), 8u);
	EXPECT_EQ(Str(pick->InputPin(7)->SelfName()), "DefaultValue");
	pick->DeleteNode();
}
