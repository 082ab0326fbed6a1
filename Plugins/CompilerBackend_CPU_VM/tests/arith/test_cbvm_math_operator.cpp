// The math operator ops: lane results on every path (small batch, generic
// blocks and tails, uniform fast paths), the types that run, encoding and
// decoding back, and small handlers against generic ones.
#include "cbvm_arith_harness.h"

#include "cbvm_math_operators.h"

#include <cmath>
#include <cstdint>

using namespace QwCBVMArith;
using namespace Flarewisp::CBVM;

namespace
{
	typedef Compiler::IR::SOp_MathOp	MathOp;
	constexpr u32	kIntMin = 0x80000000u;
	constexpr u32	kIntMax = 0x7FFFFFFFu;
	// Its bits, 0x800004D1, are not a NaN themselves. CheckCase ignores m_Expected when expectNaN
	// is set, so the marker is not compared with a result.
	constexpr u32	kAnyNaN = 0x7FFFFFFFu + 1234;	// marker: any NaN will do

	// Operands and result are raw 32-bit lanes, for ints and floats alike. For Neg and Not, m_Y is
	// not passed to the instruction.
	struct SCase
	{
		u32		m_Op;
		u32		m_X, m_Y, m_Expected;
	};

	// Lets the tables write negative ints, and the all-ones mask as I(-1).
	u32		I(s32 v) { return u32(v); }

	// One case on 13 elements (a 12-lane block and a tail), with the right
	// operand varying and uniform, on the generic and the small table.
	void	CheckCase(s32 type, const SCase &c, bool expectNaN)
	{
		for (u32 rightClass : { u32(IR), u32(VR) })
		{
			for (u32 count : { 7u, 13u })
			{
				CRegisterFile	regs(count);
				// The result register has the operand type even for comparisons, so their masks
				// land in int or float lanes and are compared as bits.
				const u32		dst = Reg(0, IR, type == BaseType_Float ? s32(BaseType_Float) : type);
				const u32		x = Reg(1, IR, type);
				const u32		y = Reg(2, rightClass, type);
				regs.SetEach(x, { c.m_X });
				regs.SetEach(y, { c.m_Y });
				const bool		unary = c.m_Op == MathOp::Neg || c.m_Op == MathOp::Not;
				// This uses the form with an operator byte for every operator, Add to Div
				// included, hence 14 bytes throughout. A unary operator puts kNoRegister in the
				// place of its right operand.
				const std::vector<u8>	code = Mop(c.m_Op, dst, x, unary ? kNoRegister : y);
				EXPECT_EQ(14u, count <= 7 ? regs.Small(code) : regs.Generic(code));
				for (u32 i = 0; i < count; ++i)
				{
					const u32	got = regs.Lane(dst, i);
					if (expectNaN)
						EXPECT_TRUE(std::isnan(Float(got))) << "op " << c.m_Op << " element " << i;
					else
						EXPECT_EQ(c.m_Expected, got) << "op " << c.m_Op << " x " << c.m_X << " y " << c.m_Y << " element " << i
													 << " count " << count << " right class " << rightClass;
				}
			}
		}
	}
}

