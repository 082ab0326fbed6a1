// Instruction combining across selects and masks: conversions past a mask,
// selects out of narrowing swizzles, into their only reader and before
// widening swizzles; each rewrite checked against the reference interpreter.
#include "ir_opt/icb_fixture.h"

#include "containers_failing_alloc.h"

using namespace QwIROptTest;

namespace
{
	constexpr s32	kF = BaseType_Float, kI = BaseType_Int, kB = BaseType_Bool;
}

// A bool lane is all ones or all zeros, so a mask either keeps a value or clears it to zero bits,
// and zero bits are 0 both as int and as float. Converting first and masking after therefore gives
// the same result: with n = 7 it is 7.0f when m holds and 0.0f when it does not.
TEST_F(ICB, ConversionOfAMaskedValueConvertsTheValue)
{
	const CRegID	f = SR(0, kF), n = SR(1, kI), m = SR(2, kB);
	Load(f, m_InF);
	Load(n, m_InI);
	Append(Opcode_MathOp, m, { f, ConstF(0.5f) }, M::CmpLt);
	Append(Opcode_MathOp, SR(3, kI), { n, m }, M::And);
	Append(Opcode_TypeConverter, SR(4, kF), { SR(3, kI) });
	const u32	toFloat = StoreOwn(SR(4, kF));
	Append(Opcode_MathOp, SR(5, kF), { m, f }, M::And);		// the mask first, float to int
	Append(Opcode_TypeConverter, SR(6, kI), { SR(5, kF) });
	const u32	toInt = StoreOwn(SR(6, kI));
	// An ordinary integer And is no such mask. For n = 3, n & 0xFF converts to 3.0f, but masking
	// the bits of 3.0f (0x40400000) with 0xFF leaves 0, so the conversion has to stay last.
	Append(Opcode_MathOp, SR(7, kI), { n, ConstI(0xFF) }, M::And);	// no mask: stays
	Append(Opcode_TypeConverter, SR(8, kF), { SR(7, kI) });
	const u32	plain = StoreOwn(SR(8, kF));
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::KilledUselessConvert), 2u);
	for (const u32 store : { toFloat, toInt })
	{
		// The expected chain, from the store inwards, is Reinterpret, And, Reinterpret,
		// TypeConverter. The reinterprets change only the type under which the bits are read,
		// because the And works on another type than the converted value.
		const SOp_Generic	*t = StoredTo(store);
		ASSERT_NE(t, nullptr);
		ASSERT_EQ(t->m_Opcode, u32(Opcode_Reinterpret));
		const SOp_Generic	*masked = Def(t->m_Operands[0]);
		ASSERT_NE(masked, nullptr);
		EXPECT_EQ(masked->m_SubOp, u32(M::And));
		// And commutes, so the check accepts the mask on either side: k is the operand with the
		// value, 1 - k the one with the mask.
		const u32			k = m_Editor.ResolveRegister(masked->m_Operands[0]) == m ? 1 : 0;	// the value's side
		EXPECT_EQ(m_Editor.ResolveRegister(masked->m_Operands[1 - k]), m);
		const SOp_Generic	*back = Def(masked->m_Operands[k]);
		ASSERT_NE(back, nullptr);
		EXPECT_EQ(back->m_Opcode, u32(Opcode_Reinterpret));
		EXPECT_EQ(Def(back->m_Operands[0])->m_Opcode, u32(Opcode_TypeConverter));
	}
	EXPECT_EQ(StoredTo(plain)->m_Opcode, u32(Opcode_TypeConverter));
}

