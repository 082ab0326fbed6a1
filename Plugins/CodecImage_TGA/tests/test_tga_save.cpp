// Writing TGA files: headers and footer, the run-length packets of the
// writer's rules, the save classes and support levels, exact size estimates,
// round trips, the refusals and short writes, and ImageMagick reading ours.
#include "tga_test_files.h"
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
	// The 26 bytes that close a TGA 2.0 file: two 32-bit offsets, both zero because no extension
	// area or developer directory is written, then 16 signature characters, a full stop and a zero
	// byte.
	const Bytes	kFooter = { 0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0 };

	// Flag 1 asks the writer for run-length packets. The tests below expect image types 10 and 11
	// with it, and 2 and 3 without it.
	SImageSaveRange	RunLength(u32 format = 0)
	{
		SImageSaveRange	range;
		range.m_Flags = 1;
		range.m_Format = format;
		return range;
	}

	// An image of one map holding the given pixels.
	PImage	ImageOf(u32 format, u32 width, u32 height, const Bytes &pixels)
	{
		PImage	image = MakeImage(format, CUint3(width, height, 1));
		// A size mismatch is reported without stopping, since gtest's fatal assertions cannot be
		// used in a function that returns a value. The smaller of the two sizes then bounds the
		// copy, so neither buffer is overrun.
		EXPECT_EQ(pixels.size(), image->m_Frames[0].m_Maps[0].m_RawData->DataSize());
		memcpy(image->m_Frames[0].m_Maps[0].m_RawData->Data(), pixels.data(), std::min<size_t>(pixels.size(), image->m_Frames[0].m_Maps[0].m_RawData->DataSize()));
		return image;
	}

	class TgaSave : public TCodecFixture<CImageTGACodec>
	{
	protected:
		Bytes	Saved(const CImage &image, const SImageSaveRange &range = SImageSaveRange())
		{
			// Successive calls overwrite the same out.tga, so a test that loads the file
			// afterwards gets what the latest call wrote.
			CTexts	texts;
			EXPECT_TRUE(Save(image, Path("out.tga"), range, &texts)) << ::testing::PrintToString(texts);
			return ReadFile(m_Dir / "out.tga");
		}
		// The bytes between the header and the footer.
		Bytes	Data(const CImage &image, const SImageSaveRange &range = SImageSaveRange())
		{
			const Bytes	file = Saved(image, range);
			// 44 is the 18-byte header plus the 26-byte footer. A shorter file gives an empty
			// result, because the two iterators would otherwise cross.
			return file.size() >= 44 ? Bytes(file.begin() + 18, file.end() - 26) : Bytes();
		}
	};
}

