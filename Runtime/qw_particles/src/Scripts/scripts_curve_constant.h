// Whether a curve argument of a call is a curve that holds one value over
// its whole range, as the optimiser hooks of random vectors and spatial
// kernels ask.
#pragma once

#include "cp_ir_function.h"

namespace Flarewisp
{
	class CCompilerIRFunctionEditor;

	namespace ScriptsIR
	{
		// The register is loaded from an external that carries a CPU curve
		// sampler bound to a curve resource whose optimised record (asked with
		// an empty request) is the constant model, its value range that one
		// value: true with the value.
		bool	ConstantCurveValue(const CCompilerIRFunctionEditor &editor, Compiler::IR::CRegID curve, float &outValue);
	}
}
