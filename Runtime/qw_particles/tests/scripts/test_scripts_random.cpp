// The random built-ins as scripts see them: the overload table and link
// names, the seeded rewrites evaluated to their constants, ninja, and the
// group's dependence on the curve sampler type.
#include "scripts_groups_fixture.h"

#include "ps_scripts_random.h"
#include "ps_scripts_samplers.h"
#include "ps_scripts_maths.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	class RandomBuiltins : public CScriptsGroupsFixture
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			// Samplers have to come before Random: the curve overload of vrand names
			// samplerCurve1, and without that type the random group declares nothing.
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Samplers, &DeclareSamplers }, { DeclarationGroup_Random, &DeclareRandomBuiltins } },
								 { { "inI", BaseType_Int }, { "outI", BaseType_Int }, { "outF", BaseType_Float }, { "outF2", BaseType_Float2 } }));
			ASSERT_TRUE(m_S.m_SetupResult);
		}
	};

	// One step of the seed sequence, done in u32 so that it wraps modulo 2^32; the same product in
	// s32 would be undefined on overflow.
	u32		SeedSkip(u32 x) { return x * u32(kSeedSkipFactor) + u32(kSeedSkipAddend); }
	// Maps a seed to [0, 1). The top 23 bits become the mantissa of a float in [1, 2), and
	// subtracting 1 shifts the range down. For 0x80000000 the bits are 0x3FC00000, which is 1.5,
	// so the result is 0.5. The low 9 bits of the seed are ignored.
	float	Unit(u32 seed)
	{
		const u32	bits = (seed >> 9) | 0x3F800000u;
		float		f;
		memcpy(&f, &bits, 4);
		return f - 1.0f;
	}
}

TEST_F(RandomBuiltins, OverloadsLinkNamesAndImplicitCounts)
{
	const std::vector<std::string>	expected =
	{
		"function rand_float_float_RandCtx", "function rand_float2_float2_RandCtx", "function rand_float3_float3_RandCtx",
		"function rand_float4_float4_RandCtx", "function vrand_RandCtx", "function vrand_float_float_RandCtx",
		"function vrand_float_float_samplerCurve1_RandCtx_pCtxI", "function madd_loop_int_int_int_int", "function seed_skip_int_int",
		"function rand_seed_int_float_float_int", "function rand_seed_int_float2_float2_int", "function rand_seed_int_float3_float3_int",
		"function rand_seed_int_float4_float4_int",
	};
	EXPECT_EQ(Listing({ "rand", "vrand", "madd_loop", "seed_skip", "rand_seed" }), expected);

	// m_Implicit holds, per overload, how many trailing parameters a script may leave out. For
	// rand that is RandCtx, for the curve form of vrand it is RandCtx and pCtxI, and for rand_seed
	// it is the step count. 0x20 is Property_VaryingResult.
	struct SRow { const char *m_Name; std::vector<u32> m_Implicit; u32 m_Properties; };
	const SRow	rows[] =
	{
		{ "rand", { 1, 1, 1, 1 }, 0x20 }, { "vrand", { 1, 1, 2 }, 0x20 }, { "madd_loop", { 0 }, 0x20 }, { "seed_skip", { 0 }, 0 }, { "rand_seed", { 1, 1, 1, 1 }, 0 },
	};
	for (const SRow &r : rows)
	{
		const SCompilerSymbol	*s = RootSymbol(r.m_Name);
		ASSERT_NE(s, nullptr) << r.m_Name;
		// Must stop the test on a mismatch, because the loop below indexes m_Implicit by overload
		// number.
		ASSERT_EQ(s->m_Overloads.Count(), r.m_Implicit.size()) << r.m_Name;
		for (u32 o = 0; o < s->m_Overloads.Count(); ++o)
		{
			EXPECT_EQ(s->m_Overloads[o].m_DefaultCount, r.m_Implicit[o]) << r.m_Name << " " << o;
			EXPECT_EQ(s->m_Overloads[o].m_CallFlags, r.m_Properties) << r.m_Name;
		}
	}
	EXPECT_EQ(StaticRange(RootSymbol("vrand")->m_Overloads[0]), &kRange_FloatMinusOneToOne);
	// A fresh declaration holds -1 here, so 0 shows that the group set the word for seed_skip.
	EXPECT_EQ(RootSymbol("seed_skip")->m_Overloads[0].m_BindingWord, 0);
	EXPECT_NE(m_S.m_Env.FindKeyword("ninja"), nullptr);
	EXPECT_EQ(m_S.m_Env.FindKeyword("ninja")->m_RequiresParenthesis, 0);
}

