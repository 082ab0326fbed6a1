// The event built-ins' hooks on hand-built programs: dead triggers and
// generators with everything that uses their handles, the derivative payload
// form, call chains of any length and payload ranges.
#include "scripts_ir_fixture.h"

#include "ps_scripts_events.h"
#include "ps_nodegraph_frontend_output.h"

#include "cp_ir_optimizer_stats.h"

#include <cmath>
#include <string>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	// Builds small IR programs by hand and checks what the event hooks make of them. The helpers
	// register external functions, some with a hook in the second callback slot, and emit the
	// calls that pass a handle from one to the next. Most tests then run Expand and look at its
	// count, the calls still live and the value stored; the others call RemoveCallChain or
	// RangePayloadElement directly. After Reset a test makes its externals, functions and
	// registers anew.
	class EventHooks : public CScriptsIRFixture
	{
	protected:
		const SArg	kCtx = { BaseType_Void, "pCtxS", 4 };

		u32		Trigger()
		{
			return Function("trigger", BaseType_Int3, { { BaseType_Bool, "bool", 4 }, { BaseType_Float, "float", 4 }, kCtx }, 0x2c,
							{ nullptr, reinterpret_cast<void*>(&ExpandTrigger) });
		}
		u32		Generate()
		{
			return Function("generate", BaseType_Int3, { { BaseType_Int2, "int2", 4 }, { BaseType_Float, "float", 4 }, { BaseType_Float, "float", 4 },
														 { BaseType_Float, "float", 4 }, { BaseType_Float, "float", 4 }, kCtx }, 0x2c,
							{ nullptr, reinterpret_cast<void*>(&ExpandGenerate) });
		}
		u32		Build()
		{
			// Registered without callbacks. The derivative form below has two more float3
			// parameters, so the element index is operand 3 here and operand 5 there.
			return Function("buildPayloadElement", BaseType_Int, { { BaseType_Int3, "int3", 4 }, { BaseType_Float3, "float3", 4 }, { BaseType_Float3, "float3", 4 },
																   { BaseType_Int, "int", 0 }, kCtx }, 0x2c);
		}
		u32		BuildD()
		{
			const SArg	v = { BaseType_Float3, "float3", 4 };
			return Function("buildPayloadElementD", BaseType_Int, { { BaseType_Int3, "int3", 4 }, v, v, v, v, { BaseType_Int, "int", 0 }, kCtx }, 0x2c,
							{ nullptr, reinterpret_cast<void*>(&ExpandPayloadElementD) });
		}
		u32		Kick() { return Function("kick", BaseType_Void, { { BaseType_Int, "int", 4 }, { BaseType_Void, "RandCtx", 4 }, kCtx }, 0x10); }
		CRegID	Ctx() { return Load(External("ParticleContextS", BaseType_Int)); }
		CRegID	Swizzle(CRegID source, s32 type, std::initializer_list<u8> lanes)
		{
			const CRegID	r = Reg(type);
			SOp_Generic	&op = Op(Opcode_VectorSwizzler, r, { source });
			// The lane count and the lane list are set together from the same initializer, so they
			// agree.
			op.m_LaneCount = u8(lanes.size());
			u32	i = 0;
			for (u8 l : lanes)
				op.m_Lanes[i++] = l;
			return r;
		}
	};
}

TEST_F(EventHooks, AFalseTriggerTakesItsEventCodeAlong)
{
	const u32	age = External("age", BaseType_Float), pos = External("pos", BaseType_Float3), kept = External("kept", BaseType_Float3);
	const u32	trigger = Trigger(), build = Build(), kick = Kick();
	const CRegID	ctx = Ctx();
	const CRegID	p = Load(pos);
	const u32		no = 0;	// one lane of mask
	const CRegID	handle = Call(trigger, { m_IR->FindOrAddConstant(BaseType_Bool, &no, 1), Load(age), ctx });
	// The payload takes the handle and kick takes the payload, so kick depends on the trigger only
	// through a second call.
	const CRegID	payload = Call(build, { handle, p, p, I(0), ctx });
	Call(kick, { payload, ctx, ctx });
	Store(kept, p);
	// Expand counts the one trigger it resolved, not the three calls that went with it.
	EXPECT_EQ(Expand(), 1u);
	EXPECT_EQ(Live(Opcode_FunctionCall), 0u);
	EXPECT_EQ(Stored(kept), p) << "other code stays";

	// A condition that may hold keeps everything.
	Reset();
	const u32	cond = External("cond", BaseType_Bool), age2 = External("age", BaseType_Float);
	const CRegID	ctx2 = Ctx();
	// The condition is loaded from an external, so its value is not known here and the hook has to
	// leave the trigger alone.
	const CRegID	h2 = Call(Trigger(), { Load(cond), Load(age2), ctx2 });
	Call(Kick(), { Call(Build(), { h2, F3(1, 2, 3), F3(1, 2, 3), I(0), ctx2 }), ctx2, ctx2 });
	EXPECT_EQ(Expand(), 0u);
	EXPECT_EQ(Live(Opcode_FunctionCall), 3u);
}

