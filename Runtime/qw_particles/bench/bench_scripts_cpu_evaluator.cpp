// The CPU evaluator over 1024-lane pages: scripts compiled end to end and
// run through Eval (contexts, derived time streams, page streams, the VM and
// the native calls), against plain loops of the same arithmetic in the same
// binary. The goal is within 3x of the plain loop per particle. The minimal
// program measures what Eval costs per page besides the program's own work.
#include "scripts_harness.h"
#include "ps_bench_boot.h"

#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_evaluator.h"
#include "ps_scripts_scene.h"
#include "ps_scripts_random.h"
#include "ps_scripts_samplers.h"
#include "ps_scripts_effect.h"
#include "ps_effect_instance.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_implementation_cpu.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"

#include "cbvm_backend.h"
#include "cbvm_log.h"
#include "cp_cpu_bindings.h"
#include "eu_particle_random.h"
#include "kr_message_stream.h"
#include "kr_log.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Flarewisp;
using namespace QwScriptsTest;

namespace
{
	constexpr u32	kLanes = 1024;
	// This list, kSizes and the Stream_ values are parallel: an entry's position is the stream
	// index used with the page. Adding or moving a stream means changing all three and the symbol
	// list given to the harness.
	const char		*const kStreams[] = { "outF3", "outF", "inA", "inF3", "EffectID" };
	// Bytes per lane, 12 for a float3 and 4 for a scalar or an id.
	const u32		kSizes[] = { 12, 4, 4, 12, 4 };
	enum : u32 { Stream_OutF3, Stream_OutF, Stream_InA, Stream_InF3, Stream_EffectID, Stream_Count };

	// Brings up what a compiled script needs to run: libraries, harness, thread buffers, the
	// binding table and the native functions. When the libraries or the harness fail, the
	// constructor returns early and m_Ok stays false.
	struct SEnvironment
	{
		SEnvironment()
		{
			if (!QwParticlesBench::StartLibraries() || !CScriptHarness::SetUpProcess())
				return;
			// Registers the class only when none is set, so one chosen earlier in the process is
			// kept.
			if (CBVM::LogClass() == CLog::kClassUnknown)
				CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
			// An existing binding table is reused and one is created only when there is none. This
			// comes before the two registrations that follow.
			m_Ok = CBVM::StartupThreadBuffers() && (Compiler::CPUBindingTableExists() || Compiler::CreateCPUBindingTable());
			ParticleScript::CPU::RegisterRandomFunctions();
			ParticleScript::CPU::RegisterEffectFunctions();
		}
		bool	m_Ok = false;
	};

	SEnvironment	&Environment()
	{
		static SEnvironment	s_Environment;
		return s_Environment;
	}

	// One medium, one page of kLanes particles, an evaluator of `script`.
	struct SPage
	{
		CScriptHarness					m_Harness;
		PParticleMediumCollection		m_Collection;
		TRefPtr<CParticleDescriptor>	m_Descriptor;
		PParticleMedium					m_Medium;
		PParticlePage					m_Page;
		SParticleImplementationCache	m_Cache;
		PParticleEvaluator_CPU			m_Evaluator;
		// Kept for the life of the page, so Eval resets and reuses one context instead of
		// constructing another per call.
		std::unique_ptr<CParticleEvaluationContext>	m_Context = std::make_unique<CParticleEvaluationContext>();
		CParticlePageView				m_View;
		// m_Random is given a pointer into this vector, so it must keep its size once the
		// constructor has run.
		std::vector<u32>				m_States = std::vector<u32>(kLanes);
		CParticleRandomContext			m_Random;
		// One value each for the whole page; Eval hands them over as views with a stride of zero.
		float							m_Start = 0.016f, m_End = 0.0f, m_Scale = 1.0f;

