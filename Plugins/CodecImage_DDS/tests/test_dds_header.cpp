// DDS headers: the magics, the FourCC and DXGI tables row by row, the
// luminance and RGB mask rules with their messages, the cube-map and volume
// bits, and what the description reports.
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
	// The tail of the messages that refuse a format. Texts are compared whole, so the line break
	// counts too.
	const std::string	kSupport = std::string("\n") + ImageCodec::kSupportLine;

	// What one header read gives: the result, the layout and the messages, copied out so that they
	// outlive the stream that collected them.
	struct SRead
	{
		// True when the header bytes could be read. An unsupported format still gives true, with
		// m_Format set to Format_Invalid and a message.
		bool			m_Ok = false;
		DDS::SFileLayout	m_Layout;
		CTexts			m_Texts;
		// Runs parallel to m_Texts: entry i is the level of text i.
		std::vector<s32>	m_Levels;		// of each message
	};

	// Runs the codec's header reader over bytes in memory, without a file or the codec object. The
	// tests pass headers without pixels, so what they check depends on the header alone.
	SRead	ReadHeader(const Bytes &file)
	{
		SRead				r;
		CMessageStream		messages;
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		r.m_Ok = DDS::_ReadHeader(stream, r.m_Layout, messages);
		r.m_Texts = MessageTexts(messages);
		for (u32 i = 0; i < messages.Count(); ++i)
			r.m_Levels.push_back(messages[i].m_Level);
		return r;
	}

	// Mirrors how the messages print a 32-bit word: upper-case and padded to eight digits, so 110
	// becomes 0x0000006E. The ten characters and the terminator fit the buffer.
	std::string	Hex8(u32 v) { char b[16]; snprintf(b, sizeof(b), "0x%08X", v); return b; }
}

// Each known code must give its format without any message; codes outside the table must give
// Format_Invalid and one message that quotes the code.
TEST(DdsHeader, FourCCTable)
{
	// A null m_FourCC means that the code is the plain number in m_Number, as the float formats
	// use.
	struct SCase { const char *m_FourCC; u32 m_Number; u32 m_Format; u32 m_Code; };
	// The BC4 codes are the only rows with a conversion code: the image becomes Lum8, and 80 or 81
	// tells the unsigned from the signed form. These are the same numbers that the DXGI table
	// below expects for BC4.
	const SCase	cases[] =
	{
		{ "DXT1", 0, CImage::Format_BC1, 0 }, { "DXT2", 0, CImage::Format_BC2, 0 }, { "DXT3", 0, CImage::Format_BC2, 0 },
		{ "DXT4", 0, CImage::Format_BC3, 0 }, { "DXT5", 0, CImage::Format_BC3, 0 },
		{ "ATI1", 0, CImage::Format_Lum8, 80 }, { "BC4U", 0, CImage::Format_Lum8, 80 }, { "BC4S", 0, CImage::Format_Lum8, 81 },
		{ "ATI2", 0, CImage::Format_BC5_UNorm, 0 }, { "BC5U", 0, CImage::Format_BC5_UNorm, 0 }, { "BC5S", 0, CImage::Format_BC5_SNorm, 0 },
		{ "ETC1", 0, CImage::Format_ETC1, 0 }, { "ETC2", 0, CImage::Format_ETC2_RGB, 0 }, { "ETCA", 0, CImage::Format_ETC2_RGBA, 0 },
		{ "ETCP", 0, CImage::Format_ETC2_RGB_Alpha1, 0 },
		{ nullptr, 111, CImage::Format_Fp16Lum, 0 }, { nullptr, 112, CImage::Format_Fp16LumAlpha, 0 }, { nullptr, 113, CImage::Format_Fp16RGBA, 0 },
		{ nullptr, 114, CImage::Format_Fp32Lum, 0 }, { nullptr, 115, CImage::Format_Fp32LumAlpha, 0 }, { nullptr, 116, CImage::Format_Fp32RGBA, 0 },
		{ nullptr, 117, CImage::Format_LumAlpha8, 0 },
	};
	for (const SCase &c : cases)
	{
		// The numeric codes go into the same header field as the packed letters, so one field has
		// to serve both kinds.
		const u32	fourCC = c.m_FourCC != nullptr ? DDS::FourCC(c.m_FourCC[0], c.m_FourCC[1], c.m_FourCC[2], c.m_FourCC[3]) : c.m_Number;
		const SRead	r = ReadHeader(SDdsFile(4, 4).FourCC(fourCC).Encode());
		ASSERT_TRUE(r.m_Ok) << fourCC;
		EXPECT_TRUE(r.m_Texts.empty()) << fourCC;
		EXPECT_EQ(r.m_Layout.m_Format, c.m_Format) << fourCC;
		EXPECT_EQ(r.m_Layout.m_ConversionCode, c.m_Code) << fourCC;
		EXPECT_FALSE(r.m_Layout.m_SwapRedBlue);
	}
	// 110 and 118 lie just outside the accepted run 111 to 117. The lower-case "dxt1" shows that
	// letters are matched by case.
	for (u32 fourCC : { 110u, 118u, DDS::FourCC('D', 'X', 'T', '6'), DDS::FourCC('d', 'x', 't', '1') })
	{
		const SRead	r = ReadHeader(SDdsFile(4, 4).FourCC(fourCC).Encode());
		EXPECT_TRUE(r.m_Ok) << "the header was read";
		EXPECT_EQ(r.m_Layout.m_Format, u32(CImage::Format_Invalid));
		EXPECT_EQ(r.m_Texts, CTexts{ "DDS loader: Unsupported FourCC dds format: " + Hex8(fourCC) + kSupport });
	}
}

