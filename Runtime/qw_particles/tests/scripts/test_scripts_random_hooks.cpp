// The random built-ins' optimiser hooks on hand-built programs: madd_loop's
// folds and closed forms against the VM's wrapping loop, the rand merge, the
// vrand rewrites and both value ranges.
#include "scripts_ir_fixture.h"

#include "ps_scripts_random.h"

#include <optional>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	// The VM's madd_loop: wrapping steps, none for a count of 0 or less.
	SLanes	MaddLoop(const std::vector<SLanes> &a)
	{
		u32	x = a[0][0];
		// The count is read as signed, so 0xFFFFFFFF is -1 and runs no step. With x = 5, b = 2, c
		// = 1 and n = 3 the loop goes 5, 11, 23, 47.
		for (s32 i = 0; i < s32(a[3][0]); ++i)
			x = x * a[1][0] + a[2][0];
		return { x, 0, 0, 0 };
	}

	// rand as a pure function of its bounds: the middle of each lane.
	SLanes	RandMiddle(const std::vector<SLanes> &a)
	{
		// A fixed midpoint makes programs with rand comparable before and after a rewrite. Working
		// lane by lane, it gives a merged vector call the same lanes as the scalar calls it
		// replaced, and equal bounds such as 5 and 5 give back 5.
		SLanes	r = {};
		for (u32 l = 0; l < 4; ++l)
			r[l] = Bits((Float(a[0][l]) + Float(a[1][l])) * 0.5f);
		return r;
	}

	class RandomHooks : public CScriptsIRFixture
	{
	protected:
		const SArg	kInt = { BaseType_Int, "int", 0 };
		// Flag 4 marks a parameter that accepts per-particle values; kInt has 0, so in madd_loop
		// only x is declared varying.
		const SArg	kRandCtx = { BaseType_Void, "RandCtx", 4 };

		u32		MaddLoopRecord()
		{
			// Hooks are passed by position, fold first and then expand; rand adds its range hook
			// as the third.
			return Function("madd_loop", BaseType_Int, { { BaseType_Int, "int", 4 }, kInt, kInt, kInt }, 0x20,
							{ reinterpret_cast<void*>(&FoldMaddLoop), reinterpret_cast<void*>(&ExpandMaddLoop) });
		}
		u32		RandRecord(s32 type, const char *typeName)
		{
			return Function("rand", type, { { type, typeName, 4 }, { type, typeName, 4 }, kRandCtx }, 0x20,
							{ reinterpret_cast<void*>(&FoldRand), reinterpret_cast<void*>(&ExpandRand), reinterpret_cast<void*>(&RangeRand) });
		}
		u32		VRandRecord()
		{
			// Filled in by hand so that BindVRandHooks attaches the hooks, which puts the group's
			// own binding under test as well.
			SCompilerIRExternalFunction	f;
			f.m_Name = CStringId("vrand");
			f.m_ReturnType = BaseType_Float3;
			f.m_Flags = 0x20;
			for (const SArg &a : { SArg{ BaseType_Float, "float", 4 }, SArg{ BaseType_Float, "float", 4 }, kRandCtx })
			{
				SCompilerIRExternalArg	arg;
				arg.m_Type = a.m_Type;
				arg.m_TypeName = CStringId(a.m_TypeName);
				arg.m_Flags = a.m_Flags;
				f.m_Arguments.PushBack(arg);
			}
			BindVRandHooks(f);
			return m_IR->AddExternalFunction(f);
		}
		// Emits a load at each call. The range tests call it first, so that load takes position 0
		// and their calls follow from position 1.
		CRegID	Context() { return Load(External("RandContext", BaseType_Int)); }
	};
}

