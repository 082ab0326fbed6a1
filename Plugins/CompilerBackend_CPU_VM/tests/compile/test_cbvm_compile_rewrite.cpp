// The rewrite pass, at optimisation level 2 unless a case says otherwise.
#include "compile_fixture.h"

#include "containers_failing_alloc.h"
#include "mt_int_division.h"

using namespace QwCBVMCompileTest;

namespace
{
	// Uses the plain VM fixture: these cases call the decode and rewrite passes directly and need
	// neither the backend nor the binding table.
	class CBVMRewrite : public QwCBVMTest::CVMTest {};

	constexpr s32	F = BaseType_Float, F2 = BaseType_Float2, F4 = BaseType_Float4;
	constexpr s32	I = BaseType_Int, I2 = BaseType_Int2, I3 = BaseType_Int3;
	// The bits of -1.0f.
	constexpr u32	kMinusOne = 0xBF800000u;

	// One product x * c of `type`, stored.
	void	Product(SModule &m, s32 type, CRegID c, u32 op = SOp_MathOp::Mul)
	{
		// Load, operation, store: with nothing erased, the operation under test is descriptor 1.
		// `op` lets the division cases share this.
		const u32	ext = m.External("out", type, MetaType_Stream);
		m.Ld(SR(0, type), ext);
		m.Op(op, SR(1, type), SR(0, type), c);
		m.St(SR(1, type), ext);
	}
}

// Integer products turn into x + x for a 2 in every lane, into a left shift when each lane is a
// power of two, and into a negation for all -1. One lane of 0 or 3 keeps the whole Mul. Floats
// gain only the negation; 2.0 and -2.0 stay products.
TEST_F(CBVMRewrite, ProductsByConstantsBecomeCheaperOps)
{
	const struct
	{
		s32							m_Type;
		std::initializer_list<u32>	m_Lanes;
		u32							m_MetaOp;
		u32							m_SubOp;
		// Lists four lanes even for shorter types, because a constant's lanes repeat across its
		// row: 2, 4, 8 gives shifts 1, 2, 3 and then 1 again. 0x80000000 counts as the power 2^31,
		// hence 31.
		std::vector<u32>			m_Constant;		// the shift counts, when there is one
	} kCases[] =
	{
		{ I3, { 2, 2, 2 }, CBVM::MetaOp_Add, SOp_MathOp::Add, {} },
		{ I3, { 2, 4, 8 }, CBVM::MetaOp_MathOp, SOp_MathOp::Shl, { 1, 2, 3, 1 } },
		{ I, { 0x80000000u }, CBVM::MetaOp_MathOp, SOp_MathOp::Shl, { 31, 31, 31, 31 } },
		{ I3, { 2, 0, 4 }, CBVM::MetaOp_Mul, SOp_MathOp::Mul, {} },
		{ I3, { 2, 3, 4 }, CBVM::MetaOp_Mul, SOp_MathOp::Mul, {} },
		{ I2, { 0xFFFFFFFFu, 0xFFFFFFFFu }, CBVM::MetaOp_MathOp, SOp_MathOp::Neg, {} },
		{ F2, { kMinusOne, kMinusOne }, CBVM::MetaOp_MathOp, SOp_MathOp::Neg, {} },
		{ F2, { FloatBits(-2.0f), FloatBits(-2.0f) }, CBVM::MetaOp_Mul, SOp_MathOp::Mul, {} },
		{ F, { FloatBits(2.0f) }, CBVM::MetaOp_Mul, SOp_MathOp::Mul, {} },
	};
	for (const auto &c : kCases)
	{
		SModule	m;
		Product(m, c.m_Type, m.Const(c.m_Type, c.m_Lanes));
		SRewritten	r;
		Rewrite(m, 2, r);
		ASSERT_TRUE(r.m_Ok);
		ASSERT_EQ(r.Count(), 3u);
		const SMetaOp_GenericDesc	&d = r[1];
		EXPECT_EQ(d.m_MetaOp, c.m_MetaOp) << *c.m_Lanes.begin();
		EXPECT_EQ(d.m_Op.m_SubOp, c.m_SubOp) << *c.m_Lanes.begin();
		if (c.m_MetaOp == CBVM::MetaOp_Add)
		{
			// Doubling reads x twice and no longer needs the constant.
			EXPECT_EQ(Operands(d), (std::vector<CRegID>{ SR(0, c.m_Type), SR(0, c.m_Type) }));
		}
		if (c.m_SubOp == SOp_MathOp::Neg)
		{
			EXPECT_EQ(Operands(d), std::vector<CRegID>{ SR(0, c.m_Type) });
		}
		if (!c.m_Constant.empty())
		{
			ASSERT_EQ(d.OperandCount(), 2u);
			EXPECT_EQ(r.Lanes(d.m_Op.m_Operands[1]), c.m_Constant);
			// The shift counts keep the type of the product.
			EXPECT_EQ(d.m_Op.m_Operands[1].TypeID(), c.m_Type);
		}

		// The same module at level 1 keeps its Mul in every case, so these rewrites belong to
		// level 2.
		SRewritten	level1;
		Rewrite(m, 1, level1);
		ASSERT_TRUE(level1.m_Ok);
		EXPECT_EQ(level1[1].m_MetaOp, u32(CBVM::MetaOp_Mul));
	}
}

