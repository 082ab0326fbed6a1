// Block decoding and the converter entries with block sources: palettes,
// alpha modes, edge blocks, depth slices, gamma passes and in-place transcodes.
#include "im_conversion.h"
#include "im_compression.h"
#include "im_remap.h"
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

	typedef CImagingFixture	BlockDecoding;

	// Each call returns a new buffer with one holder, which the in-place tests depend on.
	PRefCountedMemoryBuffer	BufferOf(const Bytes &bytes)
	{
		return CRefCountedMemoryBuffer::Alloc(u32(bytes.size()), 16, bytes.data(), u32(bytes.size()));
	}

	// The length is passed in because a buffer can be larger than the part a test wants to
	// compare.
	Bytes	BytesOf(const PRefCountedMemoryBuffer &b, size_t n) { return Bytes(b->Data(), b->Data() + n); }

	// The expected channels are given in memory order, blue first.
	void	ExpectTexel(const u8 *t, u8 b, u8 g, u8 r, u8 a, u32 k)
	{
		EXPECT_EQ(t[0], b) << "texel " << k;
		EXPECT_EQ(t[1], g) << "texel " << k;
		EXPECT_EQ(t[2], r) << "texel " << k;
		EXPECT_EQ(t[3], a) << "texel " << k;
	}
}

TEST_F(BlockDecoding, BC1Palettes)
{
	u8	texels[64];
	// The endpoints are little-endian: white 0xFFFF, then black 0x0000. 0xE4 holds the 2-bit
	// indices 0, 1, 2, 3 from its low end, so each row shows the whole palette from left to right.
	const u8	four[8] = { 0xFF, 0xFF, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4 };
	DecodeBC1ColorBlock(four, texels);
	// The first endpoint is the larger, so indices 2 and 3 lie a third of the way in from each
	// end: 170 and 85.
	const u8	fourValues[4] = { 255, 0, 170, 85 };
	for (u32 k = 0; k < 16; ++k)
		ExpectTexel(texels + k * 4, fourValues[k % 4], fourValues[k % 4], fourValues[k % 4], 255, k);

	const u8	three[8] = { 0x00, 0x00, 0xFF, 0xFF, 0xE4, 0xE4, 0xE4, 0xE4 };
	DecodeBC1ColorBlock(three, texels);
	// With the endpoints swapped, index 2 is the midpoint, 127 after rounding down, and index 3 is
	// black with alpha 0.
	const u8	threeValues[4] = { 0, 255, 127, 0 };
	for (u32 k = 0; k < 16; ++k)
		ExpectTexel(texels + k * 4, threeValues[k % 4], threeValues[k % 4], threeValues[k % 4], k % 4 == 3 ? 0 : 255, k);
}

