// The payload passes over finished programs.
#include "storage_fixture.h"

#include "ps_nodegraph_frontend_payloads.h"
#include "ps_nodegraph_frontend_output.h"

namespace
{
	using namespace QwStorageTest;
	using namespace Flarewisp::Nodegraph;

	// Builds small programs out of named calls, installs them into the stage table with Program,
	// and runs one payload pass over the table or over a single program. Results are read back
	// from the frontend output, the rewritten operands or the messages.
	class Payloads : public CStorageFixture
	{
	protected:
		CFrontendOutput	m_Output;

		// Calls a function by name, registering it on first use, so repeated calls share one
		// declaration. A newly registered function is declared as returning float whatever the
		// type of the result register. The result register is returned so that it can feed the
		// next call.
		CRegID	CallNamed(const char *name, CRegID result, std::initializer_list<CRegID> operands, u32 external = kInvalidIndex, u32 tag = 0)
		{
			u32	f = kInvalidIndex;
			// The search ends at the first match, because the loop condition tests f as well as
			// the index.
			for (u32 i = 0; i < m_IR->ExternalFunctions().Count() && f == kInvalidIndex; ++i)
				f = m_IR->ExternalFunctions()[i].m_Name == CStringId(name) ? i : kInvalidIndex;
			if (f == kInvalidIndex)
				f = AddFunction(name, BaseType_Float, 0);
			SOp_Generic	&op = Call(name, f, result, operands, external);
			op.m_Location.m_Trailing[LocationWord_Tag] = tag;
			return result;
		}
		// Adds the event to the output and a class external of the same name to the IR. The return
		// value is the external's index, which kick calls need, and not the event's position in
		// m_Events.
		u32		Event(const char *name, const char *element, EDataType type)
		{
			const u32	e = m_Output.m_Events.PushBack(SFrontendEvent());
			m_Output.m_Events[e].m_NameId = CStringId(name);
			// Starts at ~0u, the value the tests expect where no kick count can be worked out.
			m_Output.m_Events[e].m_KickCount = ~0u;
			m_Output.m_Events[e].m_Payload.Append(CStringId(element), type, 0);
			return AddExternal(name, BaseType_Class, MetaType_Instance);
		}
	};

