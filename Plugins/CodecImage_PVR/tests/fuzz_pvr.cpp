// Fuzz entry over PVR files: a file is described, then loaded when its
// header announces at most 64 MiB of pixels a level; what loads must be a
// consistent image, what does not must say why.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line and the
// writer's own files, each truncated at every length and with bits flipped;
// "--write-seeds FOLDER" writes those files (the seed corpus).
#include "pvr_codec.h"
#include "im_fuzz_codec.h"

#include "kr_stream.h"

#include <cstdint>

using namespace Flarewisp;
using namespace QwImagingTest;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// A file of no level is an image without maps.
	FuzzDescribeAndLoad(data, size, "fuzz.pvr", &PVR::LoadInfos, &PVR::Load, 16, FuzzAllow_NoLevel);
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
	BootFuzzImaging();
	// The writer's files: plain, packed, block-compressed and float formats,
	// mip chains, a cube map.
	CSeedFiles	seeds;
	struct SSeed { u32 m_Format; u32 m_Mips; u32 m_Faces; };
	const SSeed	kSeeds[] =
	{
		{ CImage::Format_BGRA8, 3, 1 }, { CImage::Format_BGRA4, 1, 1 }, { CImage::Format_BC1, 2, 6 },
		{ CImage::Format_PVRTC1_RGBA4, 2, 1 }, { CImage::Format_Fp16Lum, 2, 1 },
	};
	for (const SSeed &s : kSeeds)
	{
		const PImage	image = FuzzSeedImage(s.m_Format, 8, 8, s.m_Mips, s.m_Faces, s.m_Format);
		seeds.push_back(WrittenBytes([&](CStream &out)
		{
			PVR::SSavePlan	plan;
			CMessageStream	messages;
			return PVR::PrepareSave(*image, SImageSaveRange(), messages, plan) && PVR::Write(out, plan, CString("seed"), messages);
		}));
	}
	return RunCodecFuzzDriver(argc, argv, seeds, "pvr", [](const std::vector<u8> &file)
	{
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		CMessageStream		messages;
		return PVR::Load(stream, CString("seed"), messages) != nullptr;
	}, 2117);
}
#endif
