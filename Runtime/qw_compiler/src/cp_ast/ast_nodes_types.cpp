#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ast_nodes_maths.h"

#include "ast_typing.h"

namespace Flarewisp
{
	using namespace Compiler::Typing;

	//----------------------------------------------------------------------------
	// Typename

	CCompilerASTNodeTypename::CCompilerASTNodeTypename(CCompilerASTContext *context, const SCompilerLocation &location, u32 typeId, CCompilerASTNode *first, CCompilerASTNode *second)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_First(first)
	,	m_Second(second)
	{
		SetType(typeId);
		SetFrequency(Compiler::Frequency_Constant);
	}

	CCompilerASTNodeTypename	*CCompilerASTNodeTypename::CreateFromType(CCompilerASTContext *context, const SCompilerLocation &location, u32 typeId)
	{
		return CreateNode<CCompilerASTNodeTypename>(context, location, typeId, nullptr, nullptr);
	}

	CCompilerASTNodeTypename	*CCompilerASTNodeTypename::CreateFromExpression(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *first, CCompilerASTNode *second)
	{
		if (first == nullptr)
			std::swap(first, second);
		return CreateNode<CCompilerASTNodeTypename>(context, location, first == nullptr ? Compiler::kInvalidTypeId : Compiler::kVoidTypeId, first, second);
	}

	void	CCompilerASTNodeTypename::SetAccessFlags(u32 flags)
	{
		m_AccessFlags = flags;
		if ((flags & (Access_NoRead | Access_NoWrite)) == (Access_NoRead | Access_NoWrite))
			Warning(1203, "type declared with reads and writes disabled");
	}

