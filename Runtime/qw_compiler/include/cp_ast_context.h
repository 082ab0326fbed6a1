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
		// Set while the target of an assignment is typed: writing a local
		// before it holds a value is no read.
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
		// The same from a native type id and 16 bytes laid out as a constant
		// symbol's value (a class member's constant value).
		CCompilerASTNode	*CreateConstantFromData(const SCompilerLocation &location, u32 typeId, const void *value);

		// Overload resolution. Scores: 198 exact, 197 through a class's
		// constructor or conversion operator, 2 x table value for a value
		// conversion of equal width, one less for a scalar broadcast, 1 for an
		// "auto" parameter, 0 not convertible.
		u32			ConversionScore(u32 from, u32 to) const;
		// The best overload's index, or kInvalidIndex after 225 (none fits: every
		// overload listed) or 226 (ambiguous: the tied candidates listed).
		u32			ResolveOverload(const SCompilerLocation &location, CStringView name, const CCompilerOverloadList &overloads, TMemoryView<const u32> argumentTypes);
		// The typed node of a call of `name` (40 without overloads, 227 for a
		// method called through a type name), or null.
		CCompilerASTNode	*ResolveCall(const SCompilerLocation &location, const CCompilerSymbolRegistry *registry, SCompilerASTSymbolDomains &domains,
										 CCompilerASTNode *object, CStringView name, TMemoryView<CCompilerASTNode* const> arguments,
										 const CCompilerOverloadList *overloads);
		// Null without a message when the class has no member function `name`.
		CCompilerASTNode	*ResolveMemberCall(const SCompilerLocation &location, SCompilerASTSymbolDomains &domains, const CCompilerSymbolRegistry *registry,
											   CCompilerASTNode *object, CStringView name, TMemoryView<CCompilerASTNode* const> arguments,
											   const TArray<CCompilerTypeClass::SMemberFunction> &functions);
		// Every argument converted to its parameter's type, in place.
		bool		ConvertCallArguments(SCompilerASTSymbolDomains &domains, TMemoryView<CCompilerASTNode*> arguments, TMemoryView<const SCompilerParamDecl> params);
		// Through the target class's one-parameter constructor or the argument
		// class's conversion operator; false (no message) when neither exists.
		bool		ConvertArgumentToClass(SCompilerASTSymbolDomains &domains, CCompilerASTNode *&argument, u32 target);

		// The build tags active for this compilation ("editor", "linux", ...),
		// read by built-ins that depend on the target; not owned.
		void		SetBuildTags(const CString *tags, u32 count) { m_BuildTags = tags; m_BuildTagCount = count; }
		TMemoryView<const CString>	BuildTags() const { return TMemoryView<const CString>(m_BuildTags, m_BuildTagCount); }
		// Set by the front end when the simulation being compiled must be
		// deterministic; 0 on construction.
		void		SetDeterministic(u8 deterministic) { m_Deterministic = deterministic; }
		u8			Deterministic() const { return m_Deterministic; }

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
		const CString			*m_BuildTags = nullptr;
		u32						m_BuildTagCount = 0;
		u8						m_Deterministic = 0;
	};
}
