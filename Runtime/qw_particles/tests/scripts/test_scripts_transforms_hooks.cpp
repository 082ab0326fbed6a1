// The transform built-ins' hooks on hand-built programs. Transform calls run
// in the reference interpreter as a model of frames: each frame code maps a
// point p to the world as scale * p + origin (the two local codes one frame,
// the two world codes distinct frames), so a cancelled or fused chain must
// store what the chain stored.
#include "scripts_ir_fixture.h"

#include "ps_scripts_transforms.h"

#include <cmath>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	constexpr u32	kT = 1, kR = 2, kS = 4;
	// The world codes come before the local ones, and Frame tells them apart with a single
	// comparison against kLocal.
	constexpr u32	kWorld = 0, kWorld2 = 1, kLocal = 2, kLocal2 = 3;
	// The parts take bits 0 to 2, the source frame bits 3 and 4, the destination bits 5 and 6.
	// Mask(kT | kR, kLocal, kWorld2) is 3 + 16 + 32 = 51.
	u32		Mask(u32 parts, u32 source, u32 destination) { return parts | (source << 3) | (destination << 5); }

	// Exact in floats: small integer origins, scales 1 and 2.
	void	Frame(u32 code, float &scale, float origin[3])
	{
		// Indexed by frame code. The last two rows must stay equal, and share one scale below, or
		// a fold from kLocal to kLocal2 would change the stored value.
		const float	o[4][3] = { { 0, 0, 0 }, { 8, 0, -4 }, { 1, 2, 3 }, { 1, 2, 3 } };
		scale = code >= kLocal ? 2.0f : 1.0f;
		for (u32 i = 0; i < 3; ++i)
			origin[i] = o[code][i];
	}

	// Takes the value in a[0] and the mask in the first lane of a[1], and ignores the context.
	// With kT and kS, 1.5 in lane 0 goes from local to world as 1.5 * 2 + 1 = 4, and back as (4 -
	// 1) / 2 = 1.5. kR changes nothing here, so these runs cannot show a wrong rotation.
	SLanes	XFormModel(const std::vector<SLanes> &a)
	{
		const u32	mask = a[1][0];
		float		ss, ds, so[3], dO[3];
		Frame(XFormSource(mask), ss, so);
		Frame(XFormDestination(mask), ds, dO);
		SLanes	r = {};
		for (u32 i = 0; i < 3; ++i)
		{
			float	p = Float(a[0][i]);
			if ((mask & kS) != 0)
				p *= ss;
			// The origins are in world units, so the offset is added after the source scale and
			// before the division by the destination scale. Another order would break the round
			// trip.
			if ((mask & kT) != 0)
				p += so[i] - dO[i];
			if ((mask & kS) != 0)
				p /= ds;
			r[i] = Bits(p);
		}
		return r;
	}

	class TransformHooks : public CScriptsIRFixture
	{
	protected:
		u32		XForm(const char *name, bool derivativeX = false)
		{
			// Slot order matters: fold, chain rewrite, range. Both lists are named because a
			// braced list cannot be an operand of the conditional below.
			std::initializer_list<void*>	hooks = { reinterpret_cast<void*>(&_FoldXFormIdentity), reinterpret_cast<void*>(&_RewriteXFormChain),
													  reinterpret_cast<void*>(&_RangeXForm) };
			// The derivative by the value has no fold, so its first slot is null and its rewrite
			// still lands in the second.
			std::initializer_list<void*>	dx = { nullptr, reinterpret_cast<void*>(&_RewriteXFormDerivativeX) };
			return Function(name, BaseType_Float3, { { BaseType_Float3, "float3", 4 }, { BaseType_Int, "int", 0 }, { BaseType_Void, "pCtxS", 4 } },
							0x24, derivativeX ? dx : hooks);
		}
		CRegID	Ctx() { return Load(External("ParticleContextS", BaseType_Int)); }

		std::vector<std::pair<const char*, FnNative>>	Natives() const
		{
			std::vector<std::pair<const char*, FnNative>>	n;
			// One model serves all the chain names, since it takes the frames from the mask and
			// not from the name.
			for (const CStringView &name : kXFormChainNames)
				n.push_back({ name.Data(), &XFormModel });
			return n;
		}
		// Stored values of `before` and now agree on a few inputs of
		// external 0 (a float3).
		void	ExpectSameModel(const CCompilerIR &before)
		{
			// Each row needs one entry per external of the program, including the context, which
			// keeps its initial lanes.
			const u32	count = before.Externals().Count();
			std::vector<std::vector<SLanes>>	rows;
			for (float x : { 0.0f, 1.5f, -3.0f })
			{
				std::vector<SLanes>	row(count);
				// The input has to be the first external a test declares, because row 0 is filled
				// here. For x = 1.5 the point is (1.5, 2.5, 0.5), so the three lanes differ and a
				// mixed-up axis would show.
				row[0] = { Bits(x), Bits(x + 1.0f), Bits(2.0f - x) };
				rows.push_back(row);
			}
			std::vector<std::pair<const char*, FnNative>>	natives = Natives();
			// The names outlive the call: the tables are static.
			ExpectSameStores(before, *m_IR, rows, natives);
		}
	};
}

