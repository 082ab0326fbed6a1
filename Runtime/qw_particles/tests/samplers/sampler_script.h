// A small stand-in for the graph front end's script compile with sampler
// symbols: a type library with the built-ins, the context types and the
// sampler types; a script registry with value fields, the particle and random
// contexts and sampler symbols; lowering and optimising one script; and a
// look at the calls that remain.
#pragma once

#include "cp_ast_context.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"
#include "cp_ir_ranges_builder.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

namespace Flarewisp { class CParticleSamplerCPU; }

#include <string>
#include <vector>

namespace QwSamplerScript
{
	using namespace Flarewisp;

	struct SField
	{
		const char	*m_Name;
		s32			m_BaseType;
		u32			m_Frequency;
	};

	// One live call of an IR function: its name and operand registers.
	struct SCall
	{
		std::string						m_Name;
		u32								m_Position;
		std::vector<Compiler::IR::CRegID>	m_Operands;
		Compiler::IR::CRegID			m_Result;
	};

	class CSamplerScript
	{
	public:
		// Compiler tables once per process.
		static bool	SetUpProcess();

		SCompilerEnvironment	m_Env;
		PCompilerSymbolRegistry	m_Script;
		PCompilerIR				m_IR;		// lowered
		CCompilerMessageStream	m_Messages;

		// The environment with the built-ins, the contexts, the sampler types
		// (enumerations, textures, atlas, grids) and the fields.
		bool	Init(std::initializer_list<SField> fields);
		// A sampler symbol of the named type, bound to `object` (binding kind 1)
		// or replaceable (kind 2).
		bool	AddSampler(const char *name, const char *typeName, CParticleSamplerCPU *object, bool replaceable = false);

		// Parse, type, prune and lower the script as the body of "main".
		bool	Lower(const char *text);
		// A copy of the lowered module optimised with the switches.
		PCompilerIR	Optimized(u32 switches) const;

		static std::vector<SCall>	Calls(const CCompilerIR &ir);
		static std::vector<std::string>	CallNames(const CCompilerIR &ir);
		// The instruction writing the register's value, or null.
		static const Compiler::IR::SOp_Generic	*Definition(const CCompilerIR &ir, Compiler::IR::CRegID reg);
		// What the messages say, one line each.
		std::string	MessageText() const;
	};
}
