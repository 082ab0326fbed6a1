// The curve descriptor's optimised-curve record asked for by many threads at
// once, with two sets of settings in turn: each answer is the record of its
// own settings.
#include "samplers_test_support.h"

#include <atomic>
#include <thread>

using namespace QwSamplersTest;

TEST_F(SamplersTest, OptimisedCurveRecordsFromManyThreads)
{
	const TRefPtr<CParticleNodeSamplerData_Curve>	node = CParticleNodeSamplerData_Curve::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	CResourceDescriptor_Curve	*desc = node->ResourceDesc_Curve();
	const float	times[4] = { 0.0f, 0.3f, 0.6f, 1.0f }, values[4] = { 0.0f, 1.0f, 0.5f, 2.0f };
	ASSERT_TRUE(desc->m_Curve.m_Times.Resize(4) && desc->m_Curve.m_FloatValues.Resize(4));
	for (u32 i = 0; i < 4; ++i)
	{
		desc->m_Curve.m_Times[i] = times[i];
		desc->m_Curve.m_FloatValues[i] = values[i];
	}
	ASSERT_TRUE(desc->Build());
	node->PostBuild();
	ASSERT_NE(node->m_CachedSampler, nullptr);
	SCurveRange	fitted, plain;
	fitted.m_Tolerance = 0.01f;
	ASSERT_TRUE(node->m_CachedSampler->GetOptimizedCurve(fitted, false));
	ASSERT_TRUE(node->m_CachedSampler->GetOptimizedCurve(plain, false));
	EXPECT_EQ(plain.m_Model.m_Kind, CurveModel_None);

	constexpr u32	kThreads = 8;
	std::atomic<u32>	ready{ 0 }, wrong{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&, t]()
		{
			ready.fetch_add(1);
			while (ready.load() < kThreads) {}
			for (u32 i = 0; i < 200; ++i)
			{
				SCurveRange	r;
				const bool	fit = ((i + t) & 1) != 0;
				r.m_Tolerance = fit ? 0.01f : 0.0f;
				if (!node->m_CachedSampler->GetOptimizedCurve(r, false) || r.m_Model.m_Kind != (fit ? fitted : plain).m_Model.m_Kind ||
					r.m_Tolerance != (fit ? 0.01f : 0.0f) || r.m_ValueMax[0] != fitted.m_ValueMax[0])
					wrong.fetch_add(1);
			}
		});
	}
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(wrong.load(), 0u);
}
