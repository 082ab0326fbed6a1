/*
 * Checks how scopes take statements, declare and rename locals, and deal with statements that fail
 * typing, then the nesting limit and the pool that lends scopes their tables of locals. Each
 * fixture test gets a new type library, two symbol registries and an AST context; `Local` builds
 * declarations in that context, and `Type` makes a node the root and runs type propagation.
 * Messages gather in the context, where the tests read them by index. The table pool is static, so
 * it outlasts single tests and is released once after the suite.
 */
#include "cp_ast_scope.h"
#include "cp_ast_nodes_markers.h"

#include "ast_test_nodes.h"
#include "compiler_test_log.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <thread>

using namespace Flarewisp;
using namespace QwCompilerTest;
using namespace QwASTTest;

namespace
{
	class ASTScopes : public CCompilerLogTest
	{
	protected:
		static void	SetUpTestSuite()
		{
			CCompilerLogTest::SetUpTestSuite();
			Compiler::RegisterASTNodeClasses();
		}
		static void	TearDownTestSuite() { CCompilerLocalTable::ReleasePool(); }

		void	SetUp() override
		{
			m_Library = ValueTypeLibrary();
			m_Global = CCompilerSymbolRegistry::Create();
			m_Script = CCompilerSymbolRegistry::Create();
			m_Ctx.SetTypeLibrary(m_Library);
		}

		// The type operand is a None constant that carries the float type id. `line` goes into the
		// location, so a test can tell which declaration a message points at.
		CCompilerASTNodeDataViewLocal	*Local(const char *name, u32 line = 0)
		{
			CCompilerASTNode	*type = CCompilerASTNodeConstantNone::Create(&m_Ctx, SCompilerLocation(), m_Library->TypeIdOfValueType(BaseType_Float));
			return CCompilerASTNodeDataViewLocal::Create(&m_Ctx, SCompilerLocation::TextForm(0, line), CStringView(name), type);
		}

		// The result tells whether the root survived typing, not whether the tree is free of
		// errors: it can be true while `HasErrors()` is true as well.
		bool	Type(CCompilerASTNode *root)
		{
			m_Ctx.SetRoot(root);
			return m_Ctx.PropagateTypes(m_Global, m_Script);
		}

		PCompilerTypeLibrary	m_Library;
		PCompilerSymbolRegistry	m_Global, m_Script;
		// Declared last, so destroyed first, while the library and the registries are still held.
		CCompilerASTContext		m_Ctx;
	};
}

TEST_F(ASTScopes, StatementsGoToTheInnermostOpenScope)
{
	CCompilerASTNodeScope	*outer = CCompilerASTNodeScope::Create(&m_Ctx, SCompilerLocation(), nullptr);
	CCompilerASTNodeScope	*inner = CCompilerASTNodeScope::Create(&m_Ctx, SCompilerLocation(), nullptr);
	ASSERT_TRUE(outer->AddStatement(inner));
	// `inner` is still open, so a statement given to `outer` lands in `inner`; `outer` keeps only
	// `inner` itself, a count of 1.
	CCompilerASTNode	*a = Local("a");
	ASSERT_TRUE(outer->AddStatement(a));
	EXPECT_EQ(outer->StatementCount(), 1u);
	ASSERT_EQ(inner->StatementCount(), 1u);
	EXPECT_EQ(inner->Statement(0), a);
	// Closing `inner` makes `outer` the innermost open scope again, so "b" becomes its second
	// statement.
	inner->Close();
	ASSERT_TRUE(outer->AddStatement(Local("b")));
	EXPECT_EQ(outer->StatementCount(), 2u);
	outer->Close();
	EXPECT_FALSE(outer->AddStatement(Local("c")));
	EXPECT_EQ(outer->Clone(&m_Ctx), nullptr);
	// Null entries are dropped here, so three entries give two statements. This differs from
	// typing, which keeps a null slot for a failed statement.
	CCompilerASTNode	*list[3] = { Local("x"), nullptr, Local("y") };
	EXPECT_EQ(CCompilerASTNodeScope::CreateFromList(&m_Ctx, SCompilerLocation(), TMemoryView<CCompilerASTNode* const>(list, 3))->StatementCount(), 2u);
}

