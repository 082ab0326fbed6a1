// CCompilerASTNodeLocalConstruction: a value of a type built from a list of
// arguments, optionally stored into a variable. It stands for declarations
// with an initial value, assignments and constructor expressions of native
// types (float3 from a float and a float2, a broadcast of a scalar).
//
// Typing decides the type (0x10000001 "auto" sizes the vector from the
// arguments, a negative type takes the first argument's), converts the
// arguments, checks the component counts and the frequency of the write, and
// rebinds a local on assignment: the expressions that read it before keep
// the old binding (renamed "_l..."), later reads find the new one.
#pragma once

#include "kr_containers_small_array.h"

#include "cp_ast_node.h"

namespace Flarewisp
{
	class CCompilerASTNodeLocalConstruction : public CCompilerASTNode
	{
	public:
		enum : u32
		{
			Flag_SideEffectFree = 1u << 2,
		};

		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_LocalConstruction); }

		// 46 and null without a target and a non-void type, or with an explicit
		// dimension above 4.
		static CCompilerASTNodeLocalConstruction	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *target,
															TMemoryView<CCompilerASTNode* const> arguments, u32 typeId, u32 explicitDimension);
		// Null (no message) without a target and a type node.
		static CCompilerASTNodeLocalConstruction	*CreateWithTypeNode(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *target,
																		TMemoryView<CCompilerASTNode* const> arguments, CCompilerASTNode *typeNode);

		CCompilerASTNode	*Target() const { return m_Target; }
		CCompilerASTNode	*TypeNode() const { return m_TypeNode; }
		u32					ArgumentCount() const { return m_Args.Count(); }
		CCompilerASTNode	*Argument(u32 i) const { return m_Args[i]; }
		u32					Flags() const { return m_Flags; }
		void				SetFlags(u32 flags) { m_Flags = flags; }
		u32					DeclarationWord() const { return m_DeclWord; }
		void				SetDeclarationWord(u32 word) { m_DeclWord = word; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		// Only a construction its builder marked free (flag bit 2) of free parts.
		bool				IsSideEffectFree() const override;
		void				VisitChildren(FVisit pre, FVisit post, void *user) override;
		u32					ChildCount() const override { return m_Args.Count() + 2; }
		CCompilerASTNode	*Child(u32 index) const override;
		void				SetChild(u32 index, CCompilerASTNode *child) override;

		CCompilerASTNodeLocalConstruction(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *target, CCompilerASTNode *typeNode, u32 typeId, u32 explicitDimension);

	private:
		bool				_SetArguments(TMemoryView<CCompilerASTNode* const> arguments);
		CCompilerASTNode	*_TypeNative(SCompilerASTSymbolDomains &domains);
		bool				_HasConstructorFor(u32 argumentType) const;

		CCompilerASTNode					*m_Target;
		CCompilerASTNode					*m_TypeNode;
		TSmallArray<CCompilerASTNode*, 1>	m_Args;
		u32									m_Flags = 0;
		u32									m_ExplicitDimension;
		u32									m_DeclWord = 0;
	};
}
