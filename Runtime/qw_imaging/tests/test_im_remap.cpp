// sRGB pixel remaps, BC5 decoding and sRGB block transcoding.
#include "im_remap.h"
#include "im_compression.h"
#include "im_imaging.h"
#include "im_test_blocks.h"
#include "im_test_env.h"

#include <gtest/gtest.h>

#include <random>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	typedef std::vector<u8>	Bytes;

	class ImagingTables : public CImagingFixture
	{
	protected:

		const u8	*ToSRGB() const { return CImagesInternals::s_LinearToSRGB8; }
		const u8	*ToLinear() const { return CImagesInternals::s_SRGBToLinear8; }
	};

	// A BC5 block: both channels constant.
	Bytes	ConstantBC5(u8 red, u8 green)
	{
		Bytes	b(16, 0);
		b[0] = b[1] = red;
		b[8] = b[9] = green;
		return b;
	}
}

TEST_F(ImagingTables, RemapKeepsAlphaAndTheEnds)
{
	for (const u8 *table : { ToSRGB(), ToLinear() })
	{
		u8	px[8] = { 0, 0, 0, 77, 255, 255, 255, 0 };
		const Bytes	before(px, px + 8);
		_RemapBGRA8_PixelBuffer_Lookup(px, px, 8, table);
		EXPECT_EQ(Bytes(px, px + 8), before);

		u8	p4[2] = { 0xFF, 0xF0 };		// 0xF0FF: alpha 15, red 0, green 15, blue 15
		_RemapBGRA4_PixelBuffer_Lookup(p4, p4, 2, table);
		EXPECT_EQ(p4[0], 0xFF);
		EXPECT_EQ(p4[1], 0xF0);
	}
	// Colour channels follow the table, alpha never.
	u8	px[4] = { 128, 1, 254, 128 };
	_RemapBGRA8_PixelBuffer_Lookup(px, px, 4, ToSRGB());
	EXPECT_EQ(px[0], ToSRGB()[128]);
	EXPECT_EQ(px[1], ToSRGB()[1]);
	EXPECT_EQ(px[2], ToSRGB()[254]);
	EXPECT_EQ(px[3], 128);
	// A nibble x maps through the 8-bit table at 17x, rounded back to 4 bits.
	u8	p4[2] = { 0x78, 0x35 };		// alpha 3, red 5, green 7, blue 8
	_RemapBGRA4_PixelBuffer_Lookup(p4, p4, 2, ToLinear());
	auto	t4 = [&](u32 x) { return std::min<u32>((ToLinear()[17 * x] + 3) >> 4, 15); };
	EXPECT_EQ(p4[0], u8((t4(7) << 4) | t4(8)));
	EXPECT_EQ(p4[1], u8(0x30 | t4(5)));
}

TEST_F(ImagingTables, RegionsAndInPlace)
{
	const CUint2	size(6, 5);
	const u32		slices = 3;
	for (u32 pixelSize : { 4u, 2u })
	{
		SCOPED_TRACE(pixelSize);
		auto	remap = [&](const void *s, void *d, const CUint3 &b, const CUint3 &e)
		{
			if (pixelSize == 4)
				_RemapBGRA8_PixelBuffer_Lookup(s, d, size, b, e, ToSRGB());
			else
				_RemapBGRA4_PixelBuffer_Lookup(s, d, size, b, e, ToSRGB());
		};
		const size_t	bytes = size_t(size.x()) * size.y() * slices * pixelSize;
		const Bytes	src = RandomBytes(bytes, 3);

		// Whole rows (one run per slice) against the same rows taken row by row.
		Bytes	bySlices = src, byRows = src;
		remap(src.data(), bySlices.data(), CUint3(0, 1, 1), CUint3(6, 4, 3));
		for (u32 y = 1; y < 4; ++y)
			remap(src.data(), byRows.data(), CUint3(0, y, 1), CUint3(3, y + 1, 3)), remap(src.data(), byRows.data(), CUint3(3, y, 1), CUint3(6, y + 1, 3));
		EXPECT_EQ(bySlices, byRows);
		// Outside the region nothing moved.
		const size_t	slice = size_t(size.x()) * size.y() * pixelSize;
		EXPECT_TRUE(std::equal(src.begin(), src.begin() + slice + 6 * pixelSize, bySlices.begin()));
		EXPECT_NE(bySlices, src);

		// In place equals into another buffer; an empty region does nothing.
		Bytes	inPlace = src, copy(bytes, 0);
		copy = src;
		remap(inPlace.data(), inPlace.data(), CUint3(1, 0, 0), CUint3(5, 5, 3));
		remap(src.data(), copy.data(), CUint3(1, 0, 0), CUint3(5, 5, 3));
		EXPECT_EQ(inPlace, copy);
		Bytes	untouched = src;
		remap(src.data(), untouched.data(), CUint3(2, 2, 0), CUint3(2, 4, 3));
		EXPECT_EQ(untouched, src);
	}
}

