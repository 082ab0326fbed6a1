// Fuzz entry over TIFF files: a file is described, then loaded when its
// header announces at most 64 MiB of pixels, libtiff's allocations capped at
// the same; what loads must be a consistent image, what does not must say
// why.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line, the
// writer's own files and libtiff-made ones, each truncated at every length
// and with bits flipped; "--write-seeds FOLDER" writes those files (the seed
// corpus).
#include "tiff_codec.h"
#include "im_fuzz_codec.h"

#include "kr_stream.h"

#include <cstdint>

using namespace Flarewisp;
using namespace QwImagingTest;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzDescribeAndLoad(data, size, "fuzz.tif",
		[](CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages) { return Tiff::LoadInfos(stream, path, infos, messages, kFuzzMaxPixelBytes); },
		[](CStreamReadOnly &stream, const CString &path, CMessageStream &messages) { return Tiff::Load(stream, path, messages, kFuzzMaxPixelBytes); },
		20);
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	BootFuzzImaging();
	return 0;
}

#ifndef QW_LIBFUZZER
#include <tiffio.h>

namespace
{
	// A file libtiff writes into memory through a temporary file.
	std::vector<u8>	LibtiffFile(u16 samples, u16 bits, u16 format, u16 planar, u16 compression)
	{
		char	name[] = "/tmp/qw_fuzz_tiff_XXXXXX";
		const int	fd = mkstemp(name);
		if (fd < 0)
			return {};
		close(fd);
		::TIFF	*tif = TIFFOpen(name, "w");
		const u32	w = 9, h = 5;
		TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
		TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
		TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
		TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
		TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
		TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
		TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
		TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
		TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
		std::vector<u8>	row(size_t(TIFFScanlineSize(tif)));
		for (u16 p = 0; p < (planar == PLANARCONFIG_CONTIG ? 1 : samples); ++p)
			for (u32 y = 0; y < h; ++y)
			{
				for (size_t i = 0; i < row.size(); ++i)
					row[i] = u8(i * 7 + y * 3 + p);
				TIFFWriteScanline(tif, row.data(), y, p);
			}
		TIFFClose(tif);
		std::vector<u8>	bytes;
		if (FILE *f = fopen(name, "rb"))
		{
			u8		buffer[4096];
			size_t	n;
			while ((n = fread(buffer, 1, sizeof(buffer), f)) != 0)
				bytes.insert(bytes.end(), buffer, buffer + n);
			fclose(f);
		}
		remove(name);
		return bytes;
	}
}

int		main(int argc, char **argv)
{
	BootFuzzImaging();
	TIFFSetWarningHandler(nullptr);
	TIFFSetErrorHandler(nullptr);
	CSeedFiles	seeds;
	for (u32 format : { u32(CImage::Format_BGRA8), u32(CImage::Format_Lum8), u32(CImage::Format_Fp16RGBA) })
	{
		// libtiff seeks past what it has written: a stream with room for it.
		seeds.push_back(WrittenBytes([&](CStream &out)
		{
			Tiff::SSavePlan	plan;
			CMessageStream	messages;
			return Tiff::PrepareSave(*FuzzSeedImage(format, 7, 5, 1, 1, format), SImageSaveRange(), messages, plan) && Tiff::Write(out, plan, CString("seed"), messages);
		}, 1 << 16));
	}
	seeds.push_back(LibtiffFile(3, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_SEPARATE, COMPRESSION_NONE));
	seeds.push_back(LibtiffFile(3, 16, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, COMPRESSION_LZW));
	seeds.push_back(LibtiffFile(5, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE));
	seeds.push_back(LibtiffFile(2, 32, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_SEPARATE, COMPRESSION_PACKBITS));
	return RunCodecFuzzDriver(argc, argv, seeds, "tif", [](const std::vector<u8> &file)
	{
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		CMessageStream		messages;
		return Tiff::Load(stream, CString("seed"), messages) != nullptr;
	}, 2120);
}
#endif
