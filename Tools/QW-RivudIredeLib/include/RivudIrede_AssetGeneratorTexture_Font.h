// CAssetGeneratorTexture_Font: the glyphs of a list of characters rendered by
// FreeType into a grid of equal tiles, character n in tile n (tiles left to
// right, rows top to bottom, row 0 the first row of the pixel buffer).
//
// Fields after the base's (RivudIrede_AssetGeneratorTexture.h):
//   "General": FontAsset    CString, pack path of a font file (.ttf, .otf)
//              CharacterSet CString (UTF-8), default the 95 characters from
//                           space to '~'
//              GlyphOrigin  CFloat2 (0.1, 0.75), range (0, 0) to (1, 1): the
//                           pen in the tile, y from the top (the baseline)
//              GlyphScale   float 0.75, range 0 to 2: the glyph size relative
//                           to the tile width
//   "Layout":  TileMode     Auto 0 / Manual 1
//              Tiles        CUint2 (8, 8), range 0 to 256; shown in Manual mode
//   "Image":   BaseColor    CFloat4 (1, 1, 1, 1), the glyph colour
//              AlphaMode    NoAlpha 0 / StandardAlpha 1 / PremultipliedAlpha 2;
//                           shown, and used, only when Format has an alpha
//                           channel (otherwise NoAlpha)
//
// Generation format: Lum8, LumAlpha8 and BGR8 as themselves, Fp32Lum and
// Fp16Lum as Lum8, Fp32LumAlpha and Fp16LumAlpha as LumAlpha8, every other
// Format as BGRA8; never a cube map. Colour bytes are trunc(c x 256) clamped
// to 0..255 (R, G, B, A from x, y, z, w).
//
// Background, then each glyph's coverage v (a = (v x A) >> 8) overwrites its
// pixels; zero coverage writes the background:
//   BGRA8      Standard (B, G, R, a) on (B, G, R, 0); NoAlpha (aB>>8, aG>>8,
//              aR>>8, 255) on (0, 0, 0, 255); Premultiplied (aB>>8, aG>>8,
//              aR>>8, a) on (0, 0, 0, 0)
//   LumAlpha8  Standard (B, a) on (B, 0); NoAlpha (aB>>8, 255) on (0, 255);
//              Premultiplied (aB>>8, a) on (0, 0)
//   BGR8       (aB>>8, aG>>8, aR>>8) on black; Lum8 (vB) >> 8 on black
// (luminance takes the colour's B byte). An empty FontAsset leaves the
// background and succeeds.
//
// Tiling for N characters: Manual (or N = 0) takes Tiles; Auto takes the
// first of 1x1, 2x1, 2x2, 3x2, 3x3, 4x3, 5x3, 5x4, 6x4, 6x5, 7x5, 8x5, 8x6,
// 9x6, 9x7, 10x7, 10x8, 11x8, 12x8, 12x9 holding N (95 give 12x8), and above
// 108 characters X = (int)(sqrtf(1.5 N) + 0.5), Y = ceil(N / X). Tile size
// (W / X, H / Y), 1 when 0; the character size is GlyphScale x tile width
// points at 100 dpi (26.6 units, at least 1). A glyph starts at the pen plus
// its bearing, moved inside its tile if it starts left of or above it, and is
// cut at the tile's right and bottom edges: it never touches another tile.
// Glyph bitmaps that are not 8-bit grey are expanded to one coverage byte per
// pixel (mono bits 0 or 255, 2- and 4-bit grey scaled, colour bitmaps by
// their alpha), reading at most |pitch| x rows bytes, bottom-up pitches
// included.
//
// Messages (errors unless noted; the first six make GenerateTexels false):
//   "Cannot generate texture: Unsupported image format %d"
//   "Cannot generate texture: Tiles must be at least 1x1 (got %ux%u)" (Manual)
//   "Failed initializing freetype library... (error code %d)"
//   "Couldn't load font file \"%s\""
//   "Freetype library failed to open the font \"%s\""
//   "Freetype library failed to setsize"
//   warning "Character-set has more characters than the total number of
//     tiles. ..." (only Manual can have fewer tiles than characters; the
//     surplus is dropped)
//   warning "Freetype library failed to load character '%c' (code=%d)" (the
//     tile stays background)
// A character set with a lone surrogate decodes to nothing and renders
// nothing. Every generation creates and releases its own FreeType library,
// face and font buffer, so generators render on several threads at once.
#pragma once

#include "RivudIrede_AssetGeneratorTexture.h"

namespace Flarewisp
{
	class CAssetGeneratorTexture_Font : public HBO::TBaseObjectConstructor<CAssetGeneratorTexture_Font>, public CAssetGeneratorTexture
	{
		HBO_DECLARE_CLASS(CAssetGeneratorTexture_Font);
	public:
		enum ETileMode : u32
		{
			TileMode_Auto = 0,
			TileMode_Manual = 1,
		};
		enum EAlphaMode : u32
		{
			AlphaMode_NoAlpha = 0,
			AlphaMode_StandardAlpha = 1,
			AlphaMode_PremultipliedAlpha = 2,
		};

		CAssetGeneratorTexture_Font();
		~CAssetGeneratorTexture_Font() override;

		u32		GetGenerationFormat() const override;
		bool	IsCubemap() const override { return false; }
		// Reads FontAsset through the file system of the generator's object context.
		bool	GenerateTexels(CImageSurface &surface, u32 face, u32 mipLevel, const COvenBakeConfig_Texture *bakeConfig, CMessageStream &messages) override;
		// The same with the font file's bytes at hand (FontAsset only names it).
		bool	GenerateTexelsFromMemory(CImageSurface &surface, const u8 *fontData, u32 fontSize, CMessageStream &messages);

		// Whether a CImage::EFormat value has an alpha channel.
		static bool	FormatHasAlpha(u32 format);
		// (columns, rows) for N characters in Auto mode.
		static CUint2	AutoTiling(u32 characterCount);
		// AlphaMode when Format has an alpha channel, else NoAlpha.
		u32		EffectiveAlphaMode() const { return FormatHasAlpha(GetFormat()) ? m_AlphaMode : u32(AlphaMode_NoAlpha); }

		bool	_IsTilesHidden() { return m_TileMode != TileMode_Manual; }
		bool	_IsAlphaModeHidden() { return !FormatHasAlpha(GetFormat()); }

		CString		m_FontAsset;
		CString		m_CharacterSet;
		CFloat2		m_GlyphOrigin = CFloat2(0.1f, 0.75f);
		float		m_GlyphScale = 0.75f;
		u32			m_TileMode = TileMode_Auto;
		CUint2		m_Tiles = CUint2(8, 8);
		CFloat4		m_BaseColor = CFloat4(1.0f);
		u32			m_AlphaMode = AlphaMode_NoAlpha;

	private:
		bool	_Generate(CImageSurface &surface, const u8 *fontData, u32 fontSize, bool fromMemory, CMessageStream &messages);
	};
}
