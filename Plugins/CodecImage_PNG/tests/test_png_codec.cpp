// The PNG codec: files libpng writes here in every colour type the loader
// expands (16-bit, 1-bit, palettes with transparency, interlaced), files of
// ImageMagick's fixture script, refusals and truncations, and saves in every
// layout, read back by libpng and by ImageMagick.
#include "png_codec.h"
#include "png_test_paths.h"
#include "im_test_codec_fixture.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	// Describes PNG files as SPngSpec values, has libpng encode them in memory, and loads them
	// through the codec fixture to compare formats, pixels and message texts with hand-worked
	// ones. Encode owns the buffers and libpng structures, EncodeStage makes the calls that may
	// fail, and AppendBytes collects the output. Saves run the other way: the codec writes a file,
	// and its own loader, libpng or ImageMagick reads it back. Pixels come out of the loader blue
	// first while the specs hold red first, so comparisons with a spec swap one side. Tests that
	// need ImageMagick skip themselves where it is not installed.
	typedef std::vector<u8>				Bytes;
	typedef CTexts	Texts;

	// One PNG as libpng writes it: rows of `bitDepth` samples as given.
	struct SPngSpec
	{
		// Height must not be 0: Encode divides by it to get the row stride.
		u32		m_Width, m_Height;
		int		m_BitDepth, m_ColorType;
		bool	m_Interlaced;
		// Holds m_Height rows of equal length. 16-bit samples are stored high byte first, and
		// 1-bit pixels fill a byte from its top bit down.
		Bytes	m_Rows;					// packed rows, PNG byte order
		std::vector<png_color>	m_Palette;
		// Entry i belongs to palette entry i. The list may be shorter than the palette; entries
		// past its end are opaque.
		Bytes	m_Transparency;			// palette alphas
		// Stays last with a default, so the brace lists below can leave it out.
		bool	m_Gamma = false;		// a gAMA chunk
	};

	// libpng calls this once per piece of output; the io pointer is the Bytes that EncodeStage
	// registered.
	void	AppendBytes(png_structp png, png_bytep data, png_size_t length)
	{
		Bytes	*out = static_cast<Bytes*>(png_get_io_ptr(png));
		out->insert(out->end(), data, data + length);
	}

	// Kept apart from Encode because libpng reports errors with longjmp: this frame holds only
	// pointers, so a jump skips no destructor, while the vectors live on in the caller.
	bool	EncodeStage(png_structp png, png_infop info, const SPngSpec *spec, Bytes *out, png_bytepp rows)
	{
		// Must come before the other libpng calls here, as an error in one of them returns to this
		// point with a nonzero value.
		if (setjmp(png_jmpbuf(png)))
			return false;
		png_set_write_fn(png, out, &AppendBytes, nullptr);
		png_set_IHDR(png, info, spec->m_Width, spec->m_Height, spec->m_BitDepth, spec->m_ColorType,
					 spec->m_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		// Palette, gamma and transparency are only recorded in info; they have to be set before
		// png_write_info, which writes them out ahead of the image data.
		if (!spec->m_Palette.empty())
			png_set_PLTE(png, info, spec->m_Palette.data(), int(spec->m_Palette.size()));
		if (spec->m_Gamma)
			png_set_gAMA(png, info, 0.45455);
		if (!spec->m_Transparency.empty())
			png_set_tRNS(png, info, spec->m_Transparency.data(), int(spec->m_Transparency.size()), nullptr);
		png_write_info(png, info);
		// Takes whole rows even for an interlaced file, and runs the seven passes over them
		// itself.
		png_write_image(png, rows);
		png_write_end(png, info);
		return true;
	}

	Bytes	Encode(const SPngSpec &spec)
	{
		png_structp	png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop	info = png_create_info_struct(png);
		// The stride follows from the data, whatever the bit depth: the 12 bytes of a 2 x 2 RGB
		// spec give 6 per row.
		const size_t	stride = spec.m_Rows.size() / spec.m_Height;
		std::vector<png_bytep>	rows(spec.m_Height);
		// libpng wants non-const row pointers but only reads through them when writing.
		for (u32 y = 0; y < spec.m_Height; ++y)
			rows[y] = const_cast<png_bytep>(spec.m_Rows.data() + y * stride);
		Bytes	out;
		const bool	ok = EncodeStage(png, info, &spec, &out, rows.data());
		// Reached after success and failure alike, since EncodeStage returns normally in both
		// cases.
		png_destroy_write_struct(&png, &info);
		// EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
		// value.
		EXPECT_TRUE(ok);
		return out;
	}

	typedef TCodecFixture<CImagePNGCodec>	PngCodec;
}

