// Fuzz entry over OpenEXR files: a file is described, then loaded when its
// header announces at most 64 MiB of texels; what loads must be a consistent
// image, what does not must say why (a file that is not OpenEXR says
// nothing, as the loader does). OpenEXR's own image and tile size limits are
// set to the same bound, so that no header makes it allocate more.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line, the
// writer's own files and OpenEXR-made ones, each truncated at every length
// and with bits flipped; "--write-seeds FOLDER" writes those files (the seed
// corpus).
#include "exr_codec.h"
#include "im_fuzz_codec.h"

#include "kr_stream.h"

#include <ImfHeader.h>

#include <cstdint>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	void	Boot()
	{
		BootFuzzImaging();
		// 64 MiB of RGBA halves: 8 Mi texels, 4096 x 2048 at most.
		Imf::Header::setMaxImageSize(4096, 4096);
		Imf::Header::setMaxTileSize(1024, 1024);
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// A file that is not OpenEXR is refused without a word.
	FuzzDescribeAndLoad(data, size, "fuzz.exr", &Exr::LoadInfos, &Exr::Load, 8 * 6, FuzzAllow_SilentRefusal);
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	Boot();
	return 0;
}

#ifndef QW_LIBFUZZER
#include "exr_test_files.h"

#include <cstdio>
#include <unistd.h>

namespace
{
	std::vector<u8>	Slurp(const std::string &path)
	{
		std::vector<u8>	bytes;
		if (FILE *f = fopen(path.c_str(), "rb"))
		{
			u8		buffer[4096];
			size_t	n;
			while ((n = fread(buffer, 1, sizeof(buffer), f)) != 0)
				bytes.insert(bytes.end(), buffer, buffer + n);
			fclose(f);
		}
		remove(path.c_str());
		return bytes;
	}
}

int		main(int argc, char **argv)
{
	Boot();
	CSeedFiles	seeds;
	seeds.push_back(WrittenBytes([](CStream &out)
	{
		Exr::SSavePlan	plan;
		CMessageStream	messages;
		return Exr::PrepareSave(*FuzzSeedImage(CImage::Format_BGRA8, 9, 5, 1, 1, 3), SImageSaveRange(), messages, plan) && Exr::Write(out, plan, CString("seed"), messages);
	}, 1 << 16));
	const std::string	tmp = "/tmp/qw_fuzz_exr_" + std::to_string(getpid()) + ".exr";
	QwExrTest::WriteTiled(tmp, 20, 12, Imf::MIPMAP_LEVELS);
	seeds.push_back(Slurp(tmp));
	QwExrTest::WriteTiled(tmp, 8, 48, Imf::MIPMAP_LEVELS, Imf::ENVMAP_CUBE);
	seeds.push_back(Slurp(tmp));
	QwExrTest::WriteTiled(tmp, 16, 8, Imf::RIPMAP_LEVELS, -1, Imf::ROUND_UP, Imf::DECREASING_Y);
	seeds.push_back(Slurp(tmp));
	return RunCodecFuzzDriver(argc, argv, seeds, "exr", [](const std::vector<u8> &file)
	{
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		CMessageStream		messages;
		return Exr::Load(stream, CString("seed"), messages) != nullptr;
	}, 2112);
}
#endif
