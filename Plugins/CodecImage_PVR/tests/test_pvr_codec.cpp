// The PVR codec: version-3 files made here in both byte orders with their
// metadata, legacy files, the load and save tables row by row, the writer's
// files read back (cube maps, volumes, broken chains), refusals, and sizes a
// file cannot hold refused before anything is allocated.
#include "pvr_codec.h"
#include "im_test_codec_fixture.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	typedef std::vector<u8>	Bytes;

	constexpr u64	Names(const char *n, u8 b0, u8 b1 = 0, u8 b2 = 0, u8 b3 = 0)
	{
		u64	v = 0;
		for (u32 i = 0; i < 4 && n[i] != '\0'; ++i)
			v |= u64(u8(n[i])) << (8 * i);
		return v | (u64(b0) << 32) | (u64(b1) << 40) | (u64(b2) << 48) | (u64(b3) << 56);
	}

	void	Put32(Bytes &b, u32 v, bool big = false)
	{
		for (u32 i = 0; i < 4; ++i)
			b.push_back(u8(big ? v >> (24 - 8 * i) : v >> (8 * i)));
	}

	u32		Get32(const Bytes &b, size_t at) { return u32(b[at]) | (u32(b[at + 1]) << 8) | (u32(b[at + 2]) << 16) | (u32(b[at + 3]) << 24); }

	struct SHeader
	{
		u64		m_Pixel = Names("bgra", 8, 8, 8, 8);
		u32		m_Space = 0, m_Type = 0;
		u32		m_Width = 2, m_Height = 2, m_Depth = 1;
		u32		m_Faces = 1, m_Levels = 1;
		Bytes	m_Metadata;
		u32		m_MetadataSize = ~0u;	// the metadata's own size unless set
	};

	// A version-3 file: header (either byte order), metadata, then `pixels`.
	Bytes	File3(const SHeader &h, const Bytes &pixels, bool big = false)
	{
		Bytes	b;
		Put32(b, 0x03525650u, big);
		Put32(b, 0, big);
		if (big)
		{
			// One 64-bit field, swapped whole.
			Put32(b, u32(h.m_Pixel >> 32), true);
			Put32(b, u32(h.m_Pixel), true);
		}
		else
		{
			Put32(b, u32(h.m_Pixel));
			Put32(b, u32(h.m_Pixel >> 32));
		}
		for (u32 v : { h.m_Space, h.m_Type, h.m_Height, h.m_Width, h.m_Depth, 1u, h.m_Faces, h.m_Levels, h.m_MetadataSize != ~0u ? h.m_MetadataSize : u32(h.m_Metadata.size()) })
			Put32(b, v, big);
		b.insert(b.end(), h.m_Metadata.begin(), h.m_Metadata.end());
		b.insert(b.end(), pixels.begin(), pixels.end());
		return b;
	}

	Bytes	Legacy(u32 width, u32 height, u32 levels, u8 type, u32 alphaMask, const Bytes &pixels)
	{
		Bytes	b;
		for (u32 v : { 52u, height, width, levels, u32(type), 0u, 0u, 0u, 0u, 0u, alphaMask, 0x21525650u, 1u })
			Put32(b, v);
		b.insert(b.end(), pixels.begin(), pixels.end());
		return b;
	}

	void	MetadataBlock(Bytes &out, u32 code, u32 key, const Bytes &data, bool big = false)
	{
		Put32(out, code, big);
		Put32(out, key, big);
		Put32(out, u32(data.size()), big);
		out.insert(out.end(), data.begin(), data.end());
	}

	typedef TCodecFixture<CImagePVRCodec>	PvrCodec;
}

