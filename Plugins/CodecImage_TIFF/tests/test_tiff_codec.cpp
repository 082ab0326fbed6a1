// The TIFF codec: libtiff-made files in every layout the loader takes or
// refuses (16-bit, planar, float, 5 samples, 4-bit, tiled), sizes refused
// before allocation, the save table row by row as libtiff reads it back, the
// stream client, libtiff's handlers for the plug-in's life, and ImageMagick's
// and tiffcp's files both ways.
#include "tiff_codec.h"
#include "tiff_test_paths.h"
#include "im_test_codec_fixture.h"
#include "qw_test_env.h"

#include "kr_stream.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	typedef std::vector<u8>	Bytes;

	// The cases fill this by position, so a field inserted between the others would shift every
	// braced list below.
	struct STiffLayout
	{
		u32		m_Width = 2, m_Height = 2;
		u16		m_Samples = 3, m_Bits = 8;
		u16		m_SampleFormat = SAMPLEFORMAT_UINT;
		u16		m_Planar = PLANARCONFIG_CONTIG;
		u32		m_Tile = 0;			// tiled with this tile size when not 0
		Bytes	m_Data;				// contiguous rows, or planes one after another
	};

	// A file libtiff writes from the layout.
	void	WriteTiff(const std::string &path, const STiffLayout &s)
	{
		::TIFF	*tif = TIFFOpen(path.c_str(), "w");
		// ASSERT_NE leaves this function alone: after a failed open the caller carries on and
		// loads whatever the path holds.
		ASSERT_NE(tif, nullptr);
		TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.m_Width);
		TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.m_Height);
		TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.m_Samples);
		TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.m_Bits);
		TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.m_SampleFormat);
		TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.m_Planar);
		TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.m_Samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
		// Names the samples beyond grey or RGB: 2 samples have 1 extra, 5 have 2. Four-sample
		// files go without the tag, which the loader does not read.
		if (s.m_Samples == 2 || s.m_Samples > 4)
		{
			std::vector<u16>	extra(s.m_Samples >= 3 ? s.m_Samples - 3 : s.m_Samples - 1, EXTRASAMPLE_UNASSALPHA);
			TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, u16(extra.size()), extra.data());
		}
		if (s.m_Tile != 0)
		{
			TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.m_Tile);
			TIFFSetField(tif, TIFFTAG_TILELENGTH, s.m_Tile);
			const tmsize_t	size = TIFFTileSize(tif);
			// Writes tile 0 and nothing else, so a tiled layout must fit in one tile, as the 16 x
			// 16 images here do. The smaller of the two sizes keeps libtiff from reading past
			// m_Data.
			TIFFWriteEncodedTile(tif, 0, const_cast<u8*>(s.m_Data.data()), std::min<tmsize_t>(size, tmsize_t(s.m_Data.size())));
		}
		else
		{
			// One strip holds the full height, so strip number p is plane p and the loop below can
			// use the plane index for both. m_Data must split evenly into the planes.
			TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.m_Height);
			const u32	planes = s.m_Planar == PLANARCONFIG_CONTIG ? 1 : s.m_Samples;
			const size_t	plane = s.m_Data.size() / planes;
			for (u32 p = 0; p < planes; ++p)
				TIFFWriteEncodedStrip(tif, p, const_cast<u8*>(s.m_Data.data() + p * plane), tmsize_t(plane));
		}
		TIFFClose(tif);
	}

	// Copies the words in the machine's byte order, which is how libtiff takes 16-bit samples from
	// memory.
	Bytes	Words(const std::vector<u16> &w) { Bytes b(w.size() * 2); memcpy(b.data(), w.data(), b.size()); return b; }

	// Classic little-endian TIFF: the value of one IFD entry replaced.
	void	PatchTag(Bytes &file, u16 tag, u32 value)
	{
		// Bytes 4 to 7 hold the offset of the tag directory, which starts with a 2-byte count
		// followed by 12-byte entries: tag at 0, type at 2, value at 8. Entry 1 thus starts at ifd
		// + 14. An absent tag leaves the file unchanged.
		const u32	ifd = u32(file[4]) | (u32(file[5]) << 8) | (u32(file[6]) << 16) | (u32(file[7]) << 24);
		const u32	count = u32(file[ifd]) | (u32(file[ifd + 1]) << 8);
		for (u32 i = 0; i < count; ++i)
		{
			u8	*e = &file[ifd + 2 + i * 12];
			if ((u32(e[0]) | (u32(e[1]) << 8)) == tag)
			{
				const u16	type = u16(e[2] | (e[3] << 8));
				// A SHORT occupies the first two value bytes, so a larger number would lose its
				// upper half; the sizes patched below go no higher than 65535.
				if (type == TIFF_SHORT)
				{
					e[8] = u8(value);
					e[9] = u8(value >> 8);
				}
				else
					for (u32 k = 0; k < 4; ++k)
						e[8 + k] = u8(value >> (8 * k));
			}
		}
	}

	// The zeros double as the failure result: when the file does not open, ReadBack returns them
	// and the caller's comparisons fail.
	struct SReadBack { u32 m_Width = 0, m_Height = 0; u16 m_Bits = 0, m_Samples = 0, m_SampleFormat = 0, m_Planar = 0, m_Compression = 0, m_Photometric = 0; Bytes m_Data; };
	SReadBack	ReadBack(const std::string &path)
	{
		SReadBack	r;
		::TIFF		*tif = TIFFOpen(path.c_str(), "r");
		if (tif == nullptr)
			return r;
		TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &r.m_Width);
		TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &r.m_Height);
		TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &r.m_Bits);
		TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &r.m_Samples);
		TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &r.m_SampleFormat);
		TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &r.m_Planar);
		TIFFGetField(tif, TIFFTAG_COMPRESSION, &r.m_Compression);
		TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &r.m_Photometric);
		// One scanline per row of sample 0 covers contiguous files, the kind the writer makes.
		// Results of the reads are not checked; the buffer starts zeroed, so a row that could not
		// be read shows up as a pixel mismatch.
		r.m_Data.resize(size_t(TIFFScanlineSize(tif)) * r.m_Height);
		for (u32 y = 0; y < r.m_Height; ++y)
			TIFFReadScanline(tif, r.m_Data.data() + y * TIFFScanlineSize(tif), y, 0);
		TIFFClose(tif);
		return r;
	}

	// The shell answers 127 for a command it cannot find. tiffcp without arguments fails too, but
	// with a status of its own, so the test is for "not 127" rather than for success. When convert
	// is there but fails, tiffcp is not run, hence the separate lookup.
	bool	HasTools() { return system("convert-im6.q16 -version > /dev/null 2>&1 && tiffcp > /dev/null 2>&1; [ $? -ne 127 ] && command -v tiffcp > /dev/null") == 0; }

	// Takes the leading bytes because a loaded buffer may be larger than its pixels: 16-bit
	// sources keep their two bytes a sample, five-sample ones their fifth. `bytes` must not exceed
	// the buffer.
	Bytes	Pixels(const CImage &image, u64 bytes) { const Bytes b = MapBytes(image.m_Frames[0].m_Maps[0]); return Bytes(b.begin(), b.begin() + bytes); }

	class TiffCodec : public TCodecFixture<CImageTIFFCodec>
	{
	protected:
		CTexts	m_Texts;
		// Each call overwrites the same in.tif. Passing `infos` has the file described as well as
		// loaded, so a refused layout then reports its error twice.
		PImage	LoadLayout(const STiffLayout &layout, SImageInfos *infos = nullptr)
		{
			WriteTiff(m_Dir / "in.tif", layout);
			return LoadFile(m_Dir / "in.tif", &m_Texts, infos);
		}
	};
}

