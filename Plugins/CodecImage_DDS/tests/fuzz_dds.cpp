// Fuzz entry over DDS files: a file is described, then loaded (the loader
// allocates at most four times what the file holds, the BC4 and BC7 decoders
// run on what it reads); what loads must be a consistent image, what does not
// must say why.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line and the
// seeds, each truncated at every length and with bits flipped: the writer's
// own files and hand-built headers of the expanded layouts. "--write-seeds
// FOLDER" writes those files (the seed corpus).
#include "dds_test_files.h"
#include "im_fuzz_codec.h"

#include <cstdint>

using namespace Flarewisp;
using namespace QwImagingTest;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzDescribeAndLoad(data, size, "fuzz.dds", &DDS::LoadInfos, &DDS::Load);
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
	using namespace QwDdsTest;
	BootFuzzImaging();
	CSeedFiles	seeds;
	// The writer's files: 2D with mips, cube maps, a volume, with and without
	// the DX10 header.
	struct SSeed { u32 m_Format; u32 m_Faces; u32 m_Depth; u32 m_Flags; };
	const SSeed	written[] =
	{
		{ CImage::Format_BGRA8, 1, 1, 0 }, { CImage::Format_BC1, 6, 1, 0 }, { CImage::Format_BC3, 1, 1, 1 },
		{ CImage::Format_Lum8, 1, 4, 0 }, { CImage::Format_Fp16RGBA, 1, 1, 1 }, { CImage::Format_BGRA4, 1, 1, 0 },
	};
	for (const SSeed &s : written)
	{
		PImage	image = FuzzSeedImage(s.m_Format, 8, 4, 2, s.m_Faces, s.m_Format);
		if (s.m_Depth > 1)
		{
			image = FuzzSeedImage(s.m_Format, 4, 4, 1, 1, 9);
			const CUint3	size(4, 4, s.m_Depth);
			image->m_Frames[0].m_Maps[0] = CImageMap(size, CRefCountedMemoryBuffer::Alloc(CImage::ComputeSurfaceSize(s.m_Format, size), 16));
			memset(image->m_Frames[0].m_Maps[0].m_RawData->Data(), 0x5A, CImage::ComputeSurfaceSize(s.m_Format, size));
		}
		SImageSaveRange	range;
		range.m_Flags = s.m_Flags;
		seeds.push_back(WrittenBytes([&](CStream &out)
		{
			DDS::SSavePlan	plan;
			CMessageStream	messages;
			return DDS::PrepareSave(*image, range, messages, plan) && DDS::Write(out, plan, CString("seed"), messages);
		}));
	}
	// Hand-built: BC4 both ways, BC7, the 16-bit layouts, RGBA order, a legacy cube.
	const Bytes	blocks = Repeat({ 0x40, 0x12, 0x9C, 0x33, 0xE1, 0x07, 0x5D, 0xA8, 0x21, 0x64, 0xF0, 0x0F, 0x3C, 0xC3, 0x81, 0x18 }, 8);
	seeds.push_back(SDdsFile(8, 8, 2).FourCC(DDS::FourCC('A', 'T', 'I', '1')).Payload(Bytes(blocks.begin(), blocks.begin() + 40)).Encode());
	seeds.push_back(SDdsFile(8, 4).DXGI(81).Payload(Bytes(blocks.begin(), blocks.begin() + 16)).Encode());
	seeds.push_back(SDdsFile(8, 8, 2).DXGI(98).Payload(Bytes(blocks.begin(), blocks.begin() + 80)).Encode());
	seeds.push_back(SDdsFile(5, 3).DXGI(99).Payload(Bytes(blocks.begin(), blocks.begin() + 32)).Encode());
	seeds.push_back(SDdsFile(6, 2).Masks(DDS::PixelFormat_RGB, 16, 0xF800, 0x7E0, 0x1F, 0).Payload(Bytes(blocks.begin(), blocks.begin() + 24)).Encode());
	seeds.push_back(SDdsFile(6, 2).DXGI(86).Payload(Bytes(blocks.begin(), blocks.begin() + 24)).Encode());
	seeds.push_back(SDdsFile(3, 2).Masks(DDS::PixelFormat_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0).Payload(Bytes(blocks.begin(), blocks.begin() + 24)).Encode());
	seeds.push_back(SDdsFile(2, 2).Masks(DDS::PixelFormat_Luminance, 8, 0xFF, 0, 0, 0).Caps2(0xFE00).Payload(Bytes(blocks.begin(), blocks.begin() + 24)).Encode());
	return RunCodecFuzzDriver(argc, argv, seeds, "dds", [](const std::vector<u8> &file)
	{
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		CMessageStream		messages;
		return DDS::Load(stream, CString("seed"), messages) != nullptr;
	}, 2026);
}
#endif
