/*
 * Checks the rewriting of derivatives, integrals and spawn copies into ordinary instructions. Each
 * test builds a small function through the fixture, stores its result in an output external and
 * runs the expander over the function in place. It then inspects the instructions behind that
 * store, and often runs them in an interpreter at a chosen time and compares the number. The
 * interpreter gives a load at spawn the same value as a load now, so an exact integral comes out
 * as 0 there and only the shape of its instructions tells more.
 */
#include "expand/expand_fixture.h"

#include <pthread.h>

#include <cmath>
#include <cstring>

namespace QwIROptTest
{
	namespace
	{
		class CExpandTest : public CExpandFixture
		{
		protected:
			u32		m_Out = 0;

			void	SetUp() override
			{
				CExpandFixture::SetUp();
				m_Out = AddExternal("self.out", BaseType_Float, MetaType_Stream);
			}

			CRegID	Derive(CRegID x, u32 kind = 1) { return Op(Opcode_PartialDerivative, kind, { x }, x.TypeID()); }

			// The register the store of the output reads.
			CRegID	Stored() const
			{
				// The first store in the function wins, so a test that reads the output this way
				// should store once. The operand is resolved so that a test sees the register that
				// now stands for the value, and not the one the store was built with.
				for (u32 p = 0; p < m_Fn->Count(); ++p)
					if (m_Fn->At(p).m_Opcode == Opcode_StoreToExternal)
						return m_Editor.ResolveRegister(m_Fn->At(p).Operand(0));
				return CRegID();
			}
			// The output's value with the time external set.
			float	Evaluate(float time)
			{
				QwIROracle::COracle	oracle;
				oracle.m_Externals.resize(m_IR->Externals().Count());
				// Externals not set below read as 0, m_Life among them, so a test on m_Life cannot
				// rely on the value alone.
				for (auto &e : oracle.m_Externals)
					e = { 0, 0, 0, 0 };
				u32	bits;
				std::memcpy(&bits, &time, 4);
				oracle.m_Externals[m_Time] = { bits, bits, bits, bits };
				const float	invLife = 0.25f;
				std::memcpy(&bits, &invLife, 4);
				oracle.m_Externals[m_InvLife] = { bits, bits, bits, bits };
				oracle.Run(*m_IR, *m_Fn);
				float	f;
				std::memcpy(&f, &oracle.m_Externals[m_Out][0], 4);
				return f;
			}
			// Operand order counts: t · 1 does not match 1 · t. The registers passed in must be
			// resolved already, as only the instruction's own operands are resolved here.
			bool	IsMul(CRegID r, CRegID a, CRegID b) const
			{
				const SOp_Generic	*d = Def(r);
				return d != nullptr && d->m_Opcode == Opcode_MathOp && d->m_SubOp == SOp_MathOp::Mul &&
					   m_Editor.ResolveRegister(d->Operand(0)) == a && m_Editor.ResolveRegister(d->Operand(1)) == b;
			}
		};

		TEST_F(CExpandTest, NeedsTheSixExternalsWhateverTheFunctionHolds)
		{
			// A plain function comes back unchanged while the six exist.
			const CRegID	t = LoadNew(m_Time);
			const CRegID	sq = Op(Opcode_MathOp, SOp_MathOp::Mul, { t, t });
			Store(m_Out, sq);
			EXPECT_TRUE(Expand());
			EXPECT_EQ(m_Fn->Count(), 3u);
			EXPECT_EQ(Evaluate(3.0f), 9.0f);

			// Without "self.invLife" it fails, with nothing to expand as with
			// each intermediate kind, and silently.
			m_IR->Externals()[m_InvLife].m_Name = CStringId("self.other");
			EXPECT_FALSE(Expand());
			EXPECT_EQ(m_Fn->Count(), 3u);
			for (const u32 opcode : { u32(Opcode_PartialDerivative), u32(Opcode_Integrate), u32(Opcode_DuplicateAtSpawn) })
			{
				SCOPED_TRACE(opcode);
				// Op appends before Store does, so the old count is the index of the intermediate
				// instruction added on the next line.
				const u32	count = m_Fn->Count();
				Store(m_Out, Op(opcode, opcode == Opcode_DuplicateAtSpawn ? 0u : 1u, { sq }));
				EXPECT_FALSE(Expand());
				EXPECT_EQ(m_Fn->At(count).m_Opcode, opcode);
				// Made a NOP, so the next round holds a single intermediate kind and its failure
				// cannot come from this one.
				m_Fn->At(count).m_Opcode = Opcode_NOP;
			}
			EXPECT_TRUE(m_Messages.Messages().Empty());
		}

