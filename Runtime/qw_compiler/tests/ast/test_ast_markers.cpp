/*
 * Tests constants and the marker nodes that wrap an operand, from creation to the type and
 * frequency they report. SetUp builds a library of value types, the registries and an empty
 * context; each case then makes a node, types it as the root and inspects the result. Type ids
 * come from the current library through T(), so they are looked up after SetUp. Several tests call
 * SetUp again between cases to start with a fresh tree and message list.
 */
#include "cp_ast_nodes_markers.h"

#include "ast_test_nodes.h"
#include "compiler_test_log.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace QwCompilerTest;
using namespace QwASTTest;

namespace
{
	// The front end's order: environment, type library, registries, context, tree.
	class ASTMarkers : public CCompilerLogTest
	{
	protected:
		static void	SetUpTestSuite()
		{
			CCompilerLogTest::SetUpTestSuite();
			Compiler::RegisterASTNodeClasses();
		}

		// Also called from inside tests as a reset. Nodes made before such a call are gone
		// afterwards, and the library is a new one.
		void	SetUp() override
		{
			m_Env.m_TypeLibrary = ValueTypeLibrary();
			m_Env.m_RootRegistry = CCompilerSymbolRegistry::Create();
			m_Ctx.Clear();						// nodes go, messages stay...
			m_Ctx.CCompilerMessageStream::Clear();	// ...unless cleared as a stream
			m_Ctx.SetTypeLibrary(m_Env.m_TypeLibrary);
			m_Ctx.SetGlobalRegistry(m_Env.m_RootRegistry);
			m_Ctx.SetScriptRegistry(CCompilerSymbolRegistry::Create());
		}

		u32		T(s32 baseType) const { return m_Env.m_TypeLibrary->TypeIdOfValueType(baseType); }

		// Types `node` as the root of the tree; what it became.
		CCompilerASTNode	*TypeAsRoot(CCompilerASTNode *node)
		{
			// A node may be replaced while it is typed, so the root is read back from the context
			// instead of returning the argument. Null means that typing failed.
			m_Ctx.SetRoot(node);
			return m_Ctx.PropagateTypes(m_Ctx.GlobalRegistry(), m_Ctx.ScriptRegistry()) ? m_Ctx.Root() : nullptr;
		}

		// For integer base types. Four lanes are supplied, and the constant takes as many as its
		// type has, so an int3 holds 1, 2, 3.
		CCompilerASTNode	*IntValue(s32 baseType)
		{
			const u32	lanes[4] = { 1, 2, 3, 4 };
			return m_Ctx.CreateConstantFromValues(SCompilerLocation(), T(baseType), lanes);
		}

		// Members are destroyed in reverse order, so the context goes before the environment that
		// holds its library and registry.
		SCompilerEnvironment	m_Env;
		CCompilerASTContext		m_Ctx;
	};
}

// The two factories accept different types. Raw values work for uint2, which becomes int2 so that
// 0xFFFFFFFF reads as -1, but not for bool2 or void. A symbol works for bool2, where a full mask
// means true, and for a quaternion, which becomes float4, but not for uint.
TEST_F(ASTMarkers, ConstantFactories)
{
	const u32	lanes[4] = { 7, 0xFFFFFFFFu, 9, 10 };
	auto	*fromUInt2 = static_cast<CCompilerASTNodeConstant<s32>*>(m_Ctx.CreateConstantFromValues(SCompilerLocation(), T(BaseType_UInt2), lanes));
	ASSERT_NE(fromUInt2, nullptr);
	EXPECT_EQ(fromUInt2->Type(), T(BaseType_Int2));
	EXPECT_EQ(fromUInt2->ComponentCount(), 2u);
	EXPECT_EQ(fromUInt2->Value(1), -1);
	EXPECT_EQ(fromUInt2->Frequency(), u32(Compiler::Frequency_Constant));
	EXPECT_NE(m_Ctx.CreateConstantFromValues(SCompilerLocation(), T(BaseType_Float3), lanes), nullptr);
	EXPECT_EQ(m_Ctx.CreateConstantFromValues(SCompilerLocation(), T(BaseType_Bool2), lanes), nullptr);
	EXPECT_EQ(m_Ctx.CreateConstantFromValues(SCompilerLocation(), Compiler::kVoidTypeId, lanes), nullptr);

	const float	q[4] = { 0, 0, 0, 1 };
	SCompilerSymbol	quat;
	quat.m_Type = T(BaseType_Quaternion);
	quat.m_Value = q;
	auto	*fromQuat = static_cast<CCompilerASTNodeConstant<float>*>(m_Ctx.CreateConstantFromSymbol(SCompilerLocation(), quat));
	ASSERT_NE(fromQuat, nullptr);
	EXPECT_EQ(fromQuat->Type(), T(BaseType_Float4));
	EXPECT_EQ(fromQuat->Value(3), 1.0f);
	const u32	masks[4] = { 0xFFFFFFFFu, 0, 0, 0 };
	SCompilerSymbol	flags;
	flags.m_Type = T(BaseType_Bool2);
	flags.m_Value = masks;
	auto	*fromBool = static_cast<CCompilerASTNodeConstant<bool>*>(m_Ctx.CreateConstantFromSymbol(SCompilerLocation(), flags));
	ASSERT_NE(fromBool, nullptr);
	EXPECT_TRUE(fromBool->Value(0));
	EXPECT_FALSE(fromBool->Value(1));
	SCompilerSymbol	u;
	u.m_Type = T(BaseType_UInt);
	u.m_Value = masks;
	EXPECT_EQ(m_Ctx.CreateConstantFromSymbol(SCompilerLocation(), u), nullptr);

	auto	*none = CCompilerASTNodeConstantNone::Create(&m_Ctx, SCompilerLocation(), T(BaseType_Float3));
	EXPECT_TRUE(none->IsConstant());
	EXPECT_EQ(TypeAsRoot(none), none);
	// A clone of this constant keeps its type and frequency, yet still counts as untyped.
	CCompilerASTNode	*clone = none->Clone(&m_Ctx);
	EXPECT_EQ(clone->Type(), T(BaseType_Float3));
	EXPECT_EQ(clone->Frequency(), u32(Compiler::Frequency_Constant));
	EXPECT_FALSE(clone->IsTyped());
}