// Walks every number from 0 to 140, so the numbers between the rows are tested as well: one that
// no row covers must be refused with the right message.
TEST(DdsHeader, DXGITableRowByRow)
{
	// None: the texels are stored as the format says. Swap: red and blue change places on load.
	// Convert: the layout carries a conversion code.
	enum { None, Swap, Convert };
	struct SRow { u32 m_First, m_Last, m_Format, m_Handling; };
	// Both ends of a range are included, and the ranges do not overlap. A gap is a statement too:
	// 33 lies between two rows, so it must be refused.
	const SRow	rows[] =
	{
		{ 2, 2, CImage::Format_Fp32RGBA, None }, { 10, 10, CImage::Format_Fp16RGBA, None }, { 16, 16, CImage::Format_Fp32LumAlpha, None },
		{ 27, 28, CImage::Format_BGRA8, Swap }, { 29, 29, CImage::Format_BGRA8_sRGB, Swap }, { 30, 32, CImage::Format_BGRA8, Swap },
		{ 34, 34, CImage::Format_Fp16LumAlpha, None }, { 40, 41, CImage::Format_Fp32Lum, None }, { 48, 52, CImage::Format_LumAlpha8, None },
		{ 54, 54, CImage::Format_Fp16Lum, None }, { 60, 65, CImage::Format_Lum8, None },
		{ 70, 71, CImage::Format_BC1, None }, { 72, 72, CImage::Format_BC1_sRGB, None }, { 73, 74, CImage::Format_BC2, None },
		{ 75, 75, CImage::Format_BC2_sRGB, None }, { 76, 77, CImage::Format_BC3, None }, { 78, 78, CImage::Format_BC3_sRGB, None },
		{ 79, 81, CImage::Format_Lum8, Convert }, { 82, 83, CImage::Format_BC5_UNorm, None }, { 84, 84, CImage::Format_BC5_SNorm, None },
		{ 85, 85, CImage::Format_BGR8, Convert }, { 86, 86, CImage::Format_BGRA8, Convert }, { 87, 88, CImage::Format_BGRA8, None },
		{ 90, 90, CImage::Format_BGRA8, None }, { 91, 91, CImage::Format_BGRA8_sRGB, None }, { 92, 92, CImage::Format_BGRA8, None },
		{ 93, 93, CImage::Format_BGRA8_sRGB, None }, { 97, 98, CImage::Format_BGRA8, Convert }, { 99, 99, CImage::Format_BGRA8_sRGB, Convert },
		{ 115, 115, CImage::Format_BGRA4, None },
	};
	// Goes past 115, the last supported number, to cover refused values above the table as well.
	for (u32 dxgi = 0; dxgi <= 140; ++dxgi)
	{
		const SRead	r = ReadHeader(SDdsFile(4, 4).DXGI(dxgi).Encode());
		ASSERT_TRUE(r.m_Ok) << dxgi;
		EXPECT_EQ(r.m_Layout.m_DX10.m_DXGIFormat, dxgi);
		const SRow	*row = nullptr;
		// Keeps the last row that matches; as the ranges are disjoint, that is the only one. Null
		// after the loop means unsupported.
		for (const SRow &candidate : rows)
			row = dxgi >= candidate.m_First && dxgi <= candidate.m_Last ? &candidate : row;
		if (row != nullptr)
		{
			EXPECT_TRUE(r.m_Texts.empty()) << dxgi;
			EXPECT_EQ(r.m_Layout.m_Format, row->m_Format) << dxgi;
			EXPECT_EQ(r.m_Layout.m_SwapRedBlue, row->m_Handling == Swap) << dxgi;
			// A converted format carries its own DXGI number as the code: 98 gives BGRA8 with code
			// 98, while 87 gives BGRA8 with code 0.
			EXPECT_EQ(r.m_Layout.m_ConversionCode, row->m_Handling == Convert ? dxgi : 0u) << dxgi;
			continue;
		}
		// The general text quotes the number; 6, 56 and 94 to 96 have texts of their own that
		// replace it.
		std::string	expected = "DDS loader: Unsupported DDS pixel format: " + std::to_string(dxgi);
		if (dxgi == 6)
			expected = "DDS loader: RGB-float32 format not supported. Please use RGBA-float32 instead";
		else if (dxgi == 56)
			expected = "DDS loader: R16_UNORM format not supported";
		else if (dxgi >= 94 && dxgi <= 96)
			expected = "DDS loader: BC6 format not supported";
		EXPECT_EQ(r.m_Layout.m_Format, u32(CImage::Format_Invalid)) << dxgi;
		EXPECT_EQ(r.m_Texts, CTexts{ expected + kSupport }) << dxgi;
	}
}