TEST(CBVMMathOperator, IntegerLanes)
{
	// Division by zero gives 0 and the remainder by zero gives x. Quotients truncate toward zero
	// and a remainder takes the dividend's sign: -7 / 2 is -3, rest -1. The lowest int divided by
	// -1 wraps to itself with rest 0; a plain x86 idiv would trap there. Shift counts use their
	// low five bits: 1 shl 33 shifts by 1 and gives 2, and Slr by 32 shifts by nothing. Shr copies
	// the sign in, Slr shifts in zeros.
	const SCase	cases[] =
	{
		{ MathOp::Div, 7, 0, 0 },				{ MathOp::Mod, 7, 0, 7 },
		{ MathOp::Div, I(-7), 2, I(-3) },		{ MathOp::Mod, I(-7), 2, I(-1) },
		{ MathOp::Mod, 7, I(-2), 1 },			{ MathOp::Mod, 12345, 1, 0 },
		{ MathOp::Mod, 12345, I(-1), 0 },		{ MathOp::Div, 12345, I(-1), I(-12345) },
		{ MathOp::Div, kIntMin, I(-1), kIntMin },	{ MathOp::Mod, kIntMin, I(-1), 0 },
		{ MathOp::Neg, kIntMin, 0, kIntMin },	{ MathOp::Add, kIntMax, 1, kIntMin },
		{ MathOp::Sub, kIntMin, 1, kIntMax },	{ MathOp::Mul, 65536, 65536, 0 },
		{ MathOp::Mul, I(-3), 7, I(-21) },
		{ MathOp::Div, kIntMin, kIntMin, 1 },	{ MathOp::Div, kIntMin, 4, I(-536870912) },
		{ MathOp::Div, kIntMin, 2, I(-1073741824) },	{ MathOp::Mod, kIntMin, kIntMin, 0 },
		{ MathOp::Div, 5, kIntMin, 0 },			{ MathOp::Mod, 5, kIntMin, 5 },
		{ MathOp::Mod, 7, 4, 3 },				{ MathOp::Mod, I(-7), 4, I(-3) },
		{ MathOp::Div, I(-7), 4, I(-1) },		{ MathOp::Div, 100, 7, 14 },
		{ MathOp::Mod, I(-100), 7, I(-2) },		{ MathOp::Div, I(-7), I(-3), 2 },
		{ MathOp::Div, kIntMax, kIntMax, 1 },	{ MathOp::Div, I(-2147483647), 1 << 30, I(-1) },
		{ MathOp::Shl, 1, 33, 2 },				{ MathOp::Shl, 3, 31, kIntMin },
		{ MathOp::Shr, I(-8), 1, I(-4) },		{ MathOp::Shr, kIntMin, 35, I(-268435456) },
		{ MathOp::Slr, I(-1), 28, 15 },			{ MathOp::Slr, I(-1), 32, I(-1) },
		{ MathOp::And, 0xF0F0, 0xFF00, 0xF000 },	{ MathOp::Or, 0xF0F0, 0x0F00, 0xFFF0 },
		{ MathOp::Xor, 0xFFFF, 0x0F0F, 0xF0F0 },	{ MathOp::Not, 0, 0, I(-1) },
		{ MathOp::Not, I(-1), 0, 0 },
		{ MathOp::CmpLt, I(-1), 0, I(-1) },		{ MathOp::CmpLt, 0, I(-1), 0 },
		{ MathOp::CmpLe, 3, 3, I(-1) },			{ MathOp::CmpGt, 3, 3, 0 },
		{ MathOp::CmpGt, kIntMax, kIntMin, I(-1) },	{ MathOp::CmpGe, 2, 3, 0 },
		{ MathOp::CmpEq, 5, 5, I(-1) },			{ MathOp::CmpNe, 5, 5, 0 },
	};
	for (const SCase &c : cases)
		CheckCase(BaseType_Int, c, false);
}

TEST(CBVMMathOperator, FloatLanes)
{
	const u32	nan = 0x7FC12345u;
	// Mod is x - trunc(x / y) x y: -5.5 / 2 truncates to -2, which leaves -1.5. Where the quotient
	// has no 32-bit integer value (1 / 0, a NaN, or 1e10 / 3, about 3.3e9) the result is 0. Neg
	// flips just the sign bit, so 0 becomes -0 and a NaN keeps its payload. A comparison with a
	// NaN is false, except CmpNe, and 0 equals -0.
	const SCase	cases[] =
	{
		{ MathOp::Mod, Bits(5.5f), Bits(2.0f), Bits(1.5f) },
		{ MathOp::Mod, Bits(-5.5f), Bits(2.0f), Bits(-1.5f) },
		{ MathOp::Mod, Bits(1.0f), Bits(0.0f), Bits(0.0f) },
		{ MathOp::Mod, Bits(1e10f), Bits(3.0f), Bits(0.0f) },
		{ MathOp::Mod, nan, Bits(2.0f), Bits(0.0f) },
		{ MathOp::Mod, Bits(7.0f), Bits(-2.0f), Bits(1.0f) },
		{ MathOp::Div, Bits(3.0f), Bits(4.0f), Bits(0.75f) },
		{ MathOp::Div, Bits(1.0f), Bits(0.0f), Bits(INFINITY) },
		{ MathOp::Add, Bits(1.5f), Bits(2.25f), Bits(3.75f) },
		{ MathOp::Sub, Bits(1.5f), Bits(2.25f), Bits(-0.75f) },
		{ MathOp::Mul, Bits(1.5f), Bits(-2.0f), Bits(-3.0f) },
		{ MathOp::Neg, Bits(0.0f), 0, 0x80000000u },
		{ MathOp::Neg, nan, 0, nan | 0x80000000u },
		{ MathOp::CmpNe, nan, Bits(1.0f), I(-1) },	{ MathOp::CmpEq, nan, nan, 0 },
		{ MathOp::CmpLt, nan, Bits(1.0f), 0 },		{ MathOp::CmpLe, Bits(1.0f), nan, 0 },
		{ MathOp::CmpGt, nan, Bits(1.0f), 0 },		{ MathOp::CmpGe, Bits(1.0f), nan, 0 },
		{ MathOp::CmpLt, Bits(-1.0f), Bits(1.0f), I(-1) },	{ MathOp::CmpGe, Bits(1.0f), Bits(1.0f), I(-1) },
		{ MathOp::CmpEq, Bits(0.0f), 0x80000000u, I(-1) },
	};
	for (const SCase &c : cases)
		CheckCase(BaseType_Float, c, false);
	// 1 / infinity truncates to 0, and 0 x infinity is NaN, which the subtraction carries through.
	// Only NaN-ness is checked, since its bits are not part of the rule.
	CheckCase(BaseType_Float, { MathOp::Mod, Bits(1.0f), Bits(INFINITY), kAnyNaN }, true);
	CheckCase(BaseType_Float, { MathOp::Div, Bits(0.0f), Bits(0.0f), kAnyNaN }, true);
}

