// Shared fixture of the typing tests: a type library with every value type,
// global and script registries, and hand-built trees typed from their root.
#pragma once

#include "cp_ast_context.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_calls.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_operator.h"

#include "ast/ast_test_nodes.h"
#include "compiler_test_log.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace QwTypingTest
{
	using namespace Flarewisp;

	// A value of a chosen type and frequency that types to itself.
	class CValueNode : public CCompilerASTNode
	{
	public:
		// Type and frequency are fixed before any typing runs, so the node can serve as an operand
		// whose properties the test knows exactly.
		CValueNode(CCompilerASTContext *context, u32 type, u32 frequency)
		:	CCompilerASTNode(context, Compiler::ASTNodeClassId(Compiler::ASTClass_Void), SCompilerLocation())
		{
			SetType(type);
			SetFrequency(frequency);
		}
		static CValueNode	*Create(CCompilerASTContext *context, u32 type, u32 frequency) { return CreateNode<CValueNode>(context, type, frequency); }

		// Copies the current type and frequency, not the ones given at creation, should a parent
		// have changed them.
		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override { return Create(context, Type(), Frequency()); }
		// Returning itself reports success and leaves the node in place, which lets tests compare
		// pointers to see whether an operand passed through untouched.
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &) override { return this; }
		bool				IsSideEffectFree() const override { return true; }
	};

	// A node that fails, with a message or silently.
	class CFailNode : public CCompilerASTNode
	{
	public:
		CFailNode(CCompilerASTContext *context, bool report)
		:	CCompilerASTNode(context, Compiler::ASTNodeClassId(Compiler::ASTClass_Void), SCompilerLocation()), m_Report(report) {}
		static CFailNode	*Create(CCompilerASTContext *context, bool report) { return CreateNode<CFailNode>(context, report); }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override { return Create(context, m_Report); }
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &) override
		{
			if (m_Report)
				Error(42, "bad operand");
			// Null is the failure result in both modes. Without the report flag nothing is logged
			// here, so any message a test then finds comes from another node.
			return nullptr;
		}
		bool				IsSideEffectFree() const override { return true; }

		bool	m_Report;
	};

	// The test framework creates a new fixture object for each test, so the context and its
	// message log start fresh, while node classes are registered once per suite.
	class CTypingTest : public QwCompilerTest::CCompilerLogTest
	{
	protected:
		static void	SetUpTestSuite()
		{
			// This static hides the base class's version, so that one has to be called by hand.
			QwCompilerTest::CCompilerLogTest::SetUpTestSuite();
			Compiler::RegisterASTNodeClasses();
		}
		// The pool is shared by the whole suite, so it is released after the last test and not in
		// a per-test step.
		static void	TearDownTestSuite() { CCompilerLocalTable::ReleasePool(); }

		void	SetUp() override
		{
			m_Library = QwASTTest::ValueTypeLibrary();
			m_Global = CCompilerSymbolRegistry::Create();
			m_Script = CCompilerSymbolRegistry::Create();
			// The context needs the library before any node is typed; the helpers below also look
			// types up in it, so they work only after this set-up.
			m_Ctx.SetTypeLibrary(m_Library);
		}

		u32		Ty(s32 base) const { return m_Library->TypeIdOfValueType(base); }
		// The reverse of Ty. The node is dereferenced, so a result that may be null needs an
		// assertion first.
		s32		Base(const CCompilerASTNode *node) const { return m_Ctx.ValueTypeOf(node->Type()); }
		// Gives a value without known contents: it has constant frequency by default but is not a
		// constant node. Use Int or Float where the compiler must read the number.
		CCompilerASTNode	*Val(s32 base, u32 frequency = Compiler::Frequency_Constant) { return CValueNode::Create(&m_Ctx, Ty(base), frequency); }
		CCompilerASTNode	*Float(float v)
		{
			// All four lanes hold the value although the type is scalar.
			const float	lanes[4] = { v, v, v, v };
			return CCompilerASTNodeConstant<float>::Create(&m_Ctx, SCompilerLocation(), Ty(BaseType_Float), 1, lanes);
		}
		CCompilerASTNode	*Int(s32 v)
		{
			const s32	lanes[4] = { v, v, v, v };
			return CCompilerASTNodeConstant<s32>::Create(&m_Ctx, SCompilerLocation(), Ty(BaseType_Int), 1, lanes);
		}
		CCompilerASTNodeTypename	*TypeNode(s32 base) { return CCompilerASTNodeTypename::CreateFromType(&m_Ctx, SCompilerLocation(), Ty(base)); }
		CCompilerASTNodeDataViewLocal	*Local(const char *name, s32 base, u32 line = 0)
		{
			return CCompilerASTNodeDataViewLocal::Create(&m_Ctx, SCompilerLocation::TextForm(0, line), CStringView(name), TypeNode(base));
		}
		CCompilerASTNodeSymbolName	*Name(const char *name, bool member = false, CCompilerSymbolRegistry *ns = nullptr)
		{
			return CCompilerASTNodeSymbolName::Create(&m_Ctx, SCompilerLocation::TextForm(0, 7), CStringView(name), member, ns);
		}
		CCompilerASTNodeOperator	*Op(u32 code, CCompilerASTNode *a, CCompilerASTNode *b = nullptr)
		{
			return CCompilerASTNodeOperator::Create(&m_Ctx, SCompilerLocation(), code, a, b);
		}
		// A non-zero typeId wins over base; with the default 0 the type is looked up from base.
		CCompilerASTNodeLocalConstruction	*Ctor(s32 base, std::vector<CCompilerASTNode*> args, CCompilerASTNode *target = nullptr, u32 typeId = 0)
		{
			// The view points into the by-value vector, so it is valid only until this function
			// returns.
			return CCompilerASTNodeLocalConstruction::Create(&m_Ctx, SCompilerLocation(), target, TMemoryView<CCompilerASTNode* const>(args.data(), u32(args.size())),
															 typeId != 0 ? typeId : Ty(base), 0);
		}
		CCompilerASTNodeScope	*Scope(std::vector<CCompilerASTNode*> statements)
		{
			return CCompilerASTNodeScope::CreateFromList(&m_Ctx, SCompilerLocation(), TMemoryView<CCompilerASTNode* const>(statements.data(), u32(statements.size())));
		}

		// Types the tree; the node that stands for the root, or null.
		CCompilerASTNode	*Type(CCompilerASTNode *root)
		{
			// Typing may replace the root, so callers must go on with the returned node and not
			// the one they passed in. Nodes from earlier calls stay usable after the root has
			// changed.
			m_Ctx.SetRoot(root);
			return m_Ctx.PropagateTypes(m_Global, m_Script) ? m_Ctx.Root() : nullptr;
		}

		// Codes in the order they were logged since the test began, over all trees typed so far.
		std::vector<u32>	Codes() const
		{
			std::vector<u32>	codes;
			for (u32 i = 0; i < m_Ctx.Count(); ++i)
				codes.push_back(m_Ctx[i].m_Code);
			return codes;
		}
		// An index past the log gives an empty string, so a missing message shows up as a text
		// mismatch instead of a bad access.
		std::string	Text(u32 i) const { return i < m_Ctx.Count() ? std::string(m_Ctx[i].m_Text.Str()) : std::string(); }
		std::string	LastText() const { return m_Ctx.Count() != 0 ? Text(m_Ctx.Count() - 1) : std::string(); }

		PCompilerTypeLibrary	m_Library;
		PCompilerSymbolRegistry	m_Global, m_Script;
		CCompilerASTContext		m_Ctx;
	};

	inline const CCompilerASTNodeDataView	*AsView(const CCompilerASTNode *node)
	{
		return node != nullptr && node->SubClass() == CCompilerASTNodeDataView::ASTNodeGUID() ? static_cast<const CCompilerASTNodeDataView*>(node) : nullptr;
	}

	// The class id is compared for equality, so the cast happens only on an exact match. Null goes
	// in and out unchanged, which allows nesting around a typing call that failed.
	template<typename T>
	T	*As(CCompilerASTNode *node)
	{
		return node != nullptr && node->SubClass() == T::ASTNodeGUID() ? static_cast<T*>(node) : nullptr;
	}
}
