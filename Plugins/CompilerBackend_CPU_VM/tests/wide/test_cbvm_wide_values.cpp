// The wide tables' values where they matter on their own: the rounding of
// madd, integer division and remainder signs, the reciprocal of a uniform
// divisor, and mop against the short opcodes.
#include "cbvm_wide_fixture.h"

#include "cp_ir_scalar_rules.h"

#include <sys/mman.h>
#include <unistd.h>

using namespace QwCBVMWide;
using namespace Flarewisp::CBVM;

namespace
{
	// Every TEST_P below runs once for each table named at the end of the file. The value Run
	// returns is checked as the encoded size: one opcode byte, one more for a sub-operation, and
	// four per register word, so madd with four registers gives 17 and a mop with three gives 14.
	class CBVMWideValues : public CWideTableTest {};

	typedef Compiler::IR::SOp_MathOp	MathOp;
}

// The math functions' AVX2 entries are their own instantiation on the
// eight-lane integer layer; the other ops share the AVX entry.
TEST(CBVMWideTables, DifferOnlyForLoadPermuteOperatorAndMathFunctions)
{
	for (u32 i = 0; i < kMetaOpCount; ++i)
	{
		const u32	opcode = kMetaOp_First + i;
		// Being listed here only exempts an entry from the equality check; of these, mop is the
		// one asserted to differ, after the loop.
		const bool	own = opcode == MetaOp_Load || opcode == MetaOp_Permute || opcode == MetaOp_MathOp
						|| opcode == MetaOp_Function1 || opcode == MetaOp_Function2 || opcode == MetaOp_Function3;
		if (!own)
		{
			EXPECT_EQ(kExecTable_AVX[i], kExecTable_AVX2[i]) << opcode;
		}
	}
	EXPECT_NE(kExecTable_AVX[MetaOp_MathOp - kMetaOp_First], kExecTable_AVX2[MetaOp_MathOp - kMetaOp_First]);
	// The arithmetic entries are wide ones of their own.
	for (u32 opcode : { u32(MetaOp_MathOp), u32(MetaOp_Add), u32(MetaOp_Sub), u32(MetaOp_Mul), u32(MetaOp_Div), u32(MetaOp_MulAdd), u32(MetaOp_IDivMI) })
		EXPECT_NE(kExecTable_AVX[opcode - kMetaOp_First], kExecTable_Generic[opcode - kMetaOp_First]) << opcode;
}

TEST_P(CBVMWideValues, MultiplyAddRoundsTheProductFirst)
{
	// Nine elements are one group of eight and a single one left over, so both the vector body and
	// the tail are exercised.
	CRegisterFile	regs(9);
	const u32	a = Reg(1, IR, BaseType_Float), b = Reg(2, VR, BaseType_Float), c = Reg(3, CR, BaseType_Float), out = Reg(0, IR, BaseType_Float);
	// The exact product is 1 - 2^-46, which rounds to 1.0, so adding -1 gives 0. A fused
	// multiply-add would keep the small term and give -2^-46.
	regs.SetEach(a, { Bits(1.0f + 0x1p-23f) });
	regs.Set(b, { Bits(1.0f - 0x1p-23f) });
	regs.Set(c, { Bits(-1.0f) });
	EXPECT_EQ(17u, Run(regs, Code(MetaOp_MulAdd, { out, a, b, c })));
	for (u32 i = 0; i < 9; ++i)
		EXPECT_EQ(Bits(0.0f), regs.Lane(out, i)) << i;
	// Lane 9 is the first one past the result and must still hold the fill value.
	EXPECT_EQ(kFill, regs.Lane(out, 9));
}

