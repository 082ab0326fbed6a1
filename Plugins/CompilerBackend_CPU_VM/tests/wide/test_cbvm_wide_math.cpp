// The wide math-function handlers (mfn1, mfn2, mfn3 of the AVX and AVX2
// tables) against the generic ones over every id, type, class mix and batch,
// then the functions' edge values and the kernel tiers through every table.
#include "cbvm_wide_fixture.h"

#include "cbvm_log.h"
#include "cp_value_types.h"
#include "kr_log.h"
#include "qw_test_env.h"

using namespace QwCBVMWide;
using Flarewisp::Compiler::IR::SOp_MathFunc;
using Flarewisp::Compiler::IR::SOp_MathFunc3;

namespace
{
	// Pi and half pi as float bits. Results are compared as bits, so a wrong sign or a one-step
	// rounding difference fails.
	constexpr u32	kPi = 0x40490FDBu;
	constexpr u32	kHalfPi = 0x3FC90FDBu;

	// GoogleTest builds a new fixture object for each test, so the scoped floating-point mode is
	// in force before the body starts and ends with it. The ceil case on the smallest denormal
	// needs that mode.
	class CBVMWideMath : public ::testing::Test
	{
	protected:
		QwCBVMMath::CScopedFtzDaz	m_FtzDaz;
	};

	// Relies on the 1 to 4 component types of a family having consecutive values: base Bool with n
	// = 3 gives Bool + 2, which is Bool3.
	s32		Dimensioned(s32 base, u32 n) { return base + s32(n) - 1; }
	bool	IsFloatType(s32 type) { return type >= BaseType_Float && type <= BaseType_Float4; }

	// The result type the compiler gives an mfn1 of `func` on `type`.
	s32		Function1Result(u32 func, s32 type)
	{
		const u32	n = CBVM::TypeRowComponents(u32(type + 1));
		// Anything that is not float, bool and uint included, reduces to a single int: any() of a
		// Bool3 gives Int, length of a Float3 gives Float.
		const s32	base = IsFloatType(type) ? BaseType_Float : BaseType_Int;
		switch (func)
		{
		case SOp_MathFunc::Length: case SOp_MathFunc::FastLength:
		case SOp_MathFunc::HAdd: case SOp_MathFunc::HMul: case SOp_MathFunc::HMin: case SOp_MathFunc::HMax:
		case SOp_MathFunc::All: case SOp_MathFunc::Any:
			return base;
		case SOp_MathFunc::SinCos: case SOp_MathFunc::FastSinCos:
			return BaseType_Float2;
		case SOp_MathFunc::IsFinite: case SOp_MathFunc::IsInf:
			return Dimensioned(BaseType_Bool, n);
		// Ids with no case above, two-argument ones and unknown ones among them, keep the source
		// type, so the sweep can still build a valid destination operand for them.
		default:
			return type;
		}
	}

	// Results that rest on the processor's estimates: the lp functions and the
	// cube roots.
	float	Function1Tolerance(u32 func) { return (func >= SOp_MathFunc::FastSqrt && func <= SOp_MathFunc::FastRcp) || func == SOp_MathFunc::Cbrt ? kEstimateTolerance : 0.0f; }

	const s32	kFunction1Types[] = { BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4, BaseType_Int, BaseType_Int2, BaseType_Int3,
									  BaseType_Int4, BaseType_Bool, BaseType_Bool2, BaseType_Bool3, BaseType_Bool4, BaseType_UInt };
}