// Swizzling a per-lane select equals selecting among swizzled operands, provided the mask is
// swizzled too. Take v.xy = (-1, 2), so w.xy = (-2, 6) and m4.xy = (true, false). The select gives
// (-2, 2) and lanes { 2, 1 } turn it into (2, -2). Narrowed first, the operands are (2, -1), (6,
// -2) and (false, true), which again select (2, -2).
TEST_F(ICB, NarrowingSwizzleOfASelectNarrowsItsOperands)
{
	const u32		inV = AddExternal("inV", BaseType_Float4, MetaType_Stream);
	const CRegID	v = SR(0, BaseType_Float4), w = SR(1, BaseType_Float4), m4 = SR(2, BaseType_Bool4), f = SR(3, kF), m = SR(4, kB);
	Load(v, inV);
	Load(f, m_InF);
	Append(Opcode_MathOp, w, { v, ConstF4(2, 3, 4, 5, BaseType_Float4) }, M::Mul);
	Append(Opcode_MathOp, m4, { v, ConstF4(0, 1, 2, 3, BaseType_Float4) }, M::CmpLt);
	Append(Opcode_MathOp, m, { f, ConstF(0.5f) }, M::CmpLt);
	// The operands of a select are the value for false, the value for true and the mask, so this
	// is m4 ? w : v in each lane.
	Append(Opcode_Select, SR(5, BaseType_Float4), { v, w, m4 });
	Swizzle(SR(6, BaseType_Float2), SR(5, BaseType_Float4), { 2, 1 });
	const u32	vectorMask = StoreOwn(SR(6, BaseType_Float2));
	Append(Opcode_Select, SR(7, BaseType_Float4), { v, w, m });
	Swizzle(SR(8, BaseType_Float3), SR(7, BaseType_Float4), { 3, 2, 5 });
	const u32	scalarMask = StoreOwn(SR(8, BaseType_Float3));
	// Another reader of the select: it stays whole.
	Append(Opcode_Select, SR(9, BaseType_Float4), { v, w, m4 });
	Swizzle(SR(10, kF), SR(9, BaseType_Float4), { 4 });
	const u32	shared = StoreOwn(SR(10, kF));
	StoreOwn(SR(9, BaseType_Float4));
	Run();
	// The two selects with a single reader are counted. The shared one is not, since its
	// full-width result is stored as well and would still have to be computed.
	EXPECT_EQ(Stat(SOptimizerStats::KilledUselessConvert), 2u);
	const SOp_Generic	*t = StoredTo(vectorMask);
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(t->m_Opcode, u32(Opcode_Select));
	EXPECT_EQ(t->m_Result.TypeID(), s32(BaseType_Float2));
	// With a per-lane mask the mask is narrowed along with both values; left at four lanes it
	// would no longer line up with the two-lane result.
	for (u32 k = 0; k < 3; ++k)
		EXPECT_EQ(Def(t->m_Operands[k])->m_Opcode, u32(Opcode_VectorSwizzler)) << k;
	const SOp_Generic	*s = StoredTo(scalarMask);
	ASSERT_EQ(s->m_Opcode, u32(Opcode_Select));
	// A scalar mask decides for all lanes at once, so it is passed on as it is, without a swizzle.
	EXPECT_EQ(m_Editor.ResolveRegister(s->m_Operands[2]), m);
	EXPECT_EQ(StoredTo(shared)->m_Opcode, u32(Opcode_VectorSwizzler));
}

