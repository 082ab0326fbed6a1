// Named cases of the value-range operations: exact bounds and flags.
#include "cp_ir_value_range.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace Flarewisp;

namespace
{
	constexpr float	kInf = INFINITY;
	// Written as a subtraction because 2147483648 does not fit in an int, so the negated literal
	// would have a wider type.
	constexpr s32	kIntMin = -2147483647 - 1;
	constexpr s32	kIntMax = 2147483647;

	::testing::AssertionResult	LaneIs(const SValueRange &r, u32 lane, float lo, float hi, int loIn = 1, int hiIn = 1)
	{
		// Float equality treats -0 and +0 as the same bound, so the sign of a zero needs a check
		// of its own. The flags must match exactly.
		const bool	ok = r.MinFloat(lane) == lo && r.MaxFloat(lane) == hi && r.MinInclusive[lane] == loIn && r.MaxInclusive[lane] == hiIn;
		if (ok)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "lane " << lane << ": " << (r.MinInclusive[lane] ? "[" : "(") << r.MinFloat(lane) << ", "
											 << r.MaxFloat(lane) << (r.MaxInclusive[lane] ? "]" : ")") << ", expected " << (loIn ? "[" : "(")
											 << lo << ", " << hi << (hiIn ? "]" : ")");
	}

	::testing::AssertionResult	LaneIsInt(const SValueRange &r, u32 lane, s32 lo, s32 hi, int loIn = 1, int hiIn = 1)
	{
		const bool	ok = r.MinInt(lane) == lo && r.MaxInt(lane) == hi && r.MinInclusive[lane] == loIn && r.MaxInclusive[lane] == hiIn;
		if (ok)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "lane " << lane << ": " << (r.MinInclusive[lane] ? "[" : "(") << r.MinInt(lane) << ", "
											 << r.MaxInt(lane) << (r.MaxInclusive[lane] ? "]" : ")") << ", expected [" << lo << ", " << hi << "]";
	}

	const s32	kF = BaseType_Float, kF3 = BaseType_Float3, kF4 = BaseType_Float4;
	const s32	kI = BaseType_Int, kI2 = BaseType_Int2, kI3 = BaseType_Int3, kI4 = BaseType_Int4;
	const s32	kB = BaseType_Bool, kB3 = BaseType_Bool3;

	SValueRange	Boolean(bool lo, bool hi) { return SValueRange::Bools(lo, hi); }

	// Equal in the type's lanes (bounds and flags).
	::testing::AssertionResult	SameLanes(const SValueRange &a, const SValueRange &b, s32 type)
	{
		// Compares raw bits, so unlike LaneIs it tells -0 from +0. Lanes beyond the type's
		// dimension are ignored.
		for (u32 i = 0; i < Compiler::DimensionOf(type); ++i)
		{
			if (a.Min[i] != b.Min[i] || a.Max[i] != b.Max[i] || a.MinInclusive[i] != b.MinInclusive[i] || a.MaxInclusive[i] != b.MaxInclusive[i])
				return ::testing::AssertionFailure() << "lane " << i << " differs";
		}
		return ::testing::AssertionSuccess();
	}
}

