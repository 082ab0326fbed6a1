// The range analysis over hand-built IR functions.
#include "ir_ranges/ir_ranges_fixture.h"

#include "qw_failing_alloc.h"

using namespace QwIRRangesTest;

namespace
{
	class IRRanges : public CIRRangesFixture
	{
	protected:
		SIROptimizerOptions	m_Options;
	};

	::testing::AssertionResult	FloatLane(const SValueRange &r, u32 lane, float lo, float hi)
	{
		// The comparison is exact apart from the sign of zero, and both ends must be inclusive. A
		// NaN bound never matches.
		if (r.MinFloat(lane) == lo && r.MaxFloat(lane) == hi && r.MinInclusive[lane] == 1 && r.MaxInclusive[lane] == 1)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "lane " << lane << " is [" << r.MinFloat(lane) << ", " << r.MaxFloat(lane) << "], expected [" << lo << ", " << hi << "]";
	}

	// Adds 1/1024 of the magnitude: Widen(1) is 1.0009765625. For a lower bound write -Widen(1),
	// as Widen(-1) would move towards zero.
	float	Widen(float v) { return v + std::fabs(v) * 0.0009765625f; }
}

TEST_F(IRRanges, ArraysGrowByTheirRules)
{
	CCompilerIRRangesBuilder::SRangeArray	a;
	ASSERT_TRUE(a.Resize(5));
	// From empty, Resize allocates exactly what is asked for. Growing existing storage to n takes
	// n + n/2 + 8, so 6 gives 17.
	EXPECT_EQ(a.m_Capacity, 5u);
	ASSERT_TRUE(a.Resize(6));
	EXPECT_EQ(a.m_Capacity, 6u + 3u + 8u);
	// Elements added by Resize are value-initialised.
	EXPECT_EQ(a.m_Data[5], SValueRange{});
	a.Free();
	ASSERT_TRUE(a.Insert(0, kRange_FloatUnit));
	// Starting from empty, Insert reserves 8 elements, where Resize would reserve just the count.
	EXPECT_EQ(a.m_Capacity, 8u);
	// Seven more insertions at the front fill the capacity and push the unit range from index 0 to
	// index 7.
	for (u32 i = 1; i < 8; ++i)
		ASSERT_TRUE(a.Insert(0, kRange_IntFull));
	// The ninth element forces a growth to 21 in the middle of an insertion. Elements from index 3
	// on move up by one, so the unit range ends at index 8.
	ASSERT_TRUE(a.Insert(3, kRange_Zero));
	EXPECT_EQ(a.m_Capacity, 8u + 4u + 9u);
	EXPECT_EQ(a.m_Count, 9u);
	EXPECT_EQ(a.m_Data[3], kRange_Zero);
	EXPECT_EQ(a.m_Data[8], kRange_FloatUnit);
	// Index 11 lies past the count of 9, so nothing is inserted.
	EXPECT_FALSE(a.Insert(11, kRange_Zero));
	{
		// A failed growth keeps the old storage.
		CScopedFailingAlloc	fail(0);
		EXPECT_FALSE(a.Resize(100));
	}
	EXPECT_EQ(a.m_Count, 9u);
	EXPECT_EQ(a.m_Data[8], kRange_FloatUnit);
	a.Free();
}