	CCompilerASTNode	*CCompilerASTNodeTypename::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeTypename	*clone = CreateNode<CCompilerASTNodeTypename>(context, Location(), Type(), m_First, m_Second);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	CCompilerASTNode	*CCompilerASTNodeTypename::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		if (m_First == nullptr)
			return this;
		CCompilerASTNode	*first = Typed(m_First, domains);
		if (first == nullptr)
			return nullptr;
		u32	type = first->Type();
		if (m_Second != nullptr)
		{
			CCompilerASTNode	*second = Typed(m_Second, domains);
			if (second == nullptr)
				return nullptr;
			const s32	promoted = Compiler::PromoteBaseTypes(BaseOf(Context(), first->Type()), BaseOf(Context(), second->Type()));
			type = promoted == BaseType_Void ? Compiler::kVoidTypeId : Context()->ScriptTypeOf(promoted);
		}
		m_First = nullptr;
		m_Second = nullptr;
		SetType(type);
		if (type == Compiler::kVoidTypeId)
			Warning(1204, "autotype evaluated to 'void' (either a 'typeof' or an 'auto' type)");
		return this;
	}

	//----------------------------------------------------------------------------
	// Type switch

	CCompilerASTNodeExprTypeSwitch::CCompilerASTNodeExprTypeSwitch(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *otherwise,
																   CCompilerASTNode *match, CCompilerASTNode *selector, u32 comparedType)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Children{ otherwise, match, selector }
	,	m_ComparedType(comparedType)
	{
	}

	CCompilerASTNodeExprTypeSwitch	*CCompilerASTNodeExprTypeSwitch::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *otherwise,
																			CCompilerASTNode *match, CCompilerASTNode *selector, u32 comparedType)
	{
		if (otherwise == nullptr || match == nullptr || selector == nullptr)
			return nullptr;
		return CreateNode<CCompilerASTNodeExprTypeSwitch>(context, location, otherwise, match, selector, comparedType);
	}

	CCompilerASTNode	*CCompilerASTNodeExprTypeSwitch::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeExprTypeSwitch	*clone = CreateNode<CCompilerASTNodeExprTypeSwitch>(context, Location(), m_Children[0], m_Children[1], m_Children[2], m_ComparedType);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	CCompilerASTNode	*CCompilerASTNodeExprTypeSwitch::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		if (m_Children[0] == nullptr || m_Children[1] == nullptr || m_Children[2] == nullptr)
			return nullptr;
		CCompilerASTNode	*selector = Typed(m_Children[2], domains);
		if (selector == nullptr)
			return nullptr;
		SetType(selector->Type());
		m_Children[2] = nullptr;
		CCompilerASTNode	*&chosen = m_Children[selector->Type() == m_ComparedType ? 1 : 0];
		CCompilerASTNode	*result = Typed(chosen, domains);
		if (result == nullptr)
			return nullptr;
		m_Children[0] = nullptr;
		m_Children[1] = nullptr;
		return result;
	}

	//----------------------------------------------------------------------------
	// Converter

	CCompilerASTNodeTypeConverter::CCompilerASTNodeTypeConverter(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 targetType, CCompilerASTNode *typeNode)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Operand(operand)
	,	m_TargetType(targetType)
	,	m_TypeNode(typeNode)
	{
	}

	CCompilerASTNodeTypeConverter	*CCompilerASTNodeTypeConverter::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 targetType)
	{
		if (operand == nullptr)
			return nullptr;
		return CreateNode<CCompilerASTNodeTypeConverter>(context, location, operand, targetType, nullptr);
	}

	CCompilerASTNodeTypeConverter	*CCompilerASTNodeTypeConverter::CreateFromTypeNode(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, CCompilerASTNode *typeNode)
	{
		if (operand == nullptr || typeNode == nullptr)
			return nullptr;
		return CreateNode<CCompilerASTNodeTypeConverter>(context, location, operand, Compiler::kInvalidTypeId, typeNode);
	}

	CCompilerASTNode	*CCompilerASTNodeTypeConverter::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeTypeConverter	*clone = CreateNode<CCompilerASTNodeTypeConverter>(context, Location(), m_Operand, m_TypeNode != nullptr ? Compiler::kInvalidTypeId : m_TargetType, m_TypeNode);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	CCompilerASTNode	*CCompilerASTNodeTypeConverter::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTNode	*operand = Typed(m_Operand, domains);
		if (operand == nullptr)
			return nullptr;
		if (m_TypeNode != nullptr)
		{
			CCompilerASTNode	*typeNode = Typed(m_TypeNode, domains);
			if (typeNode == nullptr)
				return nullptr;
			m_TargetType = typeNode->Type();
			m_TypeNode = nullptr;
		}
		if (!CheckReadAccessOne(operand, true))
			return nullptr;
		const u32	opType = operand->Type();
		if (!IsNative(opType))
		{
			Error(205, "cannot cast non native type");
			return nullptr;
		}
		if (opType == Compiler::kVoidTypeId)
		{
			Error(206, "fully untypable input: cannot convert");
			return nullptr;
		}
		CCompilerASTContext	*ctx = Context();
		const s32	s = BaseOf(ctx, opType);
		const s32	d = BaseOf(ctx, m_TargetType);
		u32			result = m_TargetType;
		if (s == d)
			result = opType;
		else
		{
			const s32	se = Compiler::ScalarTypeOf(s);
			const u32	sn = Compiler::DimensionOf(s);
			const u32	dn = Compiler::DimensionOf(d);
			// The other element types convert only between integer types: the
			// operators compute uint operands in int.
			const s32	deTest = Compiler::ScalarTypeOf(d);
			const auto	isInteger = [](s32 e) { return e >= BaseType_UByte && e <= BaseType_I64; };
			const bool	allowed = (se == BaseType_Bool || se == BaseType_UByte || se == BaseType_Int || se == BaseType_Float ||
									(isInteger(se) && isInteger(deTest))) &&
									s != BaseType_Quaternion && d != BaseType_Quaternion && d > BaseType_Void &&
									(sn == 1 || dn == 1 || sn == dn);
			if (!allowed)
			{
				Error(207, "bad type-cast: cannot cast from '%s' to '%s'", Compiler::BaseTypeName(s), Compiler::BaseTypeName(d));
				return nullptr;
			}
			const s32	de = Compiler::ScalarTypeOf(d);
			if (d == BaseType_Bool && se != BaseType_Bool)
				Warning(1202, "implicit cast from '%s' to '%s': might not do what you expect, prefer using an explicit compare operator instead: 'x != 0'",
						Compiler::BaseTypeName(s), Compiler::BaseTypeName(d));
			if (dn == 1 && sn > 1)
				result = VectorId(ctx, de, sn);
			else if (sn == 1 && dn > 1)
			{
				CCompilerASTNode	*args[1] = { operand };
				CCompilerASTNode	*broadcast = CCompilerASTNodeLocalConstruction::Create(ctx, Location(), nullptr, TMemoryView<CCompilerASTNode* const>(args, 1), m_TargetType, 0);
				return broadcast != nullptr ? broadcast->DoPropagateTypes(domains) : nullptr;
			}
			else
				result = VectorId(ctx, de, dn);
			m_TargetType = result;
		}
		if (result == opType)
			return operand;
		SetType(result);
		SetFrequency(operand->Frequency());
		return this;
	}

	//----------------------------------------------------------------------------
	// Reinterpret

	CCompilerASTNodeReinterpret::CCompilerASTNodeReinterpret(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 targetElement)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Operand(operand)
	,	m_TargetElement(targetElement)
	{
	}

	CCompilerASTNodeReinterpret	*CCompilerASTNodeReinterpret::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 targetElement)
	{
		if (operand == nullptr)
			return nullptr;
		return CreateNode<CCompilerASTNodeReinterpret>(context, location, operand, targetElement);
	}

	CCompilerASTNode	*CCompilerASTNodeReinterpret::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeReinterpret	*clone = CreateNode<CCompilerASTNodeReinterpret>(context, Location(), m_Operand, m_TargetElement);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	CCompilerASTNode	*CCompilerASTNodeReinterpret::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTNode	*operand = Typed(m_Operand, domains);
		if (operand == nullptr)
			return nullptr;
		const u32	opType = operand->Type();
		if (IsVoidOrInvalid(opType))
			return nullptr;
		CCompilerASTContext	*ctx = Context();
		const s32	target = s32(m_TargetElement);
		if (!IsNative(opType))
		{
			Error(223, "cannot reinterpret type '%s' into '%s'", TypeName(ctx, opType), Compiler::BaseTypeName(target));
			return nullptr;
		}
		const s32	base = BaseOf(ctx, opType);
		if (target == BaseType_Quaternion)
		{
			if (base == BaseType_Quaternion)
				return operand;
			if (Compiler::DimensionOf(base) != 4)
			{
				Error(223, "cannot reinterpret type '%s' into '%s'", Compiler::BaseTypeName(base), Compiler::BaseTypeName(BaseType_Quaternion));
				return nullptr;
			}
			SetType(ctx->ScriptTypeOf(BaseType_Quaternion));
		}
		else
		{
			if (base != BaseType_Quaternion && Compiler::ScalarTypeOf(base) == target)
				return operand;
			const u32	count = base == BaseType_Quaternion ? 4 : Compiler::DimensionOf(base);
			SetType(VectorId(ctx, target, count));
		}
		SetFrequency(operand->Frequency());
		return this;
	}
}
