// The event nodes: default pins, types, visibility and values, titles,
// keywords and pin descriptions, stage answers, and EventStart's display
// name and hash share.
#include "nodes_test_util.h"

#include <gtest/gtest.h>

using namespace QwNodesTest;

namespace
{
	typedef std::vector<std::string>	V;

	// Reads the float default of each input whatever its type, so bool, int2 and stream pins must
	// hold 0 there as well. The other three lanes are checked on the way.
	std::vector<float>	FirstLanes(const CParticleNode *node)
	{
		std::vector<float>	v;
		for (u32 i = 0; i < node->InputPinCount(); ++i)
		{
			const CFloat4	&f = node->InputPin(i)->m_ValueF;
			EXPECT_TRUE(f.y() == 0.0f && f.z() == 0.0f && f.w() == 0.0f);
			v.push_back(f.x());
		}
		return v;
	}
}

TEST_F(NodesTest, EventNodesPinsTextsAndStages)
{
	struct SCase
	{
		PParticleNode	m_Node;
		V				m_Inputs;
		V				m_Outputs;
		// One x value per input, in pin order: for EventTrigger, Condition is 0 and PulseAt is 1.
		std::vector<float>	m_Defaults;
		const char		*m_Title;
		const char		*m_Keywords;
		u32				m_DescribedInputs;
		u32				m_DescribedOutputs;
		// The answer while ExecStage has its initial value. It serves for the stage and the
		// frequency alike.
		u32				m_Stage;
	};
	CParticleNodeGraph	*g = m_Graph.Get();
	// The nodes are all made in one graph while this array is filled. Checks after the loop pick
	// them by position, so a new row belongs at the end.
	const SCase	cases[] =
	{
		{ CParticleNodeEventTrigger::CreateInGraph(g), { "Condition:bool", "PulseAt:float:hidden" }, { "Signal:event" }, { 0.0f, 1.0f },
		  "EventTrigger", "trigger event signal", 2, 1, T::FieldState_Shown },
		{ CParticleNodeEventGenerator::CreateInGraph(g),
		  { "Accum:int2", "Offset:float", "Interval:float", "PulseWindowStart:float:hidden", "PulseWindowEnd:float:hidden" }, { "Accum:int2", "Signal:event" },
		  { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f }, "EventGenerator", "generator generate event signal", 5, 2, T::FieldState_Shown },
		{ CParticleNodeStreamEventGenerator::CreateInGraph(g),
		  { "Accum:int2", "EventStream:dataEventStream", "TimeCursorPrev:float", "TimeCursor:float" }, { "Accum:int2", "Signal:event" },
		  { 0.0f, 0.0f, 0.0f, 0.0f }, "StreamEventGenerator", "stream simcache generator generate eventstream event signal", 4, 2, T::FieldState_Shown },
		{ CParticleNodeEventStart::CreateInGraph(g), {}, { "Signal:event" }, {}, "EventStart", "start event signal", 0, 1, T::FieldState_Hidden },
		{ CParticleNodeEventParent::CreateInGraph(g), {}, { "Signal:event" }, {}, "EventParent", "parent event signal", 0, 1, T::FieldState_Hidden },
	};
	for (const SCase &c : cases)
	{
		ASSERT_NE(c.m_Node, nullptr) << c.m_Title;
		const CParticleNode	&n = *c.m_Node;
		EXPECT_EQ(PinNames(&n, true), c.m_Inputs) << c.m_Title;
		EXPECT_EQ(PinNames(&n, false), c.m_Outputs) << c.m_Title;
		EXPECT_EQ(FirstLanes(&n), c.m_Defaults) << c.m_Title;
		EXPECT_EQ(Utf8(n.Title()), c.m_Title);
		const CParticleNode::SKeywords	k = n.Keywords();
		EXPECT_EQ(KeywordText(k), c.m_Keywords);
		// The reverse of the arithmetic nodes: the text is reached through m_Text and m_String
		// stays null.
		EXPECT_NE(k.m_Text, nullptr) << "static keywords own nothing";
		EXPECT_EQ(k.m_String.Data(), nullptr);
		EXPECT_FALSE(Utf8(n.Documentation()).empty()) << c.m_Title;
		// The widest node has five inputs, so index 5 is out of range for all of them and must
		// give an empty text.
		for (u32 i = 0; i < 6; ++i)
		{
			EXPECT_EQ(Utf8(n.PinDescription(i, true)).empty(), i >= c.m_DescribedInputs) << c.m_Title << " input " << i;
			EXPECT_EQ(Utf8(n.PinDescription(i, false)).empty(), i >= c.m_DescribedOutputs) << c.m_Title << " output " << i;
		}
		// The null container shows that an invalid index yields a string with no storage at all,
		// not merely one of zero length.
		EXPECT_EQ(n.PinDescription(kInvalidIndex, false).Container(), nullptr);
		EXPECT_EQ(Hidden(&n, "ExecStage"), c.m_Stage != T::FieldState_Shown) << c.m_Title;
		EXPECT_EQ(n._ExecStageState(), c.m_Stage);
		EXPECT_EQ(n._ExecFrequencyState(), c.m_Stage) << c.m_Title;
		// EventStart alone adds a field, its EventName. It is recognised by its handler, as m_Node
		// has the base type.
		EXPECT_EQ(n.GetClassDefinition()->OwnFields().Count(), c.m_Node->GetHandler() == CParticleNodeEventStart::m_Handler ? 1u : 0u);
	}
	// One node per row: no creation may leave an extra node in the graph.
	EXPECT_EQ(g->NodeCount(), QW_ARRAY_COUNT(cases));
	EXPECT_EQ(CParticleNodeStreamEventGenerator::StaticKeywords().m_Length, 59u);
	EXPECT_EQ(Utf8(CParticleNodeEventGenerator::StaticDocumentation()),
			  "Allows to trigger multiple events in a single frame,\nunlike the `EventTrigger` node which can only pulse a single event per frame.");
	EXPECT_EQ(Utf8(cases[0].m_Node->PinDescription(0, true)), "An event will be pulsed whenever this is `true`");
	// The three escaped bytes are the UTF-8 form of the infinity sign. The bracket after them is
	// no hex digit, so the last escape ends where it should.
	EXPECT_EQ(Utf8(cases[1].m_Node->PinDescription(1, true)), "How much to advance the spawn accumulator each frame.\nValid range: `[0, +\xE2\x88\x9E[`");
	// Both generators describe their Accum output with the same text, so a change to one must be
	// made to the other.
	EXPECT_EQ(Utf8(cases[2].m_Node->PinDescription(0, false)), Utf8(cases[1].m_Node->PinDescription(0, false)));
	EXPECT_EQ(Utf8(cases[2].m_Node->PinDescription(1, false)), "Outgoing event, with the source's payloads.");
	// The stage answers do not follow ExecStage for start and parent nodes.
	ASSERT_TRUE(Set(cases[4].m_Node.Get(), "ExecStage", u32(CParticleNode::ExecStage_Spawn)));
	// Position 4 is EventParent, which stays hidden under Spawn. EventTrigger, at position 0, goes
	// from shown to disabled instead.
	EXPECT_EQ(cases[4].m_Node->_ExecFrequencyState(), T::FieldState_Hidden);
	ASSERT_TRUE(Set(cases[0].m_Node.Get(), "ExecStage", u32(CParticleNode::ExecStage_Spawn)));
	EXPECT_EQ(cases[0].m_Node->_ExecFrequencyState(), T::FieldState_Disabled);
}

