// Fuzz entry over PNG files: a file is described, then loaded when its header
// announces at most 64 MiB of pixels; what loads must be a consistent image,
// what does not must say why.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line and the
// writer's own files, each truncated at every length and with bits flipped;
// "--write-seeds FOLDER" writes those files (the seed corpus).
#include "png_codec.h"
#include "im_fuzz_codec.h"

#include "kr_stream.h"

#include <cstdint>

using namespace Flarewisp;
using namespace QwImagingTest;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x7FFFFFFF)
		return 0;
	const CString		path("fuzz.png");
	CMessageStream		messages;
	SImageInfos			infos;
	CConstMemoryStream	describe(data, u32(size));
	// Four bytes a pixel at most once expanded.
	if (PNG::LoadInfos(describe, path, infos, messages) && FuzzTooLarge(infos, 4))
		return 0;
	CConstMemoryStream	stream(data, u32(size));
	const PImage		image = PNG::Load(stream, path, messages);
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
	// The writer's files: grey, grey and alpha, colour, colour and alpha.
	CSeedFiles	seeds;
	for (u32 format : { u32(CImage::Format_Lum8), u32(CImage::Format_LumAlpha8), u32(CImage::Format_BGR8), u32(CImage::Format_BGRA8) })
	{
		PNG::SSavePlan			plan;
		CMessageStream			messages;
		CDynamicMemoryStream	out;
		if (PNG::PrepareSave(*FuzzSeedImage(format, 13, 7, 1, 1, format), SImageSaveRange(), messages, plan) && PNG::Write(out, plan, messages))
			seeds.push_back(std::vector<u8>(out.Data(), out.Data() + out.Position()));
	}
	return RunCodecFuzzDriver(argc, argv, seeds, "png", [](const std::vector<u8> &file)
	{
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		CMessageStream		messages;
		return PNG::Load(stream, CString("seed"), messages) != nullptr;
	}, 2025);
}
#endif
