// Fold hooks of the maths built-ins: calls whose result is one of their
// arguments (a whole number of turns, the identity orientation, a cursor at
// an end of an interpolation).
//
// A fold must not change what the program gives for NaN or infinite values:
// the operands it drops must be constants with finite lanes (an axis or an
// orientation also of non-zero length), and the operand it keeps must be a
// constant with finite lanes too, since the call itself turns an infinite
// lane into NaN. Calls of run-time values that keep an operand are left to
// the expand hooks, which keep that outcome explicitly. A kept constant with
// a -0 lane is left to the CPU binding: the call's sums may give +0 there.
#include "maths_internal.h"
#include "maths_ir_util.h"

#include <cmath>

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;
		using namespace MathsIR;

		bool	_FoldMathsRotateAxisAngle(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CMathsReg *,
										  const SCompilerIRConstant *const *constants, u32 operandCount, u32 *, u32 &outOperand)
		{
			if (operandCount != 3)
				return false;
			const SCompilerIRConstant	*a = constants[0], *b = constants[1], *c = constants[2];
			if (b == nullptr || c == nullptr || !AllFinite(*b, 3) || IsNearZero(*b, 3) || !AllFinite(*c, 1) || a == nullptr || !IsPlainFinite(*a, 3))
				return false;
			if (IsWholeTurn(Float(c->m_Lanes[0])) || IsNearZero(*a, 3))
			{
				outOperand = 0;
				return true;
			}
			return false;
		}

		bool	_FoldMathsRotateOrientation(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CMathsReg *,
											const SCompilerIRConstant *const *constants, u32 operandCount, u32 *, u32 &outOperand)
		{
			if (operandCount != 2)
				return false;
			const SCompilerIRConstant	*a = constants[0], *q = constants[1];
			if (a == nullptr || q == nullptr || !IsPlainFinite(*a, 3) || !AllFinite(*q, 4) || IsNearZero(*q, 4))
				return false;
			if (IsNearIdentity(*q) || IsNearZero(*a, 3))
			{
				outOperand = 0;
				return true;
			}
			return false;
		}

		bool	_FoldMathsOrientationMult(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CMathsReg *,
										  const SCompilerIRConstant *const *constants, u32 operandCount, u32 *, u32 &outOperand)
		{
			if (operandCount != 2)
				return false;
			const SCompilerIRConstant	*a = constants[0], *b = constants[1];
			if (a == nullptr || b == nullptr || !IsPlainFinite(*a, 4) || !IsPlainFinite(*b, 4))
				return false;
			if (IsNearIdentity(*a))
				outOperand = 1;
			else if (IsNearIdentity(*b))
				outOperand = 0;
			else
				return false;
			return true;
		}

		bool	_FoldMathsOrientationSlerp(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CMathsReg *,
										   const SCompilerIRConstant *const *constants, u32 operandCount, u32 *, u32 &outOperand)
		{
			if (operandCount != 3)
				return false;
			const SCompilerIRConstant	*a = constants[0], *b = constants[1], *c = constants[2];
			if (a == nullptr || b == nullptr || c == nullptr || !IsPlainFinite(*a, 4) || !IsPlainFinite(*b, 4) || IsNearZero(*a, 4) || IsNearZero(*b, 4))
				return false;
			const float	t = Float(c->m_Lanes[0]);
			if (t == 0.0f)
				outOperand = 0;
			else if (t == 1.0f)
				outOperand = 1;
			else if (IsNear(*a, *b))
				outOperand = 0;
			else
				return false;
			return true;
		}
	}
}
