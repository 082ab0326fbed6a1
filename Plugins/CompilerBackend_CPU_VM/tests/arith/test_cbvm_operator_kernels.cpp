// The operator kernels' own paths: the integer kernel's blocks, fast paths,
// slow-path counts and stride check; the float kernels' patterns, reciprocal
// of a uniform divisor, counted slow path and negation.
#include "cbvm_arith_harness.h"

#include "cbvm_math_operators.h"

#include <cmath>

using namespace QwCBVMArith;
using namespace Flarewisp::CBVM;

namespace
{
	typedef Compiler::IR::SOp_MathOp	MathOp;

	// Values are worked out in s32 and stored as u32 bit patterns, so negative starts and steps
	// are allowed: Iota(3, -50, 9) holds -50, -41, -32.
	std::vector<u32>	Iota(u32 n, s32 first, s32 step = 1)
	{
		std::vector<u32>	out;
		for (u32 i = 0; i < n; ++i)
			out.push_back(u32(first + s32(i) * step));
		return out;
	}
}

// Five int3 elements make 15 lanes, which is no whole number of four-lane groups, and the uniform
// triple starts again every third lane. Lane 4, for example, is x = 140 plus u = 2, so 142.
TEST(CBVMIntKernel, Int3BlockAndTailWithUniformSource)
{
	CRegisterFile	regs(5);
	const u32	x = Reg(1, IR, BaseType_Int3), u = Reg(2, VR, BaseType_Int3), out = Reg(0, IR, BaseType_Int3);
	regs.Set(x, Iota(15, 100, 10));
	regs.Set(u, { 1, 2, 3 });
	regs.Generic(Code(MetaOp_Add, { out, x, u }));
	for (u32 lane = 0; lane < 15; ++lane)
		EXPECT_EQ(100 + 10 * lane + (lane % 3) + 1, regs.Lane(out, lane)) << lane;
	// Lane 15 is the first one past the results. It must keep the fill value, which shows that the
	// tail did not store a wider vector than it had lanes for.
	EXPECT_EQ(kFill, regs.Lane(out, 15));
}

