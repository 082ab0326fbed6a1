// The script built-ins of namespace eval: choosing when an expression is
// evaluated. None of them exists at run time: each call is replaced while
// the syntax tree is built by its argument, marked for the rate splitting.
//   eval.as(a, b)   a, evaluated at the natural rate of b (b becomes a's
//                   prerequisite; a higher rate of a stays)
//   eval.low(a) .. eval.full(a)
//                   a during evolve (stage word 2) at least at that update
//                   rate (level 1 low to 4 full); nested calls keep the highest
//   eval.spawn(a)   a evaluated once, when the particle spawns
// The marks are the location words of the syntax-tree node: word 1 the
// stage, word 2 the rate level.
#pragma once

#include "ps_scripts_model.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		enum : u32
		{
			EvalLocationWord_Stage = 1,
			EvalLocationWord_Level = 2,
			EvalStage_Evolve = 2,
		};

		bool	DeclareEvalRateBuiltins(SCompilerEnvironment &environment);

		CCompilerASTNode	*BuildEvalAs(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
										 CStringId name, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> args,
										 SCompilerASTSymbolDomains &domains);
		CCompilerASTNode	*BuildEvalSpawn(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
											CStringId name, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> args,
											SCompilerASTSymbolDomains &domains);
		// Marks `a` for evolve at least at `level` (1 to 4); null for no `a`.
		CCompilerASTNode	*MarkEvalRate(CCompilerASTNode *a, u32 level);
	}
}