TEST_F(TiffCodec, LibtiffLayoutsLoad)
{
	// Three bytes a pixel in file order, red first; the expected pixels have bytes 0 and 2 of each
	// triple exchanged.
	const Bytes	rgb = { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120 };
	struct SCase
	{
		const char	*m_Name;
		STiffLayout	m_Layout;
		u32			m_Format;
		Bytes		m_Pixels;		// the runtime's byte order
	};
	// Worked by hand, so that the expectations do not depend on the loader. In the 16-bit row 128,
	// 129 and 383 become 255 / 256 = 0, 256 / 256 = 1 and 510 / 256 = 1, and the exchange turns 0,
	// 1, 1 into 1, 1, 0. In the 4-bit row the low halves of 0x12 and 0x34 trade places, giving
	// 0x14 and 0x32. With five samples the second pixel 6, 7, 8, 9, 10 drops the 10 and becomes 8,
	// 7, 6, 9.
	const SCase	cases[] =
	{
		{ "8-bit RGB: blue first", { 2, 2, 3, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, rgb }, CImage::Format_BGR8, { 30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100 } },
		{ "planar 8-bit RGB", { 2, 2, 3, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_SEPARATE, 0, { 10, 40, 70, 100, 20, 50, 80, 110, 30, 60, 90, 120 } },
		  CImage::Format_BGR8, { 30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100 } },
		{ "16-bit RGB: (v + 127) / 256, 65535 to 255", { 2, 1, 3, 16, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, Words({ 65535, 0xFF80, 0xFF81, 128, 129, 383 }) },
		  CImage::Format_BGR8, { 255, 255, 255, 1, 1, 0 } },
		{ "8-bit grey and alpha, signed", { 2, 1, 2, 8, SAMPLEFORMAT_INT, PLANARCONFIG_CONTIG, 0, { 1, 2, 3, 4 } }, CImage::Format_LumAlpha8, { 1, 2, 3, 4 } },
		{ "planar grey and alpha", { 2, 1, 2, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_SEPARATE, 0, { 1, 3, 2, 4 } }, CImage::Format_LumAlpha8, { 1, 2, 3, 4 } },
		{ "16-bit grey", { 2, 1, 1, 16, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, Words({ 0x1234, 0xFFFF }) }, CImage::Format_Lum8, { 0x12, 0xFF } },
		{ "5 samples: the first four", { 2, 1, 5, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } }, CImage::Format_BGRA8, { 3, 2, 1, 4, 8, 7, 6, 9 } },
		{ "planar 5 samples: the first four planes", { 2, 1, 5, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_SEPARATE, 0, { 1, 6, 2, 7, 3, 8, 4, 9, 5, 10 } }, CImage::Format_BGRA8, { 3, 2, 1, 4, 8, 7, 6, 9 } },
		{ "4-bit RGBA", { 2, 1, 4, 4, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, { 0x12, 0x34, 0x56, 0x78 } }, CImage::Format_BGRA4, { 0x14, 0x32, 0x58, 0x76 } },
		{ "float RGBA", { 1, 1, 4, 32, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG, 0, Bytes(16, 0x40) }, CImage::Format_Fp32RGBA, Bytes(16, 0x40) },
		{ "half grey", { 2, 1, 1, 16, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG, 0, Words({ 0x3C00, 0xC000 }) }, CImage::Format_Fp16Lum, Words({ 0x3C00, 0xC000 }) },
		{ "planar float grey and alpha", { 1, 2, 2, 32, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_SEPARATE, 0, Bytes{ 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4 } },
		  CImage::Format_Fp32LumAlpha, Bytes{ 1, 1, 1, 1, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4 } },
	};
	for (const SCase &c : cases)
	{
		SImageInfos		infos;
		const PImage	image = LoadLayout(c.m_Layout, &infos);
		ASSERT_NE(image, nullptr) << c.m_Name << ::testing::PrintToString(m_Texts);
		// A successful load must be silent too: the loader's warnings about narrowing and
		// exchanging would fail here.
		EXPECT_TRUE(m_Texts.empty()) << c.m_Name << ::testing::PrintToString(m_Texts);
		EXPECT_EQ(image->m_Format, c.m_Format) << c.m_Name;
		// The description and the load decide the format separately from the same tags, so both
		// are compared.
		EXPECT_EQ(infos.m_Format, c.m_Format) << c.m_Name;
		EXPECT_EQ(infos.m_Size, CUint3(c.m_Layout.m_Width, c.m_Layout.m_Height, 1)) << c.m_Name;
		EXPECT_EQ(infos.m_MipCount, 1u);
		EXPECT_EQ(image->m_Frames[0].m_Maps[0].m_Size, CUint3(c.m_Layout.m_Width, c.m_Layout.m_Height, 1)) << c.m_Name;
		// Compares as many bytes as the case lists; the check below then makes sure that the
		// buffer is large enough for the format and size.
		EXPECT_EQ(Pixels(*image, c.m_Pixels.size()), c.m_Pixels) << c.m_Name;
		EXPECT_TRUE(CImage::SurfaceBufferCovers(image->m_Format, image->m_Frames[0].m_Maps[0].m_Size, image->m_Frames[0].m_Maps[0].m_RawData->DataSize())) << c.m_Name;
	}
	// A larger planar file equals its contiguous twin.
	STiffLayout	contiguous = { 37, 21, 4, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, RandomBytes(37 * 21 * 4, 3) };
	// The copy gives the planar data its size; the loop then overwrites every byte. With 37 * 21 =
	// 777 pixels, sample p of pixel i moves from i * 4 + p to p * 777 + i.
	STiffLayout	planar = contiguous;
	planar.m_Planar = PLANARCONFIG_SEPARATE;
	for (u32 i = 0; i < 37 * 21; ++i)
		for (u32 p = 0; p < 4; ++p)
			planar.m_Data[p * 37 * 21 + i] = contiguous.m_Data[i * 4 + p];
	const PImage	a = LoadLayout(contiguous);
	const PImage	b = LoadLayout(planar);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	// Whole buffers are compared, not just leading pixels: four 8-bit samples need 3108 bytes
	// either way, so neither buffer has a tail.
	EXPECT_EQ(MapBytes(b->m_Frames[0].m_Maps[0]), MapBytes(a->m_Frames[0].m_Maps[0]));
}

