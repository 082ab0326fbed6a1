// Fuzz entry over JPEG files: a file is described, then loaded when its header
// announces at most 64 MiB of pixels; what loads must be a consistent image,
// what does not must say why. libjpeg's own texts go to the (silent) log.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line and the
// writer's own files, each truncated at every length and with bits flipped;
// "--write-seeds FOLDER" writes those files (the seed corpus).
#include "jpg_codec.h"
#include "im_fuzz_codec.h"

#include "kr_stream.h"

#include <cstdint>

using namespace Flarewisp;
using namespace QwImagingTest;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	CMessageStream	messages;
	SImageInfos		infos;
	// Four bytes a pixel at most while decoding (CMYK).
	JPEG::LoadInfos(data, size, infos, messages);
	if (FuzzTooLarge(infos, 4))
		return 0;
	messages.Clear();
	const PImage	image = JPEG::Load(data, size, messages);
	FuzzCheckOutcome(image.Get(), messages);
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
	// The writer's files: grey and colour.
	CSeedFiles	seeds;
	for (u32 format : { u32(CImage::Format_Lum8), u32(CImage::Format_BGR8) })
	{
		JPEG::SSavePlan			plan;
		CMessageStream			messages;
		CDynamicMemoryStream	out;
		if (JPEG::PrepareSave(*FuzzSeedImage(format, 19, 9, 1, 1, format), SImageSaveRange(), messages, plan) && JPEG::Write(out, plan, messages))
			seeds.push_back(std::vector<u8>(out.Data(), out.Data() + out.Position()));
	}
	return RunCodecFuzzDriver(argc, argv, seeds, "jpg", [](const std::vector<u8> &file)
	{
		CMessageStream	messages;
		return JPEG::Load(file.data(), file.size(), messages) != nullptr;
	}, 2026);
}
#endif
