// Meta-data of IR values: the transfer rules, the payload accessors and
// write-back, and the propagation through storage from spawn to evolve.
#include "ir_split_fixture.h"

#include "ps_nodegraph_frontend_metadata.h"
#include "ps_nodegraph_frontend_output.h"

namespace
{
	using namespace QwSplitTest;
	using namespace Flarewisp::Nodegraph;

	// A meta-data word joins a space and a mode by OR: world position is 0x80000001 | 0x40000070 =
	// 0xC0000071. Local space still has its top bit set, so it stays distinct from 0, the word of
	// a value that carries nothing.
	constexpr u32	kLocal = 0x80000000u;
	constexpr u32	kWorld = 0x80000001u;
	constexpr u32	kPosition = 0x40000070u;
	constexpr u32	kDirection = 0x40000060u;

	// Runs the transfer walk over a hand-built function and exposes the resulting word and state
	// of every instruction, indexed by its position in the function. Tests append instructions
	// first and walk afterwards, because the arrays are sized from the instruction count at that
	// moment.
	class MetaData : public CSplitFixture
	{
	protected:
		SMetaFunctionContext	m_Context;
		SMetaExternals			m_Externals;
		CFrontendOutput			m_Output;

		// Sets the instruction's own word, which the walk may keep, combine or override depending
		// on the opcode. Returns the instruction so the call can wrap the builder that appended
		// it.
		SOp_Generic	&Word(SOp_Generic &op, u32 word) { op.m_Location.m_Trailing[LocationWord_MetaData] = word; return op; }

		// Binds the editor and runs the walk over the fixture's function.
		void	Walk(const CFrontendOutput *output = nullptr)
		{
			// The helper has to return void, since the ASSERT macros expand to a bare return.
			ASSERT_TRUE(Begin());
			m_Context.m_Editor = &m_Editor;
			m_Context.m_Words.Clear();
			m_Context.m_States.Clear();
			ASSERT_TRUE(m_Context.m_Words.Resize(m_Fn->Count()));
			ASSERT_TRUE(m_Context.m_States.Resize(m_Fn->Count()));
			// Every walk starts from zeroed words and states, so a test may walk the same function
			// twice without the first result showing through.
			for (u32 p = 0; p < m_Fn->Count(); ++p)
				m_Context.m_Words[p] = m_Context.m_States[p] = 0;
			const u32	n = m_IR->Externals().Count();
			ASSERT_TRUE(m_Externals.m_Words.Resize(n));
			ASSERT_TRUE(m_Externals.m_States.Resize(n));
			for (u32 e = 0; e < n; ++e)
			{
				m_Externals.m_Words[e] = m_IR->Externals()[e].m_LocationWord;
				// A storage record that already has a word counts as fixed, so a test that wants a
				// fixed load sets m_LocationWord before calling Walk. Records with word 0 start
				// without state.
				m_Externals.m_States[e] = m_Externals.m_Words[e] != 0 ? u32(MetaState_Fixed) : 0u;
			}
			MetaTransferWalk(output, m_Context, m_Externals);
		}
		// Empties the function but leaves the externals of the IR alone, so an external index
		// taken before a loop stays valid in each round and register numbers can start again at 0.
		void	Restart()
		{
			m_Fn->Clear();
			m_Fn->SetSignature(CStringId("main"), 0);
		}
	};

