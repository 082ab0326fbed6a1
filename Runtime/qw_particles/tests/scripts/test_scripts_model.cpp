// The declaration toolkit: what a declared overload looks like to the
// compiler (defaults, context parameters, rates, error 238), namespaces and
// constants, pooled ranges, link names and the golden listing.
#include "scripts_harness.h"

#include "cp_ast_nodes_calls.h"

#include <gtest/gtest.h>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	// Pins the bit values at compile time, because the random built-in tests write the same flags
	// as bare numbers: 0x20 for a varying result and 4 for a varying parameter. Renumbering either
	// one stops the build here.
	static_assert(Property_Foldable == 0x04 && Property_ReadOnlyObject == 0x08 && Property_SideEffects == 0x10 &&
				  Property_VaryingResult == 0x20 && Property_KillsParticle == 0x40 && Property_StageBound == 0x80);
	static_assert(ParamFlag_Varying == 0x04);

	// What the build hook saw on its latest call. It has to be a global because the hook is a
	// plain function that carries no user data, so a test must reset it before it compiles the
	// script it wants to observe.
	struct SProbe
	{
		u32					m_Calls = 0;
		u32					m_ArgCount = 0;
		u32					m_LastArgType = 0;
		// Stays null until the hook runs, which lets the rate test tell a hook that never ran from
		// one that built a node.
		CCompilerASTNode	*m_Node = nullptr;
	};
	SProbe	g_Probe;

	// Records the call and then builds the ordinary call node from the declaration, so compilation
	// goes on and the recorded node is the one that enters the tree.
	CCompilerASTNode	*ProbeBuild(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, CStringId name,
								CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &domains)
	{
		++g_Probe.m_Calls;
		g_Probe.m_ArgCount = args.Count();
		// The count is unsigned, so an empty list is tested first; otherwise Count() - 1 would
		// wrap and index far out of range. Type 0 stands for "no argument".
		g_Probe.m_LastArgType = args.Count() != 0 ? args[args.Count() - 1]->Type() : 0;
		g_Probe.m_Node = CCompilerASTNodeCallFunction::CreateFromDecl(context, location, decl, name, object, args, domains);
		return g_Probe.m_Node;
	}

	// demo.f(float, pCtxS), demo.f(float3, float3); demo.pure, demo.reduce and
	// demo.uniform over one float with the property and flag under test.
	bool	DeclareDemo(SCompilerEnvironment &environment)
	{
		// Any declaration that fails ends the group with false, which reaches the fixture as
		// m_SetupResult.
		CDeclarer	d(environment);
		CCompilerSymbolRegistry	*ns = d.Namespace(*d.Root(), "demo", "Demo functions");
		if (ns == nullptr)
			return false;
		SHooks	probe;
		probe.m_Build = &ProbeBuild;
		SCompilerFunctionDecl	*f = d.Function(*ns, "f", "first", d.Type("float"), Property_VaryingResult);
		// The context parameter is appended after the written one, so f takes two parameters while
		// a script passes only the first.
		if (f == nullptr || !d.Param(*f, "float", ParamFlag_Varying) || !d.ContextParam(*f, Context_Particle))
			return false;
		// Only the float overload of f gets the probe. A call that resolves to the float3 pair
		// declared next leaves g_Probe untouched.
		SetHooks(*f, probe);
		SCompilerFunctionDecl	*g = d.Function(*ns, "f", "second", d.Type("float3"), Property_Foldable | Property_VaryingResult);
		if (g == nullptr || !d.Param(*g, "float3", ParamFlag_Varying) || !d.Param(*g, "float3", ParamFlag_Varying))
			return false;
		struct SRow { const char *m_Name; u32 m_Properties; u32 m_Flags; };
		// The rows differ only in what the rate test varies: whether the call is foldable, whether
		// its result varies, and whether the parameter accepts per-particle values. The flag 0 on
		// uniform is what provokes error 238.
		const SRow	rows[] =
		{
			{ "pure", Property_Foldable | Property_VaryingResult, ParamFlag_Varying },
			{ "reduce", 0, ParamFlag_Varying },
			{ "uniform", Property_Foldable, 0 },
		};
		for (const SRow &r : rows)
		{
			SCompilerFunctionDecl	*decl = d.Function(*ns, CStringView(r.m_Name), nullptr, d.Type("float"), r.m_Properties);
			if (decl == nullptr || !d.Param(*decl, "float", r.m_Flags))
				return false;
			SetHooks(*decl, probe);
		}
		return true;
	}

	class ScriptsModel : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(CScriptHarness::SetUpProcess()); }
		void	SetUp() override
		{
			// The externals supply the rates for the tests: u is declared per-frame, while p is
			// left at the default frequency, which the rate test expects to be per-particle.
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Debug, &DeclareDemo } },
								 { { "p", BaseType_Float }, { "u", BaseType_Float, Compiler::Frequency_PerFrame }, { "outF", BaseType_Float },
								   { "outF3", BaseType_Float3 } }));
			ASSERT_TRUE(m_S.m_SetupResult);
			// Reset after Init, so that a call count of 1 in a test can only come from the script
			// that test compiles.
			g_Probe = SProbe();
		}
		const SCompilerSymbol	&Symbol(const char *ns, const char *name)
		{
			const PCompilerSymbolRegistry	reg = m_S.m_Env.m_RootRegistry->FindNamespace(CStringId(ns));
			EXPECT_NE(reg, nullptr);
			const u32	slot = reg->FindSymbol(CStringId(name));
			EXPECT_NE(slot, kInvalidIndex);
			return reg->GetSymbol(slot);
		}
		CScriptHarness	m_S;
	};

	// Both declarations of f land in one symbol. Overloads keep declaration order and the help of
	// the first declaration stays, which is why "second" must not show up.
	TEST_F(ScriptsModel, OverloadsKeepOrderDefaultsAndContextParameter)
	{
		const SCompilerSymbol	&f = Symbol("demo", "f");
		ASSERT_EQ(f.m_Overloads.Count(), 2u);
		EXPECT_STREQ(f.m_Help, "first");
		const SCompilerFunctionDecl	&first = f.m_Overloads[0];
		const SCompilerFunctionDecl	&second = f.m_Overloads[1];
		EXPECT_EQ(u32(first.m_ResultType), m_S.TypeId("float"));
		EXPECT_EQ(u32(second.m_ResultType), m_S.TypeId("float3"));
		// Fresh words: alias -1, flag 1, semantics and usage 0.
		for (const SCompilerFunctionDecl *o : { &first, &second })
		{
			EXPECT_EQ(o->m_BindingWord, -1);
			EXPECT_EQ(o->m_FlagByte, 1);
			EXPECT_EQ(o->m_SecondWord, 0u);
			EXPECT_EQ(o->m_FurtherWords[0], 0u);
		}
		ASSERT_EQ(first.m_Params.Count(), 2u);
		// The appended context parameter counts as a defaulted one, and it carries a default value
		// like any optional parameter. That is how a call with a single written argument still
		// matches the overload.
		EXPECT_EQ(first.m_DefaultCount, 1u);
		EXPECT_EQ(u32(first.m_Params[1].m_Type), m_S.TypeId("pCtxS"));
		EXPECT_EQ(first.m_Params[1].m_Flags, ParamFlag_Varying);
		EXPECT_NE(first.m_Params[1].m_DefaultValue, nullptr);
		EXPECT_EQ(second.m_DefaultCount, 0u);

		// One written argument: the hook receives the context as the second.
		ASSERT_TRUE(m_S.Type("outF = demo.f(p);")) << m_S.MessageText();
		EXPECT_EQ(g_Probe.m_Calls, 1u);
		EXPECT_EQ(g_Probe.m_ArgCount, 2u);
		EXPECT_EQ(g_Probe.m_LastArgType, m_S.TypeId("pCtxS"));
	}

	TEST_F(ScriptsModel, CallRatesFollowProperties)
	{
		struct SCase { const char *m_Script; u32 m_Rate; };
		const SCase	cases[] =
		{
			{ "outF = demo.pure(1.0);", Rate_Constant },		// foldable, constant arguments
			{ "outF = demo.pure(p);", Rate_PerParticle },		// varying result follows the argument
			{ "outF = demo.reduce(p);", Rate_PerFrame },		// a reduction: per-frame
			{ "outF = demo.reduce(1.0);", Rate_PerFrame },		// not foldable: per-frame at least
			{ "outF = demo.uniform(u);", Rate_PerFrame },
		};
		for (const SCase &c : cases)
		{
			// Cleared for each case, or a script whose hook did not run would be judged by the
			// node of the case before it.
			g_Probe = SProbe();
			ASSERT_TRUE(m_S.Type(c.m_Script)) << c.m_Script << "\n" << m_S.MessageText();
			ASSERT_NE(g_Probe.m_Node, nullptr) << c.m_Script;
			// The rate comes from the node and not from the declaration, since one function can
			// give different rates: pure is constant for 1.0 and per-particle for p.
			EXPECT_EQ(g_Probe.m_Node->Frequency(), c.m_Rate) << c.m_Script;
		}
	}

	TEST_F(ScriptsModel, PerParticleArgumentOfUniformParameterIs238)
	{
		// The parameter of uniform was declared without ParamFlag_Varying, so the per-particle p
		// is refused, whereas the per-frame u passes in the rate test.
		EXPECT_FALSE(m_S.Type("outF = demo.uniform(p);"));
		const SCompilerMessage	*m = m_S.FindMessage(238);
		ASSERT_NE(m, nullptr) << m_S.MessageText();
		// The whole text is compared, including the qualified function name and the ordinal of the
		// parameter.
		EXPECT_STREQ(m->m_Text.Data(), "function 'demo.uniform' does not support per-particle values for 1st parameter, expects at most per-frame values") << m->m_Text.Data();
	}

	TEST_F(ScriptsModel, NamespacesConstantsAndPooledRanges)
	{
		// A second declarer on an environment that is already set up: declarations can still be
		// added after Init.
		CDeclarer	d(m_S.m_Env);
		CCompilerSymbolRegistry	*leaf = d.NamespacePath("alpha.beta.gamma", "leaf help");
		ASSERT_NE(leaf, nullptr);
		EXPECT_STREQ(leaf->Path().ToStringData(), "alpha.beta.gamma");
		EXPECT_STREQ(leaf->Name().ToStringData(), "gamma");
		EXPECT_STREQ(leaf->Help(), "leaf help");
		const PCompilerSymbolRegistry	alpha = d.Root()->FindNamespace(CStringId("alpha"));
		ASSERT_NE(alpha, nullptr);
		// The help text goes to the last part of the path only; the parents created on the way
		// have none.
		EXPECT_EQ(alpha->Help(), nullptr);
		EXPECT_STREQ(alpha->FindNamespace(CStringId("beta"))->Path().ToStringData(), "alpha.beta");
		// Asking for an existing path returns the same registry, so the pointers are equal and the
		// new help is dropped.
		EXPECT_EQ(d.NamespacePath("alpha.beta.gamma", "other"), leaf);

		// The first declaration of a name wins; equal values share a range.
		const u32	poolBefore = m_S.m_Env.m_RangePool.Count();
		EXPECT_TRUE(d.IntConstant(*leaf, "k", 7, "seven"));
		// A repeated name still reports success; only the stored value and help show that the
		// first declaration was kept.
		EXPECT_TRUE(d.IntConstant(*leaf, "k", 9, "nine"));
		EXPECT_TRUE(d.IntConstant(*alpha, "k7", 7, nullptr));
		const SCompilerSymbol	&k = leaf->GetSymbol(leaf->FindSymbol(CStringId("k")));
		EXPECT_STREQ(k.m_Help, "seven");
		EXPECT_EQ(k.m_Type, m_S.TypeId("int"));
		EXPECT_EQ(k.m_Size, 4u);
		EXPECT_EQ(k.m_Kind, u32(Rate_Constant));
		EXPECT_EQ(k.m_Restrictions, 2u);
		ASSERT_NE(k.m_Value, nullptr);
		EXPECT_EQ(static_cast<const u32*>(k.m_Value)[0], 7u);
		const SCompilerSymbol	&k7 = alpha->GetSymbol(alpha->FindSymbol(CStringId("k7")));
		EXPECT_EQ(k7.m_ValueRange, k.m_ValueRange);
		EXPECT_EQ(m_S.m_Env.m_RangePool.Count(), poolBefore + 1);

		// The compiler reads the constant: it folds into the store.
		EXPECT_TRUE(m_S.Type("outF = alpha.beta.gamma.k;")) << m_S.MessageText();
	}

	TEST_F(ScriptsModel, ParseHandlerKeepsFirstEntry)
	{
		auto	first = [](CCompilerParser*, const SCompilerParserKeyword&, SCompilerParseCursor&, u8&, CCompilerASTNode*&) { return true; };
		auto	second = [](CCompilerParser*, const SCompilerParserKeyword&, SCompilerParseCursor&, u8&, CCompilerASTNode*&) { return false; };
		EXPECT_TRUE(RegisterParseHandler(m_S.m_Env, "demoKeyword", true, first));
		// The repeated registration returns true as well, although its handler and its parenthesis
		// flag are both discarded.
		EXPECT_TRUE(RegisterParseHandler(m_S.m_Env, "demoKeyword", false, second));
		const SCompilerParserKeyword	*k = m_S.m_Env.FindKeyword("demoKeyword");
		ASSERT_NE(k, nullptr);
		// The cast turns the captureless lambda into the function pointer type of the callback, so
		// that the two can be compared.
		EXPECT_EQ(k->m_Callback, static_cast<FCompilerKeywordParser>(first));
		EXPECT_EQ(k->m_RequiresParenthesis, 1);
	}

	TEST_F(ScriptsModel, GoldenListingAndLinkNames)
	{
		const CStringView	roots[] = { CStringView("demo") };
		TArray<CString>		lines;
		// The roots limit the listing to demo, so other namespaces in the environment cannot
		// change the golden text.
		ASSERT_TRUE(ListDeclarations(m_S.m_Env, TMemoryView<const CStringView>(roots, 1), lines));
		std::vector<std::string>	got;
		for (const CString &l : lines)
			got.push_back(l.Data());
		// Lines come in declaration order, not sorted: f_float_pCtxS precedes f_float3_float3,
		// although '3' sorts before '_'. Context parameters are part of the name, so adding one to
		// a built-in changes its link name.
		EXPECT_EQ(got, (std::vector<std::string>
		{
			"namespace demo",
			"function demo.f_float_pCtxS",
			"function demo.f_float3_float3",
			"function demo.pure_float",
			"function demo.reduce_float",
			"function demo.uniform_float",
		}));
		const SCompilerFunctionDecl	&f0 = Symbol("demo", "f").m_Overloads[0];
		// The owner and the name are passed in, and f0 contributes its parameter types only, which
		// is why "f" does not appear in the result.
		EXPECT_STREQ(LinkName(*m_S.m_Env.m_TypeLibrary, "samplerCurve1", "sample", f0).Data(), "samplerCurve1:sample_float_pCtxS");
	}

	TEST(ScriptsModelContext, BuildTagsAndDeterminismFlag)
	{
		CCompilerASTContext	ctx;
		EXPECT_EQ(ctx.Deterministic(), 0);
		EXPECT_EQ(ctx.BuildTags().Count(), 0u);
		const CString	tags[2] = { CString("editor"), CString("linux") };
		ctx.SetBuildTags(tags, 2);
		ctx.SetDeterministic(1);
		// Clear drops neither the build tags nor the determinism flag; both outlive it and need
		// not be set again.
		ctx.Clear();
		ASSERT_EQ(ctx.BuildTags().Count(), 2u);
		EXPECT_STREQ(ctx.BuildTags()[1].Data(), "linux");
		EXPECT_EQ(ctx.Deterministic(), 1);
	}
}

