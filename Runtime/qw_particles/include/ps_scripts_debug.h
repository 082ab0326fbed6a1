// The script built-ins of namespace debug: compile-time checks (info,
// warning, error, assert) and debug drawing (enabled, drawValue, drawLine),
// with the script type "alignMode" (left 0, center 1, right 2).
//
// A check whose condition and message id are constants is settled by the
// inline-call stage: it reports its message (the graph node's Message when a
// CParticleNodeDebugCheck made the call, else the kind's default text; the id
// when not 0, else the kind's code: info 2600, warning 1600, error 600,
// assert 601) when info/warning/error see true or assert sees false, and is
// removed either way. Any other check stays for run time. Stripping user
// debug code (optimiser switch 0x1000) removes checks and draws; a draw whose
// `enabled` is the constant false folds away, a line from a register to
// itself is removed.
#pragma once

#include "ps_scripts_model.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		enum EDebugCheckKind : u32
		{
			DebugCheck_Info = 0,
			DebugCheck_Warning,
			DebugCheck_Error,
			DebugCheck_Assert,
		};

		bool	DeclareDebugBuiltins(SCompilerEnvironment &environment);

		bool	ExpandDebugCheck(CCompilerIRFunctionEditor &editor, u32 optionWord, u32 position, u32 kind);
		bool	FoldDisabledDraw(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const Compiler::IR::CRegID *operands,
								 const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);
		bool	StripDrawValue(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	StripDrawLine(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
	}
}