TEST_F(PvrCodec, LoadTableRowByRow)
{
	struct SCase
	{
		const char	*m_Name;
		u64			m_Pixel;
		u32			m_Space, m_Type;
		Bytes		m_Stored;		// one 1 x 1 surface as stored
		u32			m_Format;		// Invalid: refused
		Bytes		m_Loaded;
	};
	const Bytes	b8 = { 8, 0, 0, 0, 0, 0, 0, 0 };
	const Bytes	b16(16, 7);
	const Bytes	b32 = RandomBytes(32, 2);		// PVRTC: at least 2 x 2 blocks
	const SCase	cases[] =
	{
		{ "PVRTC 2 RGB", 0, 0, 0, b32, CImage::Format_PVRTC1_RGB2, b32 },
		{ "PVRTC 2 RGBA sRGB", 1, 1, 0, b32, CImage::Format_PVRTC1_RGBA2_sRGB, b32 },
		{ "PVRTC 4 RGB sRGB", 2, 3, 0, b32, CImage::Format_PVRTC1_RGB4_sRGB, b32 },
		{ "PVRTC 4 RGBA", 3, 0, 0, b32, CImage::Format_PVRTC1_RGBA4, b32 },
		{ "PVRTC II", 4, 0, 0, b16, CImage::Format_Invalid, {} },
		{ "PVRTC II 4", 5, 0, 0, b16, CImage::Format_Invalid, {} },
		{ "ETC1 ignores the colour space", 6, 1, 0, b8, CImage::Format_ETC1, b8 },
		{ "DXT1 sRGB", 7, 1, 0, b8, CImage::Format_BC1_sRGB, b8 },
		{ "DXT2", 8, 0, 0, b16, CImage::Format_BC2, b16 },
		{ "DXT3 sRGB", 9, 1, 0, b16, CImage::Format_BC2_sRGB, b16 },
		{ "DXT4", 10, 0, 0, b16, CImage::Format_BC3, b16 },
		{ "DXT5", 11, 0, 0, b16, CImage::Format_BC3, b16 },
		{ "BC4: no code here", 12, 0, 0, b8, CImage::Format_Invalid, {} },
		{ "BC5", 13, 1, 0, b16, CImage::Format_BC5_SNorm, b16 },
		{ "ETC2 RGB", 22, 0, 0, b8, CImage::Format_ETC2_RGB, b8 },
		{ "ETC2 RGBA", 23, 0, 0, b16, CImage::Format_ETC2_RGBA, b16 },
		{ "ETC2 RGB A1", 24, 0, 0, b8, CImage::Format_ETC2_RGB_Alpha1, b8 },
		{ "l 8", Names("l", 8), 0, 0, { 9 }, CImage::Format_Lum8, { 9 } },
		{ "a 8, other bit bytes not tested", Names("a", 8, 3), 0, 0, { 9 }, CImage::Format_Lum8, { 9 } },
		{ "l 16 integer", Names("l", 16), 0, 0, { 9, 9 }, CImage::Format_Invalid, {} },
		{ "la 8 8", Names("la", 8, 8), 0, 0, { 1, 2 }, CImage::Format_LumAlpha8, { 1, 2 } },
		{ "rgb 888: blue first", Names("rgb", 8, 8, 8), 0, 0, { 1, 2, 3 }, CImage::Format_BGR8, { 3, 2, 1 } },
		{ "rgb 565 all ones", Names("rgb", 5, 6, 5), 0, 0, { 0xFF, 0xFF }, CImage::Format_BGR8, { 255, 255, 255 } },
		{ "rgb 565 middle 0b100000", Names("rgb", 5, 6, 5), 0, 0, { 0x00, 0x04 }, CImage::Format_BGR8, { 0, 130, 0 } },
		{ "rgb 565 red 1 blue 0x1F", Names("rgb", 5, 6, 5), 0, 0, { 0x1F, 0x08 }, CImage::Format_BGR8, { 255, 0, 8 } },
		{ "bgr 888", Names("bgr", 8, 8, 8), 0, 0, { 1, 2, 3 }, CImage::Format_BGR8, { 1, 2, 3 } },
		{ "rgba 8888 sRGB", Names("rgba", 8, 8, 8, 8), 1, 0, { 1, 2, 3, 4 }, CImage::Format_BGRA8_sRGB, { 3, 2, 1, 4 } },
		{ "rgba 4444: rotated right by 4", Names("rgba", 4, 4, 4, 4), 0, 0, { 0x34, 0x12 }, CImage::Format_BGRA4, { 0x23, 0x41 } },
		{ "rgba 5551 alpha 0", Names("rgba", 5, 5, 5, 1), 0, 0, { 0x3E, 0x00 }, CImage::Format_BGRA8, { 255, 0, 0, 0 } },
		{ "rgba 5551 alpha 1", Names("rgba", 5, 5, 5, 1), 1, 0, { 0x01, 0xF8 }, CImage::Format_BGRA8_sRGB, { 0, 0, 255, 255 } },
		{ "rgba float 32", Names("rgba", 32, 32, 32, 32), 0, 12, b16, CImage::Format_Fp32RGBA, b16 },
		{ "rgba float 16", Names("rgba", 16, 16, 16, 16), 0, 12, b8, CImage::Format_Fp16RGBA, b8 },
		{ "rgba float 16 without the float type", Names("rgba", 16, 16, 16, 16), 0, 0, b8, CImage::Format_Invalid, {} },
		{ "rgba 8888 with the float type", Names("rgba", 8, 8, 8, 8), 0, 12, { 1, 2, 3, 4 }, CImage::Format_Invalid, {} },
		{ "bgra 8888", Names("bgra", 8, 8, 8, 8), 0, 0, { 1, 2, 3, 4 }, CImage::Format_BGRA8, { 1, 2, 3, 4 } },
		{ "bgra 4444 sRGB", Names("bgra", 4, 4, 4, 4), 2, 0, { 0x34, 0x12 }, CImage::Format_BGRA4_sRGB, { 0x34, 0x12 } },
		{ "l float 32", Names("l", 32), 0, 12, { 0, 0, 0x80, 0x3F }, CImage::Format_Fp32Lum, { 0, 0, 0x80, 0x3F } },
		{ "l float 16", Names("l", 16), 0, 12, { 0, 0x3C }, CImage::Format_Fp16Lum, { 0, 0x3C } },
		{ "la float 32", Names("la", 32, 32), 0, 12, b8, CImage::Format_Fp32LumAlpha, b8 },
		{ "la float 16", Names("la", 16, 16), 0, 12, { 1, 2, 3, 4 }, CImage::Format_Fp16LumAlpha, { 1, 2, 3, 4 } },
		{ "a float 32", Names("a", 32), 0, 12, { 1, 2, 3, 4 }, CImage::Format_Invalid, {} },
		{ "names with a byte after the zero", Names("rg", 8, 8) | 0x62000000ull, 0, 0, { 1, 2 }, CImage::Format_Invalid, {} },
		{ "argb", Names("argb", 8, 8, 8, 8), 0, 0, { 1, 2, 3, 4 }, CImage::Format_Invalid, {} },
	};
	for (const SCase &c : cases)
	{
		SHeader	h;
		h.m_Pixel = c.m_Pixel;
		h.m_Space = c.m_Space;
		h.m_Type = c.m_Type;
		h.m_Width = h.m_Height = 1;
		CTexts		texts;
		SImageInfos	infos;
		const PImage	image = LoadBytes(File3(h, c.m_Stored), &texts, &infos);
		EXPECT_EQ(infos.m_Format, c.m_Format) << c.m_Name << ": the description";
		if (c.m_Format == CImage::Format_Invalid)
		{
			EXPECT_EQ(image, nullptr) << c.m_Name;
			EXPECT_EQ(texts, CTexts{ "PVR loader: Failed reading header: \"" + m_Dir / "in.bin" + "\"" }) << c.m_Name << ": the description says nothing";
			continue;
		}
		ASSERT_NE(image, nullptr) << c.m_Name << ::testing::PrintToString(texts);
		EXPECT_TRUE(texts.empty()) << c.m_Name << ::testing::PrintToString(texts);
		EXPECT_EQ(image->m_Format, c.m_Format) << c.m_Name;
		ASSERT_EQ(image->m_Frames[0].m_Maps.Count(), 1u) << c.m_Name;
		EXPECT_EQ(MapBytes(image->m_Frames[0].m_Maps[0]), c.m_Loaded) << c.m_Name;
	}
}