// An operation on a select of constants can move into both arms: (m ? 2 : 1) + 3 becomes m ? 2 + 3
// : 1 + 3, that is 5 or 4. After that each arm reads constants and nothing else.
TEST_F(ICB, SelectOfConstantsSinksIntoItsOnlyReader)
{
	const u32		inV = AddExternal("inV", BaseType_Float4, MetaType_Stream);
	const CRegID	f = SR(0, kF), m = SR(1, kB);
	Load(f, m_InF);
	Append(Opcode_MathOp, m, { f, ConstF(0.5f) }, M::CmpLt);
	Append(Opcode_Select, SR(2, kF), { ConstF(1.0f), ConstF(2.0f), m });
	Append(Opcode_MathOp, SR(3, kF), { SR(2, kF), ConstF(3.0f) }, M::Add);
	const u32	sunk = StoreOwn(SR(3, kF));
	// Two readers, or a varying second operand: the select stays.
	Append(Opcode_Select, SR(4, kF), { ConstF(5.0f), ConstF(6.0f), m });
	Append(Opcode_MathOp, SR(5, kF), { SR(4, kF), ConstF(3.0f) }, M::Mul);
	const u32	twoReaders = StoreOwn(SR(5, kF));
	StoreOwn(SR(4, kF));
	Append(Opcode_Select, SR(6, kF), { ConstF(7.0f), ConstF(8.0f), m });
	Append(Opcode_MathOp, SR(7, kF), { SR(6, kF), f }, M::Add);
	const u32	varying = StoreOwn(SR(7, kF));
	// A per-lane mask under a dot, which mixes lanes: stays; under a scalar
	// mask the dot sinks.
	const CRegID	v = SR(8, BaseType_Float4), m4 = SR(9, BaseType_Bool4);
	Load(v, inV);
	Append(Opcode_MathOp, m4, { v, ConstF4(0, 1, 2, 3, BaseType_Float4) }, M::CmpLt);
	// A dot adds up lanes that this mask may take from different arms. With m4 = (true, false,
	// false, false) the select is (5, 2, 3, 4) and its dot with ones is 14, while the dots of the
	// whole arms are 10 and 26. No choice between those two gives 14, so the dot can't sink.
	Append(Opcode_Select, SR(10, BaseType_Float4), { ConstF4(1, 2, 3, 4, BaseType_Float4), ConstF4(5, 6, 7, 8, BaseType_Float4), m4 });
	Append(Opcode_MathFunc2, SR(11, kF), { SR(10, BaseType_Float4), ConstF4(1, 1, 1, 1, BaseType_Float4) }, MF::Dot);
	const u32	perLane = StoreOwn(SR(11, kF));
	Append(Opcode_Select, SR(12, BaseType_Float4), { ConstF4(1, 2, 3, 4, BaseType_Float4), ConstF4(5, 6, 7, 8, BaseType_Float4), m });
	Append(Opcode_MathFunc2, SR(13, kF), { SR(12, BaseType_Float4), ConstF4(1, 1, 1, 1, BaseType_Float4) }, MF::Dot);
	const u32	broadcast = StoreOwn(SR(13, kF));
	Run();
	// Counts the add and the dot under the scalar mask; the other three readers must not add to
	// it.
	EXPECT_EQ(Stat(SOptimizerStats::Other), 2u);
	const SOp_Generic	*t = StoredTo(sunk);
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(t->m_Opcode, u32(Opcode_Select));
	EXPECT_EQ(m_Editor.ResolveRegister(t->m_Operands[2]), m);
	// The arms are still Add operations here, so this pass moves them without folding them.
	// Operand 0 tells the arms apart: 1 belongs to false and 2 to true, as in the first select.
	for (u32 k = 0; k < 2; ++k)
	{
		const SOp_Generic	*arm = Def(t->m_Operands[k]);
		ASSERT_NE(arm, nullptr);
		EXPECT_EQ(arm->m_SubOp, u32(M::Add));
		EXPECT_EQ(ConstantFloat(m_Editor.ResolveRegister(arm->m_Operands[0])), k == 0 ? 1.0f : 2.0f);
	}
	EXPECT_EQ(StoredTo(twoReaders)->m_SubOp, u32(M::Mul));
	EXPECT_EQ(StoredTo(varying)->m_SubOp, u32(M::Add));
	EXPECT_EQ(StoredTo(perLane)->m_SubOp, u32(MF::Dot));
	EXPECT_EQ(StoredTo(broadcast)->m_Opcode, u32(Opcode_Select));
}

