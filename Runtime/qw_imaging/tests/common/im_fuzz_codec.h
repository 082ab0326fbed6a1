// What the image codecs' fuzz targets share: the boot, the size above which
// an input is skipped, the check of every outcome (a consistent image, or a
// refusal that says why) and, for the deterministic drivers (builds without
// libFuzzer), the writers' seed images and the driver's main: the writer's
// own files checked, written as the seed corpus on request, then fed with the
// seed folders' files, truncated at every length and with bits flipped.
#pragma once

#include "qw_fuzz_boot.h"
#include "im_imaging.h"
#include "im_codec.h"

#include "kr_stream.h"

namespace QwImagingTest
{
	// Inputs whose first surface announces more than this are skipped: what a
	// load of them may rightly allocate is not the fuzzer's concern.
	constexpr Flarewisp::u64	kFuzzMaxPixelBytes = 64ull << 20;

	inline void	FuzzTrap(bool condition) { if (!condition) __builtin_trap(); }

	inline void	BootFuzzImaging()
	{
		if (QwFuzz::BootQuietKernel())
			Flarewisp::CQWImaging::Startup(Flarewisp::CQWImagingBase::Config());
	}

	// `bytesPerPixel` is the most a texel takes while it is decoded.
	inline bool	FuzzTooLarge(const Flarewisp::SImageInfos &infos, Flarewisp::u32 bytesPerPixel)
	{
		return Flarewisp::u64(infos.m_Size.x()) * infos.m_Size.y() * infos.m_Size.z() * bytesPerPixel > kFuzzMaxPixelBytes;
	}

	// An image has one frame whose maps hold their surfaces; a refusal has an error.
	inline void	FuzzCheckOutcome(const Flarewisp::CImage *image, const Flarewisp::CMessageStream &messages)
	{
		using namespace Flarewisp;
		if (image == nullptr)
		{
			FuzzTrap(messages.HasErrors());
			return;
		}
		FuzzTrap(image->m_Frames.Count() == 1 && !image->m_Frames[0].m_Maps.Empty());
		for (const CImageMap &map : image->m_Frames[0].m_Maps)
			FuzzTrap(map.m_RawData == nullptr || CImage::SurfaceBufferCovers(image->m_Format, map.m_Size, map.m_RawData->DataSize()));
	}

	// What a loader may rightly do that the outcome check would otherwise take
	// for a fault.
	enum EFuzzAllowance : Flarewisp::u32
	{
		FuzzAllow_SilentRefusal = 1,	// a file not of its kind refused without a word
		FuzzAllow_NoLevel = 2,			// a file of no level loaded as an image without maps
	};

	// One input described, then loaded, through a codec's stream-level
	// functions (`describe(stream, path, infos, messages)`, `load(stream, path,
	// messages)`), and the outcome checked. With `skipBytesPerPixel`, an input
	// whose description announces more than kFuzzMaxPixelBytes at that many
	// bytes a texel is skipped. The load has its own messages, so what the
	// description said cannot stand in for a refusal's reason.
	template<typename TDescribe, typename TLoad>
	inline void	FuzzDescribeAndLoad(const Flarewisp::u8 *data, size_t size, const char *path, TDescribe describe, TLoad load, Flarewisp::u32 skipBytesPerPixel = 0, Flarewisp::u32 allowances = 0)
	{
		using namespace Flarewisp;
		if (size > 0x7FFFFFFF)
			return;
		const CString		name(path);
		CMessageStream		described;
		SImageInfos			infos;
		CConstMemoryStream	describing(data, u32(size));
		if (describe(describing, name, infos, described) && skipBytesPerPixel != 0 && FuzzTooLarge(infos, skipBytesPerPixel))
			return;
		CMessageStream		messages;
		CConstMemoryStream	loading(data, u32(size));
		const PImage		image = load(loading, name, messages);
		if (image == nullptr && !messages.HasErrors() && (allowances & FuzzAllow_SilentRefusal) != 0)
			return;
		if (image != nullptr && image->m_Frames.Count() == 1 && image->m_Frames[0].m_Maps.Empty() && (allowances & FuzzAllow_NoLevel) != 0)
			return;
		FuzzCheckOutcome(image.Get(), messages);
	}
}

