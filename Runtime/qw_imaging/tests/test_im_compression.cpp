// Block compression: edge replication, endpoint and index rules, the alpha
// modes, BC5 channels, depth slices, unsupported formats, and the PSNR pinned
// on the two test pictures.
#include "im_compression.h"
#include "im_imaging.h"
#include "im_test_blocks.h"
#include "im_test_env.h"

#include "kr_assert.h"

#include <gtest/gtest.h>

#include <random>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	typedef std::vector<u8>	Bytes;

	// A pixel is 4 bytes, so the low two bits of the byte index pick the channel.
	Bytes	Solid(u32 w, u32 h, const u8 bgra[4])
	{
		Bytes	px(size_t(w) * h * 4);
		for (size_t i = 0; i < px.size(); ++i)
			px[i] = bgra[i & 3];
		return px;
	}

	// The BC5 flag picks the encoder, and ComputeSurfaceSize covers the depth slices as well. The
	// 0xCD fill makes blocks the encoder skipped visible to the callers' comparisons.
	Bytes	Compress(const Bytes &px, CImage::EFormat format, const CUint3 &size)
	{
		Bytes	out(CImage::ComputeSurfaceSize(format, size), 0xCD);
		const bool	ok = (CImage::FormatFlags(format) & CImage::FormatFlag_BC5) != 0 ?
							CImageCompressionBC5::Compress(px.data(), out.data(), format, size) :
							CImageCompressionDXT::Compress(px.data(), out.data(), format, size);
		EXPECT_TRUE(ok);
		return out;
	}

	// The input is in BGRA order, so red comes from p[2] and lands in the top five bits. The low
	// bits are cut off, not rounded.
	u16		RGB565(const u8 p[4]) { return u16(((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3)); }

	// The handler is a plain function pointer without user data, so its record has to be static.
	// It outlives a test, and whoever installs the handler must reset the count first.
	struct SAssertRecord
	{
		static inline int	s_Count = 0;
		static inline std::string	s_Message;
		static int	Handler(const char *, const char *, u32, const char *, const char *, const char *message)
		{
			++s_Count;
			s_Message = message != nullptr ? message : "";
			// Skip lets execution go on after the assert, so the test can look at the value the
			// call returns.
			return Assert::Action_Skip;
		}
	};

	typedef CImagingFixture	BlockCompression;
}

TEST_F(BlockCompression, PartialBlocksRepeatTheLastColumnAndRow)
{
	// One pixel: one block of 16 copies of it.
	const u8	p[4] = { 10, 20, 30, 40 };
	u8	block[64];
	// Coordinates past the image are held at its last pixel; at 1x1 that makes all 16 texels read
	// pixel (0, 0).
	CImageCompressionDXT::_ExtractBlock(p, CUint2(1, 1), CUint2(0, 0), block);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(memcmp(block + i * 4, p, 4), 0);
	EXPECT_EQ(Compress(Bytes(p, p + 4), CImage::Format_BC3, CUint3(1, 1, 1)), Compress(Solid(4, 4, p), CImage::Format_BC3, CUint3(4, 4, 1)));

	// 5x5: the right blocks repeat column 4, the bottom ones row 4.
	Bytes	px(5 * 5 * 4);
	// Steps of 7 per byte give neighbouring pixels different values, so a block gathered from the
	// wrong column or row cannot pass.
	for (size_t i = 0; i < px.size(); ++i)
		px[i] = u8(i * 7);
	// The block at x = 4 has one real column. Row r must be four copies of pixel (4, r).
	CImageCompressionDXT::_ExtractBlock(px.data(), CUint2(5, 5), CUint2(4, 0), block);
	for (u32 r = 0; r < 4; ++r)
		for (u32 c = 0; c < 4; ++c)
			EXPECT_EQ(memcmp(block + (r * 4 + c) * 4, &px[(r * 5 + 4) * 4], 4), 0);
	// Here one real row remains, so each of the block's rows repeats pixels 0 to 3 of row 4.
	CImageCompressionDXT::_ExtractBlock(px.data(), CUint2(5, 5), CUint2(0, 4), block);
	for (u32 r = 0; r < 4; ++r)
		for (u32 c = 0; c < 4; ++c)
			EXPECT_EQ(memcmp(block + (r * 4 + c) * 4, &px[(4 * 5 + c) * 4], 4), 0);
	u8	values[16];
	// Starting two bytes in selects red, and the stride stays one pixel. The corner block holds
	// the single pixel 24, whose red is byte 98: 98 * 7 cut to 8 bits is 174.
	CImageCompressionBC5::_ExtractChannelBlock(px.data() + 2, CUint2(5, 5), CUint2(4, 4), values);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(values[i], px[(4 * 5 + 4) * 4 + 2]);

	const Bytes	bc1 = Compress(px, CImage::Format_BC1, CUint3(5, 5, 1));
	// 5x5 rounds up to 2x2 blocks of 8 bytes. The corner block is the fourth, at byte 24.
	ASSERT_EQ(bc1.size(), 32u);
	CImageCompressionDXT::_ExtractBlock(px.data(), CUint2(5, 5), CUint2(4, 4), block);
	u8	expected[8];
	CImageCompressionDXT::CompressBlockBC1(block, expected);
	EXPECT_EQ(memcmp(bc1.data() + 24, expected, 8), 0);
}

