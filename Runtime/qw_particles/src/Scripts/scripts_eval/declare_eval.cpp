// The eval namespace's declarations and build hooks.
#include "ps_scripts_eval.h"

#include "cp_ast_nodes_markers.h"
#include "cp_type_library.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			// The builder signature cannot carry a level, so each level is its own instance. An
			// empty argument list becomes a null node, which MarkEvalRate hands back as null.
			template<u32 _Level>
			CCompilerASTNode	*BuildEvalRate(CCompilerASTContext *, const SCompilerLocation &, const SCompilerFunctionDecl *, CStringId,
											   CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
			{
				return MarkEvalRate(args.Count() != 0 ? args[0] : nullptr, _Level);
			}

			struct SRateRow
			{
				const char				*m_Name;
				const char				*m_Help;
				FCompilerCallBuilder	m_Build;
			};
			// Levels grow with the rate, from 1 for low to 4 for full. MarkEvalRate compares them
			// as numbers, so this order has to be kept.
			const SRateRow	kRates[] =
			{
				{ "low", "Evaluates expression `a` at evolve, low rate", &BuildEvalRate<1> },
				{ "medium", "Evaluates expression `a` at evolve, medium rate", &BuildEvalRate<2> },
				{ "high", "Evaluates expression `a` at evolve, high rate", &BuildEvalRate<3> },
				{ "full", "Evaluates expression `a` at evolve, full rate", &BuildEvalRate<4> },
			};

			// Parameters and result all have the automatic type, so one declaration accepts any
			// expression. The build hook then decides which node stands in for the call.
			SCompilerFunctionDecl	*DeclareGeneric(CDeclarer &d, CCompilerSymbolRegistry &ns, const char *name, const char *help, u32 paramCount, FCompilerCallBuilder build)
			{
				SCompilerFunctionDecl	*f = d.Function(ns, CStringView(name), help, Compiler::kAutoTypeId, 0);
				if (f == nullptr)
					return nullptr;
				for (u32 i = 0; i < paramCount; ++i)
				{
					if (!d.Param(*f, Compiler::kAutoTypeId))
						return nullptr;
				}
				SHooks	hooks;
				hooks.m_Build = build;
				SetHooks(*f, hooks);
				return f;
			}
		}

		// Writes the request into the trailing location words of the node and returns the same
		// node; no wrapper is created.
		CCompilerASTNode	*MarkEvalRate(CCompilerASTNode *a, u32 level)
		{
			if (a == nullptr)
				return nullptr;
			u32	*words = a->Location().m_Trailing;
			// Only stages 0 and 1 are moved to evolve; a higher stage already on the node is kept.
			if (words[EvalLocationWord_Stage] <= 1)
				words[EvalLocationWord_Stage] = EvalStage_Evolve;
			// The level is only ever raised. In eval.low(eval.high(x)) the inner call sets 3 and
			// the outer 1 leaves it; in eval.high(eval.low(x)) it goes from 1 to 3.
			if (words[EvalLocationWord_Level] < level)
				words[EvalLocationWord_Level] = level;
			return a;
		}

		// Returns `a` and attaches `b` as its prerequisite. The value of `b` is not part of the
		// result, but the link keeps it reachable from `a`.
		CCompilerASTNode	*BuildEvalAs(CCompilerASTContext *, const SCompilerLocation &, const SCompilerFunctionDecl *, CStringId,
										 CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
		{
			if (args.Count() < 2 || args[0] == nullptr || args[1] == nullptr)
				return nullptr;
			args[0]->SetPrerequisite(args[1]);
			return args[0];
		}

		// Here a new node wraps the argument, unlike the rate markers, which modify it in place.
		CCompilerASTNode	*BuildEvalSpawn(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, CStringId,
											CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
		{
			if (args.Count() == 0 || args[0] == nullptr)
				return nullptr;
			return CCompilerASTNodeDuplicateAtSpawn::Create(context, location, args[0]);
		}

		// Declares as, the four rates and spawn, each with a build hook, and stops at the first
		// failure.
		bool	DeclareEvalRateBuiltins(SCompilerEnvironment &environment)
		{
			CDeclarer	d(environment);
			if (d.Root() == nullptr)
				return false;
			CCompilerSymbolRegistry	*ns = d.CreateNamespace(*d.Root(), "eval",
				"Functions that set the evaluation rate of an expression, in place of the rate it would have by default.");
			if (ns == nullptr)
				return false;
			if (DeclareGeneric(d, *ns, "as", "Evaluates expression `a` at the natural rate of expression `b`\n"
							   "It will NOT downgrade the rate, if `a` already has a rate higher than `b`", 2, &BuildEvalAs) == nullptr)
				return false;
			for (const SRateRow &row : kRates)
			{
				if (row.m_Build != nullptr && DeclareGeneric(d, *ns, row.m_Name, row.m_Help, 1, row.m_Build) == nullptr)
					return false;
			}
			return DeclareGeneric(d, *ns, "spawn", "Evaluates expression `a` at spawn (once when the particle is born)", 1, &BuildEvalSpawn) != nullptr;
		}
	}
}