TEST(CBVMIntKernel, UniformDivisorPathsAndSlowPathCounts)
{
	// m_Divisor is one element of the right operand and stays empty in the IR rows, whose operand
	// is generated in the loop. m_SlowPaths is the exact rise expected in the slow-path counter,
	// so 0 also fails a case that starts being counted.
	struct SRow { s32 m_Type; u32 m_Count; std::vector<u32> m_Divisor; u32 m_RightClass; u32 m_Op; u32 m_SlowPaths; };
	const SRow	rows[] =
	{
		{ BaseType_Int2, 8, { 7, 7 }, VR, MathOp::Div, 0 },		// multiplier path
		{ BaseType_Int2, 8, { 7, 8 }, VR, MathOp::Div, 1 },		// uneven: lane by lane
		{ BaseType_Int2, 8, { 7, 8 }, VR, MathOp::Mod, 1 },
		{ BaseType_Int, 13, { 4 }, VR, MathOp::Mod, 0 },		// power of two
		{ BaseType_Int, 13, { u32(-1) }, CR, MathOp::Div, 0 },
		{ BaseType_Int, 13, { 0 }, VR, MathOp::Div, 0 },
		{ BaseType_Int, 13, { 0 }, VR, MathOp::Mod, 0 },
		{ BaseType_Int, 12, {}, IR, MathOp::Div, 0 },			// varying over 12 lanes
		{ BaseType_Int, 13, {}, IR, MathOp::Div, 1 },			// and over 13
		{ BaseType_Int, 12, {}, IR, MathOp::Mod, 0 },
		{ BaseType_Int4, 4, {}, IR, MathOp::Mod, 1 },
		{ BaseType_Int, 12, {}, IR, MathOp::Shl, 1 },			// a varying count over 12 lanes
		{ BaseType_Int, 11, {}, IR, MathOp::Shr, 0 },
		{ BaseType_Int3, 4, { 1, 2, 3 }, VR, MathOp::Slr, 1 },
		{ BaseType_Int3, 4, { 33, 33, 33 }, VR, MathOp::Shl, 0 },
	};
	for (const SRow &row : rows)
	{
		const u32		n = CBVM::TypeRowComponents(u32(row.m_Type + 1));
		const u32		lanes = row.m_Count * n;
		CRegisterFile	regs(row.m_Count);
		const u32		x = Reg(1, IR, row.m_Type), y = Reg(2, row.m_RightClass, row.m_Type), out = Reg(0, IR, row.m_Type);
		const std::vector<u32>	xv = Iota(lanes, -50, 9);
		// yv spells the right operand out lane by lane for the reference, while a uniform register
		// receives just its one element. In the varying rows the run from -7 reaches 0 at lane 7,
		// where x is 13, so a zero divisor and negative shift counts are covered as well.
		std::vector<u32>		yv;
		if (row.m_RightClass == IR)
			yv = Iota(lanes, -7, 1);		// varying, through 0
		else
		{
			for (u32 i = 0; i < lanes; ++i)
				yv.push_back(row.m_Divisor[i % n]);
		}
		regs.Set(x, xv);
		regs.Set(y, row.m_RightClass == IR ? yv : row.m_Divisor);
		// The counter keeps running from row to row, so the check is on its rise around this one
		// instruction.
		const u32	before = SlowPaths();
		regs.Generic(Mop(row.m_Op, out, x, y));
		EXPECT_EQ(row.m_SlowPaths, SlowPaths() - before) << "type " << row.m_Type << " op " << row.m_Op << " count " << row.m_Count;
		for (u32 lane = 0; lane < lanes; ++lane)
			EXPECT_EQ(IntReference(row.m_Op, xv[lane], yv[lane]), regs.Lane(out, lane)) << "op " << row.m_Op << " lane " << lane;
		EXPECT_EQ(kFill, regs.Lane(out, lanes));
	}
}

// The small table must leave the counter alone even for operands that are varying: y runs from 2
// down to -4, which gives a zero divisor in lane 2 and negative shift counts after it. The results
// themselves are not compared here.
TEST(CBVMIntKernel, SmallBatchesCountNothing)
{
	CRegisterFile	regs(7);
	const u32	x = Reg(1, IR, BaseType_Int), y = Reg(2, IR, BaseType_Int), out = Reg(0, IR, BaseType_Int);
	regs.Set(x, Iota(7, -3));
	regs.Set(y, Iota(7, 2, -1));
	const u32	before = SlowPaths();
	regs.Small(Mop(MathOp::Div, out, x, y));
	regs.Small(Mop(MathOp::Shl, out, x, y));
	EXPECT_EQ(before, SlowPaths());
}

TEST(CBVMIntKernel, ExtremeUniformDivisorsOnBlocksAndTail)
{
	// There are 13 dividends because 13 is prime: whatever the block width from 2 to 12, some
	// lanes are left for the tail. 0x80000000 divided by -1 is the overflow case, as 2147483648
	// does not fit in an s32.
	const u32	dividends[] = { 0x80000000u, 0x7FFFFFFFu, 0, 1, u32(-1), u32(-7), 7, 1000000007, u32(-1000000007), 0xC0000000u, 3, u32(-3), 12345678 };
	const s32	divisors[] = { 0, 1, -1, 2, -2, 3, -3, 4, 7, -7, 1 << 30, -(1 << 30), 0x7FFFFFFF, s32(0x80000000u), 1000, -641, 6700417 };
	for (s32 d : divisors)
	{
		for (u32 op : { u32(MathOp::Div), u32(MathOp::Mod) })
		{
			// New registers for each operator and divisor, so a result left by the previous run
			// cannot satisfy the comparison.
			CRegisterFile	regs(13);
			const u32	x = Reg(1, IR, BaseType_Int), y = Reg(2, CR, BaseType_Int), out = Reg(0, IR, BaseType_Int);
			regs.Set(x, std::vector<u32>(std::begin(dividends), std::end(dividends)));
			regs.Set(y, { u32(d) });
			regs.Generic(Mop(op, out, x, y));
			for (u32 i = 0; i < 13; ++i)
				EXPECT_EQ(IntReference(op, dividends[i], u32(d)), regs.Lane(out, i)) << s32(dividends[i]) << (op == MathOp::Div ? " / " : " % ") << d;
		}
	}
}

