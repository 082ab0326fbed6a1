// CCompilerASTContext: the owner of one syntax tree while it is built, typed
// and lowered. It is the message stream its nodes report into, holds every
// node in a pool whose handles stay valid until Clear, the root, the type
// library and symbol registries attached by the caller, and the version tags.
//
// Passes: PropagateTypes types the tree from the root; MarkUses (Prune)
// recomputes the use count of every node. A context is used by one thread.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string.h"
#include "kr_containers_array.h"

#include "cp_message_stream.h"
#include "cp_ast_node.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

namespace Flarewisp
{
	// The state of one typing pass, handed to every LocalDispatch and
	// PropagateTypes. Kept on the heap: its scope stack alone passes 1 KiB.
	struct SCompilerASTSymbolDomains
	{
		static constexpr u32	kScopeStackSize = 129;

		u32							m_ScopeDepth = 0;
		CCompilerASTNode			*m_ScopeStack[kScopeStackSize] = {};
		CCompilerTypeClass			*m_MemberClass = nullptr;
		PCompilerSymbolRegistry		m_GlobalRegistry;
		PCompilerSymbolRegistry		m_ScriptRegistry;
		PCompilerSymbolRegistry		m_PendingNamespace;
		u8							m_SuppressUninitializedWarnings = 0;
		// Typing nesting, and whether its limit was reported already.
		u32							m_ExpressionNesting = 0;
		u8							m_NestingReported = 0;
		u8							m_ScopeNestingReported = 0;
	};

	class CCompilerASTContext : public CCompilerMessageStream
	{
	public:
		static constexpr u32	kInitialPoolSize = 392;

		CCompilerASTContext();
		~CCompilerASTContext();
		CCompilerASTContext(const CCompilerASTContext &) = delete;
		CCompilerASTContext	&operator=(const CCompilerASTContext &) = delete;

		// Destroys every node once (replaced ones included), frees every slot,
		// forgets the root and the version tags; messages and references stay.
		void		Clear();

		// A node's handle; kInvalidIndex when the pool cannot grow.
		u32			AddNode(CCompilerASTNode *node);
		CCompilerASTNode	*NodeAt(u32 handle) const { return handle < m_Pool.Count() && m_Pool[handle].m_State == 0 ? m_Pool[handle].m_Node : nullptr; }
		u32			PoolSize() const { return m_Pool.Count(); }
		u32			LiveNodes() const { return m_LiveNodes; }

		CCompilerASTNode	*Root() const { return m_Root; }
		void		SetRoot(CCompilerASTNode *root) { m_Root = root; }

		const PCompilerTypeLibrary		&TypeLibrary() const { return m_TypeLibrary; }
		void		SetTypeLibrary(const PCompilerTypeLibrary &library) { m_TypeLibrary = library; }
		const PCompilerSymbolRegistry	&GlobalRegistry() const { return m_GlobalRegistry; }
		void		SetGlobalRegistry(const PCompilerSymbolRegistry &registry) { m_GlobalRegistry = registry; }
		const PCompilerSymbolRegistry	&ScriptRegistry() const { return m_ScriptRegistry; }
		void		SetScriptRegistry(const PCompilerSymbolRegistry &registry) { m_ScriptRegistry = registry; }

		// Script type id of a value type in the attached library (-1 without
		// one), and the value type of a script type id (-1 when not a value type).
		u32			ScriptTypeOf(s32 baseType) const;
		s32			ValueTypeOf(u32 typeId) const;

		// Constant nodes, frequency constant. From 32-bit values: int and uint
		// element types give an int constant of the same width, float a float
		// one; anything else null.
		CCompilerASTNode	*CreateConstantFromValues(const SCompilerLocation &location, u32 typeId, const u32 *values);
		// From a constant symbol's 16-byte value: int..int4, bool..bool4 (one
		// byte a lane), float..float4, and the quaternion as float4; else null.
		CCompilerASTNode	*CreateConstantFromSymbol(const SCompilerLocation &location, const SCompilerSymbol &symbol);

		void		SetVersionTags(const CString *tags, u32 count) { m_VersionTags = tags; m_VersionTagCount = count; }
		TMemoryView<const CString>	VersionTags() const { return TMemoryView<const CString>(m_VersionTags, m_VersionTagCount); }

		// Types the tree from the root. False without a root (nothing
		// reported) or when the root failed; callers also test HasErrors.
		bool		PropagateTypes(const PCompilerSymbolRegistry &globalRegistry, const PCompilerSymbolRegistry &scriptRegistry);
		// Every use count from zero, then the root and what it reaches.
		void		MarkUses();
		void		Prune();
		// Nodes in the pool; reachable: use count not 0; shared: above 1.
		u32			CountNodes(u32 &outReachable, u32 &outShared) const;

	private:
		struct SSlot
		{
			CCompilerASTNode	*m_Node;
			s32					m_State;		// 0 in use, -1 free
		};

		TArray<SSlot>			m_Pool;
		u32						m_LiveNodes = 0;
		u32						m_FreeHint = 0;
		CCompilerASTNode		*m_Root = nullptr;
		PCompilerTypeLibrary	m_TypeLibrary;
		PCompilerSymbolRegistry	m_GlobalRegistry;
		PCompilerSymbolRegistry	m_ScriptRegistry;
		const CString			*m_VersionTags = nullptr;
		u32						m_VersionTagCount = 0;
	};
}
