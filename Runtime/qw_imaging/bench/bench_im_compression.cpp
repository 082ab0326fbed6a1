// Block compression throughput (MB/s of BGRA8 source) with the PSNR of the
// result as a counter, against stb_compress_dxt_block on the same pictures
// when the stb headers are available.
#include <benchmark/benchmark.h>

#include "im_compression.h"
#include "im_imaging.h"
#include "im_test_blocks.h"

#include <cstring>

#if defined(QW_HAVE_STB_DXT)
#	pragma GCC diagnostic push
#	pragma GCC diagnostic ignored "-Wunused-function"
#	pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#	define STB_DXT_IMPLEMENTATION
#	include <stb/stb_dxt.h>
#	pragma GCC diagnostic pop
#endif

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	// Benchmarks pass an index into this array as their first argument, so its order and the { 0,
	// 1, 2 } lists at the registrations belong together.
	const CImage::EFormat	kFormats[3] = { CImage::Format_BC1, CImage::Format_BC3, CImage::Format_BC5_UNorm };

	struct SPicture
	{
		std::vector<u8>	m_Pixels;	// BGRA8
		u32				m_Size;
	};

	const SPicture	&Picture(u32 size)
	{
		// Both pictures are made on the first call and kept, so later cases do not pay for them
		// again. Any size other than 256 gets the 1024 picture, which is why callers take the
		// dimensions from m_Size and not from their argument.
		static SPicture	pictures[2] = { { SinesImage(256, 256), 256 }, { SinesImage(1024, 1024), 1024 } };
		CImagesInternals::BuildTables();
		return pictures[size == 256 ? 0 : 1];
	}

	std::vector<u8>	Decode(const std::vector<u8> &blocks, CImage::EFormat format, u32 size)
	{
		// BC5 goes through the library's own decoder, the other two through the reference decoder,
		// which needs the block size: 8 bytes for BC1, 16 for BC3.
		if (format == CImage::Format_BC5_UNorm)
		{
			std::vector<u8>	out(size_t(size) * size * 4);
			CImageCompressionBC5::Decompress(blocks.data(), out.data(), format, CUint2(size, size));
			return out;
		}
		return RefDecode(blocks.data(), size, size, format == CImage::Format_BC1 ? 8 : 16);
	}

	// PSNR over what the format keeps: colour for BC1, all four for BC3, red and green for BC5.
	double	Quality(const std::vector<u8> &source, const std::vector<u8> &blocks, CImage::EFormat format, u32 size)
	{
		// One bit per byte of a BGRA pixel: 0x7 is blue, green and red, 0xF adds alpha, and 0x6 is
		// green and red.
		const u32	channels = format == CImage::Format_BC1 ? 0x7 : format == CImage::Format_BC3 ? 0xF : 0x6;
		return Psnr(source, Decode(blocks, format, size), channels);
	}

	// BC1 can store no more than one bit of alpha, so its source gets alpha 255 throughout and no
	// texel calls for the transparent code. The other formats get an unchanged copy.
	std::vector<u8>	Opaque(const std::vector<u8> &px, CImage::EFormat format)
	{
		std::vector<u8>	out = px;
		if (format == CImage::Format_BC1)
			for (size_t i = 3; i < out.size(); i += 4)
				out[i] = 255;
		return out;
	}
}