TEST(CBVMMathOperator, TypesThatRunAndTypesThatDoNot)
{
	for (u32 count : { 3u, 20u })
	{
		CRegisterFile	regs(count);
		// Quaternions multiply component by component.
		const u32	q = Reg(1, IR, BaseType_Quaternion), r = Reg(2, VR, BaseType_Quaternion), out = Reg(0, IR, BaseType_Quaternion);
		// The expected product is 1 x 2, 2 x 3, 3 x 4, 4 x 5 in each element. A true quaternion
		// product would mix the components.
		regs.SetEach(q, { Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f) });
		regs.Set(r, { Bits(2.0f), Bits(3.0f), Bits(4.0f), Bits(5.0f) });
		regs.Run(count <= 7 ? kExecTable_Small : kExecTable_Generic, Code(MetaOp_Mul, { out, q, r }));
		const std::vector<u32>	product = regs.Get(out, 4 * count);
		for (u32 i = 0; i < count; ++i)
			EXPECT_EQ((std::vector<u32>{ Bits(2.0f), Bits(6.0f), Bits(12.0f), Bits(20.0f) }), std::vector<u32>(product.begin() + 4 * i, product.begin() + 4 * i + 4));

		// A quaternion equals itself in every lane.
		const u32	eq = Reg(3, IR, BaseType_Bool4);
		regs.Run(count <= 7 ? kExecTable_Small : kExecTable_Generic, Mop(MathOp::CmpEq, eq, q, q));
		for (u32 lane = 0; lane < 4 * count; ++lane)
			EXPECT_EQ(0xFFFFFFFFu, regs.Lane(eq, lane));

		// uint operands and float bitwise operators write nothing.
		const u32	u = Reg(4, IR, BaseType_UInt4), uout = Reg(5, IR, BaseType_UInt4);
		// The source is set while the result keeps its preset bytes, so a type the handlers refuse
		// shows as untouched lanes and not as a wrong value.
		regs.SetEach(u, { 1, 2, 3, 4 });
		const u32	f = Reg(6, IR, BaseType_Float), fout = Reg(7, IR, BaseType_Float);
		regs.SetEach(f, { Bits(1.0f) });
		// Both tables run at both counts here, so each handler has to refuse by itself. Operator
		// number 19 has to leave the result alone as well.
		for (const FExecBytecode *table : { kExecTable_Small, kExecTable_Generic })
		{
			regs.Run(table, Code(MetaOp_Add, { uout, u, u }));
			regs.Run(table, Mop(MathOp::Xor, fout, f, f));
			regs.Run(table, Mop(MathOp::Shl, fout, f, f));
			regs.Run(table, Mop(MathOp::Not, fout, f));
			regs.Run(table, Mop(19, fout, f, f));
		}
		for (u32 lane = 0; lane < count; ++lane)
		{
			EXPECT_EQ(kFill, regs.Lane(uout, lane));
			EXPECT_EQ(kFill, regs.Lane(fout, lane));
		}
	}
}