TEST_F(TransformHooks, FoldResolvesIdentities)
{
	struct SCase
	{
		const char	*m_Name;
		bool		m_ConstantValue;
		float		m_X;
		u32			m_Mask;
		bool		m_Folds;
	};
	// For a constant value only the zero test counts: zero folds when kT is absent, while 1.0
	// stays even from kLocal to kLocal. A varying value folds when both codes mean one frame,
	// whatever the parts.
	const SCase	cases[] =
	{
		{ "zero vector without translation", true, 0.0f, Mask(kR | kS, kLocal, kWorld), true },
		{ "zero vector with translation", true, 0.0f, Mask(kT | kR, kLocal, kWorld), false },
		{ "NaN vector without translation", true, NAN, Mask(kR, kLocal, kWorld), false },
		{ "constant value ignores the frames", true, 1.0f, Mask(kR, kLocal, kLocal), false },
		{ "local to local", false, 0.0f, Mask(kT | kR | kS, kLocal, kLocal2), true },
		{ "one world frame", false, 0.0f, Mask(kT | kR, kWorld2, kWorld2), true },
		{ "two world frames", false, 0.0f, Mask(kT, kWorld, kWorld2), false },
		{ "world to local", false, 0.0f, Mask(kR, kWorld, kLocal), false },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		Reset();
		const u32	in = External("in", BaseType_Float3), out = External("out", BaseType_Float3);
		const CRegID	value = c.m_ConstantValue ? F3(c.m_X, c.m_X, c.m_X) : Load(in);
		// The name says local to world for all the rows, even those whose mask says otherwise, so
		// the fold must read the frames from the mask.
		const CRegID	call = Call(XForm("xform_l2w_f_masked"), { value, I(s32(c.m_Mask)), Ctx() });
		Store(out, call);
		Fold();
		// A fold has to hand back the very register passed in, not a new constant of equal value.
		EXPECT_EQ(Stored(out), c.m_Folds ? value : call);
	}
}

