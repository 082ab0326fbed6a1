// Writing DDS files: the pixel-format table row by row, the headers of 2D,
// cube-map, single-face and volume saves, size estimates and support levels,
// round trips of every writable format, the refusals and short writes, and
// files of ImageMagick read by us and ours read by ImageMagick.
#include "dds_test_files.h"
#include "dds_test_paths.h"
#include "im_test_codec_fixture.h"

#include "kr_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Flarewisp;
using namespace QwImagingTest;
using namespace QwDdsTest;

namespace
{
	// The FourCC that announces the second header of 20 bytes, which moves the pixels from byte
	// 128 to byte 148.
	const u32	kDX10 = DDS::FourCC('D', 'X', '1', '0');

	class DdsSave : public TCodecFixture<CImageDDSCodec>
	{
	protected:
		// Saves to out.dds and returns the file's bytes. Each call replaces the file, so a later
		// LoadFile of out.dds reads the latest save. EXPECT is used because gtest's ASSERT macros
		// cannot leave a function that returns a value.
		Bytes	Saved(const CImage &image, const SImageSaveRange &range = SImageSaveRange())
		{
			CTexts	texts;
			EXPECT_TRUE(Save(image, Path("out.dds"), range, &texts)) << ::testing::PrintToString(texts);
			return ReadFile(m_Dir / "out.dds");
		}
	};

	// A file too short for the header gives a header in its default state, so the caller's
	// comparisons fail instead of the decoder reading past the end.
	DDS::SDDSHeader	HeaderOf(const Bytes &file)
	{
		DDS::SDDSHeader	h;
		if (file.size() >= DDS::kHeaderSize)
			h.Decode(file.data());
		return h;
	}

	// Decodes the bytes behind the first header without asking whether its FourCC is DX10. For a
	// legacy file of enough length these are pixels, so callers use it only where a second header
	// is expected.
	DDS::SDDSHeaderDX10	DX10Of(const Bytes &file)
	{
		DDS::SDDSHeaderDX10	x;
		if (file.size() >= DDS::kHeaderSize + DDS::kHeaderDX10Size)
			x.Decode(file.data() + DDS::kHeaderSize);
		return x;
	}

	// The bytes of all maps in the order of the image, each face with its levels, which is the
	// order the pixels have in the file.
	Bytes	Concatenated(const CImage &image)
	{
		Bytes	out;
		for (const CImageMap &map : image.m_Frames[0].m_Maps)
		{
			const Bytes	b = MapBytes(map);
			out.insert(out.end(), b.begin(), b.end());
		}
		return out;
	}

	// ImageMagick's reading of a file's first image.
	Bytes	MagickFirstRGBA(const std::string &path) { return MagickRGBA(path + "[0]"); }

	// The largest difference between two bytes at the same place. Unequal lengths start at 1000,
	// more than two bytes can differ by, so they fail at whatever tolerance the tests use.
	int		LargestDifference(const Bytes &a, const Bytes &b)
	{
		int	largest = a.size() == b.size() ? 0 : 1000;
		for (size_t i = 0; i < a.size() && i < b.size(); ++i)
			largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
		return largest;
	}
}

