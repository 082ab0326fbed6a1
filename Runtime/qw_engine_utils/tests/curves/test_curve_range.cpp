// Range records and analytic fits: the record's reset and settings, model
// evaluation, the linear solver, the fitting samples, the edge cases of the
// record, the model search and its budgets, and the error bound at the keys.
#include "curve_test_utils.h"

#include "eu_curve_maths.h"
#include "qw_failing_alloc.h"

#include <math.h>

using namespace Flarewisp;
using namespace Flarewisp::CurveTest;

namespace
{
	// Makes _FitModel callable from a test. ComputeRange fits no model at tolerance 0, so the
	// search with that tolerance has to be started directly.
	class CFitProbe : public CCurveDescriptor
	{
	public:
		using CCurveDescriptor::_FitModel;
	};

	// The settings have to be in the record before ComputeRange, which reads them from there and
	// writes its results into the same record.
	SCurveRange	RangeOf(const CCurveDescriptor &curve, float tolerance, bool exact = false, bool unlimited = false)
	{
		SCurveRange	range;
		range.m_Tolerance = tolerance;
		range.m_ExactQuality = exact;
		range.m_UnlimitedBudget = unlimited;
		EXPECT_TRUE(curve.ComputeRange(range));
		return range;
	}

	// Compares results and leaves the settings out, so records made with different settings can be
	// held against each other, such as exact quality against unlimited budget. Equality is exact:
	// the same fit must have run, not just a similar one.
	void	ExpectSameRecord(const SCurveRange &a, const SCurveRange &b)
	{
		EXPECT_EQ(a.m_ClippedBelow, b.m_ClippedBelow);
		EXPECT_EQ(a.m_ClippedAbove, b.m_ClippedAbove);
		EXPECT_TRUE(a.m_ActiveRange == b.m_ActiveRange);
		EXPECT_TRUE(a.m_ValueMin == b.m_ValueMin);
		EXPECT_TRUE(a.m_ValueMax == b.m_ValueMax);
		EXPECT_EQ(a.m_ValueDimension, b.m_ValueDimension);
		EXPECT_EQ(a.m_Model.m_Kind, b.m_Model.m_Kind);
		EXPECT_EQ(a.m_Model.m_TimeOffset, b.m_Model.m_TimeOffset);
		EXPECT_TRUE(a.m_Model.m_K == b.m_Model.m_K);
		EXPECT_TRUE(a.m_Model.m_A == b.m_Model.m_A);
		EXPECT_TRUE(a.m_Model.m_C == b.m_Model.m_C);
		EXPECT_EQ(a.m_Model.m_MaxError, b.m_Model.m_MaxError);
	}

	// A sampled sine over [0, 1] that no short polynomial follows.
	void	MakeSine(CCurveDescriptor &curve, u32 keys, float cycles)
	{
		std::vector<float>	times(keys), values(keys);
		for (u32 k = 0; k < keys; ++k)
		{
			// The first key lands on 0 and the last on exactly 1. This needs at least 2 keys,
			// since one key would divide 0 by 0.
			times[k] = float(k) / float(keys - 1);
			values[k] = sinf(6.2831853f * cycles * times[k]);
		}
		Make(curve, 1, CurveInterpolator_Linear, times, values);
	}
}

