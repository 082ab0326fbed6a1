// The JPEG codec: files libjpeg writes here (YCbCr, grey, CMYK, progressive,
// an unsupported component count), files of the fixture script decoded as
// djpeg decodes them with the same settings, truncations and refusals, and
// saves read back by libjpeg and by ImageMagick.
#include "jpg_codec.h"
#include "jpg_test_paths.h"
#include "im_test_codec_fixture.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	// Checks the codec from both sides: files made in memory by libjpeg are loaded through the
	// fixture, and files the codec saves are read back by libjpeg or by command-line tools. Encode
	// builds the inputs, while Header, PnmPixels and MeanDifference reduce results to values that
	// can be compared. LoadBytes comes before each description check, because FileLoadInfos then
	// reads the "in.bin" it leaves in the test folder. Messages are compared as exact texts, and
	// libjpeg's own words are looked for in a captured log. The tests that need external tools
	// skip themselves when these are absent.
	typedef std::vector<u8>				Bytes;
	typedef CTexts	Texts;

	// A file as libjpeg-turbo writes it from `pixels` in `space`.
	Bytes	Encode(u32 w, u32 h, int components, J_COLOR_SPACE space, const Bytes &pixels, bool progressive = false, int quality = 95)
	{
		jpeg_compress_struct	info;
		jpeg_error_mgr			err;
		// The error manager has to be in place before jpeg_create_compress, which can already
		// report through it. The standard one exits the process on a fatal error, so a bad
		// argument here ends the whole test run rather than failing one test.
		info.err = jpeg_std_error(&err);
		jpeg_create_compress(&info);
		// Starting from null and 0 makes jpeg_mem_dest allocate the output itself and grow it as
		// needed.
		unsigned char	*buffer = nullptr;
		unsigned long	size = 0;
		jpeg_mem_dest(&info, &buffer, &size);
		info.image_width = w;
		info.image_height = h;
		info.input_components = components;
		info.in_color_space = space;
		// The defaults depend on in_color_space, so that is set first: RGB input is stored as
		// YCbCr with halved chroma, while grey, CMYK and unknown input keep their own space.
		jpeg_set_defaults(&info);
		// TRUE holds the quantisation values to the 8 bits a baseline file allows.
		jpeg_set_quality(&info, quality, TRUE);
		if (progressive)
			jpeg_simple_progression(&info);
		jpeg_start_compress(&info, TRUE);
		while (info.next_scanline < h)
		{
			// jpeg_write_scanlines advances next_scanline, which both ends the loop and finds the
			// row: for 16 RGB pixels a row, row 3 starts at byte 3 * 16 * 3 = 144. The cast only
			// satisfies the library's non-const row type.
			JSAMPROW	row = const_cast<JSAMPROW>(pixels.data() + info.next_scanline * w * components);
			jpeg_write_scanlines(&info, &row, 1);
		}
		jpeg_finish_compress(&info);
		// Only jpeg_finish_compress flushes the last bytes and settles `buffer` and `size`, so the
		// copy waits for it. Destroying the compressor does not release this buffer, hence the
		// separate free.
		Bytes	out(buffer, buffer + size);
		jpeg_destroy_compress(&info);
		free(buffer);
		return out;
	}

	// A file's header as libjpeg reads it: components and colour space.
	std::pair<int, int>	Header(const Bytes &file)
	{
		jpeg_decompress_struct	info;
		jpeg_error_mgr			err;
		info.err = jpeg_std_error(&err);
		jpeg_create_decompress(&info);
		jpeg_mem_src(&info, file.data(), file.size());
		jpeg_read_header(&info, TRUE);
		// jpeg_color_space is the space stored in the file, not the one a decoder would output, so
		// a colour save shows up as YCbCr. It is copied out before the decompressor is destroyed.
		const std::pair<int, int>	header(info.num_components, info.jpeg_color_space);
		jpeg_destroy_decompress(&info);
		return header;
	}

	// The pixels of a binary PNM ("P5"/"P6", 8 bits).
	Bytes	PnmPixels(const Bytes &pnm)
	{
		// Skips the two magic bytes, then three fields: width, height and the maximum value. In
		// "P5\n40 24\n255\n" the scan stops at index 12, the newline after 255.
		u32		fields = 0;
		size_t	i = 2;
		while (fields < 3 && i < pnm.size())
		{
			while (i < pnm.size() && isspace(pnm[i]))
				++i;
			while (i < pnm.size() && !isspace(pnm[i]))
				++i;
			++fields;
		}
		// Exactly one whitespace byte separates the header from the pixels. Skipping more would
		// eat pixels whose value happens to be a space or newline. A header that ends early gives
		// an empty result.
		return i + 1 <= pnm.size() ? Bytes(pnm.begin() + i + 1, pnm.end()) : Bytes();
	}

	// The shell chain gives 0 only when all three commands are found, so one missing tool skips
	// both tests that ask here.
	bool	HasTools() { return system("command -v cjpeg > /dev/null && command -v djpeg > /dev/null && command -v convert-im6.q16 > /dev/null") == 0; }

	// Averages the absolute byte differences: {10, 20} against {13, 19} gives (3 + 1) / 2 = 2.
	// Unequal sizes fail the test but the common part is still summed, and an empty `a` returns 0
	// to avoid dividing by zero.
	double	MeanDifference(const Bytes &a, const Bytes &b)
	{
		EXPECT_EQ(a.size(), b.size());
		double	sum = 0;
		for (size_t i = 0; i < a.size() && i < b.size(); ++i)
			sum += std::abs(int(a[i]) - int(b[i]));
		return a.empty() ? 0.0 : sum / double(a.size());
	}

	// Keeps the plug-in started for the length of each test, since the log checks below look for
	// its class name.
	class JpgCodec : public TCodecFixture<CImageJPEGCodec>
	{
	protected:
		void	SetUp() override
		{
			TCodecFixture::SetUp();
			ASSERT_NE(StartupPlugin_image_codec_jpeg(), nullptr);		// its log class
		}
		// Undoes SetUp in reverse, so the plug-in goes down while the base fixture is still up.
		void	TearDown() override
		{
			ShutdownPlugin_image_codec_jpeg();
			TCodecFixture::TearDown();
		}
	};
}

