// What the file codecs share: red/blue swaps of every length around the
// vector block, extension words, 64-bit size checks and the writer's surface
// (never writing into the caller's pixels).
#include "im_codec_support.h"
#include "im_test_env.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	typedef CImagingFixture	CodecSupport;

	// The buffer is sized from bytes, not from w and h, and nothing here checks that they agree. A
	// caller can therefore build a map whose buffer is too short, as MapOf(3, 1, ...) does below
	// with 8 bytes where BGRA8 needs 12.
	CImageMap	MapOf(u32 w, u32 h, const std::vector<u8> &bytes)
	{
		return CImageMap(CUint3(w, h, 1), CRefCountedMemoryBuffer::Alloc(u32(bytes.size()), 16, bytes.data(), u32(bytes.size())));
	}
}

TEST(CodecSupportSwap, EveryLengthAroundTheBlockMatchesOnePixelAtATime)
{
	for (u32 pixelBytes : { 3u, 4u })
	{
		// The counts sit one below, on and one above multiples of 16, so whole blocks and the
		// leftover pixels are both exercised. Count 0 leaves just the guard byte.
		for (u32 count : { 0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u })
		{
			// The extra byte is a guard after the last pixel: 17 pixels of 3 bytes fill bytes 0 to
			// 50, and byte 51 must come through unchanged.
			const std::vector<u8>	src = RandomBytes(count * pixelBytes + 1, count);
			std::vector<u8>			want = src;
			for (u32 i = 0; i < count; ++i)
				std::swap(want[i * pixelBytes], want[i * pixelBytes + 2]);
			// Bytes the swap fails to write keep 0xEE and show up in the comparison. The guard
			// takes the source's value because want holds it there too.
			std::vector<u8>	copy(src.size(), 0xEE);
			copy.back() = src.back();
			ImageCodec::SwapRedBlue(src.data(), copy.data(), count, pixelBytes);
			EXPECT_EQ(copy, want) << pixelBytes << " bytes x " << count;
			// The in-place overload reads and writes the same bytes, so a block stored before its
			// pixels are fully read would spoil the result.
			std::vector<u8>	inPlace = src;
			ImageCodec::SwapRedBlue(inPlace.data(), count, pixelBytes);
			EXPECT_EQ(inPlace, want) << "in place, " << pixelBytes << " bytes x " << count;
		}
	}
}

TEST(CodecSupportSizes, ProductsAndRangesNeverWrap)
{
	// CheckedProduct takes two factors, a limit and the output. 16 * 0x0FFFFFFF is 0xFFFFFFF0,
	// just inside a 32-bit limit.
	u64	out = 0;
	EXPECT_TRUE(ImageCodec::CheckedProduct(16, 0x0FFFFFFFull, 0xFFFFFFFFull, out));
	EXPECT_EQ(out, 0xFFFFFFF0ull);
	EXPECT_FALSE(ImageCodec::CheckedProduct(16, 0xFFFFFFF0ull, 0xFFFFFFFFull, out));
	// With the limit at the largest u64 no comparison against it can refuse, so the overflow
	// itself must be noticed. The wrapped product 0 would pass as small.
	EXPECT_FALSE(ImageCodec::CheckedProduct(0x100000000ull, 0x100000000ull, ~0ull, out)) << "2^64 wraps to 0";
	// The arguments are offset, size and total. An empty range may start exactly at the end, but
	// not one past it.
	EXPECT_TRUE(ImageCodec::RangeInside(10, 0, 10));
	EXPECT_FALSE(ImageCodec::RangeInside(11, 0, 10));
	// 8 + (2^64 - 4) wraps to 4, which looks smaller than 10; adding first and comparing
	// afterwards would accept it.
	EXPECT_FALSE(ImageCodec::RangeInside(8, 0xFFFFFFFFFFFFFFFCull, 10)) << "offset + size wraps";
	// 65536 * 65535 still fits in 32 bits. One more row gives 2^32, and 0 is the answer for a size
	// that does not fit.
	EXPECT_EQ(ImageCodec::PixelBufferSize(65536, 65535, 1), 0xFFFF0000u);
	EXPECT_EQ(ImageCodec::PixelBufferSize(65536, 65536, 1), 0u);
	EXPECT_EQ(ImageCodec::PixelBufferSize(0xFFFFFFFFull, 0xFFFFFFFFull, 4), 0u);
}