// Headers without a FourCC: flags, bit count and the four masks together choose the format. Each
// case also fixes the messages and their levels, since some layouts load with warnings and others
// are refused.
TEST(DdsHeader, LuminanceAndMaskRules)
{
	const u32	kLum = DDS::PixelFormat_Luminance, kRGB = DDS::PixelFormat_RGB, kAlpha = DDS::PixelFormat_AlphaPixels;
	// The five words quoted by the unknown-layout errors.
	const std::string	five = "0x00001007, 0x00001000, 0x00000000, ";
	// An empty m_Texts means that the layout must be accepted silently. m_Levels needs one entry
	// for each text.
	struct SCase
	{
		const char	*m_Name;
		u32			m_Flags, m_Bits, m_R, m_G, m_B, m_A;
		u32			m_Format, m_Code;
		bool		m_Swap;
		CTexts		m_Texts;
		std::vector<s32>	m_Levels;
	};
	// The unknown-layout texts complete the string above with the case's own pixel format flags
	// and bit count: kRGB | kAlpha prints as 0x00000041, kRGB alone as 0x00000040. The listed
	// masks are a warning when the image still loads and plain information when an error follows.
	// Near misses stand side by side: 0x7C00, 0x3E0, 0x1F loads with alpha mask 0x8000 and is
	// refused without it.
	const SCase	cases[] =
	{
		{ "luminance 8", kLum, 8, 0xFF, 0, 0, 0, CImage::Format_Lum8, 0, false, {}, {} },
		{ "luminance and alpha", kLum, 16, 0xFF, 0, 0, 0xFF00, CImage::Format_LumAlpha8, 0, false, {}, {} },
		{ "luminance 16", kLum, 16, 0xFFFF, 0, 0, 0, CImage::Format_Invalid, 0, false,
		  { "DDS loader: 16-bit luminance format not supported" + kSupport }, { CMessageStream::Level_Error } },
		{ "luminance, odd masks", kLum | kRGB, 8, 0xF0, 1, 2, 3, CImage::Format_Invalid, 0, false,
		  { "DDS loader: Suspicious dds file. 8-bit luminance image has strange masks: F0 1 2 3" + kSupport }, { CMessageStream::Level_Error } },
		{ "BGRA", kRGB | kAlpha, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, CImage::Format_BGRA8, 0, false, {}, {} },
		{ "BGRX", kRGB, 32, 0xFF0000, 0xFF00, 0xFF, 0, CImage::Format_BGRA8, 0, false, {}, {} },
		{ "RGBA: swapped", kRGB | kAlpha, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, CImage::Format_BGRA8, 0, true, {}, {} },
		{ "a bit count without the RGB flag", 0, 32, 0xFF, 0xFF00, 0xFF0000, 0, CImage::Format_BGRA8, 0, true, {}, {} },
		{ "BGRA, odd alpha mask: loads with two warnings", kRGB | kAlpha, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF, CImage::Format_BGRA8, 0, false,
		  { "DDS loader: 32-bit RGBA dds bitmasks: 0x00FF0000, 0x0000FF00, 0x000000FF, 0x000000FF",
		    "DDS loader: Unknown 32-bit RGB dds format: " + five + "0x00000041, bitcount = 32" + kSupport },
		  { CMessageStream::Level_Warning, CMessageStream::Level_Warning } },
		{ "32-bit, other masks", kRGB, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u, CImage::Format_Invalid, 0, false,
		  { "DDS loader: 32-bit RGBA dds bitmasks: 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000",
		    "DDS loader: Unknown 32-bit RGB dds format: " + five + "0x00000040, bitcount = 32" + kSupport },
		  { CMessageStream::Level_Info, CMessageStream::Level_Error } },
		{ "24-bit whatever the masks", kRGB, 24, 0xFF, 0xFF00, 0xFF0000, 0x12, CImage::Format_BGR8, 0, false, {}, {} },
		{ "BGRA4", kRGB | kAlpha, 16, 0xF00, 0xF0, 0xF, 0xF000, CImage::Format_BGRA4, 0, false, {}, {} },
		{ "B5G6R5", kRGB, 16, 0xF800, 0x7E0, 0x1F, 0, CImage::Format_BGR8, 85, false, {}, {} },
		{ "B5G5R5A1", kRGB | kAlpha, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, CImage::Format_BGRA8, 86, false, {}, {} },
		{ "16-bit two channels", kRGB, 16, 0xFF, 0xFF00, 0, 0, CImage::Format_LumAlpha8, 0, false, {}, {} },
		{ "16-bit luminance and alpha masks", kRGB, 16, 0xFF, 0, 0, 0xFF00, CImage::Format_LumAlpha8, 0, false, {}, {} },
		{ "16-bit, other masks", kRGB, 16, 0x7C00, 0x3E0, 0x1F, 0, CImage::Format_Invalid, 0, false,
		  { "DDS loader: 16-bit RGBA dds bitmasks: 0x7C00, 0x03E0, 0x001F, 0x0000",
		    "DDS loader: Unknown 16-bit RGB dds format: " + five + "0x00000040, bitcount = 16" + kSupport },
		  { CMessageStream::Level_Info, CMessageStream::Level_Error } },
		{ "8-bit RGB", kRGB, 8, 0xE0, 0x1C, 0x3, 0, CImage::Format_Invalid, 0, false,
		  { "DDS loader: 32-bit RGBA dds bitmasks: 0x000000E0, 0x0000001C, 0x00000003, 0x00000000",
		    "DDS loader: Unknown RGB dds format: " + five + "0x00000040, bitcount = 8" + kSupport },
		  { CMessageStream::Level_Info, CMessageStream::Level_Error } },
		{ "no flags, no bits", 0x2, 0, 0xFF, 0, 0, 0, CImage::Format_Invalid, 0, false,
		  { "DDS loader: Unknown dds format: 0x00000002, bitcount = 0" + kSupport }, { CMessageStream::Level_Error } },
	};
	for (const SCase &c : cases)
	{
		// Even the refused layouts must return true here, because the header itself is complete.
		const SRead	r = ReadHeader(SDdsFile(4, 4).Masks(c.m_Flags, c.m_Bits, c.m_R, c.m_G, c.m_B, c.m_A).Encode());
		ASSERT_TRUE(r.m_Ok) << c.m_Name;
		EXPECT_EQ(r.m_Layout.m_Format, c.m_Format) << c.m_Name;
		EXPECT_EQ(r.m_Layout.m_ConversionCode, c.m_Code) << c.m_Name;
		EXPECT_EQ(r.m_Layout.m_SwapRedBlue, c.m_Swap) << c.m_Name;
		EXPECT_EQ(r.m_Texts, c.m_Texts) << c.m_Name;
		// The text does not show its level, so a warning that turned into an error would pass the
		// comparison above.
		EXPECT_EQ(r.m_Levels, c.m_Levels) << c.m_Name;
	}
}