// Sweeps batch, type, function id and operand classes, with the generic handler as the reference.
// No expected values are stored here, so an error shared by both sides passes; the edge value
// tests further down pin actual numbers.
TEST_F(CBVMWideMath, Function1EveryIdTypeAndLayoutMatchesGeneric)
{
	if (NoWideTable())
		GTEST_SKIP() << "no AVX";
	for (u32 count : kBatches)
	{
		CWideEquality	eq(count);
		for (s32 type : kFunction1Types)
		{
			// The range deliberately runs over ids mfn1 does not compute, up to 59. For those the
			// comparison shows that the wide handler leaves the destination as the generic one
			// does.
			for (u32 func = 0; func <= 59; ++func)
			{
				// One bit per operand, destination first; a set bit makes that operand varying and
				// a clear one uniform. Mix 2 (binary 10) is a varying source into a uniform
				// destination.
				ForEachClassMix(2, [&](u32 mix)
				{
					const u32	dst = Operand(0, (mix & 1) != 0, Function1Result(func, type));
					const u32	src = Operand(1, (mix & 2) != 0, type);
					const std::vector<u8>	code = Code(CBVM::MetaOp_Function1, { dst, src }, s32(func));
					// The number made from count, type, func and mix depends on nothing else, so a
					// failing combination repeats exactly on the next run. ASSERT_TRUE returns
					// from the lambda alone: a failure ends this mix, and the loops around it go
					// on.
					ASSERT_TRUE(eq.Check(code, dst, { src }, count * 7919 + u32(type) * 131 + func * 17 + mix, Function1Tolerance(func)))
						<< "func " << func << " type " << type << " mix " << mix << " count " << count;
				});
			}
		}
	}
}

TEST_F(CBVMWideMath, Function2EveryFunctionTypeAndLayoutMatchesGeneric)
{
	if (NoWideTable())
		GTEST_SKIP() << "no AVX";
	// Sqrt takes one argument and 59 is an id that mfn1 writes nothing for. They are listed to
	// compare how the two handlers treat an id outside the two-argument functions.
	const u32	funcs[] = { SOp_MathFunc::Atan2, SOp_MathFunc::Step, SOp_MathFunc::Discretize, SOp_MathFunc::Min, SOp_MathFunc::Max,
							SOp_MathFunc::Dot, SOp_MathFunc::Cross, SOp_MathFunc::FastAtan2, SOp_MathFunc::Sqrt, 59 };
	const s32	types[] = { BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4, BaseType_Int, BaseType_Int2, BaseType_Int3,
							BaseType_Int4, BaseType_Bool, BaseType_UInt };
	for (u32 count : kBatches)
	{
		CWideEquality	eq(count);
		for (s32 type : types)
		{
			for (u32 func : funcs)
			{
				// Dot folds the components into one scalar, so Float3 gives Float, while Int3,
				// Bool and UInt give Int. The other ids keep the operand type.
				const s32	resultType = func == SOp_MathFunc::Dot ? (IsFloatType(type) ? BaseType_Float : BaseType_Int) : type;
				ForEachClassMix(3, [&](u32 mix)
				{
					// Bit 0 is the destination, bit 1 is a and bit 2 is b: mix 5 (binary 101) has
					// a varying destination and b with a uniform a.
					const u32	dst = Operand(0, (mix & 1) != 0, resultType);
					const u32	a = Operand(1, (mix & 2) != 0, type);
					const u32	b = Operand(2, (mix & 4) != 0, type);
					const std::vector<u8>	code = Code(CBVM::MetaOp_Function2, { dst, a, b }, s32(func));
					// Only the fast atan2 may differ from the generic result; the other ids get a
					// tolerance of 0.
					const float	tolerance = func == SOp_MathFunc::FastAtan2 ? kEstimateTolerance : 0.0f;
					ASSERT_TRUE(eq.Check(code, dst, { a, b }, count * 31 + u32(type) * 7 + func * 3 + mix, tolerance))
						<< "func " << func << " type " << type << " mix " << mix << " count " << count;
				});
			}
		}
	}
}

