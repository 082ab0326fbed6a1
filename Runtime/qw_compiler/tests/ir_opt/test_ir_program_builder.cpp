// Programs written by hand with CCompilerIRProgramBuilder: instructions in
// order with the types and register classes the back ends expect, unused
// externals dropped at the end, failures that stick; and the external
// function records DeclareExternalFunction appends.
#include "cp_ir_program_builder.h"
#include "cp_ir_ops.h"

#include "qw_failing_alloc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// A module with four externals (two per-particle floats, one per-particle
	// int3, one unused uniform) and two functions: a per-particle float
	// function and a void one.
	struct SModule
	{
		// Initialised ahead of the constructor body, which needs a module to add the externals and
		// functions to.
		PCompilerIR		m_IR = CCompilerIR::Create();
		u32				m_Value = 0, m_Unused = 0, m_Out = 0, m_Vec = 0;
		u32				m_Scale = 0, m_Notify = 0;

		SModule()
		{
			m_Value = Add("value", BaseType_Float, MetaType_Stream);
			m_Unused = Add("unused", BaseType_Float, MetaType_Normal);
			m_Out = Add("out", BaseType_Float, MetaType_Stream);
			m_Vec = Add("vec", BaseType_Int3, MetaType_Stream);
			CCompilerIR::SExternalArg	arg;
			arg.m_Type = BaseType_Float;
			arg.m_TypeName = CStringId("float");
			arg.m_Flags = 4;
			// Bound to no external, so it is found by name with kInvalidIndex. Flag 0x20 goes with
			// a result class that follows the arguments: called on a per-particle value, it
			// answers a per-particle value.
			m_Scale = m_IR->DeclareExternalFunction(CStringId("scale"), kInvalidIndex, 0x20, BaseType_Float, &arg, 1, 0);
			// Bound to "unused". A program that never calls it loses both the function and that
			// external, while one call to it keeps both.
			m_Notify = m_IR->DeclareExternalFunction(CStringId("notify"), m_Unused, 0x10, BaseType_Void, &arg, 1, 0);
		}
		// Returns the index the external has until End() runs. Dropping unused externals renumbers
		// the rest, so an index kept from here may name something else afterwards.
		u32		Add(const char *name, s32 type, u32 meta)
		{
			const u32	i = m_IR->Externals().AddExternal();
			m_IR->Externals()[i].m_Name = CStringId(name);
			m_IR->Externals()[i].m_Type = type;
			m_IR->Externals()[i].m_Size = Compiler::BaseTypeDesc(type).m_Size;
			m_IR->Externals()[i].m_MetaType = meta;
			return i;
		}
	};

	// Joins the mnemonics with single spaces in program order, so one string comparison covers the
	// number, the kind and the order of the instructions.
	std::string	Opcodes(const CFunction &fn)
	{
		std::string	s;
		for (u32 p = 0; p < fn.Count(); ++p)
			s += std::string(s.empty() ? "" : " ") + OpcodeMnemonic(fn.At(p).m_Opcode);
		return s;
	}
}