// Covers the file tag, headers cut at every length, and the caps2 bits that decide the face count
// and image flags.
TEST(DdsHeader, MagicsShortHeadersAndLayoutBits)
{
	const Bytes	good = SDdsFile(4, 4).FourCC(DDS::FourCC('D', 'X', 'T', '1')).Encode();
	Bytes		qwt = good;
	// Copies four bytes, so the terminator of the literal does not reach the size field behind the
	// tag.
	memcpy(qwt.data(), "QWT ", 4);
	EXPECT_EQ(ReadHeader(qwt).m_Layout.m_Format, u32(CImage::Format_BC1));
	Bytes	bad = good;
	memcpy(bad.data(), "DDSX", 4);
	SRead	r = ReadHeader(bad);
	EXPECT_FALSE(r.m_Ok);
	EXPECT_EQ(r.m_Texts, CTexts{ "DDS loader: Errorneous file tag, should be 'DDS ' got: 'DDSX'" });
	// Every length short of the header, and of the DX10 header.
	const Bytes	dx10 = SDdsFile(4, 4).DXGI(87).Encode();
	// At 128 bytes the first header is complete, but its FourCC announces a DX10 header. From
	// there on the message must name that second header instead of the first.
	for (size_t n = 0; n < dx10.size(); ++n)
	{
		r = ReadHeader(Bytes(dx10.begin(), dx10.begin() + n));
		EXPECT_FALSE(r.m_Ok) << n;
		EXPECT_EQ(r.m_Texts, CTexts{ n < 128 ? "DDS loader: Failed reading file header from file-stream" : "DDS loader: Corrupt file: Failed reading DX10 header from file-stream" }) << n;
	}

	struct SCase { u32 m_Caps2, m_Depth, m_Faces, m_Flags; };
	// Bit 0x200 alone makes a cube map of six faces. A volume needs both bit 0x200000 and a depth
	// above 1. The two are independent: 0x20FE00 with depth 2 sets both flags.
	const SCase	cases[] =
	{
		{ 0xFE00, 0, 6, CImage::Flag_CubeMap },
		{ 0x200, 0, 6, CImage::Flag_CubeMap },				// no face bits: still six faces
		{ 0x600, 0, 6, CImage::Flag_CubeMap },
		{ 0x200000, 4, 1, CImage::Flag_Volume },
		{ 0x200000, 1, 1, 0 },								// depth 1: not a volume
		{ 0, 4, 1, 0 },										// depth without the volume bit
		{ 0x20FE00, 2, 6, CImage::Flag_CubeMap | CImage::Flag_Volume },
	};
	for (const SCase &c : cases)
	{
		r = ReadHeader(SDdsFile(4, 4).FourCC(DDS::FourCC('D', 'X', 'T', '1')).Caps2(c.m_Caps2, c.m_Depth).Encode());
		EXPECT_EQ(r.m_Layout.m_FaceCount, c.m_Faces) << std::hex << c.m_Caps2;
		EXPECT_EQ(r.m_Layout.m_ImageFlags, c.m_Flags) << std::hex << c.m_Caps2;
	}
	// A DX10 cube map is recognised by caps2 alone.
	r = ReadHeader(SDdsFile(4, 4).DXGI(87, 1, 4).Encode());
	// The 4 went into m_MiscFlags while m_Caps2 stayed 0, so the image counts as a plain 2D one
	// with a single face.
	EXPECT_EQ(r.m_Layout.m_FaceCount, 1u);
	EXPECT_EQ(r.m_Layout.m_ImageFlags, 0u);
}