TEST_P(CBVMWideValues, IntegerDivisionSigns)
{
	struct SCase { s32 x, y; u32 op; s32 expected; };
	// Quotients truncate toward zero and remainders take the dividend's sign: -7 / 2 is -3,
	// remainder -1. The smallest int divided by -1 wraps to itself. A zero divisor gives quotient
	// 0 and leaves the dividend as remainder. These hold for every lane, including the cases that
	// plain C++ division leaves undefined.
	const SCase	cases[] = {
		{ -7, 2, MathOp::Div, -3 }, { -7, 2, MathOp::Mod, -1 }, { 7, -2, MathOp::Div, -3 }, { 7, -2, MathOp::Mod, 1 },
		{ -2147483647 - 1, -1, MathOp::Div, -2147483647 - 1 }, { -2147483647 - 1, -2147483647 - 1, MathOp::Div, 1 },
		{ 5, 0, MathOp::Div, 0 }, { 5, 0, MathOp::Mod, 5 }, { 5, -1, MathOp::Mod, 0 },
	};
	for (const SCase &k : cases)
	{
		// The divisor is tried once per element and once as a single uniform value. SetEach
		// repeats its values for every element, while Set writes the lanes just as listed, which
		// is enough for a constant.
		for (u32 divisorClass : { IR, CR })
		{
			CRegisterFile	regs(13);
			const u32	x = Reg(1, IR, BaseType_Int), y = Reg(2, divisorClass, BaseType_Int), out = Reg(0, IR, BaseType_Int);
			regs.SetEach(x, { u32(k.x) });
			if (divisorClass == IR)
				regs.SetEach(y, { u32(k.y) });
			else
				regs.Set(y, { u32(k.y) });
			EXPECT_EQ(14u, Run(regs, Mop(k.op, out, x, y)));
			for (u32 i = 0; i < 13; ++i)
				ASSERT_EQ(u32(k.expected), regs.Lane(out, i)) << k.x << " op " << k.op << " " << k.y << " lane " << i;
			EXPECT_EQ(kFill, regs.Lane(out, 13));
		}
	}
}

TEST_P(CBVMWideValues, MagicDivisionEdgeQuotients)
{
	struct SCase { s32 d, m; u32 s; s32 x, expected; };
	// With the usual high-multiply scheme, 20 / -7 goes: the high word of 1840700269 * 20 is 8,
	// less 20 is -12, shifted right by 2 is -3, plus 1 for a negative value is -2. The smallest
	// int over 3 has high word -715827883, and the same correction makes it -715827882.
	const SCase	cases[] = { { 3, 1431655766, 0, -2147483647 - 1, -715827882 }, { 3, 1431655766, 0, 7, 2 }, { -7, 1840700269, 2, 20, -2 }, { -7, 1840700269, 2, -20, 2 } };
	for (const SCase &k : cases)
	{
		CRegisterFile	regs(13);
		const u32	x = Reg(1, IR, BaseType_Int), d = Reg(2, CR, BaseType_Int), m = Reg(3, CR, BaseType_Int), s = Reg(4, CR, BaseType_Int), out = Reg(0, IR, BaseType_Int);
		regs.SetEach(x, { u32(k.x) });
		regs.Set(d, { u32(k.d) });
		regs.Set(m, { u32(k.m) });
		regs.Set(s, { k.s });
		EXPECT_EQ(21u, Run(regs, Code(MetaOp_IDivMI, { out, x, d, m, s })));
		for (u32 i = 0; i < 13; ++i)
			ASSERT_EQ(u32(k.expected), regs.Lane(out, i)) << k.x << " / " << k.d;
	}
}

// A uniform divisor under a varying result multiplies by its reciprocal in
// every element, so no element depends on where it falls in the batch.
TEST_P(CBVMWideValues, UniformDivisorMultipliesEveryElement)
{
	for (s32 type : { BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4 })
	{
		// TypeRowComponents takes a type row, which is the base type plus one.
		const u32		n = TypeRowComponents(u32(type + 1));
		CRegisterFile	regs(9);
		const u32	x = Reg(1, IR, type), y = Reg(2, CR, type), out = Reg(0, IR, type);
		// 5 times the rounded 1/3 gives 1.66666675, while a true division would round to
		// 1.66666663, so the expected value tells the two methods apart.
		regs.Set(x, std::vector<u32>(9 * n, Bits(5.0f)));
		regs.Set(y, std::vector<u32>(n, Bits(3.0f)));
		EXPECT_EQ(13u, Run(regs, Code(MetaOp_Div, { out, x, y })));
		for (u32 i = 0; i < 9 * n; ++i)
			ASSERT_EQ(Bits(1.66666675f), regs.Lane(out, i)) << type << " lane " << i;
		EXPECT_EQ(kFill, regs.Lane(out, 9 * n));
	}
}

