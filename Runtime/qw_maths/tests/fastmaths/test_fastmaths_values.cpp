// Exact values and error bounds of the fast approximations over their domains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "fm_test_helpers.h"
#include "mt_fastmaths.h"
#include "mt_fastmaths_parabolic.h"
#include "mt_fastmaths_trig.h"

using namespace Flarewisp;
using namespace Flarewisp::FmTest;
namespace FM = Flarewisp::FastMaths;
using Flarewisp::SIMD::Float4;

namespace
{
	// One row of a value table. The kernel call sits in the initializer, so all results of a list
	// exist before the first one is checked.
	struct SExact
	{
		const char	*m_Name;
		float		m_Got;
		float		m_Want;
	};

	void	ExpectExact(const std::vector<SExact> &cases)
	{
		for (const SExact &c : cases)
		{
			// Any NaN satisfies a NaN row, whatever its sign or payload. Other rows compare bits,
			// so a result of -0.0 fails where 0.0 is listed. EXPECT rather than ASSERT lets the
			// remaining rows run after a failure.
			if (std::isnan(c.m_Want))
				EXPECT_TRUE(std::isnan(c.m_Got)) << c.m_Name;
			else
				EXPECT_EQ(Bits(c.m_Got), Bits(c.m_Want)) << c.m_Name << ": got " << c.m_Got << " want " << c.m_Want;
		}
	}

	// Largest error of `f` against `ref` over n evenly spaced points of [lo, hi]
	// plus the given extra points.
	template<typename TF, typename TRef, typename TErr>
	double	MaxError(TF f, TRef ref, TErr err, double lo, double hi, u32 n, std::vector<float> extra = {})
	{
		double	worst = 0.0;
		// The reference gets the same rounded float as the kernel, widened to double, so rounding
		// the sample point does not count as kernel error.
		auto	probe = [&](float x) { worst = std::max(worst, err(static_cast<double>(f(x)), ref(static_cast<double>(x)))); };
		// Runs to n inclusive, giving n + 1 points with both ends among them. The product is
		// formed in double, so a large i * n range cannot overflow an integer.
		for (u32 i = 0; i <= n; ++i)
			probe(static_cast<float>(lo + (hi - lo) * i / n));
		for (float x : extra)
			probe(x);
		return worst;
	}

	double	AbsErr(double got, double want) { return std::fabs(got - want); }
	// A wanted value of zero has no relative error, so the size of the result itself is returned.
	double	RelErr(double got, double want) { return want == 0.0 ? std::fabs(got) : std::fabs(got - want) / std::fabs(want); }
	// Absolute error, or relative where the value exceeds 1 in magnitude.
	double	MixedErr(double got, double want) { return std::fabs(want) > 1.0 ? RelErr(got, want) : AbsErr(got, want); }

	const double	kPi = std::numbers::pi;
}