// Compares _FillPixelFormat with a written-out table, with and without a forced DX10 header, and
// the codec's support level with the same rows.
TEST(DdsWriter, PixelFormatTableRowByRow)
{
	const u32	none = 0;
	struct SRow
	{
		// m_Written differs from m_Format where the pixels are converted on saving.
		u32		m_Format, m_Written;
		// The first flags and FourCC belong to a save with the option off, the second pair to one
		// with DX10 forced. The DXGI number, bit count and masks have to be the same in both.
		u32		m_Flags, m_FourCC, m_FlagsDX10, m_FourCCDX10, m_DXGI, m_Bits, m_Masks[4];
		u32		m_Support;
	};
	const u32	bgra[4] = { 0xFF0000, 0xFF00, 0xFF, 0xFF000000u };
	const auto	fc = [](const char *s) { return DDS::FourCC(s[0], s[1], s[2], s[3]); };
	const u32	srgb[4] = { bgra[0], bgra[1], bgra[2], bgra[3] };
	// Forcing DX10 adds the FourCC bit 0x4 to the flags, as in 0x41 and 0x45 for BGRA8. BGR8 and
	// the ETC formats have DXGI number 0 and keep their legacy header even when forced. The sRGB
	// rows use DX10 in both columns.
	const SRow	rows[] =
	{
		{ CImage::Format_Lum8, CImage::Format_Lum8, 0x20000, none, 0x20004, kDX10, 61, 8, { 0xFF, 0, 0, 0 }, 2 },
		{ CImage::Format_LumAlpha8, CImage::Format_LumAlpha8, 0x20000, none, 0x20004, kDX10, 49, 16, { 0xFF, 0, 0, 0xFF00 }, 2 },
		{ CImage::Format_BGR8, CImage::Format_BGR8, 0x40, none, 0x40, none, 0, 24, { 0xFF0000, 0xFF00, 0xFF, 0 }, 2 },
		{ CImage::Format_BGRA8, CImage::Format_BGRA8, 0x41, none, 0x45, kDX10, 87, 32, { bgra[0], bgra[1], bgra[2], bgra[3] }, 2 },
		{ CImage::Format_BGRA8_sRGB, CImage::Format_BGRA8_sRGB, 0x45, kDX10, 0x45, kDX10, 91, 32, { srgb[0], srgb[1], srgb[2], srgb[3] }, 2 },
		{ CImage::Format_BGRA4, CImage::Format_BGRA4, 0x41, none, 0x45, kDX10, 115, 16, { 0xF00, 0xF0, 0xF, 0xF000 }, 2 },
		{ CImage::Format_BGRA4_sRGB, CImage::Format_BGRA8_sRGB, 0x45, kDX10, 0x45, kDX10, 91, 32, { srgb[0], srgb[1], srgb[2], srgb[3] }, 1 },
		{ CImage::Format_BC1, CImage::Format_BC1, 0x4, fc("DXT1"), 0x4, kDX10, 71, 0, {}, 2 },
		{ CImage::Format_BC1_sRGB, CImage::Format_BC1_sRGB, 0x4, kDX10, 0x4, kDX10, 72, 0, {}, 2 },
		{ CImage::Format_BC2, CImage::Format_BC2, 0x4, fc("DXT3"), 0x4, kDX10, 74, 0, {}, 2 },
		{ CImage::Format_BC2_sRGB, CImage::Format_BC2_sRGB, 0x4, kDX10, 0x4, kDX10, 75, 0, {}, 2 },
		{ CImage::Format_BC3, CImage::Format_BC3, 0x4, fc("DXT5"), 0x4, kDX10, 77, 0, {}, 2 },
		{ CImage::Format_BC3_sRGB, CImage::Format_BC3_sRGB, 0x4, kDX10, 0x4, kDX10, 78, 0, {}, 2 },
		{ CImage::Format_BC5_UNorm, CImage::Format_BC5_UNorm, 0x4, fc("BC5U"), 0x4, kDX10, 83, 0, {}, 2 },
		{ CImage::Format_BC5_SNorm, CImage::Format_BC5_SNorm, 0x4, fc("BC5S"), 0x4, kDX10, 84, 0, {}, 2 },
		{ CImage::Format_ETC1, CImage::Format_ETC1, 0x4, fc("ETC1"), 0x4, fc("ETC1"), 0, 0, {}, 2 },
		{ CImage::Format_ETC2_RGB, CImage::Format_ETC2_RGB, 0x4, fc("ETC2"), 0x4, fc("ETC2"), 0, 0, {}, 2 },
		{ CImage::Format_ETC2_RGBA, CImage::Format_ETC2_RGBA, 0x4, fc("ETCA"), 0x4, fc("ETCA"), 0, 0, {}, 2 },
		{ CImage::Format_ETC2_RGB_Alpha1, CImage::Format_ETC2_RGB_Alpha1, 0x4, fc("ETCP"), 0x4, fc("ETCP"), 0, 0, {}, 2 },
		{ CImage::Format_Fp32Lum, CImage::Format_Fp32Lum, 0x4, 114, 0x4, kDX10, 41, 0, { 0xFF, 0, 0, 0 }, 2 },
		{ CImage::Format_Fp32LumAlpha, CImage::Format_Fp32LumAlpha, 0x4, 115, 0x4, kDX10, 16, 0, { 0xFF, 0xFF00, 0, 0 }, 2 },
		{ CImage::Format_Fp32RGBA, CImage::Format_Fp32RGBA, 0x45, 116, 0x45, kDX10, 2, 0, { 0xFF, 0xFF00, 0xFF0000, 0xFF000000u }, 2 },
		{ CImage::Format_Fp16Lum, CImage::Format_Fp16Lum, 0x4, 111, 0x4, kDX10, 54, 0, { 0xFF, 0, 0, 0 }, 2 },
		{ CImage::Format_Fp16LumAlpha, CImage::Format_Fp16LumAlpha, 0x4, 112, 0x4, kDX10, 34, 0, { 0xFF, 0xFF00, 0, 0 }, 2 },
		{ CImage::Format_Fp16RGBA, CImage::Format_Fp16RGBA, 0x45, 113, 0x45, kDX10, 10, 0, { 0xFF, 0xFF00, 0xFF0000, 0xFF000000u }, 2 },
	};
	CImageDDSCodec	codec;
	for (const SRow &row : rows)
	{
		for (bool force : { false, true })
		{
			// Fresh headers for each round, so that a field the function leaves alone shows its
			// default and not the value of the round before.
			DDS::SDDSHeader		h;
			DDS::SDDSHeaderDX10	x;
			EXPECT_EQ(DDS::_FillPixelFormat(row.m_Format, h, x, force), row.m_Written) << row.m_Format;
			EXPECT_EQ(h.m_PixelFormatFlags, force ? row.m_FlagsDX10 : row.m_Flags) << row.m_Format << " " << force;
			EXPECT_EQ(h.m_FourCC, force ? row.m_FourCCDX10 : row.m_FourCC) << row.m_Format << " " << force;
			EXPECT_EQ(x.m_DXGIFormat, row.m_DXGI) << row.m_Format;
			EXPECT_EQ(h.m_RGBBitCount, row.m_Bits) << row.m_Format;
			const u32	masks[4] = { h.m_RBitMask, h.m_GBitMask, h.m_BBitMask, h.m_ABitMask };
			for (u32 i = 0; i < 4; ++i)
				EXPECT_EQ(masks[i], row.m_Masks[i]) << row.m_Format << " mask " << i;
		}
		// Level 2 stands for formats written as they are, 1 for those that are converted first,
		// here BGRA4_sRGB, and 0 below for those that cannot be written.
		EXPECT_EQ(codec.FormatSupportLevel(row.m_Format), row.m_Support) << row.m_Format;
	}
	// The eight PVRTC1 formats are written as BGRA8 or its sRGB twin.
	for (u32 format = CImage::Format_PVRTC1_RGB4; format <= CImage::Format_PVRTC1_RGBA2_sRGB; ++format)
	{
		DDS::SDDSHeader		h, expected;
		DDS::SDDSHeaderDX10	x, expectedX;
		const u32	twin = CImage::IsSRGB(format) ? CImage::Format_BGRA8_sRGB : CImage::Format_BGRA8;
		EXPECT_EQ(DDS::_FillPixelFormat(format, h, x, false), twin) << format;
		// The expected header comes from the twin format itself, whose own row in the table above
		// is already checked.
		DDS::_FillPixelFormat(twin, expected, expectedX, false);
		EXPECT_EQ(h.m_PixelFormatFlags, expected.m_PixelFormatFlags);
		EXPECT_EQ(h.m_FourCC, expected.m_FourCC);
		EXPECT_EQ(x.m_DXGIFormat, expectedX.m_DXGIFormat);
		EXPECT_EQ(codec.FormatSupportLevel(format), 1u) << format;
	}
	// Format numbers with nothing to write: the result is Format_Invalid even with DX10 forced.
	for (u32 format : { 0u, 34u, 35u })
	{
		DDS::SDDSHeader		h;
		DDS::SDDSHeaderDX10	x;
		EXPECT_EQ(DDS::_FillPixelFormat(format, h, x, true), u32(CImage::Format_Invalid));
		EXPECT_EQ(codec.FormatSupportLevel(format), 0u);
	}
}

