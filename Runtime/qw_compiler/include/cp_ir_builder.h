// The IR builder's entry points (CCompilerIR::CreateFromAST consumes the
// context; BuildFromAST leaves it to the caller) and the function codes of
// a maths-function node that the builder expands into primitive operations
// beyond the IR's own codes.
#pragma once

#include "kr_types.h"

#include "cp_ir_module.h"
#include "cp_ir_ops.h"

namespace Flarewisp
{
	class CCompilerASTContext;

	namespace Compiler
	{
		namespace IR
		{
			// pow(a, b) and fast_pow(a, b): exp2(b * log2(a)).
			constexpr u32	kMathFuncPow = SOp_MathFunc::Count;
			constexpr u32	kMathFuncFastPow = SOp_MathFunc::Count + 1;

			// Lowers the context's typed, pruned tree into the module's function:
			// register counts and bytecode cleared, the function replaced. False
			// without a type library or when the build reported errors (in the
			// module's messages); the module keeps what was emitted.
			bool	BuildFromAST(CCompilerIR &module, CCompilerASTContext &context, bool dumpRegisterCounts);
		}
	}
}
