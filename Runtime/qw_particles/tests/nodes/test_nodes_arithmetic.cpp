// The arithmetic and compare nodes: creation, the input resizing (growth,
// the two shrinking passes, protected first inputs, connected inputs kept
// and names compacted), the effective input count, hash shares, titles,
// documentation and keywords in and out of the enumerations.
#include "nodes_test_util.h"

#include <gtest/gtest.h>

using namespace QwNodesTest;

namespace
{
	typedef std::vector<std::string>	V;
	typedef CParticleNodeArithmetic		A;

	// Tests share one graph per fixture object, and gtest makes a new fixture for each test, so
	// nodes built by Make pile up within a test but never carry over to the next.
	class ArithmeticNodes : public NodesTest
	{
	protected:
		// A built node with `inputs` inputs, those flagged in `connected` wired
		// from a source node and those in `typed` declared float.
		PParticleNodeArithmetic	Make(u32 op, u32 inputs, const std::vector<u32> &connected, const std::vector<u32> &typed = {})
		{
			// The node starts as Add whatever `op` is, because Add takes as many inputs as
			// InputCount asks for. Starting as Mod would hold the pins at two and the indexes in
			// `connected` and `typed` could miss.
			PParticleNodeArithmetic	node = A::CreateInGraph(m_Graph.Get(), A::Op_Add);
			// gtest's ASSERT macros return void and cannot be used in a function that returns a
			// value, hence the EXPECT and the separate return. Callers check the result for null.
			EXPECT_NE(node, nullptr);
			if (node == nullptr)
				return node;
			EXPECT_TRUE(Set(node.Get(), "InputCount", inputs));
			EXPECT_EQ(node->InputPinCount(), inputs);
			// A declared type is what lets an unconnected input outlast the first shrinking pass.
			// The indexes count from 0 and must be below `inputs`.
			for (u32 i : typed)
				EXPECT_TRUE(Set(node->InputPin(i), "Type", T::DataType_Float));
			// The first call makes the source and later calls reuse it: its one output may feed
			// many inputs, on several nodes.
			if (m_Source == nullptr)
				m_Source = m_File->NewNode(m_Graph.Get(), {}, { { "o", T::DataType_Float } });
			for (u32 i : connected)
				EXPECT_TRUE(Connect(m_Source.Get(), 0, node.Get(), i));
			// Switching the operation alone resizes nothing while the count matches.
			EXPECT_TRUE(Set(node.Get(), "Operation", op));
			EXPECT_EQ(node->InputPinCount(), inputs);
			return node;
		}

		// Input names, with "*" after the connected ones.
		static V	Inputs(const CParticleNode *node)
		{
			// The list follows pin order, so comparing it checks position, name and connection at
			// once. A pin must exist at each index, so tests on damaged lists compare counts
			// instead.
			V	v;
			for (u32 i = 0; i < node->InputPinCount(); ++i)
				v.push_back(Str(node->InputPin(i)->SelfName()) + (node->InputPin(i)->IsLinked() ? "*" : ""));
			return v;
		}

		// Null until the first Make of the test.
		PParticleNode	m_Source;
	};
}