TEST_F(JpgCodec, ColourGreyAndCmykFilesLoadInTheRuntimesOrder)
{
	const u32	W = 16, H = 8;
	// Repeats one pixel over the whole picture. With no edges, halved chroma and the block
	// transform cannot blur anything, which is what makes a tolerance of 2 per byte workable.
	auto	uniform = [&](std::initializer_list<u8> pixel) { Bytes b; for (u32 i = 0; i < W * H; ++i) b.insert(b.end(), pixel); return b; };
	struct SCase
	{
		const char		*m_Name;
		Bytes			m_File;
		u32				m_Format;
		Bytes			m_Pixel;		// every pixel, within 2
	};
	// Expected bytes are blue first. The CMYK rows take 255 as no ink and scale each colour by k:
	// (255, 0, 0, 255) gives red 255 * 255 / 255 = 255 with green and blue 0, and k = 0 turns any
	// colour black.
	const SCase	cases[] =
	{
		{ "YCbCr: blue first", Encode(W, H, 3, JCS_RGB, uniform({ 200, 60, 10 })), CImage::Format_BGR8, { 10, 60, 200 } },
		{ "progressive", Encode(W, H, 3, JCS_RGB, uniform({ 20, 120, 240 }), true), CImage::Format_BGR8, { 240, 120, 20 } },
		{ "grey", Encode(W, H, 1, JCS_GRAYSCALE, uniform({ 77 })), CImage::Format_Lum8, { 77 } },
		{ "CMYK (255, 0, 0, 255)", Encode(W, H, 4, JCS_CMYK, uniform({ 255, 0, 0, 255 })), CImage::Format_BGR8, { 0, 0, 255 } },
		{ "CMYK with k = 0: black", Encode(W, H, 4, JCS_CMYK, uniform({ 90, 160, 230, 0 })), CImage::Format_BGR8, { 0, 0, 0 } },
	};
	for (const SCase &c : cases)
	{
		Texts			texts;
		const PImage	image = LoadBytes(c.m_File, &texts);
		ASSERT_NE(image, nullptr) << c.m_Name << ::testing::PrintToString(texts);
		EXPECT_TRUE(texts.empty()) << c.m_Name;
		EXPECT_EQ(image->m_Format, c.m_Format) << c.m_Name;
		const CImageMap	&map = image->m_Frames[0].m_Maps[0];
		EXPECT_EQ(map.m_Size, CUint3(W, H, 1)) << c.m_Name;
		// Pixels are packed without row padding, so byte k of pixel i sits at i * channels + k;
		// byte 2 of BGR pixel 5 is at 17.
		const Bytes	px = MapBytes(map);
		for (u32 i = 0; i < W * H; ++i)
		{
			for (u32 k = 0; k < c.m_Pixel.size(); ++k)
				ASSERT_LE(std::abs(int(px[i * c.m_Pixel.size() + k]) - int(c.m_Pixel[k])), 2) << c.m_Name << " pixel " << i << " byte " << k;
		}
		// The description must agree with the full load of the same file.
		SImageInfos		infos;
		CMessageStream	messages;
		ASSERT_TRUE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("in.bin"), true, infos, messages));
		EXPECT_EQ(infos.m_Format, c.m_Format) << c.m_Name;
		EXPECT_EQ(infos.m_Size, CUint3(W, H, 1)) << c.m_Name;
		EXPECT_EQ(infos.m_MipCount, 1u) << c.m_Name;
	}
}