	// Each row builds two loads that carry the operand words, then the instruction under test at
	// position 2, and compares the word the walk gives it.
	TEST_F(MetaData, RulesCombineSpaceAndMode)
	{
		struct SCase
		{
			const char	*m_What;
			u32			m_Opcode, m_SubOp;
			u32			m_A, m_B;			// the operands' words
			u32			m_Own;				// the instruction's own word
			u32			m_Expect;
		};
		// Space and mode are judged separately. Selecting between local position and world
		// position drops the differing space and keeps the shared mode, giving 0x40000070;
		// multiplying two world positions does the reverse and leaves just the space. A comparison
		// or conversion gives 0 even when the instruction has its own word.
		const SCase	cases[] =
		{
			{ "world position + world direction",	Opcode_MathOp, SOp_MathOp::Add, kWorld | kPosition, kWorld | kDirection, 0, kWorld | kPosition },
			{ "local + world",						Opcode_MathOp, SOp_MathOp::Add, kLocal, kWorld, 0, kWorld },
			{ "position - position",				Opcode_MathOp, SOp_MathOp::Sub, kWorld | kPosition, kWorld | kPosition, 0, kWorld | kPosition },
			{ "modes without sum keep the own",		Opcode_MathOp, SOp_MathOp::Add, 0x40000010u, 0x40000020u, kDirection, kDirection },
			{ "position x plain scalar",			Opcode_MathOp, SOp_MathOp::Mul, kWorld | kPosition, 0, 0, kWorld | kPosition },
			{ "position x position",				Opcode_MathOp, SOp_MathOp::Mul, kWorld | kPosition, kWorld | kPosition, 0, kWorld },
			{ "mixed spaces divide to nothing",		Opcode_MathOp, SOp_MathOp::Div, kLocal, kWorld, 0, 0 },
			{ "comparison clears",					Opcode_MathOp, SOp_MathOp::CmpLt, kWorld | kPosition, kWorld, kWorld, 0 },
			{ "select of two spaces",				Opcode_Select, 0, kLocal | kPosition, kWorld | kPosition, 0, kPosition },
			{ "lerp of two spaces keeps its own",	Opcode_MathFunc3, SOp_MathFunc3::Lerp, kLocal, kWorld, kDirection, kDirection },
			{ "lerp of one space",					Opcode_MathFunc3, SOp_MathFunc3::Lerp, kWorld | kPosition, 0, 0, kWorld | kPosition },
			{ "clamp follows its value",			Opcode_MathFunc3, SOp_MathFunc3::Clamp, kWorld | kDirection, kLocal, 0, kWorld | kDirection },
			{ "conversion clears",					Opcode_TypeConverter, 0, kWorld | kPosition, 0, kWorld, 0 },
			{ "reinterpret follows",				Opcode_Reinterpret, 0, kWorld | kPosition, 0, 0, kWorld | kPosition },
		};
		// The external gets no word here, so the operands carry what is set on their loads.
		const u32	x = AddExternal("x", BaseType_Float3, MetaType_Normal);
		for (const SCase &c : cases)
		{
			Restart();
			Word(Load(VR(0, BaseType_Float3), x), c.m_A);
			Word(Load(VR(1, BaseType_Float3), x), c.m_B);
			// Conversions and reinterprets take one operand. The second load is emitted for them
			// as well, which keeps the tested instruction at position 2.
			const u32	n = c.m_Opcode == Opcode_TypeConverter || c.m_Opcode == Opcode_Reinterpret ? 1 : 2;
			SOp_Generic	&op = Append(c.m_Opcode, VR(2, BaseType_Float3), {}, c.m_SubOp);
			op.AppendOperand(VR(0, BaseType_Float3));
			if (n == 2)
				op.AppendOperand(VR(1, BaseType_Float3));
			// Select and the three-operand functions need a third operand; a constant brings no
			// word that could influence the result.
			if (c.m_Opcode == Opcode_Select || c.m_Opcode == Opcode_MathFunc3)
				op.AppendOperand(ConstF(0.5f));
			Word(op, c.m_Own);
			Walk();
			EXPECT_EQ(m_Context.m_Words[2], c.m_Expect) << c.m_What;
		}
	}

	TEST_F(MetaData, SwizzlesLoadsAndFixedValues)
	{
		const u32	stored = AddExternal("stored", BaseType_Float3, MetaType_Stream);
		// Has to happen before the walk, which derives the fixed state from this record.
		m_IR->Externals()[stored].m_LocationWord = kWorld | kPosition;
		const u32	plain = AddExternal("plain", BaseType_Float3, MetaType_Stream);
		Load(VR(0, BaseType_Float3), stored);
		// Lanes count from 1 here, so { 1, 2, 3 } is the identity on a float3, while { 1, 2 }
		// loses z.
		const u8	xyz[3] = { 1, 2, 3 }, xy[2] = { 1, 2 };
		SOp_Generic	&keep = Append(Opcode_VectorSwizzler, VR(1, BaseType_Float3), { VR(0, BaseType_Float3) });
		keep.m_LaneCount = 3;
		std::copy(xyz, xyz + 3, keep.m_Lanes);
		SOp_Generic	&drop = Append(Opcode_VectorSwizzler, VR(2, BaseType_Float2), { VR(0, BaseType_Float3) });
		drop.m_LaneCount = 2;
		std::copy(xy, xy + 2, drop.m_Lanes);
		Word(Load(VR(3, BaseType_Float3), plain), kLocal);
		Walk();
		EXPECT_EQ(m_Context.m_Words[0], kWorld | kPosition);
		EXPECT_NE(m_Context.m_States[0] & MetaState_Fixed, 0u);		// from a fixed storage record
		// An identity swizzle passes on both the word and the fixed state; the two-lane one below
		// ends with word 0, as it no longer holds a whole vector.
		EXPECT_EQ(m_Context.m_Words[1], kWorld | kPosition);
		EXPECT_NE(m_Context.m_States[1] & MetaState_Fixed, 0u);
		EXPECT_EQ(m_Context.m_Words[2], 0u);
		EXPECT_EQ(m_Context.m_Words[3], kLocal);					// its own word, not fixed
		EXPECT_EQ(m_Context.m_States[3] & MetaState_Fixed, 0u);
	}

