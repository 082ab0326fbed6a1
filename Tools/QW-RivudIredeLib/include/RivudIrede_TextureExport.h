// The preparation of one texture export: what the texture oven hands the
// chosen codec for one build target (RivudIrede_Oven_Texture.h), from the
// target's COvenBakeConfig_Texture (RivudIrede_BakeConfig_Texture.h). The
// oven itself converts pixels only to make mip levels; the codec converts
// to the chosen pixel format while it saves.
//
// Prepare, in order:
//   1. a default save range (the image's format, every mip and face, flags 0);
//   2. one empty density lookup per LookupConfigs entry, null links included;
//   3. the atlas: Subdivision with more than one cell, a grid of AtlasSubDiv
//      (each count at most 64, as declared: files are read unchecked);
//      AtlasFile, the rectangle list of AtlasPath loaded through the
//      resources (its messages go to the log; a list that does not load is
//      no atlas, without a word). AtlasPath is a pack path: one outside the
//      pack (absolute, or climbing above it) is not read, with the warning
//      "[Texture][%8s] atlas path \"%s\" lies outside the pack: ignored";
//   4. the mip chain (RebuildMipChain);
//   5. with LookupConfigs and an image holding a map, each linked lookup built
//      from mip 0 of frame 0 (cube face 0) with the atlas rectangles as
//      sub-rectangles and named after the lookup: "[Texture][%8s] failed
//      building density lookup %d: \"%s\"" when one fails, the others still
//      built;
//   6. the range's format: COvenBakeConfig_Texture::ChoosePixelFormat;
//   7. the range's flags: DDS, bit 0 with ForceDX10Header; QWIM, bit 0, bit 1
//      with WriteTexels and, after step 5 ran and with WriteDensity, bits 0
//      and 2 with the lookups as the range's view (a lookup left empty then
//      fails the save: the codec refuses incomplete lookups); others, 0.
// Nothing here fails the bake: every trouble is an error or warning in the
// messages and the export goes on.
//
// RebuildMipChain, by MipmapMode (any other stored value keeps the chain):
//   NoChange  the source image itself;
//   None      a new image whose frames hold each face's level 0 only;
//   Range/All a new image whose frames hold, per face, levels 0 to the last:
//             for a plane image L = floor(log2(max(w, h))), All ends at L,
//             Range at min(L, MaxMip); the source's levels are kept up to
//             there (only level 0 with ForceRegen) and the missing ones made
//             from the last kept one. A volume (depth other than 1) keeps
//             source levels only: its chain ends at min(count - 1, MaxMip)
//             for Range, count - 1 for All, and is never extended.
// The new image has the source's format, flags, frame times and density
// records; kept levels share the source's pixel buffers. A cube map's six
// face chains are rebuilt one by one and stay face after face in the frame.
// Levels are made in CImage::MipGenerationFormat of the format (the
// downsampler's GetMipFormat; half luminance only when the level the chain
// starts from is a power of two on every axis): the start level converted
// once, each level halved (at least 1) from the one before in that format,
// then a converted copy stored (re-encoded per level for block formats).
// Failures export the source unchanged after one error:
//   "[Texture] Failed creating mipmaps: Out of memory"
//   "[Texture] Failed creating mipmaps: source image has an invalid frame (empty)"
//       (a frame without maps, or whose maps are not six equal face chains
//       for a cube map, or a map array that cannot grow)
//   "[Texture] Failed creating mipmaps: Unsupported source format"
//       (a level that cannot be converted to or from the working format or
//       downsampled; ETC and PVRTC have no encoder)
#pragma once

#include "RivudIrede_BakeConfig_Texture.h"

#include "ge_rectangle_list.h"
#include "im_codec.h"

namespace Flarewisp
{
	class CResourceManager;

	namespace TextureExport
	{
		// An owning array of density lookups in one block, the layout a save
		// range's lookup view reads.
		class CDensityDataArray : public CNonCopyable
		{
		public:
			CDensityDataArray() = default;
			~CDensityDataArray() { Clear(); }

			// `count` empty lookups in place of the current ones; false (empty)
			// when out of memory.
			bool				Resize(u32 count);
			void				Clear();
			u32					Count() const { return m_Count; }
			CImageDensityData	&operator[](u32 i) { return m_Data[i]; }
			TMemoryView<const CImageDensityData>	View() const { return TMemoryView<const CImageDensityData>(m_Data, m_Count); }

		private:
			CImageDensityData	*m_Data = nullptr;
			u32					m_Count = 0;
		};

		// One target's export. m_Range may point at m_DensityView: the record
		// stays where it was prepared.
		struct SExport : public CNonCopyable
		{
			PImage					m_Image;		// the image to save
			SImageSaveRange			m_Range;
			CDensityDataArray		m_Densities;
			TMemoryView<const CImageDensityData>	m_DensityView;
			PRectangleList			m_Atlas;		// null without one
			bool					m_DensitiesBuilt = false;	// step 5 ran
		};

		struct SExportSource
		{
			PImage				m_Image;
			CString				m_PhysicalPath;			// named to the density builder
			CResourceManager	*m_Resources = nullptr;	// atlas files (null: none load)
			const char			*m_TargetName = "";
		};

		// Steps 1 to 7 into `out`; false only when the lookups cannot be
		// allocated ("[Texture][%8s] out of memory"), nothing then to save.
		bool	Prepare(const COvenBakeConfig_Texture &config, const SExportSource &source, const IImageCodec *codec, SExport &out, CMessageStream &messages);

		// Step 3 alone: the atlas of the configuration, or null.
		PRectangleList	LoadAtlas(const COvenBakeConfig_Texture &config, CResourceManager *resources, const char *targetName, CMessageStream &messages);
		// Step 4 alone.
		PImage	RebuildMipChain(const PImage &source, const COvenBakeConfig_Texture &config, CMessageStream &messages);
	}
}
