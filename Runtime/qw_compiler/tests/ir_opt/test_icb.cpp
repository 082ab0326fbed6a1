// Instruction combining on hand-built IR; every rewrite is checked against
// the reference interpreter.
#include "ir_opt/icb_fixture.h"

using namespace QwIROptTest;

// Each test writes a short straight-line op list by hand, loading inputs, appending ops and
// storing the results, then calls Run once and inspects the rewritten list. Registers are numbered
// by hand, so each result needs a number of its own. Checks by slot number count loads, ops and
// stores from 0 and expect a removed op to leave a NOP behind, so they hold only while nothing is
// inserted ahead of them. Where a rewrite does insert ops, tests look from the last store, Count()
// - 1, or scan for one. Statistics counters tell which rewrite fired and how often.
TEST_F(ICB, ReassociatesLowClassOperandsTogether)
{
	// (x + 1) + 2 on a stream int: x + (2 + 1).
	const CRegID	x = SR(0, BaseType_Int);
	Load(x, m_InI);
	Append(Opcode_MathOp, SR(1, BaseType_Int), { x, ConstI(1) }, M::Add);
	Append(Opcode_MathOp, SR(2, BaseType_Int), { SR(1, BaseType_Int), ConstI(2) }, M::Add);
	Store(m_OutI, SR(2, BaseType_Int));
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::CombinedAdd), 1u);
	const SOp_Generic	*t = Stored(m_Fn->Count() - 1);
	ASSERT_NE(t, nullptr);
	// The stored add must read x directly, with both constants gathered in its other operand. That
	// operand is still an op, because this pass groups the constants without computing 3.
	EXPECT_EQ(m_Editor.ResolveRegister(t->m_Operands[0]), x);
	EXPECT_FALSE(m_Editor.ResolveRegister(t->m_Operands[1]).IsConstant());	// the (2 + 1) for CFL
}

TEST_F(ICB, DivisionByFloatConstantBecomesProduct)
{
	const CRegID	x = SR(0, BaseType_Float);
	Load(x, m_InF);
	Append(Opcode_MathOp, SR(1, BaseType_Float), { x, ConstF(4.0f) }, M::Div);
	Store(m_OutF, SR(1, BaseType_Float));
	Run();
	// Slot 0 is the load, so slot 1 is the division itself, rewritten in place. 1 / 4 is exactly
	// 0.25 in binary floating point, which is why the constant can be compared with plain
	// equality.
	EXPECT_EQ(At(1).m_SubOp, u32(M::Mul));
	EXPECT_EQ(ConstantFloat(Read(1, 1)), 0.25f);
	EXPECT_EQ(Stat(SOptimizerStats::CombinedDivMul), 1u);
}

TEST_F(ICB, EqualOperandIdentitiesKeepFloatMeaning)
{
	const CRegID	x = SR(0, BaseType_Float), i = SR(1, BaseType_Int);
	Load(x, m_InF);
	Load(i, m_InI);
	struct SCase { u32 op; bool isFloat; bool folds; };
	// x - x is 0 on ints, but inf - inf and NaN - NaN are NaN, so the float form stays. x < x is
	// false even for NaN and folds, while x == x is false only for NaN and can't become true.
	// Division stays on both types, since 0 / 0 has no value of 1.
	const SCase	cases[] = {
		{ M::Sub, false, true }, { M::Sub, true, false }, { M::Xor, false, true }, { M::CmpLt, true, true },
		{ M::CmpEq, true, false }, { M::CmpLe, false, true }, { M::Div, false, false }, { M::Div, true, false },
	};
	u32	next = 2;
	std::vector<u32>	positions;
	for (const SCase &c : cases)
	{
		// This depends on the numbering of the sub-ops: the comparisons in the table must be CmpLt
		// or higher, and Sub, Xor and Div below it. Otherwise the result register gets the wrong
		// type and goes to the wrong output.
		const bool	cmp = c.op >= M::CmpLt;
		const s32	type = cmp ? BaseType_Bool : (c.isFloat ? BaseType_Float : BaseType_Int);
		const CRegID	src = c.isFloat ? x : i, r = SR(next++, type);
		// Taken before the append, so it names the op under test and not the store that follows
		// it.
		positions.push_back(m_Fn->Count());
		Append(Opcode_MathOp, r, { src, src }, c.op);
		Store(cmp ? m_OutB : (c.isFloat ? m_OutF : m_OutI), r);
	}
	Run();
	for (u32 k = 0; k < positions.size(); ++k)
		EXPECT_EQ(At(positions[k]).m_Opcode == Opcode_NOP, cases[k].folds) << k;
}

