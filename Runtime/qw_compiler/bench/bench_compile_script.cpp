// End-to-end compiles of generated effect scripts: lines per second for each
// phase (parse, type, build, expand, optimise, encode) at the highest
// optimizer preset, the growth of the time per line from 1x to 16x, and for
// each script the passes to the fixed point and the instructions before and
// after optimisation. The expand phase takes the time derivative and the
// integral of 16 values spread over the script, as a graph asks for them.
#include "bench_kernel_boot.h"
#include "e2e/script_compile.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Flarewisp;
using namespace QwScriptCompile;

namespace
{
	void	BootOnce()
	{
		static bool	booted = false;
		if (booted)
			return;
		booted = true;
		QwBench::BootKernel();
		Compiler::RegisterASTNodeClasses();
		CCompilerParser::BuildLookupTables();
	}

	const std::initializer_list<SField>	kFields =
	{
		{ "velocity", BaseType_Float3, Compiler::Frequency_PerParticle },
		{ "position", BaseType_Float3, Compiler::Frequency_PerParticle },
		{ "life", BaseType_Float, Compiler::Frequency_PerParticle },
		{ "dt", BaseType_Float, Compiler::Frequency_PerFrame },
		{ "time", BaseType_Float, Compiler::Frequency_PerFrame },
		{ "outV", BaseType_Float3, Compiler::Frequency_PerParticle },
		{ "outF", BaseType_Float, Compiler::Frequency_PerParticle },
	};

	const char	*const kTypical =
		"float3 v = velocity + float3(0, -9.81, 0) * dt;\n"
		"float3 p = position + v * dt;\n"
		"float k = saturate(life * 0.5);\n"
		"outV = lerp(p, p.zyx, k);\n"
		"outF = select(life * life, sqrt(life), life > 1) + sin(life) * cos(life);\n";

	// Four locals reassigned line after line, mixing the rules' shapes.
	std::string	Generated(u32 lines)
	{
		static const char	*const kNames[4] = { "a", "b", "c", "d" };
		std::string	text = "float3 a = position;\nfloat3 b = velocity;\nfloat3 c = a * 0.5;\nfloat d = life;\n";
		for (u32 i = 0; i < lines; ++i)
		{
			const char	*v = kNames[i % 3];
			const char	*w = kNames[(i + 1) % 3];
			switch (i & 3)
			{
			case 0: text += std::string(v) + " = (" + v + " + " + w + " * 2.0).yxz - " + w + " / 4.0;\n"; break;
			case 1: text += std::string(v) + " = " + v + " * dt + " + v + ";\n"; break;
			case 2: text += "d = min(max(d * " + std::to_string(i) + ".0, 0), 1) + sin(d + time);\n"; break;
			default: text += std::string(v) + " = lerp(" + v + ", " + w + ", d);\n"; break;
			}
		}
		return text + "outV = a + b + c;\noutF = d;\n";
	}

	void	Compile(benchmark::State &state, const std::string &text, u32 lines)
	{
		BootOnce();
		CScriptCompiler	compiler;
		if (!compiler.Init(kFields))
		{
			state.SkipWithError("environment");
			return;
		}
		u32	runs = 0;
		for (auto _ : state)
		{
			if (!compiler.Lower(text.c_str()))
			{
				state.SkipWithError("script does not compile");
				return;
			}
			if (!compiler.Expand(16, "outF"))
			{
				state.SkipWithError("expansion failed");
				return;
			}
			PCompilerIR	ir = compiler.Optimized(kPresets[2]);
			PCompilerIR	encoded = compiler.Encoded(*ir);
			benchmark::DoNotOptimize(encoded.Get());
			++runs;
		}
		const double	n = double(lines) * runs;
		const SPhaseTimes	&t = compiler.m_Times;
		state.counters["parse_lines/s"] = n / t.m_Parse;
		state.counters["type_lines/s"] = n / t.m_Type;
		state.counters["build_lines/s"] = n / t.m_Build;
		state.counters["expand_lines/s"] = n / t.m_Expand;
		state.counters["optimize_lines/s"] = n / t.m_Optimize;
		state.counters["encode_lines/s"] = n / t.m_Encode;
		state.counters["us/line"] = (t.m_Parse + t.m_Type + t.m_Build + t.m_Expand + t.m_Optimize + t.m_Encode) * 1e6 / n;
		state.counters["passes"] = compiler.m_Passes;
		state.counters["ins_before"] = compiler.m_InstructionsBefore;
		state.counters["ins_after"] = compiler.m_InstructionsAfter;
	}

	void	BM_CompileTypical(benchmark::State &state) { Compile(state, kTypical, 5); }
	void	BM_CompileGenerated(benchmark::State &state)
	{
		const u32	lines = u32(state.range(0));
		Compile(state, Generated(lines), lines);
	}
}

BENCHMARK(BM_CompileTypical)->Unit(benchmark::kMicrosecond);
// 1x, 4x, 16x of 625 lines, and the 1k and 10k scripts.
BENCHMARK(BM_CompileGenerated)->Arg(625)->Arg(1000)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
