/*
 * Tests the syntax-tree context: node handles and pool growth, typing with replacement, use
 * counting, cloning, and failure reports. Most tests build small trees of CTestNode, whose
 * children, replacement and failure flag are set by hand, then run a pass from the root and check
 * counters kept by the nodes. Nodes belong to the context and go when it is cleared. The last test
 * runs the passes on a thread with a small stack to show that deep trees end in a message instead
 * of an overflow.
 */
#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"

#include "ast_test_nodes.h"
#include "compiler_test_log.h"
#include "qw_failing_alloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Flarewisp;
using namespace QwCompilerTest;
using namespace QwASTTest;

namespace
{
	class ASTContext : public CCompilerLogTest
	{
	protected:
		// This hides the base class's static function of the same name, so that one has to be
		// called by hand. Node classes are registered before the tests because the CTestNode
		// constructor asks for a class id.
		static void	SetUpTestSuite()
		{
			CCompilerLogTest::SetUpTestSuite();
			Compiler::RegisterASTNodeClasses();
		}
	};

	// A chain of `depth` nodes, each the only child of the one above.
	CTestNode	*Chain(CCompilerASTContext &ctx, u32 depth)
	{
		// Built from the leaf upwards, so the node returned is the top. A depth of 0 still gives
		// one node.
		CTestNode	*node = CTestNode::Create(&ctx);
		for (u32 i = 1; i < depth; ++i)
			node = CTestNode::Create(&ctx, { node });
		return node;
	}
}

// Ids run from 0 to 29, which makes 30 names; the repeated registration must not raise that count.
TEST_F(ASTContext, ClassNamesGetTheirIdsInOrder)
{
	EXPECT_EQ(Compiler::ASTNodeClassId(Compiler::ASTClass_Void), 0u);
	EXPECT_EQ(Compiler::ASTNodeClassId(Compiler::ASTClass_Version), 29u);
	EXPECT_STREQ(Compiler::ASTNodeClassName(22), "CCompilerASTNodeScope");
	EXPECT_STREQ(Compiler::ASTNodeClassName(5), "CCompilerASTNodeConstantBase");
	EXPECT_EQ(Compiler::RegisterASTNodeClassName("CCompilerASTNodeSelect"), 14u);	// a second registration keeps its id
	EXPECT_EQ(Compiler::ASTNodeClassNameCount(), 30u);
	EXPECT_EQ(CCompilerASTNodeVoid::ASTNodeGUID(), 0u);
	EXPECT_STREQ(Compiler::FrequencyWord(Compiler::Frequency_PerParticle), "per-particle");
}

// The 393rd node no longer fits in 392 slots, so the pool grows to 392 + 196 + 9 = 597. Handles
// given out before the growth must still lead to the same nodes.
TEST_F(ASTContext, PoolGrowsByHalfPlusNineAndKeepsHandles)
{
	CCompilerASTContext	ctx;
	EXPECT_EQ(ctx.PoolSize(), 392u);
	std::vector<CCompilerASTNode*>	nodes;
	for (u32 i = 0; i < 393; ++i)
		nodes.push_back(CCompilerASTNodeVoid::Create(&ctx, SCompilerLocation()));
	EXPECT_EQ(nodes[391]->Handle(), 391u);
	EXPECT_EQ(nodes[392]->Handle(), 392u);
	EXPECT_EQ(ctx.PoolSize(), 597u);
	EXPECT_EQ(ctx.LiveNodes(), 393u);
	EXPECT_EQ(ctx.NodeAt(392), nodes[392]);
	// Clearing drops the nodes but keeps the grown pool, and handles start again from 0.
	ctx.Clear();
	EXPECT_EQ(ctx.LiveNodes(), 0u);
	EXPECT_EQ(ctx.PoolSize(), 597u);
	EXPECT_EQ(CCompilerASTNodeVoid::Create(&ctx, SCompilerLocation())->Handle(), 0u);
}

