// Typing of generated script bodies: statements per second, and how the time
// per statement grows with the body's size.
#include "bench_kernel_boot.h"
#include "cp_ast_context.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_operator.h"

#include "kr_kernel.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Flarewisp;

namespace
{
	// Times type propagation alone, over syntax trees put together directly from nodes with no
	// parser involved. A shared environment, made on first use, supplies the type library and the
	// global registry. Every pass builds a new body of four float3 locals and the requested number
	// of assignments, makes it the root of a new context, types it and deletes the context. Only
	// the typing call lies between the timer's resume and pause.
	struct SEnvironment
	{
		PCompilerTypeLibrary	m_Library;
		PCompilerSymbolRegistry	m_Global;

		SEnvironment()
		{
			QwBench::BootKernel();
			Compiler::RegisterASTNodeClasses();
			m_Library = CCompilerTypeLibrary::Create();
			// The bound is inclusive, so BaseType_Last is registered too. BuildBody later asks
			// this same library for its float and float3 ids.
			for (s32 t = BaseType_Bool; t <= BaseType_Last; ++t)
				m_Library->RegisterType(CStringView(Compiler::BaseTypeName(t)), CCompilerTypeClass::Create(t), nullptr);
			m_Global = CCompilerSymbolRegistry::Create();
		}
	};

	SEnvironment	&Env()
	{
		static SEnvironment	env;
		return env;
	}

	// Four locals, then statements of the form  v = (v + w * 2.0).yxz  cycling
	// over the locals: names, operators, conversions, swizzles and rebinding.
	CCompilerASTNode	*BuildBody(CCompilerASTContext &ctx, u32 statements)
	{
		const char	*names[4] = { "a", "b", "c", "d" };
		const u32	float3 = Env().m_Library->TypeIdOfValueType(BaseType_Float3);
		std::vector<CCompilerASTNode*>	list;
		for (const char *n : names)
		{
			CCompilerASTNode	*type = CCompilerASTNodeTypename::CreateFromType(&ctx, SCompilerLocation(), float3);
			list.push_back(CCompilerASTNodeDataViewLocal::Create(&ctx, SCompilerLocation(), CStringView(n), type));
		}
		const float	two[4] = { 2, 2, 2, 2 };
		const u32	floatType = Env().m_Library->TypeIdOfValueType(BaseType_Float);
		for (u32 i = 0; i < statements; ++i)
		{
			// Operands are created before the operators that take them. For i = 3 the names are d
			// and a, giving d = (d + a * 2.0).yxz.
			CCompilerASTNode	*v = CCompilerASTNodeSymbolName::Create(&ctx, SCompilerLocation(), CStringView(names[i & 3]), false, nullptr);
			CCompilerASTNode	*w = CCompilerASTNodeSymbolName::Create(&ctx, SCompilerLocation(), CStringView(names[(i + 1) & 3]), false, nullptr);
			CCompilerASTNode	*k = CCompilerASTNodeConstant<float>::Create(&ctx, SCompilerLocation(), floatType, 1, two);
			CCompilerASTNode	*mul = CCompilerASTNodeOperator::Create(&ctx, SCompilerLocation(), 3, w, k);
			CCompilerASTNode	*add = CCompilerASTNodeOperator::Create(&ctx, SCompilerLocation(), 0, v, mul);
			CCompilerASTNode	*swz = CCompilerASTNodeOperator::Create(&ctx, SCompilerLocation(), Compiler::Operator_Member, add,
																		CCompilerASTNodeSymbolName::Create(&ctx, SCompilerLocation(), CStringView("yxz"), true, nullptr));
			// A separate node from v, though both name the same local: this one is written, the
			// other read.
			CCompilerASTNode	*target = CCompilerASTNodeSymbolName::Create(&ctx, SCompilerLocation(), CStringView(names[i & 3]), false, nullptr);
			list.push_back(CCompilerASTNodeOperator::Create(&ctx, SCompilerLocation(), Compiler::Operator_Assign, target, swz));
		}
		return CCompilerASTNodeScope::CreateFromList(&ctx, SCompilerLocation(), TMemoryView<CCompilerASTNode* const>(list.data(), u32(list.size())));
	}
}

static void	BM_TypeStatements(benchmark::State &state)
{
	const u32	statements = u32(state.range(0));
	for (auto _ : state)
	{
		// Typing replaces nodes in the tree, so a typed tree is no longer the same input; each
		// pass builds a fresh one off the clock.
		state.PauseTiming();
		CCompilerASTContext	*ctx = Mem::New<CCompilerASTContext>();
		ctx->SetTypeLibrary(Env().m_Library);
		ctx->SetRoot(BuildBody(*ctx, statements));
		state.ResumeTiming();
		const bool	ok = ctx->PropagateTypes(Env().m_Global, PCompilerSymbolRegistry());
		benchmark::DoNotOptimize(ok);
		// The check and the deletion stay off the clock. Timing resumes before the pass ends
		// because the next pass starts by pausing it.
		state.PauseTiming();
		if (!ok || ctx->HasErrors())
			state.SkipWithError("typing failed");
		Mem::Delete(ctx);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * statements);
	// An inverted rate, in seconds per statement: 4000 statements over 25 passes in 0.2 s give
	// 0.000002. The four local declarations are not counted.
	state.counters["ns_per_statement"] = benchmark::Counter(double(statements) * double(state.iterations()),
															benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeStatements)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(16000)->Unit(benchmark::kMillisecond);
