/*
 * Checks the life of the shared noise table: start-up fails until the engine utilities are
 * running, a repeated start-up keeps the same instance, and shutdown clears it. In between, the
 * table is compared with one built from equal seeds and sampled from four threads at once.
 */
#include <gtest/gtest.h>

#include "eu_engine_utils.h"
#include "eu_noise.h"
#include "eu_random.h"

#include <string.h>
#include <thread>
#include <vector>

using namespace Flarewisp;

TEST(SharedFastNoise, BuiltFromTheStartupSeedAndReadByManyThreads)
{
	EXPECT_FALSE(SharedFastNoise::Startup());	// no random module yet
	EXPECT_EQ(SharedFastNoise::Instance(), nullptr);

	ASSERT_TRUE(EngineUtils::Startup(CQWEngineUtilsBase::Config()));
	ASSERT_TRUE(SharedFastNoise::Startup());
	const CFastNoise3	*noise = SharedFastNoise::Instance();
	ASSERT_NE(noise, nullptr);
	EXPECT_TRUE(SharedFastNoise::Startup());
	EXPECT_EQ(SharedFastNoise::Instance(), noise);

	// The same table as a generator pair seeded alike, in every run.
	CMersenneTwisterRandomGenerators	replay(SharedFastNoise::kStartupSeed, SharedFastNoise::kStartupSeed);
	CFastNoise3							expected(&replay);
	EXPECT_EQ(memcmp(noise->Values(), expected.Values(), CFastNoise3::kTableSize * sizeof(float)), 0);

	// Concurrent readers all see the same values.
	const CFloat4		p(12.5f, -3.25f, 7.125f, 0.0f);
	const float			ref = noise->Sample3<EFastNoiseInterpolation::Quintic>(p);
	std::vector<float>	got(4, 0.0f);
	std::vector<std::thread>	threads;
	// Each thread writes only its own element and takes t by value, because the loop variable
	// changes while threads run.
	for (u32 t = 0; t < 4; ++t)
		threads.emplace_back([&, t] { for (u32 i = 0; i < 10000; ++i) got[t] = noise->Sample3<EFastNoiseInterpolation::Quintic>(p); });
	// The results may be read only after the joins.
	for (std::thread &t : threads)
		t.join();
	for (float g : got)
		EXPECT_EQ(g, ref);

	SharedFastNoise::Shutdown();
	EXPECT_EQ(SharedFastNoise::Instance(), nullptr);
	EngineUtils::Shutdown();
}
