// PNG files through libpng (plug-in "Plugins/image_codec_png", log class
// "ImageCodec|PNG", extension "png").
//
// Loading turns any PNG into one 8-bit surface: palettes and grey below 8
// bits are expanded, transparency chunks become alpha, 16-bit samples keep
// their high byte, interlaced files are read over every pass. One channel
// gives Lum8, two LumAlpha8, three BGR8, four BGRA8 (red and blue exchanged:
// the runtime keeps blue first). A file cut in its image data loads the rows
// read, the rest zero, with a warning. The description reads the header
// alone: its format comes from the colour type (a palette or RGB file with
// transparency is described as BGR8 and loads as BGRA8).
//
// Saving writes the first selected surface as an 8-bit, non-interlaced PNG
// through Lum8, LumAlpha8, BGR8 or BGRA8 (chosen from the target format, see
// FormatSupportLevel), with the text entries "title", "author" ("Flarewisp PNG
// writer") and "description" (compressed). A short write fails the save.
#pragma once

#include "im_codec_support.h"

namespace Flarewisp
{
	class CImagePNGCodec : public IImageCodec
	{
	public:
		static constexpr const char	*kModuleName = "Flarewisp-Image codec png";
		static constexpr const char	*kDescription = "PNG file (Portable Network Graphics)";
		static constexpr const char	*kLogClassName = "ImageCodec|PNG";
		static constexpr const char	*kPluginName = "Plugins/image_codec_png";

		CImagePNGCodec() : IImageCodec(kModuleName, kDescription, 1, 0) {}
		~CImagePNGCodec() override = default;

		bool		CanHandleExtension(CStringView extension) const override;
		PImage		FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) override;
		bool		FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) override;
		CStringView	MainExtension() const override { return CStringView("png"); }
		bool		FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) override;
		using IImageCodecBase::EstimateSaveSize;
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const override { return 0; }
		// 2 for Lum8, LumAlpha8, BGR8, BGRA8; 1 for the formats written after a
		// conversion (5 to 33); 0 for Invalid and 34.
		u32			FormatSupportLevel(u32 format) const override;
	};

	IPluginModule	*StartupPlugin_image_codec_png();
	IPluginModule	*GetPlugin_image_codec_png();
	void			ShutdownPlugin_image_codec_png();

	namespace PNG
	{
		// The loader and describer over an open stream; `path` names the file in
		// messages.
		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages);
		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages);

		// A save in two steps: Prepare picks the surface and its PNG layout
		// (nothing is written), Write encodes it into an open stream.
		struct SSavePlan
		{
			CImageSurface	m_Surface;			// 8-bit pixels in PNG byte order
			u32				m_ColorType = 0;	// PNG colour type
		};
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &outPlan);
		bool	Write(CStream &stream, const SSavePlan &plan, CMessageStream &messages);
	}
}
