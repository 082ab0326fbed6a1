// The codecs keep no state between calls: loads and saves of every codec on
// several threads at once, each thread checking what it reads back.
#include "qwim_codec.h"
#include "png_codec.h"
#include "jpg_codec.h"
#include "dds_codec.h"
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
	CImageDDSCodec	dds;
	IImageCodec		*codecs[4] = { &qwim, &png, &jpeg, &dds };
	const char		*extensions[4] = { "qwim", "png", "jpg", "dds" };
	std::atomic<u32>	failures{0};
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 4; ++t)
	{
		threads.emplace_back([&, t]
		{
			for (u32 round = 0; round < 6; ++round)
			{
				const u32		c = (t + round) % 4;
				const PImage	image = MakeImage(c == 0 ? CImage::Format_BGRA8 : CImage::Format_BGR8, CUint3(24, 16, 1), 1, 1, t * 10 + round);
				const CString	path((dir / ("t" + std::to_string(t) + "_" + std::to_string(round) + "." + extensions[c])).c_str());
				CMessageStream	messages;
				if (!codecs[c]->FileSave(File::DefaultFileSystem(), *image, path, true, SImageSaveRange(), messages))
					++failures;
				const PImage	back = codecs[c]->FileLoad(File::DefaultFileSystem(), path, true, SImageLoadOptions(), messages);
				// The lossless codecs give the pixels back.
				if (back == nullptr || (c != 2 && MapBytes(back->m_Frames[0].m_Maps[0]) != MapBytes(image->m_Frames[0].m_Maps[0])))
					++failures;
				// A broken file on the way: its error stays with this thread's call.
				WriteBytes(std::string(path.Str()) + ".bad", RandomBytes(64, t + round));
				CMessageStream	bad;
				if (codecs[c]->FileLoad(File::DefaultFileSystem(), CString((std::string(path.Str()) + ".bad").c_str()), true, SImageLoadOptions(), bad) != nullptr || !bad.HasErrors())
					++failures;
			}
		});
	}
	for (std::thread &thread : threads)
		thread.join();
	EXPECT_EQ(failures.load(), 0u);
}
