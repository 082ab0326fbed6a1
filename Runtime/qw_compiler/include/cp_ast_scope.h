// Scopes, their local-variable tables and the data views through which
// variables are read and written.
//
// A scope holds its statements and a table of the locals declared in it; the
// tables are recycled through one process-wide pool (under its own mutex) so
// that compiling many small graphs does not allocate a table per scope.
// Typing a scope never fails: a failed statement leaves a null slot and its
// message. Scopes nest at most SCompilerASTSymbolDomains::kScopeStackSize
// deep; a deeper one reports 161 once and fails.
#pragma once

#include "kr_containers_array.h"
#include "kr_string.h"
#include "kr_string_id.h"

#include "cp_ast_node.h"
#include "cp_symbol_registry.h"

namespace Flarewisp
{
	class CCompilerASTNodeDataViewLocal;
	struct SCompilerASTSymbolDomains;

	// A name of up to 59 characters inline, longer ones on the heap.
	class CCompilerShortName : public CNonCopyable
	{
	public:
		static constexpr u32	kInlineCapacity = 60;

		CCompilerShortName() = default;
		~CCompilerShortName();

		// False (name unchanged) when a long name cannot be allocated.
		bool		Set(CStringView name);
		CStringView	View() const { return CStringView(Data(), m_Length); }
		const char	*Data() const { return m_Heap != nullptr ? m_Heap : m_Inline; }
		u32			Length() const { return m_Length; }
		bool		IsInline() const { return m_Heap == nullptr; }

	private:
		u32		m_Length = 0;
		char	m_Inline[kInlineCapacity] = {};
		char	*m_Heap = nullptr;
	};

	// Open-addressing set of local views keyed by name: capacity a power of two
	// (at least 32), quadratic probing, growth while capacity < 2 x count + 1.
	class CCompilerLocalTable : public CNonCopyable
	{
	public:
		CCompilerLocalTable() = default;
		~CCompilerLocalTable();

		u32		Capacity() const { return m_Capacity; }
		u32		Count() const { return m_Count; }

		CCompilerASTNodeDataViewLocal	*Find(CStringView name) const;
		bool	Insert(CCompilerASTNodeDataViewLocal *local);		// false when it cannot grow
		bool	Remove(CCompilerASTNodeDataViewLocal *local);
		// Every entry empty again, storage kept.
		void	Reset();
		// Every local of the table, in slot order; false when `out` cannot grow.
		bool	AppendLocalsTo(TArray<CCompilerASTNodeDataViewLocal*> &out) const;

		// The pool: a table for a new scope, and back from a destroyed one.
		static CCompilerLocalTable	*Acquire();
		static void		Release(CCompilerLocalTable *table);
		// Compiler shutdown: frees every pooled table.
		static void		ReleasePool();
		static u32		PooledCount();

	private:
		bool	_Grow();

		ureg	*m_Entries = nullptr;	// 0 empty, 1 deleted, else a local view
		u32		m_Capacity = 0;
		u32		m_Count = 0;
	};

