// Fuzz entry over everything that decodes outside bytes in this area: the
// compressed-block reader, the FastLZ decoder and the stream string readers.
//
// Built as a libFuzzer target with clang. With other compilers the same entry
// is driven by a small deterministic driver (main below) that feeds it random
// bytes, every truncation of valid blocks and bit-flipped blocks; the sanitizer
// preset catches any overread or overrun.
#include "qw_fuzz_boot.h"
#include "kr_compress.h"
#include "kr_fastlz.h"
#include "kr_kernel.h"
#include "kr_mem.h"
#include "kr_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0 || size > 0x7FFFFFFF)
		return 0;
	const u32	n = u32(size);

	// The block reader, allocating its own buffer and into a fixed destination.
	u32	outSize = 0;
	u8	*out = CCompressor::Decompress(data, n, outSize);
	Mem::_RawFree(out);
	u8	destination[4096];
	outSize = sizeof(destination);
	CCompressor::Decompress(data, n, outSize, destination);
	if (n >= CCompressor::kHeaderSize)
	{
		outSize = sizeof(destination);
		CCompressor::DecompressPayload(data, data + CCompressor::kHeaderSize, n - CCompressor::kHeaderSize, outSize, destination);
	}

	// The raw decoder with a tight bound.
	fastlz_decompress(data, int(n), destination, int(sizeof(destination) < n * 4 ? sizeof(destination) : n * 4));

	// String readers.
	CConstMemoryStream	stream(data, n);
	CString				text;
	while (stream.ReadString(text) && !stream.Eof())
	{
	}
	stream.Seek(0, SeekSet);
	CStringView			view;
	while (stream.ReadStringView(view) && !stream.Eof())
	{
	}
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	QwFuzz::BootQuietKernel();
	return 0;
}

#ifndef QW_LIBFUZZER
int		main()
{
	if (!QwFuzz::BootQuietKernel())
		return 1;
	std::mt19937		rng(12345);
	std::vector<u8>		input;
	u64					runs = 0;

	// Random bytes, some with plausible headers.
	for (u32 i = 0; i < 20000; ++i)
	{
		input.resize(1 + rng() % 300);
		for (u8 &b : input)
			b = u8(rng());
		if (i % 3 == 0 && input.size() > 5)
		{
			input[4] = u8(rng() % 3);
			input[3] = 0;
			input[2] = 0;
		}
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}

	// Valid blocks: every truncation, and single bit flips.
	for (u32 size : { 64u, 300u, 5000u })
	{
		std::vector<u8>	source(size);
		for (u32 i = 0; i < size; ++i)
			source[i] = u8((i * 7) % 13 + (rng() % 4 == 0 ? rng() % 256 : 0));
		for (u32 mode : { 0u, 1u })
		{
			CCompressor	compressor(mode);
			u32			blockSize = 0;
			u8			*block = compressor.Compress(source.data(), size, blockSize);
			if (block == nullptr)
				return 1;
			for (u32 cut = 1; cut <= blockSize; ++cut)
			{
				input.assign(block, block + cut);
				LLVMFuzzerTestOneInput(input.data(), input.size());
				++runs;
			}
			for (u32 i = 0; i < 2000; ++i)
			{
				input.assign(block, block + blockSize);
				input[rng() % blockSize] ^= u8(1u << (rng() % 8));
				LLVMFuzzerTestOneInput(input.data(), input.size());
				++runs;
			}
			Mem::_RawFree(block);
		}
	}
	printf("%llu inputs decoded without fault\n", (unsigned long long)runs);
	Kernel::Shutdown();
	return 0;
}
#endif
