// The back-end compile of a layer with 12 stage programs (two stage sets of
// six) for the CPU VM, on pools of 1, 2, 4 and 8 workers, against the same
// compiles (compile, stored form, record) in a serial loop. The goal: four
// workers at least 2.5 times faster than the loop on four cores.
#include "bench_kernel_boot.h"

#include "ps_descriptor.h"
#include "ps_descriptor_backend.h"
#include "ps_nodegraph_frontend.h"

#include "../../qw_compiler/tests/ir/ir_test_module.h"

#include "cbvm_backend.h"
#include "cp_backend.h"
#include "cp_cpu_bindings.h"
#include "kr_plugins.h"
#include "kr_thread_pool.h"

#include <benchmark/benchmark.h>

using namespace Flarewisp;

namespace
{
	// Times the same twelve CPU VM compiles in two ways: through the descriptor's back-end driver
	// with a worker pool, and one after another on the calling thread. Both benchmarks read one
	// lazily built SWorld, which registers the back end and holds encoded IR modules, so that
	// set-up stays outside the timed loops. Both check m_Ok first and skip when set-up failed.
	constexpr u32	kStageSets = 2;

	struct SWorld
	{
		bool							m_Ok = false;
		CCompilerBackendCPU_VM			*m_VM = nullptr;
		Nodegraph::CFrontendStageTable	m_Stages;

		// m_Ok turns true only on the last line, so an early return leaves it false. The order
		// counts: the plug-in is added after the kernel and the back-end handler exist.
		SWorld()
		{
			if (!QwBench::BootKernel() || !CCompilerBackendHandler::CreateGlobal() || !Compiler::CreateCPUBindingTable())
				return;
			m_VM = CCompilerBackendCPU_VM::GetOrCreate();
			if (m_VM == nullptr || !CPluginsInternals::AddPlugin(m_VM, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr))
				return;
			if (!m_Stages.Resize(kStageSets))
				return;
			// One module per program: the jobs share nothing but the back end.
			for (u32 i = 0; i < kStageSets; ++i)
				for (u32 j = 0; j < Nodegraph::SSimStageIRs::Slot__Count; ++j)
				{
					PCompilerIR	ir = QwIRTest::BuildAllOpsModule();
					ir->EncodeBytecode();
					m_Stages[i].m_IRs[j] = ir;
				}
			m_Ok = true;
		}
	};

	SWorld	&World()
	{
		static SWorld	s_World;
		return s_World;
	}

	void	BM_DriverOnPool(benchmark::State &state)
	{
		SWorld	&world = World();
		if (!world.m_Ok)
		{
			state.SkipWithError("set-up failed");
			return;
		}
		PWorkerThreadPool	pool = Mem::New<CWorkerThreadPool>();
		if (pool == nullptr || !pool->AddWorkers(u32(state.range(0)), nullptr, CThreadManager::Priority_Normal))
		{
			state.SkipWithError("no pool");
			return;
		}
		pool->StartWorkers();
		SBackendTarget			target;
		SCompileCacheBuildArgs	args;
		// The view points at the local target rather than owning it, so target has to outlive the
		// loop.
		args.m_Targets = TMemoryView<const SBackendTarget>(&target, 1);
		args.m_ThreadPool = pool.Get();
		SParticleDeclaration	declaration;
		for (auto _ : state)
		{
			SParticleImplementationCache	implementation;
			CCompilerMessageStream			messages;
			const bool	ok = CParticleDescriptor::CompileBackendBytecodes(args, TMemoryView<const CString>(), PCEventConnectionMap(), messages, nullptr,
																		  declaration, 0, world.m_Stages, implementation, nullptr);
			// One target gives one back end, and 2 stage sets times 6 slots give the 12 programs
			// expected here.
			if (!ok || implementation.m_Backends.Count() != 1 || implementation.m_Backends[0].m_Programs.Count() != 12)
				state.SkipWithError("compile failed");
			benchmark::DoNotOptimize(implementation.m_Backends.Data());
		}
		pool->StopWorkers();
		state.counters["programs"] = 12;
	}
	// Real time is the measure because the compiles run on pool threads, whose work the benchmark
	// thread's CPU time would not include.
	BENCHMARK(BM_DriverOnPool)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

	void	BM_SerialLoop(benchmark::State &state)
	{
		SWorld	&world = World();
		if (!world.m_Ok)
		{
			state.SkipWithError("set-up failed");
			return;
		}
		for (auto _ : state)
		{
			// Records stay referenced until the iteration ends, so releasing them is part of the
			// loop's measured work.
			TArray<PBytecodeCache>	records;
			for (u32 i = 0; i < kStageSets; ++i)
				for (u32 j = 0; j < Nodegraph::SSimStageIRs::Slot__Count; ++j)
				{
					const PCompilerBackendCPUProgram_VM	program = world.m_VM->Compile(*world.m_Stages[i].m_IRs[j], 2);
					TArray<u8>			blob;
					TArray<CStringId>	names;
					PBytecodeCache		record = Mem::New<CBytecodeCache>(MakeProgramKey(j, i));
					if (program == nullptr || !program->WriteBlob(blob, false) ||
						!BackendCompiler::MangleExternalFunctions(*world.m_Stages[i].m_IRs[j], names) || record == nullptr)
					{
						state.SkipWithError("compile failed");
						return;
					}
					TArray<SCompilerRuntimeExternal>	externals;
					// The externals are copied as raw bytes, so the destination must first have
					// the same element count as the program's table; memcpy does not grow it.
					externals.Resize(program->Externals().Count());
					memcpy(static_cast<void*>(externals.Data()), program->Externals().Data(), program->Externals().CoveredBytes());
					record->SetProgram(blob.View(), externals.View(), names.View());
					records.PushBack(record);
				}
			benchmark::DoNotOptimize(records.Data());
		}
	}
	BENCHMARK(BM_SerialLoop)->UseRealTime()->Unit(benchmark::kMicrosecond);
}