		TEST_F(CExpandTest, ProductRuleOnTimeSquared)
		{
			const CRegID	t = LoadNew(m_Time);
			Store(m_Out, Derive(Op(Opcode_MathOp, SOp_MathOp::Mul, { t, t })));
			ASSERT_TRUE(Expand());
			EXPECT_EQ(CountOpcode(Opcode_PartialDerivative), 0u);
			// 1·t + t·1 from new instructions.
			const SOp_Generic	*sum = Def(Stored());
			ASSERT_NE(sum, nullptr);
			EXPECT_EQ(sum->m_SubOp, u32(SOp_MathOp::Add));
			// Equal constants give the same register, so a fresh ConstF can be compared with the
			// operand the expander made. The factor 1 is still there: these products are not
			// simplified.
			const CRegID	one = ConstF(1.0f);
			EXPECT_TRUE(IsMul(m_Editor.ResolveRegister(sum->Operand(0)), one, t));
			EXPECT_TRUE(IsMul(m_Editor.ResolveRegister(sum->Operand(1)), t, one));
			EXPECT_EQ(Evaluate(3.0f), 6.0f);
		}

		TEST_F(CExpandTest, ChainRuleOnSine)
		{
			const CRegID	t = LoadNew(m_Time);
			const CRegID	two = ConstF(2.0f);
			// The cosine has to read this same register u, not a rebuilt 2t. The constant factor 2
			// contributes its own term 0 · t, which stays in the result.
			const CRegID	u = Op(Opcode_MathOp, SOp_MathOp::Mul, { two, t });
			Store(m_Out, Derive(Op(Opcode_MathFunc1, SOp_MathFunc::Sin, { u })));
			ASSERT_TRUE(Expand());
			// cos(2t)·(0·t + 2·1)
			const SOp_Generic	*mul = Def(Stored());
			ASSERT_NE(mul, nullptr);
			const SOp_Generic	*c = Def(m_Editor.ResolveRegister(mul->Operand(0)));
			const SOp_Generic	*inner = Def(m_Editor.ResolveRegister(mul->Operand(1)));
			ASSERT_TRUE(c != nullptr && inner != nullptr);
			EXPECT_EQ(c->m_Opcode, u32(Opcode_MathFunc1));
			EXPECT_EQ(c->m_SubOp, u32(SOp_MathFunc::Cos));
			EXPECT_EQ(m_Editor.ResolveRegister(c->Operand(0)), u);
			EXPECT_TRUE(IsMul(m_Editor.ResolveRegister(inner->Operand(0)), ConstF(0.0f), t));
			EXPECT_TRUE(IsMul(m_Editor.ResolveRegister(inner->Operand(1)), two, ConstF(1.0f)));
		}

		TEST_F(CExpandTest, ClampPassesTheSlopeOnlyInsideItsRange)
		{
			const CRegID	t = LoadNew(m_Time);
			const CRegID	u = Op(Opcode_MathOp, SOp_MathOp::Mul, { ConstF(3.0f), t });
			Store(m_Out, Derive(Op(Opcode_MathFunc3, SOp_MathFunc3::Clamp, { u, ConstF(0.0f), ConstF(1.0f) })));
			ASSERT_TRUE(Expand());
			// At 0.25 the clamped value 3t is 0.75, inside 0 to 1, so its slope 3 passes. At 2 it
			// is 6, above the range, and the slope is 0.
			EXPECT_EQ(Evaluate(0.25f), 3.0f);
			EXPECT_EQ(Evaluate(2.0f), 0.0f);
		}

		TEST_F(CExpandTest, TimeExternals)
		{
			Store(m_Out, Derive(LoadNew(m_Life)));
			ASSERT_TRUE(Expand());
			const SOp_Generic	*load = Def(Stored());
			ASSERT_NE(load, nullptr);
			EXPECT_EQ(load->m_Opcode, u32(Opcode_LoadExternal));
			EXPECT_EQ(load->m_ExternalIndex, m_InvLife);
			EXPECT_EQ(Evaluate(1.0f), 0.25f);
		}

