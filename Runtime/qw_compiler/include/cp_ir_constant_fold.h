// Constant folding evaluators: for one instruction, the register that
// already holds its value (a new constant of the module's pool or one of its
// operands), or none.
//
// Whole constant expressions fold lane by lane with the scalar rules the VM
// runs (cp_ir_scalar_rules.h). Identities with one constant operand apply
// only where they give the unoptimised value for every input (+-0, +-inf and
// NaN included, rounding aside): x * 1, x & 0, max(x, +inf)... Float
// constants compare within the options' tolerance in units in the last place.
// Integer division by a constant zero is reported (error 510) and left.
#pragma once

#include "kr_types.h"

#include "cp_ir_function.h"
#include "cp_ir_module.h"
#include "cp_ir_optimizer_stats.h"
#include "cp_cpu_bindings.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			// The folding callback an external function may carry (its first
			// callback slot): true when it folded, with either an operand index in
			// `outOperand` or, left invalid, the value in `out`.
			typedef bool	(*FFoldCallback)(CCompilerIR &ir, const SIROptimizerOptions &options, const SOp_Generic &op,
											 const CRegID *operands, const SCompilerIRConstant *const *constants, u32 operandCount,
											 u32 out[4], u32 &outOperand);

			// Runs a pure external function on constant operands through its
			// binding into `result`, with the slots the VM builds for the same call
			// (FCPUCallStub), so that a folded call gives the VM's value: stream
			// arguments as one-element views of stride 0, values of 4 bytes in
			// their slot, larger ones by pointer, the result through a one-element
			// view for a function that writes it so. False (nothing called) when
			// an operand is not a constant of int, float (1 to 4 lanes) or
			// quaternion type.
			bool	_EvalPureExternalFunctionFromConstantsIFP(const SOp_Generic &op, const SCompilerIRExternalFunction &function, const SCPUBinding &binding,
															  void *result, u32 resultSize, const void *object, const SCompilerIRConstant *const *constants);

			// Two floats whose ordered encodings differ by at most `tolerance`.
			bool	FloatsClose(u32 a, u32 b, u32 tolerance);

			// `operands` are the resolved operand registers, `constants` their
			// pool entries (null for non-constants), `allConstant` true when every
			// operand is a constant (also with none).
			CRegID	FoldInstruction(CCompilerIR &ir, const SIROptimizerOptions &options, SOptimizerStats &stats, const SOp_Generic &op,
									const CRegID *operands, const SCompilerIRConstant *const *constants, u32 operandCount, bool allConstant);
		}
	}
}