		// Compiles the script, packs the program into a cache, builds the page and its inputs,
		// then creates and binds the evaluator. A failing step returns early and leaves
		// m_Evaluator null, which is what Ok reports, so callers must test Ok before Eval.
		explicit SPage(const char *script)
		{
			if (!Environment().m_Ok)
				return;
			using namespace ParticleScript;
			// The built-in groups and the stream symbols are declared first, because Lower has to
			// resolve the names the script uses.
			if (!m_Harness.Init({ { DeclarationGroup_Scene, &DeclareSceneBuiltins }, { DeclarationGroup_Effect, &DeclareEffectBuiltins },
								  { DeclarationGroup_Samplers, &DeclareSamplers },
								  { DeclarationGroup_Random, &DeclareRandomBuiltins } },
								{ { "outF3", BaseType_Float3 }, { "outF", BaseType_Float }, { "inA", BaseType_Float }, { "inF3", BaseType_Float3 },
								  { "EffectID", BaseType_Int } }) ||
				!m_Harness.Lower(script))
				return;
			const PCompilerIR	ir = m_Harness.Optimized(0x013FFu);
			CCompilerBackendCPU_VM	*backend = CCompilerBackendCPU_VM::GetOrCreate();
			// A null IR or backend gives a null program here, so the single test below covers a
			// failure at any of the three stages.
			PCompilerBackendCPUProgram_VM	program = ir != nullptr && backend != nullptr ? backend->Compile(*ir, 2) : nullptr;
			TArray<u8>	blob;
			if (program == nullptr || !program->WriteBlob(blob, false))
				return;
			PBytecodeCache	cache = Mem::New<CBytecodeCache>(0u);
			const TMemoryView<const SRuntimeExternal>	externals = program->Externals();
			// The cast reinterprets one external record type as the other and relies on the two
			// having the same layout.
			cache->SetProgram(blob.View(), TMemoryView<const SCompilerRuntimeExternal>(reinterpret_cast<const SCompilerRuntimeExternal*>(externals.Data()), externals.Count()),
							  program->ExternalFunctionNames());
			SBackendPrograms	entry;
			entry.m_Name = CStringId("CPU/CPU_VM");
			entry.m_Programs.PushBack(cache);
			m_Cache.m_Backends.PushBack(std::move(entry));

			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Descriptor = Mem::New<CParticleDescriptor>();
			CStringId	names[Stream_Count];
			for (u32 s = 0; s < Stream_Count; ++s)
			{
				names[s] = CStringId(kStreams[s]);
				// The fields are declared in the order of kStreams, the same order in which the
				// page gets its sizes and names, so a Stream_ index means the same stream in both.
				m_Descriptor->m_Declaration.AddField(names[s], BaseType_Float, kSizes[s], 0);
			}
			m_Medium = Mem::New<CParticleMedium>(m_Collection.Get(), m_Descriptor);
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(kSizes), kLanes, TMemoryView<const CStringId>(names, Stream_Count));
			float	*in = reinterpret_cast<float*>(m_Page->StreamData(Stream_InA));
			float	*in3 = reinterpret_cast<float*>(m_Page->StreamData(Stream_InF3));
			for (u32 i = 0; i < kLanes; ++i)
			{
				// The inputs are functions of the lane number: lane 4 has inA = 1 and inF3 = (4,
				// 4, 4). The plain loops fill their arrays with the same formulas.
				in[i] = float(i) * 0.25f;
				in3[i * 3] = in3[i * 3 + 1] = in3[i * 3 + 2] = float(i);
				// Multiplying i + 1 by an odd constant gives each lane its own non-zero state. The
				// plain random loops seed themselves in the same way.
				m_States[i] = 0x9E3779B9u * (i + 1);
			}
			m_Random = CParticleRandomContext(nullptr, m_States.data(), kLanes);
			CMessageStream	messages;
			// Finds the program through m_Cache, so the cache entry must be filled in before this
			// call.
			m_Evaluator = CParticleEvaluator_CPU::Create(TMemoryView<const u32>(), backend, &m_Cache, m_Descriptor->m_Declaration, messages,
														 CParticleEvaluator_CPU::SStageKey());
			if (m_Evaluator != nullptr)
				m_Evaluator->Bind(SParticleImplementationCPU(), m_Descriptor->m_Declaration);
			m_View = CParticlePageView(m_Page.Get(), 0, kLanes);
		}

		bool	Ok() const { return m_Evaluator != nullptr; }

