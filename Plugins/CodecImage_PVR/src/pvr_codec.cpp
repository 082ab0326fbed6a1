// The PVR codec's plug-in frame: its trio, extensions, support levels and the
// file access around the stream-level load, description and save.
#include "pvr_codec.h"

#include "kr_log.h"

namespace Flarewisp
{
	namespace
	{
		// Joins the plug-in interface to the stream-level PVR functions. Loading and describing
		// open the file through the shared helper, which also gives the resolved path used in
		// messages, and pass the stream on; if it does not open, they return null or false. Saving
		// resolves the path itself, prepares a plan and then opens the file for writing.
		typedef ImageCodec::TCodecPlugin<CImagePVRCodec>	CPlugin;
	}

	IPluginModule	*StartupPlugin_image_codec_pvr() { return CPlugin::Startup(); }
	IPluginModule	*GetPlugin_image_codec_pvr() { return CPlugin::Get(); }
	void			ShutdownPlugin_image_codec_pvr() { CPlugin::Shutdown(); }

	bool	CImagePVRCodec::CanHandleExtension(CStringView extension) const
	{
		static const char	*const	kWords[] = { "pvr", "pvrt", "pvrtc" };
		return ImageCodec::MatchesExtension(extension, kWords, 3);
	}

	u32		CImagePVRCodec::FormatSupportLevel(u32 format) const
	{
		// BC5_UNorm is a valid runtime format but has no entry in SaveFormat, so it is excluded by
		// name.
		return CImage::IsValidFormat(format) && format != CImage::Format_BC5_UNorm ? 2 : 0;
	}

	PImage	CImagePVRCodec::FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_LOAD_SCOPE();
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "PVR loader", messages, resolved);
		return stream != nullptr ? PVR::Load(*stream, resolved, messages) : PImage();
	}

	bool	CImagePVRCodec::FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages)
	{
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "PVR loader", messages, resolved);
		return stream != nullptr && PVR::LoadInfos(*stream, resolved, infos, messages);
	}

	bool	CImagePVRCodec::FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_SAVE_SCOPE();
		const CString	resolved = ImageCodec::ResolvePath(fileSystem, path, physical);
		CLog::Log(LogLevel_Debug, CPlugin::LogClass(), "saving image to PVR file \"%s\"", resolved.Str());
		PVR::SSavePlan	plan;
		// Runs before the file is opened, so a refused request leaves an existing file untouched.
		// The plan has a pointer to the image, which must stay alive until Write returns.
		if (resolved.Empty() || !PVR::PrepareSave(image, range, messages, plan))
			return false;
		const PFileStream	stream = ImageCodec::OpenForWriting(fileSystem, resolved, "PVR writer", messages);
		return stream != nullptr && PVR::Write(*stream, plan, resolved, messages);
	}
}
