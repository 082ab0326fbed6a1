// Several threads sampling one curve at once: values, derivatives,
// integrals and range records, each thread checking against results taken
// before the threads started.
#include "curve_test_utils.h"

#include <thread>

using namespace Flarewisp;
using namespace Flarewisp::CurveTest;

TEST(CurveThreads, SeveralThreadsSampleOneCurve)
{
	// The fixed seed gives the same curve and cursors on every run.
	SRand				rand(8);
	CCurveDescriptor	curve;
	MakeRandom(curve, rand, 40, 4, CurveInterpolator_Spline);
	curve.SetLimits(CFloat4(-0.8f), CFloat4(0.8f));
	std::vector<float>	cursors(1024), ends(1024);
	for (u32 i = 0; i < 1024; ++i)
	{
		// Reaches one unit past both end keys, so the held ends are sampled too. Ends are drawn
		// independently of the cursors, so an interval may run backwards.
		cursors[i] = rand.Range(curve.m_Times[0] - 1.0f, curve.m_Times.Last() + 1.0f);
		ends[i] = rand.Range(curve.m_Times[0] - 1.0f, curve.m_Times.Last() + 1.0f);
	}
	const TMemoryView<const float>	c(cursors.data(), 1024), e(ends.data(), 1024);
	// One per thread, so the threads write to separate memory and share only what they read.
	struct SResults
	{
		std::vector<CFloat4>	m_Values = std::vector<CFloat4>(1024), m_Slopes = std::vector<CFloat4>(1024), m_Sums = std::vector<CFloat4>(1024);
		SCurveRange				m_Range;
		bool					m_Ok = true;
	};
	// m_Ok is gathered with &=, so a refusal in an early round is not hidden by a later success.
	auto	run = [&](SResults &r)
	{
		r.m_Ok &= curve.EvalClamped4(c, TStridedMemoryView<CFloat4>(r.m_Values.data(), 1024));
		r.m_Ok &= curve.Derive4(c, TStridedMemoryView<CFloat4>(r.m_Slopes.data(), 1024));
		r.m_Ok &= curve.Integrate4(c, e, TMemoryView<CFloat4>(r.m_Sums.data(), 1024));
		r.m_Range.m_Tolerance = 0.01f;
		r.m_Range.m_ExactQuality = 1;
		r.m_Ok &= curve.ComputeRangeIn(r.m_Range, -1.0f, 3.0f);
	};
	SResults	expected;
	run(expected);
	ASSERT_TRUE(expected.m_Ok);

	constexpr u32	kThreads = 6;
	SResults		results[kThreads];
	std::thread		threads[kThreads];
	// t is captured by value because the loop changes it while threads start.
	for (u32 t = 0; t < kThreads; ++t)
		threads[t] = std::thread([&, t]() { for (u32 round = 0; round < 4; ++round) run(results[t]); });
	// Joining comes before the results are read.
	for (std::thread &t : threads)
		t.join();
	for (const SResults &r : results)
	{
		EXPECT_TRUE(r.m_Ok);
		for (u32 i = 0; i < 1024; ++i)
		{
			// Exact equality, since the same code on the same input must give the same result.
			EXPECT_TRUE(r.m_Values[i] == expected.m_Values[i]) << i;
			EXPECT_TRUE(r.m_Slopes[i] == expected.m_Slopes[i]) << i;
			EXPECT_TRUE(r.m_Sums[i] == expected.m_Sums[i]) << i;
		}
		EXPECT_EQ(r.m_Range.m_Model.m_Kind, expected.m_Range.m_Model.m_Kind);
		EXPECT_EQ(r.m_Range.m_Model.m_MaxError, expected.m_Range.m_Model.m_MaxError);
	}
}
