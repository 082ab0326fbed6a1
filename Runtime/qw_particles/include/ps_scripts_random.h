// The random built-ins of the effect script: rand, vrand, madd_loop,
// seed_skip, rand_seed and the keyword ninja, and the optimiser hooks of the
// first three.
//
// rand(a, b) is uniform per lane in [a, b) (the maximum is never produced);
// vrand() is a random direction with components in [-1, 1], vrand(a, b) a
// random vector whose length lies between a and b, vrand(a, b, curve) biases
// that length by a 1D curve. madd_loop(a, b, c, d) applies x = x * b + c to
// x = a, d times, in 32-bit arithmetic that wraps as the VM's does; a count
// of 0 or less leaves a. seed_skip and rand_seed have no run-time form: they
// are rewritten into madd_loop and operators while the syntax tree is built,
// so a seeded value is a pure function of its seed.
//
// The hooks keep every result the run time would compute, NaN and infinity
// outcomes included:
// - FoldRand: rand(x, x) with one register for both bounds is x.
// - ExpandRand: scalar and small-vector rand calls with constant bounds that
//   together build one vector (with constant lanes between them) become one
//   vector rand call.
// - FoldVRand: vrand(0, 0) is the zero vector (-0.0 included, NaN never).
// - ExpandVRand: vrand(a, a) with equal constant bounds becomes vrand() * a
//   (reported as no change).
// - ExpandVRandCurve: the curve form drops its curve when both bounds are one
//   register or when the curve is constant (reported as no change).
// - FoldMaddLoop / ExpandMaddLoop: counts of 0 or less give a; b = 0 gives c
//   and b = 1, c = 0 gives a only where the count is known to be at least 1
//   (or always, for the latter); constant b, c and d give the two-instruction
//   closed form x * u + v; b = 1 gives a + c * max(0, d); counts up to 7 with
//   a varying multiplier are unrolled.
// - RangeRand, RangeVRand: value ranges of the results.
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
	struct SCompilerParseCursor;
	struct SCompilerParserKeyword;
	class CCompilerASTContext;
	class CCompilerASTNode;
	class CCompilerParser;
	class CStringId;
	struct SCompilerIRExternalFunction;
	struct SCompilerIRConstant;
	struct SIROptimizerOptions;
	struct SValueRange;
	class CCompilerIR;
	class CCompilerIRFunctionEditor;
	class CCompilerIRRangesBuilder;

	namespace ParticleScript
	{
		typedef Compiler::IR::CRegID		CRegID;
		typedef Compiler::IR::SOp_Generic	SOp_Generic;

		// The factor and addend of one seed_skip step.
		constexpr s32	kSeedSkipFactor = 855957;
		constexpr s32	kSeedSkipAddend = 13737667;

		// madd_loop's closed form for a positive count, wrapping: madd_loop(x,
		// b, c, count) == x * outFactor + outAddend.
		void	MaddLoopClosedForm(u32 b, u32 c, u32 count, u32 &outFactor, u32 &outAddend);

		// Declares the random built-ins into the environment's root registry
		// and the keyword ninja; false at once (nothing declared) without the
		// "samplerCurve1" type.
		bool	DeclareRandomBuiltins(SCompilerEnvironment &environment);

		// Build hooks: seed_skip(a, d) becomes madd_loop(a, 855957, 13737667,
		// d) (error 116 for another argument count); rand_seed(a, b, c, d)
		// becomes b + u * (c - b), component k of u drawn from the k-th
		// seed_skip of seed_skip(a, d) (error 117). BuildRandSeed is the float
		// form; the declarations give each width its own.
		CCompilerASTNode	*BuildSeedSkip(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, CStringId name,
										   CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &domains);
		CCompilerASTNode	*BuildRandSeed(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, CStringId name,
										   CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &domains);
		// The keyword ninja, without parentheses: rand(0.0, 1.0).
		bool	ParseNinja(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &needsTerminator,
						   CCompilerASTNode *&outNode);

		//----------------------------------------------------------------------
		// Optimiser hooks

		bool	FoldRand(CCompilerIR &ir, const SIROptimizerOptions &options, const SOp_Generic &op, const CRegID *operands,
						 const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);
		bool	FoldVRand(CCompilerIR &ir, const SIROptimizerOptions &options, const SOp_Generic &op, const CRegID *operands,
						  const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);
		bool	FoldMaddLoop(CCompilerIR &ir, const SIROptimizerOptions &options, const SOp_Generic &op, const CRegID *operands,
							 const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);

		bool	ExpandRand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	ExpandVRand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	ExpandVRandCurve(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	ExpandMaddLoop(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);

		bool	RangeRand(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options,
						  const SOp_Generic *instruction, SValueRange *outRange);
		bool	RangeVRand(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options,
						   const SOp_Generic *instruction, SValueRange *outRange);

		// A call of the bounded vrand record (found or added) inserted at
		// `position` on (a, b, context), with a new per-particle float3 result;
		// the invalid register when anything failed (nothing left behind).
		CRegID	_InsertVRandCall(CCompilerIRFunctionEditor &editor, u32 position, CRegID a, CRegID b, CRegID context, const SCompilerLocation &location);

		//----------------------------------------------------------------------
		// Hook binders, for a declared overload or an IR external record (the
		// image sampler's rewrite adds a rand record of its own). The static
		// range of SetUnitRange is [-1, 1].

		void	BindRandHooks(SCompilerFunctionDecl &decl);
		void	BindRandHooks(SCompilerIRExternalFunction &function);
		void	BindVRandHooks(SCompilerFunctionDecl &decl);
		void	BindVRandHooks(SCompilerIRExternalFunction &function);
		void	BindVRandCurveHooks(SCompilerFunctionDecl &decl);
		void	BindVRandCurveHooks(SCompilerIRExternalFunction &function);
		void	SetUnitRange(SCompilerFunctionDecl &decl);
		void	SetUnitRange(SCompilerIRExternalFunction &function);
	}
}