// The count is changed in three ways: through the field on a built node, which resizes at once;
// through the field on an unlinked node, which waits for Build; and by writing m_InputCount
// directly, which skips the field's limits.
TEST_F(ArithmeticNodes, CreationAndGrowth)
{
	PParticleNodeArithmetic	add = A::CreateInGraph(m_Graph.Get(), A::Op_Add);
	ASSERT_NE(add, nullptr);
	EXPECT_EQ(PinNames(add.Get(), true), (V{ "Value:auto", "ValueB:auto" }));
	EXPECT_EQ(PinNames(add.Get(), false), V{ "Value:auto" });
	EXPECT_EQ(add->m_InputCount, 2u);
	// Building a node whose pins already match the count must add nothing.
	EXPECT_TRUE(add->Build());
	EXPECT_EQ(add->InputPinCount(), 2u);
	ASSERT_TRUE(Set(add.Get(), "InputCount", u32(4)));
	// The number in a new name is the pin's index plus one, so index 2 gives Value3. Only the
	// first two names, Value and ValueB, break the pattern.
	EXPECT_EQ(PinNames(add.Get(), true), (V{ "Value:auto", "ValueB:auto", "Value3:auto", "Value4:auto" }));
	ASSERT_TRUE(Set(add.Get(), "InputCount", u32(2)));
	EXPECT_EQ(Inputs(add.Get()), (V{ "Value", "ValueB" }));
	// Refused by the field's limits.
	const u32	index = add->FindFieldIndex("InputCount");
	// The accepted range is 2 to 32, so 1 and 33 are its nearest outside neighbours. 0xFFFFFFFF is
	// -1 when read as signed and would pass a signed check of the upper limit alone.
	for (u32 refused : { 0u, 1u, 33u, 0xFFFFFFFFu })
	{
		EXPECT_FALSE(add->SetField(index, &refused)) << refused;
		// A refused write must leave both the stored count and the pins as they were.
		EXPECT_EQ(add->m_InputCount, 2u);
		EXPECT_EQ(add->InputPinCount(), 2u);
	}
	// Not yet built: only notified.
	PParticleNodeArithmetic	loose = A::CreateInGraph(m_Graph.Get(), A::Op_Mul);
	ASSERT_NE(loose, nullptr);
	// Unlinking takes the node out of the built state, so the next field change stores 5 but
	// leaves the two pins alone until Build.
	loose->VirtualUnlink();
	ASSERT_TRUE(Set(loose.Get(), "InputCount", u32(5)));
	EXPECT_EQ(loose->InputPinCount(), 2u);
	EXPECT_TRUE(loose->Build());
	EXPECT_EQ(Inputs(loose.Get()), (V{ "Value", "ValueB", "Value3", "Value4", "Value5" }));
	// To 32 and back.
	ASSERT_TRUE(Set(loose.Get(), "InputCount", u32(32)));
	// Index 31 is the last place allowed, and its name again carries the index plus one.
	EXPECT_EQ(Str(loose->InputPin(31)->SelfName()), "Value32");
	ASSERT_TRUE(Set(loose.Get(), "InputCount", u32(2)));
	EXPECT_EQ(loose->InputPinCount(), 2u);
	// A stored count outside the limits sizes the pins as 2 or 32.
	loose->m_InputCount = 1000;
	// The direct write above got past the limits SetField applies, so Build has to clamp by
	// itself: 1000 becomes 32, and below 0 becomes 2.
	EXPECT_TRUE(loose->Build());
	EXPECT_EQ(loose->InputPinCount(), 32u);
	EXPECT_EQ(loose->EffectiveInputCount(false), 32u);
	loose->m_InputCount = 0;
	EXPECT_TRUE(loose->Build());
	EXPECT_EQ(loose->InputPinCount(), 2u);
	EXPECT_EQ(loose->EffectiveInputCount(false), 2u);
	loose->m_InputCount = 1;
	// No Build comes before this: the clamp raises 1 to 2 and two pins are still there from the
	// last Build, so the answer limited by existing pins is 2.
	EXPECT_EQ(loose->EffectiveInputCount(true), 2u);
}

