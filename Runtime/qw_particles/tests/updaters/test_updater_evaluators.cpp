// A four-layer effect run by the compiled programs and by the native test
// evaluator: both give the same streams, bit for bit, frame after frame.
#include "updaters_test_world.h"

#include "ps_particles_internals.h"

#include <cstring>

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;

	class UpdaterEvaluators : public ::testing::Test
	{
	protected:
		// A failed assertion here keeps the test body from running, so no test sees half-loaded
		// libraries or a harness without its two installed fields.
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			ASSERT_TRUE(m_S.InitInstalled({ { "Position", BaseType_Float3 }, { "Velocity", BaseType_Float3 } }));
		}

		CUpdaterLibraries				m_Libraries;
		QwScriptsTest::CScriptHarness	m_S;
	};

	TEST_F(UpdaterEvaluators, FourLayersGiveTheSameStreamsWithBothEvaluators)
	{
		const std::vector<SLayerSpec>	layers = FourLayers();
		CWorld	vm;
		CWorld	native(CNativeManager::Create().Get());
		std::string	failure;
		for (const SLayerSpec &layer : layers)
		{
			ASSERT_TRUE(vm.AddLayer(m_S, layer, failure)) << failure;
			ASSERT_TRUE(native.AddLayer(m_S, layer, failure)) << failure;
		}
		CWorld	*worlds[2] = { &vm, &native };
		CEffectID	ids[2] = {};
		for (CWorld *w : worlds)
		{
			// The second world's ids overwrite the first's, and the spawns below use them for
			// both, so both worlds must hand out the same ids for the same order of calls.
			ids[0] = w->Register();
			ids[1] = w->Register();
			TReadLockScope<CEffectInstanceData>	lock(w->m_Collection->EffectData());
			w->m_Collection->EffectData().SetTimeScale(ids[1], 0.5f);
		}
		const u32	kSpawned = 3, kDead = 4;
		for (u32 frame = 0; frame < 40; ++frame)
		{
			for (CWorld *w : worlds)
			{
				for (u32 l = 0; l < layers.size(); ++l)
				{
					// The last argument differs for each call within a world and is the same in
					// both worlds: frame 2, layer 3 gives 2300 here and 2350 below.
					w->Spawn(l, ids[0], 37, 0.0004f, frame * 1000 + l * 100);
					w->Spawn(l, ids[1], 23, 0.0007f, frame * 1000 + l * 100 + 50);
				}
				w->Frame(1.0f / 60.0f);
			}
			for (u32 l = 0; l < layers.size(); ++l)
			{
				// Stops at the first mismatch, since later frames build on the streams already
				// compared.
				ASSERT_EQ(vm.ParticleCount(l), native.ParticleCount(l)) << "layer " << l << " frame " << frame;
				ASSERT_TRUE(vm.Streams(l) == native.Streams(l)) << "layer " << l << " frame " << frame;
			}
		}
		for (u32 l = 0; l < layers.size(); ++l)
			EXPECT_GT(vm.ParticleCount(l), 0u) << l;
		// The particles moved and the floor layer's died on the way.
		EXPECT_EQ(vm.m_Collection->StatsCounter(kSpawned), 40u * 60u * 4u);
		EXPECT_GT(vm.m_Collection->StatsCounter(kDead), 0u);
		// Each layer is given 40 * 60 = 2400 particles, so a lower count places deaths in layer 2
		// itself.
		EXPECT_LT(vm.ParticleCount(2), 40u * 60u);
		const std::vector<std::vector<u8>>	streams = vm.Streams(0);
		// Index 7 relies on layer 0's stream order, and the pointer is valid only while `streams`
		// lives.
		const CFloat3	*positions = reinterpret_cast<const CFloat3*>(streams[7].data());
		float	highest = 0.0f;
		for (u32 i = 0; i < streams[7].size() / sizeof(CFloat3); ++i)
			highest = positions[i].y() > highest ? positions[i].y() : highest;
		EXPECT_GT(highest, 0.3f);		// thrown up at 4 m/s against gravity and drag
	}
}
