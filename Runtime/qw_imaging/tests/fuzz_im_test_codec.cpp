// Fuzz entry over the "tst" test codec's file parser (header, format number,
// sizes and pixel bytes): a hostile file must give an error, never an
// overread or an oversized allocation.
//
// A libFuzzer target with clang; with other compilers a deterministic driver
// (main below) feeds it random bytes, every truncation of valid files and
// files with altered header words.
#include "qw_fuzz_boot.h"
#include "im_test_codec.h"

#include "kr_kernel.h"
#include "kr_mem.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;
using namespace QwImagingTest;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	CMessageStream	messages;
	const PImage	image = CTestCodec::ParseMemory(data, size, messages);
	if (image != nullptr)
	{
		// What came back is consistent: one map whose buffer holds its surface.
		const CImageMap	&map = image->m_Frames[0].m_Maps[0];
		if (!CImage::SurfaceBufferCovers(image->m_Format, map.m_Size, map.m_RawData->DataSize()))
			__builtin_trap();
	}
	else if (messages.Count() == 0 && !messages.HasErrors())
		__builtin_trap();		// a refusal always says why
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	QwFuzz::BootQuietKernel();
	return 0;
}

#ifndef QW_LIBFUZZER
// "--write-seeds DIR" writes the valid files below (the fuzz preset's seeds)
// and stops.
int		main(int argc, char **argv)
{
	if (!QwFuzz::BootQuietKernel())
		return 1;
	if (argc == 3 && strcmp(argv[1], "--write-seeds") == 0)
	{
		bool	ok = true;
		for (u32 format : { u32(CImage::Format_BGRA8), u32(CImage::Format_BC1), u32(CImage::Format_Fp32RGBA) })
		{
			const std::vector<u8>	valid = CTestCodec::Encode(format, 5, 3, 2, std::vector<u8>(512, 9));
			char	path[1024];
			snprintf(path, sizeof(path), "%s/format_%u.tst", argv[2], format);
			FILE	*f = fopen(path, "wb");
			ok &= f != nullptr && fwrite(valid.data(), 1, valid.size(), f) == valid.size();
			if (f != nullptr)
				fclose(f);
		}
		Kernel::Shutdown();
		return ok ? 0 : 1;
	}
	std::mt19937	rng(777);
	std::vector<u8>	input;
	u64				runs = 0;
	for (u32 i = 0; i < 20000; ++i)
	{
		input.resize(rng() % 64);
		for (u8 &b : input)
			b = u8(rng());
		if (i % 2 == 0 && input.size() >= 4)
			memcpy(input.data(), "TST0", 4);
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}
	const u32	formats[] = { CImage::Format_BGRA8, CImage::Format_BC1, CImage::Format_PVRTC1_RGB2, CImage::Format_Fp32RGBA, 0, 34, 0xFFFFFFFFu };
	for (u32 format : formats)
	{
		const std::vector<u8>	valid = CTestCodec::Encode(format, 5, 3, 2, std::vector<u8>(512, 9));
		for (size_t cut = 0; cut <= valid.size(); ++cut)
		{
			LLVMFuzzerTestOneInput(valid.data(), cut);
			++runs;
		}
		for (u32 i = 0; i < 2000; ++i)
		{
			input = valid;
			// Header words: huge, zero or random extents and formats.
			const u32	word = 4 + 4 * (rng() % 4);
			const u32	value = i % 3 == 0 ? 0xFFFFFFFFu : i % 3 == 1 ? 0u : u32(rng());
			memcpy(&input[word], &value, 4);
			LLVMFuzzerTestOneInput(input.data(), input.size());
			++runs;
		}
	}
	printf("%llu inputs parsed without fault\n", (unsigned long long)runs);
	Kernel::Shutdown();
	return 0;
}
#endif
