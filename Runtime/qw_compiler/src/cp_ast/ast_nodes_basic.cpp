/*
 * Builds the void node and the part that constant nodes share: a component count, a type and up to
 * four lanes of raw bytes. The lanes are filled by the constructor or later by _StoreLanes, and
 * the two treat a count out of range differently.
 */
#include "cp_ast_nodes_basic.h"
#include "cp_ast_context.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

namespace Flarewisp
{
	CCompilerASTNodeVoid::CCompilerASTNodeVoid(CCompilerASTContext *context, const SCompilerLocation &location)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	{
	}

	CCompilerASTNodeVoid	*CCompilerASTNodeVoid::Create(CCompilerASTContext *context, const SCompilerLocation &location)
	{
		return CreateNode<CCompilerASTNodeVoid>(context, location);
	}

	CCompilerASTNode	*CCompilerASTNodeVoid::Clone(CCompilerASTContext *context) const
	{
		return Create(context, Location());
	}

	// Clamps the count to 1..4, so 0 becomes 1 and 7 becomes 4; a non-null lanes must hold that
	// many values of laneSize bytes.
	CCompilerASTNodeConstantBase::CCompilerASTNodeConstantBase(CCompilerASTContext *context, const SCompilerLocation &location, u32 type, u32 count, const void *lanes, u32 laneSize)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_ComponentCount(count < 1 ? 1 : (count > 4 ? 4 : count))
	{
		SetType(type);
		SetFrequency(Compiler::Frequency_Constant);
		if (lanes != nullptr)
			__builtin_memcpy(m_Lanes, lanes, u64(m_ComponentCount) * laneSize);
	}

	// The context wins over the environment's type library; with neither, the result is
	// kInvalidTypeId.
	u32		CCompilerASTNodeConstantBase::_ValueTypeId(const CCompilerASTContext *context, const SCompilerEnvironment *environment, s32 baseType)
	{
		if (context != nullptr)
			return context->ScriptTypeOf(baseType);
		if (environment != nullptr && environment->m_TypeLibrary != nullptr)
			return environment->m_TypeLibrary->TypeIdOfValueType(baseType);
		return Compiler::kInvalidTypeId;
	}

	void	CCompilerASTNodeConstantBase::_StoreLanes(u32 count, const void *lanes, u32 laneSize)
	{
		// A count above 4 is stored as 0 and copies nothing, where the constructor would clamp it
		// to 4.
		m_ComponentCount = count <= 4 ? count : 0;
		if (lanes != nullptr && m_ComponentCount != 0)
			__builtin_memcpy(m_Lanes, lanes, u64(m_ComponentCount) * laneSize);
	}
}