TEST_F(ASTScopes, DeclarationsRedefinitionsAndShadowing)
{
	// Adding by name alone makes "f" a function, while "g" below is a constant; the two kinds give
	// different message texts.
	m_Script->AddSymbolByName(CStringView("f"), nullptr);
	SCompilerSymbol	g;
	g.m_Name = CStringId("g");
	g.m_Kind = SCompilerSymbol::Kind_Constant;
	m_Global->AddSymbol(g);
	m_Global->CreateNamespace(CStringId("fast"), CStringId("fast"), nullptr);

	CCompilerASTNodeScope	*root = CCompilerASTNodeScope::Create(&m_Ctx, SCompilerLocation(), nullptr);
	CCompilerASTNodeDataViewLocal	*x1 = Local("x", 1);
	root->AddStatement(x1);
	root->AddStatement(Local("x", 2));		// redefinition: 208
	// The last argument becomes the scope's first statement, so this "x" is declared inside
	// `nested` and meets the one in `root` as a parent's local.
	CCompilerASTNodeScope	*nested = CCompilerASTNodeScope::Create(&m_Ctx, SCompilerLocation(), Local("x", 3));
	nested->AddStatement(Local("f", 4));
	nested->AddStatement(Local("g", 5));
	nested->AddStatement(Local("fast", 6));
	nested->Close();
	root->AddStatement(nested);
	root->AddStatement(Local("f", 7));		// in the root scope: only the global check

	EXPECT_TRUE(Type(root));					// a scope never fails
	EXPECT_TRUE(m_Ctx.HasErrors());
	EXPECT_TRUE(x1->IsDeclared());
	EXPECT_EQ(root->Statement(1), nullptr);		// the failed statement's slot
	ASSERT_EQ(m_Ctx.Count(), 6u);
	// Messages come in statement order, so entry i belongs to the declaration on line i + 2.
	const struct { u32 code; const char *text; u32 line; }	expected[] =
	{
		{ 208, "local variable redefinition: \"x\"", 2 },
		{ 1205, "local variable shadows previous local variable 'x' in parent scope", 3 },
		{ 1206, "local variable shadows global function 'f(...)'", 4 },
		{ 1206, "local variable shadows global variable 'g'", 5 },
		{ 1207, "local variable shadows namespace 'fast'", 6 },
		{ 1206, "local variable shadows global function 'f(...)'", 7 },
	};
	for (u32 i = 0; i < 6; ++i)
	{
		EXPECT_EQ(m_Ctx[i].m_Code, expected[i].code) << i;
		EXPECT_STREQ(m_Ctx[i].m_Text.Str(), expected[i].text) << i;
		EXPECT_EQ(m_Ctx[i].m_Location.Line(), expected[i].line) << i;
	}
	EXPECT_EQ(m_Ctx[1].m_Level, 1);
}

TEST_F(ASTScopes, NamesTablesAndRenaming)
{
	// 59 characters is the longest name kept inside the node and 60 the first that is not; both
	// must read back unchanged.
	const std::string	name59(59, 'n'), name60(60, 'n');
	CCompilerASTNodeDataViewLocal	*a = Local(name59.c_str()), *b = Local(name60.c_str());
	EXPECT_TRUE(a->NameIsInline());
	EXPECT_FALSE(b->NameIsInline());
	EXPECT_TRUE(a->Name() == CStringView(name59.c_str()));
	EXPECT_TRUE(b->Name() == CStringView(name60.c_str()));

	CCompilerASTNodeScope	*scope = CCompilerASTNodeScope::Create(&m_Ctx, SCompilerLocation(), nullptr);
	for (u32 i = 0; i < 16; ++i)
		ASSERT_TRUE(scope->DeclareLocal(Local(("v" + std::to_string(i)).c_str())));
	// The table is kept at most half full: 16 locals just fit 32 slots, and the 17th would need
	// 33, so the capacity doubles.
	EXPECT_EQ(scope->Locals()->Capacity(), 32u);
	ASSERT_TRUE(scope->DeclareLocal(Local("v16")));					// 32 < 2 x 16 + 1
	EXPECT_EQ(scope->Locals()->Capacity(), 64u);
	// Growing must keep every earlier entry reachable, not only the one that caused it.
	for (u32 i = 0; i < 17; ++i)
		EXPECT_NE(scope->FindLocal(CStringView(("v" + std::to_string(i)).c_str())), nullptr) << i;

	CCompilerASTNodeScope	*small = CCompilerASTNodeScope::Create(&m_Ctx, SCompilerLocation(), nullptr);
	CCompilerASTNodeDataViewLocal	*x = Local("x");
	small->DeclareLocal(Local("y"));
	small->DeclareLocal(x);
	small->DeclareLocal(Local("z"));
	// `probe` is never declared. It only supplies the name to look up, and the declared node `x`
	// is the one renamed. The 3 in "_l3_x" agrees with the three locals in the scope, not with the
	// place of `x`, which is second.
	CCompilerASTNodeDataViewLocal	*probe = Local("x");
	ASSERT_TRUE(small->RenameLocal(probe));
	EXPECT_TRUE(x->Name() == CStringView("_l3_x"));				// the same node, a new binding
	EXPECT_EQ(small->FindLocal(CStringView("_l3_x")), x);
	EXPECT_EQ(small->FindLocal(CStringView("x")), nullptr);
	// The name "x" is no longer bound after the first rename, so the same probe finds nothing to
	// rename.
	EXPECT_FALSE(small->RenameLocal(probe));
	EXPECT_EQ(small->FindLocal(CStringView("")), nullptr);
}