TEST_F(PngCodec, EveryColourTypeLoadsAsEightBits)
{
	const Bytes	rgb = { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120 };		// 2 x 2
	struct SCase
	{
		const char	*m_Name;
		SPngSpec	m_Spec;
		u32			m_Format;		// loaded
		// Separate from the loaded format because the two can differ: the palette file with
		// transparency is described as BGR8 but loads as BGRA8.
		u32			m_Described;
		Bytes		m_Pixels;		// loaded, the runtime's byte order
	};
	// Worked values: the 16-bit pixel 1234 5678 9ABC DEF0 keeps 12 56 9A DE and is stored as 9A 56
	// 12 DE. Grey byte B2 is 10110010, so its set bits become 255 and the others 0. Palette index
	// 0 is 200, 100, 50 with alpha 128; index 1 has no alpha entry and gets 255.
	const SCase	cases[] =
	{
		{ "16-bit RGBA: the high bytes", { 2, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, false, { 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8 }, {}, {} },
		  CImage::Format_BGRA8, CImage::Format_BGRA8, { 0x9A, 0x56, 0x12, 0xDE, 5, 3, 1, 7 } },
		{ "1-bit grey", { 8, 1, 1, PNG_COLOR_TYPE_GRAY, false, { 0xB2 }, {}, {} },
		  CImage::Format_Lum8, CImage::Format_Lum8, { 255, 0, 255, 255, 0, 0, 255, 0 } },
		{ "palette with transparency", { 3, 1, 8, PNG_COLOR_TYPE_PALETTE, false, { 0, 1, 1 }, { { 200, 100, 50 }, { 1, 2, 3 } }, { 128 } },
		  CImage::Format_BGRA8, CImage::Format_BGR8, { 50, 100, 200, 128, 3, 2, 1, 255, 3, 2, 1, 255 } },
		{ "grey and alpha", { 2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, { 9, 8, 7, 6 }, {}, {} },
		  CImage::Format_LumAlpha8, CImage::Format_LumAlpha8, { 9, 8, 7, 6 } },
		{ "RGB: blue first", { 2, 2, 8, PNG_COLOR_TYPE_RGB, false, rgb, {}, {} },
		  CImage::Format_BGR8, CImage::Format_BGR8, { 30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100 } },
		{ "interlaced RGB: as plain", { 2, 2, 8, PNG_COLOR_TYPE_RGB, true, rgb, {}, {} },
		  CImage::Format_BGR8, CImage::Format_BGR8, { 30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100 } },
	};
	for (const SCase &c : cases)
	{
		Texts		texts;
		SImageInfos	infos;
		const PImage	image = LoadBytes(Encode(c.m_Spec), &texts, &infos);
		ASSERT_NE(image, nullptr) << c.m_Name << ::testing::PrintToString(texts);
		EXPECT_TRUE(texts.empty()) << c.m_Name << ::testing::PrintToString(texts);
		EXPECT_EQ(image->m_Format, c.m_Format) << c.m_Name;
		EXPECT_EQ(image->m_Frames[0].m_Maps[0].m_Size, CUint3(c.m_Spec.m_Width, c.m_Spec.m_Height, 1)) << c.m_Name;
		EXPECT_EQ(MapBytes(image->m_Frames[0].m_Maps[0]), c.m_Pixels) << c.m_Name;
		EXPECT_EQ(infos.m_Format, c.m_Described) << c.m_Name;
		EXPECT_EQ(infos.m_Size, CUint3(c.m_Spec.m_Width, c.m_Spec.m_Height, 1)) << c.m_Name;
		EXPECT_EQ(infos.m_MipCount, 1u) << c.m_Name;
	}
	// A larger interlaced file, every pass present, against the plain one.
	SPngSpec	spec = { 37, 23, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, RandomBytes(37 * 23 * 4, 5), {}, {} };
	// The 2 x 2 case above only has pixels in three of the seven passes. At 37 x 23 all seven are
	// filled, and as neither side is a multiple of 8 the 8 x 8 pattern is cut off at the right and
	// bottom.
	const PImage	plain = LoadBytes(Encode(spec));
	spec.m_Interlaced = true;
	const PImage	interlaced = LoadBytes(Encode(spec));
	ASSERT_NE(plain, nullptr);
	ASSERT_NE(interlaced, nullptr);
	EXPECT_EQ(MapBytes(interlaced->m_Frames[0].m_Maps[0]), MapBytes(plain->m_Frames[0].m_Maps[0]));
}

