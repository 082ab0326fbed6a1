// Shape resource descriptor: rebuilding the weighted mesh shape of a
// 100k-triangle mesh (its surface and volume density tables refilled, a new
// mesh shape bound to them) against building the unweighted triangle
// distribution of the same mesh alone, in the same binary.
#include "bench_kernel_boot.h"
#include "ps_particles.h"
#include "shape_resource_test.h"

#include "eu_probability_function.h"
#include "ge_revududuzu.h"
#include "hbo_module.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace Flarewisp;
using namespace QwShapeTest;

namespace
{
	constexpr u32	kQuads = 50000;		// 100k triangles

	struct SWorld
	{
		std::unique_ptr<CMeshWorld>	m_World;
		PResourceMesh				m_Resource;
		PResourceDescriptor_Shape	m_Shape;
	};
	SWorld	g_World;

	bool	Boot()
	{
		static bool	s_Booted = []
		{
			bool	ok = QwBench::BootKernel() && BaseObject::Startup(CQWBaseObject::Config()) &&
						 CQWParticles::Startup(CQWParticlesBase::Config()) && Revududuzu::MeshModule().Startup(CQWRevududuzuBase::Config());
			if (ok)
			{
				g_World.m_World.reset(new CMeshWorld());
				g_World.m_Resource = MakeResource({ 1 }, kQuads, kQuads / 2);
				g_World.m_World->m_Handler.m_Meshes["bench/mesh.ruvo"] = g_World.m_Resource;
				g_World.m_Shape = g_World.m_World->NewShape();
				ok = g_World.m_Shape != nullptr;
			}
			if (ok)
			{
				g_World.m_Shape->m_ShapeType = ShapeType_Mesh;
				g_World.m_Shape->m_MeshResource = CString("bench/mesh.ruvo");
				g_World.m_Shape->m_MeshSamplingMode = CResourceDescriptor_Shape::Sampling_Weighted;
				ok = g_World.m_Shape->Build() && g_World.m_Shape->DensitySamplers().Count() == 1 &&
					 g_World.m_Shape->DensitySamplers()[0].m_SurfaceDensity->Count() == 2 * kQuads;
			}
			std::atexit([]
			{
				g_World.m_Shape = nullptr;
				g_World.m_Resource = nullptr;
				g_World.m_World.reset();
				Revududuzu::MeshModule().Shutdown();
				CQWParticles::Shutdown();
				BaseObject::Shutdown();
			});
			return ok;
		}();
		return s_Booted;
	}

	void	BM_WeightedMeshShapeRebuild(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		for (auto _ : state)
		{
			g_World.m_Shape->_RebuildShape();
			benchmark::DoNotOptimize(g_World.m_Shape->Shape());
		}
		state.SetItemsProcessed(state.iterations() * 2 * kQuads);
	}
	BENCHMARK(BM_WeightedMeshShapeRebuild)->Unit(benchmark::kMillisecond);

	void	BM_UnweightedTriangleDistribution(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const CMeshNew	*mesh = g_World.m_Resource->Batches()[0]->m_Mesh.Get();
		CProbabilityFunction1D_O1	table;
		for (auto _ : state)
		{
			mesh->BuildSurfaceSampler(kInvalidIndex, 0, table);
			benchmark::DoNotOptimize(table.Count());
		}
		state.SetItemsProcessed(state.iterations() * 2 * kQuads);
	}
	BENCHMARK(BM_UnweightedTriangleDistribution)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