// Handles follow creation order: leaf 0, first 1, second 2, third 3, parentA 4, parentB 5, root 6.
// The chain first -> second -> third must collapse so that both parents end up holding third.
TEST_F(ASTContext, ReplacementsReachEveryParentThroughHandles)
{
	CCompilerASTContext	ctx;
	CTestNode	*leaf = CTestNode::Create(&ctx);
	CTestNode	*first = CTestNode::Create(&ctx, { leaf });		// becomes `second`...
	CTestNode	*second = CTestNode::Create(&ctx, { leaf });
	CTestNode	*third = CTestNode::Create(&ctx, { leaf });		// ...which becomes `third`
	first->m_Replacement = second;
	second->m_Replacement = third;
	CTestNode	*parentA = CTestNode::Create(&ctx, { first });
	CTestNode	*parentB = CTestNode::Create(&ctx, { first });
	CTestNode	*root = CTestNode::Create(&ctx, { parentA, parentB });
	// Both nodes set word 1, and only first sets word 3, so the checks below can tell that first's
	// words reached third.
	third->Location().m_Trailing[1] = 3;
	first->Location().m_Trailing[1] = 7;
	first->Location().m_Trailing[3] = 9;
	CCompilerASTNode	*prereq = CCompilerASTNodeVoid::Create(&ctx, SCompilerLocation());
	first->SetPrerequisite(prereq);
	ctx.SetRoot(root);

	// `second` typed on its own first: it now stands for `third`.
	SCompilerASTSymbolDomains	*domains = Mem::New<SCompilerASTSymbolDomains>();
	// This types leaf and third as well. When the full pass later reaches first, its replacement
	// resolves through second->Current() to the already typed third, which is why third->m_Typed
	// stays at 1.
	EXPECT_EQ(second->DoPropagateTypes(*domains), third);
	Mem::Delete(domains);

	ASSERT_TRUE(ctx.PropagateTypes(nullptr, nullptr));
	EXPECT_FALSE(ctx.HasErrors());
	EXPECT_EQ(parentA->m_Children[0], third);
	EXPECT_EQ(parentB->m_Children[0], third);
	EXPECT_EQ(first->Current(), third);						// reached from the original pointer
	EXPECT_EQ(second->Current(), third);
	EXPECT_EQ(first->Handle(), third->Handle());
	EXPECT_TRUE(third->IsTyped());
	EXPECT_EQ(third->m_Typed, 1u);							// typed once, though two parents hold it
	EXPECT_EQ(leaf->m_Typed, 1u);
	EXPECT_EQ(third->Location().m_Trailing[1], 7u);			// location words merged
	EXPECT_EQ(third->Location().m_Trailing[3], 9u);
	EXPECT_EQ(third->Prerequisite(), prereq);
	EXPECT_TRUE(prereq->IsTyped());
	EXPECT_TRUE(root->IsTyped());
	EXPECT_EQ(root->Handle(), 6u);							// stood for itself: handle unchanged
	EXPECT_TRUE(ctx.PropagateTypes(nullptr, nullptr));		// typed once: nothing runs again
	EXPECT_EQ(root->m_Typed, 1u);

	// Every node destroyed once, replaced and replacing alike.
	const u32	before = CTestNode::s_Destroyed;
	// Seven CTestNode objects were made; prereq is of another class and does not touch the
	// counter. Replaced nodes remain owned by the context until this point.
	ctx.Clear();
	EXPECT_EQ(CTestNode::s_Destroyed - before, 7u);
}

// Six nodes exist: root, its two children, shared, the leaf under shared, and one that nothing
// refers to. Five are therefore reachable, and one has two parents. The null child of root checks
// that the walks skip empty slots.
TEST_F(ASTContext, UseCountsFindSharedNodes)
{
	CCompilerASTContext	ctx;
	CTestNode	*shared = CTestNode::Create(&ctx, { CTestNode::Create(&ctx) });
	CTestNode	*root = CTestNode::Create(&ctx, { CTestNode::Create(&ctx, { shared }), CTestNode::Create(&ctx, { shared }), nullptr });
	CTestNode::Create(&ctx);										// unreachable
	ctx.SetRoot(root);
	ctx.MarkUses();
	u32	reachable = 0, shared2 = 0;
	EXPECT_EQ(ctx.CountNodes(reachable, shared2), 6u);
	EXPECT_EQ(reachable, 5u);
	EXPECT_EQ(shared2, 1u);
	EXPECT_EQ(shared->UseCount(), 2u);
	EXPECT_EQ(shared->m_Children[0]->UseCount(), 1u);				// its subtree walked once
	ctx.Prune();
	EXPECT_EQ(shared->UseCount(), 2u);								// recomputed, not added

	u32	visited = 0;
	// Both callbacks may be null; the walk then does nothing visible.
	root->Visit(nullptr, nullptr, nullptr);
	root->Visit([](CCompilerASTNode *, void *user) { ++*static_cast<u32*>(user); }, nullptr, &visited);
	// Root, then twice a parent with shared and its leaf: 1 + 2 * 3 = 7.
	EXPECT_EQ(visited, 7u);										// the shared subtree once per parent
}

