// The library boot, its lookup tables and the "im_codec" handler.
#include "im_imaging.h"
#include "im_codec.h"
#include "im_resource.h"
#include "im_test_codec.h"

#include "kr_resources.h"
#include "kr_plugins.h"
#include "kr_log.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	// Keeps the library started for the length of a scope. A constructor cannot use ASSERT, so the
	// result goes into m_Ok for the test to check. Shutdown runs on leaving the scope, also after
	// a failed assertion.
	class CImagingScope
	{
	public:
		CImagingScope() { m_Ok = CQWImaging::Startup(CQWImagingBase::Config()); }
		~CImagingScope() { CQWImaging::Shutdown(); }
		bool	m_Ok;
	};

	// The standard sRGB curves in double precision, with their linear part near black. The tables
	// are checked against these.
	double	SRGBToLinear(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }
	double	LinearToSRGB(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }
}

TEST(ImagingBoot, TablesEqualTheirFormulas)
{
	CImagingScope	imaging;
	ASSERT_TRUE(imaging.m_Ok);
	const u8	*toLinear = CImagesInternals::s_SRGBToLinear8;
	const u8	*toSRGB = CImagesInternals::s_LinearToSRGB8;
	for (u32 i = 0; i < 256; ++i)
	{
		SCOPED_TRACE(i);
		// The first and last entries are pinned to 0 and 255, since truncation would make 254 of a
		// result that rounds to just under 255.
		const bool	end = i == 0 || i == 255;
		// The scaled value is truncated, not rounded: for 128 the formula gives about 55.04 and
		// the entry is 55.
		EXPECT_EQ(toLinear[i], end ? i : u32(std::trunc(255.0 * SRGBToLinear(i / 255.0))));
		EXPECT_EQ(toSRGB[i], end ? i : u32(std::trunc(255.0 * LinearToSRGB(i / 255.0))));
		EXPECT_EQ(CImagesInternals::s_Expand4To8[i], (i & 15) * 17);
		// Only the low five bits count, and their top bits refill the low end: 16 gives 128 + 4 =
		// 132, and 31 reaches the full 255.
		EXPECT_EQ(CImagesInternals::s_Expand5To8[i], ((i & 31) << 3) | ((i & 31) >> 2));
		EXPECT_EQ(CImagesInternals::s_Expand6To8[i], ((i & 63) << 2) | ((i & 63) >> 4));
		// Entry 254 is 128 + trunc(127 * sqrt(1 / 255)) = 128 + 7 = 135. The values fall from 255
		// to 128 as the index rises.
		EXPECT_EQ(CImagesInternals::s_UnitZ8[i], 128 + u32(std::trunc(127.0 * std::sqrt(std::max(0.0, 1.0 - i / 255.0)))));
	}
	// Literal values, so that a slip in the formulas above cannot hide the same slip in the
	// tables.
	EXPECT_EQ(toLinear[10], 0);
	EXPECT_EQ(toLinear[128], 55);
	EXPECT_EQ(toLinear[254], 252);
	EXPECT_EQ(toSRGB[1], 12);
	EXPECT_EQ(toSRGB[128], 187);
	EXPECT_EQ(CImagesInternals::s_Expand5To8[16], 132);
	EXPECT_EQ(CImagesInternals::s_Expand5To8[31], 255);
	EXPECT_EQ(CImagesInternals::s_Expand6To8[32], 130);
	EXPECT_EQ(CImagesInternals::s_Expand6To8[63], 255);
	EXPECT_EQ(CImagesInternals::s_Expand4To8[0x10], 0);
	EXPECT_EQ(CImagesInternals::s_Expand4To8[0x0F], 255);
	EXPECT_EQ(CImagesInternals::s_Expand4To8[0xFF], 255);
	EXPECT_EQ(CImagesInternals::s_UnitZ8[0], 255);
	EXPECT_EQ(CImagesInternals::s_UnitZ8[1], 254);
	EXPECT_EQ(CImagesInternals::s_UnitZ8[253], 139);
	EXPECT_EQ(CImagesInternals::s_UnitZ8[254], 135);
	EXPECT_EQ(CImagesInternals::s_UnitZ8[255], 128);
}

