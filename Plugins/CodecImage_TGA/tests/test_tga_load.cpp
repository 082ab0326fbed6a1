// Loading TGA files: every type and depth, row orders and mirrored rows,
// colour maps with an offset and out-of-range indices, packets across row
// ends, cut files, refusals with their messages, oversized headers, and
// ImageMagick's files against its own decoding.
#include "tga_test_files.h"
#include "tga_test_paths.h"
#include "im_test_codec_fixture.h"

#include "kr_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Flarewisp;
using namespace QwImagingTest;
using namespace QwTgaTest;

namespace
{
	// Refusals of an unsupported layout end with this second line; those for truncated or corrupt
	// files do not.
	const std::string	kSupport = std::string("\n") + ImageCodec::kSupportLine;

	// A stream that hands out at most 64 bytes a read.
	class CTrickleStream : public CConstMemoryStream
	{
	public:
		CTrickleStream(const u8 *data, u32 size) : CConstMemoryStream(data, size) {}
		// The 18-byte header still arrives whole under this limit, so a short read shows up only
		// in the larger read after it.
		u64		Read(void *destination, u64 byteCount) override { return CConstMemoryStream::Read(destination, byteCount < 64 ? byteCount : 64); }
	};

	class TgaLoad : public TCodecFixture<CImageTGACodec>
	{
	protected:
		// The slash binds tighter than the plus, so the path is joined first and then quoted into
		// the message.
		std::string	FailedHeader() const { return "TGA loader: Failed reading header: \"" + m_Dir / "in.bin" + "\""; }
		Bytes		Pixels(const STgaFile &file, CTexts *texts = nullptr, u32 *format = nullptr)
		{
			// A failed load is recorded with EXPECT and gives empty bytes, since ASSERT can't be
			// used in a function that returns a value. The caller's format is then left untouched.
			const PImage	image = LoadBytes(file.Encode(), texts);
			EXPECT_NE(image, nullptr);
			if (image == nullptr)
				return Bytes();
			if (format != nullptr)
				*format = image->m_Format;
			return MapBytes(image->m_Frames[0].m_Maps[0]);
		}
	};
}