		void	Eval()
		{
			// Reset, SetupEvCtx and Eval belong together in this order, and the benchmarks time
			// all three as the cost of a page.
			m_Context->Reset();		// ends the previous evaluation, as the updater's callers do
			// The ids are read straight from the page's EffectID stream, so a benchmark may fill
			// that stream after construction. The stride of zero makes the single time and scale
			// values serve whichever lane is read.
			m_Context->SetupEvCtx(nullptr, m_Medium.Get(), nullptr,
								  TStridedMemoryView<const u32>(reinterpret_cast<const u32*>(m_Page->StreamData(Stream_EffectID)), kLanes), &m_View, nullptr,
								  TStridedMemoryView<const float>(&m_Start, 1, 0), TStridedMemoryView<const float>(&m_End, 1, 0),
								  TStridedMemoryView<const float>(&m_Scale, 1, 0), SUpdateSimArgs(), true);
			m_Evaluator->Eval(*m_Context, m_Random);
		}
		float	*Floats(u32 stream) const { return reinterpret_cast<float*>(m_Page->StreamData(stream)); }
	};

	// Compilation and page set-up happen once before the timed loop, so only the repeated
	// evaluations are measured.
	void	RunEval(benchmark::State &state, const char *script)
	{
		SPage	page(script);
		if (!page.Ok())
		{
			state.SkipWithError("set-up failed");
			return;
		}
		for (auto _ : state)
		{
			page.Eval();
			benchmark::DoNotOptimize(page.Floats(Stream_OutF3));
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}

	// rand(float3, float3) per lane through the evaluator.
	void	BM_EvalRandFloat3(benchmark::State &state) { RunEval(state, "outF3 = rand(inF3, inF3 + 1);"); }
	BENCHMARK(BM_EvalRandFloat3);

	// The same draws and arithmetic in a plain loop.
	void	BM_PlainRandFloat3(benchmark::State &state)
	{
		std::vector<u32>	states(kLanes);
		std::vector<float>	in(kLanes * 3), out(kLanes * 3);
		for (u32 i = 0; i < kLanes; ++i)
		{
			states[i] = 0x9E3779B9u * (i + 1);
			in[i * 3] = in[i * 3 + 1] = in[i * 3 + 2] = float(i);
		}
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
			{
				for (u32 k = 0; k < 3; ++k)
				{
					// One step per component, so a lane makes three draws and its state carries
					// over into the next iteration.
					states[i] = states[i] * 855957u + 13737667u;
					// The top 23 bits become the fraction of a float with the exponent of 1.0,
					// which gives a value in [1, 2). Bits of 0x3FC00000 read as 1.5, so after the
					// 1 is taken off a lane with lo = 4 gets 4.5.
					const u32	bits = (states[i] >> 9) | 0x3F800000u;
					float		r;
					// Copying the bytes reinterprets the bits without breaking the aliasing rules,
					// as a pointer cast would.
					memcpy(&r, &bits, 4);
					// The upper bound follows the inF3 + 1 in the script of BM_EvalRandFloat3.
					const float	lo = in[i * 3 + k], hi = lo + 1.0f;
					out[i * 3 + k] = lo + (hi - lo) * (r - 1.0f);
				}
			}
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainRandFloat3);

	void	BM_EvalVrand(benchmark::State &state) { RunEval(state, "outF3 = vrand();"); }
	BENCHMARK(BM_EvalVrand);

	// The native vrand over the same page, without the evaluator and the VM.
	void	BM_PlainVrand(benchmark::State &state)
	{
		std::vector<u32>	states(kLanes);
		std::vector<float>	out(kLanes * 3);
		for (u32 i = 0; i < kLanes; ++i)
			states[i] = 0x9E3779B9u * (i + 1);
		CParticleRandomContext	random(nullptr, states.data(), kLanes);
		for (auto _ : state)
		{
			// The stride of 12 bytes makes each of the 1024 elements the first float of a lane's
			// vector, so the function has three floats per lane to write.
			ParticleScript::CPU::_FnMathsVrand(TStridedMemoryView<float>(out.data(), kLanes, 12), &random);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainVrand);

	// effect.position per lane, the lanes alternating between two instances.
	void	BM_EvalEffectPosition(benchmark::State &state)
	{
		SPage	page("outF3 = effect.position();");
		if (!page.Ok())
		{
			state.SkipWithError("set-up failed");
			return;
		}
		// Held in this array so that both instances stay alive until the loop has finished.
		PParticleEffectInstance	instances[2] = { CParticleEffectInstance::Create(nullptr, page.m_Collection.Get()),
												 CParticleEffectInstance::Create(nullptr, page.m_Collection.Get()) };
		CFloat4x4	transforms[2] = { CFloat4x4::Identity(), CFloat4x4::Identity() };
		for (u32 k = 0; k < 2; ++k)
		{
			// The transform is stored under the id returned here, while the lanes below use 0 and
			// 1 directly, so the benchmark relies on the two registrations receiving those ids.
			const CEffectID	id = page.m_Collection->RegisterEffectInstance(instances[k].Get(), false, 0.0f, 0.0f);
			// The translations are (1, 2, 3) and (2, 2, 3), so neighbouring lanes get a different
			// x.
			transforms[k][3] = CFloat4(float(k) + 1.0f, 2.0f, 3.0f, 1.0f);
			SEffectInstanceTransforms	record;
			record.m_Transforms = &transforms[k];
			page.m_Collection->EffectData().SetTransforms(id, record);
		}
		// Written into the page's own stream, from which Eval takes its ids; it has to be filled
		// before the loop starts.
		u32	*ids = reinterpret_cast<u32*>(page.m_Page->StreamData(Stream_EffectID));
		for (u32 i = 0; i < kLanes; ++i)
			ids[i] = i & 1;
		for (auto _ : state)
		{
			page.Eval();
			benchmark::DoNotOptimize(page.Floats(Stream_OutF3));
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_EvalEffectPosition);

	// The same reads in a plain loop: each lane's record, row 3 of its matrix.
	void	BM_PlainEffectPosition(benchmark::State &state)
	{
		CFloat4x4	transforms[2] = { CFloat4x4::Identity(), CFloat4x4::Identity() };
		// Going through pointers adds the indirection of looking up a record per instance, which a
		// direct index into the matrices would leave out.
		const CFloat4x4	*records[2] = { &transforms[0], &transforms[1] };
		std::vector<u32>	ids(kLanes);
		std::vector<float>	out(kLanes * 3);
		for (u32 i = 0; i < kLanes; ++i)
			ids[i] = i & 1;
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
			{
				// Ids outside the two records fall back to record 0. The ids here are only 0 and
				// 1, so the test adds its cost without changing a result.
				const CFloat4x4	&m = *records[ids[i] < 2 ? ids[i] : 0];
				out[i * 3 + 0] = m[3][0];
				out[i * 3 + 1] = m[3][1];
				out[i * 3 + 2] = m[3][2];
			}
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainEffectPosition);

	// Arithmetic over page streams and a derived time stream.
	void	BM_EvalArithmetic(benchmark::State &state) { RunEval(state, "outF = inA * 3 + scene.dt;"); }
	BENCHMARK(BM_EvalArithmetic);

	void	BM_PlainArithmetic(benchmark::State &state)
	{
		std::vector<float>	in(kLanes), out(kLanes);
		for (u32 i = 0; i < kLanes; ++i)
			in[i] = float(i) * 0.25f;
		// A local constant, so the compiler can fold it into the loop, unlike scene.dt in the
		// script, which is a stream.
		const float	dt = 0.016f;
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
				out[i] = in[i] * 3.0f + dt;
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainArithmetic);

	// What a page costs besides the program's work: one copy per lane.
	void	BM_EvalMinimalProgramPerPage(benchmark::State &state)
	{
		SPage	page("outF = inA;");
		if (!page.Ok())
		{
			state.SkipWithError("set-up failed");
			return;
		}
		for (auto _ : state)
		{
			// No item count is set for this benchmark, so the reported time per iteration is
			// directly the time per page of 1024 lanes.
			page.Eval();
			benchmark::DoNotOptimize(page.Floats(Stream_OutF));
		}
	}
	BENCHMARK(BM_EvalMinimalProgramPerPage);
}