TEST_F(ICB, FoldsMultiplesAndComparesThroughFunctions)
{
	const CRegID	x = SR(0, BaseType_Int), f = SR(1, BaseType_Float);
	Load(x, m_InI);
	Load(f, m_InF);
	Append(Opcode_MathOp, SR(2, BaseType_Int), { x, ConstI(4) }, M::Mul);
	Append(Opcode_MathOp, SR(3, BaseType_Int), { SR(2, BaseType_Int), x }, M::Add);		// x*4 + x
	Store(m_OutI, SR(3, BaseType_Int));
	Append(Opcode_MathFunc1, SR(4, BaseType_Float), { f }, MF::Sqrt);
	Append(Opcode_MathOp, SR(5, BaseType_Bool), { SR(4, BaseType_Float), ConstF(3.0f) }, M::CmpLt);	// sqrt(f) < 3
	Store(m_OutB, SR(5, BaseType_Bool));
	Run();
	// Two loads and the product fill slots 0 to 2, so slot 3 is the add. x*4 + x turns into x*5
	// there, with the multiplier 4 + 1 as operand 1.
	EXPECT_EQ(At(3).m_SubOp, u32(M::Mul));
	EXPECT_EQ(ConstantInt(Read(3, 1)), 5);
	const SOp_Generic	*cmp = Stored(m_Fn->Count() - 1);
	ASSERT_NE(cmp, nullptr);
	EXPECT_EQ(cmp->m_SubOp, u32(M::CmpLt));
	// The comparison moves off the root by squaring the bound, 3 * 3 = 9. The bound is not
	// negative, so the direction stays CmpLt.
	EXPECT_EQ(ConstantFloat(m_Editor.ResolveRegister(cmp->m_Operands[1])), 9.0f);
	EXPECT_EQ(Stat(SOptimizerStats::CombinedArithmeticFunc), 1u);
}

TEST_F(ICB, PowerExpansionWithinItsCostOnly)
{
	const CRegID	y = SR(0, BaseType_Float);
	Load(y, m_InF);
	Append(Opcode_MathFunc1, SR(1, BaseType_Float), { y }, MF::Log);
	// 2.5 is 2 + 0.5, a square and a square root, which makes it cheap to expand.
	Append(Opcode_MathOp, SR(2, BaseType_Float), { SR(1, BaseType_Float), ConstF(2.5f) }, M::Mul);
	Append(Opcode_MathFunc1, SR(3, BaseType_Float), { SR(2, BaseType_Float) }, MF::Exp);
	StoreOwn(SR(3, BaseType_Float));	// its own external: the interpreter compares both values
	// Shares the logarithm with the first power, so the two cases differ only in the exponent.
	Append(Opcode_MathOp, SR(4, BaseType_Float), { SR(1, BaseType_Float), ConstF(1000.0f) }, M::Mul);
	Append(Opcode_MathFunc1, SR(5, BaseType_Float), { SR(4, BaseType_Float) }, MF::Exp);
	Store(m_OutF, SR(5, BaseType_Float));
	Run();
	// abs(y)^2 * sqrt(abs(y)): the store reads a product of a square and a root.
	u32	store = 0;
	// The expansion inserts ops ahead of the first store, so its slot from building time no longer
	// holds and it has to be searched for.
	for (u32 p = 0; p < m_Fn->Count(); ++p)
		if (At(p).m_Opcode == Opcode_StoreToExternal)
		{
			store = p;
			break;
		}
	const SOp_Generic	*t = Stored(store);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->m_SubOp, u32(M::Mul));
	EXPECT_EQ(Stat(SOptimizerStats::CombinedArithmeticFunc), 1u);
	EXPECT_EQ(Stored(m_Fn->Count() - 1)->m_SubOp, u32(MF::Exp));	// 1000 stays
}