TEST(CBVMMathOperator, BooleansAreMasks)
{
	CRegisterFile	regs(13);
	const u32	a = Reg(1, IR, BaseType_Int2), b = Reg(2, IR, BaseType_Int2), mask = Reg(3, IR, BaseType_Bool2), inv = Reg(4, IR, BaseType_Bool2);
	std::vector<u32>	av, bv;
	// Left lanes count 0 to 25 against a constant 13, so the mask changes at lane 13, the second
	// component of element 6. A mask decided once per element would fail there.
	for (u32 i = 0; i < 26; ++i)
	{
		av.push_back(i);
		bv.push_back(13);
	}
	regs.Set(a, av);
	regs.Set(b, bv);
	regs.Generic(Mop(MathOp::CmpLt, mask, a, b));
	// Not works bit by bit, which is a logical not only because true is all ones: inverting
	// 0xFFFFFFFF gives 0, while inverting a 1 would give 0xFFFFFFFE, still not zero.
	regs.Generic(Mop(MathOp::Not, inv, mask));
	for (u32 i = 0; i < 26; ++i)
	{
		EXPECT_EQ(i < 13 ? 0xFFFFFFFFu : 0u, regs.Lane(mask, i));
		EXPECT_EQ(i < 13 ? 0u : 0xFFFFFFFFu, regs.Lane(inv, i));
	}
}

// A uniform result with varying operands computes one element, whatever the batch size. That is
// element 0, with the lanes 1, 2, 3, so the sums are 2, 4, 6; element 1 would give 8, 10, 12.
TEST(CBVMMathOperator, UniformResultReadsElementZero)
{
	for (s32 type : { s32(BaseType_Int3), s32(BaseType_Float3) })
	{
		CRegisterFile	regs(40);
		const u32	x = Reg(1, IR, type), y = Reg(2, IR, type), out = Reg(0, VR, type);
		std::vector<u32>	lanes;
		for (u32 i = 0; i < 120; ++i)
			lanes.push_back(type == BaseType_Int3 ? i + 1 : Bits(float(i + 1)));
		regs.Set(x, lanes);
		regs.Set(y, lanes);
		for (const FExecBytecode *table : { kExecTable_Small, kExecTable_Generic })
		{
			// Both tables write the same result slot in turn. Lane 3 is the first one past the
			// element and must keep its preset value after either run.
			regs.Run(table, Code(MetaOp_Add, { out, x, y }));
			for (u32 c = 0; c < 3; ++c)
				EXPECT_EQ(type == BaseType_Int3 ? 2 * (c + 1) : Bits(2.0f * float(c + 1)), regs.Lane(out, c));
			EXPECT_EQ(kFill, regs.Lane(out, 3));
		}
	}
}

