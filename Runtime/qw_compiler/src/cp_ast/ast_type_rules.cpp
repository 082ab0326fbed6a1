// The operand rules shared by every node class: common type, conversion of an
// operand list to one type, and the read-access test.
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ast_nodes_maths.h"

#include "ast_typing.h"

namespace Flarewisp
{
	using namespace Compiler::Typing;

	u32		CCompilerASTNode::CommonType(TMemoryView<CCompilerASTNode*> nodes, u32 *types, SCompilerASTSymbolDomains &domains)
	{
		for (u32 i = 0; i < nodes.Count(); ++i)
		{
			CCompilerASTNode	*n = Typed(nodes[i], domains);
			if (n == nullptr)
				return Compiler::kVoidTypeId;
			types[i] = n->Type();
		}
		if (nodes.Count() == 0 || !IsNative(types[0]) || types[0] == Compiler::kVoidTypeId)
			return Compiler::kVoidTypeId;
		if (nodes.Count() == 1)
			return types[0];
		CCompilerASTContext	*ctx = Context();
		u32	folded = types[0];
		for (u32 i = 1; i < nodes.Count(); ++i)
		{
			if (!IsNative(types[i]))
				return Compiler::kVoidTypeId;
			const s32	promoted = Compiler::PromoteBaseTypes(BaseOf(ctx, folded), BaseOf(ctx, types[i]));
			const u32	next = promoted == BaseType_Void ? Compiler::kInvalidTypeId : ctx->ScriptTypeOf(promoted);
			if (s32(next) < 0)
			{
				Error(200, "incompatible types: %s, %s", TypeName(ctx, folded), TypeName(ctx, types[i]));
				return Compiler::kVoidTypeId;
			}
			folded = next;
		}
		return folded;
	}

	bool	CCompilerASTNode::ConvertArguments(TMemoryView<CCompilerASTNode*> nodes, const u32 *types, u32 target, SCompilerASTSymbolDomains &domains)
	{
		if (!IsNative(target) || target == Compiler::kVoidTypeId)
			return false;
		CCompilerASTContext	*ctx = Context();
		const s32	targetBase = BaseOf(ctx, target);
		for (u32 i = 0; i < nodes.Count(); ++i)
		{
			CCompilerASTNode	*node = nodes[i]->Current();
			const u32			type = types != nullptr ? types[i] : node->Type();
			if (type == target)
				continue;
			if (!IsNative(type))
				return false;
			const s32	base = BaseOf(ctx, type);
			if (base == BaseType_Quaternion || targetBase == BaseType_Quaternion)
			{
				Error(200, "incompatible types: %s, %s", TypeName(ctx, target), TypeName(ctx, type));
				return false;
			}
			const u32	n = Compiler::DimensionOf(base);
			const u32	tn = Compiler::DimensionOf(targetBase);
			CCompilerASTNode	*converted = nullptr;
			if (n == tn)
			{
				CCompilerASTNode	*conv = CCompilerASTNodeTypeConverter::Create(ctx, Location(), node, target);
				converted = conv != nullptr ? conv->DoPropagateTypes(domains) : nullptr;
			}
			else if (n == 1)
			{
				const s32	targetScalar = Compiler::ScalarTypeOf(targetBase);
				if (Compiler::ScalarTypeOf(base) != targetScalar)
				{
					CCompilerASTNode	*conv = CCompilerASTNodeTypeConverter::Create(ctx, Location(), node, ctx->ScriptTypeOf(targetScalar));
					node = conv != nullptr ? conv->DoPropagateTypes(domains) : nullptr;
					if (node == nullptr)
						return false;
				}
				CCompilerASTNode	*swz = CCompilerASTNodeVectorSwizzler::CreateFromIndices(ctx, Location(), node, 1, tn);
				converted = swz != nullptr ? swz->DoPropagateTypes(domains) : nullptr;
			}
			else
			{
				Error(201, "cannot convert %s to %s", TypeName(ctx, type), TypeName(ctx, target));
				return false;
			}
			if (converted == nullptr)
				return false;
			nodes[i] = converted;
		}
		return true;
	}

	bool	CCompilerASTNode::CheckReadAccessOne(const CCompilerASTNode *node, bool report)
	{
		const CCompilerASTNodeDataView	*view = AsDataView(node);
		if (view == nullptr || (view->AccessFlags() & CCompilerASTNodeDataView::Access_NoRead) == 0)
			return true;
		if (report)
			Error(202, "cannot read from variable '%s' that has no read access", DisplayName(*view).Str());
		return false;
	}

	bool	CCompilerASTNode::CheckReadAccess(TMemoryView<CCompilerASTNode* const> nodes, bool report)
	{
		for (u32 i = 0; i < nodes.Count(); ++i)
		{
			if (!CheckReadAccessOne(nodes[i] != nullptr ? nodes[i]->Current() : nullptr, report))
				return false;
		}
		return true;
	}
}
