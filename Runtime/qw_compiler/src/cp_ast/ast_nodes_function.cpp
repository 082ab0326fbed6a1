/*
 * Declares script functions and prepares their bodies for typing. Declare builds the node and, for
 * a function with an owner class, adds its signature to the class's overloads, so that calls can
 * find it before the body is typed. LocalDispatch then types the signature in the caller's domains
 * and adds an extractor for the return value, and PropagateTypes makes the parameter extractors
 * and types the body. Extractors are locals that stand for values coming from the caller; self and
 * the parameters are declared in the body's scope under their names.
 */
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_types.h"

#include "ast_typing.h"

#include <utility>

namespace Flarewisp
{
	using namespace Compiler::Typing;

	//----------------------------------------------------------------------------
	// Argument extractors

	CCompilerASTNodeFunctionArgExtractor::CCompilerASTNodeFunctionArgExtractor(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *typeNode, s32 kind)
	:	CCompilerASTNodeDataViewLocal(context, location, typeNode)
	,	m_ExtractorKind(kind)
	{
	}

	CCompilerASTNodeFunctionArgExtractor	*CCompilerASTNodeFunctionArgExtractor::Create(CCompilerASTContext *context, const SCompilerLocation &location, CStringView name,
																						  CCompilerASTNode *typeNode, u32 typeId, s32 kind)
	{
		if (typeNode == nullptr)
			return nullptr;
		CCompilerASTNodeFunctionArgExtractor	*node = CreateNode<CCompilerASTNodeFunctionArgExtractor>(context, location, typeNode, kind);
		if (node == nullptr)
			return nullptr;
		if (!node->SetName(name))
		{
			context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return nullptr;
		}
		node->SetType(typeId);
		node->SetFrequency(Compiler::Frequency_PerFrame);
		// The value comes from the caller and not from an assignment in the body, so the local is
		// marked as initialised from the start.
		node->SetInitialized();
		return node;
	}