TEST(FastMathsExpLog, ListedValues)
{
	// Many rows fix edge results that differ from the C library. NaN gives infinity in Exp2
	// because the upper clamp replaces it, as RefExp2 below shows. Log2 ignores the sign bit, so
	// -8 reads as 8, and zero reads as exponent -127 with an empty mantissa. FastExp2(0) is the
	// constant term of its polynomial, not 1.
	ExpectExact({
		{ "Exp2(0)", FM::Exp2(0.0f), 1.0f },
		{ "Exp2(10)", FM::Exp2(10.0f), 1024.0f },
		{ "FastExp2(0)", FM::FastExp2(0.0f), 0.9999252f },
		{ "Exp2(128)", FM::Exp2(128.0f), kInf },
		{ "Exp2(+inf)", FM::Exp2(kInf), kInf },
		{ "Exp2(NaN)", FM::Exp2(kNaN), kInf },
		{ "FastExp2(NaN)", FM::FastExp2(kNaN), kInf },
		{ "Exp2(-126.5)", FM::Exp2(-126.5f), 0.0f },
		{ "Exp2(-inf)", FM::Exp2(-kInf), 0.0f },
		{ "Exp(-100)", FM::Exp(-100.0f), 0.0f },
		{ "Log2(8)", FM::Log2(8.0f), 3.0f },
		{ "Log2(-8)", FM::Log2(-8.0f), 3.0f },
		{ "Log2(1)", FM::Log2(1.0f), 0.0f },
		{ "Log2(0)", FM::Log2(0.0f), -127.0f },
		{ "Log2(-0)", FM::Log2(-0.0f), -127.0f },
		{ "FastLog2(0)", FM::FastLog2(0.0f), -127.0f },
		{ "Log2(+inf)", FM::Log2(kInf), 128.0f },
		{ "Ln(1)", FM::Ln(1.0f), 0.0f },
		{ "LogBase(2, 8)", FM::LogBase(2.0f, 8.0f), 3.0f },
		{ "Pow(2, 10)", FM::Pow(2.0f, 10.0f), 1024.0f },
		{ "Pow(-2, 2)", FM::Pow(-2.0f, 2.0f), 4.0f },
		{ "Pow(-2, 3)", FM::Pow(-2.0f, 3.0f), 8.0f },
		{ "Pow(0, 1)", FM::Pow(0.0f, 1.0f), 0.0f },
		{ "Pow(0, 5)", FM::Pow(0.0f, 5.0f), 0.0f },
		{ "Pow(7.5, 0)", FM::Pow(7.5f, 0.0f), 1.0f },
		{ "FastPow(7.5, 0)", FM::FastPow(7.5f, 0.0f), 0.9999252f },
	});
	EXPECT_NEAR(FM::Exp(1.0f), std::numbers::e, 1e-6);
	EXPECT_NEAR(FM::LogBase(10.0f, 1000.0f), 3.0, 1e-4);
	EXPECT_NEAR(FM::FastLogBase(10.0f, 1000.0f), 3.0, 3e-2);
	// A base of 1 divides by zero; the result is what the division gives.
	EXPECT_TRUE(std::isinf(FM::LogBase(1.0f, 8.0f)));
	// NaN reads as exponent 255: 128 plus the mantissa term.
	EXPECT_GE(FM::Log2(kNaN), 128.0f);
}

// A whole exponent leaves a zero fraction, so the polynomial shrinks to its constant term, 1 or
// 0.9999252, and the rest is pure scaling. The loop covers the exponents of normal floats; at -126
// the fast result falls just below the smallest normal one.
TEST(FastMathsExpLog, PowersOfTwoAreExact)
{
	for (int k = -126; k <= 127; ++k)
	{
		const float	x = static_cast<float>(k);
		ASSERT_EQ(FM::Exp2(x), std::ldexp(1.0f, k)) << k;
		ASSERT_EQ(FM::FastExp2(x), std::ldexp(0.9999252f, k)) << k;
	}
}