TEST_F(EventHooks, ZeroDerivativeTermsGiveThePlainPayloadForm)
{
	struct SCase { float m_Term; s32 m_Element; bool m_Rewrites; s32 m_NewElement; };
	// In the first row the low byte of the element goes from 3 to 1 while the high byte stays 2;
	// the second row's element comes through as it is. The last row has one term that is not zero,
	// which is enough to keep the derivative form.
	const SCase	cases[] = { { 0.0f, 0x0203, true, 0x0201 }, { 0.0f, 0x0502, true, 0x0502 }, { 1.0f, 0x0203, false, 0x0203 } };
	for (const SCase &c : cases)
	{
		Reset();
		const u32	in = External("in", BaseType_Float3), out = External("out", BaseType_Int);
		const CRegID	ctx = Ctx();
		const CRegID	v = Load(in);
		// Only the first derivative term varies, the second is zero in each case.
		const CRegID	result = Call(BuildD(), { Load(External("h", BaseType_Int3)), v, v, F(c.m_Term, BaseType_Float3), F(0.0f, BaseType_Float3), I(c.m_Element), ctx });
		Store(out, result);
		EXPECT_EQ(Expand(), c.m_Rewrites ? 1u : 0u) << c.m_Element;
		// The call is looked up by the register it writes, so a rewrite must keep the result
		// register that the store reads.
		const SOp_Generic	&call = m_Fn->At(Writer(result));
		EXPECT_EQ(call.m_NameWord, CStringId(c.m_Rewrites ? "buildPayloadElement" : "buildPayloadElementD").Id());
		// Dropping the two terms takes seven operands to five and moves the element from operand 5
		// to operand 3.
		ASSERT_EQ(call.OperandCount(), c.m_Rewrites ? 5u : 7u);
		EXPECT_EQ(s32(Lanes(call.Operand(c.m_Rewrites ? 3 : 5))[0]), c.m_NewElement);
		if (c.m_Rewrites)
		{
			// The rewritten call refers to another function record, whose parameters must match
			// the shorter operand list and which carries no hook in the second slot.
			const SCompilerIRExternalFunction	&record = m_IR->ExternalFunctions()[call.m_SubOp];
			ASSERT_EQ(record.m_Arguments.Count(), 5u);
			EXPECT_EQ(record.m_Arguments[3].m_TypeName, CStringId("int"));
			EXPECT_EQ(record.m_Callbacks[1], nullptr);
			EXPECT_EQ(call.Operand(4), ctx);
		}
	}
}

TEST_F(EventHooks, GeneratorsThatProduceNothing)
{
	struct SCase
	{
		const char	*m_Name;
		float		m_Count, m_Period;
		u32			m_Readers;		// swizzles reading the handle
		// Kept apart from m_CallStays because the two need not agree: with a single swizzle reader
		// the call is expected to be gone while Expand still returns 0.
		bool		m_Changed;
		bool		m_CallStays;
	};
	const SCase	cases[] =
	{
		{ "count 0", 0.0f, 1.0f, 1, true, false },
		{ "period +inf", 3.0f, INFINITY, 2, true, false },
		{ "one swizzle reader", 3.0f, 1.0f, 1, false, false },
		{ "two readers", 3.0f, 1.0f, 2, false, true },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		Reset();
		const u32	seed = External("seed", BaseType_Int2), out = External("out", BaseType_Int2), other = External("other", BaseType_Int2);
		const u32	kick = Kick();
		const CRegID	ctx = Ctx();
		const CRegID	first = Load(seed);
		const CRegID	handle = Call(Generate(), { first, F(c.m_Count), F(c.m_Period), F(0.0f), F(1.0f), ctx });
		// This swizzle is what a removed generator must replace: out then stores the seed that was
		// passed in, which has the same int2 type.
		Store(out, Swizzle(handle, BaseType_Int2, { 1, 2 }));
		if (c.m_Readers == 2)
		{
			Store(other, Swizzle(handle, BaseType_Int2, { 2, 3 }));
			// This kick does not read the handle. It adds another live call, which is why the
			// check below counts calls by name.
			Call(kick, { I(0), ctx, ctx });
		}
		EXPECT_EQ(Expand(), c.m_Changed ? 1u : 0u);
		EXPECT_EQ(LiveCalls("generate"), c.m_CallStays ? 1u : 0u);
		// Both sides are booleans: out holds the incoming seed exactly when the call is gone, and
		// something else when it stays.
		EXPECT_EQ(Stored(out) == first, !c.m_CallStays);
	}
}