TEST_F(TransformHooks, TimeDerivativesWithinOneFrameAreZeroAndUnbounded)
{
	const u32	in = External("in", BaseType_Float3), out = External("out", BaseType_Float3), range = External("range", BaseType_Float3);
	const SValueRange	box = SValueRange::Floats(-1.0f, 1.0f);
	// Gives the input a known range of -1 to 1, so that an infinite bound on the derivative cannot
	// come from an unknown input.
	memcpy(m_IR->Externals().RangeAt(in).m_Bytes, &box, sizeof(box));
	const u32	dt = XForm("dxformdt_l2l_f_masked");
	const CRegID	ctx = Ctx();
	const CRegID	v = Load(in);
	// Within one frame a transform is the identity, but its change over time is zero. A fold that
	// returned v, as the plain transforms do, would be wrong here.
	Store(out, Call(dt, { v, I(s32(Mask(kT | kR, kLocal, kLocal2))), ctx }));
	const CRegID	rotated = Call(XForm("dxformdt_l2w_d_masked"), { v, I(s32(Mask(kR, kLocal, kWorld))), ctx });
	Store(range, rotated);
	SValueRange	r;
	// The range is asked for before Fold, while the call is sure to be in the program. A frame may
	// turn at any speed, so the bounded input gives no bound on the result.
	ASSERT_TRUE(RangeOf(Writer(rotated), r));
	EXPECT_EQ(r.MaxFloat(0), INFINITY);
	Fold();
	ASSERT_TRUE(Stored(out).IsConstant());
	EXPECT_EQ(std::vector<u32>(Lanes(Stored(out)), Lanes(Stored(out)) + 3), std::vector<u32>(3, 0u));
}

TEST_F(TransformHooks, FoldNeedsAConstantMask)
{
	const u32	in = External("in", BaseType_Float3), mask = External("mask", BaseType_Int), out = External("out", BaseType_Float3);
	// With a loaded mask neither the parts nor the frames are known at compile time, so both the
	// fold and the rewrite have to leave the call alone.
	const CRegID	call = Call(XForm("xform_l2w_f_masked"), { Load(in), Load(mask), Ctx() });
	Store(out, call);
	Fold();
	EXPECT_EQ(Stored(out), call);
	EXPECT_EQ(Expand(), 0u);
}

TEST_F(TransformHooks, ZeroPointKeepsOnlyItsTranslation)
{
	const u32	out = External("out", BaseType_Float3), same = External("same", BaseType_Float3);
	const u32	xform = XForm("xform_l2w_f_masked");
	const CRegID	ctx = Ctx();
	// Rotating or scaling the zero point leaves it at zero, so the origin offset is all that
	// remains. The mask goes from 3 + 16 = 19 to 1 + 16 = 17.
	Store(out, Call(xform, { F3(0, 0, 0), I(s32(Mask(kT | kR, kLocal, kWorld))), ctx }));
	// This call is already in the reduced form. It must not be rewritten again, or repeated passes
	// would never settle.
	const CRegID	translationOnly = Call(xform, { F3(0, 0, 0), I(s32(Mask(kT, kLocal, kWorld))), ctx });
	Store(same, translationOnly);
	EXPECT_EQ(Expand(), 1u);
	// The call is found through what `out` now stores, because the rewrite may write a new
	// register.
	const SOp_Generic	&call = m_Fn->At(Writer(Stored(out)));
	ASSERT_EQ(call.m_Opcode, u32(Opcode_FunctionCall));
	EXPECT_EQ(s32(Lanes(call.Operand(1))[0]), s32(Mask(kT, kLocal, kWorld)));
	EXPECT_EQ(call.m_SubOp, xform);
	EXPECT_EQ(Stored(same), translationOnly);
	// One call for each store: the call with the old mask must be gone.
	EXPECT_EQ(LiveCalls("xform_l2w_f_masked"), 2u);
}

TEST_F(TransformHooks, MirroredChainCancels)
{
	const u32	in = External("in", BaseType_Float3), out = External("out", BaseType_Float3);
	const CRegID	ctx = Ctx();
	const CRegID	v = Load(in);
	const CRegID	world = Call(XForm("xform_l2w_f_masked"), { v, I(s32(Mask(kT | kR | kS, kLocal, kWorld))), ctx });
	// The outer mask has the same parts and swaps the frames of the inner one, so the pair undoes
	// itself and `out` can store v directly.
	Store(out, Call(XForm("xform_w2l_f_masked"), { world, I(s32(Mask(kT | kR | kS, kWorld, kLocal))), ctx }));
	// Taken before Expand, which edits m_IR in place. Without the copy there would be nothing to
	// compare the result with.
	const PCompilerIR	before = Snapshot();
	EXPECT_EQ(Expand(), 1u);
	EXPECT_EQ(Stored(out), v);
	ExpectSameModel(*before);
}