TEST_F(PngCodec, ImageMagickFixturesLoadAsItReadsThem)
{
	if (!HasMagick())
		GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
	// The script writes its files into the test's own folder; a failure stops the test, as the
	// loads below need them.
	ASSERT_EQ(system(("sh '" QW_PNG_TEST_FIXTURES "/make_png_fixtures.sh' '" + m_Dir.Path() + "'").c_str()), 0);
	struct SCase { const char *m_File; u32 m_Format; int m_Tolerance; };
	const SCase	cases[] =
	{
		{ "rgba16.png", CImage::Format_BGRA8, 1 },		// high bytes against rounding
		{ "grey1.png", CImage::Format_Lum8, 0 },
		{ "palette_trns.png", CImage::Format_BGRA8, 0 },
		{ "interlaced.png", CImage::Format_BGR8, 0 },
		{ "grey_alpha.png", CImage::Format_LumAlpha8, 0 },
	};
	for (const SCase &c : cases)
	{
		const std::string	path = m_Dir / c.m_File;
		Texts		texts;
		const PImage	image = LoadFile(path, &texts);
		ASSERT_NE(image, nullptr) << c.m_File << ::testing::PrintToString(texts);
		EXPECT_EQ(image->m_Format, c.m_Format) << c.m_File;
		// Both sides are brought to RGBA, so one loop serves grey, colour and alpha files.
		const Bytes	ours = ToRGBA(*image);
		const Bytes	theirs = MagickRGBA(path);
		// Has to hold before the loop, which indexes both buffers by the size of ours.
		ASSERT_EQ(ours.size(), theirs.size()) << c.m_File;
		for (size_t i = 0; i < ours.size(); ++i)
			ASSERT_LE(std::abs(int(ours[i]) - int(theirs[i])), c.m_Tolerance) << c.m_File << " byte " << i;
	}
}

