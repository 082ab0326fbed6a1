// Curve sampler hooks: compile time per call of 1000 `sample` calls on a
// 4-key Step curve and on a fitted Linear one, with and without the
// static-resource bit; run time per particle in the CPU VM of the inlined
// form against the call of the bound sampler (a native batch call that
// evaluates the same curve), same binary, results checked equal first; and
// the declaration of the curve and shape script types into a fresh type
// library.
#include <benchmark/benchmark.h>

#include "sampler_script.h"
#include "ps_test_support.h"
#include "ps_particles.h"
#include "ps_bench_boot.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_shape.h"

#include "cbvm_backend.h"
#include "cbvm_log.h"
#include "cbvm_meta_ops.h"
#include "cp_cpu_bindings.h"
#include "hbo_module.h"
#include "kr_kernel.h"
#include "kr_log.h"
#include "kr_message_stream.h"

#include <math.h>
#include <memory>
#include <string>
#include <vector>

using namespace QwParticlesTest;
using namespace QwSamplersTest;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// The native side of a bound curve's `sample`: (result view, sampler, cursor view).
	void	SampleStub(void *const *list, u32, void *, void *)
	{
		// The slots are untyped, so these casts rely on the order result, sampler, cursors that
		// the registered signatures give.
		typedef CMetaOp_FunctionCall::SStridedMemoryViewRawStorage	SView;
		const SView						*result = static_cast<const SView*>(list[0]);
		const CParticleSamplerCPU_Curve	*sampler = static_cast<const CParticleSamplerCPU_Curve*>(list[1]);
		const SView						*cursors = static_cast<const SView*>(list[2]);
		const CResourceDescriptor_Curve	*desc = sampler != nullptr ? sampler->CurveResourceDescriptor() : nullptr;
		// The curve takes its cursors as a contiguous view, so any stride but that of packed
		// floats is refused. On this path, as with a null sampler, the result is left as it was.
		if (desc == nullptr || cursors->m_Stride != 4)
			return;
		desc->Curve().EvalClamped1(TMemoryView<const float>(static_cast<const float*>(cursors->m_Data), cursors->m_Count),
								   TStridedMemoryView<float>(static_cast<float*>(result->m_Data), result->m_Count));
	}

	// The state shared by all benchmarks here: libraries, binding table, compiler and the two
	// curves. The constructor's order matters: the libraries start first, the binding table exists
	// before functions are registered in it, and the graph exists before nodes are created in it.
	// Benchmarks must test m_Ok before they use the rest.
	struct SEnvironment
	{
		SEnvironment()
		{
			m_Ok = QwParticlesBench::StartLibraries();
			if (!m_Ok)
				return;
			CSamplerScript::SetUpProcess();
			if (CBVM::LogClass() == CLog::kClassUnknown)
				CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
			// Another part of the program may have created the binding table already, so it is
			// created only when absent.
			m_Ok = CBVM::StartupThreadBuffers() && (Compiler::CPUBindingTableExists() || Compiler::CreateCPUBindingTable());
			Compiler::SCPUBinding	binding;
			binding.m_CallStub = reinterpret_cast<void*>(&SampleStub);
			// The stub does the work itself and ignores the function pointer it is handed, so the
			// same address fills both fields.
			binding.m_Function = reinterpret_cast<void*>(&SampleStub);
			// Both names, as the CPU sampler library registers them.
			Compiler::RegisterCPUFunction(CStringView("samplerCurve1"), CStringView("sample_float"), binding);
			// The context form can share the stub, which reads only the first three slots and so
			// never looks at a context passed after them.
			Compiler::RegisterCPUFunction(CStringView("samplerCurve1"), CStringView("sample_float_pCtxI"), binding);
			m_File.reset(new CScratchFile("bench/samplers_curve.qwfx"));
			m_Graph = m_File->New<CParticleNodeGraph>();
			// Scripts refer to these two streams by name, and SProgram::Build looks up the same
			// names to bind the buffers.
			m_Ok = m_Ok && m_Compiler.Init({ { "inF", BaseType_Float, Compiler::Frequency_PerParticle }, { "outF", BaseType_Float, Compiler::Frequency_PerParticle } });
			m_Step = MakeCurve("step", 0, { 0.0f, 0.25f, 0.5f, 1.0f }, { 1.0f, 3.0f, 2.0f, 4.0f });
			m_Linear = MakeCurve("linear", 1, { 0.0f, 0.25f, 0.5f, 1.0f }, { 1.0f, 1.5f, 2.0f, 3.0f });
			m_Ok = m_Ok && m_Step != nullptr && m_Linear != nullptr;
		}

		// Creates a curve node in the graph and declares it to the compiler under the given name,
		// which scripts then use as in "step.sample(inF)". Returns null when the node or its key
		// arrays cannot be allocated. Times must ascend and have one value each; neither is
		// checked.
		TRefPtr<CParticleNodeSamplerData_Curve>	MakeCurve(const char *name, u32 interpolator, std::vector<float> times, std::vector<float> values)
		{
			TRefPtr<CParticleNodeSamplerData_Curve>	node = CParticleNodeSamplerData_Curve::CreateNode(m_Graph.Get());
			if (node == nullptr)
				return nullptr;
			CResourceDescriptor_Curve	*desc = node->ResourceDesc_Curve();
			desc->m_Curve.m_Interpolator = interpolator;
			if (!desc->m_Curve.m_Times.Resize(u32(times.size())) || !desc->m_Curve.m_FloatValues.Resize(u32(values.size())))
				return nullptr;
			for (u32 i = 0; i < times.size(); ++i)
				desc->m_Curve.m_Times[i] = times[i];
			for (u32 i = 0; i < values.size(); ++i)
				desc->m_Curve.m_FloatValues[i] = values[i];
			// The keys must all be in place before the build, and the node is finished before it
			// is declared to the compiler.
			desc->Build();
			node->PostBuild();
			SEffectBuildOptions	options;
			m_Compiler.Declare(*node, name, false, options);
			return node;
		}

		bool								m_Ok = false;
		// Members are destroyed in reverse order, so the scratch file outlives the graph, the
		// compiler and the curves made from it.
		std::unique_ptr<CScratchFile>		m_File;
		PParticleNodeGraph					m_Graph;
		CSamplerScript					m_Compiler;
		TRefPtr<CParticleNodeSamplerData_Curve>	m_Step, m_Linear;
	};

	// Built at the first call rather than at program start. A failed setup is not retried.
	SEnvironment	&Env() { static SEnvironment e; return e; }

	const char	*CurveName(int which) { return which == 0 ? "step" : "linear"; }

	// A program of the curve's sample over one stream, inlined (static bit and a
	// non-zero model word) or calling the bound sampler.
	struct SProgram
	{
		PCompilerBackendCPUProgram_VM	m_Program;
		std::vector<CRuntimeCPUBindings::SExternalBinding>	m_Bindings;
		// The bindings hold the address of this member, not its value, so an SProgram must not be
		// copied or moved between Build and Run.
		const void						*m_Object = nullptr;
		// Function calls left in the optimised program; 0 means the sample was fully inlined.
		// Build adds to it, so call Build once per object.
		u32								m_Calls = 0;

		// Lowers, optimises, compiles and links the script, then binds the buffers, and stops at
		// the first step that fails with the reason in m_Failure. The bindings keep raw pointers
		// into both vectors, so these must not be resized or destroyed while the program can still
		// run.
		bool	Build(int which, bool inlined, std::vector<float> &in, std::vector<float> &out)
		{
			SEnvironment	&env = Env();
			const std::string	script = std::string("outF = ") + CurveName(which) + ".sample(inF);";
			if (!env.m_Compiler.Lower(script.c_str()))
				return _Fail("lowering");
			// The two forms differ only here, in whether the sampler stages are part of the
			// optimisation.
			PCompilerIR	ir = env.m_Compiler.Optimized(inlined ? kAllStagesAndSamplers : kAllStages, 1);
			if (ir == nullptr || ir->HasErrors())
				return _Fail("optimising");
			for (u32 p = 0; p < ir->Function()->Count(); ++p)
				m_Calls += ir->Function()->At(p).m_Opcode == Compiler::IR::Opcode_FunctionCall ? 1 : 0;
			CCompilerBackendCPU_VM	*backend = CCompilerBackendCPU_VM::GetOrCreate();
			m_Program = backend != nullptr ? backend->Compile(*ir, 2) : nullptr;
			if (m_Program == nullptr)
				return _Fail("VM compile");
			CMessageStream	messages;
			if (!m_Program->Link(messages))
			{
				// Adds the program's external function names to the message, since a function
				// missing from the binding table is a likely reason for a failed link.
				for (u32 i = 0; i < m_Program->ExternalFunctionNames().Count(); ++i)
					m_Failure += std::string(" ") + m_Program->ExternalFunctionNames()[i].ToStringData();
				return _Fail(("link" + m_Failure).c_str());
			}
			m_Object = which == 0 ? static_cast<const void*>(env.m_Step->m_CachedSampler.Get()) : env.m_Linear->m_CachedSampler.Get();
			m_Bindings.resize(m_Program->Externals().Count());
			for (u32 e = 0; e < m_Program->Externals().Count(); ++e)
			{
				const SRuntimeExternal	&x = m_Program->Externals()[e];
				CRuntimeCPUBindings::SExternalBinding	&b = m_Bindings[e];
				const bool	stream = x.m_MetaType == Compiler::IR::MetaType_Stream;
				// The script has one input, one output and one curve, so an external that is
				// neither stream must be the sampler object. A second sampler in the script would
				// need a case of its own.
				if (x.m_Name == CStringId("inF").Id())
					b.m_Data = in.data();
				else if (x.m_Name == CStringId("outF").Id())
					b.m_Data = out.data();
				else
					b.m_Data = &m_Object;
				// The low bits hold the byte stride, 4 for a stream of floats and 0 for a single
				// object, and the top two bits hold 3 minus the skip flags. A stream without flags
				// gives 0xC0000004, one with both flags gives 4.
				b.m_StrideWord = (stream ? 4u : 0u) | ((3u - x.m_SkipFlags) << 30);
			}
			return true;
		}

		std::string	m_Failure;
		bool	_Fail(const std::string &what) { m_Failure = what; return false; }

		// Runs n particles over the bound buffers, so n must not exceed the size of the vectors
		// given to Build.
		bool	Run(u32 n)
		{
			CRuntimeCPUBindings	run;
			run.m_Bindings = m_Bindings.data();
			run.m_BindingCount = u32(m_Bindings.size());
			return m_Program->Run(run, SRunOptions(), n);
		}
	};

	// Cursors from -0.15 to about 1.149 in steps of 0.0013, repeating after 1000. They pass both
	// ends of the 0 to 1 key range, so the clamping is covered too.
	std::vector<float>	Cursors(u32 n)
	{
		std::vector<float>	in(n);
		for (u32 i = 0; i < n; ++i)
			in[i] = float(i % 1000) * 0.0013f - 0.15f;
		return in;
	}
}