// mop add and add give the same bytes; so do the other three short forms.
TEST_P(CBVMWideValues, MopAndShortFormsAgree)
{
	// MetaOp_Add + op finds the short opcode only while MathOp::Add is zero and both enums list
	// the four operations in the same order.
	for (u32 op = MathOp::Add; op <= MathOp::Div; ++op)
	{
		CRegisterFile	regs(1000);
		const u32	x = Reg(1, IR, BaseType_Float3), y = Reg(2, IR, BaseType_Float3), viaMop = Reg(3, IR, BaseType_Float3), viaShort = Reg(4, IR, BaseType_Float3);
		regs.Set(x, AwkwardLanes(3000, 1, true));
		regs.Set(y, AwkwardLanes(3000, 2, true));
		Run(regs, Mop(op, viaMop, x, y));
		Run(regs, Code(MetaOp_Add + op, { viaShort, x, y }));
		// Comparing bytes makes NaN payloads and the sign of zero count, which a float comparison
		// would miss.
		ASSERT_EQ(SlotBytes(regs, viaMop, 1000), SlotBytes(regs, viaShort, 1000)) << op;
	}
}

TEST_P(CBVMWideValues, FloatModuloByZeroIsZeroAndKeepsTheDividendSign)
{
	CRegisterFile	regs(10);
	const u32	x = Reg(1, IR, BaseType_Float), y = Reg(2, IR, BaseType_Float), out = Reg(0, IR, BaseType_Float);
	// 5.5 mod -2 is 1.5 and -3 mod -2 is -1, each with the dividend's sign. 1e30 mod 1 must be 0
	// although its quotient is far beyond the int range. Ten elements leave two for the tail.
	const std::vector<u32>	xs = { Bits(5.5f), Bits(-5.5f), Bits(5.5f), Bits(-3.0f), Bits(3.0f), Bits(1e30f), Bits(7.0f), Bits(7.0f), Bits(7.0f), Bits(7.0f) };
	const std::vector<u32>	ys = { Bits(2.0f), Bits(2.0f), Bits(-2.0f), Bits(-2.0f), Bits(0.0f), Bits(1.0f), Bits(2.0f), Bits(2.0f), Bits(2.0f), Bits(2.0f) };
	regs.Set(x, xs);
	regs.Set(y, ys);
	EXPECT_EQ(14u, Run(regs, Mop(MathOp::Mod, out, x, y)));
	const std::vector<u32>	expected = { Bits(1.5f), Bits(-1.5f), Bits(1.5f), Bits(-1.0f), Bits(0.0f), Bits(0.0f), Bits(1.0f), Bits(1.0f), Bits(1.0f), Bits(1.0f) };
	// The comparison is on bits, so 3 mod 0 has to be positive zero.
	EXPECT_EQ(expected, regs.Get(out, 10));
}