TEST(FastMathsExpLog, ErrorBounds)
{
	auto	exp2Ref = [](double x) { return std::exp2(x); };
	// Down to -126 the results stay normal; the clamp and floor decide below.
	const std::vector<float>	edges = { -126.0f, -125.99999f, -0.0f, 0.0f, 1e-7f, -1e-7f, 0.99999994f, 127.0f, 127.99999f };
	// Relative error, because the results span some 254 powers of two. The sweep stops short of
	// 128, where the result becomes infinite.
	EXPECT_LT(MaxError([](float x) { return FM::Exp2(x); }, exp2Ref, RelErr, -126.0, 127.999, 2000003, edges), 1e-6);
	// The constant term 0.9999252 alone is off by about 7.5e-5, which uses up most of this bound.
	EXPECT_LT(MaxError([](float x) { return FM::FastExp2(x); }, exp2Ref, RelErr, -126.0, 127.999, 2000003, edges), 1e-4);
	// e^x over the range whose 1.442695 x stays inside the clamp.
	auto	expRef = [](double x) { return std::exp(static_cast<double>(static_cast<float>(x * static_cast<double>(1.442695f))) * std::numbers::ln2); };
	// expRef rounds the product to float as well, so the bound measures the exponential alone.
	// Near x = 88 the product is about 127, where rounding can shift it by 3.8e-6; times ln 2 that
	// is a relative 2.6e-6, more than the bound allows.
	EXPECT_LT(MaxError([](float x) { return FM::Exp(x); }, expRef, RelErr, -87.0, 88.0, 1000003), 1e-6);
	EXPECT_LT(MaxError([](float x) { return FM::FastExp(x); }, expRef, RelErr, -87.0, 88.0, 1000003), 1e-4);

	// log2 over every normal float: walk the bit patterns.
	double	worstPrecise = 0.0, worstFast = 0.0, worstLn = 0.0;
	// From the smallest normal float up to, but not including, infinity. The step takes about 2050
	// samples per power of two, and being odd it meets different mantissas in successive ones.
	for (u32 b = 0x00800000u; b < 0x7F800000u; b += 4093)
	{
		const float		x = FromBits(b);
		const double	want = std::log2(static_cast<double>(x));
		// Absolute error, since the logarithm passes through zero at x = 1, where a relative one
		// would blow up.
		worstPrecise = std::max(worstPrecise, AbsErr(FM::Log2(x), want));
		worstFast = std::max(worstFast, AbsErr(FM::FastLog2(x), want));
		worstLn = std::max(worstLn, AbsErr(FM::Ln(x), want * std::numbers::ln2));
		ASSERT_EQ(Bits(FM::Log2(-x)), Bits(FM::Log2(x)));
	}
	EXPECT_LT(worstPrecise, 2e-4);
	EXPECT_LT(worstFast, 1e-2);
	// The log2 bound scaled by ln 2, plus room for float rounding: results reach about 88, where
	// half a float step is 3.8e-6.
	EXPECT_LT(worstLn, 2e-4 * std::numbers::ln2 + 1e-5);
	// Denormals read as exponent -127 plus the mantissa term.
	for (u32 b : { 1u, 0x400000u, 0x7FFFFFu })
	{
		// The mantissa term runs from 0 to 1, which gives these two limits. For 0x400000 the
		// fraction is 0.5 and the result about -126.4, though the true logarithm is -127.
		EXPECT_GE(FM::Log2(FromBits(b)), -127.0f);
		EXPECT_LE(FM::Log2(FromBits(b)), -126.0f);
	}
}

TEST(FastMathsTrig, ListedValues)
{
	const float	halfPi = 1.5707964f, pi = 3.1415927f;
	// Several rows are conventions of these kernels, not the mathematical value: Atan2(0, 0) is
	// pi/2 where std::atan2 gives 0, and Acos(2) is 0 where std::acos gives NaN. The signed-zero
	// rows pin which side of the cut an angle falls on.
	ExpectExact({
		{ "Sin(0)", FM::Sin(0.0f), 0.0f },
		{ "Cos(0)", FM::Cos(0.0f), 1.0f },
		{ "Sin(pi/2)", FM::Sin(halfPi), 1.0f },
		{ "Cos(pi)", FM::Cos(pi), -1.0f },
		{ "Sin(1e8)", FM::Sin(1e8f), 0.0f },
		{ "Cos(1e8)", FM::Cos(1e8f), 1.0f },
		{ "Tan(0)", FM::Tan(0.0f), 0.0f },
		{ "Atan2(1, 0)", FM::Atan2(1.0f, 0.0f), halfPi },
		{ "Atan2(0, 0)", FM::Atan2(0.0f, 0.0f), halfPi },
		{ "Atan2(-0, 0)", FM::Atan2(-0.0f, 0.0f), -halfPi },
		{ "Atan2(0, -1)", FM::Atan2(0.0f, -1.0f), pi },
		{ "Atan2(-0, -1)", FM::Atan2(-0.0f, -1.0f), -pi },
		{ "FastAtan2(0, 0)", FM::FastAtan2(0.0f, 0.0f), halfPi },
		{ "FastAtan2(0, -1)", FM::FastAtan2(0.0f, -1.0f), pi },
		{ "Acos(1)", FM::Acos(1.0f), 0.0f },
		{ "Acos(-1)", FM::Acos(-1.0f), pi },
		{ "Acos(2)", FM::Acos(2.0f), 0.0f },
		{ "Acos(-2)", FM::Acos(-2.0f), pi },
		{ "Acos(NaN)", FM::Acos(kNaN), pi },
		{ "FastAcos(NaN)", FM::FastAcos(kNaN), pi },
		{ "Asin(0)", FM::Asin(0.0f), 0.0f },
		{ "Asin(1)", FM::Asin(1.0f), halfPi },
		{ "Atan(NaN)", FM::Atan(kNaN), kNaN },
	});
	// std::fabs drops the sign, so either zero is accepted for NaN.
	EXPECT_EQ(std::fabs(FM::Sin(kNaN)), 0.0f);
	for (float big : { 8388608.0f, 1e20f, kInf, -kInf, kNaN })
	{
		// From 2^23 up, and for infinities and NaN, the result must be exactly 0 or 1 in size. The
		// test leaves open which of them each input gives.
		const float	s = std::fabs(FM::Sin(big)), c = std::fabs(FM::Cos(big));
		EXPECT_TRUE(s == 0.0f || s == 1.0f) << big;
		EXPECT_TRUE(c == 0.0f || c == 1.0f) << big;
	}
	EXPECT_NEAR(FM::Tan(0.7853982f), 1.0, 2e-7);
	EXPECT_NEAR(FM::Atan(1.0f), kPi / 4, 1e-6);
	EXPECT_NEAR(FM::Atan(-1e10f), -kPi / 2, 1e-6);
	// The four-lane arc cosine tests the sign bit: a NaN with a clear sign takes c.
	EXPECT_EQ(_mm_cvtss_f32(FM::Acos(_mm_set1_ps(kNaN))), 0.0f);
}

