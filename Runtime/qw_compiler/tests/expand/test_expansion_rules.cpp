// Derivatives of native calls through their intrinsic signatures, their
// antiderivatives, and the rules built through an equivalent expression
// (length, normalize, saturate) or lane by lane (hmul, hmin, hmax). Values
// are checked with the reference interpreter against central differences.
#include "cp_intrinsic_signatures.h"
#include "cp_ir_debug.h"
#include "cp_ir_optimizer_stats.h"

#include "expand/expand_fixture.h"
#include "qw_failing_alloc.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace QwIROptTest
{
	namespace
	{
		namespace R = Compiler::ScalarRules;
		using Compiler::SIntrinsicSignature;
		using Compiler::SIntrinsicCallTemplate;
		using Compiler::SIntrinsicArgument;

		typedef QwIROracle::SLanes	SLanes;
		typedef std::function<CRegID(CRegID)>	FnBuild;

		// The same number ties a registered signature to the name word of a call and to the native
		// the oracle runs, so all three have to come from here.
		u32		Id(const char *name) { return CStringId(name).Id(); }
		float	F(u32 bits) { return R::Float(bits); }
		SLanes	Splat(float v) { return { R::Bits(v), R::Bits(v), R::Bits(v), R::Bits(v) }; }

		// Adds to the base fixture a set of made-up native functions and three outputs: m_Value
		// for f(t), m_Slope for its derivative, m_Extra for a further value a test wants to read.
		// A test builds calls with Call, expands, then looks at the instructions behind a store or
		// calls Run, where BindNatives supplies bodies for the same names. Signatures and bodies
		// must agree, or the slope no longer matches the differences.
		class CExpansionRules : public CExpandFixture
		{
		protected:
			u32		m_Scale = 0, m_Curve = 0, m_Value = 0, m_Slope = 0, m_Extra = 0;

			void	SetUp() override
			{
				CExpandFixture::SetUp();
				m_Scale = AddExternal("self.scale", BaseType_Float, MetaType_Stream);
				m_Curve = AddExternal("curve", BaseType_Int, MetaType_Constant);
				// The type name decides which methods a call on this object can match;
				// MethodsMatchTheirObjectsTypeName changes it between runs.
				m_IR->Externals()[m_Curve].m_TypeName = CStringId("CurveSampler");
				m_Value = AddExternal("self.value", BaseType_Float4, MetaType_Stream);
				m_Slope = AddExternal("self.slope", BaseType_Float4, MetaType_Stream);
				m_Extra = AddExternal("self.extra", BaseType_Float4, MetaType_Stream);
				RegisterSignatures();
			}
			void	TearDown() override
			{
				// The signatures are registered outside the fixture's own members and would
				// otherwise still be there for the next test.
				Compiler::ClearIntrinsicSignatures();
				CExpandFixture::TearDown();
			}

			static SIntrinsicArgument	Arg(s32 type)
			{
				SIntrinsicArgument	a;
				a.m_Type = type;
				return a;
			}
			// The words 5 and 6 and the aux 9 are marks: the gradient test looks for them in the
			// inserted call and its function record, which shows that they are carried over from
			// the template. timesDerivative is 1 for each derivative template below and 0 for the
			// antiderivative.
			static SIntrinsicCallTemplate	Template(const char *name, s32 resultType, std::initializer_list<s32> args, u32 timesDerivative)
			{
				SIntrinsicCallTemplate	t;
				t.m_Name = Id(name);
				t.m_ResultType = resultType;
				for (s32 a : args)
					t.m_Arguments.PushBack(Arg(a));
				t.m_Flags = SCompilerIRExternalFunction::Flag_Pure;
				t.m_TimesDerivative = timesDerivative;
				t.m_Words[0] = 5;
				t.m_Words[1] = 6;
				t.m_Aux = 9;
				return t;
			}
			static SIntrinsicSignature	Signature(const char *name, s32 returnType, std::initializer_list<s32> args)
			{
				SIntrinsicSignature	s;
				s.m_Name = Id(name);
				s.m_ReturnType = returnType;
				for (s32 a : args)
					s.m_Arguments.PushBack(Arg(a));
				return s;
			}
			// Returns void because the fatal ASSERT_TRUE needs it. A failure leaves only this
			// function; the caller goes on registering.
			static void	Register(SIntrinsicSignature &s)
			{
				ASSERT_TRUE(Compiler::FindOrAddIntrinsicSignature(s));
			}

			// noise over float..float4: gradient form through dnoise, and an
			// antiderivative through inoise on floats. curl: sum form of two
			// templates. warp(s, x): substitute form on argument 1. sample: a
			// method of "CurveSampler".
			void	RegisterSignatures()
			{
				// One overload per width. The gradient has as many lanes as the argument, so
				// dnoise returns the argument's own type t while noise stays a float.
				for (s32 t : { s32(BaseType_Float), s32(BaseType_Float2), s32(BaseType_Float3), s32(BaseType_Float4) })
				{
					SIntrinsicSignature	s = Signature("noise", BaseType_Float, { t });
					s.m_GradientForm = 1;
					s.m_Derivatives.PushBack(Template("dnoise", t, { t }, 1));
					if (t == BaseType_Float)
						s.m_Antiderivatives.PushBack(Template("inoise", BaseType_Float, { t }, 0));
					Register(s);
				}
				// Two templates and no gradient form: each gives part of the slope and the parts
				// are added. The lanes are shared out between dcurlA and dcurlB in BindNatives, so
				// losing one term shows up in a lane.
				SIntrinsicSignature	curl = Signature("curl", BaseType_Float3, { BaseType_Float });
				curl.m_Derivatives.PushBack(Template("dcurlA", BaseType_Float3, { BaseType_Float }, 1));
				curl.m_Derivatives.PushBack(Template("dcurlB", BaseType_Float3, { BaseType_Float }, 1));
				Register(curl);
				SIntrinsicSignature	warp = Signature("warp", BaseType_Float3, { BaseType_Float, BaseType_Float3 });
				warp.m_DerivativeArgument = 1;
				warp.m_SubstituteForm = 1;
				warp.m_Derivatives.PushBack(Template("dwarp", BaseType_Float3, { BaseType_Float, BaseType_Float3 }, 1));
				Register(warp);
				SIntrinsicSignature	sample = Signature("sample", BaseType_Float, { BaseType_Float });
				sample.m_Owners.PushBack(Id("CurveSampler"));
				sample.m_Derivatives.PushBack(Template("dsample", BaseType_Float, { BaseType_Float }, 1));
				// Function data travels to the record unread (never run here).
				sample.m_Derivatives[0].m_Data[0] = 0xAB;
				Register(sample);
			}

			// The natives the oracle runs for those names.
			static void	BindNatives(QwIROracle::COracle &oracle)
			{
				// noise is the squared length of its argument, so its gradient is 2v and, on one
				// lane, its antiderivative is x³/3; the bodies of dnoise and inoise follow from
				// that.
				auto	lanes = [](const SLanes &v, u32 i) { return F(v[i]); };
				oracle.m_Natives[Id("noise")] = [lanes](const std::vector<SLanes> &a)
				{
					float	sum = 0.0f;
					// The sum takes in all four lanes whatever the argument's width. It needs the
					// lanes past the width to be 0: noise(1) on a float has to be 1 and not 4, as
					// the antiderivative test expects.
					for (u32 i = 0; i < 4; ++i)
						sum += lanes(a[0], i) * lanes(a[0], i);
					return Splat(sum);
				};
				oracle.m_Natives[Id("dnoise")] = [](const std::vector<SLanes> &a)
				{
					SLanes	out;
					for (u32 i = 0; i < 4; ++i)
						out[i] = R::Bits(2.0f * F(a[0][i]));
					return out;
				};
				oracle.m_Natives[Id("inoise")] = [](const std::vector<SLanes> &a) { const float x = F(a[0][0]); return Splat(x * x * x / 3.0f); };
				// curl(x) = (x², 3x, x³). dcurlA holds only the first slope 2x, dcurlB only the
				// other two, 3 and 3x², so their sum is the whole slope and neither is enough
				// alone.
				oracle.m_Natives[Id("curl")] = [](const std::vector<SLanes> &a)
				{
					const float	x = F(a[0][0]);
					return SLanes{ R::Bits(x * x), R::Bits(3.0f * x), R::Bits(x * x * x), 0 };
				};
				oracle.m_Natives[Id("dcurlA")] = [](const std::vector<SLanes> &a) { return SLanes{ R::Bits(2.0f * F(a[0][0])), 0, 0, 0 }; };
				oracle.m_Natives[Id("dcurlB")] = [](const std::vector<SLanes> &a)
				{
					const float	x = F(a[0][0]);
					return SLanes{ 0, R::Bits(3.0f), R::Bits(3.0f * x * x), 0 };
				};
				// warp(s, x) = s·x; dwarp receives x' and gives s·x'.
				const auto	scaled = [](const std::vector<SLanes> &a)
				{
					SLanes	out;
					for (u32 i = 0; i < 4; ++i)
						out[i] = R::Bits(F(a[0][0]) * F(a[1][i]));
					return out;
				};
				oracle.m_Natives[Id("warp")] = scaled;
				oracle.m_Natives[Id("dwarp")] = scaled;
				oracle.m_Natives[Id("sample")] = [](const std::vector<SLanes> &a) { const float x = F(a[0][0]); return Splat(x * x); };
				oracle.m_Natives[Id("dsample")] = [](const std::vector<SLanes> &a) { return Splat(2.0f * F(a[0][0])); };
			}

			// Mul and Add take the result type from the left operand, so both sides should have
			// the same type. Fn1 is told its type, as length turns a vector into a float.
			CRegID	Mul(CRegID a, CRegID b) { return Op(Opcode_MathOp, SOp_MathOp::Mul, { a, b }, a.TypeID()); }
			CRegID	Add(CRegID a, CRegID b) { return Op(Opcode_MathOp, SOp_MathOp::Add, { a, b }, a.TypeID()); }
			CRegID	Fn1(u32 fn, CRegID a, s32 type) { return Op(Opcode_MathFunc1, fn, { a }, type); }
			// A call of a native function, bound to `external` when that is valid.
			CRegID	Call(const char *name, s32 type, std::initializer_list<CRegID> args, u32 external = kInvalidIndex)
			{
				const u32	fn = AddFunction(name, type, SCompilerIRExternalFunction::Flag_Pure, external);
				const CRegID	r = S(type);
				SOp_Generic	&op = Append(Opcode_FunctionCall, r, args, fn);
				op.m_NameWord = Id(name);
				op.m_ExternalIndex = external;
				return r;
			}
			// (t, 1 - t, t·t, 0.5), its first `lanes` lanes.
			CRegID	Path(CRegID t, u32 lanes)
			{
				// The lanes have the slopes 1, −1, 2t and 0, so a lane mixed up with another gives
				// a wrong number. All parts are emitted even when fewer lanes are asked for, and
				// the surplus ones are left without a reader.
				const CRegID	parts[4] = { t, Op(Opcode_MathOp, SOp_MathOp::Sub, { ConstF(1.0f), t }), Mul(t, t), ConstF(0.5f) };
				if (lanes == 1)
					return t;
				const s32	type = Compiler::VectorTypeOf(BaseType_Float, lanes).m_TypeID;
				const CRegID	r = S(type);
				SOp_Generic	&op = Append(Opcode_VectorConstructor, r, {});
				for (u32 i = 0; i < lanes; ++i)
					op.AppendOperand(parts[i]);
				return r;
			}

			// Stores f(t) and its derivative, expands; true when it worked.
			bool	BuildValueAndSlope(const FnBuild &f)
			{
				const CRegID	value = f(LoadNew(m_Time));
				const CRegID	slope = Op(Opcode_PartialDerivative, 1, { value }, value.TypeID());
				Store(m_Value, value);
				Store(m_Slope, slope);
				return Expand();
			}
			// Each run starts from a fresh oracle with all externals 0 but the time and a scale of
			// 1.5, so runs at different times do not affect each other. A run the oracle flags as
			// unsupported fails the test here instead of passing off a meaningless number.
			std::vector<SLanes>	Run(float time)
			{
				QwIROracle::COracle	oracle;
				BindNatives(oracle);
				oracle.m_Externals.assign(m_IR->Externals().Count(), SLanes{});
				oracle.m_Externals[m_Time] = Splat(time);
				oracle.m_Externals[m_Scale] = Splat(1.5f);
				oracle.Run(*m_IR, *m_Fn);
				EXPECT_FALSE(oracle.m_Unsupported);
				return oracle.m_Externals;
			}
			// The slope matches the central difference of the value, lane by lane.
			void	ExpectSlopeMatchesValue(float time, u32 lanes)
			{
				// For f = t² the central difference is exactly 2t before rounding, and for higher
				// powers its error shrinks with h². A step of 1/256 is a power of two and so exact
				// in a float, while a much smaller one would let rounding in the subtraction
				// dominate.
				const float	h = 1.0f / 256.0f;
				const SLanes	slope = Run(time)[m_Slope];
				const SLanes	above = Run(time + h)[m_Value];
				const SLanes	below = Run(time - h)[m_Value];
				for (u32 i = 0; i < lanes; ++i)
				{
					const float	expected = (F(above[i]) - F(below[i])) / (2.0f * h);
					// The tolerance is absolute, 0.002, for slopes up to 1 and relative above: a
					// slope of 10 may be off by 0.02.
					EXPECT_NEAR(F(slope[i]), expected, 2e-3f * std::fmax(1.0f, std::fabs(expected))) << "time " << time << " lane " << i;
				}
			}

			// Selects the store by its external, since value and slope are both stored in one
			// function. A default register comes back when there is no such store.
			CRegID	StoredTo(u32 external) const
			{
				for (u32 p = 0; p < m_Fn->Count(); ++p)
					if (m_Fn->At(p).m_Opcode == Opcode_StoreToExternal && m_Fn->At(p).m_ExternalIndex == external)
						return m_Editor.ResolveRegister(m_Fn->At(p).Operand(0));
				return CRegID();
			}
			const SOp_Generic	*OperandDef(const SOp_Generic *op, u32 i) const { return op != nullptr ? Def(m_Editor.ResolveRegister(op->Operand(i))) : nullptr; }
			const SCompilerIRExternalFunction	&Callee(const SOp_Generic &call) const { return m_IR->ExternalFunctions()[call.m_SubOp]; }
			bool	IsCallOf(const SOp_Generic *op, const char *name) const
			{
				return op != nullptr && op->m_Opcode == Opcode_FunctionCall && op->m_NameWord == Id(name) && Callee(*op).m_Name == CStringId(name);
			}
		};

		//----------------------------------------------------------------------------
		// Calls

		TEST_F(CExpansionRules, GradientFormDotsTheDerivativeCallWithTheArgumentsSlope)
		{
			// Worked for two lanes: v = (t, 1 − t) and noise = t² + (1 − t)². At t = 0.3 dnoise
			// gives (0.6, 1.4), v' is (1, −1) and their dot is −0.8, which is the slope 4t − 2.
			for (u32 lanes = 1; lanes <= 4; ++lanes)
			{
				SCOPED_TRACE(lanes);
				m_Fn->Clear();
				m_Next = 0;
				CRegID	v;
				ASSERT_TRUE(BuildValueAndSlope([&](CRegID t) { v = Path(t, lanes); return Call("noise", BaseType_Float, { v }); }));
				EXPECT_EQ(CountOpcode(Opcode_DiscretizationPoint), 0u);
				const SOp_Generic	*dot = Def(StoredTo(m_Slope));
				ASSERT_NE(dot, nullptr);
				EXPECT_EQ(dot->m_SubOp, u32(SOp_MathFunc::Dot));
				const SOp_Generic	*g = OperandDef(dot, 0);
				ASSERT_TRUE(IsCallOf(g, "dnoise"));
				ASSERT_EQ(g->OperandCount(), 1u);
				EXPECT_EQ(m_Editor.ResolveRegister(g->Operand(0)), v);
				EXPECT_EQ(g->m_Result.TypeID(), v.TypeID());
				EXPECT_EQ(g->m_Result.MetaType(), u32(MetaType_Stream));
				EXPECT_EQ(g->m_Aux, 9u);
				const SCompilerIRExternalFunction	&f = Callee(*g);
				EXPECT_EQ(f.m_ReturnType, v.TypeID());
				EXPECT_EQ(f.m_Flags, u32(SCompilerIRExternalFunction::Flag_Pure));
				EXPECT_EQ(f.m_Words[0], 5u);
				EXPECT_EQ(f.m_Words[1], 6u);
				ASSERT_EQ(f.m_Arguments.Count(), 1u);
				EXPECT_EQ(f.m_Arguments[0].m_Type, v.TypeID());
				for (float t : { 0.3f, 1.7f })
					ExpectSlopeMatchesValue(t, 1);
			}
		}

		TEST_F(CExpansionRules, SumFormScalesEachTemplateBySplatSlope)
		{
			// u = t² and u' = 2t. At t = 0.4, lane 0 is 2u · u' = 0.32 · 0.8 = 0.256, which agrees
			// with the slope 4t³ of t⁴.
			ASSERT_TRUE(BuildValueAndSlope([&](CRegID t) { return Call("curl", BaseType_Float3, { Mul(t, t) }); }));
			EXPECT_EQ(CountOpcode(Opcode_DiscretizationPoint), 0u);
			// dcurlA(u)·u'.xxx + dcurlB(u)·u'.xxx, in template order.
			const SOp_Generic	*sum = Def(StoredTo(m_Slope));
			ASSERT_NE(sum, nullptr);
			EXPECT_EQ(sum->m_SubOp, u32(SOp_MathOp::Add));
			const char	*names[2] = { "dcurlA", "dcurlB" };
			for (u32 i = 0; i < 2; ++i)
			{
				const SOp_Generic	*term = OperandDef(sum, i);
				ASSERT_NE(term, nullptr);
				EXPECT_EQ(term->m_SubOp, u32(SOp_MathOp::Mul));
				EXPECT_TRUE(IsCallOf(OperandDef(term, 0), names[i]));
				const SOp_Generic	*splat = OperandDef(term, 1);
				ASSERT_NE(splat, nullptr);
				EXPECT_EQ(splat->m_Opcode, u32(Opcode_VectorSwizzler));
				EXPECT_EQ(splat->m_Result.TypeID(), BaseType_Float3);
			}
			for (float t : { 0.4f, 1.25f })
				ExpectSlopeMatchesValue(t, 3);
		}

		TEST_F(CExpansionRules, SubstituteFormPassesTheSlopeOfItsArgumentToTheTemplate)
		{
			CRegID	scale, x;
			ASSERT_TRUE(BuildValueAndSlope([&](CRegID t)
			{
				scale = LoadNew(m_Scale);
				x = Path(t, 3);
				return Call("warp", BaseType_Float3, { scale, x });
			}));
			EXPECT_EQ(CountOpcode(Opcode_DiscretizationPoint), 0u);
			// The derivative argument is operand 1: dwarp(s, x') itself, unscaled.
			const SOp_Generic	*g = Def(StoredTo(m_Slope));
			ASSERT_TRUE(IsCallOf(g, "dwarp"));
			ASSERT_EQ(g->OperandCount(), 2u);
			EXPECT_EQ(m_Editor.ResolveRegister(g->Operand(0)), scale);
			const SOp_Generic	*dx = OperandDef(g, 1);
			ASSERT_NE(dx, nullptr);
			EXPECT_EQ(dx->m_Opcode, u32(Opcode_VectorConstructor));
			EXPECT_EQ(dx->OperandCount(), 3u);
			// The vector passed is x', not x. At t = 0.5 it is (1, −1, 1), and with the scale of
			// 1.5 the slope is (1.5, −1.5, 1.5).
			EXPECT_NE(m_Editor.ResolveRegister(g->Operand(1)), x);
			for (float t : { 0.5f, 2.0f })
				ExpectSlopeMatchesValue(t, 3);
		}

		// Methods are found under the type name of their object; a call whose
		// signature is not found keeps the numerical form.
		TEST_F(CExpansionRules, MethodsMatchTheirObjectsTypeName)
		{
			struct SCase { const char *m_TypeName; bool m_Symbolic; };
			for (const SCase &c : { SCase{ "CurveSampler", true }, SCase{ "OtherSampler", false } })
			{
				SCOPED_TRACE(c.m_TypeName);
				m_Fn->Clear();
				m_Next = 0;
				m_IR->Externals()[m_Curve].m_TypeName = CStringId(c.m_TypeName);
				ASSERT_TRUE(BuildValueAndSlope([&](CRegID t) { return Call("sample", BaseType_Float, { Mul(t, ConstF(3.0f)) }, m_Curve); }));
				// With the signature found no numerical point may be left, and without it at least
				// one must be there. The rest of the checks need the symbolic form.
				EXPECT_EQ(CountOpcode(Opcode_DiscretizationPoint) == 0, c.m_Symbolic);
				if (!c.m_Symbolic)
					continue;
				const SOp_Generic	*mul = Def(StoredTo(m_Slope));
				const SOp_Generic	*g = OperandDef(mul, 0);
				ASSERT_TRUE(IsCallOf(g, "dsample"));
				EXPECT_EQ(g->m_ExternalIndex, m_Curve);
				EXPECT_EQ(Callee(*g).m_External, m_Curve);
				EXPECT_EQ(reinterpret_cast<const u8 *>(Callee(*g).m_Callbacks)[0], 0xABu);
				ExpectSlopeMatchesValue(0.75f, 1);
			}
		}

		TEST_F(CExpansionRules, CallAntiderivativeDividesTheTemplateByTheArgumentsSlope)
		{
			struct SCase { float m_Slope; float m_Offset; float m_Time; float m_Expected; };
			// In the first case u = 3 at t = 1.5, inoise(3) = 9 and 9 / 2 = 4.5. In the second u'
			// = 0, so its reciprocal is of no use and the select has to fall on noise(1) · 1.5 =
			// 1.5.
			const SCase	cases[] =
			{
				// inoise(2t) / 2 = 4t³/3.
				{ 2.0f, 0.0f, 1.5f, 4.5f },
				// u = 0·t + 1 does not move: noise(1)·t.
				{ 0.0f, 1.0f, 1.5f, 1.5f },
			};
			for (const SCase &c : cases)
			{
				SCOPED_TRACE(c.m_Slope);
				m_Fn->Clear();
				m_Next = 0;
				const CRegID	t = LoadNew(m_Time);
				const CRegID	u = Add(Mul(ConstF(c.m_Slope), t), ConstF(c.m_Offset));
				const CRegID	noise = Call("noise", BaseType_Float, { u });
				const CRegID	r = S();
				Append(Opcode_Integrate, r, { noise }, 0);
				Store(m_Value, r);
				ASSERT_TRUE(Expand());
				EXPECT_EQ(CountOpcode(Opcode_DiscretizationPoint), 0u);
				// F − F0 with F = select(G · rcp(u'), f · t, u' == 0).
				const SOp_Generic	*sub = Def(StoredTo(m_Value));
				ASSERT_NE(sub, nullptr);
				EXPECT_EQ(sub->m_SubOp, u32(SOp_MathOp::Sub));
				// Kept for the store added below. The oracle reads the same time at spawn, so F −
				// F0 is 0 there and only F by itself can be compared with the expected number.
				const CRegID		antiderivative = m_Editor.ResolveRegister(sub->Operand(0));
				const SOp_Generic	*sel = Def(antiderivative);
				ASSERT_NE(sel, nullptr);
				ASSERT_EQ(sel->m_Opcode, u32(Opcode_Select));
				const SOp_Generic	*moving = OperandDef(sel, 0);
				ASSERT_NE(moving, nullptr);
				const SOp_Generic	*g = OperandDef(moving, 0);
				ASSERT_TRUE(IsCallOf(g, "inoise"));
				EXPECT_EQ(m_Editor.ResolveRegister(g->Operand(0)), u);
				EXPECT_EQ(OperandDef(moving, 1)->m_SubOp, u32(SOp_MathFunc::Rcp));
				const SOp_Generic	*still = OperandDef(sel, 1);
				ASSERT_NE(still, nullptr);
				EXPECT_EQ(m_Editor.ResolveRegister(still->Operand(0)), noise);
				EXPECT_EQ(OperandDef(still, 1)->m_ExternalIndex, m_Time);
				EXPECT_EQ(OperandDef(sel, 2)->m_SubOp, u32(SOp_MathOp::CmpEq));
				// The antiderivative itself, read through an extra store.
				Store(m_Extra, antiderivative);
				EXPECT_NEAR(F(Run(c.m_Time)[m_Extra][0]), c.m_Expected, 1e-5f);
			}
		}

		// The age grows one second per second: age·age / 2, whatever time the
		// effect started at (age·t / 2 would need a start at time 0).
		TEST_F(CExpansionRules, EffectAgeIntegratesToHalfItsSquare)
		{
			// The call is bound to m_Ctx and takes a load of it as the argument.
			// RegisterSignatures has no entry for this name, nor has BindNatives a body, so the
			// test checks the instructions and runs nothing.
			const CRegID	ctx = LoadNew(m_Ctx, BaseType_Int);
			const CRegID	age = Call("effect.age", BaseType_Float, { ctx }, m_Ctx);
			const CRegID	r = S();
			Append(Opcode_Integrate, r, { age }, 0);
			Store(m_Value, r);
			ASSERT_TRUE(Expand());
			EXPECT_EQ(CountOpcode(Opcode_DiscretizationPoint), 0u);
			const SOp_Generic	*sub = Def(StoredTo(m_Value));
			const SOp_Generic	*half = OperandDef(sub, 0);
			ASSERT_NE(half, nullptr);
			EXPECT_EQ(half->m_SubOp, u32(SOp_MathOp::Mul));
			EXPECT_EQ(m_Editor.ResolveRegister(half->Operand(1)), ConstF(0.5f));
			const SOp_Generic	*product = OperandDef(half, 0);
			ASSERT_NE(product, nullptr);
			EXPECT_EQ(m_Editor.ResolveRegister(product->Operand(0)), age);
			EXPECT_EQ(m_Editor.ResolveRegister(product->Operand(1)), age);
		}

		TEST_F(CExpansionRules, CallsWithoutATemplateKeepTheNumericalForms)
		{
			// No antiderivative template for noise on float2, and none at all for
			// "hash": numerical integrals; "hash" also differentiates numerically.
			for (const char *name : { "noise", "hash" })
			{
				SCOPED_TRACE(name);
				m_Fn->Clear();
				m_Next = 0;
				const CRegID	t = LoadNew(m_Time);
				const CRegID	v = Path(t, 2);
				// Two lanes matter: noise has an antiderivative on a float only, while its
				// derivative template exists for each width.
				const CRegID	call = Call(name, BaseType_Float, { v });
				const CRegID	r = S();
				Append(Opcode_Integrate, r, { call }, 0);
				Store(m_Value, r);
				Store(m_Slope, Op(Opcode_PartialDerivative, 1, { call }));
				ASSERT_TRUE(Expand());
				u32	derivativeCalls = 0;
				for (u32 p = 0; p < m_Fn->Count(); ++p)
					derivativeCalls += IsCallOf(&m_Fn->At(p), "dnoise") ? 1 : 0;
				// noise keeps its symbolic derivative although its integral is numerical, so one
				// dnoise call is expected; hash has neither template.
				EXPECT_EQ(derivativeCalls, std::strcmp(name, "noise") == 0 ? 1u : 0u);
				const SOp_Generic	*integral = Def(StoredTo(m_Value));
				ASSERT_NE(integral, nullptr);
				EXPECT_EQ(integral->m_Opcode, u32(Opcode_DiscretizationPoint));
			}
		}

		// The inserted calls are ordinary instructions: the optimizer keeps the
		// results and the module encodes, the derivative calls listed by name.
		TEST_F(CExpansionRules, ExpandedCallsOptimiseAndEncode)
		{
			const CRegID	t = LoadNew(m_Time);
			Store(m_Value, Op(Opcode_PartialDerivative, 1, { Call("noise", BaseType_Float, { Path(t, 3) }) }));
			Store(m_Slope, Op(Opcode_PartialDerivative, 1, { Call("curl", BaseType_Float3, { Mul(t, t) }) }, BaseType_Float3));
			ASSERT_TRUE(Expand());
			m_Editor.CommitRegisterCounts();
			for (u32 switches : { 0x1F7u, 0x113FFu })
			{
				SCOPED_TRACE(switches);
				// Each set of switches works on its own clone. m_IR stays as expanded and serves
				// as the reference the optimized clone is compared with.
				PCompilerIR	optimized = CCompilerIR::Clone(*m_IR);
				ASSERT_NE(optimized, nullptr);
				SIROptimizerOptions	options;
				options.m_Switches = switches;
				EXPECT_TRUE(optimized->Optimize(options, false));
				QwIROracle::ExpectSameResults(*m_IR, *optimized, 8);
				EXPECT_TRUE(optimized->EncodeBytecode());
				EXPECT_FALSE(optimized->HasErrors());
				const std::string	listing = IRDebug::BytecodeToSourceOrError(optimized.Get()).Data();
				// None of these names is called in the function as built above, so finding them in
				// the listing shows that the inserted calls outlived the optimizer and the
				// encoding.
				for (const char *name : { "dnoise", "dcurlA", "dcurlB" })
					EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
			}
		}

		// Every allocation of a run that fails makes the run fail (or succeed),
		// never crash; with enough memory it succeeds.
		TEST_F(CExpansionRules, AllocationFailuresFailTheRunCleanly)
		{
			bool	expanded = false;
			// failAfter grows by one each round, so the failure moves to a later allocation until
			// a round gets through. The bound keeps a run that never succeeds from looping
			// forever, and the check after the loop catches it.
			for (u32 failAfter = 0; failAfter < 4000 && !expanded; ++failAfter)
			{
				m_Fn->Clear();
				m_Next = 0;
				m_Messages.Clear();
				const CRegID	t = LoadNew(m_Time);
				const CRegID	noise = Call("noise", BaseType_Float, { Add(Mul(ConstF(2.0f), t), ConstF(1.0f)) });
				const CRegID	curl = Call("curl", BaseType_Float3, { Mul(t, t) });
				const CRegID	r = S();
				Append(Opcode_Integrate, r, { noise }, 0);
				Store(m_Value, r);
				Store(m_Slope, Op(Opcode_PartialDerivative, 1, { curl }, BaseType_Float3));
				Store(m_Extra, Op(Opcode_PartialDerivative, 1, { Fn1(SOp_MathFunc::Normalize, Path(t, 3), BaseType_Float3) }, BaseType_Float3));
				// Made after the function is built, so that only the expansion meets failing
				// allocations and not the calls that prepare it.
				CScopedFailingAlloc	failing(failAfter);
				expanded = Expand();
				if (!expanded && !m_Messages.Messages().Empty())
				{
					EXPECT_TRUE(m_Messages.HasErrors());
				}
			}
			EXPECT_TRUE(expanded);
			EXPECT_EQ(CountOpcode(Opcode_PartialDerivative) + CountOpcode(Opcode_Integrate), 0u);
		}

		//----------------------------------------------------------------------------
		// Rules built through equivalent expressions or lane by lane

		TEST_F(CExpansionRules, BuiltRulesMatchCentralDifferences)
		{
			struct SCase { const char *m_Name; u32 m_Func; u32 m_Lanes; s32 m_Result; };
			// hmin and hmax have a different lane in charge at different times. hmin over four
			// lanes picks t² at 0.2, slope 0.4, and 1 − t at 0.7 and 1.3, slope −1; hmax over
			// three picks 1 − t, then t, then t², with the slopes −1, 1 and 2.6.
			const SCase	cases[] =
			{
				{ "length", SOp_MathFunc::Length, 3, BaseType_Float },
				{ "normalize", SOp_MathFunc::Normalize, 3, BaseType_Float3 },
				{ "saturate", SOp_MathFunc::Saturate, 1, BaseType_Float },
				{ "hmul", SOp_MathFunc::HMul, 3, BaseType_Float },
				{ "hmul4", SOp_MathFunc::HMul, 4, BaseType_Float },
				{ "hmin", SOp_MathFunc::HMin, 4, BaseType_Float },
				{ "hmax", SOp_MathFunc::HMax, 3, BaseType_Float },
			};
			for (const SCase &c : cases)
			{
				SCOPED_TRACE(c.m_Name);
				m_Fn->Clear();
				m_Next = 0;
				ASSERT_TRUE(BuildValueAndSlope([&](CRegID t)
				{
					// saturate(t − 0.5): outside the range at 0.2, inside at 0.7 and 1.3.
					const CRegID	x = c.m_Lanes == 1 ? Op(Opcode_MathOp, SOp_MathOp::Sub, { t, ConstF(0.5f) }) : Path(t, c.m_Lanes);
					return Fn1(c.m_Func, x, c.m_Result);
				}));
				// Both counts at 0 mean a symbolic rule was used; a numerical fallback is ruled
				// out here, before any values are compared.
				EXPECT_EQ(CountOpcode(Opcode_PartialDerivative) + CountOpcode(Opcode_DiscretizationPoint), 0u);
				// Away from the lanes' crossings at 0.5 and 1.
				for (float t : { 0.2f, 0.7f, 1.3f })
					ExpectSlopeMatchesValue(t, Compiler::DimensionOf(c.m_Result));
			}
		}
	}
}