TEST_F(IRRanges, ExternalsLoadDeclaredOrFullAndStoresReachLaterLoads)
{
	const u32	declared = External("declared", BaseType_Float, SValueRange::Floats(1, 2));
	const u32	open = AddExternal("open", BaseType_Int, MetaType_Stream);
	// The declared [5, 6] must not show up in the load after the store; that load has to see the
	// stored [1, 2].
	const u32	out = External("out", BaseType_Float, SValueRange::Floats(5, 6));
	Load(VR(0, BaseType_Float), declared);
	Load(VR(1, BaseType_Int), open);
	Store(out, VR(0, BaseType_Float));
	Load(VR(2, BaseType_Float), out);
	// As in the tests below, Begin comes after the last instruction is appended and before a
	// builder analyses the function.
	ASSERT_TRUE(Begin());
	CCompilerIRRangesBuilder	b(&m_Editor);
	ASSERT_TRUE(b.Analyze(m_Options));
	EXPECT_TRUE(FloatLane(RangeOf(b, VR(0, BaseType_Float)), 0, 1, 2));
	EXPECT_EQ(RangeOf(b, VR(1, BaseType_Int)), kRange_IntFull);
	EXPECT_TRUE(FloatLane(RangeOf(b, VR(2, BaseType_Float)), 0, 1, 2));

	// Ranges handed in must cover every external.
	CCompilerIRRangesBuilder	other(&m_Editor);
	const SValueRange	two[2] = { kRange_FloatAll, kRange_FloatAll };
	// The function has three externals, so two ranges are refused. The same builder still accepts
	// a complete set afterwards.
	EXPECT_FALSE(other.Prepare(TMemoryView<const SValueRange>(two, 2)));
	const SValueRange	three[3] = { SValueRange::Floats(7, 8), kRange_IntNonNegative, kRange_FloatAll };
	ASSERT_TRUE(other.Prepare(TMemoryView<const SValueRange>(three, 3)));
	ASSERT_TRUE(other.Analyze(m_Options));
	// The third entry, the full float range, is not what the last load sees: the store has carried
	// the first external's [7, 8] there.
	EXPECT_TRUE(FloatLane(RangeOf(other, VR(2, BaseType_Float)), 0, 7, 8));
	EXPECT_EQ(RangeOf(other, VR(1, BaseType_Int)), kRange_IntNonNegative);
}

TEST_F(IRRanges, ProductsOfARegisterWithItselfAndTheNormalisationPattern)
{
	const s32	f3 = BaseType_Float3;
	const u32	x = External("x", BaseType_Float, SValueRange::Floats(-3, 2));
	const u32	v = External("v", f3, SValueRange::Floats(-4, 9));
	Load(VR(0, BaseType_Float), x);
	// Treated as independent factors, [-3, 2] times [-3, 2] would give [-6, 9]. Knowing that both
	// are the same register raises the lower bound to 0.
	Op(VR(1, BaseType_Float), SOp_MathOp::Mul, VR(0, BaseType_Float), VR(0, BaseType_Float));
	Load(VR(2, f3), v);
	Func2(VR(3, BaseType_Float), SOp_MathFunc::Dot, VR(2, f3), VR(2, f3));
	Func1(VR(4, BaseType_Float), SOp_MathFunc::Rsqrt, VR(3, BaseType_Float));
	Swizzle(VR(5, f3), VR(4, BaseType_Float), { 1, 1, 1 });
	// v * rsqrt(dot(v, v)) is a unit vector, so each lane lies in [-1, 1] whatever the range of v.
	// The checks allow the small widening for rounding.
	Op(VR(6, f3), SOp_MathOp::Mul, VR(2, f3), VR(5, f3));
	// The factor reached through a copy.
	Op(VR(7, BaseType_Float), SOp_MathOp::Mul, ConstF(-2.0f), VR(4, BaseType_Float));
	Append(Opcode_VectorConstructor, VR(8, BaseType_Float), { VR(7, BaseType_Float) });
	Swizzle(VR(9, f3), VR(8, BaseType_Float), { 1, 1, 1 });
	Op(VR(10, f3), SOp_MathOp::Mul, VR(9, f3), VR(2, f3));
	// Not the pattern: a swizzle of another lane.
	Swizzle(VR(11, f3), VR(4, BaseType_Float), { 1, 1, 2 });
	Op(VR(12, f3), SOp_MathOp::Mul, VR(2, f3), VR(11, f3));
	ASSERT_TRUE(Begin());
	CCompilerIRRangesBuilder	b(&m_Editor);
	ASSERT_TRUE(b.Analyze(m_Options));
	EXPECT_TRUE(FloatLane(RangeOf(b, VR(1, BaseType_Float)), 0, 0, 9));
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_TRUE(FloatLane(RangeOf(b, VR(6, f3)), i, -Widen(1), Widen(1)));
		EXPECT_TRUE(FloatLane(RangeOf(b, VR(10, f3)), i, -Widen(2), Widen(2)));
	}
	// Without the pattern, the plain interval product applies. The dot product can be 0, so its
	// reciprocal root has no useful upper bound.
	EXPECT_GT(RangeOf(b, VR(12, f3)).MaxFloat(0), 100.0f);
}

