/*
 * Checks the function form of the IR: register ids, instruction storage, order edits, clones and
 * what remains after a failed allocation. Instructions live in numbered slots grouped in pages,
 * while a separate order table says which slot stands at which position. Inserting or removing
 * changes that table and leaves the stored instructions where they are. At and SlotAt take a
 * position, AtSlot takes a slot, and the tests lean on keeping the two apart.
 */
#include "cp_ir_function.h"

#include "qw_failing_alloc.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::Compiler::IR;

TEST(IRFunction, RegisterIdsAndNames)
{
	const CRegID	r = CRegID::Make(5, RegClass_Stream, BaseType_Float3);
	// The word holds the index in bits 0 to 20, the class in 21 and 22, the undefined mark in 23
	// and the type in 24 to 29. Here 34 << 24, 3 << 21 and 5 combine to 0x22600005.
	EXPECT_EQ((r.Value() >> 24) & 0x3F, 34u);
	EXPECT_EQ((r.Value() >> 21) & 3, 3u);
	EXPECT_EQ((r.Value() >> 23) & 1, 0u);
	EXPECT_EQ(r.Value() & 0x1FFFFF, 5u);
	EXPECT_EQ(r.Value() >> 30, 0u);
	EXPECT_EQ(r.TypeID(), BaseType_Float3);
	EXPECT_EQ(r.MetaType(), u32(MetaType_Stream));
	EXPECT_EQ(CRegID().Value(), ~u64(0));
	EXPECT_EQ(CRegID().Word(), 0xFFFFFFFFu);
	EXPECT_EQ(CRegID::FromWord(0xFFFFFFFFu), CRegID());
	EXPECT_TRUE(CRegID::Make(1, RegClass_Normal, BaseType_Int, true).IsUndefined());
	EXPECT_STREQ(RegisterName(CRegID::Make(12, RegClass_Normal, BaseType_Int)).Str(), "vr12");
	EXPECT_STREQ(RegisterName(CRegID::Make(3, RegClass_Constant, BaseType_Int)).Str(), "cr3");
	// An invalid id is all ones, so its 21-bit index field reads 0x1FFFFF, which is 2097151.
	EXPECT_STREQ(RegisterName(CRegID()).Str(), "_T_ERROR_2097151");
	EXPECT_STREQ(OpcodeMnemonic(90), "???");
	EXPECT_STREQ(OpcodeMnemonic(Opcode_VectorPermute), "VPERM");
	EXPECT_STREQ(OpcodeMnemonic(Opcode_Free), "???");
	EXPECT_EQ(SwizzleComponentChar(5), '0');
	EXPECT_EQ(SwizzleComponentChar(7), '?');
}

TEST(IRFunction, SlotsFillPagesInOrderAndEditsTouchOnlyTheOrder)
{
	PFunction	fn = CFunction::Create();
	for (u32 i = 0; i < 513; ++i)
		ASSERT_EQ(fn->AppendInstruction(Opcode_MathOp, SCompilerLocation()), i);
	for (u32 i = 0; i < 513; ++i)
		EXPECT_EQ(fn->SlotAt(i), i);
	// A page holds 512 instructions, so number 513 opens the second one.
	EXPECT_EQ(fn->PageCount(), 2u);
	EXPECT_EQ(fn->At(0).m_Opcode, u32(Opcode_MathOp));
	EXPECT_EQ(fn->At(0).m_ExternalIndex, kInvalidIndex);
	EXPECT_FALSE(fn->At(0).m_Result.Valid());

	PFunction	small = CFunction::Create();
	for (u32 i = 0; i < 3; ++i)
		small->AppendInstruction(Opcode_Select, SCompilerLocation());
	const SOp_Generic	*second = &small->At(1);
	// The new instruction takes the next slot, 3, but goes first, so the order becomes 3, 0, 1, 2.
	ASSERT_EQ(small->InsertInstruction(0, Opcode_Debug, SCompilerLocation()), 0u);
	EXPECT_EQ(small->SlotAt(0), 3u);
	for (u32 i = 1; i <= 3; ++i)
		EXPECT_EQ(small->SlotAt(i), i - 1);
	EXPECT_EQ(&small->At(2), second);			// instructions never move
	// With four entries the accepted positions are 0 to 4, the last one meaning append.
	EXPECT_EQ(small->InsertInstruction(9, Opcode_Debug, SCompilerLocation()), kInvalidIndex);

	// Positions 1 and 3 hold slots 0 and 2, so the removal leaves the order 3, 1. The removed
	// instructions keep their slots, which is why the live count stays at 4.
	small->At(1).m_Opcode = Opcode_NOP;
	small->At(3).m_Opcode = Opcode_NOP;
	small->RemoveOpcodeFromOrder(Opcode_NOP);
	ASSERT_EQ(small->Count(), 2u);
	EXPECT_EQ(small->LiveCount(), 4u);
	EXPECT_EQ(small->SlotAt(0), 3u);
	EXPECT_EQ(small->SlotAt(1), 1u);

	small->Clear();
	EXPECT_EQ(small->Count(), 0u);
	EXPECT_EQ(small->LiveCount(), 0u);
	ASSERT_EQ(small->AppendInstruction(Opcode_Debug, SCompilerLocation()), 0u);
	EXPECT_EQ(small->SlotAt(0), 0u);			// slots come back lowest first
}