	// Each row feeds a trigger through initPayload, buildElement and appendPayload into a kick at
	// spawn, so the pass has to trace the kick back along that chain. The state depends on the
	// trigger, on where the element comes from and on what evolve does.
	TEST_F(Payloads, SpawnOnlyEventKicks)
	{
		enum ETrigger { Trigger0, Trigger1, Generate, GenerateByZero, Computed };
		struct SCase { const char *m_Name; ETrigger m_Trigger; const char *m_Element; bool m_EvolveKick; u32 m_Stages; u32 m_State; u32 m_Count; };
		// generate(0, 10, 2) counts (10 - 0) / 2 = 5 kicks; a step of 0 gives no usable count, so
		// ~0u stays. trigger(1) gives 1 even when the element name is unknown to the received
		// payload, which changes the state from 1 to 0 and leaves the count alone.
		const SCase	cases[] = {
			{ "trigger(0)", Trigger0, "pos", false, 1, 2, 0 },
			{ "trigger(1), a copied payload", Trigger1, "pos", false, 1, 1, 1 },
			{ "trigger(1), another element", Trigger1, "other", false, 1, 0, 1 },
			{ "generate(0, 10, 2)", Generate, "pos", false, 1, 1, 5 },
			{ "generate(0, 10, 0)", GenerateByZero, "pos", false, 1, 1, ~0u },
			{ "computed trigger", Computed, "pos", false, 1, 1, ~0u },
			{ "kicked at evolve too", Trigger1, "pos", true, 1, 0, ~0u },
			{ "two stages", Trigger1, "pos", false, 2, 2, ~0u },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			Reset();
			m_Output.Clear();
			// The received payload holds just "pos", so an event element named "other" has no
			// counterpart to be copied from.
			m_Output.m_ReceivedPayload.m_Payload.Append(CStringId("pos"), DataType_Float3, 0);
			const u32	evt = Event("evt", c.m_Element, DataType_Float3);
			// No program kicks this event; it is expected in state 2 in each row, the same state
			// as an event whose trigger is the constant 0.
			const u32	idle = Event("idle", "pos", DataType_Float3);
			const u32	in = AddExternal("in", BaseType_Float, MetaType_Stream);
			CRegID	t = SR(1, BaseType_Float);
			switch (c.m_Trigger)
			{
			case Trigger0:			CallNamed("trigger", t, { ConstF(0.0f) }); break;
			case Trigger1:			CallNamed("trigger", t, { ConstF(1.0f) }); break;
			case Generate:			CallNamed("generate", t, { ConstF(0.0f), ConstF(10.0f), ConstF(2.0f) }); break;
			case GenerateByZero:	CallNamed("generate", t, { ConstF(0.0f), ConstF(10.0f), ConstF(0.0f) }); break;
			case Computed:
				// A value loaded from a stream is not a constant, so the pass can establish that
				// the event is kicked at spawn but not how often.
				Load(SR(9, BaseType_Float), in);
				CallNamed("trigger", t, { SR(9, BaseType_Float) });
				break;
			}
			CallNamed("initPayload", SR(2, BaseType_Float), { ConstF(0.0f), t });
			CallNamed("extractPayloadElementF3", SR(3, BaseType_Float3), { ConstI(0), ConstI(0) });
			// Both value operands are the extracted register itself, which makes the element an
			// unchanged copy of the received one.
			CallNamed("buildElement", SR(4, BaseType_Float3), { ConstI(0), SR(3, BaseType_Float3), SR(3, BaseType_Float3) });
			CallNamed("appendPayload", SR(5, BaseType_Float), { SR(2, BaseType_Float), ConstI(0), SR(4, BaseType_Float3), ConstI(0) });
			CallNamed("kick", CRegID(), { SR(5, BaseType_Float) }, evt);
			// Closes the spawn program; calls made after this line belong to the evolve program.
			Program(0, SStage::Slot_Spawn);
			if (c.m_EvolveKick)
				CallNamed("kick", CRegID(), { ConstF(0.0f) }, evt);
			// With m_Stages at 2 the evolve program goes into stage 1, otherwise it shares stage 0
			// with spawn. It is installed even when it contains no kick.
			Program(c.m_Stages - 1, SStage::Slot_EvolveFull);
			ASSERT_TRUE(ClassifySpawnOnlyEvents(m_Table, m_Output));
			EXPECT_EQ(m_Output.m_Events[0].m_KickState, c.m_State);
			EXPECT_EQ(m_Output.m_Events[0].m_KickCount, c.m_Count);
			EXPECT_EQ(m_Output.m_Events[1].m_KickState, 2u);
			(void)idle;
		}
	}