TEST_F(IRRanges, FunctionsFixedFullAndFiniteTests)
{
	const u32	x = External("x", BaseType_Float, SValueRange::Floats(0, 5));
	const u32	y = External("y", BaseType_Float, SValueRange::Floats(3, 3));
	Load(VR(0, BaseType_Float), x);
	Func1(VR(1, BaseType_Float), SOp_MathFunc::Sin, VR(0, BaseType_Float));
	Func1(VR(2, BaseType_Float), SOp_MathFunc::Tan, VR(0, BaseType_Float));
	Func1(VR(3, BaseType_Bool), SOp_MathFunc::IsFinite, VR(0, BaseType_Float));
	Func1(VR(4, BaseType_Bool), SOp_MathFunc::IsInf, VR(0, BaseType_Float));
	Func2(VR(5, BaseType_Float), SOp_MathFunc::Discretize, VR(0, BaseType_Float), ConstF(0.0f));
	Load(VR(6, BaseType_Float), y);
	Func2(VR(7, BaseType_Float), SOp_MathFunc::Discretize, VR(0, BaseType_Float), VR(6, BaseType_Float));
	// The reciprocal of -0 is an infinity. Only the validity of the range is checked here, not its
	// bounds.
	Func1(VR(8, BaseType_Float), SOp_MathFunc::Rcp, ConstF(-0.0f));
	ASSERT_TRUE(Begin());
	CCompilerIRRangesBuilder	b(&m_Editor);
	ASSERT_TRUE(b.Analyze(m_Options));
	// Sine gets its fixed range with a margin for rounding, while tangent has no bounds and stays
	// full.
	EXPECT_TRUE(FloatLane(RangeOf(b, VR(1, BaseType_Float)), 0, -Widen(1), Widen(1)));
	EXPECT_EQ(RangeOf(b, VR(2, BaseType_Float)), kRange_FloatAll);
	// [0, 5] holds only finite values, so the test is known to be true: even the minimum has all
	// bits set. IsInf below is known to be false, with a maximum of 0.
	EXPECT_EQ(RangeOf(b, VR(3, BaseType_Bool)).Min[0], 0xFFFFFFFFu);
	EXPECT_EQ(RangeOf(b, VR(4, BaseType_Bool)).Max[0], 0u);
	// With a step of 0 the value passes through, so its range is kept.
	EXPECT_TRUE(FloatLane(RangeOf(b, VR(5, BaseType_Float)), 0, 0, 5));
	// floor(x / 3 + 0.5) * 3 over [0, 5]: 0, 3 or 6.
	EXPECT_TRUE(FloatLane(RangeOf(b, VR(7, BaseType_Float)), 0, 0, 6));
	EXPECT_TRUE(SValueRange::IsValid(RangeOf(b, VR(8, BaseType_Float)), BaseType_Float));
}

TEST_F(IRRanges, MalformedFloatRangesReadAsFull)
{
	// The bounds are reversed here, and the next range has a NaN bound; both make a float range
	// invalid.
	SValueRange	bad = SValueRange::Floats(4, 1);
	const u32	x = External("x", BaseType_Float, bad);
	SValueRange	nan = SValueRange::Floats(NAN, 1);
	const u32	y = External("y", BaseType_Float, nan);
	const u32	i = External("i", BaseType_Int, SValueRange::Ints(9, 2));
	Load(VR(0, BaseType_Float), x);
	Load(VR(1, BaseType_Float), y);
	Load(VR(2, BaseType_Int), i);
	ASSERT_TRUE(Begin());
	CCompilerIRRangesBuilder	b(&m_Editor);
	ASSERT_TRUE(b.Analyze(m_Options));
	EXPECT_EQ(RangeOf(b, VR(0, BaseType_Float)), kRange_FloatAll);
	EXPECT_EQ(RangeOf(b, VR(1, BaseType_Float)), kRange_FloatAll);
	// Only float ranges are replaced.
	EXPECT_EQ(RangeOf(b, VR(2, BaseType_Int)).MinInt(0), 9);
}

