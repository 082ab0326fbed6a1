// Twister sequences against a plain scalar model of the recursion, the
// published first words of the default seed, and the batch-read rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mt_mersenne_twister.h"

using namespace Flarewisp;
using namespace Flarewisp::Random::RNG;

namespace
{
	// A second, deliberately different formulation of one regeneration: each
	// 128-bit block as two 64-bit halves, byte shifts done on the halves.
	struct SBlock { u64 lo, hi; };

	// Word 0 lands in the lowest 32 bits and word 3 in the highest, the layout that Store undoes,
	// so a Load and Store pair leaves the block as it was.
	SBlock	Load(const u32 *w) { return { u64(w[0]) | (u64(w[1]) << 32), u64(w[2]) | (u64(w[3]) << 32) }; }
	void	Store(u32 *w, SBlock b) { w[0] = u32(b.lo); w[1] = u32(b.lo >> 32); w[2] = u32(b.hi); w[3] = u32(b.hi >> 32); }
	// The 128-bit value moves up by 8 bits, and the top byte of lo carries into hi: lo =
	// 0xFF00000000000000 with hi = 0 becomes lo = 0 and hi = 0xFF.
	SBlock	ShiftLeftByte(SBlock b) { return { b.lo << 8, (b.hi << 8) | (b.lo >> 56) }; }
	SBlock	ShiftRightByte(SBlock b) { return { (b.lo >> 8) | (b.hi << 56), b.hi >> 8 }; }

	// Rewrites all 624 words in place as 156 blocks of four. r1 and r2 hold the two blocks
	// produced last, which at the start are the final two of the old state, words 616 to 619 and
	// 620 to 623.
	void	ReferenceRegenerate(std::vector<u32> &w)
	{
		static const u32	kMask[4] = { 0xDFFFFFEFu, 0xDDFECB7Fu, 0xBFFAFFFFu, 0xBFFFFFF6u };
		u32	r1[4], r2[4];
		std::memcpy(r1, &w[616], 16);
		std::memcpy(r2, &w[620], 16);
		for (u32 k = 0; k < 156; ++k)
		{
			const u32	*a = &w[4 * k];
			// Up to k = 33 this reads a block of the old state. From k = 34 the index wraps to
			// block 0, (34 + 122) % 156 = 0, so it reads blocks this same pass has already
			// rewritten, which is why the blocks must go in ascending order.
			const u32	*b = &w[4 * ((k + 122) % 156)];
			const SBlock	x = ShiftLeftByte(Load(a));
			const SBlock	z = ShiftRightByte(Load(r1));
			u32	xs[4], zs[4], out[4];
			Store(xs, x);
			Store(zs, z);
			// The shifts by 11 and 18 work on each 32-bit word alone, with no carry between words,
			// unlike the byte shifts behind xs and zs.
			for (u32 l = 0; l < 4; ++l)
				out[l] = a[l] ^ xs[l] ^ ((b[l] >> 11) & kMask[l]) ^ zs[l] ^ (r2[l] << 18);
			std::memcpy(&w[4 * k], out, 16);
			// r1 must take the old r2 before r2 takes the new block; the other way round both
			// would hold the new block.
			std::memcpy(r1, r2, 16);
			std::memcpy(r2, out, 16);
		}
	}

	std::vector<u32>	ReferenceSeed(u32 seed)
	{
		std::vector<u32>	w(624);
		w[0] = seed;
		// The product wraps modulo 2^32. Adding i keeps seed 0 from giving an all-zero state: word
		// 1 is already 0 + 1 = 1.
		for (u32 i = 1; i < 624; ++i)
			w[i] = 1812433253u * (w[i - 1] ^ (w[i - 1] >> 30)) + i;
		return w;
	}

	// The word stream that single draws produce from a seeded state.
	std::vector<u32>	ReferenceStream(std::vector<u32> state, u32 count)
	{
		std::vector<u32>	out;
		while (out.size() < count)
		{
			// Regeneration comes before the first read, so the seeded words themselves are never
			// output.
			ReferenceRegenerate(state);
			for (u32 i = 0; i < 624 && out.size() < count; ++i)
				out.push_back(state[i]);
		}
		return out;
	}

