// Instruction combining over products, comparisons through a subtraction
// chains of fractional parts and scalar lengths; each rewrite checked against the
// reference interpreter on int and float lanes.
#include "ir_opt/icb_fixture.h"

using namespace QwIROptTest;

namespace
{
	constexpr s32	kF = BaseType_Float, kI = BaseType_Int, kB = BaseType_Bool;
}

TEST_F(ICB, SharedFactorOfTwoAddedProductsIsTakenOut)
{
	const u32		inN = AddExternal("inN", kI, MetaType_Normal);
	const CRegID	x = SR(0, kI), f = SR(1, kF);
	Load(x, m_InI);
	Load(f, m_InF);
	// x*(x + 3) + (x + 5)*x on ints.
	Append(Opcode_MathOp, SR(2, kI), { x, ConstI(3) }, M::Add);
	Append(Opcode_MathOp, SR(3, kI), { x, ConstI(5) }, M::Add);
	Append(Opcode_MathOp, SR(4, kI), { x, SR(2, kI) }, M::Mul);
	Append(Opcode_MathOp, SR(5, kI), { SR(3, kI), x }, M::Mul);
	Append(Opcode_MathOp, SR(6, kI), { SR(4, kI), SR(5, kI) }, M::Add);
	const u32	ints = StoreOwn(SR(6, kI));
	// Floats: f*3 + 5*f is f*8; with factors of either sign, inf*2 + inf*-3
	// is NaN where inf*-1 is not, so f*2 + f*-3 and varying factors stay.
	Append(Opcode_MathOp, SR(7, kF), { f, ConstF(3.0f) }, M::Mul);
	Append(Opcode_MathOp, SR(8, kF), { ConstF(5.0f), f }, M::Mul);
	Append(Opcode_MathOp, SR(9, kF), { SR(7, kF), SR(8, kF) }, M::Add);
	const u32	floats = StoreOwn(SR(9, kF));
	Append(Opcode_MathOp, SR(10, kF), { f, ConstF(2.0f) }, M::Mul);
	Append(Opcode_MathOp, SR(11, kF), { f, ConstF(-3.0f) }, M::Mul);
	Append(Opcode_MathOp, SR(12, kF), { SR(10, kF), SR(11, kF) }, M::Add);
	const u32	signs = StoreOwn(SR(12, kF));
	Append(Opcode_MathOp, SR(13, kF), { f, ConstF(1.0f) }, M::Add);
	Append(Opcode_MathOp, SR(14, kF), { f, SR(13, kF) }, M::Mul);
	Append(Opcode_MathOp, SR(15, kF), { f, f }, M::Mul);
	Append(Opcode_MathOp, SR(16, kF), { SR(14, kF), SR(15, kF) }, M::Add);
	const u32	varying = StoreOwn(SR(16, kF));
	// 7*x + 7*n with x per element and n per run: distributing the constant
	// is what a later pass would do to 7*(x + n), so it stays.
	Load(VR(0, kI), inN);
	Append(Opcode_MathOp, SR(17, kI), { x, ConstI(7) }, M::Mul);
	Append(Opcode_MathOp, VR(1, kI), { VR(0, kI), ConstI(7) }, M::Mul);
	Append(Opcode_MathOp, SR(18, kI), { SR(17, kI), VR(1, kI) }, M::Add);
	const u32	kept = StoreOwn(SR(18, kI));
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::CombinedMul), 2u);
	for (const u32 store : { ints, floats })
	{
		const SOp_Generic	*t = StoredTo(store);
		ASSERT_NE(t, nullptr);
		ASSERT_EQ(t->m_SubOp, u32(M::Mul));
		const CRegID	g = store == ints ? x : f;
		const u32		k = m_Editor.ResolveRegister(t->m_Operands[0]) == g ? 1 : 0;
		EXPECT_EQ(m_Editor.ResolveRegister(t->m_Operands[1 - k]), g);
		EXPECT_EQ(Def(t->m_Operands[k])->m_SubOp, u32(M::Add));
	}
	for (const u32 store : { signs, varying, kept })
		EXPECT_EQ(StoredTo(store)->m_SubOp, u32(M::Add)) << store;
}

