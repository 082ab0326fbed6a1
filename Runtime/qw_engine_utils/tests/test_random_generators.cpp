// The generator operations of the twister pair: which twister each uses, how
// many words it consumes, and the ranged and strided rules.
#include <gtest/gtest.h>

#include <vector>

#include "eu_random_generators.h"

using namespace Flarewisp;
using namespace Flarewisp::Random::RNG;

namespace
{
	// Reference sequence: the first count words of a single twister with this seed, against which
	// the pair is compared.
	std::vector<u32>	Words(u32 seed, u32 count)
	{
		CMersenneTwisterU32	model;
		model.Seed(seed);
		std::vector<u32>	out(count);
		for (u32 &w : out)
			w = model.NextU32();
		return out;
	}
}

TEST(RandomGenerators, RangedDraws)
{
	const std::vector<u32>	w = Words(5489, 8);
	struct SCase { u32 min, max, expected; };
	// The result is min + word % (max - min + 1) in wrapping arithmetic. For 5 and 3 the span is
	// 0xFFFFFFFF; for the full range it wraps to 0, which cannot divide, so the raw word is
	// expected.
	const SCase	cases[] =
	{
		{ 10, 10, 10 },
		{ 5, 3, 5 + w[0] % 0xFFFFFFFFu },	// min > max wraps the span
		{ 0, 0xFFFFFFFFu, w[0] },			// full range: the raw word
		{ 1000, 1999, 1000 + w[0] % 1000 },
	};
	for (const SCase &c : cases)
	{
		CMersenneTwisterRandomGenerators	rng;
		EXPECT_EQ(rng.RandomU32(c.min, c.max), c.expected) << c.min << ".." << c.max;
		EXPECT_EQ(rng.RandomU32(), w[1]);		// one word consumed
	}

	CMersenneTwisterRandomGenerators	rng;
	EXPECT_EQ(rng.RandomFloat(3.5f, 3.5f), 3.5f);
	const float	f = rng.RandomFloat(-2.0f, 6.0f);
	EXPECT_TRUE(f >= -2.0f && f < 6.0f);
	EXPECT_EQ(rng.RandomU32(), w[0]);			// the integer twister was untouched
}

TEST(RandomGenerators, FillsConsumeWordsAsTheirViewSays)
{
	const std::vector<u32>	w = Words(5489, 64);
	// words lists the position in w expected at each element, and nextWord the position the
	// following single draw must take.
	struct SCase { u32 stride; u32 count; std::vector<u32> words; u32 nextWord; };
	const SCase	cases[] =
	{
		{ 4, 3, { 4, 5, 6 }, 7 },		// contiguous after one draw: words 1..3 skipped
		{ 8, 3, { 1, 2, 3 }, 4 },		// strided: one draw each, no skipping
		{ 12, 2, { 1, 2 }, 3 },
		{ 4, 0, {}, 1 },				// empty: the index is untouched
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.stride);
		CMersenneTwisterRandomGenerators	rng;
		// One draw moves the index off the start, which is what makes skipped words visible.
		rng.RandomU32();
		std::vector<u32>	buffer(64, 0xABABABABu);
		rng.FillRandomU32(TStridedMemoryView<u32>(buffer.data(), c.count, c.stride));
		const u32	step = c.stride / 4;
		for (u32 i = 0; i < c.count; ++i)
			EXPECT_EQ(buffer[i * step], w[c.words[i]]);
		for (u32 i = 0; i < 64; ++i)
		{
			if (i % step != 0 || i / step >= c.count)
			{
				ASSERT_EQ(buffer[i], 0xABABABABu) << "wrote between or past the elements at " << i;
			}
		}
		EXPECT_EQ(rng.RandomU32(), w[c.nextWord]);

		CMersenneTwisterRandomGenerators	frng;
		frng.RandomFloat();
		std::vector<float>	fbuffer(64, -1.0f);
		frng.FillRandomFloat(TStridedMemoryView<float>(fbuffer.data(), c.count, c.stride), 2.0f, 4.0f);
		for (u32 i = 0; i < c.count; ++i)
		{
			// r lies in [1, 2), so the range 2 to 4 maps as (2 - 2) + 2 * r; r = 1.25 gives 2.5.
			const float	r = MapWordToFloat12(w[c.words[i]]);
			const float	rd = r * 2.0f;
			EXPECT_EQ(fbuffer[i * step], 0.0f + rd);
		}
		EXPECT_EQ(frng.RandomFloat(), MapWordToFloat01(w[c.nextWord]));
	}
}

TEST(RandomGenerators, ContiguousRangedFills)
{
	const std::vector<u32>	w = Words(77, 10);
	CMersenneTwisterRandomGenerators	rng;
	rng.Seed(77);
	u32	out[10];
	rng.FillRandomU32(TMemoryView<u32>(out, 10), 0, 0xFFFFFFFFu);
	for (u32 i = 0; i < 10; ++i)
		EXPECT_EQ(out[i], w[i]);
	rng.Seed(77);
	// Reseeded so that the words begin at w[0] again; the span is 9 - 7 + 1 = 3.
	rng.FillRandomU32(TMemoryView<u32>(out, 10), 7, 9);
	for (u32 i = 0; i < 10; ++i)
		EXPECT_EQ(out[i], 7 + w[i] % 3);
	float	f[10];
	// Seed(77) also reset the float twister, and the integer fills left it alone, so its words
	// start at w[0].
	rng.FillRandomFloat(TMemoryView<float>(f, 10));
	for (u32 i = 0; i < 10; ++i)
		EXPECT_EQ(f[i], MapWordToFloat01(w[i]));
}

TEST(RandomGenerators, TwoSeedConstructorSeedsEachTwister)
{
	// The first seed goes to the integer twister, the second, 17101, to the float twister.
	CMersenneTwisterRandomGenerators	pair(100, 100 + 17001);
	EXPECT_EQ(pair.RandomU32(), Words(100, 1)[0]);
	EXPECT_EQ(pair.RandomFloat(), MapWordToFloat01(Words(17101, 1)[0]));
}
