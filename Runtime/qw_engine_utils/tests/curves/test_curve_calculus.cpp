// Derivatives and integrals: the exact cases, the shapes of the families
// (strides, negation, Step rectangles, Spline without tangents), numerical
// references on random curves, and curve data that is not what it should be.
#include "curve_test_utils.h"

#include <math.h>

using namespace Flarewisp;
using namespace Flarewisp::CurveTest;

namespace
{
	// Derives at one cursor by passing one-element views. The result starts at -99 so that a call
	// that writes nothing shows up as a wrong number, not as a plausible 0.
	float	Derive1(const CCurveDescriptor &curve, float t)
	{
		float	r = -99.0f;
		EXPECT_TRUE(curve.Derive1(TMemoryView<const float>(&t, 1), TStridedMemoryView<float>(&r, 1)));
		return r;
	}

	// Integrates over one interval with the same one-element views and -99 start value. The order
	// of a and b matters: the sign flips when b is below a.
	float	Integrate1(const CCurveDescriptor &curve, float a, float b)
	{
		float	r = -99.0f;
		EXPECT_TRUE(curve.Integrate1(TMemoryView<const float>(&a, 1), TMemoryView<const float>(&b, 1), TMemoryView<float>(&r, 1)));
		return r;
	}

	// Any dimension, as floats.
	std::vector<float>	Derive(const CCurveDescriptor &curve, const std::vector<float> &cursors)
	{
		const u32			d = curve.m_Dimension, n = u32(cursors.size());
		// Four floats per cursor are enough for any dimension. Elements are written packed, d
		// floats apart, so the results fill the first n * d floats and the resize below drops the
		// rest.
		std::vector<float>	out(n * 4, -99.0f);
		const TMemoryView<const float>	c(cursors.data(), n);
		bool	ok = false;
		switch (d)
		{
		case 1:		ok = curve.Derive1(c, TStridedMemoryView<float>(out.data(), n)); break;
		case 2:		ok = curve.Derive2(c, TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(out.data()), n)); break;
		case 3:		ok = curve.Derive3(c, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out.data()), n)); break;
		default:	ok = curve.Derive4(c, TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(out.data()), n)); break;
		}
		EXPECT_TRUE(ok);
		out.resize(n * d);
		return out;
	}

	// Result i covers the interval from a[i] to b[i]. The count comes from a alone, so b must hold
	// at least as many entries. The output is packed as d floats per interval.
	std::vector<float>	Integrate(const CCurveDescriptor &curve, const std::vector<float> &a, const std::vector<float> &b)
	{
		const u32			d = curve.m_Dimension, n = u32(a.size());
		std::vector<float>	out(n * d, -99.0f);
		const TMemoryView<const float>	va(a.data(), n), vb(b.data(), n);
		bool	ok = false;
		switch (d)
		{
		case 1:		ok = curve.Integrate1(va, vb, TMemoryView<float>(out.data(), n)); break;
		case 2:		ok = curve.Integrate2(va, vb, TMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(out.data()), n)); break;
		case 3:		ok = curve.Integrate3(va, vb, TMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out.data()), n)); break;
		default:	ok = curve.Integrate4(va, vb, TMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(out.data()), n)); break;
		}
		EXPECT_TRUE(ok);
		return out;
	}
}