// Compile time per call: 1000 calls in one script, lowered and optimised.
static void	BM_CompileSampleCalls(benchmark::State &state)
{
	SEnvironment	&env = Env();
	if (!env.m_Ok)
		return state.SkipWithError("boot failed");
	// Each call gets another offset, so no two are the same expression and none can be merged with
	// another. Summing them into outF keeps them all in use.
	std::string	script = "float s = 0;";
	for (u32 i = 0; i < 1000; ++i)
		script += " s += " + std::string(CurveName(int(state.range(0)))) + ".sample(inF + " + std::to_string(i) + ".0);";
	script += " outF = s;";
	const bool	staticBit = state.range(1) != 0;
	for (auto _ : state)
	{
		if (!env.m_Compiler.Lower(script.c_str()))
			return state.SkipWithError("lowering failed");
		benchmark::DoNotOptimize(env.m_Compiler.Optimized(staticBit ? kAllStagesAndSamplers : kAllStages, 1));
	}
	state.SetItemsProcessed(state.iterations() * 1000);
	state.SetLabel(std::string(CurveName(int(state.range(0)))) + (staticBit ? " static" : " plain"));
}
BENCHMARK(BM_CompileSampleCalls)->ArgsProduct({ { 0, 1 }, { 0, 1 } })->Unit(benchmark::kMillisecond);

