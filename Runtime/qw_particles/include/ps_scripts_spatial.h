// The spatial-layer built-ins: the script type "SpatialLayerType" whose
// methods insert particles with payloads into a proximity database and
// query it (neighbour counts, the payloads of the closest entries, sums,
// averages, minima, maxima, kernel-weighted sums, per-cell reads). The front
// end's spatial-layer nodes generate the calls ("INTERNAL, do not call
// directly."); only neighborCount2 and countInCell have empty help.
//
// Payload variants F1..F4 (float payloads) and I1..I4 (int payloads); kernel
// results are float for both. insert needs write access to the layer; every
// other method only reads it.
//
// The hooks:
// - folds to the empty result (0 for counts, cell reads and directional
//   sums; +inf bits 0x7f800000 in every lane, int variants included, for the
//   other queries) when spatial layers are off for the build, or when a
//   query radius is the constant 0.0 (or -0.0; NaN never), or when the two
//   radii of a two-radius query are one register or equal constants. The
//   switch is off only when the call is optimised for a layer build whose
//   compile configuration has its spatial-layer byte at 0 (copied from the
//   project setting "EnableSpatialLayers" when the effect keeps its
//   configuration);
// - build hooks turning hasData, hasDataInCell, hasDataClosest and
//   hasDataClosest2 into counts compared with a number;
// - expansions dropping a constant-zero radius of a two-radius query, and,
//   with the optimiser's bit 0x10000, replacing a kernel query over a
//   constant curve by the plain query (times the constant for sums), or by
//   0 / +inf by the neighbour count when the constant is 0.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

#include "cp_ir_function.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	struct SCompilerFunctionDecl;
	struct SCompilerASTSymbolDomains;
	struct SCompilerLocation;
	struct SCompilerIRConstant;
	struct SIROptimizerOptions;
	class CCompilerASTContext;
	class CCompilerASTNode;
	class CCompilerIR;
	class CCompilerIRFunctionEditor;
	class CStringId;

	namespace ParticleScript
	{
		typedef bool	FSpatialFold(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const Compiler::IR::CRegID *operands,
									 const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);
		typedef bool	FSpatialExpand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		typedef CCompilerASTNode	*FSpatialBuild(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, CStringId name,
												   CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &domains);

		bool	DeclareSpatialLayerBuiltins(SCompilerEnvironment &environment);

		// The switch of the build the options belong to.
		bool	SpatialLayersEnabled(const SIROptimizerOptions &options);

		FSpatialFold	SpatialFoldNeighborCount;	// 2 arguments, 0
		FSpatialFold	SpatialFoldNeighborCount2;	// 3, 0
		FSpatialFold	SpatialFoldGetFromCell;		// 4, 0 (switch only)
		FSpatialFold	SpatialFoldSumDirectional;	// 4, 0
		FSpatialFold	SpatialFoldQuery;			// 4, +inf
		FSpatialFold	SpatialFoldClosest2;		// 5, +inf
		FSpatialFold	SpatialFoldKernel;			// 6, +inf
		FSpatialFold	SpatialFoldClosestNth;		// 7, +inf

		FSpatialBuild	BuildSpatialHasData;			// object.neighborCount(a, b) != 0
		FSpatialBuild	BuildSpatialHasDataInCell;		// object.countInCell(a) > b
		FSpatialBuild	BuildSpatialHasDataClosest;		// object.neighborCount(a, b) > c
		FSpatialBuild	BuildSpatialHasDataClosest2;	// object.neighborCount2(a, b, c) > 0

		FSpatialExpand	SpatialNeighborCount2Expand;
		FSpatialExpand	SpatialClosest2Expand;
		FSpatialExpand	SpatialSumKernelExpand;
		FSpatialExpand	SpatialAverageKernelExpand;
		// The seven-argument closest overload's expansion: never changes anything.
		FSpatialExpand	SpatialClosestNthExpand;
		bool	SpatialKernelExpand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir, bool sum);
	}
}