TEST(IRFunction, CloneKeepsSlotsOrderAndContents)
{
	PFunction	fn = CFunction::Create();
	fn->SetSignature(CStringId("f"), 3);
	fn->AddArgument(BaseType_Float, CRegID::Make(0, RegClass_Normal, BaseType_Float));
	for (u32 i = 0; i < 1000; ++i)
	{
		// Inserting at i / 2 gives the positions 0, 0, 1, 1, 2 and so on. Slots and positions
		// drift apart, so a clone that renumbered its slots would be caught.
		const u32	pos = fn->InsertInstruction(i / 2, Opcode_MathOp, SCompilerLocation::TextForm(i, i));
		SOp_Generic	&op = fn->At(pos);
		op.m_Result = CRegID::Make(i, RegClass_Stream, BaseType_Float);
		op.m_SubOp = i % 19;
		for (u32 k = 0; k < i % 9; ++k)		// some lists spill to the heap
			op.AppendOperand(CRegID::Make(k, RegClass_Normal, BaseType_Float));
	}
	fn->RegisterCounts()[2] = 7;
	PFunction	copy = fn->Clone();
	ASSERT_NE(copy, nullptr);
	ASSERT_EQ(copy->Count(), 1000u);
	EXPECT_EQ(copy->Name(), fn->Name());
	EXPECT_EQ(copy->Flags(), 3u);
	EXPECT_EQ(copy->Arguments().Count(), 1u);
	EXPECT_EQ(copy->RegisterCounts()[2], 7u);
	for (u32 i = 0; i < 1000; ++i)
	{
		ASSERT_EQ(copy->SlotAt(i), fn->SlotAt(i));
		const SOp_Generic	&a = fn->At(i), &b = copy->At(i);
		EXPECT_TRUE(a.SameShape(b));
		EXPECT_EQ(a.m_Result, b.m_Result);
		EXPECT_EQ(a.m_Location.m_Position, b.m_Location.m_Position);
		// SameShape ignores which registers the operands name, so these are compared one by one.
		for (u32 k = 0; k < a.OperandCount(); ++k)
			EXPECT_EQ(a.m_Operands[k], b.m_Operands[k]);
	}
	// The clone must also carry over how many slots are taken, or this append would reuse one.
	EXPECT_EQ(copy->AppendInstruction(Opcode_NOP, SCompilerLocation()), 1000u);
	EXPECT_EQ(copy->SlotAt(1000), 1000u);
}

