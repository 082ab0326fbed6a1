// PowerVR texture containers (plug-in "Plugins/image_codec_pvr", log class
// "ImageCodec|PVR", extensions "pvr", "pvrt", "pvrtc").
//
// Loading reads version-3 files in either byte order (a big-endian header is
// swapped; pixel data is used as stored) and legacy "PVR!" files holding
// PVRTC data. Version 3 gives one frame of faces x levels maps (a face count
// of 6 makes a cube map, a depth above 1 a volume), stored level after level,
// the faces inside each level. Packed 5-6-5 and 5-5-5-1 pixels are widened to
// 8 bits per channel, "rgb"/"rgba" data gets the runtime's blue-first order.
// Metadata blocks are skipped (heads of another code warn). Every surface is
// checked against the file's size before anything is allocated: a file that
// announces more than it holds is refused as corrupt.
//
// Saving writes one frame as a little-endian version-3 file, every selected
// level and face in the layout the image holds (converted first when the
// save range names another format); a mip chain whose sizes stop halving is
// cut before the first level that does not, with a warning.
#pragma once

#include "im_codec_support.h"

namespace Flarewisp
{
	class CImagePVRCodec : public IImageCodec
	{
	public:
		static constexpr const char	*kModuleName = "Flarewisp-Image codec PVR";
		static constexpr const char	*kDescription = "PVR file";
		static constexpr const char	*kLogClassName = "ImageCodec|PVR";
		static constexpr const char	*kPluginName = "Plugins/image_codec_pvr";

		CImagePVRCodec() : IImageCodec(kModuleName, kDescription, 1, 0) {}
		~CImagePVRCodec() override = default;

		bool		CanHandleExtension(CStringView extension) const override;
		PImage		FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) override;
		bool		FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) override;
		CStringView	MainExtension() const override { return CStringView("pvr"); }
		bool		FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) override;
		using IImageCodecBase::EstimateSaveSize;
		// 52 plus every selected surface in the range's own format (0 when the
		// range names no format this codec writes).
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const override;
		// 0 for Invalid, BC5_UNorm and 34; 2 for every other format.
		u32			FormatSupportLevel(u32 format) const override;
	};

	IPluginModule	*StartupPlugin_image_codec_pvr();
	IPluginModule	*GetPlugin_image_codec_pvr();
	void			ShutdownPlugin_image_codec_pvr();

	namespace PVR
	{
		constexpr u32	kHeaderSize = 52;

		// The loader and describer over an open stream; `path` names the file in
		// messages. A description of a format no table maps succeeds with Invalid.
		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages);
		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages);

		// A save in two steps: Prepare checks the request and fills the header
		// (nothing is written), Write writes it and every surface into a stream.
		struct SSavePlan
		{
			const CImage			*m_Image = nullptr;
			CImage::SMipRangeView	m_View;
			u32						m_Format = 0;		// the format written
			u32						m_LevelCount = 0;	// levels written (a broken chain is cut)
			u8						m_Header[kHeaderSize];
		};
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &outPlan);
		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages);
	}
}
