// The codecs keep no state between calls: loads and saves of every codec on
// several threads at once, each thread checking what it reads back.
#include "qwim_codec.h"
#include "png_codec.h"
#include "jpg_codec.h"
#include "pvr_codec.h"
#include "hdr_codec.h"
#include "tiff_codec.h"
#include "exr_codec.h"
#include "dds_codec.h"
#include "pkm_codec.h"
#include "tga_codec.h"
#include "im_test_codec.h"
#include "im_test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	typedef CImagingFixture	CodecThreads;
}

TEST_F(CodecThreads, LoadsAndSavesRunSideBySide)
{
	CTempDir		dir;
	CImageQWIMCodec	qwim;
	CImagePNGCodec	png;
	CImageJPEGCodec	jpeg;
	CImagePVRCodec	pvr;
	CImageTIFFCodec	tiff;
	CImageDDSCodec	dds;
	CImageTGACodec	tga;
	CImagePKMCodec	pkm;
	CImageHDRCodec	hdr;
	CImageEXRCodec	exr;
	// The lossless ones first; PKM takes only its ETC blocks.
	constexpr u32	kCodecs = 10, kLossless = 7, kPKM = 6;
	IImageCodec		*codecs[kCodecs] = { &qwim, &png, &pvr, &tiff, &dds, &tga, &pkm, &jpeg, &hdr, &exr };
	const char		*extensions[kCodecs] = { "qwim", "png", "pvr", "tif", "dds", "tga", "pkm", "jpg", "hdr", "exr" };
	std::atomic<u32>	failures{0};
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 4; ++t)
	{
		threads.emplace_back([&, t]
		{
			for (u32 round = 0; round < kCodecs; ++round)
			{
				const u32		c = (t + round) % kCodecs;
				const PImage	image = MakeImage(c == 0 ? CImage::Format_BGRA8 : c == kPKM ? CImage::Format_ETC1 : CImage::Format_BGR8, CUint3(24, 16, 1), 1, 1, t * 10 + round);
				const CString	path((dir / ("t" + std::to_string(t) + "_" + std::to_string(round) + "." + extensions[c])).c_str());
				CMessageStream	messages;
				if (!codecs[c]->FileSave(File::DefaultFileSystem(), *image, path, true, SImageSaveRange(), messages))
					++failures;
				const PImage	back = codecs[c]->FileLoad(File::DefaultFileSystem(), path, true, SImageLoadOptions(), messages);
				// The lossless codecs give the pixels back.
				if (back == nullptr || (c < kLossless && MapBytes(back->m_Frames[0].m_Maps[0]) != MapBytes(image->m_Frames[0].m_Maps[0])))
					++failures;
				// A broken file on the way: its error stays with this thread's call
				// (what is not OpenEXR is refused without a word).
				WriteBytes(std::string(path.Str()) + ".bad", RandomBytes(64, t + round));
				CMessageStream	bad;
				if (codecs[c]->FileLoad(File::DefaultFileSystem(), CString((std::string(path.Str()) + ".bad").c_str()), true, SImageLoadOptions(), bad) != nullptr || (!bad.HasErrors() && codecs[c] != &exr))
					++failures;
			}
		});
	}
	for (std::thread &thread : threads)
		thread.join();
	EXPECT_EQ(failures.load(), 0u);
}