	// Elements are flagged according to how a program uses them. The constant mask of the
	// transform selects which elements it needs: bit 1 the positions, bit 2 the orientations. A
	// mask known only at run time must be assumed to need both.
	TEST_F(Payloads, ReceivedPayloadUses)
	{
		struct SCase { const char *m_Name; bool m_Constant; u32 m_Mask; u32 m_Positions; u32 m_Orientations; };
		const SCase	cases[] = {
			{ "computed mask", false, 0, 0x12, 0x12 },
			{ "positions", true, 1, 0x12, 0 },
			{ "orientations", true, 2, 0, 0x12 },
			{ "both", true, 3, 0x12, 0x12 },
			{ "neither", true, 0, 0, 0 },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			Reset();
			m_Output.Clear();
			SPayloadElementList	&received = m_Output.m_ReceivedPayload.m_Payload;
			received.Append(CStringId("a"), DataType_Float, 0);
			received.Append(CStringId("positions"), DataType_Float3, 1);
			received.Append(CStringId("orientations"), DataType_Orientation, 2);
			received.Append(CStringId("d"), DataType_Float, 0);
			const u32	in = AddExternal("in", BaseType_Int, MetaType_Stream);
			CallNamed("extractPayloadElementF1", SR(1, BaseType_Float), { ConstI(3), ConstI(0) });
			// Index 4 lies one past the four elements; the pass has to ignore it and still
			// succeed.
			CallNamed("extractPayloadElementF1", SR(2, BaseType_Float), { ConstI(4), ConstI(0) });
			Load(SR(3, BaseType_Int), in);
			CallNamed("xform_l2w_f_masked", SR(4, BaseType_Float3), { SR(1, BaseType_Float), c.m_Constant ? ConstI(s32(c.m_Mask)) : SR(3, BaseType_Int), ConstI(0) });
			const PCompilerIR	ir = Program(0, SStage::Slot_Spawn);
			EXPECT_TRUE(MarkReceivedPayloadUses(m_Output, *ir));
			EXPECT_EQ(received.m_Elements[0].m_Flags, 0u);
			EXPECT_EQ(received.m_Elements[1].m_Flags, c.m_Positions);
			EXPECT_EQ(received.m_Elements[2].m_Flags, c.m_Orientations);
			// Element 3 is the one extracted directly, so it ends with 2 whatever the mask is,
			// while element 0 is not used and stays 0.
			EXPECT_EQ(received.m_Elements[3].m_Flags, 2u);
		}
	}

	// Two passes that replace placeholder constants in call operands: the interface call receives
	// a mask of the outputs read from it, and the closest calls receive the range of indexes used
	// with their query.
	TEST_F(Payloads, InterfaceMasksAndClosestBounds)
	{
		const u32	layer = AddExternal("layer", BaseType_Class, MetaType_Instance);
		const u32	in = AddExternal("in", BaseType_Int, MetaType_Stream);
		// Both interface calls carry the same tag, so the pass has to tell them apart by the
		// register that the output calls read.
		const CRegID	used = CallNamed("interface", SR(1, BaseType_Float), { ConstF(1.0f), ConstI(-1) }, kInvalidIndex, 0x20000000u + 1);
		const CRegID	unused = CallNamed("interface", SR(2, BaseType_Float), { ConstF(1.0f), ConstI(-1) }, kInvalidIndex, 0x20000000u + 1);
		CallNamed("output", SR(3, BaseType_Float), { used }, kInvalidIndex, 0x10000000u + 1);
		CallNamed("output", SR(4, BaseType_Float), { used }, kInvalidIndex, 0x10000003u + 1);
		CallNamed("output", SR(5, BaseType_Float), { used }, kInvalidIndex, 0x10000040u + 1);	// past 32 outputs
		(void)unused;
		Load(SR(6, BaseType_Int), in);
		// The closest calls and the closest2 call share this query tag, so the expected
		// differences between them come from the function called and from whether the index is
		// constant.
		const u32	query = 0x50000000u + 1;
		const s32	indexes[] = { 2, 5, 3 };
		for (u32 i = 0; i < 3; ++i)
			CallNamed("closest", SR(10 + i, BaseType_Float), { ConstF(0.0f), ConstF(1.0f), ConstI(indexes[i]), ConstI(0), ConstI(0), ConstF(0.0f), ConstF(0.0f) }, layer, query);
		CallNamed("closest2", SR(20, BaseType_Float), { ConstF(0.0f), ConstF(1.0f), ConstI(9), ConstI(0), ConstI(0), ConstF(0.0f), ConstF(0.0f) }, layer, query);
		CallNamed("closest", SR(21, BaseType_Float), { ConstF(0.0f), ConstF(1.0f), SR(6, BaseType_Int), ConstI(0), ConstI(0), ConstF(0.0f), ConstF(0.0f) }, layer, query);
		const PCompilerIR	ir = Program(0, SStage::Slot_Spawn);
		ASSERT_TRUE(MaskSimulationInterfaceOutputs(m_Table));
		ASSERT_TRUE(BoundClosestQueries(m_Table));

		const CFunction	&fn = *ir->Function();
		// A register that is not a constant maps to -1000, which matches none of the expected
		// values and so fails the comparison.
		auto	lane = [&ir](CRegID r) { return r.IsConstant() ? s32(ir->Constants()[r.Index()].m_Lanes[0]) : -1000; };
		// Outputs 0 and 3 are read, giving (1 << 0) | (1 << 3) = 9. The third read is of output
		// 64, which has no bit in a 32-bit mask. The second interface call has no readers and gets
		// 0.
		EXPECT_EQ(lane(fn.At(0).Operand(1)), 9);
		EXPECT_EQ(lane(fn.At(1).Operand(1)), 0);
		// Positions 6 to 8 are the closest calls with indexes 2, 5 and 3, and each of them gets
		// the shared range 2 to 5. The index 9 of closest2 does not widen it.
		for (u32 p = 6; p < 9; ++p)
		{
			EXPECT_EQ(lane(fn.At(p).Operand(3)), 2) << p;
			EXPECT_EQ(lane(fn.At(p).Operand(4)), 5) << p;
		}
		// closest2 and the closest call with a loaded index keep their zeros in both bound
		// operands.
		for (u32 p = 9; p < 11; ++p)
		{
			EXPECT_EQ(lane(fn.At(p).Operand(3)), 0) << p;
			EXPECT_EQ(lane(fn.At(p).Operand(4)), 0) << p;
		}
	}

