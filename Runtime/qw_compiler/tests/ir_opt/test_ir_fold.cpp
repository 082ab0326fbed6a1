/*
 * Checks constant folding on one instruction at a time: a case supplies an operation and its
 * operands, folds, and looks at the register the result then leads to. A folded result is a
 * constant or one of the operands, an unfolded one still resolves to itself. Most tests go through
 * the Fold helper of CFoldProbe, while the identity test fills in the instruction and calls Begin,
 * CFL and ResolveRegister itself, since it also sets a float tolerance. Each case uses a fresh
 * probe, so statistics and messages counted for one do not reach the next. The expected values
 * include zero signs, NaN and overflow, and some differ from the C library.
 */
#include "ir_opt/ir_opt_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace QwIROptTest;

namespace
{
	typedef SOp_MathOp		M;
	typedef SOp_MathFunc	MF;
	typedef SOp_MathFunc3	MF3;

	// Bit patterns, because lanes are compared as u32: that tells -0 from +0, which compare equal
	// as floats.
	constexpr u32	kNaN = 0x7FC00000u, kInf = 0x7F800000u, kNegInf = 0xFF800000u;
	constexpr s32	kIntMin = s32(0x80000000u);

	// Operands that no instruction writes, so folding knows nothing of their value. Indexes 100
	// and 101 keep them apart from register 0, which receives the result in the identity test.
	CRegID	X(s32 type) { return VR(100, type); }
	CRegID	Y(s32 type) { return VR(101, type); }
}

TEST(IRFold, IntegerOperatorsFollowTheVM)
{
	struct SCase { u32 m_Op; s32 m_A, m_B, m_Expected; };
	// Division by zero gives 0 and the remainder keeps the dividend, 7. The smallest integer
	// divided by -1 wraps to itself, an overflow that is undefined for a plain C++ division.
	// Quotients truncate, so -7 / 2 is -3 and leaves -1. The shift count is taken modulo 32: 1
	// shifted by 33 is 1 shifted by 1, or 2. Shr copies the sign bit while Slr fills with zero,
	// turning -8 into 2147483644. A true comparison is -1, all bits set.
	const SCase	cases[] =
	{
		{ M::Div, 7, 0, 0 }, { M::Mod, 7, 0, 7 }, { M::Div, kIntMin, -1, kIntMin }, { M::Mod, kIntMin, -1, 0 },
		{ M::Div, -7, 2, -3 }, { M::Mod, -7, 2, -1 }, { M::Mod, 7, -2, 1 }, { M::Add, 2147483647, 1, kIntMin },
		{ M::Shl, 1, 33, 2 }, { M::Shr, -8, 1, -4 }, { M::Slr, -8, 1, 2147483644 }, { M::Mul, 65536, 65536, 0 },
		{ M::CmpLt, -1, 0, -1 }, { M::CmpGe, -1, 0, 0 }, { M::Xor, 6, 3, 5 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.m_Op << " " << c.m_A << " " << c.m_B);
		CFoldProbe		probe;
		// Operators numbered from CmpLt upwards are folded with a Bool result, so this depends on
		// the order of the operator values.
		const bool		cmp = c.m_Op >= M::CmpLt;
		const CRegID	r = probe.Fold(Opcode_MathOp, c.m_Op, cmp ? BaseType_Bool : BaseType_Int, { probe.I(c.m_A), probe.I(c.m_B) });
		ASSERT_TRUE(r.IsConstant());
		EXPECT_EQ(s32(probe.Lane(r)), c.m_Expected);
		EXPECT_EQ(probe.m_Editor.Stats()[SOptimizerStats::ConstantFoldFull], 1u);
		EXPECT_FALSE(probe.m_Messages.HasErrors());
	}
	CFoldProbe		probe;
	// Negating the smallest integer overflows and has to wrap back to the same value.
	const CRegID	neg = probe.Fold(Opcode_MathOp, M::Neg, BaseType_Int, { probe.I(kIntMin) });
	EXPECT_EQ(s32(probe.Lane(neg)), kIntMin);
}