TEST(CBVMMathOperator, EncodingAndDecodingBack)
{
	using Compiler::IR::CRegID;
	const CRegID	r = CRegID(u64(Reg(0, IR, BaseType_Float))), a = CRegID(u64(Reg(1, IR, BaseType_Float))), b = CRegID(u64(Reg(2, VR, BaseType_Float)));
	struct SEncode { u32 m_Op; u32 m_Length; u32 m_Opcode; u32 m_Operands; };
	// The four basic operators have opcodes of their own and need no operator byte: 1 + 3 x 4 = 13
	// bytes. The others share MetaOp_MathOp and carry the operator in one more byte.
	const SEncode	rows[] =
	{
		{ MathOp::Add, 13, MetaOp_Add, 2 },	{ MathOp::Sub, 13, MetaOp_Sub, 2 },
		{ MathOp::Mul, 13, MetaOp_Mul, 2 },	{ MathOp::Div, 13, MetaOp_Div, 2 },
		{ MathOp::Mod, 14, MetaOp_MathOp, 2 },	{ MathOp::Neg, 14, MetaOp_MathOp, 1 },
		{ MathOp::Not, 14, MetaOp_MathOp, 1 },	{ MathOp::CmpNe, 14, MetaOp_MathOp, 2 },
	};
	for (const SEncode &row : rows)
	{
		const bool	unary = row.m_Operands == 1;
		Compiler::IR::SOp_MathOp	op;
		op.m_Op = row.m_Op;
		op.m_Result = r;
		op.m_Left = a;
		// A default CRegID stands for no right operand.
		op.m_Right = unary ? CRegID() : b;
		u8	bytes[16] = {};
		ASSERT_EQ(row.m_Length, EmitMathOperatorOp(bytes, op));
		EXPECT_EQ(row.m_Opcode, bytes[0]);
		if (unary)
		{
			// The right operand follows the opcode, the operator byte, the result and the left
			// operand: 1 + 1 + 4 + 4 = 10. All ones there marks it as absent, and decoding then
			// reports one operand.
			EXPECT_EQ(0xFFFFFFFFu, ReadU32(bytes + 10));
		}

		SMetaOp_GenericDesc	desc;
		SMetaOp_Header		header;
		ASSERT_EQ(row.m_Length, kDecodeTable[bytes[0] - kMetaOp_First](bytes, desc, header));
		EXPECT_EQ(row.m_Length, header.m_Length);
		EXPECT_EQ(IR + 1, header.m_ResultClass);
		EXPECT_EQ(row.m_Opcode, desc.m_MetaOp);
		EXPECT_EQ(u32(Compiler::IR::Opcode_MathOp), desc.m_Op.m_Opcode);
		// Decoding has to give the operator back in every case, from the opcode itself for the
		// 13-byte instructions, since those do not store it.
		EXPECT_EQ(row.m_Op, desc.m_Op.m_SubOp);
		EXPECT_EQ(r, desc.m_Op.m_Result);
		ASSERT_EQ(row.m_Operands, desc.OperandCount());
		EXPECT_EQ(a, desc.m_Op.Operand(0));
		if (!unary)
		{
			EXPECT_EQ(b, desc.m_Op.Operand(1));
		}
		EXPECT_EQ(row.m_Length, kSizeTable[bytes[0] - kMetaOp_First](desc));
	}

	// A mop carrying operator 0 is an add.
	CRegisterFile	regs(9);
	const u32	x = Reg(1, IR, BaseType_Float), y = Reg(2, IR, BaseType_Float);
	regs.Set(x, { Bits(1.f), Bits(2.f), Bits(3.f), Bits(4.f), Bits(5.f), Bits(6.f), Bits(7.f), Bits(8.f), Bits(9.f) });
	regs.Set(y, { Bits(.5f), Bits(.25f), Bits(3.f), Bits(4.f), Bits(5.f), Bits(6.f), Bits(7.f), Bits(8.f), Bits(1e9f) });
	// The short and the long form write to different registers, so the last check compares two
	// separate results of the same sum bit for bit.
	EXPECT_EQ(13u, regs.Generic(Code(MetaOp_Add, { Reg(3, IR, BaseType_Float), x, y })));
	EXPECT_EQ(14u, regs.Generic(Mop(MathOp::Add, Reg(4, IR, BaseType_Float), x, y)));
	EXPECT_EQ(regs.Get(Reg(3, IR, BaseType_Float), 9), regs.Get(Reg(4, IR, BaseType_Float), 9));
}

namespace
{
	// Deterministic operand values with zeros, negatives, extremes, NaNs and
	// infinities among them.
	u32		Value(u32 seed, bool isFloat)
	{
		// Multiplying and folding the high bits down spreads neighbouring seeds over the whole
		// word. The low four bits then pick the kind of value and the bits from 8 up its size, so
		// the two do not depend on the same bits.
		u32	h = seed * 2654435761u;
		h ^= h >> 15;
		h *= 2246822519u;
		h ^= h >> 13;
		if (isFloat)
		{
			switch (h % 16)
			{
			case 0:	return Bits(0.0f);
			case 1:	return 0x7FC00001u;
			case 2:	return Bits(INFINITY);
			case 3:	return Bits(1e10f);
			// Plain floats run from -40 to 85 in steps of 1/16.
			default:	return Bits(float(s32(h >> 8) % 2001) / 16.0f - 40.0f);
			}
		}
		switch (h % 16)
		{
		case 0:	return 0;
		case 1:	return kIntMin;
		case 2:	return 0xFFFFFFFFu;
		case 3:	return kIntMax;
		case 4:	return 1;
		// Plain ints run from -100 to 99. Zero and -1 come up as special cases too, so division
		// meets its awkward divisors in the sweep.
		default:	return u32(s32(h >> 8) % 200 - 100);
		}
	}
}

