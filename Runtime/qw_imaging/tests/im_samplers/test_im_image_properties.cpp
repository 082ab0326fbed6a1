// Constant-image detection: raw texel bytes across every map and frame.
#include "im_image.h"
#include "im_test_env.h"

#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Flarewisp;

namespace
{
	class ImageProperties : public QwImagingTest::CImagingFixture {};

	// A map whose buffer holds exactly its texels (no rounding up).
	CImageMap	MakeMap(u32 w, u32 h, const void *bytes, u32 size)
	{
		return CImageMap(CUint3(w, h, 1u), CRefCountedMemoryBuffer::Alloc(size, 16, bytes, size));
	}

	bool	IsConstant(CImage &image)
	{
		image.m_Flags &= ~u32(CImage::Flag_PropertiesComputed | CImage::Flag_ConstantColor);
		image.UpdateProperties(CImage::Flag_ConstantColor);
		EXPECT_NE(0u, image.m_Flags & CImage::Flag_PropertiesComputed);
		return (image.m_Flags & CImage::Flag_ConstantColor) != 0;
	}

	void	AddFrame(CImage &image, std::initializer_list<CImageMap> maps)
	{
		image.m_Frames.PushBack(CImageFrame());
		for (const CImageMap &m : maps)
			image.m_Frames[image.m_Frames.Count() - 1].m_Maps.PushBack(m);
	}
}

TEST_F(ImageProperties, ConstantColourAcrossFormatsFramesAndMips)
{
	const u32	bgra = 0xFF102030u;
	{
		CImage	image;
		image.m_Format = CImage::Format_BGRA8;
		AddFrame(image, { MakeMap(1, 1, &bgra, 4) });
		EXPECT_TRUE(IsConstant(image));
	}
	{
		// 8x8 Fp32RGBA zeros with one -0.0 somewhere.
		std::vector<float>	px(8 * 8 * 4, 0.0f);
		CImage	image;
		image.m_Format = CImage::Format_Fp32RGBA;
		AddFrame(image, { MakeMap(8, 8, px.data(), u32(px.size() * 4)) });
		EXPECT_TRUE(IsConstant(image));
		for (u32 at : { 1u, 100u, 255u })
		{
			px[at] = -0.0f;
			image.m_Frames[0].m_Maps[0] = MakeMap(8, 8, px.data(), u32(px.size() * 4));
			EXPECT_FALSE(IsConstant(image)) << at;
			px[at] = 0.0f;
		}
	}
	{
		// Block formats are never tested.
		const u8	block[8] = { 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0 };
		CImage	image;
		image.m_Format = CImage::Format_BC1;
		AddFrame(image, { MakeMap(4, 4, block, 8) });
		EXPECT_FALSE(IsConstant(image));
	}
	{
		const std::vector<u32>	red(16, 0xFFFF0000u), blue(16, 0xFF0000FFu), red4(4, 0xFFFF0000u), red1(1, 0xFFFF0000u);
		CImage	frames;
		frames.m_Format = CImage::Format_BGRA8;
		AddFrame(frames, { MakeMap(4, 4, red.data(), 64) });
		AddFrame(frames, { MakeMap(4, 4, blue.data(), 64) });
		EXPECT_FALSE(IsConstant(frames));
		CImage	mips;
		mips.m_Format = CImage::Format_BGRA8;
		AddFrame(mips, { MakeMap(4, 4, red.data(), 64), MakeMap(2, 2, red4.data(), 16), MakeMap(1, 1, red1.data(), 4), CImageMap() });
		AddFrame(mips, {});
		EXPECT_TRUE(IsConstant(mips));
		// A differing last mip is found although maps are visited last first.
		mips.m_Frames[0].m_Maps[2] = MakeMap(1, 1, blue.data(), 4);
		EXPECT_FALSE(IsConstant(mips));
	}
	{
		// 3x1 Fp32Lum in a buffer of exactly 12 bytes (asan sees any overread).
		const float	lum[3] = { 0.5f, 0.5f, 0.5f };
		CImage	image;
		image.m_Format = CImage::Format_Fp32Lum;
		AddFrame(image, { MakeMap(3, 1, lum, 12) });
		EXPECT_TRUE(IsConstant(image));
	}
}

TEST_F(ImageProperties, EveryTexelSizeFindsALoneDifference)
{
	// Sizes 1, 2, 3, 4, 8, 16 bytes; a difference at every position of a 37-texel map.
	const u32	formats[] = { CImage::Format_Lum8, CImage::Format_LumAlpha8, CImage::Format_BGR8, CImage::Format_BGRA8, CImage::Format_Fp32LumAlpha, CImage::Format_Fp32RGBA };
	for (u32 format : formats)
	{
		const u32	n = CImage::FormatPixelSize(format);
		std::vector<u8>	px(37 * n, 0x5A);
		CImage	image;
		image.m_Format = format;
		AddFrame(image, { MakeMap(37, 1, px.data(), u32(px.size())) });
		EXPECT_TRUE(IsConstant(image)) << format;
		for (u32 t = 1; t < 37; ++t)
		{
			px[t * n + (t % n)] ^= 1;
			image.m_Frames[0].m_Maps[0] = MakeMap(37, 1, px.data(), u32(px.size()));
			EXPECT_FALSE(IsConstant(image)) << format << " texel " << t;
			px[t * n + (t % n)] ^= 1;
		}
	}
}

TEST_F(ImageProperties, WithoutTheBitOnlyMarksComputedAndEmptyImagesAreNotConstant)
{
	CImage	image;
	image.m_Format = CImage::Format_BGRA8;
	image.UpdateProperties(0);
	EXPECT_EQ(u32(CImage::Flag_PropertiesComputed), image.m_Flags);
	EXPECT_FALSE(IsConstant(image));
	AddFrame(image, {});
	EXPECT_FALSE(IsConstant(image));
	// A first map without pixels gives no reference texel.
	image.m_Frames[0].m_Maps.PushBack(CImageMap());
	EXPECT_FALSE(IsConstant(image));
	// A buffer shorter than its map is not constant and is not read past its end.
	const u32	two[2] = { 7, 7 };
	image.m_Frames[0].m_Maps[0] = MakeMap(4, 4, two, 8);
	EXPECT_FALSE(IsConstant(image));
	// So is one whose texel count passes 32 bits (2^32 texels, not an empty map).
	image.m_Frames[0].m_Maps[0] = MakeMap(65536, 65536, two, 8);
	EXPECT_FALSE(IsConstant(image));
}