TEST(FastMathsTrig, SymmetryIsExact)
{
	CRng	rng;
	for (u32 i = 0; i < 100000; ++i)
	{
		// Drawn from the non-negative side and negated below. The range is twice as wide as the
		// one the error bounds cover, since symmetry must hold even where accuracy is not
		// promised.
		const float	x = rng.Uniform(0.0f, 200000.0f);
		ASSERT_EQ(Bits(FM::Sin(-x)), Bits(-FM::Sin(x))) << x;
		ASSERT_EQ(Bits(FM::Cos(-x)), Bits(FM::Cos(x))) << x;
		float	s, c;
		// The combined form must give the bits of the separate ones, so callers can switch between
		// them without changing results.
		FM::SinCos(s, c, x);
		ASSERT_EQ(Bits(s), Bits(FM::Sin(x)));
		ASSERT_EQ(Bits(c), Bits(FM::Cos(x)));
	}
}

TEST(FastMathsTrig, ErrorBounds)
{
	auto	sinF = [](float x) { return FM::Sin(x); };
	auto	cosF = [](float x) { return FM::Cos(x); };
	auto	sinR = [](double x) { return std::sin(x); };
	auto	cosR = [](double x) { return std::cos(x); };
	// 1e-7 is less than two float steps just below 1 (about 6e-8 each). The wider range further
	// down is held to a bound ten times looser, so a change can pass there and still fail here.
	EXPECT_LT(MaxError(sinF, sinR, AbsErr, -8192.0, 8192.0, 4000037), 1e-7);
	EXPECT_LT(MaxError(cosF, cosR, AbsErr, -8192.0, 8192.0, 4000037), 1e-7);
	EXPECT_LT(MaxError(sinF, sinR, AbsErr, -100000.0, 100000.0, 4000037), 1e-6);
	EXPECT_LT(MaxError(cosF, cosR, AbsErr, -100000.0, 100000.0, 4000037), 1e-6);

	auto	tanR = [](double x) { return std::tan(x); };
	// The range stops short of the pole at pi/2. The tangent reaches about 14 at its ends, where
	// MixedErr switches to relative error.
	EXPECT_LT(MaxError([](float x) { return FM::Tan(x); }, tanR, MixedErr, -1.4999, 1.4999, 1000003), 2e-4);
	EXPECT_LT(MaxError([](float x) { return FM::FastTan(x); }, tanR, MixedErr, -1.4999, 1.4999, 1000003), 5e-3);

	auto	atanR = [](double x) { return std::atan(x); };
	// Points far outside the sweep, where the result must settle at pi/2 with the sign of the
	// input.
	const std::vector<float>	far = { 1e10f, -1e10f, 1e30f, -1e30f, kInf, -kInf, 1.0f, -1.0f };
	EXPECT_LT(MaxError([](float x) { return FM::Atan(x); }, atanR, AbsErr, -1000.0, 1000.0, 2000003, far), 2e-4);
	EXPECT_LT(MaxError([](float x) { return FM::FastAtan(x); }, atanR, AbsErr, -1000.0, 1000.0, 2000003, far), 2e-3);

	// Both maxima carry on through the random pairs and the table of legs, and are checked once
	// after both.
	double	worst = 0.0, worstFast = 0.0;
	CRng	rng;
	for (u32 i = 0; i < 400000; ++i)
	{
		const float	y = rng.Uniform(-10.0f, 10.0f), x = rng.Uniform(-10.0f, 10.0f);
		const double	want = std::atan2(static_cast<double>(y), static_cast<double>(x));
		worst = std::max(worst, AbsErr(FM::Atan2(y, x), want));
		worstFast = std::max(worstFast, AbsErr(FM::FastAtan2(y, x), want));
	}
	// Axes, tiny and huge ratios, infinite legs.
	const float	legs[] = { 0.0f, -0.0f, 1e-30f, -1e-30f, 1.0f, -1.0f, 1e30f, -1e30f, kInf, -kInf };
	for (float y : legs)
		for (float x : legs)
		{
			// inf / inf has no ratio to follow; two zeros give +-pi/2 (listed values).
			if ((std::isinf(x) && std::isinf(y)) || (x == 0.0f && y == 0.0f))
				continue;
			// With signed zeros the quadrant matters: y = -0 and x = -1 want -pi, so a lost sign
			// shows as an error of 2 pi. Legs of 1e30 and 1e-30 have a ratio of 1e60, beyond float
			// range, yet must still give pi/2.
			const double	want = std::atan2(static_cast<double>(y), static_cast<double>(x));
			worst = std::max(worst, AbsErr(FM::Atan2(y, x), want));
			worstFast = std::max(worstFast, AbsErr(FM::FastAtan2(y, x), want));
		}
	EXPECT_LT(worst, 2e-4);
	EXPECT_LT(worstFast, 2e-3);

	// Clamping the reference makes out-of-range inputs expect the value at the nearer end: 3 and
	// infinity want acos(1) = 0.
	auto	acosR = [](double x) { return std::acos(std::clamp(x, -1.0, 1.0)); };
	auto	asinR = [](double x) { return std::asin(std::clamp(x, -1.0, 1.0)); };
	// Includes the floats next to 1 and -1, where the arc functions are steepest: acos(0.99999994)
	// is already about 3.5e-4.
	const std::vector<float>	ends = { -1.0f, 1.0f, -0.0f, 0.0f, 0.99999994f, -0.99999994f, 3.0f, -3.0f, kInf, -kInf };
	EXPECT_LT(MaxError([](float x) { return FM::Acos(x); }, acosR, AbsErr, -1.0, 1.0, 2000003, ends), 1e-5);
	EXPECT_LT(MaxError([](float x) { return FM::Asin(x); }, asinR, AbsErr, -1.0, 1.0, 2000003, ends), 1e-5);
	// Turns a four-lane kernel into a float function by broadcasting the input and reading back
	// the lowest lane, so MaxError can drive it.
	auto	lanes = [](auto f) { return [f](float x) { return _mm_cvtss_f32(f(_mm_set1_ps(x))); }; };
	auto	fastAcos4 = lanes([](Float4 v) { return FM::FastAcos(v); });
	auto	fastAsin4 = lanes([](Float4 v) { return FM::FastAsin(v); });
	EXPECT_LT(MaxError(fastAcos4, acosR, AbsErr, -1.0, 1.0, 2000003, ends), 1e-4);
	EXPECT_LT(MaxError(fastAsin4, asinR, AbsErr, -1.0, 1.0, 2000003, ends), 1e-4);
	// The scalar fast forms add the reciprocal square-root estimate (relative
	// error up to 1.5 * 2^-12 on a root of at most 1, scaled by p <= pi/2).
	const double	estimate = 1.5 * std::ldexp(1.0, -12) * 1.5707964;
	// The estimate term comes to about 5.8e-4, so the scalar forms get 6.8e-4 in total against
	// 1e-4 for the lanes.
	EXPECT_LT(MaxError([](float x) { return FM::FastAcos(x); }, acosR, AbsErr, -1.0, 1.0, 2000003, ends), 1e-4 + estimate);
	EXPECT_LT(MaxError([](float x) { return FM::FastAsin(x); }, asinR, AbsErr, -1.0, 1.0, 2000003, ends), 1e-4 + estimate);
}

