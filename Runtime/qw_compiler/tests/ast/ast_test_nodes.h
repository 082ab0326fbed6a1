// Test node classes for the syntax-tree tests.
#pragma once

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"

#include <atomic>
#include <initializer_list>
#include <vector>

namespace QwASTTest
{
	using namespace Flarewisp;

	// A node with children that types them, then stands for itself, for a
	// chosen replacement, or fails with an error.
	class CTestNode : public CCompilerASTNode
	{
	public:
		static inline std::atomic<u32>	s_Destroyed{ 0 };

		CTestNode(CCompilerASTContext *context, std::initializer_list<CCompilerASTNode*> children)
		:	CCompilerASTNode(context, Compiler::ASTNodeClassId(Compiler::ASTClass_Operator), SCompilerLocation())
		,	m_Children(children)
		{
		}
		~CTestNode() override { ++s_Destroyed; }

		static CTestNode	*Create(CCompilerASTContext *context, std::initializer_list<CCompilerASTNode*> children = {})
		{
			return CreateNode<CTestNode>(context, children);
		}

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override
		{
			CTestNode	*clone = CreateNode<CTestNode>(context, std::initializer_list<CCompilerASTNode*>{});
			if (clone != nullptr)
			{
				clone->m_Children = m_Children;
				_CopyBaseInto(*clone);
			}
			return clone;
		}

		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override
		{
			++m_Typed;
			for (u32 i = 0; i < ChildCount(); ++i)
			{
				if (TypedChild(i, domains) == nullptr)
					return nullptr;
			}
			if (m_Fail)
			{
				Error(42, "bad node");
				return nullptr;
			}
			// A class that stands for another node hands it over typed.
			if (m_Replacement != nullptr)
				return m_Replacement->Current()->EnsureTyped(domains);
			SetType(0x20000001u);
			return this;
		}

		bool				IsSideEffectFree() const override { return true; }
		u32					ChildCount() const override { return u32(m_Children.size()); }
		CCompilerASTNode	*Child(u32 i) const override { return m_Children[i]; }
		void				SetChild(u32 i, CCompilerASTNode *c) override { m_Children[i] = c; }

		std::vector<CCompilerASTNode*>	m_Children;
		CCompilerASTNode				*m_Replacement = nullptr;
		bool							m_Fail = false;
		u32								m_Typed = 0;
	};

	// A library with every value type registered under its table name.
	inline PCompilerTypeLibrary	ValueTypeLibrary()
	{
		PCompilerTypeLibrary	lib = CCompilerTypeLibrary::Create();
		for (s32 t = BaseType_Bool; t <= BaseType_Last; ++t)
			lib->RegisterType(CStringView(Compiler::BaseTypeName(t)), CCompilerTypeClass::Create(t), nullptr);
		return lib;
	}
}