TEST_F(TgaLoad, TypesDepthsAndRowOrders)
{
	STgaFile	withId = Tga(2, 2, 1, 24, { 1, 2, 3, 4, 5, 6 });
	withId.m_Id = Bytes(7, 'x');
	STgaFile	mapped = Tga(1, 4, 1, 8, { 2, 3, 0, 200 });
	mapped.m_MapType = 1;
	// Indices count from m_MapFirst: 2 and 3 pick the first and second stored entries, while 0
	// lies below the map and 200 above it.
	mapped.m_MapFirst = 2;
	mapped.m_MapLength = 2;
	mapped.m_MapEntryBits = 24;
	mapped.m_Map = { 10, 20, 30, 40, 50, 60 };
	STgaFile	mapped16 = mapped;
	mapped16.m_MapEntryBits = 16;
	// The entries are little-endian 0x7FFF and 0x001F, white and pure blue, with blue in the low
	// five bits.
	mapped16.m_Map = { 0xFF, 0x7F, 0x1F, 0x00 };
	STgaFile	mappedRle = mapped;
	mappedRle.m_Type = 9;
	// Packets carry indices, not colours: 0x81 2 repeats index 2 twice, then 0x01 3 200 gives two
	// raw indices, the last one outside the map.
	mappedRle.m_Data = { 0x81, 2, 0x01, 3, 200 };
	struct SCase
	{
		const char	*m_Name;
		STgaFile	m_File;
		u32			m_Format;
		Bytes		m_Pixels;
	};
	// Expected pixels are in memory order, blue first and top row first. The 15-bit case stores
	// 0x4210, which is 16 in each five-bit field; 16 of 31 scales to 132 of 255. In the last
	// argument of Tga, 0x20 stands for top row first and 0x10 for right to left, so 0 is bottom-up
	// and 0x30 is top-down but mirrored.
	const SCase	cases[] =
	{
		{ "32-bit", Tga(2, 2, 1, 32, { 1, 2, 3, 4, 5, 6, 7, 8 }), CImage::Format_BGRA8, { 1, 2, 3, 4, 5, 6, 7, 8 } },
		{ "24-bit, an ID field skipped", withId, CImage::Format_BGR8, { 1, 2, 3, 4, 5, 6 } },
		{ "16-bit: 0x7FFF and 0xFFFF are white, 0x001F blue", Tga(2, 3, 1, 16, { 0xFF, 0x7F, 0xFF, 0xFF, 0x1F, 0x00 }), CImage::Format_BGR8,
		  { 255, 255, 255, 255, 255, 255, 255, 0, 0 } },
		{ "15-bit", Tga(2, 1, 1, 15, { 0x10, 0x42 }), CImage::Format_BGR8, { 132, 132, 132 } },
		{ "grey", Tga(3, 3, 1, 8, { 9, 8, 7 }), CImage::Format_Lum8, { 9, 8, 7 } },
		{ "bottom-up: the first stored row is the last", Tga(3, 2, 2, 8, { 1, 2, 3, 4 }, 0), CImage::Format_Lum8, { 3, 4, 1, 2 } },
		{ "right to left", Tga(3, 3, 2, 8, { 1, 2, 3, 4, 5, 6 }, 0x30), CImage::Format_Lum8, { 3, 2, 1, 6, 5, 4 } },
		{ "right to left, bottom-up, 32-bit", Tga(2, 2, 2, 32, { 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4 }, 0x10), CImage::Format_BGRA8,
		  { 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1 } },
		{ "colour map from entry 2; indices outside it are black", mapped, CImage::Format_BGR8, { 10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0 } },
		{ "16-bit colour-map entries", mapped16, CImage::Format_BGR8, { 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0 } },
		{ "run-length colour map", mappedRle, CImage::Format_BGR8, { 10, 20, 30, 10, 20, 30, 40, 50, 60, 0, 0, 0 } },
	};
	for (const SCase &c : cases)
	{
		CTexts	texts;
		u32		format = 0;
		EXPECT_EQ(Pixels(c.m_File, &texts, &format), c.m_Pixels) << c.m_Name;
		EXPECT_TRUE(texts.empty()) << c.m_Name << ::testing::PrintToString(texts);
		EXPECT_EQ(format, c.m_Format) << c.m_Name;
		SImageInfos	infos;
		// Loaded a second time to collect the description, which must agree with the loaded image
		// on format and size.
		LoadBytes(c.m_File.Encode(), nullptr, &infos);
		EXPECT_EQ(infos.m_Format, c.m_Format) << c.m_Name;
		EXPECT_EQ(infos.m_Size, CUint3(c.m_File.m_Width, c.m_File.m_Height, 1));
		EXPECT_EQ(infos.m_MipCount, 1u);
	}

	// Packets across row ends load as packets that stop at them; so do files
	// without the footer.
	const Bytes	rows = { 1, 1, 1, 2, 2, 3, 3, 3, 3 };
	STgaFile	split = Tga(11, 3, 3, 8, { 0x82, 1, 0x81, 2, 0x00, 3, 0x82, 3 });
	// The last run, 0x83 3, covers four pixels: the end of the second row and the whole third row.
	// In the file above, the same pixels take two packets, 0x00 3 and 0x82 3.
	STgaFile	across = Tga(11, 3, 3, 8, { 0x82, 1, 0x01, 2, 2, 0x83, 3 });
	// One raw packet of four pixels fills both rows of a 2 by 2 image.
	STgaFile	rawAcross = Tga(10, 2, 2, 24, { 0x03, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4 });
	across.m_Footer = false;
	EXPECT_EQ(Pixels(split), rows);
	EXPECT_EQ(Pixels(across), rows);
	EXPECT_EQ(Pixels(rawAcross), (Bytes{ 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4 }));

	// A type-3 file of depth 16: described as Lum8, refused on load.
	CTexts		texts;
	SImageInfos	infos;
	// Eight bytes are enough for 2 by 2 pixels of 16 bits, so the depth is what gets the file
	// refused, not its length.
	EXPECT_EQ(LoadBytes(Tga(3, 2, 2, 16, Bytes(8, 1)).Encode(), &texts, &infos), nullptr);
	EXPECT_EQ(infos.m_Format, u32(CImage::Format_Lum8));
	EXPECT_EQ(texts, CTexts{ "TGA loader: Unsupported image bpp: 16" + kSupport });
}