TEST_F(TransformHooks, ChainsMeetingInOneFrameFuse)
{
	const u32	in = External("in", BaseType_Float3), out = External("out", BaseType_Float3);
	const CRegID	ctx = Ctx();
	const CRegID	v = Load(in);
	const CRegID	world = Call(XForm("xform_l2w_f_masked"), { v, I(s32(Mask(kT | kS, kLocal, kWorld))), ctx });
	// The inner call ends in the frame where this one starts, so one call from kLocal to kWorld2
	// can replace both. In lane 0, 1.5 becomes 4 and then 4 - 8 = -4 through the chain, and 3 + (1
	// - 8) = -4 in one step.
	Store(out, Call(XForm("xform_w2w_f_masked"), { world, I(s32(Mask(kT | kS, kWorld, kWorld2))), ctx }));
	const PCompilerIR	before = Snapshot();
	EXPECT_EQ(Expand(), 1u);
	const SOp_Generic	&fused = m_Fn->At(Writer(Stored(out)));
	ASSERT_EQ(fused.m_Opcode, u32(Opcode_FunctionCall));
	// The fused name follows the outer ends of the chain, local to world, and not the name of
	// either position: the outer call was world to world.
	EXPECT_EQ(fused.m_NameWord, CStringId("xform_l2w_f_masked").Id());
	// The operand may still name a register that an edit has replaced, so it is resolved before
	// the comparison.
	EXPECT_EQ(m_Editor.ResolveRegister(fused.Operand(0)), v);
	EXPECT_EQ(s32(Lanes(fused.Operand(1))[0]), s32(Mask(kT | kS, kLocal, kWorld2)));
	const SCompilerIRExternalFunction	&record = m_IR->ExternalFunctions()[fused.m_SubOp];
	EXPECT_EQ(record.m_Words[0], 0xC0000071u);
	EXPECT_EQ(record.m_Arguments[0].m_Word, 0xC0000070u);
	ExpectSameModel(*before);
}

TEST_F(TransformHooks, ChainsThatCannotCombineStay)
{
	struct SCase
	{
		const char	*m_Name;
		u32			m_InnerMask;
		const char	*m_Outer;
		u32			m_OuterMask;
		bool		m_SecondReader;
	};
	// Each row breaks one condition of a chain: equal parts, a shared middle frame, a plain outer
	// transform, and an inner result that nothing else reads.
	const SCase	cases[] =
	{
		{ "parts differ", Mask(kR, kLocal, kWorld), "xform_w2l_f_masked", Mask(kT | kR, kWorld, kLocal), false },
		{ "frames apart", Mask(kT | kR, kLocal, kWorld), "xform_w2l_f_masked", Mask(kT | kR, kWorld2, kLocal), false },
		{ "derivative outer", Mask(kT | kR, kLocal, kWorld), "dxformdt_w2l_f_masked", Mask(kT | kR, kWorld, kLocal), false },
		{ "second reader", Mask(kT | kR, kLocal, kWorld), "xform_w2w_f_masked", Mask(kT | kR, kWorld, kWorld2), true },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		Reset();
		const u32	in = External("in", BaseType_Float3), out = External("out", BaseType_Float3), side = External("side", BaseType_Float3);
		const CRegID	ctx = Ctx();
		const CRegID	world = Call(XForm("xform_l2w_f_masked"), { Load(in), I(s32(c.m_InnerMask)), ctx });
		// With this store the inner call has to stay whatever happens to the outer one, so fusing
		// would not remove a transform.
		if (c.m_SecondReader)
			Store(side, world);
		const CRegID	result = Call(XForm(c.m_Outer), { world, I(s32(c.m_OuterMask)), ctx });
		Store(out, result);
		EXPECT_EQ(Expand(), 0u);
		EXPECT_EQ(Stored(out), result);
		// The outer call must still read the inner result, which rules out a rewrite that changed
		// the operand and kept the register.
		EXPECT_EQ(m_Fn->At(Writer(result)).Operand(0), world);
	}
}

