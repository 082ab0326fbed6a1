// DirectDraw Surface files, ".dds" (and ".qwt", the same layout) (plug-in
// "Plugins/image_codec_dds", log class "ImageCodec|DDS").
//
// File layout, little-endian 32-bit words: the 128-byte header (magic "DDS "
// or "QWT " included), then the 20-byte DX10 header when the pixel format's
// FourCC is "DX10", then every level tightly packed, face by face, each face's
// levels from the largest. Level m has the header's width, height and depth
// halved m times (never below 1); depth and mip count 0 read as 1. caps2 bit
// 0x200 makes a cube map of six faces (the face bits are not looked at), bit
// 0x200000 with a depth of at least 2 a volume.
//
// Loading maps the pixel format (FourCC, DXGI number, luminance or RGB masks)
// to an image format and expands what the runtime has no form for: B5G6R5
// into BGR8, B5G5R5A1 into BGRA8, BC4 into Lum8 and BC7 into BGRA8 (or its
// sRGB twin). RGBA byte orders are swapped into BGRA; legacy BGRA files
// without an alpha mask get alpha 255. A loaded image has one frame of faces x
// levels maps in file order, each in a 128-byte aligned buffer. Every level's
// byte range is computed in 64 bits and checked before anything is allocated:
// sizes beyond 32 bits and mip counts above 32 (more than a chain has) are
// refused as too large, a level past the end of the file names its face and
// mip level.
//
// Saving writes the levels and faces a save range selects in the format the
// pixel-format table gives for the target (the range's format, else the
// image's), converting first when they differ; bit 0 of the range's flags
// asks for the DX10 header wherever the format has a DXGI number. A range
// that picks one face of a cube map writes a plain two-dimensional file.
#pragma once

#include "im_codec_support.h"

namespace Flarewisp
{
	class CImageDDSCodec : public IImageCodec
	{
	public:
		static constexpr const char	*kModuleName = "Flarewisp-Image codec dds";
		static constexpr const char	*kDescription = "DDS file (Direct Draw Surface)";
		static constexpr const char	*kLogClassName = "ImageCodec|DDS";
		static constexpr const char	*kPluginName = "Plugins/image_codec_dds";

		CImageDDSCodec() : IImageCodec(kModuleName, kDescription, 1, 0) {}
		~CImageDDSCodec() override = default;