TEST_F(PngCodec, RefusalsAndTruncations)
{
	const std::string	invalid = "PNG loader: Invalid png file...";
	Texts	texts;
	// Shorter than the eight-byte PNG signature, so it is refused before any chunk is looked at.
	EXPECT_EQ(LoadBytes({ 0x89, 'P', 'N', 'G' }, &texts), nullptr);
	EXPECT_EQ(texts, Texts{ invalid });
	Bytes	notPng = Encode({ 2, 2, 8, PNG_COLOR_TYPE_GRAY, false, { 1, 2, 3, 4 }, {}, {} });
	// Byte 1 is the P of the signature; the rest of the file stays valid.
	notPng[1] = 'Q';
	SImageInfos	infos;
	EXPECT_EQ(LoadBytes(notPng, &texts, &infos), nullptr);
	// Asking for infos runs the describer as well as the loader, and each refuses with its own
	// message. The list holds the latest call's messages only, which is why the next check expects
	// a single text again.
	EXPECT_EQ(texts, (Texts{ invalid, invalid }));
	EXPECT_EQ(LoadFile(m_Dir / "missing.png", &texts), nullptr);
	EXPECT_EQ(texts, Texts{ "PNG loader: Failed opening file for reading: \"" + m_Dir / "missing.png" + "\"" });

	// A damaged ancillary chunk: a warning, and the image.
	SPngSpec	gamma = { 2, 2, 8, PNG_COLOR_TYPE_GRAY, false, { 1, 2, 3, 4 }, {}, {} };
	gamma.m_Gamma = true;
	Bytes	damaged = Encode(gamma);
	const size_t	gAMA = std::search(damaged.begin(), damaged.end(), std::begin("gAMA"), std::begin("gAMA") + 4) - damaged.begin();
	// From the start of the chunk's type, 4 bytes of type and 4 of gamma value lead to the first
	// CRC byte at offset 8.
	damaged[gAMA + 8] ^= 1;		// its CRC
	ASSERT_NE(LoadBytes(damaged, &texts), nullptr);
	ASSERT_EQ(texts.size(), 1u);
	EXPECT_EQ(texts[0].rfind("PNG loader: png warning: ", 0), 0u) << texts[0];

	// Cut in the header chunks: nothing to load.
	constexpr u32	W = 256, H = 128, kRow = W * 3;
	// Random pixels hardly compress, so the image data makes up nearly the whole file and a cut by
	// a fraction of its size lands there.
	const SPngSpec	spec = { W, H, 8, PNG_COLOR_TYPE_RGB, false, RandomBytes(W * H * 3, 9), {}, {} };
	const Bytes		full = Encode(spec);
	// Twenty bytes are the signature (8), the length and type of IHDR (8) and its width (4); the
	// height and all after it are gone.
	EXPECT_EQ(LoadBytes(Bytes(full.begin(), full.begin() + 20), &texts), nullptr);
	ASSERT_EQ(texts.size(), 2u);
	// libpng's own error text comes first, then the codec's summary.
	EXPECT_EQ(texts[0].rfind("PNG loader: png error: ", 0), 0u) << texts[0];
	EXPECT_EQ(texts[1], "PNG loader: png I/O error...");

	// Cut in the image data: the rows read, zeros after them, and a warning.
	const PImage	cut = LoadBytes(Bytes(full.begin(), full.begin() + full.size() / 2), &texts);
	ASSERT_NE(cut, nullptr) << ::testing::PrintToString(texts);
	// libpng may report more than once before the codec's closing message, so only the last text
	// is fixed.
	ASSERT_GE(texts.size(), 2u);
	EXPECT_EQ(texts.back(), "PNG loader: png I/O error: Could not read image");
	Bytes	pixels = MapBytes(cut->m_Frames[0].m_Maps[0]);
	// The map is blue first and the spec red first; swapping makes the rows comparable byte for
	// byte.
	ImageCodec::SwapRedBlue(pixels.data(), W * H, 3);
	u32	rows = 0;
	// Counts the leading rows that match the source; the first one that differs marks where the
	// data ran out.
	while (rows < H && memcmp(pixels.data() + rows * kRow, spec.m_Rows.data() + rows * kRow, kRow) == 0)
		++rows;
	// Both bounds matter: with 0 rows nothing was kept, and with all of them the cut would have
	// tested nothing.
	EXPECT_GT(rows, 0u);
	EXPECT_LT(rows, H);
	// Includes the row where the data ended: it must be zero throughout, not partly filled.
	for (u32 y = rows; y < H; ++y)
		ASSERT_EQ(Bytes(pixels.begin() + y * kRow, pixels.begin() + (y + 1) * kRow), Bytes(kRow, 0)) << "row " << y;

	// An interlaced file keeps the passes read before the cut: each pixel is
	// the file's or zero, the first pass's are there.
	SPngSpec	interlacedSpec = spec;
	interlacedSpec.m_Interlaced = true;
	const Bytes		interlaced = Encode(interlacedSpec);
	// The seventh pass holds every second row, half of the pixels, so a cut at three quarters
	// falls inside it, after the earlier passes.
	const PImage	sparse = LoadBytes(Bytes(interlaced.begin(), interlaced.begin() + interlaced.size() * 3 / 4), &texts);
	ASSERT_NE(sparse, nullptr) << ::testing::PrintToString(texts);
	Bytes	sparsePixels = MapBytes(sparse->m_Frames[0].m_Maps[0]);
	ImageCodec::SwapRedBlue(sparsePixels.data(), W * H, 3);
	u32	kept = 0;
	for (u32 i = 0; i < W * H; ++i)
	{
		// A source pixel that is itself black counts as kept even if it was never read, which does
		// no harm to the upper bound below.
		const bool	same = memcmp(sparsePixels.data() + i * 3, spec.m_Rows.data() + i * 3, 3) == 0;
		const bool	zero = sparsePixels[i * 3] == 0 && sparsePixels[i * 3 + 1] == 0 && sparsePixels[i * 3 + 2] == 0;
		ASSERT_TRUE(same || zero) << "pixel " << i;
		kept += same ? 1 : 0;
		// Pixels of the first pass lie at every eighth column of every eighth row. For i = 2056
		// the column is 2056 % 256 = 8 and the row 2056 / 256 = 8, so it is one of them.
		if (i % W % 8 == 0 && i / W % 8 == 0)
		{
			ASSERT_TRUE(same) << "pixel " << i << " of the first pass";
		}
	}
	// At least one pixel must be missing, or the cut did not reach the image data.
	EXPECT_LT(kept, W * H);
}

