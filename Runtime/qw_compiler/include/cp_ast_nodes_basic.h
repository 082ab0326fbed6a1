// The node classes that stand for no value and for constants.
#pragma once

#include "cp_ast_node.h"

namespace Flarewisp
{
	// The absence of a value (an unselected version block): types to itself.
	class CCompilerASTNodeVoid : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_Void); }
		static CCompilerASTNodeVoid	*Create(CCompilerASTContext *context, const SCompilerLocation &location);

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &) override { return this; }
		bool				IsSideEffectFree() const override { return true; }

		CCompilerASTNodeVoid(CCompilerASTContext *context, const SCompilerLocation &location);
	};

	// A constant: a component count and four 32-bit lanes (one byte each for
	// bool). Constants type to themselves and keep their type when cloned.
	class CCompilerASTNodeConstantBase : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_ConstantBase); }

		u32			ComponentCount() const { return m_ComponentCount; }
		const u8	*RawLanes() const { return m_Lanes; }

		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &) override { return this; }
		bool				IsConstant() const override { return true; }
		bool				IsSideEffectFree() const override { return true; }

	protected:
		CCompilerASTNodeConstantBase(CCompilerASTContext *context, const SCompilerLocation &location, u32 type, u32 count, const void *lanes, u32 laneSize);

		u32		m_ComponentCount;
		alignas(4) u8	m_Lanes[16] = {};
	};

	template<typename T>
	class CCompilerASTNodeConstant : public CCompilerASTNodeConstantBase
	{
		static_assert(sizeof(T) == 4 || sizeof(T) == 1);

	public:
		// count lanes (1 to 4) of `values`, typed `type`, frequency constant.
		static CCompilerASTNodeConstant	*Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 type, u32 count, const T *values)
		{
			return CreateNode<CCompilerASTNodeConstant>(context, location, type, count, values);
		}

		T		Value(u32 lane) const
		{
			T	v;
			__builtin_memcpy(&v, m_Lanes + lane * sizeof(T), sizeof(T));
			return v;
		}

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override
		{
			T	values[4];
			for (u32 i = 0; i < 4; ++i)
				values[i] = Value(i);
			CCompilerASTNodeConstant	*clone = CreateNode<CCompilerASTNodeConstant>(context, Location(), Type(), m_ComponentCount, values);
			if (clone != nullptr)
				_CopyBaseInto(*clone);
			return clone;
		}

		CCompilerASTNodeConstant(CCompilerASTContext *context, const SCompilerLocation &location, u32 type, u32 count, const T *values)
		:	CCompilerASTNodeConstantBase(context, location, type, count, values, sizeof(T)) {}
	};
}