TEST_F(BlockCompression, WalksAgreeWithBlockByBlockEncoding)
{
	// Aligned (read in place) and unaligned (gathered) sizes, with block
	// counts that leave the four-block endpoint search partly filled; some
	// blocks are one colour, so only some lanes search.
	std::mt19937	rng(5);
	// The sizes give 2x2, 4x3, 4x3 and 1x5 blocks. 13x9 has partial blocks on both edges.
	for (CUint2 size : { CUint2(8, 8), CUint2(16, 12), CUint2(13, 9), CUint2(4, 20) })
	{
		Bytes	px(size_t(size.x()) * size.y() * 4);
		// i / 4 / width is the row. Rows 0 to 3 of each eight are random, and rows 4 to 7 hold the
		// one pixel 0 1 2 3, so whole block rows become a single colour.
		for (size_t i = 0; i < px.size(); ++i)
			px[i] = (i / 4 / size.x()) % 8 < 4 ? u8(rng()) : u8(i & 3);
		// The sRGB check at the end of the loop uses format + 1, which relies on each of these
		// being followed in the enum by its sRGB form.
		for (CImage::EFormat format : { CImage::Format_BC1, CImage::Format_BC2, CImage::Format_BC3 })
		{
			const Bytes	whole = Compress(px, format, CUint3(size.x(), size.y(), 1));
			const u32	blockBytes = format == CImage::Format_BC1 ? 8 : 16;
			// b counts blocks row by row, the order in which the surface walk stores them.
			u32	b = 0;
			for (u32 y = 0; y < size.y(); y += 4)
				for (u32 x = 0; x < size.x(); x += 4, ++b)
				{
					u8	block[64], out[16];
					// The single-block encoders share no state with the walk, so a mistake in
					// grouping blocks or reading in place shows up as a difference here.
					CImageCompressionDXT::_ExtractBlock(px.data(), size, CUint2(x, y), block);
					if (format == CImage::Format_BC1)
						CImageCompressionDXT::CompressBlockBC1(block, out);
					else if (format == CImage::Format_BC2)
						CImageCompressionDXT::CompressBlockBC2(block, out);
					else
						CImageCompressionDXT::CompressBlockBC3(block, out);
					EXPECT_EQ(memcmp(whole.data() + b * blockBytes, out, blockBytes), 0) << CImage::GetFormatName(format) << " block " << b << " of " << size.x() << "x" << size.y();
				}
			// The sRGB forms give the same bytes.
			EXPECT_EQ(Compress(px, CImage::EFormat(format + 1), CUint3(size.x(), size.y(), 1)), whole);
		}
		// BC5: whole surfaces against single blocks too.
		const Bytes	bc5 = Compress(px, CImage::Format_BC5_SNorm, CUint3(size.x(), size.y(), 1));
		u8	values[16], half[8];
		// Starting one byte in selects green. The second block of the top row is used where there
		// is one, since a 4-pixel-wide image has just block 0 there.
		CImageCompressionBC5::_ExtractChannelBlock(px.data() + 1, size, CUint2(size.x() > 4 ? 4 : 0, 0), values);
		CImageCompressionBC5::_CompressChannelBlock(values, true, half);
		// A BC5 block is 8 bytes of red followed by 8 of green, so the green half of block 1
		// begins at byte 16 + 8.
		EXPECT_EQ(memcmp(bc5.data() + (size.x() > 4 ? 16 : 0) + 8, half, 8), 0);
	}
}

