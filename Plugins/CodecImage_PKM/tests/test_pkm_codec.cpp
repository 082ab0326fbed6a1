// The PKM codec: the header of every ETC format written and read back, the
// refusals of corrupt, unsupported, truncated and oversized files, and the
// writer's choice of format, estimates and failures.
#include "pkm_codec.h"
#include "im_test_codec_fixture.h"

#include "kr_stream.h"

#include <gtest/gtest.h>

#include <string>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	// Drives the PKM codec through files in the fixture's folder and compares whole byte strings
	// and whole message lists, so a stray byte or an extra message fails just as a missing one
	// does. Header builds the 16 expected bytes without the writer's help, and its result serves
	// both as the reference for saved files and as the start of malformed ones. Bytes given to a
	// load go through in.bin, which is why expected texts quote that path. The last test also
	// calls PrepareSave and Write directly, planning once and writing that plan into streams of
	// limited room.
	typedef std::vector<u8>	Bytes;

	const std::string	kSupport = std::string("\n") + ImageCodec::kSupportLine;

	// Each field is big-endian: code 0x1234 is stored as 0x12, 0x34. The sizes rounded up to whole
	// blocks come before the real ones. The default version is the raw bytes 2, 0, as the writer
	// emits it, not digits.
	Bytes	Header(u32 code, u32 extWidth, u32 extHeight, u32 width, u32 height, u8 v0 = 2, u8 v1 = 0)
	{
		return { 'P', 'K', 'M', ' ', v0, v1, u8(code >> 8), u8(code), u8(extWidth >> 8), u8(extWidth), u8(extHeight >> 8), u8(extHeight), u8(width >> 8), u8(width), u8(height >> 8), u8(height) };
	}

	class PkmCodec : public TCodecFixture<CImagePKMCodec>
	{
	protected:
		// The text a load adds after the reason when the header is at fault. A fault in the data
		// behind a good header does not bring it.
		std::string	FailedHeader() const { return "PKM loader: Failed reading header: \"" + m_Dir / "in.bin" + "\""; }
	};
}

TEST_F(PkmCodec, EveryETCFormatWritesItsHeaderAndLoadsBack)
{
	struct SCase { u32 m_Format; u32 m_Code; u32 m_BlockBytes; };
	const SCase	cases[] =
	{
		{ CImage::Format_ETC1, 0, 8 }, { CImage::Format_ETC2_RGB, 1, 8 }, { CImage::Format_ETC2_RGBA, 3, 16 }, { CImage::Format_ETC2_RGB_Alpha1, 4, 8 },
	};
	for (const SCase &c : cases)
	{
		// Three mips of a 5 x 3 image; the range picks the first.
		const PImage	image = MakeImage(c.m_Format, CUint3(5, 3, 1), 2, 1, c.m_Format);
		ASSERT_TRUE(Save(*image, Path("out.pkm"))) << c.m_Format;
		const Bytes	file = ReadFile(m_Dir / "out.pkm");
		const Bytes	data = MapBytes(image->m_Frames[0].m_Maps[0]);
		// 5 x 3 pixels round up to 8 x 4, hence two blocks: 16 bytes at 8 bytes a block, 32 for
		// ETC2_RGBA.
		ASSERT_EQ(data.size(), 2u * c.m_BlockBytes) << "2 x 1 blocks";
		// Comparing the whole file also proves that no other mip was appended.
		EXPECT_EQ(file, Concat(Header(c.m_Code, 8, 4, 5, 3), data)) << c.m_Format;
		SImageInfos	infos;
		CTexts		texts;
		const PImage	back = LoadFile(m_Dir / "out.pkm", &texts, &infos);
		ASSERT_NE(back, nullptr) << ::testing::PrintToString(texts);
		EXPECT_TRUE(texts.empty());
		EXPECT_EQ(back->m_Format, c.m_Format);
		ASSERT_EQ(back->m_Frames[0].m_Maps.Count(), 1u);
		EXPECT_EQ(back->m_Frames[0].m_Maps[0].m_Size, CUint3(5, 3, 1));
		EXPECT_EQ(MapBytes(back->m_Frames[0].m_Maps[0]), data);
		EXPECT_EQ(infos.m_Format, c.m_Format);
		EXPECT_EQ(infos.m_Size, CUint3(5, 3, 1));
		EXPECT_EQ(infos.m_MipCount, 1u);
		EXPECT_EQ(infos.m_Flags, 0u);
	}
	// The version bytes are not checked: characters or bytes load alike.
	const Bytes	data = RandomBytes(16, 3);
	for (const Bytes &version : { Bytes{ '1', '0' }, Bytes{ '2', '0' }, Bytes{ 2, 0 } })
	{
		// 8 x 4 pixels in code 1 take two 8-byte blocks, so the 16 random bytes fill the surface
		// exactly.
		const PImage	image = LoadBytes(Concat(Header(1, 8, 4, 8, 4, version[0], version[1]), data));
		ASSERT_NE(image, nullptr);
		EXPECT_EQ(MapBytes(image->m_Frames[0].m_Maps[0]), data);
	}
	// The second mip of a cube map's face 2.
	const PImage	cube = MakeImage(CImage::Format_ETC1, CUint3(8, 8, 1), 2, 6);
	SImageSaveRange	range;
	range.m_Layer = 2;
	range.m_MipFirst = 1;
	ASSERT_TRUE(Save(*cube, Path("face.pkm"), range));
	// Maps are stored layer by layer with two mips each, so face 2, mip 1 is map 2 * 2 + 1 = 5.
	// Halving 8 x 8 gives 4 x 4, a single block that needs no rounding.
	EXPECT_EQ(ReadFile(m_Dir / "face.pkm"), Concat(Header(0, 4, 4, 4, 4), MapBytes(cube->m_Frames[0].m_Maps[2 * 2 + 1])));
}