// In the table, kept is 0 for the selected branch, 1 for the otherwise branch and 2 for a void
// node. Patterns are tried in order against both tags: { "NONE", "desktop" } gives the otherwise
// branch although "desktop" would match. The words "none" and "all" are accepted in different
// letter case, while tag patterns are case-sensitive.
TEST_F(ASTMarkers, VersionPatternsPickABranch)
{
	const CString	tags[2] = { CString("fx_high"), CString("desktop") };
	m_Ctx.SetVersionTags(tags, 2);
	const struct { std::vector<const char*> patterns; bool otherwise; int kept; }	cases[] =
	{
		{ { "desktop" }, true, 0 },
		{ { "NONE", "desktop" }, true, 1 },			// "none" stops the search
		{ { "0", "all" }, true, 1 },
		{ { "All" }, true, 0 },
		{ { "1" }, false, 0 },
		{ { "fx_*" }, true, 0 },					// prefix and '*'
		{ { "FX_*" }, true, 1 },					// letter case counts
		{ { "fx_hig?" }, true, 0 },
		{ { "mobile" }, true, 1 },
		{ { "mobile" }, false, 2 },					// no match, no otherwise: void
	};
	for (const auto &c : cases)
	{
		std::vector<CString>	patterns;
		for (const char *p : c.patterns)
			patterns.emplace_back(p);
		CCompilerASTNode	*selected = IntValue(BaseType_Int);
		CCompilerASTNode	*otherwise = c.otherwise ? m_Ctx.CreateConstantFromValues(SCompilerLocation(), T(BaseType_Float), reinterpret_cast<const u32*>("\0\0\x80?")) : nullptr;
		CCompilerASTNode	*version = CCompilerASTNodeVersion::Create(&m_Ctx, SCompilerLocation::TextForm(3, 1), selected, otherwise,
																	   TMemoryView<const CString>(patterns.data(), u32(patterns.size())));
		ASSERT_NE(version, nullptr);
		// The version node sits under a parent so that the test can see the chosen branch arrive
		// in the parent's child slot.
		CTestNode	*root = CTestNode::Create(&m_Ctx, { version });
		ASSERT_EQ(TypeAsRoot(root), root) << c.patterns[0];
		CCompilerASTNode	*kept = root->m_Children[0];
		EXPECT_EQ(version->Current(), kept);
		if (c.kept == 0)
			EXPECT_EQ(kept, selected) << c.patterns[0];
		else if (c.kept == 1)
			EXPECT_EQ(kept, otherwise) << c.patterns[0];
		else
		{
			EXPECT_EQ(kept->SubClass(), CCompilerASTNodeVoid::ASTNodeGUID());
			EXPECT_EQ(kept->Location().Line(), 1u);
		}
	}
	// Checked once for the whole table, since the cases share one context: even the case with no
	// branch left is not an error.
	EXPECT_FALSE(m_Ctx.HasErrors());
	// A version node needs a selected branch; without one, creation gives null.
	EXPECT_EQ(CCompilerASTNodeVersion::Create(&m_Ctx, SCompilerLocation(), nullptr, nullptr, {}), nullptr);
}