// Saves a 2D image, a cube map, one face of it and a volume, and checks the header fields that
// differ between them as well as the order of the pixels behind the headers.
TEST_F(DdsSave, HeadersOfLevelsFacesAndVolumes)
{
	// One 2D level.
	Bytes	file = Saved(*MakeImage(CImage::Format_BGRA8, CUint3(8, 4, 1)));
	DDS::SDDSHeader	h = HeaderOf(file);
	EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{ 'D', 'D', 'S', ' ' }));
	EXPECT_EQ(h.m_Size, 124u);
	// The base value for a plain 2D file. The mip chain below adds 0x20000 and the volume adds
	// 0x800000 to it, for 0x21007 and 0x821007.
	EXPECT_EQ(h.m_Flags, 0x1007u);
	EXPECT_EQ(h.m_Caps, 0x1000u);
	EXPECT_EQ(h.m_Caps2, 0u);
	EXPECT_EQ(h.m_MipMapCount, 1u);
	EXPECT_EQ(h.m_Width, 8u);
	EXPECT_EQ(h.m_Height, 4u);
	// A 2D file has depth 0 and not 1; the loader takes 0 as one slice.
	EXPECT_EQ(h.m_Depth, 0u);
	EXPECT_EQ(h.m_PitchOrLinearSize, 0u);
	EXPECT_EQ(h.m_PixelFormatSize, 32u);
	EXPECT_EQ(file.size(), 128u + 8 * 4 * 4);

	// A cube map of three levels: face 0's levels first, 18 in all.
	const PImage	cube = MakeImage(CImage::Format_BC1, CUint3(16, 16, 1), 3, 6);
	SImageSaveRange	dx10;
	// Bit 0 of the save flags asks for the DX10 header.
	dx10.m_Flags = 1;
	for (const SImageSaveRange &range : { SImageSaveRange(), dx10 })
	{
		file = Saved(*cube, range);
		h = HeaderOf(file);
		EXPECT_EQ(h.m_Flags, 0x21007u);
		// Three levels give 0x401008. The cube map with a single level below has 0x1008, without
		// the bit 0x400000 of a mip chain.
		EXPECT_EQ(h.m_Caps, 0x401008u);
		EXPECT_EQ(h.m_Caps2, 0xFE00u);
		EXPECT_EQ(h.m_MipMapCount, 3u);
		const size_t	headers = range.m_Flags != 0 ? 148 : 128;
		EXPECT_EQ(Bytes(file.begin() + headers, file.end()), Concatenated(*cube));
		if (range.m_Flags != 0)
		{
			const DDS::SDDSHeaderDX10	x = DX10Of(file);
			EXPECT_EQ(x.m_DXGIFormat, 71u);
			EXPECT_EQ(x.m_ResourceDimension, 3u);
			EXPECT_EQ(x.m_MiscFlags, 4u);
			// The six faces count as one array element; it is the flag 4 in m_MiscFlags that says
			// cube map.
			EXPECT_EQ(x.m_ArraySize, 1u);
			EXPECT_EQ(x.m_MiscFlags2, 0u);
		}
	}
	// One cube level: caps 0x1008.
	EXPECT_EQ(HeaderOf(Saved(*MakeImage(CImage::Format_BC1, CUint3(4, 4, 1), 1, 6))).m_Caps, 0x1008u);

	// One face of the cube map, levels 1 and 2: a plain 2D file of that face.
	SImageSaveRange	face;
	// With a layer chosen the output is no longer a cube map: Caps2 falls to 0, and the width is
	// that of the first chosen level, 16 / 2 = 8.
	face.m_Layer = 4;
	face.SetMipRange(1, 2);
	file = Saved(*cube, face);
	h = HeaderOf(file);
	EXPECT_EQ(h.m_Caps2, 0u);
	EXPECT_EQ(h.m_Caps, 0x401008u);
	EXPECT_EQ(h.m_Width, 8u);
	EXPECT_EQ(h.m_MipMapCount, 2u);
	// Maps lie face by face with three levels each, so levels 1 and 2 of face 4 are maps 13 and
	// 14.
	Bytes	faceLevels = MapBytes(cube->m_Frames[0].m_Maps[4 * 3 + 1]);
	const Bytes	last = MapBytes(cube->m_Frames[0].m_Maps[4 * 3 + 2]);
	faceLevels.insert(faceLevels.end(), last.begin(), last.end());
	EXPECT_EQ(Bytes(file.begin() + 128, file.end()), faceLevels);
	const PImage	reloaded = LoadFile(m_Dir / "out.dds");
	ASSERT_NE(reloaded, nullptr);
	// The reloaded file has lost the cube flag too and holds just the two chosen levels.
	EXPECT_EQ(reloaded->m_Flags, 0u);
	EXPECT_EQ(reloaded->m_Frames[0].m_Maps.Count(), 2u);

	// A volume of two levels.
	const PImage	volume = MakeImage(CImage::Format_Lum8, CUint3(4, 4, 4), 2);
	for (const SImageSaveRange &range : { SImageSaveRange(), dx10 })
	{
		file = Saved(*volume, range);
		h = HeaderOf(file);
		// Volumes are saved both with and without the DX10 header, and the legacy fields have to
		// be the same in the two files.
		EXPECT_EQ(h.m_Flags, 0x821007u);
		EXPECT_EQ(h.m_Caps, 0x401008u);
		EXPECT_EQ(h.m_Caps2, 0x200000u);
		EXPECT_EQ(h.m_Depth, 4u);
		if (range.m_Flags != 0)
		{
			EXPECT_EQ(DX10Of(file).m_ResourceDimension, 4u);
		}
		const PImage	back = LoadFile(m_Dir / "out.dds");
		ASSERT_NE(back, nullptr);
		EXPECT_EQ(back->m_Flags, u32(CImage::Flag_Volume));
		// Depth halves along with width and height, so the second level has 2 x 2 x 2 = 8 texels
		// after the 64 of the first.
		EXPECT_EQ(back->m_Frames[0].m_Maps[1].m_Size, CUint3(2, 2, 2));
		EXPECT_EQ(Concatenated(*back), Concatenated(*volume));
	}
}

