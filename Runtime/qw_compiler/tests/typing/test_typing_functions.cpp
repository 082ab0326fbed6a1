/*
 * Checks function declarations in two stages. Declaring registers an overload with the owning
 * class and refuses redefinitions and void parameters at once; typing the scope that holds the
 * function then creates the extractors for the result, self and parameters, types the body and
 * reports duplicate names or a missing owner. Errors of the second stage leave the function in its
 * scope.
 */
#include "typing_fixture.h"

#include "cp_ast_nodes_function.h"

using namespace Flarewisp;
using namespace QwTypingTest;

namespace
{
	class TypingFunctions : public CTypingTest
	{
	protected:
		// The base set-up runs first, before m_Library is used to register the class that owns the
		// declared methods.
		void	SetUp() override
		{
			CTypingTest::SetUp();
			m_Class = CCompilerTypeClass::Create(BaseType_Class);
			m_ClassType = m_Library->RegisterType(CStringView("CLayer"), m_Class, nullptr);
		}

		// Returns null when registration is refused. With owned false the function gets a void
		// owner type and no class, a case that is reported only when the function is typed.
		CCompilerASTNodeFunction	*Declare(const char *name, s32 result, std::vector<std::pair<s32, const char*>> params, bool owned = true,
											 std::vector<CCompilerASTNode*> body = {})
		{
			TArray<CCompilerASTNodeFunction::SParam>	list;
			for (const auto &p : params)
			{
				const u32	i = list.Emplace();
				list[i].m_TypeNode = p.first == BaseType_Void ? CCompilerASTNodeTypename::CreateFromType(&m_Ctx, SCompilerLocation::TextForm(0, 5), Compiler::kVoidTypeId) : TypeNode(p.first);
				list[i].m_Name = CString(p.second);
			}
			CCompilerASTNode	*ret = result == BaseType_Void ? CCompilerASTNodeTypename::CreateFromType(&m_Ctx, SCompilerLocation(), Compiler::kVoidTypeId) : TypeNode(result);
			return CCompilerASTNodeFunction::Declare(&m_Ctx, SCompilerLocation(), SCompilerLocation(), CStringView(name), CString(), owned ? m_ClassType : Compiler::kVoidTypeId,
													 owned ? m_Class : PCompilerTypeClass(), CCompilerASTNodeFunction::kNoOperator, ret, list, Scope(body), nullptr);
		}

		PCompilerTypeClass	m_Class;
		u32					m_ClassType = 0;
	};
}

TEST_F(TypingFunctions, RegistrationOfOverloads)
{
	ASSERT_NE(Declare("move", BaseType_Float, { { BaseType_Float, "a" } }), nullptr);
	// Only the result type differs, which does not make a new overload. The message shows the
	// earlier declaration, with its float result.
	EXPECT_EQ(Declare("move", BaseType_Int, { { BaseType_Float, "b" } }), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 234 });
	EXPECT_EQ(Text(0), "function redefinition: 'float   move(float)'");
	ASSERT_NE(Declare("move", BaseType_Float, { { BaseType_Int, "a" } }), nullptr);
	ASSERT_EQ(m_Class->MemberFunctions().Count(), 1u);
	// The refused declaration left nothing behind: one name with the float and int overloads.
	EXPECT_EQ(m_Class->MemberFunctions()[0].m_Overloads.Count(), 2u);

	EXPECT_EQ(Declare("bad", BaseType_Float, { { BaseType_Int, "a" }, { BaseType_Void, "b" } }), nullptr);
	ASSERT_EQ(Codes(), (std::vector<u32>{ 234, 235 }));
	// The signature in the message stops before the void parameter, so only the int is shown.
	EXPECT_EQ(Text(1), "cannot declare a function with a 'void' parameter: 'float   bad(int)'");
	EXPECT_EQ(m_Ctx[1].m_Location.Line(), 5u);

	// A declared method is found by a member call on a class value.
	CCompilerASTNodeSymbolName	*name = Name("move", true);
	CCompilerASTNode	*args[1] = { Val(BaseType_Int) };
	name->SetArguments(TMemoryView<CCompilerASTNode* const>(args, 1));
	CCompilerASTNode	*call = Type(Op(Compiler::Operator_Member, CValueNode::Create(&m_Ctx, m_ClassType, 2), name));
	ASSERT_NE(As<CCompilerASTNodeCallFunction>(call), nullptr);
	EXPECT_EQ(Base(call), BaseType_Float);
}

TEST_F(TypingFunctions, ExtractorsOfATypedFunction)
{
	CCompilerASTNodeFunction	*fn = Declare("blend", BaseType_Float3, { { BaseType_Float, "a" }, { BaseType_Int2, "b" } }, true, { Name("b") });
	ASSERT_NE(fn, nullptr);
	CCompilerASTNodeScope	*root = Scope({ fn });
	ASSERT_NE(Type(root), nullptr);
	ASSERT_EQ(fn->ExtractorCount(), 4u);
	// The return value pointer comes first (kind 2), then self (kind 1), then the parameters in
	// declared order (kind 0). Parameter "b" is therefore extractor 3, which the body's read must
	// lead to.
	const s32	kinds[4] = { 2, 1, 0, 0 };
	const char	*names[4] = { "__INTERNAL_ReturnValuePtr", "self", "a", "b" };
	for (u32 i = 0; i < 4; ++i)
	{
		EXPECT_EQ(fn->Extractor(i)->ExtractorKind(), kinds[i]);
		EXPECT_EQ(std::string(fn->Extractor(i)->Name().Data(), fn->Extractor(i)->Name().Length()), names[i]);
		EXPECT_EQ(fn->Extractor(i)->Frequency(), 2u);
	}
	EXPECT_EQ(Base(fn->Extractor(0)), BaseType_Float3);
	EXPECT_EQ(fn->Extractor(1)->Type(), m_ClassType);
	// The body reads the parameter.
	EXPECT_EQ(fn->Body()->Statement(0)->Current(), static_cast<CCompilerASTNode*>(fn->Extractor(3)));
	EXPECT_TRUE(Codes().empty()) << LastText();

	// A void result has no return value pointer, and without parameters just one extractor
	// remains.
	CCompilerASTNodeFunction	*none = Declare("nothing", BaseType_Void, {});
	ASSERT_NE(Type(Scope({ none })), nullptr);
	EXPECT_EQ(none->ExtractorCount(), 1u);		// self only
}

TEST_F(TypingFunctions, DuplicateParametersAndMissingOwner)
{
	CCompilerASTNodeFunction	*fn = Declare("twice", BaseType_Float, { { BaseType_Float, "a" }, { BaseType_Float, "a" } });
	// Declaring accepts the repeated name; the 208 comes when the scope is typed.
	ASSERT_NE(fn, nullptr);
	CCompilerASTNodeScope	*root = Scope({ fn });
	ASSERT_NE(Type(root), nullptr);
	EXPECT_NE(root->Statement(0), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 208 });
	EXPECT_EQ(Text(0), "local variable redefinition: \"a\"");

	CCompilerASTNodeFunction	*free = Declare("free", BaseType_Float, {}, false);
	ASSERT_NE(free, nullptr);
	ASSERT_NE(Type(Scope({ free })), nullptr);
	// The missing owner is reported as 237, yet the scope is typed and returned.
	EXPECT_EQ(Codes(), (std::vector<u32>{ 208, 237 }));
}