// The alias gives TEST_F its suite name and ties the fixture to the DDS codec.
typedef TCodecFixture<CImageDDSCodec>	DdsInfos;

// Goes through the codec's file functions instead of the bare header reader, so the messages also
// name the file.
TEST_F(DdsInfos, DescriptionsReadTheHeaderAlone)
{
	SImageInfos	infos;
	// An arbitrary non-zero value, so that a description that wrote to this field would show.
	infos.m_DensityCount = 7;
	CTexts		texts;
	// Mip count and depth 0 read as 1; no pixels needed.
	EXPECT_EQ(LoadBytes(SDdsFile(64, 32, 0).FourCC(DDS::FourCC('D', 'X', 'T', '5')).Caps2(0xFE00).Encode(), &texts, &infos), nullptr);
	// The load returned null for lack of pixels, yet the description is filled in: it must not
	// depend on the payload.
	EXPECT_EQ(infos.m_Size, CUint3(64, 32, 1));
	EXPECT_EQ(infos.m_Format, u32(CImage::Format_BC3));
	EXPECT_EQ(infos.m_Flags, u32(CImage::Flag_CubeMap));
	EXPECT_EQ(infos.m_MipCount, 1u);
	EXPECT_EQ(infos.m_DensityCount, 7u) << "left as it was";
	// An unsupported format: described as Invalid, the load refused with two errors.
	LoadBytes(SDdsFile(8, 8).DXGI(95).Encode(), &texts, &infos);
	EXPECT_EQ(infos.m_Format, u32(CImage::Format_Invalid));
	// The slash binds tighter than the plus, so the path is joined before the quotes are added.
	const std::string	header = "DDS loader: Failed reading header: \"" + m_Dir / "in.bin" + "\"";
	// The BC6 text comes twice because both the description and the load read the header. Only the
	// load treats the format as a failure and adds the line with the path.
	EXPECT_EQ(texts, (CTexts{ "DDS loader: BC6 format not supported" + kSupport, header, "DDS loader: BC6 format not supported" + kSupport }));
	CMessageStream	messages;
	// Reads the file that the last LoadBytes call left behind, the one with format 95. A
	// description succeeds even for an unsupported format; only a missing or unreadable file makes
	// it fail.
	EXPECT_TRUE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("in.bin"), true, infos, messages));
	EXPECT_FALSE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("missing.dds"), true, infos, messages));
	// The stream already holds the text of the call before, so only the last message belongs to
	// the missing file.
	EXPECT_EQ(MessageTexts(messages).back(), "DDS loader: Failed opening file for reading: \"" + m_Dir / "missing.dds" + "\"");
	// A header that cannot be read.
	WriteBytes(m_Dir / "short.dds", Bytes(40, 0));
	// A fresh stream, so that the whole list can be compared. Forty bytes are fewer than the 128
	// of the header, so reading stops before the zero tag is judged.
	CMessageStream	shortMessages;
	EXPECT_FALSE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("short.dds"), true, infos, shortMessages));
	// The reader's own reason comes first, then the caller's line with the path.
	EXPECT_EQ(MessageTexts(shortMessages), (CTexts{ "DDS loader: Failed reading file header from file-stream", "DDS loader: Failed reading header: \"" + m_Dir / "short.dds" + "\"" }));
}
