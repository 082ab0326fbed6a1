// Shape resource descriptor: rebuilding the weighted mesh shape of a
// 100k-triangle mesh (its surface and volume density tables refilled, a new
// mesh shape bound to them) against building the unweighted triangle
// distribution of the same mesh alone, in the same binary.
//
// Shape CPU sampler: "intersect" of 1024 rays through the default shape
// descriptor (blocks of 128, the ray preparation and the hit encoding)
// against the shape's own RayTracePacket on 128-ray packets built by hand, on
// a sphere and on a 10k-triangle mesh, and the runtime sampler's entry
// (through its packet run splitter); and sampled velocities at given
// locations with and without an angular velocity (its second position pass).
#include "bench_kernel_boot.h"
#include "ps_particles.h"
#include "shape_resource_test.h"

#include "eu_probability_function.h"
#include "ge_shape_sphere.h"
#include "ge_shape_mesh.h"
#include "ge_revududuzu.h"
#include "hbo_module.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <limits>
#include <vector>
#include <memory>

using namespace Flarewisp;
using namespace QwShapeTest;

namespace
{
	// Measures the shape descriptor's rebuild, ray intersection and velocity sampling, each next
	// to a more direct route to the same kind of result. Boot() starts the libraries and builds
	// the weighted mesh shape that the two rebuild benchmarks share through g_World. The ray
	// benchmarks take their shape and rays from BenchShape() and BenchRays(), where argument 0
	// picks the sphere and 1 the mesh, so the three routes trace identical rays. Every benchmark
	// calls Boot() before it touches a shape, and the shared objects are made once and kept until
	// exit.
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
			// The chain stops at the first library that fails, so the later ones are not started
			// on top of it.
			bool	ok = QwBench::BootKernel() && BaseObject::Startup(CQWBaseObject::Config()) &&
						 CQWParticles::Startup(CQWParticlesBase::Config()) && Revududuzu::MeshModule().Startup(CQWRevududuzuBase::Config());
			if (ok)
			{
				g_World.m_World.reset(new CMeshWorld());
				g_World.m_Resource = MakeResource({ 1 }, kQuads, kQuads / 2);
				// The mesh has to be in the handler under this path before Build() below, which is
				// given the path and not the mesh.
				g_World.m_World->m_Handler.m_Meshes["bench/mesh.ruvo"] = g_World.m_Resource;
				g_World.m_Shape = g_World.m_World->NewShape();
				ok = g_World.m_Shape != nullptr;
			}
			if (ok)
			{
				g_World.m_Shape->m_ShapeType = ShapeType_Mesh;
				g_World.m_Shape->m_MeshResource = CString("bench/mesh.ruvo");
				g_World.m_Shape->m_MeshSamplingMode = CResourceDescriptor_Shape::Sampling_Weighted;
				// One density entry per triangle, 100000 in all, shows that the weighted tables
				// cover the whole mesh. Without this check the benchmark could time a shape that
				// has no such tables.
				ok = g_World.m_Shape->Build() && g_World.m_Shape->DensitySamplers().Count() == 1 &&
					 g_World.m_Shape->DensitySamplers()[0].m_SurfaceDensity->Count() == 2 * kQuads;
			}
			std::atexit([]
			{
				// The objects go before the libraries they came from, and the libraries stop in
				// the reverse of their starting order.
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
		// Each quad is two triangles, so the rate reads as triangles per second, as it does in the
		// unweighted benchmark.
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
		// A plain pointer is enough, because g_World keeps the resource, and with it the mesh,
		// until exit.
		const CMeshNew	*mesh = g_World.m_Resource->Batches()[0]->m_Mesh.Get();
		// One table serves all passes, so later passes refill it, much as the rebuild above
		// refills its own tables.
		CProbabilityFunction1D_O1	table;
		for (auto _ : state)
		{
			mesh->BuildSurfaceSampler(kInvalidIndex, 0, table);
			benchmark::DoNotOptimize(table.Count());
		}
		state.SetItemsProcessed(state.iterations() * 2 * kQuads);
	}
	BENCHMARK(BM_UnweightedTriangleDistribution)->Unit(benchmark::kMillisecond);

	//----------------------------------------------------------------------------
	// Shape CPU sampler

	constexpr u32	kRays = 1024;
	// kRays must stay a multiple of this, since the packet loop always reads a full block: 1024
	// rays make 8 packets.
	constexpr u32	kBlock = 128;

	// Rays from a ring of starts towards the shape's middle, about half of them
	// aimed past it.
	struct SRays
	{
		SRays(const CFloat3 &centre, float reach)
		{
			for (u32 i = 0; i < kRays; ++i)
			{
				const float		a = 6.2831853f * float(i) / float(kRays);
				// Starts lie on a circle of radius 3 * reach, raised by a quarter of reach so that
				// the rays come down at a slant and do not run within the plane of a flat mesh.
				const CFloat3	s(centre.x() + 3.0f * reach * std::cos(a), centre.y() + 3.0f * reach * std::sin(a), centre.z() + 0.25f * reach);
				const float		aside = (i & 1) != 0 ? 2.5f * reach : 0.0f;
				const CFloat3	target(centre.x() + aside, centre.y(), centre.z());
				CFloat3			d = target - s;
				const float		len = std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
				// Directions are made unit length, so that the ray lengths are true distances.
				// With reach 1, ray 0 starts at (3, 0, 0.25), about 3.01 from the centre, well
				// within its length of 10.
				d = d * (1.0f / len);
				m_Starts.push_back(s);
				m_Dirs.push_back(d);
				m_Lengths.push_back(10.0f * reach);
				m_Origins4.push_back(CFloat4(s.x(), s.y(), s.z(), 0.0f));
				// The same ray is stored twice: as separate float3 and float arrays for the
				// sampler, and as float4 pairs with the length in w for the packet. Both forms
				// must change together, or the benchmarks would no longer trace the same rays.
				m_Rays4.push_back(CFloat4(d.x(), d.y(), d.z(), 10.0f * reach));
			}
		}
		std::vector<CFloat3>	m_Starts, m_Dirs;
		std::vector<float>		m_Lengths;
		std::vector<CFloat4>	m_Origins4, m_Rays4;
	};

	struct SShapes
	{
		TRefPtr<CShapeDescriptor>	m_Sphere;
		TRefPtr<CShapeDescriptor>	m_Mesh;
	};
	// Makes both shapes on the first call, whichever one is wanted, so the cost falls in a
	// benchmark's set-up and not in its loop.
	SShapes	&Shapes()
	{
		static SShapes	s_Shapes = []
		{
			SShapes	s;
			s.m_Sphere = Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f);
			// 10k triangles; the strip lies in z = 0 along x.
			s.m_Mesh = Mem::New<CShapeDescriptor_Mesh>(MakeStrip(5000, 5000).Get(), CFloat3(1.0f), 1u, 0u, 0u);
			std::atexit([] { s_Shapes.m_Sphere = nullptr; s_Shapes.m_Mesh = nullptr; });
			return s;
		}();
		return s_Shapes;
	}