TEST_F(BlockDecoding, AlphaBlocks)
{
	u8	texels[64];
	// The fill stands for colour that is already decoded; an alpha decoder may change just byte 3
	// of a texel.
	memset(texels, 0x11, sizeof(texels));
	// Indices 0..7 in texels 0..7.
	u8	bc3[8] = { 255, 0, 0, 0, 0, 0, 0, 0 };
	u64	bits = 0;
	// Indices take 3 bits each from the low end, so these eight fill the first three index bytes.
	// The remaining texels get index 0.
	for (u32 k = 0; k < 8; ++k)
		bits |= u64(k) << (3 * k);
	for (u32 k = 0; k < 6; ++k)
		bc3[2 + k] = u8(bits >> (8 * k));
	DecodeBC3AlphaBlock(bc3, texels);
	// From 255 down to 0 in sevenths, rounded to nearest: index 2 is 6/7 of 255, or 218.57, giving
	// 219.
	const u8	eight[8] = { 255, 0, 219, 182, 146, 109, 73, 36 };
	for (u32 k = 0; k < 8; ++k)
		EXPECT_EQ(texels[k * 4 + 3], eight[k]) << k;
	EXPECT_EQ(texels[0], 0x11);		// colour bytes untouched
	bc3[0] = 0;
	bc3[1] = 255;
	DecodeBC3AlphaBlock(bc3, texels);
	// With the smaller endpoint first the steps are fifths, 51 apart, and indices 6 and 7 are the
	// fixed 0 and 255.
	const u8	six[8] = { 0, 255, 51, 102, 153, 204, 0, 255 };
	for (u32 k = 0; k < 8; ++k)
		EXPECT_EQ(texels[k * 4 + 3], six[k]) << k;

	const u8	bc2[8] = { 0x80, 0x0F, 0, 0, 0, 0, 0, 0 };		// texels 0..3: 0, 8, F, 0
	// Each byte holds two texels, low nibble first. A nibble is widened by 17, so 8 becomes 136
	// and 15 becomes 255.
	DecodeBC2AlphaBlock(bc2, texels);
	EXPECT_EQ(texels[3], 0);
	EXPECT_EQ(texels[7], 136);
	EXPECT_EQ(texels[11], 255);
	EXPECT_EQ(texels[15], 0);
	EXPECT_EQ(texels[4], 0x11);

	// A BC3 colour half in three-colour mode: index 3 is black with the block's alpha.
	u8	block[16] = { 200, 200, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0, 0, 0 };
	u8	px[64];
	ASSERT_TRUE(DecompressBC123Surface(block, px, CImage::Format_BC3, CUint3(4, 4, 1)));
	// The endpoints 0x0000 and 0xFFFF select three colours, and the low bits of 0x03 give texel 0
	// index 3. In BC1 its alpha would be 0; here it comes from the alpha half, 200.
	ExpectTexel(px, 0, 0, 0, 200, 0);
}

TEST_F(BlockDecoding, EdgeBlocksAndSlices)
{
	// 5x3 BC1: 2x1 blocks, 15 pixels, the canary after them untouched.
	const Bytes	blocks = RandomBytes(16, 4);
	// 15 pixels take 60 bytes, and the 32 after them catch a decoder that writes whole 4x4 blocks
	// past the edge.
	Bytes	px(15 * 4 + 32, 0xEE);
	ASSERT_TRUE(DecompressBC123Surface(blocks.data(), px.data(), CImage::Format_BC1, CUint3(5, 3, 1)));
	EXPECT_EQ(Bytes(px.begin() + 60, px.end()), Bytes(32, 0xEE));
	u8	texels[64];
	DecodeBC1ColorBlock(blocks.data() + 8, texels);
	// Column 4 is the first column of the second block, so row r compares with its texel r * 4, at
	// byte r * 16.
	for (u32 r = 0; r < 3; ++r)
		EXPECT_EQ(memcmp(&px[(r * 5 + 4) * 4], texels + r * 16, 4), 0) << r;

	// Depth 3: every slice, each from its own blocks.
	const CUint3	size(6, 5, 3);
	const Bytes	bc3 = RandomBytes(CImage::ComputeSurfaceSize(CImage::Format_BC3, size), 8);
	const PRefCountedMemoryBuffer	source = BufferOf(bc3);
	PRefCountedMemoryBuffer	result;
	_Decompress_BCn_BGRA8(result, source, size, CImage::Format_BC3, CImage::Format_BGRA8, nullptr);
	ASSERT_NE(result, nullptr);
	ASSERT_EQ(result->DataSize(), 6u * 5 * 3 * 4);
	// 6x5 needs 2x2 blocks of 16 bytes, so each slice starts 64 bytes after the last, even though
	// its outer blocks are partly unused.
	const u32	sliceBlocks = CImage::ComputeSurfaceSize(CImage::Format_BC3, CUint3(6, 5, 1));
	for (u32 z = 0; z < 3; ++z)
	{
		Bytes	slice(6 * 5 * 4);
		DecompressBC123Surface(bc3.data() + z * sliceBlocks, slice.data(), CImage::Format_BC3, CUint3(6, 5, 1));
		EXPECT_EQ(memcmp(result->Data() + z * slice.size(), slice.data(), slice.size()), 0) << z;
	}
	// The same bytes serve as BC5, which also takes 16 bytes a block and gives meaning to any bit
	// pattern.
	_Decompress_BC5_BGRA8(result, source, size, CImage::Format_BC5_UNorm, CImage::Format_BGRA8, nullptr);
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(result->DataSize(), 6u * 5 * 3 * 4);
}