	// Element types of a spatial layer are inferred from the values appended to it, and payload
	// extraction in an evolve program is then reported.
	TEST_F(Payloads, SpatialTypesAndEvolveExtraction)
	{
		SFrontendSpatialLayer	layer;
		ASSERT_NE(m_Output.m_SpatialLayers.PushBack(std::move(layer)), kInvalidIndex);
		for (u32 i = 0; i < 3; ++i)
			ASSERT_NE(m_Output.m_SpatialLayers[0].m_Payload.m_Elements.PushBack(SSpatialPayloadElement()), kInvalidIndex);
		// A type set beforehand must survive even though the value appended to this element is a
		// float.
		m_Output.m_SpatialLayers[0].m_Payload.m_Elements[1].m_Type = DataType_Int;
		const u32	append = 0x60000000u + 1;
		CallNamed("spatialAppend", CRegID(), { ConstF(0.0f), ConstF(1.0f) }, kInvalidIndex, append + (0u << 16));
		CallNamed("spatialAppend", CRegID(), { ConstF(0.0f), ConstF(1.0f) }, kInvalidIndex, append + (1u << 16));
		// An unsigned value gives element 2 no type, so it is still Auto after the pass.
		CallNamed("spatialAppend", CRegID(), { ConstF(0.0f), ConstI(0, BaseType_UInt) }, kInvalidIndex, append + (2u << 16));
		CallNamed("extractPayloadElementF1", SR(1, BaseType_Float), { ConstI(0), ConstI(0) });
		const PCompilerIR	ir = Program(0, SStage::Slot_EvolveVarying);
		ASSERT_TRUE(TypeSpatialPayloads(m_Table, m_Output, &m_ScopeMessages));
		EXPECT_EQ(m_Output.m_SpatialLayers[0].m_Payload.m_Elements[0].m_Type, DataType_Float);
		EXPECT_EQ(m_Output.m_SpatialLayers[0].m_Payload.m_Elements[1].m_Type, DataType_Int);
		EXPECT_EQ(m_Output.m_SpatialLayers[0].m_Payload.m_Elements[2].m_Type, DataType_Auto);
		CheckEvolvePayloadExtraction(m_Scope, *ir);
		// The comparison is ordered, so the typing pass has to report before the extraction check
		// runs.
		EXPECT_EQ(Codes(m_ScopeMessages), std::vector<u32>({ 1372, 1304 }));

		// An IR without a function in the table makes the pass fail.
		m_Table[0].m_IRs[SStage::Slot_Spawn] = CCompilerIR::Create();
		EXPECT_FALSE(TypeSpatialPayloads(m_Table, m_Output, &m_ScopeMessages));
	}
}

