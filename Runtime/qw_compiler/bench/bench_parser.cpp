// Parsing and typing of generated effect scripts: lines per second, and how
// the time per line grows with the script's length (1x, 4x, 16x), for flat
// lines and for lines whose calls nest their arguments 8 deep. A plain byte
// scan counting the lines of the same text is the floor.
#include "bench_kernel_boot.h"
#include "cp_parser.h"
#include "cp_ast_context.h"
#include "cp_ast_scope.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include "kr_kernel.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Flarewisp;

namespace
{
	// Measures how long generated scripts take to parse, with or without typing, beside a bare
	// scan of such text. One environment with the type library and built-ins is made on first use
	// and shared by the parsing benchmarks. Each takes its line count from the benchmark argument,
	// generates the text before timing starts, then in every pass parses it into a new context and
	// types it if asked. The wrappers only pick flat or nested lines and whether typing runs.
	struct SEnvironment
	{
		SCompilerEnvironment	m_Env;

		SEnvironment()
		{
			QwBench::BootKernel();
			Compiler::RegisterASTNodeClasses();
			CCompilerParser::BuildLookupTables();
			m_Env.m_TypeLibrary = CCompilerTypeLibrary::Create();
			m_Env.RegisterBuiltins();
		}
	};

	SEnvironment	&Env()
	{
		static SEnvironment	env;
		return env;
	}

	// Four locals, then `lines` statements cycling over them.
	std::string	Script(u32 lines, bool nested)
	{
		static const char	*const kNames[4] = { "a", "b", "c", "d" };
		std::string	text = "float3 a = float3(1, 2, 3);\nfloat3 b = a.zyx;\nfloat3 c = a * 0.5;\nfloat3 d = b + c;\n";
		for (u32 i = 0; i < lines; ++i)
		{
			// The mask wraps the three neighbouring names: i = 3 gives d, a and b, so the flat
			// line is d = (d + a * 2.0).yxz - sin(b.x) * 0.5.
			const char	*v = kNames[i & 3];
			const char	*w = kNames[(i + 1) & 3];
			const char	*x = kNames[(i + 2) & 3];
			if (!nested)
			{
				text += std::string(v) + " = (" + v + " + " + w + " * 2.0).yxz - sin(" + x + ".x) * 0.5;\n";
				continue;
			}
			// Arguments nested 8 deep.
			text += std::string(v) + " = max(" + v + ", min(" + w + ", max(" + x + ", min(" + v + ", max(" + w + ", min(" + x +
					", max(" + v + ", lerp(" + w + ", " + x + ", 0.5)))))))) ;\n";
		}
		return text;
	}

	void	ParseAndType(benchmark::State &state, bool nested, bool type = true)
	{
		SEnvironment		&env = Env();
		const u32			lines = u32(state.range(0));
		const std::string	text = Script(lines, nested);
		for (auto _ : state)
		{
			// The context owns the nodes of the tree, so a new one per pass keeps trees from
			// piling up; its creation and deletion are inside the timed part.
			CCompilerASTContext	*ctx = Mem::New<CCompilerASTContext>();
			ctx->SetTypeLibrary(env.m_Env.m_TypeLibrary);
			CCompilerParser		parser;
			parser.Init(&env.m_Env, ctx);
			CCompilerASTNode	*root = parser.Parse(text.c_str());
			ctx->SetRoot(root);
			PCompilerSymbolRegistry	script = CCompilerSymbolRegistry::Create();
			// A null root ends the test early. With `type` false the typing call is skipped, yet
			// errors reported while parsing still fail the pass.
			const bool	ok = root != nullptr && (!type || ctx->PropagateTypes(env.m_Env.m_RootRegistry, script)) && !ctx->HasErrors();
			benchmark::DoNotOptimize(ok);
			// The message text is read from ctx, so this must come before the delete.
			if (!ok)
				state.SkipWithError(ctx->Count() != 0 ? ctx->Messages()[0].m_Text.Str() : "parse or typing failed");
			Mem::Delete(ctx);
		}
		state.SetItemsProcessed(state.iterations() * lines);
		// kIsRate divides the line total by the time and kInvert flips it: 1000 lines over 50
		// passes in 0.1 s are 500,000 lines per second, hence 0.000002 seconds per line.
		state.counters["ns_per_line"] = benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}
}

static void	BM_ParseAndType(benchmark::State &state) { ParseAndType(state, false); }
static void	BM_ParseAndTypeNested8(benchmark::State &state) { ParseAndType(state, true); }
static void	BM_ParseOnly(benchmark::State &state) { ParseAndType(state, false, false); }
static void	BM_ParseOnlyNested8(benchmark::State &state) { ParseAndType(state, true, false); }

// The floor: one pass over the same bytes counting line breaks.
static void	BM_CountLines(benchmark::State &state)
{
	const u32			lines = u32(state.range(0));
	const std::string	text = Script(lines, false);
	for (auto _ : state)
	{
		u32	count = 0;
		// Stops at the string's terminator. For 1000 requested lines the count is 1004, as the
		// four declarations add a line break each.
		for (const char *p = text.c_str(); *p != 0; ++p)
			count += *p == '\n' ? 1 : 0;
		benchmark::DoNotOptimize(count);
	}
	state.SetItemsProcessed(state.iterations() * lines);
	state.counters["ns_per_line"] = benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ParseAndType)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndTypeNested8)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnlyNested8)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLines)->Arg(1000)->Arg(10000)->Arg(16000)->Unit(benchmark::kMicrosecond);
