// Typed maths on value types: the maths operation an operator becomes, the
// built-in one- and two-argument maths functions, lerp/clamp/within, and the
// component-wise select; with the promotion rule of two base types that every
// one of them (and the operator node) obeys.
#pragma once

#include "cp_ast_node.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	namespace Compiler
	{
		// The common base type of a and b, or 0 (void) when there is none:
		// vector widths must match unless one is a scalar; the larger scalar
		// wins (the second on equal sizes), float when either is a float type.
		s32		PromoteBaseTypes(s32 a, s32 b);
	}

	// Binary and unary maths on value types; its creator gives the type.
	class CCompilerASTNodeMathOp : public CCompilerASTNode
	{
	public:
		enum EOp : s32
		{
			Op_Add, Op_Sub, Op_Mul, Op_Div, Op_Mod, Op_Neg, Op_Shl, Op_Shr, Op_Shr2, Op_And, Op_Or, Op_Xor, Op_Not,
			Op_Lt, Op_Le, Op_Gt, Op_Ge, Op_Eq, Op_Ne, Op_None,
		};

		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_MathOp); }
		static CCompilerASTNodeMathOp	*Create(CCompilerASTContext *context, const SCompilerLocation &location, s32 op, CCompilerASTNode *first, CCompilerASTNode *second, u32 typeId);

		s32			Op() const { return m_Op; }
		u32			OperandCount() const { return m_Count; }
		CCompilerASTNode	*Operand(u32 i) const { return m_Operands[i]; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override;
		u32					ChildCount() const override { return m_Count; }
		CCompilerASTNode	*Child(u32 index) const override { return m_Operands[index]; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { m_Operands[index] = child; }

		CCompilerASTNodeMathOp(CCompilerASTContext *context, const SCompilerLocation &location, s32 op, CCompilerASTNode *first, CCompilerASTNode *second, u32 typeId);

	private:
		s32					m_Op;
		u32					m_Count;
		CCompilerASTNode	*m_Operands[2];
	};

	// sqrt, dot, min...: a Compiler::IR::SOp_MathFunc code and one or two arguments.
	class CCompilerASTNodeMathFunction : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_MathFunction); }
		static CCompilerASTNodeMathFunction	*Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 func, CCompilerASTNode *first, CCompilerASTNode *second, u32 typeId);

		u32			Function() const { return m_Func; }
		u32			ArgumentCount() const { return m_Count; }
		CCompilerASTNode	*Argument(u32 i) const { return m_Args[i]; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override;
		u32					ChildCount() const override { return m_Count; }
		CCompilerASTNode	*Child(u32 index) const override { return m_Args[index]; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { m_Args[index] = child; }

		CCompilerASTNodeMathFunction(CCompilerASTContext *context, const SCompilerLocation &location, u32 func, CCompilerASTNode *first, CCompilerASTNode *second, u32 typeId);

	private:
		u32					m_Func;
		u32					m_Count = 0;
		CCompilerASTNode	*m_Args[2] = {};
	};

	// lerp (0), clamp (1), within (2).
	class CCompilerASTNodeMathFunction3 : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_MathFunction3); }
		static CCompilerASTNodeMathFunction3	*Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 func,
														CCompilerASTNode *a, CCompilerASTNode *b, CCompilerASTNode *c, u32 typeId);

		u32			Function() const { return m_Func; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override;
		u32					ChildCount() const override { return 3; }
		CCompilerASTNode	*Child(u32 index) const override { return m_Args[index]; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { m_Args[index] = child; }

		CCompilerASTNodeMathFunction3(CCompilerASTContext *context, const SCompilerLocation &location, u32 func, CCompilerASTNode *a, CCompilerASTNode *b, CCompilerASTNode *c, u32 typeId);

	private:
		u32					m_Func;
		CCompilerASTNode	*m_Args[3];
	};

	// Component-wise choice between two values ('select', 'iif').
	class CCompilerASTNodeSelect : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_Select); }
		static CCompilerASTNodeSelect	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *first, CCompilerASTNode *second,
												CCompilerASTNode *condition, u32 typeId);

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override;
		u32					ChildCount() const override { return 3; }
		CCompilerASTNode	*Child(u32 index) const override { return m_Children[index]; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { m_Children[index] = child; }

		CCompilerASTNodeSelect(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *first, CCompilerASTNode *second, CCompilerASTNode *condition, u32 typeId);

	private:
		CCompilerASTNode	*m_Children[3];		// first value, second value, condition
	};
}