TEST_F(CBVMWideMath, Function3EveryFunctionTypeAndLayoutMatchesGeneric)
{
	if (NoWideTable())
		GTEST_SKIP() << "no AVX";
	const s32	types[] = { BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4, BaseType_Int, BaseType_Int2, BaseType_Int3,
							BaseType_Int4, BaseType_UInt };
	for (u32 count : kBatches)
	{
		CWideEquality	eq(count);
		for (s32 type : types)
		{
			for (u32 func = 0; func <= 3; ++func)
			{
				// Four operands take four mask bits, so c is bit 3 and mix 8 has c as the one
				// varying operand.
				ForEachClassMix(4, [&](u32 mix)
				{
					const u32	dst = Operand(0, (mix & 1) != 0, type);
					const u32	a = Operand(1, (mix & 2) != 0, type);
					const u32	b = Operand(2, (mix & 4) != 0, type);
					const u32	c = Operand(3, (mix & 8) != 0, type);
					const std::vector<u8>	code = Code(CBVM::MetaOp_Function3, { dst, a, b, c }, s32(func));
					ASSERT_TRUE(eq.Check(code, dst, { a, b, c }, count * 13 + u32(type) * 5 + func * 3 + mix))
						<< "func " << func << " type " << type << " mix " << mix << " count " << count;
				});
			}
		}
	}
}

namespace
{
	// Runs `code` through every table this machine can run and checks each
	// result lane against `expected` (bits; 0xFFFFFFFF in `anyNaN` lanes: any NaN).
	struct SEdge
	{
		CRegisterFile	m_File;
		explicit SEdge(u32 count) : m_File(count) {}

		// Runs the code on each table this machine supports and calls check after each run with
		// the number of slow paths that run added. The operands must be set in m_File beforehand;
		// check reads the result lanes from there itself.
		template<typename _Check>
		void	Each(const std::vector<u8> &code, u32 result, const _Check &check)
		{
			for (u32 t = 0; t < kTableCount; ++t)
			{
				if (!CanRun(t))
					continue;
				SCOPED_TRACE(NameOf(t));
				// Without the refill, a table that wrote nothing would pass on the lanes left by
				// the table before it. The 64 bytes cover the first 16 lanes, so a check that
				// relies on the fill must stay within them.
				memset(m_File.Slot(result), 0xCD, 64);
				// The counter keeps running across tables, so only the difference belongs to this
				// run.
				const u32	before = SlowPaths();
				m_File.Run(TableOf(t), code);
				check(SlowPaths() - before);
			}
		}
	};

	// These builders put the destination first, then the sources in argument order, with the
	// function id as the sub-operator.
	std::vector<u8>	Mfn1(u32 func, u32 dst, u32 src) { return Code(CBVM::MetaOp_Function1, { dst, src }, s32(func)); }
	std::vector<u8>	Mfn2(u32 func, u32 dst, u32 a, u32 b) { return Code(CBVM::MetaOp_Function2, { dst, a, b }, s32(func)); }
	std::vector<u8>	Mfn3(u32 func, u32 dst, u32 a, u32 b, u32 c) { return Code(CBVM::MetaOp_Function3, { dst, a, b, c }, s32(func)); }

	// One float function of one value, the value in lane `at` of `count`
	// varying floats (the others 0.25): the result lane.
	u32		One1(u32 table, u32 func, float x, u32 count = 1, u32 at = 0)
	{
		// A new register file for each call, so no result carries over between functions or
		// tables. The position at must be below count; together they decide whether the value
		// lands in a vector block or in the leftover lanes.
		CRegisterFile	file(count);
		const u32		src = Reg(1, IR, BaseType_Float), dst = Reg(0, IR, BaseType_Float);
		// 0.25 lies inside the domain of the functions tested here, asin, acos and the logarithms
		// included.
		std::vector<u32>	lanes(count, Bits(0.25f));
		lanes[at] = Bits(x);
		file.Set(src, lanes);
		file.Run(TableOf(table), Mfn1(func, dst, src));
		return file.Lane(dst, at);
	}
}