// Run time per particle: the inlined form against the bound sampler's call.
static void	BM_RunSample(benchmark::State &state)
{
	SEnvironment	&env = Env();
	if (!env.m_Ok)
		return state.SkipWithError("boot failed");
	const int	which = int(state.range(0));
	const bool	inlined = state.range(1) != 0;
	const u32	n = u32(state.range(2));
	std::vector<float>	in = Cursors(n), out(n), reference(n);
	// The second program is always the bound call, so it serves as the reference for either form.
	SProgram	program, call;
	if (!program.Build(which, inlined, in, out) || !call.Build(which, false, in, reference))
		return state.SkipWithError(("compile failed: " + program.m_Failure + call.m_Failure).c_str());
	// Guards the label of the case: an inlined program must have no call left, and the other must
	// still have one. Otherwise the timing would describe the wrong form.
	if (inlined != (program.m_Calls == 0))
		return state.SkipWithError("the hooks did not do what the case expects");
	// Same values as the sampler's evaluation before anything is timed.
	if (!program.Run(n) || !call.Run(n))
		return state.SkipWithError("run failed");
	for (u32 i = 0; i < n; ++i)
	{
		// Written as a negated comparison so that a NaN fails as well.
		if (!(fabsf(out[i] - reference[i]) <= 1e-6f))
			return state.SkipWithError("the inlined form differs from the sampler");
	}
	for (auto _ : state)
	{
		program.Run(n);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * n);
	state.SetLabel(std::string(CurveName(which)) + (inlined ? " inlined" : " sampler call"));
}
BENCHMARK(BM_RunSample)->ArgsProduct({ { 0, 1 }, { 0, 1 }, { 4096, 65536 } });