TEST_F(TgaLoad, CutFilesLoadWithZeroedRows)
{
	struct SCase { const char *m_Name; STgaFile m_File; size_t m_Keep; Bytes m_Pixels; CTexts m_Texts; };
	const std::string	warning = "TGA loader: Failed reading part of the image.";
	// The kept size is the 18-byte header plus a few data bytes. In the raw cases three of six
	// bytes survive, one full row and half of the next, and the half row keeps its pixel. A packet
	// that is cut short adds nothing, not even the pixels that did arrive. In the messages, 8/4 is
	// two pixels of four bytes and 9/3 is three pixels of three bytes.
	const SCase	cases[] =
	{
		{ "raw, top-down: rows below the cut", Tga(3, 2, 3, 8, { 1, 2, 3, 4, 5, 6 }), 18 + 3, { 1, 2, 3, 0, 0, 0 }, { warning } },
		{ "raw, bottom-up: rows above the cut", Tga(3, 2, 3, 8, { 1, 2, 3, 4, 5, 6 }, 0), 18 + 3, { 0, 0, 3, 0, 1, 2 }, { warning } },
		{ "a packet count missing", Tga(11, 2, 2, 8, { 0x81, 7, 0x81, 8 }), 18 + 2, { 7, 7, 0, 0 },
		  { "TGA loader: Truncated file: Failed to read RLE count", warning } },
		{ "a run without its pixel", Tga(10, 2, 1, 32, { 0x81, 1, 2, 3, 4 }), 18 + 3, { 0, 0, 0, 0, 0, 0, 0, 0 },
		  { "TGA loader: EOF while reading 8/4 element RLE packet", warning } },
		{ "a raw packet short of its pixels", Tga(10, 3, 1, 24, { 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9 }), 18 + 5, Bytes(9, 0),
		  { "TGA loader: EOF while reading 9/3 element raw packet", warning } },
	};
	for (const SCase &c : cases)
	{
		STgaFile	file = c.m_File;
		// With a footer, the cut would have to remove its bytes before reaching the pixels, and
		// the kept sizes count from the header alone.
		file.m_Footer = false;
		Bytes		bytes = file.Encode();
		bytes.resize(c.m_Keep);
		CTexts	texts;
		const PImage	image = LoadBytes(bytes, &texts);
		ASSERT_NE(image, nullptr) << c.m_Name << ::testing::PrintToString(texts);
		EXPECT_EQ(MapBytes(image->m_Frames[0].m_Maps[0]), c.m_Pixels) << c.m_Name;
		EXPECT_EQ(texts, c.m_Texts) << c.m_Name;
	}
}

