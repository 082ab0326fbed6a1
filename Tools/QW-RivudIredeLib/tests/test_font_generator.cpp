// The font texture generator with Debian's DejaVu Sans: tiling, placement
// and size against FreeType's own rendering, the background and glyph
// tables per format and alpha mode, cutting at the tile, and its messages.
#include "generator_test_world.h"

#include "RivudIrede_AssetGeneratorTexture_Font.h"

#include "hbo_class_definition.h"

#include <ft2build.h>
#include FT_FREETYPE_H

using namespace QwBakerTest;

namespace
{
	// Puts a real font into the pack, so the generator's output can be held against FreeType
	// reading the same bytes.
	class FontGenerator : public CGeneratorTest
	{
	protected:
		void	SetUp() override
		{
			CGeneratorTest::SetUp();
			m_Font = ReadFile(SystemFont("DejaVuSans.ttf"));
			ASSERT_FALSE(m_Font.empty());
			m_World.Write("Fonts/DejaVuSans.ttf", m_Font);
		}

		// A generator of the fields' text over the pack's DejaVu Sans.
		CAssetGeneratorTexture_Font	*Generator(const std::string &fields)
		{
			// The fields come after FontAsset, so a case may name FontAsset again; the font error
			// cases in CharacterSetsAndTiles rely on the later value winning.
			return LoadGenerator<CAssetGeneratorTexture_Font>("Textures/font.qwtx",
				ObjectText("CAssetGeneratorTexture_Font", 1, "\tFontAsset = \"Fonts/DejaVuSans.ttf\";\n" + fields));
		}

		// Must outlive a face made over it: FT_New_Memory_Face reads from this buffer and does not
		// copy it.
		std::string	m_Font;
	};

	// One pixel of a surface.
	std::vector<u8>	Pixel(const CImageSurface &surface, u32 x, u32 y)
	{
		const u32	size = CImage::FormatPixelSize(surface.m_Format);
		// Rows are taken as packed, with no padding, and a pixel as whole bytes, so
		// block-compressed surfaces cannot be read this way. Widening y first keeps the product
		// out of 32-bit overflow.
		const u8	*p = surface.m_RawData->Data() + (u64(y) * surface.m_Size.x() + x) * size;
		return std::vector<u8>(p, p + size);
	}
}

TEST_F(FontGenerator, AutoTiling)
{
	// In each pair the columns are the count divided by the rows, rounded up: 95 over 8 rows needs
	// 12. 108 fills 12 x 9 exactly, and 109 forces a thirteenth column.
	const std::pair<u32, CUint2>	kCases[] =
	{
		{ 1, CUint2(1, 1) }, { 10, CUint2(4, 3) }, { 36, CUint2(8, 5) }, { 95, CUint2(12, 8) }, { 108, CUint2(12, 9) },
		{ 109, CUint2(13, 9) }, { 200, CUint2(17, 12) },
	};
	for (const auto &c : kCases)
		EXPECT_EQ(CAssetGeneratorTexture_Font::AutoTiling(c.first), c.second) << c.first;
}