		TEST_F(CExpandTest, EffectStepDerivesToTheTimeScaleCall)
		{
			Store(m_Out, Derive(LoadNew(m_EffectDt, BaseType_Float)));
			ASSERT_TRUE(Expand());
			// The derivative of a load here is neither a constant nor another load but a call. Its
			// m_SubOp indexes the module's function table, and both the function record and the
			// single operand refer back to the context external m_Ctx.
			const SOp_Generic	*call = Def(Stored());
			ASSERT_NE(call, nullptr);
			ASSERT_EQ(call->m_Opcode, u32(Opcode_FunctionCall));
			EXPECT_EQ(call->m_Streamed, 1u);
			const SCompilerIRExternalFunction	&f = m_IR->ExternalFunctions()[call->m_SubOp];
			EXPECT_EQ(f.m_Name, CStringId("effect.timeScale"));
			EXPECT_EQ(f.m_Flags, 0x24u);
			EXPECT_EQ(f.m_External, m_Ctx);
			ASSERT_EQ(call->OperandCount(), 1u);
			EXPECT_EQ(Def(m_Editor.ResolveRegister(call->Operand(0)))->m_ExternalIndex, m_Ctx);
		}

		TEST_F(CExpandTest, SharedSubexpressionDifferentiatedOnce)
		{
			const CRegID	t = LoadNew(m_Time);
			const CRegID	u = Op(Opcode_MathOp, SOp_MathOp::Mul, { t, t });
			Store(m_Out, Derive(Op(Opcode_MathOp, SOp_MathOp::Add, { u, u })));
			// Load, product, sum, derivative and store: five instructions. Building d(u) once for
			// each use would add seven new ones instead of four. The slot of the expanded
			// derivative stays in the count.
			const u32	before = m_Fn->Count();
			ASSERT_TRUE(Expand());
			// d(u): two products and a sum; then d(u) + d(u).
			EXPECT_EQ(m_Fn->Count(), before + 4);
			EXPECT_EQ(Evaluate(2.0f), 8.0f);
		}

		// A spawn copy of a value between two of its derivatives does not push
		// out the derivative already built.
		TEST_F(CExpandTest, SpawnCopyKeepsTheCachedDerivative)
		{
			const CRegID	t = LoadNew(m_Time);
			const CRegID	y = Op(Opcode_MathFunc1, SOp_MathFunc::Sin, { Op(Opcode_MathOp, SOp_MathOp::Mul, { ConstF(2.0f), t }) });
			const CRegID	first = Derive(y);
			// The order of these three appends is the test: the spawn copy of y has to stand
			// between the two derivatives. A second cosine below would mean that the derivative of
			// y was built again.
			const CRegID	spawn = Op(Opcode_DuplicateAtSpawn, 0, { y });
			const CRegID	second = Derive(y);
			Store(m_Out, Op(Opcode_MathOp, SOp_MathOp::Add, { Op(Opcode_MathOp, SOp_MathOp::Add, { first, spawn }), second }));
			ASSERT_TRUE(Expand());
			u32	cosines = 0;
			for (u32 p = 0; p < m_Fn->Count(); ++p)
				cosines += m_Fn->At(p).m_Opcode == Opcode_MathFunc1 && m_Fn->At(p).m_SubOp == SOp_MathFunc::Cos ? 1u : 0u;
			EXPECT_EQ(cosines, 1u);
			EXPECT_NEAR(Evaluate(0.5f), 4.0f * std::cos(1.0f) + std::sin(1.0f), 1e-5f);
		}