// Covers saves whose written format or header differs from what the image or the options suggest,
// and holds the size estimate against the length of real files.
TEST_F(DdsSave, WrittenFormatsAndEstimates)
{
	// BGRA4_sRGB: BGRA8_sRGB texels behind a DX10 header, with the option off.
	const PImage	bgra4 = MakeImage(CImage::Format_BGRA4_sRGB, CUint3(5, 3, 1));
	Bytes	file = Saved(*bgra4);
	EXPECT_EQ(HeaderOf(file).m_FourCC, kDX10);
	EXPECT_EQ(DX10Of(file).m_DXGIFormat, 91u);
	// The expected pixels come from the imaging library's own conversion, so this checks which
	// format the writer picks and where it puts the texels, not the arithmetic of the conversion.
	CImageSurface	expected(bgra4->m_Frames[0].m_Maps[0], bgra4->m_Format);
	ASSERT_TRUE(expected.Convert(CImage::Format_BGRA8_sRGB));
	EXPECT_EQ(Bytes(file.begin() + 148, file.end()), MapBytes(CImageMap(expected.m_Size, expected.m_RawData)));
	// MakeImage with the same arguments gives the same pixels, so a second image serves as the
	// untouched original.
	EXPECT_EQ(MapBytes(bgra4->m_Frames[0].m_Maps[0]), MapBytes(MakeImage(CImage::Format_BGRA4_sRGB, CUint3(5, 3, 1))->m_Frames[0].m_Maps[0])) << "the image is left as it was";
	// BGR8 with the option on: still a legacy header.
	SImageSaveRange	dx10;
	dx10.m_Flags = 1;
	file = Saved(*MakeImage(CImage::Format_BGR8, CUint3(3, 3, 1)), dx10);
	EXPECT_EQ(HeaderOf(file).m_PixelFormatFlags, 0x40u);
	// 27 bytes are 3 rows of 9, with no padding at the end of a row.
	EXPECT_EQ(file.size(), 128u + 27);

	// The estimate is the file's size: headers plus every selected surface.
	struct SCase { u32 m_Format; u32 m_Faces; u32 m_Flags; };
	const SCase	cases[] =
	{
		{ CImage::Format_BGRA8, 1, 0 }, { CImage::Format_BGRA8, 6, 1 }, { CImage::Format_BC3, 1, 0 }, { CImage::Format_BC1_sRGB, 6, 0 },
		{ CImage::Format_Fp16RGBA, 1, 1 }, { CImage::Format_BGRA4_sRGB, 1, 0 }, { CImage::Format_ETC2_RGBA, 6, 1 },
	};
	for (const SCase &c : cases)
	{
		// Four levels of which level 0 is left out: 10 x 6, 5 x 3 and 2 x 1, together 77 texels.
		// In BGRA8 that is 308 bytes a face, so the first case gives 128 + 308 = 436 bytes and the
		// second, with six faces and DX10, 148 + 1848 = 1996.
		const PImage	image = MakeImage(c.m_Format, CUint3(20, 12, 1), 4, c.m_Faces);
		SImageSaveRange	range;
		// The estimate needs the format in the range and returns 0 without it, as checked below,
		// while a save also works with the default range.
		range.m_Format = c.m_Format;
		range.m_Flags = c.m_Flags;
		range.SetMipRange(1, 3);
		EXPECT_EQ(m_Codec.EstimateSaveSize(range, *image), Saved(*image, range).size()) << CImage::GetFormatName(c.m_Format);
	}
	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	EXPECT_EQ(m_Codec.EstimateSaveSize(SImageSaveRange(), *image), 0u) << "range format 0";
	SImageSaveRange	pvrtc;
	pvrtc.m_Format = CImage::Format_PVRTC1_RGBA4_sRGB;
	// The estimate follows the range's format and not the image's. PVRTC1 sRGB is written as
	// BGRA8_sRGB, which needs the DX10 header: 148 bytes and 4 x 4 x 4 of pixels.
	EXPECT_EQ(m_Codec.EstimateSaveSize(pvrtc, *image), 148u + 64);
	EXPECT_EQ(m_Codec.EstimateSaveSize(pvrtc, CImage::SMipRangeView()), 0u);
}