// The bad node adds the message and returns null. The two nodes above it see a null child and
// return null without a message of their own, so the count stays at 1.
TEST_F(ASTContext, FailuresAreReportedOnceAtTheDeepestNode)
{
	CCompilerASTContext	ctx;
	EXPECT_FALSE(ctx.PropagateTypes(nullptr, nullptr));				// no root: false, silently
	EXPECT_EQ(ctx.Count(), 0u);

	CTestNode	*bad = CTestNode::Create(&ctx);
	bad->m_Fail = true;
	CTestNode	*root = CTestNode::Create(&ctx, { CTestNode::Create(&ctx, { bad }) });
	ctx.SetRoot(root);
	EXPECT_FALSE(ctx.PropagateTypes(nullptr, nullptr));
	ASSERT_EQ(ctx.Count(), 1u);
	EXPECT_EQ(ctx[0].m_Code, 42u);
	EXPECT_STREQ(ctx[0].m_Text.Str(), "bad node");
	EXPECT_FALSE(bad->IsTyped());
}

// The clone points at the same child as the original instead of copying it. Location is carried
// over, but an ordinary node's type is not, so the clone has to be typed again.
TEST_F(ASTContext, CloneIsShallowAndUntyped)
{
	CCompilerASTContext	ctx;
	CTestNode	*child = CTestNode::Create(&ctx);
	CTestNode	*node = CTestNode::Create(&ctx, { child });
	node->Location() = SCompilerLocation::TextForm(5, 2);
	node->SetType(0x20000001u);
	// With a null target the clone goes into the node's own context.
	CTestNode	*clone = static_cast<CTestNode*>(node->CloneInto(nullptr));
	ASSERT_NE(clone, nullptr);
	EXPECT_EQ(clone->Context(), &ctx);
	EXPECT_EQ(clone->m_Children[0], child);
	EXPECT_EQ(clone->Type(), CCompilerASTNode::kVoidType);
	EXPECT_FALSE(clone->IsTyped());
	EXPECT_EQ(clone->Location().Line(), 2u);

	const float	lanes[3] = { 1, 2, 3 };
	auto	*constant = CCompilerASTNodeConstant<float>::Create(&ctx, SCompilerLocation(), 0x20000021u, 3, lanes);
	ASSERT_NE(constant, nullptr);
	EXPECT_TRUE(constant->IsConstant());
	EXPECT_EQ(constant->Frequency(), u32(Compiler::Frequency_Constant));
	EXPECT_EQ(constant->SubClass(), CCompilerASTNodeConstantBase::ASTNodeGUID());
	auto	*constantClone = static_cast<CCompilerASTNodeConstant<float>*>(constant->Clone(&ctx));
	ASSERT_NE(constantClone, nullptr);
	EXPECT_EQ(constantClone->Type(), 0x20000021u);					// a constant's type is its content
	EXPECT_EQ(constantClone->Value(2), 3.0f);
	EXPECT_EQ(constantClone->ComponentCount(), 3u);
	const bool	flags[2] = { true, false };
	auto	*b = CCompilerASTNodeConstant<bool>::Create(&ctx, SCompilerLocation(), 0x20000002u, 2, flags);
	EXPECT_TRUE(b->Value(0));
	EXPECT_FALSE(b->Value(1));
	EXPECT_TRUE(CCompilerASTNodeVoid::Create(&ctx, SCompilerLocation())->IsSideEffectFree());
}

