// Fuzz entry over PNG files: a file is described, then loaded when its header
// announces at most 64 MiB of pixels; what loads must be a consistent image,
// what does not must say why.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line and the
// writer's own files, each truncated at every length and with bits flipped;
// "--write-seeds FOLDER" writes those files (the seed corpus).
#include "qw_fuzz_boot.h"
#include "png_codec.h"
#include "im_fuzz_driver.h"

#include "im_imaging.h"
#include "kr_stream.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u64	kMaxPixelBytes = 64ull << 20;

	void	Trap(bool condition) { if (!condition) __builtin_trap(); }
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x7FFFFFFF)
		return 0;
	const CString		path("fuzz.png");
	CMessageStream		messages;
	SImageInfos			infos;
	CConstMemoryStream	describe(data, u32(size));
	// Four bytes a pixel at most once expanded.
	if (PNG::LoadInfos(describe, path, infos, messages) && u64(infos.m_Size.x()) * infos.m_Size.y() * 4 > kMaxPixelBytes)
		return 0;
	CConstMemoryStream	stream(data, u32(size));
	const PImage		image = PNG::Load(stream, path, messages);
	if (image != nullptr)
	{
		const CImageMap	&map = image->m_Frames[0].m_Maps[0];
		Trap(map.m_RawData != nullptr && CImage::SurfaceBufferCovers(image->m_Format, map.m_Size, map.m_RawData->DataSize()));
	}
	else
		Trap(messages.HasErrors());
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	if (QwFuzz::BootQuietKernel())
		CQWImaging::Startup(CQWImagingBase::Config());
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	// The writer's files: grey, grey and alpha, colour, colour and alpha.
	std::vector<std::vector<u8>>	SeedFiles()
	{
		std::vector<std::vector<u8>>	seeds;
		std::mt19937	rng(11);
		for (u32 format : { u32(CImage::Format_Lum8), u32(CImage::Format_LumAlpha8), u32(CImage::Format_BGR8), u32(CImage::Format_BGRA8) })
		{
			PImage	image = Mem::New<CImage>();
			image->m_Format = format;
			image->m_Frames.PushBack(CImageFrame());
			const CUint3	size(13, 7, 1);
			const u32		bytes = CImage::ComputeSurfaceSize(format, size);
			PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
			for (u32 i = 0; i < bytes; ++i)
				buffer->Data()[i] = u8(i % 5 == 0 ? rng() : i);
			image->m_Frames[0].m_Maps.PushBack(CImageMap(size, buffer));
			PNG::SSavePlan			plan;
			CMessageStream			messages;
			CDynamicMemoryStream	out;
			if (PNG::PrepareSave(*image, SImageSaveRange(), messages, plan) && PNG::Write(out, plan, messages))
				seeds.push_back(std::vector<u8>(out.Data(), out.Data() + out.Tell()));
		}
		return seeds;
	}
}

int		main(int argc, char **argv)
{
	LLVMFuzzerInitialize(&argc, &argv);
	return QwImagingTest::RunCodecFuzzDriver(argc, argv, SeedFiles(), "png", [](const std::vector<u8> &file)
	{
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		CMessageStream		messages;
		return PNG::Load(stream, CString("seed"), messages) != nullptr;
	}, 2025);
}
#endif
