// VRP on hand-built IR: what it removes, what it keeps, its counters, and
// the interpreter's results before and after on inputs drawn from the
// external ranges.
#include "ir_ranges/ir_ranges_fixture.h"

#include "qw_failing_alloc.h"

#include <random>

using namespace QwIRRangesTest;

namespace
{
	// Remembers the range and type of the externals a test creates, so that RunAndCompare can draw
	// inputs, interpret the IR before and after VRP, and compare the stores. A test adds externals
	// with In and Out, appends instructions, calls Begin, and then runs VRP. A removed instruction
	// leaves an Opcode_NOP in its place, so positions given to At and Read hold unless VRP inserts
	// something.
	class IRVrp : public CIRRangesFixture
	{
	protected:
		SIROptimizerOptions	m_Options;
		// Parallel to m_Types, with one entry per In or Out call in creation order. RunAndCompare
		// lays out its inputs by this position, so an external created without these helpers has
		// no entry here.
		std::vector<SValueRange>	m_Declared;
		std::vector<s32>			m_Types;

		u32		In(const char *name, s32 type, const SValueRange &range)
		{
			m_Declared.push_back(range);
			m_Types.push_back(type);
			return External(name, type, range);
		}
		u32		Out(const char *name, s32 type)
		{
			// Outputs take a placeholder entry to keep later positions in step with the externals;
			// BaseType_Void makes the drawing loop skip them.
			m_Declared.push_back(kRange_Zero);
			m_Types.push_back(BaseType_Void);
			return AddExternal(name, type, MetaType_Stream);
		}

		// Runs VRP; the stores agree with the original on drawn inputs.
		void	RunAndCompare()
		{
			// The fixed seed repeats the same 64 input sets from run to run, so the input number
			// in a failure message can be reproduced.
			std::mt19937	rng(7);
			std::vector<std::vector<SLanes>>	inputs;
			for (u32 n = 0; n < 64; ++n)
			{
				std::vector<SLanes>	in(m_Declared.size());
				for (u32 e = 0; e < m_Declared.size(); ++e)
				{
					if (m_Types[e] == BaseType_Void)
						continue;
					const bool	isFloat = Compiler::IsFloatType(m_Types[e]);
					for (u32 i = 0; i < 4; ++i)
					{
						const SValueRange	&r = m_Declared[e];
						// 0 takes the low bound and 1 the high one, so both ends are tried often;
						// 2 and 3 take a value between them, and 3 may become a zero below.
						const u32	pick = rng() % 4;
						if (isFloat)
						{
							const float	lo = r.MinFloat(i), hi = r.MaxFloat(i);
							const float	t = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
							const float	v = pick == 0 ? lo : (pick == 1 ? hi : lo + (hi - lo) * t);
							// lo + (hi - lo) * t can round past a bound. A value outside the
							// declared range would void the comparison, since VRP relies on that
							// range.
							in[e].v[i] = std::bit_cast<u32>(v < lo ? lo : (v > hi ? hi : v));
							// A zero of either sign where the range holds it (a zero
							// bound's sign says which zeros it holds).
							const bool	negZero = (r.Min[i] & 0x80000000u) != 0 && hi >= 0.0f;
							const bool	posZero = (r.Max[i] & 0x80000000u) == 0 && lo <= 0.0f;
							// For Floats(-1, 0) both flags are true and a random bit picks the
							// sign. Floats(0, 4) has a +0 minimum, so it gets +0 only, while
							// Floats(-0.0f, 4) can get either.
							if (pick == 3 && (negZero || posZero))
								in[e].v[i] = negZero && (!posZero || (rng() & 1) != 0) ? 0x80000000u : 0u;
						}
						else
						{
							const s64	lo = r.MinInt(i), hi = r.MaxInt(i);
							// The arithmetic is 64-bit because hi - lo + 1 can exceed s32. For a
							// single value such as Ints(1, 1) the divisor is 1, the remainder 0,
							// and v is 1.
							const s64	v = pick == 0 ? lo : (pick == 1 ? hi : lo + s64(rng() % u64(hi - lo + 1)));
							in[e].v[i] = u32(s32(v));
						}
					}
				}
				inputs.push_back(in);
			}
			// Results must be collected before the VRP call, because VRP edits the same IR that
			// Interpret reads.
			std::vector<std::map<u32, SLanes>>	before;
			for (const auto &in : inputs)
				before.push_back(Interpret(in));
			m_Editor.VRP(m_Options);
			for (size_t n = 0; n < inputs.size(); ++n)
			{
				const std::map<u32, SLanes>	after = Interpret(inputs[n]);
				// Equal sizes together with at() below mean that a store lost or added by VRP is
				// caught, not just a changed value.
				ASSERT_EQ(after.size(), before[n].size());
				for (const auto &kv : before[n])
				{
					const SLanes	&b = kv.second, &a = after.at(kv.first);
					const s32		type = m_IR->Externals()[kv.first].m_Type;
					for (u32 i = 0; i < Compiler::DimensionOf(type); ++i)
					{
						// NaN lanes of the original may change; zeros keep their sign.
						const float	fb = std::bit_cast<float>(b.v[i]);
						// The skip looks at the earlier result only: a number that turns into NaN
						// after VRP still fails the bit comparison.
						if (Compiler::IsFloatType(type) && std::isnan(fb))
							continue;
						EXPECT_EQ(a.v[i], b.v[i]) << "store to external " << kv.first << " lane " << i << " input " << n;
					}
				}
			}
		}
	};