TEST_F(JpgCodec, CutFilesDecodeAsFarAsTheyGoAndOtherFilesAreRefused)
{
	// Random pixels compress badly, so the file is mostly scan data and half of it still holds the
	// complete header and some picture rows.
	const Bytes	file = Encode(64, 64, 3, JCS_RGB, RandomBytes(64 * 64 * 3, 3));
	{
		QwTest::CScopedCapture	capture;
		Texts	texts;
		const PImage	half = LoadBytes(Bytes(file.begin(), file.begin() + file.size() / 2), &texts);
		ASSERT_NE(half, nullptr) << ::testing::PrintToString(texts);
		bool	logged = false;
		// Text, level and class must all match in a single message, so a warning from another
		// class cannot satisfy the check.
		for (const auto &m : capture->Messages())
			logged |= m.m_Text == "premature end of file..." && m.m_Level == LogLevel_Warning && m.m_ClassName == "ImageCodec|JPEG";
		EXPECT_TRUE(logged);
	}
	// Not a JPEG: the description still answers true, with the read error.
	QwTest::CScopedCapture	capture;
	const Bytes		junk = RandomBytes(100, 4);
	Texts			texts;
	EXPECT_EQ(LoadBytes(junk, &texts), nullptr);
	EXPECT_EQ(texts, Texts{ "JPG loader: JPEG read error (longjmp)" });
	SImageInfos		infos;
	// A marker value that no successful description would leave, to show that the failed one does
	// not write to `infos`.
	infos.m_Format = 77;
	CMessageStream	messages;
	EXPECT_TRUE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("in.bin"), true, infos, messages));
	EXPECT_EQ(MessageTexts(messages), Texts{ "JPG loader: JPEG read error (longjmp)" });
	EXPECT_EQ(infos.m_Format, 77u) << "the description is left as it was";
	bool	logged = false;
	// Only the start of the text is compared, because libjpeg goes on with the bytes it found,
	// which depend on the junk.
	for (const auto &m : capture->Messages())
		logged |= m.m_Text.rfind("JPEG: Not a JPEG file", 0) == 0 && m.m_Level == LogLevel_Error;
	EXPECT_TRUE(logged);
	EXPECT_FALSE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("missing.jpg"), true, infos, messages));

	// A header announcing 65500 x 65500 pixels: refused before anything is allocated.
	Bytes	huge = Encode(8, 8, 3, JCS_RGB, Bytes(192, 100));
	// The bound keeps i + 8, the last byte patched, inside the file. Encode wrote a baseline file,
	// so the frame header carries the marker looked for.
	for (size_t i = 0; i + 9 < huge.size(); ++i)
	{
		if (huge[i] == 0xFF && huge[i + 1] == 0xC0)		// SOF0: length, precision, height, width
		{
			// 0xFFDC is 255 * 256 + 220 = 65500, the largest side libjpeg accepts. One more would
			// be refused by the library itself and the loader's own limit would go untested.
			huge[i + 5] = 0xFF; huge[i + 6] = 0xDC; huge[i + 7] = 0xFF; huge[i + 8] = 0xDC;
			break;
		}
	}
	EXPECT_EQ(LoadBytes(huge, &texts), nullptr);
	EXPECT_EQ(texts, Texts{ "JPG loader: Out of memory" });

	// Two components: a colour space the loader does not take.
	EXPECT_EQ(LoadBytes(Encode(8, 8, 2, JCS_UNKNOWN, Bytes(128, 9)), &texts), nullptr);
	// JCS_UNKNOWN has the value 0, hence both "(0)" in the text.
	EXPECT_EQ(texts, Texts{ std::string("JPG loader: Unsupported color space \"Unknown\" (0) from input color-space \"Unknown\" (0) : only GRAYSCALE, RGB, or CMYK are supported\n") + ImageCodec::kSupportLine });
	EXPECT_EQ(LoadFile(m_Dir / "missing.jpg", &texts), nullptr);
	EXPECT_EQ(texts, Texts{ "JPG loader: Failed opening file for reading: \"" + m_Dir / "missing.jpg" + "\"" });
}