TEST_F(CBVMWideMath, EdgeValuesOfOneArgumentFunctions)
{
	struct SCase { u32 m_Func; float m_X; float m_Expected; };
	// These are the kernels' own approximations, not the nearest floats: log2(3) is about
	// 1.5849625, yet 1.5849323 is expected. Signed zeros count, since sin keeps -0 and the fast
	// sin returns +0. Halves round away from zero. Float(1) is the smallest denormal, which is
	// read as zero, so its ceil is 0 and not 1.
	const SCase	cases[] = {
		{ SOp_MathFunc::Sin, 1.0f, 0.84147102f }, { SOp_MathFunc::FastTan, 1.0f, 1.5568922f }, { SOp_MathFunc::Sin, -0.0f, -0.0f },
		{ SOp_MathFunc::FastSin, -0.0f, 0.0f }, { SOp_MathFunc::Log2, 3.0f, 1.5849323f }, { SOp_MathFunc::FastLog2, 3.0f, 1.5866388f },
		{ SOp_MathFunc::Log, 10.0f, 2.3026471f }, { SOp_MathFunc::Ceil, Float(1), 0.0f }, { SOp_MathFunc::Round, -2.5f, -3.0f },
		{ SOp_MathFunc::Round, 2.5f, 3.0f }, { SOp_MathFunc::Floor, -0.0f, -0.0f }, { SOp_MathFunc::FracSign, -1.25f, -0.25f },
	};
	for (u32 t = 0; t < kTableCount; ++t)
	{
		if (!CanRun(t))
			continue;
		for (const SCase &c : cases)
		{
			// Alone, and in the first block of 16 lanes.
			EXPECT_EQ(One1(t, c.m_Func, c.m_X), Bits(c.m_Expected)) << NameOf(t) << " func " << c.m_Func << " x " << c.m_X;
			EXPECT_EQ(One1(t, c.m_Func, c.m_X, 16, 5), Bits(c.m_Expected)) << NameOf(t) << " func " << c.m_Func << " x " << c.m_X;
		}
		// The vector form of asin and acos lp (four-lane groups).
		EXPECT_EQ(One1(t, SOp_MathFunc::FastAsin, 0.5f, 8, 1), Bits(0.52366316f)) << NameOf(t);
		// The two expected values add up to half pi, 0.52366316 + 1.0471332 = 1.5707964, so a
		// change to the fast asin should be expected to move acos too.
		EXPECT_EQ(One1(t, SOp_MathFunc::FastAcos, 0.5f, 8, 1), Bits(1.0471332f)) << NameOf(t);
		// A positive NaN: -pi/2 as a lone value (the tail of 5), pi/2 in a block.
		EXPECT_EQ(One1(t, SOp_MathFunc::Asin, Float(0x7FC00000u), 5, 4), kHalfPi | 0x80000000u) << NameOf(t);
		// Of 5 lanes, 0 to 3 form a block and lane 4 is left over, so the same NaN gives opposite
		// signs purely by its position.
		EXPECT_EQ(One1(t, SOp_MathFunc::Asin, Float(0x7FC00000u), 5, 1), kHalfPi) << NameOf(t);
	}
}