TEST_F(ICB, FoldedMultiplesOnFloatsKeepTheNaNOfInfinities)
{
	// x*k + x, x*k - x and x - x*k become x*(k + 1), x*(k - 1), x*(1 - k):
	// on ints always, on floats when inf*k and inf agree in sign. Multipliers
	// that cancel do not fold on floats: x*-1 + x is +0, x*0 is -0 for x < 0.
	const CRegID	x = SR(0, kI), f = SR(1, kF);
	Load(x, m_InI);
	Load(f, m_InF);
	struct SCase { u32 op; bool productFirst, isFloat; float k; bool folds; float multiplier; };
	const SCase	cases[] = {
		{ M::Add, true, true, 4.0f, true, 5.0f }, { M::Add, true, true, -1.0f, false, 0.0f }, { M::Add, true, true, -4.0f, false, 0.0f },
		{ M::Sub, true, true, 4.0f, false, 0.0f }, { M::Sub, false, true, 4.0f, false, 0.0f }, { M::Sub, false, true, -4.0f, true, 5.0f },
		{ M::Sub, true, false, 4.0f, true, 3.0f }, { M::Sub, false, false, 4.0f, true, -3.0f },
	};
	u32					next = 2;
	std::vector<u32>	stores;
	for (const SCase &c : cases)
	{
		const CRegID	v = c.isFloat ? f : x, k = c.isFloat ? ConstF(c.k) : ConstI(s32(c.k));
		const CRegID	p = SR(next++, c.isFloat ? kF : kI), r = SR(next++, c.isFloat ? kF : kI);
		Append(Opcode_MathOp, p, { v, k }, M::Mul);
		Append(Opcode_MathOp, r, { c.productFirst ? p : v, c.productFirst ? v : p }, c.op);
		stores.push_back(StoreOwn(r));
	}
	Run();
	for (u32 n = 0; n < stores.size(); ++n)
	{
		const SOp_Generic	*t = StoredTo(stores[n]);
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(t->m_SubOp == M::Mul, cases[n].folds) << n;
		if (cases[n].folds)
		{
			const CRegID	k = m_Editor.ResolveRegister(t->m_Operands[1]);
			EXPECT_EQ(cases[n].isFloat ? ConstantFloat(k) : float(ConstantInt(k)), cases[n].multiplier) << n;
		}
	}
}

TEST_F(ICB, AbsTimesASignedProductIsTheValueTimesTheOtherFactor)
{
	const CRegID	x = SR(0, kI), f = SR(1, kF);
	Load(x, m_InI);
	Load(f, m_InF);
	// abs(x) * (sign(x) * q) on ints.
	Append(Opcode_MathOp, SR(2, kI), { x, ConstI(3) }, M::Add);
	Append(Opcode_MathFunc1, SR(3, kI), { x }, MF::Abs);
	Append(Opcode_MathFunc1, SR(4, kI), { x }, MF::Sign);
	Append(Opcode_MathOp, SR(5, kI), { SR(4, kI), SR(2, kI) }, M::Mul);
	Append(Opcode_MathOp, SR(6, kI), { SR(3, kI), SR(5, kI) }, M::Mul);
	const u32	ints = StoreOwn(SR(6, kI));
	// sign(f) * (q * abs(f)) on floats.
	Append(Opcode_MathOp, SR(7, kF), { f, ConstF(2.0f) }, M::Add);
	Append(Opcode_MathFunc1, SR(8, kF), { f }, MF::Abs);
	Append(Opcode_MathFunc1, SR(9, kF), { f }, MF::Sign);
	Append(Opcode_MathOp, SR(10, kF), { SR(7, kF), SR(8, kF) }, M::Mul);
	Append(Opcode_MathOp, SR(11, kF), { SR(9, kF), SR(10, kF) }, M::Mul);
	const u32	floats = StoreOwn(SR(11, kF));
	// abs of another value: stays.
	Append(Opcode_MathFunc1, SR(12, kF), { SR(7, kF) }, MF::Abs);
	Append(Opcode_MathOp, SR(13, kF), { SR(12, kF), SR(10, kF) }, M::Mul);
	const u32	other = StoreOwn(SR(13, kF));
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::CombinedMul), 2u);
	for (const u32 store : { ints, floats })
	{
		const SOp_Generic	*t = StoredTo(store);
		ASSERT_NE(t, nullptr);
		ASSERT_EQ(t->m_SubOp, u32(M::Mul));
		EXPECT_EQ(m_Editor.ResolveRegister(t->m_Operands[0]), store == ints ? x : f);
		EXPECT_EQ(m_Editor.ResolveRegister(t->m_Operands[1]), store == ints ? SR(2, kI) : SR(7, kF));
	}
	EXPECT_EQ(Def(StoredTo(other)->m_Operands[0])->m_SubOp, u32(MF::Abs));
}

