// Key reduction: the edge cases, the bound at every removed key, agreement
// with the recursive form on random curves, tangent rescaling, allocation
// failures, and a 20k-deep split chain on a 64 KiB stack.
#include "curve_test_utils.h"

#include "qw_failing_alloc.h"
#include "qw_test_stack.h"

#include <math.h>

using namespace Flarewisp;
using namespace Flarewisp::CurveTest;

namespace
{
	// The recursive form of the reduction, written from its definition, on
	// plain vectors: the indices of the removed keys, in the order found.
	struct SReference
	{
		const CCurveDescriptor	&m_Curve;
		float					m_Bound;
		std::vector<u32>		m_Removed;

		void	Run(u32 a, u32 last)
		{
			if (a + 2 >= last)
				return;
			const u32	e = last - 1, d = m_Curve.m_Dimension;
			const float	*t = m_Curve.m_Times.Data(), *y = m_Curve.m_FloatValues.Data(), *m = m_Curve.m_FloatTangents.Data();
			const float	span = t[e] - t[a];
			if (fabsf(span) < 1e-7f)
			{
				for (u32 k = a + 1; k < e; ++k)
					m_Removed.push_back(k);
				return;
			}
			const bool	spline = m_Curve.m_Interpolator == CurveInterpolator_Spline && !m_Curve.m_FloatTangents.Empty();
			float	worst[4] = { 0, 0, 0, 0 };
			u32		key[4] = { a, a, a, a };
			for (u32 k = a + 1; k < e; ++k)
			{
				const float	x = (t[k] - t[a]) / span;
				for (u32 c = 0; c < d; ++c)
				{
					float	r;
					if (spline)
					{
						const float	m0 = m[(2 * a + 1) * d + c] * (span / (t[a + 1] - t[a]));
						const float	m1 = m[(2 * e) * d + c] * (span / (t[e] - t[e - 1]));
						const float	dy = y[e * d + c] - y[a * d + c];
						const float	q = 3.0f * dy - m1 - 2.0f * m0, p = m1 + m0 - 2.0f * dy;
						r = ((p * x + q) * x + m0) * x + y[a * d + c];
					}
					else
						r = y[a * d + c] + (y[e * d + c] - y[a * d + c]) * x;
					const float	err = fabsf(y[k * d + c] - r);
					if (err > worst[c])
					{
						worst[c] = err;
						key[c] = k;
					}
				}
			}
			u32	axis = 0;
			for (u32 c = 1; c < 4; ++c)
				axis = worst[c] > worst[axis] ? c : axis;
			if (worst[axis] > m_Bound)
			{
				Run(a, key[axis]);
				Run(key[axis], last);
			}
			else
			{
				for (u32 k = a + 1; k < e; ++k)
					m_Removed.push_back(k);
			}
		}
	};

	float	BoundOf(const CCurveDescriptor &curve, float tolerance)
	{
		CFloat4	lo, hi;
		curve.ValueBounds(lo, hi);
		float	extent = -INFINITY;
		for (u32 c = 0; c < 4; ++c)
			extent = hi[c] - lo[c] > extent ? hi[c] - lo[c] : extent;
		return tolerance * (extent > 1e-4f ? extent : 1e-4f);
	}
}

TEST(CurveSimplify, EdgeCases)
{
	const struct
	{
		const char			*m_Name;
		ECurveInterpolator	m_Interp;
		std::vector<float>	m_Times, m_Values;
		float				m_Tolerance;
		std::vector<float>	m_KeptTimes;
	} cases[] =
	{
		{ "step", CurveInterpolator_Step, { 0, 1, 2 }, { 0, 1, 2 }, 0.5f, { 0, 1, 2 } },
		{ "two keys", CurveInterpolator_Linear, { 0, 1 }, { 0, 1 }, 0.5f, { 0, 1 } },
		{ "one key", CurveInterpolator_Linear, { 0 }, { 1 }, 0.5f, { 0 } },
		{ "collinear", CurveInterpolator_Linear, { 0, 1, 2 }, { 0, 1, 2 }, 0.0f, { 0, 2 } },
		{ "collinear, negative tolerance", CurveInterpolator_Linear, { 0, 1, 2 }, { 0, 1, 2 }, -1.0f, { 0, 2 } },
		{ "a peak of error 1 at bound 0.5", CurveInterpolator_Linear, { 0, 1, 2 }, { 0, 1, 0 }, 0.5f, { 0, 1, 2 } },
		{ "a peak of error 1 at bound 1", CurveInterpolator_Linear, { 0, 1, 2 }, { 0, 1, 0 }, 1.0f, { 0, 2 } },
		{ "a small curve keeps its shape", CurveInterpolator_Linear, { 0, 1, 2 }, { 0, 0.002f, 0 }, 0.0025f, { 0, 1, 2 } },
		{ "equal end times", CurveInterpolator_Linear, { 1, 1, 1, 1 }, { 0, 5, -5, 1 }, 0.0f, { 1, 1 } },
		{ "split, then both parts", CurveInterpolator_Linear, { 0, 1, 2, 3, 4, 5, 6 }, { 0, 1, 2, 9, 2, 1, 0 }, 0.01f, { 0, 2, 3, 4, 6 } },
	};
	for (const auto &c : cases)
	{
		CCurveDescriptor	curve;
		Make(curve, 1, c.m_Interp, c.m_Times, c.m_Values);
		EXPECT_TRUE(curve.Simplify(c.m_Tolerance)) << c.m_Name;
		EXPECT_EQ(Copy(curve.m_Times), c.m_KeptTimes) << c.m_Name;
		EXPECT_TRUE(curve.ValidateLayout()) << c.m_Name;
	}
	CCurveDescriptor	broken;
	Make(broken, 1, CurveInterpolator_Linear, { 0, 1, 2 }, { 0, 1 });
	EXPECT_FALSE(broken.Simplify(0.5f));
	EXPECT_EQ(broken.m_Times.Count(), 3u);
}

