// Fuzz entry over font files rendered by the font texture generator: FreeType
// reads the bytes, the glyphs it renders are drawn into their tiles of a small
// surface in each generation format; nothing may read or write outside the
// glyph bitmaps or the surface, and a failure always says why.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the font oven's seeds (cut from
// the DejaVu faces), then spread truncations and copies with bits flipped.
#include "qw_fuzz_boot.h"
#include "fuzz_font_sweep.h"

#include "RivudIrede_AssetGeneratorTexture_Font.h"

#include "kr_message_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
	const u64	runs = QwBakerFuzz::SweepFontSeeds(argc, argv, 600, 4242);
	if (runs == 0)
	{
		printf("no seed fonts\n");
		return 1;
	}
	printf("%llu fonts rendered without fault\n", (unsigned long long)runs);
	return 0;
}
#endif