TEST_F(PkmCodec, CorruptUnsupportedTruncatedAndOversizedFiles)
{
	CTexts		texts;
	SImageInfos	infos;
	const Bytes	good = Concat(Header(0, 8, 4, 5, 3), Bytes(16, 7));
	// Any cut inside the 16 header bytes, the empty file included, must give the same two texts.
	for (size_t n = 0; n < 16; ++n)
	{
		EXPECT_EQ(LoadBytes(Bytes(good.begin(), good.begin() + n), &texts), nullptr);
		EXPECT_EQ(texts, (CTexts{ "PKM loader: Failed reading image header (16 bytes)", FailedHeader() })) << n;
	}
	// From 16 bytes on the header is whole and only the surface is short, so a single text is
	// expected, naming the 16 bytes wanted rather than those found.
	for (size_t n = 16; n < good.size(); ++n)
	{
		EXPECT_EQ(LoadBytes(Bytes(good.begin(), good.begin() + n), &texts), nullptr);
		EXPECT_EQ(texts, CTexts{ "PKM loader: Failed reading image surface (16 bytes)" }) << n;
	}
	Bytes	notPkm = good;
	notPkm[2] = 'X';
	EXPECT_EQ(LoadBytes(notPkm, &texts), nullptr);
	EXPECT_EQ(texts, (CTexts{ "PKM loader: Not a PKM file", FailedHeader() }));
	// In turn: a width that is no multiple of 4, a height one block row too large for 3 pixels,
	// and a width too small for 5 pixels. The 64 bytes behind them are more than any of these
	// needs, so the sizes alone cause the refusal.
	for (const Bytes &header : { Header(0, 5, 4, 5, 3), Header(0, 8, 8, 5, 3), Header(0, 4, 4, 5, 3) })
	{
		EXPECT_EQ(LoadBytes(Concat(header, Bytes(64, 0)), &texts, &infos), nullptr);
		// Asking for the infos runs the describer as well as the loader, and both refuse with the
		// same pair.
		EXPECT_EQ(texts, (CTexts{ "PKM loader: Corrupt PKM header: mismatching sizes", FailedHeader(), "PKM loader: Corrupt PKM header: mismatching sizes", FailedHeader() }));
	}

	// Codes no reader takes: named in the error; described as format 0.
	struct SCase { u32 m_Code; const char *m_Name; };
	const SCase	cases[] =
	{
		{ 2, "ETC2_RGBA8(Old)" }, { 5, "EAC_R11" }, { 6, "EAC_RG11" }, { 7, "EAC_R11_Signed" }, { 8, "EAC_RG11_Signed" },
		{ 9, "<Unknown:0x0009>" }, { 0x1234, "<Unknown:0x1234>" },
	};
	for (const SCase &c : cases)
	{
		// A value no step here expects, so that the 0 checked below must have been stored by the
		// describer.
		infos.m_Format = 99;
		const std::string	error = std::string("PKM loader: Unsupported PKM format: ") + c.m_Name + ", version=1.0" + kSupport;
		EXPECT_EQ(LoadBytes(Concat(Header(c.m_Code, 8, 4, 8, 4, '1', '0'), Bytes(32, 0)), &texts, &infos), nullptr);
		// Three texts, not four: the load fails with its pair, while the describer reports the
		// code but still succeeds.
		EXPECT_EQ(texts, (CTexts{ error, FailedHeader(), error })) << c.m_Code;
		EXPECT_EQ(infos.m_Format, 0u);
		EXPECT_EQ(infos.m_Size, CUint3(8, 4, 1));
		CMessageStream	messages;
		EXPECT_TRUE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("in.bin"), true, infos, messages));
	}

	// Gigabytes announced in a small file, and an allocation that fails.
	WriteBytes(m_Dir / "in.bin", Concat(Header(3, 65532, 65532, 65532, 65529), Bytes(100, 0)));
	{
		// The refusal must come before the surface is allocated, so the largest single request has
		// to stay under 64 KB.
		CScopedLargestAllocation	largest;
		EXPECT_EQ(Load(Path("in.bin"), &texts), nullptr);
		EXPECT_LT(largest.Largest(), 64u << 10);
	}
	// 65532 and 65529 both come to 16383 blocks, and 16383 * 16383 * 16 = 4294443024. That still
	// fits in 32 bits, so the size is refused against the file and not because it wrapped.
	EXPECT_EQ(texts, CTexts{ "PKM loader: Corrupt PKM file: image too large: 65532 x 65529, 4294443024 bytes of data: \"" + m_Dir / "in.bin" + "\"" });
	WriteBytes(m_Dir / "in.bin", Concat(Header(3, 128, 128, 128, 128), Bytes(16384, 0)));
	{
		// The file holds all of its 32 x 32 blocks of 16 bytes, so the 16384-byte request is the
		// one thing that can fail. The scope closes before the texts are compared.
		CScopedNoMemory	noMemory(10000);
		EXPECT_EQ(Load(Path("in.bin"), &texts), nullptr);
	}
	EXPECT_EQ(texts, CTexts{ "PKM loader: Out of memory (requested 16384 bytes)" });
	EXPECT_EQ(LoadFile(m_Dir / "missing.pkm", &texts), nullptr);
	EXPECT_EQ(texts, CTexts{ "PKM loader: Failed opening file for reading: \"" + m_Dir / "missing.pkm" + "\"" });
}