TEST(RandomClosedForm, MatchesTheWrappingLoop)
{
	struct SCase { u32 b, c, t; };
	// The awkward factors for a geometric sum: 1, where b - 1 is zero, 0, -1 as 0xFFFFFFFF, and
	// 0x80000000, whose square wraps to 0. The last case takes a million steps.
	const SCase	cases[] = { { 2, 1, 3 }, { 855957, 13737667, 10 }, { 0xFFFFFFFFu, 7, 9 }, { 0, 5, 1 }, { 1, 3, 1000 },
							{ 0x80000000u, 0x80000000u, 33 }, { 855957, 13737667, 1000000 } };
	for (const SCase &c : cases)
	{
		u32	x = 0xC0FFEE;
		for (u32 i = 0; i < c.t; ++i)
			x = x * c.b + c.c;
		u32	u = 0, v = 0;
		MaddLoopClosedForm(c.b, c.c, c.t, u, v);
		// The closed form reduces t steps to u * x + v modulo 2^32. For b = 2, c = 1, t = 3 that
		// is u = 8 and v = 7.
		EXPECT_EQ(0xC0FFEEu * u + v, x) << c.b << " " << c.c << " " << c.t;
	}
	// seed_skip(3, 10): ten wrapped steps of the seed constants.
	u32	u = 0, v = 0;
	MaddLoopClosedForm(u32(kSeedSkipFactor), u32(kSeedSkipAddend), 10, u, v);
	// Ties the closed form to the script result: evaluating seed_skip(3, 10) is expected to give
	// this same number.
	EXPECT_EQ(s32(3u * u + v), -953070091);
}

