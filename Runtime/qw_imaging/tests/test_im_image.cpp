// Pixel formats and their tables, surface sizes, mip range views, save ranges,
// images and surfaces.
#include "im_image.h"
#include "im_surface.h"
#include "im_density.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Expected properties of one format, sizes in bytes. Flags are a bit mask in which 64 marks
	// sRGB: BC1 has 5, so BC1_sRGB has 5 + 64 = 69.
	struct SFormatRow
	{
		u32			m_Format;
		const char	*m_Name;
		u32			m_PixelSize, m_ChannelSize, m_Channels, m_Flags;
	};

	// Rows must stay in format number order, because the twin lookup uses the format number as an
	// index. Block formats have a pixel size of 0, and BGRA4 has a channel size of 0 because its
	// channels are half a byte. A new format needs a row here, or the count check fails.
	const SFormatRow	kRows[] =
	{
		{ 0, "Invalid", 0, 0, 0, 0 },			{ 1, "Lum8", 1, 1, 1, 0 },
		{ 2, "LumAlpha8", 2, 1, 2, 0 },			{ 3, "BGR8", 3, 1, 3, 0 },
		{ 4, "BGRA8", 4, 1, 4, 0 },				{ 5, "BGRA8_sRGB", 4, 1, 4, 64 },
		{ 6, "BGRA4", 2, 0, 4, 0 },				{ 7, "BGRA4_sRGB", 2, 0, 4, 64 },
		{ 8, "BC1", 0, 0, 4, 5 },				{ 9, "BC1_sRGB", 0, 0, 4, 69 },
		{ 10, "BC2", 0, 0, 4, 5 },				{ 11, "BC2_sRGB", 0, 0, 4, 69 },
		{ 12, "BC3", 0, 0, 4, 5 },				{ 13, "BC3_sRGB", 0, 0, 4, 69 },
		{ 14, "BC5_UNorm", 0, 0, 3, 9 },		{ 15, "BC5_SNorm", 0, 0, 3, 9 },
		{ 16, "ETC1", 0, 0, 3, 17 },			{ 17, "ETC2_RGB", 0, 0, 3, 17 },
		{ 18, "ETC2_RGBA", 0, 0, 4, 17 },		{ 19, "ETC2_RGB_Alpha1", 0, 0, 4, 17 },
		{ 20, "PVRTC1_RGB4", 0, 0, 3, 33 },		{ 21, "PVRTC1_RGB4_sRGB", 0, 0, 3, 97 },
		{ 22, "PVRTC1_RGB2", 0, 0, 3, 33 },		{ 23, "PVRTC1_RGB2_sRGB", 0, 0, 3, 97 },
		{ 24, "PVRTC1_RGBA4", 0, 0, 4, 33 },	{ 25, "PVRTC1_RGBA4_sRGB", 0, 0, 4, 97 },
		{ 26, "PVRTC1_RGBA2", 0, 0, 4, 33 },	{ 27, "PVRTC1_RGBA2_sRGB", 0, 0, 4, 97 },
		{ 28, "Fp32Lum", 4, 4, 1, 2 },			{ 29, "Fp32LumAlpha", 8, 4, 2, 2 },
		{ 30, "Fp32RGBA", 16, 4, 4, 2 },		{ 31, "Fp16Lum", 2, 2, 1, 2 },
		{ 32, "Fp16LumAlpha", 4, 2, 2, 2 },		{ 33, "Fp16RGBA", 8, 2, 4, 2 },
	};

	// The width is the tag plus one, so that tag 0 does not give a zero extent. There is no pixel
	// buffer, as the range tests look only at which maps are selected.
	CImageMap	MapOf(u32 tag)
	{
		return CImageMap(CUint3(tag + 1, 1, 1), PRefCountedMemoryBuffer());
	}

	// One frame of `maps` maps whose width tells their index.
	PImage	ImageWithMaps(u32 maps, u32 flags)
	{
		PImage	image = Mem::New<CImage>();
		image->m_Flags = flags;
		image->m_Format = CImage::Format_BGRA8;
		image->m_Frames.PushBack(CImageFrame());
		for (u32 i = 0; i < maps; ++i)
			image->m_Frames[0].m_Maps.PushBack(MapOf(i));
		return image;
	}

	// Undoes MapOf: a width of 31 is map 30.
	u32		Tag(const CImageMap &map) { return map.m_Size.x() - 1; }
}

