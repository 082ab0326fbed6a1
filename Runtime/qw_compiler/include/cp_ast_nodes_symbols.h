// CCompilerASTNodeSymbolName: a reference by name (a call when it has an
// argument list). Typing replaces it by what the name denotes: a local's
// view, a constant, an external's view, the chosen overload's call, or a
// member of the anonymous symbol; a name of a namespace stays as the marker
// that the following '.' consumes. Unresolved names report 204 with
// suggestions of similar names.
#pragma once

#include "kr_containers_array.h"

#include "cp_ast_scope.h"

namespace Flarewisp
{
	class CCompilerASTNodeSymbolName : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_SymbolName); }

		// Null for an empty name.
		static CCompilerASTNodeSymbolName	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CStringView name, bool anonymous,
													CCompilerSymbolRegistry *nameSpace);

		bool		SetName(CStringView name) { return m_Name.Set(name); }
		CStringView	Name() const { return m_Name.View(); }
		// Copies the list and makes the name a call.
		bool		SetArguments(TMemoryView<CCompilerASTNode* const> arguments);
		bool		IsCall() const { return m_IsCall != 0; }
		u32			ArgumentCount() const { return m_Args.Count(); }
		CCompilerASTNode	*Argument(u32 i) const { return m_Args[i]; }
		CCompilerSymbolRegistry	*Namespace() const { return m_Namespace; }
		void		SetNamespace(CCompilerSymbolRegistry *nameSpace) { m_Namespace = nameSpace; }
		bool		IsAnonymous() const { return m_Anonymous != 0; }
		void		SetAnonymous(bool anonymous) { m_Anonymous = anonymous ? 1 : 0; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return false; }
		u32					ChildCount() const override { return m_Args.Count(); }
		CCompilerASTNode	*Child(u32 index) const override { return m_Args[index]; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { m_Args[index] = child; }

		CCompilerASTNodeSymbolName(CCompilerASTContext *context, const SCompilerLocation &location, bool anonymous, CCompilerSymbolRegistry *nameSpace);

	private:
		// The symbol of the name in `registry` if it is visible from here.
		const SCompilerSymbol	*_VisibleSymbol(const CCompilerSymbolRegistry &registry, CStringId name) const;
		CString		_Suggestions(const CCompilerSymbolRegistry *lastSearched, const SCompilerASTSymbolDomains &domains) const;

		CCompilerShortName			m_Name;
		u8							m_IsCall = 0;
		TArray<CCompilerASTNode*>	m_Args;
		CCompilerSymbolRegistry		*m_Namespace;		// not counted
		u8							m_Anonymous;
	};
}
