// Bilinear sampling: ns per sample (items/s) of the linear batch kernels for
// the seven formats, clamp and wrap, generic and (Fp16RGBA) AVX-F16C, on
// 64x64 and 2048x2048 images with 256 coordinates per call; against a plain
// scalar bilinear loop over BGRA8 texels in this binary.
#include <benchmark/benchmark.h>

#include "im_bench_boot.h"

#include "im_sampler_bilinear.h"
#include "im_imaging.h"

#include "kr_caps_cpu.h"
#include "kr_kernel.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	using QwImagingBench::Boot;

	constexpr u32	kCount = 256;

	struct SFormat { u32 m_Format; u32 m_Bytes; const char *m_Name; };
	const SFormat	kFormats[] = {
		{ CImage::Format_BGRA8, 4, "BGRA8" }, { CImage::Format_BGRA8_sRGB, 4, "BGRA8_sRGB" }, { CImage::Format_BGRA4, 2, "BGRA4" },
		{ CImage::Format_BGRA4_sRGB, 2, "BGRA4_sRGB" }, { CImage::Format_Fp32Lum, 4, "Fp32Lum" }, { CImage::Format_Fp32RGBA, 16, "Fp32RGBA" },
		{ CImage::Format_Fp16RGBA, 8, "Fp16RGBA" },
	};

	struct SData
	{
		u8		*m_Texels;
		CFloat2	*m_UV;
		CFloat4	*m_Out;
		SData(u32 bytes)
		{
			m_Texels = static_cast<u8*>(std::aligned_alloc(64, (bytes + 63) & ~63u));
			std::mt19937	rng(1);
			for (u32 i = 0; i < bytes; ++i)
				m_Texels[i] = u8(rng()) & ((i & 1) != 0 ? 0xBF : 0xFF);	// finite halves and floats
			m_UV = static_cast<CFloat2*>(std::aligned_alloc(16, kCount * sizeof(CFloat2)));
			m_Out = static_cast<CFloat4*>(std::aligned_alloc(16, kCount * sizeof(CFloat4)));
			std::uniform_real_distribution<float>	d(-0.2f, 1.2f);
			for (u32 i = 0; i < kCount; ++i)
				m_UV[i] = CFloat2(d(rng), d(rng));
		}
		~SData() { std::free(m_Texels); std::free(m_UV); std::free(m_Out); }
	};

	// The data of the last size stays: filling a large image costs more than
	// the runs that measure it, and the runner calls each case several times.
	SData	&DataFor(u32 bytes)
	{
		static std::unique_ptr<SData>	s_Data;
		static u32						s_Bytes = 0;
		if (s_Data == nullptr || s_Bytes != bytes)
		{
			s_Data.reset();
			s_Data = std::make_unique<SData>(bytes);
			s_Bytes = bytes;
		}
		return *s_Data;
	}

	// Args: format, size, address mode, forced generic.
	void	BM_SampleLinear(benchmark::State &state)
	{
		if (!Boot())
			return state.SkipWithError("boot failed");
		const SFormat	&f = kFormats[state.range(0)];
		const u32		size = u32(state.range(1));
		const auto		address = CImageSampler::EAddressMode(state.range(2));
		const u64		saved = CPU::Caps()->m_EnabledFeatures;
		if (state.range(3) != 0)
			CPU::MutableCaps()->SetEnabledFeatures(saved & ~CPU::FeatureBit(CPU::Feature_F16C));
		SData					&data = DataFor(size * size * f.m_Bytes);
		CImageSamplerBilinear	s;
		if (!s.SetupFromRaw(data.m_Texels, CUint2(size, size), f.m_Format))
			return state.SkipWithError("setup failed");
		const TStridedMemoryView<const CFloat2>	uv(data.m_UV, kCount);
		const TStridedMemoryView<CFloat4>		out(data.m_Out, kCount);
		for (auto _ : state)
		{
			s.SampleLinear(uv, out, address);
			benchmark::DoNotOptimize(data.m_Out[kCount - 1]);
		}
		state.SetItemsProcessed(state.iterations() * kCount);
		state.SetLabel(std::string(f.m_Name) + " " + s.LinearKernelName());
		CPU::MutableCaps()->SetEnabledFeatures(saved);
	}

	// The plain loop: BGRA8, clamped indices, the float filter, one sample at a time.
	void	BM_PlainBilinearLoop(benchmark::State &state)
	{
		const u32	size = u32(state.range(0));
		SData		&data = DataFor(size * size * 4);
		const float	s = float(size);
		for (auto _ : state)
		{
			for (u32 i = 0; i < kCount; ++i)
			{
				const float	px = std::fmin(std::fmax(data.m_UV[i].x() * s - 0.5f, 0.0f), s - 1.001f);
				const float	py = std::fmin(std::fmax(data.m_UV[i].y() * s - 0.5f, 0.0f), s - 1.001f);
				const u32	x = u32(px), y = u32(py);
				const float	fx = px - float(x), fy = py - float(y);
				const u8	*t00 = data.m_Texels + (u64(y) * size + x) * 4;
				const u8	*t01 = t00 + u64(size) * 4;
				float		r[4];
				for (u32 c = 0; c < 4; ++c)
				{
					const float	top = (float(t00[4 + c]) - float(t00[c])) * fx + float(t00[c]);
					const float	bottom = (float(t01[4 + c]) - float(t01[c])) * fx + float(t01[c]);
					r[c] = ((bottom - top) * fy + top) * (1.0f / 255.0f);
				}
				data.m_Out[i] = CFloat4(r[2], r[1], r[0], r[3]);
			}
			benchmark::DoNotOptimize(data.m_Out[kCount - 1]);
		}
		state.SetItemsProcessed(state.iterations() * kCount);
		state.SetLabel("BGRA8 plain loop");
	}

	void	LinearArgs(benchmark::internal::Benchmark *b)
	{
		for (s64 f = 0; f < s64(sizeof(kFormats) / sizeof(kFormats[0])); ++f)
			for (s64 size : { 64, 2048 })
				for (s64 mode : { 0, 1 })
				{
					b->Args({ f, size, mode, 1 });
					if (kFormats[f].m_Format == CImage::Format_Fp16RGBA)
						b->Args({ f, size, mode, 0 });
				}
	}
}

BENCHMARK(BM_SampleLinear)->Apply(LinearArgs);
BENCHMARK(BM_PlainBilinearLoop)->Arg(64)->Arg(2048);
BENCHMARK_MAIN();