// The sign of a zero remainder on every table, by a varying and by a uniform
// divisor, and in the compiler's folding: a zero dividend keeps its sign, an
// exact multiple takes the divisor's.
TEST(CBVMFloatModulo, SignOfZeroOnEveryTableAndInTheFolding)
{
	struct SCase { float m_A, m_B; u32 m_Expected; };
	// Expected values are bit patterns because -0.0 and 0.0 compare equal as floats. 4 mod -2 is
	// negative zero, and -4 mod 2 is positive zero.
	const SCase	cases[] = { { 0.0f, -2.0f, 0u }, { -0.0f, 2.0f, 0x80000000u }, { -0.0f, -2.0f, 0x80000000u }, { 0.0f, 2.0f, 0u }, { 4.0f, -2.0f, 0x80000000u }, { -4.0f, 2.0f, 0u } };
	// This is a plain TEST, so it walks the tables itself: the small and generic ones always, the
	// wide ones where HasTable allows.
	std::vector<std::pair<const char*, const FExecBytecode*>>	tables = { { "small", kExecTable_Small }, { "generic", kExecTable_Generic } };
	for (EWideTable wide : { Table_AVX, Table_AVX2 })
	{
		if (HasTable(wide))
			tables.push_back({ NameOf(wide), TableOf(wide) });
	}
	u32	saved = 0;
	// The folding and all the handlers are compared under the same floating-point mode; the pop at
	// the end takes the same saved word.
	FP::PushFlushToZero(&saved);
	for (const SCase &c : cases)
	{
		EXPECT_EQ(c.m_Expected, Bits(Compiler::ScalarRules::Mod(c.m_A, c.m_B))) << "folding " << c.m_A << " mod " << c.m_B;
		for (const auto &table : tables)
		{
			for (u32 divisorClass : { IR, CR })
			{
				// A new register file for each run keeps the result of one table from standing in
				// for another's.
				CRegisterFile	regs(13);
				const u32	x = Reg(1, IR, BaseType_Float), y = Reg(2, divisorClass, BaseType_Float), out = Reg(0, IR, BaseType_Float);
				regs.SetEach(x, { Bits(c.m_A) });
				if (divisorClass == IR)
					regs.SetEach(y, { Bits(c.m_B) });
				else
					regs.Set(y, { Bits(c.m_B) });
				EXPECT_EQ(14u, regs.Run(table.second, Mop(MathOp::Mod, out, x, y)));
				for (u32 i = 0; i < 13; ++i)
					ASSERT_EQ(c.m_Expected, regs.Lane(out, i)) << table.first << " " << c.m_A << " mod " << c.m_B << " class " << divisorClass << " lane " << i;
			}
		}
	}
	FP::PopFlushToZero(&saved);
}

TEST_P(CBVMWideValues, ShiftCountsUseTheirLowFiveBits)
{
	CRegisterFile	regs(13);
	const u32	x = Reg(1, IR, BaseType_Int), y = Reg(2, IR, BaseType_Int), out = Reg(0, IR, BaseType_Int);
	std::vector<u32>	counts;
	for (u32 i = 0; i < 13; ++i)
		counts.push_back(i * 7);		// 0, 7, ... 84: 35 acts as 3
	// Both the top and the bottom bit are set, so the two ways of filling a right shift differ: by
	// 7, sign filling gives 0xFF000000 and zero filling 0x01000000.
	regs.SetEach(x, { 0x80000001u });
	regs.Set(y, counts);
	for (u32 op : { u32(MathOp::Shl), u32(MathOp::Shr), u32(MathOp::Slr) })
	{
		Run(regs, Mop(op, out, x, y));
		for (u32 i = 0; i < 13; ++i)
			ASSERT_EQ(IntReference(op, 0x80000001u, counts[i]), regs.Lane(out, i)) << op << " count " << counts[i];
	}
}