TEST(ValueRangeCore, ValidityAndClosing)
{
	// With equal ends, [5, 5) is rejected, while (5, 5) and (5, 5] are accepted.
	EXPECT_FALSE(SValueRange::IsValid(SValueRange::Floats(5, 5, true, false), kF));
	EXPECT_TRUE(SValueRange::IsValid(SValueRange::Floats(5, 5, false, false), kF));
	EXPECT_TRUE(SValueRange::IsValid(SValueRange::Floats(5, 5, false, true), kF));
	EXPECT_FALSE(SValueRange::IsValid(SValueRange::Floats(NAN, 1), kF));
	EXPECT_FALSE(SValueRange::IsValid(SValueRange::Floats(0, NAN), kF));
	EXPECT_TRUE(SValueRange::IsValid(kRange_FloatAll, kF4));
	EXPECT_FALSE(SValueRange::IsValid(Boolean(true, false), kB));
	// Validity depends on the type as well as the bounds: the zero range is refused for
	// BaseType_UInt, while BaseType_Class accepts even reversed bounds.
	EXPECT_FALSE(SValueRange::IsValid(kRange_Zero, BaseType_UInt));
	EXPECT_TRUE(SValueRange::IsValid(SValueRange::Floats(3, 1), BaseType_Class));
	// A closed range needs inclusive ends for integers only; a float range may keep an open end.
	EXPECT_FALSE(SValueRange::IsValidClosed(SValueRange::Ints(0, 5, true, false), kI));
	EXPECT_TRUE(SValueRange::IsValidClosed(SValueRange::Floats(0, 5, true, false), kF));

	// Open integer ends move inwards by one, so (2, 7) becomes [3, 6].
	SValueRange	r = SValueRange::Ints(2, 7, false, false);
	SValueRange::NormalizeClosed(r, kI);
	EXPECT_TRUE(LaneIsInt(r, 0, 3, 6));
	// The end cannot step past the largest int without wrapping to the smallest, so it stays where
	// it is and keeps its open flag.
	r = SValueRange::Ints(kIntMax, kIntMax, false, true);
	SValueRange::NormalizeClosed(r, kI);
	EXPECT_TRUE(LaneIsInt(r, 0, kIntMax, kIntMax, 0, 1));
	// Lanes 0 to 2 become [2, 9]. Lane 3 is outside the int3 and is set to zero.
	r = SValueRange::Ints(1, 9, false, true);
	SValueRange::NormalizeClosed(r, kI3);
	EXPECT_TRUE(LaneIsInt(r, 2, 2, 9));
	EXPECT_TRUE(LaneIsInt(r, 3, 0, 0));
	// Leaving out true from [false, true) leaves only false.
	r = SValueRange::Bools(false, true);
	r.MaxInclusive[0] = 0;
	SValueRange::NormalizeClosed(r, kB);
	EXPECT_TRUE(LaneIsInt(r, 0, 0, 0));

	SValueRange	f2 = SValueRange::Floats(0, 1);
	// A bound of -0 still counts as non-negative, and further down a range from -0 to +0 counts as
	// zero.
	f2.SetLaneFloat(1, -0.0f, 2.0f);
	EXPECT_TRUE(SValueRange::IsNonNegative(f2, BaseType_Float2));
	EXPECT_FALSE(SValueRange::IsNonNegative(kRange_QuaternionIdentity, BaseType_Quaternion));
	EXPECT_TRUE(SValueRange::IsZero(SValueRange::Floats(-0.0f, 0.0f), kF));

	SValueRange	full = {};
	SValueRange::SetFull(full, kI4);
	for (u32 i = 0; i < 4; ++i)
		EXPECT_TRUE(LaneIsInt(full, i, kIntMin, kIntMax));
}