TEST_F(BlockCompression, OneColourBlocks)
{
	const u8	p[4] = { 40, 120, 200, 255 };
	// Red 200, green 120 and blue 40 reduce to 25, 30 and 5, which pack to 0xCBC5.
	const u16	q = RGB565(p);
	const Bytes	px = Solid(4, 4, p);
	for (CImage::EFormat format : { CImage::Format_BC1, CImage::Format_BC2, CImage::Format_BC3 })
	{
		const Bytes	out = Compress(px, format, CUint3(4, 4, 1));
		// In BC2 and BC3 the 8 alpha bytes come first and the colour half follows them.
		const u8	*color = out.data() + (format == CImage::Format_BC1 ? 0 : 8);
		// Equal endpoints with index 0 everywhere reproduce the colour. Index 3 would be wrong,
		// because equal endpoints select the three-colour palette, where it stands for black.
		EXPECT_EQ(RefLoad16(color), q);
		EXPECT_EQ(RefLoad16(color + 2), q);
		EXPECT_EQ(RefColorIndex(color, 0) | RefColorIndex(color, 5) | RefColorIndex(color, 15), 0u);
		EXPECT_EQ(color[4] | color[5] | color[6] | color[7], 0);
	}
	// One colour, one alpha: the constant alpha form; two alphas: encoded.
	const Bytes	constant = Compress(px, CImage::Format_BC3, CUint3(4, 4, 1));
	EXPECT_EQ(constant[0], 255);
	EXPECT_EQ(constant[1], 255);
	Bytes	two = px;
	// Byte 3 is the alpha of texel 0; the other fifteen texels keep 255.
	two[3] = 100;
	const Bytes	encoded = Compress(two, CImage::Format_BC3, CUint3(4, 4, 1));
	// The larger alpha goes first, which selects the eight-value palette. Index 0 names 255 and
	// index 1 names 100, so both survive exactly.
	EXPECT_EQ(encoded[0], 255);
	EXPECT_EQ(encoded[1], 100);
	EXPECT_EQ(RefAlphaIndex(encoded.data(), 0), 1u);
	EXPECT_EQ(RefAlphaIndex(encoded.data(), 1), 0u);
	// BC2 keeps the top nibble of each alpha.
	const Bytes	bc2 = Compress(two, CImage::Format_BC2, CUint3(4, 4, 1));
	// Texel 0 is in the low nibble and texel 1 in the high one: 100 >> 4 is 6 and 255 >> 4 is 15.
	EXPECT_EQ(bc2[0] & 15, 100 >> 4);
	EXPECT_EQ(bc2[0] >> 4, 15);
}