// The fusion removes the product's register, so it may happen only when the add is its sole
// reader. With the extra store of SR1, both instructions must remain.
TEST_F(CBVMRewrite, ProductReadOnlyByAnAddBecomesMultiplyAdd)
{
	for (bool alsoStored : { false, true })
	{
		SModule		m;
		const u32	a = m.External("a", F, MetaType_Stream), out = m.External("out", F, MetaType_Stream);
		m.Ld(SR(0, F), a);
		m.Op(SOp_MathOp::Mul, SR(1, F), SR(0, F), VR(0, F));
		// The product is the second operand here, yet the fused operands below still come out as
		// factor, factor, addend.
		m.Op(SOp_MathOp::Add, SR(2, F), VR(1, F), SR(1, F));
		if (alsoStored)
			m.St(SR(1, F), a);
		m.St(SR(2, F), out);
		SRewritten	r;
		Rewrite(m, 2, r);
		ASSERT_TRUE(r.m_Ok);
		if (alsoStored)
		{
			EXPECT_EQ(MetaOps(r.m_Descs), (std::vector<u32>{ CBVM::MetaOp_Load, CBVM::MetaOp_Mul, CBVM::MetaOp_Add, CBVM::MetaOp_Store, CBVM::MetaOp_Store }));
			continue;
		}
		ASSERT_EQ(MetaOps(r.m_Descs), (std::vector<u32>{ CBVM::MetaOp_Load, CBVM::MetaOp_MulAdd, CBVM::MetaOp_Store }));
		EXPECT_EQ(r[1].m_Op.m_Opcode, u32(Opcode_Free));
		EXPECT_EQ(r[1].m_Op.m_Result, SR(2, F));
		EXPECT_EQ(Operands(r[1]), (std::vector<CRegID>{ SR(0, F), VR(0, F), VR(1, F) }));
		// The fused instruction takes the place of the add: its result is SR2 and its IR index is
		// 2, counting load 0, product 1, add 2.
		EXPECT_EQ(r[1].m_IRIndex, 2u);
	}
}