TEST(IRProgramBuilder, WritesInOrderTypedAndStripsUnusedExternals)
{
	SModule	m;
	ASSERT_NE(m.m_IR, nullptr);
	CCompilerMessageStream		messages;
	CCompilerIRProgramBuilder	b(&messages);
	ASSERT_TRUE(b.Begin(m.m_IR.Get(), CStringId("main"), 3));
	EXPECT_EQ(b.FindExternal(CStringId("out")), m.m_Out);
	EXPECT_EQ(b.FindExternal(CStringId("none")), kInvalidIndex);
	// The lookup matches the name and the bound external together: "scale" is bound to none and is
	// found, while "notify" exists but needs the index of "unused" to be found.
	EXPECT_EQ(b.FindFunction(CStringId("scale"), kInvalidIndex), m.m_Scale);
	EXPECT_EQ(b.FindFunction(CStringId("notify"), kInvalidIndex), kInvalidIndex);	// bound to "unused"

	const CRegID	x = b.Load(m.m_Value);
	const CRegID	scaled = b.Call(m.m_Scale, { x }, 0);
	// The constant is an operand only and takes no position in the program. That is why the nine
	// instructions counted below include none for it.
	const CRegID	sum = b.MathOp(SOp_MathOp::Add, scaled, b.ConstantFloat(BaseType_Float, 1.0f));
	const CRegID	le = b.MathOp(SOp_MathOp::CmpLe, x, sum);
	const CRegID	neg = b.MathOp(SOp_MathOp::Neg, sum);
	const CRegID	pick = b.Select(neg, sum, le);
	// Lane codes count from 1, so 2 and 3 pick y and z. Two lanes of an int3 give an int2.
	const CRegID	yz = b.Swizzle(b.Load(m.m_Vec), { 2, 3 });
	EXPECT_TRUE(b.Store(m.m_Out, pick));
	EXPECT_EQ(b.Position(), 9u);
	ASSERT_TRUE(b.End());
	EXPECT_EQ(messages.Count(), 0u);

	// Results typed from their operands, per particle because a stream value
	// feeds them (the call's result class follows its arguments).
	EXPECT_EQ(x.TypeID(), BaseType_Float);
	EXPECT_EQ(le.TypeID(), BaseType_Bool);
	EXPECT_EQ(pick.TypeID(), BaseType_Float);
	EXPECT_EQ(yz.TypeID(), BaseType_Int2);
	// The constant 1 added into sum does not pull the class down: one per-particle operand is
	// enough to make a result per particle.
	for (CRegID r : { x, scaled, sum, le, neg, pick, yz })
		EXPECT_EQ(r.MetaType(), u32(MetaType_Stream));

	const CFunction	&fn = *m.m_IR->Function();
	EXPECT_EQ(fn.Name(), CStringId("main"));
	EXPECT_EQ(fn.Flags(), 3u);
	EXPECT_EQ(Opcodes(fn), "LD CALL MOP MOP MOP SEL LD SWZ ST");
	ASSERT_EQ(fn.Count(), 9u);
	EXPECT_EQ(fn.At(1).m_Aux, 0u);
	EXPECT_EQ(fn.At(4).OperandCount(), 1u);		// negate: one operand
	EXPECT_EQ(fn.At(5).Operand(0), neg);		// select(if false, if true, mask)
	EXPECT_EQ(fn.At(5).Operand(2), le);
	EXPECT_GT(fn.RegisterCounts()[MetaType_Stream], 0u);

	// "unused" and its function are gone, the rest renumbered, usage set.
	const CCompilerIRExternalsDef	&ext = m.m_IR->Externals();
	// Four externals went in: value 0, unused 1, out 2, vec 3. With index 1 dropped, out moves to
	// 1 and vec to 2, and the store, instruction 8, has to be rewritten from 2 to 1 to match.
	ASSERT_EQ(ext.Count(), 3u);
	EXPECT_EQ(ext[0].m_Name, CStringId("value"));
	EXPECT_EQ(ext[1].m_Name, CStringId("out"));
	EXPECT_EQ(ext[2].m_Name, CStringId("vec"));
	// Of the two low access bits, 1 stands for a load and 2 for a store. "value" is only loaded
	// and "out" only stored.
	EXPECT_EQ(ext[0].m_Access & 3u, 1u);
	EXPECT_EQ(ext[1].m_Access & 3u, 2u);
	EXPECT_EQ(fn.At(8).m_ExternalIndex, 1u);
	ASSERT_EQ(m.m_IR->ExternalFunctions().Count(), 1u);
	EXPECT_EQ(m.m_IR->ExternalFunctions()[0].m_Name, CStringId("scale"));
	EXPECT_EQ(m.m_IR->ExternalFunctions()[0].m_Used, 1u);
}

TEST(IRProgramBuilder, FailuresStick)
{
	// Each step returns what the builder answered to its last call, and that must be false. The
	// lambdas capture nothing, which lets them convert to a plain function pointer.
	struct SCase
	{
		const char	*m_Name;
		bool		(*m_Step)(CCompilerIRProgramBuilder &b, const SModule &m);
	};
	// The module has four externals and two functions, so 99 and 7 are out of range. Where a step
	// needs another operand it loads a valid one first, so the failure can only come from the call
	// under test.
	const SCase	cases[] =
	{
		{ "unknown external", [](CCompilerIRProgramBuilder &b, const SModule &) { return b.Load(99).Valid(); } },
		{ "store to unknown external", [](CCompilerIRProgramBuilder &b, const SModule &m) { return b.Store(99, b.Load(m.m_Value)); } },
		{ "store of no value", [](CCompilerIRProgramBuilder &b, const SModule &m) { return b.Store(m.m_Out, CRegID()); } },
		{ "unknown function", [](CCompilerIRProgramBuilder &b, const SModule &m) { return b.Call(7, { b.Load(m.m_Value) }).Valid(); } },
		{ "call with no operand", [](CCompilerIRProgramBuilder &b, const SModule &m) { return b.Call(m.m_Scale, { CRegID() }).Valid(); } },
		{ "binary operator with one operand", [](CCompilerIRProgramBuilder &b, const SModule &m) { return b.MathOp(SOp_MathOp::Add, b.Load(m.m_Value)).Valid(); } },
		{ "unary operator with two", [](CCompilerIRProgramBuilder &b, const SModule &m) { const CRegID v = b.Load(m.m_Value); return b.MathOp(SOp_MathOp::Not, v, v).Valid(); } },
		{ "lane code 7", [](CCompilerIRProgramBuilder &b, const SModule &m) { return b.Swizzle(b.Load(m.m_Vec), { 1, 7 }).Valid(); } },
		{ "select without mask", [](CCompilerIRProgramBuilder &b, const SModule &m) { const CRegID v = b.Load(m.m_Value); return b.Select(v, v, CRegID()).Valid(); } },
	};
	// Every case gets its own module and builder, because a failure sticks to the builder and
	// would make the next case fail for the wrong reason.
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		SModule						m;
		CCompilerMessageStream		messages;
		CCompilerIRProgramBuilder	b(&messages);
		ASSERT_TRUE(b.Begin(m.m_IR.Get(), CStringId("main"), 0));
		EXPECT_FALSE(c.m_Step(b, m));
		EXPECT_FALSE(b.Ok());
		// Everything after answers none.
		EXPECT_FALSE(b.Load(m.m_Value).Valid());
		EXPECT_FALSE(b.ConstantInt(BaseType_Int, 1).Valid());
		EXPECT_FALSE(b.End());
		// Ending a second time neither clears the failure nor turns it into a success.
		EXPECT_FALSE(b.End());
	}

	// A void call has no result and is no failure.
	SModule						m;
	// The builder also works without a message stream. Beginning on a null module fails and so
	// does the End after it, but the next Begin on a real module starts afresh: a failure lasts
	// only until then.
	CCompilerIRProgramBuilder	b(nullptr);
	EXPECT_FALSE(b.Begin(nullptr, CStringId("main"), 0));
	EXPECT_FALSE(b.End());
	ASSERT_TRUE(b.Begin(m.m_IR.Get(), CStringId("main"), 0));
	const u32	unusedObject = m.m_Unused;
	const u32	notify = b.FindFunction(CStringId("notify"), unusedObject);
	// The invalid register is the normal answer for a void function, so callers have to ask Ok()
	// to tell it from a failure.
	EXPECT_FALSE(b.Call(notify, { b.Load(m.m_Value) }).Valid());
	EXPECT_TRUE(b.Ok());
	EXPECT_EQ(b.Position(), 2u);
	EXPECT_TRUE(b.End());
	// The call keeps its object's external.
	EXPECT_EQ(m.m_IR->Externals().Count(), 2u);
	EXPECT_EQ(m.m_IR->ExternalFunctions()[0].m_External, 1u);
}