TEST_F(IRRanges, OpcodesWithoutARangeReadAsFull)
{
	const u32	x = External("x", BaseType_Float, SValueRange::Floats(2, 3));
	Load(VR(0, BaseType_Float), x);
	// The derivative has no range rule, so nothing is known about it even though its input lies in
	// [2, 3].
	Append(Opcode_PartialDerivative, VR(1, BaseType_Float), { VR(0, BaseType_Float) });
	Func2(VR(2, BaseType_Float), SOp_MathFunc::Min, VR(0, BaseType_Float), VR(1, BaseType_Float));
	ASSERT_TRUE(Begin());
	CCompilerIRRangesBuilder	b(&m_Editor);
	ASSERT_TRUE(b.Analyze(m_Options));
	EXPECT_EQ(RangeOf(b, VR(1, BaseType_Float)), kRange_FloatAll);
	// The minimum of [2, 3] and an unknown value can be arbitrarily low but not above 3, so one
	// full operand does not lose the other's upper bound.
	EXPECT_EQ(RangeOf(b, VR(2, BaseType_Float)).MinFloat(0), -INFINITY);
	EXPECT_EQ(RangeOf(b, VR(2, BaseType_Float)).MaxFloat(0), 3.0f);
	EXPECT_STREQ(RegisterName(CRegID()).Str(), "_T_ERROR_2097151");
}

TEST_F(IRRanges, RangeCallbacksAndFixedRangesOfCalls)
{
	// The function's slot holds a bare pointer to this range, so it must outlive the analysis;
	// static storage ensures that.
	static const SValueRange	kFixed = SValueRange::Floats(-7, 7);
	const u32	withCallback = AddFunction("cb", BaseType_Float, 0);
	const u32	withFixed = AddFunction("fixed", BaseType_Float, 0);
	const u32	bare = AddFunction("bare", BaseType_Int, 0);
	// Without captures the lambda converts to a plain function pointer, which the slot needs. It
	// writes the range to out and returns true to say that it did.
	const FCompilerIRRangeCallback	cb = [](const CCompilerIR *, CCompilerIRRangesBuilder *, const SIROptimizerOptions *, const SOp_Generic *, SValueRange *out)
	{
		*out = SValueRange::Floats(1, 2);
		return true;
	};
	// The slots are untyped pointers, so the compiler cannot check these casts: one slot must hold
	// a function of the callback type, the other a SValueRange.
	m_IR->ExternalFunctionsArray()[withCallback].m_Callbacks[CCompilerIRRangesBuilder::kRangeCallbackSlot] = reinterpret_cast<void*>(cb);
	m_IR->ExternalFunctionsArray()[withFixed].m_Callbacks[CCompilerIRRangesBuilder::kFixedRangeSlot] = const_cast<SValueRange*>(&kFixed);
	Append(Opcode_FunctionCall, VR(0, BaseType_Float), {}, withCallback);
	Append(Opcode_FunctionCall, VR(1, BaseType_Float), {}, withFixed);
	// With neither slot set, the call gets the full range of its result type.
	Append(Opcode_FunctionCall, VR(2, BaseType_Int), {}, bare);
	ASSERT_TRUE(Begin());
	CCompilerIRRangesBuilder	b(&m_Editor);
	ASSERT_TRUE(b.Analyze(m_Options));
	EXPECT_TRUE(FloatLane(RangeOf(b, VR(0, BaseType_Float)), 0, 1, 2));
	EXPECT_TRUE(FloatLane(RangeOf(b, VR(1, BaseType_Float)), 0, -7, 7));
	EXPECT_EQ(RangeOf(b, VR(2, BaseType_Int)), kRange_IntFull);
}

TEST_F(IRRanges, AnalyzeFailsCleanlyWithoutMemory)
{
	const u32	x = External("x", BaseType_Float, SValueRange::Floats(0, 1));
	for (u32 i = 0; i < 4; ++i)
		Load(VR(i, BaseType_Float), x);
	ASSERT_TRUE(Begin());
	CCompilerIRRangesBuilder	b(&m_Editor);
	{
		CScopedFailingAlloc	fail(0);
		// The failing allocator lives only in this scope. The call after it uses the same builder,
		// which shows that a failed analysis can be repeated.
		EXPECT_FALSE(b.Analyze(m_Options));
	}
	EXPECT_TRUE(b.Analyze(m_Options));
	EXPECT_TRUE(FloatLane(RangeOf(b, VR(3, BaseType_Float)), 0, 0, 1));
}