TEST_F(TiffCodec, RefusedLayoutsAndSizes)
{
	const std::string	path = m_Dir / "in.tif";
	const std::string	support = ImageCodec::kSupportLine;
	struct SCase { const char *m_Name; STiffLayout m_Layout; std::string m_Error; };
	// The braces in the message hold sample format, bits and samples, the last one twice. Sample
	// format 3 is IEEE float and 1 is unsigned integer, so {3,32,3(3)} is the three-sample float
	// file.
	const SCase	cases[] =
	{
		{ "3-sample float", { 1, 1, 3, 32, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG, 0, Bytes(12, 0) },
		  "TIFF loader: Unsupported color space : {3,32,3(3)} (when loading file \"" + path + "\")\n" + support },
		{ "4-bit RGB", { 2, 1, 3, 4, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, Bytes(3, 0) },
		  "TIFF loader: Unsupported color space : {1,4,3(3)} (when loading file \"" + path + "\")\n" + support },
		{ "1-bit grey", { 8, 1, 1, 1, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, Bytes(1, 0) },
		  "TIFF loader: Unsupported color space : {1,1,1(1)} (when loading file \"" + path + "\")\n" + support },
	};
	for (const SCase &c : cases)
	{
		SImageInfos	infos;
		// Set to a valid format beforehand, so that finding Invalid afterwards proves the
		// description wrote it.
		infos.m_Format = CImage::Format_BGRA8;
		EXPECT_EQ(LoadLayout(c.m_Layout, &infos), nullptr) << c.m_Name;
		// Two equal texts: one from the description, one from the load.
		EXPECT_EQ(m_Texts, (CTexts{ c.m_Error, c.m_Error })) << c.m_Name << ": the description is true, with Invalid";
		EXPECT_EQ(infos.m_Format, CImage::Format_Invalid) << c.m_Name;
		CMessageStream	messages;
		// Asked of the codec directly, because LoadFile hands back the image and not the result of
		// the description.
		EXPECT_TRUE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), CString(path.c_str()), true, infos, messages)) << c.m_Name;
	}
	// A 4-bit planar file: refused, before any scanline.
	EXPECT_EQ(LoadLayout({ 2, 1, 4, 4, SAMPLEFORMAT_UINT, PLANARCONFIG_SEPARATE, 0, Bytes(4, 0) }), nullptr);
	// Four samples of 4 bits are a known format, so this refusal comes from the planar check and
	// has its own text.
	EXPECT_EQ(m_Texts, CTexts{ "TIFF loader: 4 bpc layered TIFF images are not supported (2x1, 4 channels, 4 bits per channel)\n" + support });
	// Tiles cannot be read as scanlines.
	EXPECT_EQ(LoadLayout({ 16, 16, 3, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 16, Bytes(16 * 16 * 3, 9) }), nullptr);
	// The tags pass every check, so the failure comes from the first TIFFReadScanline.
	EXPECT_EQ(m_Texts, CTexts{ "TIFF loader: Read error" });
	// Not a TIFF file, a missing one.
	WriteBytes(m_Dir / "bad.tif", RandomBytes(64, 1));
	EXPECT_EQ(LoadFile(m_Dir / "bad.tif", &m_Texts), nullptr);
	EXPECT_EQ(m_Texts, CTexts{ "TIFF loader: Failed loading TIFF library" });
	EXPECT_EQ(LoadFile(m_Dir / "missing.tif", &m_Texts), nullptr);
	// The slash binds tighter than the plus, so the path is joined first and then placed between
	// the quotes.
	EXPECT_EQ(m_Texts, CTexts{ "TIFF loader: Failed opening file for reading: \"" + m_Dir / "missing.tif" + "\"" });

	// Sizes beyond what a surface holds, counting every sample, are refused
	// before anything of their size is allocated.
	WriteTiff(path, { 1, 1, 5, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, Bytes(5, 1) });
	// A real one-pixel file serves as the base: its header is patched to claim huge sizes while
	// its data stays five bytes long.
	const Bytes	small = ReadFile(path);
	struct SSize { u32 m_Width, m_Height; };
	// Two of the sizes are chosen so that the fifth sample decides. 30000 x 30000 takes
	// 3,600,000,000 bytes at four samples, which 32 bits can count, but 4,500,000,000 at five;
	// 16000 x 60000 takes 3,840,000,000 against 4,800,000,000. A check on the four samples kept
	// would let both through.
	for (const SSize &s : { SSize{ 30000, 30000 }, SSize{ 65535, 65535 }, SSize{ 16000, 60000 } })
	{
		Bytes	file = small;
		PatchTag(file, TIFFTAG_IMAGEWIDTH, s.m_Width);
		PatchTag(file, TIFFTAG_IMAGELENGTH, s.m_Height);
		// Keeps the file at a single strip as the height grows, matching the one strip offset it
		// holds.
		PatchTag(file, TIFFTAG_ROWSPERSTRIP, s.m_Height);
		WriteBytes(path, file);
		// Declared after the file is written, so that the load is what gets measured. The bound is
		// 1 MiB, far below the gigabytes claimed.
		CScopedLargestAllocation	largest;
		EXPECT_EQ(LoadFile(path, &m_Texts), nullptr) << s.m_Width;
		EXPECT_LT(CScopedLargestAllocation::Largest(), 1u << 20) << s.m_Width;
		ASSERT_EQ(m_Texts.size(), 1u) << ::testing::PrintToString(m_Texts);
		// rfind from position 0 can match just at the start, which makes this a prefix test; the
		// byte figure that follows is left open.
		EXPECT_EQ(m_Texts[0].rfind("TIFF loader: Corrupt file: " + std::to_string(s.m_Width) + " x " + std::to_string(s.m_Height) + " pixels of 5 samples of 8 bits take ", 0), 0u) << m_Texts[0];
	}
}