	const s32	kF = BaseType_Float, kI = BaseType_Int;
}

// The counter reaches 3 because both loads fold (to 2 and 3) and then the add folds to 5. Position
// 3 is the store, whose operand must now be the constant itself.
TEST_F(IRVrp, SingleValueExternalsFoldToAConstant)
{
	const u32	a = In("a", kF, SValueRange::Floats(2, 2)), b = In("b", kF, SValueRange::Floats(3, 3));
	const u32	out = Out("out", kF);
	Load(VR(0, kF), a);
	Load(VR(1, kF), b);
	Op(VR(2, kF), SOp_MathOp::Add, VR(0, kF), VR(1, kF));
	Store(out, VR(2, kF));
	ASSERT_TRUE(Begin());
	RunAndCompare();
	const CRegID	r = Read(3, 0);
	ASSERT_TRUE(r.IsConstant());
	EXPECT_EQ(ConstantFloat(r), 5.0f);
	EXPECT_EQ(Stat(SOptimizerStats::ConstantFoldValueRange), 3u);
}

TEST_F(IRVrp, CallsThatMustRunKeepTheirInstruction)
{
	// The callback slots hold the address of this range, not a copy, so it has to outlive the VRP
	// call.
	static const SValueRange	kOne = SValueRange::Floats(1, 1);
	const u32	keep = AddFunction("keep", kF, 0x40);
	const u32	fold = AddFunction("fold", kF, 0);
	m_IR->ExternalFunctionsArray()[keep].m_Callbacks[CCompilerIRRangesBuilder::kFixedRangeSlot] = const_cast<SValueRange*>(&kOne);
	m_IR->ExternalFunctionsArray()[fold].m_Callbacks[CCompilerIRRangesBuilder::kFixedRangeSlot] = const_cast<SValueRange*>(&kOne);
	// Both calls have the fixed range [1, 1] and differ in the last AddFunction argument. The call
	// to keep stays in place although its value is known; the call to fold becomes a NOP and gives
	// the single count.
	Append(Opcode_FunctionCall, VR(0, kF), {}, keep);
	Append(Opcode_FunctionCall, VR(1, kF), {}, fold);
	ASSERT_TRUE(Begin());
	m_Editor.VRP(m_Options);
	EXPECT_EQ(At(0).m_Opcode, u32(Opcode_FunctionCall));
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(Stat(SOptimizerStats::ConstantFoldValueRange), 1u);
}

