// The maths built-ins' hooks, shared between the declarations (which bind
// them to overloads), the IR rewrites that build calls of other maths
// functions, and the tests.
#pragma once

#include "kr_types.h"
#include "kr_string.h"

#include "cp_symbol_registry.h"
#include "cp_ir_constant_fold.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"

namespace Flarewisp
{
	class CCompilerParser;
	struct SCompilerParseCursor;

	namespace ParticleScript
	{
		typedef Compiler::IR::CRegID	CMathsReg;

		//----------------------------------------------------------------------
		// Syntax-tree build hooks and keyword parse handlers

#define QW_MATHS_BUILD_HOOK(name)	CCompilerASTNode	*name(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, \
																CStringId nameId, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> args, \
																SCompilerASTSymbolDomains &domains)
		QW_MATHS_BUILD_HOOK(_ExpandMathsRotateDegrees);
		QW_MATHS_BUILD_HOOK(_ExpandMathsOrientationToQuaternion);
		QW_MATHS_BUILD_HOOK(_ExpandMathsOrientationFromQuaternion);
		QW_MATHS_BUILD_HOOK(_ExpandMathsOrientationNlerp);
		QW_MATHS_BUILD_HOOK(_ExpandMathsBias);
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastBias);
		QW_MATHS_BUILD_HOOK(_ExpandMathsSafeNormalize);
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastSafeNormalize);
		QW_MATHS_BUILD_HOOK(_ExpandMathsSrgbToLinear);
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastSrgbToLinear);
		QW_MATHS_BUILD_HOOK(_ExpandMathsLinearToSrgb);
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastLinearToSrgb);
		QW_MATHS_BUILD_HOOK(_ExpandMathsDxdt);
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastDxdt);
		QW_MATHS_BUILD_HOOK(_ExpandMathsDxdT);
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastDxdT);
		QW_MATHS_BUILD_HOOK(_ExpandMathsReflect);
#undef QW_MATHS_BUILD_HOOK

#define QW_MATHS_PARSE_HANDLER(name)	bool	name(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, \
												 u8 &needsTerminator, CCompilerASTNode *&outNode)
		QW_MATHS_PARSE_HANDLER(_ParseMathsDeg2Rad);
		QW_MATHS_PARSE_HANDLER(_ParseMathsRad2Deg);
		QW_MATHS_PARSE_HANDLER(_ParseMathsRandSel);
		QW_MATHS_PARSE_HANDLER(_ParseMathsRandSign);
		QW_MATHS_PARSE_HANDLER(_ParseMathsDxdF);
		QW_MATHS_PARSE_HANDLER(_ParseMathsDudv);
		QW_MATHS_PARSE_HANDLER(_ParseMathsIxdt);
		QW_MATHS_PARSE_HANDLER(_ParseMathsIxdT);
#undef QW_MATHS_PARSE_HANDLER

		//----------------------------------------------------------------------
		// IR fold hooks (the constant folder's callback slot)

#define QW_MATHS_FOLD_HOOK(name)	bool	name(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, \
												 const CMathsReg *operands, const SCompilerIRConstant *const *constants, u32 operandCount, \
												 u32 out[4], u32 &outOperand)
		QW_MATHS_FOLD_HOOK(_FoldMathsRotateAxisAngle);
		QW_MATHS_FOLD_HOOK(_FoldMathsRotateOrientation);
		QW_MATHS_FOLD_HOOK(_FoldMathsOrientationMult);
		QW_MATHS_FOLD_HOOK(_FoldMathsOrientationSlerp);
#undef QW_MATHS_FOLD_HOOK

		//----------------------------------------------------------------------
		// IR expand hooks (the inline-call stage's callback slot)

#define QW_MATHS_EXPAND_HOOK(name)	bool	name(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
		QW_MATHS_EXPAND_HOOK(_RewriteMathsRotateAxisAngle);
		QW_MATHS_EXPAND_HOOK(_RewriteMathsRotateOrientation);
		QW_MATHS_EXPAND_HOOK(_RewriteMathsOrientationMult);
		QW_MATHS_EXPAND_HOOK(_RewriteMathsOrientationAxis);
		QW_MATHS_EXPAND_HOOK(_RewriteMathsCancelInverseOfInvert);		// orientation_invert
		QW_MATHS_EXPAND_HOOK(_RewriteMathsCancelInverseOfHsvToRgb);		// rgb2hsv
		QW_MATHS_EXPAND_HOOK(_RewriteMathsCancelInverseOfRgbToHsv);		// hsv2rgb
		QW_MATHS_EXPAND_HOOK(_RewriteMathsCancelInverseOfLinearToSrgb);	// srgb2linear
		QW_MATHS_EXPAND_HOOK(_RewriteMathsCancelInverseOfSrgbToLinear);	// linear2srgb
		QW_MATHS_EXPAND_HOOK(_RewriteMathsReverseBits8);
		QW_MATHS_EXPAND_HOOK(_RewriteMathsReverseBits32);
#undef QW_MATHS_EXPAND_HOOK

		//----------------------------------------------------------------------
		// IR range hooks (the range analysis' callback slot)

#define QW_MATHS_RANGE_HOOK(name)	bool	name(const CCompilerIR *ir, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options, \
												 const Compiler::IR::SOp_Generic *op, SValueRange *outRange)
		QW_MATHS_RANGE_HOOK(_RangeMathsRotateAxisAngle);
		QW_MATHS_RANGE_HOOK(_RangeMathsRotateOrientation);
		QW_MATHS_RANGE_HOOK(_RangeMathsBlackbody);
		QW_MATHS_RANGE_HOOK(_RangeMathsFastBlackbody);
		QW_MATHS_RANGE_HOOK(_RangeMathsRgbToHsv);
		QW_MATHS_RANGE_HOOK(_RangeMathsHsvToRgb);
#undef QW_MATHS_RANGE_HOOK

		//----------------------------------------------------------------------
		// Shared helpers

		// The register x when the instruction at `position` is -x or x * -1
		// (the constant second), resolved; none otherwise.
		CMathsReg	_NegationSource(const CCompilerIRFunctionEditor &editor, u32 position);
		// The reader is live and one of its resolved operands is written by the
		// instruction at `writer`.
		bool		_InstructionReads(const CCompilerIRFunctionEditor &editor, u32 reader, u32 writer);

		// The bit reversals by width: name, help, the static range and the
		// expand hook (none for width 4).
		struct SMathsReverseBitsRow
		{
			s32			m_Width;
			CStringView	m_Name;
			CStringView	m_Help;
			const SValueRange	*m_Range;
			void		*m_Expand;
		};
		extern const SMathsReverseBitsRow	g_MathsReverseBitsBuiltins[3];

		// The colour of a black body at a temperature in kelvins: the accurate
		// form (unit length) and the fast polynomial form (lanes in [0, 1]).
		void	MathsBlackbody(float temperature, float outRgb[3]);
		void	MathsFastBlackbody(float temperature, float outRgb[3]);
		// The green maxima of the two forms and where they lie.
		static constexpr u32	kBlackbodyPeakTemperatureBits = 0x45B0C933u;	// 5657.15
		static constexpr u32	kBlackbodyPeakGreenBits = 0x3F0F756Du;			// 0.5603855
		static constexpr u32	kFastBlackbodyPeakTemperatureBits = 0x45BD3000u;	// 6054.0
		static constexpr u32	kFastBlackbodyPeakGreenBits = 0x3F12D968u;		// 0.57362986
	}
}
