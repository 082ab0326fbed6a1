// Host threads register, feed, kill and remove effect instances while the
// main thread updates and fences the collection.
#include "mediums_test_world.h"
#include "ps_mediums_spatial.h"
#include "ps_descriptor_spatial.h"
#include "ps_stats.h"

#include <cstring>

#include <thread>

namespace
{
	using namespace Flarewisp;
	using namespace QwMediumsTest;

	// Stress tests for one collection shared between threads. In the first, workers register
	// instances, write their data and end them by one of three routes while the main thread loops
	// over update and fence; the survivors are then counted against the same formula that chose
	// the routes. The second drops the descriptors straight after starting an update. The third
	// gives each thread a spatial medium of its own, so its threads share only the collection
	// behind them and write their results to separate slots.
	TEST_F(CollectionTest, HostThreadsWorkWhileUpdatesRun)
	{
		CParticleMedium	*medium = Medium();
		ASSERT_NE(medium, nullptr);
		constexpr u32	kThreads = 4;
		constexpr u32	kRounds = 200;
		std::atomic<u32>	done{ 0 };
		std::vector<std::thread>	threads;
		for (u32 t = 0; t < kThreads; ++t)
		{
			// The loop variable changes while the threads run, so t is captured by value; what is
			// captured by reference has to outlive the join below.
			threads.emplace_back([&, t]()
			{
				// Holds a reference to every instance until the thread ends, so none loses its
				// last owner halfway through the rounds.
				std::vector<PParticleEffectInstance>	mine;
				for (u32 round = 0; round < kRounds; ++round)
				{
					PParticleEffectInstance	instance = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
					mine.push_back(instance);
					const CEffectID	id = m_Collection->RegisterEffectInstance(instance.Get(), m_Collection->UpdatePending(), 0.0f, 0.0f);
					if (id == kInvalidEffectID)
						continue;
					CEffectInstanceData	&data = m_Collection->EffectData();
					{
						TReadLockScope<CEffectInstanceData>	lock(data);
						data.SetLODBias(id, 0.25f);
						data.SetTimeScale(id, round % 3 == 0 ? 2.0f : 1.0f);
					}
					const float	value = float(round);
					m_Collection->WriteEffectAttribute(4, t, id, &value);
					// Adding t staggers the routes: in round 0, threads 0 and 3 kill, thread 1
					// removes and thread 2 leaves its particles alive.
					switch ((round + t) % 3)
					{
					case 0:		// dies with its particles at the next update
						medium->AppendParticles(id, 1 + round % 5);
						m_Collection->KillEffectInstances(TMemoryView<const CEffectID>(&id, 1));
						break;
					case 1:		// nothing holds it
						m_Collection->RemoveEffectInstanceImmediate(id);
						break;
					default:	// its particles keep it
						medium->AppendParticles(id, 2);
						EXPECT_FALSE(m_Collection->RemoveEffectInstanceImmediate(id));
						break;
					}
				}
				done.fetch_add(1);
			});
		}
		u32	updates = 0;
		while (done.load() < kThreads)
		{
			m_Collection->UpdateDt(0.01f);
			EXPECT_FALSE(m_Collection->UpdateFence(CEvent::Infinite));
			++updates;
		}
		// A worker raises done before its local instance references are released, so only the join
		// guarantees that they are gone before the counts.
		for (std::thread &thread : threads)
			thread.join();
		// A kill queued after the loop's last update still needs another one to take effect.
		m_Collection->UpdateDt(0.01f);
		m_Collection->UpdateDt(0.01f);
		EXPECT_GT(updates, 0u);
		// Killed ones are gone, the ones particles hold stay until Clear.
		u32	kept = 0;
		// Repeats the switch's selector: 66, 67, 67 and 66 rounds reach the default route, 266 in
		// all. The match requires every registration to have succeeded.
		for (u32 t = 0; t < kThreads; ++t)
			for (u32 round = 0; round < kRounds; ++round)
				kept += (round + t) % 3 == 2 ? 1 : 0;
		EXPECT_EQ(m_Collection->EffectCount(), kept);
		EXPECT_TRUE(m_Collection->EffectData().CheckConsistency());
		m_Collection->Clear();
		EXPECT_EQ(m_Collection->EffectCount(), 0u);
		EXPECT_EQ(medium->Storage()->ParticleCount(), 0u);
	}