TEST_F(TiffCodec, SaveTableRowByRow)
{
	// m_Written is the format the pixels are converted to before writing, and the three fields
	// after it are the tags expected in the file. m_Level is 2 where both formats are the same and
	// 1 where they differ.
	struct SCase { u32 m_Format; u32 m_Written; u16 m_Bits, m_Samples, m_SampleFormat; u32 m_Level; };
	const SCase	cases[] =
	{
		{ CImage::Format_Lum8, CImage::Format_Lum8, 8, 1, 1, 2 },
		{ CImage::Format_LumAlpha8, CImage::Format_LumAlpha8, 8, 2, 1, 2 },
		{ CImage::Format_BGR8, CImage::Format_BGR8, 8, 3, 1, 2 },
		{ CImage::Format_BGRA8, CImage::Format_BGRA8, 8, 4, 1, 2 },
		{ CImage::Format_BGRA8_sRGB, CImage::Format_BGRA8_sRGB, 8, 4, 1, 2 },
		{ CImage::Format_BGRA4, CImage::Format_BGRA4, 4, 4, 1, 2 },
		{ CImage::Format_BGRA4_sRGB, CImage::Format_BGRA4_sRGB, 4, 4, 1, 2 },
		{ CImage::Format_BC1, CImage::Format_BGRA8, 8, 4, 1, 1 },
		{ CImage::Format_BC2_sRGB, CImage::Format_BGRA8_sRGB, 8, 4, 1, 1 },
		{ CImage::Format_BC3, CImage::Format_BGRA8, 8, 4, 1, 1 },
		{ CImage::Format_BC5_UNorm, CImage::Format_BGR8, 8, 3, 1, 1 },
		{ CImage::Format_BC5_SNorm, CImage::Format_BGR8, 8, 3, 1, 1 },
		{ CImage::Format_ETC1, CImage::Format_BGR8, 8, 3, 1, 1 },
		{ CImage::Format_ETC2_RGB, CImage::Format_BGR8, 8, 3, 1, 1 },
		{ CImage::Format_ETC2_RGBA, CImage::Format_BGRA8, 8, 4, 1, 1 },
		{ CImage::Format_ETC2_RGB_Alpha1, CImage::Format_BGRA8, 8, 4, 1, 1 },
		{ CImage::Format_Fp32Lum, CImage::Format_Fp32Lum, 32, 1, 3, 2 },
		{ CImage::Format_Fp32LumAlpha, CImage::Format_Fp32LumAlpha, 32, 2, 3, 2 },
		{ CImage::Format_Fp32RGBA, CImage::Format_Fp32RGBA, 32, 4, 3, 2 },
		{ CImage::Format_Fp16Lum, CImage::Format_Fp16Lum, 16, 1, 3, 2 },
		{ CImage::Format_Fp16LumAlpha, CImage::Format_Fp16LumAlpha, 16, 2, 3, 2 },
		{ CImage::Format_Fp16RGBA, CImage::Format_Fp16RGBA, 16, 4, 3, 2 },
	};
	for (const SCase &c : cases)
	{
		const char	*name = CImage::GetFormatName(c.m_Format);
		EXPECT_EQ(m_Codec.FormatSupportLevel(c.m_Format), c.m_Level) << name;
		// 8 x 4 is a whole number of 4 x 4 blocks, so the block-compressed rows need no partial
		// block.
		const PImage	image = MakeImage(c.m_Format, CUint3(8, 4, 1), 1, 1, c.m_Format);
		SImageSaveRange	range;
		range.m_Format = c.m_Format;
		// Sized by the written format: for the BC1 row 8 * 4 * 4 + 150 = 278, although the image
		// itself holds far less.
		EXPECT_EQ(m_Codec.EstimateSaveSize(range, *image), CImage::ComputeSurfaceSize(c.m_Written, CUint3(8, 4, 1)) + 150u) << name;
		if (!CImageSurface::CanConvert(c.m_Format, c.m_Written))
		{
			// No decoder of the ETC formats: the layout stands, the save cannot.
			CTexts	texts;
			// The default range has no format, so the writer falls back to the image's own, which
			// is the format of this row.
			EXPECT_FALSE(Save(*image, Path("out.tif"), SImageSaveRange(), &texts)) << name;
			EXPECT_EQ(texts, CTexts{ std::string("TIFF writer: Cannot convert from format ") + name + " to " + CImage::GetFormatName(c.m_Written) });
			continue;
		}
		ASSERT_TRUE(Save(*image, Path("out.tif"))) << name;
		const SReadBack	r = ReadBack(m_Dir / "out.tif");
		EXPECT_EQ(r.m_Width, 8u) << name;
		EXPECT_EQ(r.m_Height, 4u) << name;
		EXPECT_EQ(r.m_Bits, c.m_Bits) << name;
		EXPECT_EQ(r.m_Samples, c.m_Samples) << name;
		EXPECT_EQ(r.m_SampleFormat, c.m_SampleFormat) << name;
		EXPECT_EQ(r.m_Planar, PLANARCONFIG_CONTIG) << name;
		EXPECT_EQ(r.m_Compression, COMPRESSION_NONE) << name;
		EXPECT_EQ(r.m_Photometric, c.m_Samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK) << name;
		// What was written loads back as the written format.
		CImageSurface	expected(image->m_Frames[0].m_Maps[0], c.m_Format);
		// Repeats the conversion the writer makes, so the comparison below checks tags, sample
		// order and pixels rather than the quality of the conversion.
		ASSERT_TRUE(expected.Convert(c.m_Written)) << name;
		const PImage	back = Load(Path("out.tif"));
		ASSERT_NE(back, nullptr) << name;
		// The written tags do not record sRGB, so an sRGB image comes back as its linear format
		// with the same bytes.
		EXPECT_EQ(back->m_Format, CImage::LinearFormat(c.m_Written) == CImage::Format_BGRA4 ? u32(CImage::Format_BGRA4) : CImage::LinearFormat(c.m_Written)) << name;
		EXPECT_EQ(Pixels(*back, expected.ByteSize()), Bytes(expected.m_RawData->Data(), expected.m_RawData->Data() + expected.ByteSize())) << name;
	}
	// The PVRTC formats are written as 8-bit RGBA, but nothing decodes them.
	EXPECT_EQ(m_Codec.FormatSupportLevel(CImage::Format_PVRTC1_RGB4), 1u);
	// The estimate and the support level look at the table alone, so they answer for this format
	// even though the save below is refused.
	SImageSaveRange	pvrtc;
	pvrtc.m_Format = CImage::Format_PVRTC1_RGB4;
	const PImage	compressed = MakeImage(CImage::Format_PVRTC1_RGB4, CUint3(8, 8, 1));
	EXPECT_EQ(m_Codec.EstimateSaveSize(pvrtc, *compressed), 8u * 8 * 4 + 150);
	CTexts	texts;
	EXPECT_FALSE(Save(*compressed, Path("pvrtc.tif"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "TIFF writer: Cannot convert from format PVRTC1_RGB4 to BGRA8" });
	// Numbers without a row in the save table. The image passed along has a format that does have
	// one, so a fall back to it would give 8 * 8 * 4 + 150 = 406 instead of 0.
	for (u32 format : { 0u, 34u })
	{
		EXPECT_EQ(m_Codec.FormatSupportLevel(format), 0u);
		SImageSaveRange	range;
		range.m_Format = format;
		EXPECT_EQ(m_Codec.EstimateSaveSize(range, *compressed), 0u) << "no fall back to the image's format";
	}

	// 2 x 2 BGRA8: the file holds R, G, B, A and loads back the same bytes.
	const PImage	bgra = MakeImage(CImage::Format_BGRA8, CUint3(2, 2, 1), 1, 1, 77);
	ASSERT_TRUE(Save(*bgra, Path("bgra.tif")));
	// ReadBack returns the file's samples without passing through the loader. That shows the order
	// in the file itself; a round trip alone would also succeed if writer and loader both left out
	// the exchange.
	Bytes	rgba = MapBytes(bgra->m_Frames[0].m_Maps[0]);
	ImageCodec::SwapRedBlue(rgba.data(), 4, 4);
	EXPECT_EQ(ReadBack(m_Dir / "bgra.tif").m_Data, rgba);
	EXPECT_EQ(MapBytes(Load(Path("bgra.tif"))->m_Frames[0].m_Maps[0]), MapBytes(bgra->m_Frames[0].m_Maps[0]));
	// A range format converts: BGRA8 saved as Lum8.
	SImageSaveRange	grey;
	grey.m_Format = CImage::Format_Lum8;
	ASSERT_TRUE(Save(*bgra, Path("grey.tif"), grey));
	EXPECT_EQ(ReadBack(m_Dir / "grey.tif").m_Samples, 1u);
}

TEST_F(TiffCodec, SaveRefusalsAndFailedWrites)
{
	// The log line is checked with the plug-in started; it is shut down again before the refusals
	// below.
	ASSERT_NE(StartupPlugin_image_codec_tiff(), nullptr);
	EXPECT_TRUE(SavesLoggingItsLine(*MakeImage(CImage::Format_Lum8, CUint3(2, 2, 1)), "logged.tif", "ImageCodec|TIFF", "TIFF"));
	ShutdownPlugin_image_codec_tiff();
	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	ExpectSharedSaveRefusals(*image, "TIFF writer", "tif");
	CTexts			texts;
	const PImage	invalid = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	// Just the format is changed, the map stays as it was. With no format in the range the writer
	// looks this one up and finds no row.
	invalid->m_Format = CImage::Format_Invalid;
	EXPECT_FALSE(Save(*invalid, Path("a.tif"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "TIFF writer: Unsupported image format: Invalid" });
	// A stream that takes only part of the file: the save fails and says so.
	Tiff::SSavePlan	plan;
	CMessageStream	messages;
	ASSERT_TRUE(Tiff::PrepareSave(*image, SImageSaveRange(), messages, plan));
	// MakeImage gives the same pixels for the same arguments, so a second image serves as the
	// untouched copy. It would differ if PrepareSave had exchanged red and blue in the map's own
	// buffer.
	EXPECT_EQ(MapBytes(image->m_Frames[0].m_Maps[0]), MapBytes(MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1))->m_Frames[0].m_Maps[0])) << "the image keeps its pixels";
	// The 4 x 4 image has 64 bytes of pixels: 0 and 20 bytes of room cannot hold them, and 70
	// leaves too little for the header and the tags.
	for (u32 room : { 0u, 20u, 70u })
	{
		// One byte more than the stream is told about, so that the vector has storage even when
		// the room is 0.
		Bytes			buffer(room + 1);
		CMemoryStream	stream(buffer.data(), room);
		CMessageStream	m;
		EXPECT_FALSE(Tiff::Write(stream, plan, CString("x.tif"), m)) << room;
		const CTexts	t = MessageTexts(m);
		// Where the room runs out decides whether opening or writing fails, so either text is
		// accepted, but exactly one message must come.
		EXPECT_TRUE(t == CTexts{ "TIFF writer: Failed writing to TIFF file \"x.tif\"" } || t == CTexts{ "TIFF writer: TIFFClientOpen() failed for file \"x.tif\"" }) << room << ::testing::PrintToString(t);
	}
	Bytes			big(4096);
	CMemoryStream	stream(big.data(), u32(big.size()));
	// The same plan succeeds with enough room, so the failures above came from the stream and not
	// from the plan, which Write leaves unchanged.
	EXPECT_TRUE(Tiff::Write(stream, plan, CString("x.tif"), messages));
}

