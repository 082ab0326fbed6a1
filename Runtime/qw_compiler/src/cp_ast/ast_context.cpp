/*
 * Keeps the syntax-tree nodes of a context in a pool of slots and runs the tree-wide steps over
 * them. AddNode gives a node the index of its slot as handle, and Clear destroys the nodes through
 * those slots. PropagateTypes replaces the root by its typed form; MarkUses then counts references
 * from that root, and CountNodes reads the counts. The constant builders at the end map script
 * type ids to value types and back through the type library.
 */
#include "cp_ast_context.h"

#include "kr_mem.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	CCompilerASTContext::CCompilerASTContext()
	{
		// A failed first allocation only makes the pool start smaller.
		if (m_Pool.Resize(kInitialPoolSize))
		{
			for (SSlot &slot : m_Pool)
				slot = SSlot{ nullptr, -1 };
		}
	}

	CCompilerASTContext::~CCompilerASTContext()
	{
		// Nodes are destroyed while the registries and the type library are still held.
		Clear();
		m_ScriptRegistry = nullptr;
		m_GlobalRegistry = nullptr;
		m_TypeLibrary = nullptr;
	}

	void	CCompilerASTContext::Clear()
	{
		for (SSlot &slot : m_Pool)
		{
			// State 0 marks a slot in use, -1 a free one. A redirected node changes only its own
			// handle, never its slot, so each node is still destroyed once.
			if (slot.m_State == 0)
				CCompilerASTNode::Destroy(slot.m_Node);
			slot = SSlot{ nullptr, -1 };
		}
		m_LiveNodes = 0;
		m_FreeHint = 0;
		m_Root = nullptr;
		m_VersionTags = nullptr;
		m_VersionTagCount = 0;
	}

	// No slot below m_FreeHint is free, so the search starts there and a run of additions does not
	// rescan the pool. Returns kInvalidIndex when the pool cannot grow, and the node is then not
	// owned by the pool.
	u32		CCompilerASTContext::AddNode(CCompilerASTNode *node)
	{
		const u32	n = m_Pool.Count();
		for (u32 j = m_FreeHint; j < n; ++j)
		{
			if (m_Pool[j].m_State != -1)
				continue;
			u32	next = j + 1;
			while (next < n && m_Pool[next].m_State != -1)
				++next;
			m_FreeHint = next;
			m_Pool[j] = SSlot{ node, 0 };
			++m_LiveNodes;
			return j;
		}
		// Grows by about half plus 9: 0 slots become 9, 100 become 159. Handles stay valid because
		// they are indices, not addresses.
		const u64	grown = u64(n) + (n + 1) / 2 + 9;
		if (grown > 0x7FFFFFFFull || !m_Pool.Reserve(grown) || !m_Pool.Resize(grown))
		{
			m_FreeHint = n;
			return kInvalidIndex;
		}
		for (u32 i = n; i < m_Pool.Count(); ++i)
			m_Pool[i] = SSlot{ nullptr, -1 };
		m_FreeHint = n + 1;
		m_Pool[n] = SSlot{ node, 0 };
		++m_LiveNodes;
		return n;
	}

	bool	CCompilerASTContext::PropagateTypes(const PCompilerSymbolRegistry &globalRegistry, const PCompilerSymbolRegistry &scriptRegistry)
	{
		QW_PROFILE_SCOPE("PropagateTypes");
		if (m_Root == nullptr)
			return false;
		SCompilerASTSymbolDomains	*domains = Mem::New<SCompilerASTSymbolDomains>();
		if (domains == nullptr)
		{
			PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return false;
		}
		domains->m_GlobalRegistry = globalRegistry;
		domains->m_ScriptRegistry = scriptRegistry;
		domains->m_PendingNamespace = globalRegistry;
		// The root may have been redirected since it was set. On failure it becomes null, so a
		// later MarkUses finds nothing reachable.
		m_Root = m_Root->Current();
		m_Root = m_Root->IsTyped() ? m_Root : m_Root->DoPropagateTypes(*domains);
		Mem::Delete(domains);
		return m_Root != nullptr;
	}

	void	CCompilerASTContext::MarkUses()
	{
		// The counts must be zero first: AddRefChildren descends only into a child whose count was
		// 0, and a stale count would cut off its subtree.
		for (SSlot &slot : m_Pool)
		{
			if (slot.m_State == 0)
				slot.m_Node->m_UseCount = 0;
		}
		if (m_Root != nullptr)
		{
			m_Root->m_UseCount = 1;
			m_Root->AddRefChildren();
		}
	}

	void	CCompilerASTContext::Prune()
	{
		QW_PROFILE_SCOPE("Prune");
		MarkUses();
	}

	// Meaningful only after MarkUses. A node under two parents has count 2 and adds to both
	// totals; a node with count 0 adds only to the returned live count.
	u32		CCompilerASTContext::CountNodes(u32 &outReachable, u32 &outShared) const
	{
		outReachable = 0;
		outShared = 0;
		for (const SSlot &slot : m_Pool)
		{
			if (slot.m_State != 0)
				continue;
			const u32	uses = slot.m_Node->m_UseCount;
			outReachable += uses != 0 ? 1 : 0;
			outShared += uses > 1 ? 1 : 0;
		}
		return m_LiveNodes;
	}
}

