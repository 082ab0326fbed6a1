// OpenEXR images (plug-in "Plugins/image_codec_exr", log class
// "ImageCodec|EXR", extension "exr"), through OpenEXR's RGBA half-float
// interface and adapters over the runtime's streams. Only the macOS
// deliverable carries it.
//
// Loading reads scan-line and tiled files into Fp16RGBA: one frame of faces x
// levels maps, the data window's size (a window need not start at 0), tiled
// mip levels down to 1 x 1 (ripmaps warn and give their (l, l) levels), and
// tiled cube-map strips as six faces, strip faces 2 and 3 exchanged and
// turned by 180 degrees. Infinities become the largest finite half of their
// sign. Deep files and latitude-longitude maps are refused; a level whose
// texels do not fit an image surface is refused before it is read.
//
// Saving writes one level (the range's first level of the first selected
// face) as a ZIP-compressed scan-line RGBA file, converted to Fp16RGBA first.
//
// No exception of OpenEXR leaves the codec: every failure is a result with
// its message.
#pragma once

#include "im_codec_support.h"

namespace Flarewisp
{
	class CImageEXRCodec : public IImageCodec
	{
	public:
		static constexpr const char	*kModuleName = "Flarewisp-Image codec EXR";
		static constexpr const char	*kDescription = "OpenEXR file";
		static constexpr const char	*kLogClassName = "ImageCodec|EXR";
		static constexpr const char	*kPluginName = "Plugins/image_codec_exr";

		CImageEXRCodec() : IImageCodec(kModuleName, kDescription, 1, 0) {}
		~CImageEXRCodec() override = default;

		bool		CanHandleExtension(CStringView extension) const override;
		PImage		FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) override;
		bool		FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) override;
		CStringView	MainExtension() const override { return CStringView("exr"); }
		bool		FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) override;
		using IImageCodecBase::EstimateSaveSize;
		// The texels of the view's first entry in Fp16RGBA (0 when the range's
		// own format cannot become Fp16RGBA).
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const override;
		// 2 for Fp16RGBA, 1 for what converts to it, 0 otherwise.
		u32			FormatSupportLevel(u32 format) const override;
	};

	IPluginModule	*StartupPlugin_image_codec_exr();
	IPluginModule	*GetPlugin_image_codec_exr();
	void			ShutdownPlugin_image_codec_exr();

	namespace Exr
	{
		// The loader and describer over an open stream; `path` names the file in
		// messages. Not an OpenEXR file: null or false without a message.
		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages);
		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages);

		// A save in two steps: Prepare picks the level and converts it to
		// Fp16RGBA (nothing is written), Write encodes it.
		struct SSavePlan
		{
			CImageSurface	m_Surface;		// Fp16RGBA
		};
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &outPlan);
		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages);
	}
}
