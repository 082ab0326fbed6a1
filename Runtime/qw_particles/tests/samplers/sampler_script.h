// The sampler tests' and benchmarks' stand-in for the graph front end's script
// compile: an environment with the built-ins, the context types and every
// sampler type ParticleScript::DeclareSamplers declares; a script registry
// with value fields, the particle, scene and random contexts and the sampler
// symbols the nodes declare; lowering one script as the body of "main" and
// optimising a copy; then a look at what remains (calls with their CPU
// binding keys, stores, constants). No test framework inside.
#pragma once

#include "ps_samplers.h"
#include "ps_nodegraph_build_options.h"
#include "ps_script_compile.h"

#include "cp_ast_context.h"
#include "cp_ir_function.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"
#include "cp_ir_ops.h"
#include "cp_ir_optimizer_stats.h"
#include "cp_ir_ranges_builder.h"
#include "cp_message_stream.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <array>
#include <string>
#include <vector>

namespace Flarewisp { class CParticleSamplerCPU; }

namespace QwSamplersTest
{
	using namespace Flarewisp;

	// Optimiser switch words: every stage, with and without the
	// static-resource optimisations.
	constexpr u32	kAllStages = 0x013FFu;
	constexpr u32	kAllStagesAndSamplers = kAllStages | SIROptimizerOptions::Switch_SamplerCFL;

	using QwScriptCompile::SField;
	using QwScriptCompile::SCall;

	class CSamplerScript
	{
	public:
		// The compiler's process tables (once).
		static bool	SetUpProcess();

		SCompilerEnvironment	m_Env;
		CCompilerASTContext		m_DeclContext;	// over the environment's types, for the nodes' symbol declarations
		PCompilerSymbolRegistry	m_Script;
		PCompilerIR				m_IR;			// lowered
		CCompilerMessageStream	m_Messages;

		// Built-ins, contexts, every sampler type, and the fields.
		bool	Init(std::initializer_list<SField> fields);
		// The node declares its sampler under `name` into the script registry.
		void	Declare(CParticleNodeSamplerData &node, const char *name, bool overridable, const SEffectBuildOptions &options = SEffectBuildOptions());
		// A sampler symbol of the named type, bound to `object` (binding kind 1)
		// or replaceable (kind 2), through the nodes' shared record.
		bool	AddSampler(const char *name, const char *typeName, CParticleSamplerCPU *object, bool replaceable = false);
		const SCompilerSymbol		*Symbol(const char *name) const;
		const CCompilerTypeClass	*Class(const char *name) const;

		// Parse, type, prune and lower the script as the body of "main".
		bool	Lower(const char *text);
		// A copy of the lowered module optimised with these switches and
		// model-inlining word; `build` reaches the hooks as the build options of
		// a layer's compile state.
		PCompilerIR	Optimized(u32 switches, u32 modelInlining = 0, const SEffectBuildOptions *build = nullptr) const;

		static std::vector<SCall>		Calls(const CCompilerIR &ir) { return QwScriptCompile::Calls(ir); }
		static std::vector<std::string>	CallNames(const CCompilerIR &ir) { return QwScriptCompile::CallNames(ir); }
		// The instruction writing the register's value, or null.
		static const Compiler::IR::SOp_Generic	*Definition(const CCompilerIR &ir, Compiler::IR::CRegID reg) { return QwScriptCompile::Definition(ir, reg); }
		// What the messages say, one line each.
		std::string	MessageText() const { return QwScriptCompile::MessageText(m_Messages); }
	};

	// The stores, constants, opcode counts and call keys of a function.
	using QwScriptCompile::StoredValue;
	using QwScriptCompile::ConstantLanes;
	using QwScriptCompile::CountOps;
	using QwScriptCompile::CallKeys;

	inline float	AsFloat(u32 bits) { float f; __builtin_memcpy(&f, &bits, 4); return f; }
	inline u32		AsBits(float f) { u32 b; __builtin_memcpy(&b, &f, 4); return b; }
}