TEST_P(CBVMWideValues, PermuteIndexRule)
{
	// Counts 1 to 9 cover every partial group, a full group of eight and one element beyond it.
	for (u32 count = 1; count <= 9; ++count)
	{
		CRegisterFile	regs(count);
		const u32	v = Reg(1, IR, BaseType_Float3), k = Reg(2, CR, BaseType_Int3), out = Reg(0, IR, BaseType_Float3);
		regs.SetEach(v, { Bits(1.0f), Bits(2.0f), Bits(3.0f) });
		// Result lane i takes source lane k[i], so { 2, 0, 1 } turns 1, 2, 3 into 3, 1, 2.
		regs.Set(k, { 2, 0, 1 });
		EXPECT_EQ(13u, Run(regs, Code(MetaOp_Permute, { out, v, k })));
		const std::vector<u32>	lanes = regs.Get(out, 3 * count);
		for (u32 i = 0; i < count; ++i)
			ASSERT_EQ((std::vector<u32>{ Bits(3.0f), Bits(1.0f), Bits(2.0f) }), std::vector<u32>(lanes.begin() + 3 * i, lanes.begin() + 3 * i + 3)) << count;
		EXPECT_EQ(kFill, regs.Lane(out, 3 * count));
	}
	CRegisterFile	regs(9);
	const u32	v = Reg(1, IR, BaseType_Float4), k = Reg(2, IR, BaseType_Int4), out = Reg(0, IR, BaseType_Float4);
	regs.SetEach(v, { Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f) });
	// Out-of-range indices wrap to their low two bits on a four-component source: 5 reads lane 1
	// and -1 reads lane 3, so the result is 2, 4, 1, 3.
	regs.SetEach(k, { 5, u32(-1), 0, 2 });
	Run(regs, Code(MetaOp_Permute, { out, v, k }));
	const std::vector<u32>	lanes = regs.Get(out, 36);
	for (u32 i = 0; i < 9; ++i)
		ASSERT_EQ((std::vector<u32>{ Bits(2.0f), Bits(4.0f), Bits(1.0f), Bits(3.0f) }), std::vector<u32>(lanes.begin() + 4 * i, lanes.begin() + 4 * i + 4));
}

TEST_P(CBVMWideValues, BroadcastWritesEveryLaneAndNothingPast)
{
	for (s32 type : { BaseType_Float2, BaseType_Float3, BaseType_Float4 })
	{
		const u32	n = TypeRowComponents(u32(type + 1));
		// The counts fall on and around the multiples of four, eight and sixteen, where a block
		// loop hands over to its tail.
		for (u32 count : { 1u, 3u, 4u, 7u, 8u, 15u, 16u, 17u, 33u })
		{
			CRegisterFile	regs(count);
			const u32	s = Reg(1, IR, BaseType_Float), out = Reg(0, IR, type);
			std::vector<u32>	scalars;
			// Element 1 is negative zero and element 2 a NaN with a payload; both must arrive bit
			// for bit, so the broadcast may not alter them by arithmetic.
			for (u32 i = 0; i < count; ++i)
				scalars.push_back(i == 1 ? 0x80000000u : i == 2 ? 0x7FC00123u : Bits(float(i)));
			regs.Set(s, scalars);
			EXPECT_EQ(9u, Run(regs, Code(MetaOp_Broadcast, { out, s })));
			// Lane i belongs to element i / n: for Float3, lanes 6 to 8 all repeat scalar 2.
			for (u32 i = 0; i < count * n; ++i)
				ASSERT_EQ(scalars[i / n], regs.Lane(out, i)) << type << " count " << count;
			EXPECT_EQ(kFill, regs.Lane(out, count * n));
		}
	}
}

