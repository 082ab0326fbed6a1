/*
 * Runs the optimiser's stages one at a time on small programs written by hand and checks what each
 * leaves behind. A test appends instructions with chosen registers, starts the editor through
 * Begin or Checked, runs a stage, then looks at instructions by position and at the statistics
 * counters. A removed instruction becomes a NOP in place, so positions noted while writing stay
 * valid except where narrowing inserts swizzles. A result that was replaced lives on as an alias,
 * which ResolveRegister follows to its root. The last tests also register native functions in the
 * process-wide CPU binding table, so that calls on constants can be run while folding.
 */
#include "ir_opt/ir_opt_fixture.h"

#include "cp_ir_constant_fold.h"
#include "cp_cpu_bindings.h"

#include <vector>

using namespace QwIROptTest;

namespace
{
	// Both enumerations are passed to Append in the same place, so only the opcode tells which of
	// them a sub-operation number belongs to.
	typedef SOp_MathOp		M;
	typedef SOp_MathFunc	MF;

	// The member initialisers run for every test, since the test framework builds a new fixture
	// object each time. The four externals are therefore added in declaration order before a test
	// adds its own.
	class IRStages : public CIROptFixture
	{
	protected:
		// Externals every test reads from and stores to.
		u32		m_InF = AddExternal("inF", BaseType_Float, MetaType_Stream);
		u32		m_InG = AddExternal("inG", BaseType_Float, MetaType_Normal);
		u32		m_OutF = AddExternal("outF", BaseType_Float, MetaType_Stream);
		u32		m_OutB = AddExternal("outB", BaseType_Bool, MetaType_Stream);
		SIROptimizerOptions	m_Options;
	};
}

TEST_F(IRStages, CanonicalisationOrdersOperandsAndMirrorsComparisons)
{
	const CRegID	x = SR(0, BaseType_Float), g = VR(0, BaseType_Float), one = ConstF(1.0f);
	Load(x, m_InF);
	Load(g, m_InG);
	// m_Aux names operand 0, the constant. Once the operands are swapped the constant is operand
	// 1, so m_Aux has to become 1 as well; the comparison after it has kInvalidIndex there, which
	// must survive its swap unchanged.
	Append(Opcode_MathOp, SR(1, BaseType_Float), { one, x }, M::Add).m_Aux = 0;				// 2: 1 + x
	// Swapping the operands of a comparison has to mirror the operator too: g < x becomes x > g.
	Append(Opcode_MathOp, SR(2, BaseType_Bool), { g, x }, M::CmpLt).m_Aux = kInvalidIndex;		// 3: g < x
	Append(Opcode_MathOp, SR(3, BaseType_Float), { one, x }, M::Sub);							// 4: 1 - x stays
	// A dot product gives the same value either way round and may be reordered, while the step
	// after it depends on which operand is the edge.
	Append(Opcode_MathFunc2, SR(4, BaseType_Float), { g, x }, MF::Dot);							// 5
	Append(Opcode_MathFunc2, SR(5, BaseType_Float), { g, x }, MF::Step);						// 6 stays
	Append(Opcode_MathOp, SR(6, BaseType_Float), { x, g }, M::Add);								// 7 already in order
	// On a single lane the reductions have nothing to reduce: any(b) becomes b or b, all(f)
	// becomes f != 0, and the largest lane of a scalar is the scalar itself. The float3 further
	// down has three lanes and keeps its reduction.
	Append(Opcode_MathFunc1, SR(7, BaseType_Bool), { SR(2, BaseType_Bool) }, MF::Any);			// 8: b or b
	Append(Opcode_MathFunc1, SR(8, BaseType_Bool), { SR(1, BaseType_Float) }, MF::All);			// 9: f != 0
	Append(Opcode_MathFunc1, SR(9, BaseType_Float), { SR(3, BaseType_Float) }, MF::HMax);		// 10 disappears
	Append(Opcode_MathFunc1, SR(10, BaseType_Bool), { VR(1, BaseType_Float3) }, MF::All);		// 11: float3 stays
	// Instruction 12 reads the result of 10, which is removed. Its first operand must then be the
	// value 10 was given, the result of instruction 4.
	Append(Opcode_MathOp, SR(11, BaseType_Float), { SR(9, BaseType_Float), SR(4, BaseType_Float) }, M::Add);
	Append(Opcode_MathOp, SR(12, BaseType_Float), { SR(11, BaseType_Float), SR(5, BaseType_Float) }, M::Add);
	Append(Opcode_MathOp, SR(13, BaseType_Float), { SR(12, BaseType_Float), SR(6, BaseType_Float) }, M::Add);
	Store(m_OutF, SR(13, BaseType_Float));
	Append(Opcode_MathOp, SR(14, BaseType_Bool), { SR(7, BaseType_Bool), SR(8, BaseType_Bool) }, M::And);
	Store(m_OutB, SR(14, BaseType_Bool));

	ASSERT_TRUE(Begin());
	// With true the stage only reports whether the program is in canonical form: it answers false
	// here and counts nothing. The same question after the real run has to answer true.
	EXPECT_FALSE(m_Editor._CanonicalizeIFN(true));
	EXPECT_EQ(Stat(SOptimizerStats::CanonMathBinop), 0u);
	Checked([](CCompilerIRFunctionEditor &e) { e._CanonicalizeIFN(); });
	EXPECT_EQ(At(2).m_Operands[0], x);
	EXPECT_EQ(At(2).m_Aux, 1u);
	EXPECT_EQ(At(3).m_SubOp, u32(M::CmpGt));
	EXPECT_EQ(At(3).m_Operands[0], x);
	EXPECT_EQ(At(3).m_Aux, kInvalidIndex);
	EXPECT_EQ(At(4).m_Operands[0], one);
	EXPECT_EQ(At(5).m_Operands[0], x);
	EXPECT_EQ(At(6).m_Operands[0], g);
	EXPECT_EQ(At(8).m_Opcode, u32(Opcode_MathOp));
	EXPECT_EQ(At(8).m_SubOp, u32(M::Or));
	EXPECT_EQ(At(8).m_Operands[1], SR(2, BaseType_Bool));
	EXPECT_EQ(At(9).m_SubOp, u32(M::CmpNe));
	EXPECT_TRUE(At(9).m_Operands[1].IsConstant());
	EXPECT_EQ(At(10).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(11).m_Opcode, u32(Opcode_MathFunc1));
	EXPECT_EQ(At(12).m_Operands[0], SR(3, BaseType_Float));
	// One count each for the swapped sum (2), the mirrored comparison (3) and the reordered dot
	// product (5). The rewritten reductions are not part of these three counters.
	EXPECT_EQ(Stat(SOptimizerStats::CanonMathBinop), 1u);
	EXPECT_EQ(Stat(SOptimizerStats::CanonMathCmp), 1u);
	EXPECT_EQ(Stat(SOptimizerStats::CanonMathFunc), 1u);
	EXPECT_TRUE(m_Editor._CanonicalizeIFN(true));
}

