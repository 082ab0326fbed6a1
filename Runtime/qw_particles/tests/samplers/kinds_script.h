// Compiling scripts that call sampler members, for the tests and benchmarks
// of the anim-track, audio, event-stream, text and vector-field kinds: an
// environment with the built-ins, the context types and the sampler types
// that ParticleScript::DeclareSamplers declares; a script registry with value
// fields, the three contexts and the symbols the nodes declare; lowering one
// script and optimising it; the calls that remain and their CPU binding keys.
#pragma once

#include "ps_samplers.h"
#include "ps_nodegraph_build_options.h"

#include "cp_ast_context.h"
#include "cp_ir_module.h"
#include "cp_message_stream.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <string>
#include <vector>

namespace QwSamplersTest
{
	using namespace Flarewisp;

	struct SScriptField
	{
		const char	*m_Name;
		s32			m_BaseType;
	};

	// One call left in an optimised module.
	struct SScriptCall
	{
		std::string		m_Key;		// "samplerAudio:sample_float_int_SceneCtx": what the back end binds
		u32				m_Operands = 0;
		u32				m_Position = 0;
	};

	class CKindsScript
	{
	public:
		// The compiler's process tables (once).
		static bool	SetUpProcess();

		// Built-ins, contexts, every sampler type, and per-particle fields.
		bool	Init(std::initializer_list<SScriptField> fields);
		// The node declares its sampler under `name` into the script registry.
		void	Declare(CParticleNodeSamplerData &node, const char *name, bool overridable, const SEffectBuildOptions &options = SEffectBuildOptions());
		const SCompilerSymbol	*Symbol(const char *name) const;

		// Parse, type, prune and lower the script as the body of "main".
		bool	Lower(const char *text);
		PCompilerIR	Optimized(u32 switches) const;
		static std::vector<SScriptCall>	Calls(const CCompilerIR &ir);
		std::string	MessageText() const;

		const CCompilerTypeClass	*Class(const char *name) const;

		SCompilerEnvironment	m_Env;
		CCompilerASTContext		m_DeclContext;
		PCompilerSymbolRegistry	m_Script;
		PCompilerIR				m_IR;
		CCompilerMessageStream	m_Messages;
	};
}
