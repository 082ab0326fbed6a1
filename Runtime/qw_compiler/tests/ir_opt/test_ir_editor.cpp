/*
 * Drives the function editor over small hand-built functions: a test appends instructions through
 * the fixture, calls Begin to hand the function to m_Editor, then inserts, aliases, kills or looks
 * up and reads the outcome back with At, Read and ResolveRegister. Within a test m_Editor, m_Fn
 * and m_Messages are shared state, so the order of calls matters: a position written after an
 * insertion already includes the shift it caused. CommitRegisterCounts comes last where it is used
 * to drop NOPs, except where later insertions are checked as well. The long tests compare the
 * editor's recorded positions with a plain list that is shifted by hand.
 */
#include "ir_opt/ir_opt_fixture.h"

#include "containers_failing_alloc.h"

#include <cstring>
#include <utility>
#include <vector>

using namespace QwIROptTest;

namespace
{
	class IREditor : public CIROptFixture {};
}

TEST_F(IREditor, RegisterIndexLimitReportsOverflow)
{
	ASSERT_TRUE(Begin());
	// Touching index 0x1FFFFE grows the Normal table to 0x1FFFFF entries, one short of the limit
	// of 2097152 (0x200000), so the edge is reached without creating two million registers one by
	// one.
	ASSERT_TRUE(m_Editor.TouchRegister(VR(0x1FFFFE, BaseType_Float), 0));
	EXPECT_EQ(m_Editor.TableCount(MetaType_Normal), 0x1FFFFFu);
	// Takes the last free index, 0x1FFFFF. The 4 is stored as its defining position as given,
	// although no instruction was appended there.
	const CRegID	last = m_Editor.NewRegister(MetaType_Normal, BaseType_Float, 4);
	ASSERT_TRUE(last.Valid());
	EXPECT_EQ(last.Index(), 0x1FFFFFu);
	EXPECT_EQ(last.Class(), u32(RegClass_Normal));
	EXPECT_EQ(last.TypeID(), BaseType_Float);
	EXPECT_EQ(m_Editor.GetDefiningInstruction(last), 4u);
	EXPECT_FALSE(m_Messages.HasErrors());

	// The next index would be 0x200000, so the returned register is invalid and exactly one error
	// is reported. A caller has to test Valid() before using the result.
	EXPECT_FALSE(m_Editor.NewRegister(MetaType_Normal, BaseType_Float, 5).Valid());
	ASSERT_EQ(m_Messages.Count(), 1u);
	EXPECT_EQ(m_Messages[0].m_Code, 509u);
	EXPECT_NE(std::strstr(m_Messages[0].m_Text.Str(), "max=2097152"), nullptr);
	EXPECT_TRUE(m_Messages.HasErrors());
	// Other classes keep their own limit.
	EXPECT_TRUE(m_Editor.NewRegister(MetaType_Stream, BaseType_Float, 0).Valid());
}

TEST_F(IREditor, AliasesKeepTheClassOrderUnlessRelaxed)
{
	const CRegID	n = VR(0, BaseType_Float), s = SR(0, BaseType_Float), n2 = VR(1, BaseType_Float), s2 = SR(1, BaseType_Float);
	Append(Opcode_VectorConstructor, n, { ConstF(1.0f) });
	Append(Opcode_VectorConstructor, s, { n });
	Append(Opcode_VectorConstructor, n2, { s });
	Append(Opcode_VectorConstructor, s2, { n2 });
	ASSERT_TRUE(Begin());

	// With the last argument false a register may only be replaced by one of the same or a lower
	// class. Normal n cannot become Stream s, and the refusal leaves n resolving to itself; the
	// opposite direction, s to n, is accepted.
	EXPECT_FALSE(m_Editor.AliasRegister(n, s, false));
	EXPECT_EQ(m_Editor.ResolveRegister(n), n);
	EXPECT_TRUE(m_Editor.AliasRegister(s, n, false));
	EXPECT_EQ(m_Editor.ResolveRegister(s), n);
	// The relaxed form allows the climb from Normal to Stream that was refused above.
	EXPECT_TRUE(m_Editor.AliasRegister(n2, s2, true));
	EXPECT_EQ(m_Editor.ResolveRegister(n2), s2);
	// A chain that climbs above the aliased register's class is refused too.
	const CRegID	n3 = m_Editor.NewRegister(MetaType_Normal, BaseType_Float, 0);
	// n2 is Normal by itself but now resolves to Stream s2, so the class test has to look at the
	// end of the chain and not at the register passed in.
	EXPECT_FALSE(m_Editor.AliasRegister(n3, n2, false));
	// Outside the tables, and never onto itself (directly or through a chain).
	EXPECT_FALSE(m_Editor.AliasRegister(VR(40, BaseType_Float), n, true));
	// n2 already leads to s2, so this alias would close a loop and following it would not end. It
	// is refused even in the relaxed form, and s2 stays its own root.
	EXPECT_FALSE(m_Editor.AliasRegister(s2, n2, true));
	EXPECT_EQ(m_Editor.ResolveRegister(s2), s2);
}