TEST_F(TgaSave, HeadersFooterAndPackets)
{
	const Bytes	one = Saved(*ImageOf(CImage::Format_BGRA8, 1, 1, { 1, 2, 3, 4 }));
	ASSERT_EQ(one.size(), 18u + 4 + 26);
	// Byte 2 is the image type (2, uncompressed true colour), bytes 12 to 15 hold width and height
	// low byte first, and byte 16 is the depth. The descriptor 0x28 is 0x20 for rows stored from
	// the top plus 8 alpha bits.
	EXPECT_EQ(Bytes(one.begin(), one.begin() + 18), (Bytes{ 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 0x28 }));
	EXPECT_EQ(Bytes(one.begin() + 18, one.begin() + 22), (Bytes{ 1, 2, 3, 4 }));
	EXPECT_EQ(Bytes(one.end() - 26, one.end()), kFooter);

	const Bytes	a = { 1, 2, 3, 4 }, b = { 5, 6, 7, 8 };
	struct SCase { const char *m_Name; u32 m_Format; u32 m_Width; Bytes m_Pixels; Bytes m_Packets; };
	// The top bit of a packet's first byte marks a run and the low seven bits hold the pixel count
	// less one: 0xFF is a run of 128, 0xC7 (0x47 = 71) a run of 72, and 0x02 three raw pixels.
	// Grey pixels cost one byte, so a pair followed by a different pixel is expected raw, while a
	// pair that ends the row becomes a run.
	const SCase	cases[] =
	{
		{ "200 equal 32-bit pixels: runs of 128 and 72", CImage::Format_BGRA8, 200, Repeat(a, 200), { 0xFF, 1, 2, 3, 4, 0xC7, 1, 2, 3, 4 } },
		{ "24-bit A B C C: raw 2, run 2", CImage::Format_BGR8, 4, { 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3 }, { 0x01, 1, 1, 1, 2, 2, 2, 0x81, 3, 3, 3 } },
		{ "32-bit A A B: run 2, raw 1", CImage::Format_BGRA8, 3, { 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8 }, { 0x81, 1, 2, 3, 4, 0x00, 5, 6, 7, 8 } },
		{ "grey A A B: raw 3", CImage::Format_Lum8, 3, { 7, 7, 9 }, { 0x02, 7, 7, 9 } },
		{ "grey A A: run 2", CImage::Format_Lum8, 2, { 7, 7 }, { 0x81, 7 } },
		{ "grey A A A: run 3", CImage::Format_Lum8, 3, { 7, 7, 7 }, { 0x82, 7 } },
		{ "grey A B C C D: raw 2, raw 3", CImage::Format_Lum8, 5, { 1, 2, 3, 3, 4 }, { 0x01, 1, 2, 0x02, 3, 3, 4 } },
		{ "130 distinct grey pixels: raw 128, raw 2", CImage::Format_Lum8, 130, [] { Bytes p; for (u32 i = 0; i < 130; ++i) p.push_back(u8(i)); return p; }(),
		  [] { Bytes p = { 0x7F }; for (u32 i = 0; i < 128; ++i) p.push_back(u8(i)); p.push_back(0x01); p.push_back(128); p.push_back(129); return p; }() },
	};
	for (const SCase &c : cases)
	{
		const PImage	image = ImageOf(c.m_Format, c.m_Width, 1, c.m_Pixels);
		EXPECT_EQ(Data(*image, RunLength()), c.m_Packets) << c.m_Name;
		// The estimate has to match the packets exactly, not just bound them: the 200 equal pixels
		// take 10 packet bytes, so 54 is expected.
		EXPECT_EQ(m_Codec.EstimateSaveSize(RunLength(c.m_Format), *image), 44 + c.m_Packets.size()) << c.m_Name;
	}
	// No packet crosses a row end: two rows of A A A each hold a run.
	EXPECT_EQ(Data(*ImageOf(CImage::Format_BGRA8, 3, 2, Repeat(b, 6)), RunLength()), (Bytes{ 0x82, 5, 6, 7, 8, 0x82, 5, 6, 7, 8 }));
}

