// The font texture generator: background, tiling, and each glyph drawn into
// its tile.
#include "RivudIrede_AssetGeneratorTexture_Font.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "kr_file.h"
#include "kr_string_unicode.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		constexpr s32	kSemantic_FilePath = 4;
		constexpr s32	kSemantic_CharacterSet = 26;
		constexpr s32	kSemantic_Relative = 24;
		constexpr s32	kSemantic_Color = 17;

		// Serves as both the constructor's initial value and the field's declared default, so the
		// two agree. It holds 95 characters, for which AutoTiling picks 12 x 8.
		const char	kPrintableAscii[] =
			" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

		// The colour as bytes (trunc(c x 256) within 0..255), NaN as 0.
		u8	ColorByte(float c)
		{
			// Same conversion as the constant generator: 0.5 becomes 128 and 1.0 is held at 255.
			const float	scaled = c * 256.0f;
			if (!(scaled > 0.0f))
				return 0;
			return scaled >= 255.0f ? 255 : u8(scaled);
		}

		// A float made an int for the 26.6 arithmetic, within a range no tile
		// reaches (the fields come from files).
		s64		TruncClamped(float value, float limit)
		{
			// Written as a negated comparison so that NaN enters this branch too and is then told
			// apart by being unequal to itself. Clamping before the cast matters because a float
			// outside the s64 range has no defined conversion.
			if (!(value > -limit))
				return value != value ? 0 : s64(-limit);
			if (value > limit)
				return s64(limit);
			return s64(value);
		}

		struct SColor
		{
			u8	r, g, b, a;
		};

		// One glyph bitmap read as one coverage byte per pixel, row 0 on top.
		class CCoverage
		{
		public:
			// Keeps a reference to the bitmap, not a copy, so the object is valid only until the
			// next FT_Load_Char replaces the glyph in the slot. The width is cut to what one row's
			// bytes can hold: a mono bitmap with a pitch of 2 holds 16 pixels, so a stated width
			// of 20 is read as 16.
			explicit CCoverage(const FT_Bitmap &bitmap)
			:	m_Bitmap(bitmap)
			{
				// Widened to 64 bits before negating, since the most negative int has no positive
				// counterpart in 32 bits.
				const u32	pitch = u32(bitmap.pitch < 0 ? -s64(bitmap.pitch) : s64(bitmap.pitch));
				m_Pitch = pitch;
				u64	perRow = 0;		// pixels one row's bytes hold
				switch (bitmap.pixel_mode)
				{
				case FT_PIXEL_MODE_GRAY:	perRow = pitch; break;
				case FT_PIXEL_MODE_MONO:	perRow = u64(pitch) * 8; break;
				case FT_PIXEL_MODE_GRAY2:	perRow = u64(pitch) * 4; break;
				case FT_PIXEL_MODE_GRAY4:	perRow = u64(pitch) * 2; break;
				case FT_PIXEL_MODE_BGRA:	perRow = pitch / 4; break;
				default:					perRow = 0; break;		// never rendered in the normal mode
				}
				// A glyph without a bitmap, such as a space, has a null buffer. Zero width and
				// rows then keep the drawing loop from calling Row on it.
				m_Width = bitmap.buffer == nullptr ? 0 : u32(perRow < bitmap.width ? perRow : bitmap.width);
				m_Rows = bitmap.buffer == nullptr ? 0 : bitmap.rows;
			}

			u32		Width() const { return m_Width; }
			u32		Rows() const { return m_Rows; }

			// The row number r counts from the top and must be below Rows(); with 10 rows and a
			// negative pitch, row 0 is read from stored row 9.
			const u8	*Row(u32 r) const
			{
				// A negative pitch flows upwards: the top row is the block's last.
				const u32	stored = m_Bitmap.pitch < 0 ? m_Rows - 1 - r : r;
				return m_Bitmap.buffer + u64(stored) * m_Pitch;
			}

			// Brings each pixel mode to the range 0..255, so callers can use the result as an
			// index into a 256-entry table. The column x must be below Width().
			u8		At(const u8 *row, u32 x) const
			{
				switch (m_Bitmap.pixel_mode)
				{
				case FT_PIXEL_MODE_GRAY:
				{
					// With fewer than 256 grey levels the top level is stretched to 255: for 5
					// levels, a value of 2 gives 2 * 255 / 4 = 127. Level counts of 0, 1 or at
					// least 256 mean that the byte is used unchanged.
					const u32	grays = m_Bitmap.num_grays;
					return grays <= 1 || grays >= 256 ? row[x] : u8(row[x] >= grays - 1 ? 255u : row[x] * 255u / (grays - 1));
				}
				// The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
				case FT_PIXEL_MODE_MONO:	return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 255 : 0;
				// Four pixels to a byte, the leftmost in the top two bits; multiplying by 85 maps
				// the highest value 3 to 255.
				case FT_PIXEL_MODE_GRAY2:	return u8(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
				// Two pixels to a byte, the high nibble first; multiplying by 17 maps 15 to 255.
				case FT_PIXEL_MODE_GRAY4:	return u8(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
				// For a coloured glyph only the alpha byte counts as coverage; its own colours are
				// dropped in favour of the generator's.
				case FT_PIXEL_MODE_BGRA:	return row[x * 4 + 3];
				default:					return 0;
				}
			}

			// True exactly when At would return row[x] unchanged. DrawRow relies on this to index
			// the pixel table with raw bytes, so both conditions must change together.
			bool	IsPlainGray() const { return m_Bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && (m_Bitmap.num_grays <= 1 || m_Bitmap.num_grays >= 256); }

		private:
			const FT_Bitmap	&m_Bitmap;
			u32				m_Pitch = 0;
			u32				m_Width = 0;
			u32				m_Rows = 0;
		};

		// The pixel written for a coverage byte, in the surface's layout.
		struct SGlyphWriter
		{
			u32		m_Format;
			u32		m_AlphaMode;
			SColor	m_Color;

			// Writes one to four bytes, depending on the format. _Generate calls it once for each
			// of the 256 coverage values to build a table, and glyph drawing then only copies from
			// that table.
			void	Write(u8 *pixel, u32 v) const
			{
				// Division by 256 is done as a shift, so full coverage with full alpha gives (255
				// * 255) >> 8 = 254, and a colour byte of 255 multiplied by that gives 253.
				const u32	a = (v * m_Color.a) >> 8;
				const u8	sb = u8((a * m_Color.b) >> 8);
				const u8	sg = u8((a * m_Color.g) >> 8);
				const u8	sr = u8((a * m_Color.r) >> 8);
				switch (m_Format)
				{
				case CImage::Format_BGRA8:
					// Standard alpha keeps the colour unscaled and puts coverage in alpha alone,
					// so edge texels do not darken. The other two modes scale the colour by
					// coverage and alpha, and differ in the alpha byte.
					if (m_AlphaMode == CAssetGeneratorTexture_Font::AlphaMode_StandardAlpha)
						pixel[0] = m_Color.b, pixel[1] = m_Color.g, pixel[2] = m_Color.r, pixel[3] = u8(a);
					else
						pixel[0] = sb, pixel[1] = sg, pixel[2] = sr, pixel[3] = m_AlphaMode == CAssetGeneratorTexture_Font::AlphaMode_NoAlpha ? 255 : u8(a);
					break;
				case CImage::Format_LumAlpha8:
					// The single luminance byte is taken from the colour's blue channel, here and
					// in the Lum8 case.
					if (m_AlphaMode == CAssetGeneratorTexture_Font::AlphaMode_StandardAlpha)
						pixel[0] = m_Color.b, pixel[1] = u8(a);
					else
						pixel[0] = sb, pixel[1] = m_AlphaMode == CAssetGeneratorTexture_Font::AlphaMode_NoAlpha ? 255 : u8(a);
					break;
				case CImage::Format_BGR8:
					pixel[0] = sb, pixel[1] = sg, pixel[2] = sr;
					break;
				default:	// Lum8
					// Scaled by coverage only: with one channel the colour's alpha has no effect.
					pixel[0] = u8((v * m_Color.b) >> 8);
					break;
				}
			}
		};

		// One row of a glyph: each coverage byte looked up in the pixels made
		// once per generation. Zero coverage writes the background, which a
		// glyph's tile still holds when tiles do not overlap (at least one
		// texel each way): then runs of such pixels are left as they are.
		template<u32 _Size, bool _SkipEmpty>
		void	DrawRow(u8 *dst, const u8 (*pixelOf)[4], const CCoverage &coverage, const u8 *src, u32 count)
		{
			u32	c = 0;
			if (coverage.IsPlainGray())
			{
				// Eight coverage bytes at a time: an empty run costs one test.
				for (; _SkipEmpty && c + 8 <= count; c += 8)
				{
					// Copied through memcpy because the source row has no alignment guarantee for
					// a 64-bit read.
					u64	group;
					memcpy(&group, src + c, 8);
					if (group == 0)
						continue;
					// A group with any coverage is written whole, zero bytes included. This leaves
					// the same result, because pixelOf[0] equals the background already in the
					// tile.
					for (u32 i = c; i < c + 8; ++i)
						memcpy(dst + i * _Size, pixelOf[src[i]], _Size);
				}
				for (; c < count; ++c)
				{
					// Handles the last 0 to 7 bytes after the grouped loop, or the whole row when
					// empty pixels must be written, since the grouped loop does not run then.
					if (!_SkipEmpty || src[c] != 0)
						memcpy(dst + c * _Size, pixelOf[src[c]], _Size);
				}
				return;
			}
			for (; c < count; ++c)
			{
				const u8	v = coverage.At(src, c);
				if (!_SkipEmpty || v != 0)
					memcpy(dst + c * _Size, pixelOf[v], _Size);
			}
		}

		template<bool _SkipEmpty>
		void	DrawRow(u32 pixelSize, u8 *dst, const u8 (*pixelOf)[4], const CCoverage &coverage, const u8 *src, u32 count)
		{
			// Turns the run-time pixel size into a template argument, so each inner loop copies a
			// fixed number of bytes. The four supported formats are one to four bytes wide.
			switch (pixelSize)
			{
			case 1:		DrawRow<1, _SkipEmpty>(dst, pixelOf, coverage, src, count); break;
			case 2:		DrawRow<2, _SkipEmpty>(dst, pixelOf, coverage, src, count); break;
			case 3:		DrawRow<3, _SkipEmpty>(dst, pixelOf, coverage, src, count); break;
			default:	DrawRow<4, _SkipEmpty>(dst, pixelOf, coverage, src, count); break;
			}
		}

		// The background, filled band by band of tile rows just before their
		// glyphs are drawn (they then land in cache), and whatever is left
		// when the generation ends, whichever way it ends.
		class CBackground
		{
		public:
			// Picks the fill value to equal what SGlyphWriter::Write produces for coverage 0 in
			// the same format and alpha mode. DrawRow skips empty pixels on the strength of that,
			// so a change to one must be made in the other. Premultiplied alpha, Lum8 and BGR8 all
			// use 0.
			CBackground(CImageSurface &surface, u32 alphaMode, const SColor &color)
			:	m_Surface(surface)
			,	m_PixelSize(CImage::FormatPixelSize(surface.m_Format))
			,	m_RowCount(u64(surface.m_Size.y()) * surface.m_Size.z())
			{
				if (surface.m_Format == CImage::Format_BGRA8)
				{
					if (alphaMode == CAssetGeneratorTexture_Font::AlphaMode_StandardAlpha)
						m_Value = u32(color.b) | (u32(color.g) << 8) | (u32(color.r) << 16);
					else if (alphaMode == CAssetGeneratorTexture_Font::AlphaMode_NoAlpha)
						m_Value = 0xFF000000u;
				}
				else if (surface.m_Format == CImage::Format_LumAlpha8)
				{
					if (alphaMode == CAssetGeneratorTexture_Font::AlphaMode_StandardAlpha)
						m_Value = color.b;
					else if (alphaMode == CAssetGeneratorTexture_Font::AlphaMode_NoAlpha)
						m_Value = 0xFF00;
				}
			}
			// Runs on every return from _Generate once the object exists, so a failed or partly
			// drawn surface still has background in all rows not reached. The surface and its
			// buffer must outlive this object.
			~CBackground() { FillTo(m_RowCount); }

			// Rows [filled, row) of the surface, slices one after the other.
			void	FillTo(u64 row)
			{
				// The clamp lets a caller pass the largest u64 to mean the whole surface.
				if (row > m_RowCount)
					row = m_RowCount;
				// The filled edge only moves forward. Glyphs of one tile row each ask for the same
				// edge, and without this return a later request would wipe glyphs already drawn.
				if (row <= m_Filled)
					return;
				const u64	width = m_Surface.m_Size.x();
				u8			*dst = m_Surface.m_RawData->Data() + m_Filled * width * m_PixelSize;
				const u64	texels = (row - m_Filled) * width;
				// Unsupported formats also come through here, from the destructor on the error
				// path. They are cleared to zero, by rows if the pixel size is known and otherwise
				// over the whole buffer.
				if (m_Surface.m_Format == CImage::Format_BGRA8)
					Mem::Fill32(dst, m_Value, texels);
				else if (m_Surface.m_Format == CImage::Format_LumAlpha8)
					Mem::Fill16(dst, u16(m_Value), u32(texels));
				else if (m_PixelSize != 0)
					memset(dst, 0, texels * m_PixelSize);
				else
					memset(m_Surface.m_RawData->Data(), 0, m_Surface.m_RawData->DataSize());
				m_Filled = row;
			}

		private:
			CImageSurface	&m_Surface;
			u32				m_PixelSize;
			u64				m_RowCount;
			// Number of rows already holding background, counted across slices: row 0 of slice 1
			// is number H.
			u64				m_Filled = 0;
			u32				m_Value = 0;
		};

		// Columns and rows, ordered by growing product so that the first fit in AutoTiling is also
		// the smallest. The last entry holds 108 tiles, the bound tested there, so both must
		// change together.
		const u8	kAutoTiles[][2] =
		{
			{ 1, 1 }, { 2, 1 }, { 2, 2 }, { 3, 2 }, { 3, 3 }, { 4, 3 }, { 5, 3 }, { 5, 4 }, { 6, 4 }, { 6, 5 },
			{ 7, 5 }, { 8, 5 }, { 8, 6 }, { 9, 6 }, { 9, 7 }, { 10, 7 }, { 10, 8 }, { 11, 8 }, { 12, 8 }, { 12, 9 },
		};
	}

	//----------------------------------------------------------------------------

	CAssetGeneratorTexture_Font::CAssetGeneratorTexture_Font() : m_CharacterSet(kPrintableAscii) {}
	CAssetGeneratorTexture_Font::~CAssetGeneratorTexture_Font() {}

	HBO::CClassDefinition	*CAssetGeneratorTexture_Font::BuildClassDefinition(CAssetGeneratorTexture_Font *p)
	{
		typedef CAssetGeneratorTexture_Font	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CAssetGeneratorTexture_Font");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("General")
			.AddField("FontAsset", p->m_FontAsset, HBO::FieldProp_Semantic(kSemantic_FilePath) | HBO::FieldProp_Description("Path to a font file (.ttf / .otf)"))
			.AddField("CharacterSet", p->m_CharacterSet, HBO::FieldProp_Default<CString>(kPrintableAscii) | HBO::FieldProp_Semantic(kSemantic_CharacterSet) |
					  HBO::FieldProp_Description("List of characters to raster"))
			.AddField("GlyphOrigin", p->m_GlyphOrigin, HBO::FieldProp_Default<CFloat2>(CFloat2(0.1f, 0.75f)) |
					  HBO::FieldProp_MinMax<CFloat2>(CFloat2(0.0f), CFloat2(1.0f)) | HBO::FieldProp_Semantic(kSemantic_Relative) |
					  HBO::FieldProp_Description("Relative origin of each glyph inside their atlas tile"))
			.AddField("GlyphScale", p->m_GlyphScale, HBO::FieldProp_Default<float>(0.75f) | HBO::FieldProp_MinMax<float>(0.0f, 2.0f) |
					  HBO::FieldProp_Semantic(kSemantic_Relative) | HBO::FieldProp_Description("Relative scale of each glyph within the atlas tile"))
			.SetCategory("Layout")
			.AddField("TileMode", p->m_TileMode, HBO::FieldProp_EnumValue<u32>("Auto", u32(TileMode_Auto)) | HBO::FieldProp_EnumValue<u32>("Manual", u32(TileMode_Manual)) |
					  HBO::FieldProp_Description("Allows to try auto-determining the tiling, or specify it manually."))
			.AddField("Tiles", p->m_Tiles, HBO::FieldProp_Default<CUint2>(CUint2(8, 8)) | HBO::FieldProp_MinMax<CUint2>(CUint2(0, 0), CUint2(256, 256)) |
					  HBO::FieldProp_IsIgnored(&C::_IsTilesHidden) | HBO::FieldProp_Description("Atlas dimensions: Number of tiles in the U and V directions."))
			.SetCategory("Image")
			.AddField("BaseColor", p->m_BaseColor, HBO::FieldProp_Default<CFloat4>(CFloat4(1.0f)) | HBO::FieldProp_Semantic(kSemantic_Color) |
					  HBO::FieldProp_Description("Color of the font glyphs"))
			.AddField("AlphaMode", p->m_AlphaMode, HBO::FieldProp_EnumValue<u32>("NoAlpha", u32(AlphaMode_NoAlpha)) |
					  HBO::FieldProp_EnumValue<u32>("StandardAlpha", u32(AlphaMode_StandardAlpha)) |
					  HBO::FieldProp_EnumValue<u32>("PremultipliedAlpha", u32(AlphaMode_PremultipliedAlpha)) |
					  HBO::FieldProp_IsIgnored(&C::_IsAlphaModeHidden) | HBO::FieldProp_Description("How to generate the texture with respect to the alpha channel"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAssetGeneratorTexture_Font)

	bool	CAssetGeneratorTexture_Font::FormatHasAlpha(u32 format)
	{
		return format == 2 || (format >= 4 && format <= 13) || format == 18 || format == 19 || (format >= 24 && format <= 27) ||
			   format == 29 || format == 30 || format == 32 || format == 33;
	}

	// Each result is one of the four byte formats _Generate can draw. Float luminance formats map
	// to their byte counterparts with the same channels, and everything else is drawn as BGRA8.
	u32	CAssetGeneratorTexture_Font::GetGenerationFormat() const
	{
		switch (GetFormat())
		{
		case CImage::Format_Lum8:
		case CImage::Format_LumAlpha8:
		case CImage::Format_BGR8:			return GetFormat();
		case CImage::Format_Fp32Lum:
		case CImage::Format_Fp16Lum:		return CImage::Format_Lum8;
		case CImage::Format_Fp32LumAlpha:
		case CImage::Format_Fp16LumAlpha:	return CImage::Format_LumAlpha8;
		default:							return CImage::Format_BGRA8;
		}
	}

	// Returns a grid with at least n tiles, somewhat wider than tall. Up to 108 the table decides:
	// 50 characters take 9 x 6. Above that, 200 characters give sqrt(300) + 0.5, truncated to 17
	// columns, and 200 / 17 rounded up to 12 rows, 204 tiles in all.
	CUint2	CAssetGeneratorTexture_Font::AutoTiling(u32 n)
	{
		if (n <= 108)
		{
			for (const u8 *t : kAutoTiles)
			{
				if (u32(t[0]) * t[1] >= n)
					return CUint2(t[0], t[1]);
			}
		}
		const u32	x = u32(sqrtf(float(n) * 1.5f) + 0.5f);
		return CUint2(x, u32((u64(n) + x - 1) / x));
	}

	bool	CAssetGeneratorTexture_Font::GenerateTexels(CImageSurface &surface, u32, u32, const COvenBakeConfig_Texture *, CMessageStream &messages)
	{
		return _Generate(surface, nullptr, 0, false, messages);
	}

	// Draws with a font the caller already has in memory and ignores the font path except in an
	// error message. The caller keeps ownership, and the bytes must stay valid throughout the
	// call.
	bool	CAssetGeneratorTexture_Font::GenerateTexelsFromMemory(CImageSurface &surface, const u8 *fontData, u32 fontSize, CMessageStream &messages)
	{
		return _Generate(surface, fontData, fontSize, true, messages);
	}

	// Shared by both entry points: checks the surface, sets up the background, opens the font,
	// chooses the grid, then draws one character per tile in reading order. Each early exit
	// releases what was acquired so far by hand, so a new exit must do the same.
	bool	CAssetGeneratorTexture_Font::_Generate(CImageSurface &surface, const u8 *fontData, u32 fontSize, bool fromMemory, CMessageStream &messages)
	{
		const u32	format = surface.m_Format;
		const bool	supported = format == CImage::Format_Lum8 || format == CImage::Format_LumAlpha8 || format == CImage::Format_BGR8 || format == CImage::Format_BGRA8;
		// Must precede the background object, whose destructor writes into the surface's buffer.
		if (!TextureGenerators::SurfaceIsWritable(surface))
			return false;
		const u32		alphaMode = EffectiveAlphaMode();
		const SColor	color = { ColorByte(m_BaseColor.x()), ColorByte(m_BaseColor.y()), ColorByte(m_BaseColor.z()), ColorByte(m_BaseColor.w()) };
		// Constructed before the format test so that an unsupported format also leaves a cleared
		// surface behind the error.
		CBackground		background(surface, supported ? alphaMode : 0, color);
		if (!supported)
		{
			messages.Error("Cannot generate texture: Unsupported image format %d", s32(format));
			return false;
		}
		// No font chosen is a valid state: the result is plain background, reported as success.
		if (!fromMemory && m_FontAsset.Empty())
			return true;

		FT_Library	library = nullptr;
		const FT_Error	initError = FT_Init_FreeType(&library);
		if (initError != 0)
		{
			messages.Error("Failed initializing freetype library... (error code %d)", s32(initError));
			return false;
		}
		// Stays null when the caller supplied the font, so that the caller's memory is never the
		// pointer given to _RawFree.
		u8	*loaded = nullptr;
		if (!fromMemory)
		{
			IFileSystem	*fileSystem = Context() != nullptr ? Context()->FileSystem() : nullptr;
			loaded = fileSystem != nullptr ? fileSystem->Bufferize(m_FontAsset, &fontSize, false) : nullptr;
			fontData = loaded;
			if (loaded == nullptr)
			{
				messages.Error("Couldn't load font file \"%s\"", m_FontAsset.Str());
				FT_Done_FreeType(library);
				return false;
			}
		}
		FT_Face	face = nullptr;
		// FreeType reads from this memory for as long as the face is open instead of copying it.
		// Index 0 picks the first face of the file.
		if (FT_New_Memory_Face(library, fontData, FT_Long(fontSize), 0, &face) != 0)
		{
			messages.Error("Freetype library failed to open the font \"%s\"", m_FontAsset.Str());
			Mem::_RawFree(loaded);
			FT_Done_FreeType(library);
			return false;
		}

		bool			rendered = false;
		TArray<u32>		codes;
		// Decoded to whole code points so that a multi-byte character takes one tile. Repeated
		// characters are kept and get a tile each.
		CStringUnicode	unicode = CStringUnicode::FromUTF8(m_CharacterSet.Data(), m_CharacterSet.Length());
		unicode.ToUTF32(codes);
		const u32		n = codes.Count();
		// An empty character set uses the manual tile counts even in auto mode, which keeps n = 0
		// away from the division in AutoTiling.
		const CUint2	tiling = (m_TileMode == TileMode_Manual || n == 0) ? m_Tiles : AutoTiling(n);
		const u32		columns = tiling.x();
		const u32		rows = tiling.y();
		const u32		W = surface.m_Size.x();
		const u32		H = surface.m_Size.y();
		if (columns == 0 || rows == 0)
		{
			// Nothing divides by an empty grid; only a manual one is a mistake.
			if (m_TileMode == TileMode_Manual)
				messages.Error("Cannot generate texture: Tiles must be at least 1x1 (got %ux%u)", columns, rows);
			else
				rendered = true;
		}
		else
		{
			// More columns than texels would give a tile width of 0; at least one texel is kept,
			// and tiles then overlap.
			const u32	tw = W / columns != 0 ? W / columns : 1;
			const u32	th = H / rows != 0 ? H / rows : 1;
			// FreeType sizes are in 1/64 points. A 64-texel tile at scale 0.75 gives 64 * 64 *
			// 0.75 = 3072, which is 48 points. Only the tile's width counts, and the floor of 1
			// below keeps zero or negative scales from reaching FreeType.
			s64			charSize = TruncClamped(m_GlyphScale * float(s64(tw) * 64), 1.0e9f);
			if (charSize <= 0)
				charSize = 1;
			// A zero height and a zero vertical resolution mean the same as the horizontal values,
			// so glyphs are scaled equally both ways at 100 dpi.
			if (FT_Set_Char_Size(face, FT_F26Dot6(charSize), 0, 100, 0) != 0)
				messages.Error("Freetype library failed to setsize");
			else
			{
				const u64	tiles = u64(columns) * rows;
				if (tiles < n)
					messages.Warning("Character-set has more characters than the total number of tiles. Increase the value of the 'Tiles' property so it fits all the characters specified in the charset.");
				// Characters past the last tile are dropped after the warning; the others are
				// drawn and the call still succeeds.
				const u32	count = tiles < n ? u32(tiles) : n;
				// The pen is relative to the tile's top-left corner, in 1/64 texels. With 64-texel
				// tiles and an origin height of 0.75, penY is 3072, so the baseline lies 48 rows
				// down.
				const s64	penX = TruncClamped(float(s64(tw) * 64) * m_GlyphOrigin.x(), 1.0e12f);
				const s64	penY = TruncClamped(float(s64(th) * 64) * m_GlyphOrigin.y(), 1.0e12f);
				const SGlyphWriter	writer = { format, alphaMode, color };
				u8	pixelOf[256][4] = {};
				for (u32 v = 0; v < 256; ++v)
					writer.Write(pixelOf[v], v);
				const u32	pixelSize = CImage::FormatPixelSize(format);
				u8			*pixels = surface.m_RawData->Data();
				// Tile row r's glyphs stay in rows [r H / Y, (r + 1) H / Y) when
				// tiles are at least a row high; narrower tiles overlap.
				const bool	separateTiles = W / columns != 0 && H / rows != 0;
				// With overlapping tiles, a later band's fill could erase glyphs drawn earlier, so
				// the whole background goes first and the calls in the loop do nothing.
				if (!separateTiles)
					background.FillTo(~u64(0));
				for (u32 i = 0; i < count; ++i)
				{
					// Multiplying before dividing spreads the remainder over the rows: 100 texel
					// rows in 3 tile rows end at 33, 66 and 100.
					background.FillTo(u64(i / columns + 1) * H / rows);
					const u32	code = codes[i];
					// A character that cannot be loaded costs only its own tile, which keeps the
					// background; the loop goes on.
					if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0)
					{
						messages.Warning("Freetype library failed to load character '%c' (code=%d)", char(code), s32(code));
						continue;
					}
					const FT_GlyphSlot	slot = face->glyph;
					// Bearings are in 1/64 texels too, and the shift rounds down to whole ones.
					// The vertical bearing points up while rows count down, hence the subtraction:
					// (3072 - 2560) >> 6 puts the top at row 8.
					s64	left = (penX + s64(slot->metrics.horiBearingX)) >> 6;
					s64	top = (penY - s64(slot->metrics.horiBearingY)) >> 6;
					// A glyph that would start left of or above its tile is moved to the edge, not
					// cut there.
					left = left < 0 ? 0 : (left > s64(tw) ? s64(tw) : left);
					top = top < 0 ? 0 : (top > s64(th) ? s64(th) : top);
					// Uses the same multiply-then-divide as the background bands, so that a tile's
					// first row is where its band begins.
					const u64	x0 = u64(i % columns) * W / columns + u64(left);
					const u64	y0 = u64(i / columns) * H / rows + u64(top);
					const CCoverage	coverage(slot->bitmap);
					// Cuts the glyph at the right and bottom edges of its tile: in a 64-texel
					// tile, a glyph starting at 60 and 10 wide keeps 4 columns.
					s64	cw = (left + s64(coverage.Width()) < s64(tw) ? left + s64(coverage.Width()) : s64(tw)) - left;
					s64	ch = (top + s64(coverage.Rows()) < s64(th) ? top + s64(coverage.Rows()) : s64(th)) - top;
					cw = cw < 0 ? 0 : cw;
					ch = ch < 0 ? 0 : ch;
					for (s64 r = 0; r < ch; ++r)
					{
						// The offset has no slice term, so glyphs land in slice 0 only and deeper
						// slices hold just background.
						u8	*dst = pixels + ((y0 + u64(r)) * W + x0) * pixelSize;
						if (separateTiles)
							DrawRow<true>(pixelSize, dst, pixelOf, coverage, coverage.Row(u32(r)), u32(cw));
						else
							DrawRow<false>(pixelSize, dst, pixelOf, coverage, coverage.Row(u32(r)), u32(cw));
					}
				}
				rendered = true;
			}
		}
		// The face goes first because it still refers to the font memory and belongs to the
		// library.
		FT_Done_Face(face);
		Mem::_RawFree(loaded);
		FT_Done_FreeType(library);
		return rendered;
	}
}