// Saturate limits to [0, 1]. An input in [0.2, 0.7] passes unchanged, so the function goes; [0.5,
// 3] can only exceed 1, so min(x, 1) is enough; [-2, 0.5] can only fall below 0, so max(x, 0) is
// enough.
TEST_F(IRVrp, SaturateIsRemovedOrLosesTheSideThatCannotBite)
{
	const u32	inner = In("inner", kF, SValueRange::Floats(0.2f, 0.7f));
	const u32	high = In("high", kF, SValueRange::Floats(0.5f, 3.0f));
	const u32	low = In("low", kF, SValueRange::Floats(-2.0f, 0.5f));
	const u32	o0 = Out("o0", kF), o1 = Out("o1", kF), o2 = Out("o2", kF);
	Load(VR(0, kF), inner);
	Func1(VR(1, kF), SOp_MathFunc::Saturate, VR(0, kF));
	Load(VR(2, kF), high);
	Func1(VR(3, kF), SOp_MathFunc::Saturate, VR(2, kF));
	Load(VR(4, kF), low);
	Func1(VR(5, kF), SOp_MathFunc::Saturate, VR(4, kF));
	Store(o0, VR(1, kF));
	Store(o1, VR(3, kF));
	Store(o2, VR(5, kF));
	ASSERT_TRUE(Begin());
	RunAndCompare();
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_NOP));
	// Removing the function must also redirect its users: the first store now reads the loaded
	// register directly.
	EXPECT_EQ(Read(6, 0), VR(0, kF));
	EXPECT_EQ(At(3).m_Opcode, u32(Opcode_MathFunc2));
	EXPECT_EQ(At(3).m_SubOp, u32(SOp_MathFunc::Min));
	EXPECT_EQ(ConstantFloat(At(3).m_Operands[1]), 1.0f);
	EXPECT_EQ(At(5).m_SubOp, u32(SOp_MathFunc::Max));
	EXPECT_EQ(ConstantFloat(At(5).m_Operands[1]), 0.0f);
	EXPECT_EQ(Stat(SOptimizerStats::OtherValueRangeFold), 3u);
}

// Against the bounds 0 and 10, [2, 5] needs no clamp, [2, 50] needs just min(x, 10), and [-50, 5]
// needs just max(x, 0). The fourth clamp stays whole, so three rewrites are counted.
TEST_F(IRVrp, ClampKeepsOnlyTheBoundsThatCanBite)
{
	const u32	inside = In("inside", kF, SValueRange::Floats(2, 5));
	const u32	above = In("above", kF, SValueRange::Floats(2, 50));
	const u32	below = In("below", kF, SValueRange::Floats(-50, 5));
	const u32	lo = In("lo", kF, SValueRange::Floats(0, 20));
	const u32	o0 = Out("o0", kF), o1 = Out("o1", kF), o2 = Out("o2", kF), o3 = Out("o3", kF);
	const CRegID	c0 = ConstF(0.0f), c10 = ConstF(10.0f);
	Load(VR(0, kF), inside);
	Append(Opcode_MathFunc3, VR(1, kF), { VR(0, kF), c0, c10 }, SOp_MathFunc3::Clamp);
	Load(VR(2, kF), above);
	Append(Opcode_MathFunc3, VR(3, kF), { VR(2, kF), c0, c10 }, SOp_MathFunc3::Clamp);
	Load(VR(4, kF), below);
	Append(Opcode_MathFunc3, VR(5, kF), { VR(4, kF), c0, c10 }, SOp_MathFunc3::Clamp);
	// A low bound that may pass the high one: max(x, lo) would not do.
	Load(VR(6, kF), lo);
	Append(Opcode_MathFunc3, VR(7, kF), { VR(4, kF), VR(6, kF), c10 }, SOp_MathFunc3::Clamp);
	Store(o0, VR(1, kF));
	Store(o1, VR(3, kF));
	Store(o2, VR(5, kF));
	Store(o3, VR(7, kF));
	ASSERT_TRUE(Begin());
	RunAndCompare();
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(3).m_Opcode, u32(Opcode_MathFunc2));
	EXPECT_EQ(At(3).m_SubOp, u32(SOp_MathFunc::Min));
	EXPECT_EQ(Read(3, 1), c10);
	EXPECT_EQ(At(5).m_SubOp, u32(SOp_MathFunc::Max));
	EXPECT_EQ(Read(5, 1), c0);
	// With x = -50 and a low bound of 20, max(x, lo) gives 20, above the high bound of 10. That x
	// never exceeds 5 is therefore not enough to drop the high bound.
	EXPECT_EQ(At(7).m_Opcode, u32(Opcode_MathFunc3));
	EXPECT_EQ(Stat(SOptimizerStats::OtherValueRangeFold), 3u);
}