TEST(CurveRange, ResetKeepsTheSettingsAndSettingsCompare)
{
	SCurveRange	range;
	// The fields are moved off their reset values first, so the checks below fail if Reset skips
	// one of them.
	range.m_Flag = 1;
	range.m_ClippedAbove = 1;
	range.m_ValueDimension = 3;
	range.m_ActiveRange = CFloat2(1, 2);
	range.m_Model.m_Kind = CurveModel_Hinge;
	range.m_Model.m_MaxError = 0.5f;
	range.m_Tolerance = 0.25f;
	range.m_ExactQuality = 1;
	range.m_UnlimitedBudget = 1;
	range.Reset();
	EXPECT_EQ(range.m_Flag, 0);
	EXPECT_EQ(range.m_ClippedAbove, 0);
	EXPECT_EQ(range.m_ValueDimension, 0u);
	EXPECT_TRUE(range.m_ActiveRange == CFloat2(0.0f));
	EXPECT_EQ(range.m_Model.m_Kind, CurveModel_None);
	// INFINITY marks that no fit has been measured, so a test of the error against any finite
	// tolerance fails without a look at the kind.
	EXPECT_EQ(range.m_Model.m_MaxError, INFINITY);
	EXPECT_EQ(range.m_Tolerance, 0.25f);
	EXPECT_EQ(range.m_ExactQuality, 1);
	EXPECT_EQ(range.m_UnlimitedBudget, 1);

	// Tolerances compare as floats, not as bytes: 0 and -0 are the same setting, while NaN differs
	// even from itself, so a record with a NaN tolerance never matches.
	const struct { float ta; u8 ea, ua; float tb; u8 eb, ub; bool same; } cases[] =
	{
		{ 0.01f, 0, 0, 0.01f, 0, 0, true }, { 0.01f, 1, 0, 0.01f, 0, 0, false }, { 0.01f, 0, 1, 0.01f, 0, 0, false },
		{ 0.01f, 0, 0, 0.02f, 0, 0, false }, { NAN, 0, 0, NAN, 0, 0, false }, { 0.0f, 0, 0, -0.0f, 0, 0, true },
	};
	for (const auto &c : cases)
	{
		SCurveRange	a, b;
		a.m_Tolerance = c.ta; a.m_ExactQuality = c.ea; a.m_UnlimitedBudget = c.ua;
		b.m_Tolerance = c.tb; b.m_ExactQuality = c.eb; b.m_UnlimitedBudget = c.ub;
		EXPECT_EQ(a.HasSameSettings(b), c.same) << c.ta << " " << c.tb;
	}
}

TEST(CurveRange, ModelsEvaluateTheirFormulas)
{
	SCurveModel	m;
	// The offset is added to the time, so t = 1.25 is evaluated at x = 0.75. The formulas in the
	// table are written in x.
	m.m_TimeOffset = -0.5f;
	m.m_K = CFloat4(1, 2, 3, 4);
	m.m_A = CFloat4(0.5f);
	m.m_B = CFloat4(-2.0f);
	m.m_C = CFloat4(0.25f);
	m.m_D = CFloat4(3.0f);
	m.m_E = CFloat4(0.1f);
	const float	t = 1.25f, x = 0.75f;
	// The polynomial comes to 1 + 0.375 - 1.125 + 0.10546875 + 0.94921875 = 1.3046875. C changes
	// its role with the kind: a coefficient in the polynomial, the centre of the Gaussian, the
	// position of the bend in the hinge. The unknown kind 7 must evaluate to 0, as None does.
	const struct { s32 kind; float expected; float tolerance; } cases[] =
	{
		{ CurveModel_None, 0.0f, 0.0f },
		{ CurveModel_Constant, 1.0f, 0.0f },
		{ CurveModel_Polynomial, 1 + 0.5f * x - 2 * x * x + 0.25f * x * x * x + 3 * x * x * x * x, 1e-5f },
		{ CurveModel_SineSeries, 1 + 0.5f * sinf(3.14159265f * x) - 2 * cosf(3.14159265f * x) + 0.25f * sinf(2 * 3.14159265f * x) + 3 * sinf(3 * 3.14159265f * x), 3e-2f },
		{ CurveModel_Gaussian, 1 + 0.5f * expf(-2 * (x - 0.25f) * (x - 0.25f)), 1e-3f },
		{ CurveModel_Rational, 1 + 0.5f * x + (0.25f * x - 2) / (1 + (3 * (x - 0.1f)) * (3 * (x - 0.1f))), 1e-5f },
		{ CurveModel_Hinge, 1 + 0.5f * x - 2 * (x - 0.25f), 1e-6f },
		{ 7, 0.0f, 0.0f },
	};
	for (const auto &c : cases)
	{
		m.m_Kind = c.kind;
		const CFloat4	v = m.Eval(t);
		EXPECT_NEAR(v.x(), c.expected, c.tolerance) << c.kind;
		// The constant model returns K unchanged, which the w component shows: K is the one
		// coefficient here whose four components differ.
		if (c.kind == CurveModel_Constant)
		{
			EXPECT_EQ(v.w(), 4.0f);
		}
	}
	m.m_Kind = CurveModel_Hinge;
	// The hinge term is cut to 0 below the bend. Without the cut it would add -2 * (0 - 0.25) =
	// 0.5 and give 1.5.
	EXPECT_FLOAT_EQ(m.Eval(0.5f).x(), 1.0f);		// x = 0 is below the hinge at 0.25
}