TEST_F(ImagingTables, BC5DecodesUnitNormals)
{
	u8	px[64];
	const Bytes	mid = ConstantBC5(128, 128);
	ASSERT_TRUE(CImageCompressionBC5::Decompress(mid.data(), px, CImage::Format_BC5_UNorm, CUint2(4, 4)));
	for (u32 i = 0; i < 16; ++i)
	{
		EXPECT_EQ(px[i * 4 + 0], 255);
		EXPECT_EQ(px[i * 4 + 1], 128);
		EXPECT_EQ(px[i * 4 + 2], 128);
		EXPECT_EQ(px[i * 4 + 3], 255);
	}
	// The same bytes read signed are -128: stored 0, and the index wraps to 0.
	ASSERT_TRUE(CImageCompressionBC5::Decompress(mid.data(), px, CImage::Format_BC5_SNorm, CUint2(4, 4)));
	EXPECT_EQ(px[2], 0);
	EXPECT_EQ(px[1], 0);
	EXPECT_EQ(px[0], 255);

	const Bytes	tilted = ConstantBC5(255, 128);
	ASSERT_TRUE(CImageCompressionBC5::Decompress(tilted.data(), px, CImage::Format_BC5_UNorm, CUint2(4, 4)));
	EXPECT_EQ(px[0], CImagesInternals::s_UnitZ8[252]);
	EXPECT_EQ(px[2], 255);

	// Signed six-value mode: indices 6 and 7 are the extremes.
	Bytes	six(16, 0);
	six[0] = u8(-10);
	six[1] = 20;		// e0 < e1 as signed
	six[2] = 6 | (7 << 3);
	ASSERT_TRUE(CImageCompressionBC5::Decompress(six.data(), px, CImage::Format_BC5_SNorm, CUint2(4, 4)));
	EXPECT_EQ(px[0 * 4 + 2], 0);
	EXPECT_EQ(px[1 * 4 + 2], 255);
}

TEST_F(ImagingTables, BC5WritesOnlyTheImagePixels)
{
	// 5x3: 2x1 blocks, 15 pixels written, the canary after them intact.
	const Bytes	blocks = RandomBytes(32, 9);
	for (CImage::EFormat format : { CImage::Format_BC5_UNorm, CImage::Format_BC5_SNorm })
	{
		Bytes	px(15 * 4 + 16, 0xEE);
		ASSERT_TRUE(CImageCompressionBC5::Decompress(blocks.data(), px.data(), format, CUint2(5, 3)));
		for (u32 i = 0; i < 15; ++i)
			EXPECT_EQ(px[i * 4 + 3], 255) << i;
		EXPECT_EQ(Bytes(px.begin() + 60, px.end()), Bytes(16, 0xEE));
		// Each pixel is its block's pixel.
		u8	full[64];
		CImageCompressionBC5::Decompress(blocks.data() + 16, full, format, CUint2(4, 4));
		EXPECT_EQ(memcmp(&px[(2 * 5 + 4) * 4], &full[(2 * 4 + 0) * 4], 4), 0);
	}
	// Depth: every slice.
	const Bytes	two = RandomBytes(32, 10);
	Bytes	px(2 * 64 + 4, 0xEE);
	ASSERT_TRUE(CImageCompressionBC5::Decompress(two.data(), px.data(), CImage::Format_BC5_UNorm, CUint3(4, 4, 2)));
	u8	second[64];
	CImageCompressionBC5::Decompress(two.data() + 16, second, CImage::Format_BC5_UNorm, CUint2(4, 4));
	EXPECT_EQ(memcmp(px.data() + 64, second, 64), 0);
	EXPECT_EQ(px[128], 0xEE);
}

TEST_F(ImagingTables, BC5RoundTrip)
{
	const Bytes	src = SinesImage(64, 64);
	Bytes	blocks(CImage::ComputeSurfaceSize(CImage::Format_BC5_SNorm, CUint3(64, 64, 1)));
	Bytes	back(src.size());
	for (CImage::EFormat format : { CImage::Format_BC5_UNorm, CImage::Format_BC5_SNorm })
	{
		ASSERT_TRUE(CImageCompressionBC5::Compress(src.data(), blocks.data(), format, CUint2(64, 64)));
		ASSERT_TRUE(CImageCompressionBC5::Decompress(blocks.data(), back.data(), format, CUint2(64, 64)));
		EXPECT_GT(Psnr(src, back, 0x6), 33.5) << CImage::GetFormatName(format);
	}
}

