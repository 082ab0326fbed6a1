// Multiply-add, division by a constant through its multiplicative inverse and
// the three-argument functions: values, operand layouts, counts, encoding.
#include "cbvm_arith_harness.h"

#include "cbvm_math_operators.h"

#include "mt_int_division.h"

#include <cmath>

using namespace QwCBVMArith;
using namespace Flarewisp::CBVM;

namespace
{
	// Hashes seed + i, so operands repeat from run to run. Floats are multiples of 1/8 from -250
	// to 250, ints run from -1000 to 1000. A product of two such floats plus a third still fits a
	// 24-bit mantissa, so a test using only these lanes compares exact values, whatever the
	// rounding.
	std::vector<u32>	Lanes(u32 n, u32 seed, bool isFloat)
	{
		std::vector<u32>	out;
		for (u32 i = 0; i < n; ++i)
		{
			u32	h = (seed + i) * 2654435761u;
			h ^= h >> 13;
			out.push_back(isFloat ? Bits(float(s32(h % 4001) - 2000) / 8.0f) : u32(s32(h % 2001) - 1000));
		}
		return out;
	}

	// Runs `code` at every count on the generic and the small table and
	// expects the same bytes, for every class layout of the three sources.
	void	ExpectSmallEqualsGeneric(u32 opcode, s32 argType, s32 resultType, s32 subOp)
	{
		// Relies on the enum order: a type from BaseType_Float up counts as float. A type's row is
		// its value plus one, hence the argType + 1 on the next line.
		const bool	isFloat = argType >= BaseType_Float;
		const u32	n = CBVM::TypeRowComponents(u32(argType + 1));
		const u32	classes[4] = { IR, VR, CR, IR };
		// The layout number is read in base 3, one digit per source, lowest digit first. Layout 5
		// has the digits 2, 1, 0: source 0 constant, source 1 uniform, source 2 varying.
		for (u32 layout = 0; layout < 27; ++layout)
		{
			for (u32 count : { 1u, 2u, 4u, 5u, 7u })
			{
				// A new register file per count puts both result slots back to the preset bytes,
				// so nothing from the previous round can hide a lane left unwritten.
				CRegisterFile	regs(count);
				u32				src[3];
				for (u32 k = 0, l = layout; k < 3; ++k, l /= 3)
				{
					src[k] = Reg(k + 1, classes[l % 3], argType);
					// The seed changes with k, so the three sources hold different values and a
					// handler that mixes two of them up shows. A uniform or constant source takes
					// just the first n lanes, one element.
					const std::vector<u32>	lanes = Lanes(count * n, 77 * k + layout, isFloat);
					regs.Set(src[k], classes[l % 3] == IR ? lanes : std::vector<u32>(lanes.begin(), lanes.begin() + n));
				}
				// Both handlers read the same sources but write to registers of their own, so
				// neither result can cover for the other.
				const u32	small = Reg(4, IR, resultType), generic = Reg(5, IR, resultType);
				regs.Small(Code(opcode, { small, src[0], src[1], src[2] }, subOp));
				regs.Generic(Code(opcode, { generic, src[0], src[1], src[2] }, subOp));
				// The extra lane is the one past the result, so a write beyond the end by one
				// handler shows too. This compares the handlers only with each other: where both
				// refuse a type, preset bytes equal preset bytes and the check passes.
				EXPECT_EQ(regs.Get(small, count * n + 1), regs.Get(generic, count * n + 1)) << "op " << opcode << " layout " << layout << " count " << count;
			}
		}
	}
}