// A NaN makes float min and max answer their second operand, so only the
// integer forms are put in canonical order.
TEST_F(IRStages, CanonicalisationKeepsTheOrderOfFloatMinAndMax)
{
	const CRegID	x = SR(0, BaseType_Float), g = VR(0, BaseType_Float);
	const CRegID	i = SR(1, BaseType_Int), j = VR(1, BaseType_Int);
	Load(x, m_InF);
	Load(g, m_InG);
	Append(Opcode_TypeConverter, i, { x }, kInvalidIndex);										// 2
	Append(Opcode_TypeConverter, j, { g }, kInvalidIndex);										// 3
	// If g is NaN and x is 1, min(g, x) is 1, but the swapped min(x, g) would be NaN.
	Append(Opcode_MathFunc2, SR(2, BaseType_Float), { g, x }, MF::Min);							// 4 stays
	Append(Opcode_MathFunc2, SR(3, BaseType_Float), { g, x }, MF::Max);							// 5 stays
	// An integer has no NaN, so both orders give the same value and the swap is allowed. It is the
	// single change counted at the end.
	Append(Opcode_MathFunc2, SR(4, BaseType_Int), { j, i }, MF::Min);							// 6: min(i, j)
	Append(Opcode_MathOp, SR(5, BaseType_Float), { SR(2, BaseType_Float), SR(3, BaseType_Float) }, M::Add);
	Append(Opcode_TypeConverter, SR(6, BaseType_Float), { SR(4, BaseType_Int) }, kInvalidIndex);
	Append(Opcode_MathOp, SR(7, BaseType_Float), { SR(5, BaseType_Float), SR(6, BaseType_Float) }, M::Add);
	Store(m_OutF, SR(7, BaseType_Float));
	ASSERT_TRUE(Begin());
	Checked([](CCompilerIRFunctionEditor &e) { e._CanonicalizeIFN(); });
	EXPECT_EQ(At(4).m_Operands[0], g);
	EXPECT_EQ(At(5).m_Operands[0], g);
	EXPECT_EQ(At(6).m_Operands[0], i);
	EXPECT_EQ(Stat(SOptimizerStats::CanonMathFunc), 1u);
}

TEST_F(IRStages, ConstantFoldingAndCopyPropagation)
{
	const CRegID	x = SR(0, BaseType_Float);
	Load(x, m_InF);
	// Both operands are constant, so the whole instruction folds to 5. The next one has a single
	// constant, and folds only because multiplying by 1 leaves x.
	Append(Opcode_MathOp, VR(0, BaseType_Float), { ConstF(2.0f), ConstF(3.0f) }, M::Add);		// 1: 5
	Append(Opcode_MathOp, SR(1, BaseType_Float), { x, ConstF(1.0f) }, M::Mul);					// 2: x
	Append(Opcode_MathOp, SR(2, BaseType_Float), { SR(1, BaseType_Float), VR(0, BaseType_Float) }, M::Add);
	Store(m_OutF, SR(2, BaseType_Float));
	Checked([this](CCompilerIRFunctionEditor &e) { e.CFL(m_Options); });
	EXPECT_EQ(Stat(SOptimizerStats::ConstantFoldFull), 1u);
	EXPECT_EQ(Stat(SOptimizerStats::ConstantFoldPartial), 1u);
	// The sum now reads x and the constant 5 directly, so the operands were rewritten to what the
	// two folded results stand for.
	EXPECT_EQ(At(3).m_Operands[0], x);
	ASSERT_TRUE(At(3).m_Operands[1].IsConstant());
	EXPECT_EQ(ConstantFloat(At(3).m_Operands[1]), 5.0f);
}

TEST_F(IRStages, ConstantFoldingCarriesTheUndefinedMark)
{
	const float		zero = 0.0f;
	// The mark is a bit in the register id, laid over an ordinary constant. Folding still has a
	// value to compute with, and must decide separately whether the result keeps the mark.
	const CRegID	u = CRegID(m_IR->FindOrAddConstant(BaseType_Float, &zero, 4).Value() | CRegID::kUndefinedBit);
	const CRegID	d = ConstF(2.0f);
	Append(Opcode_MathOp, VR(0, BaseType_Float), { u, u }, M::Add);
	Append(Opcode_MathOp, VR(1, BaseType_Float), { u, d }, M::Add);
	ASSERT_TRUE(Begin());
	m_Editor.CFL(m_Options);
	// Two undefined operands leave the sum undefined; a single defined operand is enough for a
	// defined constant.
	EXPECT_TRUE(m_Editor.ResolveRegister(VR(0, BaseType_Float)).IsUndefined());
	const CRegID	defined = m_Editor.ResolveRegister(VR(1, BaseType_Float));
	EXPECT_TRUE(defined.IsConstant());
	EXPECT_FALSE(defined.IsUndefined());
}

