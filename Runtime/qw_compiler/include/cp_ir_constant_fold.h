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

			// A one-element stream view over a compile-time value, as a native
			// function that takes instance or stream values reads its argument.
			struct SCPUConstStreamView
			{
				const void	*m_Data = nullptr;
				u32			m_Count = 0;
			};

			// How compile-time folding calls a CPU binding's stub: the argument
			// list (the bound object first when there is one; then one pointer per
			// operand: to its value, or to a one-element stream view of it when the
			// argument accepts instance or stream registers; last, for a function
			// whose result follows its arguments' class, a view of the result), its
			// length, the binding's word and the 16-byte result buffer.
			typedef void	(*FCPUConstCallStub)(const void *const *arguments, u32 count, s32 word, void *result);

			// Runs a pure external function on constant operands through its
			// binding into `result`. False (nothing called) when an operand is not
			// a constant of int, float (1 to 4 lanes) or quaternion type.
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