	CShapeDescriptor	*BenchShape(s64 which) { return which == 0 ? Shapes().m_Sphere.Get() : Shapes().m_Mesh.Get(); }
	const SRays			&BenchRays(s64 which)
	{
		static const SRays	s_Sphere(CFloat3(0.0f), 1.0f);
		// A reach of 0.5 puts the starts 1.5 from the centre and 0.125 above the strip's plane,
		// with rays 5 long.
		static const SRays	s_Mesh(CFloat3(2500.0f, 0.5f, 0.0f), 0.5f);
		return which == 0 ? s_Sphere : s_Mesh;
	}

	void	BM_ShapeIntersect(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const PParticleSamplerDescriptor_Shape_Default	desc = Mem::New<CParticleSamplerDescriptor_Shape_Default>(BenchShape(state.range(0)));
		const SRays	&rays = BenchRays(state.range(0));
		std::vector<CFloat4>	out(kRays);
		for (auto _ : state)
		{
			// Strides are in bytes and match tightly packed elements: 16 for a float4, 12 for a
			// float3 and 4 for a float.
			desc->Intersect(TStridedMemoryView<CFloat4>(out.data(), kRays, 16), TStridedMemoryView<const CFloat3>(rays.m_Starts.data(), kRays, 12),
							TStridedMemoryView<const CFloat3>(rays.m_Dirs.data(), kRays, 12), TStridedMemoryView<const float>(rays.m_Lengths.data(), kRays, 4),
							TStridedMemoryView<const u32>(), false, false);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kRays);
	}
	BENCHMARK(BM_ShapeIntersect)->Name("intersect")->Arg(0)->Arg(1);