// A zero remainder takes its sign from the run-time steps: a zero dividend
// keeps its own, an exact multiple takes the divisor's.
TEST(IRFold, FloatRemainderSignOfZeroFollowsTheVM)
{
	struct SCase { float m_A, m_B; u32 m_Expected; };
	// std::fmod gives a zero remainder the sign of the dividend, so it would return +0 for 4 mod
	// -2 and -0 for -4 mod 2. Here the expected signs are the other way round.
	const SCase	cases[] = { { 0.0f, -2.0f, 0u }, { -0.0f, 2.0f, 0x80000000u }, { -0.0f, -2.0f, 0x80000000u }, { 4.0f, -2.0f, 0x80000000u }, { -4.0f, 2.0f, 0u } };
	for (const SCase &c : cases)
	{
		CFoldProbe		probe;
		const CRegID	r = probe.Fold(Opcode_MathOp, M::Mod, BaseType_Float, { probe.F(c.m_A), probe.F(c.m_B) });
		ASSERT_TRUE(r.IsConstant());
		// Compares bits, since as floats +0 and -0 would be equal and a wrong sign would pass.
		EXPECT_EQ(probe.Lane(r), c.m_Expected) << c.m_A << " mod " << c.m_B;
	}
}

TEST(IRFold, FloatOperatorsFollowTheVM)
{
	struct SCase { u32 m_Op; float m_A, m_B; u32 m_Expected; };
	// A remainder by zero is 0, while 1 / 0 is infinity. For 1e10 mod 3 the quotient is about
	// 3.3e9, beyond the s32 range, and 0 is expected although the exact remainder is 1. 1 mod
	// infinity is NaN, where std::fmod returns 1. With NaN as an operand only CmpNe holds.
	const SCase	cases[] =
	{
		{ M::Add, 2.0f, 3.0f, CFoldProbe::R(5.0f) }, { M::Mod, 5.5f, 2.0f, CFoldProbe::R(1.5f) }, { M::Mod, -5.5f, 2.0f, CFoldProbe::R(-1.5f) },
		{ M::Mod, 5.0f, 0.0f, 0u }, { M::Mod, 1e10f, 3.0f, 0u }, { M::Div, 1.0f, 0.0f, kInf },
		{ M::Mod, 1.0f, INFINITY, kNaN }, { M::CmpNe, NAN, 1.0f, 0xFFFFFFFFu }, { M::CmpEq, NAN, NAN, 0u }, { M::CmpLe, 1.0f, 1.0f, 0xFFFFFFFFu },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.m_Op << " " << c.m_A << " " << c.m_B);
		CFoldProbe		probe;
		const bool		cmp = c.m_Op >= M::CmpLt;
		const CRegID	r = probe.Fold(Opcode_MathOp, c.m_Op, cmp ? BaseType_Bool : BaseType_Float, { probe.F(c.m_A), probe.F(c.m_B) });
		ASSERT_TRUE(r.IsConstant());
		// NaN has many bit patterns, so this asks only whether the lane is a NaN and does not
		// compare with kNaN.
		if (c.m_Expected == kNaN)
		{
			EXPECT_TRUE(std::isnan(probe.LaneF(r)));
		}
		else
		{
			EXPECT_EQ(probe.Lane(r), c.m_Expected);
		}
	}
	{
		CFoldProbe	probe;
		// Negation flips the sign bit. Computing 0 - x instead would give +0 for x = +0.
		EXPECT_EQ(probe.Lane(probe.Fold(Opcode_MathOp, M::Neg, BaseType_Float, { probe.F(0.0f) })), 0x80000000u);
	}
	{
		// Shifts have no float form.
		CFoldProbe	probe;
		EXPECT_FALSE(probe.Fold(Opcode_MathOp, M::Shl, BaseType_Float, { probe.F(1.0f), probe.F(2.0f) }).IsConstant());
	}
}

