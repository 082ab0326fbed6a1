// The small tree builder of the node families' emission: every helper passes
// a null operand on as a null result, so a chain of them needs one test at
// the end. Every node takes the emitting graph node's location.
#pragma once

#include "nodegraph_data_frontend_emit.h"

#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// Operator rows of the script language used by the emission.
		enum EEmitOperator : u32
		{
			EmitOp_Add = 0, EmitOp_Sub = 1, EmitOp_Mul = 3, EmitOp_Div = 4, EmitOp_Mod = 5, EmitOp_Member = 7,
			EmitOp_Neg = 12, EmitOp_BitNot = 14, EmitOp_Shl = 17, EmitOp_Shr = 18, EmitOp_ShrLogical = 19,
			EmitOp_And = 20, EmitOp_Or = 21, EmitOp_Xor = 22, EmitOp_Lt = 23, EmitOp_Le = 24, EmitOp_Gt = 25, EmitOp_Ge = 26,
			EmitOp_Eq = 27, EmitOp_Ne = 28, EmitOp_LogicalAnd = 29, EmitOp_LogicalOr = 30, EmitOp_LogicalNot = 31, EmitOp_Assign = 32,
		};

		// The maths-function code of a front-end row ("pow" and "fast_pow"
		// take the codes past the IR table); the IR's count for none.
		inline u32	MathFunctionCodeOfRow(s32 row)
		{
			typedef Compiler::IR::SOp_MathFunc	F;
			if (row < 0 || u32(row) >= F::kFrontEndRowCount)
				return F::Count + 2;
			const u32	code = F::CodeOfFrontEndRow(u32(row));
			if (code != F::kNoCode)
				return code;
			return u32(row) < 40 ? u32(F::Count) : u32(F::Count + 1);
		}

		struct SEmitBuilder
		{
			CCompilerASTContext			*m_Context;
			const SCompilerLocation		&m_Location;

			SEmitBuilder(SASTGenerationContext &ctx, const SCompilerLocation &location) : m_Context(ctx.m_ASTContext), m_Location(location) {}

			CCompilerASTNode	*Int(s32 v) const { return CCompilerASTNodeConstant<s32>::CreateScalar(m_Context, m_Location, v); }
			CCompilerASTNode	*Float(float v) const { return CCompilerASTNodeConstant<float>::CreateScalar(m_Context, m_Location, v); }
			CCompilerASTNode	*Bool(bool v) const { return CCompilerASTNodeConstant<bool>::CreateScalar(m_Context, m_Location, v); }

			CCompilerASTNode	*Op(u32 row, CCompilerASTNode *a, CCompilerASTNode *b) const
			{
				return a != nullptr && b != nullptr ? CCompilerASTNodeOperator::Create(m_Context, m_Location, row, a, b) : nullptr;
			}
			CCompilerASTNode	*Unary(u32 row, CCompilerASTNode *a) const
			{
				return a != nullptr ? CCompilerASTNodeOperator::Create(m_Context, m_Location, row, a, nullptr) : nullptr;
			}
			CCompilerASTNode	*Func(u32 code, CCompilerASTNode *a, CCompilerASTNode *b = nullptr) const
			{
				return a != nullptr ? CCompilerASTNodeMathFunction::Create(m_Context, m_Location, code, a, b, CCompilerASTNode::kVoidType) : nullptr;
			}
			CCompilerASTNode	*Func2(u32 code, CCompilerASTNode *a, CCompilerASTNode *b) const { return b != nullptr ? Func(code, a, b) : nullptr; }
			CCompilerASTNode	*Func3(u32 kind, CCompilerASTNode *a, CCompilerASTNode *b, CCompilerASTNode *c) const
			{
				return a != nullptr && b != nullptr && c != nullptr
					? CCompilerASTNodeMathFunction3::Create(m_Context, m_Location, kind, a, b, c, CCompilerASTNode::kVoidType) : nullptr;
			}
			// b where the condition holds, a elsewhere.
			CCompilerASTNode	*Select(CCompilerASTNode *a, CCompilerASTNode *b, CCompilerASTNode *condition) const
			{
				return a != nullptr && b != nullptr && condition != nullptr
					? CCompilerASTNodeSelect::Create(m_Context, m_Location, a, b, condition, CCompilerASTNode::kVoidType) : nullptr;
			}
			CCompilerASTNodeSymbolName	*Symbol(const char *name, bool member = false) const
			{
				return CCompilerASTNodeSymbolName::Create(m_Context, m_Location, CStringView(name), member, nullptr);
			}
			// name(args...); a null argument gives null.
			CCompilerASTNodeSymbolName	*Call(const char *name, bool member, TMemoryView<CCompilerASTNode* const> args) const
			{
				for (CCompilerASTNode *a : args)
				{
					if (a == nullptr)
						return nullptr;
				}
				CCompilerASTNodeSymbolName	*s = Symbol(name, member);
				if (s == nullptr || !s->SetArguments(args))
					return nullptr;
				return s;
			}
			template<typename... Args>
			CCompilerASTNodeSymbolName	*CallOf(const char *name, bool member, Args... args) const
			{
				CCompilerASTNode *const	list[sizeof...(Args) + 1] = { args..., nullptr };
				return Call(name, member, TMemoryView<CCompilerASTNode* const>(list, sizeof...(Args)));
			}
			// object.member, the member named after a '.' as the parser names it.
			CCompilerASTNode	*Member(const char *object, CCompilerASTNode *member) const { return Op(EmitOp_Member, Symbol(object), member); }
		};
	}
}