TEST(CBVMIntKernel, ResultStrideOtherThanTheElementAsserts)
{
	CAssertCatcher	asserts;
	// out has room for 4 elements at the 16-byte stride passed below, so a kernel that did write
	// would stay inside the array and be caught by the fill check.
	u32	left[12] = {}, right[12] = {}, out[16];
	for (u32 &v : out)
		v = kFill;
	// Strides are in bytes. The sources are packed at 12 bytes per int3, but the result asks for
	// 16, which breaks the kernel's precondition that results are packed.
	ExecOperatorInt<3>(MathOp::Add, out, 16, 4, left, 12, right, 12);
	EXPECT_EQ(1u, CAssertCatcher::Count());
	EXPECT_EQ("stride == _Dimension * sizeof(s32)", CAssertCatcher::Failed());
	for (u32 v : out)
		EXPECT_EQ(kFill, v);
}

// A three-float pattern lines up with four-float groups again after 12 floats, so 18 and 39 floats
// both end partway through that cycle. Subtraction also shows swapped operands: lane 4 is 2 - 1 =
// 1, not -1.
TEST(CBVMFloatKernel, Float3UniformLeftPatterns)
{
	for (u32 count : { 6u, 13u })
	{
		CRegisterFile	regs(count);
		const u32	u = Reg(1, VR, BaseType_Float3), x = Reg(2, IR, BaseType_Float3), out = Reg(0, IR, BaseType_Float3);
		std::vector<u32>	xv;
		// Multiples of 0.25 this small are exact in a float, so the differences can be compared
		// bit for bit.
		for (u32 i = 0; i < 3 * count; ++i)
			xv.push_back(Bits(0.25f * float(i)));
		regs.Set(u, { Bits(1.0f), Bits(2.0f), Bits(3.0f) });
		regs.Set(x, xv);
		regs.Generic(Code(MetaOp_Sub, { out, u, x }));
		for (u32 lane = 0; lane < 3 * count; ++lane)
			EXPECT_EQ(Bits(float(lane % 3 + 1) - 0.25f * float(lane)), regs.Lane(out, lane)) << lane;
		EXPECT_EQ(kFill, regs.Lane(out, 3 * count));
	}
}