TEST(IRProgramBuilder, DeclareExternalFunctionAppendsAlways)
{
	PCompilerIR	ir = CCompilerIR::Create();
	std::vector<CCompilerIR::SExternalArg>	args(6);
	for (u32 i = 0; i < args.size(); ++i)
	{
		// Types cycle through four consecutive codes and flags alternate between 4 and 0, so an
		// argument copied to the wrong place shows up in the comparison below.
		args[i].m_Type = s32(BaseType_Int + (i % 4));
		args[i].m_TypeName = CStringId("int");
		args[i].m_Flags = i % 2 == 0 ? 4u : 0u;
	}
	// No external was added to this module, yet index 3 is stored as given: declaring a function
	// does not check it against the externals.
	const u32	a = ir->DeclareExternalFunction(CStringId("f"), 3, 44, BaseType_Float, args.data(), 6, 9);
	const u32	b = ir->DeclareExternalFunction(CStringId("f"), 3, 44, BaseType_Float, args.data(), 6, 9);
	const u32	none = ir->DeclareExternalFunction(CStringId("g"), kInvalidIndex, 0, BaseType_Void, nullptr, 0, 0);
	EXPECT_EQ(a, 0u);
	EXPECT_EQ(b, 1u);		// equal records are not shared
	EXPECT_EQ(none, 2u);
	const CCompilerIR::SExternalFunction	&f = ir->ExternalFunctions()[b];
	EXPECT_EQ(f.m_Name, CStringId("f"));
	EXPECT_EQ(f.m_External, 3u);
	EXPECT_EQ(f.m_Flags, 44u);
	EXPECT_EQ(f.m_ReturnType, BaseType_Float);
	// The last parameter lands in the first word. The second word, the usage mark and the callback
	// start out zero.
	EXPECT_EQ(f.m_Words[0], 9u);
	EXPECT_EQ(f.m_Words[1], 0u);
	EXPECT_EQ(f.m_Used, 0u);
	EXPECT_EQ(f.m_Callbacks[0], nullptr);
	ASSERT_EQ(f.m_Arguments.Count(), 6u);
	for (u32 i = 0; i < 6; ++i)
	{
		EXPECT_EQ(f.m_Arguments[i].m_Type, args[i].m_Type) << i;
		EXPECT_EQ(f.m_Arguments[i].m_Flags, args[i].m_Flags) << i;
	}
	// A null argument pointer is accepted with a count of 0, as for "g", but refused with a count
	// of 2.
	EXPECT_EQ(ir->DeclareExternalFunction(CStringId("h"), kInvalidIndex, 0, BaseType_Void, nullptr, 2, 0), kInvalidIndex);

	// Arguments beyond the inline four that cannot be stored: nothing stays.
	{
		CScopedFailingAlloc	failing(0, 64);
		EXPECT_EQ(ir->DeclareExternalFunction(CStringId("h"), kInvalidIndex, 0, BaseType_Void, args.data(), 6, 0), kInvalidIndex);
	}
	// Neither refused declaration left a partial record behind: these are the three that
	// succeeded.
	EXPECT_EQ(ir->ExternalFunctions().Count(), 3u);
}
