// Eight threads sample shared samplers while another flips the CPU features:
// every batch equals the reference, whichever kernel set it ran on.
#include "../im_samplers/im_sampler_test_util.h"
#include "im_test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace Flarewisp;
using namespace QwSamplerTest;

namespace
{
	class SamplerThreads : public QwImagingTest::CImagingFixture {};
}

TEST_F(SamplerThreads, SamplingAgreesWhileFeaturesFlip)
{
	const u32	w = 64, h = 64, count = 256;
	const std::vector<u8>	bgra = QwImagingTest::RandomBytes(w * h * 4, 1);
	std::vector<u8>	fp16 = QwImagingTest::RandomBytes(w * h * 8, 2);
	// Random bytes would otherwise include infinities and NaNs, and a thread that switched kernel
	// sets would report a mismatch with nothing wrong in the threading.
	for (size_t i = 1; i < fp16.size(); i += 2)
		fp16[i] &= 0xBF;	// no exponent 31: both sets agree
	CImageSampler	samplers[2];
	ASSERT_TRUE(samplers[0].SetupFromRaw(bgra.data(), CUint2(w, h), CImage::Format_BGRA8));
	ASSERT_TRUE(samplers[1].SetupFromRaw(fp16.data(), CUint2(w, h), CImage::Format_Fp16RGBA));

	TAligned<CFloat2>	uv(count);
	std::mt19937	rng(3);
	std::uniform_real_distribution<float>	d(-2.0f, 2.0f);
	for (u32 i = 0; i < count; ++i)
		uv[i] = CFloat2(d(rng), d(rng));
	const TStridedMemoryView<const CFloat2>	uvView(uv.Data(), count);

	// Computed on this thread before the others start and before any feature changes, so it shows
	// what the starting kernel set returns.
	std::vector<CFloat4>	reference[2];
	for (u32 k = 0; k < 2; ++k)
	{
		TAligned<CFloat4>	out(count);
		ASSERT_TRUE(samplers[k].Sample(uvView, TStridedMemoryView<CFloat4>(out.Data(), count), CImageSampler::FilterMode_Point, CImageSampler::AddressMode_Wrap));
		reference[k].assign(out.Data(), out.Data() + count);
	}

	std::atomic<bool>	stop{ false };
	std::atomic<u32>	mismatches{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 8; ++t)
		threads.emplace_back([&, t]
		{
			// Each thread writes to its own output. The samplers, coordinates and references are
			// shared and only sampled or read here.
			TAligned<CFloat4>	out(count);
			// Even threads use the BGRA8 sampler and odd ones the Fp16RGBA sampler, four threads
			// each.
			const u32	k = t & 1;
			// Relaxed order is enough, because the flag carries no other data and the joins below
			// order everything else.
			while (!stop.load(std::memory_order_relaxed))
			{
				samplers[k].Sample(uvView, TStridedMemoryView<CFloat4>(out.Data(), count), CImageSampler::FilterMode_Point, CImageSampler::AddressMode_Wrap);
				if (!SameBits(out.Data(), reference[k].data(), count * sizeof(CFloat4)))
					mismatches.fetch_add(1);
			}
		});
	const u64	saved = CPU::Caps()->m_EnabledFeatures;
	// Clears both AVX2 bits and leaves the other features alone, so the flips switch between the
	// starting set and the generic one.
	const u64	generic = saved & ~(CPU::FeatureBit(CPU::Feature_AVX2_ALU) | CPU::FeatureBit(CPU::Feature_AVX2_Gather));
	for (u32 flip = 0; flip < 200; ++flip)
		CPU::MutableCaps()->SetEnabledFeatures((flip & 1) != 0 ? saved : generic);
	// The mask outlives this test, so it must end at its starting value whatever the number of
	// flips.
	CPU::MutableCaps()->SetEnabledFeatures(saved);
	stop = true;
	for (std::thread &th : threads)
		th.join();
	// Read after the joins, when no thread can add to the count any more.
	EXPECT_EQ(0u, mismatches.load());
}