// The same expectations hold on both tables: three elements run on the small one, nine on the
// generic one.
TEST(CBVMMadd, Values)
{
	for (u32 count : { 3u, 9u })
	{
		CRegisterFile	regs(count);
		const u32	a = Reg(1, IR, BaseType_Float), b = Reg(2, IR, BaseType_Float), c = Reg(3, IR, BaseType_Float), out = Reg(0, IR, BaseType_Float);
		// 1e20 x 1e20 overflows to +infinity, and adding -infinity gives NaN. A fused operation
		// would keep the product as 1e40 and return -infinity, so the NaN check tells the two
		// apart.
		regs.SetEach(a, { Bits(1e20f) });
		regs.SetEach(b, { Bits(1e20f) });
		regs.SetEach(c, { Bits(-INFINITY) });
		const FExecBytecode	*table = count <= 7 ? kExecTable_Small : kExecTable_Generic;
		// The run returns the instruction's length: one opcode byte and four 4-byte words make 17.
		EXPECT_EQ(17u, regs.Run(table, Code(MetaOp_MulAdd, { out, a, b, c })));
		for (u32 i = 0; i < count; ++i)
			EXPECT_TRUE(std::isnan(Float(regs.Lane(out, i))));

		// No fused multiply-add: 3 x fl(1/3) - 1 is exactly 0.
		regs.SetEach(a, { Bits(3.0f) });
		// The float nearest 1/3 lies slightly above it, so the exact product is 1 + 2^-25, which
		// rounds to 1 before the addition. A fused operation would leave 2^-25.
		regs.SetEach(b, { Bits(1.0f / 3.0f) });
		regs.SetEach(c, { Bits(-1.0f) });
		regs.Run(table, Code(MetaOp_MulAdd, { out, a, b, c }));
		for (u32 i = 0; i < count; ++i)
			EXPECT_EQ(Bits(0.0f), regs.Lane(out, i));

		// One source of each class. 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, so just
		// the addend 5 is left.
		const u32	ia = Reg(1, IR, BaseType_Int), ib = Reg(2, VR, BaseType_Int), ic = Reg(3, CR, BaseType_Int), iout = Reg(4, IR, BaseType_Int);
		regs.SetEach(ia, { 65536 });
		regs.Set(ib, { 65536 });
		regs.Set(ic, { 5 });
		regs.Run(table, Code(MetaOp_MulAdd, { iout, ia, ib, ic }));
		for (u32 i = 0; i < count; ++i)
			EXPECT_EQ(5u, regs.Lane(iout, i));
	}
}

// With a uniform and a constant factor the product is the same for every element and only the
// addend moves. The counts give 22, 20 and 39 lanes.
TEST(CBVMMadd, UniformFactorsWithAVaryingAddend)
{
	struct SRow { s32 m_Type; u32 m_Count; };
	for (const SRow &row : { SRow{ BaseType_Int2, 11 }, SRow{ BaseType_Int4, 5 }, SRow{ BaseType_Float3, 13 } })
	{
		const bool		isFloat = row.m_Type >= BaseType_Float;
		const u32		n = CBVM::TypeRowComponents(u32(row.m_Type + 1));
		CRegisterFile	regs(row.m_Count);
		const u32	a = Reg(1, VR, row.m_Type), b = Reg(2, CR, row.m_Type), c = Reg(3, IR, row.m_Type), out = Reg(0, IR, row.m_Type);
		const std::vector<u32>	av = Lanes(n, 1, isFloat), bv = Lanes(n, 2, isFloat), cv = Lanes(row.m_Count * n, 3, isFloat);
		regs.Set(a, av);
		regs.Set(b, bv);
		regs.Set(c, cv);
		regs.Generic(Code(MetaOp_MulAdd, { out, a, b, c }));
		for (u32 lane = 0; lane < row.m_Count * n; ++lane)
		{
			// Component of the lane within its element: for float3, lane 38 is component 2 of
			// element 12. The factors repeat by component, the addend is read lane by lane.
			const u32	k = lane % n;
			// Ints are multiplied and added as u32, which wraps without undefined behaviour and
			// gives the same low 32 bits as signed arithmetic.
			const u32	expected = isFloat ? Bits(Float(av[k]) * Float(bv[k]) + Float(cv[lane])) : av[k] * bv[k] + cv[lane];
			EXPECT_EQ(expected, regs.Lane(out, lane)) << row.m_Type << " lane " << lane;
		}
		EXPECT_EQ(kFill, regs.Lane(out, row.m_Count * n));
	}
}