TEST_F(PngCodec, SavesWriteEightBitLayoutsWithTheirTextEntries)
{
	struct SCase { u32 m_Format; int m_ColorType; u32 m_Loaded; };
	// The first four formats have a PNG layout of their own and come back unchanged. The float and
	// BC1 images are converted to 8 bits on saving, so they come back in another format than they
	// had.
	const SCase	cases[] =
	{
		{ CImage::Format_Lum8, PNG_COLOR_TYPE_GRAY, CImage::Format_Lum8 },
		{ CImage::Format_LumAlpha8, PNG_COLOR_TYPE_GRAY_ALPHA, CImage::Format_LumAlpha8 },
		{ CImage::Format_BGR8, PNG_COLOR_TYPE_RGB, CImage::Format_BGR8 },
		{ CImage::Format_BGRA8, PNG_COLOR_TYPE_RGB_ALPHA, CImage::Format_BGRA8 },
		{ CImage::Format_Fp32RGBA, PNG_COLOR_TYPE_RGB_ALPHA, CImage::Format_BGRA8 },
		{ CImage::Format_Fp16Lum, PNG_COLOR_TYPE_GRAY, CImage::Format_Lum8 },
		{ CImage::Format_BC1, PNG_COLOR_TYPE_RGB_ALPHA, CImage::Format_BGRA8 },
	};
	for (const SCase &c : cases)
	{
		const char	*name = CImage::GetFormatName(c.m_Format);
		PImage	image = MakeImage(c.m_Format, CUint3(5, 3, 1), 1, 1, c.m_Format);
		if (CImage::FormatFlags(c.m_Format) & CImage::FormatFlag_Float)
		{
			// Finite values in range for the conversion.
			CImageSurface	source(MakeImage(CImage::Format_BGRA8, CUint3(5, 3, 1))->m_Frames[0].m_Maps[0], CImage::Format_BGRA8);
			ASSERT_TRUE(source.Convert(c.m_Format));
			image->m_Frames[0].m_Maps[0] = CImageMap(source.m_Size, source.m_RawData);
		}
		// Taken before the save, to show that a conversion works on a copy and not on the caller's
		// image.
		const Bytes	before = MapBytes(image->m_Frames[0].m_Maps[0]);
		ASSERT_TRUE(Save(*image, Path("out.png"))) << name;
		EXPECT_EQ(MapBytes(image->m_Frames[0].m_Maps[0]), before) << name << ": the image is left as it was";
		const Bytes	file = ReadFile(m_Dir / "out.png");
		// The fixed offsets below need 29 bytes: IHDR's data starts at 16, after the signature,
		// length and type. Width and height take 8 bytes, which puts bit depth at 24, colour type
		// at 25 and interlacing at 28.
		ASSERT_GT(file.size(), 29u);
		EXPECT_EQ(file[24], 8u) << name << ": bit depth";
		EXPECT_EQ(int(file[25]), c.m_ColorType) << name;
		EXPECT_EQ(file[28], 0u) << name << ": no interlacing";
		const PImage	loaded = LoadFile(m_Dir / "out.png");
		ASSERT_NE(loaded, nullptr) << name;
		EXPECT_EQ(loaded->m_Format, c.m_Loaded) << name;
		// The expected pixels come from the runtime's own conversion, so this checks that the
		// codec uses the same one, not how exact it is.
		CImageSurface	expected(image->m_Frames[0].m_Maps[0], image->m_Format);
		ASSERT_TRUE(expected.Convert(c.m_Loaded)) << name;
		EXPECT_EQ(MapBytes(loaded->m_Frames[0].m_Maps[0]), MapBytes(CImageMap(expected.m_Size, expected.m_RawData))) << name;
	}

	// The text entries, in order, read back by libpng.
	png_structp	png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop	info = png_create_info_struct(png);
	// This is the file of the loop's last case, BC1, since each save replaced the one before.
	FILE		*f = fopen((m_Dir / "out.png").c_str(), "rb");
	ASSERT_NE(f, nullptr);
	png_init_io(png, f);
	// Stops at the first image data chunk, so the entries are found only if the writer puts them
	// ahead of the pixels.
	png_read_info(png, info);
	png_textp	text = nullptr;
	int			count = 0;
	// The array belongs to info and is gone after png_destroy_read_struct, so the checks come
	// before it.
	png_get_text(png, info, &text, &count);
	ASSERT_EQ(count, 3);
	EXPECT_STREQ(text[0].key, "title");
	EXPECT_STREQ(text[0].text, "");
	EXPECT_EQ(text[0].compression, PNG_TEXT_COMPRESSION_NONE);
	EXPECT_STREQ(text[1].key, "author");
	EXPECT_STREQ(text[1].text, "Flarewisp PNG writer");
	EXPECT_EQ(text[1].compression, PNG_TEXT_COMPRESSION_NONE);
	EXPECT_STREQ(text[2].key, "description");
	EXPECT_STREQ(text[2].text, "");
	png_destroy_read_struct(&png, &info, nullptr);
	fclose(f);
}