	TEST_F(MetaData, PayloadAccessorsReadTheReceivedElementFlags)
	{
		const u32	element = m_Output.m_ReceivedPayload.m_Payload.Append(CStringId("position"), DataType_Float3, 0);
		ASSERT_EQ(element, 0u);
		// The accessor's first operand is the element index, and the flags of that element decide
		// the word: translation plus rotation gives a world-space value with mode 0x40000030,
		// already fixed.
		m_Output.m_ReceivedPayload.m_Payload.m_Elements[0].m_Flags = PayloadTransform_Translation | PayloadTransform_Rotation;
		const u32	f = AddFunction("extractPayloadElementF3", BaseType_Float3, 0);
		Call("extractPayloadElementF3", f, VR(0, BaseType_Float3), { ConstI(0), ConstI(5) });
		Call("extractPayloadElementF3", f, VR(1, BaseType_Float3), { ConstI(1), ConstI(5) });	// no such element
		Walk(&m_Output);
		EXPECT_EQ(m_Context.m_Words[0], kWorld | 0x40000030u);
		EXPECT_NE(m_Context.m_States[0] & MetaState_Fixed, 0u);
		EXPECT_EQ(m_Context.m_Words[1], 0u);
		// Without an output there is no received payload to look up, so the same call that gave a
		// word above now yields 0.
		Walk(nullptr);
		EXPECT_EQ(m_Context.m_Words[0], 0u);
	}

	// Flags are written when three things hold together: the value is fixed, its space is world,
	// and its type is one of the coordinate types, shown here by float3 and quaternion. Each of
	// the last three rows breaks one of these.
	TEST_F(MetaData, OnlyFixedWorldCoordinatesWritePayloadFlags)
	{
		struct SCase { const char *m_What; s32 m_Type; bool m_Fixed; u32 m_Space; u32 m_Expect; };
		const SCase	cases[] =
		{
			{ "fixed world position",	BaseType_Float3, true, kWorld, PayloadTransform_Mask },
			{ "fixed world quaternion",	BaseType_Quaternion, true, kWorld, PayloadTransform_Mask },
			{ "fixed local position",	BaseType_Float3, true, kLocal, 0 },
			{ "fixed world scalar",		BaseType_Float, true, kWorld, 0 },
			{ "unfixed world position",	BaseType_Float3, false, kWorld, 0 },
		};
		for (const SCase &c : cases)
		{
			m_Output.Clear();
			ASSERT_NE(m_Output.m_Events.Emplace(), kInvalidIndex);
			ASSERT_NE(m_Output.m_SpatialLayers.Emplace(), kInvalidIndex);
			m_Output.m_Events[0].m_Payload.Append(CStringId("a"), DataType_Float3, 0);
			m_Output.m_Events[0].m_Payload.Append(CStringId("b"), DataType_Float3, 0);
			m_Output.m_SpatialLayers[0].m_Payload.Append(CStringId("a"), DataType_Float3);
			// A fresh IR per row keeps externals and functions from piling up. The function object
			// is shared between rows, so it is attached again and then emptied by Restart.
			m_IR = CCompilerIR::Create();
			m_IR->SetFunction(m_Fn);
			Restart();
			const u32	x = AddExternal("x", c.m_Type, MetaType_Stream);
			const u32	source = AddFunction("source", c.m_Type, 0);
			// The first word of a function describes its result, and a result described this way
			// is fixed.
			m_IR->ExternalFunctionsArray()[source].m_Words[0] = c.m_Space | kPosition;
			const u32	fAppend = AddFunction("appendPayload", BaseType_Int, 0);
			// Both branches give register 0 the same word and differ in state alone: the call
			// result is fixed, the load's own word is not.
			if (c.m_Fixed)
				Call("source", source, VR(0, c.m_Type), {});
			else
				Word(Load(VR(0, c.m_Type), x), c.m_Space | kPosition);
			// Event 0, element 1; spatial layer 0, element 0.
			Mark(Call("appendPayload", fAppend, VR(1, BaseType_Int), { ConstI(0), VR(0, c.m_Type), VR(0, c.m_Type) }), 0, 0, 0, ((0xAu << 28) | (1u << 16)) + 1);
			// Tags are stored plus one so that 0 can mean untagged. This one is 0x60000001, layer
			// 0 and element 0; the event append above is 0xA0010001, event 0 and element 1.
			Mark(Call("appendPayloadSL", fAppend, VR(2, BaseType_Int), { ConstI(0), VR(0, c.m_Type) }), 0, 0, 0, (0x60000000u | 0u) + 1);
			Walk(&m_Output);
			WriteBackPayloadMetaData(m_Output, m_Context);
			EXPECT_EQ(m_Output.m_Events[0].m_Payload.m_Elements[1].m_Flags, c.m_Expect) << c.m_What;
			// Nothing is appended to element 0, so it must stay clear even when its neighbour
			// receives flags.
			EXPECT_EQ(m_Output.m_Events[0].m_Payload.m_Elements[0].m_Flags, 0u) << c.m_What;
			// Spatial payload elements take the same flags in m_Spare.
			EXPECT_EQ(m_Output.m_SpatialLayers[0].m_Payload.m_Elements[0].m_Spare, c.m_Expect) << c.m_What;
		}
	}