TEST(CBVMMadd, SmallEqualsGenericAndEncoding)
{
	// The -1 makes Code leave out the sub-operation byte, which this instruction does not have.
	for (s32 type : { s32(BaseType_Int), s32(BaseType_Int3), s32(BaseType_Float2), s32(BaseType_Float3), s32(BaseType_Float4) })
		ExpectSmallEqualsGeneric(MetaOp_MulAdd, type, type, -1);

	// The generic float3 path checks its result's element size.
	CAssertCatcher	asserts;
	CRegisterFile	regs(9);
	// A float4 result has 16-byte elements where the path needs 12. The handler has to report that
	// once and stop before its first write, so lane 0 keeps the preset value.
	const u32	a = Reg(1, IR, BaseType_Float3), out = Reg(0, IR, BaseType_Float4);
	regs.Generic(Code(MetaOp_MulAdd, { out, a, a, a }));
	EXPECT_EQ(1u, CAssertCatcher::Count());
	EXPECT_EQ("stride == 12", CAssertCatcher::Failed());
	EXPECT_EQ(kFill, regs.Lane(out, 0));

	using Compiler::IR::CRegID;
	// A round trip: operands are gathered from a generic op, emitted, decoded and sized again.
	// Emit, decode and size must agree on 17 bytes.
	Compiler::IR::SOp_Generic	generic;
	generic.m_Result = CRegID(u64(Reg(0, IR, BaseType_Float)));
	for (u32 k = 1; k <= 3; ++k)
		ASSERT_TRUE(generic.AppendOperand(CRegID(u64(Reg(k, VR, BaseType_Float)))));
	SMaddArgs	args;
	GatherMaddArgs(generic, args);
	u8	bytes[17];
	ASSERT_EQ(17u, EmitMaddOp(bytes, args));
	SMetaOp_GenericDesc	desc;
	SMetaOp_Header		header;
	ASSERT_EQ(17u, kDecodeTable[MetaOp_MulAdd - kMetaOp_First](bytes, desc, header));
	EXPECT_EQ(u32(MetaOp_MulAdd), desc.m_MetaOp);
	// Decoding gives Opcode_Free, so m_MetaOp is what identifies the operation in the descriptor.
	EXPECT_EQ(u32(Compiler::IR::Opcode_Free), desc.m_Op.m_Opcode);
	EXPECT_EQ(generic.m_Result, desc.m_Op.m_Result);
	ASSERT_EQ(3u, desc.OperandCount());
	for (u32 k = 0; k < 3; ++k)
		EXPECT_EQ(generic.Operand(k), desc.m_Op.Operand(k));
	EXPECT_EQ(17u, kSizeTable[MetaOp_MulAdd - kMetaOp_First](desc));
}

namespace
{
	// Divisor, multiplier and shift rows of a constant divisor per component.
	void	SetDivisor(CRegisterFile &regs, u32 d, u32 m, u32 s, const std::vector<s32> &divisors)
	{
		// Entry i of the three rows belongs to component i. Set then repeats a short list over the
		// constant row: { 3, -5 } fills its eight lanes as 3, -5, 3, -5 and so on.
		std::vector<u32>	dv, mv, sv;
		for (s32 divisor : divisors)
		{
			const IntegerDivision::SMagic	magic = IntegerDivision::ComputeMagic(divisor);
			dv.push_back(u32(divisor));
			mv.push_back(u32(magic.m_Multiplier));
			sv.push_back(u32(magic.m_Shift));
		}
		regs.Set(d, dv);
		regs.Set(m, mv);
		regs.Set(s, sv);
	}

	// The words are result, dividend, divisor, multiplier, shift. Constant registers 5, 6 and 7
	// are fixed here, so SetDivisor must have filled those same three before the instruction runs.
	std::vector<u8>	IDiv(s32 type, u32 result, u32 dividend)
	{
		return Code(MetaOp_IDivMI, { result, dividend, Reg(5, CR, type), Reg(6, CR, type), Reg(7, CR, type) });
	}
}

