// Random and transform built-ins:
// - madd_loop with constant factor, addend and a count of 10^6 compiles to two
//   instructions: compile time against a count of 7 (unrolled), and the run
//   time of the folded program in the CPU VM against plain C++ over the same
//   particles: the recurrence looped (10^6 dependent steps per particle, so a
//   few hundred particles per second) and its closed form (two operations per
//   particle, what the VM runs). Every run reports particles per second
//   (items) and recurrence steps per second (steps, 10^6 per particle), the
//   figures to compare;
// - optimising generated programs of 1k and 16k transform chains or rand
//   constructors: time per statement, against programs of the same size
//   without built-ins (the hooks should keep the per-statement time flat).
#include <benchmark/benchmark.h>

#include "scripts_harness.h"
#include "ps_particles.h"
#include "ps_bench_boot.h"
#include "ps_scripts_random.h"
#include "ps_scripts_samplers.h"
#include "ps_scripts_transforms.h"

#include "cbvm_backend.h"
#include "cbvm_log.h"
#include "cp_cpu_bindings.h"
#include "hbo_module.h"
#include "kr_kernel.h"
#include "kr_log.h"
#include "kr_message_stream.h"

#include <string>
#include <vector>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	constexpr u32	kAllStages = 0x013FFu;

	// The module keeps madd_loop's record after the fold: the link wants a
	// binding, which the folded program never calls.
	void	UnusedStub(void *const *, u32, void *, void *) {}

	struct SEnvironment
	{
		SEnvironment()
		{
			m_Ok = QwParticlesBench::StartLibraries();
			if (!m_Ok)
				return;
			CScriptHarness::SetUpProcess();
			if (CBVM::LogClass() == CLog::kClassUnknown)
				CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
			m_Ok = CBVM::StartupThreadBuffers() && (Compiler::CPUBindingTableExists() || Compiler::CreateCPUBindingTable()) &&
				   RegisterStub() &&
				   m_S.Init({ { DeclarationGroup_Samplers, &DeclareSamplers }, { DeclarationGroup_Random, &DeclareRandomBuiltins },
							  { DeclarationGroup_Transform, &DeclareXFormBuiltins } },
							{ { "inI", BaseType_Int }, { "u", BaseType_Int, Compiler::Frequency_PerFrame }, { "outI", BaseType_Int }, { "p", BaseType_Float3 }, { "outF3", BaseType_Float3 } }) &&
				   m_S.m_SetupResult;
		}

		static bool	RegisterStub()
		{
			Compiler::SCPUBinding	binding;
			binding.m_CallStub = reinterpret_cast<void*>(&UnusedStub);
			binding.m_Function = reinterpret_cast<void*>(&UnusedStub);
			Compiler::RegisterCPUFunction(CStringView(), CStringView("madd_loop_int_int_int_int"), binding);
			return true;
		}

		bool			m_Ok = false;
		CScriptHarness	m_S;
	};

	SEnvironment	&Env() { static SEnvironment e; return e; }

	constexpr u32	kMaddFactor = 855957u, kMaddAddend = 13737667u, kMaddSteps = 1000000u;

	// The steps a particle stands for, as a rate next to the particles.
	void	CountSteps(benchmark::State &state, u32 particles)
	{
		state.SetItemsProcessed(state.iterations() * particles);
		state.counters["steps"] = benchmark::Counter(double(state.iterations()) * particles * kMaddSteps, benchmark::Counter::kIsRate);
	}

	// The closed form of `steps` wrapping steps x * a + c: one factor and one
	// addend, composed by squaring.
	void	ClosedForm(u32 a, u32 c, u32 steps, u32 &outFactor, u32 &outAddend)
	{
		u32	factor = 1, addend = 0;		// the steps taken so far
		u32	pa = a, pc = c;				// 2^k steps
		for (u32 n = steps; n != 0; n >>= 1)
		{
			if ((n & 1u) != 0)
			{
				factor = factor * pa;
				addend = addend * pa + pc;
			}
			pc = pc * pa + pc;
			pa = pa * pa;
		}
		outFactor = factor;
		outAddend = addend;
	}

	std::string	MaddScript(s64 count) { return "outI = madd_loop(inI, " + std::to_string(kMaddFactor) + ", " + std::to_string(kMaddAddend) + ", " + std::to_string(count) + ");"; }

	// `count` statements of one kind, each reading the previous one.
	std::string	Program(int kind, u32 count)
	{
		std::string	text = "float3 acc = p;\n";
		for (u32 i = 0; i < count; ++i)
		{
			switch (kind)
			{
			case 0:		text += "acc = xform_w2l_f_masked(xform_l2w_f_masked(acc, 23), 71) + p;\n"; break;
			case 1:		text += "acc = acc + float3(rand(0.0, 1.0), rand(2.0, 3.0), 5.0);\n"; break;
			default:	text += "acc = (acc * 0.5) + (p * 2.0);\n"; break;
			}
		}
		return text + "outF3 = acc;\n";
	}
}