TEST(FastMathsParabolic, ListedValues)
{
	const float	halfPi = 1.5707964f, pi = 3.1415927f;
	// The turns forms take the phase 2 pi t - pi, so t = 0.5 is angle zero and t = 0.25 is -pi/2,
	// which is why its sine is listed as -1.
	ExpectExact({
		{ "FastSin(0)", FM::FastSin(0.0f), 0.0f },
		{ "FastCos(0)", FM::FastCos(0.0f), 1.0f },
		{ "FastSin(pi/2)", FM::FastSin(halfPi), 1.0f },
		{ "FastSin(-pi/2)", FM::FastSin(-halfPi), -1.0f },
		{ "FastSinTurns(0.5)", FM::FastSinTurns(0.5f), 0.0f },
		{ "FastCosTurns(0.5)", FM::FastCosTurns(0.5f), 1.0f },
		{ "FastSinTurns(0.25)", FM::FastSinTurns(0.25f), -1.0f },
		{ "FastCosTurns(0)", FM::FastCosTurns(0.0f), -1.0f },
		{ "FastCosTurns(1)", FM::FastCosTurns(1.0f), -1.0f },
		{ "FastSinBounded(0)", FM::FastSinBounded(0.0f), 0.0f },
		{ "FastCosBounded(0)", FM::FastCosBounded(0.0f), 1.0f },
	});
	EXPECT_NEAR(FM::FastCosBounded(pi), -1.0, 1e-6);
}

