// CCompilerASTNodeOperator: every prefix, infix, postfix and assignment
// operator of the script. It never survives typing: it becomes a maths
// operation, an assignment (a local construction), a swizzle, a call of a
// class's operator or member function, or its operand (unary '+').
#pragma once

#include "cp_ast_node.h"
#include "cp_operator_table.h"
#include "cp_type_library.h"

namespace Flarewisp
{
	class CCompilerASTNodeSymbolName;

	class CCompilerASTNodeOperator : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_Operator); }

		// One operand, two when `second` is given.
		static CCompilerASTNodeOperator	*Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 op, CCompilerASTNode *first, CCompilerASTNode *second);

		u32			Op() const { return m_Op; }
		u32			OperandCount() const { return m_Count; }
		CCompilerASTNode	*Operand(u32 i) const { return m_Operands[i]; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return false; }
		u32					ChildCount() const override { return m_Count; }
		CCompilerASTNode	*Child(u32 index) const override { return m_Operands[index]; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { m_Operands[index] = child; }

		CCompilerASTNodeOperator(CCompilerASTContext *context, const SCompilerLocation &location, u32 op, CCompilerASTNode *first, CCompilerASTNode *second);

	private:
		CCompilerASTNode	*_TypeValues(SCompilerASTSymbolDomains &domains, const Compiler::SOperatorRow &row);
		CCompilerASTNode	*_TypeClasses(SCompilerASTSymbolDomains &domains, const Compiler::SOperatorRow &row);
		CCompilerASTNode	*_TypeMember(SCompilerASTSymbolDomains &domains);
		CCompilerASTNode	*_ReadMember(SCompilerASTSymbolDomains &domains, const CCompilerTypeClass &cls,
										 const CCompilerTypeClass::SMember &member, const CCompilerASTNodeSymbolName &name);
		// The operator again, with one operand converted by an entry's function.
		CCompilerASTNode	*_ConvertThroughEntry(SCompilerASTSymbolDomains &domains, u32 operand, const CCompilerTypeClass::SConversionEntry &entry);

		u32					m_Count;
		CCompilerASTNode	*m_Operands[2];
		u32					m_Op;
	};
}