// Compile time of madd_loop: the closed form of 10^6 steps against 7 steps unrolled.
static void	BM_CompileMaddLoop(benchmark::State &state)
{
	SEnvironment	&env = Env();
	if (!env.m_Ok)
	{
		state.SkipWithError("environment");
		return;
	}
	// Seven steps with a varying factor unroll; constant ones take the closed form.
	const std::string	script = state.range(0) == 7 ? "outI = madd_loop(inI, u, 13737667, 7);" : MaddScript(state.range(0));
	u32	instructions = 0;
	for (auto _ : state)
	{
		if (!env.m_S.Lower(script.c_str()))
		{
			state.SkipWithError("lowering");
			return;
		}
		const PCompilerIR	ir = env.m_S.Optimized(kAllStages);
		instructions = ir->Function()->Count();
		benchmark::DoNotOptimize(ir.Get());
	}
	state.counters["instructions"] = instructions;
}
BENCHMARK(BM_CompileMaddLoop)->Arg(7)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Run time per particle: the folded program of 10^6 steps in the CPU VM...
static void	BM_RunFoldedMaddLoopVM(benchmark::State &state)
{
	SEnvironment	&env = Env();
	if (!env.m_Ok || !env.m_S.Lower(MaddScript(kMaddSteps).c_str()))
	{
		state.SkipWithError("environment");
		return;
	}
	const PCompilerIR	ir = env.m_S.Optimized(kAllStages);
	CCompilerBackendCPU_VM	*backend = CCompilerBackendCPU_VM::GetOrCreate();
	PCompilerBackendCPUProgram_VM	program = backend != nullptr ? backend->Compile(*ir, 2) : nullptr;
	CMessageStream	messages;
	if (program == nullptr || !program->Link(messages))
	{
		CCompilerMessageStream	stream;
		ir->CopyMessagesTo(stream);
		std::string	text = program == nullptr ? "VM compile" : "VM link";
		for (u32 i = 0; i < stream.Count(); ++i)
			text += std::string(" ") + (stream[i].m_Text.Data() != nullptr ? stream[i].m_Text.Data() : "");
		for (u32 i = 0; program != nullptr && i < program->ExternalFunctionNames().Count(); ++i)
			text += std::string(" ") + program->ExternalFunctionNames()[i].ToStringData();
		for (u32 i = 0; i < ir->Function()->Count(); ++i)
			text += std::string(" op") + std::to_string(ir->Function()->At(i).m_Opcode);
		state.SkipWithError(text.c_str());
		return;
	}
	const u32	n = u32(state.range(0));
	std::vector<s32>	in(n), out(n);
	for (u32 i = 0; i < n; ++i)
		in[i] = s32(i * 2654435761u);
	std::vector<CRuntimeCPUBindings::SExternalBinding>	bindings(program->Externals().Count());
	for (u32 e = 0; e < program->Externals().Count(); ++e)
	{
		const SRuntimeExternal	&x = program->Externals()[e];
		bindings[e].m_Data = x.m_Name == CStringId("inI").Id() ? static_cast<void*>(in.data()) : static_cast<void*>(out.data());
		bindings[e].m_StrideWord = (x.m_MetaType == Compiler::IR::MetaType_Stream ? 4u : 0u) | ((3u - x.m_SkipFlags) << 30);
	}
	CRuntimeCPUBindings	run;
	run.m_Bindings = bindings.data();
	run.m_BindingCount = u32(bindings.size());
	// The folded program computes the loop.
	program->Run(run, SRunOptions(), n);
	for (u32 i = 0; i < 4 && i < n; ++i)
	{
		u32	x = u32(in[i]);
		for (u32 k = 0; k < kMaddSteps; ++k)
			x = x * kMaddFactor + kMaddAddend;
		if (u32(out[i]) != x)
		{
			state.SkipWithError("the folded program differs from the loop");
			return;
		}
	}
	for (auto _ : state)
	{
		program->Run(run, SRunOptions(), n);
		benchmark::DoNotOptimize(out.data());
	}
	CountSteps(state, n);
}
BENCHMARK(BM_RunFoldedMaddLoopVM)->Arg(256)->Arg(65536);