TEST(ImageFormats, TableOfAllFormatsAndTwins)
{
	static_assert(CImage::Format_Count == 34);
	// Fatal on purpose, since the loop below indexes the table by format number.
	ASSERT_EQ(std::size(kRows), size_t(CImage::Format_Count));
	for (const SFormatRow &row : kRows)
	{
		SCOPED_TRACE(row.m_Name);
		EXPECT_STREQ(CImage::GetFormatName(row.m_Format), row.m_Name);
		EXPECT_EQ(CImage::FormatPixelSize(row.m_Format), row.m_PixelSize);
		EXPECT_EQ(CImage::FormatChannelSize(row.m_Format), row.m_ChannelSize);
		EXPECT_EQ(CImage::FormatChannelCount(row.m_Format), row.m_Channels);
		EXPECT_EQ(CImage::FormatFlags(row.m_Format), row.m_Flags);
		// Every sRGB format has its linear twin one below, with the same storage.
		if ((row.m_Flags & CImage::FormatFlag_sRGB) != 0)
		{
			// The row before is the linear twin. This cannot reach below the table, because row 0
			// has no sRGB flag.
			const SFormatRow	&twin = kRows[row.m_Format - 1];
			EXPECT_EQ(twin.m_Flags, row.m_Flags & ~64u);
			EXPECT_EQ(CImage::LinearFormat(row.m_Format), row.m_Format - 1);
			EXPECT_EQ(CImage::SRGBFormat(row.m_Format - 1), row.m_Format);
			// 13 x 7 is no multiple of a block, so the rounding up is compared too: for BC1 4 x 2
			// blocks of 8 bytes over two slices, 128 bytes.
			EXPECT_EQ(CImage::ComputeSurfaceSize(row.m_Format, CUint3(13, 7, 2)), CImage::ComputeSurfaceSize(twin.m_Format, CUint3(13, 7, 2)));
		}
	}
	EXPECT_STREQ(CImage::GetFormatName(30), "Fp32RGBA");
	EXPECT_STREQ(CImage::GetFormatName(0), "Invalid");
	EXPECT_EQ(CImage::SRGBFormat(CImage::Format_Fp32RGBA), u32(CImage::Format_Fp32RGBA));	// no twin
}

TEST(ImageFormats, OutOfRangeNumbersReadAsInvalid)
{
	// 34 is the first number past the table and the last one has all bits set, so both the edge
	// and the far end are covered.
	for (u32 format : { 34u, 35u, 255u, 0xFFFFFFFFu })
	{
		EXPECT_STREQ(CImage::GetFormatName(format), "Invalid");
		EXPECT_EQ(CImage::FormatPixelSize(format), 0u);
		EXPECT_EQ(CImage::FormatChannelCount(format), 0u);
		EXPECT_EQ(CImage::FormatFlags(format), 0u);
		EXPECT_FALSE(CImage::IsValidFormat(format));
		EXPECT_EQ(CImage::ComputeSurfaceSize(format, CUint3(4, 4, 1)), 0u);
		// An unknown number becomes 0 here; it is not handed back unchanged as a known format
		// without a twin is.
		EXPECT_EQ(CImage::LinearFormat(format), 0u);
	}
}