TEST_F(PvrCodec, BigEndianFilesLoadLikeTheirTwins)
{
	SHeader	h;
	h.m_Pixel = Names("rgba", 8, 8, 8, 8);
	h.m_Width = 3;
	h.m_Height = 2;
	h.m_Levels = 2;
	MetadataBlock(h.m_Metadata, 0x03525650u, 7, Bytes(20, 0xEE));
	const Bytes	pixels = RandomBytes(3 * 2 * 4 + 4, 3);
	const PImage	little = LoadBytes(File3(h, pixels));
	SHeader		hb = h;
	hb.m_Metadata.clear();
	MetadataBlock(hb.m_Metadata, 0x03525650u, 7, Bytes(20, 0xEE), true);
	CTexts		texts;
	SImageInfos	infos;
	const PImage	big = LoadBytes(File3(hb, pixels, true), &texts, &infos);
	ASSERT_NE(little, nullptr);
	ASSERT_NE(big, nullptr) << ::testing::PrintToString(texts);
	EXPECT_TRUE(texts.empty()) << ::testing::PrintToString(texts);
	EXPECT_EQ(big->m_Format, CImage::Format_BGRA8);
	EXPECT_EQ(infos.m_Size, CUint3(3, 2, 1));
	EXPECT_EQ(infos.m_MipCount, 2u);
	ASSERT_EQ(big->m_Frames[0].m_Maps.Count(), 2u);
	for (u32 m = 0; m < 2; ++m)
	{
		EXPECT_EQ(big->m_Frames[0].m_Maps[m].m_Size, little->m_Frames[0].m_Maps[m].m_Size);
		EXPECT_EQ(MapBytes(big->m_Frames[0].m_Maps[m]), MapBytes(little->m_Frames[0].m_Maps[m]));
	}
	EXPECT_EQ(big->m_Frames[0].m_Maps[1].m_Size, CUint3(1, 1, 1));
	EXPECT_EQ(MapBytes(big->m_Frames[0].m_Maps[0])[0], pixels[2]) << "blue first";
}

