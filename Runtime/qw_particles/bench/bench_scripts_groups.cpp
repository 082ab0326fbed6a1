// The inline-call stage over generated programs that hold many kills, wave
// reductions and packed scene queries (the scene, sim and self rewrites),
// against a same-size program of plain arithmetic in the same binary.
// Programs of about 1k, 10k and 16k instructions: the time per instruction
// at 16x should stay within 1.5x of 1x. Lowering and one pass of copy
// propagation and common sub-expressions (which drop the locals' copies and
// merge the unpacked lanes the query rewrite reads) happen once; each
// iteration optimises a fresh copy with the inline-call stage alone.
#include "ps_bench_boot.h"
#include "scripts_harness.h"

#include "ps_particles.h"
#include "hbo_module.h"

#include "ps_scripts_scene.h"
#include "ps_scripts_self.h"
#include "ps_scripts_sim.h"

#include "cp_ir_optimizer_stats.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace Flarewisp;
using namespace QwScriptsTest;

namespace
{
	using QwParticlesBench::Boot;

	// One unit of each kind lowers to a handful of instructions; the counter
	// reports the real count.
	std::string	Program(u32 units, bool builtins)
	{
		std::string	s = "float acc = 0.0; int iacc = 0; bool any = false;\n";
		for (u32 u = 0; u < units; ++u)
		{
			const std::string	k = std::to_string(u % 97) + "." + std::to_string(u % 7);
			const std::string	n = std::to_string(u);
			if (!builtins)
			{
				s += "float t" + n + " = f * " + k + " + g; acc = acc + t" + n + " * t" + n + ";\n";
				s += "bool c" + n + " = t" + n + " > " + k + "; any = any || c" + n + ";\n";
				s += "float h" + n + " = (p.x + " + k + ") * d.y - p.z; acc = acc + h" + n + ";\n";
				continue;
			}
			switch (u % 3)
			{
			case 0:	// a kill
				s += "float t" + n + " = f * " + k + " + g; self.kill(t" + n + " > " + k + "); acc = acc + t" + n + ";\n";
				break;
			case 1:	// a wave pair and a uniform reduction
				s += "bool c" + n + " = f > " + k + "; any = any || (sim.wave.all(c" + n + ") && sim.wave.any(c" + n + ")); acc = acc + sim.wave.max(uf * " + k + ");\n";
				break;
			default:	// a packed query read through its normal and distance
				s += "int4 h" + n + " = scene.intersectExt(p, d, " + k + "); acc = acc + scene.unpackDist(h" + n + ") + scene.unpackNormal(h" + n + ").y;\n";
				break;
			}
		}
		s += "outF = acc; outB = any;\n";
		return s;
	}

	struct SProgram
	{
		CScriptHarness	m_S;
		PCompilerIR		m_Prepared;
		u32				m_Instructions = 0;
		bool			m_Ok = false;

		SProgram(u32 units, bool builtins)
		{
			if (!Boot() || !CScriptHarness::SetUpProcess())
				return;
			m_Ok = m_S.Init({ { ParticleScript::DeclarationGroup_Scene, &ParticleScript::DeclareSceneBuiltins },
							  { ParticleScript::DeclarationGroup_Simulation, &ParticleScript::DeclareSimBuiltins },
							  { ParticleScript::DeclarationGroup_Self, &ParticleScript::DeclareSelfBuiltins } },
							{ { "p", BaseType_Float3 }, { "d", BaseType_Float3 }, { "f", BaseType_Float }, { "g", BaseType_Float },
							  { "uf", BaseType_Float, Compiler::Frequency_PerFrame }, { "outF", BaseType_Float }, { "outB", BaseType_Bool } }) &&
				   m_S.Lower(Program(units, builtins).c_str());
			if (!m_Ok)
				return;
			m_Prepared = m_S.Optimized(SIROptimizerOptions::Switch_CPR | SIROptimizerOptions::Switch_CSE);
			m_Ok = m_Prepared != nullptr && m_Prepared->Function() != nullptr;
			m_Instructions = m_Ok ? m_Prepared->Function()->Count() : 0;
		}
	};

	void	BM_InlineCallStage(benchmark::State &state)
	{
		const bool	builtins = state.range(1) != 0;
		// About ten instructions per unit once copies are gone.
		SProgram	program(u32(state.range(0)) / 10, builtins);
		if (!program.m_Ok)
		{
			state.SkipWithError(program.m_S.MessageText().c_str());
			return;
		}
		SIROptimizerOptions	options;
		options.m_Switches = SIROptimizerOptions::Switch_ICB;
		u32	left = 0;
		for (auto _ : state)
		{
			state.PauseTiming();
			PCompilerIR	ir = CCompilerIR::Clone(*program.m_Prepared);
			state.ResumeTiming();
			ir->Optimize(options, false);
			benchmark::DoNotOptimize(ir->Function().Get());
			state.PauseTiming();
			left = 0;
			const Compiler::IR::CFunction	&fn = *ir->Function();
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const Compiler::IR::SOp_Generic	&op = fn.At(p);
				left += op.m_Opcode == Compiler::IR::Opcode_FunctionCall && op.m_SubOp < ir->ExternalFunctions().Count() &&
						ir->ExternalFunctions()[op.m_SubOp].m_Name == CStringId("scene.intersectExt") ? 1u : 0u;
			}
			ir = nullptr;
			state.ResumeTiming();
		}
		state.counters["instructions"] = double(program.m_Instructions);
		// Packed queries the stage left (0: every one became the float form).
		state.counters["packed_left"] = double(left);
		state.counters["per_instruction"] = benchmark::Counter(double(program.m_Instructions), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}
	BENCHMARK(BM_InlineCallStage)->ArgNames({ "size", "builtins" })->Args({ 1000, 1 })->Args({ 10000, 1 })->Args({ 16000, 1 })
								 ->Args({ 1000, 0 })->Args({ 10000, 0 })->Args({ 16000, 0 })->Unit(benchmark::kMicrosecond);
}
