/*
 * Takes a script through steps that each build on the last: an environment is set up, the text is
 * parsed and typed, the tree is lowered to a module, and clones of that module are optimised. One
 * of the Init calls must succeed before Type; Lower runs Type itself, and Optimized needs the
 * module Lower leaves. The syntax-tree context belongs to the harness after Type and passes to the
 * module in Lower. Messages of both steps gather in m_Messages, while the free functions inspect
 * any module they are given.
 */
#include "scripts_harness.h"
#include "ps_nodegraph_frontend_output.h"

#include "cp_parser.h"
#include "cp_ir_function.h"

#include "kr_mem.h"

namespace QwScriptsTest
{
	using namespace Compiler::IR;

	bool	CScriptHarness::SetUpProcess()
	{
		return Compiler::RegisterASTNodeClasses() && CCompilerParser::BuildLookupTables();
	}

	CScriptHarness::~CScriptHarness()
	{
		m_IR = nullptr;
		Mem::Delete(m_Ctx);
	}

	bool	CScriptHarness::InitInstalled(std::initializer_list<SField> fields)
	{
		std::vector<SSlot>	slots;
		// _Init empties every slot first, so the installed groups are passed as an explicit list
		// to be put back for the set-up.
		for (u32 g = 0; g < ParticleScript::DeclarationGroup__Count; ++g)
			slots.push_back(SSlot(g, ParticleScript::DeclarationGroup(g)));
		return _Init(slots, fields);
	}

	bool	CScriptHarness::Init(std::initializer_list<SSlot> slots, std::initializer_list<SField> fields)
	{
		return _Init(std::vector<SSlot>(slots), fields);
	}

	bool	CScriptHarness::_Init(const std::vector<SSlot> &slots, std::initializer_list<SField> fields)
	{
		ParticleScript::FDeclarationGroup	saved[ParticleScript::DeclarationGroup__Count];
		// The slots are shared by the whole process. Setting one returns its previous group, which
		// is kept for the restore below.
		for (u32 g = 0; g < ParticleScript::DeclarationGroup__Count; ++g)
			saved[g] = ParticleScript::SetDeclarationGroup(g, nullptr);
		for (const SSlot &s : slots)
			ParticleScript::SetDeclarationGroup(s.first, s.second);
		m_SetupResult = Nodegraph::SetupParticleCompilerContext(m_Env);
		// The restore comes before the first return, so a failed set-up cannot leave later
		// harnesses with empty slots.
		for (u32 g = 0; g < ParticleScript::DeclarationGroup__Count; ++g)
			ParticleScript::SetDeclarationGroup(g, saved[g]);
		if (m_Env.m_TypeLibrary == nullptr || m_Env.m_RootRegistry == nullptr)
			return false;
		CCompilerTypeLibrary	&lib = *m_Env.m_TypeLibrary;
		m_Script = CCompilerSymbolRegistry::Create();
		if (m_Script == nullptr)
			return false;
		return QwScriptCompile::AddFields(*m_Script, lib, fields);
	}

	bool	CScriptHarness::Type(const char *text)
	{
		m_Messages.Clear();
		// The old module is dropped before anything can fail, so Optimized cannot clone the result
		// of an earlier script.
		m_IR = nullptr;
		Mem::Delete(m_Ctx);
		m_Ctx = Mem::New<CCompilerASTContext>();
		if (m_Ctx == nullptr)
			return false;
		CCompilerASTContext	*ctx = m_Ctx;
		ctx->SetTypeLibrary(m_Env.m_TypeLibrary);
		ctx->SetBuildTags(m_BuildTags.data(), u32(m_BuildTags.size()));
		ctx->SetDeterministic(m_Deterministic);
		const bool	ok = QwScriptCompile::ParseAndTypeAsMain(m_Env, *ctx, text, m_Script);
		// Messages are copied on failure too, and before Lower gives the context away.
		m_Messages.AppendStream(*ctx);
		return ok;
	}

	bool	CScriptHarness::Lower(const char *text)
	{
		if (!Type(text))
			return false;
		m_Ctx->Prune();
		m_Ctx->SetGlobalRegistry(m_Env.m_RootRegistry);
		m_Ctx->SetScriptRegistry(m_Script);
		// The module consumes the context.
		m_IR = CCompilerIR::CreateFromAST(m_Ctx, false);
		// Clearing the pointer keeps the destructor and the next Type from deleting a context the
		// module has already consumed.
		m_Ctx = nullptr;
		if (m_IR == nullptr || m_IR->HasErrors() || m_IR->Function() == nullptr)
		{
			// A module can exist and still hold errors or no function. It stays in m_IR, so
			// callers must go by the return value.
			if (m_IR != nullptr)
				m_IR->CopyMessagesTo(m_Messages);
			return false;
		}
		return true;
	}

	PCompilerIR	CScriptHarness::Optimized(u32 switches, const SEffectBuildOptions *build) const
	{
		// Working on a clone leaves the lowered module unchanged, so one Lower can serve several
		// sets of switches.
		PCompilerIR	ir = m_IR != nullptr ? CCompilerIR::Clone(*m_IR) : PCompilerIR();
		if (ir == nullptr)
			return ir;
		Nodegraph::CFrontendOutput	state;
		state.m_BuildOptions = build;
		SIROptimizerOptions	options;
		options.m_Switches = switches;
		options.m_Output = build != nullptr ? &state : nullptr;
		ir->Optimize(options, false);
		return ir;
	}

	std::string	CScriptHarness::MessageText() const
	{
		return QwScriptCompile::MessageText(m_Messages);
	}

	std::vector<u32>	CallPositions(const CCompilerIR &ir)
	{
		std::vector<u32>	positions;
		const CFunction	*fn = ir.Function().Get();
		for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
		{
			if (fn->At(p).m_Opcode == Opcode_FunctionCall)
				positions.push_back(p);
		}
		return positions;
	}

	std::vector<std::string>	CallNames(const CCompilerIR &ir)
	{
		std::vector<std::string>	names;
		// A module without a function yields no positions, so the function is not dereferenced in
		// that case.
		for (u32 p : CallPositions(ir))
		{
			const CStringView	name = CStringId::FromId(ir.Function()->At(p).m_NameWord).ToStringView();
			names.push_back(std::string(name.Data(), name.Length()));
		}
		return names;
	}

	bool	StoredConstant(const CCompilerIR &ir, const char *name, u32 outLanes[4])
	{
		std::array<u32, 4>	lanes;
		// On failure the caller's lanes keep their earlier values.
		if (!QwScriptCompile::ConstantLanes(ir, QwScriptCompile::StoredValue(ir, name), lanes))
			return false;
		for (u32 i = 0; i < 4; ++i)
			outLanes[i] = lanes[i];
		return true;
	}

	std::vector<std::string>	ModuleMessages(const CCompilerIR &ir)
	{
		CCompilerMessageStream	stream;
		ir.CopyMessagesTo(stream);
		std::vector<std::string>	lines;
		for (u32 i = 0; i < stream.Count(); ++i)
			lines.push_back(std::to_string(stream[i].m_Code) + " " + std::to_string(stream[i].m_Level) + " " + stream[i].m_Text.Data());
		return lines;
	}

	const SCompilerMessage	*CScriptHarness::FindMessage(u32 code) const
	{
		for (u32 i = 0; i < m_Messages.Count(); ++i)
		{
			if (m_Messages[i].m_Code == code)
				return &m_Messages[i];
		}
		return nullptr;
	}
}