TEST_F(PngCodec, SaveRefusalsAndShortWrites)
{
	// The plug-in runs only for the logging check; the refusals below call the codec without it.
	ASSERT_NE(StartupPlugin_image_codec_png(), nullptr);
	EXPECT_TRUE(SavesLoggingItsLine(*MakeImage(CImage::Format_Lum8, CUint3(2, 2, 1)), "logged.png", "ImageCodec|PNG", "PNG"));
	ShutdownPlugin_image_codec_png();

	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	Texts	texts;
	SImageSaveRange	range;
	range.m_Format = CImage::Format_Count;
	EXPECT_FALSE(Save(*image, Path("a.png"), range, &texts));
	EXPECT_TRUE(texts.empty()) << "an invalid range says nothing";
	range = SImageSaveRange();
	// A 4 x 4 image has levels 0 to 2 at most (4, 2, 1), so 3 lies past its end.
	range.m_MipFirst = 3;
	EXPECT_FALSE(Save(*image, Path("a.png"), range, &texts));
	EXPECT_EQ(texts, Texts{ "PNG writer: Invalid mipmap range" });
	EXPECT_FALSE(Save(CImage(), Path("a.png"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, Texts{ "PNG writer: Invalid input image" });
	const PImage	invalid = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	// Changed after the image is made, so its map is intact and only the format can be the reason
	// for the refusal.
	invalid->m_Format = CImage::Format_Invalid;
	EXPECT_FALSE(Save(*invalid, Path("a.png"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, Texts{ "PNG writer: Unsupported image format: Invalid" });
	const PImage	pvrtc = MakeImage(CImage::Format_PVRTC1_RGB4, CUint3(8, 8, 1));
	EXPECT_FALSE(Save(*pvrtc, Path("a.png"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, Texts{ "PNG writer: Cannot convert from format PVRTC1_RGB4 to BGRA8" });
	// The folder does not exist and the save does not create it; the message names the full path.
	EXPECT_FALSE(Save(*image, Path("no/folder/a.png"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, Texts{ "PNG writer: Cannot open file for writing: \"" + m_Dir / "no/folder/a.png" + "\"" });

	// A stream that takes only part of the file: the save fails.
	PNG::SSavePlan	plan;
	CMessageStream	messages;
	// One plan serves all four writes below, as Write takes it ready-made and only the stream
	// changes.
	ASSERT_TRUE(PNG::PrepareSave(*image, SImageSaveRange(), messages, plan));
	// With 0 bytes not even the signature fits; 20 ends inside IHDR, which runs to byte 33; 60 and
	// 120 end in later chunks.
	for (u32 room : { 0u, 20u, 60u, 120u })
	{
		// One byte more than the stream may use, so that the buffer is not empty when room is 0.
		Bytes			buffer(room + 1);
		CMemoryStream	stream(buffer.data(), room);
		CMessageStream	m;
		EXPECT_FALSE(PNG::Write(stream, plan, m)) << room;
		EXPECT_EQ(MessageTexts(m), Texts{ "PNG writer: png I/O error" }) << room;
	}
}

TEST_F(PngCodec, ImageMagickReadsWhatWeWrite)
{
	if (!HasMagick())
		GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
	for (u32 format : { u32(CImage::Format_BGRA8), u32(CImage::Format_BGR8), u32(CImage::Format_Lum8), u32(CImage::Format_LumAlpha8) })
	{
		const PImage	image = MakeImage(format, CUint3(9, 7, 1), 1, 1, format + 50);
		ASSERT_TRUE(Save(*image, Path("ours.png")));
		// Compared without a tolerance: these layouts are stored in 8 bits and PNG is lossless.
		EXPECT_EQ(MagickRGBA(m_Dir / "ours.png"), ToRGBA(*image)) << CImage::GetFormatName(format);
	}
}