TEST(CodecSupportExtensions, WholeWordsIgnoringCase)
{
	static const char	*const	kWords[] = { "jpg", "jpeg" };
	struct SCase { const char *m_Extension; bool m_Match; };
	// "jp" and "jpe" are prefixes of listed words and "jpgx" has one as its prefix, so comparing
	// just the shorter length would wrongly match them.
	const SCase	cases[] = { { "jpg", true }, { "JPEG", true }, { "JpG", true }, { "jp", false }, { "jpgx", false }, { "", false }, { "jpe", false } };
	for (const SCase &c : cases)
		EXPECT_EQ(ImageCodec::MatchesExtension(CStringView(c.m_Extension), kWords, 2), c.m_Match) << c.m_Extension;
}

TEST_F(CodecSupport, WriterSurfacesNeverTouchTheImage)
{
	const std::vector<u8>	px = { 1, 2, 3, 4, 5, 6, 7, 8 };	// two BGRA pixels
	const CImageMap			map = MapOf(2, 1, px);
	CMessageStream			messages;
	CImageSurface			out;

	// Same format, no swap: the image's own buffer.
	ASSERT_TRUE(ImageCodec::PrepareSurface(map, CImage::Format_BGRA8, CImage::Format_BGRA8, false, "T writer", messages, out));
	// Pointer equality shows that no copy was made: out and map now share one buffer, so writing
	// through out would change the image.
	EXPECT_EQ(out.m_RawData, map.m_RawData);

	// Same format with the swap: a copy takes it.
	ASSERT_TRUE(ImageCodec::PrepareSurface(map, CImage::Format_BGRA8, CImage::Format_BGRA8, true, "T writer", messages, out));
	EXPECT_NE(out.m_RawData, map.m_RawData);
	// Bytes 0 and 2 of each pixel trade places and alpha stays: 1 2 3 4 becomes 3 2 1 4.
	EXPECT_EQ(std::vector<u8>(out.m_RawData->Data(), out.m_RawData->Data() + 8), (std::vector<u8>{ 3, 2, 1, 4, 7, 6, 5, 8 }));
	EXPECT_EQ(std::vector<u8>(map.m_RawData->Data(), map.m_RawData->Data() + 8), px);

	// A real conversion, then the swap.
	ASSERT_TRUE(ImageCodec::PrepareSurface(map, CImage::Format_BGRA8, CImage::Format_BGR8, true, "T writer", messages, out));
	// BGR8 drops the alphas 4 and 8 first, so the swap then works on 3-byte pixels: 5 6 7 becomes
	// 7 6 5.
	EXPECT_EQ(std::vector<u8>(out.m_RawData->Data(), out.m_RawData->Data() + 6), (std::vector<u8>{ 3, 2, 1, 7, 6, 5 }));
	EXPECT_EQ(messages.Count(), 0u);

	// A buffer shorter than its surface, and a pair without a converter.
	EXPECT_FALSE(ImageCodec::PrepareSurface(MapOf(3, 1, px), CImage::Format_BGRA8, CImage::Format_BGRA8, false, "T writer", messages, out));
	EXPECT_FALSE(ImageCodec::PrepareSurface(map, CImage::Format_BGRA8, CImage::Format_ETC1, false, "T writer", messages, out));
	// Both refusals are reported in call order with the writer's name in front. The successful
	// calls above added no message.
	EXPECT_EQ(MessageTexts(messages), (std::vector<std::string>{ "T writer: Invalid input image", "T writer: Cannot convert from format BGRA8 to ETC1" }));
}

TEST_F(CodecSupport, SaveViewNeedsPixelsAndMips)
{
	CImage	image;
	CMessageStream			messages;
	CImage::SMipRangeView	view;
	// An image without frames has no pixels to view, and this is reported as an invalid image
	// rather than as a bad range.
	EXPECT_FALSE(ImageCodec::SelectSaveView(image, SImageSaveRange(), "T writer", messages, view));
	ASSERT_NE(image.m_Frames.PushBack(CImageFrame()), kInvalidIndex);
	ASSERT_NE(image.m_Frames[0].m_Maps.PushBack(MapOf(1, 1, { 1, 2, 3, 4 })), kInvalidIndex);
	image.m_Format = CImage::Format_BGRA8;
	SImageSaveRange	range;
	// The image holds mip 0 and nothing more, so a range that starts at mip 1 selects nothing and
	// must fail.
	range.m_MipFirst = 1;
	EXPECT_FALSE(ImageCodec::SelectSaveView(image, range, "T writer", messages, view));
	EXPECT_TRUE(ImageCodec::SelectSaveView(image, SImageSaveRange(), "T writer", messages, view));
	EXPECT_EQ(view.m_MipCount, 1u);
	EXPECT_EQ(MessageTexts(messages), (std::vector<std::string>{ "T writer: Invalid input image", "T writer: Invalid mipmap range" }));
}