TEST_F(ASTScopes, FailedStatementsLeaveNullSlots)
{
	CTestNode	*bad1 = CTestNode::Create(&m_Ctx);
	CTestNode	*bad2 = CTestNode::Create(&m_Ctx);
	bad1->m_Fail = bad2->m_Fail = true;
	// `bad1` takes slot 0 through the creation call, the good node slot 1 and `bad2` slot 2. The
	// slots keep their positions after typing, and each failure leaves one message.
	CCompilerASTNodeScope	*scope = CCompilerASTNodeScope::Create(&m_Ctx, SCompilerLocation(), bad1);
	scope->AddStatement(CTestNode::Create(&m_Ctx));
	scope->AddStatement(bad2);
	ASSERT_TRUE(Type(scope));
	EXPECT_EQ(m_Ctx.Root(), scope);
	EXPECT_EQ(scope->Statement(0), nullptr);
	EXPECT_NE(scope->Statement(1), nullptr);
	EXPECT_EQ(scope->Statement(2), nullptr);
	EXPECT_EQ(m_Ctx.Count(), 2u);
}

namespace
{
	// A root scope holding `nested` scopes one in the other, typed on a 64 KiB stack.
	struct SNestedRun
	{
		// Input: the scopes below the root, so the tree has one level more. The other fields are
		// results, written by the thread and read after the join.
		u32		m_Nested;
		bool	m_Ok = false;
		u32		m_Messages = 0;
		u32		m_Code = 0;
		u32		m_Line = 0;
	};

	// Thread entry point. `p` is the caller's local variable, valid because the caller joins
	// before leaving its block. The context dies with this function, so the results are copied out
	// first.
	void	*RunNested(void *p)
	{
		SNestedRun			&run = *static_cast<SNestedRun*>(p);
		CCompilerASTContext	ctx;
		CCompilerASTNodeScope	*root = CCompilerASTNodeScope::Create(&ctx, SCompilerLocation::TextForm(0, 0), nullptr);
		CCompilerASTNodeScope	*at = root;
		for (u32 i = 1; i <= run.m_Nested; ++i)
		{
			// The line number equals the depth below the root, so a message's line tells how deep
			// typing got.
			CCompilerASTNodeScope	*s = CCompilerASTNodeScope::Create(&ctx, SCompilerLocation::TextForm(0, i), nullptr);
			at->AddStatement(s);
			at = s;
		}
		ctx.SetRoot(root);
		run.m_Ok = ctx.PropagateTypes(nullptr, nullptr);
		run.m_Messages = ctx.Count();
		run.m_Code = ctx.Count() != 0 ? ctx[0].m_Code : 0;
		run.m_Line = ctx.Count() != 0 ? ctx[0].m_Location.Line() : 0;
		return nullptr;
	}
}

TEST_F(ASTScopes, NestingDepthOnASmallStack)
{
	// 128 nested scopes are the most that pass, 129 is the first count over the limit, and 2000
	// shows that the walk stops there instead of using up the stack or reporting again for each
	// deeper scope.
	for (u32 nested : { 128u, 129u, 2000u })
	{
		SNestedRun		run{ nested };
		pthread_attr_t	attr;
		pthread_attr_init(&attr);
		pthread_attr_setstacksize(&attr, 64 * 1024);
		pthread_t	thread;
		ASSERT_EQ(pthread_create(&thread, &attr, &RunNested, &run), 0);
		pthread_join(thread, nullptr);
		pthread_attr_destroy(&attr);
		EXPECT_TRUE(run.m_Ok) << nested;						// the root scope stands
		if (nested <= 128)
		{
			EXPECT_EQ(run.m_Messages, 0u);
			continue;
		}
		ASSERT_EQ(run.m_Messages, 1u) << nested;				// reported once
		EXPECT_EQ(run.m_Code, 161u);
		EXPECT_EQ(run.m_Line, 129u);							// at the 130th scope
	}
}

TEST_F(ASTScopes, TablePoolAcrossThreads)
{
	// Earlier tests may have left tables in the pool, so the checks below are relative to this
	// count.
	const u32	before = CCompilerLocalTable::PooledCount();
	const auto	work = [this]()
	{
		for (u32 round = 0; round < 50; ++round)
		{
			// Each thread has its own contexts, so the pool is what the two share. The context
			// ends with the round, which gives its tables back for the next one.
			CCompilerASTContext	ctx;
			for (u32 i = 0; i < 8; ++i)
			{
				CCompilerASTNodeScope	*scope = CCompilerASTNodeScope::Create(&ctx, SCompilerLocation(), nullptr);
				CCompilerASTNode	*type = CCompilerASTNodeConstantNone::Create(&ctx, SCompilerLocation(), 0x20000001u);
				scope->DeclareLocal(CCompilerASTNodeDataViewLocal::Create(&ctx, SCompilerLocation(), CStringView("v"), type));
			}
		}
	};
	std::thread	t1(work), t2(work);
	t1.join();
	t2.join();
	// Every table came back, emptied.
	EXPECT_GE(CCompilerLocalTable::PooledCount(), before);
	// Two threads with at most 8 live scopes each need 16 tables at once; more than that would
	// mean that rounds do not reuse them.
	EXPECT_LE(CCompilerLocalTable::PooledCount(), before + 16);
	// A recycled table must not still hold the "v" of its last scope.
	CCompilerLocalTable	*table = CCompilerLocalTable::Acquire();
	ASSERT_NE(table, nullptr);
	EXPECT_EQ(table->Count(), 0u);
	CCompilerLocalTable::Release(table);
}