// A uniform source under a varying result is the strided form: each element
// converted on its own, one slow path a call. Mask registers of every length
// and width give exactly 0.0 or 1.0 on the contiguous path.
TEST_P(CBVMWideValues, ConversionsOfUniformSourcesAndMasks)
{
	CRegisterFile	regs(9);
	const u32	ints = Reg(1, VR, BaseType_Int4), floats = Reg(0, IR, BaseType_Float4);
	// 16777217 is 2^24 + 1, which a float cannot hold, and rounds to 16777216. 0x80000000 must be
	// read as signed, giving -2^31.
	regs.Set(ints, { 16777217u, 0x80000000u, u32(-3), 7u });
	const u32	before = Profiler::ThreadCounters()->m_Counter0;
	EXPECT_EQ(9u, Run(regs, Code(MetaOp_Convert, { floats, ints })));
	// The slow-path counter rises by one for the whole call, not once for each of the nine
	// elements.
	EXPECT_EQ(before + 1, Profiler::ThreadCounters()->m_Counter0);
	const std::vector<u32>	element = { Bits(16777216.0f), Bits(-2147483648.0f), Bits(-3.0f), Bits(7.0f) };
	const std::vector<u32>	all = regs.Get(floats, 36);
	for (u32 i = 0; i < 9; ++i)
		ASSERT_EQ(element, std::vector<u32>(all.begin() + 4 * i, all.begin() + 4 * i + 4)) << i;
	EXPECT_EQ(kFill, regs.Lane(floats, 36));

	for (u32 count = 1; count <= 30; ++count)
	{
		for (s32 k = 1; k <= 4; ++k)
		{
			CRegisterFile	masks(count);
			// Adding k - 1 picks the width, which relies on the one- to four-component types being
			// consecutive.
			const u32	mask = Reg(1, IR, BaseType_Bool + k - 1), out = Reg(0, IR, BaseType_Float + k - 1);
			std::vector<u32>	lanes;
			// Every third lane is set, so for widths 1, 2 and 4 the pattern moves across the
			// components from element to element.
			for (u32 i = 0; i < count * u32(k); ++i)
				lanes.push_back((i * 7) % 3 == 0 ? 0xFFFFFFFFu : 0u);
			masks.Set(mask, lanes);
			const u32	slow = Profiler::ThreadCounters()->m_Counter0;
			Run(masks, Code(MetaOp_Convert, { out, mask }));
			EXPECT_EQ(slow, Profiler::ThreadCounters()->m_Counter0);
			for (u32 i = 0; i < count * u32(k); ++i)
				ASSERT_EQ(lanes[i] != 0 ? Bits(1.0f) : Bits(0.0f), masks.Lane(out, i)) << count << " x " << k;
			ASSERT_EQ(kFill, masks.Lane(out, count * u32(k))) << count << " x " << k;
		}
	}
}

