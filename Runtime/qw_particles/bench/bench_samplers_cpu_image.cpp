// The CPU image sampler: bilinear "sample" of 1024 UVs on BGRA8 and Fp32RGBA
// images of 256^2 and 2048^2 through the script entry against the image
// sampler's own Sample; point "sampleDensity" of 1024 particles on a 1024^2
// image against std::discrete_distribution over its texels; and the lattice
// "remapDensity" of 1024 UVs.
#include "ps_bench_boot.h"
#include "sampler_cpu_image_coords.h"
#include "ps_samplers_image.h"
#include "ps_scripts_cpu.h"

#include "eu_particle_random.h"
#include "im_imaging.h"
#include "kr_caps_cpu.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kCount = 1024;

	// Starts the libraries at the first call and keeps the outcome, so a failure makes the later
	// benchmarks skip as well. Imaging is started only when the base boot succeeded.
	bool	Boot()
	{
		static const bool	s_Ok = QwParticlesBench::Boot() && CQWImaging::Startup(CQWImagingBase::Config());
		return s_Ok;
	}

	// A w x w image of a deterministic pattern, its sampler, density and descriptor.
	struct SImage
	{
		// The descriptor is built on the address of the image sampler in this container, so an
		// SImage must not be copied or moved. Declared first, the container is destroyed after the
		// descriptor and the sampler.
		CImageSamplerContainer	m_Container;
		PParticleSamplerDescriptor_Image_Default	m_Desc;
		PParticleSamplerCPU_Texture	m_Sampler;
		std::vector<CFloat2>	m_UVs;

		SImage(u32 format, u32 w, bool density)
		{
			const u32	texel = format == CImage::Format_Fp32RGBA ? 16 : 4;
			PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(w * w * texel, 16);
			for (u32 i = 0; i < w * w; ++i)
			{
				// The top byte of a wrapping product: texel 1 gets 158. BGRA8 stores it in all
				// four channels, Fp32RGBA stores 158 / 255, about 0.62, in red and constants in
				// the others.
				const u32	v = (i * 2654435761u) >> 24;
				if (texel == 4)
					memset(buffer->Data() + 4 * i, int(v), 4);
				else
				{
					const float	f[4] = { float(v) / 255.0f, 0.5f, 0.25f, 1.0f };
					memcpy(buffer->Data() + 16 * i, f, 16);
				}
			}
			m_Container.m_Surface = CImageSurface(CUint3(w, w, 1), buffer, format);
			m_Container.m_ImageSampler.SetupFromSurface(m_Container.m_Surface);
			if (density)
			{
				// Without sRGB decoding the density follows the stored bytes, which are also the
				// weights the std::discrete_distribution reference reads.
				SImageDensitySettings	settings;
				settings.m_DecodeSRGB = false;
				m_Container.m_DensityData.Build(m_Container.m_Surface, settings);
			}
			m_Desc = Mem::New<CParticleSamplerDescriptor_Image_Default>(&m_Container.m_ImageSampler);
			// Called in both cases. When density is false the data was not built above, so such an
			// image suits only the plain sample benchmarks.
			m_Desc->SetupSamplingData(m_Container.m_DensityData);
			m_Sampler = Mem::New<CParticleSamplerCPU_Texture>(nullptr, nullptr, kInvalidIndex, 12u);
			m_Sampler->m_SamplerDescriptor = m_Desc.Get();
			m_UVs.resize(kCount);
			// U runs from -0.25 to 1.25 and V from 0 to 1, so the address mode has work to do
			// across the U borders. UV 1 is 919 / 999 * 1.5 - 0.25, about 1.13, and 44 / 996,
			// about 0.044.
			for (u32 i = 0; i < kCount; ++i)
				m_UVs[i] = CFloat2(float((i * 7919u) % 1000u) / 999.0f * 1.5f - 0.25f, float((i * 104729u) % 997u) / 996.0f);
		}
	};

	// Looks for the entry whose prefix and name, joined by a colon, equal the key, and returns
	// null when there is none. It builds a string per entry, so the benchmarks call it before
	// their timed loops.
	const ParticleScript::CPU::SFunctionEntry	*FindEntry(const char *key)
	{
		for (const ParticleScript::CPU::SFunctionEntry &e : ParticleScript::CPU::ImageSamplerFunctionEntries())
		{
			if (std::string(e.m_Prefix) + ":" + e.m_Name == key)
				return &e;
		}
		return nullptr;
	}

	// Calls an entry as a script would, with an array of untyped slots. The result comes first,
	// then the sampler, then the arguments in the order of the signature in the key. Nothing
	// checks types or count, so a slot list that does not fit its key reads wrong memory.
	void	CallStub(const ParticleScript::CPU::SFunctionEntry &e, void *const *slots, u32 count)
	{
		reinterpret_cast<Compiler::FCPUCallStub>(e.m_Binding.m_CallStub)(slots, count, e.m_Binding.m_Function, nullptr);
	}

	// An int travels by value inside the slot itself, in its first four bytes with the rest zero,
	// whereas a view is passed by its address.
	void	*IntSlot(s32 v) { void *slot = nullptr; memcpy(&slot, &v, 4); return slot; }

	u32		Format(s64 arg) { return arg == 0 ? u32(CImage::Format_BGRA8) : u32(CImage::Format_Fp32RGBA); }

	// Args: format (0 BGRA8, 1 Fp32RGBA), size.
	void	BM_SampleEntry(benchmark::State &state)
	{
		const ParticleScript::CPU::SFunctionEntry	*e = FindEntry("samplerTexture4:sample_float2_int_int");
		if (!Boot() || e == nullptr)
		{
			state.SkipWithError("boot");
			return;
		}
		SImage	img(Format(state.range(0)), u32(state.range(1)), false);
		alignas(16) CFloat4	out[kCount];
		TStridedMemoryView<CFloat4>			r(out, kCount);
		TStridedMemoryView<const CFloat2>	uv(img.m_UVs.data(), kCount);
		// Both views and the image outlive the loop, so the same slots serve all iterations and
		// their setup is not timed.
		void	*slots[5] = { &r, img.m_Sampler.Get(), &uv, IntSlot(1), IntSlot(1) };
		for (auto _ : state)
		{
			CallStub(*e, slots, 5);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}
	// The sizes range from 256 KiB (BGRA8, 256^2) to 64 MiB (Fp32RGBA, 2048^2), so the larger
	// images also measure cache misses.
	BENCHMARK(BM_SampleEntry)->ArgsProduct({ { 0, 1 }, { 256, 2048 } });

	// Same UVs, formats and sizes as BM_SampleEntry, without the slots and the stub, so the gap
	// between the two is the cost of the script entry.
	void	BM_SampleDirect(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot");
			return;
		}
		SImage	img(Format(state.range(0)), u32(state.range(1)), false);
		alignas(16) CFloat4	out[kCount];
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(img.m_Container.m_ImageSampler.Sample(TStridedMemoryView<const CFloat2>(img.m_UVs.data(), kCount), TStridedMemoryView<CFloat4>(out, kCount),
																	   CImageSamplerInterface::FilterMode_Linear, CImageSamplerInterface::AddressMode_Wrap));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}
	BENCHMARK(BM_SampleDirect)->ArgsProduct({ { 0, 1 }, { 256, 2048 } });

	// Built at the first call and shared by the density benchmarks, since building the density of
	// a million texels for each would be slow. Call it only after Boot has succeeded, as the
	// constructor already uses the engine's allocator and imaging.
	SImage	&DensityImage()
	{
		static SImage	s_Image(CImage::Format_BGRA8, 1024, true);
		return s_Image;
	}

	void	BM_SampleDensityEntry(benchmark::State &state)
	{
		const ParticleScript::CPU::SFunctionEntry	*e = FindEntry("samplerTexture4:sampleDensity_int_RandCtx");
		if (!Boot() || e == nullptr)
		{
			state.SkipWithError("boot");
			return;
		}
		SImage	&img = DensityImage();
		std::vector<u32>	lanes(kCount);
		// The multiplier is odd, so all lanes get different seeds, and the added 1 keeps lane 0
		// from starting at zero.
		for (u32 i = 0; i < kCount; ++i)
			lanes[i] = i * 2654435761u + 1;
		CParticleRandomContext	random(nullptr, lanes.data(), kCount);
		std::vector<CFloat2>	out(kCount);
		TStridedMemoryView<CFloat2>	r(out.data(), kCount);
		void	*slots[4] = { &r, img.m_Sampler.Get(), IntSlot(0), &random };
		for (auto _ : state)
		{
			CallStub(*e, slots, 4);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}
	BENCHMARK(BM_SampleDensityEntry);

	// The same draw with the standard library: one weight per texel.
	void	BM_SampleDensityStdDiscrete(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot");
			return;
		}
		const u32	w = 1024;
		std::vector<double>	weights(w * w);
		const u8	*texels = DensityImage().m_Container.m_Surface.m_RawData->Data();
		// The first byte is enough as a weight because the four channels of a texel are equal. The
		// distribution is built from the weights before the loop, so only the draws are timed.
		for (u32 i = 0; i < w * w; ++i)
			weights[i] = double(texels[4 * i]);
		std::discrete_distribution<u32>	pick(weights.begin(), weights.end());
		std::minstd_rand	rng(1);
		std::vector<CFloat2>	out(kCount);
		for (auto _ : state)
		{
			for (u32 i = 0; i < kCount; ++i)
			{
				// Turns the drawn texel index into the UV of the texel's centre: 1025 is column 1,
				// row 1, so both coordinates are 1.5 / 1024.
				const u32	t = pick(rng);
				out[i] = CFloat2((float(t % w) + 0.5f) / float(w), (float(t / w) + 0.5f) / float(w));
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}
	BENCHMARK(BM_SampleDensityStdDiscrete);

	// Arg: mode (0 point, 1 linear).
	void	BM_RemapDensityLattice(benchmark::State &state)
	{
		const ParticleScript::CPU::SFunctionEntry	*e = FindEntry("samplerTexture4:remapDensity_float2_int");
		if (!Boot() || e == nullptr)
		{
			state.SkipWithError("boot");
			return;
		}
		SImage	&img = DensityImage();
		std::vector<CFloat2>	out(kCount);
		TStridedMemoryView<CFloat2>			r(out.data(), kCount);
		TStridedMemoryView<const CFloat2>	uv(img.m_UVs.data(), kCount);
		// The mode goes by value in the last slot. The UVs are those of the sample benchmarks, so
		// part of them lie outside [0, 1] in U.
		void	*slots[4] = { &r, img.m_Sampler.Get(), &uv, IntSlot(s32(state.range(0))) };
		for (auto _ : state)
		{
			CallStub(*e, slots, 4);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}
	BENCHMARK(BM_RemapDensityLattice)->Arg(0)->Arg(1);

	// Texel IDs of 1M UVs (a quarter of them outside [0, 1)) on a 1024 × 512
	// image, clamped and wrapped: the SSE2 kernel against the AVX2 one.
	constexpr u32	kTexelUVs = 1u << 20;
	// 32-byte aligned: the wide kernel takes aligned packed views only.
	alignas(32) CFloat2	g_TexelUVs[kTexelUVs];
	// Global because 4 MiB of IDs and 8 MiB of UVs could overflow the stack as locals.
	alignas(32) s32		g_TexelIDs[kTexelUVs];

	void	BM_TexelUVToIDs(benchmark::State &state)
	{
		const bool	avx2 = state.range(0) != 0;
		const bool	wrap = state.range(1) != 0;
		// The CPU test has to come before the kernel call, since AVX2 instructions fault on a
		// processor without them. It runs only once Boot has succeeded.
		if (!Boot() || (avx2 && !CPU::Caps()->HasFeature(CPU::Feature_AVX2_ALU)))
		{
			state.SkipWithError("boot or no AVX2");
			return;
		}
		// Seeded afresh with the same number, so all four cases convert the same UVs.
		std::mt19937	rng(5);
		std::uniform_real_distribution<float>	d(-0.25f, 1.25f);
		for (CFloat2 &uv : g_TexelUVs)
			uv = CFloat2(d(rng), d(rng));
		const TStridedMemoryView<s32>			out(g_TexelIDs, kTexelUVs);
		const TStridedMemoryView<const CFloat2>	in(g_TexelUVs, kTexelUVs);
		for (auto _ : state)
		{
			// The branch is taken once per million UVs, so it does not show in the timing.
			if (avx2)
				ImageSamplerCPU::TexelUVToIDs_AVX2(out, in, 1024, 512, wrap);
			else
				ImageSamplerCPU::TexelUVToIDs_SSE2(out, in, 1024, 512, wrap);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kTexelUVs);
	}
	BENCHMARK(BM_TexelUVToIDs)->ArgsProduct({ { 0, 1 }, { 0, 1 } });
}