TEST(CurveRange, SolverPivotsOnTheLargestMagnitude)
{
	// A zero on the diagonal needs a row swap; the solution is (1, -2, 3).
	float	matrix[9] = { 0, 2, 1, 1, 1, 1, 4, -1, 2 };
	// The rows applied to (1, -2, 3) give -4 + 3 = -1, 1 - 2 + 3 = 2 and 4 + 2 + 6 = 12. The
	// largest magnitude in the first column is the 4 of the last row, so that row becomes the
	// first pivot.
	float	rhs[3] = { -1, 2, 12 };
	float	solution[3];
	CurveMaths::SolveLinearSystem(3, matrix, rhs, solution);
	EXPECT_NEAR(solution[0], 1.0f, 1e-5f);
	EXPECT_NEAR(solution[1], -2.0f, 1e-5f);
	EXPECT_NEAR(solution[2], 3.0f, 1e-5f);
	// No singularity check: a zero pivot gives non-finite values.
	float	singular[4] = { 1, 1, 1, 1 };
	float	rhs2[2] = { 1, 2 };
	CurveMaths::SolveLinearSystem(2, singular, rhs2, solution);
	// Elimination leaves 0 * y = 1 in the second row, so y is 1 / 0. Code that uses the solver has
	// to look at the result for non-finite values itself.
	EXPECT_FALSE(isfinite(solution[1]));
}

TEST(CurveRange, FittingSamplesAreWeightedAndCentred)
{
	CCurveDescriptor	curve;
	Make(curve, 2, CurveInterpolator_Linear, { 2, 3 }, { 0, 1, 1, 3 });
	CurveMaths::SFitSamples	samples;
	ASSERT_TRUE(CurveMaths::SampleForFit(samples, curve, CFloat2(2, 3), 40.0f));
	// The offset is minus the middle of the interval 2 to 3, which puts the sample times in -0.5
	// to 0.5. Index 32 is the middle of the 65 samples.
	EXPECT_EQ(samples.m_TimeOffset, -2.5f);
	EXPECT_EQ(samples.m_Times[0], -0.5f);
	EXPECT_EQ(samples.m_Times[32], 0.0f);
	EXPECT_EQ(samples.m_Times[64], 0.5f);
	// The weight passed in goes to the first and last sample and the inner one checked has weight
	// 1, so a fit is drawn towards the ends of the interval.
	EXPECT_EQ(samples.m_Weights[0], 40.0f);
	EXPECT_EQ(samples.m_Weights[1], 1.0f);
	EXPECT_EQ(samples.m_Weights[64], 40.0f);
	// Values are packed by sample, d floats each: this is the second component of the last sample,
	// the 3 of the key at t = 3.
	EXPECT_EQ(samples.m_Values[64 * 2 + 1], 3.0f);
	ASSERT_TRUE(CurveMaths::SampleForFit(samples, curve, CFloat2(-1, 3), 2.0f));
	EXPECT_EQ(samples.m_TimeOffset, 0.0f);			// the interval holds 0
	EXPECT_EQ(samples.m_Weights[64], 2.0f);
}

