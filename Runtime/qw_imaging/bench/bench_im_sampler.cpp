// Point sampling: ns per sample (items/s) of the batch kernels, generic and
// AVX2, clamp and wrap, on 64x64 and 2048x2048 images with 256 coordinates
// per call; against a plain scalar loop doing the same sampling in this
// binary, and the per-texel path (a strided output).
#include <benchmark/benchmark.h>

#include "im_bench_boot.h"

#include "im_sampler.h"
#include "im_imaging.h"

#include "kr_caps_cpu.h"
#include "kr_half_float.h"
#include "kr_kernel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	using QwImagingBench::Boot;

	constexpr u32	kCount = 256;

	// A size of 0 bytes per texel marks a block-compressed format, whose storage is worked out
	// from 4 x 4 blocks instead.
	struct SFormat { u32 m_Format; u32 m_Bytes; const char *m_Name; };
	const SFormat	kFormats[] = {
		{ CImage::Format_BGRA8, 4, "BGRA8" }, { CImage::Format_BGRA4, 2, "BGRA4" }, { CImage::Format_BC1, 0, "BC1" },
		{ CImage::Format_Fp32RGBA, 16, "Fp32RGBA" }, { CImage::Format_Fp16RGBA, 8, "Fp16RGBA" },
	};

	struct SData
	{
		std::vector<u8>	m_Texels;
		CFloat2			*m_UV;
		CFloat4			*m_Out;
		SData(const SFormat &f, u32 size)
		{
			// For BC1 at 64 x 64 this is 16 * 16 * 8 = 2048 bytes; the size has to be a multiple
			// of 4.
			const u32	bytes = f.m_Bytes != 0 ? size * size * f.m_Bytes : (size / 4) * (size / 4) * 8;
			m_Texels.resize(bytes);
			std::mt19937	rng(1);
			for (u8 &b : m_Texels)
				b = u8(rng());
			// Clears the top exponent bit in the high byte of each half, which rules out
			// infinities and NaNs and keeps magnitudes below 2. Signs stay random.
			if (f.m_Format == CImage::Format_Fp16RGBA)
				for (size_t i = 1; i < m_Texels.size(); i += 2)
					m_Texels[i] &= 0xBF;
			m_UV = static_cast<CFloat2*>(std::aligned_alloc(16, kCount * sizeof(CFloat2)));
			// Twice the packed size, because the strided case writes one 16-byte result every 32
			// bytes: 256 * 32 = 8192.
			m_Out = static_cast<CFloat4*>(std::aligned_alloc(16, 2 * kCount * sizeof(CFloat4)));
			// Reaches past 0 and 1 on both sides, so clamping and wrapping both have real work to
			// do.
			std::uniform_real_distribution<float>	d(-1.5f, 1.5f);
			for (u32 i = 0; i < kCount; ++i)
				m_UV[i] = CFloat2(d(rng), d(rng));
		}
		~SData() { std::free(m_UV); std::free(m_Out); }
	};

	// args: format index, size, address mode, generic (1) or default (0), strided output (1)
	// The data of the last format and size stays: filling a large image costs
	// more than the runs that measure it, and the runner calls each case
	// several times, the cases of one format and size in a row.
	SData	&DataFor(const SFormat &f, u32 size)
	{
		static std::unique_ptr<SData>	s_Data;
		static const SFormat			*s_Format = nullptr;
		static u32						s_Size = 0;
		// Formats are compared by address, which works because callers pass elements of kFormats.
		// A call with another format or size destroys the old data, so a returned reference must
		// not be kept across calls.
		if (s_Data == nullptr || s_Format != &f || s_Size != size)
		{
			// Frees the old image before the new one is built, so two large ones never exist
			// together; Fp32RGBA at 2048 x 2048 alone takes 64 MiB.
			s_Data.reset();
			s_Data = std::make_unique<SData>(f, size);
			s_Format = &f;
			s_Size = size;
		}
		return *s_Data;
	}

	void	BM_Sampler(benchmark::State &state)
	{
		if (!Boot())
			return state.SkipWithError("boot failed");
		const SFormat	&f = kFormats[state.range(0)];
		const u32		size = u32(state.range(1));
		const auto		address = CImageSampler::EAddressMode(state.range(2));
		const u64		saved = CPU::Caps()->m_EnabledFeatures;
		// Done before the sampler is set up, so both setup and sampling see the reduced feature
		// set.
		if (state.range(3) != 0)
			CPU::MutableCaps()->SetEnabledFeatures(saved & ~(CPU::FeatureBit(CPU::Feature_AVX2_ALU) | CPU::FeatureBit(CPU::Feature_AVX2_Gather) | CPU::FeatureBit(CPU::Feature_F16C)));
		SData	&data = DataFor(f, size);
		CImageSampler	s;
		if (!s.SetupFromRaw(data.m_Texels.data(), CUint2(size, size), f.m_Format))
			return state.SkipWithError("setup failed");
		const TStridedMemoryView<const CFloat2>	uv(data.m_UV, kCount);
		// A packed view steps by 16 bytes, the size of one result. A step of 32 leaves gaps, which
		// the batch kernels do not write, so it selects the per-texel path.
		const TStridedMemoryView<CFloat4>		out(data.m_Out, kCount, state.range(4) != 0 ? 32 : 16);
		for (auto _ : state)
		{
			s.Sample(uv, out, CImageSampler::FilterMode_Point, address);
			benchmark::DoNotOptimize(data.m_Out);
			// Makes the compiler treat the output as read, so the stores cannot be dropped or
			// moved out of the loop.
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
		// The kernel set is named while the reduced features are still in force, then the saved
		// bits go back.
		state.SetLabel(std::string(f.m_Name) + (state.range(4) != 0 ? " per-texel" : (std::string(" ") + s.KernelSetName())));
		CPU::MutableCaps()->SetEnabledFeatures(saved);
	}

	// The plain loop: the same addressing and decoding written the obvious way.
	CFloat4	PlainTexel(const SFormat &f, const u8 *t, u32 size, u32 x, u32 y)
	{
		switch (f.m_Format)
		{
		case CImage::Format_BGRA8:
		{
			const u8	*p = t + (y * size + x) * 4;
			return CFloat4(p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f);
		}
		case CImage::Format_BGRA4:
		{
			u16	w;
			memcpy(&w, t + (y * size + x) * 2, 2);
			// From the top, the nibbles are alpha, red, green and blue: 0xF840 gives red 8/15,
			// green 4/15, blue 0 and alpha 1.
			return CFloat4(((w >> 8) & 15) / 15.0f, ((w >> 4) & 15) / 15.0f, (w & 15) / 15.0f, (w >> 12) / 15.0f);
		}
		case CImage::Format_BC1:
		{
			// Finds the 8-byte block holding the texel. At size 64, x = 5 and y = 6 lie in block 1
			// * 16 + 1 = 17, at byte 136.
			const u8	*b = t + ((y / 4) * (size / 4) + x / 4) * 8;
			u16	c[2];
			u32	bits;
			memcpy(c, b, 4);
			memcpy(&bits, b + 4, 4);
			// Two bits per texel, row by row from the lowest bit. The texel at x = 5, y = 6 is
			// number 2 * 4 + 1 = 9 in its block, so its code is at bit 18.
			const u32	code = (bits >> (2 * ((y % 4) * 4 + x % 4))) & 3;
			float	rgb[2][3];
			for (u32 k = 0; k < 2; ++k)
			{
				rgb[k][0] = (c[k] >> 11) / 31.0f;
				rgb[k][1] = ((c[k] >> 5) & 63) / 63.0f;
				rgb[k][2] = (c[k] & 31) / 31.0f;
			}
			// These defaults are code 0, the first endpoint, opaque.
			float	w0 = 1.0f, w1 = 0.0f, a = 1.0f;
			if (code == 1) { w0 = 0.0f; w1 = 1.0f; }
			else if (code >= 2)
			{
				// The order of the endpoints selects the mode. If the first is larger, codes 2 and
				// 3 are the one-third blends; otherwise code 2 is the midpoint and code 3 is
				// transparent black.
				if (c[0] > c[1]) { w0 = code == 2 ? 2.0f / 3.0f : 1.0f / 3.0f; w1 = 1.0f - w0; }
				else if (code == 2) { w0 = w1 = 0.5f; }
				else { w0 = w1 = 0.0f; a = 0.0f; }
			}
			return CFloat4(rgb[0][0] * w0 + rgb[1][0] * w1, rgb[0][1] * w0 + rgb[1][1] * w1, rgb[0][2] * w0 + rgb[1][2] * w1, a);
		}
		case CImage::Format_Fp32RGBA:
		{
			CFloat4	v;
			memcpy(&v, t + (y * size + x) * 16, 16);
			return v;
		}
		// Takes Fp16RGBA, the one remaining entry of kFormats; another format added there needs
		// its own case.
		default:
		{
			u16	h[4];
			memcpy(h, t + (y * size + x) * 8, 8);
			return CFloat4(HalfFloat::ToFloat(h[0]), HalfFloat::ToFloat(h[1]), HalfFloat::ToFloat(h[2]), HalfFloat::ToFloat(h[3]));
		}
		}
	}

	u32	PlainAxis(float t, u32 size, bool wrap)
	{
		if (wrap)
		{
			const float	f = std::floor(t * float(size));
			const s64	i = std::isfinite(f) ? s64(f) : 0;
			// The remainder of a negative number is negative in C++, so the size is added and the
			// remainder taken again: t = -0.25 at size 64 gives -16, then 48.
			return u32(((i % s64(size)) + size) % size);
		}
		const float	p = t * float(size);
		// The test p > 0 is false for NaN too, which therefore lands on texel 0. At size 64, t =
		// 1.5 gives 96 and is held at 63. Comparing before the cast keeps out-of-range floats away
		// from the integer conversion.
		return p > 0.0f ? (p < float(size - 1) ? u32(p) : size - 1) : 0;
	}

	void	BM_PlainLoop(benchmark::State &state)
	{
		const SFormat	&f = kFormats[state.range(0)];
		const u32		size = u32(state.range(1));
		const bool		wrap = state.range(2) != 0;
		SData	&data = DataFor(f, size);
		for (auto _ : state)
		{
			for (u32 i = 0; i < kCount; ++i)
				data.m_Out[i] = PlainTexel(f, data.m_Texels.data(), size, PlainAxis(data.m_UV[i].x(), size, wrap), PlainAxis(data.m_UV[i].y(), size, wrap));
			benchmark::DoNotOptimize(data.m_Out);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
		state.SetLabel(std::string(f.m_Name) + " plain loop");
	}

	// Format and size are the outer loops, so neighbouring cases reuse the data kept by DataFor.
	// The innermost pair runs generic and default kernels back to back. That makes 40 cases, plus
	// five strided ones at size 64 with address mode 0.
	void	SamplerArgs(benchmark::internal::Benchmark *b)
	{
		for (s64 f = 0; f < 5; ++f)
			for (s64 size : { 64, 2048 })
				for (s64 mode = 0; mode < 2; ++mode)
				{
					b->Args({ f, size, mode, 1, 0 });
					b->Args({ f, size, mode, 0, 0 });
				}
		for (s64 f = 0; f < 5; ++f)
			b->Args({ f, 64, 0, 0, 1 });
	}
	// Uses the same first three arguments as SamplerArgs, so each plain result has a sampler case
	// to stand against.
	void	PlainArgs(benchmark::internal::Benchmark *b)
	{
		for (s64 f = 0; f < 5; ++f)
			for (s64 size : { 64, 2048 })
				for (s64 mode = 0; mode < 2; ++mode)
					b->Args({ f, size, mode });
	}
}

BENCHMARK(BM_Sampler)->Apply(SamplerArgs);
BENCHMARK(BM_PlainLoop)->Apply(PlainArgs);