TEST(CurveCalculus, ExactCases)
{
	CCurveDescriptor	line;
	Make(line, 1, CurveInterpolator_Linear, { 0, 1 }, { 0, 1 });
	// The line is y = t between the keys and is held at 0 before them and at 1 after them. So -1
	// to 2 gives 0 + 0.5 + 1 = 1.5, and 1 to 0 gives -0.5 because the limits are reversed.
	const struct { float a, b, expected; } integrals[] =
	{
		{ 0, 1, 0.5f }, { -1, 0, 0.0f }, { 2, 3, 1.0f }, { 1, 0, -0.5f }, { 0.5f, 0.5f, 0.0f },
		{ -1, 2, 1.5f }, { -3, -1, 0.0f }, { 0.25f, 0.75f, 0.25f },
	};
	for (const auto &c : integrals)
		EXPECT_FLOAT_EQ(Integrate1(line, c.a, c.b), c.expected) << c.a << " " << c.b;

	CCurveDescriptor	s;
	// Tangents are stored per key as in, then out. The segment uses the out-tangent of key 0 and
	// the in-tangent of key 1, both 1 here, which makes the Hermite curve the straight line y = t
	// with area 0.5.
	Make(s, 1, CurveInterpolator_Spline, { 0, 1 }, { 0, 1 }, { 0, 1, 1, 0 });
	EXPECT_FLOAT_EQ(Integrate1(s, 0, 1), 0.5f);

	CCurveDescriptor	bump;
	// With x = t / 2, the out-tangent 1 and the in-tangent -1 give y = x - x * x. Its slope over t
	// is (1 - 2x) / 2, so 0.5 at t = 0, 0 at t = 1 and -0.5 at t = 2.
	Make(bump, 1, CurveInterpolator_Spline, { 0, 2 }, { 0, 0 }, { 0, 1, -1, 0 });
	EXPECT_FLOAT_EQ(Derive1(bump, 1.0f), 0.0f);
	EXPECT_FLOAT_EQ(Derive1(bump, 0.0f), 0.5f);		// the tangent over the segment's duration
	EXPECT_FLOAT_EQ(Derive1(bump, 2.0f), -0.5f);
	// Outside the keys the curve is held at its end value, so the slope is exactly 0 there, though
	// it is 0.5 and -0.5 at the end keys themselves.
	EXPECT_EQ(Derive1(bump, -0.1f), 0.0f);
	EXPECT_EQ(Derive1(bump, 2.1f), 0.0f);

	// At the first and last key times, the first and last segment's slope.
	CCurveDescriptor	bent;
	Make(bent, 1, CurveInterpolator_Linear, { 0, 1, 3 }, { 0, 2, 3 });
	EXPECT_FLOAT_EQ(Derive1(bent, 0.0f), 2.0f);
	EXPECT_FLOAT_EQ(Derive1(bent, 1.0f), 2.0f);		// an interior key belongs to the segment it ends
	EXPECT_FLOAT_EQ(Derive1(bent, 3.0f), 0.5f);
	// The interval crosses the key at 1. From 0.5 to 1 the value goes from 1 to 2, an area of
	// 0.75; from 1 to 2 it goes from 2 to 2.5, an area of 2.25.
	EXPECT_FLOAT_EQ(Integrate1(bent, 0.5f, 2.0f), 0.75f + 2.25f);
}