TEST_F(IREditor, ChainsResolveToTheRootAndFlattenEveryPosition)
{
	const CRegID	a = VR(0, BaseType_Float), b = VR(1, BaseType_Float), c = VR(2, BaseType_Float), d = VR(3, BaseType_Float);
	// Register a is both an operand and the dependency, so flattening is checked in both places.
	Append(Opcode_MathOp, d, { a, b }, SOp_MathOp::Add).m_Dependency = a;
	Append(Opcode_VectorConstructor, c, { ConstF(2.0f) });
	Append(Opcode_MathOp, VR(4, BaseType_Float), { a, d }, SOp_MathOp::Mul);
	ASSERT_TRUE(Begin());
	// Linking b to c first and a to b second gives the two-link chain a, b, c. Stopping after one
	// link would give b, which is wrong.
	ASSERT_TRUE(m_Editor.AliasRegister(b, c, false));
	ASSERT_TRUE(m_Editor.AliasRegister(a, b, false));
	EXPECT_EQ(m_Editor.ResolveRegister(a), c);
	// An invalid register resolves to itself, so an absent operand can be resolved without a test
	// in front.
	EXPECT_EQ(m_Editor.ResolveRegister(CRegID()), CRegID());
	EXPECT_TRUE(m_Editor.IsSameRegister(a, c));
	EXPECT_FALSE(m_Editor.IsSameRegister(a, d));
	// Aliasing only changes the register tables. The instructions still name a and b here, which
	// is why the operands count as unresolved.
	EXPECT_FALSE(m_Editor.AreOperandsResolved());

	// Writes the root of each chain into operands and dependencies and then clears the links.
	// Afterwards a resolves to itself again, so a copy of the old name kept elsewhere would no
	// longer lead to c.
	m_Editor.FlattenRegisters();
	EXPECT_EQ(At(0).m_Operands[0], c);
	EXPECT_EQ(At(0).m_Operands[1], c);
	EXPECT_EQ(At(0).m_Dependency, c);
	EXPECT_EQ(At(2).m_Operands[0], c);
	for (u32 i = 0; i < 3; ++i)
		EXPECT_FALSE(m_Editor.Entry(VR(i, BaseType_Float))->m_Alias.Valid());
	EXPECT_TRUE(m_Editor.AreOperandsResolved());
}

TEST_F(IREditor, BeginRecordsFirstMentionsAndInsertionShiftsThem)
{
	for (u32 i = 0; i < 6; ++i)
		Append(Opcode_VectorConstructor, VR(i, BaseType_Float), { ConstF(float(i)) });
	ASSERT_TRUE(Begin());
	// A register with no position yet. It must stay at kInvalidIndex through the insertion below
	// and not be shifted like a real position.
	const CRegID	unplaced = m_Editor.NewRegister(MetaType_Stream, BaseType_Float, kInvalidIndex);
	for (u32 i = 0; i < 6; ++i)
		EXPECT_EQ(m_Editor.GetDefiningInstruction(VR(i, BaseType_Float)), i);
	// Constants have no defining instruction, although the Constant table holds an entry for each
	// of the six values used.
	EXPECT_EQ(m_Editor.GetDefiningInstruction(ConstF(3.0f)), kInvalidIndex);
	EXPECT_EQ(m_Editor.TableCount(MetaType_Constant), 6u);

	// The new instruction goes in front of the old number 3: registers 0 to 2 keep their
	// positions, while 3 to 5 move to 4 to 6.
	EXPECT_EQ(m_Editor.InsertOp(3, SCompilerLocation(), Opcode_NOP), 3u);
	for (u32 i = 0; i < 6; ++i)
		EXPECT_EQ(m_Editor.GetDefiningInstruction(VR(i, BaseType_Float)), i < 3 ? i : i + 1);
	EXPECT_EQ(m_Editor.GetDefiningInstruction(unplaced), kInvalidIndex);
	EXPECT_EQ(m_Editor.GetDefiningInstruction(ConstF(4.0f)), kInvalidIndex);
	EXPECT_EQ(m_Fn->Count(), 7u);
	EXPECT_EQ(At(4).m_Result, VR(3, BaseType_Float));

	// A position equal to the count appends, a larger one is refused. With 7 instructions, 8 and
	// kInvalidIndex return kInvalidIndex without an error message, and 7 is accepted.
	EXPECT_EQ(m_Editor.InsertOp(kInvalidIndex, SCompilerLocation(), Opcode_NOP), kInvalidIndex);
	EXPECT_EQ(m_Editor.InsertOp(8, SCompilerLocation(), Opcode_NOP), kInvalidIndex);
	EXPECT_EQ(m_Editor.InsertOp(7, SCompilerLocation(), Opcode_NOP), 7u);
	EXPECT_FALSE(m_Messages.HasErrors());
}