// The curve, double-curve and shape script types into a fresh type library.
static void	BM_DeclareScriptTypes(benchmark::State &state)
{
	if (!Env().m_Ok)
		return state.SkipWithError("boot failed");
	for (auto _ : state)
	{
		// Created inside the loop because a type can only be declared afresh in an empty library,
		// so the timing includes creating the library and the registry.
		SCompilerEnvironment	env;
		env.m_TypeLibrary = CCompilerTypeLibrary::Create();
		env.m_RootRegistry = CCompilerSymbolRegistry::Create();
		// The sampler functions take these context types, and the new library knows neither, so
		// they are registered before the declarations.
		for (const char *ctx : { "pCtxI", "RandCtx" })
			env.m_TypeLibrary->RegisterType(CStringView(ctx), CCompilerTypeClass::Create(-1), nullptr);
		bool	ok = CParticleNodeSamplerData_Curve::DeclareScriptType(env) && CParticleNodeSamplerData_DoubleCurve::DeclareScriptType(env);
		// The helpers are declared before the shape type, and the && stops at the first failure.
		if (state.range(0) != 0)
			ok = ok && CParticleNodeSamplerData_Shape::DeclareShapeHelpers(env) && CParticleNodeSamplerData_Shape::DeclareScriptType(env);
		if (!ok)
			return state.SkipWithError("declaration failed");
	}
	state.SetLabel(state.range(0) != 0 ? "curve, double curve, shape" : "curve, double curve");
}
BENCHMARK(BM_DeclareScriptTypes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