		TEST_F(CExpandTest, DerivativeDefaultsAndMessages)
		{
			struct SCase { s32 m_In; s32 m_Out; bool m_Constant; bool m_Spawn; u32 m_Message; };
			const SCase	cases[] =
			{
				{ BaseType_Float, BaseType_Float, true, false, 0 },
				{ BaseType_Float, BaseType_Float, false, true, 0 },
				{ BaseType_Float2, BaseType_Float, false, false, 1386 },
				{ BaseType_Quaternion, BaseType_Quaternion, true, false, 1387 },
			};
			for (const SCase &c : cases)
			{
				SCOPED_TRACE(c.m_Message);
				m_Fn->Clear();
				m_Messages.Clear();
				m_Next = 0;
				CRegID	x = c.m_Constant ? ConstF4(1.0f, 2.0f, 3.0f, 4.0f, c.m_In) : LoadNew(m_Time, c.m_In);
				if (c.m_Spawn)
					Op(Opcode_MathOp, SOp_MathOp::Add, { x, x });
				const CRegID	r = S(c.m_Out);
				SOp_Generic	&pd = Append(Opcode_PartialDerivative, r, { x }, 1);
				// The flag marks the instruction as evaluated at spawn. In the second case the
				// operand is a load of the time, whose slope would otherwise be 1, so the 0
				// expected below comes from this flag.
				pd.m_Location.m_Trailing[1] = c.m_Spawn ? 1 : 0;
				Store(m_Out, r);
				ASSERT_TRUE(Expand());
				const CRegID	v = Stored();
				ASSERT_TRUE(v.IsConstant());
				// Even where a message is raised, Expand returns true and leaves a default, a
				// constant marked undefined: 0 for a float, and for an orientation the identity,
				// whose lane 3 is 1.
				EXPECT_TRUE(v.IsUndefined());
				EXPECT_EQ(ConstantFloat(v, c.m_Out == BaseType_Quaternion ? 3 : 0), c.m_Out == BaseType_Quaternion ? 1.0f : 0.0f);
				EXPECT_EQ(m_Messages.Messages().Count(), c.m_Message != 0 ? 1u : 0u);
				if (c.m_Message != 0 && !m_Messages.Messages().Empty())
				{
					EXPECT_EQ(m_Messages.Messages()[0].m_Code, c.m_Message);
				}
			}
		}

		TEST_F(CExpandTest, ExactIntegralOfAConstant)
		{
			const CRegID	c = ConstF(3.0f);
			const CRegID	r = S();
			// Sub-op 0 asks for the exact integral, 1 for the numerical one.
			Append(Opcode_Integrate, r, { c }, 0);
			Store(m_Out, r);
			ASSERT_TRUE(Expand());
			// c·t − c·t0, t0 the time at spawn.
			const SOp_Generic	*sub = Def(Stored());
			ASSERT_NE(sub, nullptr);
			EXPECT_EQ(sub->m_SubOp, u32(SOp_MathOp::Sub));
			const SOp_Generic	*now = Def(m_Editor.ResolveRegister(sub->Operand(0)));
			const SOp_Generic	*atSpawn = Def(m_Editor.ResolveRegister(sub->Operand(1)));
			ASSERT_TRUE(now != nullptr && atSpawn != nullptr);
			EXPECT_EQ(m_Editor.ResolveRegister(now->Operand(0)), c);
			EXPECT_EQ(m_Editor.ResolveRegister(atSpawn->Operand(0)), c);
			const SOp_Generic	*t = Def(m_Editor.ResolveRegister(now->Operand(1)));
			const SOp_Generic	*t0 = Def(m_Editor.ResolveRegister(atSpawn->Operand(1)));
			ASSERT_TRUE(t != nullptr && t0 != nullptr);
			EXPECT_EQ(t->m_ExternalIndex, m_Time);
			EXPECT_EQ(t0->m_ExternalIndex, m_Time);
			// Both loads read the same external; only this flag tells the time at spawn from the
			// time now. Without the subtracted half the integral would not start from 0 at spawn.
			EXPECT_EQ(t->m_Location.m_Trailing[1], 0u);
			EXPECT_EQ(t0->m_Location.m_Trailing[1], 1u);
		}

		TEST_F(CExpandTest, ExactIntegralOfTime)
		{
			const CRegID	t = LoadNew(m_Time);
			const CRegID	r = S();
			Append(Opcode_Integrate, r, { Op(Opcode_MathOp, SOp_MathOp::Mul, { ConstF(2.0f), t }) }, 0);
			Store(m_Out, r);
			ASSERT_TRUE(Expand());
			EXPECT_EQ(CountOpcode(Opcode_Integrate), 0u);
			EXPECT_EQ(CountOpcode(Opcode_DiscretizationPoint), 0u);
			// The oracle reads the same time at spawn: t² − t0² is 0 there.
			EXPECT_EQ(Evaluate(3.0f), 0.0f);
		}

		TEST_F(CExpandTest, NumericalIntegralOfAnIntConvertsToFloat)
		{
			const CRegID	i = LoadNew(m_Ctx, BaseType_Int);
			const CRegID	r = S();
			Append(Opcode_Integrate, r, { i }, 1);
			Store(m_Out, r);
			ASSERT_TRUE(Expand());
			EXPECT_EQ(CountOpcode(Opcode_TypeConverter), 1u);
			const SOp_Generic	*dp = Def(Stored());
			ASSERT_NE(dp, nullptr);
			EXPECT_EQ(dp->m_Opcode, u32(Opcode_DiscretizationPoint));
			EXPECT_EQ(Stored().TypeID(), BaseType_Float);
		}

