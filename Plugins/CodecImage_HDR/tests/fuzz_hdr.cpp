// Fuzz entry over Radiance files: a file is described, then loaded when its
// header announces at most 64 MiB of pixels; what loads must be a consistent
// image, what does not must say why (a file without a format line says
// nothing, as the loader does).
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line and the
// writer's own files, each truncated at every length and with bits flipped;
// "--write-seeds FOLDER" writes those files (the seed corpus).
#include "hdr_codec.h"
#include "im_fuzz_codec.h"

#include "kr_stream.h"

#include <cstdint>

using namespace Flarewisp;
using namespace QwImagingTest;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The codec reads from memory, not through a stream.
	FuzzDescribeAndLoad(data, size, "fuzz.hdr",
		[&](CStreamReadOnly &, const CString &path, SImageInfos &infos, CMessageStream &messages) { return HDR::LoadInfos(data, size, path, infos, messages); },
		[&](CStreamReadOnly &, const CString &path, CMessageStream &messages) { return HDR::Load(data, size, path, messages); },
		8, FuzzAllow_SilentRefusal);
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
	// The writer's files in its three schemes, from float pictures with runs.
	CSeedFiles	seeds;
	for (u32 flags : { 0u, 1u, 2u })
	{
		PImage	image = FuzzSeedImage(CImage::Format_BGRA8, 17, 5, 1, 1, flags + 3);
		u8		*p = image->m_Frames[0].m_Maps[0].m_RawData->Data();
		for (u32 i = 0; i < 17 * 5 * 4; ++i)
			p[i] = (i / 4) % 17 < 8 ? 200 : p[i];
		SImageSaveRange	range;
		range.m_Flags = flags;
		seeds.push_back(WrittenBytes([&](CStream &out)
		{
			HDR::SSavePlan	plan;
			CMessageStream	messages;
			return HDR::PrepareSave(*image, range, messages, plan) && HDR::Write(out, plan, CString("seed"), messages);
		}));
	}
	return RunCodecFuzzDriver(argc, argv, seeds, "hdr", [](const std::vector<u8> &file)
	{
		CMessageStream	messages;
		return HDR::Load(file.data(), file.size(), CString("seed"), messages) != nullptr;
	}, 2119);
}
#endif