TEST(CurveSimplify, MatchesTheRecursiveFormAndKeepsEveryRemovedKeyWithinTheBound)
{
	SRand	rand(21);
	for (u32 round = 0; round < 40; ++round)
	{
		const u32					d = 1 + round % 4;
		const ECurveInterpolator	interp = round % 2 == 0 ? CurveInterpolator_Linear : CurveInterpolator_Spline;
		const u32					keys = 3 + rand.Next() % 60;
		CCurveDescriptor			curve;
		// Smooth values with some noise, so that some keys go and some stay.
		std::vector<float>	times(keys), values(keys * d), tangents;
		for (u32 k = 0; k < keys; ++k)
		{
			times[k] = float(k) * 0.1f + rand.Range(0.0f, 0.05f);
			for (u32 c = 0; c < d; ++c)
				values[k * d + c] = sinf(times[k] * (1.0f + c)) + rand.Range(-0.02f, 0.02f);
		}
		if (interp == CurveInterpolator_Spline)
		{
			tangents.resize(2 * keys * d);
			for (float &v : tangents)
				v = rand.Range(-0.1f, 0.1f);
		}
		Make(curve, d, interp, times, values, tangents);
		const float	tolerance = rand.Range(0.0f, 0.1f);
		const float	bound = BoundOf(curve, tolerance);

		SReference	reference{ curve, bound, {} };
		reference.Run(0, keys);
		std::vector<float>	expectedTimes;
		for (u32 k = 0, r = 0; k < keys; ++k)
		{
			if (r < reference.m_Removed.size() && reference.m_Removed[r] == k)
				++r;
			else
				expectedTimes.push_back(times[k]);
		}
		ASSERT_TRUE(std::is_sorted(reference.m_Removed.begin(), reference.m_Removed.end()));

		CCurveDescriptor	original;
		Make(original, d, interp, times, values, tangents);
		ASSERT_TRUE(curve.Simplify(tolerance));
		ASSERT_TRUE(curve.ValidateLayout());
		EXPECT_EQ(Copy(curve.m_Times), expectedTimes) << round;

		// Each removed key lies within the bound of the reduced curve.
		const std::vector<float>	reduced = Raw(curve, times);
		for (u32 k = 0; k < keys; ++k)
		{
			for (u32 c = 0; c < d; ++c)
				EXPECT_LE(fabsf(reduced[k * d + c] - values[k * d + c]), bound * 1.001f + 1e-5f) << round << " key " << k;
		}
	}
}

TEST(CurveSimplify, SplineTangentsAreRescaledToTheNewSegments)
{
	// y = t^3 on keys 0, 0.5, 1, 1.5, 2 with exact tangents per segment of
	// 0.5: the Hermite segments are exact, so the middle keys go at any
	// tolerance and the remaining segment must still be t^3.
	std::vector<float>	times = { 0, 0.5f, 1, 1.5f, 2 }, values, tangents;
	for (float t : times)
	{
		values.push_back(t * t * t);
		tangents.push_back(3 * t * t * 0.5f);
		tangents.push_back(3 * t * t * 0.5f);
	}
	CCurveDescriptor	curve;
	Make(curve, 1, CurveInterpolator_Spline, times, values, tangents);
	ASSERT_TRUE(curve.Simplify(0.001f));
	EXPECT_EQ(Copy(curve.m_Times), (std::vector<float>{ 0, 2 }));
	ASSERT_EQ(curve.m_FloatTangents.Count(), 4u);
	EXPECT_FLOAT_EQ(curve.m_FloatTangents[1], 0.0f);
	EXPECT_FLOAT_EQ(curve.m_FloatTangents[2], 3 * 4 * 2.0f);		// slope 12 over a segment of 2
	EXPECT_EQ(curve.m_FloatTangents[3], 3 * 4 * 0.5f);				// the last out-tangent is left as it was
	const std::vector<float>	v = Raw(curve, { 0.5f, 1.0f, 1.5f });
	EXPECT_NEAR(v[0], 0.125f, 1e-5f);
	EXPECT_NEAR(v[1], 1.0f, 1e-5f);
	EXPECT_NEAR(v[2], 3.375f, 1e-5f);
}

