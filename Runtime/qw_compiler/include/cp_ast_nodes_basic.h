// The node classes that stand for no value and for constants.
#pragma once

#include "cp_ast_node.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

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

		// The type id of a value type: from the context's type library, else
		// (null context) from the environment's; -1 without either.
		static u32	_ValueTypeId(const CCompilerASTContext *context, const SCompilerEnvironment *environment, s32 baseType);
		// Count and lanes as given: a count above 4 stores 0 and no lane.
		void		_StoreLanes(u32 count, const void *lanes, u32 laneSize);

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

		// Constructors from plain values for the graph front end and the
		// built-in functions. They never turn zeros into a default constant and
		// work without a syntax-tree context (`context` null: the type comes
		// from `environment`). Counts serve 1 to 4; any other count gives the
		// one-component type with count 0. Null when out of memory.
		static CCompilerASTNodeConstant	*CreateScalar(CCompilerASTContext *context, const SCompilerLocation &location, T value,
													  const SCompilerEnvironment *environment = nullptr)
		{
			return _Build(context, location, environment, _FirstType(), 1, &value);
		}
		static CCompilerASTNodeConstant	*CreateSplat(CCompilerASTContext *context, const SCompilerLocation &location, u32 count, T value,
													 const SCompilerEnvironment *environment = nullptr) requires (sizeof(T) == 4)
		{
			const T	values[4] = { value, value, value, value };
			return _Build(context, location, environment, _TypeOfCount(count), count, values);
		}
		static CCompilerASTNodeConstant	*CreateFromArray(CCompilerASTContext *context, const SCompilerLocation &location, const T *values, u32 count,
														 const SCompilerEnvironment *environment = nullptr) requires (sizeof(T) == 4)
		{
			return _Build(context, location, environment, _TypeOfCount(count), count, values);
		}
		static CCompilerASTNodeConstant	*CreateFromBytes(CCompilerASTContext *context, const SCompilerLocation &location, const u8 *values, u32 count,
														 const SCompilerEnvironment *environment = nullptr) requires (sizeof(T) == 1)
		{
			return _Build(context, location, environment, _TypeOfCount(count), count, values);
		}
		// (x, y, z, w) in that order, typed quaternion.
		static CCompilerASTNodeConstant	*CreateQuaternion(CCompilerASTContext *context, const SCompilerLocation &location, const float *xyzw,
														  const SCompilerEnvironment *environment = nullptr) requires (__is_same(T, float))
		{
			return _Build(context, location, environment, BaseType_Quaternion, 4, xyzw);
		}

		CCompilerASTNodeConstant(CCompilerASTContext *context, const SCompilerLocation &location, u32 type, u32 count, const T *values)
		:	CCompilerASTNodeConstantBase(context, location, type, count, values, sizeof(T)) {}

	private:
		static constexpr s32	_FirstType() { return sizeof(T) == 1 ? BaseType_Bool : __is_same(T, float) ? BaseType_Float : BaseType_Int; }
		static constexpr s32	_TypeOfCount(u32 count) { return _FirstType() + s32(count >= 1 && count <= 4 ? count - 1 : 0); }

		static CCompilerASTNodeConstant	*_Build(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerEnvironment *environment,
												s32 baseType, u32 count, const void *lanes)
		{
			CCompilerASTNodeConstant	*node = CreateNode<CCompilerASTNodeConstant>(context, location, _ValueTypeId(context, environment, baseType), 1u,
																					 static_cast<const T*>(nullptr));
			if (node != nullptr)
				node->_StoreLanes(count, lanes, sizeof(T));
			return node;
		}
	};
}
