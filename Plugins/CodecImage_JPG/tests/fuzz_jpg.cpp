// Fuzz entry over JPEG files: a file is described, then loaded when its header
// announces at most 64 MiB of pixels; what loads must be a consistent image,
// what does not must say why. libjpeg's own texts go to the (silent) log.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line and the
// writer's own files, each truncated at every length and with bits flipped;
// "--write-seeds FOLDER" writes those files (the seed corpus).
#include "qw_fuzz_boot.h"
#include "jpg_codec.h"
#include "im_fuzz_driver.h"

#include "im_imaging.h"
#include "kr_stream.h"

#include <cstdint>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u64	kMaxPixelBytes = 64ull << 20;

	void	Trap(bool condition) { if (!condition) __builtin_trap(); }
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	CMessageStream	messages;
	SImageInfos		infos;
	// Four bytes a pixel at most while decoding (CMYK).
	JPEG::LoadInfos(data, size, infos, messages);
	if (u64(infos.m_Size.x()) * infos.m_Size.y() * 4 > kMaxPixelBytes)
		return 0;
	messages.Clear();
	const PImage	image = JPEG::Load(data, size, messages);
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
	// The writer's files: grey and colour.
	QwImagingTest::CSeedFiles	SeedFiles()
	{
		QwImagingTest::CSeedFiles	seeds;
		std::mt19937	rng(13);
		for (u32 format : { u32(CImage::Format_Lum8), u32(CImage::Format_BGR8) })
		{
			PImage	image = Mem::New<CImage>();
			image->m_Format = format;
			image->m_Frames.PushBack(CImageFrame());
			const CUint3	size(19, 9, 1);
			const u32		bytes = CImage::ComputeSurfaceSize(format, size);
			PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
			for (u32 i = 0; i < bytes; ++i)
				buffer->Data()[i] = u8(i * 3 + (rng() & 15));
			image->m_Frames[0].m_Maps.PushBack(CImageMap(size, buffer));
			JPEG::SSavePlan			plan;
			CMessageStream			messages;
			CDynamicMemoryStream	out;
			if (JPEG::PrepareSave(*image, SImageSaveRange(), messages, plan) && JPEG::Write(out, plan, messages))
				seeds.push_back(std::vector<u8>(out.Data(), out.Data() + out.Tell()));
		}
		return seeds;
	}
}

int		main(int argc, char **argv)
{
	LLVMFuzzerInitialize(&argc, &argv);
	return QwImagingTest::RunCodecFuzzDriver(argc, argv, SeedFiles(), "jpg", [](const std::vector<u8> &file)
	{
		CMessageStream	messages;
		return JPEG::Load(file.data(), file.size(), messages) != nullptr;
	}, 2026);
}
#endif
