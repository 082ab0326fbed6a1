// Small helpers of the maths IR hooks: constant lanes, nearness, call
// recognition and external function records.
#pragma once

#include "maths_internal.h"

#include "cp_ir_module.h"
#include "cp_ir_function.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace MathsIR
		{
			typedef Compiler::IR::CRegID		CRegID;
			typedef Compiler::IR::SOp_Generic	SOp;

			static constexpr float	kNearTolerance = 1.0e-7f;		// 0x33D6BF95
			static constexpr float	kTurnTolerance = 1.0e-8f;		// 0x322BCC77
			static constexpr float	kInvTwoPi = 0.15915494f;		// 0x3E22F983

			inline float	Float(u32 bits) { float f; __builtin_memcpy(&f, &bits, 4); return f; }
			inline u32		Bits(float f) { u32 b; __builtin_memcpy(&b, &f, 4); return b; }

			bool	AllFinite(const SCompilerIRConstant &c, u32 lanes);
			// A constant the calls give back unchanged: finite, and no -0 lane
			// (their sums turn -0 into +0).
			bool	IsPlainFinite(const SCompilerIRConstant &c, u32 lanes);
			bool	IsNearZero(const SCompilerIRConstant &c, u32 lanes);
			bool	IsNear(const SCompilerIRConstant &a, const SCompilerIRConstant &b);
			bool	IsNearIdentity(const SCompilerIRConstant &q);
			// |len^2 - 1| small: a rotation axis or orientation that rotates.
			bool	IsUnit(const SCompilerIRConstant &c, u32 lanes);
			// A whole number of turns (an infinite or NaN angle never is).
			bool	IsWholeTurn(float angle);

			// The pool entry of a resolved constant register, or null.
			const SCompilerIRConstant	*ConstantOf(const CCompilerIRFunctionEditor &editor, CRegID reg);
			// The live instruction defining the resolved register, and its position.
			const SOp	*DefinitionOf(const CCompilerIRFunctionEditor &editor, CRegID reg, u32 *outPosition = nullptr);
			// The register defined by a call of `name` with `argCount` arguments.
			const SOp	*CallOf(const CCompilerIRFunctionEditor &editor, CRegID reg, CStringId name, u32 argCount, u32 *outPosition = nullptr);

			// Every lane of the register is finite or NaN, never infinite: a
			// finite constant, or the result of a call or external whose declared
			// range has finite bounds (ranges bound the non-NaN values).
			bool	IsProvenFinite(const CCompilerIRFunctionEditor &editor, CRegID reg);

			// Finds or adds a one-argument record of `name`: result type, the
			// argument, properties 0x24, the semantics word and the hooks (expand
			// and fixed range). kInvalidIndex on failure.
			u32		FindOrAddRecord(CCompilerIR &ir, CStringId name, s32 resultType, const SCompilerIRExternalArg &argument, u32 semantics,
									void *expand, const SValueRange *range);

			// `x` with every lane NaN when any lane of `source` (by default x
			// itself) is NaN or infinite, as the call it replaces gives, else x
			// with its -0 lanes as +0: x + splat((source - source) summed).
			// Inserted at *cursor (advanced); none on failure.
			CRegID	KeepNonFinite(CCompilerIRFunctionEditor &editor, u32 *cursor, const SCompilerLocation &location, CRegID x, CRegID source = CRegID());
		}
	}
}