TEST_F(ICB, PairsSineAndCosineAndFormsClampOnlyWithoutOtherReader)
{
	const CRegID	x = SR(0, BaseType_Float);
	Load(x, m_InF);
	Append(Opcode_MathFunc1, SR(1, BaseType_Float), { x }, MF::Cos);
	Append(Opcode_MathFunc1, SR(2, BaseType_Float), { x }, MF::Sin);
	Append(Opcode_MathOp, SR(3, BaseType_Float), { SR(1, BaseType_Float), SR(2, BaseType_Float) }, M::Add);
	Store(m_OutF, SR(3, BaseType_Float));
	Append(Opcode_MathFunc2, SR(4, BaseType_Float), { x, ConstF(0.0f) }, MF::Max);
	Append(Opcode_MathFunc2, SR(5, BaseType_Float), { SR(4, BaseType_Float), ConstF(1.0f) }, MF::Min);
	Store(m_OutF, SR(5, BaseType_Float));
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::FoldedSwizzleChain), 1u);
	// The cosine and sine filled slots 1 and 2. Now one SinCos sits in slot 1 and two swizzles in
	// slots 2 and 3 pick its halves, so every later op has moved down by one and the clamp is
	// looked up from the end.
	EXPECT_EQ(At(1).m_SubOp, u32(MF::SinCos));
	EXPECT_EQ(At(2).m_Opcode, u32(Opcode_VectorSwizzler));
	EXPECT_EQ(At(3).m_Opcode, u32(Opcode_VectorSwizzler));
	// clamp(x, 0, 1) goes on to saturate in the same walk.
	EXPECT_EQ(Stored(m_Fn->Count() - 1)->m_SubOp, u32(MF::Saturate));
}

TEST_F(ICB, ClampStaysWhenTheInnerResultHasAnotherReader)
{
	const CRegID	x = SR(0, BaseType_Float);
	Load(x, m_InF);
	Append(Opcode_MathFunc2, SR(1, BaseType_Float), { x, ConstF(0.0f) }, MF::Max);
	Append(Opcode_MathFunc2, SR(2, BaseType_Float), { SR(1, BaseType_Float), ConstF(1.0f) }, MF::Min);
	Store(m_OutF, SR(2, BaseType_Float));
	// This second read keeps the max alive whatever becomes of the min, so forming a clamp would
	// not save an op.
	Store(m_OutF, SR(1, BaseType_Float));
	Run();
	EXPECT_EQ(At(2).m_Opcode, u32(Opcode_MathFunc2));
}

TEST_F(ICB, ForwardedStoreUnlessAWritingCallIntervenes)
{
	const CRegID	x = SR(0, BaseType_Float);
	const u32		writer = AddFunction("effect.touch", BaseType_Void, 0x10);
	Load(x, m_OutF);
	Store(m_OutF, x);
	Load(SR(1, BaseType_Float), m_OutF);
	Append(Opcode_FunctionCall, CRegID(), {}, writer);
	Store(m_OutF, SR(1, BaseType_Float));
	Run();
	// Slot 1 writes back the value just loaded from the same external, which changes nothing. Slot
	// 4 does the same on paper, but the call in slot 3 may have changed the external since the
	// load in slot 2, so that store must remain.
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(4).m_Opcode, u32(Opcode_StoreToExternal));
	EXPECT_EQ(Stat(SOptimizerStats::RemovedForwardedStore), 1u);
}

TEST_F(ICB, SelectOfComparedOperandsIsMinOrMax)
{
	const CRegID	p = SR(0, BaseType_Float), q = SR(1, BaseType_Float);
	Load(p, m_InF);
	Append(Opcode_MathOp, q, { p, ConstF(2.0f) }, M::Mul);
	Append(Opcode_MathOp, SR(2, BaseType_Bool), { p, q }, M::CmpLt);
	// Select takes the value for false first, then the value for true, then the mask. With p = 1
	// and q = 2 the mask is true: this one yields q = 2, the maximum, and the one with swapped
	// values yields p = 1, the minimum. As q is p * 2, both are NaN on the same lanes.
	Append(Opcode_Select, SR(3, BaseType_Float), { p, q, SR(2, BaseType_Bool) });
	Store(m_OutF, SR(3, BaseType_Float));
	Append(Opcode_Select, SR(4, BaseType_Float), { q, p, SR(2, BaseType_Bool) });
	Store(m_OutF, SR(4, BaseType_Float));
	Run();
	EXPECT_EQ(At(3).m_SubOp, u32(MF::Max));
	EXPECT_EQ(At(5).m_SubOp, u32(MF::Min));
}

