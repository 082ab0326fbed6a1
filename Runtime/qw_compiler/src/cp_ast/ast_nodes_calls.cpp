/*
 * Turns a chosen function declaration and its arguments into a call node, then types that node.
 * BindCall fills in missing arguments from the declaration's defaults, has the context convert
 * them to the parameter types and hands over to the declaration's own builder or to
 * CreateFromDecl. Conversion operators of class values take a shorter way through
 * CreateConversionCall. PropagateTypes later checks how often each argument varies against what
 * its parameter accepts and works out the frequency of the result.
 */
#include "cp_ast_nodes_calls.h"
#include "cp_ast_context.h"

#include "ast_typing.h"

namespace Flarewisp
{
	using namespace Compiler::Typing;

	// Keeps a pointer into the parameter array and not a copy, so the declaration's parameters
	// must outlive the node and must not be moved.
	CCompilerASTNodeCallFunction::CCompilerASTNodeCallFunction(CCompilerASTContext *context, const SCompilerLocation &location, CStringId name, u32 resultType,
															   CCompilerASTNode *object, TMemoryView<const SCompilerParamDecl> params, u32 callFlags, const SDeclWords &words)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Name(name)
	,	m_Object(object)
	,	m_Params(params.Data())
	,	m_ParamCount(params.Count())
	,	m_CallFlags(callFlags)
	,	m_Words(words)
	{
		SetType(resultType);
	}

	CCompilerASTNodeCallFunction	*CCompilerASTNodeCallFunction::Create(CCompilerASTContext *context, const SCompilerLocation &location, CStringId name, u32 resultType,
																		  CCompilerASTNode *object, TMemoryView<const SCompilerParamDecl> params,
																		  TMemoryView<CCompilerASTNode* const> arguments, u32 callFlags, const SDeclWords &words)
	{
		CCompilerASTNodeCallFunction	*call = CreateNode<CCompilerASTNodeCallFunction>(context, location, name, resultType, object, params, callFlags, words);
		if (call == nullptr)
			return nullptr;
		// The argument nodes are shared with the caller; only the array of pointers is the call's
		// own.
		if (!call->m_Args.Resize(arguments.Count()))
		{
			context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return nullptr;
		}
		for (u32 i = 0; i < arguments.Count(); ++i)
			call->m_Args[i] = arguments[i];
		return call;
	}

	CCompilerASTNodeCallFunction::SDeclWords	CCompilerASTNodeCallFunction::SDeclWords::Of(const SCompilerFunctionDecl &decl)
	{
		SDeclWords	words;
		words.m_SecondWord = decl.m_SecondWord;
		for (u32 i = 0; i < 4; ++i)
			words.m_Binding[i] = decl.m_Binding[i];
		words.m_ThirdWord = decl.m_FurtherWords[0];
		words.m_BindingWord = decl.m_BindingWord;
		return words;
	}

	// Default builder for BindCall; the unnamed domains parameter is there to fit the
	// FCompilerCallBuilder signature.
	CCompilerASTNode	*CCompilerASTNodeCallFunction::CreateFromDecl(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
																	  CStringId name, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments,
																	  SCompilerASTSymbolDomains &)
	{
		if (decl == nullptr)
			return nullptr;
		return Create(context, location, name, u32(decl->m_ResultType), object,
					  TMemoryView<const SCompilerParamDecl>(decl->m_Params.Data(), decl->m_Params.Count()), arguments, decl->m_CallFlags, SDeclWords::Of(*decl));
	}

	// Returns null without an error when the object's type is no class or has no fitting operator,
	// so the caller picks the message.
	CCompilerASTNodeCallFunction	*CCompilerASTNodeCallFunction::CreateConversionCall(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *object,
																						SCompilerASTSymbolDomains &)
	{
		const CCompilerTypeLibrary	*lib = context->TypeLibrary().Get();
		CCompilerTypeClass			*cls = lib != nullptr ? lib->TypeClass(object->Type()) : nullptr;
		if (cls == nullptr)
			return nullptr;
		CCompilerOverloadList	&list = cls->Conversions();
		for (u32 i = 0; i < list.Count(); ++i)
		{
			const SCompilerFunctionDecl	&decl = list[i];
			// The first operator without parameters that yields a native type wins, so the order
			// of the conversion list matters.
			if (decl.m_Params.Count() == 0 && IsNative(u32(decl.m_ResultType)))
				return Create(context, location, CStringId("conversion_operator"), u32(decl.m_ResultType), object,
							  TMemoryView<const SCompilerParamDecl>(), TMemoryView<CCompilerASTNode* const>(), decl.m_CallFlags, SDeclWords::Of(decl));
		}
		return nullptr;
	}

