// Loading DDS files: levels, faces and volumes in file order from 128 or 148
// bytes on, DX10 arrays and cube maps, the byte-order, alpha and 16-bit
// expansions, and the refusals of truncated, oversized and unreadable files.
#include "dds_test_files.h"
#include "im_test_codec_fixture.h"

#include "kr_stream.h"

#include <gtest/gtest.h>

#include <string>

using namespace Flarewisp;
using namespace QwImagingTest;
using namespace QwDdsTest;

namespace
{
	const u32	kRGB = DDS::PixelFormat_RGB;
	const u32	kAlpha = DDS::PixelFormat_AlphaPixels;

	// A stream whose seeks fail.
	class CNoSeekStream : public CConstMemoryStream
	{
	public:
		CNoSeekStream(const u8 *data, u32 size) : CConstMemoryStream(data, size) {}
		// Just the seek is replaced, and reading stays that of the base class, so a loader can
		// take in the headers from this stream and then fails once it tries to move to the pixels.
		bool	Seek(s64, ESeekMode) override { return false; }
	};

	class DdsLoad : public TCodecFixture<CImageDDSCodec>
	{
	protected:
		// The last message of a load whose headers were refused. It names in.bin, the file that
		// LoadBytes leaves in the test's directory.
		std::string	FailedHeader() const { return "DDS loader: Failed reading header: \"" + m_Dir / "in.bin" + "\""; }
	};
}