TEST_F(BlockDecoding, GammaPasses)
{
	const CUint3	size(8, 4, 1);
	const Bytes	bc1 = RandomBytes(CImage::ComputeSurfaceSize(CImage::Format_BC1, size), 12);
	const PRefCountedMemoryBuffer	source = BufferOf(bc1);
	PRefCountedMemoryBuffer	plain, encoded, decoded;
	// The plain decode is the base for both gamma variants, which must equal it with one lookup
	// table applied afterwards.
	_Decompress_BCn_BGRA8(plain, source, size, CImage::Format_BC1, CImage::Format_BGRA8, nullptr);
	_Decompress_BCnL_BGRA8G(encoded, source, size, CImage::Format_BC1, CImage::Format_BGRA8_sRGB, nullptr);
	_Decompress_BCnG_BGRA8L(decoded, source, size, CImage::Format_BC1_sRGB, CImage::Format_BGRA8, nullptr);
	ASSERT_NE(plain, nullptr);
	ASSERT_NE(encoded, nullptr);
	ASSERT_NE(decoded, nullptr);
	const u32	bytes = 8 * 4 * 4;
	Bytes	expect = BytesOf(plain, bytes);
	_RemapBGRA8_PixelBuffer_Lookup(expect.data(), expect.data(), bytes, CImagesInternals::s_LinearToSRGB8);
	EXPECT_EQ(BytesOf(encoded, bytes), expect);
	expect = BytesOf(plain, bytes);
	_RemapBGRA8_PixelBuffer_Lookup(expect.data(), expect.data(), bytes, CImagesInternals::s_SRGBToLinear8);
	EXPECT_EQ(BytesOf(decoded, bytes), expect);
	EXPECT_EQ(BytesOf(source, bc1.size()), bc1);		// the source is never reused

	// BC5 decodes the same to both destinations.
	PRefCountedMemoryBuffer	toLinear, toSRGB;
	// A 4x4 BC5 surface needs 16 bytes, exactly what the 8x4 BC1 source holds.
	_Decompress_BC5_BGRA8(toLinear, source, CUint3(4, 4, 1), CImage::Format_BC5_SNorm, CImage::Format_BGRA8, nullptr);
	_Decompress_BC5_BGRA8(toSRGB, source, CUint3(4, 4, 1), CImage::Format_BC5_SNorm, CImage::Format_BGRA8_sRGB, nullptr);
	ASSERT_NE(toLinear, nullptr);
	EXPECT_EQ(BytesOf(toLinear, 64), BytesOf(toSRGB, 64));
}

TEST_F(BlockDecoding, TranscodeInPlaceOnlyWhenHeldOnce)
{
	const CUint3	size(8, 8, 1);
	const Bytes	bc1 = RandomBytes(CImage::ComputeSurfaceSize(CImage::Format_BC1, size), 14);
	Bytes	expected(bc1.size());
	// The raw transcoder writes to a separate buffer and so provides the expected bytes for both
	// ways through the entry point.
	_TranscodeBCn_LinearToSRGB(bc1.data(), expected.data(), CImage::Format_BC1, size);

	PRefCountedMemoryBuffer	once = BufferOf(bc1);
	PRefCountedMemoryBuffer	result;
	_Transcode_BCn_sRGB(result, once, size, CImage::Format_BC1, CImage::Format_BC1_sRGB, nullptr);
	// With a single holder the source buffer itself comes back as the result, holding the new
	// bytes.
	EXPECT_EQ(result, once);
	EXPECT_EQ(BytesOf(result, bc1.size()), expected);

	const PRefCountedMemoryBuffer	twice = BufferOf(bc1);
	// A second reference is enough to forbid reuse: the other holder would see its blocks change
	// format.
	const PRefCountedMemoryBuffer	other = twice;
	_Transcode_BCn_sRGB(result, twice, size, CImage::Format_BC1, CImage::Format_BC1_sRGB, nullptr);
	ASSERT_NE(result, nullptr);
	EXPECT_NE(result, twice);
	EXPECT_EQ(BytesOf(twice, bc1.size()), bc1);
	EXPECT_EQ(BytesOf(result, bc1.size()), expected);

	// And back: sRGB sources decode.
	PRefCountedMemoryBuffer	back;
	// keep gives the sRGB buffer a second holder, so the way back cannot overwrite it.
	const PRefCountedMemoryBuffer	keep = result;
	_Transcode_BCn_sRGB(back, result, size, CImage::Format_BC1_sRGB, CImage::Format_BC1, nullptr);
	Bytes	linear(bc1.size());
	// The expectation starts from the sRGB blocks, not from bc1, because rounding in the two
	// passes need not restore the first bytes.
	_TranscodeBCn_SRGBToLinear(expected.data(), linear.data(), CImage::Format_BC1, size);
	EXPECT_EQ(BytesOf(back, bc1.size()), linear);
}