TEST(FastMathsParabolic, ErrorBounds)
{
	struct SCase
	{
		const char						*m_Name;
		std::function<float(float)>		m_F;
		std::function<double(double)>	m_Ref;
		double							m_Lo, m_Hi;
	};
	// The float pi widened to double, so the bounded sweeps begin and end on exactly the float
	// values of -pi and pi.
	const double	pi = static_cast<double>(3.1415927f);
	const SCase	cases[] = {
		{ "FastSin", [](float x) { return FM::FastSin(x); }, [](double x) { return std::sin(x); }, -100.0, 100.0 },
		{ "FastCos", [](float x) { return FM::FastCos(x); }, [](double x) { return std::cos(x); }, -100.0, 100.0 },
		{ "FastSinBounded", [](float x) { return FM::FastSinBounded(x); }, [](double x) { return std::sin(x); }, -pi, pi },
		{ "FastCosBounded", [](float x) { return FM::FastCosBounded(x); }, [](double x) { return std::cos(x); }, -pi, pi },
		{ "FastSinTurns", [](float t) { return FM::FastSinTurns(t); }, [](double t) { return std::sin(2 * kPi * t - kPi); }, 0.0, 1.0 },
		{ "FastCosTurns", [](float t) { return FM::FastCosTurns(t); }, [](double t) { return std::cos(2 * kPi * t - kPi); }, 0.0, 1.0 },
	};
	for (const SCase &c : cases)
	{
		const double	err = MaxError(c.m_F, c.m_Ref, AbsErr, c.m_Lo, c.m_Hi, 2000003);
		// The error is bounded from both sides. A more accurate kernel fails the second check,
		// since it would no longer be the same approximation.
		EXPECT_LT(err, 1e-3) << c.m_Name;
		EXPECT_GT(err, 5e-4) << c.m_Name << ": the parabola should be no better than its stated error";
	}
	// Two of the points, 7 and 99, lie outside [-pi, pi], so the wrapping must agree as well.
	for (float x : { 0.3f, -2.0f, 7.0f, 99.0f })
	{
		float	s, c;
		FM::FastSinCos(s, c, x);
		EXPECT_EQ(Bits(s), Bits(FM::FastSin(x)));
		EXPECT_EQ(Bits(c), Bits(FM::FastCos(x)));
	}
}

