// The nodes that carry or change types: a type written in the script (with
// "typeof" and "auto" forms), a choice of subtree by a selector's type, value
// conversions between native types and reinterpretations of the same bits.
//
// The shared operand rules (common type, argument conversion, read access)
// are members of CCompilerASTNode (cp_ast_node.h) so that every node class
// applies the same ones.
#pragma once

#include "cp_ast_node.h"

namespace Flarewisp
{
	class CCompilerASTNodeTypename : public CCompilerASTNode
	{
	public:
		enum : u32
		{
			Access_NoRead = 1,
			Access_NoWrite = 2,
		};

		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_Typename); }

		static CCompilerASTNodeTypename	*CreateFromType(CCompilerASTContext *context, const SCompilerLocation &location, u32 typeId);
		// "typeof(a)" or the common type of two expressions; neither: the
		// invalid type (inferred later from an initial value).
		static CCompilerASTNodeTypename	*CreateFromExpression(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *first, CCompilerASTNode *second);

		// Warns 1203 when both reads and writes are disabled.
		void		SetAccessFlags(u32 flags);
		u32			AccessFlags() const { return m_AccessFlags; }
		CCompilerASTNode	*FirstExpression() const { return m_First; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return true; }
		u32					ChildCount() const override { return 2; }
		CCompilerASTNode	*Child(u32 index) const override { return index == 0 ? m_First : m_Second; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { (index == 0 ? m_First : m_Second) = child; }

		CCompilerASTNodeTypename(CCompilerASTContext *context, const SCompilerLocation &location, u32 typeId, CCompilerASTNode *first, CCompilerASTNode *second);

	private:
		CCompilerASTNode	*m_First;
		CCompilerASTNode	*m_Second;
		u32					m_AccessFlags = 0;
	};

	// Replaced by its match branch when the selector has the compared type,
	// else by its otherwise branch.
	class CCompilerASTNodeExprTypeSwitch : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_ExprTypeSwitch); }
		static CCompilerASTNodeExprTypeSwitch	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *otherwise,
														CCompilerASTNode *match, CCompilerASTNode *selector, u32 comparedType);

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return true; }
		u32					ChildCount() const override { return 3; }
		CCompilerASTNode	*Child(u32 index) const override { return m_Children[index]; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { m_Children[index] = child; }

		CCompilerASTNodeExprTypeSwitch(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *otherwise,
									   CCompilerASTNode *match, CCompilerASTNode *selector, u32 comparedType);

	private:
		CCompilerASTNode	*m_Children[3];		// otherwise, match, selector
		u32					m_ComparedType;
	};

	// A value conversion between native types. A scalar widened to a vector
	// becomes a broadcasting construction; a conversion to the operand's own
	// type disappears.
	class CCompilerASTNodeTypeConverter : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_TypeConverter); }
		static CCompilerASTNodeTypeConverter	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 targetType);
		static CCompilerASTNodeTypeConverter	*CreateFromTypeNode(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, CCompilerASTNode *typeNode);

		CCompilerASTNode	*Operand() const { return m_Operand; }
		u32					TargetType() const { return m_TargetType; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return true; }
		u32					ChildCount() const override { return 2; }
		CCompilerASTNode	*Child(u32 index) const override { return index == 0 ? m_Operand : m_TypeNode; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { (index == 0 ? m_Operand : m_TypeNode) = child; }

		CCompilerASTNodeTypeConverter(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 targetType, CCompilerASTNode *typeNode);

	private:
		CCompilerASTNode	*m_Operand;
		u32					m_TargetType;
		CCompilerASTNode	*m_TypeNode;
	};

	// The operand's bits read with another element type (36: as a quaternion).
	class CCompilerASTNodeReinterpret : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_Reinterpret); }
		static CCompilerASTNodeReinterpret	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 targetElement);

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return m_Operand->Current()->IsSideEffectFree(); }
		u32					ChildCount() const override { return 1; }
		CCompilerASTNode	*Child(u32) const override { return m_Operand; }
		void				SetChild(u32, CCompilerASTNode *child) override { m_Operand = child; }

		CCompilerASTNodeReinterpret(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 targetElement);

	private:
		CCompilerASTNode	*m_Operand;
		u32					m_TargetElement;
	};
}
