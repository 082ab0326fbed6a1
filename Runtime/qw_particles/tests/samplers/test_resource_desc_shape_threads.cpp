// Mesh reloads delivered on a loader thread between the updates of a
// sampling thread: every update sees a consistent shape through the sampler
// descriptor, and the shape follows the last reload.
#include "samplers_test_support.h"
#include "shape_resource_test.h"

#include "ge_revududuzu.h"
#include "ge_shape_mesh_collection.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace QwSamplersTest;
using namespace QwShapeTest;

TEST_F(SamplersTest, ShapeMeshReloadsFromALoaderThreadBetweenUpdates)
{
	ASSERT_TRUE(Revududuzu::MeshModule().Startup(CQWRevududuzuBase::Config()));
	{
		// The inner block makes the world and the descriptor go away before the mesh module is
		// shut down below it.
		CMeshWorld	world;
		world.m_Handler.m_Meshes["meshes/m.ruvo"] = MakeResource({ 1 });
		PResourceDescriptor_Shape	desc = world.NewShape();
		ASSERT_NE(desc, nullptr);
		desc->m_ShapeType = ShapeType_Mesh;
		desc->m_MeshResource = CString("meshes/m.ruvo");
		desc->m_SubMeshMode = CResourceDescriptor_Shape::SubMesh_All;
		desc->m_MeshSamplingMode = CResourceDescriptor_Shape::Sampling_Weighted;
		ASSERT_TRUE(desc->Build());

		constexpr u32		kReloads = 12;
		std::mutex			update;		// held by an update; reloads run between them
		std::atomic<bool>	done{ false };
		std::atomic<u32>	badUpdates{ 0 };
		std::thread	sampler([&]()
		{
			while (!done.load())
			{
				std::lock_guard<std::mutex>	lock(update);
				// The pointers are fetched again in each pass under the lock, because a reload may
				// replace the shape; none may be kept once the lock is released.
				const CParticleSamplerDescriptor_Shape_Default	*sd = static_cast<const CParticleSamplerDescriptor_Shape_Default*>(desc->m_SamplerDescriptor.Get());
				const CShapeDescriptor	*shape = sd != nullptr ? sd->m_Shape.Get() : nullptr;
				// Written as a negated comparison so that a NaN surface counts as bad too, along
				// with zero and negative ones.
				if (shape == nullptr || sd->m_Transforms == nullptr || !(shape->Surface() > 0.0f))
					badUpdates.fetch_add(1);
			}
		});
		std::thread	loader([&]()
		{
			for (u32 r = 0; r < kReloads; ++r)
			{
				// The list value cycles through 1, 2, 3 as r grows. The mesh is built before the
				// lock is taken, so only the reload itself holds up the sampling thread.
				const PResourceMesh	fresh = MakeResource({ 1 + r % 3 });
				std::lock_guard<std::mutex>	lock(update);
				world.m_Handler.ReloadWith("meshes/m.ruvo", fresh);
			}
			// Set after the last reload, this ends the sampling loop; without it the second join
			// would never return.
			done.store(true);
		});
		loader.join();
		sampler.join();
		EXPECT_EQ(badUpdates.load(), 0u);
		ASSERT_NE(desc->Shape(), nullptr);
		ASSERT_EQ(desc->Shape()->ShapeType(), ShapeType_MeshCollection);
		// With 12 reloads the last r is 11, and 1 + 11 % 3 gives 3 shapes; the initial mesh was
		// made with 1.
		EXPECT_EQ(static_cast<const CShapeDescriptor_MeshCollection*>(desc->Shape())->ShapeCount(), 1 + (kReloads - 1) % 3);
		// Still one subscription after all the reloads: handling a reload must not add another.
		EXPECT_EQ(desc->MeshResource()->m_OnReloaded.Count(), 1u);
		desc = nullptr;
	}
	Revududuzu::MeshModule().Shutdown();
}