#include "cp_ast_nodes_basic.h"

namespace Flarewisp
{
	u32		CCompilerASTContext::ScriptTypeOf(s32 baseType) const
	{
		return m_TypeLibrary != nullptr ? m_TypeLibrary->TypeIdOfValueType(baseType) : Compiler::kInvalidTypeId;
	}

	// BaseType_Class doubles as the answer for "no value type": "void", "auto", class types and
	// invalid ids all give it.
	s32		CCompilerASTContext::ValueTypeOf(u32 typeId) const
	{
		if (m_TypeLibrary == nullptr || !Compiler::IsValueTypeId(typeId))
			return BaseType_Class;
		const CCompilerTypeClass	*cls = m_TypeLibrary->TypeClass(typeId);
		return cls != nullptr ? cls->BaseType() : s32(BaseType_Class);
	}

	// Signed and unsigned integers both become int constants with the same bits, so a uint3 yields
	// an int3. Bools, narrower integers and quaternions yield null.
	CCompilerASTNode	*CCompilerASTContext::CreateConstantFromValues(const SCompilerLocation &location, u32 typeId, const u32 *values)
	{
		const s32	base = ValueTypeOf(typeId);
		if (base == BaseType_Class || values == nullptr)
			return nullptr;
		const s32	scalar = Compiler::ScalarTypeOf(base);
		const u32	dim = Compiler::DimensionOf(base);
		if (scalar == BaseType_Int || scalar == BaseType_UInt)
		{
			const u32	type = ScriptTypeOf(Compiler::VectorTypeOf(BaseType_Int, dim).m_TypeID);
			return s32(type) < 0 ? nullptr : CCompilerASTNodeConstant<s32>::Create(this, location, type, dim, reinterpret_cast<const s32*>(values));
		}
		if (scalar == BaseType_Float && base != BaseType_Quaternion)
		{
			const u32	type = ScriptTypeOf(Compiler::VectorTypeOf(BaseType_Float, dim).m_TypeID);
			return s32(type) < 0 ? nullptr : CCompilerASTNodeConstant<float>::Create(this, location, type, dim, reinterpret_cast<const float*>(values));
		}
		return nullptr;
	}

	CCompilerASTNode	*CCompilerASTContext::CreateConstantFromSymbol(const SCompilerLocation &location, const SCompilerSymbol &symbol)
	{
		return CreateConstantFromData(location, symbol.m_Type, symbol.m_Value);
	}

	CCompilerASTNode	*CCompilerASTContext::CreateConstantFromData(const SCompilerLocation &location, u32 typeId, const void *value)
	{
		const s32	base = ValueTypeOf(typeId);
		if (base == BaseType_Class || value == nullptr)
			return nullptr;
		// Four lanes are copied whatever the dimension, so value must point to at least 16
		// readable bytes, even for a scalar.
		u32	lanes[4];
		__builtin_memcpy(lanes, value, sizeof(lanes));
		const s32	scalar = Compiler::ScalarTypeOf(base);
		const u32	dim = Compiler::DimensionOf(base);
		// A quaternion constant is built as a float4, so the node's type differs from typeId here.
		if (base == BaseType_Quaternion)
		{
			const u32	type = ScriptTypeOf(BaseType_Float4);
			return s32(type) < 0 ? nullptr : CCompilerASTNodeConstant<float>::Create(this, location, type, 4, reinterpret_cast<const float*>(lanes));
		}
		if (scalar == BaseType_Float)
			return CCompilerASTNodeConstant<float>::Create(this, location, typeId, dim, reinterpret_cast<const float*>(lanes));
		if (scalar == BaseType_Int)
			return CCompilerASTNodeConstant<s32>::Create(this, location, typeId, dim, reinterpret_cast<const s32*>(lanes));
		if (scalar == BaseType_Bool)
		{
			// A bool takes a full 32-bit lane in the source, and nonzero means true: a bool3 with
			// lanes 1, 0, 7 gives true, false, true.
			bool	flags[4];
			for (u32 i = 0; i < 4; ++i)
				flags[i] = lanes[i] != 0;
			return CCompilerASTNodeConstant<bool>::Create(this, location, typeId, dim, flags);
		}
		return nullptr;
	}
}