TEST_F(ImagingTables, TranscodingKeepsAlphaHalvesAndIndicesAligned)
{
	const Bytes	px = SinesImage(8, 8);
	Bytes	bc3(CImage::ComputeSurfaceSize(CImage::Format_BC3, CUint3(8, 8, 1)));
	ASSERT_TRUE(CImageCompressionDXT::Compress(px.data(), bc3.data(), CImage::Format_BC3, CUint2(8, 8)));
	Bytes	srgb(bc3.size()), back(bc3.size());
	_TranscodeBCn_LinearToSRGB(bc3.data(), srgb.data(), CImage::Format_BC3, CUint3(8, 8, 1));
	_TranscodeBCn_SRGBToLinear(srgb.data(), back.data(), CImage::Format_BC3, CUint3(8, 8, 1));
	for (u32 b = 0; b < 4; ++b)
	{
		EXPECT_EQ(memcmp(&srgb[b * 16], &bc3[b * 16], 8), 0);
		EXPECT_EQ(memcmp(&back[b * 16], &bc3[b * 16], 8), 0);
	}
	// In place equals into another buffer.
	Bytes	inPlace = bc3;
	_TranscodeBCn_LinearToSRGB(inPlace.data(), inPlace.data(), CImage::Format_BC3_sRGB, CUint3(8, 8, 1));
	EXPECT_EQ(inPlace, srgb);

	// 6x6 BC1: all four blocks are rewritten, each as on its own.
	const Bytes	blocks = RandomBytes(32, 21);
	Bytes	out(32);
	_TranscodeBCn_Lookup(blocks.data(), out.data(), CImage::Format_BC1, CUint3(6, 6, 1), ToSRGB());
	for (u32 b = 0; b < 4; ++b)
	{
		u8	one[8];
		_TranscodeBC1ColorBlock_Lookup(&blocks[b * 8], one, ToSRGB());
		EXPECT_EQ(memcmp(&out[b * 8], one, 8), 0) << b;
	}
	EXPECT_NE(out, blocks);
}

TEST_F(ImagingTables, TranscodingFixesIndicesWhenTheEndpointOrderChanges)
{
	// Four colours whose endpoints collapse to one value: three-colour block without index 3.
	u8	block[8] = { 0x01, 0x00, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4 };	// c0 = 1 > c1 = 0
	u8	out[8];
	_TranscodeBC1ColorBlock_Lookup(block, out, ToLinear());
	EXPECT_EQ(RefLoad16(out), RefLoad16(out + 2));
	for (u32 i = 0; i < 16; ++i)
		EXPECT_NE(RefColorIndex(out, i), 3u);
	EXPECT_EQ(RefColorIndex(out, 0), 0u);
	EXPECT_EQ(RefColorIndex(out, 1), 1u);
	EXPECT_EQ(RefColorIndex(out, 2), 1u);
	EXPECT_EQ(RefColorIndex(out, 3), 2u);

	// c0 (red 1) > c1 (green 63) until red 1 decodes to 0: the endpoints swap
	// and every pixel keeps naming the same colour.
	const u32	c0 = 1u << 11, c1 = 63u << 5;
	for (bool three : { false, true })
	{
		u8	b[8] = { u8(three ? c1 : c0), u8((three ? c1 : c0) >> 8), u8(three ? c0 : c1), u8((three ? c0 : c1) >> 8), 0xE4, 0xE4, 0xE4, 0xE4 };
		_TranscodeBC1ColorBlock_Lookup(b, out, ToLinear());
		u8	before[4][4], after[4][4];
		RefColorPalette(b, true, before);
		RefColorPalette(out, true, after);
		EXPECT_EQ(RefLoad16(out) > RefLoad16(out + 2), !three) << three;		// the mode is kept
		for (u32 i = 0; i < 16; ++i)
		{
			const u32	oldIndex = RefColorIndex(b, i);
			const u8	*was = before[oldIndex];
			const u8	*now = after[RefColorIndex(out, i)];
			if (oldIndex < 2)
			{
				// The endpoint it named, through the table: red 1 decodes to black, full green stays.
				const u32	raw = RefLoad16(b + 2 * oldIndex);
				const u8	expected[3] = { 0, u8(raw == c1 ? 255 : 0), 0 };
				EXPECT_EQ(Bytes(now, now + 3), Bytes(expected, expected + 3)) << three << " " << i;
			}
			EXPECT_EQ(now[3], was[3]) << three << " " << i;		// transparency is kept
		}
	}
}