	float	Float01(u32 w)
	{
		// The low 23 bits become the mantissa of a float in [1, 2) and the top 9 bits are dropped.
		// Subtracting 1 is exact: w = 0x400000 gives 1.5, then 0.5.
		const u32	bits = (w & 0x7FFFFF) | 0x3F800000;
		float		f;
		std::memcpy(&f, &bits, 4);
		return f - 1.0f;
	}
}

TEST(MersenneTwister, FreshGeneratorGivesTheDefaultSeedWords)
{
	CMersenneTwisterU32	rng;
	ASSERT_TRUE(rng.Valid());
	// 624 is one past the last word: nothing is left to read, so the next draw has to regenerate
	// first.
	EXPECT_EQ(rng.Index(), 624u);
	const u32	expected[] = { 49253558u, 52836514u, 4175205244u, 3226401335u, 2105616069u };
	for (u32 e : expected)
		EXPECT_EQ(rng.NextU32(), e);
}

TEST(MersenneTwister, SingleDrawsFollowTheRecursionAcrossRegenerations)
{
	const u32	seeds[] = { 5489u, 1234u, 0u, 1u, 0xCAFE4269u, 0xFFFFFFFFu };
	for (u32 seed : seeds)
	{
		SCOPED_TRACE(seed);
		// 1877 draws use three whole states and five words of a fourth, so the second Seed below
		// starts from the middle of a state.
		const std::vector<u32>	expected = ReferenceStream(ReferenceSeed(seed), 3 * 624 + 5);
		CMersenneTwisterU32		rng;
		rng.NextU32();		// whatever was drawn before, Seed restarts
		rng.Seed(seed);
		for (size_t i = 0; i < expected.size(); ++i)
			ASSERT_EQ(rng.NextU32(), expected[i]) << "draw " << i;
		rng.Seed(seed);
		EXPECT_EQ(rng.NextU32(), expected[0]);
	}
}

TEST(MersenneTwister, FloatTwisterSharesTheCore)
{
	CMersenneTwisterFloat	rng;
	EXPECT_EQ(rng.NextU32(), 49253558u);
	rng.Seed(5489);
	// The low 23 bits of 49253558 are 7310518, and 7310518 / 8388608 = 0.87148166.
	EXPECT_FLOAT_EQ(rng.NextFloat(), 0.87148166f);
	EXPECT_EQ(rng.NextFloat(), Float01(52836514u));
}

TEST(MersenneTwister, ArraySeeding)
{
	struct SCase { std::vector<u32> keys; };
	std::vector<u32>	longKeys(700);
	for (u32 i = 0; i < 700; ++i)
		longKeys[i] = i * 2654435761u;
	const SCase	cases[] = { { { 0x123, 0x234, 0x345, 0x456 } }, { { 7 } }, { longKeys } };
	for (const SCase &c : cases)
	{
		CMersenneTwisterU32	rng;
		rng.SeedByArray(c.keys.data(), u32(c.keys.size()));
		EXPECT_EQ(rng.Index(), 624u);
		EXPECT_EQ(rng.State()[0], 0x80000000u);
		// Taken before the first draw, since regeneration rewrites the state. The expected stream
		// starts from the generator's own words, so the loop checks the draws that follow array
		// seeding, not how the keys were mixed.
		const std::vector<u32>	state(rng.State(), rng.State() + 624);
		const std::vector<u32>	expected = ReferenceStream(state, 700);
		for (u32 i = 0; i < 700; ++i)
			ASSERT_EQ(rng.NextU32(), expected[i]);
	}

	// Keys past the 624th still count.
	CMersenneTwisterU32	a, b;
	a.SeedByArray(longKeys.data(), 700);
	longKeys[690] ^= 1;
	b.SeedByArray(longKeys.data(), 700);
	// 2496 bytes are the 624 words of the state.
	EXPECT_NE(std::memcmp(a.State(), b.State(), 2496), 0);

	// No keys: seeded as from the single key 0, never read out of bounds.
	const u32	zero = 0;
	a.SeedByArray(&zero, 1);
	b.SeedByArray(nullptr, 0);
	EXPECT_EQ(std::memcmp(a.State(), b.State(), 2496), 0);
}