// Checks how each marker derives its type from its operand. Integrate turns int3 into float3 and
// leaves float alone, the static test gives bool, and the other two keep the operand's type.
TEST_F(ASTMarkers, MarkerTypes)
{
	auto	*integ = CCompilerASTNodeIntegrate::Create(&m_Ctx, SCompilerLocation(), 2, IntValue(BaseType_Int3));
	ASSERT_EQ(TypeAsRoot(integ), integ);
	EXPECT_EQ(integ->Type(), T(BaseType_Float3));
	EXPECT_EQ(integ->Frequency(), u32(Compiler::Frequency_PerParticle));
	EXPECT_EQ(integ->Kind(), 2u);

	SetUp();
	const float	one = 1.0f;
	auto	*integF = CCompilerASTNodeIntegrate::Create(&m_Ctx, SCompilerLocation(), 0,
				CCompilerASTNodeConstant<float>::Create(&m_Ctx, SCompilerLocation(), T(BaseType_Float), 1, &one));
	ASSERT_EQ(TypeAsRoot(integF), integF);
	EXPECT_EQ(integF->Type(), T(BaseType_Float));

	SetUp();
	auto	*test = CCompilerASTNodeStaticTest::CreateMode0(&m_Ctx, SCompilerLocation(), IntValue(BaseType_Int), 4, 2);
	EXPECT_EQ(test->SecondValue(), 5u);
	EXPECT_EQ(CCompilerASTNodeStaticTest::CreateMode1(&m_Ctx, SCompilerLocation(), IntValue(BaseType_Int), 4, 2)->FirstValue(), 3u);
	ASSERT_EQ(TypeAsRoot(test), test);
	EXPECT_EQ(test->Type(), T(BaseType_Bool));
	EXPECT_EQ(test->Frequency(), u32(Compiler::Frequency_Constant));
	auto	*testClone = static_cast<CCompilerASTNodeStaticTest*>(test->Clone(&m_Ctx));
	ASSERT_NE(testClone, nullptr);
	EXPECT_EQ(testClone->Selector(), 4u);
	// The clone refers to the same operand node, as cloning is shallow here too.
	EXPECT_EQ(testClone->Operand(), test->Operand());

	SetUp();
	auto	*dup = CCompilerASTNodeDuplicateAtSpawn::Create(&m_Ctx, SCompilerLocation(), IntValue(BaseType_Int2));
	ASSERT_EQ(TypeAsRoot(dup), dup);
	EXPECT_EQ(dup->Type(), T(BaseType_Int2));
	EXPECT_TRUE(dup->IsSideEffectFree());

	SetUp();
	auto	*intro = CCompilerASTNodeCompilerIntrospection::Create(&m_Ctx, SCompilerLocation(), IntValue(BaseType_Int), 9);
	ASSERT_EQ(TypeAsRoot(intro), intro);
	EXPECT_EQ(intro->Type(), T(BaseType_Int));
	// The operand is a constant, so this frequency comes from the marker itself.
	EXPECT_EQ(intro->Frequency(), u32(Compiler::Frequency_PerFrame));
}

TEST_F(ASTMarkers, UnsupportedTypesAreReportedOnce)
{
	// Base type -1 makes this an object type, which has no float counterpart for Integrate to
	// produce.
	const u32	ctxType = m_Env.m_TypeLibrary->RegisterType(CStringView("SceneCtx"), CCompilerTypeClass::Create(-1), nullptr);
	auto	*object = CCompilerASTNodeConstantNone::Create(&m_Ctx, SCompilerLocation::TextForm(0, 4), ctxType);
	CTestNode	*root = CTestNode::Create(&m_Ctx, { CCompilerASTNodeIntegrate::Create(&m_Ctx, SCompilerLocation::TextForm(0, 5), 0, object) });
	EXPECT_EQ(TypeAsRoot(root), nullptr);
	ASSERT_EQ(m_Ctx.Count(), 1u);
	EXPECT_EQ(m_Ctx[0].m_Code, 224u);
	EXPECT_STREQ(m_Ctx[0].m_Text.Str(), "unsupported type: SceneCtx");
	EXPECT_EQ(m_Ctx[0].m_Location.Line(), 5u);

	SetUp();
	auto	*voidValue = CCompilerASTNodeVoid::Create(&m_Ctx, SCompilerLocation());
	EXPECT_EQ(TypeAsRoot(CCompilerASTNodePartialDerivative::Create(&m_Ctx, SCompilerLocation(), 0, 1, voidValue)), nullptr);
	ASSERT_EQ(m_Ctx.Count(), 1u);
	EXPECT_STREQ(m_Ctx[0].m_Text.Str(), "unsupported type: void");

	SetUp();
	EXPECT_EQ(TypeAsRoot(CCompilerASTNodeDisableOptimizations::Create(&m_Ctx, SCompilerLocation(), CCompilerASTNodeVoid::Create(&m_Ctx, SCompilerLocation()))), nullptr);
	EXPECT_EQ(m_Ctx.Count(), 0u);			// void passes through nothing, silently
	// A missing operand is refused at creation, before any typing.
	EXPECT_EQ(CCompilerASTNodeDiscretizationPoint::Create(&m_Ctx, SCompilerLocation(), nullptr), nullptr);
}