// When both values are widened by the same lanes, the select can run on the narrow sources and one
// swizzle can widen its result. The mask must be widened by those same lanes or be scalar.
TEST_F(ICB, SelectOfWidenedOperandsSelectsBeforeWidening)
{
	const CRegID	f = SR(0, kF), g = SR(1, kF), m = SR(2, kB);
	const CRegID	a4 = SR(3, BaseType_Float4), b4 = SR(4, BaseType_Float4), m4 = SR(5, BaseType_Bool4), c4 = SR(6, BaseType_Float4);
	Load(f, m_InF);
	Append(Opcode_MathOp, g, { f, ConstF(1.0f) }, M::Add);
	Append(Opcode_MathOp, m, { f, ConstF(0.5f) }, M::CmpLt);
	Swizzle(a4, f, { 1, 1, 5, 1 });
	Swizzle(b4, g, { 1, 1, 5, 1 });
	Swizzle(m4, m, { 1, 1, 5, 1 });
	Swizzle(c4, g, { 1, 1, 1, 6 });
	Append(Opcode_Select, SR(7, BaseType_Float4), { a4, b4, m4 });
	const u32	widenedMask = StoreOwn(SR(7, BaseType_Float4));
	Append(Opcode_Select, SR(8, BaseType_Float4), { a4, b4, m });
	const u32	scalarMask = StoreOwn(SR(8, BaseType_Float4));
	// a4 and c4 differ in their third and fourth lanes, so no single swizzle after the select
	// could produce both arms.
	Append(Opcode_Select, SR(9, BaseType_Float4), { a4, c4, m4 });		// other lanes: stays
	const u32	mixed = StoreOwn(SR(9, BaseType_Float4));
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::KilledUselessSelect), 2u);
	for (const u32 store : { widenedMask, scalarMask })
	{
		const SOp_Generic	*t = StoredTo(store);
		ASSERT_NE(t, nullptr);
		ASSERT_EQ(t->m_Opcode, u32(Opcode_VectorSwizzler));
		EXPECT_EQ(t->m_LaneCount, 4u);
		// The lane code 5 has to survive the move, or the third lane of the result would change.
		EXPECT_EQ(t->m_Lanes[2], 5u);
		const SOp_Generic	*s = Def(t->m_Operands[0]);
		ASSERT_NE(s, nullptr);
		ASSERT_EQ(s->m_Opcode, u32(Opcode_Select));
		// Both stores must end at a scalar select of f and g under the scalar m, whether the mask
		// was widened before or not.
		EXPECT_EQ(m_Editor.ResolveRegister(s->m_Operands[0]), f);
		EXPECT_EQ(m_Editor.ResolveRegister(s->m_Operands[1]), g);
		EXPECT_EQ(m_Editor.ResolveRegister(s->m_Operands[2]), m);
	}
	EXPECT_EQ(StoredTo(mixed)->m_Opcode, u32(Opcode_Select));
}

// The value for false is all zero bits and the value for true all one bits, which is how the mask
// itself is stored. The select thus reproduces m bit for bit, and a reinterpret to the result type
// can replace it.
TEST_F(ICB, SelectOfZeroAndAllOnesIsTheMaskReadAsTheResult)
{
	const CRegID	f = SR(0, kF), m = SR(1, kB);
	const s32		zero[4] = {}, ones[4] = { -1, -1, -1, -1 };
	Load(f, m_InF);
	Append(Opcode_MathOp, m, { f, ConstF(0.5f) }, M::CmpLt);
	Append(Opcode_Select, SR(2, kI), { ConstI(0), ConstI(-1), m });
	const u32	scalar = StoreOwn(SR(2, kI));
	Append(Opcode_Select, SR(3, BaseType_Int4), { m_IR->FindOrAddConstant(BaseType_Int4, zero, 16), m_IR->FindOrAddConstant(BaseType_Int4, ones, 16), m });
	const u32	splat = StoreOwn(SR(3, BaseType_Int4));
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::KilledUselessSelect), 2u);
	const SOp_Generic	*t = StoredTo(scalar);
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(t->m_Opcode, u32(Opcode_Reinterpret));
	EXPECT_EQ(m_Editor.ResolveRegister(t->m_Operands[0]), m);
	const SOp_Generic	*s = StoredTo(splat);
	ASSERT_NE(s, nullptr);
	ASSERT_EQ(s->m_Opcode, u32(Opcode_Reinterpret));
	// One mask lane has to fill four result lanes, so it is spread by a swizzle before it is read
	// as Int4.
	EXPECT_EQ(Def(s->m_Operands[0])->m_Opcode, u32(Opcode_VectorSwizzler));
}