TEST(ValueRangeCore, UnionClampAndBounds)
{
	SValueRange	out;
	// The last argument makes the union skip a NaN operand, whichever lanes it is in. Without it
	// the order matters: a NaN in the first operand gives way, but one in the second gets through.
	SValueRange::Union(out, SValueRange::Floats(NAN, 1), SValueRange::Floats(2, 3), kF, true);
	EXPECT_TRUE(LaneIs(out, 0, 2, 3));
	SValueRange::Union(out, SValueRange::Floats(NAN, 1), SValueRange::Floats(2, 3), kF, false);
	EXPECT_EQ(out.MinFloat(0), 2.0f);
	SValueRange::Union(out, SValueRange::Floats(2, 3), SValueRange::Floats(NAN, 1), kF, false);
	EXPECT_TRUE(std::isnan(out.MinFloat(0)));
	// Where the ends are equal, the inclusive flag wins, because the union holds 2 as soon as one
	// operand does.
	SValueRange::Union(out, SValueRange::Floats(1, 2, true, false), SValueRange::Floats(1, 2), kF, false);
	EXPECT_TRUE(LaneIs(out, 0, 1, 2));

	// [2, 3] lies wholly above [0, 1], so it collapses onto the nearest end, 1.
	SValueRange::Clamp(out, SValueRange::Floats(2, 3), kRange_FloatUnit, kF);
	EXPECT_TRUE(LaneIs(out, 0, 1, 1));
	SValueRange::Clamp(out, SValueRange::Floats(-3, 5), kRange_FloatNonNegative, kF);
	EXPECT_TRUE(LaneIs(out, 0, 0, 5));

	const SValueRange	lower = SValueRange::Ints(1, 1, false, true), upper = SValueRange::Ints(1, 1, true, true);
	// At equal values an exclusive bound sorts before an inclusive one, for lower and upper bounds
	// alike.
	EXPECT_TRUE(SValueRange::BoundLess(lower.Lower(), upper.Upper(), kI).All());
	EXPECT_FALSE(SValueRange::BoundLess(upper.Lower(), lower.Lower(), kI).Any());

	SValueRange	a = SValueRange::Floats(0, 1);
	a.SetLaneFloat(1, 5, 6);
	SValueBound	b;
	// The minimum is taken lane by lane and the flag travels with its value: lane 0 keeps the
	// inclusive 0, lane 1 takes the exclusive 3 over 5.
	SValueRange::BoundMin(b, a.Lower(), SValueRange::Floats(3, 3, false, false).Lower(), kF, false);
	EXPECT_EQ(std::bit_cast<float>(b.Value[1]), 3.0f);
	EXPECT_EQ(b.Inclusive[1], 0);
	EXPECT_EQ(std::bit_cast<float>(b.Value[0]), 0.0f);
	EXPECT_EQ(b.Inclusive[0], 1);
}

TEST(ValueRangeOperators, SumsProductsAndQuotients)
{
	SValueRange	out;
	// The sums are 2147483647 and, after wrapping, -2147483648. One end wraps and the other does
	// not, so only the full range covers the result.
	SValueRange::Add(out, SValueRange::Ints(2147483646, kIntMax), SValueRange::Ints(1, 1), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, kIntMin, kIntMax));
	// The lower ends add up to -inf + inf, which is NaN, so the result falls back to the full
	// float range.
	SValueRange::Add(out, SValueRange::Floats(-kInf, 0), SValueRange::Floats(kInf, kInf), kF);
	EXPECT_TRUE(LaneIs(out, 0, -kInf, kInf));

	// The VM wraps -(-2147483648) onto itself.
	SValueRange::Neg(out, SValueRange::Ints(kIntMin, 5), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, kIntMin, kIntMax));
	SValueRange::Neg(out, SValueRange::Ints(kIntMin, kIntMin), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, kIntMin, kIntMin));
	// Negation swaps the ends; without the smallest int in the range nothing wraps.
	SValueRange::Neg(out, SValueRange::Ints(3, kIntMax), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, -kIntMax, -3));
	// Subtraction overflows here and gives the full range, although both operands are single
	// values.
	SValueRange::Sub(out, SValueRange::Ints(0, 0), SValueRange::Ints(kIntMin, kIntMin), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, kIntMin, kIntMax));

	// The corner 0 * inf is NaN in IEEE arithmetic but must count as 0 here, or the lower bound
	// would be lost.
	SValueRange::Mul(out, SValueRange::Floats(0, 2), SValueRange::Floats(5, kInf), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0, kInf));
	// The left operand never reaches 0, so neither does the product: its upper end 0 stays open.
	SValueRange::Mul(out, SValueRange::Floats(0, 2, false, true), SValueRange::Floats(-kInf, -1), kF);
	EXPECT_TRUE(LaneIs(out, 0, -kInf, 0, 1, 0));
	// 65536 * 65536 is 2^32, which wraps to 0. Two single values allow this exact answer, but once
	// one operand is a real range, overflow gives the full range.
	SValueRange::Mul(out, SValueRange::Ints(65536, 65536), SValueRange::Ints(65536, 65536), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, 0, 0));
	SValueRange::Mul(out, SValueRange::Ints(65536, 65536), SValueRange::Ints(65536, 65537), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, kIntMin, kIntMax));

	// A range that crosses zero has 0 as its lowest magnitude, not the smaller of its two ends.
	SValueRange::Abs(out, SValueRange::Floats(-3, 2), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0, 3));
	SValueRange::Abs(out, SValueRange::Floats(-5, -1), kF);
	EXPECT_TRUE(LaneIs(out, 0, 1, 5));
	// The magnitude of the smallest int wraps back to itself, so the result is not bounded by 0
	// from below.
	SValueRange::Abs(out, SValueRange::Ints(kIntMin, 0), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, kIntMin, kIntMax));

	// The reciprocal is decreasing, so the ends swap: 1/4 and 1/2.
	SValueRange::Rcp(out, SValueRange::Floats(2, 4), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0.25f, 0.5f));
	// Around zero the reciprocal runs to both infinities, although its value at either end is just
	// -1 or 1.
	SValueRange::Rcp(out, SValueRange::Floats(-1, 1), kF);
	EXPECT_TRUE(LaneIs(out, 0, -kInf, kInf));
	// Integer division gives the full range even for small operands; only float quotients are
	// bounded.
	SValueRange::Div(out, SValueRange::Ints(1, 2), SValueRange::Ints(1, 2), kI);
	EXPECT_EQ(out, kRange_IntFull);
	// The extremes come from opposite ends: 1 / 4 and 3 / 2.
	SValueRange::Div(out, SValueRange::Floats(1, 3), SValueRange::Floats(2, 4), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0.25f, 1.5f));
}

