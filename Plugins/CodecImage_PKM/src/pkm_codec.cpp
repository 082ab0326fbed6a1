// The PKM codec's plug-in frame: its trio, extension, support levels and the
// file access around the stream-level load, description and save.
#include "pkm_codec.h"

#include "kr_log.h"

namespace Flarewisp
{
	namespace
	{
		// Turns the codec's path-based calls into calls on open streams, where the PKM functions
		// do the format work. Loading and describing open the file first and pass on the resolved
		// path, which later messages name. Saving runs the other way round: the plan is prepared
		// before the file is opened for writing.
		typedef ImageCodec::TCodecPlugin<CImagePKMCodec>	CPlugin;
	}

	IPluginModule	*StartupPlugin_image_codec_pkm() { return CPlugin::Startup(); }
	IPluginModule	*GetPlugin_image_codec_pkm() { return CPlugin::Get(); }
	void			ShutdownPlugin_image_codec_pkm() { CPlugin::Shutdown(); }

	bool	CImagePKMCodec::CanHandleExtension(CStringView extension) const
	{
		static const char	*const	kWords[] = { "pkm" };
		return ImageCodec::MatchesExtension(extension, kWords, 1);
	}

	u32		CImagePKMCodec::FormatSupportLevel(u32 format) const
	{
		// Needed before the comparison below: AimedFormat(Invalid) is Invalid too, so without this
		// check it would score 2.
		if (!CImage::IsValidFormat(format))
			return 0;
		// An ETC format aims at itself and scores 2; BC1 aims at ETC2_RGB_Alpha1 and scores 1.
		return PKM::AimedFormat(format) == format ? 2 : 1;
	}

	PImage	CImagePKMCodec::FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_LOAD_SCOPE();
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "PKM loader", messages, resolved);
		return stream != nullptr ? PKM::Load(*stream, resolved, messages) : PImage();
	}

	bool	CImagePKMCodec::FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages)
	{
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "PKM loader", messages, resolved);
		// A file that does not open leaves `infos` untouched.
		return stream != nullptr && PKM::LoadInfos(*stream, resolved, infos, messages);
	}

	bool	CImagePKMCodec::FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_SAVE_SCOPE();
		const CString	resolved = ImageCodec::ResolvePath(fileSystem, path, physical);
		CLog::Log(LogLevel_Debug, CPlugin::LogClass(), "saving image to PKM file \"%s\"", resolved.Str());
		PKM::SSavePlan	plan;
		// Image and range are checked before the file is opened, so a refused save does not
		// disturb an existing file at that path.
		if (resolved.Empty() || !PKM::PrepareSave(image, range, messages, plan))
			return false;
		const PFileStream	stream = ImageCodec::OpenForWriting(fileSystem, resolved, "PKM writer", messages);
		return stream != nullptr && PKM::Write(*stream, plan, resolved, messages);
	}

	u64		CImagePKMCodec::EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const
	{
		return PKM::EstimateFileSize(range, view);
	}
}
