// Host threads register, feed, kill and remove effect instances while the
// main thread updates and fences the collection.
#include "mediums_test_world.h"

#include <thread>

namespace
{
	using namespace Flarewisp;
	using namespace QwMediumsTest;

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
			threads.emplace_back([&, t]()
			{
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
		for (std::thread &thread : threads)
			thread.join();
		m_Collection->UpdateDt(0.01f);
		m_Collection->UpdateDt(0.01f);
		EXPECT_GT(updates, 0u);
		// Killed ones are gone, the ones particles hold stay until Clear.
		u32	kept = 0;
		for (u32 t = 0; t < kThreads; ++t)
			for (u32 round = 0; round < kRounds; ++round)
				kept += (round + t) % 3 == 2 ? 1 : 0;
		EXPECT_EQ(m_Collection->EffectCount(), kept);
		EXPECT_TRUE(m_Collection->EffectData().CheckConsistency());
		m_Collection->Clear();
		EXPECT_EQ(m_Collection->EffectCount(), 0u);
		EXPECT_EQ(medium->Storage()->ParticleCount(), 0u);
	}
}