// x * x - c can be fused as x * x + (-c), which needs a new constant. c - x * x would need the
// product negated instead, and stays a Mul and a Sub.
TEST_F(CBVMRewrite, ProductMinusAConstantAddsTheNegatedConstant)
{
	for (bool productFirst : { true, false })
	{
		SModule		m;
		const u32	out = m.External("out", F2, MetaType_Stream);
		// The -0.0 lane checks that the sign is flipped for zeros too: its negation is +0.0, whose
		// bits are 0.
		const CRegID	three = m.FConst(F2, { 3.0f, -0.0f });
		m.Ld(SR(0, F2), out);
		m.Op(SOp_MathOp::Mul, SR(1, F2), SR(0, F2), SR(0, F2));
		if (productFirst)
			m.Op(SOp_MathOp::Sub, SR(2, F2), SR(1, F2), three);
		else
			m.Op(SOp_MathOp::Sub, SR(2, F2), three, SR(1, F2));
		m.St(SR(2, F2), out);
		SRewritten	r;
		Rewrite(m, 2, r);
		ASSERT_TRUE(r.m_Ok);
		if (!productFirst)
		{
			EXPECT_EQ(MetaOps(r.m_Descs), (std::vector<u32>{ CBVM::MetaOp_Load, CBVM::MetaOp_Mul, CBVM::MetaOp_Sub, CBVM::MetaOp_Store }));
			continue;
		}
		ASSERT_EQ(r[1].m_MetaOp, u32(CBVM::MetaOp_MulAdd));
		const CRegID	c = r[1].m_Op.m_Operands[2];
		EXPECT_EQ(c.TypeID(), F2);
		EXPECT_EQ(r.Lanes(c), (std::vector<u32>{ FloatBits(-3.0f), 0u, FloatBits(-3.0f), 0u }));
		// The original constant keeps its row and the negated one is added after it.
		EXPECT_EQ(r.m_Constants.m_Count, 2u);
	}
}

// Only signed divisions are rewritten, and only if every lane has a usable divisor: 0, 1 and -1
// have no magic number, so 7, 1 stays a Div. A power of two shared by all lanes stays a Div as
// well, while 8, 4 is rewritten. Negative divisors such as -7 work too.
TEST_F(CBVMRewrite, IntegerDivisionByConstantsUsesMagicNumbers)
{
	const struct { s32 m_Type; std::initializer_list<u32> m_Divisor; bool m_Rewritten; } kCases[] =
	{
		{ I, { 7 }, true }, { I, { 8 }, false }, { I2, { 8, 4 }, true }, { I2, { 8, 8 }, false },
		{ I2, { 7, 1 }, false }, { I, { 0xFFFFFFFFu }, false }, { I, { 0 }, false }, { I, { u32(-7) }, true },
		{ BaseType_UInt, { 7 }, false },
	};
	for (const auto &c : kCases)
	{
		SModule	m;
		Product(m, c.m_Type, m.Const(c.m_Type, c.m_Divisor), SOp_MathOp::Div);
		SRewritten	r;
		Rewrite(m, 2, r);
		ASSERT_TRUE(r.m_Ok);
		const SMetaOp_GenericDesc	&d = r[1];
		const u32	first = *c.m_Divisor.begin();
		if (!c.m_Rewritten)
		{
			EXPECT_EQ(d.m_MetaOp, u32(CBVM::MetaOp_Div)) << first;
			continue;
		}
		ASSERT_EQ(d.m_MetaOp, u32(CBVM::MetaOp_IDivMI)) << first;
		ASSERT_EQ(d.OperandCount(), 4u);
		// Operand 2 holds the multipliers and operand 3 the shifts, one lane per divisor lane.
		const std::vector<u32>	magic = r.Lanes(d.m_Op.m_Operands[2]), shift = r.Lanes(d.m_Op.m_Operands[3]);
		u32	k = 0;
		// Only the lanes the divisor names are compared; the repeated ones after them are not.
		for (u32 v : c.m_Divisor)
		{
			const IntegerDivision::SMagic	expected = IntegerDivision::ComputeMagic(s32(v));
			EXPECT_EQ(magic[k], u32(expected.m_Multiplier));
			EXPECT_EQ(shift[k], u32(expected.m_Shift));
			++k;
		}
		EXPECT_EQ(d.m_Op.m_Operands[2].TypeID(), c.m_Type);
	}
}