TEST(ImagingBoot, BootStopAndBootAgain)
{
	// Needs the library to be stopped on entry, so a test that runs earlier must not leave it
	// started.
	EXPECT_FALSE(CQWImaging::IsStarted());
	EXPECT_EQ(CImagesInternals::LogClass(), kInvalidIndex);
	// The second round shows that Shutdown leaves nothing behind that keeps Startup from working
	// again.
	for (int round = 0; round < 2; ++round)
	{
		SCOPED_TRACE(round);
		{
			CImagingScope	imaging;
			ASSERT_TRUE(imaging.m_Ok);
			EXPECT_TRUE(CQWImaging::IsStarted());
			EXPECT_STREQ(CLog::LogClassName(CImagesInternals::LogClass()), "Imaging");
			CImageCodecHandler	*codecs = CImageCodecHandler::Instance();
			ASSERT_NE(codecs, nullptr);
			EXPECT_EQ(CPluginsInternals::FindHandler(CString("im_codec")), codecs);
			CResourceHandlerImage	*images = CImagesInternals::ResourceHandler();
			ASSERT_NE(images, nullptr);
			EXPECT_EQ(CResourceManager::Instance()->Mapper().Map(TResourceRouter<CImage>::ResourceTypeID()), images);
		}
		EXPECT_FALSE(CQWImaging::IsStarted());
		EXPECT_EQ(CImageCodecHandler::Instance(), nullptr);
		EXPECT_EQ(CImagesInternals::ResourceHandler(), nullptr);
		EXPECT_EQ(CImagesInternals::LogClass(), kInvalidIndex);
		EXPECT_EQ(CPluginsInternals::FindHandler(CString("im_codec")), nullptr);
		// The resource manager is still there after the shutdown, so the image handler must have
		// been taken out of its mapper.
		EXPECT_EQ(CResourceManager::Instance()->Mapper().Map(TResourceRouter<CImage>::ResourceTypeID()), nullptr);
	}
}

TEST(ImageCodecs, FirstStartedCodecAcceptingTheExtensionIsTheOneUsed)
{
	CImagingScope	imaging;
	ASSERT_TRUE(imaging.m_Ok);
	CImageCodecHandler	*codecs = CImageCodecHandler::Instance();
	CTestCodec	first("first tst");
	CTestCodec	second("second tst");
	CTestCodec	other("other", "qwim");
	// Creating a codec object does not register it; the extension becomes known through
	// CScopedCodec below.
	EXPECT_FALSE(codecs->IsExtensionSupported(CStringView("tst")));
	{
		// Declaration order is registration order. Both first and second accept "tst", so swapping
		// a and b would change which one is found.
		CScopedCodec	a(first), b(second), c(other);
		EXPECT_EQ(codecs->FindCodec(CStringView("tst")), &first);
		EXPECT_EQ(codecs->FindCodec(CStringView("TST")), &first);
		EXPECT_EQ(codecs->FindCodec(CStringView("qwim")), &other);
		EXPECT_FALSE(codecs->IsExtensionSupported(CStringView("png")));

		CMessageStream	messages;
		EXPECT_EQ(codecs->LoadImage(nullptr, CString("/nowhere/a.none"), true, SImageLoadOptions(), messages), nullptr);
		EXPECT_EQ(messages.Count(), 0u);	// no codec: no message of its own
		EXPECT_EQ(codecs->LoadImage(nullptr, CString(), true, SImageLoadOptions(), messages), nullptr);
		// The returned image is ignored; the load counts below show that only the first codec was
		// asked.
		codecs->LoadImage(nullptr, CString("/nowhere/a.tst"), true, SImageLoadOptions(), messages);
		EXPECT_EQ(first.m_Loads.load(), 1u);
		EXPECT_EQ(second.m_Loads.load(), 0u);
		EXPECT_TRUE(first.m_LastPhysical.load());

		// A codec that is not started takes no part.
		first.ShutdownModule();
		EXPECT_EQ(codecs->FindCodec(CStringView("tst")), &second);
		first.StartupModule();
	}
	EXPECT_EQ(codecs->FindCodec(CStringView("tst")), nullptr);
}

TEST(ImageCodecs, EstimateForAnImageRefusesInvalidRanges)
{
	CTestCodec	codec;
	PImage		image = Mem::New<CImage>();
	image->m_Format = CImage::Format_BGRA8;
	image->m_Frames.PushBack(CImageFrame());
	// One 2x2 map at 4 bytes per texel needs exactly the 16 bytes allocated here.
	image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(2, 2, 1), CRefCountedMemoryBuffer::Alloc(16)));
	EXPECT_EQ(codec.EstimateSaveSize(SImageSaveRange(), *image), 36u);
	SImageSaveRange	range;
	// A first mip beyond the last one describes no mips at all, and the estimate answers with 0.
	range.m_MipFirst = 1;
	range.m_MipLast = 0;
	EXPECT_EQ(codec.EstimateSaveSize(range, *image), 0u);
	// Resets the mip range, so that the format is the only invalid part of the next request.
	range = SImageSaveRange();
	range.m_Format = CImage::Format_Count;
	EXPECT_EQ(codec.EstimateSaveSize(range, *image), 0u);
}