static void	BM_Compress(benchmark::State &state)
{
	const CImage::EFormat	format = kFormats[state.range(0)];
	const SPicture	&pic = Picture(u32(state.range(1)));
	const std::vector<u8>	src = Opaque(pic.m_Pixels, format);
	// Allocated once before the loop, so only the compression itself is timed.
	std::vector<u8>	blocks(CImage::ComputeSurfaceSize(format, CUint3(pic.m_Size, pic.m_Size, 1)));
	for (auto _ : state)
	{
		if (format == CImage::Format_BC5_UNorm)
			CImageCompressionBC5::Compress(src.data(), blocks.data(), format, CUint2(pic.m_Size, pic.m_Size));
		else
			CImageCompressionDXT::Compress(src.data(), blocks.data(), format, CUint2(pic.m_Size, pic.m_Size));
		benchmark::DoNotOptimize(blocks.data());
	}
	// Counts source bytes, 256 * 256 * 4 = 262144 per pass at the small size, so formats with
	// different block sizes can be compared directly.
	state.SetBytesProcessed(state.iterations() * int64_t(src.size()));
	// Worked out after the timed loop, from the blocks that the last pass left behind.
	state.counters["PSNR"] = Quality(src, blocks, format, pic.m_Size);
	state.SetLabel(CImage::GetFormatName(format));
}
BENCHMARK(BM_Compress)->ArgsProduct({ { 0, 1, 2 }, { 256, 1024 } });

#if defined(QW_HAVE_STB_DXT)
static void	BM_CompressStb(benchmark::State &state)
{
	const CImage::EFormat	format = kFormats[state.range(0)];
	const SPicture	&pic = Picture(u32(state.range(1)));
	const std::vector<u8>	src = Opaque(pic.m_Pixels, format);
	// stb reads RGBA (and RG pairs for BC5): swizzled once, outside the timing.
	std::vector<u8>	rgba(src.size());
	for (size_t i = 0; i < src.size(); i += 4)
	{
		rgba[i + 0] = src[i + 2];
		rgba[i + 1] = src[i + 1];
		rgba[i + 2] = src[i + 0];
		rgba[i + 3] = src[i + 3];
	}
	const u32	n = pic.m_Size;
	// The block count below divides by 4 without rounding up, so the picture size must be a
	// multiple of 4. At 256 a BC1 result takes 64 * 64 * 8 = 32768 bytes.
	const u32	blockBytes = format == CImage::Format_BC1 ? 8 : 16;
	std::vector<u8>	blocks(size_t(n / 4) * (n / 4) * blockBytes);
	for (auto _ : state)
	{
		// Rewound on each pass and moved on by one block at a time, which writes blocks left to
		// right and then top to bottom, the order the decoders read them in.
		u8	*out = blocks.data();
		for (u32 y = 0; y < n; y += 4)
		{
			for (u32 x = 0; x < n; x += 4)
			{
				// Room for 16 RGBA texels; BC5 fills only the first 32 bytes with red and green
				// pairs.
				u8	block[64];
				if (format == CImage::Format_BC5_UNorm)
				{
					for (u32 r = 0; r < 4; ++r)
						for (u32 c = 0; c < 4; ++c)
						{
							const u8	*p = &rgba[(size_t(y + r) * n + x + c) * 4];
							block[(r * 4 + c) * 2 + 0] = p[0];
							block[(r * 4 + c) * 2 + 1] = p[1];
						}
					stb_compress_bc5_block(out, block);
				}
				else
				{
					for (u32 r = 0; r < 4; ++r)
						memcpy(block + r * 16, &rgba[(size_t(y + r) * n + x) * 4], 16);
					// The third argument asks for an alpha block: 1 writes the 16 bytes of BC3, 0
					// the 8 bytes of BC1, matching blockBytes.
					stb_compress_dxt_block(out, block, format == CImage::Format_BC3 ? 1 : 0, STB_DXT_NORMAL);
				}
				out += blockBytes;
			}
		}
		benchmark::DoNotOptimize(blocks.data());
	}
	state.SetBytesProcessed(state.iterations() * int64_t(src.size()));
	// Goes through the same decoder and channel mask as BM_Compress, so the two PSNR values can be
	// set side by side.
	state.counters["PSNR"] = Quality(src, blocks, format, pic.m_Size);
	state.SetLabel(CImage::GetFormatName(format));
}
BENCHMARK(BM_CompressStb)->ArgsProduct({ { 0, 1, 2 }, { 256, 1024 } });
#endif