// Division by a uniform divisor into a varying result multiplies by its
// reciprocal in every element, whatever the batch size or position; a
// uniform result divides.
TEST(CBVMFloatKernel, UniformDivisorMultipliesEverywhere)
{
	// Neither 1/3 nor 1/10 is exact in binary, so multiplying by the reciprocal can round
	// differently from dividing. A power of two would hide the difference.
	const float	divisors[2] = { 3.0f, 10.0f };
	u32			differing = 0;
	for (u32 count : { 1u, 3u, 7u, 8u, 13u, 31u })
	{
		CRegisterFile	regs(count);
		const u32	x = Reg(1, IR, BaseType_Float2), y = Reg(2, VR, BaseType_Float2), out = Reg(0, IR, BaseType_Float2), mod = Reg(3, IR, BaseType_Float2);
		std::vector<u32>	xv;
		for (u32 i = 0; i < 2 * count; ++i)
			xv.push_back(Bits(float(i) * 1.7f + 0.1f));
		regs.Set(x, xv);
		regs.Set(y, { Bits(divisors[0]), Bits(divisors[1]) });
		// Counts 1, 3 and 7 go through the small table and 8, 13 and 31 through the generic one;
		// both must give the same bits as the formula below.
		regs.Run(count <= 7 ? kExecTable_Small : kExecTable_Generic, Code(MetaOp_Div, { out, x, y }));
		regs.Run(count <= 7 ? kExecTable_Small : kExecTable_Generic, Mop(MathOp::Mod, mod, x, y));
		for (u32 lane = 0; lane < 2 * count; ++lane)
		{
			const float	xf = Float(xv[lane]), yf = divisors[lane % 2];
			// The reciprocal is rounded before the product is, and the kernel must round in these
			// same two steps.
			const float	q = xf * (1.0f / yf);
			EXPECT_EQ(Bits(q), regs.Lane(out, lane)) << count << " " << lane;
			// Mod reuses the reciprocal quotient: in lane 2, x is 3.5 and q about 1.1667, so the
			// fraction 0.1667 times 3 gives about 0.5.
			EXPECT_EQ(Bits((q - std::trunc(q)) * yf), regs.Lane(mod, lane)) << count << " " << lane;
			differing += Bits(q) != Bits(xf / yf);
		}
		// The same division into a uniform result divides.
		const u32	one = Reg(4, VR, BaseType_Float2);
		regs.Generic(Code(MetaOp_Div, { one, x, y }));
		EXPECT_EQ(Bits(Float(xv[0]) / divisors[0]), regs.Lane(one, 0));
		EXPECT_EQ(Bits(Float(xv[1]) / divisors[1]), regs.Lane(one, 1));
	}
	EXPECT_GT(differing, 0u);	// the values tell the two roundings apart
}

TEST(CBVMFloatKernel, TwoUniformSourcesTakeTheCountedSlowPath)
{
	const char	*kMessage = "CBVM: math op: slow codepath taken, bad strides";
	// Entries left by earlier tests would upset the entry and hit counts checked below.
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
	CRegisterFile	regs(9);
	const u32	a = Reg(1, VR, BaseType_Float4), b = Reg(2, CR, BaseType_Float4), out = Reg(0, IR, BaseType_Float4);
	regs.Set(a, { Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f) });
	regs.Set(b, { Bits(0.5f), Bits(0.5f), Bits(0.5f), Bits(0.5f) });
	const u32	before = SlowPaths();
	regs.Generic(Code(MetaOp_Add, { out, a, b }));
	regs.Generic(Code(MetaOp_Mul, { out, a, b }));
	EXPECT_EQ(2u, SlowPaths() - before);
	// The monitor may be absent; the thread counter checked above does not depend on it. Add and
	// Mul share one message, hence one entry with two hits.
	if (Profiler::SlowPathMonitor() != nullptr)
	{
		EXPECT_EQ(1u, CPerfMonitor::EntryCount(Profiler::SlowPathMonitor()));
		EXPECT_EQ(2, MonitorHits(kMessage));
	}
	for (u32 i = 0; i < 9; ++i)
	{
		// Mul ran last, so its products are what remains: component 0 is 0.5, where Add would have
		// left 1.5.
		for (u32 c = 0; c < 4; ++c)
			EXPECT_EQ(Bits(0.5f * float(c + 1)), regs.Lane(out, 4 * i + c));
	}
	// Packed operands count nothing.
	const u32	x = Reg(3, IR, BaseType_Float4);
	regs.SetEach(x, { Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f) });
	const u32	after = SlowPaths();
	regs.Generic(Code(MetaOp_Add, { out, x, b }));
	// Mod is not counted even with two uniform sources, unlike Add and Mul above.
	regs.Generic(Mop(MathOp::Mod, out, a, b));
	EXPECT_EQ(after, SlowPaths());
}