// The coefficient sets are part of the contract (other code and stored data
// were tuned against these exact results): the kernels must give the bits of
// the formulas written out in plain scalar float arithmetic.
namespace
{
	// Splits x into a whole part n and a fraction f, evaluates a polynomial for 2^f and scales by
	// 2^n through the exponent bits.
	float	RefExp2(float x, bool fast)
	{
		x = (x < 128.99998f) ? x : 128.99998f;		// NaN takes the constant
		// The clamps keep n within -127 to 128, so the biased exponent built at the end stays
		// within 0 to 255.
		x = (x > -126.99999f) ? x : -126.99999f;
		// Rounds to a whole number by pushing the fraction out of the mantissa. Positive x rounds
		// in the first sum and negative x in the second: -126.5 survives as 8388481.5, then
		// becomes -8388734, which gives n = -126. Compiler options that reorder float arithmetic
		// would cancel the constants and break this.
		float	n = ((x + 8388608.0f) - 16777216.0f) + 8388608.0f;
		// Turns round-to-nearest into floor: for -126.5 the rounded -126 is above x, so n becomes
		// -127.
		if (x < n)
			n = n - 1.0f;
		const float	f = x - n;
		// The grouping of the terms is part of the result. Another evaluation order, or fused
		// multiply-adds, can change the last bit and fail the comparison.
		float	p;
		if (fast)
			p = (0.07802452f * f + 0.22606716f) * (f * f) + (0.69583356f * f + 0.9999252f);
		else
			p = (f * f) * ((f * f) * (0.0018775767f * f + 0.00898934f) + (0.055826318f * f + 0.24015361f)) + (0.6931531f * f + 1.0f);
		// Writes n + 127 into the exponent field: n = 3 gives 130, the float 8. The ends need no
		// branch, as n = -127 gives a factor of zero and n = 128 gives infinity.
		return p * FromBits(static_cast<u32>(static_cast<s32>(n) + 127) << 23);
	}

	// Adds the exponent to a polynomial in the mantissa. For 12 = 1.5 * 2^3, e is 3, m is 0.5 and
	// q about 0.5849, giving 3.5849.
	float	RefLog2(float x, bool fast)
	{
		const u32	u = Bits(x);
		// The mask drops the sign bit, so x and -x give the same result.
		const float	e = static_cast<float>(static_cast<s32>((u >> 23) & 0xFF) - 127);
		// Setting the exponent field to 127 moves the mantissa into [1, 2), and subtracting 1
		// leaves m in [0, 1).
		const float	m = FromBits((u & 0x7FFFFF) | 0x3F800000) - 1.0f;
		// Neither polynomial has a constant term, so powers of two come out exact. Both reach 1 at
		// m = 1 to within rounding, which avoids a jump at the next power of two.
		const float	q = fast ? (-0.34655538f * m + 1.3465554f) * m
							 : (((-0.082130715f * m + 0.321189f) * m - 0.677784f) * m + 1.4387257f) * m;
		return e + q;
	}

	// Sine of 2 pi t - pi for t in [0, 1], from a parabola and one correction step.
	float	RefParabolaTurns(float t)
	{
		const float	b = t - 0.5f;
		// The parabola is exact at 0 and at the peaks: t = 0.75 gives b = 0.25 and y = 1.
		const float	y = b * (8.0f - 16.0f * std::fabs(b));
		// Pulls the curve towards the sine between those points and leaves 0 and 1 in place. For t
		// = 0.625, y = 0.75 becomes about 0.7080, against a true 0.7071.
		return y + 0.22400817f * (y * std::fabs(y) - y);
	}
}

TEST(FastMathsExpLog, KernelsGiveTheBitsOfTheirFormulas)
{
	CRng	rng(99);
	for (u32 i = 0; i < 300000; ++i)
	{
		// Reaches past both clamps of RefExp2, so the zero and infinite results are compared too.
		const float	x = rng.Uniform(-130.0f, 130.0f);
		ASSERT_EQ(Bits(FM::Exp2(x)), Bits(RefExp2(x, false))) << x;
		ASSERT_EQ(Bits(FM::FastExp2(x)), Bits(RefExp2(x, true))) << x;
		// Random bits with the sign cleared reach every exponent, so denormals, infinity and NaN
		// can turn up along with normal floats.
		const float	y = FromBits(rng.Next() & 0x7FFFFFFFu);
		ASSERT_EQ(Bits(FM::Log2(y)), Bits(RefLog2(y, false))) << y;
		ASSERT_EQ(Bits(FM::FastLog2(y)), Bits(RefLog2(y, true))) << y;
		const float	t = rng.Uniform(0.0f, 1.0f);
		ASSERT_EQ(Bits(FM::FastSinTurns(t)), Bits(RefParabolaTurns(t))) << t;
	}
}
