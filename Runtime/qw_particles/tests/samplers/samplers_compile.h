// A small compile driver for the sampler tests and benchmarks: an environment
// with the built-ins, the context types and the sampler declarations, a
// script registry with a few fields and the contexts, sampler symbols
// declared by the kinds, then parse, type, lower and optimise one script.
// No test framework inside.
#pragma once

#include "ps_samplers.h"
#include "ps_scripts_samplers.h"

#include "cp_parser.h"
#include "cp_ast_context.h"
#include "cp_ast_node.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_scope.h"
#include "cp_ir_module.h"
#include "cp_ir_optimizer_stats.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "cp_value_types.h"

#include "kr_mem.h"

#include <string>
#include <vector>

namespace QwSamplersCompile
{
	using namespace Flarewisp;

	struct SField
	{
		const char	*m_Name;
		s32			m_BaseType;
		u32			m_Frequency;
	};

	// The optimiser switches of the full build level, with and without the
	// static-resource bit.
	constexpr u32	kAllStages = 0x013FFu & ~u32(SIROptimizerOptions::Switch_SamplerCFL);
	constexpr u32	kAllStagesStatic = kAllStages | SIROptimizerOptions::Switch_SamplerCFL;

	class CSamplersCompiler
	{
	public:
		SCompilerEnvironment	m_Env;
		PCompilerSymbolRegistry	m_Script;
		PCompilerIR				m_IR;
		std::string				m_Errors;

		static void	GlobalSetUp()
		{
			Compiler::RegisterASTNodeClasses();
			CCompilerParser::BuildLookupTables();
		}

		// The environment (built-ins, contexts, sampler declarations) and the
		// script's fields. False when a step fails.
		bool	Init(std::initializer_list<SField> fields)
		{
			m_Env.m_TypeLibrary = CCompilerTypeLibrary::Create();
			if (m_Env.m_TypeLibrary == nullptr || !m_Env.RegisterBuiltins())
				return false;
			for (const char *ctx : { "pCtxI", "pCtxS", "SceneCtx", "RandCtx" })
			{
				if (m_Env.m_TypeLibrary->RegisterType(CStringView(ctx), CCompilerTypeClass::Create(-1), nullptr) == Compiler::kInvalidTypeId)
					return false;
			}
			if (!ParticleScript::DeclareSamplers(m_Env))
				return false;
			m_Script = CCompilerSymbolRegistry::Create();
			const struct { const char *m_Name; const char *m_Type; } contexts[] = { { "ParticleContextI", "pCtxI" }, { "RandContext", "RandCtx" } };
			for (const auto &c : contexts)
			{
				SCompilerSymbol	s;
				s.m_Name = CStringId(c.m_Name);
				s.m_Type = m_Env.m_TypeLibrary->FindTypeId(CStringView(c.m_Type));
				s.m_Size = 8;
				s.m_Frequency = u8(Compiler::IR::MetaType_Instance);
				if (m_Script->AddSymbol(s) == kInvalidIndex)
					return false;
			}
			for (const SField &f : fields)
			{
				SCompilerSymbol	s;
				s.m_Name = CStringId(f.m_Name);
				s.m_Type = m_Env.m_TypeLibrary->TypeIdOfValueType(f.m_BaseType);
				s.m_Size = Compiler::BaseTypeDesc(f.m_BaseType).m_Size;
				s.m_Frequency = u8(f.m_Frequency);
				if (m_Script->AddSymbol(s) == kInvalidIndex)
					return false;
			}
			return true;
		}

		// A context over the environment's type library, for the kinds'
		// symbol declarations.
		CCompilerASTContext	*DeclarationContext()
		{
			if (m_DeclContext == nullptr)
			{
				m_DeclContext = Mem::New<CCompilerASTContext>();
				if (m_DeclContext != nullptr)
					m_DeclContext->SetTypeLibrary(m_Env.m_TypeLibrary);
			}
			return m_DeclContext;
		}

		~CSamplersCompiler() { Mem::Delete(m_DeclContext); }

		// Parse, type, prune and lower the script as the body of "main".
		bool	Lower(const char *text)
		{
			m_Errors.clear();
			CCompilerASTContext	*ctx = Mem::New<CCompilerASTContext>();
			if (ctx == nullptr)
				return false;
			ctx->SetTypeLibrary(m_Env.m_TypeLibrary);
			CCompilerParser	parser;
			parser.Init(&m_Env, ctx);
			CCompilerASTNode	*body = parser.Parse(text);
			if (body == nullptr || ctx->HasErrors())
				return _Fail(ctx);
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
			if (!ctx->PropagateTypes(m_Env.m_RootRegistry, m_Script) || ctx->HasErrors())
				return _Fail(ctx);
			ctx->Prune();
			ctx->SetGlobalRegistry(m_Env.m_RootRegistry);
			ctx->SetScriptRegistry(m_Script);
			m_IR = CCompilerIR::CreateFromAST(ctx, false);
			if (m_IR == nullptr || m_IR->HasErrors() || m_IR->Function() == nullptr)
			{
				if (m_IR != nullptr)
				{
					CCompilerMessageStream	messages;
					m_IR->CopyMessagesTo(messages);
					for (u32 i = 0; i < messages.Count(); ++i)
						m_Errors += std::string(CCompilerMessageStream::FormatMessage(messages[i], true).Str()) + "\n";
				}
				return false;
			}
			return true;
		}

		// A copy of the lowered module optimised with these switches and
		// model-inlining word; `build` reaches the hooks as the build options.
		PCompilerIR	Optimized(u32 switches, u32 modelInlining = 0, const void *build = nullptr)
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

	private:
		bool	_Fail(CCompilerASTContext *ctx)
		{
			for (u32 i = 0; i < ctx->Count(); ++i)
				m_Errors += std::string(CCompilerMessageStream::FormatMessage((*ctx)[i], true).Str()) + "\n";
			Mem::Delete(ctx);
			return false;
		}

		CCompilerASTContext	*m_DeclContext = nullptr;
	};
}