TEST_F(IREditor, InsertersTypeAndClassTheirResults)
{
	const CRegID	v3 = VR(0, BaseType_Float3), w3 = VR(1, BaseType_Float3), s3 = SR(0, BaseType_Float3);
	const CRegID	v2 = VR(2, BaseType_Float2), v1 = VR(3, BaseType_Float), i1 = IR_(0, BaseType_Float);
	Append(Opcode_VectorConstructor, v3, { ConstF(1.0f) });
	Append(Opcode_VectorConstructor, w3, { ConstF(1.0f) });
	Append(Opcode_VectorConstructor, s3, { ConstF(1.0f) });
	Append(Opcode_VectorConstructor, v2, { ConstF(1.0f) });
	Append(Opcode_VectorConstructor, v1, { ConstF(1.0f) });
	Append(Opcode_VectorConstructor, i1, { ConstF(1.0f) });
	ASSERT_TRUE(Begin());
	SCompilerLocation	loc;
	// Just past the six instructions appended above, so the inserts leave the operands'
	// definitions where they are.
	const u32	end = 6;
	const CRegID	k3 = ConstF(2.0f, BaseType_Float3);

	struct SCase { CRegID m_Result; s32 m_Type; u32 m_Meta; };
	// Braced initialisers run in order, so the inserts happen from top to bottom and the position
	// checks below depend on that. A comparison gives Bool at the operands' width, and dot gives a
	// scalar. Negating the constant k3 still gives a Normal register, not a constant. One Stream
	// operand is enough to make the mul, dot and within results Stream, and integrate gives a
	// Stream even from the Normal v2.
	const SCase	cases[] =
	{
		{ m_Editor.InsertMathOp(end, loc, SOp_MathOp::CmpLt, v3, w3), BaseType_Bool3, MetaType_Normal },
		{ m_Editor.InsertMathOp(end, loc, SOp_MathOp::Add, k3, v3), BaseType_Float3, MetaType_Normal },
		{ m_Editor.InsertMathOp(end, loc, SOp_MathOp::Mul, s3, k3), BaseType_Float3, MetaType_Stream },
		{ m_Editor.InsertMathOpUnary(end, loc, SOp_MathOp::Neg, k3), BaseType_Float3, MetaType_Normal },
		{ m_Editor.InsertVectorConstructor(end, loc, v2, i1), BaseType_Float3, MetaType_Normal },
		{ m_Editor.InsertMathFunc(end, loc, SOp_MathFunc::Dot, v3, s3), BaseType_Float, MetaType_Stream },
		{ m_Editor.InsertMathFunc1(end, loc, SOp_MathFunc::SinCos, v1), BaseType_Float2, MetaType_Normal },
		{ m_Editor.InsertMathFunc1(end, loc, SOp_MathFunc::Sqrt, s3), BaseType_Float3, MetaType_Stream },
		{ m_Editor.InsertMathFunc3(end, loc, SOp_MathFunc3::Within, v3, i1, s3), BaseType_Bool3, MetaType_Stream },
		{ m_Editor.InsertIntegrate(end, loc, 1, v2), BaseType_Float2, MetaType_Stream },
		{ m_Editor.InsertTypeConverter(end, loc, i1, BaseType_Int), BaseType_Int, MetaType_Instance },
		{ m_Editor.InsertSwizzle(end, loc, v3, TMemoryView<const u8>((const u8*)"\x03\x01", 2)), BaseType_Float2, MetaType_Normal },
		{ m_Editor.InsertSwizzleIndex(end, loc, v1, BaseType_Float4), BaseType_Float4, MetaType_Normal },
		{ m_Editor.InsertSelect(end, loc, v1, i1, ConstI(-1, BaseType_Bool)), BaseType_Float, MetaType_Instance },
	};
	for (u32 i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
	{
		SCOPED_TRACE(i);
		ASSERT_TRUE(cases[i].m_Result.Valid());
		EXPECT_EQ(cases[i].m_Result.TypeID(), cases[i].m_Type);
		EXPECT_EQ(cases[i].m_Result.MetaType(), cases[i].m_Meta);
	}
	// Each went in at position 6 before the previous ones; the last is there.
	EXPECT_EQ(At(end).m_Opcode, u32(Opcode_Select));
	// Counting back from the last insert: the select is at 6, the indexed swizzle at 7 with four
	// lanes for Float4, the two-lane swizzle at 8 with 3 as its first selector, and the within at
	// 11.
	EXPECT_EQ(At(end + 1).m_Opcode, u32(Opcode_VectorSwizzler));
	EXPECT_EQ(At(end + 1).m_LaneCount, 4u);
	EXPECT_EQ(At(end + 2).m_Lanes[0], 3u);
	EXPECT_EQ(At(end + 5).m_Aux, kInvalidIndex);	// within
	// The first insert was pushed down by the thirteen that followed it, from 6 to 19.
	EXPECT_EQ(m_Editor.GetDefiningInstruction(cases[0].m_Result), end + 13);
	EXPECT_FALSE(m_Messages.HasErrors());
}

TEST_F(IREditor, LoadsStoresAndCallsTakeTheirClassFromTheirSource)
{
	const u32	pos = AddExternal("pos", BaseType_Float3, MetaType_Stream);
	const u32	lib = AddExternal("lib", BaseType_Class, MetaType_Constant);
	const u32	plain = AddFunction("plain", BaseType_Float, 0, lib);
	const u32	stream = AddFunction("stream", BaseType_Float, 0x20);
	ASSERT_TRUE(Begin());
	SCompilerLocation	loc;
	const CRegID	p = m_Editor.InsertLoadExternal(0, loc, pos);
	ASSERT_TRUE(p.Valid());
	EXPECT_EQ(p.MetaType(), u32(MetaType_Stream));
	EXPECT_EQ(At(0).m_ExternalIndex, pos);
	const CRegID	args[] = { p };
	// Both calls get the same Stream argument, yet this one returns a Normal register and has
	// m_Streamed 0. A stream argument alone does not make a call streamed; the way the function
	// was declared decides.
	const CRegID	a = m_Editor.InsertFunctionCall(1, loc, plain, BaseType_Float, TMemoryView<const CRegID>(args, 1), 7);
	// Starts as false so that the true expected below must have been written by the call.
	bool			all = false;
	const CRegID	b = m_Editor.InsertFunctionCall(2, loc, stream, BaseType_Float, TMemoryView<const CRegID>(args, 1), 8, &all);
	EXPECT_TRUE(all);
	EXPECT_EQ(a.MetaType(), u32(MetaType_Normal));
	EXPECT_EQ(b.MetaType(), u32(MetaType_Stream));
	// plain was declared on lib, so its call carries lib in m_ExternalIndex and the function's own
	// index in m_SubOp. The number passed after the arguments ends up in m_Aux, 8 for the second
	// call.
	EXPECT_EQ(At(1).m_ExternalIndex, lib);
	EXPECT_EQ(At(1).m_SubOp, plain);
	EXPECT_EQ(At(1).m_Streamed, 0u);
	EXPECT_EQ(At(2).m_Streamed, 1u);
	EXPECT_EQ(At(2).m_Aux, 8u);
	EXPECT_EQ(CStringId::FromId(At(2).m_NameWord), CStringId("stream"));
	// An invalid register is the normal answer for a void call and no sign of failure: the
	// instruction is in place at 3 and is one of the five counted at the end.
	EXPECT_FALSE(m_Editor.InsertFunctionCallNoArgs(3, loc, plain, BaseType_Void, 0).Valid());
	EXPECT_FALSE(At(3).m_Result.Valid());
	EXPECT_TRUE(m_Editor.InsertStoreExternal(4, loc, pos, p));
	EXPECT_EQ(m_Fn->Count(), 5u);
}

TEST_F(IREditor, KilledResultsRedirectTheirReaders)
{
	const CRegID	x = VR(0, BaseType_Float), y = VR(1, BaseType_Float), z = VR(2, BaseType_Float);
	Append(Opcode_VectorConstructor, x, { ConstF(1.0f) });
	Append(Opcode_MathOp, y, { x, ConstF(0.0f) }, SOp_MathOp::Add);
	Append(Opcode_MathOp, z, { y, y }, SOp_MathOp::Mul);
	ASSERT_TRUE(Begin());
	EXPECT_TRUE(m_Editor.IsResultUsedAfter(1, kInvalidIndex));
	// The second argument is a position to leave out. Instruction 2 is the only reader of y, so
	// without it the result counts as unused.
	EXPECT_FALSE(m_Editor.IsResultUsedAfter(1, 2));
	// The instruction becomes a NOP in place, so no position moves, and both operands of
	// instruction 2 that read y now read x.
	m_Editor.KillInstruction(1, x);
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_NOP));
	EXPECT_FALSE(At(1).m_Result.Valid());
	EXPECT_EQ(Read(2, 0), x);
	EXPECT_EQ(Read(2, 1), x);
	// Killing in favour of its own result leaves no loop behind.
	m_Editor.KillInstruction(2, z);
	EXPECT_EQ(m_Editor.ResolveRegister(z), z);

	// Removes the two NOPs and leaves one instruction. The register counts are table sizes and not
	// numbers of live registers: Normal stays at 3 although only x is still written.
	m_Editor.CommitRegisterCounts();
	EXPECT_EQ(m_Fn->Count(), 1u);
	EXPECT_EQ(m_Fn->RegisterCounts()[MetaType_Normal], 3u);
	EXPECT_EQ(m_Fn->RegisterCounts()[MetaType_Constant], 2u);
}