// Runs at level 0, so these rewrites do not depend on optimisation. Zero is judged by its bits:
// -0.0 is 0x80000000 and remains an ordinary store. A store equal to the external's initial value
// vanishes for MetaType_Normal, but a stream still gets its StoreZero.
TEST_F(CBVMRewrite, StoresOfConstants)
{
	const struct { u32 m_Value; u32 m_MetaType; bool m_HasValue; u32 m_Expected; } kCases[] =
	{
		{ 0, MetaType_Stream, false, CBVM::MetaOp_StoreZero },
		{ 0x80000000u, MetaType_Stream, false, CBVM::MetaOp_Store },
		{ FloatBits(1.0f), MetaType_Stream, false, CBVM::MetaOp_Store },
		{ 0, MetaType_Stream, true, CBVM::MetaOp_StoreZero },
		{ FloatBits(1.0f), MetaType_Normal, true, CBVM::kMetaOp_None },		// erased
		{ FloatBits(1.0f), MetaType_Normal, false, CBVM::MetaOp_Store },
	};
	for (const auto &c : kCases)
	{
		SModule		m;
		const u32	ext = m.External("out", F, c.m_MetaType);
		const CRegID	value = m.Const(F, { c.m_Value });
		if (c.m_HasValue)
			m.m_IR->Externals()[ext].m_InitialValue = value.Index();
		m.St(value, ext);
		SRewritten	r;
		Rewrite(m, 0, r);
		ASSERT_TRUE(r.m_Ok);
		// kMetaOp_None stands in the table for a store that is gone altogether.
		if (c.m_Expected == CBVM::kMetaOp_None)
		{
			EXPECT_EQ(r.Count(), 0u);
			continue;
		}
		ASSERT_EQ(r.Count(), 1u);
		EXPECT_EQ(r[0].m_MetaOp, c.m_Expected) << c.m_Value;
		// StoreZero carries no value operand, only the external.
		EXPECT_EQ(r[0].OperandCount(), c.m_Expected == CBVM::MetaOp_StoreZero ? 0u : 1u);
		EXPECT_EQ(r[0].m_Op.m_ExternalIndex, ext);
	}
}

// A scalar spread over all lanes becomes a Broadcast. A Permute needs source and result of equal
// width and lanes taken from the source alone: 1, 5, 6, 2 names lanes past the four of the source
// and stays a Swizzle, as do the cases that change the width.
TEST_F(CBVMRewrite, SwizzlesBecomeBroadcastsAndPermutations)
{
	const struct { s32 m_Source; s32 m_Result; std::initializer_list<u8> m_Lanes; u32 m_MetaOp; std::vector<u32> m_Indices; } kCases[] =
	{
		{ F, F4, { 1, 1, 1, 1 }, CBVM::MetaOp_Broadcast, {} },
		{ F4, F4, { 4, 3, 2, 1 }, CBVM::MetaOp_Permute, { 3, 2, 1, 0 } },
		{ F2, F2, { 2, 1 }, CBVM::MetaOp_Permute, { 1, 0, 1, 0 } },
		{ F4, F2, { 4, 1 }, CBVM::MetaOp_Swizzle, {} },
		{ F4, F4, { 1, 5, 6, 2 }, CBVM::MetaOp_Swizzle, {} },
		{ F2, F4, { 1, 1, 2, 2 }, CBVM::MetaOp_Swizzle, {} },
	};
	for (const auto &c : kCases)
	{
		SModule		m;
		const u32	in = m.External("in", c.m_Source, MetaType_Stream), out = m.External("out", c.m_Result, MetaType_Stream);
		m.Ld(SR(0, c.m_Source), in);
		m.Swz(SR(1, c.m_Result), SR(0, c.m_Source), c.m_Lanes);
		m.St(SR(1, c.m_Result), out);
		SRewritten	r;
		Rewrite(m, 0, r);
		ASSERT_TRUE(r.m_Ok);
		const SMetaOp_GenericDesc	&d = r[1];
		EXPECT_EQ(d.m_MetaOp, c.m_MetaOp);
		if (c.m_MetaOp == CBVM::MetaOp_Swizzle)
			continue;
		// The lane list is cleared, as a Permute reads its lanes from a constant operand and a
		// Broadcast needs none.
		EXPECT_EQ(d.m_Op.m_LaneCount, 0u);
		if (c.m_MetaOp == CBVM::MetaOp_Permute)
		{
			ASSERT_EQ(d.OperandCount(), 2u);
			// Relies on the int types following each other by dimension: for a float2 result, Int
			// + 2 - 1 is Int2.
			EXPECT_EQ(d.m_Op.m_Operands[1].TypeID(), s32(BaseType_Int) + s32(Compiler::DimensionOf(c.m_Result)) - 1);
			// Swizzle lanes count from 1 and permute indices from 0, so 2, 1 becomes 1, 0 and
			// repeats to fill four lanes.
			EXPECT_EQ(r.Lanes(d.m_Op.m_Operands[1]), c.m_Indices);
		}
	}
}

