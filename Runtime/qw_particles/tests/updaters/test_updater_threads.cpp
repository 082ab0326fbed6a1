// Four compiled layers on eight workers for a hundred frames, while a host
// thread spawns into them, kills instances and removes the ones nothing
// holds.
#include "updaters_test_world.h"

#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <atomic>
#include <thread>

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;

	TEST(UpdaterThreads, FramesWithSpawnsKillsAndRemovals)
	{
		CUpdaterLibraries	libraries;
		ASSERT_TRUE(libraries.m_Ok);
		QwScriptsTest::CScriptHarness	harness;
		ASSERT_TRUE(harness.InitInstalled({ { "Position", BaseType_Float3 }, { "Velocity", BaseType_Float3 } }));
		const Threads::PAbstractPool	previous = Scheduler::DefaultPool();
		TRefPtr<CWorkerThreadPool>		workers = Mem::New<CWorkerThreadPool>();
		ASSERT_TRUE(workers->AddWorkers(8, nullptr, CThreadManager::Priority_Normal));
		workers->StartWorkers();
		Scheduler::SetDefaultPool(Threads::PAbstractPool(workers.Get()));
		{
			const std::vector<SLayerSpec>	layers = FourLayers();
			CWorld		w;
			std::string	failure;
			for (const SLayerSpec &layer : layers)
				ASSERT_TRUE(w.AddLayer(harness, layer, failure)) << failure;
			std::vector<CEffectID>	ids;
			for (u32 i = 0; i < 4; ++i)
				ids.push_back(w.Register());

			std::atomic<bool>	stop{ false };
			std::atomic<u32>	spawned{ 0 };
			std::atomic<u32>	frames{ 0 };
			std::thread	host([&]()
			{
				// SpawnStream and kills from another thread while updates run,
				// at most 16 rounds a frame (a host that outruns the frames
				// without bound makes the particle count, not the test, grow).
				for (u32 round = 0; !stop.load(); ++round)
				{
					while (round >= 16 * (frames.load() + 1) && !stop.load())
						std::this_thread::yield();
					for (u32 l = 0; l < layers.size(); ++l)
					{
						const CEffectID	id = ids[(round + l) % 2];
						w.m_Collection->IncrementEffectIDRefs(id, 4, true);
						const float		times[4] = { 0.001f, 0.002f, 0.003f, 0.004f };
						const u32		seeds[4] = { round, round + 1, round + 2, round + 3 };
						const CEffectID	requests[4] = { id, id, id, id };
						w.Medium(l)->Updater()->SpawnStream(TStridedMemoryView<const float>(times, 4), TStridedMemoryView<const u32>(requests, 4),
															TStridedMemoryView<const u32>(seeds, 4));
						spawned.fetch_add(4);
					}
					std::this_thread::yield();
				}
			});
			for (u32 frame = 0; frame < 100; ++frame)
			{
				for (u32 l = 0; l < layers.size(); ++l)
					w.Spawn(l, ids[2 + frame % 2], 25, 0.0002f, frame * 100 + l);
				if (frame % 20 == 10)
				{
					// An instance spawned into dies with its particles; a fresh one
					// that holds nothing goes at once.
					w.m_Collection->KillEffectInstances(TMemoryView<const CEffectID>(&ids[2 + (frame / 20) % 2], 1));
					const CEffectID	idle = w.Register();
					EXPECT_TRUE(w.m_Collection->RemoveEffectInstanceImmediate(idle));
				}
				w.m_Collection->UpdateDt(1.0f / 60.0f);
				w.m_Collection->UpdateFence(CEvent::Infinite);
				frames.fetch_add(1);
			}
			stop = true;
			host.join();
			w.Frame(1.0f / 60.0f);
			u32	alive = 0;
			for (u32 l = 0; l < layers.size(); ++l)
				alive += w.ParticleCount(l);
			EXPECT_GT(alive, 0u);
			EXPECT_GT(spawned.load(), 0u);
			EXPECT_TRUE(w.m_Collection->EffectData().CheckConsistency());
			w.m_Collection->Clear();
			EXPECT_EQ(w.m_Collection->EffectCount(), 0u);
		}
		Scheduler::SetDefaultPool(previous);
		workers->StopWorkers();
	}
}