TEST_F(TransformHooks, RotationOfARandomDirectionIsDropped)
{
	struct SCase
	{
		const char	*m_Name;
		u32			m_Op;			// Mul or Div
		bool		m_VaryingFactor;
		// Ignored when m_VaryingFactor is set.
		float		m_Factor;
		u32			m_Parts;
		bool		m_KeepBit;
		bool		m_Drops;
	};
	const SCase	cases[] =
	{
		{ "vrand() * 2", SOp_MathOp::Mul, false, 2.0f, kR, false, true },
		{ "vrand() / 4", SOp_MathOp::Div, false, 4.0f, kR, false, true },
		{ "vrand() * v", SOp_MathOp::Mul, true, 0.0f, kR, false, false },
		{ "options keep it", SOp_MathOp::Mul, false, 2.0f, kR, true, false },
		{ "not rotation only", SOp_MathOp::Mul, false, 2.0f, kR | kS, false, false },
		{ "vrand() / 0 is not a direction", SOp_MathOp::Div, false, 0.0f, kR, false, false },
		{ "vrand() * inf is not a direction", SOp_MathOp::Mul, false, INFINITY, kR, false, false },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		Reset();
		const u32	in = External("in", BaseType_Float3), out = External("out", BaseType_Float3);
		const u32	vrand = Function("vrand", BaseType_Float3, { { BaseType_Void, "RandCtx", 4 } });
		const CRegID	ctx = Ctx();
		const CRegID	dir = Call(vrand, { ctx });
		// A constant factor is the same on the three axes and keeps directions evenly spread, so a
		// rotation after it changes nothing that matters. A loaded float3 may stretch one axis
		// more than another, and then the rotation has to stay.
		const CRegID	factor = c.m_VaryingFactor ? Load(in) : F(c.m_Factor, BaseType_Float3);
		const CRegID	scaled = Math(c.m_Op, dir, factor);
		const CRegID	call = Call(XForm("xform_l2w_d_masked"), { scaled, I(s32(Mask(c.m_Parts, kLocal, kWorld))), ctx });
		Store(out, call);
		// Bit 0 of the setting asks for the rotation to be kept.
		m_Options.m_Setting = c.m_KeepBit ? 1u : 0u;
		EXPECT_EQ(Expand(), 0u);
		// Dropping removes just the transform. The multiplication or division stays, so the length
		// of the vector is unchanged. Expand returns 0 in both outcomes, so the stored register is
		// what tells them apart.
		EXPECT_EQ(Stored(out), c.m_Drops ? scaled : call);
	}
}

TEST_F(TransformHooks, DerivativeWithRespectToTheValueDropsTheTranslation)
{
	const u32	in = External("in", BaseType_Float3), out = External("out", BaseType_Float3);
	const u32	dx = XForm("dxformdx_l2w_f_masked", true);
	const s32	mask = s32(Mask(kT | kR | kS, kLocal, kWorld));
	// The derivative of scale * p + origin with respect to p has no origin term, so the call can
	// become the plain transform without kT.
	Store(out, Call(dx, { Load(in), I(mask), Ctx() }));
	EXPECT_EQ(Expand(), 1u);
	// The rewritten mask is read below as a constant, so folding has to come first in case the
	// rewrite left it as an expression.
	Fold();
	const SOp_Generic	&call = m_Fn->At(Writer(Stored(out)));
	EXPECT_EQ(call.m_NameWord, CStringId("xform_l2w_f_masked").Id());
	ASSERT_TRUE(call.Operand(1).IsConstant());
	// -2 has all bits set but bit 0, which is kT: 7 + 16 = 23 becomes 22, with the other parts and
	// the frames intact.
	EXPECT_EQ(s32(Lanes(call.Operand(1))[0]), mask & -2);
	// The new call must carry the ordinary chain hook, or it could not cancel or fuse with its
	// neighbours later.
	EXPECT_EQ(m_IR->ExternalFunctions()[call.m_SubOp].m_Callbacks[1], reinterpret_cast<void*>(&_RewriteXFormChain));
}