TEST_F(TiffCodec, ClientSeeksAndLibraryHandlers)
{
	const Bytes			hundred(100, 0);
	CConstMemoryStream	stream(hundred.data(), 100);
	// Counts from the size passed in, 100 + 10; a result past the end is allowed.
	EXPECT_EQ(Tiff::ClientSeek(stream, 100, 10, SEEK_END), 110u);
	EXPECT_EQ(Tiff::ClientSeek(stream, 100, 40, SEEK_SET), 40u);
	EXPECT_EQ(stream.Tell(), 40u);
	// The offset is unsigned, so a backward step arrives as a wrapped value: -15 from position 40
	// has to give 25.
	EXPECT_EQ(Tiff::ClientSeek(stream, 100, u64(-15), SEEK_CUR), 25u);
	EXPECT_EQ(Tiff::ClientSeek(stream, 100, 0xFFFFFFFFull, SEEK_SET), 0xFFFFFFFFull);
	EXPECT_EQ(stream.Tell(), 25u) << "answered unchanged, without seeking";

	// While the plug-in is started libtiff's errors reach the log with the
	// file's path; after its shutdown nothing does.
	WriteTiff(m_Dir / "tiled.tif", { 16, 16, 3, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 16, Bytes(16 * 16 * 3, 9) });
	const std::string	tiled = m_Dir / "tiled.tif";
	// Loads a file that opens but cannot be read as scanlines, so that libtiff itself reports an
	// error, and counts what reaches the log under the codec's class. The capture lives for one
	// call, so the two counts below do not mix.
	auto	errorsLogged = [&]
	{
		QwTest::CScopedCapture	capture;
		EXPECT_EQ(LoadFile(tiled), nullptr);
		u32	count = 0;
		for (const auto &m : capture->Messages())
		{
			if (m.m_Level == LogLevel_Error && m.m_ClassName == "ImageCodec|TIFF")
			{
				// A handler serves the whole library, so the path in each text is what ties an
				// error to its file.
				EXPECT_NE(m.m_Text.find(" (when loading \"" + tiled + "\")"), std::string::npos) << m.m_Text;
				++count;
			}
		}
		return count;
	};
	ASSERT_NE(StartupPlugin_image_codec_tiff(), nullptr);
	// How many errors one failed read causes is up to libtiff, so the test asks for at least one.
	EXPECT_GT(errorsLogged(), 0u);
	ShutdownPlugin_image_codec_tiff();
	// The load still fails, as the lambda checks, but with the plug-in shut down nothing may reach
	// the log.
	EXPECT_EQ(errorsLogged(), 0u);
}