TEST_F(TgaSave, SaveClassesEstimatesAndRoundTrips)
{
	// Class, depth, image types and descriptor of every format.
	for (u32 format = 0; format <= CImage::Format_Count; ++format)
	{
		const u32	channels = CImage::FormatChannelCount(format);
		const bool	valid = CImage::IsValidFormat(format);
		const bool	grey = format == CImage::Format_Lum8 || format == CImage::Format_Fp32Lum || format == CImage::Format_Fp16Lum;
		// Colour means 24 bits without alpha. BC1 and the ETC2 format with one-bit alpha are kept
		// out because their blocks can carry transparency, so they are expected as BGRA8, as are
		// formats with two or four channels that are not grey.
		const bool	colour = !grey && channels == 3 && format != CImage::Format_BC1 && format != CImage::Format_BC1_sRGB && format != CImage::Format_ETC2_RGB_Alpha1;
		const u32	target = grey ? CImage::Format_Lum8 : colour ? CImage::Format_BGR8 : CImage::Format_BGRA8;
		// Level 2 is left to Lum8, BGR8 and BGRA8, which are written as they are. Other valid
		// formats, the sRGB ones included, need a conversion and get 1.
		EXPECT_EQ(m_Codec.FormatSupportLevel(format), !valid ? 0u : format == target ? 2u : 1u) << CImage::GetFormatName(format);
		// Formats the library cannot convert stop here, after their support level has been
		// checked, since no file can be made from them.
		if (!valid || !CImageSurface::CanConvert(format, target))
			continue;
		const PImage	image = MakeImage(format, CUint3(9, 5, 1), 2, 1, format);
		for (const SImageSaveRange &range : { SImageSaveRange(), RunLength() })
		{
			const Bytes	file = Saved(*image, range);
			const bool	rle = range.m_Flags != 0;
			ASSERT_GE(file.size(), 44u);
			// Run-length coding adds 8 to the image type: 2 becomes 10 for colour and 3 becomes 11
			// for grey.
			EXPECT_EQ(file[2], grey ? (rle ? 11 : 3) : (rle ? 10 : 2)) << CImage::GetFormatName(format);
			EXPECT_EQ(file[16], grey ? 8 : colour ? 24 : 32) << CImage::GetFormatName(format);
			EXPECT_EQ(file[17], grey || colour ? 0x20 : 0x28) << CImage::GetFormatName(format);
			SImageSaveRange	estimate = range;
			// The save left the format at 0 while the estimate names it. Both must lead to the
			// same layout, so the sizes can be compared.
			estimate.m_Format = format;
			if (format == target)
			{
				EXPECT_EQ(m_Codec.EstimateSaveSize(estimate, *image), file.size()) << CImage::GetFormatName(format);
			}
			CTexts	texts;
			const PImage	back = LoadFile(m_Dir / "out.tga", &texts);
			ASSERT_NE(back, nullptr) << CImage::GetFormatName(format) << ::testing::PrintToString(texts);
			EXPECT_EQ(back->m_Format, target);
			// The wanted pixels come from converting the source map directly, without the codec,
			// so an error shared by the writer and the loader would still show.
			CImageSurface	expected(image->m_Frames[0].m_Maps[0], format);
			ASSERT_TRUE(expected.Convert(target));
			Bytes	want = MapBytes(CImageMap(expected.m_Size, expected.m_RawData));
			want.resize(CImage::ComputeSurfaceSize(target, expected.m_Size));		// a conversion may leave its buffer larger
			EXPECT_EQ(MapBytes(back->m_Frames[0].m_Maps[0]), want) << CImage::GetFormatName(format) << " " << rle;
		}
	}
	// Larger images with runs and raw stretches: both estimates are the files' sizes.
	Bytes	mixed = RandomBytes(300 * 40 * 4, 5);
	for (size_t i = 0; i < mixed.size(); i += 4 * ((i / 4) % 7 + 1))
		memset(mixed.data() + i, 0x33, std::min<size_t>(4 * 20, mixed.size() - i));
	for (u32 format : { u32(CImage::Format_BGRA8), u32(CImage::Format_BGR8), u32(CImage::Format_Lum8) })
	{
		// The byte buffer is sized for four bytes a pixel, so narrower formats take only its
		// start: 36000 bytes for BGR8 and 12000 for Lum8.
		const PImage	image = ImageOf(format, 300, 40, Bytes(mixed.begin(), mixed.begin() + 300 * 40 * CImage::FormatPixelSize(format)));
		for (SImageSaveRange range : { SImageSaveRange(), RunLength() })
		{
			range.m_Format = format;
			const size_t	size = Saved(*image, range).size();
			EXPECT_EQ(m_Codec.EstimateSaveSize(range, *image), size) << format;
			// Format 0 saves in the image's own format, and is estimated so.
			SImageSaveRange	own = range;
			own.m_Format = CImage::Format_Invalid;
			EXPECT_EQ(Saved(*image, own).size(), size) << format;
			EXPECT_EQ(m_Codec.EstimateSaveSize(own, *image), size) << format << " " << range.m_Flags;
			// Given a view instead of the image, the run-length estimate is expected to be the
			// uncompressed size. For BGR8 that is 300 * 40 * 3 + 44 = 36044, whatever the packets
			// would take.
			EXPECT_EQ(m_Codec.EstimateSaveSize(range, CImage::MipRangeView(range, *image, 0)), range.m_Flags != 0 ? 300u * 40 * CImage::FormatPixelSize(format) + 44 : size);
		}
	}
	// The estimates' refusals: a range format in no class, an image that
	// cannot be converted (with format 0, its own format in no class), an
	// empty view.
	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	SImageSaveRange	noClass;
	noClass.m_Format = CImage::Format_Count;
	EXPECT_EQ(m_Codec.EstimateSaveSize(noClass, *image), 0u);
	const PImage	invalid = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	// Only the format field changes and the pixels stay, so the refusal comes from the format
	// alone.
	invalid->m_Format = CImage::Format_Invalid;
	EXPECT_EQ(m_Codec.EstimateSaveSize(SImageSaveRange(), *invalid), 0u);
	EXPECT_EQ(m_Codec.EstimateSaveSize(RunLength(CImage::Format_BGR8), *MakeImage(CImage::Format_PVRTC1_RGB4, CUint3(8, 8, 1))), 0u);
	SImageSaveRange	late = RunLength(CImage::Format_BGRA8);
	late.m_MipFirst = 3;
	EXPECT_EQ(m_Codec.EstimateSaveSize(late, *image), 0u);
	EXPECT_EQ(m_Codec.EstimateSaveSize(RunLength(CImage::Format_BGRA8), CImage::SMipRangeView()), 0u);
	// A volume writes its first slice.
	const PImage	volume = MakeImage(CImage::Format_Lum8, CUint3(3, 2, 4));
	const Bytes		slices = MapBytes(volume->m_Frames[0].m_Maps[0]);
	// A 3 by 2 grey slice is 6 bytes, so the file must hold the first 6 of the volume's 24.
	EXPECT_EQ(Data(*volume), Bytes(slices.begin(), slices.begin() + 6));
}

