// JPEG files through libjpeg (plug-in "Plugins/image_codec_jpeg", log class
// "ImageCodec|JPEG", extensions "jpg", "jpe", "jpeg"; writes "jpg").
//
// Loading reads grey, RGB, YCbCr and CMYK files (baseline or progressive)
// into one 8-bit surface: grey gives Lum8, colour BGR8 (blue first). CMYK
// pixels (c, m, y, k) become (y k', m k', c k') with k' = k / 255, rounded. A
// file that ends early logs "premature end of file..." and is decoded as far
// as it goes. libjpeg's own texts go to the log as "JPEG: %s"; a decoding
// failure adds "JPG loader: JPEG read error (longjmp)" to the caller's
// messages. The description answers true whenever the file could be opened
// and read, even when its header does not decode (the error is then in the
// messages and the description is left as it was).
//
// Saving writes the first selected surface as a baseline JPEG with the
// library's default settings: grey from the luminance formats, RGB from every
// other one (alpha dropped). The file goes through the runtime's stream; a
// failed write fails the save.
#pragma once

#include "im_codec_support.h"

namespace Flarewisp
{
	class CImageJPEGCodec : public IImageCodec
	{
	public:
		static constexpr const char	*kModuleName = "Flarewisp-Image codec jpeg";
		static constexpr const char	*kDescription = "JPEG file (Joint Photographic Experts Group)";
		static constexpr const char	*kLogClassName = "ImageCodec|JPEG";
		static constexpr const char	*kPluginName = "Plugins/image_codec_jpeg";

		CImageJPEGCodec() : IImageCodec(kModuleName, kDescription, 1, 0) {}
		~CImageJPEGCodec() override = default;

		bool		CanHandleExtension(CStringView extension) const override;
		PImage		FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) override;
		bool		FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) override;
		CStringView	MainExtension() const override { return CStringView("jpg"); }
		bool		FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) override;
		using IImageCodecBase::EstimateSaveSize;
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const override { return 0; }
		// 2 for Lum8 and BGR8, 1 for every other value (written after a conversion).
		u32			FormatSupportLevel(u32 format) const override { return format == CImage::Format_Lum8 || format == CImage::Format_BGR8 ? 2 : 1; }
	};

	IPluginModule	*StartupPlugin_image_codec_jpeg();
	IPluginModule	*GetPlugin_image_codec_jpeg();
	void			ShutdownPlugin_image_codec_jpeg();

	namespace JPEG
	{
		// The loader and describer over a whole file in memory.
		PImage	Load(const u8 *data, u64 size, CMessageStream &messages);
		// False only when there is no data; see above.
		bool	LoadInfos(const u8 *data, u64 size, SImageInfos &infos, CMessageStream &messages);

		// A save in two steps: Prepare picks the surface and its layout (nothing
		// is written), Write encodes it into an open stream.
		struct SSavePlan
		{
			CImageSurface	m_Surface;			// Lum8 or BGR8
			u32				m_Components = 0;	// 1 or 3
		};
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &outPlan);
		bool	Write(CStream &stream, const SSavePlan &plan, CMessageStream &messages);
	}
}