TEST(ValueRangeOperators, Remainders)
{
	SValueRange	out;
	// Each dividend is below the smallest divisor, so the remainder is the dividend itself.
	SValueRange::Mod(out, SValueRange::Ints(7, 9), SValueRange::Ints(10, 12), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, 7, 9));
	SValueRange::Mod(out, SValueRange::Ints(0, 100), SValueRange::Ints(10, 10), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, 0, 9));
	// The remainder takes the dividend's sign and stays below 3 in magnitude, hence [-2, 2].
	SValueRange::Mod(out, SValueRange::Ints(-7, 7), SValueRange::Ints(3, 3), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, -2, 2));
	// x mod 0 is x.
	SValueRange::Mod(out, SValueRange::Ints(20, 30), SValueRange::Ints(0, 4), kI);
	// Divisors 1 to 4 leave 0 to 3, while divisor 0 leaves the dividend, up to 30. The result must
	// cover both.
	EXPECT_TRUE(LaneIsInt(out, 0, 0, 30));
	SValueRange::Mod(out, SValueRange::Ints(20, 30), SValueRange::Ints(0, 0), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, 20, 30));
	// 10 mod 5 is 0 although both ends of each operand leave 1.
	SValueRange::Mod(out, SValueRange::Ints(10, 11), SValueRange::Ints(3, 5), kI);
	// 11 mod 4 is 3, reached only with a divisor between the ends. The checks are inequalities, so
	// wider bounds are accepted too.
	EXPECT_LE(out.MinInt(0), 0);
	EXPECT_GE(out.MaxInt(0), 3);
	// An exact divisor keeps float bounds exact.
	SValueRange::Mod(out, SValueRange::Floats(2.25f, 2.75f), kRange_FloatOne, kF);
	EXPECT_TRUE(LaneIs(out, 0, 0.25f, 0.75f));
}

