/*
 * Turns a short script text into an IR module and lists the external calls it contains. Init
 * builds the type library and the symbol registry that the other steps share, so it comes first;
 * Declare then adds sampler symbols to that registry, and Lower resolves the script's names
 * against it, so a sampler has to be declared before a script that uses it is lowered. Lower
 * leaves its module in m_IR, Optimized works on a clone of it, and Calls reads either one.
 */
#include "kinds_script.h"
#include "ps_scripts_samplers.h"

#include "cp_parser.h"
#include "cp_ast_node.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_types.h"
#include "cp_cpu_bindings.h"
#include "cp_ir_optimizer_stats.h"

#include "kr_mem.h"

namespace QwSamplersTest
{
	using namespace Compiler::IR;

	bool	CKindsScript::SetUpProcess()
	{
		// The lookup tables are built only if registering the node classes succeeded.
		return Compiler::RegisterASTNodeClasses() && CCompilerParser::BuildLookupTables();
	}

	bool	CKindsScript::Init(std::initializer_list<SScriptField> fields)
	{
		m_Env.m_TypeLibrary = CCompilerTypeLibrary::Create();
		if (m_Env.m_TypeLibrary == nullptr || !m_Env.RegisterBuiltins())
			return false;
		CCompilerTypeLibrary	&lib = *m_Env.m_TypeLibrary;
		// The context types are registered before DeclareSamplers because sampler member
		// signatures name them, as in "sample_float_int_SceneCtx". An id at or above kVoidTypeId
		// counts as a failed registration. RandCtx gets a type here but no symbol below.
		for (const char *context : { "pCtxI", "pCtxS", "SceneCtx", "RandCtx" })
		{
			if (lib.RegisterType(CStringView(context), CCompilerTypeClass::Create(BaseType_Class), nullptr) >= Compiler::kVoidTypeId)
				return false;
		}
		if (!ParticleScript::DeclareSamplers(m_Env))
			return false;
		m_DeclContext.SetTypeLibrary(m_Env.m_TypeLibrary);
		m_Script = CCompilerSymbolRegistry::Create();
		// The particle contexts live in "ir" registers, the scene context in a "vr" one.
		struct SContext { const char *m_Name; const char *m_Type; u32 m_Frequency; };
		const SContext	contexts[] =
		{
			{ "ParticleContextI", "pCtxI", Compiler::Frequency_PerInstance },
			{ "ParticleContextS", "pCtxS", Compiler::Frequency_PerInstance },
			{ "SceneContext", "SceneCtx", Compiler::Frequency_PerFrame },
		};
		for (const SContext &c : contexts)
		{
			SCompilerSymbol	s;
			s.m_Name = CStringId(c.m_Name);
			s.m_Type = lib.FindTypeId(CStringView(c.m_Type));
			s.m_Frequency = u8(c.m_Frequency);
			if (m_Script->AddSymbol(s) == kInvalidIndex)
				return false;
		}
		for (const SScriptField &f : fields)
		{
			SCompilerSymbol	s;
			s.m_Name = CStringId(f.m_Name);
			// Unlike the contexts, a field also carries its byte size, taken from the base type's
			// description.
			s.m_Type = lib.TypeIdOfValueType(f.m_BaseType);
			s.m_Size = Compiler::BaseTypeDesc(f.m_BaseType).m_Size;
			s.m_Frequency = u8(Compiler::Frequency_PerParticle);
			if (m_Script->AddSymbol(s) == kInvalidIndex)
				return false;
		}
		return true;
	}

	void	CKindsScript::Declare(CParticleNodeSamplerData &node, const char *name, bool overridable, const SEffectBuildOptions &options)
	{
		node._DeclareSamplerSymbol(m_DeclContext, options, m_Script.Get(), CStringId(name), overridable);
	}

	const SCompilerSymbol	*CKindsScript::Symbol(const char *name) const
	{
		const u32	slot = m_Script->FindSymbol(CStringId(name));
		return slot != kInvalidIndex ? &m_Script->GetSymbol(slot) : nullptr;
	}