TEST_F(JpgCodec, ToolFixturesDecodeAsDjpegDecodesThem)
{
	if (!HasTools())
		GTEST_SKIP() << "cjpeg, djpeg (libjpeg-turbo-progs) or convert-im6.q16 (imagemagick) is not installed";
	// The script fills the test folder with the JPEG files and the source.ppm that the checks
	// below open by name.
	ASSERT_EQ(system(("sh '" QW_JPG_TEST_FIXTURES "/make_jpg_fixtures.sh' '" + m_Dir.Path() + "'").c_str()), 0);
	struct SCase { const char *m_File; u32 m_Format; };
	const SCase	cases[] = { { "baseline.jpg", CImage::Format_BGR8 }, { "progressive.jpg", CImage::Format_BGR8 }, { "grey.jpg", CImage::Format_Lum8 }, { "full_chroma.jpg", CImage::Format_BGR8 } };
	for (const SCase &c : cases)
	{
		const std::string	path = m_Dir / c.m_File;
		const PImage	image = LoadFile(path);
		ASSERT_NE(image, nullptr) << c.m_File;
		EXPECT_EQ(image->m_Format, c.m_Format) << c.m_File;
		Bytes	ours = MapBytes(image->m_Frames[0].m_Maps[0]);
		const u32	channels = c.m_Format == CImage::Format_BGR8 ? 3 : 1;
		// Cuts the map to the picture's own bytes, 40 * 24 * 3 = 2880 for colour, so that the
		// comparison covers pixels only.
		ours.resize(40 * 24 * channels);
		// The loader puts blue first and PNM puts red first; grey files have a single channel and
		// must come through this unchanged.
		ImageCodec::SwapRedBlue(ours.data(), 40 * 24, channels);
		// The same settings: the floating-point transform, no fancy upsampling.
		EXPECT_EQ(ours, PnmPixels(CommandOutput("djpeg -dct float -nosmooth -pnm '" + path + "'"))) << c.m_File;
	}
	// The CMYK file is held against the picture it was made from, not against djpeg. The trip
	// through inks and back is lossy, so only the mean difference is bounded.
	const PImage	cmyk = LoadFile(m_Dir / "cmyk.jpg");
	ASSERT_NE(cmyk, nullptr);
	EXPECT_EQ(cmyk->m_Format, u32(CImage::Format_BGR8));
	Bytes	rgb = MapBytes(cmyk->m_Frames[0].m_Maps[0]);
	rgb.resize(40 * 24 * 3);
	ImageCodec::SwapRedBlue(rgb.data(), 40 * 24, 3);
	EXPECT_LT(MeanDifference(rgb, PnmPixels(ReadFile(m_Dir / "source.ppm"))), 12.0) << "near the source picture";
}