// Each case folds and expands madd_loop(x, b, c, n) and runs both programs
// over counts around the edges (negative, 0, 1, the unroll limit and past
// it) with wrapping values.
TEST_F(RandomHooks, MaddLoopFormsKeepTheLoopResult)
{
	struct SCase
	{
		const char			*m_Name;
		// An empty optional makes the operand a load from its external, unknown to the hooks; a
		// value makes it a constant.
		std::optional<s32>	m_B, m_C, m_N;
		u32					m_CallsLeft;
	};
	// With b = 0 the loop gives a for a count of 0 or less and c otherwise, so an unknown count
	// has no single answer and the call stays, even when c is 0 too. With b = 1 the result is
	// linear in the count, so the call can go even when c and n are unknown. For a varying b, 3
	// steps are unrolled and 8 are not.
	const SCase	cases[] =
	{
		{ "closed form", 2, 1, 3, 0 },
		{ "seed constants, a million steps", kSeedSkipFactor, kSeedSkipAddend, 1000000, 0 },
		{ "linear, varying count", 1, std::nullopt, std::nullopt, 0 },
		{ "linear, long constant count", 1, std::nullopt, 20, 0 },
		{ "varying b, count 8 stays", std::nullopt, 4, 8, 1 },
		{ "varying b, count 3 unrolls", std::nullopt, 4, 3, 0 },
		{ "constant b, varying c, long count stays", 3, std::nullopt, 20, 1 },
		{ "b = 0, varying count stays", 0, 5, std::nullopt, 1 },
		{ "b = 0, count 1 gives c", 0, 5, 1, 0 },
		{ "b = c = 0, varying count stays", 0, 0, std::nullopt, 1 },
		{ "b = c = 0, count 4 gives 0", 0, 0, 4, 0 },
		{ "b = 1, c = 0 gives a", 1, 0, std::nullopt, 0 },
		{ "count 0 gives a", std::nullopt, std::nullopt, 0, 0 },
		{ "negative count gives a", 6, 2, -2, 0 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		Reset();
		// The order fixes the columns of the input rows below: x, b, c, n, then the output.
		const u32	ext[5] = { External("x", BaseType_Int), External("b", BaseType_Int), External("c", BaseType_Int), External("n", BaseType_Int),
							   External("out", BaseType_Int) };
		const CRegID	x = Load(ext[0]);
		const CRegID	b = c.m_B ? I(*c.m_B) : Load(ext[1]);
		const CRegID	k = c.m_C ? I(*c.m_C) : Load(ext[2]);
		const CRegID	n = c.m_N ? I(*c.m_N) : Load(ext[3]);
		Store(ext[4], Call(MaddLoopRecord(), { x, b, k, n }));
		// Must be taken before the hooks run, since they rewrite the program in place and the
		// comparison needs the original.
		const PCompilerIR	before = Snapshot();
		Fold();
		Expand();
		EXPECT_EQ(LiveCalls("madd_loop"), c.m_CallsLeft);

		std::vector<std::vector<SLanes>>	rows;
		// Seven counts times four start values, 28 rows in all. Columns for operands the case made
		// constant are not loaded. Count -1 checks that the linear form yields a unchanged instead
		// of subtracting c.
		for (s32 count : { -1, 0, 1, 2, 7, 9, 40 })
			for (u32 xv : { 0u, 5u, 0x7FFFFFFFu, 0xFFFFFFF9u })
				rows.push_back({ { xv }, { 0x80000001u }, { 0xFFFF0001u }, { u32(count) }, {} });
		// The host function stands in for madd_loop in both programs, so cases that keep the call
		// are compared too.
		ExpectSameStores(*before, *m_IR, rows, { { "madd_loop", &MaddLoop } });
	}
}

TEST_F(RandomHooks, MaddLoopClosedFormIsTwoInstructions)
{
	const u32	in = External("x", BaseType_Int), out = External("out", BaseType_Int);
	// Three steps of 2x + 1 expand to 8x + 7, hence one multiplication by 8 and one addition of 7.
	Store(out, Call(MaddLoopRecord(), { Load(in), I(2), I(1), I(3) }));
	EXPECT_EQ(Expand(), 1u);
	EXPECT_EQ(Live(Opcode_MathOp), 2u);
	EXPECT_EQ(Live(Opcode_FunctionCall), 0u);
	// Walks back from the store: the stored register is written by the addition, whose first
	// operand is written by the multiplication. The constants sit in the second operand.
	const SOp_Generic	&add = m_Fn->At(Writer(Stored(out)));
	ASSERT_EQ(add.m_SubOp, u32(SOp_MathOp::Add));
	EXPECT_EQ(s32(Lanes(add.Operand(1))[0]), 7);
	const SOp_Generic	&mul = m_Fn->At(Writer(add.Operand(0)));
	ASSERT_EQ(mul.m_SubOp, u32(SOp_MathOp::Mul));
	EXPECT_EQ(s32(Lanes(mul.Operand(1))[0]), 8);

	QwIROracle::COracle	vm;
	// Externals are indexed in the order they were added, so 5 goes to x and the result is read
	// from slot 1: 5 * 8 + 7 = 47.
	vm.m_Externals = { { 5u }, {} };
	vm.Run(*m_IR, *m_Fn);
	EXPECT_EQ(vm.m_Externals[1][0], 47u);
}

TEST_F(RandomHooks, RandFoldsOnlyOneBoundRegister)
{
	const u32	in = External("x", BaseType_Float), y = External("y", BaseType_Float);
	const u32	same = External("same", BaseType_Float), differ = External("differ", BaseType_Float);
	const u32	rand = RandRecord(BaseType_Float, "float");
	const CRegID	ctx = Context();
	const CRegID	x = Load(in);
	// Both bounds are one register, so every draw equals it and the store can take x directly. The
	// second call has two registers that may differ and must survive.
	Store(same, Call(rand, { x, x, ctx }));
	const CRegID	other = Call(rand, { x, Load(y), ctx });
	Store(differ, other);
	Fold();
	EXPECT_EQ(Stored(same), x);
	EXPECT_EQ(Stored(differ), other);
	EXPECT_EQ(LiveCalls("rand"), 1u);
}

TEST_F(RandomHooks, RandRangeExcludesTheMaximumOfAWideRange)
{
	const u32	out = External("out", BaseType_Float);
	const u32	rand = RandRecord(BaseType_Float, "float");
	const CRegID	ctx = Context();
	Store(out, Call(rand, { F(0.0f), F(1.0f), ctx }));
	Store(out, Call(rand, { F(1.0f), F(1.0f), ctx }));
	SValueRange	wide, point;
	// Positions follow from the emitted order: the context load is 0, the first call 1, its store
	// 2 and the second call 3. Constants take no position.
	ASSERT_TRUE(RangeOf(1, wide));
	ASSERT_TRUE(RangeOf(3, point));
	EXPECT_EQ(wide.MinFloat(0), 0.0f);
	EXPECT_EQ(wide.MaxFloat(0), 1.0f);
	EXPECT_EQ(wide.MinInclusive[0], 1);
	// Draws between 0 and 1 never reach 1, so the maximum is exclusive. With equal bounds the
	// result is the bound itself, and an exclusive maximum would describe an empty range.
	EXPECT_EQ(wide.MaxInclusive[0], 0);
	EXPECT_EQ(point.MaxFloat(0), 1.0f);
	EXPECT_EQ(point.MaxInclusive[0], 1);
}

TEST_F(RandomHooks, RandCallsBuildingOneVectorMerge)
{
	const u32	out = External("out", BaseType_Float3);
	const u32	rand = RandRecord(BaseType_Float, "float");
	const CRegID	ctx = Context();
	const CRegID	r0 = Call(rand, { F(0.0f), F(1.0f), ctx });
	const CRegID	r1 = Call(rand, { F(2.0f), F(3.0f), ctx });
	// The constant lane does not block the merge: it becomes a lane with both bounds 5, so the
	// vector call returns 5 there.
	Store(out, Construct(BaseType_Float3, { r0, r1, F(5.0f) }));
	const PCompilerIR	before = Snapshot();
	EXPECT_EQ(Expand(), 1u);
	EXPECT_EQ(LiveCalls("rand"), 1u);
	EXPECT_EQ(Live(Opcode_VectorConstructor), 0u);
	const SOp_Generic	&merged = m_Fn->At(Writer(Stored(out)));
	ASSERT_EQ(merged.m_Opcode, u32(Opcode_FunctionCall));
	EXPECT_EQ(merged.m_Result.TypeID(), BaseType_Float3);
	// The test registers only the float record, so the float3 one was added by the hook. For a
	// call, m_SubOp is the index of its record.
	const SCompilerIRExternalFunction	&record = m_IR->ExternalFunctions()[merged.m_SubOp];
	EXPECT_EQ(record.m_Arguments[0].m_TypeName, CStringId("float3"));
	const u32	*lo = Lanes(merged.Operand(0));
	const u32	*hi = Lanes(merged.Operand(1));
	EXPECT_EQ(std::vector<float>({ Float(lo[0]), Float(lo[1]), Float(lo[2]) }), std::vector<float>({ 0.0f, 2.0f, 5.0f }));
	EXPECT_EQ(std::vector<float>({ Float(hi[0]), Float(hi[1]), Float(hi[2]) }), std::vector<float>({ 1.0f, 3.0f, 5.0f }));
	EXPECT_EQ(merged.Operand(2), ctx);
	// The midpoint stub gives 0.5, 2.5 and 5 for both programs.
	ExpectSameStores(*before, *m_IR, { { {}, {} } }, { { "rand", &RandMiddle } });
}

TEST_F(RandomHooks, RandMergeNeedsPrivateCallsAndTwoOfThem)
{
	// Each shape breaks one condition. A call used twice must put one draw in both lanes, and two
	// lanes of a vector call would draw separately. A call read elsewhere still needs its scalar
	// result. A single call gains nothing from merging. A loaded lane is neither a draw nor a
	// constant.
	enum EShape { SameCallTwice, ReadElsewhere, OneCallAndConstant, VaryingLane };
	for (EShape shape : { SameCallTwice, ReadElsewhere, OneCallAndConstant, VaryingLane })
	{
		SCOPED_TRACE(shape);
		Reset();
		const u32	out = External("out", BaseType_Float3), side = External("side", BaseType_Float), in = External("in", BaseType_Float);
		const u32	rand = RandRecord(BaseType_Float, "float");
		const CRegID	ctx = Context();
		const CRegID	r0 = Call(rand, { F(0.0f), F(1.0f), ctx });
		const CRegID	r1 = Call(rand, { F(2.0f), F(3.0f), ctx });
		switch (shape)
		{
		case SameCallTwice:		Store(out, Construct(BaseType_Float2, { r0, r0 })); break;
		case ReadElsewhere:		Store(out, Construct(BaseType_Float2, { r0, r1 })); Store(side, r1); break;
		case OneCallAndConstant:	Store(out, Construct(BaseType_Float2, { r0, F(4.0f) })); break;
		case VaryingLane:		Store(out, Construct(BaseType_Float3, { r0, r1, Load(in) })); break;
		}
		EXPECT_EQ(Expand(), 0u);
		// Both calls are emitted for every shape and stay live even where r1 has no reader,
		// because Expand alone does not remove unused code here.
		EXPECT_EQ(LiveCalls("rand"), 2u);
		EXPECT_EQ(Live(Opcode_VectorConstructor), 1u);
	}
}

// Over the whole combining stage the merge follows each call to the first
// constructor it can merge, constructors apart or sharing calls, and a call
// drawn before the one whose hook merges (its constructor was not yet
// mergeable then) is checked for readers like the others.
TEST_F(RandomHooks, RandMergeAcrossTheCombiningWalk)
{
	enum EShape { ThreeConstructors, SharedAcrossConstructors, LaneFoldedLater, LaneFoldedLaterReadElsewhere, MergedCallMergesAgain };
	struct SCase
	{
		EShape	m_Shape;
		u32		m_Merged;		// vector rand calls after the stage
		u32		m_Scalar;		// scalar rand calls left
		// Tells whether the merged call took the place of the first draw. 1 means only the context
		// load precedes it; 0 is also what remains when nothing merged.
		u32		m_LiveBefore;	// live instructions before the first vector call
	};
	// Three constructors turn six scalar calls into three vector calls. In the shared shape a is
	// read by both constructors, so neither may merge and all three scalars stay. One extra reader
	// of a likewise keeps both calls of the last lane shape.
	for (const SCase &c : { SCase{ ThreeConstructors, 3, 0, 1 }, SCase{ SharedAcrossConstructors, 0, 3, 0 }, SCase{ LaneFoldedLater, 1, 0, 1 },
							SCase{ LaneFoldedLaterReadElsewhere, 0, 2, 0 }, SCase{ MergedCallMergesAgain, 1, 0, 1 } })
	{
		SCOPED_TRACE(c.m_Shape);
		Reset();
		const u32	out = External("out", BaseType_Float3), side = External("side", BaseType_Float), out4 = External("out4", BaseType_Float4);
		const u32	rand = RandRecord(BaseType_Float, "float");
		const CRegID	ctx = Context();
		switch (c.m_Shape)
		{
		case MergedCallMergesAgain:
		{
			// The float3 merged at the first call is read by a float4
			// constructor: merging again there keeps the call first.
			const CRegID	a = Call(rand, { F(0.0f), F(1.0f), ctx });
			const CRegID	b = Call(rand, { F(2.0f), F(3.0f), ctx });
			const CRegID	v = Construct(BaseType_Float3, { a, b, F(1.0f) });
			// An unrelated store placed between the first draws and d. If the second merge moved
			// the call down to d, this store would be counted ahead of it and the live count would
			// be 2.
			Store(side, F(7.0f));
			const CRegID	d = Call(rand, { F(4.0f), F(5.0f), ctx });
			Store(out4, Construct(BaseType_Float4, { v, d }));
			break;
		}
		case ThreeConstructors:
		{
			CRegID	sum = F3(0.0f, 0.0f, 0.0f);
			for (u32 i = 0; i < 3; ++i)
			{
				const CRegID	a = Call(rand, { F(0.0f), F(1.0f), ctx });
				const CRegID	b = Call(rand, { F(2.0f), F(3.0f), ctx });
				// The loop index goes into the constant lane, so the three constructors differ and
				// cannot be taken for one value.
				sum = Math(SOp_MathOp::Add, sum, Construct(BaseType_Float3, { a, b, F(float(i)) }));
			}
			Store(out, sum);
			break;
		}
		case SharedAcrossConstructors:
		{
			const CRegID	a = Call(rand, { F(0.0f), F(1.0f), ctx });
			const CRegID	b = Call(rand, { F(2.0f), F(3.0f), ctx });
			const CRegID	d = Call(rand, { F(4.0f), F(5.0f), ctx });
			Store(out, Math(SOp_MathOp::Add, Construct(BaseType_Float3, { a, b, F(1.0f) }), Construct(BaseType_Float3, { a, d, F(1.0f) })));
			break;
		}
		case LaneFoldedLater:
		case LaneFoldedLaterReadElsewhere:
		{
			const CRegID	a = Call(rand, { F(0.0f), F(1.0f), ctx });
			// A product of constants that only becomes a constant once the stage folds it. It sits
			// after a and before b, so the constructor is not yet mergeable at a but is at b.
			const CRegID	lane = Math(SOp_MathOp::Mul, F(5.0f), F(1.0f));
			const CRegID	b = Call(rand, { F(2.0f), F(3.0f), ctx });
			Store(out, Construct(BaseType_Float3, { a, b, lane }));
			if (c.m_Shape == LaneFoldedLaterReadElsewhere)
				Store(side, a);
			break;
		}
		}
		const PCompilerIR	before = Snapshot();
		// Runs the whole stage rather than one hook pass, because these cases depend on the order
		// in which instructions are visited.
		Combine();
		u32	merged = 0, scalar = 0, live = 0, liveBefore = 0;
		for (u32 p = 0; p < m_Fn->Count(); ++p)
		{
			const SOp_Generic	&op = m_Fn->At(p);
			const bool	isRand = op.m_Opcode == Opcode_FunctionCall && m_IR->ExternalFunctions()[op.m_SubOp].m_Name == CStringId("rand");
			// The increment is reached only for vector rand calls, so liveBefore is taken at the
			// first of them. live is raised further down, which leaves the call itself out of the
			// count.
			if (isRand && op.m_Result.TypeID() != BaseType_Float && merged++ == 0)
				liveBefore = live;
			scalar += isRand && op.m_Result.TypeID() == BaseType_Float ? 1u : 0u;
			live += op.m_Opcode != Opcode_NOP ? 1u : 0u;
		}
		EXPECT_EQ(merged, c.m_Merged);
		EXPECT_EQ(scalar, c.m_Scalar);
		EXPECT_EQ(liveBefore, c.m_LiveBefore);
		ExpectSameStores(*before, *m_IR, { { {}, {} } }, { { "rand", &RandMiddle } });
	}
}

TEST_F(RandomHooks, VRandFoldsZeroLengthOnly)
{
	struct SCase { float m_A, m_B; bool m_Folds; };
	// The test for zero length is by value, so -0.0 counts as zero. NaN compares unequal to zero
	// and keeps its call, as does a range that merely starts at 0.
	const SCase	cases[] = { { 0.0f, 0.0f, true }, { -0.0f, 0.0f, true }, { 0.0f, 1.0f, false }, { NAN, NAN, false } };
	for (const SCase &c : cases)
	{
		Reset();
		const u32	out = External("out", BaseType_Float3);
		const CRegID	call = Call(VRandRecord(), { F(c.m_A), F(c.m_B), Context() });
		Store(out, call);
		Fold();
		const CRegID	stored = Stored(out);
		if (c.m_Folds)
		{
			ASSERT_TRUE(stored.IsConstant()) << c.m_A;
			// Compares bits in all four lanes, so a negative zero from the bounds must not reach
			// the result.
			EXPECT_EQ(std::vector<u32>(Lanes(stored), Lanes(stored) + 4), std::vector<u32>(4, 0u));
		}
		else
			EXPECT_EQ(stored, call) << c.m_A;
	}
}

TEST_F(RandomHooks, VRandEqualBoundsBecomeTheScaledDirection)
{
	const u32	out = External("out", BaseType_Float3), inf = External("inf", BaseType_Float3);
	const u32	vrand = VRandRecord();
	const CRegID	ctx = Context();
	// Equal finite bounds leave only the direction random: the call becomes the form of vrand
	// without bounds, multiplied by 2.
	Store(out, Call(vrand, { F(2.0f), F(2.0f), ctx }));
	const CRegID	infinite = Call(vrand, { F(INFINITY), F(INFINITY), ctx });
	Store(inf, infinite);
	EXPECT_EQ(Expand(), 0u) << "the rewrite is not counted as a change";
	const SOp_Generic	&mul = m_Fn->At(Writer(Stored(out)));
	ASSERT_EQ(mul.m_Opcode, u32(Opcode_MathOp));
	EXPECT_EQ(mul.m_SubOp, u32(SOp_MathOp::Mul));
	// Checks the third lane, so the scalar length has to be spread over the vector and not just
	// placed in the first lane.
	EXPECT_EQ(Float(Lanes(mul.Operand(1))[2]), 2.0f);
	const SOp_Generic	&direction = m_Fn->At(Writer(mul.Operand(0)));
	ASSERT_EQ(direction.m_Opcode, u32(Opcode_FunctionCall));
	// The direction call keeps just the random context; both bounds are gone.
	EXPECT_EQ(direction.OperandCount(), 1u);
	const SCompilerIRExternalFunction	&record = m_IR->ExternalFunctions()[direction.m_SubOp];
	// The new record carries the static range of -1 to 1 in callback slot 3, which bounds the
	// direction's components.
	EXPECT_EQ(record.m_Callbacks[3], &kRange_FloatMinusOneToOne);
	// An infinite length keeps the bounded call and its NaN lanes.
	EXPECT_EQ(Stored(inf), infinite);
}

TEST_F(RandomHooks, VRandCurveWithOneBoundRegisterDropsTheCurve)
{
	const u32	out = External("out", BaseType_Float3), other = External("other", BaseType_Float3);
	const u32	len = External("len", BaseType_Float), curveExt = External("curve", BaseType_Int);
	// The five-parameter curve form. Its curve is the third parameter, so dropping it moves the
	// random context from operand 3 to operand 2.
	SCompilerIRExternalFunction	f;
	f.m_Name = CStringId("vrand");
	f.m_ReturnType = BaseType_Float3;
	for (const SArg &a : { SArg{ BaseType_Float, "float", 4 }, SArg{ BaseType_Float, "float", 4 }, SArg{ BaseType_Void, "samplerCurve1", 0 },
						   kRandCtx, SArg{ BaseType_Void, "pCtxI", 4 } })
	{
		SCompilerIRExternalArg	arg;
		arg.m_Type = a.m_Type;
		arg.m_TypeName = CStringId(a.m_TypeName);
		arg.m_Flags = a.m_Flags;
		f.m_Arguments.PushBack(arg);
	}
	BindVRandCurveHooks(f);
	const u32	curved = m_IR->AddExternalFunction(f);
	const CRegID	ctx = Context();
	const CRegID	a = Load(len);
	// A second load of the same external: equal in value to a but held in another register, and
	// the rewrite goes by register.
	const CRegID	b = Load(len);
	const CRegID	curve = Load(curveExt);
	// With one register for both bounds the curve has nothing to choose between, so the call
	// shrinks to the bounded form (a, a, ctx).
	Store(out, Call(curved, { a, a, curve, ctx, ctx }));
	const CRegID	kept = Call(curved, { a, b, curve, ctx, ctx });
	Store(other, kept);
	EXPECT_EQ(Expand(), 0u);
	const SOp_Generic	&bounded = m_Fn->At(Writer(Stored(out)));
	ASSERT_EQ(bounded.m_Opcode, u32(Opcode_FunctionCall));
	EXPECT_EQ(bounded.OperandCount(), 3u);
	EXPECT_EQ(bounded.Operand(0), a);
	EXPECT_EQ(bounded.Operand(2), ctx);
	EXPECT_EQ(m_IR->ExternalFunctions()[bounded.m_SubOp].m_Arguments.Count(), 3u);
	// Without a constant curve the two-bound call keeps its curve.
	EXPECT_EQ(m_Fn->At(Writer(kept)).OperandCount(), 5u);
}

TEST_F(RandomHooks, VRandRangeIsTheLargestBoundMagnitude)
{
	struct SCase { float m_A, m_B, m_Bound; };
	// The bound is the larger magnitude of the two lengths: for -3 and 1 it is 3. The range is
	// symmetric, from -3 to 3, because the direction can point either way along an axis.
	const SCase	cases[] = { { 1.0f, 2.0f, 2.0f }, { -3.0f, 1.0f, 3.0f }, { 0.5f, 0.5f, 0.5f } };
	const u32	out = External("out", BaseType_Float3);
	const u32	vrand = VRandRecord();
	const CRegID	ctx = Context();
	for (const SCase &c : cases)
		Store(out, Call(vrand, { F(c.m_A), F(c.m_B), ctx }));
	for (u32 i = 0; i < 3; ++i)
	{
		SValueRange	r;
		// The context load is at position 0 and each case emits a call and a store, so the calls
		// are at 1, 3 and 5.
		ASSERT_TRUE(RangeOf(1 + 2 * i, r));
		for (u32 l = 0; l < 3; ++l)
		{
			EXPECT_EQ(r.MinFloat(l), -cases[i].m_Bound) << i;
			EXPECT_EQ(r.MaxFloat(l), cases[i].m_Bound) << i;
		}
	}
}