TEST_F(TgaLoad, RefusalsAndOversizedHeaders)
{
	// A valid colour-mapped file; each case changes as little as it can, so that the message comes
	// from that change.
	STgaFile	mapped = Tga(1, 2, 2, 8, Bytes(4, 0));
	mapped.m_MapType = 1;
	mapped.m_MapLength = 2;
	mapped.m_MapEntryBits = 24;
	mapped.m_Map = Bytes(6, 9);
	struct SCase { const char *m_Name; Bytes m_File; CTexts m_Texts; };
	// Works on a copy, so changes do not carry over from one case to the next. The lambdas passed
	// in capture nothing, which lets them convert to a plain function pointer.
	const auto	with = [&](void (*change)(STgaFile &)) { STgaFile f = mapped; change(f); return f.Encode(); };
	// An unreadable header or an unrecognised type adds the failed-header line; later refusals do
	// not. In the short map case the file ends after 18 header and 6 map bytes, hence position 24.
	// The case without pixel data drops the footer because footer bytes count as data that follows
	// the header.
	const SCase	cases[] =
	{
		{ "17 bytes", Bytes(17, 0), { "TGA loader: File read error", FailedHeader() } },
		{ "type 0", Tga(0, 2, 2, 8, Bytes(4, 0)).Encode(), { "TGA loader: Unrecognized image type 0" + kSupport, FailedHeader() } },
		{ "type 32", Tga(32, 2, 2, 8, Bytes(4, 0)).Encode(), { "TGA loader: Unrecognized image type 32" + kSupport, FailedHeader() } },
		{ "16-bit indices", with([](STgaFile &f) { f.m_Depth = 16; }),
		  { "TGA loader: Color-mapped images with channel sizes other than 8 bits are not supported" + kSupport } },
		{ "map type 2", with([](STgaFile &f) { f.m_MapType = 2; }), { "TGA loader: Indexed image has an unsupported color map type 2" + kSupport } },
		{ "empty map", with([](STgaFile &f) { f.m_MapLength = 0; }), { "TGA loader: Invalid color map length 0" } },
		{ "32-bit entries", with([](STgaFile &f) { f.m_MapEntryBits = 32; }), { "TGA loader: Unsupported color-map bpp: 32" + kSupport } },
		{ "a map the file does not hold", with([](STgaFile &f) { f.m_MapLength = 300; f.m_Data.clear(); f.m_Footer = false; }),
		  { "TGA loader: Error reading colormap (ftell == 24)" } },
		{ "true colour with a map", [] { STgaFile f = Tga(2, 1, 1, 24, Bytes(3, 0)); f.m_MapType = 1; return f.Encode(); }(),
		  { "TGA loader: Non-indexed image has an unsupported color map type 1" + kSupport } },
		{ "32-bit grey", Tga(3, 1, 1, 32, Bytes(4, 0)).Encode(), { "TGA loader: Unsupported image bpp: 32" + kSupport } },
		{ "8-bit true colour", Tga(2, 1, 1, 8, Bytes(4, 0)).Encode(), { "TGA loader: Unsupported image bpp: 8" + kSupport } },
		{ "no pixel data", [] { STgaFile f = Tga(2, 1, 1, 24, {}); f.m_Footer = false; return f.Encode(); }(),
		  { "TGA loader: Truncated file: no image data: \"" + m_Dir / "in.bin" + "\"" } },
		{ "no pixels", Tga(2, 0, 5, 24, Bytes(6, 0)).Encode(), { "TGA loader: Truncated file: no image data: \"" + m_Dir / "in.bin" + "\"" } },
	};
	for (const SCase &c : cases)
	{
		CTexts	texts;
		EXPECT_EQ(LoadBytes(c.m_File, &texts), nullptr) << c.m_Name;
		EXPECT_EQ(texts, c.m_Texts) << c.m_Name;
	}
	// Every cut of the header and footer of a small file says why.
	const Bytes	small = Tga(2, 2, 1, 24, Bytes(6, 5)).Encode();
	// Each length from 0 to 17 is too short for the 18-byte header, so all of them give the same
	// two messages.
	for (size_t n = 0; n < 18; ++n)
	{
		CTexts	texts;
		EXPECT_EQ(LoadBytes(Bytes(small.begin(), small.begin() + n), &texts), nullptr) << n;
		EXPECT_EQ(texts, (CTexts{ "TGA loader: File read error", FailedHeader() })) << n;
	}
	// Descriptions do not look at the pixel layout: an unrecognised type is
	// described as Invalid.
	SImageInfos	infos;
	CTexts		texts;
	LoadBytes(Tga(7, 2, 2, 8, Bytes(4, 0)).Encode(), &texts, &infos);
	EXPECT_EQ(infos.m_Format, u32(CImage::Format_Invalid));
	CMessageStream	messages;
	// Describing the file succeeds even though its type is not recognised; only loading refuses
	// it.
	EXPECT_TRUE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("in.bin"), true, infos, messages));

	// Headers announcing more than the rest of the file could encode, or more
	// than 32 bits of pixels: refused before allocating.
	const std::string	too = "TGA loader: Corrupt TGA file: image too large: ";
	const std::string	at = " bytes of image data: \"" + m_Dir / "in.bin" + "\"";
	struct SLarge { STgaFile m_File; std::string m_Text; };
	// The byte counts include the 26-byte footer: 5 + 26 = 31 and 100 + 26 = 126. The first image
	// would need about 17 billion bytes, past 32 bits; the second needs 12 million, far more than
	// 126 bytes can hold.
	const SLarge	large[] =
	{
		{ Tga(10, 65535, 65535, 32, Bytes(5, 0xFF)), too + "65535 x 65535 pixels of 32 bits in 31" + at },
		{ Tga(2, 2000, 2000, 24, Bytes(100, 1)), too + "2000 x 2000 pixels of 24 bits in 126" + at },
	};
	for (const SLarge &l : large)
	{
		// Written before the measuring scope opens, so that only allocations made by the load are
		// held to the 64 KiB limit.
		WriteBytes(m_Dir / "in.bin", l.m_File.Encode());
		CScopedLargestAllocation	largest;
		EXPECT_EQ(Load(Path("in.bin"), &texts), nullptr);
		EXPECT_LT(largest.Largest(), 64u << 10);
		EXPECT_EQ(texts, CTexts{ l.m_Text });
	}
	// A file the encodings could fill loads, cut or not.
	EXPECT_NE(LoadBytes(Tga(11, 256, 4, 8, Repeat(Bytes{ 0xFF, 3 }, 8)).Encode()), nullptr);

	// Failed reads and allocations.
	EXPECT_EQ(LoadFile(m_Dir / "missing.tga", &texts), nullptr);
	EXPECT_EQ(texts, CTexts{ "TGA loader: Failed opening file for reading: \"" + m_Dir / "missing.tga" + "\"" });
	// The file is 18 + 400 + 26 = 444 bytes. After the header 426 remain, and a read that returns
	// only 64 of them must fail the load rather than pass as a cut file.
	const Bytes	file = Tga(3, 20, 20, 8, RandomBytes(400, 1)).Encode();
	{
		CTrickleStream	stream(file.data(), u32(file.size()));
		CMessageStream	m;
		EXPECT_EQ(TGA::Load(stream, Flarewisp::CString("x.tga"), m), nullptr);
		EXPECT_EQ(MessageTexts(m), CTexts{ "TGA loader: Failed reading 426 bytes from image" });
	}
	struct SMemory { const char *m_Name; Bytes m_File; u64 m_Above; CTexts m_Texts; };
	STgaFile	bigMap = mapped;
	// The map is sized from index 0 up to its last entry, (60000 + 2) * 3 = 180006 bytes, although
	// the file stores only two entries.
	bigMap.m_MapFirst = 60000;
	// Each limit is chosen to stop one allocation and let the earlier ones through. For the
	// expansion, 100 by 100 pixels take 20000 bytes at 16 bits, below the limit of 25000, and
	// 30000 bytes once widened to BGR8.
	const SMemory	memory[] =
	{
		// Below the image's block, above what a message takes.
		{ "image", Tga(3, 2, 2, 8, Bytes(4, 1)).Encode(), sizeof(CImage) + 64, { "TGA loader: Out of memory" } },
		{ "pixels", Tga(3, 200, 200, 8, Bytes(40000, 1)).Encode(), 30000, { "TGA loader: Out of memory (requested 40000 bytes)" } },
		{ "colour map", bigMap.Encode(), 30000, { "TGA loader: Out of memory (requested 180006 bytes)" } },
		{ "expansion", Tga(2, 100, 100, 16, Bytes(20000, 1)).Encode(), 25000, { "TGA loader: Out of memory (requested 30000 bytes)" } },
	};
	for (const SMemory &c : memory)
	{
		CConstMemoryStream	stream(c.m_File.data(), u32(c.m_File.size()));
		CMessageStream		m;
		// Opened after the stream and the message list exist, so the limit bears on the load
		// alone.
		CScopedNoMemory		noMemory(c.m_Above);
		EXPECT_EQ(TGA::Load(stream, Flarewisp::CString("x.tga"), m), nullptr) << c.m_Name;
		EXPECT_EQ(MessageTexts(m), c.m_Texts) << c.m_Name;
	}
}

