// Integrals of time-dependent values: the exact forms checked against a fine
// numerical integral of the value, the forms left to the numerical
// integration, the increments over one step, and running out of memory.
#include "expand/expand_fixture.h"

#include "containers_failing_alloc.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace QwIROptTest
{
	namespace
	{
		typedef SOp_MathOp		M;
		typedef SOp_MathFunc	F;

		// Simpson's rule in double precision.
		double	Integral(const std::function<double(double)> &f, double t0, double t1)
		{
			const u32		n = 2000;
			const double	h = (t1 - t0) / n;
			double			sum = f(t0) + f(t1);
			for (u32 i = 1; i < n; ++i)
				sum += f(t0 + i * h) * (i % 2 != 0 ? 4.0 : 2.0);
			return sum * h / 3.0;
		}

		float	Lane(const QwIROracle::SLanes &lanes, u32 i)
		{
			float	f;
			std::memcpy(&f, &lanes[i], 4);
			return f;
		}

		class CAntiderivativeTest : public CExpandFixture
		{
		protected:
			u32		m_Out = 0, m_Out3 = 0, m_SpawnTime = 0;
			CRegID	m_T;

			void	SetUp() override
			{
				CExpandFixture::SetUp();
				m_Out = AddExternal("self.out", BaseType_Float, MetaType_Stream);
				m_Out3 = AddExternal("self.out3", BaseType_Float3, MetaType_Stream);
				m_SpawnTime = AddExternal("self.spawnTime", BaseType_Float, MetaType_Stream);
				m_T = LoadNew(m_Time);
			}
			void	Reset()
			{
				m_Fn->Clear();
				m_Messages.Clear();
				m_Next = 0;
				m_T = LoadNew(m_Time);
			}
			// The lanes of output `out` with the time, the time at spawn (read
			// by the loads that SplitSpawnTime redirected) and the time step set.
			QwIROracle::SLanes	EvaluateAt(float time, float spawnTime, float dt, u32 out)
			{
				QwIROracle::COracle	oracle;
				oracle.m_Externals.resize(m_IR->Externals().Count());
				for (auto &e : oracle.m_Externals)
					e = { 0, 0, 0, 0 };
				auto	set = [&](u32 external, float v)
				{
					u32	bits;
					std::memcpy(&bits, &v, 4);
					oracle.m_Externals[external] = { bits, bits, bits, bits };
				};
				set(m_Time, time);
				set(m_SpawnTime, spawnTime);
				set(m_Dt, dt);
				oracle.Run(*m_IR, *m_Fn);
				return oracle.m_Externals[out];
			}
			// Spawn-marked loads of the time read the time at spawn from then
			// on, so that values taken at spawn can be told from current ones.
			void	SplitSpawnTime()
			{
				for (u32 p = 0; p < m_Fn->Count(); ++p)
				{
					SOp_Generic	&op = m_Fn->At(p);
					if (op.m_Opcode == Opcode_LoadExternal && op.m_ExternalIndex == m_Time && CCompilerIRExpander::IsSpawnMarked(op.m_Location))
						op.m_ExternalIndex = m_SpawnTime;
				}
			}
			CRegID	Derive(CRegID x) { return Op(Opcode_PartialDerivative, 1, { x }, x.TypeID()); }
			CRegID	Bin(u32 o, CRegID a, CRegID b) { return Op(Opcode_MathOp, o, { a, b }, a.TypeID()); }
			// a·t + b
			CRegID	Lin(float a, float b) { return Bin(M::Add, Bin(M::Mul, ConstF(a), m_T), ConstF(b)); }
			CRegID	Fn1(u32 f, CRegID a) { return Op(Opcode_MathFunc1, f, { a }, a.TypeID()); }
			CRegID	Vec(s32 type, CRegID a, CRegID b, CRegID c = CRegID())
			{
				return c.Valid() ? Op(Opcode_VectorConstructor, kInvalidIndex, { a, b, c }, type) : Op(Opcode_VectorConstructor, kInvalidIndex, { a, b }, type);
			}
			// A value computed at spawn.
			CRegID	AtSpawn(CRegID a, CRegID b)
			{
				const CRegID	r = Bin(M::Add, a, b);
				m_Fn->At(m_Fn->Count() - 1).m_Location.m_Trailing[1] = 1;
				return r;
			}
			// Stores the exact integral of x to `out`; stage 4 (the evolve
			// stage) steps by "scene.dt".
			void	Integrate(CRegID x, u32 out, u32 stage = 0)
			{
				const CRegID	r = S(x.TypeID());
				Append(Opcode_Integrate, r, { x }, 0).m_Location.m_Trailing[2] = stage;
				Store(out, r);
			}
		};

		// The integral between spawn and now is F(now) − F(spawn), F built by
		// the rules: equal to the integral of the value between the two times.
		TEST_F(CAntiderivativeTest, ExactFormsMatchTheIntegralOfTheValue)
		{
			struct SCase
			{
				const char							*m_Name;
				std::function<CRegID()>				m_Build;
				std::function<double(double)>		m_Value;
			};
			const std::vector<SCase>	cases =
			{
				{ "t*t", [&] { return Bin(M::Mul, m_T, m_T); }, [](double t) { return t * t; } },
				{ "(2t+1)(3-t)", [&] { return Bin(M::Mul, Lin(2, 1), Lin(-1, 3)); }, [](double t) { return (2 * t + 1) * (3 - t); } },
				{ "(t+2)/(2t+1)", [&] { return Bin(M::Div, Lin(1, 2), Lin(2, 1)); }, [](double t) { return (t + 2) / (2 * t + 1); } },
				{ "(3t+1)/spawn", [&] { return Bin(M::Div, Lin(3, 1), AtSpawn(ConstF(1), ConstF(3))); }, [](double t) { return (3 * t + 1) / 4; } },
				{ "(t*t)*3/2", [&] { return Bin(M::Div, Bin(M::Mul, Bin(M::Mul, m_T, m_T), ConstF(3)), ConstF(2)); }, [](double t) { return 1.5 * t * t; } },
				{ "spawn+t", [&] { return Bin(M::Add, AtSpawn(ConstF(1), ConstF(2)), m_T); }, [](double t) { return 3 + t; } },
				// Slopes known only at spawn, 0 among them.
				{ "cos(k*t), k=2", [&] { return Fn1(F::Cos, Bin(M::Mul, AtSpawn(ConstF(1), ConstF(1)), m_T)); }, [](double t) { return std::cos(2 * t); } },
				{ "cos(k*t), k=0", [&] { return Fn1(F::Cos, Bin(M::Mul, AtSpawn(ConstF(0), ConstF(0)), m_T)); }, [](double) { return 1.0; } },
				{ "(t+1)/(k*t+2), k=0", [&] { return Bin(M::Div, Lin(1, 1), Bin(M::Add, Bin(M::Mul, AtSpawn(ConstF(0), ConstF(0)), m_T), ConstF(2))); },
				  [](double t) { return (t + 1) / 2; } },
				{ "t*t+t", [&] { return Bin(M::Add, Bin(M::Mul, m_T, m_T), m_T); }, [](double t) { return t * t + t; } },
				{ "3sin(2t)-t", [&] { return Bin(M::Sub, Bin(M::Mul, ConstF(3), Fn1(F::Sin, Lin(2, 0))), m_T); }, [](double t) { return 3 * std::sin(2 * t) - t; } },
				{ "dot", [&] { return Op(Opcode_MathFunc2, F::Dot, { Vec(BaseType_Float2, m_T, Lin(2, 1)), Vec(BaseType_Float2, Lin(-1, 3), m_T) }); },
				  [](double t) { return t * (3 - t) + (2 * t + 1) * t; } },
			};
			for (const SCase &c : cases)
			{
				SCOPED_TRACE(c.m_Name);
				Reset();
				Integrate(c.m_Build(), m_Out);
				ASSERT_TRUE(Expand());
				EXPECT_EQ(CountOpcode(Opcode_DiscretizationPoint), 0u);
				SplitSpawnTime();
				for (const float t0 : { 0.0f, 0.5f })
				{
					const double	expected = Integral(c.m_Value, t0, 2.0);
					EXPECT_NEAR(Lane(EvaluateAt(2.0f, t0, 0.0f, m_Out), 0), expected, 1e-3 * (1.0 + std::fabs(expected)));
				}
			}
		}

		TEST_F(CAntiderivativeTest, FunctionsOfALinearArgument)
		{
			struct SCase
			{
				u32								m_Func;
				u32								m_Fast;
				float							m_A, m_B;	// the argument a·t + b
				std::function<double(double)>	m_Value;
			};
			const SCase	cases[] =
			{
				{ F::Sqrt, F::FastSqrt, 2, 1, [](double u) { return std::sqrt(u); } },
				{ F::Sqrt, F::FastSqrt, -1, 1, [](double u) { return std::sqrt(std::fabs(u)); } },
				{ F::Rsqrt, F::FastRsqrt, 2, 1, [](double u) { return 1 / std::sqrt(u); } },
				{ F::Cbrt, F::FastCbrt, 2, 1, [](double u) { return std::cbrt(u); } },
				{ F::Sin, F::FastSin, 2, 0, [](double u) { return std::sin(u); } },
				{ F::Cos, F::FastCos, 2, 0, [](double u) { return std::cos(u); } },
				{ F::Tan, F::FastTan, 0.5f, 0, [](double u) { return std::tan(u); } },
				{ F::Tan, F::FastTan, 1, 1.8f, [](double u) { return std::tan(u); } },
				{ F::Asin, F::FastAsin, 0.3f, -0.2f, [](double u) { return std::asin(u); } },
				{ F::Acos, F::FastAcos, 0.3f, -0.2f, [](double u) { return std::acos(u); } },
				{ F::Atan, F::FastAtan, 2, -1, [](double u) { return std::atan(u); } },
				{ F::Exp, F::FastExp, 0.5f, 0, [](double u) { return std::exp(u); } },
				{ F::Exp2, F::FastExp2, 0.5f, 0, [](double u) { return std::exp2(u); } },
				{ F::Log, F::FastLog, 2, 1, [](double u) { return std::log(u); } },
				{ F::Log2, F::FastLog2, 2, 1, [](double u) { return std::log2(u); } },
				{ F::Rcp, F::FastRcp, 2, 1, [](double u) { return 1 / u; } },
			};
			for (const SCase &c : cases)
			{
				for (const u32 func : { c.m_Func, c.m_Fast })
				{
					SCOPED_TRACE(F::GetFuncDesc(func)->m_Name);
					SCOPED_TRACE(c.m_B);
					Reset();
					Integrate(Fn1(func, Lin(c.m_A, c.m_B)), m_Out);
					ASSERT_TRUE(Expand());
					EXPECT_EQ(CountOpcode(Opcode_DiscretizationPoint), 0u);
					SplitSpawnTime();
					const auto		value = [&](double t) { return c.m_Value(c.m_A * t + c.m_B); };
					const double	expected = Integral(value, 0.5, 2.0);
					EXPECT_NEAR(Lane(EvaluateAt(2.0f, 0.5f, 0.0f, m_Out), 0), expected, 1e-3 * (1.0 + std::fabs(expected)));
				}
			}
		}

		TEST_F(CAntiderivativeTest, CrossProductAndVectorLanes)
		{
			// cross((t, 1, 0), (0, t, 1)) = (1, −t, t²)
			const CRegID	a = Vec(BaseType_Float3, m_T, ConstF(1), ConstF(0));
			const CRegID	b = Vec(BaseType_Float3, ConstF(0), m_T, ConstF(1));
			Integrate(Op(Opcode_MathFunc2, F::Cross, { a, b }, BaseType_Float3), m_Out3);
			ASSERT_TRUE(Expand());
			EXPECT_EQ(CountOpcode(Opcode_DiscretizationPoint), 0u);
			SplitSpawnTime();
			const QwIROracle::SLanes	v = EvaluateAt(2.0f, 0.5f, 0.0f, m_Out3);
			EXPECT_NEAR(Lane(v, 0), 1.5f, 1e-4f);
			EXPECT_NEAR(Lane(v, 1), -(4.0f - 0.25f) / 2, 1e-4f);
			EXPECT_NEAR(Lane(v, 2), (8.0f - 0.125f) / 3, 1e-4f);
		}

		// What has no exact rule, or whose rule needs linear operands it does
		// not get, takes the numerical form (a discretization point).
		TEST_F(CAntiderivativeTest, BeyondTheExactFormsTheIntegralIsNumerical)
		{
			struct SCase { const char *m_Name; std::function<CRegID()> m_Build; };
			const std::vector<SCase>	cases =
			{
				{ "sin(t*t)", [&] { return Fn1(F::Sin, Bin(M::Mul, m_T, m_T)); } },
				{ "(t*t)*t", [&] { return Bin(M::Mul, Bin(M::Mul, m_T, m_T), m_T); } },
				{ "sin(t)*t", [&] { return Bin(M::Mul, Fn1(F::Sin, m_T), m_T); } },
				{ "t/(t*t)", [&] { return Bin(M::Div, m_T, Bin(M::Mul, m_T, m_T)); } },
				{ "sqrt(1/t)", [&] { return Fn1(F::Sqrt, Bin(M::Div, ConstF(1), m_T)); } },
				{ "abs(t)", [&] { return Fn1(F::Abs, m_T); } },
				{ "min(t, 1)", [&] { return Op(Opcode_MathFunc2, F::Min, { m_T, ConstF(1) }); } },
				{ "dot(v*v, v)", [&] { const CRegID v = Vec(BaseType_Float2, m_T, m_T); return Op(Opcode_MathFunc2, F::Dot, { Bin(M::Mul, v, v), v }); } },
			};
			for (const SCase &c : cases)
			{
				SCOPED_TRACE(c.m_Name);
				Reset();
				Integrate(c.m_Build(), m_Out, 4);
				ASSERT_TRUE(Expand());
				EXPECT_EQ(CountOpcode(Opcode_Integrate), 0u);
				EXPECT_EQ(CountOpcode(Opcode_DiscretizationPoint), 1u);
				EXPECT_TRUE(m_Messages.Messages().Empty());
			}
		}

		// With the step flag the builder gives the increment over the last
		// step: exact for the time and for products of linear values, the
		// value times the step otherwise.
		TEST_F(CAntiderivativeTest, IncrementsOverOneStep)
		{
			struct SCase
			{
				const char						*m_Name;
				std::function<CRegID()>			m_Build;
				std::function<double(double)>	m_Value;
				bool							m_Exact;
			};
			const std::vector<SCase>	cases =
			{
				{ "t", [&] { return m_T; }, [](double t) { return t; }, true },
				{ "3t", [&] { return Bin(M::Mul, ConstF(3), m_T); }, [](double t) { return 3 * t; }, true },
				{ "t(2t+1)", [&] { return Bin(M::Mul, m_T, Lin(2, 1)); }, [](double t) { return t * (2 * t + 1); }, true },
				{ "sin(2t)", [&] { return Fn1(F::Sin, Lin(2, 0)); }, [](double t) { return std::sin(2 * t); }, false },
				{ "(t+2)/(2t+1)", [&] { return Bin(M::Div, Lin(1, 2), Lin(2, 1)); }, [](double t) { return (t + 2) / (2 * t + 1); }, false },
			};
			const float	now = 1.5f, dt = 0.1f;
			for (const SCase &c : cases)
			{
				SCOPED_TRACE(c.m_Name);
				Reset();
				const CRegID	x = c.m_Build();
				Store(m_Out, x);
				ASSERT_TRUE(Begin());
				CCompilerIRExpander	expander(&m_Messages, m_Editor);
				ASSERT_TRUE(expander.Begin());
				u32	cursor = m_Fn->Count() - 1;
				expander.Analyse(cursor, true);
				SCompilerLocation	location;
				location.m_Trailing[2] = 4;	// the evolve stage: the step is "scene.dt"
				const CRegID	increment = expander.Antiderivative(x, &cursor, location, true);
				ASSERT_TRUE(increment.Valid());
				ASSERT_EQ(m_Fn->At(cursor).m_Opcode, u32(Opcode_StoreToExternal));
				m_Fn->At(cursor).m_Operands[0] = increment;
				EXPECT_EQ(CountOpcode(Opcode_PartialDerivative), 0u);
				const double	expected = c.m_Exact ? Integral(c.m_Value, now - dt, now) : c.m_Value(now) * dt;
				EXPECT_NEAR(Lane(EvaluateAt(now, now, dt, m_Out), 0), expected, 1e-5 * (1.0 + std::fabs(expected)));
			}
		}

		// A value read back from a discretization point changes over time but
		// has no antiderivative: the exact integral fails with its message.
		TEST_F(CAntiderivativeTest, DiscretizedValueHasNoExactIntegral)
		{
			const CRegID	x = Bin(M::Mul, ConstF(2), m_T);
			const CRegID	d = S();
			SOp_Generic	&dp = Append(Opcode_DiscretizationPoint, d, { x });
			dp.m_Location.m_Trailing[2] = 4;
			dp.m_Aux = 0;
			Integrate(d, m_Out);
			EXPECT_FALSE(Expand());
			ASSERT_EQ(m_Messages.Messages().Count(), 1u);
			EXPECT_EQ(m_Messages.Messages()[0].m_Code, 48u);
		}

		// Running out of memory anywhere in the expansion stops it with a
		// failure (and its message once the pass has started), never a crash
		// or a leak; with enough memory the same function expands correctly.
		TEST_F(CAntiderivativeTest, AllocationFailures)
		{
			auto	build = [&]
			{
				Reset();
				// ∫ (t·(2t+1) + sin(2t)/3) and d(t·t)/dt, spawn copies along.
				CRegID	x = Bin(M::Add, Bin(M::Mul, m_T, Lin(2, 1)), Bin(M::Div, Fn1(F::Sin, Lin(2, 0)), ConstF(3)));
				// Enough instructions that the entries are among the large blocks.
				for (u32 i = 0; i < 100; ++i)
					x = Bin(M::Add, x, ConstF(0.0f));
				const CRegID	r = S();
				Append(Opcode_Integrate, r, { x }, 0);
				Store(m_Out, Bin(M::Add, r, Derive(Bin(M::Mul, m_T, m_T))));
			};
			bool	expanded = false;
			u32		failAfter = 0;
			for (; failAfter < 4000 && !expanded; ++failAfter)
			{
				build();
				ASSERT_TRUE(Begin());
				{
					CScopedFailingAlloc	failing(failAfter);
					CCompilerIRExpander	expander(&m_Messages, m_Editor);
					expanded = expander.Expand();
				}
				if (!expanded)
				{
					for (const SCompilerMessage &m : m_Messages.Messages())
						EXPECT_TRUE(m.m_Code == 47 || m.m_Code == 48 || m.m_Kind == SCompilerMessage::Kind_OutOfMemory) << failAfter;
				}
			}
			ASSERT_TRUE(expanded);
			EXPECT_GT(failAfter, 1u);

			// Only the large blocks fail (the entries among them): the
			// messages still get through, message 48 for the integral.
			bool	reported = false;
			expanded = false;
			for (failAfter = 0; failAfter < 4000 && !expanded; ++failAfter)
			{
				build();
				ASSERT_TRUE(Begin());
				{
					CScopedFailingAlloc	failing(failAfter, 1024);
					CCompilerIRExpander	expander(&m_Messages, m_Editor);
					expanded = expander.Expand();
				}
				for (const SCompilerMessage &m : m_Messages.Messages())
					reported |= m.m_Code == 48;
			}
			ASSERT_TRUE(expanded);
			EXPECT_TRUE(reported);
			SplitSpawnTime();
			const auto		value = [](double t) { return t * (2 * t + 1) + std::sin(2 * t) / 3; };
			const double	expected = Integral(value, 0.5, 2.0) + 4.0;
			EXPECT_NEAR(Lane(EvaluateAt(2.0f, 0.5f, 0.0f, m_Out), 0), expected, 1e-3 * (1.0 + expected));
		}
	}
}