TEST_F(PvrCodec, LegacyFilesHoldPvrtc)
{
	struct SCase { u8 m_Type; u32 m_Alpha; u32 m_Format; };
	const SCase	cases[] =
	{
		{ 0x18, 0, CImage::Format_PVRTC1_RGB2 }, { 0x18, 0xFF000000u, CImage::Format_PVRTC1_RGBA2 },
		{ 0x19, 0, CImage::Format_PVRTC1_RGB4 }, { 0x19, 1, CImage::Format_PVRTC1_RGBA4 },
		{ 0x10, 0, CImage::Format_Invalid },
	};
	for (const SCase &c : cases)
	{
		// 16 x 8, two levels: 2 bpp gives 4 blocks then 4 (at least 2 a side), 4 bpp 8 then 4.
		const u32	level0 = CImage::ComputeSurfaceSize(c.m_Format, CUint3(16, 8, 1));
		const u32	level1 = CImage::ComputeSurfaceSize(c.m_Format, CUint3(8, 4, 1));
		const Bytes	pixels = RandomBytes(level0 + level1 + (c.m_Format == 0 ? 64 : 0), c.m_Type);
		CTexts		texts;
		SImageInfos	infos;
		const PImage	image = LoadBytes(Legacy(16, 8, 2, c.m_Type, c.m_Alpha, pixels), &texts, &infos);
		EXPECT_EQ(infos.m_Format, c.m_Format);
		EXPECT_EQ(infos.m_Flags, 0u);
		EXPECT_EQ(infos.m_MipCount, 2u);
		EXPECT_EQ(infos.m_Size, CUint3(16, 8, 1));
		if (c.m_Format == CImage::Format_Invalid)
		{
			EXPECT_EQ(image, nullptr);
			EXPECT_EQ(texts, CTexts{ "PVR loader: Failed reading header: \"" + m_Dir / "in.bin" + "\"" });
			continue;
		}
		ASSERT_NE(image, nullptr) << ::testing::PrintToString(texts);
		EXPECT_EQ(image->m_Format, c.m_Format);
		ASSERT_EQ(image->m_Frames[0].m_Maps.Count(), 2u);
		EXPECT_EQ(image->m_Frames[0].m_Maps[1].m_Size, CUint3(8, 4, 1));
		EXPECT_EQ(MapBytes(image->m_Frames[0].m_Maps[1]), Bytes(pixels.begin() + level0, pixels.begin() + level0 + level1));
		// Cut in the second level.
		EXPECT_EQ(LoadBytes(Legacy(16, 8, 2, c.m_Type, c.m_Alpha, Bytes(pixels.begin(), pixels.begin() + level0 + 3)), &texts), nullptr);
		ASSERT_EQ(texts.size(), 1u);
		EXPECT_EQ(texts[0].rfind("PVR loader: Corrupt file: ", 0), 0u) << texts[0];
	}
}

