#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_operator.h"

#include "ast_typing.h"

namespace Flarewisp
{
	using namespace Compiler::Typing;

	CCompilerASTNodeSymbolName::CCompilerASTNodeSymbolName(CCompilerASTContext *context, const SCompilerLocation &location, bool anonymous, CCompilerSymbolRegistry *nameSpace)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Namespace(nameSpace)
	,	m_Anonymous(anonymous ? 1 : 0)
	{
	}

	CCompilerASTNodeSymbolName	*CCompilerASTNodeSymbolName::Create(CCompilerASTContext *context, const SCompilerLocation &location, CStringView name, bool anonymous,
																	CCompilerSymbolRegistry *nameSpace)
	{
		if (name.Empty())
			return nullptr;
		CCompilerASTNodeSymbolName	*node = CreateNode<CCompilerASTNodeSymbolName>(context, location, anonymous, nameSpace);
		if (node != nullptr && !node->m_Name.Set(name))
		{
			context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return nullptr;
		}
		return node;
	}

	bool	CCompilerASTNodeSymbolName::SetArguments(TMemoryView<CCompilerASTNode* const> arguments)
	{
		if (m_Args.Capacity() < arguments.Count() && !m_Args.Reserve(arguments.Count()))
			return false;
		m_Args.Clear();
		for (u32 i = 0; i < arguments.Count(); ++i)
			m_Args.PushBack(arguments[i]);
		m_IsCall = 1;
		return true;
	}

	CCompilerASTNode	*CCompilerASTNodeSymbolName::Clone(CCompilerASTContext *context) const
	{
		if (m_Name.Length() == 0)
			return nullptr;
		CCompilerASTNodeSymbolName	*clone = Create(context, Location(), m_Name.View(), m_Anonymous != 0, m_Namespace);
		if (clone == nullptr)
			return nullptr;
		if (m_IsCall != 0 && !clone->SetArguments(TMemoryView<CCompilerASTNode* const>(m_Args.Data(), m_Args.Count())))
			return nullptr;
		_CopyBaseInto(*clone);
		return clone;
	}

	const SCompilerSymbol	*CCompilerASTNodeSymbolName::_VisibleSymbol(const CCompilerSymbolRegistry &registry, CStringId name) const
	{
		const u32	slot = registry.FindSymbol(name);
		if (slot == kInvalidIndex)
			return nullptr;
		const SCompilerSymbol	&symbol = registry.GetSymbol(slot);
		// Restricted symbols are seen only by script text flagged for them.
		if (symbol.m_Restricted != 0 && !(Location().IsTextForm() && (Location().m_LineWord & SCompilerLocation::kNumberLiteralBit) != 0))
			return nullptr;
		return &symbol;
	}

	CString	CCompilerASTNodeSymbolName::_Suggestions(const CCompilerSymbolRegistry *lastSearched, const SCompilerASTSymbolDomains &domains) const
	{
		CString				text;
		const CStringView	word = m_Name.View();
		if (m_Anonymous == 0)
		{
			const CString	names = lastSearched != nullptr ? lastSearched->SuggestNames(word, 4, 0.5f) : CString();
			if (!names.Empty())
				text = CString::Format("\n[Suggestions] : %s", names.Str());
		}
		else if (domains.m_MemberClass != nullptr && m_IsCall != 0)
		{
			const CString	names = domains.m_MemberClass->SuggestMemberFunctions(word, 4, 0.5f);
			if (!names.Empty())
				text = CString::Format("\n[Suggestions:functions] : %s", names.Str());
		}
		if (domains.m_MemberClass != nullptr && m_IsCall == 0)
		{
			const CString	names = domains.m_MemberClass->SuggestMembers(word, 4, 0.5f);
			if (!names.Empty())
				text.AppendString(CString::Format("\n[Suggestions:variables] : %s", names.Str()));
		}
		return text;
	}

	CCompilerASTNode	*CCompilerASTNodeSymbolName::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTContext		*ctx = Context();
		// A pending namespace applies to exactly one name.
		CCompilerSymbolRegistry	*search = m_Namespace != nullptr ? m_Namespace : domains.m_PendingNamespace.Get();
		const PCompilerSymbolRegistry	keepSearch(search);
		domains.m_PendingNamespace = domains.m_GlobalRegistry;