// An input may go only if it is unconnected. The first pass takes those without a declared type,
// the second also takes typed ones, and Sub and Div keep their first input in any case. What is
// left is renamed by position.
TEST_F(ArithmeticNodes, ShrinkingKeepsConnectionsAndCompactsNames)
{
	struct SCase
	{
		const char	*m_Name;
		u32			m_Op;
		u32			m_Inputs;
		std::vector<u32>	m_Connected;
		std::vector<u32>	m_Typed;
		// The count asked for, not the count promised: connected or protected inputs can leave
		// more pins than this.
		u32			m_Target;
		// Names are given anew after the deletions, so they show where a pin ended up, not which
		// pin it was before.
		V			m_After;
	};
	// In "Sub protects Value", three connected inputs and the protected first one make four that
	// must stay, so a target of 3 changes nothing. With Add the first input is free to go, and the
	// three connected ones move down to Value, ValueB and Value3.
	const SCase	cases[] =
	{
		{ "connected Value3 takes ValueB", A::Op_Add, 3, { 2 }, {}, 2, { "Value", "ValueB*" } },
		{ "the same on Sub", A::Op_Sub, 3, { 2 }, {}, 2, { "Value", "ValueB*" } },
		{ "only Value unconnected: it goes", A::Op_Add, 4, { 1, 2, 3 }, {}, 3, { "Value*", "ValueB*", "Value3*" } },
		{ "Sub protects Value", A::Op_Sub, 4, { 1, 2, 3 }, {}, 3, { "Value", "ValueB*", "Value3*", "Value4*" } },
		{ "Div protects Value", A::Op_Div, 4, { 1, 2, 3 }, {}, 2, { "Value", "ValueB*", "Value3*", "Value4*" } },
		{ "all connected: nothing goes", A::Op_Mul, 4, { 0, 1, 2, 3 }, {}, 2, { "Value*", "ValueB*", "Value3*", "Value4*" } },
		{ "typed surplus survives the first pass", A::Op_Add, 5, {}, { 4 }, 3, { "Value", "ValueB", "Value3" } },
		{ "typed surplus goes in the second pass", A::Op_Add, 4, {}, { 1, 2, 3 }, 2, { "Value", "ValueB" } },
		{ "second pass from the last", A::Op_Xor, 5, { 0 }, { 1, 2, 3, 4 }, 3, { "Value*", "ValueB", "Value3" } },
	};
	for (const SCase &c : cases)
	{
		// Each case gets a new node, so no case depends on the pins left by another.
		PParticleNodeArithmetic	node = Make(c.m_Op, c.m_Inputs, c.m_Connected, c.m_Typed);
		ASSERT_NE(node, nullptr) << c.m_Name;
		ASSERT_TRUE(Set(node.Get(), "InputCount", c.m_Target));
		EXPECT_EQ(Inputs(node.Get()), c.m_After) << c.m_Name;
	}
	// The typed pin of the first-pass case is the one kept: its type tells.
	PParticleNodeArithmetic	node = Make(A::Op_Add, 5, {}, { 3 });
	// Five inputs with index 3 typed: the first pass works from the end and takes index 4, so the
	// float pin stays at index 3 as Value4.
	ASSERT_TRUE(Set(node.Get(), "InputCount", u32(4)));
	EXPECT_EQ(PinNames(node.Get(), true), (V{ "Value:auto", "ValueB:auto", "Value3:auto", "Value4:float" }));
	// Now the float pin is last but typed, so the pass skips it and takes index 2. The float pin
	// moves down to that place and becomes Value3.
	ASSERT_TRUE(Set(node.Get(), "InputCount", u32(3)));
	EXPECT_EQ(PinNames(node.Get(), true), (V{ "Value:auto", "ValueB:auto", "Value3:float" }));
}

TEST_F(ArithmeticNodes, ResizingADamagedInputList)
{
	// As a file may hold it: an input listed twice, an empty entry and an
	// output pin among the inputs. Resizing ends, deleting what it may.
	PParticleNodeArithmetic	node = Make(A::Op_Add, 4, {});
	// The six entries are input 0, input 1, nothing, the output, input 1 again and input 3. Input
	// 2 is left out of the list.
	HBO::TFieldArray<HBO::PLinkValue>	links;
	links.PushBack(HBO::PLinkValue(node->InputPin(0)));
	links.PushBack(HBO::PLinkValue(node->InputPin(1)));
	links.PushBack(HBO::PLinkValue());
	links.PushBack(HBO::PLinkValue(node->OutputPin(0)));
	links.PushBack(HBO::PLinkValue(node->InputPin(1)));
	links.PushBack(HBO::PLinkValue(node->InputPin(3)));
	ASSERT_TRUE(node->SetField(CParticleNode::InputPinsFieldIndex(), &links));
	// The count is that of the entries, so the empty one, the repeated one and the output all add
	// to it.
	ASSERT_EQ(node->InputPinCount(), 6u);
	node->m_InputCount = 2;
	EXPECT_TRUE(node->Build());
	// Only an upper bound is checked, since an entry that may not be deleted can keep the list
	// above the two asked for.
	EXPECT_LE(node->InputPinCount(), 3u);
	node->m_InputCount = 32;
	EXPECT_TRUE(node->Build());
	EXPECT_LE(node->InputPinCount(), 32u);
	EXPECT_GE(node->InputPinCount(), 3u);
	// Value32 is the name of the last of 32 places, so finding it shows that growth ran to the end
	// despite the odd entries.
	EXPECT_TRUE(node->FindInputPin("Value32") != nullptr);
}