#ifndef QW_LIBFUZZER
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace QwImagingTest
{
	typedef std::vector<std::vector<Flarewisp::u8>>	CSeedFiles;

	// `faces` chains (6: a cube map) of `mips` maps halving from w x h, bytes
	// of a gentle ramp with noise.
	inline Flarewisp::PImage	FuzzSeedImage(Flarewisp::u32 format, Flarewisp::u32 w, Flarewisp::u32 h, Flarewisp::u32 mips, Flarewisp::u32 faces, Flarewisp::u32 seed)
	{
		using namespace Flarewisp;
		std::mt19937	rng(seed);
		PImage	image = Mem::New<CImage>();
		image->m_Format = format;
		image->m_Flags = faces == 6 ? u32(CImage::Flag_CubeMap) : 0u;
		image->m_Frames.PushBack(CImageFrame());
		for (u32 f = 0; f < faces; ++f)
		{
			for (u32 m = 0; m < mips; ++m)
			{
				const CUint3	size(std::max(w >> m, 1u), std::max(h >> m, 1u), 1);
				const u32		bytes = CImage::ComputeSurfaceSize(format, size);
				PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
				for (u32 i = 0; i < bytes; ++i)
					buffer->Data()[i] = u8(i * 3 + (rng() & 15));
				image->m_Frames[0].m_Maps.PushBack(CImageMap(size, buffer));
			}
		}
		return image;
	}

	// The bytes `write(stream)` writes into a memory stream; empty when it fails.
	// With `room`, the stream is a fixed buffer of that many bytes, for writers
	// whose library seeks past what it has written so far.
	template<typename TWrite>
	inline std::vector<Flarewisp::u8>	WrittenBytes(TWrite write, Flarewisp::u32 room = 0)
	{
		if (room != 0)
		{
			std::vector<Flarewisp::u8>	bytes(room);
			Flarewisp::CMemoryStream	out(bytes.data(), room);
			if (!write(out))
				return std::vector<Flarewisp::u8>();
			bytes.resize(out.Position());
			return bytes;
		}
		Flarewisp::CDynamicMemoryStream	out;
		if (!write(out))
			return std::vector<Flarewisp::u8>();
		return std::vector<Flarewisp::u8>(out.Data(), out.Data() + out.Position());
	}

	// main() of a driver: `loads` tells whether one of the writer's files loads.
	// "--write-seeds FOLDER" writes them as seed_N.<extension> and stops.
	inline int	RunCodecFuzzDriver(int argc, char **argv, CSeedFiles files, const char *extension, const std::function<bool (const std::vector<Flarewisp::u8> &)> &loads, Flarewisp::u32 seed)
	{
		for (const std::vector<Flarewisp::u8> &file : files)
		{
			if (file.empty() || !loads(file))
			{
				printf("a seed file did not load\n");
				return 1;
			}
		}
		if (argc == 3 && std::string(argv[1]) == "--write-seeds")
		{
			for (size_t i = 0; i < files.size(); ++i)
			{
				FILE	*f = fopen((std::string(argv[2]) + "/seed_" + std::to_string(i) + "." + extension).c_str(), "wb");
				if (f == nullptr)
					return 1;
				fwrite(files[i].data(), 1, files[i].size(), f);
				fclose(f);
			}
			return 0;
		}
		QwFuzz::AppendSeedFiles(files, argc, argv);
		std::mt19937	rng(seed);
		const Flarewisp::u64	runs = QwFuzz::RunTruncationsAndBitFlips(files, rng, 3000);
		printf("%llu inputs read without fault\n", (unsigned long long)runs);
		return 0;
	}
}
#endif