// Builds each file from random levels laid out face by face, then expects the loaded maps to come
// back in that order with the same bytes. Faces of a cube have equal sizes, so a mixed-up order
// shows in the bytes and not in the sizes.
TEST_F(DdsLoad, LevelsAndFacesInFileOrder)
{
	struct SCase
	{
		const char	*m_Name;
		SDdsFile	m_File;
		u32			m_Format;
		u32			m_Faces;
		u32			m_Levels;
		u32			m_Flags;
		// One size for each level, shared by all faces. Entries past m_Levels are not read.
		CUint3		m_Sizes[3];
	};
	const u32	dxt1 = DDS::FourCC('D', 'X', 'T', '1');
	// Sizes halve from level to level and stop at 1 in each dimension. The volume goes from 4 x 2
	// x 4 to 2 x 1 x 2 to 1 x 1 x 1, which in Lum8 is 32 + 4 + 1 = 37 bytes. Caps2 0xFE00 is the
	// cube bit 0x200 together with six face bits. The case with 0x200 alone still has to give six
	// faces.
	const SCase	cases[] =
	{
		{ "2D, three levels", SDdsFile(8, 4, 3).Masks(kRGB | kAlpha, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), CImage::Format_BGRA8, 1, 3, 0,
		  { CUint3(8, 4, 1), CUint3(4, 2, 1), CUint3(2, 1, 1) } },
		{ "cube, two levels, DX10 (148 bytes of headers)", SDdsFile(4, 4, 2).DXGI(61).Caps2(0xFE00), CImage::Format_Lum8, 6, 2, CImage::Flag_CubeMap,
		  { CUint3(4, 4, 1), CUint3(2, 2, 1) } },
		{ "cube without face bits", SDdsFile(8, 8, 1).FourCC(dxt1).Caps2(0x200), CImage::Format_BC1, 6, 1, CImage::Flag_CubeMap, { CUint3(8, 8, 1) } },
		{ "volume", SDdsFile(4, 2, 3).Masks(DDS::PixelFormat_Luminance, 8, 0xFF, 0, 0, 0).Caps2(0x200000, 4), CImage::Format_Lum8, 1, 3, CImage::Flag_Volume,
		  { CUint3(4, 2, 4), CUint3(2, 1, 2), CUint3(1, 1, 1) } },
		{ "mip count and depth 0: one level of depth 1", SDdsFile(5, 3, 0).FourCC(dxt1), CImage::Format_BC1, 1, 1, 0, { CUint3(5, 3, 1) } },
		{ "a DX10 array loads its first element", SDdsFile(4, 4, 1).DXGI(71, 3), CImage::Format_BC1, 1, 1, 0, { CUint3(4, 4, 1) } },
		{ "a DX10 cube map without the caps2 bit is 2D", SDdsFile(4, 4, 1).DXGI(71, 1, 4), CImage::Format_BC1, 1, 1, 0, { CUint3(4, 4, 1) } },
	};
	for (const SCase &c : cases)
	{
		std::vector<Bytes>	levels;
		Bytes				payload;
		for (u32 f = 0; f < c.m_Faces; ++f)
		{
			for (u32 m = 0; m < c.m_Levels; ++m)
			{
				// The seed differs for each face and level, for example 22 for face 2, level 1, so
				// two surfaces of equal size still hold different bytes.
				levels.push_back(RandomBytes(CImage::ComputeSurfaceSize(c.m_Format, c.m_Sizes[m]), f * 10 + m + 1));
				payload.insert(payload.end(), levels.back().begin(), levels.back().end());
			}
		}
		// Room for the array's other elements.
		payload.resize(payload.size() * 3);
		SDdsFile	file = c.m_File;
		Bytes		bytes = file.Payload(payload).Encode();
		// Both magics have to load alike. Only the first four bytes change between the two rounds,
		// the rest of the file stays the same.
		for (const char *magic : { "DDS ", "QWT " })
		{
			memcpy(bytes.data(), magic, 4);
			CTexts	texts;
			const PImage	image = LoadBytes(bytes, &texts);
			ASSERT_NE(image, nullptr) << c.m_Name << ::testing::PrintToString(texts);
			EXPECT_TRUE(texts.empty()) << c.m_Name << ::testing::PrintToString(texts);
			EXPECT_EQ(image->m_Format, c.m_Format) << c.m_Name;
			EXPECT_EQ(image->m_Flags, c.m_Flags) << c.m_Name;
			ASSERT_EQ(image->m_Frames.Count(), 1u);
			ASSERT_EQ(image->m_Frames[0].m_Maps.Count(), c.m_Faces * c.m_Levels) << c.m_Name;
			for (u32 i = 0; i < c.m_Faces * c.m_Levels; ++i)
			{
				const CImageMap	&map = image->m_Frames[0].m_Maps[i];
				// Map i is level i % m_Levels of face i / m_Levels. In the cube with two levels,
				// map 5 is level 1 of face 2.
				EXPECT_EQ(map.m_Size, c.m_Sizes[i % c.m_Levels]) << c.m_Name << " map " << i;
				EXPECT_EQ(MapBytes(map), levels[i]) << c.m_Name << " map " << i;
				// Pixel memory has to start on a 128-byte boundary, for small levels as well as
				// large ones.
				EXPECT_EQ(reinterpret_cast<uintptr_t>(map.m_RawData->Data()) % 128, 0u);
			}
		}
	}
}

