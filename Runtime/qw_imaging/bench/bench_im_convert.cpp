// CImageSurface::Convert throughput (GB/s of source bytes), in place (buffer
// held once) and copying (held twice), against a memcpy of the same bytes and
// a plain scalar loop doing the same conversion; and density table builds.
#include <benchmark/benchmark.h>

#include "im_bench_boot.h"

#include "im_surface.h"
#include "im_density.h"
#include "im_imaging.h"

#include "kr_kernel.h"
#include "mt_half_float.h"

#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	typedef CImage	I;
	struct SPair { u32 m_From, m_To; const char *m_Name; };
	// Benchmarks select a pair by its index, so a new row must also be added to the argument list
	// of BM_Convert.
	const SPair	kPairs[] =
	{
		{ I::Format_BGRA8, I::Format_Fp32RGBA, "BGRA8>Fp32RGBA" },
		{ I::Format_Fp32RGBA, I::Format_BGRA8, "Fp32RGBA>BGRA8" },
		{ I::Format_BGRA8, I::Format_BGRA8_sRGB, "BGRA8>BGRA8_sRGB" },
		{ I::Format_Fp16RGBA, I::Format_Fp32RGBA, "Fp16RGBA>Fp32RGBA" },
		{ I::Format_BGRA8, I::Format_Lum8, "BGRA8>Lum8" },
	};

	using QwImagingBench::Boot;

	PRefCountedMemoryBuffer	Source(u32 format, u32 n)
	{
		const u32	bytes = I::ComputeSurfaceSize(format, CUint3(n, n, 1));
		PRefCountedMemoryBuffer	b = CRefCountedMemoryBuffer::Alloc(bytes);
		// Valid values for every format: small halves, unit floats, any bytes.
		for (u32 i = 0; i < bytes; ++i)
			b->Data()[i] = u8(i * 7);
		// Overwrites the byte pattern, since arbitrary bits could form NaNs or infinities. The
		// values run from 0 to 254/255 and then repeat.
		if (format == I::Format_Fp32RGBA)
			for (u32 i = 0; i < bytes / 4; ++i)
				reinterpret_cast<float*>(b->Data())[i] = float(i % 255) / 255.0f;
		// The same ramp as for floats, stored as halves, two bytes each.
		if (format == I::Format_Fp16RGBA)
			for (u32 i = 0; i < bytes / 2; ++i)
				reinterpret_cast<u16*>(b->Data())[i] = HalfFloat::FromFloat(float(i % 255) / 255.0f);
		return b;
	}
}

static void	BM_Convert(benchmark::State &state)
{
	if (!Boot())
	{
		state.SkipWithError("no boot");
		return;
	}
	const SPair	&pair = kPairs[state.range(0)];
	const u32	n = u32(state.range(1));
	const bool	inPlace = state.range(2) != 0;
	// Shared by all iterations, so no conversion may write into it.
	const PRefCountedMemoryBuffer	pristine = Source(pair.m_From, n);
	const u32	bytes = pristine->DataSize();
	for (auto _ : state)
	{
		// Making the surface is kept off the clock, as the in-place case allocates and copies a
		// whole image here.
		state.PauseTiming();
		// In place, the surface gets a fresh copy that it alone holds. Copying, it shares the
		// pristine buffer, whose second holder is this function, so Convert has to leave those
		// bytes alone and write elsewhere. Either way the next iteration starts from the same
		// source.
		CImageSurface	surface(CUint3(n, n, 1), inPlace ? CRefCountedMemoryBuffer::Alloc(bytes, 16, pristine->Data(), bytes) : pristine, pair.m_From);
		state.ResumeTiming();
		surface.Convert(pair.m_To);
		benchmark::DoNotOptimize(surface.m_RawData.Get());
		state.PauseTiming();
		// Releases the converted buffer while the clock is stopped; the destructor, which runs
		// after timing resumes, then has no pixels left to free.
		surface.Clear();
		state.ResumeTiming();
	}
	// Counts source bytes whatever the target size is: Fp32RGBA>BGRA8 is charged 16 bytes per
	// pixel, the opposite direction 4.
	state.SetBytesProcessed(state.iterations() * int64_t(bytes));
	state.SetLabel(std::string(pair.m_Name) + (inPlace ? " in place" : " copying"));
}
// Five pairs, two sizes and two modes give 20 cases, with rates taken from wall-clock time.
BENCHMARK(BM_Convert)->ArgsProduct({ { 0, 1, 2, 3, 4 }, { 256, 2048 }, { 0, 1 } })->UseRealTime();

static void	BM_Memcpy(benchmark::State &state)
{
	const u32	bytes = u32(state.range(0));
	// Both vectors are written when they are built, so the first copy does not also pay for
	// touching new pages.
	std::vector<u8>	a(bytes, 1), b(bytes);
	for (auto _ : state)
	{
		memcpy(b.data(), a.data(), bytes);
		benchmark::DoNotOptimize(b.data());
	}
	state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
// The source sizes of the pairs at 256 and 2048: 4 and 16 bytes per pixel.
BENCHMARK(BM_Memcpy)->Arg(256 * 256 * 4)->Arg(256 * 256 * 16)->Arg(2048 * 2048 * 4)->Arg(2048 * 2048 * 16)->UseRealTime();

static void	BM_ScalarLoopBGRA8ToFp32RGBA(benchmark::State &state)
{
	const u32	n = u32(state.range(0));
	std::vector<u8>	src(size_t(n) * n * 4, 3);
	std::vector<float>	dst(size_t(n) * n * 4);
	for (auto _ : state)
	{
		for (size_t i = 0; i < size_t(n) * n; ++i)
		{
			// Reads source byte 2 first because BGRA stores red third. The factor is 1/255
			// rounded, so 255 maps to about 1.0.
			dst[i * 4 + 0] = float(src[i * 4 + 2]) * 0.003921569f;
			dst[i * 4 + 1] = float(src[i * 4 + 1]) * 0.003921569f;
			dst[i * 4 + 2] = float(src[i * 4 + 0]) * 0.003921569f;
			dst[i * 4 + 3] = float(src[i * 4 + 3]) * 0.003921569f;
		}
		benchmark::DoNotOptimize(dst.data());
	}
	state.SetBytesProcessed(state.iterations() * int64_t(src.size()));
}
BENCHMARK(BM_ScalarLoopBGRA8ToFp32RGBA)->Arg(256)->Arg(2048)->UseRealTime();

// Density tables of a 512 x 512 BGRA8 picture (lattice or wavelet), in ms per build.
static void	BM_DensityBuild(benchmark::State &state)
{
	if (!Boot())
	{
		state.SkipWithError("no boot");
		return;
	}
	const u32	n = 512;
	const CImageSurface	surface(CUint3(n, n, 1), Source(I::Format_BGRA8, n), I::Format_BGRA8);
	SImageDensitySettings	settings;
	settings.m_Algorithm = u32(state.range(0));
	for (auto _ : state)
	{
		// A new object for each pass, so every build starts from nothing; its construction and
		// destruction are part of the measured time.
		CImageDensityData	data;
		benchmark::DoNotOptimize(data.Build(surface, settings));
	}
	state.SetLabel(state.range(0) == 1 ? "wavelet" : "lattice");
}
BENCHMARK(BM_DensityBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