TEST_F(PvrCodec, MetadataHeadsAreWalkedNeverTheirData)
{
	SHeader	h;
	h.m_Width = h.m_Height = 1;
	// Data longer than a head that looks like a foreign head: never read as one.
	Bytes	fake;
	Put32(fake, 0x11223344u);
	Put32(fake, 5);
	Put32(fake, 0);
	fake.resize(30, 0xAB);
	MetadataBlock(h.m_Metadata, 0x03525650u, 3, fake);
	MetadataBlock(h.m_Metadata, 0x44434241u, 0x0A0B0C0Du, Bytes(13, 1));
	h.m_Metadata.resize(h.m_Metadata.size() + 11, 0);		// a tail shorter than a head
	const u32	total = u32(h.m_Metadata.size());
	CTexts	texts;
	const PImage	image = LoadBytes(File3(h, { 1, 2, 3, 4 }), &texts);
	ASSERT_NE(image, nullptr) << ::testing::PrintToString(texts);
	EXPECT_EQ(MapBytes(image->m_Frames[0].m_Maps[0]), (Bytes{ 1, 2, 3, 4 }));
	EXPECT_EQ(texts, CTexts{ "PVR loader: Unsupported metadata header: { 41 42 43 44 }, key=0A0B0C0D, datasize=13, total metadata size: " + std::to_string(total) + " bytes" });

	// Eleven bytes or less are skipped unread.
	SHeader	small = h;
	small.m_Metadata = Bytes(11, 0x55);
	ASSERT_NE(LoadBytes(File3(small, { 1, 2, 3, 4 }), &texts), nullptr);
	EXPECT_TRUE(texts.empty());

	// More announced than the file holds: what is there is read, the warning
	// says so, and the pixels that would follow are missing.
	SHeader	cut = h;
	cut.m_Metadata.clear();
	MetadataBlock(cut.m_Metadata, 0x03525650u, 1, Bytes(4, 0));
	cut.m_MetadataSize = 0x7FFFFFF0u;
	SImageInfos	infos;
	{
		CScopedLargestAllocation	largest;
		EXPECT_EQ(LoadBytes(File3(cut, {}), &texts, &infos), nullptr);
		EXPECT_LT(CScopedLargestAllocation::Largest(), 1u << 20) << "nothing of the announced size";
	}
	ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
	EXPECT_EQ(texts[0], "PVR loader: Metadata truncated: File header specifies 2147483632 bytes, could only read 16 bytes");
	EXPECT_EQ(texts[1].rfind("PVR loader: Corrupt file: ", 0), 0u) << texts[1];
	EXPECT_EQ(texts[2], texts[0]) << "the description warns too, and succeeds";
	EXPECT_EQ(infos.m_Format, CImage::Format_BGRA8);
}

TEST_F(PvrCodec, RefusalsAndTruncations)
{
	CTexts	texts;
	Bytes	notPvr = File3(SHeader(), Bytes(16, 0));
	notPvr[0] = 'Q';
	notPvr[44] = 'Z';
	SImageInfos	infos;
	EXPECT_EQ(LoadBytes(notPvr, &texts, &infos), nullptr);
	const std::string	fourcc = "PVR loader: Not a PVR file (File header FOURCC: 51 56 52 03, Alternate potential FOURCC: 5A 00 00 00)";
	const std::string	failed = "PVR loader: Failed reading header: \"" + m_Dir / "in.bin" + "\"";
	EXPECT_EQ(texts, (CTexts{ fourcc, failed, fourcc, failed }));
	EXPECT_EQ(LoadBytes(Bytes(51, 0), &texts), nullptr);
	EXPECT_EQ(texts, CTexts{ failed });
	EXPECT_EQ(LoadFile(m_Dir / "missing.pvr", &texts), nullptr);
	EXPECT_EQ(texts, CTexts{ "PVR loader: Failed opening file for reading: \"" + m_Dir / "missing.pvr" + "\"" });

	// Sizes no file can hold are refused before anything is allocated: a
	// surface beyond 32 bits, levels and faces beyond the file, widening
	// counted on the stored bytes.
	struct SCase { const char *m_Name; u32 m_Width, m_Height, m_Depth, m_Faces, m_Levels; u64 m_Pixel; };
	const SCase	cases[] =
	{
		{ "surface beyond 32 bits", 65536, 65536, 1, 1, 1, Names("bgra", 8, 8, 8, 8) },
		{ "volume beyond 32 bits", 4096, 4096, 4096, 1, 1, Names("l", 8) },
		{ "levels beyond the file", 1, 1, 1, 6, 0xFFFFFFFFu, Names("l", 8) },
		{ "a cube beyond the file", 16384, 16384, 1, 6, 1, Names("bgra", 8, 8, 8, 8) },
		{ "widened: stored bytes beyond the file", 30000, 30000, 1, 1, 1, Names("rgb", 5, 6, 5) },
		{ "an empty size", 0, 4, 1, 1, 1, Names("l", 8) },
		// 2^64 bytes exactly: a product wrapped in 64 bits reads as an empty surface.
		{ "4-4-4-4 surface of 2^64 bytes", 16777216, 16777216, 32768, 1, 1, Names("rgba", 4, 4, 4, 4) },
		{ "8-8-8-8 surface of 2^64 bytes", 16777216, 16777216, 16384, 1, 1, Names("rgba", 8, 8, 8, 8) },
		{ "widened 5-5-5-1 surface of 2^64 bytes", 16777216, 16777216, 32768, 1, 1, Names("rgba", 5, 5, 5, 1) },
		{ "BC1 surface of 2^64 bytes", 1u << 26, 1u << 26, 1u << 13, 1, 1, 7 },
	};
	for (const SCase &c : cases)
	{
		SHeader	h;
		h.m_Width = c.m_Width;
		h.m_Height = c.m_Height;
		h.m_Depth = c.m_Depth;
		h.m_Faces = c.m_Faces;
		h.m_Levels = c.m_Levels;
		h.m_Pixel = c.m_Pixel;
		CScopedLargestAllocation	largest;
		EXPECT_EQ(LoadBytes(File3(h, Bytes(64, 0)), &texts), nullptr) << c.m_Name;
		EXPECT_LT(CScopedLargestAllocation::Largest(), 1u << 20) << c.m_Name;
		ASSERT_EQ(texts.size(), 1u) << c.m_Name;
		EXPECT_EQ(texts[0].rfind("PVR loader: Corrupt file: ", 0), 0u) << c.m_Name << ": " << texts[0];
	}
}