		TEST_F(CExpandTest, IntegralOfAnOrientationIsTheIdentity)
		{
			const CRegID	q = LoadNew(m_Time, BaseType_Quaternion);
			const CRegID	r = S(BaseType_Quaternion);
			Append(Opcode_Integrate, r, { q }, 0);
			Store(m_Out, r);
			ASSERT_TRUE(Expand());
			ASSERT_EQ(m_Messages.Messages().Count(), 1u);
			EXPECT_EQ(m_Messages.Messages()[0].m_Code, 1388u);
			EXPECT_EQ(ConstantFloat(Stored(), 3), 1.0f);
		}

		TEST_F(CExpandTest, LifeRatioAtSpawnIsZero)
		{
			const CRegID	life = LoadNew(m_Life);
			const CRegID	sum = Op(Opcode_MathOp, SOp_MathOp::Add, { life, LoadNew(m_Time) });
			Store(m_Out, Op(Opcode_DuplicateAtSpawn, 0, { sum }));
			ASSERT_TRUE(Expand());
			EXPECT_EQ(CountOpcode(Opcode_DuplicateAtSpawn), 0u);
			const SOp_Generic	*copy = Def(Stored());
			ASSERT_NE(copy, nullptr);
			EXPECT_EQ(copy->m_Location.m_Trailing[1], 1u);
			// The sum is rebuilt at spawn with m_Life replaced by the constant 0. The interpreter
			// holds 0 in m_Life anyway, so it is this check on the operand that proves the rule,
			// and not the 2 below, which is 0 + 2.
			EXPECT_EQ(m_Editor.ResolveRegister(copy->Operand(0)), ConstF(0.0f));
			EXPECT_EQ(Evaluate(2.0f), 2.0f);
		}

		// Deep chains expand on a small worker stack.
		TEST_F(CExpandTest, TenThousandLinkChainOnASmallStack)
		{
			const CRegID	t = LoadNew(m_Time);
			CRegID			x = t;
			for (u32 i = 0; i < 10000; ++i)
				x = Op(Opcode_MathOp, SOp_MathOp::Add, { x, t });
			const CRegID	d = Derive(x);
			const CRegID	integral = S();
			Append(Opcode_Integrate, integral, { x }, 0);
			const CRegID	spawn = Op(Opcode_DuplicateAtSpawn, 0, { x });
			const CRegID	sum = Op(Opcode_MathOp, SOp_MathOp::Add, { d, Op(Opcode_MathOp, SOp_MathOp::Add, { integral, spawn }) });
			Store(m_Out, sum);

			// Begin and the expander are called separately here, so that the expander alone runs
			// on the worker's stack.
			ASSERT_TRUE(Begin());
			struct SJob { CCompilerIRFunctionEditor *m_Editor; CCompilerMessageStream *m_Messages; bool m_Result; };
			SJob	job = { &m_Editor, &m_Messages, false };
			pthread_attr_t	attr;
			pthread_attr_init(&attr);
			// 64 KiB over 10000 links leaves about 6 bytes a link, too little for a call frame
			// each, so a walk that recursed once per link would overflow. The assertion also stops
			// the test where the platform refuses so small a stack.
			ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
			pthread_t	thread;
			ASSERT_EQ(pthread_create(&thread, &attr, [](void *arg) -> void *
			{
				SJob	&j = *static_cast<SJob *>(arg);
				CCompilerIRExpander	expander(j.m_Messages, *j.m_Editor);
				j.m_Result = expander.Expand();
				return nullptr;
			}, &job), 0);
			// The join comes before m_Result is read and before job, which lives on this test's
			// stack, can go out of scope.
			pthread_join(thread, nullptr);
			pthread_attr_destroy(&attr);
			ASSERT_TRUE(job.m_Result);
			EXPECT_EQ(CountOpcode(Opcode_PartialDerivative) + CountOpcode(Opcode_Integrate) + CountOpcode(Opcode_DuplicateAtSpawn), 0u);
			// d = 10001; the integral is 0 with spawn equal to now; spawn = 10001·t.
			EXPECT_EQ(Evaluate(1.0f), 10001.0f + 10001.0f);
		}
	}
}
