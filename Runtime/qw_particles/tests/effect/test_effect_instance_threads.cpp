// Asynchronous kills on a pool of worker threads while the host thread
// starts, kills and updates other instances.
#include "instance_test_world.h"

#include "kr_thread_pool.h"
#include "kr_scheduler.h"

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	TEST(EffectInstanceThreads, KillsOnThePool)
	{
		CInstanceWorld	world;
		ASSERT_TRUE(world.m_Scope.m_Ok);
		world.Install(2);
		TRefPtr<CWorkerThreadPool>	workers = Mem::New<CWorkerThreadPool>();
		ASSERT_NE(workers, nullptr);
		ASSERT_TRUE(workers->AddWorkers(3, nullptr, CThreadManager::Priority_Normal));
		workers->StartWorkers();
		Threads::PAbstractPool	pool = workers.Get();

		constexpr u32	kRounds = 20;
		constexpr u32	kPerRound = 6;
		for (u32 round = 0; round < kRounds; ++round)
		{
			std::vector<PParticleEffectInstance>	instances;
			for (u32 i = 0; i < kPerRound; ++i)
			{
				instances.push_back(world.Start());
				for (u32 layer = 0; layer < 2; ++layer)
				{
					ASSERT_TRUE(world.Medium(layer)->AppendParticles(instances.back()->ID(), 40 + i));
				}
			}
			// Every other instance dies on the pool; the host keeps writing rows.
			std::vector<std::unique_ptr<CEffectAsyncContext>>	contexts;
			for (u32 i = 0; i < kPerRound; i += 2)
			{
				contexts.emplace_back(new CEffectAsyncContext());
				instances[i]->KillAsync(*contexts.back(), pool);
				instances[i + 1]->SetLODBias(0.5f);
				instances[i + 1]->SetRunning(true);
			}
			for (auto &context : contexts)
				EXPECT_TRUE(context->Wait(true, pool));
			u32	expected = 0;
			for (u32 i = 1; i < kPerRound; i += 2)
				expected += 40 + i;
			for (u32 layer = 0; layer < 2; ++layer)
				EXPECT_EQ(static_cast<CParticleStorage_MainMemory*>(world.Medium(layer)->Storage())->MainStream()->ParticleCount(), expected);
			for (PParticleEffectInstance &instance : instances)
				instance->KillImmediate();
			world.m_Collection->UpdateDt(0.0f);
			EXPECT_FALSE(world.m_Collection->UpdateFence(CEvent::Infinite));
			EXPECT_EQ(world.m_Collection->EffectCount(), 0u);
		}
		// A context dropped while its kill may still run waits for it.
		PParticleEffectInstance	last = world.Start();
		ASSERT_TRUE(world.Medium(0)->AppendParticles(last->ID(), 40));
		{
			CEffectAsyncContext	context;
			last->KillAsync(context, pool);
		}
		EXPECT_EQ(world.m_Collection->AsyncMediumsHolds(), 0u);
		workers->StopWorkers();
	}
}