TEST_F(ArithmeticNodes, OperationSwitchAndEffectiveCount)
{
	// Five inputs with index 3 connected, so the later cut to two has a connection to carry along.
	PParticleNodeArithmetic	node = Make(A::Op_Add, 5, { 3 });
	ASSERT_TRUE(Set(node.Get(), "Operation", u32(A::Op_Mod)));
	EXPECT_EQ(node->InputPinCount(), 5u);		// until the next Build
	EXPECT_TRUE(Hidden(node.Get(), "InputCount"));
	// m_InputCount still holds 5, but Mod takes exactly two inputs, so the operation decides and
	// the field does not.
	EXPECT_EQ(node->EffectiveInputCount(false), 2u);
	EXPECT_TRUE(node->Build());
	// Build removes three unconnected inputs. The connected one moves from index 3 to index 1 and
	// is renamed ValueB.
	EXPECT_EQ(Inputs(node.Get()), (V{ "Value", "ValueB*" }));

	PParticleNodeArithmetic	wide = Make(A::Op_Add, 4, {});
	wide->m_InputCount = 6;
	// With true the answer is limited to the pins that exist, here 4. With false it is the clamped
	// count asked for, here 6, as no Build has added the missing two.
	EXPECT_EQ(wide->EffectiveInputCount(true), 4u);
	EXPECT_EQ(wide->EffectiveInputCount(false), 6u);
	EXPECT_FALSE(Hidden(wide.Get(), "InputCount"));
	PParticleNodeArithmetic	mod = Make(A::Op_Mod, 2, {});
	EXPECT_EQ(mod->EffectiveInputCount(true), 2u);
	// The pin is deleted directly, leaving a two-input operation with one input and the two
	// answers apart: 1 present, 2 wanted.
	CParticleNode::_DeletePinObject(mod->InputPin(1));
	EXPECT_EQ(mod->EffectiveInputCount(true), 1u);
	EXPECT_EQ(mod->EffectiveInputCount(false), 2u);
	EXPECT_TRUE(mod->Build());		// one input: nothing to resize
	EXPECT_EQ(mod->InputPinCount(), 1u);

	// Operation enters the hash, InputCount only through the pins.
	PParticleNodeArithmetic	a = A::CreateInGraph(m_Graph.Get(), A::Op_Add);
	const std::string	h0 = HashHex(a->GetHash());
	std::vector<u8>	bytes;
	// After the two leading words comes the operation. The two default inputs, unconnected and of
	// auto type, add nothing.
	AppendWords(bytes, { 1, 0, A::Op_Add });
	EXPECT_EQ(h0, MD5Hex(bytes));
	a->m_InputCount = 9;
	// A direct write does not go through the setter, so the hash is marked dirty by hand.
	// Otherwise an old cached hash could make the comparison pass for nothing.
	a->MarkHashDirty();
	EXPECT_EQ(HashHex(a->GetHash()), h0);
	ASSERT_TRUE(Set(a.Get(), "Operation", u32(A::Op_Sub)));
	EXPECT_NE(HashHex(a->GetHash()), h0);

	// Outside the enumeration: fallbacks, two inputs.
	PParticleNodeArithmetic	unknown = Make(A::Op_Add, 4, {});
	unknown->m_Operation = 11;
	EXPECT_TRUE(unknown->Build());
	// 11 is one past Bitwise_Xor. An unknown operation counts as a two-input one, so Build cuts
	// the four pins to two although InputCount is still 4.
	EXPECT_EQ(unknown->InputPinCount(), 2u);
	EXPECT_FALSE(unknown->IsMultiInput());
	EXPECT_EQ(Utf8(unknown->Title()), "UnknownOp");
	EXPECT_EQ(Utf8(unknown->Documentation()), "Unknown Op");
	EXPECT_EQ(Keywords(*unknown), " math arithmetic builtin");
	EXPECT_EQ(A::OperationName(11), nullptr);
	// As a signed number this value is negative, so it would slip past a signed comparison with
	// the upper end.
	EXPECT_EQ(A::OperationName(0x80000000u), nullptr);
}