TEST(CBVMIDivMulInv, QuotientsEqualDivision)
{
	// No divisor is 0, 1 or -1, so a quotient's magnitude is at most 2^30 and fits an s32 even for
	// the dividend -2^31.
	const s32	divisors[] = { 2, -2, 3, -3, 5, 7, -7, 10, 641, -1000, 1 << 30, -(1 << 30), 0x7FFFFFFF, s32(0x80000000u), 6700417 };
	// The order matters: the small table sees only the first seven, which are both int extremes,
	// 0, 1, -1, -7 and 7. The generic table gets all 39.
	std::vector<u32>	dividends = { 0x80000000u, 0x7FFFFFFFu, 0, 1, u32(-1), u32(-7), 7, 1000000007, u32(-1000000007), 0xC0000001u };
	for (u32 i = 0; i < 29; ++i)
		dividends.push_back(i * 2654435761u);
	for (s32 d : divisors)
	{
		for (u32 table = 0; table < 2; ++table)
		{
			const u32		count = table == 0 ? u32(dividends.size()) : 7u;
			CRegisterFile	regs(count);
			const u32	x = Reg(1, IR, BaseType_Int), out = Reg(0, IR, BaseType_Int);
			regs.Set(x, std::vector<u32>(dividends.begin(), dividends.begin() + count));
			SetDivisor(regs, Reg(5, CR, BaseType_Int), Reg(6, CR, BaseType_Int), Reg(7, CR, BaseType_Int), { d });
			EXPECT_EQ(21u, regs.Run(table == 0 ? kExecTable_Generic : kExecTable_Small, IDiv(BaseType_Int, out, x)));
			// The reference is a plain 64-bit division, truncating toward zero. Multiplier and
			// shift are not checked by themselves; a wrong one shows as a wrong quotient.
			for (u32 i = 0; i < count; ++i)
				EXPECT_EQ(u32(s32(s64(s32(dividends[i])) / d)), regs.Lane(out, i)) << s32(dividends[i]) << " / " << d;
			EXPECT_EQ(kFill, regs.Lane(out, count));
		}
	}
	// The named cases.
	CRegisterFile	regs(3);
	const u32	x = Reg(1, IR, BaseType_Int), out = Reg(0, IR, BaseType_Int);
	// Division truncates toward zero: -7 / 2 is -3, where an arithmetic shift alone would give -4.
	regs.Set(x, { u32(-7), 7, 0x80000000u });
	SetDivisor(regs, Reg(5, CR, BaseType_Int), Reg(6, CR, BaseType_Int), Reg(7, CR, BaseType_Int), { 2 });
	regs.Small(IDiv(BaseType_Int, out, x));
	EXPECT_EQ((std::vector<u32>{ u32(-3), 3, u32(-1073741824) }), regs.Get(out, 3));
	// Rewriting the three constant rows changes the divisor while x stays. -2147483648 / -3 is
	// 715827882.67, truncated to 715827882.
	SetDivisor(regs, Reg(5, CR, BaseType_Int), Reg(6, CR, BaseType_Int), Reg(7, CR, BaseType_Int), { -3 });
	regs.Small(IDiv(BaseType_Int, out, x));
	EXPECT_EQ(715827882u, regs.Lane(out, 2));
}