TEST_F(ICB, FailedAllocationsLeaveEveryRewriteWellFormed)
{
	// The rules of this file and of the product rules in one function, run
	// with an allocation failing; padding moves the table growths past each
	// insertion in turn. The function must still compute the same.
	u32	failed = 0;
	// 32 paddings with three allocation numbers each make 96 runs. The optimiser rewrites the
	// module in place, so every run builds its own.
	for (u32 pad = 0; pad < 96; pad += 3)
		for (u32 n = 0; n < 3; ++n)
		{
			m_IR = CCompilerIR::Create();
			m_Fn = CFunction::Create();
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
			const u32		inF = AddExternal("inF", kF, MetaType_Stream), inI = AddExternal("inI", kI, MetaType_Stream);
			const u32		inV = AddExternal("inV", BaseType_Float4, MetaType_Stream);
			const CRegID	f = SR(0, kF), x = SR(1, kI), m = SR(2, kB), v = SR(3, BaseType_Float4), m4 = SR(4, BaseType_Bool4);
			// The padding loads use registers from 100 up, clear of the 0 to 26 that the function
			// below uses.
			for (u32 k = 0; k < pad; ++k)
				Load(SR(100 + k, kF), inF);
			Load(f, inF);
			Load(x, inI);
			Load(v, inV);
			Append(Opcode_MathOp, m, { f, ConstF(0.5f) }, M::CmpLt);
			Append(Opcode_MathOp, m4, { v, ConstF4(0, 1, 2, 3, BaseType_Float4) }, M::CmpLt);
			Append(Opcode_MathOp, SR(5, kI), { x, m }, M::And);
			Append(Opcode_TypeConverter, SR(6, kF), { SR(5, kI) });
			StoreOwn(SR(6, kF));
			Append(Opcode_Select, SR(7, BaseType_Float4), { v, ConstF4(1, 2, 3, 4, BaseType_Float4), m4 });
			Swizzle(SR(8, BaseType_Float2), SR(7, BaseType_Float4), { 3, 1 });
			StoreOwn(SR(8, BaseType_Float2));
			Append(Opcode_Select, SR(9, kF), { ConstF(1.0f), ConstF(2.0f), m });
			Append(Opcode_MathOp, SR(10, kF), { SR(9, kF), ConstF(3.0f) }, M::Mul);
			StoreOwn(SR(10, kF));
			// SR(6) is stored above and widened here too, so the result of the masked conversion
			// has two readers when the select rule meets it.
			Swizzle(SR(11, BaseType_Float4), f, { 1, 1, 1, 1 });
			Swizzle(SR(12, BaseType_Float4), SR(6, kF), { 1, 1, 1, 1 });
			Append(Opcode_Select, SR(13, BaseType_Float4), { SR(11, BaseType_Float4), SR(12, BaseType_Float4), m });
			StoreOwn(SR(13, BaseType_Float4));
			Append(Opcode_Select, SR(14, kI), { ConstI(0), ConstI(-1), m });
			StoreOwn(SR(14, kI));
			// Material for the product rules: x * (x + 3) is built in both operand orders and
			// summed, and below abs(x) is multiplied by sign(x) * (x + 3).
			Append(Opcode_MathOp, SR(15, kI), { x, ConstI(3) }, M::Add);
			Append(Opcode_MathOp, SR(16, kI), { x, SR(15, kI) }, M::Mul);
			Append(Opcode_MathOp, SR(17, kI), { SR(15, kI), x }, M::Mul);
			Append(Opcode_MathOp, SR(18, kI), { SR(16, kI), SR(17, kI) }, M::Add);
			StoreOwn(SR(18, kI));
			Append(Opcode_MathFunc1, SR(19, kI), { x }, MF::Abs);
			Append(Opcode_MathFunc1, SR(20, kI), { x }, MF::Sign);
			Append(Opcode_MathOp, SR(21, kI), { SR(20, kI), SR(15, kI) }, M::Mul);
			Append(Opcode_MathOp, SR(22, kI), { SR(19, kI), SR(21, kI) }, M::Mul);
			StoreOwn(SR(22, kI));
			Append(Opcode_MathOp, SR(23, kI), { ConstI(3), ConstI(4) }, M::Add);
			Append(Opcode_MathOp, SR(24, kI), { SR(23, kI), ConstI(2) }, M::Mul);
			StoreOwn(SR(24, kI));
			Append(Opcode_MathOp, SR(25, kF), { ConstF(2.0f), f }, M::Sub);
			Append(Opcode_MathOp, SR(26, kB), { SR(25, kF), ConstF(5.0f) }, M::CmpLt);
			StoreOwn(SR(26, kB));
			// The reference copy must be taken before the pass changes the module, and outside the
			// failing scope, as cloning needs memory of its own.
			PCompilerIR	before = CCompilerIR::Clone(*m_IR);
			ASSERT_NE(before, nullptr);
			ASSERT_TRUE(Begin());
			{
				// The scope covers the pass alone. It has to close before the comparison, which
				// must not run short of memory, and the failures are read while the object still
				// exists.
				CScopedFailingAlloc	failing(n);
				m_Editor.ICB(m_Options);
				failed += CScopedFailingAlloc::Failures();
			}
			m_Editor.FlattenRegisters();
			QwIROracle::ExpectSameResults(*before, *m_IR, 8);
			// Stops at the first bad combination, so the message names the padding and allocation
			// that caused it.
			ASSERT_FALSE(HasFailure()) << "padding " << pad << ", allocation " << n;
		}
	// Without this the test would also pass if no allocation had failed at all.
	EXPECT_GT(failed, 0u);
}