// Two readers do not keep the Not alive when both absorb it. A store of SR2 cannot absorb it, so
// the Not then stays, although the And and the Or are still rewritten.
TEST_F(CBVMRewrite, AndOfANotBecomesAndNot)
{
	for (u32 extraReader : { 0u, 1u })
	{
		SModule		m;
		const u32	a = m.External("a", I, MetaType_Stream), b = m.External("b", I, MetaType_Stream);
		m.Ld(SR(0, I), a);
		m.Ld(SR(1, I), b);
		m.Op(SOp_MathOp::Not, SR(2, I), SR(1, I));
		// The inverted value is on the left here and on the right in the Or below; both must end
		// as the plain value first, then the source of the Not.
		m.Op(SOp_MathOp::And, SR(3, I), SR(2, I), SR(0, I));
		m.Op(SOp_MathOp::Or, SR(4, I), SR(0, I), SR(2, I));
		if (extraReader != 0)
			m.St(SR(2, I), b);
		m.St(SR(3, I), a);
		m.St(SR(4, I), b);
		SRewritten	r;
		Rewrite(m, 2, r);
		ASSERT_TRUE(r.m_Ok);
		std::vector<u32>	expected = { CBVM::MetaOp_Load, CBVM::MetaOp_Load, CBVM::MetaOp_AndNot, CBVM::MetaOp_OrNot, CBVM::MetaOp_Store, CBVM::MetaOp_Store };
		if (extraReader != 0)
		{
			// The surviving Not sits after the two loads and moves AndNot from index 2 to 3.
			expected.insert(expected.begin() + 2, CBVM::MetaOp_MathOp);
			expected.push_back(CBVM::MetaOp_Store);
		}
		ASSERT_EQ(MetaOps(r.m_Descs), expected);
		const u32	andn = extraReader != 0 ? 3 : 2;
		EXPECT_EQ(Operands(r[andn]), (std::vector<CRegID>{ SR(0, I), SR(1, I) }));
		EXPECT_EQ(Operands(r[andn + 1]), (std::vector<CRegID>{ SR(0, I), SR(1, I) }));
	}
}

// Both pseudo ops disappear even at level 0. Readers are led through the chain SR2, SR1, SR0 to
// the loaded register, but with the int type of the result they named, not the float type of the
// load.
TEST_F(CBVMRewrite, PseudoOpsForwardTheirSourceWithTheResultType)
{
	SModule		m;
	const u32	in = m.External("in", F, MetaType_Stream), out = m.External("out", I, MetaType_Stream);
	m.Ld(SR(0, F), in);
	m.Add(Opcode_Reinterpret, SR(1, I), { SR(0, F) });
	m.Add(Opcode_DisableOpts, SR(2, I), { SR(1, I) });
	m.Op(SOp_MathOp::Xor, SR(3, I), SR(2, I), SR(1, I));
	m.St(SR(3, I), out);
	SRewritten	r;
	Rewrite(m, 0, r);
	ASSERT_TRUE(r.m_Ok);
	ASSERT_EQ(MetaOps(r.m_Descs), (std::vector<u32>{ CBVM::MetaOp_Load, CBVM::MetaOp_MathOp, CBVM::MetaOp_Store }));
	EXPECT_EQ(Operands(r[1]), (std::vector<CRegID>{ SR(0, I), SR(0, I) }));
}