TEST_F(TiffCodec, ToolFilesBothWays)
{
	// Skipped rather than failed, since the tools belong to the machine and not to the build.
	if (!HasTools())
		GTEST_SKIP() << "convert-im6.q16 (imagemagick) or tiffcp (libtiff-tools) is not installed";
	// The script gets the test's own folder as its argument and has to leave the files named below
	// in it.
	ASSERT_EQ(system(("sh '" QW_TIFF_TEST_FIXTURES "/make_tiff_fixtures.sh' '" + m_Dir.Path() + "'").c_str()), 0);
	struct SCase { const char *m_File; u32 m_Format; int m_Tolerance; };
	// The 16-bit file is allowed a difference of 1, because the loader's (v + 127) / 256 and
	// ImageMagick's own reduction to 8 bits may round to neighbouring values. The 8-bit files must
	// match exactly.
	const SCase	cases[] =
	{
		{ "rgb16_lzw.tif", CImage::Format_BGR8, 1 },
		{ "rgba8_zip.tif", CImage::Format_BGRA8, 0 },
		{ "grey8.tif", CImage::Format_Lum8, 0 },
		{ "contig8.tif", CImage::Format_BGR8, 0 },
		{ "planar8.tif", CImage::Format_BGR8, 0 },
	};
	for (const SCase &c : cases)
	{
		const std::string	path = m_Dir / c.m_File;
		const PImage	image = LoadFile(path, &m_Texts);
		ASSERT_NE(image, nullptr) << c.m_File << ::testing::PrintToString(m_Texts);
		EXPECT_EQ(image->m_Format, c.m_Format) << c.m_File;
		const Bytes	ours = ToRGBA(*image);
		const Bytes	theirs = MagickRGBA(path);
		// Asserted before the loop, which indexes both arrays by the length of the first.
		ASSERT_EQ(ours.size(), theirs.size()) << c.m_File;
		for (size_t i = 0; i < ours.size(); ++i)
			ASSERT_LE(std::abs(int(ours[i]) - int(theirs[i])), c.m_Tolerance) << c.m_File << " byte " << i;
	}
	// ImageMagick reads what we write.
	for (u32 format : { u32(CImage::Format_BGRA8), u32(CImage::Format_BGR8), u32(CImage::Format_LumAlpha8) })
	{
		const PImage	image = MakeImage(format, CUint3(9, 7, 1), 1, 1, format + 50);
		ASSERT_TRUE(Save(*image, Path("ours.tif")));
		// Both sides are brought to RGBA before comparing, so one check serves grey with alpha,
		// RGB and RGBA alike. It also covers the tags: a reader that took the samples for
		// something else would give other pixels.
		EXPECT_EQ(MagickRGBA(m_Dir / "ours.tif"), ToRGBA(*image)) << CImage::GetFormatName(format);
	}
}
