// What the script tests, fuzzers and benchmarks share around one compile:
// the script fields they declare, wrapping a parsed script as the body of a
// void "main" and typing it, and a look at the lowered or optimised function
// (the calls with their CPU binding keys, stores, constants, definitions).
// No test framework inside.
#pragma once

#include "cp_ast_context.h"
#include "cp_ir_function.h"
#include "cp_ir_module.h"
#include "cp_ir_ops.h"
#include "cp_message_stream.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace QwScriptCompile
{
	using namespace Flarewisp;

	// A script field: a value symbol of the script registry.
	struct SField
	{
		const char	*m_Name;
		s32			m_BaseType;
		u32			m_Frequency = Compiler::Frequency_PerParticle;
	};

	// One live call of an IR function.
	struct SCall
	{
		std::string							m_Name;
		std::string							m_Key;		// "samplerAudio:sample_float_int_SceneCtx": what the back end binds
		u32									m_Position = 0;
		std::vector<Compiler::IR::CRegID>	m_Operands;
		Compiler::IR::CRegID				m_Result;
	};

	// Adds the fields to the script registry with their value types; false
	// when one cannot be added.
	bool	AddFields(CCompilerSymbolRegistry &script, const CCompilerTypeLibrary &library, std::initializer_list<SField> fields);

	// Parses `text` into `ctx`, makes it (a scope, or one statement) the body
	// of a void "main" without parameters and types it against the
	// environment's root and the script registry; false on any error (the
	// messages stay in `ctx`).
	bool	ParseAndTypeAsMain(SCompilerEnvironment &env, CCompilerASTContext &ctx, const char *text, const PCompilerSymbolRegistry &script);

	// What the messages say, one line each.
	std::string	MessageText(const CCompilerMessageStream &messages);

	// The calls to external functions left in the module's function, in order.
	std::vector<SCall>			Calls(const CCompilerIR &ir);
	std::vector<std::string>	CallNames(const CCompilerIR &ir);
	// The CPU binding keys of the calls left in the function, in order.
	std::vector<std::string>	CallKeys(const CCompilerIR &ir);
	// The value register stored to the external `name` (the last store), or none.
	Compiler::IR::CRegID	StoredValue(const CCompilerIR &ir, const char *name);
	// The four lanes of a constant register; false for anything else.
	bool	ConstantLanes(const CCompilerIR &ir, Compiler::IR::CRegID reg, std::array<u32, 4> &out);
	// The live instruction writing the register's value, or null.
	const Compiler::IR::SOp_Generic	*Definition(const CCompilerIR &ir, Compiler::IR::CRegID reg);
	// How many live instructions of an opcode (and sub-operation, when given).
	u32		CountOps(const CCompilerIR &ir, u32 opcode, u32 subOp = kInvalidIndex);
}
