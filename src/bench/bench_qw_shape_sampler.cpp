// The shape sampler's conversion of a 100k-triangle ArrayMesh (the surface
// arrays read through the rendering server, the index check, the mesh shape,
// its sampling structure, kd-tree and projection) against building the same
// runtime structures straight from the same arrays.
#include "qw_effect_fixture.h"
#include "qw_godot_env.h"

#include "core/samplers/qw_attribute_sampler_shape.h"
#include "internal/qw_startup.h"

#include "eu_probability_function.h"
#include "ge_mesh_kdtree.h"
#include "ge_mesh_projection.h"
#include "ge_mesh_sampler.h"
#include "ge_shape_mesh.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/mesh.hpp>

using namespace Flarewisp;

namespace
{
	constexpr int	kGrid = 224;		// 224 x 224 quads: 100352 triangles

	// Keeps the packed arrays beside the mesh made from them, so that the direct build reads the
	// same data without asking Godot for it.
	struct SMeshWorld
	{
		godot::Ref<godot::ArrayMesh>	m_Mesh;
		godot::PackedVector3Array		m_Positions;
		godot::PackedInt32Array			m_Indices;
	};
	SMeshWorld	*g_MeshWorld = nullptr;

	SMeshWorld	*_MeshWorld()
	{
		static bool	tried = false;
		if (tried)
			return g_MeshWorld;
		// Set before the start-up is attempted, so a failure is remembered: later calls return
		// null without trying again.
		tried = true;
		// Godot's arrays exist only once Godot is entered.
		if (!QwGodotTest::EnterGodot() || !flarewisp_startup())
			return nullptr;
		QwGodotTest::RegisterEmitterClasses();
		g_MeshWorld = new SMeshWorld;
		// 225 x 225 = 50625 vertices, x running fastest. The heights go from 0 to 0.16 in an
		// uneven pattern, so the grid isn't flat: x = 1, z = 1 gives 20 % 17 = 3, a height of
		// 0.03.
		for (int z = 0; z <= kGrid; ++z)
			for (int x = 0; x <= kGrid; ++x)
				g_MeshWorld->m_Positions.push_back(godot::Vector3(float(x), 0.01f * float((x * 7 + z * 13) % 17), float(z)));
		for (int z = 0; z < kGrid; ++z)
			for (int x = 0; x < kGrid; ++x)
			{
				// A row holds kGrid + 1 = 225 vertices. The quad at x = 0, z = 1 has a = 225, b =
				// 226, c = 450 and gives the triangles (225, 226, 450) and (226, 451, 450), both
				// wound the same way.
				const int32_t	a = z * (kGrid + 1) + x;
				const int32_t	b = a + 1;
				const int32_t	c = a + kGrid + 1;
				for (int32_t index : { a, b, c, b, c + 1, c })
					g_MeshWorld->m_Indices.push_back(index);
			}
		godot::Array	arrays;
		// Godot expects one entry for each array kind; those left null are absent from the
		// surface.
		arrays.resize(godot::Mesh::ARRAY_MAX);
		arrays[godot::Mesh::ARRAY_VERTEX] = g_MeshWorld->m_Positions;
		arrays[godot::Mesh::ARRAY_INDEX] = g_MeshWorld->m_Indices;
		g_MeshWorld->m_Mesh.instantiate();
		g_MeshWorld->m_Mesh->add_surface_from_arrays(godot::Mesh::PRIMITIVE_TRIANGLES, arrays);
		return g_MeshWorld;
	}

	void	BM_ShapeSamplerArrayMesh(benchmark::State &state)
	{
		SMeshWorld	*world = _MeshWorld();
		if (world == nullptr)
		{
			state.SkipWithError("the runtime did not start");
			return;
		}
		godot::Ref<QWAttributeSamplerShape>	sampler;
		sampler.instantiate();
		sampler->set_shape(world->m_Mesh);
		for (auto _ : state)
		{
			// Called directly to run the conversion again, since the shape itself stays the same
			// between iterations.
			sampler->_changed();
			benchmark::DoNotOptimize(sampler->kd_tree());
		}
		// A conversion that yields no tree is labelled as such, so its short time isn't mistaken
		// for a fast build.
		state.SetLabel(sampler->kd_tree() != nullptr ? "100352 triangles" : "not built");
	}
	BENCHMARK(BM_ShapeSamplerArrayMesh)->Unit(benchmark::kMillisecond)->Iterations(5);

	// The floor: the same structures from the same arrays, with nothing read
	// from Godot and nothing checked.
	void	BM_ShapeMeshDirect(benchmark::State &state)
	{
		SMeshWorld	*world = _MeshWorld();
		if (world == nullptr)
		{
			state.SkipWithError("the runtime did not start");
			return;
		}
		for (auto _ : state)
		{
			const TRefPtr<CShapeDescriptor_Mesh>	shape = Mem::New<CShapeDescriptor_Mesh>();
			// The view borrows pointers into the world's arrays without copying them, so those
			// arrays must stay unchanged while the structures are built and used.
			SMeshSamplingSource	&view = shape->m_SamplingView;
			view.m_IndexSize = 4;
			view.m_IndexData = world->m_Indices.ptr();
			view.m_IndexCount = u32(world->m_Indices.size());
			view.m_VertexCount = u32(world->m_Positions.size());
			// The stride of 12 is three 32-bit floats, which holds for a Godot build with
			// single-precision vectors.
			view.m_Positions = SStridedView(const_cast<godot::Vector3*>(world->m_Positions.ptr()), view.m_VertexCount, 12);
			CProbabilityFunction1D_O1	distribution;
			SurfaceSampler::BuildTriangleDistribution(distribution, 1, 4, view.m_IndexCount, view.m_IndexData, view.m_Positions, SStridedView());
			CMeshKdTree		tree;
			SKdTreeBuildConfig	config;
			config.m_Flags = SKdTreeBuildConfig::Flag_FastBuild;
			CMeshKdTree::Build(tree, 1, 4, view.m_IndexCount, view.m_IndexData, view.m_Positions.As<const CFloat3>(), config);
			CMeshProjection	*projection = Mem::New<CMeshProjection>();
			// Needs the finished kd-tree, whose bounds it takes.
			projection->Setup(1, 4, view.m_IndexCount, view.m_IndexData, view.m_Positions.As<const CFloat3>(), tree.Bounds(), CMeshProjection::DefaultSettings());
			benchmark::DoNotOptimize(projection->TriangleCount());
			// The projection is a raw allocation, so it is released by hand in each iteration;
			// freeing it and the other structures is part of the time measured.
			Mem::Delete(projection);
		}
	}
	BENCHMARK(BM_ShapeMeshDirect)->Unit(benchmark::kMillisecond)->Iterations(5);
}