TEST_F(FontGenerator, DefaultCharactersAreFreeTypesGlyphsInTheirTiles)
{
	// 95 characters on 512 x 512: 12 x 8 tiles of 42 x 64, the size
	// (int)(0.75 x 42 x 64) = 2016 in 26.6 points at 100 dpi, each glyph
	// exactly FreeType's bitmap at the pen plus its bearings.
	CAssetGeneratorTexture_Font	*generator = Generator("\tDimensions = uint3(512, 512, 1);\n\tFormat = Lum8;\n");
	ASSERT_NE(generator, nullptr);
	EXPECT_EQ(generator->m_CharacterSet.Length(), 95u);
	CMessageStream	messages;
	const PImage	image = generator->Generate(messages, nullptr);
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(messages.Count(), 0u);
	const CImageSurface	surface = Face(*image);

	FT_Library	library;
	ASSERT_EQ(FT_Init_FreeType(&library), 0);
	FT_Face		face;
	ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(m_Font.data()), FT_Long(m_Font.size()), 0, &face), 0);
	// A zero height and vertical resolution take the width's and the horizontal one's values. 2016
	// is 31.5 points, which at 100 dpi makes 43.75 pixels to the em.
	ASSERT_EQ(FT_Set_Char_Size(face, 2016, 0, 100, 0), 0);
	for (char c : { 'H', 'g', '~', '!' })
	{
		ASSERT_EQ(FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER), 0);
		const FT_GlyphSlot	slot = face->glyph;
		// The default set runs in code order from the space: 'H' is 72 - 32 = 40, which is column
		// 4 of row 3.
		const u32	i = u32(c - ' ');
		// Pen and bearings are both in 1/64 pixel and are added before the shift, so the pen's
		// fraction counts. 268 is a tenth of the tile's 42 x 64 = 2688, rounded down; 3072 puts
		// the baseline at row 48, three quarters down the tile.
		const s64	left = std::clamp<s64>((268 + slot->metrics.horiBearingX) >> 6, 0, 42);
		const s64	top = std::clamp<s64>((3072 - slot->metrics.horiBearingY) >> 6, 0, 64);
		// Multiplying before dividing spreads out the 8 columns that 12 x 42 = 504 leaves over:
		// column 4 starts at 2048 / 12 = 170, where 4 x 42 would give 168.
		const u32	tileX = (i % 12) * 512 / 12;
		const u32	tileY = (i / 12) * 512 / 8;
		// The whole tile: the glyph's coverage where it lies, black elsewhere.
		for (u32 y = 0; y < 64; ++y)
		{
			for (u32 x = 0; x < 42; ++x)
			{
				const s64	gx = s64(x) - left;
				const s64	gy = s64(y) - top;
				u32	v = 0;
				if (gx >= 0 && gy >= 0 && gx < s64(slot->bitmap.width) && gy < s64(slot->bitmap.rows))
					v = slot->bitmap.buffer[gy * slot->bitmap.pitch + gx];
				// Full coverage comes out as 65025 >> 8 = 254, not 255.
				ASSERT_EQ(Pixel(surface, tileX + x, tileY + y)[0], u8((v * 255) >> 8)) << c << " at " << x << "," << y;
			}
		}
	}
	FT_Done_Face(face);
	FT_Done_FreeType(library);
}

TEST_F(FontGenerator, BackgroundAndGlyphTables)
{
	// BaseColor (1, 0.5, 0.25, 0.5) gives R 255, G 128, B 64, A 128; a full
	// block's inner coverage 255 gives a = (255 x 128) >> 8 = 127.
	struct SCase
	{
		const char		*m_Format;
		const char		*m_AlphaMode;
		// Expected bytes in memory order, blue first in the BGR formats. Vector lengths are
		// compared too, so they also fix the pixel size of the generated format.
		std::vector<u8>	m_Background;
		std::vector<u8>	m_Glyph;
	};
	// Where colour is scaled by a = 127, red gives (255 x 127) >> 8 = 126, green 63 and blue 31.
	// The luminance rows match the blue value: 64 unscaled, 31 scaled by a, and in Lum8 and
	// Fp16Lum (64 x 255) >> 8 = 63, scaled by coverage alone.
	const SCase	kCases[] =
	{
		{ "BGRA8", "StandardAlpha", { 64, 128, 255, 0 }, { 64, 128, 255, 127 } },
		{ "BGRA8", "NoAlpha", { 0, 0, 0, 255 }, { 31, 63, 126, 255 } },
		{ "BGRA8", "PremultipliedAlpha", { 0, 0, 0, 0 }, { 31, 63, 126, 127 } },
		{ "BC3_DXT5", "PremultipliedAlpha", { 0, 0, 0, 0 }, { 31, 63, 126, 127 } },		// generated in BGRA8
		{ "LumAlpha8", "StandardAlpha", { 64, 0 }, { 64, 127 } },
		{ "Fp32LumAlpha", "NoAlpha", { 0, 255 }, { 31, 255 } },
		{ "LumAlpha8", "PremultipliedAlpha", { 0, 0 }, { 31, 127 } },
		{ "BGR8", "PremultipliedAlpha", { 0, 0, 0 }, { 31, 63, 126 } },				// no alpha channel: no alpha mode
		{ "Lum8", "StandardAlpha", { 0 }, { 63 } },
		{ "Fp16Lum", "StandardAlpha", { 0 }, { 63 } },
	};
	for (const SCase &c : kCases)
	{
		// The escapes are the UTF-8 bytes of U+2588, the full block. A hex escape runs on over hex
		// digits, so a digit or a letter from A to F typed right after the last one would be
		// swallowed by it.
		CAssetGeneratorTexture_Font	*generator = Generator(std::string("\tDimensions = uint3(64, 64, 1);\n\tFormat = ") + c.m_Format +
															";\n\tAlphaMode = " + c.m_AlphaMode + ";\n\tCharacterSet = \"\xE2\x96\x88\";\n" +
															"\tBaseColor = float4(1, 0.5, 0.25, 0.5);\n");
		ASSERT_NE(generator, nullptr);
		// The surface takes the generation format, not the field's: BC3_DXT5 has no addressable
		// pixels, and the Fp32LumAlpha row expects two bytes a pixel.
		const u32	format = generator->GetGenerationFormat();
		CImageSurface	surface = NewSurface(format, CUint3(64, 64, 1));
		CMessageStream	messages;
		ASSERT_TRUE(generator->GenerateTexels(surface, 0, 0, nullptr, messages)) << c.m_Format;
		EXPECT_EQ(messages.Count(), 0u);
		EXPECT_EQ(Pixel(surface, 32, 32), c.m_Glyph) << c.m_Format << " " << c.m_AlphaMode;
		EXPECT_EQ(Pixel(surface, 1, 32), c.m_Background) << c.m_Format << " " << c.m_AlphaMode;

		// Without a font, the background everywhere.
		generator->m_FontAsset = CString();
		// The surface still holds the glyph from the first run, so the centre must be written over
		// to pass. An empty font path is no error, unlike one naming a missing file.
		ASSERT_TRUE(generator->GenerateTexels(surface, 0, 0, nullptr, messages));
		EXPECT_EQ(Pixel(surface, 32, 32), c.m_Background) << c.m_Format;
		EXPECT_EQ(messages.Count(), 0u);
	}
}

