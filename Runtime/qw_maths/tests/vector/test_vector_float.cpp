// Float vector members: masks, classification, lengths and normalisation,
// reductions with their tie and NaN rules, ordered Min/Max, byte order.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "mt_vector.h"

using namespace Flarewisp;

namespace
{
	const float kNan = std::numeric_limits<float>::quiet_NaN();
	const float kInf = std::numeric_limits<float>::infinity();
	constexpr u32 kAll = 0xFFFFFFFFu;

	u32 Bits(float f) { return std::bit_cast<u32>(f); }

	// Compares bit patterns instead of values, so +0 and -0 count as different and a NaN matches a
	// NaN with the same bits. EXPECT_EQ on the floats would get both of these the other way round.
	template<u32 N>
	void ExpectBits(const TVector<float, N> &got, const TVector<float, N> &want)
	{
		for (u32 i = 0; i < N; ++i)
			EXPECT_EQ(Bits(got[i]), Bits(want[i])) << "component " << i << ": " << got[i] << " vs " << want[i];
	}
}

TEST(VectorFloat, MaskComparisons)
{
	const CFloat4 v(1.0f, kNan, 2.0f, 1.0f);
	struct SCase { CUint4 m_Got; CUint4 m_Want; };
	// A true lane is all ones and a false lane is zero. Any comparison with NaN is false except
	// CmpNotEqual, which is why lane 1 is set in that row alone among the comparisons with 1.0f
	// and 2.0f, and why comparing with kNan gives all ones for CmpNotEqual and zeros for the other
	// two.
	const SCase cases[] = {
		{ v.CmpEqual(1.0f), CUint4(kAll, 0, 0, kAll) },
		{ v.CmpNotEqual(1.0f), CUint4(0, kAll, kAll, 0) },
		{ v.CmpGreater(1.0f), CUint4(0, 0, kAll, 0) },
		{ v.CmpGreaterEqual(1.0f), CUint4(kAll, 0, kAll, kAll) },
		{ v.CmpLess(2.0f), CUint4(kAll, 0, 0, kAll) },
		{ v.CmpLessEqual(2.0f), CUint4(kAll, 0, kAll, kAll) },
		{ v.CmpEqual(kNan), CUint4(0, 0, 0, 0) },
		{ v.CmpNotEqual(kNan), CUint4(kAll, kAll, kAll, kAll) },
		{ v.CmpLessEqual(kNan), CUint4(0, 0, 0, 0) },
		{ CFloat4(1.0f, kInf, kNan, -0.0f).IsFinite(), CUint4(kAll, 0, 0, kAll) },
		{ CFloat4(1.0f, kInf, kNan, -kInf).IsInf(), CUint4(0, kAll, 0, kAll) },
		{ CFloat4(1.0f, kInf, -kNan, 1e-40f).IsNan(), CUint4(0, 0, kAll, 0) },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(c.m_Got, c.m_Want);
	EXPECT_EQ(CFloat2(0.0f, -0.0f).CmpEqual(0.0f), CUint2(kAll, kAll));
}

TEST(VectorFloat, WholeVectorTests)
{
	const CFloat4 mixed(1.0f, kInf, kNan, -0.0f);
	EXPECT_FALSE(mixed.AllFinite());
	EXPECT_TRUE(mixed.AnyInf());
	EXPECT_TRUE(mixed.AnyNan());
	// Both non-zero values are below the smallest normal float, about 1.18e-38. Denormals have a
	// zero exponent field, so they must classify as finite.
	const CFloat3 denormal(1e-40f, -1e-45f, 0.0f);
	EXPECT_TRUE(denormal.AllFinite());
	EXPECT_FALSE(denormal.AnyNan() || denormal.AnyInf());

	const CFloat3 oneNan(1.0f, kNan, 1.0f);
	// Equality needs every component to match, while inequality needs just one to differ, so a
	// single NaN makes == false and != true. The same rule makes a vector holding a NaN unequal to
	// itself.
	EXPECT_FALSE(oneNan == 1.0f);
	EXPECT_TRUE(oneNan != 1.0f);
	EXPECT_TRUE(CFloat3(1.0f) == 1.0f);
	EXPECT_FALSE(CFloat3(1.0f) == kNan);
	EXPECT_FALSE(oneNan == oneNan);
	EXPECT_TRUE(CFloat2(0.0f, 1.0f) == CFloat2(-0.0f, 1.0f));

	const CFloat3 base(1.0f, 2.0f, 3.0f);
	struct SCase { CFloat3 m_Other; float m_Tolerance; bool m_Want; };
	// Equals rejects a component when its difference is greater than the tolerance. A comparison
	// with NaN is false, so it rejects nothing, and a difference of exactly 0.5 still passes while
	// 0.5001 does not.
	const SCase cases[] = {
		{ CFloat3(1.0f, kNan, 3.0f), 0.5f, true },		// a NaN difference never fails
		{ CFloat3(1.0f, 2.5001f, 3.0f), 0.5f, false },
		{ CFloat3(1.0f, 2.5f, 3.0f), 0.5f, true },		// exactly the tolerance
		{ CFloat3(9.0f, 9.0f, 9.0f), kNan, true },		// NaN tolerance never fails
		{ CFloat3(1.0f, 2.0f, 2.0f), 0.0f, false },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(base.Equals(c.m_Other, c.m_Tolerance), c.m_Want) << c.m_Other[1] << " tol " << c.m_Tolerance;
}

TEST(VectorFloat, LengthsAndNormalisation)
{
	EXPECT_EQ(CFloat3(1.0f, 2.0f, 2.0f).LengthSquared(), 9.0f);
	EXPECT_EQ(CFloat3(1.0f, 2.0f, 2.0f).Length(), 3.0f);
	EXPECT_EQ(Bits(CFloat2(-0.0f, -0.0f).LengthSquared()), 0u) << "sum starts from +0";

	// Scale 1/5 rounded once, then one product per component.
	const float scale = 1.0f / 5.0f;
	ExpectBits(CFloat2(3.0f, 4.0f).Normalized(), CFloat2(3.0f * scale, 4.0f * scale));
	// Nothing guards a zero length: the scale 1/0 is infinity, and 0 times infinity is NaN in each
	// component. Callers that may pass zero vectors need SafeNormalized.
	const CFloat3 zero = CFloat3().Normalized();
	EXPECT_TRUE(std::isnan(zero.x()) && std::isnan(zero.y()) && std::isnan(zero.z()));
	// The length is infinite, so the scale is 1/inf = 0. Infinity times 0 is NaN, while the finite
	// components become 0.
	const CFloat3 infinite = CFloat3(kInf, 1.0f, 0.0f).Normalized();
	EXPECT_TRUE(std::isnan(infinite.x()));
	EXPECT_EQ(infinite.y(), 0.0f);
	EXPECT_EQ(infinite.z(), 0.0f);

	CFloat4 inPlace(1.0f, 2.0f, 3.0f, 4.0f);
	const CFloat4 copy = inPlace.Normalized();
	inPlace.Normalize();
	ExpectBits(inPlace, copy);

	EXPECT_TRUE(CFloat3(0.0f, 1.0f, 0.0f).IsNormalized(0.001f));
	// The error must be less than the tolerance, so even a perfect unit vector fails with a
	// tolerance of 0.
	EXPECT_FALSE(CFloat3(0.0f, 1.0f, 0.0f).IsNormalized(0.0f)) << "strict test";
	EXPECT_FALSE(CFloat3(kNan, 0.0f, 0.0f).IsNormalized(0.001f));
	EXPECT_FALSE(CFloat3(0.0f, 1.1f, 0.0f).IsNormalized(0.05f));

	// 3 * 3 + 4 * 4 is 25, exactly 5 squared, so the boundary is included. A NaN in the vector or
	// in the limit makes the answer false.
	EXPECT_TRUE(CFloat2(3.0f, 4.0f).IsWithinLength(5.0f)) << "equal counts as within";
	EXPECT_FALSE(CFloat2(3.0f, 4.0f).IsWithinLength(4.999f));
	EXPECT_FALSE(CFloat2(kNan, 0.0f).IsWithinLength(5.0f));
	EXPECT_FALSE(CFloat2(1.0f, 0.0f).IsWithinLength(kNan));
}

TEST(VectorFloat, LerpSumsAndProducts)
{
	const CFloat3 a(1.0f, -2.0f, 0.1f), b(3.0f, 6.0f, 0.7f);
	const float t = 0.3f;
	const CFloat3 got = CFloat3::Lerp(a, b, t);
	// Repeats the interpolation one rounding at a time: difference, product, then sum. The bits
	// must match, so rewriting Lerp as a * (1 - t) + b * t, or fusing the product and the sum,
	// could fail here.
	for (u32 i = 0; i < 3; ++i)
	{
		const float delta = b[i] - a[i];
		const float scaled = delta * t;
		EXPECT_EQ(Bits(got[i]), Bits(scaled + a[i]));
	}
	// t is not clamped to 0..1: with t = 2 the components are 0 + 1 * 2 = 2 and 1 + 2 * 2 = 5.
	ExpectBits(CFloat2::Lerp(CFloat2(0.0f, 1.0f), CFloat2(1.0f, 3.0f), 2.0f), CFloat2(2.0f, 5.0f));

	EXPECT_EQ(CFloat3(2.0f, 3.0f, 0.5f).AxialProduct(), 3.0f);
	// Floats near 1e8 are 8 apart, so 1e8 + 1 rounds back to 1e8 and the total is 0. Adding the
	// two large terms first would give 1.
	EXPECT_EQ(CFloat3(1e8f, 1.0f, -1e8f).ComponentSum(), 0.0f) << "left to right";
	// -0 + -0 is -0, but a sum that began at +0 would end as +0 and lose the sign bit.
	EXPECT_EQ(Bits(CFloat2(-0.0f, -0.0f).ComponentSum()), 0x80000000u) << "no added +0";
}

TEST(VectorFloat, ExtremeComponentsAndAxes)
{
	struct SCase { CFloat3 m_V; u32 m_High; u32 m_Low; };
	// The expected axes are those of a scan that starts at axis 0 and moves on only for a strictly
	// greater, or strictly lower, component. Ties therefore keep the first axis. A NaN in front is
	// never replaced, and a later NaN is never picked: (1, NaN, 2) gives highest axis 2 and lowest
	// axis 0.
	const SCase cases[] = {
		{ CFloat3(2.0f, 5.0f, 5.0f), 1, 0 },
		{ CFloat3(5.0f, 5.0f, 5.0f), 0, 0 },
		{ CFloat3(kNan, 1.0f, 2.0f), 0, 0 },
		{ CFloat3(1.0f, kNan, 2.0f), 2, 0 },
		{ CFloat3(3.0f, 1.0f, 1.0f), 0, 1 },
		{ CFloat3(-0.0f, 0.0f, -1.0f), 0, 2 },
	};
	for (const SCase &c : cases)
	{
		EXPECT_EQ(c.m_V.HighestAxis(), c.m_High) << c.m_V[0] << " " << c.m_V[1] << " " << c.m_V[2];
		EXPECT_EQ(c.m_V.LowestAxis(), c.m_Low) << c.m_V[0] << " " << c.m_V[1] << " " << c.m_V[2];
	}
	EXPECT_TRUE(std::isnan(CFloat3(kNan, 1.0f, 2.0f).HighestComponent()));
	EXPECT_EQ(CFloat3(1.0f, kNan, 2.0f).HighestComponent(), 2.0f);
	EXPECT_EQ(CFloat4(4.0f, -1.0f, 7.0f, -3.0f).LowestComponent(), -3.0f);
	// -0 and +0 compare equal, so this is a tie and the first component is returned with its sign
	// bit intact, for both the highest and the lowest.
	EXPECT_EQ(Bits(CFloat2(-0.0f, 0.0f).HighestComponent()), 0x80000000u);
	EXPECT_EQ(Bits(CFloat2(-0.0f, 0.0f).LowestComponent()), 0x80000000u);

	EXPECT_EQ(CFloat4::Axis(2), CFloat4(0, 0, 1, 0));
	EXPECT_EQ(CFloat2::Axis(0), CFloat2(1, 0));
}

TEST(VectorFloat, MinMaxFollowOperandOrder)
{
	const CFloat4 a(1.0f, kNan, 3.0f, -0.0f), b(2.0f, 5.0f, kNan, 0.0f);
	const u32 nanBits = Bits(kNan);
	struct SCase { CFloat4 m_Got; u32 m_Want[4]; };
	// Min gives the first operand only where it is strictly less, and Max only where it is
	// strictly greater; in all other lanes the second operand comes through. Lane 1 of Min(a, b)
	// has NaN against 5 and gives 5, while Min(b, a) gives NaN. Swapping the arguments therefore
	// changes the result for NaN and for zeros of opposite sign.
	const SCase cases[] = {
		{ CFloat4::Min(a, b), { Bits(1.0f), Bits(5.0f), nanBits, Bits(0.0f) } },
		{ CFloat4::Max(a, b), { Bits(2.0f), Bits(5.0f), nanBits, Bits(0.0f) } },
		{ CFloat4::Min(b, a), { Bits(1.0f), nanBits, Bits(3.0f), Bits(-0.0f) } },
		{ CFloat4::Max(b, a), { Bits(2.0f), nanBits, Bits(3.0f), Bits(-0.0f) } },
	};
	for (const SCase &c : cases)
		for (u32 i = 0; i < 4; ++i)
			EXPECT_EQ(Bits(c.m_Got[i]), c.m_Want[i]) << "lane " << i;
}

TEST(VectorFloat, ByteOrder)
{
	const CFloat2 v(1.0f, 2.0f);
	const CFloat2 big = v.ToBigEndian();
	// 1.0f is 0x3F800000, and its bytes in reverse order read 0x0000803F. The little-endian form
	// below is unchanged, so the test assumes a little-endian processor.
	EXPECT_EQ(Bits(big.x()), 0x0000803Fu);
	EXPECT_EQ(Bits(big.y()), 0x00000040u);
	ExpectBits(v.ToLittleEndian(), v);

	// The last component is a NaN with its quiet bit clear. Arithmetic on it could set that bit,
	// so the byte swap has to work on the raw bits for two swaps to restore the original.
	CFloat3 w(1.5f, -0.0f, std::bit_cast<float>(0x7F801234u));
	const CFloat3 original = w;
	w.ToLittleEndianInPlace();
	ExpectBits(w, original);
	w.ToBigEndianInPlace();
	EXPECT_EQ(Bits(w.y()), 0x00000080u);
	w.ToBigEndianInPlace();
	ExpectBits(w, original);
}

TEST(VectorFloat, FreeOperators)
{
	const CFloat3 a(1.0f, 2.0f, 3.0f), b(4.0f, 5.0f, 6.0f);
	EXPECT_EQ(a + b, CFloat3(5, 7, 9));
	EXPECT_EQ(b - a, CFloat3(3));
	EXPECT_EQ(a * b, CFloat3(4, 10, 18));
	EXPECT_EQ(b / 2.0f, CFloat3(2, 2.5f, 3));
	EXPECT_EQ(12.0f / b, CFloat3(3, 2.4f, 2));
	EXPECT_EQ(-a, CFloat3(-1, -2, -3));
	EXPECT_EQ(Dot(a, b), 32.0f);
	EXPECT_EQ(Cross(CFloat3(1, 0, 0), CFloat3(0, 1, 0)), CFloat3(0, 0, 1));
	CFloat3 c = a;
	c += b;
	c *= 2.0f;
	EXPECT_EQ(c, CFloat3(10, 14, 18));
}

TEST(VectorFloat, SafeNormalizedAlwaysGivesUsableWeights)
{
	const float kHalfSqrt2 = 1.0f / std::sqrt(2.0f);
	struct SCase { CFloat4 m_In; CFloat4 m_Want; float m_Tolerance; };
	// The plain normalisation is used while the sum of squares is finite and not too small.
	// Otherwise each non-zero component counts as 1 and each zero as 0, and that mask is
	// normalised, so (inf, 2, 0, 0) becomes (1, 1, 0, 0) and then about (0.707, 0.707, 0, 0). If
	// all components are zero the result is 0.25 in each, which adds up to one but is not of unit
	// length.
	const SCase cases[] =
	{
		{ CFloat4(0.212671f, 0.71516f, 0.072169f, 0.0f), CFloat4(0.2837f, 0.9541f, 0.0963f, 0.0f), 1e-4f },	// luminance weights
		{ CFloat4(0.0f), CFloat4(0.25f), 0.0f },
		{ CFloat4(-0.0f, 0.0f, -0.0f, 0.0f), CFloat4(0.25f), 0.0f },
		{ CFloat4(1e-20f, 1e-20f, 0.0f, 0.0f), CFloat4(kHalfSqrt2, kHalfSqrt2, 0.0f, 0.0f), 1e-6f },		// sum below 1e-14
		{ CFloat4(kInf, 2.0f, 0.0f, 0.0f), CFloat4(kHalfSqrt2, kHalfSqrt2, 0.0f, 0.0f), 1e-6f },
		{ CFloat4(kNan, 0.0f, 0.0f, 0.0f), CFloat4(1.0f, 0.0f, 0.0f, 0.0f), 0.0f },					// NaN counts as non-zero
		{ CFloat4(3e19f, 0.0f, 4e19f, 0.0f), CFloat4(kHalfSqrt2, 0.0f, kHalfSqrt2, 0.0f), 1e-6f },		// the sum overflows: mask
		{ CFloat4(0.0f, 0.0f, 0.0f, -2.0f), CFloat4(0.0f, 0.0f, 0.0f, -1.0f), 0.0f },
	};
	for (const SCase &k : cases)
	{
		const CFloat4 got = k.m_In.SafeNormalized();
		for (u32 i = 0; i < 4; ++i)
			EXPECT_NEAR(got[i], k.m_Want[i], k.m_Tolerance) << k.m_In[0] << " " << k.m_In[1] << " " << k.m_In[2] << " " << k.m_In[3] << " component " << i;
	}
	// A usable sum takes exactly the plain normalisation.
	ExpectBits(CFloat4(1.0f, 2.0f, 3.0f, 4.0f).SafeNormalized(), CFloat4(1.0f, 2.0f, 3.0f, 4.0f).Normalized());
	EXPECT_EQ(CFloat4(1e-7f, 0.0f, 0.0f, 0.0f).SafeNormalized()[0], 1.0f) << "1e-14 is still usable";
}