TEST_F(IREditor, ReplaceAndDuplicate)
{
	const CRegID	a = SR(0, BaseType_Float), b = SR(1, BaseType_Float), c = SR(2, BaseType_Float);
	Append(Opcode_MathFunc1, a, { ConstF(4.0f) }, SOp_MathFunc::Sqrt);
	Append(Opcode_MathFunc1, b, { ConstF(4.0f) }, SOp_MathFunc::Sqrt);
	Append(Opcode_MathOp, c, { a, b }, SOp_MathOp::Add);
	ASSERT_TRUE(Begin());
	// Keeps instruction 0 and drops 1, which computes the same square root. Readers of b must be
	// led to a, because nothing writes b any more.
	m_Editor.ReplaceInstruction(0, 1);
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(Read(2, 1), a);

	// The copy goes directly behind its source and needs a result of its own, or two instructions
	// would write c. Stream indexes 0 to 2 are taken, so it gets 3.
	const u32	p = m_Editor.DuplicateInstruction(2);
	ASSERT_EQ(p, 3u);
	EXPECT_EQ(At(3).m_Opcode, u32(Opcode_MathOp));
	EXPECT_EQ(At(3).m_SubOp, u32(SOp_MathOp::Add));
	EXPECT_EQ(At(3).OperandCount(), 2u);
	EXPECT_EQ(At(3).m_Result.MetaType(), u32(MetaType_Stream));
	EXPECT_EQ(At(3).m_Result.Index(), 3u);
	EXPECT_EQ(m_Editor.GetDefiningInstruction(At(3).m_Result), 3u);
	// There are four instructions now, so 9 names none of them and kInvalidIndex comes back.
	EXPECT_EQ(m_Editor.DuplicateInstruction(9), kInvalidIndex);
}