// The ranges [5, 9] and [0, 5] touch at 5, where both operands are equal and either answer is
// right. So min is b and max is a, whatever the operand order. The constant 7 lies inside [5, 9],
// so that min still has to choose.
TEST_F(IRVrp, MinAndMaxThatCannotChooseDisappear)
{
	const u32	a = In("a", kF, SValueRange::Floats(5, 9));
	const u32	b = In("b", kF, SValueRange::Floats(0, 5));
	const u32	o0 = Out("o0", kF), o1 = Out("o1", kF), o2 = Out("o2", kF);
	Load(VR(0, kF), a);
	Load(VR(1, kF), b);
	Func2(VR(2, kF), SOp_MathFunc::Min, VR(0, kF), VR(1, kF));
	Func2(VR(3, kF), SOp_MathFunc::Max, VR(1, kF), VR(0, kF));
	Func2(VR(4, kF), SOp_MathFunc::Min, VR(0, kF), ConstF(7.0f));
	Store(o0, VR(2, kF));
	Store(o1, VR(3, kF));
	Store(o2, VR(4, kF));
	ASSERT_TRUE(Begin());
	RunAndCompare();
	EXPECT_EQ(Read(5, 0), VR(1, kF));
	EXPECT_EQ(Read(6, 0), VR(0, kF));
	EXPECT_EQ(At(4).m_Opcode, u32(Opcode_MathFunc2));
	EXPECT_EQ(Stat(SOptimizerStats::OtherValueRangeFold), 2u);
}

TEST_F(IRVrp, DotAndHorizontalFunctionsDropLanesThatAddNothing)
{
	const s32	f4 = BaseType_Float4, i2 = BaseType_Int2;
	// Lanes y of v and x of w never hold -0: the sums of the kept lanes are
	// never -0, so dropping +0 terms keeps them (see the next test).
	SValueRange	v = SValueRange::Floats(-3, 3);
	// Lane y becomes [+0, 3] and lanes z and w exactly +0. Even if x is -0, x + y is then +0 or
	// more, so leaving out z and w cannot change the sign of a zero sum.
	v.SetLaneFloat(1, 0, 3);
	v.SetLaneFloat(2, 0, 0);
	v.SetLaneFloat(3, 0, 0);
	const u32	vx = In("v", f4, v);
	const u32	ones = In("ones", i2, SValueRange::Ints(1, 1));
	SValueRange	wr = SValueRange::Floats(-2, 2);
	wr.SetLaneFloat(0, 0, 2);
	const u32	w = In("w", f4, wr);
	const u32	o0 = Out("o0", kF), o1 = Out("o1", kI), o2 = Out("o2", kF);
	Load(VR(0, f4), vx);
	Func1(VR(1, kF), SOp_MathFunc::HAdd, VR(0, f4));
	Load(VR(2, i2), ones);
	Func1(VR(3, kI), SOp_MathFunc::HMul, VR(2, i2));
	Load(VR(4, f4), w);
	// The constant's zeros cancel lanes y, z and w, whatever finite values w holds there. Lane x,
	// in [+0, 2], is the one that counts.
	Func2(VR(5, kF), SOp_MathFunc::Dot, VR(4, f4), ConstF4(1, 0, 0, 0, f4));
	Store(o0, VR(1, kF));
	Store(o1, VR(3, kI));
	Store(o2, VR(5, kF));
	ASSERT_TRUE(Begin());
	RunAndCompare();
	// hadd of the swizzle x y.
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_VectorSwizzler));
	// The swizzle is inserted before the function, so everything after it moves by one: hadd from
	// 1 to 2, hmul from 3 to 4. The two swizzles for dot move the stores to 9, 10 and 11.
	EXPECT_EQ(At(1).m_LaneCount, 2u);
	EXPECT_EQ(At(2).m_Opcode, u32(Opcode_MathFunc1));
	EXPECT_EQ(At(2).m_Operands[0], At(1).m_Result);
	// hmul of ones, the constant 1 (the load itself folds first).
	EXPECT_TRUE(Read(10, 0).IsConstant());
	EXPECT_EQ(ConstantInt(Read(10, 0)), 1);
	// dot of the first lanes only: one-lane swizzles of both operands.
	EXPECT_EQ(At(6).m_Opcode, u32(Opcode_VectorSwizzler));
	EXPECT_EQ(At(6).m_LaneCount, 1u);
	EXPECT_EQ(At(7).m_Opcode, u32(Opcode_VectorSwizzler));
	EXPECT_NE(At(8).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(Stat(SOptimizerStats::OtherValueRangeFold), 2u);
	EXPECT_EQ(Stat(SOptimizerStats::ConstantFoldValueRange), 2u);
}