TEST(CBVMIDivMulInv, ComponentDivisorsAndLayouts)
{
	struct SRow { s32 m_Type; std::vector<s32> m_Divisors; u32 m_Count; };
	const SRow	rows[] =
	{
		{ BaseType_Int2, { 3, -5 }, 5 },
		{ BaseType_Int3, { 7, 7, 7 }, 9 },
		{ BaseType_Int3, { 7, 7, 9 }, 9 },
		{ BaseType_Int4, { 2, 3, -4, 1000 }, 6 },
		{ BaseType_Int4, { 9, 9, 9, 9 }, 6 },
	};
	for (const SRow &row : rows)
	{
		const u32		n = u32(row.m_Divisors.size());
		CRegisterFile	regs(row.m_Count);
		const u32	x = Reg(1, IR, row.m_Type), out = Reg(0, IR, row.m_Type), u = Reg(2, VR, row.m_Type), fromUniform = Reg(3, IR, row.m_Type);
		// The extremes sit in the first element and -2147483647 in the very last lane, so both the
		// start and the end of the batch meet large magnitudes.
		std::vector<u32>	xv = Lanes(row.m_Count * n, 5, false);
		xv[0] = 0x80000000u;
		xv[1] = 0x7FFFFFFFu;
		xv.back() = 0x80000001u;
		regs.Set(x, xv);
		regs.Set(u, xv);
		SetDivisor(regs, Reg(5, CR, row.m_Type), Reg(6, CR, row.m_Type), Reg(7, CR, row.m_Type), row.m_Divisors);
		// Read before both runs: neither the varying nor the uniform dividend may add a slow path
		// for these vector types.
		const u32	before = SlowPaths();
		regs.Generic(IDiv(row.m_Type, out, x));
		regs.Generic(IDiv(row.m_Type, fromUniform, u));
		EXPECT_EQ(before, SlowPaths());
		for (u32 lane = 0; lane < row.m_Count * n; ++lane)
		{
			EXPECT_EQ(u32(s32(xv[lane]) / row.m_Divisors[lane % n]), regs.Lane(out, lane)) << row.m_Type << " lane " << lane;
			// A uniform dividend repeats its first element, so the expected quotient depends on
			// the component alone.
			EXPECT_EQ(u32(s32(xv[lane % n]) / row.m_Divisors[lane % n]), regs.Lane(fromUniform, lane)) << row.m_Type << " lane " << lane;
		}
		EXPECT_EQ(kFill, regs.Lane(out, row.m_Count * n));
	}

	// A uniform int dividend into a varying result: one slow path, ten copies.
	CRegisterFile	regs(10);
	const u32	u = Reg(1, VR, BaseType_Int), out = Reg(0, IR, BaseType_Int), one = Reg(2, VR, BaseType_Int), x = Reg(3, IR, BaseType_Int);
	regs.Set(u, { u32(-100) });
	regs.Set(x, Lanes(10, 9, false));
	SetDivisor(regs, Reg(5, CR, BaseType_Int), Reg(6, CR, BaseType_Int), Reg(7, CR, BaseType_Int), { 7 });
	// The counter is compared as a difference because earlier runs may have raised it. -100 / 7 is
	// -14.29, truncated to -14 in all ten lanes.
	const u32	before = SlowPaths();
	regs.Generic(IDiv(BaseType_Int, out, u));
	EXPECT_EQ(before + 1, SlowPaths());
	for (u32 i = 0; i < 10; ++i)
		EXPECT_EQ(u32(-14), regs.Lane(out, i));
	// A uniform result computes one element; a float result nothing.
	regs.Generic(IDiv(BaseType_Int, one, x));
	// The dividend varies, but a uniform result takes element 0 only, so lane 1 keeps its preset
	// bytes.
	EXPECT_EQ(u32(s32(regs.Lane(x, 0)) / 7), regs.Lane(one, 0));
	EXPECT_EQ(kFill, regs.Lane(one, 1));
	const u32	f = Reg(4, IR, BaseType_Float);
	regs.Generic(Code(MetaOp_IDivMI, { f, x, Reg(5, CR, BaseType_Int), Reg(6, CR, BaseType_Int), Reg(7, CR, BaseType_Int) }));
	EXPECT_EQ(kFill, regs.Lane(f, 0));

	using Compiler::IR::CRegID;
	Compiler::IR::SOp_Generic	generic;
	// The same round trip as for multiply-add, with one operand more: 1 + 5 x 4 = 21 bytes.
	generic.m_Result = CRegID(u64(out));
	for (u32 k = 0; k < 4; ++k)
		ASSERT_TRUE(generic.AppendOperand(CRegID(u64(Reg(k + 1, CR, BaseType_Int)))));
	SIDivMulInvArgs	args;
	GatherIDivMulInvArgs(generic, args);
	u8	bytes[21];
	ASSERT_EQ(21u, EmitIDivMulInvOp(bytes, args));
	SMetaOp_GenericDesc	desc;
	SMetaOp_Header		header;
	ASSERT_EQ(21u, kDecodeTable[MetaOp_IDivMI - kMetaOp_First](bytes, desc, header));
	EXPECT_EQ(u32(Compiler::IR::Opcode_Free), desc.m_Op.m_Opcode);
	// The header holds the result's register class plus one.
	EXPECT_EQ(IR + 1, header.m_ResultClass);
	ASSERT_EQ(4u, desc.OperandCount());
	for (u32 k = 0; k < 4; ++k)
		EXPECT_EQ(generic.Operand(k), desc.m_Op.Operand(k));
}

namespace
{
	typedef Compiler::IR::SOp_MathFunc3	MathFunc3;

	// The function id goes into the byte after the opcode, so the instruction is 1 + 1 + 4 x 4 =
	// 18 bytes long.
	std::vector<u8>	Fn3(u32 function, u32 result, u32 a, u32 b, u32 c) { return Code(MetaOp_Function3, { result, a, b, c }, s32(function)); }
}