TEST_F(BlockCompression, BC1TransparencyAndModes)
{
	std::mt19937	rng(11);
	Bytes	px(64);
	// The remainder gives 0 to 126, so every texel lies on the transparent side of the limit at
	// 127.
	for (size_t i = 0; i < px.size(); ++i)
		px[i] = (i & 3) == 3 ? u8(rng() % 127) : u8(rng());		// every alpha below 127
	Bytes	out = Compress(px, CImage::Format_BC1, CUint3(4, 4, 1));
	// A first endpoint not above the second selects the palette whose index 3 is transparent.
	// Endpoints in the other order would decode these pixels as opaque.
	EXPECT_LE(RefLoad16(out.data()), RefLoad16(out.data() + 2));	// three-colour mode
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(RefColorIndex(out.data(), i), 3u);

	for (size_t i = 3; i < px.size(); i += 4)
		px[i] = 127;		// 127 is opaque
	out = Compress(px, CImage::Format_BC1, CUint3(4, 4, 1));
	// With no transparent texel the order flips, which gains a fourth colour and gives up the
	// transparent index.
	EXPECT_GT(RefLoad16(out.data()), RefLoad16(out.data() + 2));	// four-colour mode

	// Mixed blocks: transparent pixels get index 3, opaque ones never.
	for (int round = 0; round < 500; ++round)
	{
		for (size_t i = 0; i < px.size(); ++i)
			px[i] = (i & 3) == 3 ? (rng() % 3 == 0 ? 0 : 255) : u8(rng());
		out = Compress(px, CImage::Format_BC1, CUint3(4, 4, 1));
		// The mode is read from the stored endpoints, as a decoder does, not deduced from the
		// pixels.
		const bool	three = RefLoad16(out.data()) <= RefLoad16(out.data() + 2);
		for (u32 i = 0; i < 16; ++i)
		{
			const bool	transparent = px[i * 4 + 3] < 127;
			if (transparent)
			{
				EXPECT_EQ(RefColorIndex(out.data(), i), 3u);
			}
			else if (three)
			{
				// Index 3 would turn an opaque pixel into a hole. In four-colour mode it is an
				// ordinary colour, which is why the check is limited to this mode.
				EXPECT_NE(RefColorIndex(out.data(), i), 3u);
			}
		}
	}
}

TEST_F(BlockCompression, BC3AlphaModes)
{
	const u8	p[4] = { 1, 2, 3, 0 };
	Bytes	px = Solid(4, 4, p);
	const u8	alphas[3] = { 0, 255, 128 };
	for (u32 i = 0; i < 16; ++i)
		px[i * 4 + 3] = alphas[i % 3];
	Bytes	out = Compress(px, CImage::Format_BC3, CUint3(4, 4, 1));
	// 0 and 255 are left out of the endpoint search because equal endpoints select the palette
	// that has both as fixed entries. The one remaining value, 128, becomes both endpoints.
	EXPECT_EQ(out[0], 128);
	EXPECT_EQ(out[1], 128);
	// Index 6 is the fixed 0 and index 7 the fixed 255. With equal endpoints indices 0 and 1 both
	// name 128, and the encoder settles on 1.
	const u32	expected[3] = { 6, 7, 1 };
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(RefAlphaIndex(out.data(), i), expected[i % 3]) << i;

	// Only 0 and 255: the six-value palette from 0 to 255 names both exactly.
	for (u32 i = 0; i < 16; ++i)
		px[i * 4 + 3] = (i & 1) ? 255 : 0;
	out = Compress(px, CImage::Format_BC3, CUint3(4, 4, 1));
	u32	palette[8];
	// The check goes through the decoded palette rather than the indices, because 0 and 255 can
	// appear both as endpoints and as fixed entries.
	RefAlphaPalette(out.data(), palette);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(palette[RefAlphaIndex(out.data(), i)], px[i * 4 + 3]) << i;

	for (u32 i = 0; i < 16; ++i)
		px[i * 4 + 3] = (i & 1) ? 30 : 20;
	out = Compress(px, CImage::Format_BC3, CUint3(4, 4, 1));
	// Without 0 or 255 in the block the larger alpha goes first, so index 0 stands for 30 and
	// index 1 for 20.
	EXPECT_EQ(out[0], 30);
	EXPECT_EQ(out[1], 20);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(RefAlphaIndex(out.data(), i), (i & 1) ? 0u : 1u);
}