TEST_F(ICB, RebalancesRepeatedFactorsButNotDeepChains)
{
	const CRegID	x = SR(0, BaseType_Int);
	Load(x, m_InI);
	Append(Opcode_MathOp, SR(1, BaseType_Int), { x, x }, M::Mul);
	Append(Opcode_MathOp, SR(2, BaseType_Int), { SR(1, BaseType_Int), x }, M::Mul);
	Append(Opcode_MathOp, SR(3, BaseType_Int), { SR(2, BaseType_Int), x }, M::Mul);	// x^4
	Store(m_OutI, SR(3, BaseType_Int));
	// A chain of 40 products of distinct loads: deeper than 32, left alone.
	CRegID	run = x;
	for (u32 k = 0; k < 40; ++k)
	{
		// Registers run from 10 and 11 up to 88 and 89, clear of the 0 to 3 used above. Each load
		// gets its own register, so the chain has no repeated factor by register even though every
		// load reads the same input.
		const CRegID	l = SR(10 + 2 * k, BaseType_Int), r = SR(11 + 2 * k, BaseType_Int);
		Load(l, m_InI);
		Append(Opcode_MathOp, r, { run, l }, M::Mul);
		run = r;
	}
	Store(m_OutI, run);
	const u32	before = m_Fn->Count();
	Run();
	// Only x^4 counts; the long chain adds nothing.
	EXPECT_EQ(Stat(SOptimizerStats::CombinedMul), 1u);
	// x * x and then its square take two products instead of three. The slots of the replaced
	// products are not reclaimed, so the count grows by the two new ones.
	EXPECT_EQ(m_Fn->Count(), before + 2);	// two squarings
}

TEST_F(ICB, MaskLogicOfComparisonsAgainstConstants)
{
	// (i < 3) & (i > 5) is never true; (i < 5) | (i >= 5) on ints always;
	// on floats NaN fails both, so the union stays; (i <= 5) & (i >= 5) stays.
	const CRegID	i = SR(0, BaseType_Int), f = SR(1, BaseType_Float);
	Load(i, m_InI);
	Load(f, m_InF);
	struct SCase { u32 logic, c1, c2; bool isFloat; s32 k1, k2; bool folds; };
	// The float And folds as well, because a NaN fails both comparisons and the result is false
	// either way. i <= 5 together with i >= 5 leaves exactly i == 5, which depends on the input.
	const SCase	cases[] = {
		{ M::And, M::CmpLt, M::CmpGt, false, 3, 5, true },
		{ M::And, M::CmpLt, M::CmpGt, true, 3, 5, true },
		{ M::And, M::CmpLe, M::CmpGe, false, 5, 5, false },
		{ M::Or, M::CmpLt, M::CmpGe, false, 5, 5, true },
		{ M::Or, M::CmpLt, M::CmpGe, true, 5, 5, false },
	};
	u32					next = 2;
	std::vector<u32>	positions;
	for (const SCase &c : cases)
	{
		const CRegID	x = c.isFloat ? f : i;
		const CRegID	k1 = c.isFloat ? ConstF(float(c.k1)) : ConstI(c.k1), k2 = c.isFloat ? ConstF(float(c.k2)) : ConstI(c.k2);
		// Three registers per case, taken left to right: the first case uses 2, 3 and 4, the next
		// starts at 5.
		const CRegID	a = SR(next++, BaseType_Bool), b = SR(next++, BaseType_Bool), r = SR(next++, BaseType_Bool);
		Append(Opcode_MathOp, a, { x, k1 }, c.c1);
		Append(Opcode_MathOp, b, { x, k2 }, c.c2);
		positions.push_back(m_Fn->Count());
		Append(Opcode_MathOp, r, { a, b }, c.logic);
		Store(m_OutB, r);
	}
	Run();
	for (u32 k = 0; k < positions.size(); ++k)
		EXPECT_EQ(At(positions[k]).m_Opcode == Opcode_NOP, cases[k].folds) << k;
}