TEST_F(ICB, AddedConstantIsMultipliedApart)
{
	// (3 + 4) * 2 before folding: 3 * 2 + 8; (1.5 + 2.0) * 4.0: 1.5 * 4.0 + 8.0.
	Append(Opcode_MathOp, SR(0, kI), { ConstI(3), ConstI(4) }, M::Add);
	Append(Opcode_MathOp, SR(1, kI), { SR(0, kI), ConstI(2) }, M::Mul);
	const u32	ints = StoreOwn(SR(1, kI));
	Append(Opcode_MathOp, SR(2, kF), { ConstF(1.5f), ConstF(2.0f) }, M::Add);
	Append(Opcode_MathOp, SR(3, kF), { SR(2, kF), ConstF(4.0f) }, M::Mul);
	const u32	floats = StoreOwn(SR(3, kF));
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::CombinedMul), 2u);
	const SOp_Generic	*t = StoredTo(ints);
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(t->m_SubOp, u32(M::Add));
	EXPECT_EQ(ConstantInt(m_Editor.ResolveRegister(t->m_Operands[1])), 8);
	EXPECT_EQ(Def(t->m_Operands[0])->m_SubOp, u32(M::Mul));
	const SOp_Generic	*u = StoredTo(floats);
	ASSERT_NE(u, nullptr);
	EXPECT_EQ(ConstantFloat(m_Editor.ResolveRegister(u->m_Operands[1])), 8.0f);
}

TEST_F(ICB, ComparisonsMoveThroughASubtraction)
{
	const CRegID	f = SR(0, kF), x = SR(1, kI);
	Load(f, m_InF);
	Load(x, m_InI);
	const float		inf = __builtin_inff();
	struct SCase { u32 op; bool kFirst, isFloat; u32 cmp; float k; u32 expect; u32 inserted; };
	const SCase	cases[] = {
		{ M::Sub, false, true, M::CmpLt, 2.0f, M::CmpLt, M::Add },		// f - 2 < 5: f < 5 + 2
		{ M::Sub, true, true, M::CmpLe, 2.0f, M::CmpGe, M::Sub },		// 2 - f <= 5: f >= 2 - 5
		{ M::Sub, false, false, M::CmpEq, 2.0f, M::CmpEq, M::Add },
		{ M::Sub, true, false, M::CmpNe, 2.0f, M::CmpNe, M::Sub },
		{ M::Sub, false, false, M::CmpLt, 2.0f, 0, 0 },					// ints wrap: stays
		{ M::Add, false, true, M::CmpLt, inf, 0, 0 },					// f + inf < 5: stays
		{ M::Sub, true, true, M::CmpGt, -inf, 0, 0 },
	};
	u32					next = 2;
	std::vector<u32>	stores;
	for (const SCase &c : cases)
	{
		const CRegID	v = c.isFloat ? f : x, k = c.isFloat ? ConstF(c.k) : ConstI(s32(c.k)), b = c.isFloat ? ConstF(5.0f) : ConstI(5);
		const CRegID	d = SR(next++, c.isFloat ? kF : kI), r = SR(next++, kB);
		Append(Opcode_MathOp, d, { c.kFirst ? k : v, c.kFirst ? v : k }, c.op);
		Append(Opcode_MathOp, r, { d, b }, c.cmp);
		stores.push_back(StoreOwn(r));
	}
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::CombinedArithmeticFunc), 4u);
	for (u32 n = 0; n < stores.size(); ++n)
	{
		const SCase			&c = cases[n];
		const SOp_Generic	*t = StoredTo(stores[n]);
		ASSERT_NE(t, nullptr);
		if (c.expect == 0)
		{
			EXPECT_EQ(m_Editor.ResolveRegister(t->m_Operands[1]).IsConstant(), true) << n;
			continue;
		}
		EXPECT_EQ(t->m_SubOp, c.expect) << n;
		EXPECT_EQ(m_Editor.ResolveRegister(t->m_Operands[0]), c.isFloat ? f : x) << n;
		EXPECT_EQ(Def(t->m_Operands[1])->m_SubOp, c.inserted) << n;
	}
}

