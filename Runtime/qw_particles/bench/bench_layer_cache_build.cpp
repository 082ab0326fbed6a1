// Writing a typical built layer (20 fields, 3 stages, 2 renderers, 6
// programs) as a layer compile cache, the tree removed again after each
// build (outside the timing) so the file stays the same size.
#include <benchmark/benchmark.h>

#include "ps_test_support.h"
#include "ps_descriptor.h"
#include "ps_compile_cache_build_args.h"
#include "ps_layer_compile_cache.h"
#include "ps_particles.h"

#include "cp_compiler.h"
#include "cp_value_types.h"
#include "hbo_module.h"
#include "kr_kernel.h"
#include "kr_mem.h"

#include <cstdio>
#include <memory>

using namespace QwParticlesTest;

namespace
{
	struct SWorld
	{
		SWorld()
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			m_Ok = Kernel::Startup(config) && BaseObject::Startup(CQWBaseObject::Config()) &&
				   CQWParticles::Startup(CQWParticlesBase::Config()) && CQWCompiler::Startup(CQWCompilerBase::Config());
			if (m_Ok)
				Make();
		}
		~SWorld()
		{
			m_Descriptor = nullptr;
			m_File.reset();
			if (m_Ok)
			{
				CQWCompiler::Shutdown();
				CQWParticles::Shutdown();
				BaseObject::Shutdown();
				Kernel::Shutdown();
			}
		}

		void	Make()
		{
			m_File.reset(new CScratchFile("bench/qw_layer_cache.qwfx"));
			m_Descriptor = Mem::New<CParticleDescriptor>();
			CParticleDescriptor	&d = *m_Descriptor;
			d.m_State = CParticleDescriptor::State_Built;
			d.m_Declaration.m_Built = true;
			d.LayerName = CString("qw_layer");
			SParticleDeclaration	&decl = d.m_Declaration;
			for (u32 i = 0; i < 20; i++)
			{
				char	name[16];
				snprintf(name, sizeof(name), "qw_field%u", i);
				decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId(name), BaseType_Float3, 12, 0));
			}
			decl.m_Stages.Resize(3);
			decl.m_Attributes.Emplace(CStringId("Speed"), u32(BaseType_Float), 0u);
			decl.m_Events.Emplace(CStringId("qw_burst"));
			for (u32 r = 0; r < 2; r++)
			{
				SParticleDeclaration::SRenderer	&renderer = decl.m_Renderers[r][decl.m_Renderers[r].Emplace()];
				renderer.m_UID = r + 1;
				for (u32 i = 0; i < 4; i++)
					renderer.m_Inputs.PushBack(SParticleDeclaration::SRenderer::SInput{ i, i });
			}
			SParticleImplementationCache	&impl = d.m_Implementation;
			impl.m_WaitingStates.PushBackUninitialized(3);
			impl.m_Backends.Emplace();
			impl.m_Backends[0].m_Name = CStringId("CPU/CPU_VM");
			u8	bytes[2048] = {};
			SCompilerRuntimeExternal	externals[8];
			for (u32 i = 0; i < 8; i++)
				externals[i].m_Name = decl.m_Fields[i].m_NameId;
			for (u32 p = 0; p < 6; p++)
			{
				const PBytecodeCache	program = Mem::New<CBytecodeCache>(MakeProgramKey(p, 0));
				program->SetProgram(TMemoryView<const u8>(bytes, sizeof(bytes)), TMemoryView<const SCompilerRuntimeExternal>(externals, 8), TMemoryView<const CStringId>());
				impl.m_Backends[0].m_Programs.PushBack(program);
			}
			m_Args.m_Targets = TMemoryView<const SBackendTarget>(&m_Target, 1);
		}

		bool							m_Ok = false;
		std::unique_ptr<CScratchFile>	m_File;
		TRefPtr<CParticleDescriptor>	m_Descriptor;
		SBackendTarget				m_Target;
		SCompileCacheBuildArgs			m_Args;
	};

	void	BM_BuildLayerCompileCache(benchmark::State &state)
	{
		SWorld	world;
		if (!world.m_Ok)
		{
			state.SkipWithError("start-up failed");
			return;
		}
		for (auto _ : state)
		{
			PLayerCompileCache	cache = CParticleDescriptor::BuildLayerCompileCache(world.m_Descriptor.Get(), world.m_Args, world.m_File->Get());
			if (cache == nullptr)
			{
				state.SkipWithError("build failed");
				break;
			}
			state.PauseTiming();
			CLayerCompileCache::RemoveFromFileRecursive(cache);
			cache = nullptr;
			state.ResumeTiming();
		}
	}
	BENCHMARK(BM_BuildLayerCompileCache)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