TEST_F(BlockDecoding, ShortSourcesAreRefused)
{
	const CUint3	size(8, 8, 2);
	// Two BC3 slices of 8x8 need 128 bytes and this has 127. A check that forgot the depth would
	// ask for 64 and accept it.
	const PRefCountedMemoryBuffer	shortBlocks = CRefCountedMemoryBuffer::Alloc(CImage::ComputeSurfaceSize(CImage::Format_BC3, size) - 1);
	// The result starts out filled, so finding null afterwards proves that a refusal clears it
	// rather than leaving an old buffer behind.
	PRefCountedMemoryBuffer	result = CRefCountedMemoryBuffer::Alloc(4);
	_Decompress_BCn_BGRA8(result, shortBlocks, size, CImage::Format_BC3, CImage::Format_BGRA8, nullptr);
	EXPECT_EQ(result, nullptr);
	_Decompress_BC5_BGRA8(result, shortBlocks, size, CImage::Format_BC5_UNorm, CImage::Format_BGRA8, nullptr);
	EXPECT_EQ(result, nullptr);
	_Transcode_BCn_sRGB(result, shortBlocks, size, CImage::Format_BC3, CImage::Format_BC3_sRGB, nullptr);
	EXPECT_EQ(result, nullptr);
	_Decompress_BCn_BGRA8(result, PRefCountedMemoryBuffer(), size, CImage::Format_BC1, CImage::Format_BGRA8, nullptr);
	EXPECT_EQ(result, nullptr);
	// A decoded size beyond 32 bits.
	const PRefCountedMemoryBuffer	tiny = CRefCountedMemoryBuffer::Alloc(64);
	// 65536 * 65536 * 4 is 2^34 bytes, which would become 0 if cut to 32 bits.
	_Decompress_BCn_BGRA8(result, tiny, CUint3(65536, 65536, 1), CImage::Format_BC1, CImage::Format_BGRA8, nullptr);
	EXPECT_EQ(result, nullptr);
}

TEST_F(BlockDecoding, CompressedPicturesDecodeCloseToTheirSource)
{
	const Bytes	px = SinesImage(64, 64);
	Bytes	blocks(CImage::ComputeSurfaceSize(CImage::Format_BC3, CUint3(64, 64, 1)));
	ASSERT_TRUE(CImageCompressionDXT::Compress(px.data(), blocks.data(), CImage::Format_BC3, CUint2(64, 64)));
	Bytes	decoded(px.size());
	ASSERT_TRUE(DecompressBC123Surface(blocks.data(), decoded.data(), CImage::Format_BC3, CUint3(64, 64, 1)));
	// A busy picture for its size; the decoder agrees with the plain reference.
	EXPECT_GT(Psnr(px, decoded, 0xF), 21.0);
	// The two decoders may round differently, so their quality is compared within a small margin
	// instead of byte for byte.
	EXPECT_NEAR(Psnr(px, decoded, 0xF), Psnr(px, RefDecode(blocks.data(), 64, 64, 16), 0xF), 0.05);
}
