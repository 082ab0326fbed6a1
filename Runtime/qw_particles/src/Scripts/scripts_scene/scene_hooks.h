// The hooks of the scene built-ins, declared by the scene group: the frame
// constants and parse handlers, the axis-system conversion, the orientation
// builders and the query unpacking, folds and rewrites.
#pragma once

#include "../scripts_builtins/builtins_decl.h"

#include "cp_parser_keyword.h"
#include "cp_ir_constant_fold.h"

namespace Flarewisp
{
	namespace SceneHooks
	{
		typedef Compiler::IR::CRegID	CRegID;

		// The nine axis built-ins, in declaration order.
		enum EAxisBuiltin : u32
		{
			Axis_Side, Axis_Vertical, Axis_Depth, Axis_Left, Axis_Right, Axis_Down, Axis_Up, Axis_Backward, Axis_Forward,
			Axis__Count,
		};
		FCompilerCallBuilder	AxisBuilder(u32 axis);
		FCompilerCallBuilder	IsRightBuilder();
		FCompilerCallBuilder	IsRightSignBuilder();
		FCompilerCallBuilder	CoordinateSystemBuilder();

		// The float3 keyword of source frame 0 to 3; null outside.
		FCompilerKeywordParser	Float3Parser(u32 sourceFrame);

		// convert (signs kept) and convert_u (permutation only).
		CCompilerIRFunctionEditor::FnCallExpansion	ConvertExpansion(bool keepSigns);

		// The orientation builders. `function` 0 orientation_f, 1 _u, 2 _fu,
		// 3 _fs forward to their "_norm" form.
		FCompilerCallBuilder	OrientationToNormBuilder(u32 function);
		FCompilerCallBuilder	AxisAngleBuilder(bool degrees);
		FCompilerCallBuilder	EulerBuilder(bool vectorArgument, bool degrees);
		FCompilerCallBuilder	EulerFromOrientationBuilder(bool degrees);

		// The queries.
		FCompilerCallBuilder	UnpackNormalBuilder();
		FCompilerCallBuilder	UnpackDistBuilder();
		FCompilerCallBuilder	UnpackSurfaceTypeBuilder();
		bool	FoldRaycastNoTrace(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const CRegID *operands,
								   const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);
		bool	FoldSweepNoTrace(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const CRegID *operands,
								 const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);
		bool	RewriteIntersect(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	RewriteSweep(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		// xyz in [-1, 1], w in [0, +inf], every bound included.
		const SValueRange	&QueryResultRange();
	}
}