	CCompilerASTNode	*CCompilerASTNodeFunctionArgExtractor::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeFunctionArgExtractor	*clone = Create(context, Location(), Name(), m_TypeNode, Type(), m_ExtractorKind);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	// An extractor has no initialiser to look at: its type comes from its type node, and a failure
	// there fails the extractor.
	CCompilerASTNode	*CCompilerASTNodeFunctionArgExtractor::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		return _TypeFromTypeNode(domains) ? this : nullptr;
	}

	//----------------------------------------------------------------------------
	// Functions

	CCompilerASTNodeFunction::CCompilerASTNodeFunction(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerLocation &endLocation)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_EndLocation(endLocation)
	{
	}

	namespace
	{
		// Adds the closing quote only, so the prefix must end with the opening one. Without a type
		// library the quotes stay empty.
		CString	QuotedSignature(const char *prefix, const CCompilerTypeLibrary *lib, CStringView name, const SCompilerFunctionDecl &decl)
		{
			CString	text(prefix);
			if (lib != nullptr)
				text.AppendString(lib->FormatSignature(name, decl));
			text.Append("'", 1);
			return text;
		}
	}

	// Returns null on failure, with an error reported in some of the cases only. The signature is
	// typed here and not later, because the comparison with existing overloads needs the final
	// type ids.
	CCompilerASTNodeFunction	*CCompilerASTNodeFunction::Declare(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerLocation &endLocation,
																   CStringView name, const CString &description, u32 ownerTypeId, const PCompilerTypeClass &owner,
																   u32 operatorCode, CCompilerASTNode *returnType, TArray<SParam> &params, CCompilerASTNodeScope *body,
																   CCompilerASTNode *requirement)
	{
		CCompilerASTNodeFunction	*fn = CreateNode<CCompilerASTNodeFunction>(context, location, endLocation);
		if (fn == nullptr || !fn->m_Name.Set(name))
			return nullptr;
		fn->m_Description = description;
		fn->m_OwnerTypeId = ownerTypeId;
		fn->m_Owner = owner;
		fn->m_OperatorCode = operatorCode;
		fn->m_Requirement = requirement;
		fn->m_ReturnType = returnType;
		fn->m_Body = body;
		// Takes the array over from the caller, who must not rely on its contents afterwards.
		fn->m_Params = std::move(params);
		if (body != nullptr)
			body->SetOwner(fn);
		// A function without an owner has no self and is listed in no class; LocalDispatch reports
		// error 237 for it.
		if (owner == nullptr)
			return fn;

		CCompilerASTNodeTypename	*selfType = CCompilerASTNodeTypename::CreateFromType(context, location, ownerTypeId);
		CCompilerASTNodeFunctionArgExtractor	*self = CCompilerASTNodeFunctionArgExtractor::Create(context, location, CStringView("self"), selfType, ownerTypeId,
																									   CCompilerASTNodeFunctionArgExtractor::Kind_Self);
		if (self == nullptr || fn->m_Extractors.PushBack(self) == kInvalidIndex)
			return nullptr;
		// Declared before the body is typed, so that uses of self in it can be resolved.
		if (body != nullptr)
			body->DeclareLocal(self);

		TArray<CCompilerTypeClass::SMemberFunction>	&functions = owner->MemberFunctions();
		// Overloads of one name share one entry, so an existing entry is looked for before a new
		// one is made.
		u32	entry = kInvalidIndex;
		for (u32 i = 0; i < functions.Count() && entry == kInvalidIndex; ++i)
		{
			if (functions[i].m_Name.View() == name)
				entry = i;
		}
		if (entry == kInvalidIndex)
		{
			const u32	n = functions.Count();
			// Grows by about half plus 9: a full list of 9 entries reserves 9 + 5 + 9 = 23.
			if (n == functions.Capacity() && !functions.Reserve(u64(n) + (n + 1) / 2 + 9))
				return nullptr;
			entry = functions.Emplace();
			functions[entry].m_Name = CString(name);
		}

		// The signature's types, typed now: nothing in them needs a scope.
		SCompilerASTSymbolDomains	*domains = Mem::New<SCompilerASTSymbolDomains>();
		if (domains == nullptr)
		{
			context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return nullptr;
		}
		// A return type node is required even for a function that returns nothing, which uses the
		// void type. Typing stops at the first node that fails.
		bool	typed = fn->m_ReturnType != nullptr && Typed(fn->m_ReturnType, *domains) != nullptr;
		for (u32 i = 0; typed && i < fn->m_Params.Count(); ++i)
			typed = fn->m_Params[i].m_TypeNode != nullptr && Typed(fn->m_Params[i].m_TypeNode, *domains) != nullptr;
		// Freed before the result is tested, so both outcomes release it.
		Mem::Delete(domains);
		if (!typed)
			return nullptr;

		const CCompilerTypeLibrary	*lib = context->TypeLibrary().Get();
		// This reference points into the entry list, so it is taken after Emplace, which could
		// have moved the entries.
		CCompilerOverloadList		&overloads = functions[entry].m_Overloads;
		for (u32 h = 0; h < overloads.Count(); ++h)
		{
			const SCompilerFunctionDecl	&decl = overloads[h];
			// Only the number and types of the parameters are compared. Two functions that differ
			// in nothing but their return type count as a redefinition.
			bool	same = decl.m_Params.Count() == fn->m_Params.Count();
			for (u32 j = 0; same && j < fn->m_Params.Count(); ++j)
				same = u32(decl.m_Params[j].m_Type) == fn->m_Params[j].m_TypeNode->Type();
			if (same)
			{
				fn->ErrorAt(234, location, QuotedSignature("function redefinition: '", lib, name, decl));
				return nullptr;
			}
		}
		SCompilerFunctionDecl	*decl = overloads.Append();
		if (decl == nullptr)
		{
			context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return nullptr;
		}
		decl->m_ResultType = s32(fn->m_ReturnType->Type());
		for (u32 j = 0; j < fn->m_Params.Count(); ++j)
		{
			const u32	type = fn->m_Params[j].m_TypeNode->Type();
			if (type == Compiler::kVoidTypeId)
			{
				fn->ErrorAt(235, fn->m_Params[j].m_TypeNode->Location(), QuotedSignature("cannot declare a function with a 'void' parameter: '", lib, name, *decl));
				return nullptr;
			}
			// The overload gets the type ids and flags but not the parameter names, which stay in
			// the node's own list.
			if (decl->AddParam(s32(type), fn->m_Params[j].m_Flags) == nullptr)
			{
				context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
				return nullptr;
			}
		}
		return fn;
	}

	CCompilerASTNode	*CCompilerASTNodeFunction::Clone(CCompilerASTContext *context) const
	{
		// Declare moves the array it is given, so it gets a copy and this node keeps its
		// parameters. The type nodes in the copy are shared.
		TArray<SParam>	params;
		if (!params.Resize(m_Params.Count()))
			return nullptr;
		for (u32 i = 0; i < m_Params.Count(); ++i)
		{
			params[i].m_TypeNode = m_Params[i].m_TypeNode;
			params[i].m_Name = m_Params[i].m_Name;
			params[i].m_Flags = m_Params[i].m_Flags;
		}
		return Declare(context, Location(), m_EndLocation, m_Name.View(), m_Description, m_OwnerTypeId, m_Owner, m_OperatorCode, m_ReturnType, params, m_Body, m_Requirement);
	}

	// Types the signature and leaves the body to PropagateTypes.
	CCompilerASTNode	*CCompilerASTNodeFunction::LocalDispatch(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTNode	*ret = Typed(m_ReturnType, domains);
		if (ret == nullptr)
			return nullptr;
		const CStringView	name = m_Name.View();
		// A negative id marks an unresolved type; it is caught here, before an extractor is made
		// from it.
		if (s32(ret->Type()) < 0)
		{
			Error(236, "function \"%.*s\" has an invalid return type", s32(name.Length()), name.Data());
			return nullptr;
		}
		if (ret->Type() != Compiler::kVoidTypeId)
		{
			CCompilerASTNodeTypename	*type = CCompilerASTNodeTypename::CreateFromType(Context(), Location(), ret->Type());
			CCompilerASTNodeFunctionArgExtractor	*rv = CCompilerASTNodeFunctionArgExtractor::Create(Context(), Location(), CStringView("__INTERNAL_ReturnValuePtr"), type,
																								 ret->Type(), CCompilerASTNodeFunctionArgExtractor::Kind_ReturnValue);
			// Inserted at the front, so the return value comes before self and the parameters in
			// the extractor list. A void function gets no such extractor.
			if (rv == nullptr || m_Extractors.Insert(0, rv) == kInvalidIndex)
				return nullptr;
		}
		for (u32 i = 0; i < m_Params.Count(); ++i)
		{
			if (Typed(m_Params[i].m_TypeNode, domains) == nullptr)
				return nullptr;
		}
		if (m_Owner == nullptr)
			Error(237, "cannot declare member functions");
		return this;
	}

	// Adds one extractor for each parameter, so a second run on the same node would add them
	// again.
	CCompilerASTNode	*CCompilerASTNodeFunction::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		if (m_Body == nullptr || m_ReturnType == nullptr)
			return nullptr;
		// The scope stack has a fixed size, so a function nested too deeply is refused before the
		// push could write past its end.
		if (domains.m_ScopeDepth >= SCompilerASTSymbolDomains::kScopeStackSize)
			return nullptr;
		// The body is the innermost scope while the parameters are typed.
		domains.m_ScopeStack[domains.m_ScopeDepth++] = m_Body;
		for (u32 i = 0; i < m_Params.Count(); ++i)
		{
			const CCompilerASTNode	*paramType = m_Params[i].m_TypeNode->Current();
			CCompilerASTNodeTypename	*type = CCompilerASTNodeTypename::CreateFromType(Context(), paramType->Location(), paramType->Type());
			CCompilerASTNodeFunctionArgExtractor	*arg = CCompilerASTNodeFunctionArgExtractor::Create(Context(), Location(), m_Params[i].m_Name.View(), type,
																								  paramType->Type(), CCompilerASTNodeFunctionArgExtractor::Kind_Parameter);
			CCompilerASTNode	*typed = arg != nullptr ? arg->EnsureTyped(domains) : nullptr;
			// Popped on failure too: the enclosing scopes keep typing.
			if (typed == nullptr || m_Extractors.PushBack(arg) == kInvalidIndex)
			{
				domains.m_ScopeStack[--domains.m_ScopeDepth] = nullptr;
				return nullptr;
			}
			// Must come before the body is typed, or its uses of the parameter names would find no
			// local.
			m_Body->DeclareLocal(arg);
		}
		// The push covered the parameters only; the body is typed with the stack back at the depth
		// it had on entry.
		domains.m_ScopeStack[--domains.m_ScopeDepth] = nullptr;
		CCompilerASTNode	*body = m_Body->Current()->EnsureTyped(domains);
		if (body == nullptr)
			return nullptr;
		SetFrequency(m_ReturnType->Current()->Frequency());
		return this;
	}

	// The numbering is return type, requirement, parameter types, extractors, body. With 2
	// parameters and 3 extractors, 2 and 3 are parameters, 4 to 6 are extractors, and 7 or more
	// gives the body. The indices shift as extractors are added, so they should not be kept across
	// typing.
	CCompilerASTNode	*CCompilerASTNodeFunction::Child(u32 index) const
	{
		if (index == 0)
			return m_ReturnType;
		if (index == 1)
			return m_Requirement;
		index -= 2;
		if (index < m_Params.Count())
			return m_Params[index].m_TypeNode;
		// Index is unsigned, so the count is subtracted only after the test above has shown that
		// it is not smaller.
		index -= m_Params.Count();
		if (index < m_Extractors.Count())
			return m_Extractors[index];
		return m_Body;
	}

	// Follows the numbering of Child. A new child given for an extractor is ignored.
	void	CCompilerASTNodeFunction::SetChild(u32 index, CCompilerASTNode *child)
	{
		if (index == 0)
		{
			m_ReturnType = child;
			return;
		}
		if (index == 1)
		{
			m_Requirement = child;
			return;
		}
		index -= 2;
		if (index < m_Params.Count())
		{
			m_Params[index].m_TypeNode = child;
			return;
		}
		index -= m_Params.Count();
		if (index < m_Extractors.Count())
			return;		// extractors are the function's own
		// The cast is valid only for a scope node, so a child of another class is ignored and the
		// body stays; null clears the body.
		if (child == nullptr || child->SubClass() == CCompilerASTNodeScope::ASTNodeGUID())
			m_Body = static_cast<CCompilerASTNodeScope*>(child);
	}
}
