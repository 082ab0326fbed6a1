/*
 * Exercises a set of noise instances selected by thread id, reached through a scoped access object
 * built from the slots, an id and the settings. The first test checks which ids share an instance
 * and when its table changes; the second runs eight threads, some sharing a slot, and compares
 * their results with private replays built from the same seed.
 */
#include <gtest/gtest.h>

#include "noise_test_utils.h"

#include <thread>

using namespace Flarewisp;
using namespace Flarewisp::NoiseTest;
using EI = EFastNoiseInterpolation;

TEST(VectorNoiseSlots, OneInstancePerSlotRebuiltOnSeedChange)
{
	CVectorNoiseSlots		slots;
	const CFloat2			octaves[2] = { CFloat2(1.0f, 1.0f), CFloat2(2.0f, 0.5f) };
	SVectorNoiseSettings	settings;
	settings.m_Seed = 42;
	settings.m_Octaves = TMemoryView<const CFloat2>(octaves, 2);
	// A zero range selects fixed speed, which FixedSpeed() confirms below.
	settings.m_SpeedRange = 0.0f;

	CVectorNoiseSlots::CNoise	*a, *b, *shared;
	{
		CVectorNoiseSlots::CAccess	access(slots, 0, settings);
		a = access.Noise();
	}
	{
		CVectorNoiseSlots::CAccess	access(slots, 7, settings);
		b = access.Noise();
	}
	{
		CVectorNoiseSlots::CAccess	access(slots, 0xFFFFFFFFu, settings);
		shared = access.Noise();
	}
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	ASSERT_NE(shared, nullptr);
	EXPECT_NE(a, b);
	EXPECT_NE(a, shared);
	EXPECT_EQ(a->OctaveCount(), 2u);
	EXPECT_TRUE(a->FixedSpeed());
	// Same seed, same field.
	EXPECT_EQ(memcmp(a->Values(), b->Values(), CFastNoise3::kTableSize * sizeof(float)), 0);
	// Rebuilding the table from the bare seed shows that it depends on the seed alone, not on the
	// slot.
	CMersenneTwisterRandomGenerators	replay(42, 42);
	CRotatableFastNoise3				expected(&replay);
	EXPECT_EQ(memcmp(a->Values(), expected.Values(), CFastNoise3::kTableSize * sizeof(float)), 0);

	{
		CVectorNoiseSlots::CAccess	access(slots, 0, settings);
		EXPECT_EQ(access.Noise(), a);		// unchanged seed: kept
	}
	settings.m_Seed = 43;
	{
		CVectorNoiseSlots::CAccess	access(slots, 0, settings);
		ASSERT_NE(access.Noise(), nullptr);
		EXPECT_NE(memcmp(access.Noise()->Values(), expected.Values(), 256 * sizeof(float)), 0);
	}
}

TEST(VectorNoiseSlots, ThreadsAnimateTheirOwnInstances)
{
	CVectorNoiseSlots		slots;
	SVectorNoiseSettings	settings;
	settings.m_Seed = 5;
	// Four threads with their own ids and four without one (sharing slot 0),
	// each animating and sampling: every result must match a private replay.
	std::vector<float>			results(8, 0.0f);
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 8; ++t)
	{
		threads.emplace_back([&, t]
		{
			const u32	id = t < 4 ? t : 0xFFFFFFFFu;
			for (u32 i = 0; i < 200; ++i)
			{
				// The access has to live across both SetTime and the sampling: threads on the
				// shared slot set different times on one instance.
				CVectorNoiseSlots::CAccess	access(slots, id, settings);
				access.Noise()->SetTime(float(t) * 0.25f + float(i & 1));
				results[t] = access.Noise()->SampleVector<EI::Cubic>(CFloat4(1.5f, 2.5f, 3.5f, 0.0f)).x();
			}
		});
	}
	for (std::thread &th : threads)
		th.join();
	for (u32 t = 0; t < 8; ++t)
	{
		CMersenneTwisterRandomGenerators		g(5, 5);
		TVector3Noise<CRotatableFastNoise3>		replay(&g);
		replay.SetSpeedRange(0.2f);
		// The last pass has i = 199, which is odd, so thread 3 ends at 0.75 + 1 = 1.75. The replay
		// goes there directly, so the result may not depend on earlier times.
		replay.SetTime(float(t) * 0.25f + 1.0f);
		EXPECT_TRUE(SameBits(results[t], replay.SampleVector<EI::Cubic>(CFloat4(1.5f, 2.5f, 3.5f, 0.0f)).x())) << t;
	}
}