// Zeros keep their sign: a rounding that gives -0 folds to -0; a sum whose
// kept lanes may all be -0 keeps its +0 lanes; abs of a lane that may hold
// -0 stays; min does not answer its first operand where the two may meet at
// zero (min(-0, +0) is +0).
TEST_F(IRVrp, ZeroSignsDecideWhatFolds)
{
	const s32	f4 = BaseType_Float4;
	// Ceil of anything in [-0.9, -0.1] is -0, so the result is a single value and folds, but the
	// constant must carry the sign bit.
	const u32	neg = In("neg", kF, SValueRange::Floats(-0.9f, -0.1f));
	// Lanes x and y may both be -0. Their sum alone would be -0, while adding the +0 lanes z and w
	// makes it +0, so here the zero lanes cannot be dropped.
	SValueRange	v = SValueRange::Floats(-3, 3);
	v.SetLaneFloat(2, 0, 0);
	v.SetLaneFloat(3, 0, 0);
	const u32	vx = In("v", f4, v);
	// abs(-0) is +0, so abs does change one value of this range; for the next external, which
	// starts at +0, it changes none and is removed.
	const u32	mayBeNegZero = In("z", kF, SValueRange::Floats(-0.0f, 4));
	const u32	plusZero = In("p", kF, SValueRange::Floats(0.0f, 4));
	const u32	a = In("a", kF, SValueRange::Floats(-1, 0));
	const u32	b = In("b", kF, SValueRange::Floats(0, 1));
	const u32	o0 = Out("o0", kF), o1 = Out("o1", kF), o2 = Out("o2", kF), o3 = Out("o3", kF), o4 = Out("o4", kF);
	Load(VR(0, kF), neg);
	Func1(VR(1, kF), SOp_MathFunc::Ceil, VR(0, kF));
	Load(VR(2, f4), vx);
	Func1(VR(3, kF), SOp_MathFunc::HAdd, VR(2, f4));
	Load(VR(4, kF), mayBeNegZero);
	Func1(VR(5, kF), SOp_MathFunc::Abs, VR(4, kF));
	Load(VR(6, kF), plusZero);
	Func1(VR(7, kF), SOp_MathFunc::Abs, VR(6, kF));
	Load(VR(8, kF), a);
	Load(VR(9, kF), b);
	Func2(VR(10, kF), SOp_MathFunc::Min, VR(8, kF), VR(9, kF));
	Store(o0, VR(1, kF));
	Store(o1, VR(3, kF));
	Store(o2, VR(5, kF));
	Store(o3, VR(7, kF));
	Store(o4, VR(10, kF));
	ASSERT_TRUE(Begin());
	RunAndCompare();
	const CRegID	c = Read(11, 0);
	ASSERT_TRUE(c.IsConstant());
	// Compared as bits because -0.0f == 0.0f is true for floats and would hide a lost sign.
	EXPECT_EQ(std::bit_cast<u32>(ConstantFloat(c)), 0x80000000u);
	EXPECT_EQ(At(3).m_Opcode, u32(Opcode_MathFunc1));
	// The operand is still the full four-lane register, which shows that no swizzle was put in
	// front of hadd.
	EXPECT_EQ(At(3).m_Operands[0], VR(2, f4));
	EXPECT_EQ(At(5).m_Opcode, u32(Opcode_MathFunc1));
	EXPECT_EQ(At(7).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(10).m_Opcode, u32(Opcode_MathFunc2));
}

