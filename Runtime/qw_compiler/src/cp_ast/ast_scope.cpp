#include "cp_ast_scope.h"
#include "cp_ast_context.h"

#include "kr_mem.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Short names

	CCompilerShortName::~CCompilerShortName()
	{
		Mem::_RawFree(m_Heap);
	}

	bool	CCompilerShortName::Set(CStringView name)
	{
		const u32	n = name.Length();
		if (n < kInlineCapacity)
		{
			if (n != 0)
				__builtin_memmove(m_Inline, name.Data(), n);
			m_Inline[n] = '\0';
			Mem::_RawFree(m_Heap);
			m_Heap = nullptr;
		}
		else
		{
			char	*heap = static_cast<char*>(Mem::_RawAlloc(u64(n) + 1));
			if (heap == nullptr)
				return false;
			__builtin_memcpy(heap, name.Data(), n);
			heap[n] = '\0';
			Mem::_RawFree(m_Heap);
			m_Heap = heap;
		}
		m_Length = n;
		return true;
	}

	//----------------------------------------------------------------------------
	// Scopes

	CCompilerASTNodeScope::CCompilerASTNodeScope(CCompilerASTContext *context, const SCompilerLocation &location)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Locals(CCompilerLocalTable::Acquire())
	{
	}

	CCompilerASTNodeScope::~CCompilerASTNodeScope()
	{
		CCompilerLocalTable::Release(m_Locals);
	}

	CCompilerASTNodeScope	*CCompilerASTNodeScope::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *firstStatement)
	{
		CCompilerASTNodeScope	*scope = CreateNode<CCompilerASTNodeScope>(context, location);
		if (scope == nullptr)
			return nullptr;
		if (scope->m_Locals == nullptr || !scope->m_Statements.Reserve(8) || (firstStatement != nullptr && !scope->_Append(firstStatement)))
		{
			// The node is in the pool already: it goes with the context.
			if (context != nullptr)
				context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			else
				Destroy(scope);
			return nullptr;
		}
		return scope;
	}

	CCompilerASTNodeScope	*CCompilerASTNodeScope::CreateFromList(CCompilerASTContext *context, const SCompilerLocation &location, TMemoryView<CCompilerASTNode* const> statements)
	{
		CCompilerASTNodeScope	*scope = Create(context, location, nullptr);
		if (scope == nullptr)
			return nullptr;
		for (CCompilerASTNode *s : statements)
		{
			if (s != nullptr && !scope->_Append(s))
				return nullptr;
		}
		return scope;
	}

	bool	CCompilerASTNodeScope::_Append(CCompilerASTNode *statement)
	{
		const u32	n = m_Statements.Count();
		if (n == m_Statements.Capacity() && !m_Statements.Reserve(n == 0 ? 8 : u64(n) + (n + 1) / 2 + 9))
			return false;
		m_Statements.PushBack(statement);
		return true;
	}

	bool	CCompilerASTNodeScope::AddStatement(CCompilerASTNode *statement)
	{
		if (m_Closed != 0)
			return false;
		// The chain of open scopes ending this one, innermost last; walked
		// without recursion as nesting comes from script text.
		TArray<CCompilerASTNodeScope*>	chain;
		CCompilerASTNodeScope			*scope = this;
		while (scope != nullptr && chain.PushBack(scope) != kInvalidIndex)
		{
			CCompilerASTNode	*last = scope->m_Statements.Empty() ? nullptr : scope->m_Statements.Last();
			CCompilerASTNodeScope	*nested = last != nullptr && last->SubClass() == ASTNodeGUID() ? static_cast<CCompilerASTNodeScope*>(last) : nullptr;
			scope = nested != nullptr && !nested->IsClosed() ? nested : nullptr;
		}
		for (u32 i = chain.Count(); i-- > 0; )
		{
			if (chain[i]->_Append(statement))
				return true;
		}
		return false;
	}

	CCompilerASTNodeDataViewLocal	*CCompilerASTNodeScope::FindLocal(CStringView name) const
	{
		return name.Empty() || m_Locals == nullptr ? nullptr : m_Locals->Find(name);
	}

	bool	CCompilerASTNodeScope::DeclareLocal(CCompilerASTNodeDataViewLocal *local)
	{
		if (local->m_Declared != 0)
			return true;
		if (m_Locals == nullptr)
			return false;
		if (!local->Name().Empty() && m_Locals->Find(local->Name()) != nullptr)
		{
			const CStringView	name = local->Name();
			local->Error(208, "local variable redefinition: \"%.*s\"", s32(name.Length()), name.Data());
			return false;
		}
		if (!m_Locals->Insert(local))
			return false;
		local->m_Declared = 1;
		return true;
	}

	bool	CCompilerASTNodeScope::RenameLocal(const CCompilerASTNodeDataViewLocal *view)
	{
		if (m_Locals == nullptr || view == nullptr)
			return false;
		CCompilerASTNodeDataViewLocal	*local = m_Locals->Find(view->Name());
		if (local == nullptr)
			return false;
		const CString	oldName(local->Name());
		const CString	newName = CString::Format("_l%d_%s", s32(m_Locals->Count()), oldName.Str());
		m_Locals->Remove(local);
		if (!local->SetName(newName.View()) || !m_Locals->Insert(local))
		{
			// Keep the old binding findable when the new one cannot be made.
			local->SetName(oldName.View());
			m_Locals->Insert(local);
			return false;
		}
		return true;
	}

	CCompilerASTNode	*CCompilerASTNodeScope::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		if (domains.m_ScopeDepth >= SCompilerASTSymbolDomains::kScopeStackSize)
		{
			if (domains.m_ScopeNestingReported == 0)
			{
				domains.m_ScopeNestingReported = 1;
				Error(161, "scopes nested too deeply (more than %d levels)", s32(SCompilerASTSymbolDomains::kScopeStackSize - 1));
			}
			return nullptr;
		}
		domains.m_ScopeStack[domains.m_ScopeDepth++] = this;
		for (CCompilerASTNode *&s : m_Statements)
		{
			if (s != nullptr)
				s = s->Current()->LocalDispatch(domains);
		}
		for (CCompilerASTNode *&s : m_Statements)
		{
			if (s == nullptr)
				continue;
			s = s->Current();
			if (!s->IsTyped())
				s = s->DoPropagateTypes(domains);
		}
		domains.m_ScopeStack[--domains.m_ScopeDepth] = nullptr;
		u32	frequency = 0;
		for (CCompilerASTNode *s : m_Statements)
		{
			if (s != nullptr && s->Frequency() > frequency)
				frequency = s->Frequency();
		}
		SetFrequency(frequency);
		return this;
	}

	//----------------------------------------------------------------------------
	// Saved bindings

	bool	CCompilerScopeBindings::Save(const SCompilerASTSymbolDomains &domains)
	{
		const auto	nothingSaved = [this]
		{
			m_Scopes.Clear();
			m_Bindings.Clear();
			return false;
		};
		nothingSaved();
		TArray<CCompilerASTNodeDataViewLocal*>	locals;
		for (u32 i = 0; i < domains.m_ScopeDepth; ++i)
		{
			CCompilerASTNodeScope	*scope = static_cast<CCompilerASTNodeScope*>(domains.m_ScopeStack[i]);
			if (scope == nullptr || scope->m_Locals == nullptr)
				continue;
			locals.Clear();
			const u32	index = m_Scopes.PushBack(scope);
			if (index == kInvalidIndex || !scope->m_Locals->AppendLocalsTo(locals) || !m_Bindings.Reserve(u64(m_Bindings.Count()) + locals.Count()))
				return nothingSaved();
			for (CCompilerASTNodeDataViewLocal *local : locals)
			{
				SBinding	binding;
				binding.m_Scope = index;
				binding.m_Local = local;
				binding.m_Name = CString(local->Name());
				if (binding.m_Name.Length() != local->Name().Length())
					return nothingSaved();
				m_Bindings.PushBack(std::move(binding));
			}
		}
		return true;
	}

	bool	CCompilerScopeBindings::Restore()
	{
		// The tables only grew since they were saved: putting back at most as
		// many locals as they held then needs no memory.
		for (CCompilerASTNodeScope *scope : m_Scopes)
			scope->m_Locals->Reset();
		bool	ok = true;
		for (const SBinding &binding : m_Bindings)
		{
			if (!(binding.m_Local->Name() == binding.m_Name.View()))
				ok &= binding.m_Local->SetName(binding.m_Name.View());
			ok &= m_Scopes[binding.m_Scope]->m_Locals->Insert(binding.m_Local);
		}
		return ok;
	}

	//----------------------------------------------------------------------------
	// Data views

	CCompilerASTNodeDataView::CCompilerASTNodeDataView(CCompilerASTContext *context, const SCompilerLocation &location, u32 kind, CCompilerASTNode *typeNode, CStringId nameSpace)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Kind(kind)
	,	m_Namespace(nameSpace)
	,	m_TypeNode(typeNode)
	{
	}

	CCompilerASTNodeDataView	*CCompilerASTNodeDataView::Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 kind, CStringView name,
																  CCompilerASTNode *typeNode, CStringId nameSpace)
	{
		CCompilerASTNodeDataView	*view = CreateNode<CCompilerASTNodeDataView>(context, location, kind, typeNode, nameSpace);
		if (view != nullptr && !view->m_Name.Set(name))
		{
			if (context != nullptr)
				context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return nullptr;
		}
		return view;
	}

	CCompilerASTNode	*CCompilerASTNodeDataView::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeDataView	*clone = Create(context, Location(), m_Kind, m_Name.View(), m_TypeNode, m_Namespace);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	bool	CCompilerASTNodeDataView::_TypeFromTypeNode(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTNode	*typeNode = TypedChild(0, domains);
		if (typeNode == nullptr)
			return false;
		SetType(typeNode->Type());
		if (typeNode->Frequency() > Frequency())
			SetFrequency(typeNode->Frequency());
		return true;
	}

	CCompilerASTNode	*CCompilerASTNodeDataView::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		return _TypeFromTypeNode(domains) ? this : nullptr;
	}

	CCompilerASTNodeDataViewLocal::CCompilerASTNodeDataViewLocal(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *typeNode)
	:	CCompilerASTNodeDataView(context, location, Kind_Local, typeNode, CStringId())
	{
	}

	CCompilerASTNodeDataViewLocal	*CCompilerASTNodeDataViewLocal::Create(CCompilerASTContext *context, const SCompilerLocation &location, CStringView name, CCompilerASTNode *typeNode)
	{
		CCompilerASTNodeDataViewLocal	*view = CreateNode<CCompilerASTNodeDataViewLocal>(context, location, typeNode);
		if (view != nullptr && !view->m_Name.Set(name))
		{
			if (context != nullptr)
				context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return nullptr;
		}
		return view;
	}

	namespace
	{
		// Warns (1206) when the registry holds a symbol of this name.
		bool	ShadowsSymbol(CCompilerASTNode &view, const CCompilerSymbolRegistry *registry, CStringId name, CStringView text)
		{
			if (registry == nullptr)
				return false;
			const u32	slot = registry->FindSymbol(name);
			if (slot == kInvalidIndex)
				return false;
			const bool	function = registry->GetSymbol(slot).IsFunction();
			view.Warning(1206, "local variable shadows global %s '%.*s%s'", function ? "function" : "variable", s32(text.Length()), text.Data(), function ? "(...)" : "");
			return true;
		}
	}

	CCompilerASTNode	*CCompilerASTNodeDataViewLocal::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		if (!_TypeFromTypeNode(domains))
			return nullptr;
		const CStringView	name = Name();
		if (domains.m_ScopeDepth == 0 || name.Empty())
			return this;
		if (m_Declared == 0)
		{
			bool	warned = false;
			for (u32 i = domains.m_ScopeDepth - 1; i-- > 0 && !warned; )
			{
				const CCompilerASTNodeScope	*scope = static_cast<const CCompilerASTNodeScope*>(domains.m_ScopeStack[i]);
				if (scope->FindLocal(name) != nullptr)
				{
					Warning(1205, "local variable shadows previous local variable '%.*s' in parent scope", s32(name.Length()), name.Data());
					warned = true;
				}
			}
			if (!warned)
			{
				const CStringId				id(name);
				const CCompilerSymbolRegistry	*pending = domains.m_PendingNamespace != nullptr ? domains.m_PendingNamespace.Get() : domains.m_GlobalRegistry.Get();
				const bool	a = ShadowsSymbol(*this, domains.m_ScriptRegistry.Get(), id, name);
				const bool	b = ShadowsSymbol(*this, pending, id, name);
				if (!a && !b)
				{
					const bool	isNamespace = (domains.m_ScriptRegistry != nullptr && domains.m_ScriptRegistry->FindNamespace(id) != nullptr) ||
											  (pending != nullptr && pending->FindNamespace(id) != nullptr);
					if (isNamespace)
						Warning(1207, "local variable shadows namespace '%.*s'", s32(name.Length()), name.Data());
				}
			}
		}
		CCompilerASTNodeScope	*innermost = static_cast<CCompilerASTNodeScope*>(domains.m_ScopeStack[domains.m_ScopeDepth - 1]);
		return innermost->DeclareLocal(this) ? this : nullptr;
	}
}
