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
	if (size > 0x7FFFFFFF)
		return 0;
	const CString		path("fuzz.pvr");
	CMessageStream		messages;
	SImageInfos			infos;
	CConstMemoryStream	describe(data, u32(size));
	if (PVR::LoadInfos(describe, path, infos, messages) && FuzzTooLarge(infos, 16))
		return 0;
	CConstMemoryStream	stream(data, u32(size));
	const PImage		image = PVR::Load(stream, path, messages);
	// A file of no level is an image without maps.
	if (image != nullptr && image->m_Frames.Count() == 1 && image->m_Frames[0].m_Maps.Empty())
		return 0;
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
		PVR::SSavePlan			plan;
		CMessageStream			messages;
		CDynamicMemoryStream	out;
		const PImage			image = FuzzSeedImage(s.m_Format, 8, 8, s.m_Mips, s.m_Faces, s.m_Format);
		if (PVR::PrepareSave(*image, SImageSaveRange(), messages, plan) && PVR::Write(out, plan, CString("seed"), messages))
			seeds.push_back(std::vector<u8>(out.Data(), out.Data() + out.Position()));
	}
	return RunCodecFuzzDriver(argc, argv, seeds, "pvr", [](const std::vector<u8> &file)
	{
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		CMessageStream		messages;
		return PVR::Load(stream, CString("seed"), messages) != nullptr;
	}, 2117);
}
#endif