#include "qw_failing_alloc.h"
#include "ps_scripts_debug.h"
#include "ps_scripts_effect.h"
#include "ps_scripts_eval.h"

namespace
{
	// The effect group with every allocation refused.
	bool	DeclareEffectWithoutMemory(SCompilerEnvironment &environment)
	{
		// Lives until the return expression has been evaluated, so the refusal covers the whole
		// group and is lifted before the next group runs.
		CScopedFailingAlloc	failing;
		return DeclareEffectBuiltins(environment);
	}

	TEST(ScriptsModelGroups, AFailedGroupLetsTheLaterOnesRun)
	{
		ASSERT_TRUE(CScriptHarness::SetUpProcess());
		CScriptHarness	s;
		// The failing group is placed in the middle: debug shows that earlier declarations
		// survive, eval that later groups still run. Init itself succeeds, and the failure is
		// reported only through m_SetupResult.
		ASSERT_TRUE(s.Init({ { DeclarationGroup_Debug, &DeclareDebugBuiltins }, { DeclarationGroup_Effect, &DeclareEffectWithoutMemory },
							 { DeclarationGroup_EvaluationRate, &DeclareEvalRateBuiltins } }));
		EXPECT_FALSE(s.m_SetupResult);
		const CCompilerSymbolRegistry	&root = *s.m_Env.m_RootRegistry;
		EXPECT_NE(root.FindNamespace(CStringId("debug")), nullptr);
		// The failed group must not leave an empty namespace behind.
		EXPECT_EQ(root.FindNamespace(CStringId("effect")), nullptr);
		EXPECT_NE(root.FindNamespace(CStringId("eval")), nullptr);
	}
}
