#include "scripts_harness.h"

#include "cp_parser.h"
#include "cp_ast_node.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_types.h"

#include "kr_mem.h"

namespace QwScriptsTest
{
	bool	CScriptHarness::SetUpProcess()
	{
		return Compiler::RegisterASTNodeClasses() && CCompilerParser::BuildLookupTables();
	}

	CScriptHarness::~CScriptHarness()
	{
		m_IR = nullptr;
		Mem::Delete(m_Ctx);
	}

	bool	CScriptHarness::Init(std::initializer_list<SSlot> slots, std::initializer_list<SField> fields)
	{
		ParticleScript::FDeclarationGroup	saved[ParticleScript::DeclarationGroup__Count];
		for (u32 g = 0; g < ParticleScript::DeclarationGroup__Count; ++g)
			saved[g] = ParticleScript::SetDeclarationGroup(g, nullptr);
		for (const SSlot &s : slots)
			ParticleScript::SetDeclarationGroup(s.first, s.second);
		m_SetupResult = Nodegraph::SetupParticleCompilerContext(m_Env);
		for (u32 g = 0; g < ParticleScript::DeclarationGroup__Count; ++g)
			ParticleScript::SetDeclarationGroup(g, saved[g]);
		if (m_Env.m_TypeLibrary == nullptr || m_Env.m_RootRegistry == nullptr)
			return false;
		CCompilerTypeLibrary	&lib = *m_Env.m_TypeLibrary;
		m_Script = CCompilerSymbolRegistry::Create();
		if (m_Script == nullptr)
			return false;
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

	bool	CScriptHarness::Type(const char *text)
	{
		m_Messages.Clear();
		m_IR = nullptr;
		Mem::Delete(m_Ctx);
		m_Ctx = Mem::New<CCompilerASTContext>();
		if (m_Ctx == nullptr)
			return false;
		CCompilerASTContext	*ctx = m_Ctx;
		ctx->SetTypeLibrary(m_Env.m_TypeLibrary);
		ctx->SetBuildTags(m_BuildTags.data(), u32(m_BuildTags.size()));
		ctx->SetDeterministic(m_Deterministic);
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
		// The module takes the context over.
		CCompilerASTContext	*ctx = m_Ctx;
		m_Ctx = nullptr;
		m_IR = CCompilerIR::CreateFromAST(ctx, false);
		if (m_IR == nullptr || m_IR->HasErrors() || m_IR->Function() == nullptr)
		{
			if (m_IR != nullptr)
				m_IR->CopyMessagesTo(m_Messages);
			return false;
		}
		return true;
	}

	PCompilerIR	CScriptHarness::Optimized(u32 switches, const void *build) const
	{
		PCompilerIR	ir = m_IR != nullptr ? CCompilerIR::Clone(*m_IR) : PCompilerIR();
		if (ir == nullptr)
			return ir;
		SIROptimizerOptions	options;
		options.m_Switches = switches;
		options.m_Output = const_cast<void*>(build);
		ir->Optimize(options, false);
		return ir;
	}

	std::string	CScriptHarness::MessageText() const
	{
		std::string	text;
		for (u32 i = 0; i < m_Messages.Count(); ++i)
			text += std::string(CCompilerMessageStream::FormatMessage(m_Messages[i], false).Str()) + "\n";
		return text;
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