TEST_F(RandomBuiltins, SeededCallsEvaluateToTheirConstants)
{
	// Evaluate returns raw u32 lanes, hence the cast before comparing with a negative number. The
	// closed form test of the hooks expects the same value for seed 3 and 10 steps.
	EXPECT_EQ(s32(Evaluate("outI = seed_skip(3, 10);", "outI")[0]), -953070091);
	// Compared as bits, so the match is exact. From seed 0 one step leaves just the addend, and
	// its top 23 bits scaled by 10 give about 0.032.
	EXPECT_EQ(Evaluate("outF = rand_seed(0, 0.0, 10.0);", "outF")[0], 0x3D0302C0u);
	// Leaving out the fourth argument means one step.
	EXPECT_EQ(Evaluate("outF = rand_seed(7, 0.0, 10.0);", "outF"), Evaluate("outF = rand_seed(7, 0.0, 10.0, 1);", "outF"));
	// Component k draws from the k-th further step of the seed.
	const std::vector<u32>	pair = Evaluate("outF2 = rand_seed(5, float2(2.0, 2.0), float2(4.0, 6.0), 3);", "outF2");
	// Count 3 puts the x component on the third step and y on the fourth. The expected values are
	// then unit * (max - min) + min: a width of 2 for x and 4 for y, both starting at 2.
	const u32	s0 = SeedSkip(SeedSkip(SeedSkip(5)));
	const u32	s1 = SeedSkip(s0);
	EXPECT_EQ(AsFloat(pair[0]), Unit(s0) * 2.0f + 2.0f);
	EXPECT_EQ(AsFloat(pair[1]), Unit(s1) * 4.0f + 2.0f);
}

TEST_F(RandomBuiltins, SeedSkipOfZeroStepsIsTheSeed)
{
	// The seed is an external, so the call cannot vanish by constant evaluation; it has to be
	// recognised from the zero count alone.
	ASSERT_TRUE(m_S.Lower("outI = seed_skip(inI, 0);")) << m_S.MessageText();
	const PCompilerIR	ir = m_S.Optimized(kAllStages);
	EXPECT_TRUE(CallNames(*ir).empty());
	const Compiler::IR::CRegID	stored = StoredValue(*ir, "outI");
	ASSERT_TRUE(stored.Valid());
	const Compiler::IR::CFunction	&fn = *ir->Function();
	// No call left is not enough, as the store could hold some other value. The stored register
	// must be the one a load wrote directly, with no arithmetic in between.
	bool	loaded = false;
	for (u32 p = 0; p < fn.Count(); ++p)
		loaded = loaded || (fn.At(p).m_Opcode == Compiler::IR::Opcode_LoadExternal && fn.At(p).m_Result == stored);
	EXPECT_TRUE(loaded);
}

TEST_F(RandomBuiltins, NinjaIsRandOfZeroAndOne)
{
	// The second script uses the keyword inside an expression, where it is followed by an operator
	// and not by parentheses.
	for (const char *script : { "outF = ninja;", "outF = ninja * 2.0;" })
	{
		ASSERT_TRUE(m_S.Lower(script)) << m_S.MessageText();
		// Stage mask 0 runs no optimiser stage, so the call is seen as ninja produced it.
		const PCompilerIR	ir = m_S.Optimized(0);
		EXPECT_EQ(CallNames(*ir), std::vector<std::string>({ "rand" }));
		for (u32 p = 0; p < ir->Function()->Count(); ++p)
		{
			const Compiler::IR::SOp_Generic	&op = ir->Function()->At(p);
			if (op.m_Opcode != Compiler::IR::Opcode_FunctionCall)
				continue;
			// The two bounds plus the implicit random context.
			ASSERT_EQ(op.OperandCount(), 3u);
			ASSERT_TRUE(op.Operand(0).IsConstant() && op.Operand(1).IsConstant());
			EXPECT_EQ(AsFloat(ir->Constants()[op.Operand(0).Index()].m_Lanes[0]), 0.0f);
			EXPECT_EQ(AsFloat(ir->Constants()[op.Operand(1).Index()].m_Lanes[0]), 1.0f);
		}
	}
}