TEST_F(IREditor, StoresKilledAndLoadsReplacedByConstants)
{
	const u32	e0 = AddExternal("a", BaseType_Float, MetaType_Stream);
	const u32	e1 = AddExternal("b", BaseType_Float, MetaType_Stream);
	const CRegID	x = SR(0, BaseType_Float), y = SR(1, BaseType_Float), z = SR(2, BaseType_Float);
	Load(x, e0);
	Load(y, e0);
	Append(Opcode_MathOp, z, { ConstF(1.0f), y }, SOp_MathOp::Add);
	Store(e1, z);
	Store(e0, z);
	ASSERT_TRUE(Begin());
	const u32	killed[] = { e1 };
	// Only stores to the listed external go: the one to e1 at 3 becomes a NOP, while the one to e0
	// at 4 stays.
	m_Editor.KillStoresToExternals(TStridedMemoryView<const u32>(killed, 1));
	EXPECT_EQ(At(3).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(4).m_Opcode, u32(Opcode_StoreToExternal));

	SCompilerIRConstant	entry;
	const float			seven = 7.0f;
	// Copies the bit pattern. Assigning the float to a u32 lane would convert it to the integer 7.
	for (u32 &lane : entry.m_Lanes)
		__builtin_memcpy(&lane, &seven, 4);
	const CCompilerIRFunctionEditor::SLoadConstant	loads[] = { { e0, true, &entry } };
	// Both loads from e0 become NOPs and their results lead to one shared constant. It carries the
	// undefined mark together with the value 7, so IsConstant and IsUndefined both hold for it.
	ASSERT_TRUE(m_Editor.ReplaceLoadsByConstants(TMemoryView<const CCompilerIRFunctionEditor::SLoadConstant>(loads, 1)));
	EXPECT_EQ(At(0).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_NOP));
	const CRegID	k = m_Editor.ResolveRegister(x);
	EXPECT_TRUE(k.IsConstant());
	EXPECT_TRUE(k.IsUndefined());
	EXPECT_EQ(k.TypeID(), BaseType_Float);
	EXPECT_EQ(ConstantFloat(k), 7.0f);
	EXPECT_EQ(m_Editor.ResolveRegister(y), k);
	EXPECT_EQ(Read(2, 1), k);
}