// Insertions wander forwards, jump far back and to both ends, and removals
// and clones come between them, wherever the table's free entries stand;
// the order must match a plain list of the same edits throughout.
TEST(IRFunction, OrderFollowsEveryMixOfInsertionsRemovalsAndClones)
{
	PFunction			fn = CFunction::Create();
	std::vector<u32>	model;
	// The fixed seed makes a failing sequence repeat on the next run.
	std::mt19937		rng(11);
	u32					cursor = 0;
	auto	expectSame = [&](const CFunction &f)
	{
		// A failed ASSERT leaves only this lambda; the test records the failure and goes on.
		ASSERT_EQ(f.Count(), u32(model.size()));
		for (u32 p = 0; p < model.size(); ++p)
			ASSERT_EQ(f.SlotAt(p), model[p]) << "position " << p;
	};
	for (u32 round = 0; round < 6; ++round)
	{
		for (u32 k = 0; k < 700; ++k)
		{
			const u32	n = u32(model.size());
			u32			at;
			// Half of the draws, 3 to 5, follow the cursor, which stands one to three places past
			// the last insertion; the others hit the end, the start or a random position.
			switch (rng() % 6)
			{
			case 0:		at = n; break;
			case 1:		at = 0; break;
			case 2:		at = n == 0 ? 0 : rng() % (n + 1); break;
			default:	at = cursor > n ? n : cursor; break;
			}
			const u32	pos = fn->InsertInstruction(at, k % 5 == 0 ? Opcode_NOP : Opcode_MathOp, SCompilerLocation());
			ASSERT_EQ(pos, at);
			// The model takes the slot from the function itself, so this test checks the order and
			// not the choice of slot.
			model.insert(model.begin() + at, fn->SlotAt(at));
			cursor = at + 1 + rng() % 3;
		}
		expectSame(*fn);
		PFunction	copy = fn->Clone();
		ASSERT_NE(copy, nullptr);
		expectSame(*copy);
		const TMemoryView<const u32>	view = fn->Order();
		ASSERT_EQ(view.Count(), u32(model.size()));
		for (u32 p = 0; p < model.size(); ++p)
			ASSERT_EQ(view[p], model[p]);
		if (round % 2 == 1)
		{
			fn->RemoveOpcodeFromOrder(Opcode_NOP);
			std::vector<u32>	kept;
			// The model still lists slots that have just left the order; AtSlot can read them
			// because removal keeps their contents.
			for (u32 slot : model)
				if (fn->AtSlot(slot).m_Opcode != Opcode_NOP)
					kept.push_back(slot);
			model.swap(kept);
			expectSame(*fn);
		}
	}
	EXPECT_EQ(fn->InsertInstruction(u32(model.size()) + 1, Opcode_MathOp, SCompilerLocation()), kInvalidIndex);
	expectSame(*fn);
}

TEST(IRFunction, FailedAllocationsLeaveTheFunctionAsItWas)
{
	PFunction	fn = CFunction::Create();
	fn->AppendInstruction(Opcode_MathOp, SCompilerLocation());
	// One append above and 511 here fill the first page exactly.
	for (u32 i = 1; i < 512; ++i)
		fn->AppendInstruction(Opcode_MathOp, SCompilerLocation());
	{
		CScopedFailingAlloc	fail;
		EXPECT_EQ(fn->AppendInstruction(Opcode_MathOp, SCompilerLocation()), kInvalidIndex);	// a second page is needed
		EXPECT_EQ(fn->Clone(), nullptr);
		EXPECT_EQ(fn->AddArgument(BaseType_Int, CRegID()), nullptr);
	}
	EXPECT_EQ(fn->Count(), 512u);
	EXPECT_EQ(fn->LiveCount(), 512u);
	EXPECT_EQ(fn->PageCount(), 1u);
	// The failed append used up no slot, so the retry gets 512.
	EXPECT_EQ(fn->AppendInstruction(Opcode_MathOp, SCompilerLocation()), 512u);
	EXPECT_EQ(fn->SlotAt(512), 512u);
}

TEST(IRFunction, SameShapeComparesEverythingButOperands)
{
	PFunction	fn = CFunction::Create();
	for (u32 i = 0; i < 2; ++i)
	{
		SOp_Generic	&op = fn->At(fn->AppendInstruction(Opcode_VectorSwizzler, SCompilerLocation()));
		op.m_Result = CRegID::Make(i, RegClass_Normal, BaseType_Float2);
		op.AppendOperand(CRegID::Make(10 + i, RegClass_Normal, BaseType_Float4));
		op.m_LaneCount = 2;
		op.m_Lanes[0] = 3;
		op.m_Lanes[1] = 1;
	}
	// The results are vr0 and vr1 and the sources vr10 and vr11, yet the shapes match.
	EXPECT_TRUE(fn->At(0).SameShape(fn->At(1)));
	fn->At(1).m_Lanes[1] = 2;
	EXPECT_FALSE(fn->At(0).SameShape(fn->At(1)));
	// The lane is put back so that the missing result is the only difference left.
	fn->At(1).m_Lanes[1] = 1;
	fn->At(1).m_Result = CRegID();
	EXPECT_FALSE(fn->At(0).SameShape(fn->At(1)));
}