TEST_F(FontGenerator, GlyphsAreCutAtTheirTile)
{
	// Two full blocks twice too large for their tiles, then a space: ink
	// reaches each block tile's right and bottom edges, never the next tile.
	CAssetGeneratorTexture_Font	*generator = Generator("\tDimensions = uint3(96, 32, 1);\n\tFormat = Lum8;\n\tTileMode = Manual;\n\tTiles = uint2(3, 1);\n"
														   "\tGlyphScale = 2;\n\tCharacterSet = \"\xE2\x96\x88\xE2\x96\x88 \";\n");
	ASSERT_NE(generator, nullptr);
	CMessageStream	messages;
	const PImage	image = generator->Generate(messages, nullptr);
	ASSERT_NE(image, nullptr);
	const CImageSurface	surface = Face(*image);
	for (u32 tile = 0; tile < 2; ++tile)
	{
		EXPECT_NE(Pixel(surface, tile * 32 + 31, 31)[0], 0) << tile;
		EXPECT_EQ(Pixel(surface, tile * 32, 0)[0], 0) << tile;		// the pen's left offset
	}
	// The third character is a space and draws nothing, so a lit pixel here could only have
	// spilled from a block before it.
	for (u32 y = 0; y < 32; ++y)
		for (u32 x = 64; x < 96; ++x)
			ASSERT_EQ(Pixel(surface, x, y)[0], 0) << x << "," << y;
}

