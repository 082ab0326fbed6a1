// Compiles on several threads fold calls on one texture: the uniformity
// analysis they share runs once, under its lock, and every compile sees its
// result. Reloads of an image on a loader thread, between sampling passes of
// worker threads over the rebuilt descriptor.
#include "samplers_test_support.h"
#include "sampler_script_test.h"
#include "image_resource_test.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace QwSamplersTest;
using namespace Flarewisp::Compiler::IR;

// Each round binds a fresh uniform image to one sampler and lets four threads compile the same
// script against it. Every thread must fold the channel read to the image's own value, and
// afterwards the image must carry the result of the analysis in its flags.
TEST_F(SamplersTest, CompilesOnFourThreadsShareOneImageAnalysis)
{
	// Done once on the main thread, before any worker builds its own script compiler.
	ASSERT_TRUE(CSamplerScript::SetUpProcess());
	PResourceDescriptor_Image	desc = m_File->New<CResourceDescriptor_Image>();
	PParticleSamplerCPU_Texture	sampler = CParticleSamplerCPU_Texture::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 12);
	ASSERT_NE(sampler, nullptr);
	constexpr u32	kThreads = 4;
	for (u32 round = 0; round < 4; ++round)
	{
		// Channel 2 holds the round number, so a result kept from the previous round's image would
		// fold to a different value and be noticed.
		const float	texel[4] = { 0.5f, 1.5f, float(round), 4.0f };
		PImage	image = Mem::New<CImage>();
		image->m_Format = CImage::Format_Fp32RGBA;
		image->m_Frames.Resize(1);
		// Four 32-bit floats make 16 bytes per texel, which gives 65536 bytes for the 64 by 64
		// map.
		PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(64 * 64 * 16, 16);
		for (u32 i = 0; i < 64 * 64; ++i)
			memcpy(buffer->Data() + i * 16, texel, 16);
		image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(64, 64, 1), buffer));
		// The sampler made before the loop is kept. Only the image behind its descriptor changes,
		// so the compiles have to look at the current one.
		desc->m_Resource = TResourcePtr<CImage>(PImage(image).Get(), nullptr);
		std::atomic<u32>	ready{ 0 };
		// Each thread writes only its own int, which needs no lock. 0 means no constant was
		// stored, 1 the right constant and 2 a wrong one.
		std::vector<int>	folded(kThreads, 0);
		std::vector<std::thread>	threads;
		for (u32 t = 0; t < kThreads; ++t)
		{
			threads.emplace_back([&, t]()
			{
				// The compiler is local to the thread; what the threads share is the sampler and
				// the image behind it.
				CSamplerScript	s;
				const u32	P = Compiler::Frequency_PerParticle;
				if (!s.Init({ { "uv", BaseType_Float2, P }, { "outF", BaseType_Float, P } }) || !s.AddSampler("s", "samplerTexture4", sampler.Get()))
					return;
				ready.fetch_add(1);
				// Spins until all four threads have finished their set-up, so that the lowering
				// and folding that follow overlap as much as possible.
				while (ready.load() < kThreads) {}
				if (!s.Lower("outF = s.sampleChannel(uv, 2);"))
					return;
				// The sampler switches are included because the fold depends on the contents of
				// the bound image.
				PCompilerIR	ir = s.Optimized(kAllStagesAndSamplers);
				const CFunction	&fn = *ir->Function();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const SOp_Generic	&op = fn.At(p);
					// A read that was not folded stores the result of a call, fails IsConstant()
					// and leaves the entry at 0.
					if (op.m_Opcode == Opcode_StoreToExternal && op.Operand(0).IsConstant())
					{
						float	v;
						memcpy(&v, ir->Constants()[op.Operand(0).Index()].m_Lanes, 4);
						// Small integers are exact in a float, so a plain comparison is enough.
						folded[t] = v == float(round) ? 1 : 2;
					}
				}
			});
		}
		for (std::thread &t : threads)
			t.join();
		for (u32 t = 0; t < kThreads; ++t)
			EXPECT_EQ(folded[t], 1) << round << " " << t;
		EXPECT_EQ(image->m_Flags & (CImage::Flag_PropertiesComputed | CImage::Flag_ConstantColor), u32(CImage::Flag_PropertiesComputed | CImage::Flag_ConstantColor));
	}
}

// The image is reloaded on a loader thread between sampling passes of four
// worker threads: each pass sees the rebuilt descriptor whole.
TEST_F(ImageResourceTest, ReloadsFromAnotherThreadBetweenSamplingPasses)
{
	PImage	image = MakeImage(CImage::Format_BGRA8, 4, 4);
	PutImage("images/a.tst", image);
	TRefPtr<C>	desc = NewDesc();
	desc->AddUsageFlags(12);
	// The sides are 8, 16, 32 and 64, each different from the size before it, so a descriptor left
	// over from the last round fails the dimension check.
	for (u32 round = 1; round <= 4; ++round)
	{
		const u32	side = 4u << round;
		std::thread	loader([&]()
		{
			// The new map is in place before the broadcast, so whoever handles the reload finds
			// the new pixels.
			image->m_Frames[0].m_Maps[0] = MakeImage(CImage::Format_BGRA8, side, side, { u8(round), 0, 0, 255 })->m_Frames[0].m_Maps[0];
			image->m_OnReloaded.Broadcast(image.Get());
		});
		// Joining here puts the whole reload before the workers start; reload and sampling never
		// overlap in this test.
		loader.join();
		// Fetched again after each reload, because the rebuild may have put another object in
		// place of the last one.
		const CParticleSamplerDescriptor_Image_Default	*sampler = static_cast<CParticleSamplerDescriptor_Image_Default*>(desc->m_SamplerDescriptor.Get());
		ASSERT_NE(sampler, nullptr);
		std::atomic<u32>	good{ 0 };
		std::vector<std::thread>	workers;
		for (u32 t = 0; t < 4; ++t)
		{
			workers.emplace_back([&]()
			{
				// A worker that finds a stale or partial descriptor returns without counting,
				// which shows up as a total below 4.
				if (!sampler->IsConsistent() || sampler->m_Dimensions.x() != side || sampler->m_DensityLookup == nullptr)
					return;
				const CFloat2	uv[4] = { CFloat2(0.1f), CFloat2(0.4f), CFloat2(0.6f), CFloat2(0.9f) };
				CFloat4			out[4];
				// The image has one colour with alpha byte 255, which reads back as exactly 1.0.
				// Only the alpha of the third sample is compared.
				if (sampler->m_ImageSampler->Sample(TStridedMemoryView<const CFloat2>(uv, 4, sizeof(CFloat2)), TStridedMemoryView<CFloat4>(out, 4, sizeof(CFloat4)),
													CImageSamplerInterface::FilterMode_Point, CImageSamplerInterface::AddressMode_Clamp) &&
					out[2].w() == 1.0f)
					good.fetch_add(1);
			});
		}
		for (std::thread &t : workers)
			t.join();
		EXPECT_EQ(good.load(), 4u) << "round " << round;
	}
}