namespace
{
	u32		s_FoldCalls = 0;
	bool	FoldAlways(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CRegID *, const SCompilerIRConstant *const *,
					   u32, u32 out[4], u32 &outOperand)
	{
		++s_FoldCalls;
		// These are the bits of the float 2.0: sign 0, exponent field 128, fraction 0. The test
		// reads the folded constant back as 2.
		out[0] = 0x40000000u;
		outOperand = kInvalidIndex;
		return true;
	}
}

TEST_F(IRStages, CallsFoldThroughTheirCallbackUpToSixteenOperands)
{
	const u32	fn = AddFunction("folded", BaseType_Float, 0);
	// The cast to void* drops the signature, so the compiler cannot notice a callback whose
	// parameters differ from what the folding code calls.
	m_IR->ExternalFunctionsArray()[fn].m_Callbacks[0] = reinterpret_cast<void*>(&FoldAlways);
	SOp_Generic	&small = Append(Opcode_FunctionCall, VR(0, BaseType_Float), { ConstF(1.0f) }, fn);
	(void)small;
	SOp_Generic	&wide = Append(Opcode_FunctionCall, VR(1, BaseType_Float), {}, fn);
	// Seventeen constants, one more than the limit, so being constant is not what keeps this call
	// from folding.
	for (u32 i = 0; i < 17; ++i)
		wide.AppendOperand(ConstF(1.0f));
	// The counter is static and outlives a test, so it is cleared before the run whose calls are
	// counted.
	s_FoldCalls = 0;
	ASSERT_TRUE(Begin());
	m_Editor.CFL(m_Options);
	// Only the call with one operand reached the callback. The wide one was passed over without
	// asking it and is still a call.
	EXPECT_EQ(s_FoldCalls, 1u);
	const CRegID	r = m_Editor.ResolveRegister(VR(0, BaseType_Float));
	ASSERT_TRUE(r.IsConstant());
	EXPECT_EQ(ConstantFloat(r), 2.0f);
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_FunctionCall));
	EXPECT_EQ(Stat(SOptimizerStats::ConstantFoldFullCall), 1u);
}

TEST_F(IRStages, CopyPropagationKeepsCopiesIntoLowerClasses)
{
	const CRegID	g = VR(0, BaseType_Float), i = IR_(0, BaseType_Float), n = VR(1, BaseType_Float), w = VR(2, BaseType_Float4);
	Load(g, m_InG);
	Append(Opcode_VectorConstructor, i, { g });					// 1: normal into instance: removed
	Append(Opcode_VectorConstructor, n, { i });					// 2: instance into normal: stays
	Append(Opcode_VectorConstructor, w, { n });					// 3: float into float4: stays
	// Reads both the copy that stays and the one that is removed, so neither is without a reader.
	Append(Opcode_MathOp, VR(3, BaseType_Float), { n, i }, M::Add);
	Store(m_OutF, VR(3, BaseType_Float));
	Checked([](CCompilerIRFunctionEditor &e) { e.CPR(); });
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(2).m_Opcode, u32(Opcode_VectorConstructor));
	// The copy itself stays, but its operand i became an alias of g when the copy before it was
	// removed, so it now reads g directly.
	EXPECT_EQ(At(2).m_Operands[0], g);
	EXPECT_EQ(At(3).m_Opcode, u32(Opcode_VectorConstructor));
	EXPECT_EQ(Stat(SOptimizerStats::RemovedUselessCopy), 1u);
}

