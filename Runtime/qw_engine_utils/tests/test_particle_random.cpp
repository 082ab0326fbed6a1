// Per-lane random streams: the lane step, lane selection, output bounds, and
// the fall-back to a generator.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "eu_particle_random.h"

using namespace Flarewisp;

namespace
{
	// One step of a lane's linear congruential generator; unsigned arithmetic wraps at 2^32, and
	// the new state is also the value handed out.
	u32		Step(u32 s) { return s * 855957u + 13737667u; }
	// Puts the top 23 bits of v into the mantissa of a float with the exponent of 1, giving a
	// value in [1, 2). memcpy reinterprets the bits without breaking the aliasing rules.
	float	Top23(u32 v)
	{
		const u32	bits = (v >> 9) | 0x3F800000u;
		float		f;
		std::memcpy(&f, &bits, 4);
		return f;
	}
}

TEST(ParticleRandom, LaneStreamValues)
{
	u32							state = 0;
	CParticleRandomContext		ctx(nullptr, &state, 1);
	u32							out[3];
	ctx.FillRandomU32(3, TMemoryView<u32>(out, 3), 0, 0);
	EXPECT_EQ(out[0], 13737667u);
	EXPECT_EQ(out[1], 3540480834u);
	EXPECT_EQ(out[2], 507679277u);
	EXPECT_EQ(state, 507679277u);

	state = 0;
	float	f;
	ctx.FillRandomFloat(1, TMemoryView<float>(&f, 1), 0, 0);
	// The first word is 13737667; shifted right by 9 it is 26831, and divided by 2^23 it becomes a
	// float in [0, 1).
	EXPECT_EQ(f, 26831.0f / 8388608.0f);
}

TEST(ParticleRandom, LaneSelectionAndLayout)
{
	// k is the number of values per lane, first and count the requested lanes, outCount the size
	// of the view; the last two fields say which lanes should change.
	struct SCase { u32 k; u32 first, count; u32 outCount; u32 writtenLanes; u32 firstWritten; };
	const SCase	cases[] =
	{
		{ 2, 0, 0, 10, 5, 0 },		// (0, 0): every lane
		{ 3, 2, 3, 9, 3, 2 },		// lanes 2, 3, 4 only
		{ 1, 3, 10, 8, 2, 3 },		// cut at the last lane
		{ 4, 0, 0, 9, 2, 0 },		// view holds 2 lanes' worth: no overrun
		{ 2, 7, 1, 4, 0, 0 },		// past the lanes: nothing
		{ 0, 0, 0, 4, 0, 0 },		// no component: nothing
		{ 6, 1, 2, 12, 2, 1 },		// more than 4 components
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.k << " " << c.first << " " << c.count);
		u32		lanes[5] = { 0, 11, 222, 3333, 44444 };
		u32		before[5];
		std::memcpy(before, lanes, sizeof(lanes));
		CParticleRandomContext	ctx(nullptr, lanes, 5);
		std::vector<u32>		out(c.outCount + 4, 0xCDCDCDCDu);
		ctx.FillRandomU32(c.k, TMemoryView<u32>(out.data(), c.outCount), c.first, c.count);
		for (u32 l = 0; l < 5; ++l)
		{
			const bool	written = l >= c.firstWritten && l < c.firstWritten + c.writtenLanes;
			u32			s = before[l];
			// For a lane outside the selection the loop does not run, so s keeps the old state and
			// the check below demands that the lane did not advance.
			for (u32 j = 0; written && j < c.k; ++j)
			{
				s = Step(s);
				// Output is packed from the first selected lane: for lanes 2 to 4 with k = 3, lane
				// 3 starts at (3 - 2) * 3 = 3.
				EXPECT_EQ(out[(l - c.firstWritten) * c.k + j], s);
			}
			EXPECT_EQ(lanes[l], s) << "lane " << l;
		}
		for (u32 i = c.writtenLanes * c.k; i < out.size(); ++i)
			ASSERT_EQ(out[i], 0xCDCDCDCDu) << "wrote past the selected values at " << i;
	}
}

TEST(ParticleRandom, WideFillsMatchTheLaneStep)
{
	for (u32 k = 1; k <= 5; ++k)
	{
		// Eleven is not a multiple of 4 or 8, so lanes are left over if a fill works in groups of
		// that size.
		u32		lanes[11], model[11];
		for (u32 l = 0; l < 11; ++l)
			lanes[l] = model[l] = l * 0x9E3779B9u;
		std::vector<u32>		out(11 * k);
		CParticleRandomContext	ctx(nullptr, lanes, 11);
		ctx.FillRandomU32(k, TMemoryView<u32>(out.data(), u32(out.size())), 0, 0);
		for (u32 l = 0; l < 11; ++l)
		{
			for (u32 c = 0; c < k; ++c)
			{
				model[l] = Step(model[l]);
				ASSERT_EQ(out[l * k + c], model[l]) << "k " << k << " lane " << l;
			}
			EXPECT_EQ(lanes[l], model[l]);
		}
	}
}