TEST_F(BlockCompression, BC5Channels)
{
	const u8	p[4] = { 9, 50, 200, 7 };
	const Bytes	px = Solid(4, 4, p);
	Bytes	out = Compress(px, CImage::Format_BC5_UNorm, CUint3(4, 4, 1));
	// The red half comes first although red is byte 2 of the pixel. A constant channel stores its
	// value twice and zero for the six index bytes.
	const u8	red[8] = { 200, 200, 0, 0, 0, 0, 0, 0 };
	EXPECT_EQ(memcmp(out.data(), red, 8), 0);
	EXPECT_EQ(out[8], 50);
	out = Compress(px, CImage::Format_BC5_SNorm, CUint3(4, 4, 1));
	// The signed form shifts values down by 128: red 200 becomes 72, and green 50 becomes -78,
	// stored as the byte 178.
	EXPECT_EQ(out[0], 72);
	EXPECT_EQ(out[1], 72);
	EXPECT_EQ(out[8], u8(50 - 128));

	// Varying values: the larger endpoint first, extremes named exactly.
	u8	values[16];
	for (u32 i = 0; i < 16; ++i)
		values[i] = u8(10 + i * 10);
	u8	block[8];
	CImageCompressionBC5::_CompressChannelBlock(values, false, block);
	EXPECT_EQ(block[0], 160);
	EXPECT_EQ(block[1], 10);
	EXPECT_EQ(RefAlphaIndex(block, 0), 1u);
	EXPECT_EQ(RefAlphaIndex(block, 15), 0u);
}

TEST_F(BlockCompression, EveryDepthSliceIsEncoded)
{
	const u8	a[4] = { 10, 20, 30, 255 }, b[4] = { 200, 100, 50, 0 };
	Bytes	px = Solid(4, 4, a);
	const Bytes	second = Solid(4, 4, b);
	// Slices follow one another without padding, so the second starts at byte 64.
	px.insert(px.end(), second.begin(), second.end());
	for (CImage::EFormat format : { CImage::Format_BC1, CImage::Format_BC3, CImage::Format_BC5_UNorm })
	{
		const Bytes	both = Compress(px, format, CUint3(4, 4, 2));
		const Bytes	one = Compress(second, format, CUint3(4, 4, 1));
		ASSERT_EQ(both.size(), one.size() * 2);
		// The back half must equal the second slice encoded alone. An encoder that stopped after
		// one slice would leave the 0xCD fill there.
		EXPECT_TRUE(std::equal(one.begin(), one.end(), both.begin() + one.size())) << CImage::GetFormatName(format);
	}
}

TEST_F(BlockCompression, ColourVaryingAlongNoAxisStillEncodesItsColours)
{
	// The deviations of these two colours are orthogonal to the fallback start
	// vector, so the first power step can vanish.
	const u8	a[4] = { 100, 100, 100, 255 }, b[4] = { 91, 108, 103, 255 };
	Bytes	px(64);
	// The first two rows take one colour and the last two the other. Their difference is -9, 8 and
	// 3 in blue, green and red.
	for (u32 i = 0; i < 16; ++i)
		memcpy(&px[i * 4], i < 8 ? a : b, 4);
	const Bytes	out = Compress(px, CImage::Format_BC1, CUint3(4, 4, 1));
	// Alpha is left out of the comparison below. The tolerance of 12 leaves room for 565 rounding,
	// while a block gone black would miss by at least 91.
	const Bytes	decoded = RefDecode(out.data(), 4, 4, 8);
	for (u32 i = 0; i < 16; ++i)
		for (u32 c = 0; c < 3; ++c)
			EXPECT_NEAR(decoded[i * 4 + c], px[i * 4 + c], 12) << i;	// never black
}