TEST(ImageFormats, SurfaceSizes)
{
	struct SCase { u32 m_Format; CUint3 m_Size; u32 m_Bytes; };
	// Block formats round each side up to whole blocks. BC1 at 5 x 5 takes 2 x 2 blocks of 8
	// bytes, 32. PVRTC1_RGB2 has blocks 8 wide and 4 high, so 17 x 8 takes 3 x 2 of them, 48. BGR8
	// rows have no padding: 3 x 3 x 3 is 27.
	const SCase	cases[] =
	{
		{ CImage::Format_BC1, CUint3(1, 1, 1), 8 },
		{ CImage::Format_BC3, CUint3(1, 1, 1), 16 },
		{ CImage::Format_PVRTC1_RGB4, CUint3(1, 1, 1), 32 },
		{ CImage::Format_PVRTC1_RGBA2, CUint3(1, 1, 1), 32 },
		{ CImage::Format_BC1, CUint3(5, 5, 1), 32 },
		{ CImage::Format_PVRTC1_RGB2, CUint3(17, 8, 1), 48 },
		{ CImage::Format_Fp16RGBA, CUint3(2, 3, 4), 192 },
		{ CImage::Format_BC5_SNorm, CUint3(6, 6, 2), 4 * 16 * 2 },
		{ CImage::Format_BGR8, CUint3(3, 3, 1), 27 },
		// A zero extent gives nothing; PVRTC's 2x2-block minimum is only for width and height.
		{ CImage::Format_PVRTC1_RGB4, CUint3(8, 8, 0), 0 },
		{ CImage::Format_PVRTC1_RGB2, CUint3(0, 0, 1), 32 },
		{ CImage::Format_BC1, CUint3(0, 4, 1), 0 },
		{ CImage::Format_BGRA8, CUint3(4, 4, 0), 0 },
		{ CImage::Format_Invalid, CUint3(4, 4, 1), 0 },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(CImage::ComputeSurfaceSize(c.m_Format, c.m_Size), c.m_Bytes) << CImage::GetFormatName(c.m_Format);
}

TEST(ImageFormats, SizesBeyond32BitsAreRefused)
{
	// 65536 x 65536 x 4 bytes is 2^34, whose low 32 bits are all zero. The 64-bit function reports
	// it in full, the 32-bit one answers 0.
	const CUint3	huge(65536, 65536, 1);
	EXPECT_EQ(CImage::ComputeSurfaceSize64(CImage::Format_BGRA8, huge), 1ull << 34);
	EXPECT_EQ(CImage::ComputeSurfaceSize(CImage::Format_BGRA8, huge), 0u);		// never a wrapped small size
	// Even the largest possible buffer length does not count as covering a surface whose size does
	// not fit 32 bits.
	EXPECT_FALSE(CImage::SurfaceBufferCovers(CImage::Format_BGRA8, huge, ~0ull));
	EXPECT_EQ(CImage::ComputeSurfaceSize64(CImage::Format_Fp32RGBA, CUint3(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu)) != 0, true);
	EXPECT_EQ(CImage::ComputeSurfaceSize(CImage::Format_Fp32RGBA, CUint3(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu)), 0u);
	// The limit is exact: 32 bytes are needed, and one less is refused.
	EXPECT_TRUE(CImage::SurfaceBufferCovers(CImage::Format_BC1, CUint3(5, 5, 1), 32));
	EXPECT_FALSE(CImage::SurfaceBufferCovers(CImage::Format_BC1, CUint3(5, 5, 1), 31));
}

// A header's three extents times a pixel or block size can pass 64 bits:
// each of these is exactly 2^64 bytes or more, and must not read as a small
// (or empty) surface that a zero-byte buffer covers.
TEST(ImageFormats, SizesPast64BitsSaturate)
{
	struct SCase { u32 m_Format; CUint3 m_Size; };
	// Most rows land on 2^64 exactly, where a plain 64-bit product would wrap to 0. BGRA4 is 2^63
	// pixels of 2 bytes; BC1 is 2^24 x 2^24 blocks x 2^13 slices x 8 bytes. Fp32RGBA reaches 2^68.
	const SCase	cases[] =
	{
		{ CImage::Format_BGRA4, CUint3(1u << 24, 1u << 24, 1u << 15) },
		{ CImage::Format_BGRA8, CUint3(1u << 24, 1u << 24, 1u << 14) },
		{ CImage::Format_Lum8, CUint3(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu) },
		{ CImage::Format_Fp32RGBA, CUint3(1u << 30, 1u << 30, 16) },
		{ CImage::Format_BC1, CUint3(1u << 26, 1u << 26, 1u << 13) },
		{ CImage::Format_BC3, CUint3(1u << 26, 1u << 26, 1u << 12) },
		{ CImage::Format_PVRTC1_RGBA4, CUint3(1u << 26, 1u << 26, 1u << 13) },
		{ CImage::Format_PVRTC1_RGB2, CUint3(1u << 27, 1u << 26, 1u << 13) },
	};
	for (const SCase &c : cases)
	{
		EXPECT_EQ(CImage::ComputeSurfaceSize64(c.m_Format, c.m_Size), CImage::kSurfaceSizeOverflow) << CImage::GetFormatName(c.m_Format);
		EXPECT_EQ(CImage::ComputeSurfaceSize(c.m_Format, c.m_Size), 0u) << CImage::GetFormatName(c.m_Format);
		// A wrapped size of 0 would let an empty buffer pass here, so a saturated size must be
		// refused whatever the buffer length.
		EXPECT_FALSE(CImage::SurfaceBufferCovers(c.m_Format, c.m_Size, 0)) << CImage::GetFormatName(c.m_Format);
		EXPECT_FALSE(CImage::SurfaceBufferCovers(c.m_Format, c.m_Size, ~0ull)) << CImage::GetFormatName(c.m_Format);
	}
	// Just inside 64 bits the size is still the true one.
	EXPECT_EQ(CImage::ComputeSurfaceSize64(CImage::Format_Lum8, CUint3(0xFFFFFFFFu, 0xFFFFFFFFu, 1)), 0xFFFFFFFE00000001ull);
}

TEST(ImageMipRange, ViewsOfPlainAndCubeFrames)
{
	const PImage	plain = ImageWithMaps(10, 0);
	SImageSaveRange	range;
	// The last mip keeps its default of all ones and is cut to the ten that exist, so 10 - 2 = 8
	// remain.
	range.m_MipFirst = 2;
	CImage::SMipRangeView	view = CImage::MipRangeView(range, *plain, 0);
	EXPECT_EQ(view.m_MipFirst, 2u);
	EXPECT_EQ(view.m_MipCount, 8u);
	EXPECT_EQ(view.m_FaceCount, 1u);
	EXPECT_EQ(Tag(view.Map(0, 0)), 2u);
	// The mip argument counts from the first mip of the view: 2 + 7 is map 9.
	EXPECT_EQ(Tag(view.Map(0, 7)), 9u);

	// A layer on a plain image selects all its (one) faces.
	range.m_Layer = 1;
	view = CImage::MipRangeView(range, *plain, 0);
	// The view still spans all ten maps; the range shows in its first mip and count, not in a
	// shortened array.
	EXPECT_EQ(view.m_Maps.Count(), 10u);
	EXPECT_EQ(view.m_MipFirst, 2u);

	// Maps lie face after face, 60 / 6 = 10 mips each, so face 3 starts at map 30.
	const PImage	cube = ImageWithMaps(60, CImage::Flag_CubeMap);
	range = SImageSaveRange();
	range.m_Layer = 3;
	// Given in reverse, stored as 0 to 4: five mips.
	range.SetMipRange(4, 0);
	view = CImage::MipRangeView(range, *cube, 0);
	EXPECT_EQ(Tag(view.m_Maps[0]), 30u);
	// A single face is narrowed to just the chosen mips, so its first mip restarts at 0.
	EXPECT_EQ(view.m_Maps.Count(), 5u);
	EXPECT_EQ(view.m_FaceCount, 1u);
	EXPECT_EQ(view.m_MipFirst, 0u);
	EXPECT_EQ(view.m_MipCount, 5u);

	// All bits set selects every face.
	range.m_Layer = 0xFFFFFFFFu;
	view = CImage::MipRangeView(range, *cube, 0);
	EXPECT_EQ(view.m_Maps.Count(), 60u);
	EXPECT_EQ(view.m_FaceCount, 6u);
	EXPECT_EQ(view.m_MipCount, 5u);
	// The stride between faces is the full chain of ten, not the five selected: 2 x 10 + 0 + 1 =
	// 21.
	EXPECT_EQ(view.MapIndex(2, 1), 21u);
	EXPECT_EQ(Tag(view.Map(2, 1)), 21u);

	// Past the last face, which is 5. The view falls back to all six faces and is not empty.
	range.m_Layer = 7;
	view = CImage::MipRangeView(range, *cube, 0);
	EXPECT_EQ(view.m_FaceCount, 6u);
	EXPECT_EQ(view.m_Maps.Count(), 60u);
}

TEST(ImageMipRange, EmptyViews)
{
	const PImage	plain = ImageWithMaps(10, 0);
	// Every way of selecting nothing has to give this same state: a null array and no mips, but a
	// face count of 1.
	auto	expectEmpty = [](const CImage::SMipRangeView &v)
	{
		EXPECT_TRUE(v.Empty());
		EXPECT_EQ(v.m_Maps.Count(), 0u);
		EXPECT_EQ(v.m_Maps.Data(), nullptr);
		EXPECT_EQ(v.m_FaceCount, 1u);
		EXPECT_EQ(v.m_MipFirst, 0u);
		EXPECT_EQ(v.m_MipCount, 0u);
	};
	SImageSaveRange	range;
	// One past the last mip, 9.
	range.m_MipFirst = 10;
	expectEmpty(CImage::MipRangeView(range, *plain, 0));
	expectEmpty(CImage::MipRangeView(SImageSaveRange(), *plain, 1));
	// The temporary image lives until the end of the statement, so it still exists while the view
	// is examined.
	expectEmpty(CImage::MipRangeView(SImageSaveRange(), *ImageWithMaps(0, 0), 0));
	// Last before first: nothing, not a count wrapped around.
	range.m_MipFirst = 5;
	// Unsigned, 3 - 5 + 1 would be 0xFFFFFFFF mips.
	range.m_MipLast = 3;
	expectEmpty(CImage::MipRangeView(range, *plain, 0));
	// The same inverted range, now with an explicit layer, must end up just as empty.
	range.m_Layer = 0;
	expectEmpty(CImage::MipRangeView(range, *plain, 0));
}

TEST(ImageMipRange, SaveRangeValidity)
{
	SImageSaveRange	range;
	EXPECT_TRUE(range.IsValid());
	EXPECT_EQ(range.m_MipLast, 0xFFFFFFFFu);
	EXPECT_EQ(range.m_Layer, 0xFFFFFFFFu);
	range.m_Format = CImage::Format_Count;
	EXPECT_FALSE(range.IsValid());
	// Format 0 is accepted in a range, as the last check shows, though it is the invalid format
	// for an image.
	range.m_Format = 0;
	range.m_MipFirst = 3;
	range.m_MipLast = 2;
	EXPECT_FALSE(range.IsValid());
	// Direct assignment above leaves the bounds inverted and the range invalid, whereas the setter
	// puts them in order.
	range.SetMipRange(3, 2);
	EXPECT_EQ(range.m_MipFirst, 2u);
	EXPECT_EQ(range.m_MipLast, 3u);
	EXPECT_TRUE(range.IsValid());
}

TEST(Image, ClearKeepsFrameStorageListsAndDensities)
{
	PImage	image = ImageWithMaps(3, CImage::Flag_CubeMap);
	const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(64);
	// The map becomes the second holder of the buffer. When the count falls back to 1 after Clear,
	// the map is known to have released it.
	image->m_Frames[0].m_Maps[0].m_RawData = buffer;
	EXPECT_EQ(buffer->RefCount(), 2u);
	EXPECT_EQ(image->m_Frames[0].m_Time, 0.0f);
	const TRefPtr<CDensityRecords>	densities = Mem::New<CDensityRecords>();
	image->m_DensityRecords = densities;
	int		calls = 0;
	// The callback receives the address of the counter as its first argument, so the counter must
	// live as long as the image can broadcast.
	ASSERT_TRUE(image->m_OnReloaded.Add(CImage::CReloadCallbacks::Make(&calls, [](void *o, CImage *) { ++*static_cast<int*>(o); })));
	const u32	capacity = image->m_Frames.Capacity();
	image->Clear();
	EXPECT_TRUE(image->Empty());
	EXPECT_EQ(image->m_Flags, 0u);
	EXPECT_EQ(image->m_Format, 0u);
	EXPECT_EQ(image->m_Frames.Capacity(), capacity);
	EXPECT_EQ(buffer->RefCount(), 1u);		// the maps let go
	EXPECT_EQ(image->m_DensityRecords, densities);
	// One call in total shows two things: the subscription survived Clear, and Clear did not
	// broadcast by itself.
	image->m_OnReloaded.Broadcast(image.Get());
	EXPECT_EQ(calls, 1);
}

TEST(ImageSurface, SharingUnshareAndExport)
{
	const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(64);
	memset(buffer->Data(), 0x5A, 64);
	// 4 x 4 pixels of 4 bytes fill the 64 byte buffer exactly.
	CImageSurface	a(CUint3(4, 4, 1), buffer, CImage::Format_BGRA8);
	EXPECT_TRUE(a.IsConsistent());
	a.Unshare();		// held by `buffer` too: a private copy
	EXPECT_NE(a.m_RawData, buffer);
	EXPECT_EQ(memcmp(a.m_RawData->Data(), buffer->Data(), 64), 0);
	// A raw pointer adds no reference. A counted one would make the buffer shared again and force
	// the next Unshare to copy.
	const CRefCountedMemoryBuffer	*own = a.m_RawData.Get();
	a.Unshare();		// held once: nothing to do
	EXPECT_EQ(a.m_RawData.Get(), own);
	// The private copy is aligned to 16 bytes.
	EXPECT_EQ(reinterpret_cast<uintptr_t>(a.m_RawData->Data()) & 15, 0u);

	CImageMap	map;
	// A map has no format of its own, so the export returns it for the caller to keep. The pixels
	// are shared, not copied.
	EXPECT_EQ(a.ExportToMap(map), u32(CImage::Format_BGRA8));
	EXPECT_EQ(map.m_RawData.Get(), own);
	EXPECT_EQ(map.m_Size, a.m_Size);
	// The format given here decides how the shared bytes are read; nothing is converted.
	const CImageSurface	b(map, CImage::Format_BGRA8_sRGB);
	EXPECT_EQ(b.m_RawData.Get(), own);
	// Held by the first surface, the map and the second surface.
	EXPECT_EQ(own->RefCount(), 3u);

	a.Clear();
	EXPECT_EQ(a.m_Format, 0u);
	EXPECT_EQ(a.m_RawData, nullptr);
	EXPECT_EQ(a.m_Size, CUint3());
}

TEST(ImageMap, OverCallerMemoryWhichOutlivesTheMap)
{
	std::vector<u8>	pixels(4 * 2 * 4);
	// Values 1 to 32, all different and none zero, so a cleared or overwritten byte would show in
	// the comparison at the end.
	for (size_t i = 0; i < pixels.size(); ++i)
		pixels[i] = u8(i + 1);
	const std::vector<u8>	before = pixels;
	{
		// The inner scope ends all holders before the pixels are compared again.
		const CImageMap	map(CUint3(4, 2, 1), pixels.data(), u32(pixels.size()));
		ASSERT_NE(map.m_RawData, nullptr);
		EXPECT_EQ(map.m_Size, CUint3(4, 2, 1));
		EXPECT_EQ(map.m_RawData->Data(), pixels.data());
		EXPECT_EQ(map.m_RawData->DataSize(), u32(pixels.size()));

		// Copies and surfaces share the one wrapper over the caller's bytes.
		CImageMap		copy = map;
		CImageSurface	surface(copy, CImage::Format_BGRA8);
		EXPECT_TRUE(surface.IsConsistent());
		EXPECT_EQ(surface.m_RawData->Data(), pixels.data());
		// The map, its copy and the surface.
		EXPECT_EQ(map.m_RawData->RefCount(), 3u);
	}
	// The last release freed the wrapper (asan would report the bytes freed
	// twice or as a bad free otherwise) and left the pixels as they were.
	EXPECT_EQ(pixels, before);

	// Stack memory must not be freed by the wrapper. The array is declared before the map and
	// therefore outlives it.
	u8	stackBytes[16] = {};
	const CImageMap	onStack(CUint3(2, 2, 1), stackBytes, sizeof(stackBytes));
	EXPECT_EQ(onStack.m_RawData->Data(), stackBytes);
	// Without memory no wrapper is made, even though a size is given.
	EXPECT_EQ(CImageMap(CUint3(2, 2, 1), nullptr, 16).m_RawData, nullptr);
}

TEST(ImageSurface, BufferShorterThanTheSurfaceIsInconsistent)
{
	// One byte short of the 64 that BGRA8 needs at 4 x 4, yet more than the 16 of a single BC3
	// block.
	const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(63);
	EXPECT_FALSE(CImageSurface(CUint3(4, 4, 1), buffer, CImage::Format_BGRA8).IsConsistent());
	EXPECT_TRUE(CImageSurface(CUint3(4, 4, 1), buffer, CImage::Format_BC3).IsConsistent());
	EXPECT_FALSE(CImageSurface(CUint3(4, 4, 1), PRefCountedMemoryBuffer(), CImage::Format_BC3).IsConsistent());
	// The 32-bit size of this surface reads as 0, so merely comparing it with the buffer length
	// would accept 63 bytes for 2^34.
	EXPECT_FALSE(CImageSurface(CUint3(65536, 65536, 1), buffer, CImage::Format_BGRA8).IsConsistent());
}