TEST_F(ICB, DivisionsByOneRegisterShareAReciprocal)
{
	const CRegID	x = SR(0, BaseType_Float), y = SR(1, BaseType_Float);
	Load(x, m_InF);
	Append(Opcode_MathOp, y, { x, ConstF(3.0f) }, M::Add);
	Append(Opcode_MathOp, SR(2, BaseType_Float), { x, y }, M::Div);
	Store(m_OutF, SR(2, BaseType_Float));
	Append(Opcode_MathOp, SR(3, BaseType_Float), { ConstF(2.0f), y }, M::Div);
	Store(m_OutF, SR(3, BaseType_Float));
	Append(Opcode_MathOp, SR(4, BaseType_Float), { y, x }, M::Div);	// a lone division stays
	Store(m_OutF, SR(4, BaseType_Float));
	Run();
	// x / y and 2 / y become products with a single 1 / y. The division left over is y / x, whose
	// divisor appears only once. The counter below goes up once for the shared pair, not once per
	// division.
	EXPECT_EQ(Count(Opcode_MathFunc1, MF::Rcp), 1u);
	EXPECT_EQ(Count(Opcode_MathOp, M::Div), 1u);
	EXPECT_EQ(Stat(SOptimizerStats::CombinedDivMul), 1u);
}

TEST_F(ICB, DivisionsUseAnEarlierReciprocal)
{
	const CRegID	x = SR(0, BaseType_Float), y = SR(1, BaseType_Float);
	Load(x, m_InF);
	Append(Opcode_MathOp, y, { x, ConstF(3.0f) }, M::Add);
	// This reciprocal comes before both divisions and is stored too, so it's needed anyway. Both
	// divisions must turn into products with it, without a second Rcp.
	Append(Opcode_MathFunc1, SR(2, BaseType_Float), { y }, MF::Rcp);
	Store(m_OutF, SR(2, BaseType_Float));
	Append(Opcode_MathOp, SR(3, BaseType_Float), { x, y }, M::Div);
	Store(m_OutF, SR(3, BaseType_Float));
	Append(Opcode_MathOp, SR(4, BaseType_Float), { ConstF(2.0f), y }, M::Div);
	Store(m_OutF, SR(4, BaseType_Float));
	Run();
	EXPECT_EQ(Count(Opcode_MathFunc1, MF::Rcp), 1u);
	EXPECT_EQ(Count(Opcode_MathOp, M::Div), 0u);
}

TEST_F(ICB, DivisorsMergedDuringTheWalkShareAReciprocal)
{
	// A divisor that a kill makes an alias of y (abs(y) * sign(y) is y) after
	// the walk already shared reciprocals of another divisor (z) is shared
	// with y's divisions all the same.
	const CRegID	x = SR(0, BaseType_Float), y = SR(1, BaseType_Float), z = SR(2, BaseType_Float);
	Load(x, m_InF);
	Append(Opcode_MathOp, z, { x, ConstF(1.0f) }, M::Add);
	Append(Opcode_MathOp, SR(3, BaseType_Float), { x, z }, M::Div);		// alone: stays
	Store(m_OutF, SR(3, BaseType_Float));
	Append(Opcode_MathOp, y, { x, ConstF(3.0f) }, M::Add);
	Append(Opcode_MathFunc1, SR(4, BaseType_Float), { y }, MF::Abs);
	Append(Opcode_MathFunc1, SR(5, BaseType_Float), { y }, MF::Sign);
	Append(Opcode_MathOp, SR(6, BaseType_Float), { SR(4, BaseType_Float), SR(5, BaseType_Float) }, M::Mul);
	Append(Opcode_MathOp, SR(7, BaseType_Float), { x, y }, M::Div);
	Store(m_OutF, SR(7, BaseType_Float));
	// The divisor is register 6, not y, so the two divisions share a divisor only once the product
	// above has been reduced to y. For y = -2 that product is 2 * -1 = -2.
	Append(Opcode_MathOp, SR(8, BaseType_Float), { ConstF(2.0f), SR(6, BaseType_Float) }, M::Div);
	Store(m_OutF, SR(8, BaseType_Float));
	Run();
	// One reciprocal serves x / y and 2 / y; the one division left is x / z.
	EXPECT_EQ(Count(Opcode_MathFunc1, MF::Rcp), 1u);
	EXPECT_EQ(Count(Opcode_MathOp, M::Div), 1u);
	EXPECT_EQ(Stat(SOptimizerStats::CombinedDivMul), 1u);
}

