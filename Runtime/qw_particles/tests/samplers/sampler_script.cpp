#include "sampler_script.h"
#include "ps_scripts_samplers.h"

#include "cp_parser.h"
#include "cp_ast_node.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_types.h"
#include "cp_cpu_bindings.h"

#include "kr_mem.h"

namespace QwSamplersTest
{
	using namespace Compiler::IR;

	bool	CSamplerScript::SetUpProcess()
	{
		return Compiler::RegisterASTNodeClasses() && CCompilerParser::BuildLookupTables();
	}

	bool	CSamplerScript::Init(std::initializer_list<SField> fields)
	{
		m_Env.m_TypeLibrary = CCompilerTypeLibrary::Create();
		if (m_Env.m_TypeLibrary == nullptr || !m_Env.RegisterBuiltins())
			return false;
		CCompilerTypeLibrary	&lib = *m_Env.m_TypeLibrary;
		for (const char *context : { "pCtxI", "pCtxS", "SceneCtx", "RandCtx" })
		{
			if (lib.RegisterType(CStringView(context), CCompilerTypeClass::Create(BaseType_Class), nullptr) >= Compiler::kVoidTypeId)
				return false;
		}
		if (!ParticleScript::DeclareSamplers(m_Env))
			return false;
		m_DeclContext.SetTypeLibrary(m_Env.m_TypeLibrary);
		m_Script = CCompilerSymbolRegistry::Create();
		// The particle and random contexts live in "ir" registers, the scene context in a "vr" one.
		struct SContext { const char *m_Name; const char *m_Type; u32 m_Frequency; };
		const SContext	contexts[] =
		{
			{ "ParticleContextI", "pCtxI", Compiler::Frequency_PerInstance },
			{ "ParticleContextS", "pCtxS", Compiler::Frequency_PerInstance },
			{ "SceneContext", "SceneCtx", Compiler::Frequency_PerFrame },
			{ "RandContext", "RandCtx", Compiler::Frequency_PerInstance },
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
		for (const SField &f : fields)
		{
			SCompilerSymbol	s;
			s.m_Name = CStringId(f.m_Name);
			s.m_Type = lib.TypeIdOfValueType(f.m_BaseType);
			s.m_Size = Compiler::BaseTypeDesc(f.m_BaseType).m_Size;
			s.m_Frequency = u8(f.m_Frequency);
			if (m_Script->AddSymbol(s) == kInvalidIndex)
				return false;
		}
		return true;
	}

	void	CSamplerScript::Declare(CParticleNodeSamplerData &node, const char *name, bool overridable, const SEffectBuildOptions &options)
	{
		node._DeclareSamplerSymbol(m_DeclContext, options, m_Script.Get(), CStringId(name), overridable);
	}

	bool	CSamplerScript::AddSampler(const char *name, const char *typeName, CParticleSamplerCPU *object, bool replaceable)
	{
		const u32	before = m_Script->SymbolCount();
		CParticleNodeSamplerData::_AddSamplerSymbol(m_DeclContext, true, m_Script.Get(), CStringId(name), replaceable, CStringView(typeName), object);
		return m_Script->SymbolCount() == before + 1;
	}

	const SCompilerSymbol	*CSamplerScript::Symbol(const char *name) const
	{
		const u32	slot = m_Script->FindSymbol(CStringId(name));
		return slot != kInvalidIndex ? &m_Script->GetSymbol(slot) : nullptr;
	}

	const CCompilerTypeClass	*CSamplerScript::Class(const char *name) const
	{
		const u32	id = m_Env.m_TypeLibrary->FindTypeId(CStringView(name));
		return id < 0x40000000u ? m_Env.m_TypeLibrary->TypeClass(id) : nullptr;
	}

	bool	CSamplerScript::Lower(const char *text)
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
			m_Messages.AppendStream(*ctx);
			Mem::Delete(ctx);
			return false;
		}
		ctx->Prune();
		ctx->SetGlobalRegistry(m_Env.m_RootRegistry);
		ctx->SetScriptRegistry(m_Script);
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

