// Instruction combining of bounds: min and max forming clamps, and clamps
// with infinite bounds; each checked against the reference interpreter, NaN
// lanes included.
#include "ir_opt/icb_fixture.h"

using namespace QwIROptTest;

namespace
{
	constexpr s32	kF = BaseType_Float, kI = BaseType_Int;
}

TEST_F(ICB, MinAndMaxFormAClampOnlyWhereTheyAreOne)
{
	const CRegID	x = SR(0, kI), f = SR(1, kF);
	Load(x, m_InI);
	Load(f, m_InF);
	struct SCase { u32 outer, inner; bool isFloat, innerFirst; s32 in, out; bool clamps; };
	const SCase	cases[] = {
		{ MF::Max, MF::Min, false, true, 3, 1, true },		// max(min(x, 3), 1) = clamp(x, 1, 3)
		{ MF::Max, MF::Min, false, true, 1, 3, false },		// max(min(x, 1), 3) is 3, clamp(x, 3, 1) is 1
		{ MF::Max, MF::Min, true, true, 3, 1, false },		// a NaN f gives 3 against 1
		{ MF::Min, MF::Max, false, false, 0, 5, true },		// min(5, max(x, 0))
		{ MF::Min, MF::Max, true, false, 0, 5, true },		// min(5, max(f, 0)): the max is never NaN
		{ MF::Min, MF::Max, true, true, 0, 5, true },		// min(max(f, 0), 5) is the clamp itself
	};
	u32					next = 2;
	std::vector<u32>	stores;
	for (const SCase &c : cases)
	{
		const s32		type = c.isFloat ? kF : kI;
		const CRegID	v = c.isFloat ? f : x, kin = c.isFloat ? ConstF(float(c.in)) : ConstI(c.in), kout = c.isFloat ? ConstF(float(c.out)) : ConstI(c.out);
		const CRegID	d = SR(next++, type), r = SR(next++, type);
		Append(Opcode_MathFunc2, d, { v, kin }, c.inner);
		Append(Opcode_MathFunc2, r, { c.innerFirst ? d : kout, c.innerFirst ? kout : d }, c.outer);
		stores.push_back(StoreOwn(r));
	}
	// min(f, max(f, 0)): a NaN f gives 0, clamp(f, 0, f) would give NaN.
	Append(Opcode_MathFunc2, SR(next, kF), { f, ConstF(0.0f) }, MF::Max);
	Append(Opcode_MathFunc2, SR(next + 1, kF), { f, SR(next, kF) }, MF::Min);
	const u32	varying = StoreOwn(SR(next + 1, kF));
	Run();
	for (u32 n = 0; n < stores.size(); ++n)
	{
		const SOp_Generic	*t = StoredTo(stores[n]);
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(t->m_Opcode == Opcode_MathFunc3, cases[n].clamps) << n;
	}
	EXPECT_EQ(StoredTo(varying)->m_Opcode, u32(Opcode_MathFunc2));
}

TEST_F(ICB, ClampsWithAnInfiniteBoundKeepTheirNaN)
{
	// clamp(f, lo, +inf) is max(f, lo) even for lo = -inf (NaN f gives -inf);
	// clamp(f, -inf, hi) gives -inf for a NaN f where min(f, hi) gives hi.
	const CRegID	f = SR(0, kF);
	const float		inf = __builtin_inff();
	Load(f, m_InF);
	Append(Opcode_MathFunc3, SR(1, kF), { f, ConstF(-inf), ConstF(inf) }, SOp_MathFunc3::Clamp);
	const u32	both = StoreOwn(SR(1, kF));
	Append(Opcode_MathFunc3, SR(2, kF), { f, ConstF(1.0f), ConstF(inf) }, SOp_MathFunc3::Clamp);
	const u32	high = StoreOwn(SR(2, kF));
	Append(Opcode_MathFunc3, SR(3, kF), { f, ConstF(-inf), ConstF(2.0f) }, SOp_MathFunc3::Clamp);
	const u32	low = StoreOwn(SR(3, kF));
	Run();
	EXPECT_EQ(Stat(SOptimizerStats::CombinedArithmeticFunc), 2u);
	for (const u32 store : { both, high })
	{
		const SOp_Generic	*t = StoredTo(store);
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(t->m_Opcode, u32(Opcode_MathFunc2));
		EXPECT_EQ(t->m_SubOp, u32(MF::Max));
	}
	EXPECT_EQ(StoredTo(low)->m_Opcode, u32(Opcode_MathFunc3));
}

TEST_F(ICB, NestedMinAndMaxOfOneValueKeepTheirNaN)
{
	// op(op(x, y), x) is op(x, y) on ints; on floats only the shapes where a
	// NaN x or y gives the inner op's own result.
	const u32		inG = AddExternal("inG", kF, MetaType_Stream), inJ = AddExternal("inJ", kI, MetaType_Stream);
	const CRegID	f = SR(0, kF), g = SR(1, kF), x = SR(2, kI), y = SR(3, kI);
	Load(f, m_InF);
	Load(g, inG);
	Load(x, m_InI);
	Load(y, inJ);
	struct SCase { u32 op; bool isFloat, innerFirst, shared0; bool folds; };
	const SCase	cases[] = {
		{ MF::Min, true, true, true, false },	// min(min(f, g), f)
		{ MF::Min, true, true, false, true },	// min(min(g, f), f)
		{ MF::Max, true, false, true, true },	// max(f, max(f, g))
		{ MF::Max, true, false, false, true },	// max(f, max(g, f))
		{ MF::Min, false, true, true, true },	// min(min(x, y), x)
		{ MF::Max, false, false, false, true },
	};
	u32					next = 4;
	std::vector<u32>	stores;
	for (const SCase &c : cases)
	{
		const s32		type = c.isFloat ? kF : kI;
		const CRegID	v = c.isFloat ? f : x, w = c.isFloat ? g : y;
		const CRegID	d = SR(next++, type), r = SR(next++, type);
		Append(Opcode_MathFunc2, d, { c.shared0 ? v : w, c.shared0 ? w : v }, c.op);
		Append(Opcode_MathFunc2, r, { c.innerFirst ? d : v, c.innerFirst ? v : d }, c.op);
		stores.push_back(StoreOwn(r));
	}
	Run();
	for (u32 n = 0; n < stores.size(); ++n)
	{
		const SOp_Generic	*t = StoredTo(stores[n]);
		ASSERT_NE(t, nullptr);
		const bool	nested = Def(t->m_Operands[0])->m_Opcode == Opcode_MathFunc2 || Def(t->m_Operands[1])->m_Opcode == Opcode_MathFunc2;
		EXPECT_EQ(!nested, cases[n].folds) << n;
	}
}