TEST(ValueRangeOperators, ShiftsBitsAndComparisons)
{
	SValueRange	out;
	SValueRange::ShiftLeft(out, SValueRange::Ints(1, 1), SValueRange::Ints(4, 4), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, 16, 16));
	// Only single values are shifted exactly. With a range on either side the result is full,
	// although these shifts would stay within 1 to 32.
	SValueRange::ShiftLeft(out, SValueRange::Ints(1, 2), SValueRange::Ints(0, 4), kI);
	EXPECT_EQ(out, kRange_IntFull);
	// A logical shift by 1 clears the sign bit, so negative inputs become large positive values:
	// -5 gives 2147483645.
	SValueRange::ShiftRightLogical(out, SValueRange::Ints(-5, 5), SValueRange::Ints(1, 1), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, 0, kIntMax));

	// For non-negative operands the result cannot exceed the smaller maximum, here 5. Two negative
	// operands give the full range below.
	SValueRange::And(out, SValueRange::Ints(0, 6), SValueRange::Ints(3, 5), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, 0, 5));
	SValueRange::And(out, SValueRange::Ints(-8, -1), SValueRange::Ints(-8, -1), kI);
	EXPECT_EQ(out, kRange_IntFull);
	SValueRange::Or(out, SValueRange::Ints(4, 4), SValueRange::Ints(1, 1), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, 5, 5));
	SValueRange::Or(out, Boolean(false, true), Boolean(true, true), kB);
	EXPECT_TRUE(SameLanes(out, kRange_BoolTrue, kB));
	// -8 | -1 is -1: the upper bound follows negative right operands too.
	SValueRange::Or(out, SValueRange::Ints(-8, -8), SValueRange::Ints(-1, 0), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, -8, -1));
	// The bit for 8 does not occur in 0 to 5, so the exclusive or acts like adding 8.
	SValueRange::Xor(out, SValueRange::Ints(0, 5), SValueRange::Ints(8, 8), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, 8, 13));

	// The open end keeps 1 out of the left range, so the comparison is always true. With 1
	// included, 1 < 1 is possible and the answer becomes unknown.
	SValueRange::CmpLt(out, SValueRange::Floats(0, 1, true, false), SValueRange::Floats(1, 2), kF);
	EXPECT_EQ(out, kRange_BoolTrue);
	SValueRange::CmpLt(out, SValueRange::Floats(0, 1), SValueRange::Floats(1, 2), kF);
	EXPECT_EQ(out, kRange_BoolAny);
	SValueRange::CmpGe(out, SValueRange::Floats(0, 1, true, false), SValueRange::Floats(1, 2), kF);
	EXPECT_EQ(out, kRange_Zero);
	SValueRange::CmpEq(out, SValueRange::Ints(3, 3), SValueRange::Ints(3, 3), kI2);
	EXPECT_EQ(out, kRange_BoolTrue);
	// The ranges share no value, so the operands differ in every case.
	SValueRange::CmpNe(out, SValueRange::Ints(0, 2), SValueRange::Ints(3, 4), kI);
	EXPECT_EQ(out, kRange_BoolTrue);
}

TEST(ValueRangeFunctions, RootsLogsAndRounding)
{
	SValueRange	out;
	// The negative part does not invalidate the result: the lower bound is 0 and the upper is the
	// root of 9.
	SValueRange::Sqrt(out, SValueRange::Floats(-4, 9), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0, 3));
	// The function is decreasing, so the upper bound comes from 4 and the lower from 16.
	SValueRange::Rsqrt(out, SValueRange::Floats(4, 16), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0.25f, 0.5f));
	SValueRange::Rsqrt(out, SValueRange::Floats(0, 4), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0.5f, kInf));
	// The logarithm works on the magnitude too, so [-8, -1] is read as [1, 8] and the ends swap.
	SValueRange::Log(out, SValueRange::Floats(-8, -1), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0, logf(8.0f)));

	// 1 itself is excluded, and everything just above it rounds up to 2. In the same way the open
	// end 3 below limits the floor to 2.
	SValueRange::Ceil(out, SValueRange::Floats(1.0f, 2.5f, false, true), kF);
	EXPECT_TRUE(LaneIs(out, 0, 2, 3));
	SValueRange::Floor(out, SValueRange::Floats(1.5f, 3.0f, true, false), kF);
	EXPECT_TRUE(LaneIs(out, 0, 1, 2));
	// Halves round away from zero; rounding to even would give -2 and 2.
	SValueRange::Round(out, SValueRange::Floats(-2.5f, 2.5f), kF);
	EXPECT_TRUE(LaneIs(out, 0, -3, 3));
	SValueRange::Trunc(out, SValueRange::Floats(-1.5f, 1.5f), kF);
	EXPECT_TRUE(LaneIs(out, 0, -1, 1));
	// Both ends have the integer part 2, so the fraction grows steadily between them. The next
	// range crosses 3, where the fraction restarts, so it gives [0, 1).
	SValueRange::Frac(out, SValueRange::Floats(2.25f, 2.75f), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0.25f, 0.75f));
	SValueRange::Frac(out, SValueRange::Floats(2.5f, 3.25f), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0, 1, 1, 0));
	// A tiny negative value's fraction rounds up to 1.
	SValueRange::Frac(out, SValueRange::Floats(-1.0f, 0.5f), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0, 1));
	// There is no sign of 0: +0 counts as positive and gives 1.
	SValueRange::Sign(out, SValueRange::Floats(0, 5), kF);
	EXPECT_TRUE(LaneIs(out, 0, 1, 1));
	// A bound held as -0.0: sign -1, reciprocals -inf.
	SValueRange::Sign(out, SValueRange::Floats(-0.0f, 5), kF);
	EXPECT_TRUE(LaneIs(out, 0, -1, 1));
	SValueRange::Rcp(out, SValueRange::Floats(-0.0f, 4), kF);
	EXPECT_TRUE(LaneIs(out, 0, -kInf, kInf));
	// The VM's roots take the magnitude: rsqrt(-0) is rsqrt(+0) = +inf.
	SValueRange::Rsqrt(out, SValueRange::Floats(-0.0f, 4), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0.5f, kInf));
}