TEST_F(ICB, FracAndFracSignChainsStay)
{
	// frac(fracSign(f)) is not frac(f) for an infinite or NaN f (fracSign
	// gives 0 there); fracSign(frac(f)) and frac(frac(f)) are not either:
	// frac of a tiny negative f rounds to 1.0, whose fracSign and frac are 0.
	const CRegID	f = SR(0, kF);
	Load(f, m_InF);
	Append(Opcode_MathFunc1, SR(1, kF), { f }, MF::FracSign);
	Append(Opcode_MathFunc1, SR(2, kF), { SR(1, kF) }, MF::Frac);
	const u32	outer = StoreOwn(SR(2, kF));
	Append(Opcode_MathFunc1, SR(3, kF), { f }, MF::Frac);
	Append(Opcode_MathFunc1, SR(4, kF), { SR(3, kF) }, MF::FracSign);
	const u32	kept = StoreOwn(SR(4, kF));
	Append(Opcode_MathFunc1, SR(5, kF), { SR(3, kF) }, MF::Frac);		// frac(frac(f)) stays too
	const u32	twice = StoreOwn(SR(5, kF));
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::CombinedArithmeticFunc), 0u);
	EXPECT_EQ(Def(StoredTo(outer)->m_Operands[0])->m_SubOp, u32(MF::FracSign));
	EXPECT_EQ(StoredTo(kept)->m_SubOp, u32(MF::FracSign));
	EXPECT_EQ(Def(StoredTo(twice)->m_Operands[0])->m_SubOp, u32(MF::Frac));
	EXPECT_EQ(Compiler::ScalarRules::Frac(-1e-10f), 1.0f);
	EXPECT_EQ(Compiler::ScalarRules::FracSign(Compiler::ScalarRules::Frac(-1e-10f)), 0.0f);
	EXPECT_EQ(Compiler::ScalarRules::FracSign(INFINITY), 0.0f);
}