TEST(IRFold, MathFunctionsFollowTheVM)
{
	struct SCase { u32 m_Func; float m_A; float m_B; u32 m_Expected; };
	const float	none = 0.0f;
	// Sign goes by the sign bit, so -0 gives -1. Round takes halves away from zero, and 0.49999997
	// becomes 1 because adding 0.5 already rounds up to 1 in float. Frac(-1.25) is 0.75, FracSign
	// keeps -0.25. Sqrt(-4) is expected to be 2. Discretize(7, 2) is 8: 3.5 steps round to 4. A
	// step as small as 1e-7 leaves 7.3 unchanged. Min and Max give their second operand when one
	// is NaN, so Min(NaN, 1) is 1 but Max(1, NaN) is NaN.
	const SCase	cases[] =
	{
		{ MF::Sign, -0.0f, none, CFoldProbe::R(-1.0f) }, { MF::Sign, 0.0f, none, CFoldProbe::R(1.0f) },
		{ MF::Round, -2.5f, none, CFoldProbe::R(-3.0f) }, { MF::Round, 2.5f, none, CFoldProbe::R(3.0f) },
		{ MF::Round, -0.0f, none, 0x80000000u }, { MF::Round, 0.49999997f, none, CFoldProbe::R(1.0f) },
		{ MF::FracSign, -1.25f, none, CFoldProbe::R(-0.25f) }, { MF::Frac, -1.25f, none, CFoldProbe::R(0.75f) },
		{ MF::FracSign, 3e9f, none, 0u }, { MF::Saturate, NAN, none, 0u }, { MF::Sqrt, -4.0f, none, CFoldProbe::R(2.0f) },
		{ MF::FastSqrt, 9.0f, none, CFoldProbe::R(3.0f) }, { MF::Abs, -0.0f, none, 0u }, { MF::Floor, 1e10f, none, CFoldProbe::R(1e10f) },
		{ MF::Step, NAN, 0.0f, 0u }, { MF::Step, 1.0f, 1.0f, CFoldProbe::R(1.0f) },
		{ MF::Discretize, 7.0f, 2.0f, CFoldProbe::R(8.0f) }, { MF::Discretize, 7.3f, 1e-7f, CFoldProbe::R(7.3f) },
		{ MF::Min, NAN, 1.0f, CFoldProbe::R(1.0f) }, { MF::Max, 1.0f, NAN, kNaN }, { MF::Atan2, 1.0f, 0.0f, CFoldProbe::R(1.5707964f) },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "function " << c.m_Func << " of " << c.m_A);
		CFoldProbe	probe;
		// The function's own description decides between the one- and two-operand opcode, so the
		// second value in a one-argument case is never used.
		const bool	two = SOp_MathFunc::GetFuncDesc(c.m_Func)->m_ArgCount == 2;
		const CRegID	r = two ? probe.Fold(Opcode_MathFunc2, c.m_Func, BaseType_Float, { probe.F(c.m_A), probe.F(c.m_B) })
								: probe.Fold(Opcode_MathFunc1, c.m_Func, BaseType_Float, { probe.F(c.m_A) });
		ASSERT_TRUE(r.IsConstant());
		if (c.m_Expected == kNaN)
		{
			EXPECT_TRUE(std::isnan(probe.LaneF(r)));
		}
		else
		{
			EXPECT_EQ(probe.Lane(r), c.m_Expected) << probe.LaneF(r);
		}
	}
}