TEST_F(IRStages, CommonSubexpressionsMergeIntoTheFirst)
{
	// Flag 0x04 marks a call whose result may be shared. The two "kept" functions carry it along
	// with 0x40 or 0x80, and either of those is enough to stop the merge.
	const u32	pure = AddFunction("pure", BaseType_Float, 0x04);
	const u32	impure = AddFunction("impure", BaseType_Float, 0);
	const u32	pureButKept = AddFunction("kept", BaseType_Float, 0x44);
	const u32	pureButKept7 = AddFunction("kept7", BaseType_Float, 0x84);
	const CRegID	x = SR(0, BaseType_Float), g = VR(0, BaseType_Float);
	Load(x, m_InF);
	Load(g, m_InG);
	// 300 instructions: pairs of x + g, and three kinds of call pairs.
	u32	reg = 1;
	std::vector<CRegID>	sums;
	for (u32 k = 0; k < 98; ++k)
	{
		const CRegID	r = SR(reg++, BaseType_Float);
		// Sums and products of the same two operands alternate, 49 of each. The first of each kind
		// stays and the other 48 merge into it, which makes 96.
		Append(Opcode_MathOp, r, { x, g }, k % 2 == 0 ? u32(M::Add) : u32(M::Mul));
		sums.push_back(r);
	}
	// Each function is called twice in a row with the same argument, so the second call of a pair
	// sits at an odd distance from the first call.
	const u32	calls[] = { pure, pure, impure, impure, pureButKept, pureButKept, pureButKept7, pureButKept7 };
	for (u32 fn : calls)
	{
		SOp_Generic	&c = Append(Opcode_FunctionCall, SR(reg++, BaseType_Float), { x }, fn);
		c.m_NameWord = m_IR->ExternalFunctions()[fn].m_Name.Id();
		sums.push_back(c.m_Result);
	}
	// Same source and same lane count, only the order differs. The lanes have to be part of the
	// comparison, or .yx would be replaced by .xy.
	const u8	xy[] = { 1, 2 }, yx[] = { 2, 1 };
	SOp_Generic	&s1 = Append(Opcode_VectorSwizzler, SR(reg++, BaseType_Float2), { SR(200, BaseType_Float3) });
	s1.m_LaneCount = 2; s1.m_Lanes[0] = xy[0]; s1.m_Lanes[1] = xy[1];
	SOp_Generic	&s2 = Append(Opcode_VectorSwizzler, SR(reg++, BaseType_Float2), { SR(200, BaseType_Float3) });
	s2.m_LaneCount = 2; s2.m_Lanes[0] = yx[0]; s2.m_Lanes[1] = yx[1];
	CRegID	acc = sums[0];
	// Chains the results with subtractions into one stored value. Every subtraction reads the
	// result of the one before, so no two are alike and none adds to the merge count.
	for (u32 k = 1; k < sums.size(); ++k)
	{
		const CRegID	r = SR(reg++, BaseType_Float);
		Append(Opcode_MathOp, r, { acc, sums[k] }, M::Sub);
		acc = r;
	}
	Store(m_OutF, acc);
	Append(Opcode_VectorConstructor, SR(reg, BaseType_Float4), { s1.m_Result, s2.m_Result });
	Store(AddExternal("out4", BaseType_Float4, MetaType_Stream), SR(reg, BaseType_Float4));
	ASSERT_GE(m_Fn->Count(), 210u);
	// 218 instructions are written by now, so 82 divisions are added. They are identical to each
	// other, yet the merge count of 97 has no room for them: they go as dead code instead, which
	// is what the check for more than 80 dead instructions sees.
	while (m_Fn->Count() < 300)
		Append(Opcode_MathOp, SR(reg + m_Fn->Count(), BaseType_Float), { x, g }, M::Div);	// dead, and removed by the DCE pass

	Checked([](CCompilerIRFunctionEditor &e) { e.CSE(); });
	// 96 repeated sums and products, one pure call pair.
	EXPECT_EQ(Stat(SOptimizerStats::SubExpressionMerge), 97u);
	// Instruction 2 is the first sum, 3 the first product and 4 the second sum, which merges into
	// 2.
	EXPECT_EQ(At(4).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(2).m_Opcode, u32(Opcode_MathOp));
	// Two loads and 98 sums and products come first, so the calls start at position 100 and the
	// two swizzles are 108 and 109.
	const u32	firstCall = 2 + 98;
	EXPECT_EQ(At(firstCall + 1).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(firstCall + 3).m_Opcode, u32(Opcode_FunctionCall));
	EXPECT_EQ(At(firstCall + 5).m_Opcode, u32(Opcode_FunctionCall));
	EXPECT_EQ(At(firstCall + 7).m_Opcode, u32(Opcode_FunctionCall));
	EXPECT_EQ(At(firstCall + 9).m_Opcode, u32(Opcode_VectorSwizzler));
	EXPECT_GT(Stat(SOptimizerStats::RemovedDeadOp), 80u);
}

TEST_F(IRStages, CommonSubexpressionsRespectStoresBetweenLoads)
{
	const CRegID	a = SR(0, BaseType_Float), b = SR(1, BaseType_Float), c = SR(2, BaseType_Float);
	Load(a, m_InF);
	// The second load has to see 3, not the value loaded at first. Merging the loads would store a
	// + a instead of a + 3.
	Store(m_InF, ConstF(3.0f));
	Load(b, m_InF);
	Append(Opcode_MathOp, c, { a, b }, M::Add);
	Store(m_OutF, c);
	Checked([](CCompilerIRFunctionEditor &e) { e.CSE(); });
	EXPECT_EQ(Stat(SOptimizerStats::SubExpressionMerge), 0u);
	EXPECT_EQ(At(2).m_Opcode, u32(Opcode_LoadExternal));
}

TEST_F(IRStages, DeadCodeKeepsStoresAndCallsWithEffects)
{
	const u32	bound = AddExternal("obj", BaseType_Class, MetaType_Constant);
	const u32	boundRead = AddExternal("objRead", BaseType_Class, MetaType_Constant);
	// This access bit is the only difference in setup between the two objects. It is what keeps an
	// unread call on "objRead" even in the aggressive run, while the same call on "obj" goes.
	m_IR->Externals()[boundRead].m_Access = 4;
	const u32	plain = AddFunction("plain", BaseType_Float, 0);
	const u32	effect = AddFunction("effect", BaseType_Float, 0x40);
	// Flag 0x08 makes an unread call removable even though its object has the access bit set;
	// "onRead" is bound to the same object without the flag and stays.
	const u32	reads = AddFunction("reads", BaseType_Float, 0x08, boundRead);
	const u32	onObj = AddFunction("onObj", BaseType_Float, 0, bound);
	const u32	onRead = AddFunction("onRead", BaseType_Float, 0, boundRead);
	const CRegID	x = SR(0, BaseType_Float);
	Load(x, m_InF);
	Append(Opcode_MathOp, SR(1, BaseType_Float), { x, x }, M::Mul);							// 1: stored, kept
	Append(Opcode_MathOp, SR(2, BaseType_Float), { x, x }, M::Add);							// 2: dead
	Append(Opcode_FunctionCall, SR(3, BaseType_Float), {}, plain);							// 3: dead
	Append(Opcode_FunctionCall, SR(4, BaseType_Float), {}, effect);							// 4: kept
	Append(Opcode_FunctionCall, SR(5, BaseType_Float), {}, reads).m_ExternalIndex = boundRead;	// 5: dead
	Append(Opcode_FunctionCall, SR(6, BaseType_Float), {}, onObj).m_ExternalIndex = bound;		// 6: aggressive only
	Append(Opcode_FunctionCall, SR(7, BaseType_Float), {}, onRead).m_ExternalIndex = boundRead;	// 7: kept
	Store(m_OutF, SR(1, BaseType_Float));
	ASSERT_TRUE(Begin());
	m_Editor.DCE(false);
	const u32	kept[] = { 0, 1, 4, 6, 7, 8 };
	for (u32 p : kept)
		EXPECT_NE(At(p).m_Opcode, u32(Opcode_NOP)) << p;
	EXPECT_EQ(At(2).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(3).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(5).m_Opcode, u32(Opcode_NOP));
	// Instructions 2, 3 and 5. The call on "obj" has no reader either, but waits for the
	// aggressive run.
	EXPECT_EQ(Stat(SOptimizerStats::RemovedDeadOp), 3u);
	m_Editor.DCE(true);
	EXPECT_EQ(At(6).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(7).m_Opcode, u32(Opcode_FunctionCall));
	// Without the store the whole computation goes.
	At(8).m_Opcode = Opcode_NOP;
	// Removing 1 takes away the last reader of x, and the load goes in the same run: the loss of a
	// reader has to reach back to instructions written earlier.
	m_Editor.DCE(false);
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(0).m_Opcode, u32(Opcode_NOP));
}