TEST_F(BlockCompression, UnsupportedFormatAssertsAndWritesNothing)
{
	// The handler is global. It is removed again before the expectations, so later asserts no
	// longer reach this record.
	Assert::SetHandler(&SAssertRecord::Handler);
	SAssertRecord::s_Count = 0;
	const u8	p[4] = { 1, 2, 3, 4 };
	const Bytes	px = Solid(8, 8, p);
	// A known fill proves that a refused call wrote nothing, not even a part of the surface.
	Bytes	dst(256, 0xAB);
	// An aligned and an unaligned size are tried, since the encoder reads these two kinds of
	// surface differently. Each call must assert once.
	EXPECT_FALSE(CImageCompressionDXT::Compress(px.data(), dst.data(), CImage::Format_BC5_UNorm, CUint2(8, 8)));
	EXPECT_FALSE(CImageCompressionDXT::Compress(px.data(), dst.data(), CImage::Format_BGRA8, CUint2(5, 5)));
	Assert::SetHandler(nullptr);
	EXPECT_EQ(SAssertRecord::s_Count, 2);
	EXPECT_EQ(SAssertRecord::s_Message, "Control point shouldn't be reached.");
	EXPECT_EQ(dst, Bytes(256, 0xAB));
	// Sizes of zero produce nothing.
	EXPECT_TRUE(CImageCompressionDXT::Compress(px.data(), dst.data(), CImage::Format_BC1, CUint2(0, 8)));
	// A zero width counts as success, unlike an unsupported format, and dst still keeps its fill.
	EXPECT_EQ(dst, Bytes(256, 0xAB));
}

TEST_F(BlockCompression, PinnedQualityOnTestPictures)
{
	// The channel mask has one bit per byte of a BGRA pixel: 0x7 is colour without alpha, 0xF is
	// everything, and 0x6 is green and red, the two channels BC5 stores.
	struct SCase { const char *m_Picture; CImage::EFormat m_Format; u32 m_Channels; double m_Psnr; };
	// Measured on this encoder; a drop means the encoder changed for the worse.
	const SCase	cases[] =
	{
		{ "gradient", CImage::Format_BC1, 0x7, 40.091 },
		{ "gradient", CImage::Format_BC3, 0xF, 41.284 },
		{ "gradient", CImage::Format_BC5_UNorm, 0x6, 99.0 },		// lossless: 99 stands for no error
		{ "sines", CImage::Format_BC1, 0x7, 32.160 },
		{ "sines", CImage::Format_BC3, 0xF, 33.288 },
		{ "sines", CImage::Format_BC5_UNorm, 0x6, 42.964 },
	};
	for (const SCase &c : cases)
	{
		const Bytes	px = std::string(c.m_Picture) == "gradient" ? GradientImage(256, 256) : SinesImage(256, 256);
		Bytes	opaque = px;
		// BC1 would turn pixels with alpha below 127 into transparent ones and lose their colour,
		// which would spoil a measurement of colour error.
		if (c.m_Format == CImage::Format_BC1)
			for (size_t i = 3; i < opaque.size(); i += 4)
				opaque[i] = 255;
		const Bytes	blocks = Compress(opaque, c.m_Format, CUint3(256, 256, 1));
		Bytes	decoded(px.size());
		// RefDecode handles the BC1 to BC3 layouts here, so BC5 goes through the library's own
		// decoder.
		if (c.m_Format == CImage::Format_BC5_UNorm)
			ASSERT_TRUE(CImageCompressionBC5::Decompress(blocks.data(), decoded.data(), c.m_Format, CUint2(256, 256)));
		else
			decoded = RefDecode(blocks.data(), 256, 256, c.m_Format == CImage::Format_BC1 ? 8 : 16);
		const double	psnr = Psnr(opaque, decoded, c.m_Channels);
		printf("PSNR %s %s: %.3f dB\n", c.m_Picture, CImage::GetFormatName(c.m_Format), psnr);
		// The tolerance works both ways: a better encoder fails as well, and the table then needs
		// its new figures.
		EXPECT_NEAR(psnr, c.m_Psnr, 0.01) << c.m_Picture << " " << CImage::GetFormatName(c.m_Format);
	}
}