// Checks the loaded texels twice: short hand-written rows for each layout, then random levels of
// 111 texels compared with a plain scalar calculation.
TEST_F(DdsLoad, ByteOrderAlphaAndSixteenBitTexels)
{
	// Two 32-bit texels with eight different bytes, so a swapped or overwritten channel can be
	// told from a kept one.
	const Bytes	four = { 1, 2, 3, 4, 5, 6, 7, 8 };
	struct SCase
	{
		const char	*m_Name;
		SDdsFile	m_File;
		Bytes		m_Stored;
		u32			m_Format;
		Bytes		m_Loaded;
	};
	// In the 16-bit rows 0x8410 is stored low byte first as 0x10, 0x84. Blue and red are 16 and
	// widen to 16 << 3 | 16 >> 2 = 132; green is 32 of 63 and widens to 32 << 2 | 32 >> 4 = 130.
	// In B5G5R5A1 the value 0x4210 has 16 in all three colours and a clear top bit, which gives
	// 132, 132, 132 and alpha 0.
	const SCase	cases[] =
	{
		{ "BGRX: alpha 255", SDdsFile(2, 1).Masks(kRGB, 32, 0xFF0000, 0xFF00, 0xFF, 0), four, CImage::Format_BGRA8, { 1, 2, 3, 255, 5, 6, 7, 255 } },
		{ "BGRA: alpha kept", SDdsFile(2, 1).Masks(kRGB | kAlpha, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), four, CImage::Format_BGRA8, four },
		{ "RGBX: swapped, alpha 255", SDdsFile(2, 1).Masks(kRGB, 32, 0xFF, 0xFF00, 0xFF0000, 0), four, CImage::Format_BGRA8, { 3, 2, 1, 255, 7, 6, 5, 255 } },
		{ "RGBA: swapped", SDdsFile(2, 1).Masks(kRGB | kAlpha, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u), four, CImage::Format_BGRA8, { 3, 2, 1, 4, 7, 6, 5, 8 } },
		{ "BGRA, odd alpha mask: the fourth byte is alpha", SDdsFile(2, 1).Masks(kRGB | kAlpha, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF00), four, CImage::Format_BGRA8, four },
		{ "DX10 B8G8R8X8 keeps its fourth byte", SDdsFile(2, 1).DXGI(88), four, CImage::Format_BGRA8, four },
		{ "DX10 R8G8B8A8 sRGB: swapped", SDdsFile(2, 1).DXGI(29), four, CImage::Format_BGRA8_sRGB, { 3, 2, 1, 4, 7, 6, 5, 8 } },
		{ "24-bit RGB masks: stored order kept", SDdsFile(2, 1).Masks(kRGB, 24, 0xFF, 0xFF00, 0xFF0000, 0), { 1, 2, 3, 4, 5, 6 }, CImage::Format_BGR8, { 1, 2, 3, 4, 5, 6 } },
		{ "B5G6R5", SDdsFile(6, 1).Masks(kRGB, 16, 0xF800, 0x7E0, 0x1F, 0), { 0xFF, 0xFF, 0, 0, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84 }, CImage::Format_BGR8,
		  { 255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0, 132, 130, 132 } },
		{ "DX10 B5G6R5", SDdsFile(1, 1).DXGI(85), { 0x10, 0x84 }, CImage::Format_BGR8, { 132, 130, 132 } },
		{ "B5G5R5A1", SDdsFile(4, 1).Masks(kRGB | kAlpha, 16, 0x7C00, 0x3E0, 0x1F, 0x8000), { 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x10, 0x42 }, CImage::Format_BGRA8,
		  { 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 255, 132, 132, 132, 0 } },
	};
	for (const SCase &c : cases)
	{
		SDdsFile	file = c.m_File;
		CTexts		texts;
		const PImage	image = LoadBytes(file.Payload(c.m_Stored).Encode(), &texts);
		ASSERT_NE(image, nullptr) << c.m_Name << ::testing::PrintToString(texts);
		EXPECT_EQ(image->m_Format, c.m_Format) << c.m_Name;
		EXPECT_EQ(MapBytes(image->m_Frames[0].m_Maps[0]), c.m_Loaded) << c.m_Name;
	}

	// Levels long enough for the sixteen-texel steps, against the widening
	// written out texel by texel.
	const u32	w = 37, h = 3;
	// 37 x 3 is 111 texels, six steps of sixteen and 15 left over. A single row of 37 leaves 5
	// over, so the remainder is covered whether a level is walked by rows or as a whole.
	const Bytes	stored = RandomBytes(w * h * 2, 77);
	const PImage	rgb = LoadBytes(SDdsFile(w, h).DXGI(85).Payload(stored).Encode());
	const PImage	rgba = LoadBytes(SDdsFile(w, h).DXGI(86).Payload(stored).Encode());
	const PImage	swapped = LoadBytes(SDdsFile(w, h).DXGI(28).Payload(RandomBytes(w * h * 4, 78)).Encode());
	ASSERT_NE(rgb, nullptr);
	ASSERT_NE(rgba, nullptr);
	ASSERT_NE(swapped, nullptr);
	const Bytes	rgbBytes = MapBytes(rgb->m_Frames[0].m_Maps[0]);
	const Bytes	rgbaBytes = MapBytes(rgba->m_Frames[0].m_Maps[0]);
	const Bytes	swappedBytes = MapBytes(swapped->m_Frames[0].m_Maps[0]);
	// The same size and seed as the payload of the swapped file above, which gives the same bytes
	// again. Change both places together.
	const Bytes	swappedStored = RandomBytes(w * h * 4, 78);
	// Widens 5 bits to 8 by repeating the top three bits below, so that 0 stays 0 and 31 becomes
	// 248 | 7 = 255. A bare shift would stop at 248.
	const auto	w5 = [](u32 c) { return u8((c << 3) | (c >> 2)); };
	for (u32 i = 0; i < w * h; ++i)
	{
		const u32	p = stored[i * 2] | (u32(stored[i * 2 + 1]) << 8);
		// Red needs no mask here, since p has 16 bits and p >> 11 leaves five. In the 5551 line
		// below, bit 15 is alpha and has to be masked off.
		const Bytes	expected565 = { w5(p & 31), u8((((p >> 5) & 63) << 2) | (((p >> 5) & 63) >> 4)), w5(p >> 11) };
		const Bytes	expected5551 = { w5(p & 31), w5((p >> 5) & 31), w5((p >> 10) & 31), u8(p & 0x8000 ? 255 : 0) };
		ASSERT_EQ(Bytes(rgbBytes.begin() + i * 3, rgbBytes.begin() + i * 3 + 3), expected565) << i;
		ASSERT_EQ(Bytes(rgbaBytes.begin() + i * 4, rgbaBytes.begin() + i * 4 + 4), expected5551) << i;
		const Bytes	expectedSwap = { swappedStored[i * 4 + 2], swappedStored[i * 4 + 1], swappedStored[i * 4], swappedStored[i * 4 + 3] };
		ASSERT_EQ(Bytes(swappedBytes.begin() + i * 4, swappedBytes.begin() + i * 4 + 4), expectedSwap) << i;
	}
}