// The operands are the value if false, the value if true and the condition. With zero for false,
// the result is x & condition, which holds because a true lane has all its bits set. The result
// and both operands are retyped to int2 so that the And works on bits.
TEST_F(CBVMRewrite, SelectOfZeroBecomesAnAnd)
{
	SModule		m;
	const u32	in = m.External("in", F2, MetaType_Stream);
	m.Ld(SR(0, F2), in);
	m.Op(SOp_MathOp::CmpLt, SR(1, BaseType_Bool2), SR(0, F2), VR(0, F2));
	m.Add(Opcode_Select, SR(2, F2), { m.FConst(F2, { 0.0f, 0.0f }), SR(0, F2), SR(1, BaseType_Bool2) });
	m.St(SR(2, F2), in);
	SRewritten	r;
	Rewrite(m, 0, r);
	ASSERT_TRUE(r.m_Ok);
	const SMetaOp_GenericDesc	&d = r[2];
	EXPECT_EQ(d.m_MetaOp, u32(CBVM::MetaOp_MathOp));
	EXPECT_EQ(d.m_Op.m_SubOp, u32(SOp_MathOp::And));
	EXPECT_EQ(d.m_Op.m_Result, SR(2, I2));
	EXPECT_EQ(Operands(d), (std::vector<CRegID>{ SR(0, I2), SR(1, I2) }));
}

TEST_F(CBVMRewrite, ConstantsAreSharedAndGrowByTheirRule)
{
	CBVM::SConstantTable	table;
	const u32	one = 1;
	const CRegID	first = CBVM::FindOrAddConstant(table, I, &one, 4);
	EXPECT_EQ(first, CRegID::Make(0, RegClass_Constant, I));
	EXPECT_EQ(table.m_Capacity, 9u);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(table.m_Rows) % 64, 0u);
	const u32	ones[4] = { 1, 1, 1, 1 };
	// Four equal lanes fill a row just as the scalar 1 does, so row 0 is shared and only the type
	// in the returned id differs.
	EXPECT_EQ(CBVM::FindOrAddConstant(table, BaseType_Int4, ones, 16), CRegID::Make(0, RegClass_Constant, BaseType_Int4));
	const u32	xyz[3] = { 1, 2, 3 };
	const CRegID	v3 = CBVM::FindOrAddConstant(table, I3, xyz, 12);
	EXPECT_EQ(v3.Index(), 1u);
	// A row has eight lanes, and a three-lane value repeats through them with a period of three.
	EXPECT_EQ(std::vector<u32>(table.m_Rows[1].m_Lanes, table.m_Rows[1].m_Lanes + 8), (std::vector<u32>{ 1, 2, 3, 1, 2, 3, 1, 2 }));
	// Eight new values on top of the two rows make ten, one more than the first capacity of 9, so
	// the table has to grow, to 23.
	for (u32 v = 100; v < 108; ++v)
		CBVM::FindOrAddConstant(table, I, &v, 4);
	EXPECT_EQ(table.m_Count, 10u);
	EXPECT_EQ(table.m_Capacity, 9u + 5u + 9u);
	// Six bytes are not a whole number of four-byte lanes, and the call gives an invalid id.
	EXPECT_FALSE(CBVM::FindOrAddConstant(table, I, &one, 6).Valid());

	// A table that cannot grow drops the rewrite that needed it; the pass goes on.
	SModule	m;
	Product(m, I3, m.Const(I3, { 2, 4, 8 }));
	const std::vector<u8>	bytes = m.Bytecode();
	CBVM::SConstantTable	constants;
	CBVM::TDescArray		descs;
	ASSERT_TRUE(constants.Assign(m.m_IR->ConstantsView()));
	ASSERT_TRUE(CBVM::DecodeIRBytecodeToGeneric(View(bytes), descs));
	{
		// Refuses allocations of nine 32-byte rows or more. It starts after Assign and the
		// decoding, so that only the rewrite meets it; adding the shift counts 1, 2, 3 needs a
		// larger table.
		CScopedFailingAlloc	failing(0, 9 * 32);
		EXPECT_TRUE(CBVM::RewriteGeneric(descs, constants, m.m_IR->Externals(), 2));
		// Shows that the growth was really attempted and refused.
		EXPECT_NE(CScopedFailingAlloc::Failures(), 0u);
	}
	// The product is left as it was, with no half-made shift and no extra row in the table.
	EXPECT_EQ(descs[1].m_MetaOp, u32(CBVM::MetaOp_Mul));
	EXPECT_EQ(constants.m_Count, 1u);
}