TEST_F(ICB, NegationsAndNotsMoveInward)
{
	const CRegID	x = SR(0, BaseType_Int), v = SR(1, BaseType_Float4);
	const u32		inV = AddExternal("inV", BaseType_Float4, MetaType_Stream);
	Load(x, m_InI);
	Load(v, inV);
	Append(Opcode_MathOp, SR(2, BaseType_Int), { x, ConstI(3) }, M::Add);
	Append(Opcode_MathOp, SR(3, BaseType_Int), { SR(2, BaseType_Int) }, M::Neg);		// -(x + 3) = -3 - x
	Store(m_OutI, SR(3, BaseType_Int));
	// not(all(v == k)) is any(v != k); not(v < k) stays on floats (NaN).
	Append(Opcode_MathOp, SR(4, BaseType_Bool4), { v, ConstF4(1, 2, 3, 4, BaseType_Float4) }, M::CmpLt);
	Append(Opcode_MathOp, SR(7, BaseType_Bool4), { SR(4, BaseType_Bool4) }, M::Not);
	// Slot of the Not just appended. A NaN lane makes v < k false and its negation true, whereas v
	// >= k would be false, so this Not can't be absorbed into the comparison.
	const u32	kept = m_Fn->Count() - 1;
	Append(Opcode_MathFunc1, SR(8, BaseType_Bool), { SR(7, BaseType_Bool4) }, MF::Any);
	Store(m_OutB, SR(8, BaseType_Bool));
	// Equality can be inverted even with NaN lanes: v == k is false there and v != k is true, so
	// the Not moves through All and into the comparison.
	Append(Opcode_MathOp, SR(9, BaseType_Bool4), { v, ConstF4(1, 2, 3, 4, BaseType_Float4) }, M::CmpEq);
	Append(Opcode_MathFunc1, SR(5, BaseType_Bool), { SR(9, BaseType_Bool4) }, MF::All);
	Append(Opcode_MathOp, SR(6, BaseType_Bool), { SR(5, BaseType_Bool) }, M::Not);
	Store(m_OutB, SR(6, BaseType_Bool));
	Run();
	EXPECT_EQ(At(kept).m_SubOp, u32(M::Not));
	EXPECT_EQ(At(3).m_SubOp, u32(M::Sub));
	EXPECT_EQ(ConstantInt(Read(3, 0)), -3);
	EXPECT_EQ(Stat(SOptimizerStats::CombinedAdd), 1u);
	const SOp_Generic	*any = Stored(m_Fn->Count() - 1);
	ASSERT_NE(any, nullptr);
	EXPECT_EQ(any->m_SubOp, u32(MF::Any));
	EXPECT_EQ(Stat(SOptimizerStats::Other), 1u);
}

TEST_F(ICB, ConvertedBoolsComparedWithZeroAndOne)
{
	const CRegID	f = SR(0, BaseType_Float), b = SR(1, BaseType_Bool), n = SR(2, BaseType_Int);
	const u32		inV = AddExternal("inV", BaseType_Float4, MetaType_Stream);
	Load(f, m_InF);
	Append(Opcode_MathOp, b, { f, ConstF(0.5f) }, M::CmpLt);
	Append(Opcode_TypeConverter, n, { b });
	const CRegID	v = SR(20, BaseType_Float4), b4 = SR(21, BaseType_Bool4), n4 = SR(22, BaseType_Int4);
	Load(v, inV);
	Append(Opcode_MathOp, b4, { v, ConstF4(0, 0, 0, 0, BaseType_Float4) }, M::CmpLt);
	Append(Opcode_TypeConverter, n4, { b4 });
	struct SCase { u32 cmp; s32 k; u32 expectOpcode; };
	// n is only ever 0 or 1. So n == 1 is b itself and its op disappears, n == 0 is the negation
	// of b and stays as a Not, n == 2 is always false and n != 2 always true.
	const SCase	cases[] = {
		{ M::CmpEq, 1, Opcode_NOP }, { M::CmpEq, 0, Opcode_MathOp }, { M::CmpEq, 2, Opcode_NOP }, { M::CmpNe, 2, Opcode_NOP },
	};
	u32					next = 3;
	std::vector<u32>	positions;
	for (const SCase &c : cases)
	{
		const CRegID	r = SR(next++, BaseType_Bool);
		positions.push_back(m_Fn->Count());
		Append(Opcode_MathOp, r, { n, ConstI(c.k) }, c.cmp);
		Store(m_OutB, r);
	}
	const u32	mixed = m_Fn->Count();
	const s32	lanes[4] = { 0, 1, 2, 3 };
	// Each lane would need a different answer: the negated bool for 0, the bool itself for 1, and
	// false for 2 and 3. No single op gives that, so the comparison stays.
	Append(Opcode_MathOp, SR(30, BaseType_Bool4), { n4, m_IR->FindOrAddConstant(BaseType_Int4, lanes, 16) }, M::CmpEq);
	Append(Opcode_MathFunc1, SR(31, BaseType_Bool), { SR(30, BaseType_Bool4) }, MF::All);
	Store(m_OutB, SR(31, BaseType_Bool));
	Run();
	for (u32 k = 0; k < positions.size(); ++k)
		EXPECT_EQ(At(positions[k]).m_Opcode, cases[k].expectOpcode) << k;
	EXPECT_EQ(At(positions[1]).m_SubOp, u32(M::Not));
	EXPECT_EQ(At(mixed).m_Opcode, u32(Opcode_MathOp));		// mixed lanes stay
	// One for each of the four scalar comparisons and none for the mixed vector.
	EXPECT_EQ(Stat(SOptimizerStats::Other), 4u);
}