// Saves and reloads each format that can be converted to its written form, as 2D and as cube map,
// with and without the DX10 option.
TEST_F(DdsSave, EveryWritableFormatRoundTrips)
{
	u32	tried = 0;
	for (u32 format = 1; format < CImage::Format_Count; ++format)
	{
		DDS::SDDSHeader		h;
		DDS::SDDSHeaderDX10	x;
		const u32	written = DDS::_FillPixelFormat(format, h, x, false);
		// Having a row in the table is not enough. PVRTC1, for one, is given BGRA8 as its written
		// format but has no conversion to it.
		if (!CImageSurface::CanConvert(format, written))
			continue;
		for (u32 faces : { 1u, 6u })
		{
			for (u32 flags : { 0u, 1u })
			{
				// The seeds do not repeat: the four combinations add 1, 2, 6 and 7, and the next
				// format begins 7 higher.
				const PImage	image = MakeImage(format, CUint3(12, 8, 1), 3, faces, format * 7 + faces + flags);
				SImageSaveRange	range;
				range.m_Flags = flags;
				CTexts	texts;
				ASSERT_TRUE(Save(*image, Path("rt.dds"), range, &texts)) << CImage::GetFormatName(format) << ::testing::PrintToString(texts);
				const PImage	back = LoadFile(m_Dir / "rt.dds", &texts);
				ASSERT_NE(back, nullptr) << CImage::GetFormatName(format) << ::testing::PrintToString(texts);
				EXPECT_EQ(back->m_Format, written) << CImage::GetFormatName(format);
				EXPECT_EQ(back->m_Flags, image->m_Flags);
				ASSERT_EQ(back->m_Frames[0].m_Maps.Count(), 3 * faces);
				for (u32 i = 0; i < 3 * faces; ++i)
				{
					const CImageMap	&map = image->m_Frames[0].m_Maps[i];
					EXPECT_EQ(back->m_Frames[0].m_Maps[i].m_Size, map.m_Size);
					// For formats written as they are this asks for a conversion to the same
					// format, which has to succeed and leave the bytes to be compared.
					CImageSurface	want(map, format);
					ASSERT_TRUE(want.Convert(written));
					EXPECT_EQ(MapBytes(back->m_Frames[0].m_Maps[i]), MapBytes(CImageMap(want.m_Size, want.m_RawData))) << CImage::GetFormatName(format) << " map " << i << " flags " << flags;
				}
				++tried;
			}
		}
	}
	// The 25 formats of the table in four combinations each. Without this floor the skip above
	// could empty the loop and the test would still pass.
	EXPECT_GE(tried, 4u * 25);
}