TEST_F(ASTContext, FailedRegistrationGivesNullAndOutOfMemory)
{
	CCompilerASTContext	ctx;
	for (u32 i = 0; i < 392; ++i)
		CCompilerASTNodeVoid::Create(&ctx, SCompilerLocation());
	// Done while memory is available, so that the message list has storage when the out-of-memory
	// report is added under failing allocations. That report is therefore message 1, after this
	// one.
	ctx.Info(2000, "room for the report");
	{
		CScopedFailingAlloc	fail;
		EXPECT_EQ(CCompilerASTNodeVoid::Create(&ctx, SCompilerLocation()), nullptr);	// the pool cannot grow
	}
	EXPECT_EQ(ctx.LiveNodes(), 392u);
	EXPECT_TRUE(ctx.HasErrors());
	ASSERT_EQ(ctx.Count(), 2u);
	EXPECT_EQ(ctx[1].m_Code, 2u);
	EXPECT_EQ(ctx[1].m_Kind, u32(SCompilerMessage::Kind_OutOfMemory));
	// The failed attempt leaves the context usable: with allocation working again, the pool grows
	// and the node is created.
	EXPECT_NE(CCompilerASTNodeVoid::Create(&ctx, SCompilerLocation()), nullptr);
}

namespace
{
	// Runs on the small-stack thread and hands its results back through pointers, leaving the
	// expectations to the test's own thread.
	void	TypeDeepChain(u32 depth, bool *ok, u32 *messages, u32 *code)
	{
		CCompilerASTContext	ctx;
		CTestNode			*top = Chain(ctx, depth);
		ctx.SetRoot(top);
		// The walks keep their own stack: any depth is fine.
		ctx.MarkUses();
		u32	visited = 0;
		top->Visit([](CCompilerASTNode *, void *u) { ++*static_cast<u32*>(u); }, nullptr, &visited);
		u32	reachable = 0, shared = 0;
		ctx.CountNodes(reachable, shared);
		*ok = ctx.PropagateTypes(nullptr, nullptr);
		*messages = ctx.Count();
		*code = ctx.Count() != 0 ? ctx[0].m_Code : 0;
		// A wrong node count from either walk is folded into the message count, where the caller's
		// comparison will fail.
		if (visited != depth || reachable != depth)
			*messages += 1000;
	}
}

#if defined(QW_SANITIZED_BUILD)
static constexpr size_t	kSmallStack = 512 * 1024;		// sanitizers grow every frame
#else
static constexpr size_t	kSmallStack = 64 * 1024;		// a compile job's stack
#endif

TEST_F(ASTContext, NestingLimitOnASmallStack)
{
	// Compile jobs run on 64 KiB stacks: a tree at the limit types there, one
	// past it fails with one message, and the walks never recurse.
	const struct { u32 depth; bool ok; u32 messages; }	cases[] =
	{
		{ CCompilerASTNode::kMaxExpressionNesting, true, 0 },
		{ CCompilerASTNode::kMaxExpressionNesting + 1, false, 1 },
		{ 100000, false, 1 },
	};
	// Plain pthreads are used because std::thread has no way to set the stack size.
	for (const auto &c : cases)
	{
		bool	ok = false;
		u32		messages = 0, code = 0;
		pthread_attr_t	attr;
		pthread_attr_init(&attr);
		pthread_attr_setstacksize(&attr, kSmallStack);
		// The arguments and results live in this loop's frame; the join below keeps them alive for
		// the thread and completes its writes before they are read.
		struct SArgs { u32 depth; bool *ok; u32 *messages; u32 *code; } args = { c.depth, &ok, &messages, &code };
		pthread_t	thread;
		ASSERT_EQ(pthread_create(&thread, &attr, [](void *p) -> void* { SArgs *a = static_cast<SArgs*>(p); TypeDeepChain(a->depth, a->ok, a->messages, a->code); return nullptr; }, &args), 0);
		pthread_join(thread, nullptr);
		pthread_attr_destroy(&attr);
		EXPECT_EQ(ok, c.ok) << c.depth;
		EXPECT_EQ(messages, c.messages) << c.depth;
		if (c.messages != 0)
		{
			EXPECT_EQ(code, 161u) << c.depth;
		}
	}
}