TEST_F(TransformHooks, RotationKeepsTheLengthBound)
{
	const u32	in = External("in", BaseType_Float3), out = External("out", BaseType_Float3);
	const SValueRange	box = SValueRange::Floats(-1.0f, 1.0f);
	memcpy(m_IR->Externals().RangeAt(in).m_Bytes, &box, sizeof(box));
	const CRegID	ctx = Ctx();
	const CRegID	v = Load(in);
	const u32		xform = XForm("xform_l2w_d_masked");
	Store(out, Call(xform, { v, I(s32(Mask(kR, kLocal, kWorld))), ctx }));
	Store(out, Call(xform, { v, I(s32(Mask(kR | kS, kLocal, kWorld))), ctx }));
	SValueRange	rotated, scaled;
	// RangeOf takes an instruction index. The two loads are 0 and 1, the first call is 2, its
	// store 3 and the second call 4, so adding an instruction above shifts these numbers.
	ASSERT_TRUE(RangeOf(2, rotated));
	ASSERT_TRUE(RangeOf(4, scaled));
	for (u32 l = 0; l < 3; ++l)
	{
		// A rotation keeps the length but can turn it onto any axis. The longest vector in the box
		// is (1, 1, 1), so each lane is bounded by the square root of 3, about 1.73, and not by 1.
		EXPECT_NEAR(rotated.MinFloat(l), -std::sqrt(3.0f), 1e-5f);
		EXPECT_NEAR(rotated.MaxFloat(l), std::sqrt(3.0f), 1e-5f);
		// The scale of a frame is not known at compile time, so kS removes the bound.
		EXPECT_EQ(scaled.MaxFloat(l), INFINITY);
	}
}

TEST_F(TransformHooks, PredicatesOnDeepAndSharedChains)
{
	const u32	in = External("in", BaseType_Float), out = External("out", BaseType_Float3);
	const u32	vrand = Function("vrand", BaseType_Float3, { { BaseType_Void, "RandCtx", 4 } });
	const CRegID	s = Load(in);
	const CRegID	broadcast = Construct(BaseType_Float3, { s, s, s });
	// The third component loads the same external into another register. The predicate compares
	// registers, not values, so this does not count as uniform.
	const CRegID	mixed = Construct(BaseType_Float3, { s, s, Load(in) });
	// A product tree of 2^40 leaves over 40 shared registers.
	CRegID	shared = broadcast;
	// Each product reads the previous one twice, so a walk without a limit or a record of visited
	// registers would double its work at every level.
	for (u32 i = 0; i < 40; ++i)
		shared = Math(SOp_MathOp::Mul, shared, shared);
	// Ten thousand scalings of a random direction.
	CRegID	deep = Call(vrand, { Ctx() });
	for (u32 i = 0; i < 10000; ++i)
		deep = Math(SOp_MathOp::Mul, deep, F(2.0f, BaseType_Float3));
	Store(out, deep);
	// The predicates below look registers up through m_Editor, so the editing session has to be
	// open first.
	ASSERT_TRUE(Begin());
	EXPECT_TRUE(_IsUniformRegister(m_Editor, s));
	EXPECT_TRUE(_IsUniformRegister(m_Editor, F(3.0f, BaseType_Float3)));
	EXPECT_FALSE(_IsUniformRegister(m_Editor, F3(1, 2, 3)));
	EXPECT_TRUE(_IsUniformRegister(m_Editor, broadcast));
	EXPECT_FALSE(_IsUniformRegister(m_Editor, mixed));
	// The value is in fact uniform. Giving up must answer false, which costs a missed rewrite,
	// where a wrong true could change results.
	EXPECT_FALSE(_IsUniformRegister(m_Editor, shared)) << "the walk gives up before the leaves";
	EXPECT_FALSE(_IsScaledRandomDirection(m_Editor, deep)) << "beyond the depth cap";
}