// Covers files that end too early and headers that promise too much. For the second kind the size
// of the largest allocation is checked too, because a refusal that comes after reserving gigabytes
// would not do.
TEST_F(DdsLoad, TruncatedAndOversizedFilesAreRefusedBeforeAllocating)
{
	// A cube of three BGRA8 levels cut inside face 2, level 1.
	const u32	level[3] = { 8 * 8 * 4, 4 * 4 * 4, 2 * 2 * 4 };
	const u32	face = level[0] + level[1] + level[2];
	SDdsFile	cube(8, 8, 3);
	cube.Masks(kRGB | kAlpha, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u).Caps2(0xFE00).Payload(RandomBytes(face * 6, 3));
	const Bytes	full = cube.Encode();
	CTexts	texts;
	// The cut leaves 128 + 672 + 256 + 10 = 1066 bytes: the header, faces 0 and 1, level 0 of face
	// 2 and 10 of the 64 bytes of its level 1. The message has to name that very surface and
	// level.
	EXPECT_EQ(LoadBytes(Bytes(full.begin(), full.begin() + 128 + 2 * face + level[0] + 10), &texts), nullptr);
	EXPECT_EQ(texts, CTexts{ "DDS loader: Failed reading surface 2 @ mipmap 1" });
	// Every cut of a small file is refused with a message.
	const Bytes	small = SDdsFile(4, 4, 3).DXGI(98).Caps2(0xFE00).Payload(RandomBytes(6 * 3 * 16, 4)).Encode();
	// Each of the 18 levels takes one 16-byte block, even those of 2 x 2 and 1 x 1 texels. With
	// 148 bytes of headers the file has 436 bytes, and n runs from an empty file to one that lacks
	// its last byte.
	for (size_t n = 0; n < small.size(); ++n)
	{
		EXPECT_EQ(LoadBytes(Bytes(small.begin(), small.begin() + n), &texts), nullptr) << n;
		EXPECT_FALSE(texts.empty()) << n;
	}
	// The uncut file loads, which shows that the refusals above come from the cut and not from the
	// header.
	EXPECT_NE(LoadBytes(small), nullptr);

	// Width 0: the first level holds nothing.
	EXPECT_EQ(LoadBytes(SDdsFile(0, 4).FourCC(DDS::FourCC('D', 'X', 'T', '1')).Payload(Bytes(64, 0)).Encode(), &texts), nullptr);
	EXPECT_EQ(texts, CTexts{ "DDS loader: Failed reading surface 0 @ mipmap 0" });

	// Headers announcing more than 32 bits, more levels than a chain has, or
	// far more than the file holds: refused with no allocation beyond a few
	// kilobytes.
	struct SCase { const char *m_Name; SDdsFile m_File; const char *m_Text; };
	const std::string	path = "\"" + m_Dir / "in.bin" + "\"";
	// The sizes sit around the 32-bit limit. BC3 at 65536 x 65536 is 2^28 blocks of 16 bytes,
	// exactly 2^32. BC7 at 40000 x 40000 is 1.6 GB in the file and fits, but its BGRA8 expansion
	// of 6.4 GB does not. BGRA8 at 30000 x 30000 is 3.6 GB and fits, so this case has no "too
	// large" text and fails at reading. The messages print the depth as the header has it, 0
	// included.
	const SCase	cases[] =
	{
		{ "4 GiB of BC3", SDdsFile(65536, 65536).FourCC(DDS::FourCC('D', 'X', 'T', '5')), "image too large: 65536 x 65536 x 0, 1 faces of 1 mipmaps: " },
		{ "every dimension at its largest", SDdsFile(0xFFFFFFFFu, 0xFFFFFFFFu).Masks(kRGB, 32, 0xFF0000, 0xFF00, 0xFF, 0).Caps2(0x200000, 0xFFFFFFFFu),
		  "image too large: 4294967295 x 4294967295 x 4294967295, 1 faces of 1 mipmaps: " },
		{ "six faces of 2^32 - 1 levels", SDdsFile(1, 1, 0xFFFFFFFFu).Masks(DDS::PixelFormat_Luminance, 8, 0xFF, 0, 0, 0).Caps2(0xFE00),
		  "image too large: 1 x 1 x 0, 6 faces of 4294967295 mipmaps: " },
		{ "BC7 expanding past 32 bits", SDdsFile(40000, 40000).DXGI(98), "image too large: 40000 x 40000 x 0, 1 faces of 1 mipmaps: " },
		{ "3.6 GB of BGRA8 in a small file", SDdsFile(30000, 30000).Masks(kRGB, 32, 0xFF0000, 0xFF00, 0xFF, 0), nullptr },
		{ "33 levels: more than a chain has", SDdsFile(1, 1, 33).Masks(DDS::PixelFormat_Luminance, 8, 0xFF, 0, 0, 0), "image too large: 1 x 1 x 0, 1 faces of 33 mipmaps: " },
	};
	for (const SCase &c : cases)
	{
		SDdsFile	file = c.m_File;
		const Bytes	bytes = file.Payload(RandomBytes(4096, 5)).Encode();
		// The file is written before the allocation watch begins, so that the test's own buffers
		// are not counted.
		WriteBytes(m_Dir / "in.bin", bytes);
		CScopedLargestAllocation	largest;
		EXPECT_EQ(Load(Path("in.bin"), &texts), nullptr) << c.m_Name;
		EXPECT_LT(largest.Largest(), 64u << 10) << c.m_Name;
		if (c.m_Text != nullptr)
		{
			EXPECT_EQ(texts, CTexts{ std::string("DDS loader: Corrupt DDS file: ") + c.m_Text + path }) << c.m_Name;
		}
		else
		{
			ASSERT_EQ(texts.size(), 1u) << c.m_Name;
			// Searching backwards from position 0 can match only at the start, so this tests the
			// prefix and leaves the rest of the message open.
			EXPECT_EQ(texts[0].rfind("DDS loader: Failed reading surface 0 @ mipmap ", 0), 0u) << texts[0];
		}
	}
}