TEST(CBVMFunction3, Values)
{
	const u32	nan = 0x7FC00000u;
	for (u32 count : { 5u, 13u })
	{
		const FExecBytecode	*table = count <= 7 ? kExecTable_Small : kExecTable_Generic;
		CRegisterFile	regs(count);
		const u32	a = Reg(1, IR, BaseType_Float), b = Reg(2, IR, BaseType_Float), c = Reg(3, IR, BaseType_Float), out = Reg(0, IR, BaseType_Float), mask = Reg(4, IR, BaseType_Bool);
		// lerp: ((b - a) x c) + a in three roundings.
		std::vector<u32>	av = Lanes(count, 1, true), bv = Lanes(count, 2, true), cv;
		for (u32 i = 0; i < count; ++i)
			cv.push_back(Bits(float(i) / 7.0f));
		// Element 0 has weight 0: 1 - 1e8 rounds to -1e8, times 0 is -0, and adding 1e8 gives 1e8
		// back. With 13 elements the weights pass 1 from element 8 on, and the expected value
		// extrapolates instead of clamping.
		av[0] = Bits(1e8f);
		bv[0] = Bits(1.0f);
		regs.Set(a, av);
		regs.Set(b, bv);
		regs.Set(c, cv);
		EXPECT_EQ(18u, regs.Run(table, Fn3(MathFunc3::Lerp, out, a, b, c)));
		for (u32 i = 0; i < count; ++i)
		{
			const float	d = Float(bv[i]) - Float(av[i]);
			const float	p = d * Float(cv[i]);
			EXPECT_EQ(Bits(p + Float(av[i])), regs.Lane(out, i)) << i;
		}

		// clamp(NaN, 0, 1) = 0; a NaN high gives NaN.
		regs.SetEach(a, { nan });
		regs.SetEach(b, { Bits(0.0f) });
		regs.SetEach(c, { Bits(1.0f) });
		regs.Run(table, Fn3(MathFunc3::Clamp, out, a, b, c));
		for (u32 i = 0; i < count; ++i)
			EXPECT_EQ(Bits(0.0f), regs.Lane(out, i));
		regs.SetEach(a, { Bits(0.5f) });
		regs.SetEach(c, { nan });
		regs.Run(table, Fn3(MathFunc3::Clamp, out, a, b, c));
		for (u32 i = 0; i < count; ++i)
			EXPECT_TRUE(std::isnan(Float(regs.Lane(out, i))));

		// within: all ones, and 0 for a NaN x.
		regs.SetEach(c, { Bits(1.0f) });
		regs.Run(table, Fn3(MathFunc3::Within, mask, a, b, c));
		for (u32 i = 0; i < count; ++i)
			EXPECT_EQ(0xFFFFFFFFu, regs.Lane(mask, i));
		regs.SetEach(a, { nan });
		regs.Run(table, Fn3(MathFunc3::Within, mask, a, b, c));
		for (u32 i = 0; i < count; ++i)
			EXPECT_EQ(0u, regs.Lane(mask, i));

		// Integer clamp is min(max(x, low), high) in every lane: low > high gives high.
		const u32	x = Reg(1, IR, BaseType_Int), lo = Reg(2, VR, BaseType_Int), hi = Reg(3, CR, BaseType_Int), iout = Reg(5, IR, BaseType_Int);
		// max(0, 5) is 5 and min(5, 2) is 2. Applying the bounds the other way round would give 5.
		regs.SetEach(x, { 0 });
		regs.Set(lo, { 5 });
		regs.Set(hi, { 2 });
		regs.Run(table, Fn3(MathFunc3::Clamp, iout, x, lo, hi));
		for (u32 i = 0; i < count; ++i)
			EXPECT_EQ(2u, regs.Lane(iout, i));
		regs.Set(x, Lanes(count, 4, false));
		regs.Set(lo, { u32(-10) });
		regs.Set(hi, { 10 });
		// Both bounds are inclusive. The mask was all zeros after the NaN case, so lanes inside
		// the range must be written anew.
		regs.Run(table, Fn3(MathFunc3::Within, mask, x, lo, hi));
		regs.Run(table, Fn3(MathFunc3::Clamp, iout, x, lo, hi));
		for (u32 i = 0; i < count; ++i)
		{
			const s32	v = s32(regs.Lane(x, i));
			EXPECT_EQ(v >= -10 && v <= 10 ? 0xFFFFFFFFu : 0u, regs.Lane(mask, i));
			EXPECT_EQ(u32(v < -10 ? -10 : v > 10 ? 10 : v), regs.Lane(iout, i));
		}

		// lerp on ints and function ids above 2 write nothing.
		const u32	untouched = Reg(6, IR, BaseType_Int), untouchedF = Reg(7, IR, BaseType_Float);
		// Registers 6 and 7 have not been written before in this file, so the preset bytes prove
		// that neither run stored anything.
		regs.Run(table, Fn3(MathFunc3::Lerp, untouched, x, lo, hi));
		regs.Run(table, Fn3(3, untouchedF, a, b, c));
		for (u32 i = 0; i < count; ++i)
		{
			EXPECT_EQ(kFill, regs.Lane(untouched, i));
			EXPECT_EQ(kFill, regs.Lane(untouchedF, i));
		}
	}
}