TEST(ValueRangeFunctions, ReductionsAndThreeArguments)
{
	SValueRange	out;
	SValueRange	b3 = Boolean(true, true);
	// Lane 1 may now be false while the others are known to be true, so the reduction is
	// undecided.
	b3.Min[1] = 0;
	SValueRange::All(out, b3, kB3);
	EXPECT_EQ(out, kRange_BoolAny);
	// The result is 1 where the first argument is not below the second, so the order of the
	// arguments matters.
	SValueRange::Step(out, SValueRange::Floats(2, 3), SValueRange::Floats(0, 1), kF);
	EXPECT_TRUE(LaneIs(out, 0, 1, 1));
	SValueRange	i2 = SValueRange::Ints(1, 2);
	i2.SetLaneInt(1, 10, 20);
	// The lanes add up to 1 + 10 and 2 + 20. The reduction writes its result to all four lanes,
	// not just the first.
	SValueRange::HAdd(out, i2, kI2);
	for (u32 i = 0; i < 4; ++i)
		EXPECT_TRUE(LaneIsInt(out, i, 11, 22));
	SValueRange	v = SValueRange::Floats(-3, 3);
	v.SetLaneFloat(1, 0, 4);
	v.SetLaneFloat(2, 0, 0);
	// The largest magnitudes are 3, 4 and 0, so the length is at most 5. The bound is given as
	// [-5, 5] in each lane.
	SValueRange::SymmetricLengthBound(out, v, kF3);
	for (u32 i = 0; i < 4; ++i)
		EXPECT_TRUE(LaneIs(out, i, -5, 5));
	SValueRange	ones = SValueRange::Ints(1, 1);
	SValueRange::HMul(out, ones, kI2);
	EXPECT_TRUE(LaneIsInt(out, 0, 1, 1));
	SValueRange::Clamp3(out, SValueRange::Floats(-1, 20), SValueRange::Floats(0, 0), SValueRange::Floats(10, 10), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0, 10));
	SValueRange::Lerp(out, SValueRange::Floats(0, 0), SValueRange::Floats(10, 10), kRange_FloatUnit, kF);
	EXPECT_TRUE(LaneIs(out, 0, 0, 10));
	// The tested value may lie inside or outside, depending on where the limits fall within [0,
	// 1], so the answer stays open.
	SValueRange::Within(out, SValueRange::Floats(0, 1), kRange_FloatUnit, kRange_FloatUnit, kB);
	EXPECT_EQ(out, kRange_BoolAny);
}