TEST(CurveRange, RecordEdgeCases)
{
	CCurveDescriptor	line;
	Make(line, 1, CurveInterpolator_Linear, { 0, 1 }, { 0, 1 });
	SCurveRange	r = RangeOf(line, 0.01f);
	EXPECT_EQ(r.m_ValueDimension, 1u);
	EXPECT_TRUE(r.m_ActiveRange == CFloat2(0, 1));
	EXPECT_EQ(r.m_ValueMin.x(), 0.0f);
	EXPECT_EQ(r.m_ValueMax.x(), 1.0f);
	EXPECT_EQ(r.m_Model.m_Kind, CurveModel_Polynomial);
	// The interval 0 to 1 holds 0 at its very end, and that is enough to leave the times
	// unshifted.
	EXPECT_EQ(r.m_Model.m_TimeOffset, 0.0f);
	EXPECT_NEAR(r.m_Model.m_A.x(), 1.0f, 1e-4f);
	EXPECT_NEAR(r.m_Model.m_K.x(), 0.0f, 1e-4f);
	EXPECT_NEAR(r.m_Model.m_B.x(), 0.0f, 1e-6f);		// two coefficients: the search stopped
	EXPECT_LT(r.m_Model.m_MaxError, 0.01f);

	CCurveDescriptor	shifted;
	Make(shifted, 1, CurveInterpolator_Linear, { 2, 3 }, { 0, 1 });
	r = RangeOf(shifted, 0.01f);
	EXPECT_EQ(r.m_Model.m_TimeOffset, -2.5f);
	// With x = t - 2.5, the line t - 2 becomes x + 0.5, hence K = 0.5 and A = 1. At t = 2.75, x is
	// 0.25 and the value 0.75.
	EXPECT_NEAR(r.m_Model.m_K.x(), 0.5f, 1e-4f);
	EXPECT_NEAR(r.m_Model.m_A.x(), 1.0f, 1e-4f);
	EXPECT_NEAR(r.m_Model.Eval(2.75f).x(), 0.75f, 1e-4f);

	CCurveDescriptor	constant;
	Make(constant, 2, CurveInterpolator_Linear, { 0, 1, 2 }, { 3, -1, 3, -1, 3, -1 });
	// Tolerance 0 asks for no fit. A curve whose keys hold one value is still recorded as
	// Constant, with the unused components of K at 0 and the error left at INFINITY.
	r = RangeOf(constant, 0.0f);
	EXPECT_EQ(r.m_Model.m_Kind, CurveModel_Constant);
	EXPECT_TRUE(r.m_Model.m_K == CFloat4(3, -1, 0, 0));
	EXPECT_EQ(r.m_Model.m_MaxError, INFINITY);
	// With no part of the curve changing, the active range shrinks to the last key time at both
	// ends.
	EXPECT_TRUE(r.m_ActiveRange == CFloat2(2, 2));		// all flat
	r = RangeOf(constant, 0.01f);
	// A tolerance above 0 runs the fit even on a constant curve, so the kind becomes Polynomial
	// with K holding the value.
	EXPECT_EQ(r.m_Model.m_Kind, CurveModel_Polynomial);
	EXPECT_NEAR(r.m_Model.m_K.x(), 3.0f, 1e-5f);
	EXPECT_NEAR(r.m_Model.m_K.y(), -1.0f, 1e-5f);

	CCurveDescriptor	tangents;
	// The two values are equal, but the out-tangent of 1 bends the curve between them. Comparing
	// key values alone would wrongly call it Constant.
	Make(tangents, 1, CurveInterpolator_Spline, { 0, 1 }, { 2, 2 }, { 0, 1, 0, 0 });
	EXPECT_EQ(RangeOf(tangents, 0.0f).m_Model.m_Kind, CurveModel_None);

	CCurveDescriptor	clipped;
	Make(clipped, 1, CurveInterpolator_Linear, { 0, 1, 2 }, { -1, 2, 0 });
	// Only the first component is limited; infinite limits leave the others free. The first key at
	// -1 is cut to 0 and the peak at 2 to 1, so both clip flags are set.
	clipped.SetLimits(CFloat4(0, -INFINITY, -INFINITY, -INFINITY), CFloat4(1, INFINITY, INFINITY, INFINITY));
	r = RangeOf(clipped, 0.0f);
	EXPECT_EQ(r.m_ValueMin.x(), 0.0f);
	EXPECT_EQ(r.m_ValueMax.x(), 1.0f);
	EXPECT_EQ(r.m_ClippedBelow, 1);
	EXPECT_EQ(r.m_ClippedAbove, 1);

	// Either order of the interval gives the same record.
	CCurveDescriptor	sine;
	MakeSine(sine, 9, 1.0f);
	SCurveRange	a, b;
	a.m_Tolerance = b.m_Tolerance = 0.001f;
	a.m_ExactQuality = b.m_ExactQuality = 1;
	ASSERT_TRUE(sine.ComputeRangeIn(a, 0.2f, 0.9f));
	ASSERT_TRUE(sine.ComputeRangeIn(b, 0.9f, 0.2f));
	ExpectSameRecord(a, b);
	EXPECT_TRUE(a.m_ActiveRange == CFloat2(0.2f, 0.9f));

	// Fewer than 2 keys: untouched; a broken layout: reset and false.
	CCurveDescriptor	one;
	Make(one, 1, CurveInterpolator_Linear, { 0 }, { 1 });
	SCurveRange	kept;
	// The 9 is a marker that tells an untouched record from a reset one, which has dimension 0.
	kept.m_ValueDimension = 9;
	EXPECT_FALSE(one.ComputeRange(kept));
	EXPECT_FALSE(one.ComputeRangeIn(kept, 0, 1));
	EXPECT_EQ(kept.m_ValueDimension, 9u);
	// Two keys with one value break the layout. Unlike the one-key case, this failure resets the
	// record, so old results cannot be taken for new ones.
	line.m_FloatValues.Resize(1);
	EXPECT_FALSE(line.ComputeRange(kept));
	EXPECT_EQ(kept.m_ValueDimension, 0u);
}