TEST(CurveCalculus, StepRectanglesSplinesWithoutTangentsAndStrides)
{
	CCurveDescriptor	step;
	Make(step, 1, CurveInterpolator_Step, { 0, 1, 3 }, { 2, -1, 5 });
	// The cursors cover both sides of the key range, the keys themselves and points between them.
	// A jump at a key must not turn into a slope.
	for (float t : { -1.0f, 0.0f, 0.5f, 1.0f, 2.0f, 3.0f })
		EXPECT_EQ(Derive1(step, t), 0.0f) << t;
	// Held value 2 over one unit before the keys, 2 over 0 to 1, -1 over two units from 1 to 3,
	// then the last value 5 over one unit after the keys.
	EXPECT_FLOAT_EQ(Integrate1(step, -1.0f, 4.0f), 2.0f + 2.0f - 2.0f + 5.0f);
	EXPECT_FLOAT_EQ(Integrate1(step, 0.5f, 2.0f), 1.0f - 1.0f);

	// Spline without tangents is the Linear curve, bit for bit.
	SRand	rand(5);
	for (u32 d = 1; d <= 4; ++d)
	{
		CCurveDescriptor	linear, spline;
		MakeRandom(linear, rand, 6, d, CurveInterpolator_Linear);
		Make(spline, d, CurveInterpolator_Spline, Copy(linear.m_Times), Copy(linear.m_FloatValues));
		std::vector<float>	cursors, ends;
		for (u32 i = 0; i < 37; ++i)
		{
			cursors.push_back(rand.Range(-3.0f, 6.0f));
			ends.push_back(rand.Range(-3.0f, 6.0f));
		}
		EXPECT_EQ(Derive(linear, cursors), Derive(spline, cursors)) << d;
		EXPECT_EQ(Integrate(linear, cursors, ends), Integrate(spline, cursors, ends)) << d;
		// b to a is the negated a to b.
		std::vector<float>	forward = Integrate(spline, cursors, ends), backward = Integrate(spline, ends, cursors);
		// The comparison is exact, so reversing the limits has to give the same magnitude and not
		// one that differs by rounding.
		for (u32 i = 0; i < forward.size(); ++i)
			EXPECT_EQ(forward[i], -backward[i]) << d;
		for (float v : Integrate(spline, cursors, cursors))
			EXPECT_EQ(v, 0.0f);
	}

	// Derivatives honour any stride and write nothing between the elements.
	CCurveDescriptor	curve;
	// The value goes from (0, 4) to (2, 0) in 2 units of time, so the derivative is (1, -2) at
	// both cursors.
	Make(curve, 2, CurveInterpolator_Linear, { 0, 2 }, { 0, 4, 2, 0 });
	float		out[12];
	for (float &f : out)
		f = 7.0f;
	const float	cursors[2] = { 0.5f, 1.5f };
	// A stride of 24 bytes is 6 floats, so the elements land at out[0] and out[6]. The 7s in the
	// four floats after each one must survive.
	ASSERT_TRUE(curve.Derive2(TMemoryView<const float>(cursors, 2), TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(out), 2, 24)));
	const float	expected[12] = { 1, -2, 7, 7, 7, 7, 1, -2, 7, 7, 7, 7 };
	for (u32 i = 0; i < 12; ++i)
		EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(CurveCalculus, AgreeWithNumericalReferencesOnRandomCurves)
{
	SRand	rand(11);
	for (u32 round = 0; round < 24; ++round)
	{
		// The dimension repeats every 4 rounds and the interpolator choice every 3, so 12 rounds
		// pair each dimension with both interpolators, and 24 rounds do it twice. The key count
		// runs from 2 to 8.
		const u32					d = 1 + round % 4;
		const ECurveInterpolator	interp = round % 3 == 0 ? CurveInterpolator_Linear : CurveInterpolator_Spline;
		CCurveDescriptor			curve;
		MakeRandom(curve, rand, 2 + round % 7, d, interp);
		const float	t0 = curve.m_Times[0], tn = curve.m_Times.Last();

		// Central differences of the sampled curve, away from the keys.
		std::vector<float>	cursors;
		while (cursors.size() < 16)
		{
			const float	t = rand.Range(t0, tn);
			bool		nearKey = false;
			// The margin of 2e-3 is wider than the step h of 5e-4 used below, so both samples lie
			// in the cursor's own segment. Across a key the difference would mix two slopes.
			for (float k : curve.m_Times)
				nearKey |= fabsf(t - k) < 2e-3f;
			if (!nearKey)
				cursors.push_back(t);
		}
		const std::vector<float>	derivative = Derive(curve, cursors);
		const float					h = 5e-4f;
		for (u32 i = 0; i < cursors.size(); ++i)
		{
			// Raw returns d floats per time: ends[c] is the value just before the cursor and
			// ends[d + c] the value just after it.
			const std::vector<float>	ends = Raw(curve, { cursors[i] - h, cursors[i] + h });
			for (u32 c = 0; c < d; ++c)
			{
				const float	numeric = (ends[d + c] - ends[c]) / (2.0f * h);
				// Dividing by 2h = 1e-3 magnifies rounding in the samples a thousandfold, so an
				// error of 1e-6 becomes 1e-3 in the slope. The second term lets the tolerance grow
				// with steep slopes.
				EXPECT_NEAR(derivative[i * d + c], numeric, 2e-2f + 2e-3f * fabsf(numeric)) << round << " " << i;
			}
		}

		// Simpson's rule over the sampled curve, extended by its end values.
		const float	a = rand.Range(t0 - 1.0f, tn + 1.0f), b = rand.Range(t0 - 1.0f, tn + 1.0f);
		// Simpson's rule needs an even number of steps.
		const u32	steps = 20000;
		std::vector<float>	times(steps + 1);
		for (u32 i = 0; i <= steps; ++i)
			times[i] = a + (b - a) * float(i) / float(steps);
		const std::vector<float>	values = Raw(curve, times);
		const std::vector<float>	exact = Integrate(curve, { a }, { b });
		for (u32 c = 0; c < d; ++c)
		{
			// The sum is kept in double because rounding would build up over 20001 float
			// additions.
			double	sum = 0.0;
			for (u32 i = 0; i <= steps; ++i)
				sum += (i == 0 || i == steps ? 1.0 : (i % 2 != 0 ? 4.0 : 2.0)) * values[i * d + c];
			const double	numeric = sum * double(b - a) / (3.0 * steps);
			EXPECT_NEAR(exact[c], numeric, 2e-3 + 1e-3 * fabs(numeric)) << round;
		}
	}
}

