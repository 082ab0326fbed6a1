// CAssetGeneratorTexture_Atlas: source textures packed side by side into
// one atlas of the base's Dimensions (RivudIrede_AssetGeneratorTexture.h).
// It produces texels only: where each texture went is not recorded.
//
// Fields after the base's, category "General":
//   PackingMode        Dynamic 0 / GridAligned 1 / ForcedDimensions 2
//   MaxTileDimensions  CUint2 (0, 0), Dynamic only: textures larger are
//                      resized first ((0, 0), or one component 0: never)
//   GridDimensions     CUint2 (2, 2), minimum (1, 1), GridAligned only:
//                      columns and rows of equal cells
//   TileDimensions     CUint2 (64, 64), ForcedDimensions only: the size every
//                      texture is resized to
//   SourceTextures     array of CString: pack paths of the textures, loaded
//                      through the resource manager of the generator's
//                      object context
// Only the dimension field of the current mode is visited.
//
// Generated in Fp32RGBA (converted by the road), one flat face of
// Dimensions; texels no texture covers are (0, 0, 0, 0). Placement:
//   GridAligned       texture k in cell (k mod columns, k div columns) of
//                     (Dimensions.x / columns) x (Dimensions.y / rows) texels,
//                     resized to it; textures beyond the cells are left out;
//   ForcedDimensions  rows of TileDimensions tiles from the top left, until a
//                     row no longer fits;
//   Dynamic           own sizes (capped by MaxTileDimensions), sorted by
//                     height then width, descending, unless all are equal;
//                     equal sizes in rows, square powers of two on a
//                     skyline, others on shelves. When they do not fit, the
//                     packing is redone on a canvas grown by 1/8 of the
//                     overflow ratio (16 attempts at most) and every
//                     placement scaled back by one factor, with the warning
//                     "Input textures were resized dynamically: consider
//                     increasing target dimensions".
// A placement of a texture's own size is copied, any other is resampled
// bilinearly (texel (j, i) of a w x h rectangle reads ((j + 0.5) / w,
// (i + 0.5) / h)); a texture that could not be used takes part as a 1 x 1
// texture and its rectangle is filled with (1, 0, 1, 1).
//
// GenerateTexels always succeeds: problems are messages (errors unless
// noted) and the atlas holds what could be done, at worst only zeros:
//   "Cannot generate atlas texture: Unable to access the resource manager"
//   "Cannot generate atlas texture: No source textures given"
//   "Out of memory"
//   "Failed to load texture: %s"
//   "Texture was ignored because it isn't flat: %s"
//   "Texture was ignored because it cannot be converted to Fp32RGBA: %s"
//   "Cannot generate atlas texture: None of the source textures given are valid"
//   "Cannot fully generate atlas texture: dimensions aren't large enough"
//   warning "Input textures were resized dynamically: ..."
#pragma once

#include "RivudIrede_AssetGeneratorTexture.h"

#include "hbo_types.h"

namespace Flarewisp
{
	class CAssetGeneratorTexture_Atlas : public HBO::TBaseObjectConstructor<CAssetGeneratorTexture_Atlas>, public CAssetGeneratorTexture
	{
		HBO_DECLARE_CLASS(CAssetGeneratorTexture_Atlas);
	public:
		enum EPackingMode : u32
		{
			PackingMode_Dynamic = 0,
			PackingMode_GridAligned = 1,
			PackingMode_ForcedDimensions = 2,
		};

		// One source texture of a generation: its place in SourceTextures and
		// its first surface in Fp32RGBA; a texture that could not be used has
		// the Invalid format, size (1, 1, 1) and no texels.
		struct SAtlasSourceTexture
		{
			u32				m_Index = 0;
			CImageSurface	m_Surface;
			bool	Usable() const { return m_Surface.m_RawData != nullptr; }
		};
		// Where a texture goes: [x0, x1) x [y0, y1) in atlas texels.
		struct SAtlasPlacement
		{
			u32		m_Source = 0;		// index into the generation's texture list
			u32		m_X0 = 0, m_Y0 = 0, m_X1 = 0, m_Y1 = 0;
		};

		CAssetGeneratorTexture_Atlas();
		~CAssetGeneratorTexture_Atlas() override;

		u32		GetGenerationFormat() const override { return CImage::Format_Fp32RGBA; }
		bool	GenerateTexels(CImageSurface &surface, u32 face, u32 mipLevel, const COvenBakeConfig_Texture *bakeConfig, CMessageStream &messages) override;

		// The packing alone, on textures already loaded (GenerateTexels's
		// steps 2 and 3): the placements into the atlas of Dimensions.
		void	ComputePlacements(TArray<SAtlasSourceTexture> &textures, bool uniform, bool squarePowersOfTwo,
								  TArray<SAtlasPlacement> &outPlacements, CMessageStream &messages) const;
		// Step 4: the Fp32RGBA atlas cleared, then each placement copied (the
		// texture's own size), resampled, or filled with (1, 0, 1, 1) for an
		// unusable texture; rectangles are clipped to the atlas's first slice.
		static void	DrawPlacements(CImageSurface &atlas, TMemoryView<const SAtlasSourceTexture> textures, TMemoryView<const SAtlasPlacement> placements);

		bool	_IsMaxTileDimensionsHidden() { return m_PackingMode != PackingMode_Dynamic; }
		bool	_IsGridDimensionsHidden() { return m_PackingMode != PackingMode_GridAligned; }
		bool	_IsTileDimensionsHidden() { return m_PackingMode != PackingMode_ForcedDimensions; }

		u32							m_PackingMode = PackingMode_Dynamic;
		CUint2						m_MaxTileDimensions = CUint2(0, 0);
		CUint2						m_GridDimensions = CUint2(2, 2);
		CUint2						m_TileDimensions = CUint2(64, 64);
		HBO::TFieldArray<CString>	m_SourceTextures;

	private:
		struct SExtent
		{
			u64		m_Width = 0;
			u64		m_Height = 0;
		};

		CUint2	_EffectiveSize(const SAtlasSourceTexture &texture) const;
		bool	_LoadSourceTextures(TArray<SAtlasSourceTexture> &outTextures, bool &outUniform, bool &outSquarePowersOfTwo, CMessageStream &messages) const;
		void	_PackGrid(u32 textureCount, TArray<SAtlasPlacement> &out) const;
		SExtent	_PackUniformTiles(TMemoryView<const SAtlasSourceTexture> textures, u64 cw, u64 ch, const CUint2 &tile, bool forced, TArray<SAtlasPlacement> &out) const;
		SExtent	_PackShelves(TMemoryView<const SAtlasSourceTexture> textures, u64 cw, u64 ch, TArray<SAtlasPlacement> &out) const;
		SExtent	_PackSquares(TMemoryView<const SAtlasSourceTexture> textures, u64 cw, u64 ch, TArray<SAtlasPlacement> &out) const;
		void	_PackDynamic(TMemoryView<const SAtlasSourceTexture> textures, bool uniform, bool squarePowersOfTwo, TArray<SAtlasPlacement> &out, CMessageStream &messages) const;
	};
}