	CCompilerASTNode	*CCompilerASTNodeCallFunction::BindCall(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
																CStringId name, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments,
																SCompilerASTSymbolDomains &domains)
	{
		if (decl == nullptr)
			return nullptr;
		const u32	paramCount = decl->m_Params.Count();
		// Surplus arguments fail without a message; too few are allowed here, because the defaults
		// fill the gap below.
		if (arguments.Count() > paramCount)
			return nullptr;
		// Conversion and defaults work on this copy, which leaves the caller's argument array as
		// it was.
		TSmallArray<CCompilerASTNode*, 8>	working;
		if (!working.Resize(paramCount))
		{
			context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return nullptr;
		}
		for (u32 i = 0; i < arguments.Count(); ++i)
			working[i] = arguments[i];
		for (u32 i = arguments.Count(); i < paramCount; ++i)
		{
			// The default belongs to the declaration and serves many calls, so each call types its
			// own clone. A parameter with no default fails the bind: with 3 parameters and 1
			// argument, both the second and third need one.
			const CCompilerASTNode	*def = decl->m_Params[i].m_DefaultValue;
			CCompilerASTNode		*clone = def != nullptr ? def->CloneInto(context) : nullptr;
			if (clone == nullptr)
				return nullptr;
			clone->Location() = location;
			CCompilerASTNode	*typed = clone->DoPropagateTypes(domains);
			if (typed == nullptr)
				return nullptr;
			// Typing may return a different node from the clone, so the call's location is set
			// again on the result.
			typed->Location() = location;
			working[i] = typed;
		}
		const TMemoryView<const SCompilerParamDecl>	params(decl->m_Params.Data(), paramCount);
		// Runs after the defaults are in place, so they are converted to the parameter types like
		// written arguments.
		if (!context->ConvertCallArguments(domains, TMemoryView<CCompilerASTNode*>(working.Data(), paramCount), params))
			return nullptr;
		const FCompilerCallBuilder	builder = decl->m_Builder != nullptr ? decl->m_Builder : &CreateFromDecl;
		return builder(context, location, decl, name, object, TMemoryView<CCompilerASTNode* const>(working.Data(), paramCount), domains);
	}

	// The clone refers to the same object, argument and parameter data; only the call node and its
	// argument array are new.
	CCompilerASTNode	*CCompilerASTNodeCallFunction::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeCallFunction	*clone = Create(context, Location(), m_Name, Type(), m_Object, TMemoryView<const SCompilerParamDecl>(m_Params, m_ParamCount),
														TMemoryView<CCompilerASTNode* const>(m_Args.Data(), m_Args.Count()), m_CallFlags, m_Words);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	namespace
	{
		const char	*OrdinalSuffix(u32 n)
		{
			switch (n)
			{
			case 1: return "st";
			case 2: return "nd";
			case 3: return "rd";
			default: return "th";
			}
		}
	}

	// Children are typed first, since the checks below read their frequencies. The result starts
	// from the call's own frequency and rises to the highest among the object and the arguments.
	CCompilerASTNode	*CCompilerASTNodeCallFunction::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		if (m_Object != nullptr && Typed(m_Object, domains) == nullptr)
			return nullptr;
		for (u32 i = 0; i < m_Args.Count(); ++i)
		{
			if (Typed(m_Args[i], domains) == nullptr)
				return nullptr;
		}
		// A call not marked as possibly constant is at least per-frame, even when its arguments
		// are all constants.
		u32	f = (m_CallFlags & SCompilerFunctionDecl::CallFlag_MayBeConstant) != 0 ? Compiler::Frequency_Constant : Compiler::Frequency_PerFrame;
		if (m_Object != nullptr)
			f = MaxFrequency(f, m_Object->Frequency());
		for (u32 i = 0; i < m_Args.Count(); ++i)
			f = MaxFrequency(f, m_Args[i]->Frequency());
		bool	acceptsParticles = false;
		for (u32 j = 0; j < m_ParamCount; ++j)
		{
			const bool	stream = (m_Params[j].m_Flags & SCompilerParamDecl::Flag_Stream) != 0;
			// Set before the argument count is tested, so a stream parameter without an argument
			// still counts.
			acceptsParticles |= stream;
			if (j >= m_Args.Count())
				continue;
			// Only stream parameters take values that vary per particle. A per-particle argument
			// for a plain second parameter gives error 238, which names the "2nd" parameter and
			// "per-frame" as the limit.
			const u32	limit = stream ? Compiler::Frequency_PerParticle : Compiler::Frequency_PerFrame;
			const u32	argFrequency = m_Args[j]->Frequency();
			if (argFrequency > limit)
			{
				const CStringView	name = m_Name.ToStringView();
				Error(238, "function '%.*s' does not support %s values for %d%s parameter, expects at most %s values", s32(name.Length()), name.Data(),
					  Compiler::FrequencyWord(argFrequency), s32(j + 1), OrdinalSuffix(j + 1), Compiler::FrequencyWord(limit));
				return nullptr;
			}
		}
		// A function that takes streams but does not keep particle frequency yields one value per
		// frame, so a per-particle argument does not make its result per-particle. This must
		// follow the loop, which finds out whether there is a stream parameter.
		if ((m_CallFlags & SCompilerFunctionDecl::CallFlag_KeepsParticleFrequency) == 0 && acceptsParticles)
			f = Compiler::Frequency_PerFrame;
		if (!CheckReadAccess(TMemoryView<CCompilerASTNode* const>(m_Args.Data(), m_Args.Count()), true))
			return nullptr;
		SetFrequency(f);
		return this;
	}
}
