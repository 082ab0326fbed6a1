// Four compiled layers on eight workers for a hundred frames, while a host
// thread spawns into them, kills instances and removes the ones nothing
// holds; and a two-layer effect, a native parent kicking children into a
// compiled layer, each with two stages and three micro-updates, the child
// inserting into a spatial layer, on eight workers for a hundred frames.
#include "updaters_test_world.h"

#include "kr_scheduler.h"
#include "kr_thread_pool.h"
#include "qw_test_env.h"

#include <atomic>
#include <memory>
#include <thread>

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;

	// Eight workers, the default pool while the object lives.
	class CEightWorkers : public CNonCopyable
	{
	public:
		CEightWorkers()
		:	m_Workers(Mem::New<CWorkerThreadPool>())
		{
			m_Ok = m_Workers != nullptr && m_Workers->AddWorkers(8, nullptr, CThreadManager::Priority_Normal);
			if (!m_Ok)
				return;
			m_Workers->StartWorkers();
			m_Default.Replace(Threads::PAbstractPool(m_Workers.Get()));
		}
		~CEightWorkers()
		{
			if (!m_Ok)
				return;
			m_Default.Restore();
			m_Workers->StopWorkers();
		}
		bool	m_Ok = false;

	private:
		TRefPtr<CWorkerThreadPool>					m_Workers;
		Scheduler::CScopedDefaultPool				m_Default;
	};

	// The libraries, a harness with the two fields and eight workers.
	class UpdaterThreads : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(libraries.m_Ok);
			ASSERT_TRUE(harness.InitInstalled({ { "Position", BaseType_Float3 }, { "Velocity", BaseType_Float3 } }));
			ASSERT_TRUE(workers.m_Ok);
		}

		CUpdaterLibraries				libraries;
		QwScriptsTest::CScriptHarness	harness;
		const CEightWorkers				workers;
	};

	TEST_F(UpdaterThreads, FramesWithSpawnsKillsAndRemovals)
	{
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
					w.Spawn(l, ids[2 + frame % 2], 150, 0.0002f, frame * 100 + l);		// newborns over two pages: page tasks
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
	}

	// Parents live a quarter of a second.
	void	ShortLife(CParticleEvaluationContext &context)
	{
		const SLanes	lanes(context);
		if (float *invLife = lanes.Stream<float>("self.invLife"))
		{
			for (u32 i = 0; i < lanes.Count(); ++i)
				invLife[i] = 4.0f;
		}
	}

	TEST_F(UpdaterThreads, TwoLayersWithStagesMicroUpdatesAndASpatialLayer)
	{
		{
			SLayerSpec	parent, child;
			for (SLayerSpec *spec : { &parent, &child })
			{
				spec->m_MicroUpdatesMax = 3;
				spec->m_MicroUpdatesFixed = true;
				spec->m_MicroUpdatesTarget = 1.0f / 180.0f;
			}
			parent.m_Stages = { nullptr, nullptr };
			parent.m_NativeSpawn = &ShortLife;
			parent.m_NativeStages = { nullptr, &TriggerAndKick };
			child.m_Name = "qw_child";
			child.m_Spawn = "self.invLife = 2.0; Position = float3(0.0, 0.0, 0.0); Velocity = float3(1.0, 4.0, 0.0);";
			child.m_Stages = { "Velocity = Velocity + float3(0.0, -9.81, 0.0) * scene.dt;", "Position = Position + Velocity * scene.dt;" };
			child.m_SpatialLayer = "qw_near";
			CKickWorld	w;
			std::string	failure;
			ASSERT_TRUE(w.BuildKickEffect(harness, parent, { &child }, {}, failure)) << failure;
			// The child runs its programs and is bound to its spatial layer.
			const CParticleUpdater_CPU	*childUpdater = static_cast<const CParticleUpdater_CPU*>(w.m_Mediums[1]->Updater());
			ASSERT_EQ(childUpdater->SpatialLayers().Count(), 1u);
			ASSERT_NE(childUpdater->SpatialLayers()[0]->m_Layer, nullptr);
			const PParticleEffectInstance	instance = CParticleEffectInstance::Create(nullptr, w.m_Collection.Get());
			const CEffectID	id = w.m_Collection->RegisterEffectInstance(instance.Get(), false, 0.0f, 0.0f);
			const u32	n = 40;
			std::vector<float>	times(n);
			std::vector<u32>	ids(n, id), seeds(n);
			u32	children = 0;
			for (u32 frame = 0; frame < 100; ++frame)
			{
				for (u32 i = 0; i < n; ++i)
				{
					times[i] = float(i + 1) / float(n + 1) / 60.0f;
					seeds[i] = frame * n + i;
				}
				w.m_Collection->IncrementEffectIDRefs(id, n, true);
				w.m_Mediums[0]->Updater()->SpawnStream(TStridedMemoryView<const float>(times.data(), n), TStridedMemoryView<const u32>(ids.data(), n),
													   TStridedMemoryView<const u32>(seeds.data(), n));
				w.m_Collection->UpdateDt(1.0f / 60.0f);
				w.m_Collection->UpdateFence(CEvent::Infinite);
				children = children > w.Storage(1)->ParticleCount() ? children : w.Storage(1)->ParticleCount();
			}
			// Parents of a quarter second, each kicking a child per micro-update.
			EXPECT_GT(w.Storage(0)->ParticleCount(), 0u);
			EXPECT_LE(w.Storage(0)->ParticleCount(), 17u * n);
			EXPECT_GT(children, 15u * n);
			EXPECT_TRUE(w.m_Collection->EffectData().CheckConsistency());
			w.m_Collection->Clear();
		}
	}
}
