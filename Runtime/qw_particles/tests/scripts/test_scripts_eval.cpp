// The eval namespace: rate marks (highest level kept), as keeping its own
// operand with the reference as prerequisite, spawn's duplicate node, and
// scripts where no eval call survives.
#include "scripts_harness.h"
#include "ps_scripts_eval.h"

#include "cp_ast_nodes_markers.h"

#include <gtest/gtest.h>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	// Tests the eval built-ins at two levels: Call runs a builder hook directly on hand-made
	// constant nodes, and Lower compiles whole scripts whose IR must hold no calls. SetUp declares
	// the group, types a small script and then allocates m_Domains, which the direct calls hand to
	// the hooks and TearDown deletes. Nodes come from m_S.m_Ctx, so Init must have succeeded
	// before a test makes one.
	class ScriptsEval : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(CScriptHarness::SetUpProcess()); }
		void	SetUp() override
		{
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_EvaluationRate, &DeclareEvalRateBuiltins } },
								 { { "p", BaseType_Float }, { "u", BaseType_Float, Compiler::Frequency_PerFrame }, { "outF", BaseType_Float } }));
			ASSERT_TRUE(m_S.m_SetupResult);
			ASSERT_TRUE(m_S.Type("outF = 0.0;"));
			m_Domains = Mem::New<SCompilerASTSymbolDomains>();
		}
		void	TearDown() override { Mem::Delete(m_Domains); }
		FCompilerCallBuilder	Builder(const char *name)
		{
			const PCompilerSymbolRegistry	ns = m_S.m_Env.m_RootRegistry->FindNamespace(CStringId("eval"));
			const u32	slot = ns->FindSymbol(CStringId(name));
			EXPECT_NE(slot, kInvalidIndex) << name;
			// Overload 0 is taken whatever the number of operands, so a call with too few still
			// reaches the hook, which answers null.
			return ns->GetSymbol(slot).m_Overloads[0].m_Builder;
		}
		CCompilerASTNode	*Call(const char *name, std::initializer_list<CCompilerASTNode*> args)
		{
			std::vector<CCompilerASTNode*>	list(args);
			// The view points into list, so list has to outlive the builder call.
			return Builder(name)(m_S.m_Ctx, SCompilerLocation(), nullptr, CStringId(), nullptr,
								 TMemoryView<CCompilerASTNode* const>(list.data(), u32(list.size())), *m_Domains);
		}
		CCompilerASTNode	*Node() { return m_S.m_Ctx->CreateConstantFromValues(SCompilerLocation(), m_S.TypeId("float"), std::array<u32, 4>{}.data()); }
		CScriptHarness				m_S;
		SCompilerASTSymbolDomains	*m_Domains = nullptr;
	};

	TEST_F(ScriptsEval, RateMarksKeepTheHighestLevel)
	{
		struct SCase { std::vector<const char*> m_InnerToOuter; u32 m_Level; };
		const SCase	cases[] =
		{
			{ { "low" }, 1 }, { { "medium" }, 2 }, { { "high", "low" }, 3 }, { { "high", "full" }, 4 }, { { "full", "low", "medium" }, 4 },
		};
		for (const SCase &c : cases)
		{
			// Marks are written into the node itself, so each case needs a fresh one or it would
			// start at the level of the case before.
			CCompilerASTNode	*a = Node();
			CCompilerASTNode	*r = a;
			for (const char *name : c.m_InnerToOuter)
				r = Call(name, { r });
			// { "high", "low" } is low around high: the outer mark returns the same node and
			// leaves its level at 3.
			EXPECT_EQ(r, a);
			EXPECT_EQ(a->Location().m_Trailing[EvalLocationWord_Stage], u32(EvalStage_Evolve));
			EXPECT_EQ(a->Location().m_Trailing[EvalLocationWord_Level], c.m_Level);
		}
		EXPECT_EQ(Call("low", {}), nullptr);
	}

	TEST_F(ScriptsEval, AsAndSpawn)
	{
		CCompilerASTNode	*a = Node();
		CCompilerASTNode	*b = Node();
		EXPECT_EQ(Call("as", { a, b }), a);
		EXPECT_EQ(a->Prerequisite(), b);
		EXPECT_EQ(Call("as", { a }), nullptr);
		CCompilerASTNode	*s = Call("spawn", { a });
		ASSERT_NE(s, nullptr);
		// Unlike the marks, spawn answers with a new node of its own class.
		EXPECT_EQ(s->SubClass(), CCompilerASTNodeDuplicateAtSpawn::ASTNodeGUID());

		// Whole scripts: the calls are gone, per-particle operands accepted.
		for (const char *script : { "outF = eval.low(p) + eval.full(eval.high(p));", "outF = eval.as(p, u);", "outF = eval.spawn(p * 2.0);" })
		{
			ASSERT_TRUE(m_S.Lower(script)) << script << "\n" << m_S.MessageText();
			EXPECT_TRUE(CallNames(*m_S.m_IR).empty()) << script;
		}
	}
}
