// The TGA codec's plug-in frame: its trio, extension, support levels and the
// file access around the stream-level load, description and save.
#include "tga_codec.h"
#include "tga_internal.h"

#include "kr_log.h"

namespace Flarewisp
{
	namespace
	{
		// The three functions below and the log class in FileSave all go through this one
		// instantiation, so they refer to the same plug-in.
		typedef ImageCodec::TCodecPlugin<CImageTGACodec>	CPlugin;
	}

	IPluginModule	*StartupPlugin_image_codec_tga() { return CPlugin::Startup(); }
	IPluginModule	*GetPlugin_image_codec_tga() { return CPlugin::Get(); }
	void			ShutdownPlugin_image_codec_tga() { CPlugin::Shutdown(); }

	bool	CImageTGACodec::CanHandleExtension(CStringView extension) const
	{
		static const char	*const	kWords[] = { "tga" };
		// The last argument is the number of entries in kWords and has to grow with the table.
		return ImageCodec::MatchesExtension(extension, kWords, 1);
	}

	u32		CImageTGACodec::FormatSupportLevel(u32 format) const
	{
		TGA::SSaveClass	saveClass;
		if (!TGA::SaveClassOf(format, saveClass))
			return 0;
		// When the save class has another format than the one asked for, the pixels are converted
		// on saving and the level drops to 1; BGR8, its own class, gives 2.
		return saveClass.m_Format == format ? 2 : 1;
	}

	PImage	CImageTGACodec::FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_LOAD_SCOPE();
		CString				resolved;
		// OpenForReading fills `resolved`, which the loader's messages then name in place of the
		// caller's path. The load options are not used.
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "TGA loader", messages, resolved);
		return stream != nullptr ? TGA::Load(*stream, resolved, messages) : PImage();
	}

	bool	CImageTGACodec::FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages)
	{
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "TGA loader", messages, resolved);
		return stream != nullptr && TGA::LoadInfos(*stream, resolved, infos, messages);
	}

	bool	CImageTGACodec::FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_SAVE_SCOPE();
		const CString	resolved = ImageCodec::ResolvePath(fileSystem, path, physical);
		CLog::Log(LogLevel_Debug, CPlugin::LogClass(), "saving image to TGA file \"%s\"", resolved.Str());
		TGA::SSavePlan	plan;
		// Preparing comes before opening, so an empty path or a refused image or range returns
		// before the target is opened for writing. The plan holds a pointer to the map, not a
		// copy, so the image must stay alive and unchanged until Write returns.
		if (resolved.Empty() || !TGA::PrepareSave(image, range, messages, plan))
			return false;
		const PFileStream	stream = ImageCodec::OpenForWriting(fileSystem, resolved, "TGA writer", messages);
		return stream != nullptr && TGA::Write(*stream, plan, resolved, messages);
	}

	u64		CImageTGACodec::EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const
	{
		return TGA::EstimateFileSize(range, view);
	}

	u64		CImageTGACodec::EstimateSaveSize(const SImageSaveRange &range, const CImage &image) const
	{
		return TGA::EstimateImageFileSize(range, image);
	}
}