TEST_F(ICB, DistributionAndFactoringSettleUnderTheDriver)
{
	// (n + x) * 7 with n per run and x per element is distributed into
	// n*7 + x*7; taking the 7 out again would undo it in every pass.
	const u32		inN = AddExternal("inN", kI, MetaType_Normal);
	const CRegID	x = SR(0, kI), n = VR(0, kI);
	Load(x, m_InI);
	Load(n, inN);
	Append(Opcode_MathOp, SR(1, kI), { x, n }, M::Add);
	Append(Opcode_MathOp, SR(2, kI), { SR(1, kI), ConstI(7) }, M::Mul);
	StoreOwn(SR(2, kI));
	Append(Opcode_MathOp, SR(3, kI), { x, ConstI(3) }, M::Mul);
	Append(Opcode_MathOp, SR(4, kI), { ConstI(5), x }, M::Mul);
	Append(Opcode_MathOp, SR(5, kI), { SR(3, kI), SR(4, kI) }, M::Add);
	StoreOwn(SR(5, kI));
	PCompilerIR	before = CCompilerIR::Clone(*m_IR);
	u32			passes = 0;
	SIROptimizerOptions	o;
	o.m_Switches = 0x113FF;
	ASSERT_TRUE(m_IR->Optimize(o, false, &passes));
	QwIROracle::ExpectSameResults(*before, *m_IR);
	EXPECT_LT(passes, 16u);
}

TEST_F(ICB, LengthOfAScalarIsAbsAndNormalizeStays)
{
	// normalize(0) is 0 * (1 / 0), NaN, where sign(0) would be 1.
	const CRegID	f = SR(0, kF);
	Load(f, m_InF);
	Append(Opcode_MathFunc1, SR(1, kF), { f }, MF::Length);
	const u32	length = StoreOwn(SR(1, kF));
	Append(Opcode_MathFunc1, SR(2, kF), { f }, MF::Normalize);
	const u32	normalized = StoreOwn(SR(2, kF));
	Run();
	EXPECT_EQ(StoredTo(length)->m_SubOp, u32(MF::Abs));
	EXPECT_EQ(StoredTo(normalized)->m_SubOp, u32(MF::Normalize));
}

TEST_F(ICB, AddedPlusZerosGoOnlyBesideAValueThatIsNeverMinusZero)
{
	// x + +0 is +0 for x = -0: it goes only where x cannot be -0 (abs), and
	// s + (p + +0) becomes s + p only where s cannot be -0 (s + +0 and s + -0
	// differ only for s = -0).
	const u32		inG = AddExternal("inG", kF, MetaType_Stream);
	const CRegID	f = SR(0, kF), g = SR(1, kF);
	Load(f, m_InF);
	Load(g, inG);
	Append(Opcode_MathFunc1, SR(2, kF), { f }, SOp_MathFunc::Abs);
	Append(Opcode_MathOp, SR(3, kF), { SR(2, kF), ConstF(0.0f) }, M::Add);
	const u32	absPlusZero = StoreOwn(SR(3, kF));
	Append(Opcode_MathOp, SR(4, kF), { f, ConstF(0.0f) }, M::Add);
	const u32	plusZero = StoreOwn(SR(4, kF));
	Append(Opcode_MathOp, SR(5, kF), { f, g }, M::Mul);
	Append(Opcode_MathOp, SR(6, kF), { SR(5, kF), ConstF(0.0f) }, M::Add);
	Append(Opcode_MathOp, SR(7, kF), { SR(2, kF), SR(6, kF) }, M::Add);
	const u32	sum = StoreOwn(SR(7, kF));
	Append(Opcode_MathOp, SR(8, kF), { g, SR(6, kF) }, M::Add);
	const u32	kept = StoreOwn(SR(8, kF));
	Run();
	const SOp_Generic	*a = StoredTo(absPlusZero);
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->m_Opcode, u32(Opcode_MathFunc1));
	EXPECT_EQ(StoredTo(plusZero)->m_SubOp, u32(M::Add));
	const SOp_Generic	*s = StoredTo(sum);
	ASSERT_NE(s, nullptr);
	EXPECT_TRUE(m_Editor.ResolveRegister(s->m_Operands[0]) == SR(5, kF) || m_Editor.ResolveRegister(s->m_Operands[1]) == SR(5, kF));
	const SOp_Generic	*k = StoredTo(kept);
	ASSERT_NE(k, nullptr);
	EXPECT_TRUE(m_Editor.ResolveRegister(k->m_Operands[0]) == SR(6, kF) || m_Editor.ResolveRegister(k->m_Operands[1]) == SR(6, kF));
}