// Failures that do not come from a file's length: no file, no path, a format that is not
// supported, a stream without seeking and memory running out at three different stages.
TEST_F(DdsLoad, UnreadableFilesAndFailedAllocations)
{
	CTexts	texts;
	EXPECT_EQ(LoadFile(m_Dir / "missing.dds", &texts), nullptr);
	EXPECT_EQ(texts, CTexts{ "DDS loader: Failed opening file for reading: \"" + m_Dir / "missing.dds" + "\"" });
	EXPECT_EQ(Load(Flarewisp::CString(), &texts), nullptr);
	EXPECT_TRUE(texts.empty()) << "an empty path says nothing";
	EXPECT_EQ(LoadBytes(SDdsFile(4, 4).DXGI(94).Encode(), &texts), nullptr);
	// Two messages in this order: first the reason, then the header failure that follows from it.
	EXPECT_EQ(texts, (CTexts{ std::string("DDS loader: BC6 format not supported\n") + ImageCodec::kSupportLine, FailedHeader() }));

	// A stream that cannot seek.
	const Bytes	file = SDdsFile(4, 4).DXGI(61).Payload(Bytes(16, 9)).Encode();
	CNoSeekStream	stream(file.data(), u32(file.size()));
	CMessageStream	messages;
	EXPECT_EQ(DDS::Load(stream, Flarewisp::CString("x.dds"), messages), nullptr);
	// 0x94 is 148, the end of both headers, so the failing seek is the one to the first level's
	// pixels.
	EXPECT_EQ(MessageTexts(messages), (CTexts{ "DDS loader: Corrupt DDS file: invalid file offset: 00000094", "DDS loader: Failed reading surface 0 @ mipmap 0" }));

	// Out of memory for the map list, a level and an expansion.
	struct SCase { const char *m_Name; Bytes m_File; u64 m_Above; CTexts m_Texts; };
	// Each limit lies just below one request. The map list has 6 x 32 = 192 entries and passes
	// 4000 bytes while the levels are one byte each. The plain level takes 65536 bytes. The BC7
	// level takes 32 x 32 x 16 = 16384 bytes and is read, and then its expansion asks for 128 x
	// 128 x 4 = 65536.
	const SCase	cases[] =
	{
		{ "maps", SDdsFile(1, 1, 32).Masks(DDS::PixelFormat_Luminance, 8, 0xFF, 0, 0, 0).Caps2(0xFE00).Payload(Bytes(192, 1)).Encode(), 4000,
		  { "DDS loader: Out of memory" } },
		{ "level", SDdsFile(256, 256).DXGI(61).Payload(Bytes(65536, 1)).Encode(), 60000, { "DDS loader: Failed reading surface 0 @ mipmap 0" } },
		{ "expansion", SDdsFile(128, 128).DXGI(98).Payload(Bytes(16384, 1)).Encode(), 60000,
		  { "DDS loader: Failed reading surface 0 @ mipmap 0: Out of memory (requested 65536 bytes)" } },
	};
	for (const SCase &c : cases)
	{
		WriteBytes(m_Dir / "in.bin", c.m_File);
		// Begins after the file is written, so the limit meets the load and not the writing of the
		// input.
		CScopedNoMemory	noMemory(c.m_Above);
		EXPECT_EQ(Load(Path("in.bin"), &texts), nullptr) << c.m_Name;
		EXPECT_EQ(texts, c.m_Texts) << c.m_Name;
	}
}