TEST_F(CBVMWideMath, EdgeValuesOfTwoAndThreeArgumentFunctions)
{
	SEdge	e(4);
	const u32	dst = Reg(0, IR, BaseType_Float), a = Reg(1, IR, BaseType_Float), b = Reg(2, IR, BaseType_Float), c = Reg(3, IR, BaseType_Float);
	// Each lane is a case of its own. Lanes 0 to 2 serve atan2: (0, -1) gives pi, (-0, 1) gives +0
	// with the sign dropped, and two infinities give a NaN. Lane 3 pairs a NaN with 2 for the min
	// checks.
	e.m_File.Set(a, { Bits(0.0f), Bits(-0.0f), 0x7F800000u, 0x7FC00000u });
	e.m_File.Set(b, { Bits(-1.0f), Bits(1.0f), 0x7F800000u, Bits(2.0f) });
	e.Each(Mfn2(SOp_MathFunc::Atan2, dst, a, b), dst, [&](u32)
	{
		EXPECT_EQ(e.m_File.Lane(dst, 0), kPi);
		EXPECT_EQ(e.m_File.Lane(dst, 1), 0u);
		EXPECT_TRUE(std::isnan(Float(e.m_File.Lane(dst, 2))));
	});
	// min(NaN, 2) = 2 and min(2, NaN) = NaN, paired.
	e.Each(Mfn2(SOp_MathFunc::Min, dst, a, b), dst, [&](u32) { EXPECT_EQ(e.m_File.Lane(dst, 3), Bits(2.0f)); });
	// Both orders return the second operand, as the x86 min instructions do when either input is a
	// NaN. The NaN comes through with its bits unchanged.
	e.Each(Mfn2(SOp_MathFunc::Min, dst, b, a), dst, [&](u32) { EXPECT_EQ(e.m_File.Lane(dst, 3), 0x7FC00000u); });

	// lerp(2, 4, 0.5) = 3; clamp(5, 1, 0) = 0; within at both bounds, and of a NaN.
	e.m_File.Set(a, { Bits(2.0f), Bits(5.0f), Bits(1.0f), 0x7FC00000u });
	// Lane 0 is the lerp case, 2 + (4 - 2) * 0.5 = 3, lane 1 the clamp, lanes 2 and 3 the within
	// cases.
	e.m_File.Set(b, { Bits(4.0f), Bits(1.0f), Bits(1.0f), Bits(0.0f) });
	e.m_File.Set(c, { Bits(0.5f), Bits(0.0f), Bits(1.0f), Bits(1.0f) });
	e.Each(Mfn3(SOp_MathFunc3::Lerp, dst, a, b, c), dst, [&](u32) { EXPECT_EQ(e.m_File.Lane(dst, 0), Bits(3.0f)); });
	// The bounds are reversed on purpose. The upper one is applied last, min(max(5, 1), 0) = 0;
	// the other order would give 1.
	e.Each(Mfn3(SOp_MathFunc3::Clamp, dst, a, b, c), dst, [&](u32) { EXPECT_EQ(e.m_File.Lane(dst, 1), Bits(0.0f)); });
	e.Each(Mfn3(SOp_MathFunc3::Within, dst, a, b, c), dst, [&](u32)
	{
		// Within writes a mask, all ones for true, even into a float register. Read as a float
		// that is a NaN, so it has to be compared as bits.
		EXPECT_EQ(e.m_File.Lane(dst, 2), 0xFFFFFFFFu);
		EXPECT_EQ(e.m_File.Lane(dst, 3), 0u);
	});
}

TEST_F(CBVMWideMath, WholeElementFunctions)
{
	// sincoslp(1) = (0.84228146, 0.54072279).
	{
		SEdge	e(8);
		const u32	src = Reg(1, IR, BaseType_Float), dst = Reg(0, IR, BaseType_Float2);
		e.m_File.Set(src, std::vector<u32>(8, Bits(1.0f)));
		e.Each(Mfn1(SOp_MathFunc::FastSinCos, dst, src), dst, [&](u32)
		{
			// Lanes 6 and 7 are element 3 of the float2 result, the sine first and then the
			// cosine.
			EXPECT_EQ(e.m_File.Lane(dst, 6), Bits(0.84228146f));
			EXPECT_EQ(e.m_File.Lane(dst, 7), Bits(0.54072279f));
		});
	}
	// normhp (3, 4) over 9 elements: (0.6, 0.8), no slow path.
	{
		// Nine elements leave one over after blocks of four or eight, so the leftover path is
		// checked too.
		SEdge	e(9);
		const u32	src = Reg(1, IR, BaseType_Float2), dst = Reg(0, IR, BaseType_Float2);
		std::vector<u32>	lanes;
		for (u32 i = 0; i < 9; ++i)
			lanes.insert(lanes.end(), { Bits(3.0f), Bits(4.0f) });
		e.m_File.Set(src, lanes);
		e.Each(Mfn1(SOp_MathFunc::Normalize, dst, src), dst, [&](u32 slow)
		{
			EXPECT_EQ(slow, 0u);
			for (u32 i = 0; i < 9; ++i)
			{
				EXPECT_EQ(e.m_File.Lane(dst, 2 * i), Bits(0.6f)) << i;
				EXPECT_EQ(e.m_File.Lane(dst, 2 * i + 1), Bits(0.8f)) << i;
			}
		});
	}
}

