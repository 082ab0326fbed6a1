// Fuzz entry over PKM files: a file is described, then loaded; what loads
// must be a consistent image, what does not must say why.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line and the
// seeds (the writer's own files and headers of the codes no reader takes),
// each truncated at every length and with bits flipped; "--write-seeds
// FOLDER" writes those files (the seed corpus).
#include "pkm_codec.h"
#include "im_fuzz_codec.h"

#include <cstdint>

using namespace Flarewisp;
using namespace QwImagingTest;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzDescribeAndLoad(data, size, "fuzz.pkm", &PKM::LoadInfos, &PKM::Load);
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
	CSeedFiles	seeds;
	for (u32 format : { u32(CImage::Format_ETC1), u32(CImage::Format_ETC2_RGB), u32(CImage::Format_ETC2_RGBA), u32(CImage::Format_ETC2_RGB_Alpha1) })
	{
		const PImage	image = FuzzSeedImage(format, 13, 7, 1, 1, format);
		seeds.push_back(WrittenBytes([&](CStream &out)
		{
			PKM::SSavePlan	plan;
			CMessageStream	messages;
			return PKM::PrepareSave(*image, SImageSaveRange(), messages, plan) && PKM::Write(out, plan, CString("seed"), messages);
		}));
	}
	// Headers of codes no reader takes: the old ETC2 RGBA code and an unknown one.
	seeds.push_back({ 'P', 'K', 'M', ' ', '2', '0', 0, 2, 0, 8, 0, 4, 0, 8, 0, 4 });
	seeds.push_back({ 'P', 'K', 'M', ' ', '1', '0', 0x12, 0x34, 0, 4, 0, 4, 0, 3, 0, 2 });
	// Every seed's header reads (the refused codes are described as format 0).
	return RunCodecFuzzDriver(argc, argv, seeds, "pkm", [](const std::vector<u8> &file)
	{
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		CMessageStream		messages;
		SImageInfos			infos;
		return PKM::LoadInfos(stream, CString("seed"), infos, messages);
	}, 2027);
}
#endif
