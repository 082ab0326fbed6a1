// The transform built-ins: the calls the graph front end emits for every
// transform node, and the optimiser hooks that simplify them.
//
// Three families of eight conversions: xform_<c> applies the transform of
// conversion c to a value, dxformdt_<c> is its derivative with respect to
// time and dxformdx_<c> its derivative with respect to the value (the
// transform without its translation). The direction conversions also take
// and return an orientation. Every call is (value, int mask, pCtxS):
//
//   mask bit 0  apply the translation (the value is a point)
//   mask bit 1  apply the rotation
//   mask bit 2  apply the scale
//   bits 3-4    source frame code, bits 5-6 destination frame code; codes
//               with bit 1 set (2, 3) are local frames, the others world
//               frames. The two local codes name one frame; world codes
//               name the same frame only when equal.
//
// The hooks:
// - _FoldXFormIdentity: a zero vector without translation, or a conversion
//   between one frame, is the value itself (the time derivative of a
//   conversion between one frame is the zero vector).
// - _RangeXForm: a rotation-only transform keeps the value's length (its
//   time derivative is unbounded).
// - _RewriteXFormChain: a zero point keeps only its translation; a pair of
//   transforms whose outer one undoes the inner one cancels; a pair meeting
//   in one frame fuses into one call; a rotation of a (uniformly scaled)
//   random direction is the direction itself, unless the options' second
//   word asks to keep it (bit 0).
// - _RewriteXFormDerivativeX: dxformdx_<c>(v, m) is xform_<c>(v, m & -2).
//
// Chains of derivative calls are not inverse pairs (the time derivative of a
// product is not the product of the derivatives), so cancelling, fusing and
// dropping rotations apply to xform_ calls only; a dropped scaling factor
// must be a finite constant, so that no NaN or infinity outcome changes.
#pragma once

#include "kr_types.h"
#include "kr_string.h"

#include "cp_ir_function.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	struct SCompilerIRConstant;
	struct SIROptimizerOptions;
	struct SValueRange;
	class CCompilerIR;
	class CCompilerIRFunctionEditor;
	class CCompilerIRRangesBuilder;

	namespace ParticleScript
	{
		struct SXFormConversion
		{
			const char	*m_Suffix;
			u32			m_SuffixLength;
			u8			m_Direction;		// 0 points ("f"), 1 directions ("d")
			u32			m_SourceSemantics;
			u32			m_DestinationSemantics;
		};

		constexpr u32	kXFormConversionCount = 8;
		// Row 4 x direction + 2 x (source is world) + (destination is world).
		extern const SXFormConversion	kXFormConversions[kXFormConversionCount];
		// Row 2c: "xform_" + suffix of conversion c; row 2c + 1: "dxformdt_" + suffix.
		extern const CStringView		kXFormChainNames[2 * kXFormConversionCount];
		// Row c: "dxformdx_" + suffix of conversion c.
		extern const CStringView		kDXFormDXNames[kXFormConversionCount];

		// Mask fields.
		inline u32	XFormParts(u32 mask) { return mask & 7u; }
		inline u32	XFormSource(u32 mask) { return (mask >> 3) & 3u; }
		inline u32	XFormDestination(u32 mask) { return (mask >> 5) & 3u; }
		inline bool	IsLocalFrame(u32 code) { return (code & 2u) != 0; }

		// The row of kXFormChainNames (or kDXFormDXNames) naming `name`, or
		// kInvalidIndex.
		u32		FindXFormChainName(CStringView name);
		u32		FindDXFormDXName(CStringView name);

		// Declares the 24 transform symbols into the root registry and
		// registers the derivative signatures; false at the first symbol or
		// overload that cannot be made, or when a signature was not stored.
		bool	DeclareXFormBuiltins(SCompilerEnvironment &environment);

		bool	_FoldXFormIdentity(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const Compiler::IR::CRegID *operands,
								   const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);
		bool	_RangeXForm(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options,
							const Compiler::IR::SOp_Generic *instruction, SValueRange *outRange);
		bool	_RewriteXFormChain(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	_RewriteXFormDerivativeX(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);

		// All lanes hold one value: scalars, constants with equal lanes,
		// broadcasts, and products and quotients of such. Walks at most 64
		// levels (and a bounded number of registers); beyond: false.
		bool	_IsUniformRegister(const CCompilerIRFunctionEditor &editor, Compiler::IR::CRegID reg);
		// vrand(), possibly multiplied or divided by uniform factors that are
		// finite constants (divisors also non-zero), so that the value is a
		// finite direction whatever the run time holds (64 levels at most;
		// beyond: false).
		bool	_IsScaledRandomDirection(const CCompilerIRFunctionEditor &editor, Compiler::IR::CRegID reg);
	}
}