TEST_F(CBVMWideMath, KernelTiersAndUnsupportedInput)
{
	// float3 x 37 packed: 111 lanes, six blocks of 16 and three of 4 take the
	// exact root of sqrt lp, the last 3 lanes the estimate of lone values.
	{
		CRegisterFile	file(37);
		const u32		src = Reg(1, IR, BaseType_Float3), dst = Reg(0, IR, BaseType_Float3);
		file.Set(src, std::vector<u32>(111, Bits(2.0f)));
		for (u32 t = 0; t < kTableCount; ++t)
		{
			if (!CanRun(t))
				continue;
			// A handler returns the length of its instruction: two operand words of 4 bytes and 2
			// bytes before them make 10.
			EXPECT_EQ(file.Run(TableOf(t), Mfn1(SOp_MathFunc::FastSqrt, dst, src)), 10u);
			for (u32 i = 0; i < 108; ++i)
				ASSERT_EQ(file.Lane(dst, i), Bits(std::sqrt(2.0f))) << NameOf(t) << " lane " << i;
			const float	lone = Float(file.Lane(dst, 108));
			EXPECT_NEAR(lone, std::sqrt(2.0f), 2e-3f) << NameOf(t);
			// Equal inputs on the same lone-value path must give equal bits, even though the
			// estimate itself is only checked within a tolerance.
			EXPECT_EQ(file.Lane(dst, 109), file.Lane(dst, 108));
			// Lane 111 is the first one past the 37 * 3 result lanes and must keep its fill.
			EXPECT_EQ(file.Lane(dst, 111), kFill) << NameOf(t);
		}
	}
	// The strided walk of a transcendental kernel counts one slow path, also
	// over 0 elements; uint sources, two-argument ids and id 59 write nothing.
	{
		SEdge	e(0);
		// A uniform source into a varying destination is what forces the strided walk.
		const u32	dst = Reg(0, IR, BaseType_Float), src = Reg(1, VR, BaseType_Float);
		e.m_File.Set(src, { Bits(1.0f) });
		e.Each(Mfn1(SOp_MathFunc::Sin, dst, src), dst, [&](u32 slow)
		{
			EXPECT_EQ(slow, 1u);
			EXPECT_EQ(e.m_File.Lane(dst, 0), kFill);
		});
	}
	{
		SEdge	e(16);
		// src and usrc are the same register 1 under two types, so the single Set below serves
		// both.
		const u32	dst = Reg(0, IR, BaseType_Float4), src = Reg(1, IR, BaseType_Float4), usrc = Reg(1, IR, BaseType_UInt4);
		e.m_File.Set(src, std::vector<u32>(64, Bits(1.0f)));
		for (const std::vector<u8> &code : { Mfn1(SOp_MathFunc::Abs, dst, usrc), Mfn1(SOp_MathFunc::Min, dst, src), Mfn1(59, dst, src) })
		{
			for (u32 t = 0; t < kTableCount; ++t)
			{
				if (!CanRun(t))
					continue;
				// The full length comes back even when nothing is written, so execution can go on
				// to the next instruction.
				EXPECT_EQ(e.m_File.Run(TableOf(t), code), 10u);
				EXPECT_EQ(e.m_File.Lane(dst, 0), kFill) << NameOf(t);
			}
		}
	}
}