// For x in [0, 1000], x % 8 equals x & 7. This needs a dividend that is not negative: in C, -3 % 8
// is -3 but -3 & 7 is 5. Six is no power of two, so that modulo stays. Masking [0, 100] with 255
// changes nothing, whereas 300 & 255 is 44, so the wider range keeps its mask.
TEST_F(IRVrp, IntModuloByAPowerOfTwoBecomesAMaskAndWideMasksGo)
{
	const u32	x = In("x", kI, SValueRange::Ints(0, 1000));
	const u32	small = In("small", kI, SValueRange::Ints(0, 100));
	const u32	wide = In("wide", kI, SValueRange::Ints(0, 300));
	const u32	o0 = Out("o0", kI), o1 = Out("o1", kI), o2 = Out("o2", kI), o3 = Out("o3", kI);
	Load(VR(0, kI), x);
	Op(VR(1, kI), SOp_MathOp::Mod, VR(0, kI), ConstI(8));
	Op(VR(2, kI), SOp_MathOp::Mod, VR(0, kI), ConstI(6));
	Load(VR(3, kI), small);
	Op(VR(4, kI), SOp_MathOp::And, VR(3, kI), ConstI(255));
	Load(VR(5, kI), wide);
	Op(VR(6, kI), SOp_MathOp::And, VR(5, kI), ConstI(255));
	Store(o0, VR(1, kI));
	Store(o1, VR(2, kI));
	Store(o2, VR(4, kI));
	Store(o3, VR(6, kI));
	ASSERT_TRUE(Begin());
	RunAndCompare();
	EXPECT_EQ(At(1).m_SubOp, u32(SOp_MathOp::And));
	EXPECT_EQ(ConstantInt(At(1).m_Operands[1]), 7);
	EXPECT_EQ(At(2).m_SubOp, u32(SOp_MathOp::Mod));
	EXPECT_EQ(At(4).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(At(6).m_Opcode, u32(Opcode_MathOp));
	EXPECT_EQ(Stat(SOptimizerStats::OtherValueRangeFold), 1u);
	EXPECT_EQ(Stat(SOptimizerStats::ConstantFoldValueRange), 1u);
}

TEST_F(IRVrp, KindsWithoutArithmeticFoldNothing)
{
	// Created directly with AddExternal, so it has no declared range and no entry in m_Declared;
	// this test calls VRP itself rather than RunAndCompare.
	const u32	bytes = AddExternal("bytes", BaseType_UByte, MetaType_Stream);
	Load(VR(0, BaseType_UByte), bytes);
	Append(Opcode_TypeConverter, VR(1, kI), { VR(0, BaseType_UByte) });
	// x < x is false for any byte, yet the comparison must stay: VRP draws no conclusion from
	// operands of this kind.
	Op(VR(2, BaseType_Bool), SOp_MathOp::CmpLt, VR(0, BaseType_UByte), VR(0, BaseType_UByte));
	Append(Opcode_Reinterpret, VR(3, kF), { VR(0, BaseType_UByte) });
	ASSERT_TRUE(Begin());
	m_Editor.VRP(m_Options);
	for (u32 p = 0; p < 4; ++p)
		EXPECT_NE(At(p).m_Opcode, u32(Opcode_NOP)) << p;
	EXPECT_EQ(Stat(SOptimizerStats::ConstantFoldValueRange), 0u);
}

TEST_F(IRVrp, WithoutMemoryNothingChanges)
{
	const u32	a = In("a", kF, SValueRange::Floats(2, 2));
	const u32	out = Out("out", kF);
	Load(VR(0, kF), a);
	Func1(VR(1, kF), SOp_MathFunc::Saturate, VR(0, kF));
	Store(out, VR(1, kF));
	ASSERT_TRUE(Begin());
	{
		// The failing allocator covers the VRP call alone and is gone before the checks. With
		// memory, the input [2, 2] would make this a constant; without it, load, saturate and
		// store must all stay and nothing may be counted.
		CScopedFailingAlloc	fail(0);
		m_Editor.VRP(m_Options);
	}
	EXPECT_EQ(Live(), 3u);
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_MathFunc1));
	EXPECT_EQ(Stat(SOptimizerStats::ConstantFoldValueRange), 0u);
}

