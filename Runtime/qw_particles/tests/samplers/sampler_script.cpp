/*
 * Builds the compile environment that the sampler tests and benchmarks share, then turns script
 * text into IR. SetUpProcess comes first, then Init, which fills the type library and the script
 * registry; sampler symbols are added through Declare or AddSampler before Lower types a script
 * against that registry. Lower leaves its module in m_IR, and Optimized works on clones of it, so
 * one lowering serves several switch sets.
 */
#include "sampler_script.h"
#include "ps_scripts_samplers.h"
#include "ps_nodegraph_frontend_output.h"

#include "cp_parser.h"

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
			// An id at or above kVoidTypeId counts as a failed registration, so the context types
			// must get ids below it.
			if (lib.RegisterType(CStringView(context), CCompilerTypeClass::Create(BaseType_Class), nullptr) >= Compiler::kVoidTypeId)
				return false;
		}
		if (!ParticleScript::DeclareSamplers(m_Env))
			return false;
		// The declaration context shares the environment's library, so type ids found while
		// declaring samplers mean the same in the script registry.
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
		return QwScriptCompile::AddFields(*m_Script, lib, fields);
	}

	void	CSamplerScript::Declare(CParticleNodeSamplerData &node, const char *name, bool overridable, const SEffectBuildOptions &options)
	{
		node._DeclareSamplerSymbol(m_DeclContext, options, m_Script.Get(), CStringId(name), overridable);
	}

	bool	CSamplerScript::AddSampler(const char *name, const char *typeName, CParticleSamplerCPU *object, bool replaceable)
	{
		// Success is read from the registry's growth: exactly one new symbol, so a declaration
		// that adds nothing returns false.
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
		const bool	ok = QwScriptCompile::ParseAndTypeAsMain(m_Env, *ctx, text, m_Script);
		if (!ok)
		{
			// The messages live in the context, so they are copied before it is deleted. m_IR is
			// untouched on this path.
			m_Messages.AppendStream(*ctx);
			Mem::Delete(ctx);
			return false;
		}
		ctx->Prune();
		ctx->SetGlobalRegistry(m_Env.m_RootRegistry);
		ctx->SetScriptRegistry(m_Script);
		m_Messages.AppendStream(*ctx);
		// The context is handed over here: neither outcome below deletes it, unlike the parse
		// failure above.
		m_IR = CCompilerIR::CreateFromAST(ctx, false);
		if (m_IR == nullptr || m_IR->HasErrors() || m_IR->Function() == nullptr)
		{
			if (m_IR != nullptr)
				m_IR->CopyMessagesTo(m_Messages);
			return false;
		}
		return true;
	}

	PCompilerIR	CSamplerScript::Optimized(u32 switches, u32 modelInlining, const SEffectBuildOptions *build) const
	{
		// Needs an earlier successful Lower, since m_IR is dereferenced unchecked. Cloning keeps
		// the lowered module unoptimised for the next call.
		PCompilerIR	ir = CCompilerIR::Clone(*m_IR);
		if (ir == nullptr)
			return ir;
		Nodegraph::CFrontendOutput	state;
		// A local is enough because the options point at it just for the Optimize call; without
		// build options the hooks get a null output.
		state.m_BuildOptions = build;
		SIROptimizerOptions	options;
		options.m_Switches = switches;
		options.m_Setting = modelInlining;
		options.m_Output = build != nullptr ? &state : nullptr;
		ir->Optimize(options, false);
		return ir;
	}
}