TEST(CurveSimplify, AKeptZeroLengthSegmentKeepsFiniteTangents)
{
	// A jump at t = 1 stays; the key at t = 2 goes. Turning the jump's
	// tangents into slopes would divide by its zero duration.
	CCurveDescriptor	curve;
	Make(curve, 1, CurveInterpolator_Spline, { 0, 1, 1, 2, 3 }, { 0, 1, 5, 6, 7 }, { 1, 1, 1, 2, 2, 1, 1, 1, 1, 1 });
	ASSERT_TRUE(curve.Simplify(0.001f));
	EXPECT_EQ(Copy(curve.m_Times), (std::vector<float>{ 0, 1, 1, 3 }));
	for (float m : curve.m_FloatTangents)
		EXPECT_TRUE(isfinite(m));
	EXPECT_EQ(curve.m_FloatTangents[3], 0.0f);		// the jump's out-tangent
	EXPECT_EQ(curve.m_FloatTangents[5], 2.0f);		// the segment from the jump on: slope 1 over 2
}

TEST(CurveSimplify, AllocationFailuresKeepKeysAndTheCurveValid)
{
	// A spike in the middle of two straight runs.
	std::vector<float>	times, values;
	for (u32 k = 0; k < 21; ++k)
	{
		times.push_back(float(k));
		values.push_back(k == 10 ? 50.0f : 0.0f);
	}
	CCurveDescriptor	curve;
	Make(curve, 1, CurveInterpolator_Linear, times, values);
	{
		CScopedFailingAlloc	fail;						// the work list itself
		EXPECT_FALSE(curve.Simplify(0.01f));
	}
	EXPECT_EQ(Copy(curve.m_Times), times);
	{
		CScopedFailingAlloc	fail(1);					// the list, but not the split's stack
		EXPECT_TRUE(curve.Simplify(0.01f));
	}
	// The left run was reduced; the right one, which waited on the stack, kept its keys.
	std::vector<float>	expected = { 0, 9, 10 };
	for (u32 k = 11; k < 21; ++k)
		expected.push_back(float(k));
	EXPECT_EQ(Copy(curve.m_Times), expected);
	EXPECT_TRUE(curve.ValidateLayout());
	EXPECT_TRUE(curve.Simplify(0.01f));
	EXPECT_EQ(Copy(curve.m_Times), (std::vector<float>{ 0, 9, 10, 11, 20 }));
}

TEST(CurveSimplify, TwentyThousandDeepSplitsRunOnASmallStack)
{
	// A zigzag of growing amplitude: every run splits at its last interior
	// key, so the recursive form would nest once per key.
	const u32			keys = 20000;
	std::vector<float>	times(keys), values(keys);
	for (u32 k = 0; k < keys; ++k)
	{
		times[k] = float(k);
		values[k] = (k % 2 == 0 ? 1.0f : -1.0f) * float(k);
	}
	for (ECurveInterpolator interp : { CurveInterpolator_Linear, CurveInterpolator_Spline })
	{
		CCurveDescriptor	curve;
		Make(curve, 1, interp, times, values, interp == CurveInterpolator_Spline ? std::vector<float>(2 * keys, 0.0f) : std::vector<float>());
		struct SArgs { CCurveDescriptor *m_Curve; bool m_Ok; } args = { &curve, false };
		ASSERT_TRUE(QwTest::RunOnStack(QwTest::kWorkerStackBytes, [&args] { args.m_Ok = args.m_Curve->Simplify(0.0025f); }));
		EXPECT_TRUE(args.m_Ok);
		// The bound is 0.0025 x 39998: only the first small swings go.
		EXPECT_EQ(curve.m_Times.Count(), keys - 48);
		EXPECT_EQ(curve.m_Times[1], 49.0f);
		EXPECT_TRUE(curve.ValidateLayout());
	}
}