// ... against the recurrence looped in C++ over the same particles (the
// steps are dependent: each costs a multiply-add latency)...
static void	BM_RunMaddLoopCpp(benchmark::State &state)
{
	const u32	n = u32(state.range(0));
	std::vector<u32>	in(n), out(n);
	for (u32 i = 0; i < n; ++i)
		in[i] = i * 2654435761u;
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(in.data());
		for (u32 i = 0; i < n; ++i)
		{
			u32	x = in[i];
			for (u32 k = 0; k < kMaddSteps; ++k)
				x = x * kMaddFactor + kMaddAddend;
			out[i] = x;
		}
		benchmark::DoNotOptimize(out.data());
	}
	CountSteps(state, n);
}
BENCHMARK(BM_RunMaddLoopCpp)->Arg(256)->Unit(benchmark::kMillisecond);

// ... and against its closed form in C++, the two operations the folded
// program runs, checked against the loop.
static void	BM_RunMaddClosedFormCpp(benchmark::State &state)
{
	const u32	n = u32(state.range(0));
	u32	factor = 0, addend = 0;
	ClosedForm(kMaddFactor, kMaddAddend, kMaddSteps, factor, addend);
	std::vector<u32>	in(n), out(n);
	for (u32 i = 0; i < n; ++i)
		in[i] = i * 2654435761u;
	for (u32 i = 0; i < 4 && i < n; ++i)
	{
		u32	x = in[i];
		for (u32 k = 0; k < kMaddSteps; ++k)
			x = x * kMaddFactor + kMaddAddend;
		if (in[i] * factor + addend != x)
		{
			state.SkipWithError("the closed form differs from the loop");
			return;
		}
	}
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(in.data());
		benchmark::DoNotOptimize(factor);
		for (u32 i = 0; i < n; ++i)
			out[i] = in[i] * factor + addend;
		benchmark::DoNotOptimize(out.data());
	}
	CountSteps(state, n);
}
BENCHMARK(BM_RunMaddClosedFormCpp)->Arg(256)->Arg(65536);

// Optimisation time per statement of generated programs: 0 transform chains,
// 1 rand constructors, 2 the same size without built-ins.
static void	BM_OptimizeGenerated(benchmark::State &state)
{
	SEnvironment	&env = Env();
	const u32		count = u32(state.range(1));
	if (!env.m_Ok || !env.m_S.Lower(Program(int(state.range(0)), count).c_str()))
	{
		state.SkipWithError("lowering");
		return;
	}
	for (auto _ : state)
		benchmark::DoNotOptimize(env.m_S.Optimized(kAllStages).Get());
	state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_OptimizeGenerated)->ArgsProduct({ { 0, 1, 2 }, { 1000, 16000 } })->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
