/*
 * Checks a noise whose table values oscillate over time, and a three-channel vector noise built on
 * it. Every table entry has a phase and a speed; the sine of the phase gives the drawn value, and
 * SetTime recomputes the table from them. The first tests follow that state through time changes,
 * speed ranges, reseeding and copying. The later ones compare the vector noise's curl and forward
 * gradient with finite differences, and finish with the mapping from thread ids to slots.
 */
#include <gtest/gtest.h>

#include "noise_test_utils.h"

#include <cmath>

using namespace Flarewisp;
using namespace Flarewisp::NoiseTest;
using EI = EFastNoiseInterpolation;

namespace
{
	constexpr float	kPi = CRotatableFastNoise3::kPi;
	constexpr float	kSineTolerance = 0.0015f;	// the parabolic sine's error

	// Fills every range alternately with its two ends (min, then max minus a hair).
	class CEndsGenerator : public CMersenneTwisterRandomGenerators
	{
	public:
		// Even indices receive min and odd ones max itself, which makes the expected speeds and
		// phases simple multiples of pi. The using declaration below restores the base overloads
		// that this override would hide.
		void	FillRandomFloat(const TMemoryView<float> &out, float min, float max) override
		{
			for (u32 i = 0; i < out.Count(); ++i)
				out.Data()[i] = (i & 1) == 0 ? min : max;
		}
		using CMersenneTwisterRandomGenerators::FillRandomFloat;
	};

	// The first 256 values a generator with this seed yields, which is what a noise built from
	// such a generator starts with.
	std::vector<float>	Drawn(u32 seed)
	{
		CMersenneTwisterRandomGenerators	g(seed, seed);
		std::vector<float>					v(256);
		g.FillRandomFloat(TMemoryView<float>(v.data(), 256), -1.0f, 1.0f);
		return v;
	}
}

TEST(RotatableFastNoise, StartsAtTheDrawnValuesAndReturnsToThem)
{
	CMersenneTwisterRandomGenerators	g(kStartupSeed, kStartupSeed);
	CRotatableFastNoise3				noise(&g);
	const std::vector<float>			drawn = Drawn(kStartupSeed);
	ASSERT_TRUE(noise.Valid());
	EXPECT_FALSE(noise.FixedSpeed());
	EXPECT_EQ(noise.SpeedRange(), 0.2f);
	EXPECT_EQ(memcmp(noise.Values(), drawn.data(), 256 * sizeof(float)), 0);

	// Speeds continue the generator's sequence, inside the default spread.
	for (u32 k = 0; k < 256; ++k)
	{
		// Speeds spread around a full turn of 2 pi per unit of time, by the range times pi on
		// either side: 0.2 gives 1.8 pi to 2.2 pi.
		EXPECT_GE(noise.Speeds()[k], 1.8f * kPi - 1e-5f);
		EXPECT_LT(noise.Speeds()[k], 2.2f * kPi + 1e-5f);
		EXPECT_NEAR(std::sin(noise.Phases()[k]), drawn[k], 1e-3f) << k;
	}

	// Recomputing would pass the values through the approximate sine and change their bits, so the
	// exact comparison proves that the call returned early.
	noise.SetTime(0.0f);	// already at 0: untouched
	EXPECT_EQ(memcmp(noise.Values(), drawn.data(), 256 * sizeof(float)), 0);

	noise.SetTime(0.37f);
	EXPECT_NE(memcmp(noise.Values(), drawn.data(), 256 * sizeof(float)), 0);
	// The wrapped copies have to follow each recomputation, or lookups beyond index 255 would read
	// values from an older time.
	EXPECT_TRUE(SameBits(noise.Values()[256], noise.Values()[0]));
	EXPECT_TRUE(SameBits(noise.Values()[512], noise.Values()[0]));
	std::vector<float>	at037(noise.Values(), noise.Values() + 256);
	noise.SetTime(0.37f);
	EXPECT_EQ(memcmp(noise.Values(), at037.data(), 256 * sizeof(float)), 0);

	// This time the table is recomputed, so it comes back only to within the sine's error.
	noise.SetTime(0.0f);
	for (u32 k = 0; k < 256; ++k)
		EXPECT_NEAR(noise.Values()[k], drawn[k], kSineTolerance) << k;

	// A NaN time never compares equal, so the next time always recomputes.
	noise.SetTime(NAN);
	EXPECT_TRUE(std::isnan(noise.Time()));
	noise.SetTime(0.0f);
	for (u32 k = 0; k < 256; ++k)
		EXPECT_NEAR(noise.Values()[k], drawn[k], kSineTolerance) << k;
}