TEST_F(JpgCodec, SavesWriteGreyOrColourBaselineFiles)
{
	// The header a save must produce: alpha is dropped and float formats become 8 bits, leaving
	// either three YCbCr components or one grey one.
	struct SCase { u32 m_Format; int m_Components; int m_Space; };
	const SCase	cases[] =
	{
		{ CImage::Format_BGR8, 3, JCS_YCbCr }, { CImage::Format_BGRA8, 3, JCS_YCbCr }, { CImage::Format_Fp32RGBA, 3, JCS_YCbCr },
		{ CImage::Format_Lum8, 1, JCS_GRAYSCALE }, { CImage::Format_LumAlpha8, 1, JCS_GRAYSCALE }, { CImage::Format_Fp16Lum, 1, JCS_GRAYSCALE },
	};
	// A smooth picture, so that what comes back is close to what went in.
	const u32	W = 24, H = 16;
	Bytes	bgra(W * H * 4);
	for (u32 y = 0; y < H; ++y)
		for (u32 x = 0; x < W; ++x)
		{
			u8	*p = &bgra[(y * W + x) * 4];
			// The gradients stay within a byte and never wrap: x * 10 ends at 230, y * 15 at 225
			// and 200 - x * 5 at 85. A wrap would be a sharp edge, which JPEG reproduces badly.
			p[0] = u8(x * 10);
			p[1] = u8(y * 15);
			p[2] = u8(200 - x * 5);
			p[3] = 255;
		}
	for (const SCase &c : cases)
	{
		const char		*name = CImage::GetFormatName(c.m_Format);
		CImageSurface	surface(CUint3(W, H, 1), CRefCountedMemoryBuffer::Alloc(u32(bgra.size()), 16, bgra.data(), u32(bgra.size())), CImage::Format_BGRA8);
		ASSERT_TRUE(surface.Convert(c.m_Format)) << name;
		PImage	image = Mem::New<CImage>();
		image->m_Format = c.m_Format;
		image->m_Frames.PushBack(CImageFrame());
		image->m_Frames[0].m_Maps.PushBack(CImageMap(surface.m_Size, surface.m_RawData));
		// Taken before the save, to show that converting to the written format does not touch the
		// caller's pixels.
		const Bytes	before = MapBytes(image->m_Frames[0].m_Maps[0]);
		ASSERT_TRUE(Save(*image, Path("out.jpg"))) << name;
		EXPECT_EQ(MapBytes(image->m_Frames[0].m_Maps[0]), before) << name << ": the image is left as it was";
		const Bytes	file = ReadFile(m_Dir / "out.jpg");
		EXPECT_EQ(Header(file), std::make_pair(c.m_Components, c.m_Space)) << name;
		const PImage	loaded = LoadFile(m_Dir / "out.jpg");
		ASSERT_NE(loaded, nullptr) << name;
		// The source is converted to the format that was loaded, so a Fp32RGBA image is compared
		// as BGR8, byte against byte.
		CImageSurface	expected(image->m_Frames[0].m_Maps[0], image->m_Format);
		ASSERT_TRUE(expected.Convert(loaded->m_Format)) << name;
		Bytes	want = MapBytes(CImageMap(expected.m_Size, expected.m_RawData));
		want.resize(expected.ByteSize());
		// Default quality, chroma at half resolution: close, not equal.
		EXPECT_LT(MeanDifference(MapBytes(loaded->m_Frames[0].m_Maps[0]), want), 8.0) << name;
	}
}

