// The script built-in tests' compile: an environment built by the particle
// compiler context with chosen declaration slots filled (the others empty),
// a script registry of value fields and the five contexts, and one script
// compiled as the body of "main": typed (the syntax-tree context kept for
// inspection), lowered, and optimised on copies. No test framework inside.
#pragma once

#include "ps_particle_compiler_context.h"
#include "ps_scripts_model.h"
#include "ps_script_compile.h"

#include "cp_ast_context.h"
#include "cp_ir_module.h"
#include "cp_message_stream.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <string>
#include <utility>
#include <vector>

namespace QwScriptsTest
{
	using namespace Flarewisp;

	using QwScriptCompile::SField;

	typedef std::pair<u32, ParticleScript::FDeclarationGroup>	SSlot;

	class CScriptHarness
	{
	public:
		// The compiler's process tables (once).
		static bool	SetUpProcess();

		CScriptHarness() = default;
		~CScriptHarness();
		CScriptHarness(const CScriptHarness &) = delete;
		CScriptHarness	&operator=(const CScriptHarness &) = delete;

		SCompilerEnvironment	m_Env;
		PCompilerSymbolRegistry	m_Script;
		CCompilerASTContext		*m_Ctx = nullptr;		// of the last Type (null once lowered)
		PCompilerIR				m_IR;
		CCompilerMessageStream	m_Messages;
		std::vector<CString>	m_BuildTags;			// handed to each compile
		u8						m_Deterministic = 0;
		bool					m_SetupResult = false;

		// The context with the installed groups (the particles library's).
		bool	InitInstalled(std::initializer_list<SField> fields = {});
		// The context with only `slots` filled; false when the environment has
		// no root or type library (m_SetupResult holds the set-up's answer).
		bool	Init(std::initializer_list<SSlot> slots, std::initializer_list<SField> fields = {});

		// Parse and type the script as the body of "main".
		bool	Type(const char *text);
		// Type, prune and lower.
		bool	Lower(const char *text);
		// A copy of the lowered module optimised with these switches; `build`
		// reaches the hooks as the build options of a layer's compile state.
		PCompilerIR	Optimized(u32 switches, const SEffectBuildOptions *build = nullptr) const;

		u32		TypeId(const char *name) const { return m_Env.m_TypeLibrary->FindTypeId(CStringView(name)); }
		// What the messages say, one line each; the first message of a code.
		std::string				MessageText() const;
		const SCompilerMessage	*FindMessage(u32 code) const;

	private:
		bool	_Init(const std::vector<SSlot> &slots, std::initializer_list<SField> fields);
	};

	// The calls left in the module's function, by callee name, in order.
	std::vector<std::string>	CallNames(const CCompilerIR &ir);
	// The lanes of the constant last stored to the external `name`; false when
	// nothing or no constant is stored there.
	bool	StoredConstant(const CCompilerIR &ir, const char *name, u32 outLanes[4]);
	// The function-call instruction positions of the module's function.
	std::vector<u32>			CallPositions(const CCompilerIR &ir);
	// The messages of a module, one "code level text" line each.
	std::vector<std::string>	ModuleMessages(const CCompilerIR &ir);

	inline float	AsFloat(u32 bits) { float f; __builtin_memcpy(&f, &bits, 4); return f; }
	inline u32		AsBits(float f) { u32 b; __builtin_memcpy(&b, &f, 4); return b; }
}