TEST(ValueRangeSelection, SelectPermuteConvertReinterpret)
{
	SValueRange	out;
	const SValueRange	x = SValueRange::Floats(0, 1), y = SValueRange::Floats(5, 6);
	SValueRange	cond = kRange_BoolTrue;
	// Lane 0 is known to be true and takes the second operand. Lane 1 is undecided, so it gets the
	// union of [0, 1] and [5, 6].
	cond.Min[1] = 0;
	SValueRange::Select(out, x, y, cond, BaseType_Float2);
	EXPECT_TRUE(LaneIs(out, 0, 5, 6));
	EXPECT_TRUE(LaneIs(out, 1, 0, 6));
	SValueRange::Select(out, x, y, kRange_BoolTrue, BaseType_Float2);
	EXPECT_EQ(out, y);
	SValueRange::Select(out, x, y, kRange_Zero, BaseType_Float2);
	EXPECT_EQ(out, x);

	SValueRange	v4 = SValueRange::Floats(0, 1);
	v4.SetLaneFloat(1, 5, 6);
	v4.SetLaneFloat(2, 2, 3);
	v4.SetLaneFloat(3, 9, 9);
	// The index may be 1 or 2, so each result lane is the union of [5, 6] and [2, 3]. The gap
	// between them is lost.
	SValueRange::Permute(out, v4, SValueRange::Ints(1, 2), kF4);
	for (u32 i = 0; i < 4; ++i)
		EXPECT_TRUE(LaneIs(out, i, 2, 6));
	// Between the open ends 0 and 2 only index 1 remains, so the lane is exact.
	SValueRange::Permute(out, v4, SValueRange::Ints(0, 2, false, false), kF4);
	EXPECT_TRUE(LaneIs(out, 0, 5, 6));
	// Indices outside the vector are limited to its lanes. For a float3 these are 0 to 2, so the 9
	// in lane 3 stays out.
	SValueRange::Permute(out, v4, SValueRange::Ints(-3, 10), kF3);
	EXPECT_TRUE(LaneIs(out, 0, 0, 6));

	// The conversion cuts towards zero: 0.5 becomes 0 and 2.5 becomes 2.
	SValueRange::Convert(out, SValueRange::Floats(0.5f, 2.5f), kF, kI);
	EXPECT_TRUE(LaneIsInt(out, 0, 0, 2));
	// Values beyond the int range make the result full instead of saturating at the ends as
	// converted.
	SValueRange::Convert(out, SValueRange::Floats(-1e10f, 1e10f), kF, kI);
	EXPECT_TRUE(LaneIsInt(out, 0, kIntMin, kIntMax));
	// 3e9 converts to -2147483648.
	SValueRange::Convert(out, SValueRange::Floats(1.0f, 3e9f), kF, kI);
	EXPECT_TRUE(LaneIsInt(out, 0, kIntMin, kIntMax));
	SValueRange::Convert(out, SValueRange::Ints(0, 5), kI, kB);
	EXPECT_TRUE(SameLanes(out, kRange_BoolAny, kB));
	// Both ends are non-zero and convert to true, but the range contains 0, so false has to stay
	// possible. [2, 5] below does not contain 0 and is known to be true.
	SValueRange::Convert(out, SValueRange::Ints(-5, 5), kI, kB);
	EXPECT_TRUE(SameLanes(out, kRange_BoolAny, kB));
	SValueRange::Convert(out, SValueRange::Ints(2, 5), kI, kB);
	EXPECT_TRUE(SameLanes(out, kRange_BoolTrue, kB));
	// True converts to 1.0 by value; its bits are not reused as a float.
	SValueRange::Convert(out, Boolean(false, true), kB, kF);
	EXPECT_TRUE(LaneIs(out, 0, 0, 1));

	// 1065353216 is the bit pattern of 1.0f. Non-negative floats sort like their bit patterns, so
	// the ends can be carried over directly.
	SValueRange::Reinterpret(out, SValueRange::Ints(0, 1065353216), kF);
	EXPECT_TRUE(LaneIs(out, 0, 0, 1));
	// Negative integers have the sign bit set and sort the other way round as floats, so the lower
	// bound cannot come from the bits of -5.
	SValueRange::Reinterpret(out, SValueRange::Ints(-5, 10), kF);
	EXPECT_EQ(out.MinFloat(0), -kInf);
	// The same holds in the other direction: across a sign change the integer range is full.
	SValueRange::Reinterpret(out, SValueRange::Floats(-1.0f, 2.0f), kI);
	EXPECT_TRUE(LaneIsInt(out, 0, kIntMin, kIntMax));
}
