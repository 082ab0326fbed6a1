// Truevision TGA files (plug-in "Plugins/image_codec_tga", log class
// "ImageCodec|TGA", extension "tga").
//
// Loading reads true-colour (types 2 and 10: 32-bit BGRA8, 15-, 16- and
// 24-bit BGR8), grey (3 and 11: 8-bit Lum8) and colour-mapped images (1 and
// 9: 8-bit indices into 16- or 24-bit entries, BGR8), raw or run-length
// encoded, rows top-down or bottom-up (descriptor bit 5), right to left when
// descriptor bit 4 says so. Run-length packets may cross row ends. A file cut
// in its pixel data loads with a warning, the rows not decoded zero. Indices
// outside the stored colour-map entries read black. The header's size is
// checked before anything is allocated: beyond 32 bits, or more pixels than
// the rest of the file could encode, the file is refused as too large.
//
// Saving writes the first selected surface as 32-bit BGRA, 24-bit BGR or
// 8-bit grey (the class of the target format, see FormatSupportLevel), top
// row first, raw or, with bit 0 of the range's flags, run-length encoded
// (no packet crossing a row end), followed by the version-2 footer.
#pragma once

#include "im_codec_support.h"

namespace Flarewisp
{
	class CImageTGACodec : public IImageCodec
	{
	public:
		static constexpr const char	*kModuleName = "Flarewisp-Image codec targa";
		static constexpr const char	*kDescription = "TGA (targa) file: TRUEVISION-XFILE";
		static constexpr const char	*kLogClassName = "ImageCodec|TGA";
		static constexpr const char	*kPluginName = "Plugins/image_codec_tga";

		CImageTGACodec() : IImageCodec(kModuleName, kDescription, 1, 0) {}
		~CImageTGACodec() override = default;

		bool		CanHandleExtension(CStringView extension) const override;
		PImage		FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) override;
		bool		FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) override;
		CStringView	MainExtension() const override { return CStringView("tga"); }
		bool		FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) override;
		// The first selected surface in the range's format (1-33) and the 44
		// bytes of header and footer; 0 otherwise.
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const override;
		// The same for the format the save takes (the range's, or the image's
		// own when the range's is 0) when it has a save class; with
		// compression, the exact length of the run-length encoding the save
		// writes.
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage &image) const override;
		// 2 for BGRA8, BGR8, Lum8; 1 for the other formats 2-33; 0 for Invalid and 34.
		u32			FormatSupportLevel(u32 format) const override;
	};

	IPluginModule	*StartupPlugin_image_codec_tga();
	IPluginModule	*GetPlugin_image_codec_tga();
	void			ShutdownPlugin_image_codec_tga();

	namespace TGA
	{
		constexpr u32	kHeaderSize = 18;
		constexpr u32	kFooterSize = 26;

		// The loader and describer over an open stream; `path` names the file in
		// messages.
		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages);
		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages);

		// A save in two steps: Prepare checks the image and range (nothing is
		// written), Write writes the file into an open stream.
		struct SSavePlan
		{
			const CImageMap	*m_Map = nullptr;
			u32				m_ImageFormat = 0;
			u32				m_Format = 0;			// the target: BGRA8, BGR8 or Lum8
			bool			m_RunLength = false;
			u8				m_Header[kHeaderSize] = {};
		};
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &outPlan);
		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages);

		u64		EstimateFileSize(const SImageSaveRange &range, const CImage::SMipRangeView &view);
		u64		EstimateImageFileSize(const SImageSaveRange &range, const CImage &image);
	}
}