TEST_F(FontGenerator, CharacterSetsAndTiles)
{
	const std::string	kFields = "\tDimensions = uint3(32, 32, 1);\n\tFormat = Lum8;\n";
	struct SCase
	{
		std::string					m_Fields;
		bool						m_Result;
		std::vector<std::string>	m_Messages;
		// Whether some byte ends up non-zero. The Lum8 background is 0, so that means glyph
		// pixels; failed runs must leave the surface black.
		bool						m_Ink;
	};
	// Five characters against 2 x 2 = 4 tiles only warn and still draw, while a zero in Tiles
	// fails in Manual mode. The last case names the generator's own file, which is there but is no
	// font, hence an error other than the missing file's.
	const SCase	kCases[] =
	{
		{ "\tCharacterSet = \"ABCDE\";\n", true, {}, true },
		{ "\tCharacterSet = \"ABCDE\";\n\tTileMode = Manual;\n\tTiles = uint2(2, 2);\n", true,
		  { "W:Character-set has more characters than the total number of tiles. Increase the value of the 'Tiles' property so it fits all the characters specified in the charset." }, true },
		{ "\tCharacterSet = \"ABCDE\";\n\tTileMode = Manual;\n\tTiles = uint2(0, 3);\n", false,
		  { "E:Cannot generate texture: Tiles must be at least 1x1 (got 0x3)" }, false },
		// A lone high surrogate decodes to nothing, and so does an empty set.
		{ "\tCharacterSet = \"\xED\xA0\x80\";\n", true, {}, false },
		{ "\tCharacterSet = \"\";\n\tTiles = uint2(0, 0);\n", true, {}, false },
		{ "\tFontAsset = \"Fonts/missing.ttf\";\n", false, { "E:Couldn't load font file \"Fonts/missing.ttf\"" }, false },
		{ "\tFontAsset = \"../outside.ttf\";\n", false, { "E:Couldn't load font file \"../outside.ttf\"" }, false },
		{ "\tFontAsset = \"Textures/font.qwtx\";\n", false, { "E:Freetype library failed to open the font \"Textures/font.qwtx\"" }, false },
	};
	// Real font data, so the "../outside.ttf" case turns on where the path leads and not on what
	// the file holds.
	WriteFile(m_World.Root() + "/outside.ttf", m_Font);
	for (const SCase &c : kCases)
	{
		CAssetGeneratorTexture_Font	*generator = Generator(kFields + c.m_Fields);
		ASSERT_NE(generator, nullptr) << c.m_Fields;
		CImageSurface	surface = NewSurface(CImage::Format_Lum8, CUint3(32, 32, 1));
		CMessageStream	messages;
		EXPECT_EQ(generator->GenerateTexels(surface, 0, 0, nullptr, messages), c.m_Result) << c.m_Fields;
		EXPECT_EQ(Messages(messages), c.m_Messages) << c.m_Fields;
		const std::vector<u8>	bytes = Bytes(surface);
		EXPECT_EQ(std::any_of(bytes.begin(), bytes.end(), [](u8 b) { return b != 0; }), c.m_Ink) << c.m_Fields;
		// Through the road, the kind's own error is the only one.
		if (!c.m_Result)
		{
			CMessageStream	road;
			EXPECT_EQ(generator->Generate(road, nullptr), nullptr);
			EXPECT_EQ(Messages(road), c.m_Messages);
		}
	}

	// A surface the kind does not write.
	CAssetGeneratorTexture_Font	*generator = Generator(kFields);
	// The generator is set to Lum8, so the refusal must come from the format of the surface handed
	// in; 30 is Format_Fp32RGBA's number.
	CImageSurface	surface = NewSurface(CImage::Format_Fp32RGBA, CUint3(4, 4, 1));
	CMessageStream	messages;
	EXPECT_FALSE(generator->GenerateTexels(surface, 0, 0, nullptr, messages));
	EXPECT_EQ(Messages(messages), std::vector<std::string>({ "E:Cannot generate texture: Unsupported image format 30" }));
}

TEST_F(FontGenerator, FieldsShownByTheirMode)
{
	CAssetGeneratorTexture_Font	*generator = Generator("");
	ASSERT_NE(generator, nullptr);
	const HBO::CClassDefinition	*def = CAssetGeneratorTexture_Font::m_ClassDefinition;
	const HBO::CFieldDefinition	*tiles = def->Field(CAssetGeneratorTexture_Font::FindFieldIndex(CStringView("Tiles")));
	const HBO::CFieldDefinition	*alpha = def->Field(CAssetGeneratorTexture_Font::FindFieldIndex(CStringView("AlphaMode")));
	EXPECT_STREQ(tiles->Category(), "Layout");
	EXPECT_STREQ(alpha->Category(), "Image");
	// IsIgnored goes by the object's present values, so the same definitions give opposite answers
	// after the two assignments below.
	EXPECT_TRUE(tiles->IsIgnored(generator));
	EXPECT_FALSE(alpha->IsIgnored(generator));		// BGRA8
	generator->m_TileMode = CAssetGeneratorTexture_Font::TileMode_Manual;
	generator->m_Format = CImage::Format_BC5_UNorm;
	EXPECT_FALSE(tiles->IsIgnored(generator));
	EXPECT_TRUE(alpha->IsIgnored(generator));
	// Raw format numbers, so renumbering the image formats breaks this table.
	const std::pair<u32, bool>	kAlpha[] =
	{
		{ 1, false }, { 2, true }, { 3, false }, { 4, true }, { 8, true }, { 13, true }, { 14, false }, { 15, false }, { 17, false },
		{ 18, true }, { 19, true }, { 23, false }, { 24, true }, { 27, true }, { 28, false }, { 29, true }, { 30, true }, { 31, false }, { 33, true },
	};
	for (const auto &a : kAlpha)
		EXPECT_EQ(CAssetGeneratorTexture_Font::FormatHasAlpha(a.first), a.second) << a.first;
}