// Results are compared as bits because negation must flip just the sign bit. Subtracting from zero
// would turn the 0.0 in lane 7 into +0.0 instead of -0.0, and a NaN never compares equal as a
// float.
TEST(CBVMFloatKernel, Negation)
{
	// 5 float3 elements: exactly 15 floats negated.
	CRegisterFile	regs(5);
	const u32	x = Reg(1, IR, BaseType_Float3), u = Reg(2, VR, BaseType_Float3), out = Reg(0, IR, BaseType_Float3), fromUniform = Reg(3, IR, BaseType_Float3);
	std::vector<u32>	xv;
	for (u32 i = 0; i < 15; ++i)
		xv.push_back(Bits(float(i) - 7.0f));
	regs.Set(x, xv);
	// The third component is a NaN whose low bits must survive with its sign flipped.
	regs.Set(u, { Bits(1.0f), Bits(-2.0f), 0x7FC00042u });
	for (const FExecBytecode *table : { kExecTable_Generic, kExecTable_Small })
	{
		regs.Run(table, Mop(MathOp::Neg, out, x));
		regs.Run(table, Mop(MathOp::Neg, fromUniform, u));
		for (u32 lane = 0; lane < 15; ++lane)
		{
			EXPECT_EQ(xv[lane] ^ 0x80000000u, regs.Lane(out, lane));
			const u32	expected[3] = { Bits(-1.0f), Bits(2.0f), 0xFFC00042u };
			EXPECT_EQ(expected[lane % 3], regs.Lane(fromUniform, lane));
		}
		EXPECT_EQ(kFill, regs.Lane(out, 15));
	}

	// A layout the generic entry never makes asserts and writes nothing.
	CAssertCatcher	asserts;
	u32	src[12] = {}, dst[16];
	for (u32 &v : dst)
		v = kFill;
	// The table is indexed by operator * 4 + components - 1, so this is the float3 entry. It gets
	// packed 12-byte sources with a 16-byte result stride.
	kMathOpFloatKernels[MathOp::Neg * 4 + 2](dst, 16, 4, src, 12, nullptr, 0);
	EXPECT_EQ(1u, CAssertCatcher::Count());
	EXPECT_EQ("false", CAssertCatcher::Failed());
	EXPECT_EQ("Control point shouldn't be reached.", CAssertCatcher::Message());
	for (u32 v : dst)
		EXPECT_EQ(kFill, v);
	// The table holds nothing for the bitwise operators.
	for (u32 op = MathOp::Shl; op <= MathOp::Not; ++op)
	{
		for (u32 n = 0; n < 4; ++n)
			EXPECT_EQ(nullptr, kMathOpFloatKernels[op * 4 + n]);
	}
}

TEST(CBVMFloatKernel, ExactQuotientsThroughThePatterns)
{
	// float2 by the uniform (2, 4) over 3 elements: exact either way.
	const float	x[6] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f };
	// Powers of two have exact reciprocals, so the quotients can be compared with plain equality:
	// 3 / 2 and 6 / 4 are both 1.5.
	const float	y[2] = { 2.0f, 4.0f };
	float		out[6];
	// A right stride of 0 makes the kernel reread the same pair for all three elements, which is
	// how a uniform source is passed.
	kMathOpFloatKernels[MathOp::Div * 4 + 1](out, 8, 3, x, 8, y, 0);
	for (u32 i = 0; i < 6; ++i)
		EXPECT_EQ(x[i] / y[i % 2], out[i]);
	// float2 mod by the uniform (3, 5): the tail element keeps its components
	// (q from the reciprocal, so 5 mod 3 is 2 within a rounding).
	const float	m[2] = { 3.0f, 5.0f };
	kMathOpFloatKernels[MathOp::Mod * 4 + 1](out, 8, 3, x, 8, m, 0);
	const float	expected[6] = { 1.0f, 2.0f, 0.0f, 4.0f, 2.0f, 1.0f };
	for (u32 i = 0; i < 6; ++i)
	{
		const float	q = x[i] * (1.0f / m[i % 2]);
		// The exact bits matter near whole quotients: for 3 mod 3, a q just under 1 would truncate
		// to 0 and give almost 3 instead of 0.
		EXPECT_EQ(Bits((q - std::trunc(q)) * m[i % 2]), Bits(out[i])) << i;
		EXPECT_NEAR(expected[i], out[i], 1e-6f) << i;
	}
}