TEST_F(TgaSave, RefusalsAndShortWrites)
{
	// The plug-in is started just for this save, whose check looks for a line under the plug-in's
	// log class. The rest of the test calls the codec with the plug-in shut down.
	ASSERT_NE(StartupPlugin_image_codec_tga(), nullptr);
	EXPECT_TRUE(SavesLoggingItsLine(*MakeImage(CImage::Format_Lum8, CUint3(2, 2, 1)), "logged.tga", "ImageCodec|TGA", "TGA"));
	ShutdownPlugin_image_codec_tga();

	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	ExpectSharedSaveRefusals(*image, "TGA writer", "tga");
	CTexts	texts;
	// The header stores width and height in 16 bits, so 70000 would not fit and must be refused
	// rather than cut.
	EXPECT_FALSE(Save(*MakeImage(CImage::Format_Lum8, CUint3(70000, 1, 1)), Path("a.tga"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "TGA writer: TGA file format only supports dimensions up to 65535 texels, got dimensions = { 70000 * 1 * 1 }" });
	const PImage	invalid = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	invalid->m_Format = CImage::Format_Invalid;
	EXPECT_FALSE(Save(*invalid, Path("a.tga"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "TGA writer: Unsupported image format: Invalid" });
	EXPECT_FALSE(Save(*MakeImage(CImage::Format_PVRTC1_RGB4, CUint3(8, 8, 1)), Path("a.tga"), SImageSaveRange(), &texts));
	// BGR8 is named although the range asked for no format: the target comes from the image's own
	// class, here three channels without alpha.
	EXPECT_EQ(texts, CTexts{ "TGA writer: Cannot convert from format PVRTC1_RGB4 to BGR8" });
	const PImage	noPixels = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), 2);
	// The range starts at map 1, whose pixels are removed. This refusal is expected to be silent,
	// which also shows that the helper clears the messages of the save before.
	noPixels->m_Frames[0].m_Maps[1].m_RawData = nullptr;
	SImageSaveRange	second;
	second.m_MipFirst = 1;
	EXPECT_FALSE(Save(*noPixels, Path("a.tga"), second, &texts));
	EXPECT_TRUE(texts.empty());
	// Out of memory for a conversion and for the run-length buffer.
	const PImage	big = MakeImage(CImage::Format_BGRA8, CUint3(256, 256, 1));
	for (const SImageSaveRange &r : { SImageSaveRange(), RunLength() })
	{
		SImageSaveRange	asGrey = r;
		// Each pass reaches a different allocation. BGRA8 to Lum8 without packets needs a
		// conversion buffer (65536 bytes of grey), while run-length BGRA8 needs no conversion, so
		// the packet buffer is what fails. Both are above the 40000 given below.
		asGrey.m_Format = r.m_Flags != 0 ? u32(CImage::Format_BGRA8) : u32(CImage::Format_Lum8);
		CScopedNoMemory	noMemory(40000);
		EXPECT_FALSE(Save(*big, Path("a.tga"), asGrey, &texts));
		EXPECT_EQ(texts, CTexts{ r.m_Flags != 0 ? "TGA writer: Out of memory" : "TGA writer: Failed converting from format BGRA8 to Lum8" });
	}

	// Streams that take only part of the file.
	for (const SImageSaveRange &r : { SImageSaveRange(), RunLength() })
	{
		TGA::SSavePlan	plan;
		CMessageStream	messages;
		// One prepared plan serves all the streams below, so only the writing step varies.
		ASSERT_TRUE(TGA::PrepareSave(*image, r, messages, plan));
		SImageSaveRange	estimate = r;
		estimate.m_Format = CImage::Format_BGRA8;
		const u32	data = u32(m_Codec.EstimateSaveSize(estimate, *image)) - 44;
		// The rooms fall on the edges of the file's parts. For the uncompressed 4 by 4 image the
		// data is 64 bytes, so they are 0, 17, 18, 82 and 107, the last one byte short of the
		// whole 108.
		for (u32 room : { 0u, 17u, 18u, 18 + data, 18 + data + 25 })
		{
			// The spare byte keeps the buffer from being empty when the room is 0, as an empty
			// vector may answer a null pointer.
			Bytes			buffer(room + 1);
			CMemoryStream	stream(buffer.data(), room);
			CMessageStream	m;
			EXPECT_FALSE(TGA::Write(stream, plan, Flarewisp::CString("x.tga"), m)) << room;
			// Only a shortage within the pixel data leaves a message. A cut header (0 or 17) or a
			// cut footer (82 or 107 in the uncompressed case) makes Write fail without one.
			const bool	inData = room >= 18 && room < 18 + data;
			EXPECT_EQ(MessageTexts(m), inData ? CTexts{ "TGA writer: Failed writing to TGA file \"x.tga\"" } : CTexts()) << room;
		}
	}
}