// Random straight-line functions over declared external ranges: whatever VRP
// rewrites, the stored results agree with the original on drawn inputs.
TEST_F(IRVrp, RandomFunctionsKeepTheirResults)
{
	// Summed over all seeds and checked at the end, so the test cannot pass merely because VRP
	// found nothing to do.
	u32	folds = 0, rewrites = 0;
	for (u32 seed = 1; seed <= 60; ++seed)
	{
		// gtest has already run SetUp for this body, so each pass first tears down the current
		// function and then sets up a new one. The last one is left for gtest's own TearDown.
		TearDown();
		m_IR = CCompilerIR::Create();
		m_Fn = CFunction::Create();
		// The new IR numbers its externals from the start again, so stale entries would put the
		// drawn inputs at wrong positions.
		m_Declared.clear();
		m_Types.clear();
		SetUp();
		std::mt19937	rng(seed);
		auto	pick = [&](u32 n) { return u32(rng() % n); };
		std::vector<CRegID>	floats, ints;
		u32	next = 0;
		for (u32 e = 0; e < 4; ++e)
		{
			// lo runs from -5 to 5 in quarters and the width from 0 to 9.75. At least one range in
			// four is a single value, which gives VRP constants to fold.
			const float	lo = float(s32(pick(41)) - 20) * 0.25f;
			const float	hi = lo + float(pick(4) == 0 ? 0 : pick(40)) * 0.25f;
			const u32	ext = In("f", kF, SValueRange::Floats(lo, hi));
			floats.push_back(VR(next++, kF));
			Load(floats.back(), ext);
		}
		for (u32 e = 0; e < 2; ++e)
		{
			// Half of the ranges start at 0, so that modulo and mask rewrites, which depend on the
			// sign, get inputs that qualify.
			const s32	lo = pick(2) ? 0 : s32(pick(200)) - 100;
			const s32	hi = lo + s32(pick(3) == 0 ? 0 : pick(400));
			const u32	ext = In("i", kI, SValueRange::Ints(lo, hi));
			ints.push_back(VR(next++, kI));
			Load(ints.back(), ext);
		}
		for (u32 n = 0; n < 30; ++n)
		{
			// Operands come from all earlier results, so ranges pass through chains of operations
			// and not just from the loads.
			const CRegID	a = floats[pick(u32(floats.size()))], b = floats[pick(u32(floats.size()))];
			const CRegID	c = ConstF(float(s32(pick(17)) - 8) * 0.5f);
			const CRegID	r = VR(next++, kF);
			// 7 is the one value without its own case, so it reaches the default and builds the
			// dot product.
			switch (pick(11))
			{
			case 8:	Func1(r, SOp_MathFunc::Abs, a); break;
			case 9:	Func1(r, SOp_MathFunc::Frac, a); break;
			case 10:
			{
				const CRegID	v = VR(next++, BaseType_Float4);
				// Lanes set to 1 add nothing to a product, which gives hmul lanes to drop.
				Append(Opcode_VectorConstructor, v, { a, pick(2) ? ConstF(1.0f) : b, c, pick(2) ? ConstF(1.0f) : a });
				Func1(r, SOp_MathFunc::HMul, v);
				break;
			}
			case 0:	Op(r, SOp_MathOp::Add, a, pick(2) ? b : c); break;
			case 1:	Op(r, SOp_MathOp::Mul, a, pick(2) ? b : c); break;
			case 2:	Func2(r, SOp_MathFunc::Min, a, pick(2) ? b : c); break;
			case 3:	Func2(r, SOp_MathFunc::Max, a, pick(2) ? b : c); break;
			case 4:	Func1(r, SOp_MathFunc::Saturate, a); break;
			// The low bound c may exceed the high one when b is chosen, so this also covers clamps
			// with crossed bounds.
			case 5:	Append(Opcode_MathFunc3, r, { a, c, pick(2) ? b : ConstF(4.0f) }, SOp_MathFunc3::Clamp); break;
			case 6:
			{
				const CRegID	v = VR(next++, BaseType_Float3);
				Append(Opcode_VectorConstructor, v, { a, b, c });
				Func1(r, SOp_MathFunc::HAdd, v);
				break;
			}
			default:
			{
				const CRegID	v = VR(next++, BaseType_Float3);
				Append(Opcode_VectorConstructor, v, { a, pick(2) ? ConstF(0.0f) : b, c });
				Func2(r, SOp_MathFunc::Dot, v, v);
				break;
			}
			}
			floats.push_back(r);
			const CRegID	x = ints[pick(u32(ints.size()))];
			const CRegID	ri = VR(next++, kI);
			switch (pick(4))
			{
			case 0:	Op(ri, SOp_MathOp::Add, x, ints[pick(u32(ints.size()))]); break;
			case 1:	Op(ri, SOp_MathOp::Mul, x, ConstI(s32(pick(9)) - 4)); break;
			// Divisors run from 1 to 256, all powers of two. Modulo 1 is always 0, and so is the
			// mask 0 in the next case, so both give constants.
			case 2:	Op(ri, SOp_MathOp::Mod, x, ConstI(s32(1u << pick(9)))); break;
			default:	Op(ri, SOp_MathOp::And, x, ConstI(s32((1u << pick(12)) - 1))); break;
			}
			ints.push_back(ri);
		}
		for (u32 o = 0; o < 6; ++o)
		{
			const u32	ext = Out("o", o < 4 ? kF : kI);
			// After 30 rounds there are 34 floats and 32 ints. The stores read floats 33, 30, 27
			// and 24 and ints 31 and 26, so both late and earlier results are compared.
			Store(ext, o < 4 ? floats[floats.size() - 1 - o * 3] : ints[ints.size() - 1 - (o - 4) * 5]);
		}
		ASSERT_TRUE(Begin());
		RunAndCompare();
		// An ASSERT inside RunAndCompare returns from that helper only, so the loop has to ask. It
		// stops at the first bad seed and names it.
		if (HasFailure())
		{
			ADD_FAILURE() << "seed " << seed;
			return;
		}
		folds += Stat(SOptimizerStats::ConstantFoldValueRange);
		rewrites += Stat(SOptimizerStats::OtherValueRangeFold);
	}
	// The functions give VRP work of both kinds.
	EXPECT_GT(folds, 40u);
	EXPECT_GT(rewrites, 40u);
}

