// The texture bake configurations: how the texture oven (RivudIrede_Oven_Texture.h)
// bakes an image for one build target, and the density lookups it builds.
//
// COvenBakeConfig_Texture, after the base fields (RivudIrede_BakeConfig.h):
//   field                          type      default   category         state
//   AlsoCopyOriginalFile           bool      true      General
//   ExportFormat                   enum      None      General
//   ExportPixelFormatStrategy      enum      BestFit   General
//   ExportPixelFormat              enum      Auto      General          1 unless strategy Custom
//   ExportFormatCustomExtension    CString   ""        General          2 unless ExportFormat Custom
//   AppendExportExtToOriginalExt   bool      false     General
//   MipmapMode                     enum      NoChange  Mipmaps
//   MaxMip                         u32 >= 0  0         Mipmaps          1 unless MipmapMode Range
//   ForceRegen                     bool      false     Mipmaps          1 with MipmapMode NoChange or None
//   ForceDX10Header                bool      false     DDS Exporter     2 unless ExportFormat BestFit, DDS, Custom
//   WriteTexels, WriteDensity      bool      true      QWIM Exporter    2 unless ExportFormat BestFit, QWIM, Custom
//   AtlasType                      enum      Subdivision  Atlas
//   AtlasSubDiv                    CUint2    (1, 1), (1, 1) to (64, 64)  Atlas
//   AtlasPath                      CString   "", semantic 3 (a pack path)  Atlas
//   TextureType                    enum      Default   Editor
//   Annotations                    links to CAnnotation             Internal
//   LookupConfigs                  links to COvenBakeConfig_TextureLookup  Internal
// ExportFormat: None 0, BestFit 1, QWIM 2, DDS 3, PNG 4, TIFF 5, TGA 6, HDR 8,
// JPEG 9, PKM 10, PVR 11, Custom 12 (7 and above 12 name nothing and export
// nothing). ExportPixelFormat: the CImage::EFormat of the same number, Auto in
// place of Invalid. TextureType and Annotations are stored, never read.
//
// COvenBakeConfig_TextureLookup, one density lookup of a ".qwim" export:
//   Name ("" ), Enabled (true, never read: a linked lookup is always built),
//   DensitySrc (Red 0, Green 1, Blue 2, Alpha 3, RGBA_Average 4; category
//   "Density Source" from here), RGBAWeights (CFloat4 >= 0, luminance
//   weights; state 1 unless RGBA_Average), DensityPower (1, 1e-8 to 1e8),
//   DensityBracket (CInt2 (0, 7), each 0 to 7; state 1 with RGBA_Average),
//   DensityAlgorithm (Lattice 0, Wavelet 1; category "Density Lookup" from
//   here), DataPacking (F32 0, F16 1, U8 2), WaveletQuality (0.75, 0 to 1,
//   semantic 24; state 1 unless Wavelet).
//
// State rules answer 0 when the field applies, 1 when it applies but does
// nothing now, 2 when it does not apply; the object model sees "ignored" for
// any state but 0 (the _...State functions give the number).
//
// Choices for one export (the preparation is RivudIrede_TextureExport.h):
//   ChooseCodec: by ExportFormat (the table above): the codec plug-in of that
//     format (null while it is not started), BestFit the first started codec
//     of the image-codec handler taking the asset's extension, Custom the one
//     taking ExportFormatCustomExtension; the extension becomes the codec's
//     main one.
//   ChoosePixelFormat: BestFit (and strategies above 5) keep the image's
//     format; the four BestFit... strategies map it through one table row per
//     format (uncompressed, BCn, ETC, PVRTC; float formats have only the
//     uncompressed column); Custom takes ExportPixelFormat. No answer (Auto,
//     an empty cell, an Invalid image, a stored number past the formats) keeps
//     the image's format after the warning "cannot convert convert texture
//     from '<image format>' to '<Uncompressed|BCn|ETC|PVRTC|BestFit>':
//     formats are incompatible, will keep source format.".
#pragma once

#include "RivudIrede_BakeConfig.h"

#include "im_density.h"

namespace Flarewisp
{
	class IImageCodec;
	class CAnnotation;

