// One inline shape sampler sampled by eight threads while another thread
// keeps making and destroying samplers of the same mesh resource: the
// listener list changes under its lock, the sampled shape never does.
#include "cpu_shape_test.h"

#include <atomic>
#include <thread>

using namespace QwShapeCPUTest;

TEST_F(ShapeCPU, SamplingWhileSamplersOfTheSameMeshComeAndGo)
{
	const PResourceMesh	resource = MakeResource({ 1 }, 4);
	m_World->m_Handler.m_Meshes["meshes/shared.ruvo"] = resource;
	const TRefPtr<CParticleSamplerCPU_Shape>	sampler = Inline("meshes/shared.ruvo");
	ASSERT_NE(sampler, nullptr);
	const CShapeDefault	*desc = static_cast<const CShapeDefault*>(sampler->SamplerDescriptor());
	ASSERT_NE(desc, nullptr);

	constexpr u32		kThreads = 8;
	constexpr u32		kRounds = 150;
	std::atomic<bool>	done{ false };
	std::atomic<u32>	bad{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&, t]()
		{
			SRandom	random(32, t + 1);
			CFloat3	pcoords[32], positions[32];
			for (u32 round = 0; round < kRounds || !done.load(); ++round)
			{
				if (!desc->SamplePCoords(TStridedMemoryView<CFloat3>(pcoords, 32, 12), sampler->m_SampleDimensionality, &random.m_Context) ||
					!desc->SampleAttribute(SStridedView(positions, 32, 12), TStridedMemoryView<const CFloat3>(pcoords, 32, 12), CShapeDesc::Attribute_Position,
										   kInvalidIndex, 2, nullptr, sampler->m_TransformTranslate, sampler->m_TransformRotate))
				{
					bad.fetch_add(1);
					continue;
				}
				// The strip spans [0, 4] x [0, 1] in z = 0.
				for (const CFloat3 &p : positions)
					if (!(p.x() >= 0.0f && p.x() <= 4.0f && p.y() >= 0.0f && p.y() <= 1.0f && p.z() == 0.0f))
						bad.fetch_add(1);
			}
		});
	}
	std::thread	churn([&]()
	{
		for (u32 i = 0; i < kRounds; ++i)
		{
			TRefPtr<CParticleSamplerCPU_Shape>	other = Inline("meshes/shared.ruvo");
			if (other == nullptr || other->m_Resource.Get() != resource.Get())
				bad.fetch_add(1);
		}
		done.store(true);
	});
	churn.join();
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(bad.load(), 0u);
	EXPECT_EQ(resource->m_OnReloaded.Count(), 1u);
	EXPECT_EQ(sampler->Shape(), desc->m_Shape.Get());
}