TEST(RotatableFastNoise, SpeedRangeModes)
{
	CEndsGenerator			g;
	CRotatableFastNoise3	noise(&g);
	EXPECT_FLOAT_EQ(noise.Speeds()[0], 1.8f * kPi);
	EXPECT_FLOAT_EQ(noise.Speeds()[1], 2.2f * kPi);
	// Odd phases start the other way: pi - asin.
	EXPECT_NEAR(noise.Phases()[0], -0.5f * kPi, 1e-3f);
	// Index 1 is odd and its drawn value is 1, so the phase is pi - pi/2 = pi/2.
	EXPECT_NEAR(noise.Phases()[1], 0.5f * kPi, 1e-3f);

	// No generator is passed, so existing speeds are rescaled about 2 pi: 1.8 pi lies 0.2 pi
	// below, and doubling the range makes that 0.4 pi, hence 1.6 pi.
	noise.SetSpeedRange(0.4f);
	EXPECT_FALSE(noise.FixedSpeed());
	EXPECT_FLOAT_EQ(noise.Speeds()[0], 1.6f * kPi);
	EXPECT_FLOAT_EQ(noise.Speeds()[1], 2.4f * kPi);

	// Below the minimum: fixed mode, speeds and spread kept; the field repeats.
	noise.SetSpeedRange(0.0f);
	EXPECT_TRUE(noise.FixedSpeed());
	EXPECT_EQ(noise.SpeedRange(), 0.4f);
	EXPECT_FLOAT_EQ(noise.Speeds()[0], 1.6f * kPi);
	noise.SetTime(0.3f);
	std::vector<float>	a(noise.Values(), noise.Values() + 256);
	// One unit of time later each entry has made a full turn in fixed mode, so the values match up
	// to rounding.
	noise.SetTime(1.3f);
	for (u32 k = 0; k < 256; ++k)
		EXPECT_NEAR(noise.Values()[k], a[k], 1e-4f) << k;

	// Back to variable mode rescales from the spread last held.
	noise.SetSpeedRange(0.2f);
	EXPECT_FALSE(noise.FixedSpeed());
	// The held spread is 0.4, so the excess of 0.4 pi is halved to 0.2 pi. Had the 0 been stored,
	// there would be no spread left to scale from.
	EXPECT_FLOAT_EQ(noise.Speeds()[1], 2.2f * kPi);

	// Without a generator all speeds become exactly one turn per unit of time, yet the mode stays
	// variable.
	noise.ReseedSpeeds(nullptr);
	EXPECT_FALSE(noise.FixedSpeed());
	for (u32 k = 0; k < 256; ++k)
		EXPECT_FLOAT_EQ(noise.Speeds()[k], 2.0f * kPi);
}

TEST(RotatableFastNoise, ReseedKeepsTimeAndCopiesAreIndependent)
{
	CMersenneTwisterRandomGenerators	g(7, 7);
	CRotatableFastNoise3				noise(&g);
	noise.SetTime(2.5f);
	CRotatableFastNoise3				copy(noise);
	EXPECT_EQ(memcmp(copy.Values(), noise.Values(), CFastNoise3::kTableSize * sizeof(float)), 0);
	EXPECT_EQ(memcmp(copy.Phases(), noise.Phases(), 256 * sizeof(float)), 0);
	EXPECT_EQ(copy.Time(), 2.5f);

	noise.Reseed(&g);
	EXPECT_EQ(noise.Time(), 2.5f);
	EXPECT_NE(memcmp(copy.Values(), noise.Values(), 256 * sizeof(float)), 0);
	// After a reseed the table holds the newly drawn values as they are, although the time is
	// still 2.5: they match the sine of the bare phases, with no rotation applied.
	for (u32 k = 0; k < 256; ++k)
		EXPECT_NEAR(std::sin(noise.Phases()[k]), noise.Values()[k], 1e-3f);

	copy = noise;
	EXPECT_EQ(memcmp(copy.Values(), noise.Values(), CFastNoise3::kTableSize * sizeof(float)), 0);
	EXPECT_EQ(memcmp(copy.Speeds(), noise.Speeds(), 256 * sizeof(float)), 0);
}