TEST(IRFold, VectorFunctionsConversionsAndSelects)
{
	{
		CFoldProbe		probe;
		const CRegID	r = probe.Fold(Opcode_MathFunc1, MF::Length, BaseType_Float, { probe.F4({ 3.0f, 4.0f, 0.0f }, BaseType_Float3) });
		EXPECT_EQ(probe.LaneF(r), 5.0f);
	}
	{
		CFoldProbe		probe;
		const CRegID	r = probe.Fold(Opcode_MathFunc2, MF::Cross, BaseType_Float3,
									   { probe.F4({ 1.0f, 0.0f, 0.0f }, BaseType_Float3), probe.F4({ 0.0f, 1.0f, 0.0f }, BaseType_Float3) });
		EXPECT_EQ(probe.LaneF(r, 0), 0.0f);
		EXPECT_EQ(probe.LaneF(r, 2), 1.0f);
	}
	{
		CFoldProbe		probe;
		// Integer operands give an exact integer result: 2 * 4 + 3 * 5 = 23.
		const CRegID	r = probe.Fold(Opcode_MathFunc2, MF::Dot, BaseType_Int, { probe.Lanes(BaseType_Int2, { 2, 3 }), probe.Lanes(BaseType_Int2, { 4, 5 }) });
		EXPECT_EQ(probe.Lane(r), 23u);
	}
	{
		// all(bool3(1, 0, 1)) and any(bool3(0, 0, 1)).
		CFoldProbe		probe;
		// One false lane is enough to make the result 0. The true result of Any below is all bits
		// set and not 1, the form bool lanes use throughout.
		const CRegID	all = probe.Fold(Opcode_MathFunc1, MF::All, BaseType_Bool, { probe.Lanes(BaseType_Bool3, { ~0u, 0u, ~0u }) });
		EXPECT_TRUE(all.IsConstant());
		EXPECT_EQ(probe.Lane(all), 0u);
		CFoldProbe		other;
		const CRegID	any = other.Fold(Opcode_MathFunc1, MF::Any, BaseType_Bool, { other.Lanes(BaseType_Bool3, { 0u, 0u, ~0u }) });
		EXPECT_EQ(other.Lane(any), ~0u);
	}
	struct SCvt { s32 m_Src; u32 m_Value; s32 m_Dst; u32 m_Expected; };
	// Values are raw lane bits. Float to integer truncates towards zero, so 2.7 gives 2 and -2.7
	// gives -2; NaN and values beyond the integer range, such as 3e9, give 0x80000000. A true bool
	// is stored as all ones but converts to 1, not to -1.
	const SCvt	cvts[] =
	{
		{ BaseType_Float, CFoldProbe::R(2.7f), BaseType_Int, 2u }, { BaseType_Float, CFoldProbe::R(-2.7f), BaseType_Int, u32(-2) },
		{ BaseType_Float, kNaN, BaseType_Int, 0x80000000u }, { BaseType_Float, CFoldProbe::R(3e9f), BaseType_Int, 0x80000000u },
		{ BaseType_Bool, ~0u, BaseType_Int, 1u }, { BaseType_Int, u32(-3), BaseType_Float, CFoldProbe::R(-3.0f) },
	};
	for (const SCvt &c : cvts)
	{
		CFoldProbe		probe;
		const CRegID	r = probe.Fold(Opcode_TypeConverter, kInvalidIndex, c.m_Dst, { probe.Lanes(c.m_Src, { c.m_Value }) });
		EXPECT_EQ(probe.Lane(r), c.m_Expected) << c.m_Value;
	}
	{
		CFoldProbe		probe;
		// Lanes are filled from the operands in order: two from the first, then the scalar as the
		// third.
		const CRegID	r = probe.Fold(Opcode_VectorConstructor, kInvalidIndex, BaseType_Float3, { probe.F4({ 1.0f, 2.0f }, BaseType_Float2), probe.F(3.0f) });
		EXPECT_EQ(probe.LaneF(r, 2), 3.0f);
		EXPECT_EQ(r.TypeID(), BaseType_Float3);
	}
	{
		// Selectors count from one, so 3 picks the third lane, 7. Selector 5 gives the constant 0
		// and 6 the constant 1, whatever the source holds.
		const u8		lanes[] = { 3, 5, 6 };
		CFoldProbe		probe;
		const CRegID	r = probe.Fold(Opcode_VectorSwizzler, kInvalidIndex, BaseType_Float3, { probe.F4({ 1.0f, 2.0f, 7.0f }, BaseType_Float3) }, 3, lanes);
		EXPECT_EQ(probe.LaneF(r, 0), 7.0f);
		EXPECT_EQ(probe.LaneF(r, 1), 0.0f);
		EXPECT_EQ(probe.LaneF(r, 2), 1.0f);
		// Constant lanes only: folds without a constant source.
		const u8		consts[] = { 6, 5 };
		CFoldProbe		other;
		// The source is unknown, but neither selector reads it. The 1 is written in the result's
		// own type, here integer 1 and not the bits of 1.0f.
		const CRegID	k = other.Fold(Opcode_VectorSwizzler, kInvalidIndex, BaseType_Int2, { X(BaseType_Int3) }, 2, consts);
		ASSERT_TRUE(k.IsConstant());
		EXPECT_EQ(other.Lane(k, 0), 1u);
	}
	{
		CFoldProbe		probe;
		// The condition is the last operand and works lane by lane: false takes the first operand,
		// giving 1 in lane 0, and true the second, giving 4 in lane 1.
		const CRegID	r = probe.Fold(Opcode_Select, kInvalidIndex, BaseType_Int2,
									   { probe.Lanes(BaseType_Int2, { 1, 2 }), probe.Lanes(BaseType_Int2, { 3, 4 }), probe.Lanes(BaseType_Bool2, { 0, ~0u }) });
		EXPECT_EQ(probe.Lane(r, 0), 1u);
		EXPECT_EQ(probe.Lane(r, 1), 4u);
	}
	struct S3 { u32 m_Func; float m_A, m_B, m_C; u32 m_Expected; };
	// A NaN input clamps to 0, the lower bound here, and is not within any range. Within gives a
	// bool, so true is all bits set.
	const S3	f3[] =
	{
		{ MF3::Lerp, 2.0f, 4.0f, 0.5f, CFoldProbe::R(3.0f) }, { MF3::Clamp, 5.0f, 0.0f, 1.0f, CFoldProbe::R(1.0f) },
		{ MF3::Clamp, NAN, 0.0f, 1.0f, 0u }, { MF3::Within, 0.5f, 0.0f, 1.0f, ~0u }, { MF3::Within, NAN, 0.0f, 1.0f, 0u },
	};
	for (const S3 &c : f3)
	{
		CFoldProbe		probe;
		const CRegID	r = probe.Fold(Opcode_MathFunc3, c.m_Func, c.m_Func == MF3::Within ? BaseType_Bool : BaseType_Float,
									   { probe.F(c.m_A), probe.F(c.m_B), probe.F(c.m_C) });
		EXPECT_EQ(probe.Lane(r), c.m_Expected) << c.m_Func;
	}
}

