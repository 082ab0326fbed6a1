// The atlas oven: atlas files (".qwat", the frames packed into one texture)
// copied byte for byte, or written again with the trimming outlines of each
// frame (CTextureTrimmer, RivudIrede_TextureTrimmer.h), along the common road
// (RivudIrede_BakeRoad.h) with the kind "TextureAtlas" and the global command
// lines imposed. The editor's baker does not add it.
//
// COvenBakeConfig_TextureAtlas, after the base fields, all in category
// "Trimming" (the ones after TrimBlendedFrames are ignored while TrimTexture
// is off):
//   TrimTexture                     bool   false
//   TrimBlendedFrames               bool   true   a second outline over each frame and the next
//   TrimmerVertexCount              u32    8      4 to 1024 (a file's larger count trims 1024)
//   TrimmerThreshold                u32    0      texel value (low 8 bits) a texel must exceed
//   TrimmerOptimization             enum   Hybrid (Relaxation 0, Bruteforce 1, Hybrid 2)
//   TrimmerOptimizationSearchLimit  u32    160000
//   TrimmerMaskRGBA                 CUint4 (255, 255, 255, 255), each at most 255
//
// The production of one target:
//   - without TrimTexture, the source copied to the output ("[TextureAtlas]
//     [%8s] file copy failed \"%s\" \"%s\"");
//   - with it, the texture is the first pack file of the atlas's name with
//     one of ".qwim", ".dds", ".png", ".tga", ".tif", ".tiff", ".exr",
//     ".hdr", ".pkm", ".pvr", ".jpg", ".jpeg" (in that order). None:
//     "[TextureAtlas][%8s] could not find source image for trimming:
//     \"%s.???\"" and the target fails. A second one found is said at error
//     level without failing ("[TextureAtlas] WARNING : Ambiguous baking of
//     texture-atlas: multiple possible source textures found: \"%s\", will
//     use \"%s\"", the second, then the first). The atlas and the texture
//     load through the resources of the cookery's environment as pack paths:
//     an atlas that does not load (or holds no frame) says "[TextureAtlas]
//     [%8s] could not load qwat (atlas) file \"%s\"" and trims one frame over
//     the whole texture; a texture that does not load (or has no frame)
//     fails with "[TextureAtlas][%8s] could not load texture \"%s\"" (both
//     name the atlas); failing trimming "[TextureAtlas][%8s] failed
//     computing trimming data in qwat (atlas) file", failing writing
//     "[TextureAtlas][%8s] could not write file: \"%s\"".
#pragma once

#include "RivudIrede_BakeRoad.h"

namespace Flarewisp
{
	class COvenBakeConfig_TextureAtlas : public HBO::TBaseObjectConstructor<COvenBakeConfig_TextureAtlas>, public COvenBakeConfig_Base
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_TextureAtlas);
	public:
		bool	_IsTrimmingOff() { return !m_TrimTexture; }

		bool	m_TrimTexture = false;
		bool	m_TrimBlendedFrames = true;
		u32		m_TrimmerVertexCount = 8;
		u32		m_TrimmerThreshold = 0;
		u32		m_TrimmerOptimization = 2;
		u32		m_TrimmerOptimizationSearchLimit = 160000;
		CUint4	m_TrimmerMaskRGBA = CUint4(255);
	};

	class COven_TextureAtlas : public TBakeRoadOven<COvenBakeConfig_TextureAtlas>
	{
	public:
		// The texture extensions tried beside an atlas, in order.
		static TMemoryView<const char* const>	SourceImageExtensions();

		bool	GetAssetDependencies(CBakeTargets, const CString &, const PBaseObjectFile &, TArray<CString> &, TMemoryView<const CStringView>) override { return true; }

	protected:
		SRoad	_Road() const override;
		bool	_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages) override;

	private:
		bool	_Trim(const SBakeRoadTarget &target, const COvenBakeConfig_TextureAtlas &config, CMessageStream &messages);
	};
}