TEST_F(EventHooks, CallChainsOfAnyLength)
{
	// Each call reads the previous one's result.
	const u32	link = Function("link", BaseType_Int3, { { BaseType_Int3, "int3", 4 }, kCtx }, 0x2c);
	const u32	keep = External("keep", BaseType_Float3);
	const CRegID	ctx = Ctx();
	const CRegID	v = F3(1, 2, 3);
	CRegID	handle = Load(External("h", BaseType_Int3));
	// Taken before the loop, so it is the position of the first link and the place where the
	// removal starts.
	const u32	first = m_Fn->Count();
	// A removal that recursed once per link would nest 10000 deep on this chain.
	for (u32 i = 0; i < 10000; ++i)
		handle = Call(link, { handle, ctx });
	// The stored value does not come from the chain, so this store must be the one thing that
	// survives.
	Store(keep, v);
	// RemoveCallChain works through m_Editor, so the editor has to be opened on the program first.
	ASSERT_TRUE(Begin());
	ASSERT_TRUE(RemoveCallChain(m_Editor, first));
	EXPECT_EQ(Live(Opcode_FunctionCall), 0u);
	EXPECT_EQ(Live(Opcode_StoreToExternal), 1u);
}

// The extract functions' range hook reads the payload the layer receives, in
// the front end's output the optimiser options carry.
TEST_F(EventHooks, PayloadRangesComeFromTheLayout)
{
	Nodegraph::CFrontendOutput	output;
	const SValueRange	ranges[2] = { SValueRange::Floats(0.0f, 5.0f), SValueRange::Floats(-1.0f, 1.0f) };
	const u32			slots[2] = { output.InternRange(ranges[0]), output.InternRange(ranges[1]) };
	ASSERT_TRUE(slots[0] != kInvalidIndex && slots[1] != kInvalidIndex);
	Nodegraph::SPayloadElementList	&received = output.m_ReceivedPayload.m_Payload;
	// The slots are crossed on purpose: element 0 has the second range, element 1 has none and
	// element 2 has the first. Using the element index as the range slot would give wrong answers
	// here.
	const u32	indices[3] = { slots[1], kInvalidIndex, slots[0] };
	for (u32 i = 0; i < 3; ++i)
	{
		const u32	e = received.Append(CStringId(("e" + std::to_string(i)).c_str()), Nodegraph::DataType_Float, 0);
		ASSERT_NE(e, kInvalidIndex);
		received.m_Elements[e].m_RangeIndex = indices[i];
	}
	const u32	extract = Function("extractPayloadElementF1", BaseType_Float, { { BaseType_Int, "int", 0 }, kCtx }, 0x2c);
	const CRegID	ctx = Ctx();
	const CRegID	index = Load(External("index", BaseType_Int));
	const CRegID	calls[5] = { Call(extract, { I(0), ctx }), Call(extract, { I(1), ctx }), Call(extract, { I(2), ctx }), Call(extract, { I(3), ctx }),
								 Call(extract, { index, ctx }) };
	// Index 3 is past the three elements and the last call's index is known only at run time, so
	// neither has a range.
	const s32	expected[5] = { 1, -1, 0, -1, -1 };		// the range, or none
	SIROptimizerOptions	options;
	options.m_Output = &output;
	for (u32 i = 0; i < 5; ++i)
	{
		SValueRange	r;
		EXPECT_EQ(RangePayloadElement(m_IR.Get(), nullptr, &options, &m_Fn->At(Writer(calls[i])), &r), expected[i] >= 0) << i;
		// r is compared only where a range is expected; after a false answer its content is not
		// looked at.
		if (expected[i] >= 0)
		{
			EXPECT_EQ(r, ranges[expected[i]]) << i;
		}
	}
	// A compile outside the graph front end has no layout: no range.
	SValueRange	r;
	options.m_Output = nullptr;
	EXPECT_FALSE(RangePayloadElement(m_IR.Get(), nullptr, &options, &m_Fn->At(Writer(calls[0])), &r));
}
