// The PNG codec's plug-in frame: its trio, extension, support levels and the
// file access around the stream-level load, description and save.
#include "png_codec.h"

#include "kr_log.h"

namespace Flarewisp
{
	namespace
	{
		// Connects the plug-in interface to the stream-level PNG functions. Loading and describing
		// resolve the path and open the file, then hand over the open stream; a failed open ends
		// the call there. Saving resolves the path itself and prepares the surface first, opening
		// the file last.
		typedef ImageCodec::TCodecPlugin<CImagePNGCodec>	CPlugin;
	}

	IPluginModule	*StartupPlugin_image_codec_png() { return CPlugin::Startup(); }
	IPluginModule	*GetPlugin_image_codec_png() { return CPlugin::Get(); }
	void			ShutdownPlugin_image_codec_png() { CPlugin::Shutdown(); }

	bool	CImagePNGCodec::CanHandleExtension(CStringView extension) const
	{
		static const char	*const	kWords[] = { "png" };
		return ImageCodec::MatchesExtension(extension, kWords, 1);
	}

	u32		CImagePNGCodec::FormatSupportLevel(u32 format) const
	{
		if (!CImage::IsValidFormat(format))
			return 0;
		// Rests on the order of the enum: the four formats PNG stores directly come right after
		// Invalid, so this comparison is enough once invalid values are gone. Moving them would
		// change the levels.
		return format <= CImage::Format_BGRA8 ? 2 : 1;
	}

	PImage	CImagePNGCodec::FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_LOAD_SCOPE();
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "PNG loader", messages, resolved);
		return stream != nullptr ? PNG::Load(*stream, resolved, messages) : PImage();
	}

	bool	CImagePNGCodec::FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages)
	{
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "PNG loader", messages, resolved);
		return stream != nullptr && PNG::LoadInfos(*stream, resolved, infos, messages);
	}

	bool	CImagePNGCodec::FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_SAVE_SCOPE();
		const CString	resolved = ImageCodec::ResolvePath(fileSystem, path, physical);
		CLog::Log(LogLevel_Debug, CPlugin::LogClass(), "saving image to PNG file \"%s\"", resolved.Str());
		PNG::SSavePlan	plan;
		// Planning comes before opening, so a bad range or an image that cannot be converted fails
		// without the target file being opened for writing.
		if (resolved.Empty() || !PNG::PrepareSave(image, range, messages, plan))
			return false;
		// The path is already resolved here, so it is passed on without the physical flag.
		const PFileStream	stream = ImageCodec::OpenForWriting(fileSystem, resolved, "PNG writer", messages);
		return stream != nullptr && PNG::Write(*stream, plan, messages);
	}
}