	PCompilerIR	CSamplerScript::Optimized(u32 switches, u32 modelInlining, const void *build) const
	{
		PCompilerIR	ir = CCompilerIR::Clone(*m_IR);
		if (ir == nullptr)
			return ir;
		SIROptimizerOptions	options;
		options.m_Switches = switches;
		options.m_Setting = modelInlining;
		options.m_Output = const_cast<void*>(build);
		ir->Optimize(options, false);
		return ir;
	}

	std::vector<SCall>	CSamplerScript::Calls(const CCompilerIR &ir)
	{
		std::vector<SCall>	calls;
		const CFunction	*fn = ir.Function().Get();
		for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
		{
			const SOp_Generic	&op = fn->At(p);
			if (op.m_Opcode != Opcode_FunctionCall || op.m_SubOp >= ir.ExternalFunctions().Count())
				continue;
			const SCompilerIRExternalFunction	&f = ir.ExternalFunctions()[op.m_SubOp];
			SCall	call;
			const CStringView	name = f.m_Name.ToStringView();
			call.m_Name.assign(name.Data(), name.Length());
			// The key the back end links the call with.
			Compiler::SExternalCallKey	key;
			key.m_Prefix = f.m_External < ir.Externals().Count() ? ir.Externals()[f.m_External].m_TypeName : CStringId();
			key.m_Name = f.m_Name;
			key.m_Arguments = f.m_Arguments.View();
			Compiler::SCPUBindingKey	text;
			Compiler::MangleExternalFunctionName(text, key);
			call.m_Key.assign(text.View().Data(), text.View().Length());
			call.m_Position = p;
			for (u32 i = 0; i < op.OperandCount(); ++i)
				call.m_Operands.push_back(op.Operand(i));
			call.m_Result = op.m_Result;
			calls.push_back(call);
		}
		return calls;
	}

	std::vector<std::string>	CSamplerScript::CallNames(const CCompilerIR &ir)
	{
		std::vector<std::string>	names;
		for (const SCall &c : Calls(ir))
			names.push_back(c.m_Name);
		return names;
	}

	std::vector<std::string>	CallKeys(const CCompilerIR &ir)
	{
		std::vector<std::string>	keys;
		for (const SCall &c : CSamplerScript::Calls(ir))
			keys.push_back(c.m_Key);
		return keys;
	}

	const SOp_Generic	*CSamplerScript::Definition(const CCompilerIR &ir, CRegID reg)
	{
		const CFunction	&fn = *ir.Function();
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			if (fn.At(p).m_Opcode != Opcode_NOP && fn.At(p).m_Result == reg)
				return &fn.At(p);
		}
		return nullptr;
	}

	std::string	CSamplerScript::MessageText() const
	{
		std::string	text;
		for (u32 i = 0; i < m_Messages.Count(); ++i)
			text += std::string(CCompilerMessageStream::FormatMessage(m_Messages[i], false).Str()) + "\n";
		return text;
	}

	CRegID	StoredValue(const CCompilerIR &ir, const char *name)
	{
		const CFunction	*fn = ir.Function().Get();
		CRegID			value;
		for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
		{
			const SOp_Generic	&op = fn->At(p);
			if (op.m_Opcode == Opcode_StoreToExternal && op.m_ExternalIndex < ir.Externals().Count() &&
				ir.Externals()[op.m_ExternalIndex].m_Name == CStringId(name))
				value = op.Operand(0);
		}
		return value;
	}

	bool	ConstantLanes(const CCompilerIR &ir, CRegID reg, std::array<u32, 4> &out)
	{
		if (!reg.IsConstant() || reg.Index() >= ir.ConstantCount())
			return false;
		for (u32 i = 0; i < 4; ++i)
			out[i] = ir.Constants()[reg.Index()].m_Lanes[i];
		return true;
	}

	u32		CountOps(const CCompilerIR &ir, u32 opcode, u32 subOp)
	{
		u32	n = 0;
		const CFunction	*fn = ir.Function().Get();
		for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
		{
			const SOp_Generic	&op = fn->At(p);
			if (op.m_Opcode == opcode && (subOp == kInvalidIndex || op.m_SubOp == subOp))
				++n;
		}
		return n;
	}
}