TEST_F(PvrCodec, SaveTableRowByRowAndBack)
{
	struct SCase { u32 m_Format; u64 m_Pixel; u32 m_Space, m_Type; };
	const SCase	cases[] =
	{
		{ CImage::Format_Lum8, Names("l", 8), 0, 0 },
		{ CImage::Format_LumAlpha8, Names("la", 8, 8), 0, 0 },
		{ CImage::Format_BGR8, Names("bgr", 8, 8, 8), 0, 0 },
		{ CImage::Format_BGRA8, Names("bgra", 8, 8, 8, 8), 0, 0 },
		{ CImage::Format_BGRA8_sRGB, Names("bgra", 8, 8, 8, 8), 1, 0 },
		{ CImage::Format_BGRA4, Names("bgra", 4, 4, 4, 4), 0, 0 },
		{ CImage::Format_BGRA4_sRGB, Names("bgra", 4, 4, 4, 4), 1, 0 },
		{ CImage::Format_BC1, 7, 0, 0 }, { CImage::Format_BC1_sRGB, 7, 1, 0 },
		{ CImage::Format_BC2, 9, 0, 0 }, { CImage::Format_BC2_sRGB, 9, 1, 0 },
		{ CImage::Format_BC3, 11, 0, 0 }, { CImage::Format_BC3_sRGB, 11, 1, 0 },
		{ CImage::Format_BC5_SNorm, 13, 0, 0 },
		{ CImage::Format_ETC1, 6, 0, 0 },
		{ CImage::Format_ETC2_RGB, 22, 0, 0 }, { CImage::Format_ETC2_RGBA, 23, 0, 0 }, { CImage::Format_ETC2_RGB_Alpha1, 24, 0, 0 },
		{ CImage::Format_PVRTC1_RGB4, 2, 0, 0 }, { CImage::Format_PVRTC1_RGB4_sRGB, 2, 1, 0 },
		{ CImage::Format_PVRTC1_RGB2, 0, 0, 0 }, { CImage::Format_PVRTC1_RGB2_sRGB, 0, 1, 0 },
		{ CImage::Format_PVRTC1_RGBA4, 3, 0, 0 }, { CImage::Format_PVRTC1_RGBA4_sRGB, 3, 1, 0 },
		{ CImage::Format_PVRTC1_RGBA2, 1, 0, 0 }, { CImage::Format_PVRTC1_RGBA2_sRGB, 1, 1, 0 },
		{ CImage::Format_Fp32Lum, Names("l", 32), 0, 12 },
		{ CImage::Format_Fp16Lum, Names("l", 16), 0, 12 },
		{ CImage::Format_Fp32LumAlpha, Names("la", 32, 32), 0, 12 },
		{ CImage::Format_Fp16LumAlpha, Names("la", 16, 16), 0, 12 },
		{ CImage::Format_Fp32RGBA, Names("rgba", 32, 32, 32, 32), 0, 12 },
		{ CImage::Format_Fp16RGBA, Names("rgba", 16, 16, 16, 16), 0, 12 },
	};
	for (const SCase &c : cases)
	{
		const char	*name = CImage::GetFormatName(c.m_Format);
		const PImage	image = MakeImage(c.m_Format, CUint3(8, 4, 1), 3, 1, c.m_Format);
		ASSERT_TRUE(Save(*image, Path("out.pvr"))) << name;
		const Bytes	file = ReadFile(m_Dir / "out.pvr");
		ASSERT_GE(file.size(), 52u) << name;
		EXPECT_EQ(Get32(file, 0), 0x03525650u) << name;
		EXPECT_EQ(Get32(file, 4), 0u) << name;
		EXPECT_EQ(Get32(file, 8) | (u64(Get32(file, 12)) << 32), c.m_Pixel) << name;
		EXPECT_EQ(Get32(file, 16), c.m_Space) << name;
		EXPECT_EQ(Get32(file, 20), c.m_Type) << name;
		EXPECT_EQ(Get32(file, 24), 4u) << name;
		EXPECT_EQ(Get32(file, 28), 8u) << name;
		EXPECT_EQ(Get32(file, 32), 1u) << name;
		EXPECT_EQ(Get32(file, 36), 1u) << name;
		EXPECT_EQ(Get32(file, 40), 1u) << name;
		EXPECT_EQ(Get32(file, 44), 3u) << name;
		EXPECT_EQ(Get32(file, 48), 0u) << name;
		u64	expected = 52;
		for (u32 m = 0; m < 3; ++m)
			expected += image->m_Frames[0].m_Maps[m].m_RawData->DataSize();
		EXPECT_EQ(file.size(), expected) << name;
		SImageSaveRange	range;
		range.m_Format = c.m_Format;
		EXPECT_EQ(m_Codec.EstimateSaveSize(range, *image), expected) << name;
		// Every format the writer saves loads back unchanged.
		CTexts	texts;
		const PImage	back = Load(Path("out.pvr"), &texts);
		ASSERT_NE(back, nullptr) << name << ::testing::PrintToString(texts);
		EXPECT_EQ(back->m_Format, c.m_Format) << name;
		ASSERT_EQ(back->m_Frames[0].m_Maps.Count(), 3u) << name;
		for (u32 m = 0; m < 3; ++m)
		{
			EXPECT_EQ(back->m_Frames[0].m_Maps[m].m_Size, image->m_Frames[0].m_Maps[m].m_Size) << name;
			EXPECT_EQ(MapBytes(back->m_Frames[0].m_Maps[m]), MapBytes(image->m_Frames[0].m_Maps[m])) << name << " level " << m;
		}
	}
	// Refused by the table: the writer and its estimate.
	for (u32 format : { u32(CImage::Format_Invalid), u32(CImage::Format_BC5_UNorm) })
	{
		const PImage	image = MakeImage(format == 0 ? u32(CImage::Format_BGRA8) : format, CUint3(4, 4, 1));
		image->m_Format = format;
		CTexts	texts;
		EXPECT_FALSE(Save(*image, Path("refused.pvr"), SImageSaveRange(), &texts));
		EXPECT_EQ(texts, CTexts{ std::string("PVR writer: Unsupported image format: ") + CImage::GetFormatName(format) });
		SImageSaveRange	range;
		range.m_Format = format;
		EXPECT_EQ(m_Codec.EstimateSaveSize(range, *image), 0u);
	}
}