TEST_F(IREditor, OutOfMemoryIsReportedAndFalse)
{
	// The spread indexes, up to 3000, make the Normal table far larger than four instructions
	// would otherwise need.
	for (u32 i = 0; i < 4; ++i)
		Append(Opcode_VectorConstructor, VR(i * 1000, BaseType_Float), { ConstF(1.0f) });
	{
		// Allocations fail only inside this scope, so the message checks and the second Begin run
		// with a working allocator.
		CScopedFailingAlloc	failing(0, 1000);
		EXPECT_FALSE(Begin());
	}
	// Only the first message is pinned down; more than one may be reported. The same editor is
	// then started again, so a failed Begin must leave nothing behind that would block a retry.
	ASSERT_GE(m_Messages.Count(), 1u);
	EXPECT_EQ(m_Messages[0].m_Code, 2u);
	EXPECT_EQ(m_Messages[0].m_Kind, u32(SCompilerMessage::Kind_OutOfMemory));
	m_Messages.Clear();
	EXPECT_TRUE(Begin());
}

// Insertions at a walking cursor, far behind it, at the end and through
// duplicates, with registers recorded at positions past the last
// instruction: every defining position stays what shifting each one at or
// after the insertion gives, also once the NOPs are gone.
TEST_F(IREditor, DefiningPositionsFollowScatteredInsertions)
{
	for (u32 i = 0; i < 40; ++i)
		Append(Opcode_VectorConstructor, VR(i, BaseType_Float), { ConstF(float(i)) });
	ASSERT_TRUE(Begin());
	std::vector<std::pair<CRegID, u32>>	model;
	for (u32 i = 0; i < 40; ++i)
		model.push_back({ VR(i, BaseType_Float), i });
	// The reference rule: each position at or after q moves up by one, and an unplaced register
	// stays unplaced. It has to run before the new register joins the model, or that entry,
	// recorded at q, would be moved as well.
	auto	shift = [&](u32 q)
	{
		for (auto &m : model)
			m.second += m.second != kInvalidIndex && m.second >= q ? 1u : 0u;
	};
	// ASSERT_EQ returns from this lambda only, so after a mismatch the failure is recorded but the
	// test goes on with its next step.
	auto	check = [&](u32 step)
	{
		for (const auto &m : model)
			ASSERT_EQ(m_Editor.GetDefiningInstruction(m.first), m.second) << "step " << step << " register " << m.first.Index();
	};
	// Position 45 lies past the 40 instructions. It has to be shifted by insertions in front of it
	// like one that has an instruction.
	model.push_back({ m_Editor.NewRegister(MetaType_Stream, BaseType_Float, 45), 45 });
	model.push_back({ m_Editor.NewRegister(MetaType_Stream, BaseType_Float, kInvalidIndex), kInvalidIndex });

	u32	cursor = 10;
	u32	seed = 12345;
	for (u32 step = 0; step < 400; ++step)
	{
		// The unsigned product wraps, which is intended. With a fixed start value the sequence is
		// the same on each run, so a failing step number can be reproduced.
		seed = seed * 1664525u + 1013904223u;
		const u32	kind = (seed >> 24) % 4;
		u32			q = cursor;
		if (kind == 1)
			q = (seed >> 8) % (m_Fn->Count() + 1);
		else if (kind == 2)
			q = m_Fn->Count();
		if (kind == 3)
		{
			const u32	p = (seed >> 8) % m_Fn->Count();
			// The copy lands at p + 1, so the source keeps its position and everything behind it
			// moves. A source that was killed earlier has no result, and neither has its copy.
			shift(p + 1);
			const u32	copy = m_Editor.DuplicateInstruction(p);
			ASSERT_EQ(copy, p + 1);
			if (At(copy).m_Result.Valid())
				model.push_back({ At(copy).m_Result, copy });
		}
		else
		{
			shift(q);
			const CRegID	r = m_Editor.InsertMathOp(q, SCompilerLocation(), SOp_MathOp::Add, VR(0, BaseType_Float), VR(1, BaseType_Float));
			ASSERT_TRUE(r.Valid());
			model.push_back({ r, q });
			// The cursor advances only if the insertion was made at it, so repeated steps of kind
			// 0 place instructions one behind the other. Insertions elsewhere leave its number
			// alone.
			cursor = q == cursor ? cursor + 1 : cursor;
		}
		check(step);
		// Killing leaves a NOP in place and the register keeps its recorded position, so the model
		// is not changed; the next check confirms it. After a duplicate, q is still the cursor and
		// not the copy.
		if (step % 16 == 0)
			m_Editor.KillInstruction(q, ConstF(0.0f));
	}
	check(400);

	// The positions stay the numbers they were once the NOPs are dropped, and
	// later insertions shift them as before.
	m_Editor.CommitRegisterCounts();
	check(401);
	shift(5);
	ASSERT_EQ(m_Editor.InsertOp(5, SCompilerLocation(), Opcode_NOP), 5u);
	check(402);
	EXPECT_FALSE(m_Messages.HasErrors());
}