	// On false, m_Messages holds the reasons. A parse or typing failure leaves m_IR as an earlier
	// call set it, and a lowering failure can leave a module with errors there, so use m_IR only
	// after true.
	bool	CKindsScript::Lower(const char *text)
	{
		m_Messages.Clear();
		CCompilerASTContext	*ctx = Mem::New<CCompilerASTContext>();
		if (ctx == nullptr)
			return false;
		ctx->SetTypeLibrary(m_Env.m_TypeLibrary);
		CCompilerParser	parser;
		parser.Init(&m_Env, ctx);
		CCompilerASTNode	*body = parser.Parse(text);
		bool	ok = body != nullptr && !ctx->HasErrors();
		if (ok)
		{
			// The function below needs a scope as its body, so a script that parses to any other
			// node, such as a lone expression, is wrapped in a scope of one statement.
			CCompilerASTNodeScope	*scope = body->SubClass() == CCompilerASTNodeScope::ASTNodeGUID() ? static_cast<CCompilerASTNodeScope*>(body) : nullptr;
			if (scope == nullptr)
			{
				CCompilerASTNode	*one[1] = { body };
				scope = CCompilerASTNodeScope::CreateFromList(ctx, SCompilerLocation(), TMemoryView<CCompilerASTNode* const>(one, 1));
			}
			TArray<CCompilerASTNodeFunction::SParam>	params;
			CCompilerASTNode	*ret = CCompilerASTNodeTypename::CreateFromType(ctx, SCompilerLocation(), Compiler::kVoidTypeId);
			CCompilerASTNode	*main = CCompilerASTNodeFunction::Declare(ctx, SCompilerLocation(), SCompilerLocation(), CStringView("main"), CString(),
																		  Compiler::kVoidTypeId, PCompilerTypeClass(), CCompilerASTNodeFunction::kNoOperator,
																		  ret, params, scope, nullptr);
			ctx->SetRoot(main);
			ok = ctx->PropagateTypes(m_Env.m_RootRegistry, m_Script) && !ctx->HasErrors();
		}
		if (!ok)
		{
			// The messages live in the context, so they are copied out before it is deleted.
			m_Messages.AppendStream(*ctx);
			Mem::Delete(ctx);
			return false;
		}
		ctx->Prune();
		ctx->SetGlobalRegistry(m_Env.m_RootRegistry);
		ctx->SetScriptRegistry(m_Script);
		// Taken before lowering, so front-end messages are kept whether or not lowering succeeds;
		// the module's own are added only on failure.
		m_Messages.AppendStream(*ctx);
		m_IR = CCompilerIR::CreateFromAST(ctx, false);
		if (m_IR == nullptr || m_IR->HasErrors() || m_IR->Function() == nullptr)
		{
			if (m_IR != nullptr)
				m_IR->CopyMessagesTo(m_Messages);
			return false;
		}
		return true;
	}

	PCompilerIR	CKindsScript::Optimized(u32 switches) const
	{
		// Cloning keeps m_IR unoptimised, so one Lower can serve several switch sets. It needs a
		// successful Lower first, as m_IR is dereferenced unchecked.
		PCompilerIR	ir = CCompilerIR::Clone(*m_IR);
		if (ir != nullptr)
		{
			SIROptimizerOptions	options;
			options.m_Switches = switches;
			ir->Optimize(options, false);
		}
		return ir;
	}

	std::vector<SScriptCall>	CKindsScript::Calls(const CCompilerIR &ir)
	{
		std::vector<SScriptCall>	calls;
		const CFunction	&fn = *ir.Function();
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			const SOp_Generic	&op = fn.At(p);
			// For a call, m_SubOp indexes the external function table; an index outside it is
			// skipped.
			if (op.m_Opcode != Opcode_FunctionCall || op.m_SubOp >= ir.ExternalFunctions().Count())
				continue;
			// The key the back end links the call with.
			const SCompilerIRExternalFunction	&f = ir.ExternalFunctions()[op.m_SubOp];
			Compiler::SExternalCallKey	key;
			// A function whose m_External is out of range belongs to no external and gets an empty
			// prefix; for a sampler member the prefix is the sampler's type name, the part before
			// the colon in "samplerAudio:sample_float_int_SceneCtx".
			key.m_Prefix = f.m_External < ir.Externals().Count() ? ir.Externals()[f.m_External].m_TypeName : CStringId();
			key.m_Name = f.m_Name;
			key.m_Arguments = f.m_Arguments.View();
			Compiler::SCPUBindingKey	text;
			Compiler::MangleExternalFunctionName(text, key);
			SScriptCall	call;
			call.m_Key.assign(text.View().Data(), text.View().Length());
			call.m_Operands = op.OperandCount();
			// The op's index in the function, so calls come out in op order and can be compared
			// with other ops.
			call.m_Position = p;
			calls.push_back(call);
		}
		return calls;
	}

	std::string	CKindsScript::MessageText() const
	{
		std::string	text;
		for (u32 i = 0; i < m_Messages.Count(); ++i)
			text += std::string(CCompilerMessageStream::FormatMessage(m_Messages[i], false).Str()) + "\n";
		return text;
	}

	const CCompilerTypeClass	*CKindsScript::Class(const char *name) const
	{
		const u32	id = m_Env.m_TypeLibrary->FindTypeId(CStringView(name));
		// Only ids below this bound are looked up as classes; any other result of the search gives
		// null.
		return id < 0x40000000u ? m_Env.m_TypeLibrary->TypeClass(id) : nullptr;
	}
}