TEST_F(JpgCodec, SaveRefusalsAndFailedWrites)
{
	const PImage	image = MakeImage(CImage::Format_BGR8, CUint3(8, 8, 1));
	Texts	texts;
	SImageSaveRange	range;
	// Format_Count is no format at all: the save is refused without a message, unlike the refusals
	// that follow.
	range.m_Format = CImage::Format_Count;
	EXPECT_FALSE(Save(*image, Path("a.jpg"), range, &texts));
	EXPECT_TRUE(texts.empty());
	range = SImageSaveRange();
	range.m_MipFirst = 1;
	EXPECT_FALSE(Save(*image, Path("a.jpg"), range, &texts));
	EXPECT_EQ(texts, Texts{ "JPG writer: Invalid mipmap range" });
	EXPECT_FALSE(Save(CImage(), Path("a.jpg"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, Texts{ "JPG writer: Invalid input image" });
	EXPECT_FALSE(Save(*MakeImage(CImage::Format_PVRTC1_RGB4, CUint3(8, 8, 1)), Path("a.jpg"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, Texts{ "JPG writer: Cannot convert from format PVRTC1_RGB4 to BGR8" });
	EXPECT_FALSE(Save(*image, Path("no/folder/a.jpg"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, Texts{ "JPG writer: Cannot open file for writing: \"" + m_Dir / "no/folder/a.jpg" + "\"" });

	// A stream that takes only part of the file, and an image wider than the
	// library takes: false, libjpeg's text in the log, the process goes on.
	JPEG::SSavePlan	plan;
	// Preparing needs no file, so one plan can be written into a stream chosen to fail.
	CMessageStream	messages;
	ASSERT_TRUE(JPEG::PrepareSave(*image, SImageSaveRange(), messages, plan));
	{
		QwTest::CScopedCapture	capture;
		// 64 bytes cannot hold even the tables at the front of a JPEG file, so the write fails
		// partway.
		Bytes			room(64);
		CMemoryStream	stream(room.data(), 64);
		CMessageStream	m;
		EXPECT_FALSE(JPEG::Write(stream, plan, m));
		EXPECT_EQ(MessageTexts(m), Texts{ "JPG writer: JPEG write error (longjmp)" });
		bool	logged = false;
		for (const auto &e : capture->Messages())
			logged |= e.m_Text.rfind("JPEG: Output file write error", 0) == 0;
		EXPECT_TRUE(logged);
	}
	// 70000 pixels exceed libjpeg's limit of 65500 a side. The refusal therefore comes from the
	// library during the write and gives the same message as a full stream.
	const PImage	wide = MakeImage(CImage::Format_Lum8, CUint3(70000, 1, 1));
	EXPECT_FALSE(Save(*wide, Path("wide.jpg"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, Texts{ "JPG writer: JPEG write error (longjmp)" });
}

TEST_F(JpgCodec, ImageMagickReadsWhatWeWrite)
{
	if (!HasTools())
		GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
	// Only the image's structure and format are used; its map is replaced below.
	const PImage	image = MakeImage(CImage::Format_BGR8, CUint3(2, 2, 1));
	// A smooth 32 x 16 picture.
	Bytes	bgr(32 * 16 * 3);
	for (u32 i = 0; i < 32 * 16; ++i)
	{
		// Values stay below 256: blue ends at 31 * 8 = 248 and green at 15 * 16 = 240. Pixel 33 is
		// column 1 of row 1 and gets (8, 16, 128).
		bgr[i * 3 + 0] = u8(i % 32 * 8);
		bgr[i * 3 + 1] = u8(i / 32 * 16);
		bgr[i * 3 + 2] = 128;
	}
	image->m_Frames[0].m_Maps[0] = CImageMap(CUint3(32, 16, 1), CRefCountedMemoryBuffer::Alloc(u32(bgr.size()), 16, bgr.data(), u32(bgr.size())));
	ASSERT_TRUE(Save(*image, Path("ours.jpg")));
	// The tool outputs raw bytes with red first, so the reference is swapped, not the tool's
	// output.
	Bytes	rgb = bgr;
	ImageCodec::SwapRedBlue(rgb.data(), 32 * 16, 3);
	EXPECT_LT(MeanDifference(CommandOutput("convert-im6.q16 '" + m_Dir / "ours.jpg" + "' -depth 8 rgb:-"), rgb), 3.0);
}