// In a long function, insertions far behind the positions already looked up
// (alone and in long runs), others close to the last ones looked up, and
// lookups between them: every defining position stays what shifting each
// one at or after the insertion gives, and a result read after the far
// insertions is still seen as read later.
TEST_F(IREditor, DefiningPositionsFollowFarInsertionsInALongFunction)
{
	const u32	count = 3000;
	for (u32 i = 0; i < count; ++i)
		Append(Opcode_VectorConstructor, VR(i, BaseType_Float), { ConstF(float(i)) });
	// The only reader of register count - 1: the instructions inserted later read registers 0 and
	// 1. The use checks at the end depend on this.
	Append(Opcode_MathOp, VR(count, BaseType_Float), { VR(count - 1, BaseType_Float), VR(0, BaseType_Float) }, SOp_MathOp::Add);
	ASSERT_TRUE(Begin());
	std::vector<std::pair<CRegID, u32>>	model;
	for (u32 i = 0; i <= count; ++i)
		model.push_back({ VR(i, BaseType_Float), i });
	auto	shift = [&](u32 q)
	{
		for (auto &m : model)
			m.second += m.second >= q ? 1u : 0u;
	};
	auto	check = [&](u32 step, u32 stride)
	{
		// The stride thins out only the first pass. Registers added during the test are looked up
		// by the second loop whatever the stride is.
		for (u32 k = 0; k < model.size(); k += stride)
			ASSERT_EQ(m_Editor.GetDefiningInstruction(model[k].first), model[k].second) << "step " << step << " register " << model[k].first.Index();
		for (u32 k = count + 1; k < model.size(); ++k)
			ASSERT_EQ(m_Editor.GetDefiningInstruction(model[k].first), model[k].second) << "step " << step << " register " << model[k].first.Index();
	};
	auto	insert = [&](u32 q)
	{
		shift(q);
		const CRegID	r = m_Editor.InsertMathOp(q, SCompilerLocation(), SOp_MathOp::Add, VR(0, BaseType_Float), VR(1, BaseType_Float));
		ASSERT_TRUE(r.Valid());
		model.push_back({ r, q });
	};

	check(0, 1);
	u32	seed = 987654321u;
	for (u32 step = 1; step <= 120; ++step)
	{
		seed = seed * 1664525u + 1013904223u;
		// Kinds 0 and 1 insert once within the first 1200 positions, kind 2 makes a run of 40
		// there, three apart, and kinds 3 and 4 insert 200 to 249 positions before the end.
		const u32	kind = (seed >> 24) % 5;
		if (kind == 0 || kind == 1)
			insert((seed >> 8) % 1200);
		else if (kind == 2)
		{
			// A run longer than the far insertions the editor keeps apart.
			for (u32 k = 0; k < 40; ++k)
				insert((seed >> 8) % 1200 + k * 3);
		}
		else
		{
			// Close to the last instructions, where the looked-up positions end.
			insert(m_Fn->Count() - 200 - step % 50);
		}
		// Near the cursor only, then everything now and then: lookups both
		// below and past what is known.
		ASSERT_EQ(m_Editor.GetDefiningInstruction(model[model.size() - 1].first), model[model.size() - 1].second);
		// Each eighth step looks up everything. In between, a stride of 97 leaves most of the
		// original registers alone, so the editor has to cope with shifts that pile up between
		// lookups.
		check(step, step % 8 == 0 ? 1u : 97u);
	}
	// A register recorded at an instruction the far insertions moved.
	{
		// No instruction is added for this register, only a recorded position, and the insertion
		// at 20 has to move it to p + 1.
		const u32	p = m_Fn->Count() - 100;
		model.push_back({ m_Editor.NewRegister(MetaType_Stream, BaseType_Float, p), p });
		insert(20);
	}
	check(121, 1);
	const u32	last = model[count].second;
	EXPECT_TRUE(m_Editor.IsResultUsedAfter(model[count - 1].second, kInvalidIndex));
	EXPECT_FALSE(m_Editor.IsResultUsedAfter(last, kInvalidIndex));
	// The reader found is asked first again, moved by a far insertion.
	insert(10);
	// The insertion at 10 moved the reader by one, so its position is taken from the model again;
	// the value in last is out of date from here on.
	EXPECT_TRUE(m_Editor.IsResultUsedAfter(model[count - 1].second, kInvalidIndex));
	EXPECT_FALSE(m_Editor.IsResultUsedAfter(model[count - 1].second, model[count].second));
	m_Editor.CommitRegisterCounts();
	check(122, 1);
	EXPECT_FALSE(m_Messages.HasErrors());
}