TEST(CurveCalculus, ZeroLengthSegmentsNaNCursorsAndUnsortedTimes)
{
	// A zero-length segment derives to 0 and integrates to nothing.
	CCurveDescriptor	jump;
	Make(jump, 1, CurveInterpolator_Linear, { 0, 1, 1, 2 }, { 0, 1, 5, 5 });
	EXPECT_FLOAT_EQ(Derive1(jump, 0.5f), 1.0f);
	EXPECT_EQ(Derive1(jump, 1.0f), 1.0f);			// the time belongs to the segment it ends
	EXPECT_FLOAT_EQ(Integrate1(jump, 0.0f, 2.0f), 0.5f + 5.0f);
	CCurveDescriptor	flat;
	// Both keys sit at t = 1, so the curve is 0 before that time and 3 after it. The integral from
	// 0 to 2 is 0 + 3, and the slope at 1 is 0, not a division by zero.
	Make(flat, 1, CurveInterpolator_Spline, { 1, 1 }, { 0, 3 }, { 0, 1, 1, 0 });
	EXPECT_EQ(Derive1(flat, 1.0f), 0.0f);
	EXPECT_FLOAT_EQ(Integrate1(flat, 0.0f, 2.0f), 0.0f + 3.0f);
	EXPECT_EQ(Derive1(jump, NAN), 0.0f);

	// Unsorted and NaN times: some numbers, and never a read outside the
	// arrays (the sanitizer builds watch this).
	const std::vector<std::vector<float>>	bad = { { 3, 1, 2, 0 }, { NAN, 1, NAN, 2 }, { 0, NAN, NAN, NAN }, { 2, 2, 2, 2 }, { INFINITY, -INFINITY, 0, 1 } };
	SRand	rand(3);
	for (const std::vector<float> &times : bad)
	{
		for (ECurveInterpolator interp : { CurveInterpolator_Step, CurveInterpolator_Linear, CurveInterpolator_Spline })
		{
			CCurveDescriptor	curve;
			// The bad time lists have 4 entries each, which fits 12 values (4 keys of 3 floats)
			// and 24 tangents (two per key). The layout is valid; only the times are odd.
			Make(curve, 3, interp, times, std::vector<float>(12, 1.0f), interp == CurveInterpolator_Spline ? std::vector<float>(24, 0.5f) : std::vector<float>());
			std::vector<float>	cursors = { -1, 0, 0.5f, 1, 1.5f, 2, 3, NAN, INFINITY };
			// Reversing the cursors pairs them as -1 to INFINITY, 0 to NaN, 0.5 to 3 and so on. It
			// gives forward, reversed and empty (1.5 to 1.5) intervals as well as non-finite
			// limits at either end.
			std::vector<float>	ends(cursors.rbegin(), cursors.rend());
			// No values are compared, as no particular result is expected for such times. The
			// helpers still require the calls to report success.
			EXPECT_EQ(Derive(curve, cursors).size(), cursors.size() * 3);
			EXPECT_EQ(Integrate(curve, cursors, ends).size(), cursors.size() * 3);
			std::vector<float>	out(cursors.size() * 3);
			EXPECT_TRUE(curve.EvalClamped3(TMemoryView<const float>(cursors.data(), u32(cursors.size())), TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out.data()), u32(cursors.size()))));
			CFloat4	mn, mx;
			curve.ValueBounds(mn, mx, -5.0f, 5.0f);
			SCurveRange	range;
			range.m_Tolerance = 0.01f;
			range.m_ExactQuality = 1;
			EXPECT_TRUE(curve.ComputeRangeIn(range, -5.0f, 5.0f));
			// Simplify comes last because it may remove keys, and the calls above need the bad
			// times as given. The arrays must still fit together afterwards.
			EXPECT_TRUE(curve.Simplify(0.01f));
			EXPECT_TRUE(curve.ValidateLayout());
		}
	}
}
