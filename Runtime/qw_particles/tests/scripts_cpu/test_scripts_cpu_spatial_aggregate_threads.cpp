// Eight threads query one spatial layer at once, sums, extrema and curve
// kernels alike: the queries only read the layer and the curve, and every
// thread gets what one thread alone gets.
#include "spatial_aggregate_fixture.h"

#include "ps_samplers_curve.h"
#include "ps_test_scope.h"
#include "ps_test_support.h"

#include <gtest/gtest.h>

#include <thread>

using namespace SpatialAggregateTest;

// One single-threaded run sets the expected results, then eight threads repeat the same three
// queries on the same layer and curve, and their outputs are compared only after all have joined.
TEST(SpatialLayerAggregateThreads, EightThreadsQueryOneLayer)
{
	QwParticlesTest::CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	QwParticlesTest::CScratchFile	file("tests/cpu_spatial_aggregate_threads.qwfx");
	const PResourceDescriptor_Curve	desc = file.New<CResourceDescriptor_Curve>();
	ASSERT_NE(desc, nullptr);
	desc->m_Curve.m_Dimension = 1;
	ASSERT_TRUE(desc->m_Curve.m_Times.Resize(2) && desc->m_Curve.m_FloatValues.Resize(2));
	desc->m_Curve.m_Times[0] = 0.0f;
	desc->m_Curve.m_Times[1] = 1.0f;
	// Weights fall from 1 at the query to 0.25 at the radius, never to 0, so one neighbour is
	// enough for a finite average.
	desc->m_Curve.m_FloatValues[0] = 1.0f;
	desc->m_Curve.m_FloatValues[1] = 0.25f;
	ASSERT_TRUE(desc->Build());
	const PParticleSamplerCPU_Curve	curve = CParticleSamplerCPU_Curve::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 0);
	ASSERT_NE(curve, nullptr);

	std::vector<SPoint>	points;
	for (u32 k = 0; k < 400; ++k)
		points.push_back({ float(k % 10) * 0.3f, float((k / 10) % 10) * 0.3f, float(k / 100) * 0.3f, float(k) * 0.25f, s32(k) });
	// With cells of 0.5, a search box 1.4 wide (twice the radius 0.7) spans several cells.
	const SAggLayer	layer(points, 0.5f);
	std::vector<float>	queries;
	// The last query, k = 63, is (2.8, 2.8, 0.5); point 299 at (2.7, 2.7, 0.6) is about 0.17 away,
	// well within the radius.
	for (u32 k = 0; k < 64; ++k)
		queries.insert(queries.end(), { float(k % 8) * 0.4f, float(k / 8) * 0.4f, 0.5f });

	static const float	kRadius = 0.7f;
	// Each thread's results: the float3 sum, the int maximum and the float kernel average.
	const auto	run = [&](std::vector<float> &sum, std::vector<s32> &max, std::vector<float> &kernel)
	{
		sum = RunAggregate<3, false>(&CPUFn::_FnSpatialLayer_Sum_Impl<3, false>, &layer.m_Record, queries, { kRadius }, 64);
		max = RunAggregate<1, true>(&CPUFn::_FnSpatialLayer_Max_Impl<1, true>, &layer.m_Record, queries, { kRadius }, 64);
		kernel.assign(64, 0.0f);
		const u32	effectID = 0;
		// The contexts are locals of the call, so threads share none of them.
		CParticleContextScene	scene;
		scene.m_EffectIDs = TStridedMemoryView<const u32>(&effectID, 1, 0);
		CParticleContext	context;
		context.m_SceneContext = &scene;
		// Stride 0 makes all 64 lanes read the one radius.
		CPUFn::_FnSpatialLayer_AverageKernel<1, false>(TStridedMemoryView<float>(kernel.data(), 64, 4), &layer.m_Record,
													   TStridedMemoryView<const float>(queries.data(), 64, 12), TStridedMemoryView<const float>(&kRadius, 64, 0),
													   curve.Get(), 0, &scene, &context);
	};
	std::vector<float>	sum, kernel;
	std::vector<s32>	max;
	run(sum, max, kernel);
	// An average without neighbours is +infinity, which would compare equal across threads and
	// prove nothing.
	for (float v : kernel)
		ASSERT_TRUE(std::isfinite(v)) << "every query finds weighted neighbours";

	constexpr u32	kThreads = 8;
	std::vector<float>	sums[kThreads], kernels[kThreads];
	std::vector<s32>	maxima[kThreads];
	std::vector<std::thread>	threads;
	// The index is captured by value because the loop changes it; each thread writes only its own
	// vectors, and the last of its four rounds is what remains.
	for (u32 t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t] { for (u32 round = 0; round < 4; ++round) run(sums[t], maxima[t], kernels[t]); });
	for (std::thread &t : threads)
		t.join();
	for (u32 t = 0; t < kThreads; ++t)
	{
		// The comparison is exact, without tolerance.
		EXPECT_EQ(sums[t], sum) << t;
		EXPECT_EQ(maxima[t], max) << t;
		EXPECT_EQ(kernels[t], kernel) << t;
	}
}
