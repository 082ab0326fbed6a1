// CAssetGeneratorTexture: a texture described instead of stored.
//
// A texture generator is a base object kept in a ".qwtx" file. The texture
// oven takes the file's first object of this class or of one of its kinds
// and asks it for an image with Generate; it then bakes that image like a
// loaded source image (format conversion, mipmaps, writing). The kinds:
//   CAssetGeneratorTexture_Constant  one colour everywhere (…_Constant.h)
//   CAssetGeneratorTexture_BAT       skeletal animations baked into texels (…_BAT.h)
//   CAssetGeneratorTexture_Font      glyphs of a font in a grid of tiles (…_Font.h)
//   CAssetGeneratorTexture_Atlas     source textures packed side by side (…_Atlas.h)
// The base class is registered and creatable itself; it generates nothing.
//
// Fields, category "General":
//   Description  CStringLocalized, the class's description field (nothing
//                here reads it);
//   Dimensions   CUint3, default (128, 128, 1), minimum (1, 1, 1): the size
//                of one face;
//   Format       u32 enumeration of 21 CImage::EFormat values, default
//                "BGRA8": the image's format. Named "Lum8", "LumAlpha8",
//                "BGR8", "BGRA8", "BGRA8_sRGB", "BGRA4", "BGRA4_sRGB",
//                "BC1_DXT1", "BC1_DXT1_sRGB", "BC2_DXT3", "BC2_DXT3_sRGB",
//                "BC3_DXT5", "BC3_DXT5_sRGB", "BC5_UNorm", "BC5_SNorm",
//                "Fp32Lum", "Fp32LumAlpha", "Fp32RGBA", "Fp16Lum",
//                "Fp16LumAlpha", "Fp16RGBA". Field visits pass over it while
//                the kind's IsFormatHidden answers true.
//
// The generation road (Generate), every message at error level:
//   1. a new image: the cube-map flag and six faces when IsCubemap, else one
//      face, with the volume flag when Dimensions.z > 1 (the field, not
//      GetDimensions); its format is Format; one frame whose maps are the
//      faces, mip level 0 only (mipmaps are the oven's);
//   2. BeginGeneration;
//   3. GetGenerationFormat, once: the format the kind writes in;
//   4. per face in order: GetDimensions, a 16-byte aligned buffer of that
//      surface (not cleared), GenerateTexels(surface, face, 0, ...), then
//      the face converted to Format when that differs (CImageSurface::Convert);
//   5. EndGeneration, only when every face succeeded.
// A false answer of a kind ends the road with "Failed generating texels",
// unless the stream holds an error already (a kind's own, more precise error
// suppresses the generic one). Other failures:
//   "Out of memory"                       the image, its frame and maps, or a
//                                         face buffer; also a face whose byte
//                                         size does not fit 32 bits (it gets
//                                         no buffer at all)
//   "Failed converting image from %s to %s"  the generation format's name,
//                                         then the output format's
// Every failure returns null, never a partial image; the object stays usable
// (a kind keeps what BeginGeneration prepared until its next
// BeginGeneration or its destruction).
//
// The bake configuration (the texture oven's COvenBakeConfig_Texture chosen
// for the file, or null) is handed to the kinds unchanged.
//
// One generator object runs one generation at a time (the kinds keep their
// per-generation state in the object); different objects may generate on
// different threads at once. Generate takes no lock.
#pragma once

#include "im_image.h"
#include "im_surface.h"

#include "hbo_declaration.h"
#include "kr_message_stream.h"
#include "kr_string_localized.h"

namespace Flarewisp
{
	class COvenBakeConfig_Texture;

	class CAssetGeneratorTexture : public HBO::TBaseObjectConstructor<CAssetGeneratorTexture>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CAssetGeneratorTexture);
	public:
		CAssetGeneratorTexture();
		~CAssetGeneratorTexture() override;

		// Size of each face: Dimensions, or (s, s, 1) with s the larger of its
		// x and y when IsCubemap (a cube face is square and flat).
		virtual CUint3	GetDimensions() const;
		virtual bool	IsFormatHidden() const { return false; }
		// The format of the surfaces GenerateTexels receives.
		virtual u32		GetGenerationFormat() const { return CImage::Format_Fp32RGBA; }
		virtual bool	IsCubemap() const { return false; }
		// Prepares what GenerateTexels needs (loads, compiles).
		virtual bool	BeginGeneration(CMessageStream &messages, const COvenBakeConfig_Texture *bakeConfig);
		// Writes every texel of the surface (its format and size as the road
		// made it; the mip level is always 0). The base writes nothing: false.
		virtual bool	GenerateTexels(CImageSurface &surface, u32 face, u32 mipLevel, const COvenBakeConfig_Texture *bakeConfig, CMessageStream &messages);
		// Releases what BeginGeneration prepared.
		virtual bool	EndGeneration(CMessageStream &messages);

		u32		GetFormat() const { return m_Format; }

		// The road above: a new image the caller owns, or null.
		PImage	Generate(CMessageStream &messages, const COvenBakeConfig_Texture *bakeConfig);

		// The skip predicate of Format.
		bool	_IsFormatFieldHidden() { return IsFormatHidden(); }

		CStringLocalized	m_Description;
		CUint3				m_Dimensions = CUint3(128, 128, 1);
		u32					m_Format = CImage::Format_BGRA8;
	};
	typedef TRefPtr<CAssetGeneratorTexture>	PAssetGeneratorTexture;

	namespace TextureGenerators
	{
		// The surface has a buffer holding every texel of its format and size:
		// what a kind checks before it writes.
		inline bool	SurfaceIsWritable(const CImageSurface &surface) { return surface.IsConsistent(); }
		// Texels of a surface, in 64 bits.
		inline u64	TexelCount(const CUint3 &size) { return u64(size.x()) * size.y() * size.z(); }
	}
}
