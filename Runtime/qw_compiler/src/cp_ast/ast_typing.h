// Small helpers shared by the typing rules of the node classes.
#pragma once

#include "cp_ast_context.h"
#include "cp_ast_scope.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace Typing
		{
			// Value types and void (bit 29 or 30), never the invalid id.
			inline bool		IsNative(u32 typeId) { return s32(typeId) >= 0 && (typeId & 0x60000000u) != 0; }
			inline bool		IsVoidOrInvalid(u32 typeId) { return (typeId & 0xC0000000u) != 0; }

			// The value type of a script type id: 0 for void, -1 for classes.
			inline s32		BaseOf(const CCompilerASTContext *context, u32 typeId)
			{
				if (typeId == kVoidTypeId)
					return BaseType_Void;
				return context->ValueTypeOf(typeId);
			}
			inline u32		VectorId(const CCompilerASTContext *context, s32 scalarType, u32 dimension)
			{
				return context->ScriptTypeOf(VectorTypeOf(scalarType, dimension).m_TypeID);
			}
			inline const char	*TypeName(const CCompilerASTContext *context, u32 typeId)
			{
				const PCompilerTypeLibrary	&lib = context->TypeLibrary();
				return lib != nullptr ? lib->TypeName(typeId).Str() : "";
			}

			// The node in `slot` typed and stored back; null (slot kept) when it failed.
			inline CCompilerASTNode	*Typed(CCompilerASTNode *&slot, SCompilerASTSymbolDomains &domains)
			{
				if (slot == nullptr)
					return nullptr;
				CCompilerASTNode	*node = slot->Current()->EnsureTyped(domains);
				if (node != nullptr)
					slot = node;
				return node;
			}

			// The name of a data view as messages print it: "ns.name" with a namespace.
			inline CString	DisplayName(const CCompilerASTNodeDataView &view)
			{
				const CStringView	name = view.Name();
				if (view.Namespace().Empty())
					return CString::FromBuffer(name.Data(), name.Length());
				const CStringView	ns = view.Namespace().ToStringView();
				return CString::Format("%.*s.%.*s", s32(ns.Length()), ns.Data(), s32(name.Length()), name.Data());
			}

			inline const CCompilerASTNodeDataView	*AsDataView(const CCompilerASTNode *node)
			{
				return node != nullptr && node->SubClass() == CCompilerASTNodeDataView::ASTNodeGUID() ? static_cast<const CCompilerASTNodeDataView*>(node) : nullptr;
			}

			inline u32	MaxFrequency(u32 a, u32 b) { return a > b ? a : b; }
		}
	}
}