TEST_F(IRStages, DeadComponentsBecomeZerosAndReadLanesNarrow)
{
	const u32	in4 = AddExternal("in4", BaseType_Float4, MetaType_Stream);
	const u32	out4 = AddExternal("out4", BaseType_Float4, MetaType_Stream);
	const CRegID	a = SR(0, BaseType_Float), b = SR(1, BaseType_Float), p = SR(2, BaseType_Float4), q = SR(3, BaseType_Float4);
	Load(a, m_InF);
	Load(b, m_InF);
	Load(p, in4);
	Load(q, in4);
	// Only lane x of this vector is ever read. The other three operands can be replaced without
	// changing what is stored.
	Append(Opcode_VectorConstructor, SR(4, BaseType_Float4), { a, b, b, VR(9, BaseType_Float) });	// 4
	const u8	x[] = { 1 };
	SOp_Generic	&sx = Append(Opcode_VectorSwizzler, SR(5, BaseType_Float), { SR(4, BaseType_Float4) });	// 5: .x
	sx.m_LaneCount = 1; sx.m_Lanes[0] = x[0];
	Store(m_OutF, SR(5, BaseType_Float));
	Append(Opcode_MathOp, SR(6, BaseType_Float4), { p, q }, M::Add);								// 7: p + q
	SOp_Generic	&sxy = Append(Opcode_VectorSwizzler, SR(7, BaseType_Float2), { SR(6, BaseType_Float4) });	// 8: .xy
	sxy.m_LaneCount = 2; sxy.m_Lanes[0] = 1; sxy.m_Lanes[1] = 2;
	Append(Opcode_VectorConstructor, SR(8, BaseType_Float4), { SR(7, BaseType_Float2), a, b });	// 9
	Store(out4, SR(8, BaseType_Float4));
	// The swizzle after it reads z alone, but the last store takes all four lanes, so this one
	// must not narrow.
	Append(Opcode_MathOp, SR(9, BaseType_Float4), { p, p }, M::Mul);								// 11: read by a swizzle and a store
	SOp_Generic	&sz = Append(Opcode_VectorSwizzler, SR(10, BaseType_Float), { SR(9, BaseType_Float4) });
	sz.m_LaneCount = 1; sz.m_Lanes[0] = 3;
	Store(m_OutF, SR(10, BaseType_Float));
	Store(out4, SR(9, BaseType_Float4));

	Checked([](CCompilerIRFunctionEditor &e) { e.DRE(); });
	// float4(a, b, b, w).x: everything but a is a zero now.
	const SOp_Generic	&ctor = At(4);
	EXPECT_EQ(ctor.m_Operands[0], a);
	for (u32 i = 1; i < 4; ++i)
	{
		EXPECT_TRUE(ctor.m_Operands[i].IsConstant());
		EXPECT_EQ(ctor.m_Operands[i].TypeID(), BaseType_Float);
		EXPECT_EQ(ConstantInt(ctor.m_Operands[i]), 0);
	}
	// (p + q).xy: p.xy + q.xy, widened back with zeros in z and w.
	EXPECT_EQ(At(7).m_Opcode, u32(Opcode_VectorSwizzler));
	// Narrowing puts two swizzles before the sum, for p.xy and q.xy, and one after it to widen the
	// result. The sum moves from 7 to 9 and everything behind it by three, so the product written
	// as 11 is found at 14.
	EXPECT_EQ(At(7).m_Result.TypeID(), BaseType_Float2);
	EXPECT_EQ(At(8).m_Opcode, u32(Opcode_VectorSwizzler));
	const SOp_Generic	&narrow = At(9);
	EXPECT_EQ(narrow.m_Opcode, u32(Opcode_MathOp));
	EXPECT_EQ(narrow.m_Result.TypeID(), BaseType_Float2);
	const SOp_Generic	&widen = At(10);
	ASSERT_EQ(widen.m_Opcode, u32(Opcode_VectorSwizzler));
	EXPECT_EQ(widen.m_Result.TypeID(), BaseType_Float4);
	EXPECT_EQ(widen.m_LaneCount, 4u);
	EXPECT_EQ(widen.m_Lanes[0], 1u);
	EXPECT_EQ(widen.m_Lanes[1], 2u);
	// Lane code 5 yields a zero instead of reading a component.
	EXPECT_EQ(widen.m_Lanes[2], 5u);
	EXPECT_EQ(widen.m_Lanes[3], 5u);
	// The .xy swizzle still reads a float4, now the widened one, so the readers of a narrowed
	// result keep their own lane codes.
	EXPECT_EQ(At(11).m_Operands[0], widen.m_Result);
	// Read by a store too: full width.
	EXPECT_EQ(At(14).m_Result.TypeID(), BaseType_Float4);
	// Three operands cleared in the constructor and one narrowed sum.
	EXPECT_EQ(Stat(SOptimizerStats::ClearedVectComponent), 4u);
	// A second run finds nothing more to clear.
	m_Editor.Stats().Clear();
	// Operands that are already zero and a sum that is already narrow must not count again, or a
	// caller repeating the stage until nothing changes would not stop.
	m_Editor.DRE();
	EXPECT_EQ(Stat(SOptimizerStats::ClearedVectComponent), 0u);
}

