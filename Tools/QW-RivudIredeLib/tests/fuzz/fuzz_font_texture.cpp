// Fuzz entry over font files rendered by the font texture generator: FreeType
// reads the bytes, the glyphs it renders are drawn into their tiles of a small
// surface in each generation format; nothing may read or write outside the
// glyph bitmaps or the surface, and a failure always says why.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the font oven's seeds (cut from
// the DejaVu faces), then spread truncations and copies with bits flipped.
#include "qw_fuzz_boot.h"

#include "RivudIrede_AssetGeneratorTexture_Font.h"

#include "kr_message_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Flarewisp;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0xFFFFFFFFull)
		return 0;
	static const u32	kFormats[] = { CImage::Format_Lum8, CImage::Format_LumAlpha8, CImage::Format_BGR8, CImage::Format_BGRA8 };
	const u32	format = kFormats[size % 4];
	const CUint3	dimensions(40 + u32(size % 7), 36 + u32(size % 5), 1);
	PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(CImage::ComputeSurfaceSize(format, dimensions), 16);
	if (buffer == nullptr)
		return 0;
	CImageSurface	surface(dimensions, buffer, format);
	CAssetGeneratorTexture_Font	generator;
	generator.m_FontAsset = CString("fuzz.ttf");
	generator.m_AlphaMode = u32(size % 3);
	generator.m_GlyphScale = (size & 8) != 0 ? 2.0f : 0.75f;
	CMessageStream	messages;
	if (!generator.GenerateTexelsFromMemory(surface, data, u32(size), messages) && !messages.HasErrors())
		abort();	// a failure always says why
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	QwFuzz::BootQuietKernel();
	return 0;
}

#ifndef QW_LIBFUZZER
int		main(int argc, char **argv)
{
	if (!QwFuzz::BootQuietKernel())
		return 1;
	std::vector<std::vector<u8>>	seeds;
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	if (seeds.empty())
	{
		printf("no seed fonts\n");
		return 1;
	}
	// Each input renders a whole character set: a few hundred per seed,
	// spread over truncations and flips, bounded in time under sanitizers.
	const QwFuzz::CSweepBudget	budget;
	std::mt19937	rng(4242);
	u64				runs = 0;
	for (size_t s = 0; s < seeds.size(); ++s)
	{
		const std::vector<u8>	&seed = seeds[s];
		LLVMFuzzerTestOneInput(seed.data(), seed.size());
		++runs;
		for (u32 i = 0; i < 600 && !budget.Over(double(s + 1) / double(seeds.size())); ++i)
		{
			std::vector<u8>	input(seed);
			if ((i & 3) == 0)
				input.resize(rng() % seed.size());
			else
			{
				for (u32 f = 1 + rng() % 4; f-- > 0; )
					input[rng() % input.size()] ^= u8(1u << (rng() % 8));
			}
			LLVMFuzzerTestOneInput(input.data(), input.size());
			++runs;
		}
	}
	printf("%llu fonts rendered without fault\n", (unsigned long long)runs);
	return 0;
}
#endif