	class COvenBakeConfig_TextureLookup : public HBO::TBaseObjectConstructor<COvenBakeConfig_TextureLookup>, public CBaseObject
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_TextureLookup);
	public:
		enum EDensitySource : u32
		{
			DensitySrc_Red = 0,
			DensitySrc_Green,
			DensitySrc_Blue,
			DensitySrc_Alpha,
			DensitySrc_RGBA_Average,
		};
		enum EAlgorithm : u32
		{
			Algorithm_Lattice = 0,
			Algorithm_Wavelet = 1,
		};
		enum EPacking : u32
		{
			Packing_F32 = 0,
			Packing_F16,
			Packing_U8,
		};

		// The lookup's values as density build settings: sRGB decoded, the bracket
		// clamped to bits 0-7, the weights and source channel as the conversion's,
		// the wavelet quality 0 for the lattice. Sub-rectangles are the caller's.
		void	ToBuildSettings(SImageDensitySettings &out) const;

		u32		_RGBAWeightsState() const { return m_DensitySrc == DensitySrc_RGBA_Average ? 0u : 1u; }
		u32		_DensityBracketState() const { return m_DensitySrc == DensitySrc_RGBA_Average ? 1u : 0u; }
		u32		_WaveletQualityState() const { return m_DensityAlgorithm == Algorithm_Wavelet ? 0u : 1u; }

		CString		m_Name;
		bool		m_Enabled = true;
		u32			m_DensitySrc = DensitySrc_Red;
		CFloat4		m_RGBAWeights = CFloat4(0.212671f, 0.71516f, 0.072169f, 0.0f);
		float		m_DensityPower = 1.0f;
		CInt2		m_DensityBracket = CInt2(0, 7);
		u32			m_DensityAlgorithm = Algorithm_Lattice;
		u32			m_DataPacking = Packing_F32;
		float		m_WaveletQuality = 0.75f;

	private:
		template<u32 (COvenBakeConfig_TextureLookup::*_State)() const>
		bool	_IsIgnored() { return (this->*_State)() != 0; }
	};
	typedef TRefPtr<COvenBakeConfig_TextureLookup>	POvenBakeConfig_TextureLookup;

	class COvenBakeConfig_Texture : public HBO::TBaseObjectConstructor<COvenBakeConfig_Texture>, public COvenBakeConfig_Base
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_Texture);
	public:
		enum EExportFormat : u32
		{
			Export_None = 0,
			Export_BestFit = 1,
			Export_QWIM = 2,
			Export_DDS = 3,
			Export_PNG = 4,
			Export_TIFF = 5,
			Export_TGA = 6,
			Export_HDR = 8,
			Export_JPEG = 9,
			Export_PKM = 10,
			Export_PVR = 11,
			Export_Custom = 12,
		};
		enum EPixelFormatStrategy : u32
		{
			Strategy_BestFit = 0,
			Strategy_BestFitUncompressed = 1,
			Strategy_BestFitCompressed_BCn = 2,
			Strategy_BestFitCompressed_ETC = 3,
			Strategy_BestFitCompressed_PVRTC = 4,
			Strategy_Custom = 5,
		};
		enum EMipmapMode : u32
		{
			Mipmap_NoChange = 0,
			Mipmap_None = 1,
			Mipmap_Range = 2,
			Mipmap_All = 3,
		};
		enum EAtlasType : u32
		{
			Atlas_Subdivision = 0,
			Atlas_AtlasFile = 1,
		};
		enum ETextureType : u32
		{
			TextureType_Default = 0,
			TextureType_Cubemap = 1,
		};

		typedef HBO::TFieldArray<HBO::TClassLink<COvenBakeConfig_TextureLookup>>	CLookupLinks;

		// See the header comment. `inOutExtension` (without the dot) is the
		// asset's on the way in and the codec's main extension when one is found.
		IImageCodec	*ChooseCodec(CStringView &inOutExtension, u32 exportFormat) const;
		u32			ChoosePixelFormat(u32 imageFormat, CMessageStream &messages) const;
		// The strategy's column for an image format, Format_Invalid for an empty
		// cell (strategies 1 to 4 only; the others answer Invalid).
		static u32	BestFitFormat(u32 strategy, u32 imageFormat);

		// A new lookup in this configuration's file, named "Density", else the
		// first of "Density2", "Density3", ... no linked lookup is named
		// (case-sensitive), appended to LookupConfigs. False (LookupConfigs
		// unchanged, nothing left in the file) when out of memory or the
		// configuration lies in no file.
		bool		AddLookupConfig();

		u32		_ExportPixelFormatState() const { return m_ExportPixelFormatStrategy == Strategy_Custom ? 0u : 1u; }
		u32		_ExportFormatCustomExtensionState() const { return m_ExportFormat == Export_Custom ? 0u : 2u; }
		u32		_MaxMipState() const { return m_MipmapMode == Mipmap_Range ? 0u : 1u; }
		u32		_ForceRegenState() const { return m_MipmapMode == Mipmap_NoChange || m_MipmapMode == Mipmap_None ? 1u : 0u; }
		u32		_DDSExporterState() const { return _ExporterState(Export_DDS); }
		u32		_QWIMExporterState() const { return _ExporterState(Export_QWIM); }

		bool					m_AlsoCopyOriginalFile = true;
		u32						m_ExportFormat = Export_None;
		u32						m_ExportPixelFormatStrategy = Strategy_BestFit;
		u32						m_ExportPixelFormat = CImage::Format_Invalid;	// "Auto"
		CString					m_ExportFormatCustomExtension;
		bool					m_AppendExportExtToOriginalExt = false;
		u32						m_MipmapMode = Mipmap_NoChange;
		u32						m_MaxMip = 0;
		bool					m_ForceRegen = false;
		bool					m_ForceDX10Header = false;
		bool					m_WriteTexels = true;
		bool					m_WriteDensity = true;
		u32						m_AtlasType = Atlas_Subdivision;
		CUint2					m_AtlasSubDiv = CUint2(1, 1);
		CString					m_AtlasPath;
		u32						m_TextureType = TextureType_Default;
		HBO::TFieldArray<HBO::TClassLink<CAnnotation>>	m_Annotations;
		CLookupLinks			m_LookupConfigs;

		// The object model's ignore query of a state rule.
		template<u32 (COvenBakeConfig_Texture::*_State)() const>
		bool	_IsIgnored() { return (this->*_State)() != 0; }

	private:
		// The codec options of one exporter apply to it, to BestFit and to Custom.
		u32		_ExporterState(u32 format) const { return m_ExportFormat == format || m_ExportFormat == Export_BestFit || m_ExportFormat == Export_Custom ? 0u : 2u; }
	};
	typedef TRefPtr<COvenBakeConfig_Texture>	POvenBakeConfig_Texture;
}
