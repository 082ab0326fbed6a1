// The curve descriptor's optimised-curve record asked for by many threads at
// once, with two sets of settings in turn: each answer is the record of its
// own settings.
#include "samplers_test_support.h"

#include <atomic>
#include <thread>

using namespace QwSamplersTest;

// Worker threads ask one curve for optimised records at two tolerances, 0.01 and 0, and add to an
// atomic counter whenever an answer does not fit its request; the owning thread checks the counter
// after joining them. The first test compares with two records fetched before the threads start,
// while nothing changes. The second edits fields of the descriptor during the requests, so it
// compares only with values that no edit alters.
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
			// Spin until all eight threads have started, so that their requests overlap.
			while (ready.load() < kThreads) {}
			for (u32 i = 0; i < 200; ++i)
			{
				SCurveRange	r;
				// At the same i, neighbouring threads ask for different tolerances: for i = 0,
				// thread 0 asks for 0 and thread 1 for 0.01.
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

// Sixteen compile jobs ask for two analyses while the owning thread edits the
// settings that invalidate the cache: every answer is the analysis of its own
// request.
TEST_F(SamplersTest, OptimisedCurveAnalysesDuringEdits)
{
	const TRefPtr<CResourceDescriptor_Curve>	desc = m_File->New<CResourceDescriptor_Curve>();
	ASSERT_NE(desc, nullptr);
	const float	times[4] = { 0.0f, 0.3f, 0.6f, 1.0f }, values[4] = { 0.0f, 1.0f, 0.5f, 2.0f };
	desc->SetCurveKeys(TMemoryView<const float>(times, 4), TMemoryView<const float>(values, 4), TMemoryView<const float>());
	ASSERT_TRUE(desc->Build());
	const u32	quality = CResourceDescriptor_Curve::FieldIndex(CStringView("Quality"));
	const u32	maxError = CResourceDescriptor_Curve::FieldIndex(CStringView("MaxError"));

	constexpr u32	kThreads = 16;
	std::atomic<u32>	ready{ 0 }, wrong{ 0 };
	std::atomic<bool>	done{ false };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&, t]()
		{
			ready.fetch_add(1);
			// At least 100 requests, and more until the edits are over, so no worker stops before
			// the last edit.
			for (u32 i = 0; i < 100 || !done.load(); ++i)
			{
				SCurveRange	r;
				r.m_Tolerance = ((i + t) & 1) != 0 ? 0.01f : 0.0f;
				const float	asked = r.m_Tolerance;
				// The maximum stays 2, the value of the last key, because the edits touch Quality
				// and MaxError but not the keys.
				if (!desc->GetOptimizedCurve(r, false) || r.m_Tolerance != asked || r.m_ValueDimension != 1 || r.m_ValueMax[0] != 2.0f)
					wrong.fetch_add(1);
			}
		});
	}
	while (ready.load() < kThreads) {}
	for (u32 i = 0; i < 16; ++i)
	{
		// Quality alternates between 0 and 2 while MaxError climbs from 0 to 0.15, so from the
		// second pass on both differ from the pass before.
		const u32	q = i & 1 ? 2u : 0u;
		const float	e = float(i) * 0.01f;
		EXPECT_TRUE(desc->SetField(quality, &q));
		EXPECT_TRUE(desc->SetField(maxError, &e));
	}
	done = true;
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(wrong.load(), 0u);
	EXPECT_GT(desc->AnalysisCount(), 1u);
}