// A reader found once is asked first next time: it must still read the value,
// after the instruction and outside the excluded position, wherever
// insertions have moved it; otherwise the whole range is looked at again.
TEST_F(IREditor, ResultUseFollowsItsReadersThroughKillsMovesAndRewrites)
{
	const CRegID	v = VR(0, BaseType_Float), a = VR(1, BaseType_Float), b = VR(2, BaseType_Float), c = VR(3, BaseType_Float);
	// The layout the positions below refer to: v is written at 0 and read at 1 and 10, and c is
	// written at 11.
	Append(Opcode_VectorConstructor, v, { ConstF(1.0f) });
	Append(Opcode_VectorConstructor, a, { v });
	for (u32 i = 0; i < 8; ++i)
		Append(Opcode_VectorConstructor, VR(10 + i, BaseType_Float), { ConstF(float(i)) });
	Append(Opcode_VectorConstructor, b, { v });
	Append(Opcode_VectorConstructor, c, { ConstF(2.0f) });
	ASSERT_TRUE(Begin());

	EXPECT_TRUE(m_Editor.IsResultUsedAfter(0, kInvalidIndex));
	// Leaving out either reader is not enough while the other remains: without 1 the one at 10
	// counts, and without 10 the one at 1.
	EXPECT_TRUE(m_Editor.IsResultUsedAfter(0, 1));
	EXPECT_TRUE(m_Editor.IsResultUsedAfter(0, 10));
	m_Editor.KillInstruction(1, ConstF(1.0f));
	EXPECT_TRUE(m_Editor.IsResultUsedAfter(0, kInvalidIndex));
	EXPECT_FALSE(m_Editor.IsResultUsedAfter(0, 10));

	// Moved by insertions in front: still found.
	for (u32 i = 0; i < 3; ++i)
		ASSERT_EQ(m_Editor.InsertOp(5, SCompilerLocation(), Opcode_NOP), 5u);
	EXPECT_TRUE(m_Editor.IsResultUsedAfter(0, kInvalidIndex));
	// Three NOPs at 5 moved b from 10 to 13 and c from 11 to 14, so 13 now names the only reader
	// left.
	EXPECT_FALSE(m_Editor.IsResultUsedAfter(0, 13));
	// The same value written again after its reader: nothing reads it later.
	At(14).m_Result = v;
	// At changes the instruction directly, without a call to the editor, so a reader remembered
	// from earlier has to be checked again. The one at 13 lies before 14 and does not count.
	EXPECT_FALSE(m_Editor.IsResultUsedAfter(14, kInvalidIndex));
	At(14).m_Result = c;

	// The reader rewritten to another value: no reader is left; one reading
	// an alias of the value counts.
	At(13).m_Operands[0] = c;
	EXPECT_FALSE(m_Editor.IsResultUsedAfter(0, kInvalidIndex));
	// Instruction 13 reads c, which now resolves to v, so it counts as a reader although its
	// operand was not touched again.
	ASSERT_TRUE(m_Editor.AliasRegister(c, v, true));
	EXPECT_TRUE(m_Editor.IsResultUsedAfter(0, kInvalidIndex));
	EXPECT_FALSE(m_Messages.HasErrors());
}
