// Worker threads sample one inline image sampler through its bindings while
// another thread makes and drops samplers of the same image, adding and
// removing their reload listeners.
#include "cpu_image_test.h"

#include <atomic>
#include <thread>

using namespace QwSamplersTest;

// Workers compare each of their samples with an answer computed before any thread starts, so a
// sampler coming or going that disturbs the shared one shows up as a mismatch.
TEST_F(CpuImageTest, WorkersSampleWhileSamplersOfTheImageComeAndGo)
{
	std::vector<u8>	grey(64 * 64);
	for (u32 i = 0; i < grey.size(); ++i)
		grey[i] = u8(i * 13);
	PImage	image = GreyImage(64, 64, grey);
	PutImage("images/t.tst", image);
	PParticleSamplerCPU_Texture	shared = Inline("images/t.tst");
	ASSERT_NE(shared, nullptr);
	// The single-threaded answers every worker must find.
	constexpr u32	n = 96;
	std::vector<CFloat2>	uv(n);
	// v runs from 0.7 down to about -0.29, so part of the inputs lies outside the image and
	// depends on the wrap mode.
	for (u32 i = 0; i < n; ++i)
		uv[i] = CFloat2(float(i) / float(n), float(n - i) / float(n) - 0.3f);
	const CUVIn	in(uv.data(), n);
	std::vector<CFloat4>	expected(n);
	// The two ones match the `linear` and `wrap` slots the workers pass.
	ASSERT_TRUE(Desc(*shared)->Sample(SParticleEvaluationBuffer(expected.data(), n, 16, BaseType_Float4), in, 1, 1));

	std::atomic<u32>	mismatches{ 0 };
	std::vector<std::thread>	workers;
	for (u32 t = 0; t < 3; ++t)
	{
		workers.emplace_back([&, t]()
		{
			SLanes	lanes(n, t + 1);
			for (u32 round = 0; round < 40; ++round)
			{
				std::vector<CFloat4>	texels(n);
				TStridedMemoryView<CFloat4>	r(texels.data(), n);
				void	*linear = nullptr, *wrap = nullptr;
				const s32	one = 1;
				memcpy(&linear, &one, 4);
				memcpy(&wrap, &one, 4);
				CallBinding("samplerTexture4:sample_float2_int_int", { &r, shared.Get(), const_cast<CUVIn*>(&in), linear, wrap });
				for (u32 i = 0; i < n; ++i)
					mismatches += texels[i] == expected[i] ? 0u : 1u;
				std::vector<CFloat2>	points(n);
				TStridedMemoryView<CFloat2>	p(points.data(), n);
				// The null slot is mode 0. These points are not compared; the call only adds load
				// on the density tables.
				CallBinding("samplerTexture4:sampleDensity_int_RandCtx", { &p, shared.Get(), nullptr, &lanes.m_Random });
				std::vector<s32>	ids(n);
				TStridedMemoryView<s32>	id(ids.data(), n);
				CallBinding("samplerTexture4:texelUVToID_float2_int", { &id, shared.Get(), const_cast<CUVIn*>(&in), wrap });
				for (u32 i = 0; i < n; ++i)
					mismatches += (ids[i] >= 0 && ids[i] < 64 * 64) ? 0u : 1u;
			}
		});
	}
	std::thread	churn([&]()
	{
		for (u32 i = 0; i < 30; ++i)
		{
			PParticleSamplerCPU_Texture	a = Inline("images/t.tst");
			PParticleSamplerCPU_Texture	b = Inline("images/t.tst", 4);
			// Drops the older sampler first, while `b` still listens, so listeners are not removed
			// in the reverse order of their adding.
			a = nullptr;
		}
	});
	// The threads use locals by reference, so all must end before the counts are read.
	churn.join();
	for (std::thread &w : workers)
		w.join();
	EXPECT_EQ(mismatches.load(), 0u);
	EXPECT_EQ(image->m_OnReloaded.Count(), 1u) << "only the shared sampler still listens";
}