// Goes through the ways a save fails, and which of them leave a message and which are silent.
TEST_F(DdsSave, RefusalsAndShortWrites)
{
	// The save that is expected to log its line runs between the plugin's startup and shutdown.
	ASSERT_NE(StartupPlugin_image_codec_dds(), nullptr);
	EXPECT_TRUE(SavesLoggingItsLine(*MakeImage(CImage::Format_Lum8, CUint3(2, 2, 1)), "logged.dds", "ImageCodec|DDS", "DDS"));
	ShutdownPlugin_image_codec_dds();

	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	ExpectSharedSaveRefusals(*image, "DDS writer", "dds");
	CTexts	texts;
	const PImage	invalid = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	// The format is changed after the image is made, so its pixels and sizes are in order and the
	// format alone is the reason for the refusal.
	invalid->m_Format = CImage::Format_Invalid;
	EXPECT_FALSE(Save(*invalid, Path("a.dds"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "DDS writer: Cannot save DDS file with image format Invalid" });
	EXPECT_FALSE(Save(*MakeImage(CImage::Format_PVRTC1_RGB4, CUint3(8, 8, 1)), Path("a.dds"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "DDS writer: Cannot convert from format PVRTC1_RGB4 to BGRA8" });
	// A second map without pixels.
	const PImage	noPixels = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), 2);
	// Only level 1 loses its pixels. The save has to look at all the maps it would write, and it
	// returns false without a message.
	noPixels->m_Frames[0].m_Maps[1].m_RawData = nullptr;
	EXPECT_FALSE(Save(*noPixels, Path("a.dds"), SImageSaveRange(), &texts));
	EXPECT_TRUE(texts.empty());
	// A conversion that runs out of memory.
	{
		const PImage	big = MakeImage(CImage::Format_BGRA4_sRGB, CUint3(128, 128, 1));
		// The BGRA4 pixels take 32768 bytes and the BGRA8 copy 65536, so the limit of 40000 stops
		// the conversion. The image is made before the limit begins.
		CScopedNoMemory	noMemory(40000);
		EXPECT_FALSE(Save(*big, Path("a.dds"), SImageSaveRange(), &texts));
	}
	EXPECT_EQ(texts, CTexts{ "DDS writer: Failed converting from format BGRA4_sRGB to BGRA8_sRGB" });

	// Streams that take only part of the file: silent in the headers, a
	// message in the levels.
	DDS::SSavePlan	plan;
	CMessageStream	messages;
	SImageSaveRange	dx10;
	dx10.m_Flags = 1;
	// The plan is prepared once and then written to several streams. A complete file would have
	// 148 + 64 = 212 bytes, so even the room of 200 is too small.
	ASSERT_TRUE(DDS::PrepareSave(*image, dx10, messages, plan));
	for (u32 room : { 0u, 100u, 140u, 148u, 200u })
	{
		// One byte more than the stream is told about, so that the buffer is not empty when room
		// is 0.
		Bytes			buffer(room + 1);
		CMemoryStream	stream(buffer.data(), room);
		CMessageStream	m;
		EXPECT_FALSE(DDS::Write(stream, plan, Flarewisp::CString("x.dds"), m)) << room;
		// 100 bytes end inside the first header and 140 inside the second, both silent. With 148
		// the headers just fit and the first level fails, which is where the message begins.
		EXPECT_EQ(MessageTexts(m), room < 148 ? CTexts() : CTexts{ "DDS writer: Failed writing to DDS file \"x.dds\"" }) << room;
	}
}