	// The runtime sampler's entry: blocks of 128 rays prepared once and traced
	// through the packet run splitter (one run: no particle context).
	void	BM_ShapeIntersectEntry(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const PParticleSamplerDescriptor_Shape_Default	desc = Mem::New<CParticleSamplerDescriptor_Shape_Default>(BenchShape(state.range(0)));
		const TRefPtr<CParticleSamplerCPU_Shape>	sampler = Mem::New<CParticleSamplerCPU_Shape>(nullptr, nullptr, kInvalidIndex, 0u);
		sampler->m_SamplerDescriptor = desc;
		const SRays	&rays = BenchRays(state.range(0));
		std::vector<CFloat4>	out(kRays);
		CParticleSamplerCPU_Shape::SShapeRays	batch;
		batch.m_Result = SParticleEvaluationBuffer(out.data(), kRays, 16, BaseType_Float4);
		// The buffer type takes plain pointers, hence the casts. The rays are static and shared
		// with the other benchmarks, so they must be treated as input and left unchanged.
		batch.m_Starts = SParticleEvaluationBuffer(const_cast<CFloat3*>(rays.m_Starts.data()), kRays, 12, BaseType_Float3);
		batch.m_Directions = SParticleEvaluationBuffer(const_cast<CFloat3*>(rays.m_Dirs.data()), kRays, 12, BaseType_Float3);
		batch.m_Lengths = SParticleEvaluationBuffer(const_cast<float*>(rays.m_Lengths.data()), kRays, 4, BaseType_Float);
		for (auto _ : state)
		{
			sampler->Intersect(nullptr, batch);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kRays);
	}
	BENCHMARK(BM_ShapeIntersectEntry)->Name("intersect/entry")->Arg(0)->Arg(1);

	void	BM_ShapeRayTracePacket(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const CShapeDescriptor	*shape = BenchShape(state.range(0));
		const SRays	&rays = BenchRays(state.range(0));
		const CFloat4x4	identity = CFloat4x4::Identity();
		alignas(16) float	distances[kBlock];
		std::vector<CFloat4>	normals(kRays);
		for (auto _ : state)
		{
			for (u32 u = 0; u < kRays; u += kBlock)
			{
				// The trace gets this array through m_Distances as its results, so the ray lengths
				// are put back before each packet. Otherwise a block would start from the hit
				// distances of the one before.
				for (u32 i = 0; i < kBlock; ++i)
					distances[i] = rays.m_Lengths[u + i];
				SSweptPointsBounds	packet;
				// Building the packet is timed along with the trace, since the sampler also has to
				// prepare its rays on every call.
				packet.Build(TMemoryView<const CFloat4>(rays.m_Origins4.data() + u, kBlock), TMemoryView<const CFloat4>(rays.m_Rays4.data() + u, kBlock), TMemoryView<const u32>());
				SSweptPointsResults	results;
				results.m_Count = kBlock;
				results.m_Distances = distances;
				// Normals go to the block's own place in the full array, while the distances reuse
				// one block-sized buffer.
				results.m_Normals = normals.data() + u;
				shape->RayTracePacket(identity, packet, results);
				benchmark::DoNotOptimize(distances);
			}
		}
		state.SetItemsProcessed(state.iterations() * kRays);
	}
	BENCHMARK(BM_ShapeRayTracePacket)->Name("intersect/direct")->Arg(0)->Arg(1);

	void	BM_ShapeVelocity(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const PParticleSamplerDescriptor_Shape_Default	desc = Mem::New<CParticleSamplerDescriptor_Shape_Default>(Shapes().m_Sphere.Get());
		// The descriptor stores the addresses of these vectors, so they have to outlive it; being
		// static, they do.
		static const CFloat3	linear(1.0f, 0.0f, 0.0f), spin(0.0f, 0.0f, 1.0f), still(0.0f);
		desc->m_LinearVelocity = &linear;
		// The case without spin points to a zero vector and does not leave the pointer unset, so
		// the two cases differ just in the value.
		desc->m_AngularVelocity = state.range(0) != 0 ? &spin : &still;
		std::vector<u32>		lanes(kRays);
		// Gives each lane its own seed: the product wraps at 32 bits, and an odd multiplier keeps
		// the results distinct. Lane 0 gets 2654435761 and lane 1 gets 1013904226; the + 1 keeps
		// lane 0 from being zero.
		for (u32 i = 0; i < kRays; ++i)
			lanes[i] = 2654435761u * (i + 1);
		CParticleRandomContext	random(nullptr, lanes.data(), kRays);
		std::vector<CFloat3>	pcoords(kRays), out(kRays);
		// The locations are drawn once, outside the loop, so the timing covers the velocities
		// alone and both cases use the same points.
		desc->SamplePCoords(TStridedMemoryView<CFloat3>(pcoords.data(), kRays, 12), 2, &random);
		for (auto _ : state)
		{
			desc->SampleAttribute(SStridedView(out.data(), kRays, 12), TStridedMemoryView<const CFloat3>(pcoords.data(), kRays, 12),
								  CParticleSamplerDescriptor_Shape::Attribute_Velocity, kInvalidIndex, 2, nullptr, true, true);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * kRays);
	}
	BENCHMARK(BM_ShapeVelocity)->Name("velocity")->ArgName("angular")->Arg(0)->Arg(1);
}

BENCHMARK_MAIN();