		bool		CanHandleExtension(CStringView extension) const override;
		PImage		FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) override;
		bool		FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) override;
		CStringView	MainExtension() const override { return CStringView("dds"); }
		bool		FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) override;
		using IImageCodecBase::EstimateSaveSize;
		// The headers and every selected surface in the written format; 0 for an
		// empty view or a range format (0 included) that cannot be written.
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const override;
		// 0 for Invalid and 34, 1 for the formats written as another one
		// (BGRA4_sRGB, the PVRTC1 formats), 2 for the others.
		u32			FormatSupportLevel(u32 format) const override;
	};

	IPluginModule	*StartupPlugin_image_codec_dds();
	IPluginModule	*GetPlugin_image_codec_dds();
	void			ShutdownPlugin_image_codec_dds();

	namespace DDS
	{
		constexpr u32	kHeaderSize = 128;
		constexpr u32	kHeaderDX10Size = 20;

		// The words of a FourCC or a magic, first character lowest.
		constexpr u32	FourCC(char a, char b, char c, char d) { return u32(u8(a)) | (u32(u8(b)) << 8) | (u32(u8(c)) << 16) | (u32(u8(d)) << 24); }

		enum EPixelFormatFlags : u32
		{
			PixelFormat_AlphaPixels = 0x1,
			PixelFormat_FourCC = 0x4,
			PixelFormat_RGB = 0x40,
			PixelFormat_Luminance = 0x20000,
		};

		enum ECaps2 : u32
		{
			Caps2_CubeMap = 0x200,
			Caps2_AllFaces = 0xFE00,		// the cube-map bit and the six face bits
			Caps2_Volume = 0x200000,
		};

		// The 128-byte header, magic included.
		struct SDDSHeader
		{
			u32		m_Magic = 0;
			u32		m_Size = 0;
			u32		m_Flags = 0;
			u32		m_Height = 0;
			u32		m_Width = 0;
			u32		m_PitchOrLinearSize = 0;
			u32		m_Depth = 0;
			u32		m_MipMapCount = 0;
			u32		m_Reserved1[11] = {};
			u32		m_PixelFormatSize = 0;
			u32		m_PixelFormatFlags = 0;
			u32		m_FourCC = 0;
			u32		m_RGBBitCount = 0;
			u32		m_RBitMask = 0;
			u32		m_GBitMask = 0;
			u32		m_BBitMask = 0;
			u32		m_ABitMask = 0;
			u32		m_Caps = 0;
			u32		m_Caps2 = 0;
			u32		m_Caps3 = 0;
			u32		m_Caps4 = 0;
			u32		m_Reserved2 = 0;

			void	Decode(const u8 raw[kHeaderSize]);
			void	Encode(u8 raw[kHeaderSize]) const;
		};

		// The DX10 extension header.
		struct SDDSHeaderDX10
		{
			u32		m_DXGIFormat = 0;
			u32		m_ResourceDimension = 0;
			u32		m_MiscFlags = 0;
			u32		m_ArraySize = 0;
			u32		m_MiscFlags2 = 0;

			void	Decode(const u8 raw[kHeaderDX10Size]);
			void	Encode(u8 raw[kHeaderDX10Size]) const;
		};

		// What the headers of a file say. The conversion code is the DXGI number
		// of stored texels that load into another layout: 85 (B5G6R5), 86
		// (B5G5R5A1), 79-81 (BC4), 97-99 (BC7); 0 for none.
		struct SFileLayout
		{
			SDDSHeader		m_Header;
			SDDSHeaderDX10	m_DX10;
			u32				m_FaceCount = 1;
			bool			m_SwapRedBlue = false;
			u32				m_ImageFlags = 0;
			u32				m_Format = CImage::Format_Invalid;
			u32				m_ConversionCode = 0;

			u32		LevelCount() const { return m_Header.m_MipMapCount != 0 ? m_Header.m_MipMapCount : 1; }
			// The size of level m.
			CUint3	LevelSize(u32 level) const;
		};

		// Reads both headers and chooses the format. False (with the message)
		// when the headers cannot be read; true otherwise, the format Invalid
		// after the error when no format matches.
		bool	_ReadHeader(CStreamReadOnly &stream, SFileLayout &out, CMessageStream &messages);

		// The loader and describer over an open stream; `path` names the file in
		// messages.
		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages);
		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages);

		// The pixel-format words of a zeroed header (and the DXGI number of the
		// DX10 header) for writing `format`; returns the format whose texels the
		// file holds, Invalid when the format cannot be written. `forceDX10`
		// writes the DX10 header for every format that has a DXGI number.
		u32		_FillPixelFormat(u32 format, SDDSHeader &header, SDDSHeaderDX10 &dx10, bool forceDX10);

		// A save in two steps: Prepare checks the image and range and builds the
		// headers (nothing is written), Write writes the file into an open stream.
		struct SSavePlan
		{
			const CImage			*m_Image = nullptr;
			CImage::SMipRangeView	m_View;
			SDDSHeader				m_Header;
			SDDSHeaderDX10			m_DX10;
			u32						m_WrittenFormat = CImage::Format_Invalid;
		};
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &outPlan);
		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages);

		u64		EstimateFileSize(const SImageSaveRange &range, const CImage::SMipRangeView &view);

		//----------------------------------------------------------------------------
		// Block decoders of the formats the runtime has no form for. A level is
		// ceil(w/4) x ceil(h/4) blocks per depth slice, slices one after the
		// other; the destination holds w x h texels per slice, rows back to back.
		// The walk stops where either buffer ends (edge blocks drop the texels
		// outside the level). The map gives the level's size.

		// BC4 into one byte per texel: DXGI 81 signed (stored as value + 128, the
		// six-value form's extremes -127 and 127), 79 and 80 unsigned.
		void	_DecompressBC4(void *dst, const void *src, u64 dstBytes, u64 srcBytes, const CImageMap &map, u32 dxgiFormat);
		// BC7 into BGRA8 texels.
		void	_DecompressBC7(void *dst, const void *src, u64 dstBytes, u64 srcBytes, const CImageMap &map);
		// One BC7 block into 16 texels (texel 4 * row + column, bytes B, G, R, A).
		// Modes 0, 2 and 4 interpolate with the integer weights; modes 1, 3, 5, 6
		// and 7 as e0 + (e1 - e0) * f in single precision (f the float nearest
		// i / (2^bits - 1), product and sum each rounded, truncated). The
		// reserved mode (first byte 0) gives zeros.
		void	_DecompressBC7Block(const u8 block[16], u8 texels[64]);
		// Exchanges alpha with red (1), green (2) or blue (3) in every texel.
		void	_ApplyBC7Rotation(u8 texels[64], u32 rotation);

		// The published partition and anchor tables of the block format (2-subset
		// partitions as one bit per texel, 3-subset ones as two bits per texel,
		// texel 0 lowest), readable by tests.
		extern const u16	kBC7Partitions2[64];
		extern const u32	kBC7Partitions3[64];
		extern const u8		kBC7Anchor2[64];		// the second subset's anchor texel
		extern const u8		kBC7Anchor3Second[64];
		extern const u8		kBC7Anchor3Third[64];
	}
}