// What the instructions after one read changes while the narrowing walks back:
// a narrowed reader reads through swizzles from then on, and a reader naming
// an alias reads the alias's root.
TEST_F(IRStages, NarrowingFollowsTheReadersTheWalkRewrites)
{
	const u32	in4 = AddExternal("in4", BaseType_Float4, MetaType_Stream);
	const u32	in3 = AddExternal("in3", BaseType_Float3, MetaType_Stream);
	const CRegID	p = SR(0, BaseType_Float4), q = SR(1, BaseType_Float4), t = SR(2, BaseType_Float4), u = SR(3, BaseType_Float4);
	const CRegID	a = SR(4, BaseType_Float3), b = SR(5, BaseType_Float3), w = SR(6, BaseType_Float3), v = SR(7, BaseType_Float3);
	const CRegID	c = SR(8, BaseType_Float3);
	Load(p, in4);
	Load(q, in4);
	// At first its reader takes all four lanes. Once u narrows to its y lane, t is read through a
	// .y swizzle and can narrow to a float as well.
	Append(Opcode_MathOp, t, { p, q }, M::Mul);										// 2: read by 3 alone
	Append(Opcode_MathOp, u, { t, p }, M::Add);										// 3: read by .y alone
	SOp_Generic	&uy = Append(Opcode_VectorSwizzler, SR(9, BaseType_Float), { u });
	uy.m_LaneCount = 1; uy.m_Lanes[0] = 2;
	Store(m_OutF, SR(9, BaseType_Float));
	Load(a, in3);																	// 6
	Load(b, in3);
	Append(Opcode_MathOp, w, { a, b }, M::Sub);										// 8: y and z read, by the cross
	Append(Opcode_VectorConstructor, v, { w });										// 9: a copy, so an alias
	// Lane x of a cross product is v.y * b.z - v.z * b.y, so reading c.x needs lanes y and z of v,
	// and through the alias those of w.
	Append(Opcode_MathFunc2, c, { v, b }, MF::Cross);								// 10
	SOp_Generic	&cx = Append(Opcode_VectorSwizzler, SR(10, BaseType_Float), { c });
	cx.m_LaneCount = 1; cx.m_Lanes[0] = 1;
	Store(m_OutF, SR(10, BaseType_Float));

	// Copy propagation has to run first: it turns v into an alias of w, which the narrowing then
	// has to see through.
	Checked([](CCompilerIRFunctionEditor &e) { e.CPR(); e.DRE(); });
	// u narrows first; t, now read by a swizzle only, narrows after it.
	std::vector<s32>	results;
	// The inserted swizzles shift positions, so the math instructions are collected by opcode. u
	// and t have become floats, and w is still a float3.
	for (u32 i = 0; i < m_Fn->Count(); ++i)
	{
		if (At(i).m_Opcode == Opcode_MathOp)
			results.push_back(At(i).m_Result.TypeID());
	}
	EXPECT_EQ(results, (std::vector<s32>{ BaseType_Float, BaseType_Float, BaseType_Float3 }));
	EXPECT_EQ(Stat(SOptimizerStats::ClearedVectComponent), 2u);
}

TEST_F(IRStages, LoadStoreElimination)
{
	const u32	a = AddExternal("A", BaseType_Float, MetaType_Stream);
	// Flag 0x10 makes a call count as a reader of externals, so the store before it must stay. A
	// function without it does not stop a later load from taking the stored value.
	const u32	reader = AddFunction("reader", BaseType_Void, 0x10);
	const u32	writer = AddFunction("writer", BaseType_Void, 0);
	const CRegID	l0 = SR(0, BaseType_Float), l1 = SR(1, BaseType_Float), x = SR(2, BaseType_Float), l2 = SR(3, BaseType_Float);
	// With A holding 3, l0 and l1 are 3 and x is 6. The reader call must find 3 in A, A ends up as
	// 6, and outF receives 6 + 3 = 9; the shortened program has to give the same.
	Load(l0, a);											// 0
	Load(l1, a);											// 1: reads l0
	Append(Opcode_MathOp, x, { l1, ConstF(2.0f) }, M::Mul);	// 2
	Store(a, x);											// 3: overwritten by 4
	Store(a, l0);											// 4: kept (the call reads it)
	Append(Opcode_FunctionCall, CRegID(), {}, reader);		// 5
	Store(a, x);											// 6: overwritten by 8
	Append(Opcode_FunctionCall, CRegID(), {}, writer);		// 7
	Load(l2, a);											// 8: reads x, the call does not count
	Store(a, l2);											// 9
	Append(Opcode_MathOp, SR(4, BaseType_Float), { l2, l1 }, M::Add);
	Store(m_OutF, SR(4, BaseType_Float));
	Checked([](CCompilerIRFunctionEditor &e) { e.LSE(); });
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(Read(2, 0), l0);
	EXPECT_EQ(At(3).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(4).m_Opcode, u32(Opcode_StoreToExternal));
	EXPECT_EQ(At(6).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(8).m_Opcode, u32(Opcode_NOP));
	// The load at 8 is gone and l2 stands for x, the value stored at 6. Store 6 can then go too,
	// since 9 writes the same value again.
	EXPECT_EQ(Read(10, 0), x);
	EXPECT_EQ(At(9).m_Opcode, u32(Opcode_StoreToExternal));
	EXPECT_EQ(Stat(SOptimizerStats::RemovedUselessLoad), 2u);
	EXPECT_EQ(Stat(SOptimizerStats::RemovedUselessStore), 2u);
	// The records kept per external during the walk are emptied again when the stage ends.
	EXPECT_EQ(m_Editor.ExternalRecords().Count(), 0u);
}

