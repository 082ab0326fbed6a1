// The ".qwim" codec's plug-in frame: its trio, extension, file access around
// the stream-level load, description and save, and its size estimate.
#include "qwim_format.h"

#include "kr_log.h"

namespace Flarewisp
{
	namespace
	{
		// The module entry points below and the log class used in FileSave come from this one
		// instantiation, so they stay tied to the same codec class.
		typedef ImageCodec::TCodecPlugin<CImageQWIMCodec>	CPlugin;
	}

	IPluginModule	*StartupPlugin_image_codec_qwim() { return CPlugin::Startup(); }
	IPluginModule	*GetPlugin_image_codec_qwim() { return CPlugin::Get(); }
	void			ShutdownPlugin_image_codec_qwim() { CPlugin::Shutdown(); }

	bool	CImageQWIMCodec::CanHandleExtension(CStringView extension) const
	{
		// The last argument of MatchesExtension is the length of this list; adding a word means
		// raising that 1 as well.
		static const char	*const	kWords[] = { "qwim" };
		return ImageCodec::MatchesExtension(extension, kWords, 1);
	}

	PImage	CImageQWIMCodec::FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_LOAD_SCOPE();
		CString				resolved;
		// A failed open gives a null stream, and the load then answers an empty PImage without
		// calling QWIM::Load.
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "QWIM loader", messages, resolved);
		return stream != nullptr ? QWIM::Load(*stream, resolved, messages) : PImage();
	}

	bool	CImageQWIMCodec::FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages)
	{
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "QWIM loader", messages, resolved);
		// The null test must stay on the left: the call on its right dereferences the stream.
		return stream != nullptr && QWIM::LoadInfos(*stream, resolved, infos, messages);
	}

	bool	CImageQWIMCodec::FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_SAVE_SCOPE();
		const CString	resolved = ImageCodec::ResolvePath(fileSystem, path, physical);
		CLog::Log(LogLevel_Debug, CPlugin::LogClass(), "saving image to QWIM file \"%s\"", resolved.Str());
		QWIM::SSavePlan	plan;
		// The plan is made before the file is opened for writing, so an image that cannot be
		// saved, or an empty path, returns while the target is still unopened. Write then works
		// from the plan alone and does not see the image or the range.
		if (resolved.Empty() || !QWIM::PrepareSave(image, range, messages, plan))
			return false;
		const PFileStream	stream = ImageCodec::OpenForWriting(fileSystem, resolved, "QWIM writer", messages);
		return stream != nullptr && QWIM::Write(*stream, plan, resolved, messages);
	}

	u64		CImageQWIMCodec::EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const
	{
		return QWIM::EstimateFileSize(range, view);
	}
}