TEST_F(RandomBuiltins, BuildHooksCheckTheirArgumentCounts)
{
	CCompilerASTContext	ctx;
	ctx.SetTypeLibrary(m_S.m_Env.m_TypeLibrary);
	SCompilerASTSymbolDomains	domains;
	CCompilerASTNode	*one = CCompilerASTNodeConstant<s32>::CreateScalar(&ctx, SCompilerLocation(), 1);
	CCompilerASTNode	*args[1] = { one };
	// The hooks are called directly with a single argument and no declaration, so it is their own
	// count check that answers. Each returns null and leaves one message in the context, in call
	// order.
	EXPECT_EQ(BuildSeedSkip(&ctx, SCompilerLocation(), nullptr, CStringId("seed_skip"), nullptr, TMemoryView<CCompilerASTNode* const>(args, 1), domains), nullptr);
	EXPECT_EQ(BuildRandSeed(&ctx, SCompilerLocation(), nullptr, CStringId("rand_seed"), nullptr, TMemoryView<CCompilerASTNode* const>(args, 1), domains), nullptr);
	ASSERT_EQ(ctx.Count(), 2u);
	EXPECT_EQ(ctx[0].m_Code, 116u);
	EXPECT_STREQ(ctx[0].m_Text.Data(), "syntax error: 'seed_skip' function expects 2 parameters, got 1");
	EXPECT_EQ(ctx[1].m_Code, 117u);
	EXPECT_STREQ(ctx[1].m_Text.Data(), "syntax error: 'rand_seed' function expects 3 or 4 parameters, got 1");
}

TEST(RandomBuiltinsAlone, WithoutTheCurveSamplerTypeNothingIsDeclared)
{
	ASSERT_TRUE(CScriptHarness::SetUpProcess());
	QwParticlesTest::CParticlesScope	scope;
	CScriptHarness	s;
	// Samplers are left out on purpose. Init still succeeds and only the setup result turns false.
	ASSERT_TRUE(s.Init({ { DeclarationGroup_Random, &DeclareRandomBuiltins } }));
	EXPECT_FALSE(s.m_SetupResult);
	// Even madd_loop and seed_skip, which take nothing but ints, must be absent: the group is
	// declared as a whole or not at all, including the ninja keyword.
	for (const char *name : { "rand", "vrand", "madd_loop", "seed_skip", "rand_seed" })
		EXPECT_EQ(s.m_Env.m_RootRegistry->FindSymbol(CStringId(name)), kInvalidIndex) << name;
	EXPECT_EQ(s.m_Env.FindKeyword("ninja"), nullptr);
}

TEST(RandomBuiltinsWithMaths, RandSelAndRandSignDrawThroughRand)
{
	ASSERT_TRUE(CScriptHarness::SetUpProcess());
	QwParticlesTest::CParticlesScope	scope;
	CScriptHarness	s;
	ASSERT_TRUE(s.Init({ { DeclarationGroup_Maths, &DeclareMathsBuiltins }, { DeclarationGroup_Samplers, &DeclareSamplers },
						 { DeclarationGroup_Random, &DeclareRandomBuiltins } }, { { "outF", BaseType_Float } }));
	ASSERT_TRUE(s.m_SetupResult);
	// Each function is tried with and without its optional last argument; both forms have to draw
	// exactly once.
	for (const char *script : { "outF = randsel(1.0, 2.0);", "outF = randsel(1.0, 2.0, 0.25);", "outF = randsign();", "outF = randsign(0.75);" })
	{
		ASSERT_TRUE(s.Lower(script)) << script << "\n" << s.MessageText();
		u32	rands = 0;
		for (u32 p = 0; p < s.m_IR->Function()->Count(); ++p)
		{
			const Compiler::IR::SOp_Generic	&op = s.m_IR->Function()->At(p);
			// Counted on the lowered program before any optimisation, by the id of the called
			// name.
			rands += op.m_Opcode == Compiler::IR::Opcode_FunctionCall && op.m_NameWord == CStringId("rand").Id() ? 1 : 0;
		}
		EXPECT_EQ(rands, 1u) << script;
	}
}