TEST(IRFold, IdentitiesThatHoldForEveryInput)
{
	struct SCase
	{
		u32						m_Opcode, m_Sub;
		s32						m_Type;
		// A function and not a finished list, because constants have to be created in the probe of
		// the case, which does not exist yet when the table is built.
		std::function<std::vector<CRegID>(CFoldProbe &)>	m_Operands;
		int						m_Expect;	// -1 unfolded, -2 a constant, else the operand index
		// Copied into the fold options. 1.0000001f is the float next to 1, so multiplying by it
		// folds to x with a tolerance of 1 and stays with 0.
		u32						m_Tolerance;
	};
	// The lambdas capture nothing and can still name these, because they are const integers set
	// from constants and are only used by value.
	const s32	F = BaseType_Float, I = BaseType_Int, B = BaseType_Bool;
	// A rule may fold only if it holds for each possible input. x * 0 stays for floats, since NaN
	// or infinity times 0 is NaN, but is 0 for integers. x / x stays even for integers, as 0 / 0
	// gives 0 and not 1. Min(x, +infinity) stays because a NaN x gives infinity, while Min(x,
	// -infinity) is constant. Clamping to equal bounds is the bound for integers only. Selecting
	// between false and true returns the condition itself, operand 2.
	const SCase	cases[] =
	{
		{ Opcode_MathOp, M::Mul, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.F(1.0000001f) }; }, 0, 1 },
		{ Opcode_MathOp, M::Mul, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.F(1.0000001f) }; }, -1, 0 },
		{ Opcode_MathOp, M::Mul, F, [](CFoldProbe &p) { return std::vector<CRegID>{ p.F(1.0f), X(F) }; }, 1, 0 },
		{ Opcode_MathOp, M::Mul, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.F(0.0f) }; }, -1, 0 },
		{ Opcode_MathOp, M::Mul, I, [](CFoldProbe &p) { return std::vector<CRegID>{ X(I), p.I(0) }; }, -2, 0 },
		{ Opcode_MathOp, M::Add, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.F(-0.0f) }; }, 0, 0 },
		// x + +0 and x - -0 are +0 for x = -0; x - +0 is x.
		{ Opcode_MathOp, M::Add, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.F(0.0f) }; }, -1, 0 },
		{ Opcode_MathOp, M::Add, F, [](CFoldProbe &p) { return std::vector<CRegID>{ p.F(0.0f), X(F) }; }, -1, 0 },
		{ Opcode_MathOp, M::Sub, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.F(-0.0f) }; }, -1, 0 },
		{ Opcode_MathOp, M::Sub, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.F(0.0f) }; }, 0, 0 },
		{ Opcode_MathOp, M::Sub, I, [](CFoldProbe &) { return std::vector<CRegID>{ X(I), X(I) }; }, -2, 0 },
		{ Opcode_MathOp, M::Xor, I, [](CFoldProbe &) { return std::vector<CRegID>{ X(I), X(I) }; }, -2, 0 },
		{ Opcode_MathOp, M::Sub, F, [](CFoldProbe &) { return std::vector<CRegID>{ X(F), X(F) }; }, -1, 0 },
		{ Opcode_MathOp, M::Div, F, [](CFoldProbe &) { return std::vector<CRegID>{ X(F), X(F) }; }, -1, 0 },
		{ Opcode_MathOp, M::Div, I, [](CFoldProbe &) { return std::vector<CRegID>{ X(I), X(I) }; }, -1, 0 },
		{ Opcode_MathOp, M::Div, I, [](CFoldProbe &p) { return std::vector<CRegID>{ X(I), p.I(1) }; }, 0, 0 },
		{ Opcode_MathOp, M::Mod, I, [](CFoldProbe &p) { return std::vector<CRegID>{ X(I), p.I(1) }; }, -2, 0 },
		{ Opcode_MathOp, M::Mod, I, [](CFoldProbe &p) { return std::vector<CRegID>{ p.I(0), X(I) }; }, -2, 0 },
		{ Opcode_MathOp, M::Mod, F, [](CFoldProbe &p) { return std::vector<CRegID>{ p.F(0.0f), X(F) }; }, -1, 0 },
		{ Opcode_MathOp, M::Sub, I, [](CFoldProbe &p) { return std::vector<CRegID>{ p.I(0), X(I) }; }, -1, 0 },
		{ Opcode_MathOp, M::And, I, [](CFoldProbe &p) { return std::vector<CRegID>{ p.I(-1), X(I) }; }, 1, 0 },
		{ Opcode_MathOp, M::Or, I, [](CFoldProbe &p) { return std::vector<CRegID>{ X(I), p.I(-1) }; }, -2, 0 },
		{ Opcode_MathOp, M::CmpNe, B, [](CFoldProbe &p) { return std::vector<CRegID>{ X(B), p.I(0, B) }; }, 0, 0 },
		{ Opcode_MathOp, M::Add, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.Lanes(F, { kNaN }) }; }, -2, 0 },
		{ Opcode_MathOp, M::Add, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.Lanes(F, { kInf }) }; }, -1, 0 },
		{ Opcode_MathFunc2, MF::Discretize, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.F(0.0f) }; }, 0, 0 },
		{ Opcode_MathFunc2, MF::Min, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.Lanes(F, { kNegInf }) }; }, -2, 0 },
		{ Opcode_MathFunc2, MF::Max, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.Lanes(F, { kInf }) }; }, -2, 0 },
		{ Opcode_MathFunc2, MF::Min, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), p.Lanes(F, { kInf }) }; }, -1, 0 },
		{ Opcode_MathFunc2, MF::Dot, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(BaseType_Float3), p.F(0.0f, BaseType_Float3) }; }, -1, 0 },
		{ Opcode_MathFunc2, MF::Dot, I, [](CFoldProbe &p) { return std::vector<CRegID>{ X(BaseType_Int3), p.I(0, BaseType_Int3) }; }, -2, 0 },
		{ Opcode_MathFunc3, MF3::Lerp, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), Y(F), p.F(0.0f) }; }, -1, 0 },
		// lerp(-0, 1, t) is t; lerp(+0, 1, t) is t + 0, +0 for t = -0.
		{ Opcode_MathFunc3, MF3::Lerp, F, [](CFoldProbe &p) { return std::vector<CRegID>{ p.F(-0.0f), p.F(1.0f), X(F) }; }, 2, 0 },
		{ Opcode_MathFunc3, MF3::Lerp, F, [](CFoldProbe &p) { return std::vector<CRegID>{ p.F(0.0f), p.F(1.0f), X(F) }; }, -1, 0 },
		{ Opcode_MathFunc3, MF3::Clamp, I, [](CFoldProbe &) { return std::vector<CRegID>{ X(I), Y(I), Y(I) }; }, 1, 0 },
		{ Opcode_MathFunc3, MF3::Clamp, F, [](CFoldProbe &) { return std::vector<CRegID>{ X(F), Y(F), Y(F) }; }, -1, 0 },
		{ Opcode_Select, kInvalidIndex, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), Y(F), p.I(0, B) }; }, 0, 0 },
		{ Opcode_Select, kInvalidIndex, F, [](CFoldProbe &p) { return std::vector<CRegID>{ X(F), Y(F), p.I(-1, B) }; }, 1, 0 },
		{ Opcode_Select, kInvalidIndex, F, [](CFoldProbe &) { return std::vector<CRegID>{ X(F), X(F), Y(B) }; }, 0, 0 },
		{ Opcode_Select, kInvalidIndex, B, [](CFoldProbe &p) { return std::vector<CRegID>{ p.I(0, B), p.I(-1, B), Y(B) }; }, 2, 0 },
	};
	for (u32 i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
	{
		const SCase	&c = cases[i];
		SCOPED_TRACE(i);
		CFoldProbe	probe;
		probe.m_Options.m_FloatTolerance = c.m_Tolerance;
		// The operands are created before the instruction that uses them, and kept so that the
		// result can be compared with the operand it should have become.
		const std::vector<CRegID>	ops = c.m_Operands(probe);
		const u32	pos = probe.m_Fn->AppendInstruction(c.m_Opcode, SCompilerLocation());
		SOp_Generic	&op = probe.m_Fn->At(pos);
		op.m_Result = VR(0, c.m_Type);
		op.m_SubOp = c.m_Sub;
		for (const CRegID &r : ops)
			op.AppendOperand(r);
		// Begin comes after the instruction is complete, since it records the registers it finds
		// there. CFL then folds, and the outcome is read through the alias of register 0.
		ASSERT_TRUE(probe.m_Editor.Begin(probe.m_IR.Get(), probe.m_Fn));
		probe.m_Editor.CFL(probe.m_Options);
		const CRegID	r = probe.m_Editor.ResolveRegister(VR(0, c.m_Type));
		// An unfolded result has no alias and resolves to itself.
		if (c.m_Expect == -1)
		{
			EXPECT_EQ(r, VR(0, c.m_Type));
		}
		else
		{
			if (c.m_Expect == -2)
				EXPECT_TRUE(r.IsConstant());
			else
				EXPECT_EQ(r, ops[c.m_Expect]);
			// Counts as partial even when the result is a constant, because at least one operand
			// in each of these cases is unknown.
			EXPECT_EQ(probe.m_Editor.Stats()[SOptimizerStats::ConstantFoldPartial], 1u);
		}
		// Holds for folded and unfolded cases alike: the replacement must have the type the
		// readers of the result expect.
		EXPECT_EQ(r.TypeID(), c.m_Type);
	}
}

TEST(IRFold, IntegerDivisionByConstantZeroIsReported)
{
	CFoldProbe		probe;
	// With an unknown dividend the division stays in the code, unlike 7 / 0 with both operands
	// constant, which folds to 0.
	const CRegID	r = probe.Fold(Opcode_MathOp, M::Div, BaseType_Int, { X(BaseType_Int), probe.I(0) });
	EXPECT_FALSE(r.IsConstant());
	EXPECT_TRUE(probe.m_IR->HasErrors());
	// This error is kept with the IR, so it is copied into a local stream to check that there is
	// exactly one and what it says.
	CCompilerMessageStream	messages;
	probe.m_IR->CopyMessagesTo(messages);
	ASSERT_EQ(messages.Count(), 1u);
	EXPECT_EQ(messages[0].m_Code, 510u);
	EXPECT_STREQ(messages[0].m_Text.Str(), "integer divide by zero in constants collapse");
}