// Checks reader and writer against another implementation, since round trips alone would not
// notice a mistake that both sides share.
TEST_F(DdsSave, ImageMagickFilesAndOurs)
{
	if (!HasMagick())
		GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
	// The script puts its files into the test's own directory. Its path is quoted for the shell,
	// and an exit code other than 0 ends the test.
	ASSERT_EQ(system(("sh '" QW_DDS_TEST_FIXTURES "/make_dds_fixtures.sh' '" + m_Dir.Path() + "'").c_str()), 0);
	struct SCase { const char *m_File; u32 m_Format; u32 m_Maps; int m_Tolerance; };
	const SCase	cases[] =
	{
		{ "dxt1.dds", CImage::Format_BC1, 1, 1 },			// palette rounding differs by one
		{ "dxt5_mips.dds", CImage::Format_BC3, 5, 1 },
		{ "bgra.dds", CImage::Format_BGRA8, 1, 0 },
		{ "bgr.dds", CImage::Format_BGR8, 1, 0 },
	};
	for (const SCase &c : cases)
	{
		CTexts	texts;
		const PImage	image = LoadFile(m_Dir / c.m_File, &texts);
		ASSERT_NE(image, nullptr) << c.m_File << ::testing::PrintToString(texts);
		EXPECT_EQ(image->m_Format, c.m_Format) << c.m_File;
		EXPECT_EQ(image->m_Frames[0].m_Maps.Count(), c.m_Maps) << c.m_File;
		EXPECT_LE(LargestDifference(ToRGBA(*image), MagickFirstRGBA(m_Dir / c.m_File)), c.m_Tolerance) << c.m_File;
	}
	// ImageMagick reads what we write (blocks made by the imaging library's
	// encoder, as a bake makes them).
	for (u32 format : { u32(CImage::Format_BGRA8), u32(CImage::Format_BGR8), u32(CImage::Format_BC1), u32(CImage::Format_BC3) })
	{
		const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(12, 8, 1), 1, 1, format + 40);
		CImageSurface	surface(image->m_Frames[0].m_Maps[0], CImage::Format_BGRA8);
		ASSERT_TRUE(surface.Convert(format));
		// The converted pixels replace those of the map, and the image's format has to change with
		// them; otherwise the saver would take the new bytes for BGRA8.
		surface.ExportToMap(image->m_Frames[0].m_Maps[0]);
		image->m_Format = format;
		const bool		blocks = (CImage::FormatFlags(format) & CImage::FormatFlag_Compressed) != 0;
		ASSERT_TRUE(Save(*image, Path("ours.dds")));
		// Block formats may differ by one from rounding in the palette. The uncompressed ones have
		// to match exactly.
		EXPECT_LE(LargestDifference(MagickFirstRGBA(m_Dir / "ours.dds"), ToRGBA(*image)), blocks ? 1 : 0) << CImage::GetFormatName(format);
	}
}