TEST(CurveRange, TheSearchKeepsTheMostAccurateModelWithinItsBudget)
{
	CCurveDescriptor	sine;
	MakeSine(sine, 33, 1.5f);
	const CFloat2	interval(0, 1);
	// Default budget: the five polynomials and the hinge, and none is good enough.
	const SCurveRange	coarse = RangeOf(sine, 1e-4f);
	EXPECT_GT(coarse.m_Model.m_MaxError, 1e-4f);
	// Repeats the default search by hand: the smallest error over the five polynomials and the
	// hinge.
	float	best = INFINITY;
	const CurveMaths::FBuildLinearSystem	builders[5] =
	{
		CurveMaths::BuildPolynomialSystem1, CurveMaths::BuildPolynomialSystem2, CurveMaths::BuildPolynomialSystem3,
		CurveMaths::BuildPolynomialSystem4, CurveMaths::BuildPolynomialSystem5,
	};
	for (CurveMaths::FBuildLinearSystem builder : builders)
	{
		SCurveModel	m;
		ASSERT_TRUE(CurveMaths::FitLinearModel(builder, sine, m, interval));
		EXPECT_EQ(m.m_Kind, CurveModel_Polynomial);
		best = m.m_MaxError < best ? m.m_MaxError : best;
	}
	SCurveModel	hinge;
	// This fit can report failure, so its error counts only when it returns true.
	if (CurveMaths::FitNonLinearModel(CurveModel_Hinge, sine, hinge, interval))
		best = hinge.m_MaxError < best ? hinge.m_MaxError : best;
	// Exact equality holds only while the search runs these same fits on the same interval. A
	// change to its candidates or samples shows up here.
	EXPECT_EQ(coarse.m_Model.m_MaxError, best);
	EXPECT_TRUE(coarse.m_Model.m_Kind == CurveModel_Polynomial || coarse.m_Model.m_Kind == CurveModel_Hinge);

	// Exact quality and the unlimited budget also try the sine series, the
	// Gaussian and the rational model; tolerance 0 tries everything.
	const SCurveRange	exact = RangeOf(sine, 1e-4f, true);
	const SCurveRange	unlimited = RangeOf(sine, 1e-4f, false, true);
	// The larger search covers the default candidates as well and keeps the smallest error, so it
	// can never end up worse.
	EXPECT_LE(exact.m_Model.m_MaxError, coarse.m_Model.m_MaxError);
	ExpectSameRecord(exact, unlimited);
	CFitProbe	probe;
	Make(probe, 1, CurveInterpolator_Linear, Copy(sine.m_Times), Copy(sine.m_FloatValues));
	SCurveModel	everything;
	probe._FitModel(everything, interval, 0.0f, false, false);
	EXPECT_LE(everything.m_MaxError, exact.m_Model.m_MaxError);

	// A wave: the sine series matches it within the tolerance, the polynomials do not.
	CCurveDescriptor	bump;
	std::vector<float>	times, values;
	for (u32 k = 0; k <= 128; ++k)
	{
		times.push_back(float(k) / 128.0f);
		// This is the sine series itself, with K = 0, B = 0.3 on cos(pi x) and D = 0.5 on sin(3 pi
		// x). With 128 linear segments the curve strays from it by less than 4e-4, well inside the
		// tolerance of 5e-3.
		values.push_back(sinf(3.0f * 3.14159265f * times.back()) * 0.5f + 0.3f * cosf(3.14159265f * times.back()));
	}
	Make(bump, 1, CurveInterpolator_Linear, times, values);
	const SCurveRange	trig = RangeOf(bump, 5e-3f, true);
	EXPECT_EQ(trig.m_Model.m_Kind, CurveModel_SineSeries);
	EXPECT_LT(trig.m_Model.m_MaxError, 5e-3f);
	// The same curve and tolerance under the default budget: the series is not among the
	// candidates, however well it would match.
	EXPECT_NE(RangeOf(bump, 5e-3f).m_Model.m_Kind, CurveModel_SineSeries);

	// Fits allocate nothing.
	{
		// Allocations fail while this object lives. The equal record shows that the fit does not
		// depend on memory, and the zero count that none was even asked for.
		CScopedFailingAlloc	fail;
		const SCurveRange	again = RangeOf(sine, 1e-4f, true);
		ExpectSameRecord(again, exact);
		EXPECT_EQ(CScopedFailingAlloc::Failures(), 0u);
	}
}