TEST(MersenneTwister, BatchFillsStartOnMultiplesOfFour)
{
	const std::vector<u32>	words = ReferenceStream(ReferenceSeed(5489), 2 * 624);
	struct SCase { u32 drawsBefore; u32 fill; u32 firstWord; u32 indexAfter; };
	// firstWord counts along the whole stream, so 624 is the first word of the second state. In
	// the last row index 617 rounds up to 620, words 620 to 623 give four values, and six more
	// come from the new state, leaving the index at 6.
	const SCase	cases[] =
	{
		{ 1, 3, 4, 7 },			// words 1..3 skipped
		{ 4, 2, 4, 6 },			// already aligned: nothing skipped
		{ 0, 0, 0, 624 },		// empty fill leaves the index alone
		{ 621, 5, 624, 5 },		// rounds to 624: regenerates first
		{ 617, 10, 620, 6 },	// runs over the end: 4 words, then a new state
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.drawsBefore);
		CMersenneTwisterU32	rng;
		for (u32 i = 0; i < c.drawsBefore; ++i)
			rng.NextU32();
		// The extra element shows a write past the fill, and keeps the vector non-empty when the
		// fill is 0.
		std::vector<u32>	out(c.fill + 1, 0xDEADBEEFu);
		rng.Fill(TMemoryView<u32>(out.data(), c.fill));
		for (u32 i = 0; i < c.fill; ++i)
			EXPECT_EQ(out[i], words[c.firstWord + i]) << i;
		EXPECT_EQ(out[c.fill], 0xDEADBEEFu);
		EXPECT_EQ(rng.Index(), c.indexAfter);
	}
}

TEST(MersenneTwister, RangedFills)
{
	const std::vector<u32>	words = ReferenceStream(ReferenceSeed(5489), 1000);
	struct SCase { u32 min, max; };
	const SCase	cases[] = { { 10, 10 }, { 5, 3 }, { 100, 199 }, { 0, 0xFFFFFFFFu }, { 1, 0 } };
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.min);
		// Unsigned arithmetic wraps: 0 to 0xFFFFFFFF and 1 to 0 both give span 0, which stands for
		// the raw word and avoids a modulo by zero. The reversed 5 to 3 gives 0xFFFFFFFF and still
		// goes through the modulo.
		const u32			span = c.max - c.min + 1;
		CMersenneTwisterU32	rng;
		std::vector<u32>	out(1000);
		rng.FillRange(TMemoryView<u32>(out.data(), 1000), c.min, c.max);
		for (u32 i = 0; i < 1000; ++i)
			ASSERT_EQ(out[i], span != 0 ? c.min + words[i] % span : words[i]);
		rng.Seed(5489);
		EXPECT_EQ(rng.NextU32InRange(c.min, c.max), out[0]);
	}
}

TEST(MersenneTwister, FloatFills)
{
	const std::vector<u32>	words = ReferenceStream(ReferenceSeed(5489), 700);
	CMersenneTwisterFloat	rng;
	std::vector<float>		out(700);
	rng.Fill(TMemoryView<float>(out.data(), 700));
	for (u32 i = 0; i < 700; ++i)
		ASSERT_EQ(out[i], Float01(words[i]));

	struct SCase { float min, max; };
	const SCase	cases[] = { { 2.0f, 2.0f }, { -1.0f, 3.0f }, { 10.0f, 0.0f } };
	for (const SCase &c : cases)
	{
		rng.Seed(5489);
		rng.FillRange(TMemoryView<float>(out.data(), 700), c.min, c.max);
		const float	d = c.max - c.min;
		for (u32 i = 0; i < 700; ++i)
		{
			const float	r = Float01(words[i]) + 1.0f;
			// The rounding order matters, as the results are compared exactly: min - d first, then
			// the product added. For -1 to 3, d is 4, so r = 1.5 gives -5 + 6 = 1.
			const float	rd = r * d;
			ASSERT_EQ(out[i], (c.min - d) + rd);
			// The half-open range holds only for a rising pair: 2 to 2 yields just 2, and 10 to 0
			// runs downwards from 10.
			if (d > 0)
			{
				ASSERT_TRUE(out[i] >= c.min && out[i] < c.max);
			}
		}
		rng.Seed(5489);
		EXPECT_EQ(rng.NextFloatInRange(c.min, c.max), out[0]);
	}
}