// Each source in turn ends on the last byte before an inaccessible page: the
// last 1 to 23 lanes of every kind of block (lane-wise vectors, spread words,
// whole blocks on copies) read nothing past the last element, and give what
// the generic table gives.
TEST_P(CBVMWideValues, TailsReadNothingPastTheLastSourceElement)
{
	const size_t	page = size_t(sysconf(_SC_PAGESIZE));
	// Two pages are mapped and the second is then closed to all access, so a read that crosses the
	// boundary faults at once instead of returning stray bytes.
	u8				*map = static_cast<u8*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	ASSERT_NE(map, MAP_FAILED);
	ASSERT_EQ(0, mprotect(map + page, page, PROT_NONE));
	struct SCase { u32 m_Opcode; s32 m_SubOp; s32 m_Result; std::vector<s32> m_Sources; };
	// A sub-operation of -1 marks an opcode that has none. Bool sources stand for masks, both one
	// per element and one per component.
	const SCase	cases[] = {
		{ MetaOp_Add, -1, BaseType_Float3, { BaseType_Float3, BaseType_Float3 } },
		{ MetaOp_MulAdd, -1, BaseType_Int, { BaseType_Int, BaseType_Int, BaseType_Int } },
		{ MetaOp_MathOp, MathOp::Mod, BaseType_Float2, { BaseType_Float2, BaseType_Float2 } },
		{ MetaOp_MathOp, MathOp::Neg, BaseType_Float4, { BaseType_Float4 } },
		{ MetaOp_MathOp, MathOp::CmpLt, BaseType_Bool, { BaseType_Int, BaseType_Int } },
		{ MetaOp_AndNot, -1, BaseType_Int2, { BaseType_Int2, BaseType_Int2 } },
		{ MetaOp_Broadcast, -1, BaseType_Float3, { BaseType_Float } },
		{ MetaOp_Convert, -1, BaseType_Float, { BaseType_Bool } },
		{ MetaOp_Select, -1, BaseType_Float3, { BaseType_Float3, BaseType_Float3, BaseType_Bool } },
		{ MetaOp_Select, -1, BaseType_Float2, { BaseType_Float2, BaseType_Float2, BaseType_Bool2 } },
		{ MetaOp_Convert, -1, BaseType_Int3, { BaseType_Bool3 } },
	};
	for (const SCase &c : cases)
	{
		for (u32 count = 1; count <= 30; ++count)
		{
			// One source at a time sits at the page end; the others stay in the register file.
			for (u32 guarded = 0; guarded < c.m_Sources.size(); ++guarded)
			{
				CRegisterFile	regs(count);
				std::vector<u32>	words = { Reg(0, IR, c.m_Result) };
				for (u32 s = 0; s < c.m_Sources.size(); ++s)
				{
					words.push_back(Reg(s + 1, IR, c.m_Sources[s]));
					const u32	n = TypeRowComponents(u32(c.m_Sources[s] + 1));
					std::vector<u32>	lanes(count * n);
					for (u32 i = 0; i < lanes.size(); ++i)
					{
						// The offset by s gives each source its own values. The choice by type
						// relies on bools ordering before ints and ints before floats. Floats run
						// from -13.5 to 14.5 and never reach zero, so the modulo case has no zero
						// divisor.
						const u32	v = i * 7 + s * 3;
						lanes[i] = c.m_Sources[s] >= BaseType_Float ? Bits(float(v % 29) - 13.5f) : c.m_Sources[s] <= BaseType_Bool4 ? (v % 3 == 0 ? ~0u : 0u) : u32(s32(v % 41) - 20);
					}
					regs.Set(words.back(), lanes);
				}
				// Negation has one source, but the mop encoding still carries a second source
				// word. It is appended last, so the guarded source's index is unaffected.
				if (c.m_SubOp == MathOp::Neg)
					words.push_back(kNoRegister);
				// words[0] is the result, so source number guarded is one further on.
				const u32	g = words[guarded + 1];
				const u32	bytes = 4 * count * TypeRowComponents(CBVM::RegTypeRow(g));
				// The copy's last byte is the last readable one: five Float3 elements take 60
				// bytes and start at page - 60. The source is therefore often aligned to four
				// bytes only.
				u8			*guardedCopy = map + page - bytes;
				memcpy(guardedCopy, regs.Slot(g), bytes);

				u8			*table[kRegisters * 4];
				// The table has four entries per register number, one for each class, so entry i
				// stands for register i / 4 of class i % 4. Only the guarded entry is then
				// redirected.
				for (u32 i = 0; i < kRegisters * 4; ++i)
					table[i] = regs.Slot(i / 4 | ((i % 4) << 21));
				table[RegTableEntry(g)] = guardedCopy;
				CBVM::SEvaluationCache	cache;
				cache.m_Registers = table;
				cache.m_Count = count;
				// Program, bindings and options are null, so the case list can only hold opcodes
				// that work on registers alone.
				const CBytecodeExecContext	context{ nullptr, nullptr, &cache, nullptr };
				const std::vector<u8>	code = Code(c.m_Opcode, std::initializer_list<u32>(), c.m_SubOp);
				std::vector<u8>			full = code;
				// The number of register words is known only at run time, so they are appended by
				// hand after the opcode bytes, lowest byte first.
				for (u32 w : words)
					for (u32 b = 0; b < 4; ++b)
						full.push_back(u8(w >> (8 * b)));
				kExecTable_Generic[full[0] - kMetaOp_First](context, full.data());
				const std::vector<u8>	expected = SlotBytes(regs, words[0], count);
				// The slot is wiped between the two runs; otherwise the generic result left there
				// would hide lanes the wide handler failed to write.
				memset(regs.Slot(words[0]), 0xCD, expected.size());
				TableOf(GetParam())[full[0] - kMetaOp_First](context, full.data());
				ASSERT_EQ(expected, SlotBytes(regs, words[0], count)) << "opcode " << c.m_Opcode << " count " << count << " guarded source " << guarded;
			}
		}
	}
	munmap(map, 2 * page);
}

INSTANTIATE_TEST_SUITE_P(Tables, CBVMWideValues, ::testing::Values(Table_AVX, Table_AVX2),
						 &TableName);