TEST(CBVMFunction3, Float3WithAUniformFirstArgument)
{
	CRegisterFile	regs(13);
	const u32	a = Reg(1, VR, BaseType_Float3), b = Reg(2, IR, BaseType_Float3), c = Reg(3, IR, BaseType_Float3), out = Reg(0, IR, BaseType_Float3);
	const std::vector<u32>	bv = Lanes(39, 8, true), cv = Lanes(39, 9, true);
	regs.Set(a, { Bits(1.0f), Bits(-2.0f), Bits(3.5f) });
	regs.Set(b, bv);
	regs.Set(c, cv);
	regs.Generic(Fn3(MathFunc3::Lerp, out, a, b, c));
	// The uniform argument repeats every three lanes. All inputs are multiples of 1/8 and small,
	// so each step of the reference is exact.
	const float	av[3] = { 1.0f, -2.0f, 3.5f };
	for (u32 lane = 0; lane < 39; ++lane)
	{
		const float	d = Float(bv[lane]) - av[lane % 3];
		const float	p = d * Float(cv[lane]);
		EXPECT_EQ(Bits(p + av[lane % 3]), regs.Lane(out, lane)) << lane;
	}
	EXPECT_EQ(kFill, regs.Lane(out, 39));
	// A uniform result computes one element.
	const u32	one = Reg(4, VR, BaseType_Float3);
	regs.Generic(Fn3(MathFunc3::Clamp, one, a, b, c));
	EXPECT_EQ(kFill, regs.Lane(one, 3));
}

TEST(CBVMFunction3, SmallEqualsGenericAndEncoding)
{
	for (u32 function = 0; function < 3; ++function)
	{
		for (s32 type : { s32(BaseType_Int), s32(BaseType_Int3), s32(BaseType_Float), s32(BaseType_Float2), s32(BaseType_Float3), s32(BaseType_Float4) })
		{
			const u32	n = CBVM::TypeRowComponents(u32(type + 1));
			// Within returns a mask with as many components as its arguments, and the bool types
			// follow each other by size: for float3 it is BaseType_Bool + 2. Lerp on ints is in
			// the sweep as well; there both tables must leave the result alone.
			const s32	result = function == MathFunc3::Within ? s32(BaseType_Bool) + s32(n) - 1 : type;
			ExpectSmallEqualsGeneric(MetaOp_Function3, type, result, s32(function));
		}
	}

	using Compiler::IR::CRegID;
	MathFunc3	op;
	op.m_Func = MathFunc3::Within;
	op.m_Result = CRegID(u64(Reg(0, IR, BaseType_Bool2)));
	for (u32 k = 0; k < 3; ++k)
		op.m_Args[k] = CRegID(u64(Reg(k + 1, k == 0 ? IR : CR, BaseType_Float2)));
	// Unlike multiply-add, this instruction decodes to an opcode of its own, with the function id
	// as its sub-operation. The operands mix register classes, so whole register words must
	// survive the trip.
	u8	bytes[18];
	ASSERT_EQ(18u, EmitMathFunction3Op(bytes, op));
	EXPECT_EQ(u32(MetaOp_Function3), bytes[0]);
	SMetaOp_GenericDesc	desc;
	SMetaOp_Header		header;
	ASSERT_EQ(18u, kDecodeTable[MetaOp_Function3 - kMetaOp_First](bytes, desc, header));
	EXPECT_EQ(u32(Compiler::IR::Opcode_MathFunc3), desc.m_Op.m_Opcode);
	EXPECT_EQ(u32(MathFunc3::Within), desc.m_Op.m_SubOp);
	EXPECT_EQ(op.m_Result, desc.m_Op.m_Result);
	ASSERT_EQ(3u, desc.OperandCount());
	for (u32 k = 0; k < 3; ++k)
		EXPECT_EQ(op.m_Args[k], desc.m_Op.Operand(k));
	EXPECT_EQ(18u, kSizeTable[MetaOp_Function3 - kMetaOp_First](desc));
}