TEST_F(TgaSave, ImageMagickReadsWhatWeWrite)
{
	if (!HasMagick())
		GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
	struct SCase { u32 m_Format; const char *m_Map; };
	const SCase	cases[] = { { CImage::Format_BGRA8, "bgra" }, { CImage::Format_BGR8, "bgr" }, { CImage::Format_Lum8, "gray" } };
	for (const SCase &c : cases)
	{
		// Runs and raw stretches.
		Bytes	pixels = RandomBytes(17 * 9 * CImage::FormatPixelSize(c.m_Format), c.m_Format);
		// Sixty equal bytes give a run amid random pixels. In BGRA8 they are pixels 10 to 24,
		// which cross the end of the 17-pixel row and so must be split into 7 and 8.
		memset(pixels.data() + 40, 0x44, 60);
		const PImage	image = ImageOf(c.m_Format, 17, 9, pixels);
		for (const SImageSaveRange &range : { SImageSaveRange(), RunLength() })
		{
			ASSERT_TRUE(Save(*image, Path("ours.tga"), range));
			// The named map makes ImageMagick write bare 8-bit samples in that channel order to
			// its output, so they compare directly with the image's bytes. Auto-orient applies the
			// row order given in the descriptor.
			EXPECT_EQ(CommandOutput("convert-im6.q16 '" + m_Dir / "ours.tga" + "' -auto-orient -depth 8 " + c.m_Map + ":-"), MapBytes(image->m_Frames[0].m_Maps[0])) << c.m_Map << " " << range.m_Flags;
		}
	}
}
