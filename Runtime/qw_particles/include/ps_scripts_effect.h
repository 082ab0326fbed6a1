// The script built-ins of namespace effect: the owning effect instance's
// time step (the variable effect.dt), age, time scale, transform, identity,
// level-of-detail bias and run state, each read through the per-instance
// context "pCtxI".
//
// effect.id() is the particle stream "EffectID". Built without effect time
// scales, effect.timeScale() folds to 1.0; built without effect visibility,
// effect.isRenderingEnabled() folds to true.
//
// RegisterEffectTimeRelations adds to the compiler's intrinsic signature
// table that velocity is the time derivative of position and timeScale that
// of age, and the reverse integrals.
#pragma once

#include "ps_scripts_model.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		bool	DeclareEffectBuiltins(SCompilerEnvironment &environment);
		bool	RegisterEffectTimeRelations();

		CCompilerASTNode	*BuildEffectId(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
										   CStringId name, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> args,
										   SCompilerASTSymbolDomains &domains);
		bool	FoldRenderingEnabled(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const Compiler::IR::CRegID *operands,
									 const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);
		bool	FoldTimeScale(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const Compiler::IR::CRegID *operands,
							  const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);
	}
}