	// A fixed world position is stored at spawn into "carried", loaded from there at evolve and
	// stored into "out". The word has to travel that whole way and end up in the external records
	// of both programs.
	TEST_F(MetaData, SpawnStoresReachEvolveLoadsAndBothRecords)
	{
		const u32	carried = AddExternal("carried", BaseType_Float3, MetaType_Stream);
		const u32	out = AddExternal("out", BaseType_Float3, MetaType_Stream);
		const u32	declared = AddExternal("declared", BaseType_Float3, MetaType_Stream);
		m_IR->Externals()[declared].m_LocationWord = kLocal | kDirection;
		const u32	source = AddFunction("source", BaseType_Float3, 0);
		m_IR->ExternalFunctionsArray()[source].m_Words[0] = kWorld | kPosition;
		const PCompilerIR	spawn = m_IR;
		Call("source", source, VR(0, BaseType_Float3), {});
		Store(carried, VR(0, BaseType_Float3));
		Word(Store(declared, VR(0, BaseType_Float3)), 0);		// a declared word stays
		// Building evolve from spawn's externals gives both programs the same external indexes,
		// which lets "carried" and "out" name the same storage in either one.
		const PCompilerIR	evolve = CCompilerIR::CreateFromExternals(spawn->Externals(), spawn->ExternalFunctions(), spawn->ConstantsView(), CFunction::Create());
		{
			CFunction	&fn = *evolve->Function();
			SOp_Generic	&load = fn.At(fn.AppendInstruction(Opcode_LoadExternal, SCompilerLocation()));
			load.m_Result = VR(0, BaseType_Float3);
			load.m_ExternalIndex = carried;
			SOp_Generic	&store = fn.At(fn.AppendInstruction(Opcode_StoreToExternal, SCompilerLocation()));
			store.m_ExternalIndex = out;
			store.AppendOperand(VR(0, BaseType_Float3));
		}
		ASSERT_TRUE(PropagateMetaData(m_Scope, spawn, evolve));
		for (const CCompilerIR *ir : { spawn.Get(), evolve.Get() })
		{
			EXPECT_EQ(ir->Externals()[carried].m_LocationWord, kWorld | kPosition);
			// Spawn does not store "out" itself; its record gets the word from the evolve program.
			EXPECT_EQ(ir->Externals()[out].m_LocationWord, kWorld | kPosition);
			EXPECT_EQ(ir->Externals()[declared].m_LocationWord, kLocal | kDirection);
		}

		// Different external counts: nothing changes.
		evolve->Externals()[carried].m_LocationWord = 0;
		// Spawn now has one external more than evolve, so indexes no longer pair up and the
		// propagation has to refuse.
		ASSERT_NE(spawn->Externals().AddExternal(), kInvalidIndex);
		EXPECT_FALSE(PropagateMetaData(m_Scope, spawn, evolve));
		// The cleared word staying 0 shows that the refusal came before any write-back to this
		// record.
		EXPECT_EQ(evolve->Externals()[carried].m_LocationWord, 0u);
		EXPECT_EQ(m_ScopeMessages.Count(), 0u);
		// No function.
		EXPECT_FALSE(PropagateMetaData(m_Scope, spawn, CCompilerIR::Create()));
		// The count of one also shows that the mismatch above was refused silently, whereas a
		// program without a function is reported.
		ASSERT_EQ(m_ScopeMessages.Count(), 1u);
		EXPECT_EQ(m_ScopeMessages[0].m_Code, 10u);
	}
}
