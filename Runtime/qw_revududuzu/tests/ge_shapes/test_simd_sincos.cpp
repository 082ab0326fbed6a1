// Sine and cosine arrays: the reference values, bitwise equality at every
// offset within a 16-byte line, count 0, heads longer than the count, NaN.
#include "shape_test_utils.h"
#include "ge_simd_sincos.h"
#include "mt_fastmaths_parabolic.h"

#include <cmath>

using namespace Flarewisp;
using namespace ShapeTest;

TEST(SimdSinCos, ReferenceValues)
{
	const float	pi = 3.14159265f;
	struct SCase { float m_Angle, m_Sin, m_Cos; };
	// The values at 1 and -1 are those of the approximation, not of the exact functions: sin 1 is
	// 0.8414710, about 0.0008 less than listed. A more precise routine would fail here.
	const SCase	cases[] = { { 0.0f, 0.0f, 1.0f }, { pi / 2, 1.0f, 0.0f }, { pi, 0.0f, -1.0f }, { -pi / 2, -1.0f, 0.0f }, { 3 * pi / 2, -1.0f, 0.0f },
							{ 1.0f, 0.8422815f, 0.5407228f }, { -1.0f, -0.8422815f, 0.5407227f } };
	for (const SCase &c : cases)
	{
		float	s, co;
		SIMD::SinCos(&c.m_Angle, &s, &co, 1);
		EXPECT_FLOAT_EQ(s, c.m_Sin) << c.m_Angle;
		EXPECT_FLOAT_EQ(co, c.m_Cos) << c.m_Angle;
	}
	// Error bound over [-4 pi, 4 pi].
	alignas(16) float	a[1000], s[1000], co[1000];
	// Dividing by 999 makes the last of the 1000 samples land on 4 pi, so both ends are covered.
	for (u32 i = 0; i < 1000; ++i)
		a[i] = -4 * pi + 8 * pi * float(i) / 999.0f;
	SIMD::SinCos(a, s, co, 1000);
	for (u32 i = 0; i < 1000; ++i)
	{
		EXPECT_NEAR(s[i], sinf(a[i]), 0.00093f);
		EXPECT_NEAR(co[i], cosf(a[i]), 0.00093f);
	}
}

TEST(SimdSinCos, OffsetsCountsAndNaN)
{
	const u32	kMax = 23;
	std::vector<float>	ref(kMax);
	for (u32 i = 0; i < kMax; ++i)
		ref[i] = (float(i) - 11.0f) * 0.77f;
	// The NaN sits amid ordinary values to show that it stays in its own lane.
	ref[9] = NAN;
	for (u32 off : { 0u, 4u, 8u, 12u })
		for (u32 count = 0; count <= kMax; ++count)
		{
			// The largest case, offset 12 with 23 floats, ends at byte 104, which leaves room for
			// the guard word read after it.
			CBuffer	a(128), s(128), c(128);
			memcpy(a.At(off), ref.data(), count * 4);
			SIMD::SinCos(a.At<float>(off), s.At<float>(off), c.At<float>(off), count);
			for (u32 i = 0; i < count; ++i)
			{
				float	es, ec;
				FastMaths::FastSinCos(es, ec, ref[i]);
				// The scalar routine is the reference. Comparing bits also lets the NaN element
				// match, which a float comparison would refuse.
				ASSERT_EQ(Bits(s.At<float>(off)[i]), Bits(es)) << "offset " << off << " count " << count << " element " << i;
				ASSERT_EQ(Bits(c.At<float>(off)[i]), Bits(ec)) << "offset " << off << " count " << count << " element " << i;
			}
			// Nothing written before or after.
			if (off != 0)
			{
				// At offset 0 the element before the output would lie outside the buffer, hence
				// the condition.
				ASSERT_EQ(Bits(s.At<float>(off)[-1]), 0xA5A5A5A5u);
			}
			ASSERT_EQ(Bits(s.At<float>(off)[count]), 0xA5A5A5A5u);
			ASSERT_EQ(Bits(c.At<float>(off)[count]), 0xA5A5A5A5u);
			if (count > 9)
			{
				EXPECT_TRUE(std::isnan(s.At<float>(off)[9]) && std::isnan(c.At<float>(off)[9]));
				EXPECT_FALSE(std::isnan(s.At<float>(off)[8]) || std::isnan(s.At<float>(off)[10]));
			}
		}
}
