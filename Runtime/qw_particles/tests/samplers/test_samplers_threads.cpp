// Post-build from many threads at once makes one cached sampler; the
// unique-id counter never hands out an id twice.
#include "samplers_test_support.h"

#include <atomic>
#include <set>
#include <thread>

using namespace QwSamplersTest;

// Every round uses a new node, since a node's sampler is first built only once and later calls
// would find it cached.
TEST_F(SamplersTest, SixteenThreadsPostBuildingOneNodeMakeOneSampler)
{
	constexpr u32	kThreads = 16;
	for (u32 round = 0; round < 8; ++round)
	{
		const TRefPtr<CParticleNodeSamplerData_Curve>	node = CParticleNodeSamplerData_Curve::CreateNode(m_Graph.Get());
		ASSERT_NE(node, nullptr);
		std::atomic<u32>	ready{ 0 };
		// Sized before the threads start, so each writes its own slot and the vector never
		// reallocates.
		std::vector<CParticleSamplerCPU*>	seen(kThreads, nullptr);
		std::vector<std::thread>	threads;
		for (u32 t = 0; t < kThreads; ++t)
		{
			threads.emplace_back([&, t]()
			{
				ready.fetch_add(1);
				// Spinning until all sixteen have arrived makes the PostBuild calls overlap.
				while (ready.load() < kThreads) {}
				node->PostBuild();
				// Other threads may still be in PostBuild, so the cached pointer is read under its
				// lock.
				CCriticalSectionScope	scope(CParticleNodeSamplerData::PostBuildLock());
				seen[t] = node->m_CachedSampler.Get();
			});
		}
		for (std::thread &t : threads)
			t.join();
		ASSERT_NE(node->m_CachedSampler, nullptr);
		// Only the node's reference may remain; the raw pointers in seen add none.
		EXPECT_EQ(node->m_CachedSampler->RefCount(), 1u);
		for (CParticleSamplerCPU *s : seen)
			EXPECT_EQ(s, node->m_CachedSampler.Get());
	}
}

TEST(SamplersIds, NextUniqueIDIsUniqueAcrossThreads)
{
	constexpr u32	kThreads = 16, kEach = 2000;
	std::vector<std::vector<u32>>	ids(kThreads);
	std::vector<std::thread>		threads;
	for (u32 t = 0; t < kThreads; ++t)
		threads.emplace_back([&ids, t]() { for (u32 i = 0; i < kEach; ++i) ids[t].push_back(Nodegraph::NextUniqueID()); });
	for (std::thread &t : threads)
		t.join();
	std::set<u32>	all;
	for (const std::vector<u32> &v : ids)
		all.insert(v.begin(), v.end());
	// A set drops duplicates, so one repeated id would leave fewer than 16 * 2000 = 32000 entries.
	EXPECT_EQ(all.size(), size_t(kThreads) * kEach);
}