TEST(CurveRange, NonLinearFitsFollowTheirShapes)
{
	// The shapes are the model formulas with known coefficients: K = 0.2, A = 0.8, B = -12, C =
	// 0.45 for the Gaussian and K = 0.1, A = 0.5, B = 2, C = 0.6 for the hinge. The lambdas
	// capture nothing, so they convert to plain function pointers.
	const struct { s32 kind; float (*shape)(float); float tolerance; } cases[] =
	{
		{ CurveModel_Gaussian, [](float t) { return 0.2f + 0.8f * expf(-12.0f * (t - 0.45f) * (t - 0.45f)); }, 5e-3f },
		{ CurveModel_Hinge, [](float t) { return 0.1f + 0.5f * t + 2.0f * (t > 0.6f ? t - 0.6f : 0.0f); }, 5e-2f },
	};
	for (const auto &c : cases)
	{
		std::vector<float>	times, values;
		for (u32 k = 0; k <= 128; ++k)
		{
			times.push_back(float(k) / 128.0f);
			values.push_back(c.shape(times.back()));
		}
		CCurveDescriptor	curve;
		Make(curve, 1, CurveInterpolator_Linear, times, values);
		SCurveModel	model;
		ASSERT_TRUE(CurveMaths::FitNonLinearModel(c.kind, curve, model, CFloat2(0, 1))) << c.kind;
		EXPECT_EQ(model.m_Kind, c.kind);
		EXPECT_LT(model.m_MaxError, c.tolerance) << c.kind;
	}
}

TEST(CurveRange, TheModelErrorCoversTheKeysBetweenSamples)
{
	// A spike between two of the 65 samples: the samples see a straight
	// line, the error at the keys does not.
	CCurveDescriptor	spike;
	// Samples over 0 to 1 are 1/64 apart, so 0.5 and 0.515625 are samples 32 and 33, and the spike
	// at 0.5078125 is halfway between them. It rises exactly 1 above the line y = t that the
	// samples follow.
	Make(spike, 1, CurveInterpolator_Linear, { 0, 0.5f, 0.5078125f, 0.515625f, 1 }, { 0, 0.5f, 1.5078125f, 0.515625f, 1 });
	const SCurveRange	r = RangeOf(spike, 0.01f);
	// The fitted line misses the spike key by about 1. The limit of 0.9 leaves room for a fit that
	// moves a little towards it.
	EXPECT_GE(r.m_Model.m_MaxError, 0.9f);
	EXPECT_GT(r.m_Model.m_MaxError, r.m_Tolerance);
	// Keys outside the active range do not count.
	SCurveRange	inside;
	inside.m_Tolerance = 0.01f;
	// From 0.6 on the curve is just y = t again, so the first polynomials fit it and the spike at
	// 0.5078125 must not raise the error.
	ASSERT_TRUE(spike.ComputeRangeIn(inside, 0.6f, 1.0f));
	EXPECT_EQ(inside.m_Model.m_Kind, CurveModel_Polynomial);
	EXPECT_LT(inside.m_Model.m_MaxError, 0.01f);
}