TEST(VectorNoise, DefaultsAndChannels)
{
	CMersenneTwisterRandomGenerators			g(kStartupSeed, kStartupSeed);
	TVector3Noise<CRotatableFastNoise3>			noise(&g);
	EXPECT_EQ(noise.OctaveCount(), 1u);
	EXPECT_EQ(noise.Octave(0).x(), 1.0f);
	EXPECT_EQ(noise.Octave(0).y(), 1.0f);
	EXPECT_EQ(noise.GradientStep(), 0.0001f);
	// The scale is 1 / (2 * step): 1 / 0.0002 = 5000.
	EXPECT_EQ(noise.GradientScale(), 5000.0f);

	const CFloat4	p(1.25f, -3.5f, 7.75f, 0.0f);
	const CFloat4	v = noise.SampleVector<EI::Quintic>(p);
	EXPECT_TRUE(SameBits(v.x(), noise.Sample3<EI::Quintic>(p)));
	// The second channel is the same scalar field read at a fixed offset, so no second table is
	// needed.
	EXPECT_TRUE(SameBits(v.y(), noise.Sample3<EI::Quintic>(CFloat4(p.x() + 31.416f, p.y() + 47.853f, p.z() + 12.793f, 0.0f))));

	// More octaves than the table holds are cut off.
	std::vector<CFloat2>	many(30, CFloat2(2.0f, 0.5f));
	noise.SetOctaves(TMemoryView<const CFloat2>(many.data(), u32(many.size())));
	EXPECT_EQ(noise.OctaveCount(), 24u);
}

TEST(VectorNoise, CurlAndForwardGradientMatchDifferences)
{
	CMersenneTwisterRandomGenerators			g(kStartupSeed, kStartupSeed);
	TVector3Noise<CRotatableFastNoise3>			noise(&g);
	noise.SetTime(0.6f);
	const CFloat2	octaves[4] = { CFloat2(0.5f, 1.0f), CFloat2(1.0f, 0.5f), CFloat2(2.0f, 0.25f), CFloat2(4.0f, 0.125f) };
	for (u32 count : { 1u, 4u })
	{
		noise.SetOctaves(TMemoryView<const CFloat2>(octaves, count));
		const float	h = 1.0f / 1024.0f;
		for (u32 i = 0; i < 24; ++i)
		{
			const CFloat4	p(Coord(3 * i, 20.0f), Coord(3 * i + 1, 20.0f), Coord(3 * i + 2, 20.0f), 0.0f);
			// Six SampleVector calls fill the whole matrix, because each call returns all three
			// channels.
			float			J[3][3];	// J[channel][axis]
			for (u32 a = 0; a < 3; ++a)
			{
				CFloat4	lo = p, hi = p;
				lo[a] -= h;
				hi[a] += h;
				const CFloat4	vl = noise.SampleVector<EI::Quintic>(lo), vh = noise.SampleVector<EI::Quintic>(hi);
				for (u32 c = 0; c < 3; ++c)
					J[c][a] = (vh[c] - vl[c]) / (2.0f * h);
			}
			// The curl's x is the y-slope of channel 2 minus the z-slope of channel 1, hence
			// J[2][1] - J[1][2]; the other components rotate the indices.
			const CFloat4	curl = noise.Curl<EI::Quintic>(p);
			EXPECT_NEAR(curl.x(), J[2][1] - J[1][2], 0.05f) << count << " " << i;
			EXPECT_NEAR(curl.y(), J[0][2] - J[2][0], 0.05f) << count << " " << i;
			EXPECT_NEAR(curl.z(), J[1][0] - J[0][1], 0.05f) << count << " " << i;
			// Channels count from zero, so this is the gradient of the y channel and matches row 1
			// of J.
			const CFloat4	fg = noise.ForwardGradientChannel1<EI::Quintic>(p);
			for (u32 a = 0; a < 3; ++a)
				EXPECT_NEAR(fg[a], J[1][a], 0.05f) << count << " " << i << " " << a;
		}
	}
}

TEST(VectorNoise, ThreadSlots)
{
	// Ids 0 to 255 map to id + 1, and anything larger falls back to slot 0. Id 255 lands in slot
	// 256, so the count must be at least 257.
	const u32	cases[][2] = { { 0, 1 }, { 5, 6 }, { 255, 256 }, { 256, 0 }, { 0xFFFFFFFFu, 0 } };
	for (const auto &c : cases)
	{
		EXPECT_EQ(NoiseThreadSlot(c[0]), c[1]);
		EXPECT_LT(NoiseThreadSlot(c[0]), kNoiseThreadSlotCount);
	}
}