TEST_F(IRStages, ClassPropagationLowersAndRaises)
{
	const u32	plain = AddFunction("plain", BaseType_Float, 0);
	const u32	follows = AddFunction("follows", BaseType_Float, 0x20);
	const CRegID	x = SR(0, BaseType_Float), g = VR(0, BaseType_Float);
	Load(x, m_InF);
	Load(g, m_InG);
	Append(Opcode_MathOp, VR(1, BaseType_Float), { x, ConstF(1.0f) }, M::Add);					// 2: raise to stream
	Append(Opcode_MathOp, SR(1, BaseType_Float), { ConstF(1.0f), ConstF(2.0f) }, M::Add);		// 3: lower to normal
	// The argument is per particle, but without flag 0x20 the result does not follow it. The
	// result drops to the normal class, and the streamed mark set here has to be cleared with it.
	Append(Opcode_FunctionCall, SR(2, BaseType_Float), { x }, plain).m_Streamed = 1;			// 4: normal
	Append(Opcode_FunctionCall, VR(2, BaseType_Float), { x }, follows);						// 5: stream (raise)
	Append(Opcode_MathOp, IR_(0, BaseType_Float), { g, g }, M::Mul);							// 6: lower to normal
	Append(Opcode_MathOp, VR(3, BaseType_Float), { IR_(1, BaseType_Float), g }, M::Mul);		// 7: raise to instance
	ASSERT_TRUE(Begin());
	// With false the stage only lowers: 2 and 7 need a higher class than they were given and keep
	// their registers until the run with true.
	m_Editor.MTP(false);
	EXPECT_EQ(At(2).m_Result, VR(1, BaseType_Float));
	EXPECT_EQ(At(3).m_Result.MetaType(), u32(MetaType_Normal));
	// A change of class means a new result register, so the old one becomes an alias and its
	// readers still find the value.
	EXPECT_EQ(m_Editor.ResolveRegister(SR(1, BaseType_Float)), At(3).m_Result);
	EXPECT_EQ(At(4).m_Result.MetaType(), u32(MetaType_Normal));
	EXPECT_EQ(At(4).m_Streamed, 0u);
	EXPECT_EQ(At(6).m_Result.MetaType(), u32(MetaType_Normal));
	EXPECT_EQ(At(7).m_Result, VR(3, BaseType_Float));
	m_Editor.MTP(true);
	EXPECT_EQ(At(2).m_Result.MetaType(), u32(MetaType_Stream));
	EXPECT_EQ(At(5).m_Result.MetaType(), u32(MetaType_Stream));
	EXPECT_EQ(At(5).m_Streamed, 1u);
	// The highest class among the operands decides. Here that is instance, from the first operand,
	// as g is only normal.
	EXPECT_EQ(At(7).m_Result.MetaType(), u32(MetaType_Instance));
	EXPECT_EQ(m_Editor.ResolveRegister(VR(1, BaseType_Float)), At(2).m_Result);
}

namespace
{
	// twice(float x) = 2x, the value in its slot; sum(float3 v) = v.x + v.y + v.z
	// through a one-element view of stride 0. Both check that the slots come
	// as the VM hands them: the implementation pointer, the slot count.
	float	g_Bias = 0.0f;
	// The float sits in the slot itself, not behind a pointer. Any mistake shows in the answer:
	// 1.5 gives 3 with one slot and the right pointer, a second slot adds 1 and a wrong pointer
	// adds 100.
	void	TwiceStub(void *const *slots, u32 count, void *function, void *result)
	{
		float	x;
		__builtin_memcpy(&x, &slots[0], 4);
		x = x * 2.0f + float(count - 1) + (function == &g_Bias ? 0.0f : 100.0f);
		__builtin_memcpy(result, &x, 4);
	}
	void	SumStub(void *const *slots, u32 count, void *function, void *result)
	{
		// The result travels through a view in slot 0.
		const Compiler::SCPUStreamView	*out = static_cast<const Compiler::SCPUStreamView*>(slots[0]);
		const Compiler::SCPUStreamView	*view = static_cast<const Compiler::SCPUStreamView*>(slots[1]);
		const float	*v = static_cast<const float*>(view->m_Data);
		// Every added term is zero when the call is set up as expected: argument stride 0 and
		// count 1, two slots, result stride 4, the right implementation and no result pointer. The
		// lanes 1, 2 and 4 then give exactly 7.
		const float	sum = v[0] + v[1] + v[2] + float(view->m_Stride) + float(view->m_Count - 1) + float(count - 2) +
						  float(out->m_Stride - 4) + (function == &g_Bias && result == nullptr ? 0.0f : 100.0f);
		__builtin_memcpy(out->m_Data, &sum, 4);
	}

	class IRCallFolding : public IRStages
	{
	protected:
		static void	SetUpTestSuite()
		{
			// Noted before the table is created, so that the teardown destroys it only if this
			// suite brought it into being.
			s_OwnTable = !Compiler::CPUBindingTableExists();
			Compiler::CreateCPUBindingTable();
			Compiler::SCPUBinding	twice;
			twice.m_CallStub = reinterpret_cast<void*>(&TwiceStub);
			twice.m_Function = &g_Bias;
			// The registered name joins the function name and its argument type. A declaration of
			// irbTwice taking a double has no entry of its own here.
			Compiler::RegisterCPUFunction(CStringView(""), CStringView("irbTwice_float"), twice);
			Compiler::SCPUBinding	sum;
			sum.m_CallStub = reinterpret_cast<void*>(&SumStub);
			sum.m_Function = &g_Bias;
			Compiler::RegisterCPUFunction(CStringView(""), CStringView("irbSum_float3"), sum);
		}
		static void	TearDownTestSuite()
		{
			if (s_OwnTable)
				Compiler::DestroyCPUBindingTable();
		}

