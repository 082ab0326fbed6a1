#include "sampler_script.h"

#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_grid.h"

#include "cp_parser.h"
#include "cp_ast_node.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_types.h"
#include "cp_ir_optimizer_stats.h"

#include "kr_mem.h"

namespace QwSamplerScript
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
		if (!CParticleNodeSamplerData_Image::DeclareTextureEnums(m_Env) || !CParticleNodeSamplerData_Image::DeclareScriptType(m_Env) ||
			!CParticleNodeSamplerData_ImageAtlas::DeclareScriptType(m_Env) || !CParticleNodeSamplerData_Grid::DeclareScriptType(m_Env))
			return false;
		m_Script = CCompilerSymbolRegistry::Create();
		struct SContext { const char *m_Name; const char *m_Type; };
		for (const SContext &c : { SContext{ "ParticleContextI", "pCtxI" }, SContext{ "RandContext", "RandCtx" } })
		{
			SCompilerSymbol	s;
			s.m_Name = CStringId(c.m_Name);
			s.m_Type = lib.FindTypeId(CStringView(c.m_Type));
			s.m_Frequency = u8(Compiler::Frequency_PerInstance);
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

	bool	CSamplerScript::AddSampler(const char *name, const char *typeName, CParticleSamplerCPU *object, bool replaceable)
	{
		// The symbol the nodes declare, through their shared record.
		CCompilerASTContext	context;
		context.SetTypeLibrary(m_Env.m_TypeLibrary);
		const u32	before = m_Script->SymbolCount();
		CParticleNodeSamplerData::_AddSamplerSymbol(context, true, m_Script.Get(), CStringId(name), replaceable, CStringView(typeName), object);
		return m_Script->SymbolCount() == before + 1;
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

	PCompilerIR	CSamplerScript::Optimized(u32 switches) const
	{
		PCompilerIR	ir = CCompilerIR::Clone(*m_IR);
		if (ir == nullptr)
			return ir;
		SIROptimizerOptions	options;
		options.m_Switches = switches;
		ir->Optimize(options, false);
		return ir;
	}

	std::vector<SCall>	CSamplerScript::Calls(const CCompilerIR &ir)
	{
		std::vector<SCall>	calls;
		const CFunction	&fn = *ir.Function();
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			const SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode != Opcode_FunctionCall || op.m_SubOp >= ir.ExternalFunctions().Count())
				continue;
			SCall	call;
			const CStringView	name = ir.ExternalFunctions()[op.m_SubOp].m_Name.ToStringView();
			call.m_Name.assign(name.Data(), name.Length());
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
}
