// Fuzz entry over TGA files: a file is described, then loaded (the loader
// allocates a bounded multiple of what the file holds); what loads must be a
// consistent image, what does not must say why.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line and the
// seeds (the writer's own files, raw and run-length encoded, and hand-built
// colour-mapped, 16-bit and mirrored files), each truncated at every length
// and with bits flipped; "--write-seeds FOLDER" writes those files.
#include "tga_test_files.h"
#include "im_fuzz_codec.h"

#include <cstdint>

using namespace Flarewisp;
using namespace QwImagingTest;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzDescribeAndLoad(data, size, "fuzz.tga", &TGA::LoadInfos, &TGA::Load);
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	BootFuzzImaging();
	return 0;
}

#ifndef QW_LIBFUZZER
int		main(int argc, char **argv)
{
	using namespace QwTgaTest;
	BootFuzzImaging();
	CSeedFiles	seeds;
	for (u32 format : { u32(CImage::Format_BGRA8), u32(CImage::Format_BGR8), u32(CImage::Format_Lum8) })
	{
		for (u32 flags : { 0u, 1u })
		{
			SImageSaveRange	range;
			range.m_Flags = flags;
			const PImage	image = FuzzSeedImage(format, 13, 7, 1, 1, format);
			seeds.push_back(WrittenBytes([&](CStream &out)
			{
				TGA::SSavePlan	plan;
				CMessageStream	messages;
				return TGA::PrepareSave(*image, range, messages, plan) && TGA::Write(out, plan, CString("seed"), messages);
			}));
		}
	}
	STgaFile	mapped = Tga(9, 5, 3, 8, { 0x84, 2, 0x02, 3, 0, 200, 0x86, 2 }, 0);
	mapped.m_MapType = 1;
	mapped.m_MapFirst = 2;
	mapped.m_MapLength = 3;
	mapped.m_MapEntryBits = 16;
	mapped.m_Map = { 0xFF, 0x7F, 0x1F, 0x00, 0x10, 0x42 };
	seeds.push_back(mapped.Encode());
	seeds.push_back(Tga(10, 4, 2, 16, { 0x83, 0xFF, 0x7F, 0x03, 1, 2, 3, 4, 5, 6, 7, 8 }, 0x10).Encode());
	seeds.push_back(Tga(2, 3, 2, 15, Bytes(12, 0x42), 0x30).Encode());
	return RunCodecFuzzDriver(argc, argv, seeds, "tga", [](const std::vector<u8> &file)
	{
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		CMessageStream		messages;
		return TGA::Load(stream, CString("seed"), messages) != nullptr;
	}, 2028);
}
#endif
