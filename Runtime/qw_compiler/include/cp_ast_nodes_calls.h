// CCompilerASTNodeCallFunction: a call of one function declaration (built-in,
// class member, conversion or operator function) chosen by overload
// resolution. Its typing checks each argument's execution frequency against
// what the callee's parameter accepts.
#pragma once

#include "kr_containers_small_array.h"
#include "kr_string_id.h"

#include "cp_ast_node.h"
#include "cp_symbol_registry.h"

namespace Flarewisp
{
	class CCompilerASTNodeCallFunction : public CCompilerASTNode
	{
	public:
		// The declaration's words that the back ends read.
		struct SDeclWords
		{
			u32		m_SecondWord = 0;
			void	*m_Binding[4] = {};
			u32		m_ThirdWord = 0;
			s32		m_BindingWord = -1;

			static SDeclWords	Of(const SCompilerFunctionDecl &decl);
		};

		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_CallFunction); }

		static CCompilerASTNodeCallFunction	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CStringId name, u32 resultType,
													CCompilerASTNode *object, TMemoryView<const SCompilerParamDecl> params,
													TMemoryView<CCompilerASTNode* const> arguments, u32 callFlags, const SDeclWords &words);
		// Create with every field from the declaration; the default builder of
		// every declaration (FCompilerCallBuilder).
		static CCompilerASTNode	*CreateFromDecl(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
												CStringId name, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments,
												SCompilerASTSymbolDomains &domains);
		// Binds the arguments to one declaration: missing ones from the
		// parameters' defaults (typed clones located at the call), then converted
		// to the parameter types, then the declaration's builder. Null without a
		// message for more arguments than parameters.
		static CCompilerASTNode	*BindCall(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
										  CStringId name, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments,
										  SCompilerASTSymbolDomains &domains);
		// "conversion_operator" of a class value to the first native type its
		// class converts to without parameters; null (no message) when none.
		static CCompilerASTNodeCallFunction	*CreateConversionCall(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *object,
																  SCompilerASTSymbolDomains &domains);

		CStringId			Name() const { return m_Name; }
		u32					ArgumentCount() const { return m_Args.Count(); }
		CCompilerASTNode	*Argument(u32 i) const { return m_Args[i]; }
		CCompilerASTNode	*Object() const { return m_Object; }
		u32					CallFlags() const { return m_CallFlags; }
		TMemoryView<const SCompilerParamDecl>	Params() const { return TMemoryView<const SCompilerParamDecl>(m_Params, m_ParamCount); }
		const SDeclWords	&DeclWords() const { return m_Words; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return false; }
		u32					ChildCount() const override { return m_Args.Count() + 1; }
		CCompilerASTNode	*Child(u32 index) const override { return index < m_Args.Count() ? m_Args[index] : m_Object; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { (index < m_Args.Count() ? m_Args[index] : m_Object) = child; }

		CCompilerASTNodeCallFunction(CCompilerASTContext *context, const SCompilerLocation &location, CStringId name, u32 resultType, CCompilerASTNode *object,
									 TMemoryView<const SCompilerParamDecl> params, u32 callFlags, const SDeclWords &words);

	private:
		CStringId							m_Name;
		TSmallArray<CCompilerASTNode*, 4>	m_Args;
		CCompilerASTNode					*m_Object;
		const SCompilerParamDecl			*m_Params;		// owned by the declaration
		u32									m_ParamCount;
		u32									m_CallFlags;
		SDeclWords							m_Words;
	};
}
