// Threads on one storage: a render thread reads the pages it acquired while
// the next update writes them, and spawners allocate while the receiving
// spawn stream switches.
#include "storage_test_world.h"
#include "ps_stream_to_render.h"

#include <atomic>
#include <thread>

using namespace QwStorageTest;

namespace
{
	CFloat3	Origin(u32) { return CFloat3(0.0f); }

	// Writes `value` into "w" of every main particle, as an update's page tasks
	// would: each through a view that copies a render-locked page first.
	void	WriteEverything(CParticleStream_MainMemory &main, float value)
	{
		main.LockPages();
		const u32	pages = main.PageCount();
		std::vector<PParticlePage>	list(main.Pages(), main.Pages() + pages);
		main.UnlockPages();
		for (const PParticlePage &page : list)
		{
			const TStridedMemoryView<u8>	w = CParticlePageView(page.Get(), 0, page->Count()).StreamForWriting(2);
			for (u32 i = 0; i < w.Count(); ++i)
				memcpy(&w[i], &value, 4);
		}
	}
}

TEST_F(StorageTest, RenderThreadReadsWhileTheNextUpdateWrites)
{
	PositionsDef(m_Def);
	CParticleStorage_MainMemory	&storage = Bind(m_Def, CParticleStorage_MainMemory::SizeHint_Small);
	CParticleStream_MainMemory	&main = *storage.MainStream();
	ASSERT_EQ(Fill(main, 1000, Origin), 1000u);
	WriteEverything(main, 0.0f);

	constexpr u32	kRounds = 50;
	// Round r: the render thread acquires once generation r is written, then
	// reads it while the main thread writes generation r + 1. The counters
	// only grow: each side waits for the other to reach its round.
	std::atomic<u32>	written{ 0 }, acquired{ 0 }, released{ 0 }, mismatches{ 0 };
	std::thread	render([&]
	{
		CParticleStreamToRenderContainer	container;
		for (u32 round = 0; round < kRounds; ++round)
		{
			while (written.load() < round)
				std::this_thread::yield();
			const CParticleStreamToRender_MainMemory	*view = static_cast<const CParticleStreamToRender_MainMemory*>(container.AcquireStream(storage));
			acquired.store(round + 1);
			if (view == nullptr)
			{
				mismatches.fetch_add(1);
				released.store(round + 1);
				continue;
			}
			for (u32 p = 0; p < view->PageCount(); ++p)
			{
				const TStridedMemoryView<const u8>	w = view->StreamView(*view->Page(p), 2);
				for (u32 i = 0; i < w.Count(); ++i)
				{
					float	v;
					memcpy(&v, &w[i], 4);
					if (v != float(round))
						mismatches.fetch_add(1);
				}
			}
			container.ReleaseAll();
			released.store(round + 1);
		}
	});
	for (u32 round = 0; round < kRounds; ++round)
	{
		// The next update starts once the frame's view is set up.
		while (acquired.load() < round + 1)
			std::this_thread::yield();
		WriteEverything(main, float(round + 1));
		written.store(round + 1);
		while (released.load() < round + 1)
			std::this_thread::yield();
	}
	render.join();
	EXPECT_EQ(mismatches.load(), 0u);
	const std::vector<float>	w = Values(main);
	ASSERT_EQ(w.size(), 1000u);
	EXPECT_EQ(w.front(), float(kRounds));
}

TEST_F(StorageTest, SpawnersAndTheSpawnSwitch)
{
	PositionsDef(m_Def);
	CParticleStorage_MainMemory	&storage = Bind(m_Def, CParticleStorage_MainMemory::SizeHint_Small);
	constexpr u32	kThreads = 4;
	constexpr u32	kAllocations = 300;
	std::atomic<u32>	allocated{ 0 };
	std::atomic<bool>	stop{ false };
	std::vector<std::thread>	spawners;
	for (u32 t = 0; t < kThreads; ++t)
	{
		spawners.emplace_back([&, t]
		{
			for (u32 k = 0; k < kAllocations; ++k)
			{
				const SParticleRange	range = storage.AllocateNewParticles(1 + (k + t) % 7, 1);
				for (u32 i = 0; i < range.m_Count; ++i)
				{
					const float	v = float(t);
					memcpy(range.m_Page->StreamData(2) + 4 * (range.m_FirstIndex + i), &v, 4);
				}
				allocated.fetch_add(range.m_Count);
				storage.ReleaseNewParticles();
			}
		});
	}
	std::thread	switcher([&]
	{
		while (!stop.load())
		{
			storage.SwitchSpawnStream();
			std::this_thread::yield();
		}
	});
	for (std::thread &t : spawners)
		t.join();
	stop = true;
	switcher.join();
	EXPECT_EQ(storage.SpawnStream(0).ParticleCount() + storage.SpawnStream(1).ParticleCount(), allocated.load());
	storage.SpawnStream(0)._DEBUG_CheckParticleCountConsistency();
	storage.SpawnStream(1)._DEBUG_CheckParticleCountConsistency();
}