namespace
{
	using namespace QwStorageTest;
	using namespace Flarewisp::Nodegraph;

	// Adds tagged element builds and appends, the pairs from which the typing pass learns what
	// each event element holds.
	class EventTyping : public Payloads
	{
	protected:
		// Category goes into the top four bits, the element above bit 16 and the event below it,
		// plus one so that 0 stays free for untagged calls. Event 0, element 2 in category 9 is
		// 0x90020001. The element has to fit in 12 bits or it would run into the category.
		static u32	TagOf(u32 category, u32 event, u32 element) { return ((category << 28) | (element << 16) | event) + 1; }
		// One element value built from a and b, appended into (event, element).
		void	Append(u32 event, u32 element, CRegID a, CRegID b, u32 index)
		{
			// The built value takes the type of a. The helper uses registers index and index + 1,
			// so successive calls in one program must step the index by 2.
			const CRegID	built = SR(index, a.TypeID());
			CallNamed("buildElement", built, { ConstI(0), a, b }, kInvalidIndex, TagOf(10, event, element));
			CallNamed("appendPayload", SR(index + 1, BaseType_Float), { ConstF(0.0f), ConstI(s32(element)), built }, kInvalidIndex, TagOf(9, event, element));
		}
	};

	// Spawn and evolve append to the same event, and the pass merges what both say: types, value
	// ranges and conflicts. Elements that nothing fills are removed, which shifts the later ones
	// and forces their appends to be renumbered.
	TEST_F(EventTyping, TypesRangesAndCompaction)
	{
		Event("evt", "a", DataType_Auto);
		m_Output.m_Events[0].m_Payload.Append(CStringId("unfilled"), DataType_Auto, 0);
		m_Output.m_Events[0].m_Payload.Append(CStringId("c"), DataType_Auto, 0);
		m_Output.m_Events[0].m_Payload.Append(CStringId("mixed"), DataType_Auto, 0);
		Append(0, 0, ConstF(0.0f), ConstF(1.0f), 1);
		Append(0, 2, ConstI(4), ConstI(5), 3);
		Append(0, 3, ConstF4(1, 2, 3, 0, BaseType_Float3), ConstF4(1, 2, 3, 0, BaseType_Float3), 5);
		Program(0, SStage::Slot_Spawn);
		Append(0, 0, ConstF(2.0f), ConstF(3.0f), 1);
		// Evolve gives int3 where spawn gave float3. The first type wins and the disagreement is
		// reported with both names.
		Append(0, 3, ConstF4(1, 2, 3, 0, BaseType_Int3), ConstF4(1, 2, 3, 0, BaseType_Int3), 3);
		const PCompilerIR	evolve = Program(0, SStage::Slot_EvolveFull);

		// The scope is reopened so that it is bound to this test's output before the pass runs.
		m_Scope.End();
		m_Scope.Begin(&m_ScopeMessages, &m_Args, &m_Output, nullptr);
		ASSERT_TRUE(TypeEventPayloads(m_Table, m_Scope, m_Output));
		const SPayloadElementList	&payload = m_Output.m_Events[0].m_Payload;
		// Four elements were declared and "unfilled" has no append, so three remain and "c" moves
		// from index 2 to 1.
		ASSERT_EQ(payload.Count(), 3u);
		EXPECT_EQ(payload.m_Elements[0].m_Type, DataType_Float);
		EXPECT_EQ(payload.m_Elements[1].m_NameId, CStringId("c"));
		EXPECT_EQ(payload.m_Elements[1].m_Type, DataType_Int);
		EXPECT_EQ(payload.m_Elements[2].m_Type, DataType_Float3);
		// The range is the union over both programs: 0 to 1 at spawn and 2 to 3 at evolve give 0
		// to 3.
		const SValueRange	&range = m_Output.m_Ranges[payload.m_Elements[0].m_RangeIndex];
		EXPECT_EQ(range.MinFloat(0), 0.0f);
		EXPECT_EQ(range.MaxFloat(0), 3.0f);
		ASSERT_EQ(m_ScopeMessages.Count(), 1u);
		EXPECT_EQ(m_ScopeMessages[0].m_Code, 316u);
		EXPECT_NE(std::string(m_ScopeMessages[0].m_Text.Data()).find("(float3 / int3)"), std::string::npos) << m_ScopeMessages[0].m_Text.Data();

		// The later elements' appends name their new indexes.
		const CFunction	&fn = *m_Table[0].m_IRs[SStage::Slot_Spawn]->Function();
		const CCompilerIR	&spawn = *m_Table[0].m_IRs[SStage::Slot_Spawn];
		// The spawn appends were written for elements 0, 2 and 3, which become 0, 1 and 2 after
		// the removal.
		const u32	expected[] = { 0, 1, 2 };
		u32			seen = 0;
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			const SOp_Generic	&op = fn.At(p);
			const u32	t = op.m_Location.m_Trailing[LocationWord_Tag];
			// Untagged calls are skipped before one is subtracted, as 0 - 1 would wrap. Category
			// 10 marks the builds, so only the appends are checked.
			if (t == 0 || ((t - 1) >> 28) != 9)
				continue;
			ASSERT_LT(seen, 3u);
			// The element index sits in two places, the tag and the constant operand, and both
			// have to be renumbered together.
			EXPECT_EQ(((t - 1) >> 16) & 0xFFFu, expected[seen]);
			EXPECT_EQ(s32(spawn.Constants()[op.Operand(1).Index()].m_Lanes[0]), s32(expected[seen]));
			++seen;
		}
		// Without this count the loop would pass even if it found no append at all.
		EXPECT_EQ(seen, 3u);
		(void)evolve;
	}

	// An event-stream sampler's build (a call on the sampler, of the builder
	// and the element's index in the stream) copies the element from the
	// stream: the element keeps the type the stream declares, its index is
	// no value to type it by.
	TEST_F(EventTyping, AStreamElementKeepsTheStreamsType)
	{
		Event("evt", "pos", DataType_Float3);
		const u32		sampler = AddExternal("__sampler_0", BaseType_Class, MetaType_Instance);
		// The register is an int although the element is declared float3, so a pass that typed the
		// element from its build would get it wrong.
		const CRegID	built = SR(1, BaseType_Int);
		// Passing the sampler's external makes this a call on the sampler. The 2 is the element's
		// index in the stream, not its value.
		CallNamed("buildPayloadElement", built, { ConstI(0), ConstI(2) }, sampler, TagOf(10, 0, 0));
		CallNamed("appendPayload", SR(2, BaseType_Int), { ConstI(0), ConstI(0), built }, kInvalidIndex, TagOf(9, 0, 0));
		Program(0, SStage::Slot_Spawn);

		m_Scope.End();
		m_Scope.Begin(&m_ScopeMessages, &m_Args, &m_Output, nullptr);
		ASSERT_TRUE(TypeEventPayloads(m_Table, m_Scope, m_Output));
		ASSERT_EQ(m_Output.m_Events[0].m_Payload.Count(), 1u);
		EXPECT_EQ(m_Output.m_Events[0].m_Payload.m_Elements[0].m_Type, DataType_Float3);
		// The message text is read only when there is one, since the list is expected to be empty.
		EXPECT_EQ(m_ScopeMessages.Count(), 0u) << (m_ScopeMessages.Count() != 0 ? m_ScopeMessages[0].m_Text.Data() : "");
	}
}