TEST_F(ICB, SelectOfComparedFloatsIsMinOrMaxInTheOrderThatKeepsNaN)
{
	// m ? b : a with m = p cmp q over (a, b) = (p, q) or (q, p) is op(b, a)
	// for NaN too; where canonical order would swap b and a (a per element,
	// b per run) the select stays.
	const u32		inG = AddExternal("inG", kF, MetaType_Normal), inF2 = AddExternal("inF2", kF, MetaType_Stream);
	const CRegID	p = SR(0, kF), q = SR(1, kF), g = VR(0, kF);
	Load(p, m_InF);
	Load(q, inF2);
	Load(g, inG);
	u32					next = 2;
	std::vector<u32>	stores;
	for (const u32 cmp : { M::CmpLt, M::CmpLe, M::CmpGt, M::CmpGe })
		for (const bool swapped : { false, true })
		{
			// With p = 1, q = 2 and CmpLt, the plain form selects q = 2, the maximum, and the
			// swapped form selects p = 1, the minimum. If either is NaN the comparison is false
			// and the select yields its first operand, which is why that one must end up second in
			// the min or max.
			const CRegID	m = SR(next++, kB), r = SR(next++, kF);
			Append(Opcode_MathOp, m, { p, q }, cmp);
			Append(Opcode_Select, r, { swapped ? q : p, swapped ? p : q, m });
			stores.push_back(StoreOwn(r));
		}
	Append(Opcode_MathOp, SR(next, kB), { p, g }, M::CmpLt);
	Append(Opcode_Select, SR(next + 1, kF), { p, g, SR(next, kB) });
	const u32	kept = StoreOwn(SR(next + 1, kF));
	Run();
	for (u32 n = 0; n < stores.size(); ++n)
	{
		const SOp_Generic	*t = StoredTo(stores[n]);
		ASSERT_NE(t, nullptr);
		ASSERT_EQ(t->m_Opcode, u32(Opcode_MathFunc2)) << n;
		// Stores were pushed in pairs per comparison, so indices 0 to 3 are CmpLt and CmpLe and
		// odd indices are the swapped forms. Index 5, for example, is CmpGt swapped: p > q ? p :
		// q, a maximum.
		const bool	lessLike = n < 4, swapped = (n & 1) != 0;
		EXPECT_EQ(t->m_SubOp, u32(lessLike != swapped ? MF::Max : MF::Min)) << n;
		EXPECT_EQ(m_Editor.ResolveRegister(t->m_Operands[0]), swapped ? p : q) << n;
	}
	EXPECT_EQ(StoredTo(kept)->m_Opcode, u32(Opcode_Select));
}