		// Adds a function returning a float with one argument, pure unless told otherwise.
		// Argument flag 0 goes with a value in the slot, as TwiceStub reads it, and flag 4 with a
		// view, as SumStub does.
		u32		Declare(const char *name, s32 argType, u32 argFlags, u32 flags = SCompilerIRExternalFunction::Flag_Pure)
		{
			const u32	f = AddFunction(name, BaseType_Float, flags);
			SCompilerIRExternalArg	arg;
			arg.m_Type = argType;
			arg.m_TypeName = CStringId(Compiler::BaseTypeName(argType));
			arg.m_Flags = argFlags;
			m_IR->ExternalFunctionsArray()[f].m_Arguments.PushBack(arg);
			return f;
		}

		static inline bool	s_OwnTable = false;
	};
}

TEST_F(IRCallFolding, PureCallsRunTheirBindingOnConstants)
{
	const u32	twice = Declare("irbTwice", BaseType_Float, 0);
	const u32	sum = Declare("irbSum", BaseType_Float3, 4, SCompilerIRExternalFunction::Flag_Pure | 0x20u);
	const u32	impure = Declare("irbTwice", BaseType_Float, 0, 0);
	const u32	unbound = Declare("irbMissing", BaseType_Float, 0);
	const u32	wide = Declare("irbTwice", BaseType_Double, 0);
	const double	d = 1.0;
	const CRegID	dk = m_IR->FindOrAddConstant(BaseType_Double, &d, 8);
	Append(Opcode_FunctionCall, VR(0, BaseType_Float), { ConstF(1.5f) }, twice);
	Append(Opcode_FunctionCall, VR(1, BaseType_Float), { ConstF4(1.0f, 2.0f, 4.0f, 0.0f, BaseType_Float3) }, sum);
	Append(Opcode_FunctionCall, VR(2, BaseType_Float), { ConstF(1.5f) }, impure);
	Append(Opcode_FunctionCall, VR(3, BaseType_Float), { ConstF(1.5f) }, unbound);
	Append(Opcode_FunctionCall, VR(4, BaseType_Float), { dk }, wide);
	Append(Opcode_FunctionCall, VR(5, BaseType_Float), { VR(0, BaseType_Float) }, twice);
	ASSERT_TRUE(Begin());
	m_Editor.CFL(m_Options);
	const CRegID	a = m_Editor.ResolveRegister(VR(0, BaseType_Float));
	ASSERT_TRUE(a.IsConstant());
	EXPECT_EQ(ConstantFloat(a), 3.0f);	// one argument
	const CRegID	b = m_Editor.ResolveRegister(VR(1, BaseType_Float));
	ASSERT_TRUE(b.IsConstant());
	EXPECT_EQ(ConstantFloat(b), 7.0f);	// one-element view
	// These three stay calls: one is not pure, one has no binding at all, and one takes a double
	// where only the float form is registered.
	for (u32 p = 2; p < 5; ++p)
		EXPECT_EQ(At(p).m_Opcode, u32(Opcode_FunctionCall)) << p;
	// The last call's argument was folded before it: it folds too, in the same run.
	EXPECT_TRUE(m_Editor.ResolveRegister(VR(5, BaseType_Float)).IsConstant());
	EXPECT_EQ(ConstantFloat(m_Editor.ResolveRegister(VR(5, BaseType_Float))), 6.0f);
}

namespace
{
	// Folds only a call whose argument is the constant 0, to 42.
	bool	ZeroOnlyFold(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CRegID *,
						 const SCompilerIRConstant *const *constants, u32 count, u32 *out, u32 &)
	{
		// An argument that is not constant comes as a null entry. The count is tested first, so a
		// call without arguments never reads the array.
		if (count != 1 || constants[0] == nullptr || constants[0]->m_Lanes[0] != 0)
			return false;
		const float	answer = 42.0f;
		for (u32 i = 0; i < 4; ++i)
			__builtin_memcpy(out + i, &answer, 4);
		return true;
	}
}

// A folding callback knows shortcuts, not the function's value: when it
// declines, a pure call on constants still folds through its binding.
TEST_F(IRCallFolding, DecliningCallbackFallsBackToTheBinding)
{
	// Two records of the same function with the same callback, so only the pure flag can explain
	// why one falls back to the binding and the other does not.
	const u32	twice = Declare("irbTwice", BaseType_Float, 0);
	const u32	impure = Declare("irbTwice", BaseType_Float, 0, 0);
	for (u32 f : { twice, impure })
		m_IR->ExternalFunctionsArray()[f].m_Callbacks[0] = reinterpret_cast<void*>(&ZeroOnlyFold);
	// The binding would answer 0 for this argument, so 42 shows that the callback is asked first.
	Append(Opcode_FunctionCall, VR(0, BaseType_Float), { ConstF(0.0f) }, twice);
	// The callback declines 1.5, and the binding then doubles it to 3.
	Append(Opcode_FunctionCall, VR(1, BaseType_Float), { ConstF(1.5f) }, twice);
	Append(Opcode_FunctionCall, VR(2, BaseType_Float), { ConstF(1.5f) }, impure);
	// Nothing here gives this argument a constant value: the callback declines, and the binding
	// has nothing to run on.
	Append(Opcode_FunctionCall, VR(3, BaseType_Float), { SR(9, BaseType_Float) }, twice);
	ASSERT_TRUE(Begin());
	m_Editor.CFL(m_Options);
	const CRegID	a = m_Editor.ResolveRegister(VR(0, BaseType_Float));
	ASSERT_TRUE(a.IsConstant());
	EXPECT_EQ(ConstantFloat(a), 42.0f);		// the callback's answer wins
	const CRegID	b = m_Editor.ResolveRegister(VR(1, BaseType_Float));
	ASSERT_TRUE(b.IsConstant());
	EXPECT_EQ(ConstantFloat(b), 3.0f);
	EXPECT_EQ(At(2).m_Opcode, u32(Opcode_FunctionCall));	// not pure: no binding run
	EXPECT_EQ(At(3).m_Opcode, u32(Opcode_FunctionCall));	// not constant
}