TEST(ParticleRandom, RangesOnLanes)
{
	u32						lanes[3] = { 5, 6, 7 };
	const u32				before[3] = { 5, 6, 7 };
	CParticleRandomContext	ctx(nullptr, lanes, 3);

	// Single bounds equal: every value is the bound.
	alignas(16) float	out[12];
	const float			one = 4.25f;
	// A stride of 0 applies one bound to all selected lanes; with equal bounds the span is 0 and
	// the random part vanishes.
	ctx.FillRandomRange(TMemoryView<float>(out, 3), &one, 0, &one, 0, 0, 0);
	for (u32 i = 0; i < 3; ++i)
		EXPECT_EQ(out[i], 4.25f);

	// Per-lane CFloat2 arrays: each value maps with its own bounds.
	std::memcpy(lanes, before, sizeof(lanes));
	alignas(16) const CFloat2	mins[3] = { CFloat2(0, 10), CFloat2(-1, -2), CFloat2(5, 5) };
	alignas(16) const CFloat2	maxs[3] = { CFloat2(1, 20), CFloat2(1, 2), CFloat2(6, 9) };
	ctx.FillRandomRange(TMemoryView<float>(out, 6), mins, 8, maxs, 8, 0, 0);
	for (u32 l = 0; l < 3; ++l)
	{
		u32	s = before[l];
		for (u32 c = 0; c < 2; ++c)
		{
			s = Step(s);
			const float	lo = mins[l][c], hi = maxs[l][c];
			// Top23 returns r in [1, 2), so (lo - d) + d * r runs from lo up to hi: for 10 to 20
			// and r = 1.5 it gives 0 + 15 = 15. The order of operations matters, as the floats are
			// compared exactly.
			const float	d = hi - lo;
			const float	scaled = d * Top23(s);
			EXPECT_EQ(out[l * 2 + c], (lo - d) + scaled);
			EXPECT_TRUE(out[l * 2 + c] >= lo && out[l * 2 + c] < hi);
		}
		EXPECT_EQ(lanes[l], s);
	}

	// A single CFloat3 bound for lanes 1..2.
	std::memcpy(lanes, before, sizeof(lanes));
	const CFloat3	lo3(0, 1, 2), hi3(1, 2, 4);
	ctx.FillRandomRange(TMemoryView<float>(out, 6), &lo3, 0, &hi3, 0, 1, 2);
	EXPECT_EQ(lanes[0], before[0]);
	for (u32 i = 0; i < 6; ++i)
		EXPECT_TRUE(out[i] >= lo3[i % 3] && out[i] < hi3[i % 3]) << i;
}

TEST(ParticleRandom, FallsBackToTheGenerator)
{
	// Both start from the same default seed, so twin predicts gen as long as each fill is repeated
	// on it in the same order.
	CMersenneTwisterRandomGenerators	gen, twin;
	CParticleRandomContext				ctx(&gen, nullptr, 0);

	u32	got[7], want[7];
	ctx.FillRandomU32(3, TMemoryView<u32>(got, 7), 2, 1);		// lane range ignored
	twin.FillRandomU32(TMemoryView<u32>(want, 7));
	EXPECT_EQ(std::memcmp(got, want, sizeof(got)), 0);

	float	fg[8], fw[8];
	ctx.FillRandomFloat(2, TMemoryView<float>(fg, 8), 0, 0);
	twin.FillRandomFloat(TMemoryView<float>(fw, 8));
	EXPECT_EQ(std::memcmp(fg, fw, sizeof(fg)), 0);

	// Equal components: the generator's ranged fill.
	const CFloat2	lo(1, 1), hiEqual(3, 3), hiMixed(1, 3);
	ctx.FillRandomRange(TMemoryView<float>(fg, 8), &lo, 0, &hiEqual, 0, 0, 0);
	twin.FillRandomFloat(TMemoryView<float>(fw, 8), 1.0f, 3.0f);
	EXPECT_EQ(std::memcmp(fg, fw, sizeof(fg)), 0);

	// Mixed components: unit floats scaled per component.
	ctx.FillRandomRange(TMemoryView<float>(fg, 8), &lo, 0, &hiMixed, 0, 0, 0);
	twin.FillRandomFloat(TMemoryView<float>(fw, 8));
	for (u32 i = 0; i < 8; ++i)
	{
		// Component 0 has equal bounds and yields 1; component 1 yields fw * 2 + 1. Here the unit
		// floats start at 0, not at 1 as on the lanes.
		const float	hi = hiMixed[i % 2];
		const float	scaled = fw[i] * (hi - 1.0f);
		EXPECT_EQ(fg[i], scaled + 1.0f);
	}

	// Nothing to draw from: the output stays.
	CParticleRandomContext	none;
	u32	keep[2] = { 1, 2 };
	none.FillRandomU32(1, TMemoryView<u32>(keep, 2), 0, 0);
	EXPECT_EQ(keep[0], 1u);
	EXPECT_EQ(keep[1], 2u);
}
