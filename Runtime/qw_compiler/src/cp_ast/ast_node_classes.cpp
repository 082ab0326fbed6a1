// The process-wide registry of node class names. Written at compiler start-up
// and shutdown only, read by compiles.
#include "cp_ast_node.h"

#include "kr_containers_array.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace
		{
			// Each position must match its EASTNodeClass value, because RegisterASTNodeClasses
			// stores the id of entry i in g_ClassIds[i] and ASTNodeClassId looks it up by enum
			// value.
			const char	*const kClassNames[ASTClass_Count] =
			{
				"CCompilerASTNodeVoid", "CCompilerASTNodeTypename", "CCompilerASTNodeExprTypeSwitch", "CCompilerASTNodeStaticTest",
				"CCompilerASTNodeSymbolName", "CCompilerASTNodeConstantBase", "CCompilerASTNodeConstantNone", "CCompilerASTNodeDataView",
				"CCompilerASTNodeLocalConstruction", "CCompilerASTNodeTypeConverter", "CCompilerASTNodeOperator", "CCompilerASTNodeMathOp",
				"CCompilerASTNodeMathFunction", "CCompilerASTNodeMathFunction3", "CCompilerASTNodeSelect", "CCompilerASTNodeReinterpret",
				"CCompilerASTNodeDiscretizationPoint", "CCompilerASTNodeDuplicateAtSpawn", "CCompilerASTNodePartialDerivative",
				"CCompilerASTNodeIntegrate", "CCompilerASTNodeDisableOptimizations", "CCompilerASTNodeCompilerIntrospection",
				"CCompilerASTNodeScope", "CCompilerASTNodeVectorSwizzler", "CCompilerASTNodeVectorPermute", "CCompilerASTNodeVectorGetDim",
				"CCompilerASTNodeVectorSetDim", "CCompilerASTNodeFunction", "CCompilerASTNodeCallFunction", "CCompilerASTNodeVersion",
			};

			struct SClassNames
			{
				CString		*m_Names = nullptr;
				u32			m_Count = 0;
				u32			m_Capacity = 0;
			};
			SClassNames	g_Names;
			// The initialisers are written out one by one, so an enum that outgrows them would
			// leave the extra entries at 0, which reads as the id of the first name.
			u32			g_ClassIds[ASTClass_Count] =
			{
				~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
				~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
			};
		}

		// The id is the name's index, found by a linear search, so registering a name twice gives
		// the same id.
		u32		RegisterASTNodeClassName(const char *name)
		{
			const CStringView	view(name);
			for (u32 i = 0; i < g_Names.m_Count; ++i)
			{
				if (g_Names.m_Names[i].View() == view)
					return i;
			}
			if (g_Names.m_Count == g_Names.m_Capacity)
			{
				// Grows by half plus 9, giving capacities of 0, 9, 22, 42; the sum is done in 64
				// bits so that it cannot wrap.
				const u64	capacity = u64(g_Names.m_Capacity) + g_Names.m_Capacity / 2 + 9;
				void		*block = Mem::_RawRealloc(g_Names.m_Names, capacity * sizeof(CString));
				if (block == nullptr)
					return kInvalidIndex;
				// Stored only after the null test, so a failed growth leaves the table as it was.
				g_Names.m_Names = static_cast<CString*>(block);
				g_Names.m_Capacity = u32(capacity);
			}
			CString	text(view);
			// Refused before the count goes up, so the table holds no empty name.
			if (text.Empty())
				return kInvalidIndex;
			// The slot is raw memory, so the string is constructed in place rather than assigned.
			new (g_Names.m_Names + g_Names.m_Count) CString(static_cast<CString&&>(text));
			return g_Names.m_Count++;
		}

		u32			ASTNodeClassNameCount() { return g_Names.m_Count; }
		const char	*ASTNodeClassName(u32 id) { return id < g_Names.m_Count ? g_Names.m_Names[id].Str() : nullptr; }

		// Stops at the first failure and keeps the ids stored so far; ReleaseASTNodeClasses clears
		// them.
		bool	RegisterASTNodeClasses()
		{
			for (u32 i = 0; i < ASTClass_Count; ++i)
			{
				g_ClassIds[i] = RegisterASTNodeClassName(kClassNames[i]);
				if (g_ClassIds[i] == kInvalidIndex)
					return false;
			}
			return true;
		}

		void	ReleaseASTNodeClasses()
		{
			// The block came from a raw allocation, so the strings are destroyed by hand before it
			// is freed.
			for (u32 i = 0; i < g_Names.m_Count; ++i)
				g_Names.m_Names[i].~CString();
			Mem::_RawFree(g_Names.m_Names);
			g_Names = SClassNames();
			for (u32 &id : g_ClassIds)
				id = kInvalidIndex;
		}

		u32		ASTNodeClassId(EASTNodeClass cls)
		{
			return cls < ASTClass_Count ? g_ClassIds[cls] : kInvalidIndex;
		}

		const char	*FrequencyWord(u32 frequency)
		{
			static const char	*const kWords[5] = { "unknown", "constant", "per-frame", "per-instance", "per-particle" };
			return frequency < 5 ? kWords[frequency] : "unknown";
		}
	}
}
