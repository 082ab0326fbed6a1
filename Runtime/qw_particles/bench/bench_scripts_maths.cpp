// Compile time of maths-heavy scripts: time per line of a generated script
// of 625 and 10000 lines (16x), parsed, typed, lowered and optimised with
// every stage, so the maths hooks (bit-reversal narrowing, rotation and
// inverse rewrites) run on every line. The goal is a time per line at 16x
// within 1.5x of the 1x one. The same sizes with plain operators only are
// the baseline.
#include "scripts_harness.h"
#include "ps_scripts_maths.h"
#include "ps_particles.h"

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
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			m_Ok = Kernel::Startup(config) && BaseObject::Startup(CQWBaseObject::Config()) && CQWParticles::Startup(CQWParticlesBase::Config()) &&
				   CScriptHarness::SetUpProcess();
		}
		bool	m_Ok = false;
	};

	std::string	Script(u32 lines)
	{
		std::string	s = "float3 v = inV; int i = inI; float f = inF;\n";
		for (u32 k = 0; k < lines; ++k)
		{
			const std::string	n = std::to_string(k % 97);
			switch (k % 4)
			{
			case 0:	s += "i = i + ((reverse_bits32(i + " + n + ") >> 24) & 0xFF);\n"; break;
			case 1:	s += "v = radians.rotate(v, float3(0, 1, 0), f * 0." + n + ") + safe_normalize(v);\n"; break;
			case 2:	s += "f = f + noise(v * " + n + ") + blackbody(f + " + n + ").x;\n"; break;
			default:	s += "v = rotate(v, orientation_mult(inQ, orientation_invert(inQ))) + reflect(v, float3(0, 0, 1)) * rgb2hsv(v).x;\n"; break;
			}
		}
		return s + "outV = v; outI = i; outF = f;\n";
	}

	// The same shape of script with plain operators only: what the compiler
	// costs per line without the maths hooks, as the baseline of the above.
	std::string	PlainScript(u32 lines)
	{
		std::string	s = "float3 v = inV; int i = inI; float f = inF;\n";
		for (u32 k = 0; k < lines; ++k)
		{
			const std::string	n = std::to_string(k % 97);
			switch (k % 4)
			{
			case 0:	s += "i = i + (((i + " + n + ") >> 24) & 0xFF);\n"; break;
			case 1:	s += "v = v * (f * 0." + n + ") + v / (v.x * v.x + 1);\n"; break;
			case 2:	s += "f = f + v.y * " + n + " + (f + " + n + ") * 0.5;\n"; break;
			default:	s += "v = v * (f - 1) + float3(0, 0, 1) * v.z - v * v.x;\n"; break;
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
	const std::string	text = state.range(1) != 0 ? PlainScript(lines) : Script(lines);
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
// Second argument 1: the plain-operator script.
BENCHMARK(BM_CompileMathsScript)->Args({ 625, 0 })->Args({ 10000, 0 })->Args({ 625, 1 })->Args({ 10000, 1 })->Unit(benchmark::kMillisecond);