TEST_F(TgaLoad, ImageMagickFilesLoadAsItReadsThem)
{
	// A machine without the tool reports the test as skipped, not failed.
	if (!HasMagick())
		GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
	// The script writes its files into the test's own folder; a non-zero exit stops the test
	// before any file is compared.
	ASSERT_EQ(system(("sh '" QW_TGA_TEST_FIXTURES "/make_tga_fixtures.sh' '" + m_Dir.Path() + "'").c_str()), 0);
	struct SCase { const char *m_File; u32 m_Format; const char *m_Map; };
	const SCase	cases[] =
	{
		{ "raw32.tga", CImage::Format_BGRA8, "bgra" }, { "raw24.tga", CImage::Format_BGR8, "bgr" }, { "rle24.tga", CImage::Format_BGR8, "bgr" },
		{ "grey_rle.tga", CImage::Format_Lum8, "gray" }, { "mapped.tga", CImage::Format_BGR8, "bgr" }, { "mapped_rle.tga", CImage::Format_BGR8, "bgr" },
	};
	for (const SCase &c : cases)
	{
		CTexts	texts;
		const PImage	image = LoadFile(m_Dir / c.m_File, &texts);
		ASSERT_NE(image, nullptr) << c.m_File << ::testing::PrintToString(texts);
		EXPECT_TRUE(texts.empty()) << c.m_File << ::testing::PrintToString(texts);
		EXPECT_EQ(image->m_Format, c.m_Format) << c.m_File;
		// The tool writes raw 8-bit samples to its standard output in the channel order named by
		// m_Map, matching the loaded format byte for byte. With -auto-orient it applies the file's
		// stored orientation, so that both sides list the rows from the top.
		EXPECT_EQ(MapBytes(image->m_Frames[0].m_Maps[0]), CommandOutput("convert-im6.q16 '" + m_Dir / c.m_File + "' -auto-orient -depth 8 " + c.m_Map + ":-")) << c.m_File;
	}
}
