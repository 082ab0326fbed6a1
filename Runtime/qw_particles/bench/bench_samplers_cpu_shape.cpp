// The CPU shape sampler's script functions: "sampleSurfacePosition_int3"
// (at given coordinates) and "sampleSurfacePosition_RandCtx" (at random
// ones) over 1024 particles, on a sphere and on a 10k-triangle mesh, called
// through their bindings against the shape's own SampleSurface called
// directly, in the same binary; through the context forms over one effect
// instance and over 64 alternating ones.
#include "ps_bench_boot.h"
#include "ps_samplers_shape.h"
#include "ps_scripts_cpu.h"
#include "shape_resource_test.h"

#include "cp_cpu_bindings.h"
#include "ge_revududuzu.h"
#include "ge_shape_mesh.h"
#include "ge_shape_sphere.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kParticles = 1024;

	bool	Boot()
	{
		static bool	s_Booted = []
		{
			const bool	ok = QwParticlesBench::Boot() && Revududuzu::MeshModule().Startup(CQWRevududuzuBase::Config()) &&
							 (Compiler::CPUBindingTableExists() || Compiler::CreateCPUBindingTable());
			if (ok)
				ParticleScript::CPU::RegisterShapeSamplerFunctions();	// already bound when the library did it
			std::atexit([] { Revududuzu::MeshModule().Shutdown(); });
			return ok;
		}();
		return s_Booted;
	}

	struct SSetup
	{
		TRefPtr<CShapeDescriptor>					m_Shape;
		PParticleSamplerDescriptor_Shape_Default	m_Desc;
		PParticleSamplerCPU_Shape					m_Sampler;
		std::vector<CFloat3>	m_PCoords;
		std::vector<CFloat3>	m_Out;
		std::vector<u32>		m_Lanes;
		CParticleRandomContext	m_Random;

		// Shape 0 a sphere, 1 a 10k-triangle mesh.
		explicit SSetup(u32 shape)
		{
			if (shape == 0)
				m_Shape = Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f);
			else
			{
				PMeshNew	mesh = QwShapeTest::MakeStrip(5000, 0);
				m_Shape = Mem::New<CShapeDescriptor_Mesh>(mesh.Get(), CFloat3(1.0f), 1u, 0u, 0u);
			}
			m_Desc = Mem::New<CParticleSamplerDescriptor_Shape_Default>(m_Shape.Get());
			m_Sampler = Mem::New<CParticleSamplerCPU_Shape>(nullptr, nullptr, 0u, 0u);
			m_Sampler->m_SamplerDescriptor = m_Desc;
			m_Sampler->m_TransformRotate = true;
			m_Sampler->m_TransformTranslate = true;
			m_Lanes.resize(kParticles);
			for (u32 i = 0; i < kParticles; ++i)
				m_Lanes[i] = i * 2654435761u + 1u;
			m_Random = CParticleRandomContext(nullptr, m_Lanes.data(), kParticles);
			m_PCoords.resize(kParticles);
			m_Out.resize(kParticles);
			SSamplerQuery	q(&m_Random, 0);
			q.SetPrimaryView0(SStridedView(TStridedMemoryView<CFloat3>(m_PCoords.data(), kParticles)));
			m_Shape->SampleSurface(CFloat4x4::Identity(), q);
		}

		bool	Valid() const { return m_Shape != nullptr && m_Sampler != nullptr; }

		// The shape's own sampling of the same positions.
		void	Direct(bool random)
		{
			SSamplerQuery	q(&m_Random, 0);
			q.SetPrimaryView1(SStridedView(TStridedMemoryView<CFloat3>(m_Out.data(), kParticles)));
			if (!random)
				q.m_SecondaryView = SStridedView(TStridedMemoryView<CFloat3>(m_PCoords.data(), kParticles));
			benchmark::DoNotOptimize(m_Shape->SampleSurface(CFloat4x4::Identity(), q));
		}
	};

	// Args: shape (0 sphere, 1 mesh); 0 at coordinates, 1 at random; 0 the
	// shape called directly, 1 the binding without context, 2 with the
	// context over one instance, 64 over 64 alternating instances.
	void	BM_SampleSurfacePosition(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot");
			return;
		}
		SSetup	s(u32(state.range(0)));
		if (!s.Valid())
		{
			state.SkipWithError("setup");
			return;
		}
		const bool	random = state.range(1) != 0;
		const u32	mode = u32(state.range(2));
		const char	*key = random ? (mode >= 2 ? "samplerShape:sampleSurfacePosition_RandCtx_pCtxI" : "samplerShape:sampleSurfacePosition_RandCtx")
								  : (mode >= 2 ? "samplerShape:sampleSurfacePosition_int3_pCtxI" : "samplerShape:sampleSurfacePosition_int3");
		Compiler::SCPUBinding	binding;
		if (mode != 0 && !Compiler::FindCPUBinding(CStringView(key), binding))
		{
			state.SkipWithError("binding");
			return;
		}
		// No registered instance: every effect ID resolves to the sampler's own
		// descriptor, as instances without overrides do; only the resolution
		// where the ID changes is measured.
		PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
		std::vector<u32>			ids(kParticles, 0);
		if (mode > 2)
			for (u32 i = 0; i < kParticles; ++i)
				ids[i] = i % mode;
		CParticleContextScene	scene;
		scene.m_MediumCollection = collection.Get();
		scene.m_EffectIDs = TStridedMemoryView<const u32>(ids.data(), kParticles);
		CParticleContext		context;
		context.m_SceneContext = &scene;
		TStridedMemoryView<float>		out(&s.m_Out[0].x(), kParticles, 12);
		TStridedMemoryView<const float>	pcoords(&s.m_PCoords[0].x(), kParticles, 12);
		void	*slots[4] = { &out, s.m_Sampler.Get(), random ? static_cast<void*>(&s.m_Random) : static_cast<void*>(&pcoords), &context };
		const Compiler::FCPUCallStub	stub = reinterpret_cast<Compiler::FCPUCallStub>(binding.m_CallStub);
		for (auto _ : state)
		{
			if (mode == 0)
				s.Direct(random);
			else
				stub(slots, mode >= 2 ? 4 : 3, binding.m_Function, nullptr);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}
	BENCHMARK(BM_SampleSurfacePosition)->ArgsProduct({ { 0, 1 }, { 0, 1 }, { 0, 1, 2, 64 } });
}

BENCHMARK_MAIN();