TEST_F(PvrCodec, CubesVolumesAndChains)
{
	// A whole cube: face count 6, per level the six faces in order.
	const PImage	cube = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), 2, 6, 40);
	ASSERT_TRUE(Save(*cube, Path("cube.pvr")));
	Bytes	file = ReadFile(m_Dir / "cube.pvr");
	EXPECT_EQ(Get32(file, 40), 6u);
	size_t	at = 52;
	for (u32 m = 0; m < 2; ++m)
		for (u32 f = 0; f < 6; ++f)
		{
			const Bytes	face = MapBytes(cube->m_Frames[0].m_Maps[f * 2 + m]);
			EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + face.size()), face) << "level " << m << " face " << f;
			at += face.size();
		}
	EXPECT_EQ(at, file.size());
	SImageInfos	infos;
	const PImage	back = Load(Path("cube.pvr"), nullptr, &infos);
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->m_Flags, u32(CImage::Flag_CubeMap));
	EXPECT_EQ(infos.m_Flags, u32(CImage::Flag_CubeMap));
	for (u32 i = 0; i < 12; ++i)
		EXPECT_EQ(MapBytes(back->m_Frames[0].m_Maps[i]), MapBytes(cube->m_Frames[0].m_Maps[i])) << i;
	// One face of it.
	SImageSaveRange	one;
	one.m_Layer = 4;
	ASSERT_TRUE(Save(*cube, Path("face.pvr"), one));
	file = ReadFile(m_Dir / "face.pvr");
	EXPECT_EQ(Get32(file, 40), 1u);
	EXPECT_EQ(Bytes(file.begin() + 52, file.begin() + 52 + 64), MapBytes(cube->m_Frames[0].m_Maps[8]));

	// A volume of depth 4 keeps 4, 2, 1.
	const PImage	volume = MakeImage(CImage::Format_Lum8, CUint3(8, 8, 4), 4, 1, 9);
	ASSERT_TRUE(Save(*volume, Path("volume.pvr")));
	const PImage	loaded = Load(Path("volume.pvr"), nullptr, &infos);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->m_Flags, u32(CImage::Flag_Volume));
	EXPECT_EQ(infos.m_Flags, u32(CImage::Flag_Volume));
	const u32	depths[4] = { 4, 2, 1, 1 };
	for (u32 m = 0; m < 4; ++m)
	{
		EXPECT_EQ(loaded->m_Frames[0].m_Maps[m].m_Size.z(), depths[m]) << m;
		EXPECT_EQ(MapBytes(loaded->m_Frames[0].m_Maps[m]), MapBytes(volume->m_Frames[0].m_Maps[m])) << m;
	}

	// A chain whose third level does not halve: the levels before it.
	const PImage	broken = MakeImage(CImage::Format_BGRA8, CUint3(8, 8, 1), 4);
	broken->m_Frames[0].m_Maps[2].m_Size = CUint3(3, 2, 1);
	CTexts	texts;
	ASSERT_TRUE(Save(*broken, Path("broken.pvr"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "PVR writer: Cannot write full mipmap pyramid to PVR file: Unexpected mip dimensions for mipmap 2/4: {3*2*1}, expected {2*2*1}" });
	file = ReadFile(m_Dir / "broken.pvr");
	EXPECT_EQ(Get32(file, 44), 2u);
	EXPECT_EQ(file.size(), 52u + 256 + 64);

	// The range's own format: an Invalid range writes the image's format, and
	// another one converts every surface.
	SImageSaveRange	range;
	range.m_Format = CImage::Format_BGR8;
	range.m_MipFirst = 1;
	ASSERT_TRUE(Save(*cube, Path("bgr.pvr"), range));
	const PImage	bgr = Load(Path("bgr.pvr"));
	ASSERT_NE(bgr, nullptr);
	EXPECT_EQ(bgr->m_Format, CImage::Format_BGR8);
	ASSERT_EQ(bgr->m_Frames[0].m_Maps.Count(), 6u);
	EXPECT_EQ(bgr->m_Frames[0].m_Maps[0].m_Size, CUint3(2, 2, 1));
	EXPECT_EQ(m_Codec.EstimateSaveSize(range, *cube), 52u + 6 * 12);
}

