// Downsampling throughput (source bytes per second): the BGRA8 kernel at
// 2048x2048, the generic path at 2047x2047, the Fp16RGBA kernel, against a
// plain scalar 2x2 loop and, when the stb headers (Debian libstb-dev) are
// there, stbir_resize_uint8_generic with its box filter.
#include <benchmark/benchmark.h>

#include "im_bench_boot.h"

#include "im_downsample.h"
#include "im_imaging.h"

#include "kr_caps_cpu.h"
#include "kr_kernel.h"

#include <cstdlib>
#include <random>

#if defined(QW_HAVE_STB_RESIZE)
#	define STB_IMAGE_RESIZE_IMPLEMENTATION
// Defined as empty before the include, so the library's internal checks are neither compiled nor
// timed.
#	define STBIR_ASSERT(x)
#	include <stb/stb_image_resize.h>
#endif

using namespace Flarewisp;

namespace
{
	using QwImagingBench::Boot;

	// Owns a source and a destination buffer, both aligned to 64 bytes. The source is filled from
	// a fixed seed, so each run sees the same pixels.
	struct SImages
	{
		u8	*m_Src;
		u8	*m_Dst;
		SImages(u64 srcBytes, u64 dstBytes)
		{
			// aligned_alloc wants a size that is a multiple of the alignment, hence the rounding
			// up: 100 bytes become (100 + 63) & ~63 = 128.
			m_Src = static_cast<u8*>(std::aligned_alloc(64, (srcBytes + 63) & ~u64(63)));
			m_Dst = static_cast<u8*>(std::aligned_alloc(64, (dstBytes + 63) & ~u64(63)));
			std::mt19937	rng(3);
			// Odd bytes are the high bytes of little-endian halves. Masking with 0x3F clears the
			// sign and the top exponent bit, so the largest half is 0x3FFF, just under 2. The same
			// mask keeps 32-bit floats below 2.
			for (u64 i = 0; i < srcBytes; ++i)
				m_Src[i] = u8(rng()) & ((i & 1) != 0 ? 0x3F : 0xFF);	// finite halves
		}
		~SImages() { std::free(m_Src); std::free(m_Dst); }
	};

	// Args: format, source width (= height), forced generic half kernels.
	void	BM_Downsample(benchmark::State &state)
	{
		if (!Boot())
			return state.SkipWithError("boot failed");
		const u32		format = u32(state.range(0));
		const u32		size = u32(state.range(1));
		// The feature bits are shared by the whole process, so they are saved here and written
		// back at the end; otherwise later cases would run without F16C too.
		const u64		saved = CPU::Caps()->m_EnabledFeatures;
		if (state.range(2) != 0)
			CPU::MutableCaps()->SetEnabledFeatures(saved & ~CPU::FeatureBit(CPU::Feature_F16C));
		// The halves round down, so a 2047 source gives 1023 destination pixels per side.
		const CUint3	srcSize(size, size, 1), dstSize(size / 2, size / 2, 1);
		SImages			images(CImage::ComputeSurfaceSize(format, srcSize), CImage::ComputeSurfaceSize(format, dstSize));
		CImageDownsampler::EPath	path = CImageDownsampler::Path_None;
		for (auto _ : state)
		{
			// Reports through path which route was taken; the label prints it, so a case that
			// falls off the fast kernel is visible in the results.
			CImageDownsampler::Downsample(images.m_Src, srcSize, format, images.m_Dst, dstSize, format, &path);
			benchmark::DoNotOptimize(images.m_Dst[0]);
		}
		state.SetBytesProcessed(state.iterations() * s64(CImage::ComputeSurfaceSize(format, srcSize)));
		// A rate divides the pixel count by the time and kInvert turns that over, giving seconds
		// per destination pixel, which prints in nanoseconds.
		state.counters["ns/dst px"] = benchmark::Counter(double(dstSize.x()) * dstSize.y() * double(state.iterations()),
														 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		// Must come before the features are restored, so that the variant named is the one chosen
		// under the reduced set.
		state.SetLabel(std::string(CImage::GetFormatName(format)) + (path == CImageDownsampler::Path_Kernel ? " kernel " : " generic ") + CImageDownsampler::KernelVariantName());
		CPU::MutableCaps()->SetEnabledFeatures(saved);
	}

	void	BM_PlainBox2x2(benchmark::State &state)
	{
		const u32	size = u32(state.range(0));
		SImages		images(u64(size) * size * 4, u64(size / 2) * (size / 2) * 4);
		for (auto _ : state)
		{
			for (u32 y = 0; y < size / 2; ++y)
				for (u32 x = 0; x < size / 2; ++x)
					for (u32 c = 0; c < 4; ++c)
					{
						// Points at one channel of the top left pixel. The same channel is 4 bytes
						// further in the right neighbour and size * 4 bytes further in the row
						// below.
						const u8	*p = images.m_Src + ((u64(2 * y) * size + 2 * x) * 4 + c);
						// The 2 rounds to nearest: 1, 2, 2 and 2 sum to 7, and (7 + 2) >> 2 = 2
						// where plain truncation would give 1.
						images.m_Dst[(u64(y) * (size / 2) + x) * 4 + c] = u8((p[0] + p[4] + p[size * 4] + p[size * 4 + 4] + 2) >> 2);
					}
			benchmark::DoNotOptimize(images.m_Dst[0]);
		}
		state.SetBytesProcessed(state.iterations() * s64(size) * size * 4);
		state.SetLabel("BGRA8 plain loop");
	}

#if defined(QW_HAVE_STB_RESIZE)
	void	BM_StbResizeBox(benchmark::State &state)
	{
		const u32	size = u32(state.range(0));
		SImages		images(u64(size) * size * 4, u64(size / 2) * (size / 2) * 4);
		for (auto _ : state)
		{
			// Zero strides mean tightly packed rows; 4 and 3 are the channel count and the alpha
			// index. The linear colour space makes it average the stored bytes directly, as the
			// plain loop does.
			stbir_resize_uint8_generic(images.m_Src, s32(size), s32(size), 0, images.m_Dst, s32(size / 2), s32(size / 2), 0, 4, 3, 0,
									   STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
			benchmark::DoNotOptimize(images.m_Dst[0]);
		}
		state.SetBytesProcessed(state.iterations() * s64(size) * size * 4);
		state.SetLabel("BGRA8 stbir box");
	}
#endif
}

// The two Fp16RGBA rows differ only in the last argument, so their gap is the gain from F16C.
BENCHMARK(BM_Downsample)
	->Args({ CImage::Format_BGRA8, 2048, 0 })
	->Args({ CImage::Format_BGRA8, 2047, 0 })
	->Args({ CImage::Format_Fp16RGBA, 2048, 0 })
	->Args({ CImage::Format_Fp16RGBA, 2048, 1 })
	->Args({ CImage::Format_Fp32RGBA, 2048, 0 })
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBox2x2)->Arg(2048)->Unit(benchmark::kMillisecond);
#if defined(QW_HAVE_STB_RESIZE)
BENCHMARK(BM_StbResizeBox)->Arg(2048)->Unit(benchmark::kMillisecond);
#endif
// Defines main, so no other source linked into this program may define one.
BENCHMARK_MAIN();