// The shown name is a cache fed by EventName and overridden by CustomName. The test follows it
// through the setter, an override, the removal of the override and a reload.
TEST_F(NodesTest, EventStartDisplayNameAndHash)
{
	PParticleNodeEventStart	a = CParticleNodeEventStart::CreateInGraph(m_Graph.Get());
	PParticleNodeEventStart	b = CParticleNodeEventStart::CreateInGraph(m_Graph.Get());
	ASSERT_TRUE(a != nullptr && b != nullptr);
	EXPECT_EQ(DisplayName(*a), "");
	// Two fresh nodes hash alike, so nothing that tells one node from another takes part.
	EXPECT_EQ(HashHex(a->GetHash()), HashHex(b->GetHash()));
	const std::string	emptyHash = HashHex(a->GetHash());

	// A change through the setter shows at once and marks the hash dirty.
	ASSERT_TRUE(Set(a.Get(), "EventName", CStringUnicode::FromUTF8("Spawn\xC3\xA9")));
	// Checked before the next GetHash, so the mark seen here is the one left by the setter.
	EXPECT_TRUE(a->IsHashDirty());
	EXPECT_EQ(DisplayName(*a), "Spawn\xC3\xA9");
	ASSERT_TRUE(Set(b.Get(), "EventName", CStringUnicode::FromUTF8("Spawn")));
	EXPECT_NE(HashHex(a->GetHash()), HashHex(b->GetHash()));
	// The share: the name's UTF-16 units, little-endian, after the header words.
	std::vector<u8>	bytes;
	// With "Spawn" the share is ten bytes: each ASCII letter followed by a zero byte. No length
	// and no terminator is added.
	AppendWords(bytes, { 1, 0 });
	for (char c : std::string("Spawn"))
		AppendBytes(bytes, std::vector<u8>{ u8(c), 0 }.data(), 2);
	EXPECT_EQ(HashHex(b->GetHash()), MD5Hex(bytes));
	EXPECT_NE(HashHex(b->GetHash()), emptyHash);

	// CustomName wins; emptied, the cache shows again.
	ASSERT_TRUE(Set(a.Get(), "CustomName", CStringLocalized(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("Mine"))));
	EXPECT_EQ(DisplayName(*a), "Mine");
	// A localized string whose text is empty counts as no custom name.
	ASSERT_TRUE(Set(a.Get(), "CustomName", CStringLocalized(CStringLocalized::kEnglish, CStringUnicode())));
	EXPECT_EQ(DisplayName(*a), "Spawn\xC3\xA9");

	// Loaded: the cache is rebuilt when the file is linked.
	const std::vector<u8>	text = WriteFile(m_File->Get(), false);
	PBaseObjectFile	loaded = LoadFile(text, "tests/event_start.qwfx");
	ASSERT_NE(loaded, nullptr);
	u32	found = 0;
	for (const PBaseObject &object : loaded->Objects())
	{
		if (const CParticleNodeEventStart *start = HBO::Cast<CParticleNodeEventStart>(object.Get()))
		{
			// The expected name is read from the loaded node itself, so the check holds for either
			// node, in any order of objects.
			const std::string	name = Utf8(start->EventName());
			EXPECT_EQ(DisplayName(*start), name);
			found += name.empty() ? 0 : 1;
		}
	}
	// Without this count the loop would also pass if no start node was found or if both names were
	// lost in the file.
	EXPECT_EQ(found, 2u);
	loaded->Unload();
}