	class CCompilerASTNodeScope : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_Scope); }

		static CCompilerASTNodeScope	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *firstStatement);
		static CCompilerASTNodeScope	*CreateFromList(CCompilerASTContext *context, const SCompilerLocation &location, TMemoryView<CCompilerASTNode* const> statements);

		// Into the innermost open nested scope ending this one, else appended
		// here; false when every scope on the way is closed or memory runs out.
		bool		AddStatement(CCompilerASTNode *statement);
		void		Close() { m_Closed = 1; }
		bool		IsClosed() const { return m_Closed != 0; }
		u32			StatementCount() const { return m_Statements.Count(); }
		CCompilerASTNode	*Statement(u32 i) const { return m_Statements[i]; }

		CCompilerASTNodeDataViewLocal	*FindLocal(CStringView name) const;
		bool		DeclareLocal(CCompilerASTNodeDataViewLocal *local);
		bool		RenameLocal(const CCompilerASTNodeDataViewLocal *view);
		const CCompilerLocalTable	*Locals() const { return m_Locals; }
		void		SetOwner(CCompilerASTNode *owner) { m_Owner = owner; }
		CCompilerASTNode	*GetOwner() const { return m_Owner; }

		CCompilerASTNode	*Clone(CCompilerASTContext *) const override { return nullptr; }
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return m_Statements.Empty(); }
		u32					ChildCount() const override { return m_Statements.Count(); }
		CCompilerASTNode	*Child(u32 index) const override { return m_Statements[index]; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { m_Statements[index] = child; }

		CCompilerASTNodeScope(CCompilerASTContext *context, const SCompilerLocation &location);
		~CCompilerASTNodeScope() override;

	private:
		friend class CCompilerScopeBindings;

		bool		_Append(CCompilerASTNode *statement);

		TArray<CCompilerASTNode*>	m_Statements;
		u8							m_Closed = 0;
		CCompilerLocalTable			*m_Locals = nullptr;
		CCompilerASTNode			*m_Owner = nullptr;
	};

	// The bindings (name to local view) of every scope open at one point of a
	// typing pass, put back whole by Restore: whatever a subtree typed in
	// between declared or rebound in those scopes is forgotten, and every
	// local renamed by a rebinding takes its name again. For a subtree that
	// is typed but then dropped from the tree (a version branch that the
	// build's tags do not select).
	class CCompilerScopeBindings : public CNonCopyable
	{
	public:
		// False when out of memory (nothing saved then).
		bool	Save(const SCompilerASTSymbolDomains &domains);
		// False when a saved name cannot be set again (out of memory).
		bool	Restore();

	private:
		struct SBinding
		{
			u32								m_Scope;	// into m_Scopes
			CCompilerASTNodeDataViewLocal	*m_Local;
			CString							m_Name;
		};

		TArray<CCompilerASTNodeScope*>	m_Scopes;
		TArray<SBinding>				m_Bindings;
	};

	// A named value read or written: the base of local and external views.
	class CCompilerASTNodeDataView : public CCompilerASTNode
	{
	public:
		enum EKind : u32
		{
			Kind_Local = 0,
			Kind_External = 1,
		};
		enum : u32
		{
			Access_NoRead = 1,
			Access_NoWrite = 2,
		};

		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_DataView); }
		static CCompilerASTNodeDataView	*Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 kind, CStringView name,
												CCompilerASTNode *typeNode, CStringId nameSpace);

		u32			Kind() const { return m_Kind; }
		CStringView	Name() const { return m_Name.View(); }
		bool		NameIsInline() const { return m_Name.IsInline(); }
		bool		SetName(CStringView name) { return m_Name.Set(name); }
		CStringId	Namespace() const { return m_Namespace; }
		CCompilerASTNode	*TypeNode() const { return m_TypeNode; }
		u32			AccessFlags() const { return m_AccessFlags; }
		void		SetAccessFlags(u32 flags) { m_AccessFlags = flags; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return true; }
		u32					ChildCount() const override { return 1; }
		CCompilerASTNode	*Child(u32) const override { return m_TypeNode; }
		void				SetChild(u32, CCompilerASTNode *child) override { m_TypeNode = child; }

		CCompilerASTNodeDataView(CCompilerASTContext *context, const SCompilerLocation &location, u32 kind, CCompilerASTNode *typeNode, CStringId nameSpace);

	protected:
		// Types the type node and takes its type; false when it failed.
		bool		_TypeFromTypeNode(SCompilerASTSymbolDomains &domains);

		u32					m_Kind;
		CCompilerShortName	m_Name;
		CStringId			m_Namespace;
		CCompilerASTNode	*m_TypeNode;
		u32					m_AccessFlags = 0;
	};

	class CCompilerASTNodeDataViewLocal : public CCompilerASTNodeDataView
	{
	public:
		static CCompilerASTNodeDataViewLocal	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CStringView name, CCompilerASTNode *typeNode);

		bool	IsInitialized() const { return m_Initialized != 0; }
		void	SetInitialized() { m_Initialized = 1; }
		bool	IsDeclared() const { return m_Declared != 0; }

		// Declares the local in the innermost open scope, warning when it shadows
		// a parent scope's local (1205), a script or global symbol (1206) or a
		// namespace (1207).
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;

		CCompilerASTNodeDataViewLocal(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *typeNode);

	private:
		friend class CCompilerASTNodeScope;

		u8		m_Initialized = 0;
		u8		m_Declared = 0;
	};

	// A view of an external symbol (particle field, effect attribute...): its
	// type node, access flags, frequency and location word come from a copy of
	// the symbol's record. A void external fails (209).
	class CCompilerASTNodeDataViewExternal : public CCompilerASTNodeDataView
	{
	public:
		static CCompilerASTNodeDataViewExternal	*CreateFromSymbol(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerSymbol &symbol, CStringId nameSpace);

		CStringId			SymbolName() const { return m_SymbolName; }
		u32					SymbolType() const { return m_SymbolType; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;

		CCompilerASTNodeDataViewExternal(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *typeNode, CStringId nameSpace);

	private:
		void		_SetRecord(CStringId name, u32 type, u32 restrictions, u32 locationWord, u8 frequency);

		CStringId	m_SymbolName;
		u32			m_SymbolType = 0;
		u32			m_Restrictions = 0;
		u32			m_LocationWord = 0;
		u8			m_SymbolFrequency = 0;
	};
}