TEST_F(ICB, NestedSelectsAndPickedLanes)
{
	const CRegID	x = SR(0, BaseType_Float), y = SR(1, BaseType_Float), m = SR(2, BaseType_Bool), n = SR(3, BaseType_Bool);
	const u32		inI4 = AddExternal("inI4", BaseType_Int4, MetaType_Stream);
	Load(x, m_InF);
	Append(Opcode_MathOp, y, { x, ConstF(1.0f) }, M::Add);
	Append(Opcode_MathOp, m, { x, ConstF(0.0f) }, M::CmpLt);
	Append(Opcode_MathOp, n, { x, ConstF(5.0f) }, M::CmpGt);
	// n ? y : (m ? y : x) is (n | m) ? y : x; m ? y : (m ? x : y) is m ? y : y.
	Append(Opcode_Select, SR(4, BaseType_Float), { x, y, m });
	Append(Opcode_Select, SR(5, BaseType_Float), { SR(4, BaseType_Float), y, n });
	Store(m_OutF, SR(5, BaseType_Float));
	Append(Opcode_Select, SR(6, BaseType_Float), { y, x, m });
	// If m is true this select takes y; if m is false the inner one has already chosen y. Both
	// arms are then the same value and no select is needed.
	Append(Opcode_Select, SR(7, BaseType_Float), { SR(6, BaseType_Float), y, m });
	Store(m_OutF, SR(7, BaseType_Float));
	// swizzle(ctor(s, t), y x) of scalars is ctor(t, s); dot(v, (0, 0, 1, 0)) on ints is v.z.
	const CRegID	c = SR(8, BaseType_Float2);
	Append(Opcode_VectorConstructor, c, { x, y });
	SOp_Generic	&w = Append(Opcode_VectorSwizzler, SR(9, BaseType_Float2), { c });
	// Lane numbers start at 1, so 2 then 1 reads y x, and the z lane expected at the end of the
	// test is 3.
	w.m_LaneCount = 2;
	w.m_Lanes[0] = 2;
	w.m_Lanes[1] = 1;
	Append(Opcode_MathFunc2, SR(10, BaseType_Float), { SR(9, BaseType_Float2), SR(9, BaseType_Float2) }, MF::Dot);
	Store(m_OutF, SR(10, BaseType_Float));
	const CRegID	v = SR(11, BaseType_Int4);
	Load(v, inI4);
	// On ints the zero lanes contribute exactly 0, leaving only the third lane. On floats, an
	// infinite or NaN lane times 0 would be NaN.
	const s32	hot[4] = { 0, 0, 1, 0 };
	Append(Opcode_MathFunc2, SR(12, BaseType_Int), { v, m_IR->FindOrAddConstant(BaseType_Int4, hot, 16) }, MF::Dot);
	Store(m_OutI, SR(12, BaseType_Int));
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::KilledUselessSelect), 3u);		// merge, mask reuse, then equal values
	const SOp_Generic	*picked = Stored(m_Fn->Count() - 1);
	ASSERT_NE(picked, nullptr);
	EXPECT_EQ(picked->m_Opcode, u32(Opcode_VectorSwizzler));
	EXPECT_EQ(picked->m_Lanes[0], 3u);
	// One for the swizzle folded into the constructor and one for the dot product reduced to a
	// lane.
	EXPECT_EQ(Stat(SOptimizerStats::FoldedSwizzleChain), 2u);
}