// Every operator, type and operand layout: the generic entry at any count
// equals the small entry, and both agree with one element computed alone,
// wherever the element falls in the batch.
TEST(CBVMMathOperator, SmallEqualsGenericAtEveryCount)
{
	const s32	types[] = { BaseType_Int, BaseType_Int2, BaseType_Int3, BaseType_Int4, BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4 };
	struct SLayout { u32 m_Result, m_Left, m_Right; };
	// Register classes in the order result, left, right. With a uniform result, one element is
	// compared instead of the whole batch.
	const SLayout	layouts[] = { { IR, IR, IR }, { IR, IR, VR }, { IR, VR, IR }, { IR, CR, VR }, { VR, VR, VR }, { IR, IR, CR } };
	// Constructed before the first run, so that the count checked at the end covers the whole
	// sweep.
	CAssertCatcher	asserts;
	for (s32 type : types)
	{
		const bool	isFloat = type >= BaseType_Float;
		const u32	n = CBVM::TypeRowComponents(u32(type + 1));
		for (u32 op = 0; op < MathOp::Count; ++op)
		{
			for (const SLayout &layout : layouts)
			{
				for (u32 count : { 1u, 2u, 3u, 5u, 7u, 8u, 12u, 13u, 29u })
				{
					CRegisterFile	regs(count);
					const u32	x = Reg(1, layout.m_Left, type), y = Reg(2, layout.m_Right, type);
					// Comparisons return a bool vector of the operands' size: for float3 it is
					// BaseType_Bool + 2. This relies on the comparisons coming last among the
					// operators and on the bool types being in order of size.
					const u32	resultType = op >= MathOp::CmpLt ? s32(BaseType_Bool) + s32(n) - 1 : type;
					const u32	small = Reg(3, layout.m_Result, s32(resultType)), generic = Reg(4, layout.m_Result, s32(resultType));
					const u32	elements = layout.m_Result == IR ? count : 1;
					std::vector<u32>	xv, yv;
					for (u32 i = 0; i < count * n; ++i)
					{
						// The seeds depend on operator and lane, with different factors left and
						// right, so the two operands do not follow each other.
						xv.push_back(Value(op * 7919 + i * 31 + 1, isFloat));
						yv.push_back(Value(op * 104729 + i * 17 + 3, isFloat));
					}
					regs.Set(x, layout.m_Left == IR ? xv : std::vector<u32>(xv.begin(), xv.begin() + n));
					regs.Set(y, layout.m_Right == IR ? yv : std::vector<u32>(yv.begin(), yv.begin() + n));
					const bool	unary = op == MathOp::Neg || op == MathOp::Not;
					// The small entry runs at every count here, 8 to 29 included, so it has to
					// work for batches above seven too.
					regs.Small(Mop(op, small, x, unary ? kNoRegister : y));
					regs.Generic(Mop(op, generic, x, unary ? kNoRegister : y));
					// One lane past the result is read from both. The small result must equal the
					// generic one there as well, so the later check against the preset value holds
					// for both.
					const std::vector<u32>	s = regs.Get(small, elements * n + 1), g = regs.Get(generic, elements * n + 1);
					for (u32 lane = 0; lane < s.size(); ++lane)
					{
						// Bits must be equal in every lane. Two NaNs pass only with the same
						// payload and sign.
						const bool	bothNaN = isFloat && std::isnan(Float(s[lane])) && std::isnan(Float(g[lane])) && s[lane] == g[lane];
						ASSERT_TRUE(s[lane] == g[lane] || bothNaN) << "type " << type << " op " << op << " layout " << layout.m_Result << layout.m_Left << layout.m_Right
																   << " count " << count << " lane " << lane << ": " << s[lane] << " vs " << g[lane];
					}
					// Nothing past the last element.
					EXPECT_EQ(kFill, g.back());
					// The element's value does not depend on its position.
					if (layout.m_Result == IR && layout.m_Left == IR && layout.m_Right != IR && count > 1)
					{
						CRegisterFile	one(1);
						const u32		x1 = Reg(1, IR, type), y1 = Reg(2, layout.m_Right, type), r1 = Reg(3, IR, s32(resultType));
						const u32		last = count - 1;
						// Takes the last element, the one most likely to fall into a tail: with 13
						// float3 elements, lanes 36 to 38. Computed alone it must give the same
						// bits as inside the batch.
						one.Set(x1, std::vector<u32>(xv.begin() + last * n, xv.begin() + last * n + n));
						one.Set(y1, std::vector<u32>(yv.begin(), yv.begin() + n));
						one.Small(Mop(op, r1, x1, unary ? kNoRegister : y1));
						EXPECT_EQ(one.Get(r1, n), std::vector<u32>(g.begin() + last * n, g.begin() + last * n + n)) << "type " << type << " op " << op << " count " << count;
					}
				}
			}
		}
	}
	// None of the combinations may trip an assertion; the first part of the check is the count,
	// and a failure prints the asserted expression.
	EXPECT_EQ(0u, CAssertCatcher::Count()) << CAssertCatcher::Failed();
}