	// A layer destroyed while an update's jobs run on its medium: the
	// destruction waits for the update, which never meets a freed updater.
	TEST_F(CollectionTest, LayerDestroyedWhileAnUpdateRuns)
	{
		for (u32 round = 0; round < 20; ++round)
		{
			// Fetched anew each round, because the previous round ended with no mediums left.
			CParticleMedium	*medium = Medium();
			ASSERT_NE(medium, nullptr);
			const CEffectID	id = Register();
			ASSERT_TRUE(medium->AppendParticles(id, 100));
			m_Collection->UpdateDt(0.01f);
			// No fence comes first, since that would end the jobs this destruction has to wait
			// for.
			m_Descriptors.clear();
			EXPECT_FALSE(m_Collection->UpdatePending());
			EXPECT_EQ(m_Collection->MediumCount(), 0u);
		}
	}

	// Spatial mediums of one collection fill, index and swap their storages
	// on threads of their own, each timing its builds in its own record.
	TEST_F(CollectionTest, SpatialMediumsBuildOnThreadsOfTheirOwn)
	{
		constexpr u32	kThreads = 4;
		constexpr u32	kRounds = 50;
		std::vector<TRefPtr<CParticleSpatialDescriptor>>	descriptors;
		std::vector<CParticleSpatialMedium*>	mediums;
		for (u32 t = 0; t < kThreads; ++t)
		{
			descriptors.push_back(Mem::New<CParticleSpatialDescriptor>());
			descriptors.back()->m_Declaration.m_Name = CString(("Swarm" + std::to_string(t)).c_str());
			descriptors.back()->m_Declaration.m_CellSize = 0.5f;
			mediums.push_back(m_Collection->FindOrCreateCompatibleSpatialMedium(descriptors.back().Get()));
			ASSERT_NE(mediums.back(), nullptr);
			ASSERT_NE(mediums.back()->Storage(), nullptr);
		}
		std::vector<std::thread>	threads;
		// Sized before the threads start, so each writes its own element without a lock or a
		// reallocation.
		std::vector<u32>			indexed(kThreads, 0);
		for (u32 t = 0; t < kThreads; ++t)
		{
			threads.emplace_back([&, t]()
			{
				CParticleSpatialStorage_MainMemory	*storage = static_cast<CParticleSpatialStorage_MainMemory*>(mediums[t]->Storage());
				for (u32 round = 0; round < kRounds; ++round)
				{
					SParticleRange	range;
					storage->BackStream().AllocateParticlesIFP(range, 10 + t, 1);
					for (u32 i = 0; i < range.m_Count; ++i)
					{
						// Three floats fill the 12-byte stride, so particle i lands 12 * i bytes
						// past the start of the range.
						const float	p[3] = { float(i), float(round), float(t) };
						memcpy(range.m_Page->StreamData(0) + 12 * (range.m_FirstIndex + i), p, 12);
					}
					range = SParticleRange();
					storage->ComputeProximityDatabase();
					indexed[t] += storage->ProximityDatabase()->m_LiveEntryCount;
					storage->SwapStorages();
				}
			});
		}
		for (std::thread &thread : threads)
			thread.join();
		for (u32 t = 0; t < kThreads; ++t)
		{
			// Thread 3 must total 50 * 13 = 650; particles left over from an earlier round would
			// push the sum higher.
			EXPECT_EQ(indexed[t], kRounds * (10 + t)) << t;
			ASSERT_NE(mediums[t]->TimingStats(), nullptr);
			SEvolveStatsReport	sum;
			mediums[t]->TimingStats()->ComputeGlobalStats(sum);
			EXPECT_GE(sum.m_Entries[28].m_Cycles, float(kRounds)) << t;
		}
	}
}