		if (m_IsCall != 0)
		{
			for (u32 i = 0; i < m_Args.Count(); ++i)
			{
				if (Typed(m_Args[i], domains) == nullptr)
					return nullptr;
			}
		}
		// A member name after '.' waits for its operator.
		if (m_Anonymous != 0)
			return this;

		const CStringView	name = m_Name.View();
		if (m_IsCall == 0)
		{
			for (u32 i = domains.m_ScopeDepth; i-- > 0; )
			{
				const CCompilerASTNodeScope		*scope = static_cast<const CCompilerASTNodeScope*>(domains.m_ScopeStack[i]);
				CCompilerASTNodeDataViewLocal	*local = scope->FindLocal(name);
				if (local == nullptr)
					continue;
				if (!local->IsInitialized() && domains.m_SuppressUninitializedWarnings == 0)
				{
					const CString	text1 = CString::Format("uninitialized variable '%.*s' is being used", s32(name.Length()), name.Data());
					const CString	text2 = CString::Format("using uninitialized variable '%.*s'", s32(name.Length()), name.Data());
					WarningAt(1200, local->Location(), text1);
					WarningAt(1201, Location(), text2);
				}
				return local;
			}
		}

		const CStringId				id(name);
		const CCompilerSymbolRegistry	*registries[2] = { domains.m_ScriptRegistry.Get(), search != nullptr ? search : domains.m_GlobalRegistry.Get() };
		const CCompilerSymbolRegistry	*lastSearched = nullptr;
		for (const CCompilerSymbolRegistry *registry : registries)
		{
			if (registry == nullptr)
				continue;
			lastSearched = registry;
			const SCompilerSymbol	*symbol = _VisibleSymbol(*registry, id);
			if (symbol != nullptr)
			{
				if (symbol->IsFunction() != (m_IsCall != 0))
				{
					Error(203, "symbol type mismatch, expecting: %s", m_IsCall != 0 ? "function" : "variable");
					return nullptr;
				}
				if (m_IsCall != 0)
				{
					CCompilerASTNode	*call = ctx->ResolveCall(Location(), registry, domains, nullptr, name,
																 TMemoryView<CCompilerASTNode* const>(m_Args.Data(), m_Args.Count()), &symbol->m_Overloads);
					if (call == nullptr)
						return nullptr;
					SetType(call->Type());
					return call;
				}
				CCompilerASTNode	*value = nullptr;
				if (symbol->m_Kind == SCompilerSymbol::Kind_Constant && IsNative(symbol->m_Type) && symbol->m_Value != nullptr)
					value = ctx->CreateConstantFromSymbol(Location(), *symbol);
				if (value == nullptr)
					value = CCompilerASTNodeDataViewExternal::CreateFromSymbol(ctx, Location(), *symbol, registry->Name());
				return value != nullptr ? value->DoPropagateTypes(domains) : nullptr;
			}
			if (PCompilerSymbolRegistry child = registry->FindNamespace(id))
			{
				m_Namespace = child.Get();
				domains.m_PendingNamespace = child;
				return this;
			}
			const SCompilerSymbol	*anonymous = _VisibleSymbol(*registry, CStringId("<anonymous>"));
			if (anonymous != nullptr)
			{
				m_Anonymous = 1;
				CCompilerASTNode	*object = CCompilerASTNodeDataViewExternal::CreateFromSymbol(ctx, Location(), *anonymous, registry->Name());
				CCompilerASTNode	*member = object != nullptr ? CCompilerASTNodeOperator::Create(ctx, Location(), Compiler::Operator_Member, object, this) : nullptr;
				return member != nullptr ? member->DoPropagateTypes(domains) : nullptr;
			}
		}
		const CString	suggestions = _Suggestions(lastSearched, domains);
		const CString	count = m_IsCall != 0 ? CString::Format("(%d)", s32(m_Args.Count())) : CString();
		Error(204, "unresolved symbol: \"%.*s%s\"%s", s32(name.Length()), name.Data(), count.Str(), suggestions.Str());
		return nullptr;
	}
}
