// Compile time of maths-heavy scripts: time per line of a generated script
// of 625 and 10000 lines (16x), parsed, typed, lowered and optimised with
// every stage, so the maths hooks (bit-reversal narrowing, rotation and
// inverse rewrites) run on every line. The goal is a time per line at 16x
// within 1.5x of the 1x one. The second argument 1 compiles the same lines
// with operators in place of the built-ins: what the optimiser's own stages
// cost on that shape of script; 2 compiles divisions by registers, alone and
// in pairs sharing a divisor (the reciprocal sharing of instruction
// combining). Sizes 625 and 10000 (16x) and 1000 (10x of the growth).
#include "scripts_harness.h"
#include "ps_scripts_maths.h"
#include "ps_particles.h"
#include "ps_bench_boot.h"

#include "hbo_module.h"
#include "kr_kernel.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Flarewisp;
using namespace QwScriptsTest;

namespace
{
	struct SEnvironment
	{
		SEnvironment()
		{
			m_Ok = QwParticlesBench::StartLibraries() &&
				   CScriptHarness::SetUpProcess();
		}
		bool	m_Ok = false;
	};

	enum EShape { Shape_Builtins, Shape_Plain, Shape_Divisions };

	std::string	Script(u32 lines, EShape shape)
	{
		const bool	plain = shape == Shape_Plain;
		std::string	s = "float3 v = inV; int i = inI; float f = inF;\n";
		for (u32 k = 0; k < lines; ++k)
		{
			const std::string	n = std::to_string(k % 97);
			if (shape == Shape_Divisions)
			{
				switch (k % 4)
				{
				case 0: s += "f = f + v.x / (f + " + n + ".5);\n"; break;
				case 1: s += "v = v * 0.5 + v.yzx / (v.x * " + n + ".0 + 2);\n"; break;
				case 2: { const std::string d = "(f * f + " + n + ".25)"; s += "f = v.y / " + d + " + v.z / " + d + ";\n"; break; }
				default: s += "i = i + " + n + "; f = f + float(i) / (v.z + " + n + ".75);\n"; break;
				}
				continue;
			}
			switch (k % 4)
			{
			case 0:
				s += plain ? "i = i + (((i + " + n + ") * 3 >> 24) & 0xFF);\n" : "i = i + ((reverse_bits32(i + " + n + ") >> 24) & 0xFF);\n";
				break;
			case 1:
				s += plain ? "v = (v * (f * 0." + n + ") + v) * v.x;\n" : "v = radians.rotate(v, float3(0, 1, 0), f * 0." + n + ") + safe_normalize(v);\n";
				break;
			case 2:
				s += plain ? "f = f + (v * " + n + ").y + (f + " + n + ") * 0.5;\n" : "f = f + noise(v * " + n + ") + blackbody(f + " + n + ").x;\n";
				break;
			default:
				s += plain ? "v = v * inF + (v - float3(0, 0, 1) * v.z) * v.x;\n"
						   : "v = rotate(v, orientation_mult(inQ, orientation_invert(inQ))) + reflect(v, float3(0, 0, 1)) * rgb2hsv(v).x;\n";
				break;
			}
		}
		return s + "outV = v; outI = i; outF = f;\n";
	}
}

static void	BM_CompileMathsScript(benchmark::State &state)
{
	static SEnvironment	env;
	if (!env.m_Ok)
	{
		state.SkipWithError("start-up failed");
		return;
	}
	const u32	lines = u32(state.range(0));
	const std::string	text = Script(lines, EShape(state.range(1)));
	CScriptHarness	harness;
	if (!harness.Init({ { ParticleScript::DeclarationGroup_Maths, &ParticleScript::DeclareMathsBuiltins } },
					  { { "inF", BaseType_Float }, { "inI", BaseType_Int }, { "inV", BaseType_Float3 }, { "inQ", BaseType_Quaternion },
						{ "outF", BaseType_Float }, { "outI", BaseType_Int }, { "outV", BaseType_Float3 } }))
	{
		state.SkipWithError("environment failed");
		return;
	}
	for (auto _ : state)
	{
		if (!harness.Lower(text.c_str()))
		{
			state.SkipWithError(harness.MessageText().c_str());
			return;
		}
		PCompilerIR	ir = harness.Optimized(0x013FFu);
		benchmark::DoNotOptimize(ir.Get());
	}
	state.counters["per_line"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompileMathsScript)->ArgsProduct({ { 625, 1000, 10000 }, { Shape_Builtins, Shape_Plain, Shape_Divisions } })->Unit(benchmark::kMillisecond);