TEST_F(ArithmeticNodes, TitlesAndKeywords)
{
	struct SCase { u32 m_Op; const char *m_Title; const char *m_Keywords; bool m_Multi; };
	// Operations are given as plain numbers, so a reordered enumeration fails here. Keywords are
	// compared character for character, spacing included.
	const SCase	arithmetic[] =
	{
		{ 0, "Add", "+ addition add math arithmetic builtin", true },
		{ 1, "Sub", "- subtraction minus sub math arithmetic builtin", true },
		{ 2, "Mul", "* multiplication multiply mul math arithmetic builtin", true },
		{ 3, "Div", "/ division divide div math arithmetic builtin", true },
		{ 4, "Mod", "% modulus modulo remainder mod math arithmetic builtin", false },
		{ 5, "Bitwise_ShiftLeft", "<< sllbitwise_shift_left math arithmetic builtin", false },
		{ 6, "Bitwise_ShiftRight", ">> sarbitwise_shift_right math arithmetic builtin", false },
		{ 7, "Bitwise_ShiftRightLogical", ">> slrbitwise_shift_right_logical math arithmetic builtin", false },
		{ 8, "Bitwise_And", "& bitwise_and math arithmetic builtin", true },
		{ 9, "Bitwise_Or", "| bitwise_or math arithmetic builtin", true },
		{ 10, "Bitwise_Xor", "^ bitwise_xor math arithmetic builtin", true },
	};
	for (const SCase &c : arithmetic)
	{
		PParticleNodeArithmetic	node = A::CreateInGraph(m_Graph.Get(), c.m_Op);
		ASSERT_NE(node, nullptr);
		EXPECT_EQ(Utf8(node->Title()), c.m_Title);
		const CParticleNode::SKeywords	k = node->Keywords();
		EXPECT_EQ(KeywordText(k), c.m_Keywords);
		// The text does not come through the m_Text pointer, unlike the event nodes' keywords,
		// which use m_Text and leave m_String empty.
		EXPECT_EQ(k.m_Text, nullptr);
		EXPECT_EQ(node->IsMultiInput(), c.m_Multi);
		EXPECT_FALSE(Utf8(node->Documentation()).empty());
	}
	EXPECT_EQ(Utf8(A::StaticDocumentation(A::Op_Add)), "Adds the input values together: `Value + ValueB`");
	EXPECT_EQ(Utf8(A::StaticDocumentation(A::Op_Or)), "performs a bitwise OR between all input values: `Value | ValueB`.\nOnly works on integers.");

	// The last row is one past the enumeration: creation still succeeds, the title falls back, and
	// the keywords begin with a space because the part for the operation is empty.
	const SCase	compare[] =
	{
		{ 0, "Equal", "== cmp_equal math compare builtin", false },
		{ 1, "NotEqual", "!= cmp_not_equal math compare builtin", false },
		{ 2, "Lower", "< cmp_lower math compare builtin", false },
		{ 3, "LowerOrEqual", "<= cmp_lower_or_equal math compare builtin", false },
		{ 4, "Greater", "> cmp_greater math compare builtin", false },
		{ 5, "GreaterOrEqual", ">= cmp_greater_or_equal math compare builtin", false },
		{ 6, "UnknownCmpOp", " math compare builtin", false },
	};
	for (const SCase &c : compare)
	{
		PParticleNodeCompare	node = CParticleNodeCompare::CreateInGraph(m_Graph.Get(), c.m_Op);
		ASSERT_NE(node, nullptr);
		EXPECT_EQ(PinNames(node.Get(), true), (V{ "Value:auto", "ValueB:auto" }));
		EXPECT_EQ(PinNames(node.Get(), false), V{ "Result:auto" });
		EXPECT_EQ(Utf8(node->Title()), c.m_Title);
		EXPECT_EQ(Keywords(*node), c.m_Keywords);
		EXPECT_EQ(node->Operation(), c.m_Op);
	}
	EXPECT_EQ(Utf8(CParticleNodeCompare::StaticDocumentation(3)), "Returns `true` if `Value` is **lower than or equal to** `ValueB`, otherwise returns `false`");
	// An unknown operation is documented by its fallback title, while OperationName answers null,
	// so callers of the latter must check.
	EXPECT_EQ(Utf8(CParticleNodeCompare::StaticDocumentation(99)), "UnknownCmpOp");
	EXPECT_EQ(CParticleNodeCompare::OperationName(6), nullptr);
	PParticleNodeCompare	a = CParticleNodeCompare::CreateInGraph(m_Graph.Get(), 2);
	std::vector<u8>	bytes;
	AppendWords(bytes, { 1, 0, 2 });
	EXPECT_EQ(HashHex(a->GetHash()), MD5Hex(bytes));
}