TEST_F(PkmCodec, WriterFormatsEstimatesAndFailures)
{
	ASSERT_NE(StartupPlugin_image_codec_pkm(), nullptr);
	EXPECT_TRUE(SavesLoggingItsLine(*MakeImage(CImage::Format_ETC1, CUint3(4, 4, 1)), "logged.pkm", "ImageCodec|PKM", "PKM"));
	ShutdownPlugin_image_codec_pkm();

	// The ETC format each target aims at, named when the image cannot get there.
	for (u32 format = 0; format <= CImage::Format_Count; ++format)
	{
		const u32	aimed = PKM::AimedFormat(format);
		const bool	etc = format >= CImage::Format_ETC1 && format <= CImage::Format_ETC2_RGB_Alpha1;
		// The fallback, left for valid formats with two or four channels that no branch below
		// claims. The order matters: BC1 has to be singled out before the channel counts are
		// looked at.
		u32			expected = CImage::Format_ETC2_RGBA;
		if (!CImage::IsValidFormat(format))
			expected = CImage::Format_Invalid;
		else if (etc)
			expected = format;
		else if (format == CImage::Format_BC1 || format == CImage::Format_BC1_sRGB)
			expected = CImage::Format_ETC2_RGB_Alpha1;
		else if (CImage::FormatChannelCount(format) == 1 || CImage::FormatChannelCount(format) == 3)
			expected = CImage::Format_ETC1;
		EXPECT_EQ(aimed, expected) << CImage::GetFormatName(format);
		EXPECT_EQ(m_Codec.FormatSupportLevel(format), !CImage::IsValidFormat(format) ? 0u : etc ? 2u : 1u) << format;
	}
	CTexts	texts;
	EXPECT_FALSE(Save(*MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1)), Path("a.pkm"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "PKM writer: Cannot convert from format BGRA8 to ETC2_RGBA" });
	EXPECT_FALSE(Save(*MakeImage(CImage::Format_BC1, CUint3(4, 4, 1)), Path("a.pkm"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "PKM writer: Cannot convert from format BC1 to ETC2_RGB_Alpha1" });
	const PImage	invalid = MakeImage(CImage::Format_ETC1, CUint3(4, 4, 1));
	// The format is overwritten after the image has been made, so the writer meets an otherwise
	// well-formed image.
	invalid->m_Format = CImage::Format_Invalid;
	EXPECT_FALSE(Save(*invalid, Path("a.pkm"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "PKM writer: Unsupported image format: Invalid" });

	// Range format 0 keeps the image's; its estimate is 0, a named format's
	// is the file's size.
	const PImage	rgba = MakeImage(CImage::Format_ETC2_RGBA, CUint3(9, 6, 1));
	ASSERT_TRUE(Save(*rgba, Path("rgba.pkm")));
	// 9 x 6 pixels are 3 x 2 blocks: 16 + 96 = 112 bytes.
	EXPECT_EQ(ReadFile(m_Dir / "rgba.pkm").size(), 16u + 3 * 2 * 16);
	EXPECT_EQ(m_Codec.EstimateSaveSize(SImageSaveRange(), *rgba), 0u);
	SImageSaveRange	named;
	named.m_Format = CImage::Format_ETC2_RGBA;
	EXPECT_EQ(m_Codec.EstimateSaveSize(named, *rgba), 16u + 3 * 2 * 16);
	named.m_Format = CImage::Format_BGR8;
	// Three channels aim at ETC1, whose blocks take 8 bytes: 16 + 48 = 64.
	EXPECT_EQ(m_Codec.EstimateSaveSize(named, *rgba), 16u + 3 * 2 * 8) << "as ETC1";
	EXPECT_EQ(m_Codec.EstimateSaveSize(named, CImage::SMipRangeView()), 0u);

	ExpectSharedSaveRefusals(*rgba, "PKM writer", "pkm");
	// Wider than the 16-bit fields hold.
	EXPECT_FALSE(Save(*MakeImage(CImage::Format_ETC1, CUint3(65540, 4, 1)), Path("a.pkm"), SImageSaveRange(), &texts));
	// 65540 is 65536 + 4, so 16 bits keep a width of 4, or one block of 8 bytes. The surface
	// really has 16385 blocks, 131080 bytes, and the mismatch stops the save.
	EXPECT_EQ(texts, CTexts{ "PKM writer: Internal block count mismatch: Expected bytes=8, received bytes=131080" });

	PKM::SSavePlan	plan;
	CMessageStream	messages;
	ASSERT_TRUE(PKM::PrepareSave(*rgba, SImageSaveRange(), messages, plan));
	for (u32 room : { 0u, 10u, 16u, 40u })
	{
		// One spare byte keeps the vector from being empty when room is 0; the stream is still
		// told the smaller size.
		Bytes			buffer(room + 1);
		CMemoryStream	stream(buffer.data(), room);
		CMessageStream	m;
		EXPECT_FALSE(PKM::Write(stream, plan, Flarewisp::CString("x.pkm"), m)) << room;
		// Rooms 0 and 10 cannot take the header and fail without a text. Rooms 16 and 40 take it
		// but not the 96 bytes of blocks, which gives the message with the file name.
		EXPECT_EQ(MessageTexts(m), room < 16 ? CTexts() : CTexts{ "PKM writer: Failed writing to PKM file \"x.pkm\"" }) << room;
	}
}