TEST_F(IRVrp, FunctionsGoOnlyWhereTheyKeepTheirArgument)
{
	const u32	fr = In("fr", kF, SValueRange::Floats(0.25f, 0.75f));
	const u32	upToOne = In("one", kF, SValueRange::Floats(0.5f, 1.0f));
	// The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
	const u32	ints = In("ints", kI, SValueRange::Ints(-2147483647 - 1, 5));
	const u32	pos = In("pos", kI, SValueRange::Ints(0, 5));
	const u32	o0 = Out("o0", kF), o1 = Out("o1", kF), o2 = Out("o2", kI), o3 = Out("o3", kI);
	Load(VR(0, kF), fr);
	Func1(VR(1, kF), SOp_MathFunc::Frac, VR(0, kF));
	Load(VR(2, kF), upToOne);
	Func1(VR(3, kF), SOp_MathFunc::FracSign, VR(2, kF));
	Load(VR(4, kI), ints);
	Func1(VR(5, kI), SOp_MathFunc::Abs, VR(4, kI));
	Load(VR(6, kI), pos);
	Func1(VR(7, kI), SOp_MathFunc::Abs, VR(6, kI));
	Store(o0, VR(1, kF));
	Store(o1, VR(3, kF));
	Store(o2, VR(5, kI));
	Store(o3, VR(7, kI));
	ASSERT_TRUE(Begin());
	m_Editor.VRP(m_Options);
	// Frac returns its argument for values in [0, 1), which holds [0.25, 0.75]; the range ending
	// at exactly 1.0 does not qualify.
	EXPECT_EQ(At(1).m_Opcode, u32(Opcode_NOP));
	// sfrac(1.0) is 0, abs(-3) is 3.
	EXPECT_EQ(At(3).m_Opcode, u32(Opcode_MathFunc1));
	EXPECT_EQ(At(5).m_Opcode, u32(Opcode_MathFunc1));
	EXPECT_EQ(At(7).m_Opcode, u32(Opcode_NOP));
	EXPECT_EQ(Stat(SOptimizerStats::OtherValueRangeFold), 2u);
}