TEST_F(PvrCodec, SaveRefusalsAndShortWrites)
{
	ASSERT_NE(StartupPlugin_image_codec_pvr(), nullptr);
	EXPECT_TRUE(SavesLoggingItsLine(*MakeImage(CImage::Format_Lum8, CUint3(2, 2, 1)), "logged.pvr", "ImageCodec|PVR", "PVR"));
	ShutdownPlugin_image_codec_pvr();

	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	ExpectSharedSaveRefusals(*image, "PVR writer", "pvr");
	CTexts			texts;
	SImageSaveRange	range;
	range = SImageSaveRange();
	range.m_Format = CImage::Format_ETC1;
	EXPECT_FALSE(Save(*MakeImage(CImage::Format_Fp32RGBA, CUint3(4, 4, 1)), Path("a.pvr"), range, &texts));
	EXPECT_EQ(texts, CTexts{ "PVR writer: Cannot convert from format Fp32RGBA to ETC1" });

	PVR::SSavePlan	plan;
	CMessageStream	messages;
	ASSERT_TRUE(PVR::PrepareSave(*image, SImageSaveRange(), messages, plan));
	for (u32 room : { 0u, 51u, 60u })
	{
		Bytes			buffer(room + 1);
		CMemoryStream	stream(buffer.data(), room);
		CMessageStream	m;
		EXPECT_FALSE(PVR::Write(stream, plan, CString("x.pvr"), m)) << room;
		EXPECT_EQ(MessageTexts(m), room < 52 ? CTexts{} : CTexts{ "PVR writer: Failed writing to PVR file \"x.pvr\"" }) << room;
	}
}
