// Magic numbers of signed division: the published pairs, and exact quotients
// for a wide set of divisors and numerators including the extremes.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "mt_int_division.h"

using namespace Flarewisp;
using IntegerDivision::ComputeMagic;
using IntegerDivision::SMagic;

TEST(IntegerDivision, PublishedMagicNumbers)
{
	struct SCase { s32 m_Divisor; u32 m_Multiplier; s32 m_Shift; };
	// Multipliers are listed as bit patterns because several, such as 0x92492493 for 7, are
	// negative as s32. For 5 the multiplier is 2^33 / 5 = 1717986918.4 rounded up, 0x66666667,
	// with shift 1.
	const SCase cases[] = {
		{ 3, 0x55555556u, 0 }, { 5, 0x66666667u, 1 }, { 6, 0x2AAAAAABu, 0 }, { 7, 0x92492493u, 2 },
		{ 9, 0x38E38E39u, 1 }, { 10, 0x66666667u, 2 }, { 11, 0x2E8BA2E9u, 1 }, { 12, 0x2AAAAAABu, 1 },
		{ 25, 0x51EB851Fu, 3 }, { 125, 0x10624DD3u, 3 }, { 625, 0x68DB8BADu, 8 },
		{ 2, 0x80000001u, 0 }, { 16, 0x80000001u, 3 },
		{ -3, 0x55555555u, 1 }, { -5, 0x99999999u, 1 }, { -7, 0x6DB6DB6Du, 2 },
		{ -2, 0x7FFFFFFFu, 0 }, { -16, 0x7FFFFFFFu, 3 },
	};
	for (const SCase &c : cases)
	{
		const SMagic m = ComputeMagic(c.m_Divisor);
		EXPECT_EQ(static_cast<u32>(m.m_Multiplier), c.m_Multiplier) << "divisor " << c.m_Divisor;
		EXPECT_EQ(m.m_Shift, c.m_Shift) << "divisor " << c.m_Divisor;
	}
	EXPECT_EQ(ComputeMagic(0), (SMagic{ 0, 0 }));
	EXPECT_EQ(ComputeMagic(1), (SMagic{ 1, 0 }));
	EXPECT_EQ(ComputeMagic(-1), (SMagic{ -1, 0 }));
	static_assert(ComputeMagic(7).m_Shift == 2, "usable in constant expressions");
}

TEST(IntegerDivision, QuotientsAreExact)
{
	std::vector<s32> divisors;
	for (s32 d = -1100; d <= 1100; ++d)
		if (d != 0)
			divisors.push_back(d);
	// Starts at 2048 because smaller powers and their neighbours are in the range above, and stops
	// at 2^30, the largest power of two an s32 holds.
	for (u32 k = 11; k < 31; ++k)
	{
		divisors.push_back(s32(1) << k);
		divisors.push_back(-(s32(1) << k));
		divisors.push_back((s32(1) << k) + 1);
		divisors.push_back((s32(1) << k) - 1);
		divisors.push_back(-((s32(1) << k) + 1));
	}
	const s32 extremes[] = { INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, 0x40000000, -0x40000000, 1000000007, -123456789 };
	for (s32 e : extremes)
		divisors.push_back(e);

	std::vector<s32> numerators = { INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, -1, 0, 1, 2, -2 };
	u32 state = 12345;
	for (u32 i = 0; i < 300; ++i)
	{
		state = state * 1664525u + 1013904223u;
		numerators.push_back(static_cast<s32>(state));
		// Shifts of 0 to 30 bits spread the numerators over all magnitudes.
		numerators.push_back(static_cast<s32>(state >> (i % 31)));
	}

	for (s32 d : divisors)
	{
		const SMagic m = ComputeMagic(d);
		if (d != 1 && d != -1)
		{
			ASSERT_TRUE(m.m_Shift >= 0 && m.m_Shift <= 30) << d;
		}
		for (s32 n : numerators)
		{
			// INT_MIN / -1 overflows, so -1 is kept out of the division; each number is a multiple
			// of it anyway.
			const s32 multiple = (d == -1) ? n : (n / d) * d;
			for (s32 k : { n, n / 3 * 3, multiple })		// exact multiples sit on the rounding edge
			{
				// Negating in unsigned arithmetic wraps, so the expected quotient of INT_MIN by -1
				// is INT_MIN itself.
				const s32 want = (d == -1) ? static_cast<s32>(0u - static_cast<u32>(k)) : k / d;
				ASSERT_EQ(IntegerDivision::Divide(k, m, d), want) << k << " / " << d;
			}
		}
	}
}