TEST_F(CBVMWideMath, CrossInBlocksAndAloneMatchesTheProducts)
{
	// 13 float3 elements: three blocks of four, then one alone; each operand
	// packed or uniform.
	const u32	count = 13;
	CRegisterFile	file(count);
	// Here bit 0 is a and bit 1 is b, unlike in the sweeps above, because the destination is
	// varying throughout.
	ForEachClassMix(2, [&](u32 mix)
	{
		const u32	dst = Reg(0, IR, BaseType_Float3);
		const u32	a = Operand(1, (mix & 1) != 0, BaseType_Float3), b = Operand(2, (mix & 2) != 0, BaseType_Float3);
		file.Set(a, RandomLanes((mix & 1) != 0 ? 3 * count : 3, 11 + mix, false));
		file.Set(b, RandomLanes((mix & 2) != 0 ? 3 * count : 3, 23 + mix, false));
		for (u32 t = 0; t < kTableCount; ++t)
		{
			if (!CanRun(t))
				continue;
			// The refill is 272 bytes while the result takes 13 * 12 = 156, so the guard lane
			// checked after the loop is reset for each table as well.
			memset(file.Slot(dst), 0xCD, 16 * count + 64);
			file.Run(TableOf(t), Mfn2(SOp_MathFunc::Cross, dst, a, b));
			for (u32 i = 0; i < count; ++i)
			{
				// A uniform operand has a single element, so its index stays at 0 while a varying
				// one advances by 3 lanes.
				const u32	ia = (mix & 1) != 0 ? 3 * i : 0, ib = (mix & 2) != 0 ? 3 * i : 0;
				const float	x[3] = { Float(file.Lane(a, ia)), Float(file.Lane(a, ia + 1)), Float(file.Lane(a, ia + 2)) };
				const float	y[3] = { Float(file.Lane(b, ib)), Float(file.Lane(b, ib + 1)), Float(file.Lane(b, ib + 2)) };
				// The comparison is by bits, so a kernel has to round both products before it
				// subtracts. A fused multiply-subtract could change the last bit.
				const float	r[3] = { x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0] };
				for (u32 c = 0; c < 3; ++c)
				{
					const u32	got = file.Lane(dst, 3 * i + c);
					ASSERT_TRUE(got == Bits(r[c]) || (std::isnan(r[c]) && std::isnan(Float(got))))
						<< NameOf(t) << " mix " << mix << " element " << i << " component " << c;
				}
			}
			EXPECT_EQ(file.Lane(dst, 3 * count), kFill) << NameOf(t);
		}
	});
}

TEST_F(CBVMWideMath, CrossOfFloat4LogsOncePerExecutionAndWritesNothing)
{
	// Registers the class only when none is set yet. The check on the class name below depends on
	// it.
	if (CBVM::LogClass() == CLog::kClassUnknown)
		CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
	CRegisterFile	file(16);
	const u32		dst = Reg(0, IR, BaseType_Float4), a = Reg(1, IR, BaseType_Float4), b = Reg(2, IR, BaseType_Float4);
	file.Set(a, RandomLanes(64, 1, false));
	file.Set(b, RandomLanes(64, 2, false));
	for (u32 t = 0; t < kTableCount; ++t)
	{
		if (!CanRun(t))
			continue;
		// A new capture for each table, so the message count starts from zero.
		QwTest::CScopedCapture	capture;
		memset(file.Slot(dst), 0xCD, 16 * 16);
		// Run twice over 16 elements: two messages in total show one for each execution, neither
		// one for each element nor one for the whole process. The length is still 2 + 3 * 4 = 14.
		EXPECT_EQ(file.Run(TableOf(t), Mfn2(SOp_MathFunc::Cross, dst, a, b)), 14u);
		EXPECT_EQ(file.Run(TableOf(t), Mfn2(SOp_MathFunc::Cross, dst, a, b)), 14u);
		for (u32 i = 0; i < 64; ++i)
			ASSERT_EQ(file.Lane(dst, i), kFill) << NameOf(t);
		const auto	messages = capture->Messages();
		ASSERT_EQ(messages.size(), 2u) << NameOf(t);
		EXPECT_EQ(messages[0].m_ClassName, "ExecBackend|CPU|VM");
		EXPECT_EQ(messages[1].m_Text, "Internal script compiler error: cross() only accepts 3D vectors as inputs.");
	}
}
