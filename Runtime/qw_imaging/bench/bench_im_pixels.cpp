// Block decoding and sRGB remap throughput (GB/s of output) against a memcpy of
// the same output bytes.
#include <benchmark/benchmark.h>

#include "im_compression.h"
#include "im_conversion.h"
#include "im_remap.h"
#include "im_imaging.h"
#include "im_test_blocks.h"

#include <cstring>

using namespace Flarewisp;
using namespace QwImagingTest;

// The input is compressed once before the loop, so the decoder reads blocks from a real encoder
// and only decoding is timed.
static void	BM_DecompressBC5(benchmark::State &state)
{
	CImagesInternals::BuildTables();
	const u32	n = u32(state.range(0));
	const std::vector<u8>	px = SinesImage(n, n);
	std::vector<u8>	blocks(CImage::ComputeSurfaceSize(CImage::Format_BC5_UNorm, CUint3(n, n, 1)));
	CImageCompressionBC5::Compress(px.data(), blocks.data(), CImage::Format_BC5_UNorm, CUint2(n, n));
	// Decoded pixels take 4 bytes each, the same as the source picture, so its size is reused.
	std::vector<u8>	out(px.size());
	for (auto _ : state)
	{
		CImageCompressionBC5::Decompress(blocks.data(), out.data(), CImage::Format_BC5_UNorm, CUint2(n, n));
		benchmark::DoNotOptimize(out.data());
	}
	// Counts decoded bytes, not compressed ones, which is what makes the rate comparable with the
	// memcpy below.
	state.SetBytesProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(BM_DecompressBC5)->Arg(256)->Arg(1024);

static void	BM_DecompressBC123(benchmark::State &state)
{
	CImagesInternals::BuildTables();
	// The argument is the digit of the format name: 1 picks BC1 and anything else BC3, so adding a
	// 2 to the list would measure BC3 again.
	const CImage::EFormat	format = state.range(0) == 1 ? CImage::Format_BC1 : CImage::Format_BC3;
	const u32	n = u32(state.range(1));
	const std::vector<u8>	px = SinesImage(n, n);
	std::vector<u8>	blocks(CImage::ComputeSurfaceSize(format, CUint3(n, n, 1)));
	CImageCompressionDXT::Compress(px.data(), blocks.data(), format, CUint2(n, n));
	std::vector<u8>	out(px.size());
	for (auto _ : state)
	{
		// Blocks come from the DXT compressor above with the same format; a mismatch would make
		// the decoder step through them with the wrong block size.
		DecompressBC123Surface(blocks.data(), out.data(), format, CUint3(n, n, 1));
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(state.iterations() * int64_t(out.size()));
	state.SetLabel(CImage::GetFormatName(format));
}
BENCHMARK(BM_DecompressBC123)->ArgsProduct({ { 1, 3 }, { 256, 1024 } });

static void	BM_RemapBGRA8(benchmark::State &state)
{
	// The remap reads s_LinearToSRGB8, so the tables have to be filled before the loop starts.
	CImagesInternals::BuildTables();
	const u32	n = u32(state.range(0));
	const std::vector<u8>	px = SinesImage(n, n);
	std::vector<u8>	out(px.size());
	for (auto _ : state)
	{
		// The length is given in bytes, not pixels.
		_RemapBGRA8_PixelBuffer_Lookup(px.data(), out.data(), px.size(), CImagesInternals::s_LinearToSRGB8);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(BM_RemapBGRA8)->Arg(256)->Arg(1024);

static void	BM_RemapBGRA4(benchmark::State &state)
{
	CImagesInternals::BuildTables();
	const u32	n = u32(state.range(0));
	// At n = 256 this is 256 * 128 * 4 = 131072 bytes, equal to 256 * 256 pixels of two bytes. The
	// picture's bytes are simply read as packed 4-bit channels; their look does not matter here.
	const std::vector<u8>	px = SinesImage(n, n / 2);		// as many bytes as n x n BGRA4 pixels
	std::vector<u8>	out(px.size());
	for (auto _ : state)
	{
		// Uses the table for the opposite direction from the BGRA8 case, so the two benchmarks
		// differ in table as well as in pixel format.
		_RemapBGRA4_PixelBuffer_Lookup(px.data(), out.data(), px.size(), CImagesInternals::s_SRGBToLinear8);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(BM_RemapBGRA4)->Arg(256)->Arg(1024);

// Copies n * n * 4 bytes, the output size of the decoders and the BGRA8 remap. The BGRA4 case
// writes half as much, so compare it by rate and not by time.
static void	BM_MemcpyOutput(benchmark::State &state)
{
	const u32	n = u32(state.range(0));
	const std::vector<u8>	px(size_t(n) * n * 4, 7);
	std::vector<u8>	out(px.size());
	for (auto _ : state)
	{
		memcpy(out.data(), px.data(), px.size());
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(BM_MemcpyOutput)->Arg(256)->Arg(1024);
