// The EXR codec's plug-in frame: its trio, extension and the file access
// around the stream-level load, description and save.
#include "exr_codec.h"

#include "kr_log.h"

namespace Flarewisp
{
	namespace
	{
		// Connects the image system to the EXR code that works on open streams: each file entry
		// point opens a stream and hands it on with the resolved path, which later messages name.
		// Loading and describing share OpenFile and stop at a null stream. Saving runs in another
		// order: the level is picked and converted first, and the file is opened only once there
		// is something to write.
		typedef ImageCodec::TCodecPlugin<CImageEXRCodec>	CPlugin;

		// The stream, or null after "Failed loading image file" (nothing for an empty path).
		PFileStream	OpenFile(IFileSystem *fileSystem, const CString &path, bool physical, CMessageStream &messages, CString &outResolved)
		{
			// What the helper reports goes into this local stream and is dropped, so the caller
			// sees just the one message below.
			CMessageStream	quiet;
			PFileStream		stream = ImageCodec::OpenForReading(fileSystem, path, physical, "EXR loader", quiet, outResolved);
			if (stream == nullptr && !path.Empty())
				messages.Error("EXR loader: Failed loading image file");
			return stream;
		}
	}

	IPluginModule	*StartupPlugin_image_codec_exr() { return CPlugin::Startup(); }
	IPluginModule	*GetPlugin_image_codec_exr() { return CPlugin::Get(); }
	void			ShutdownPlugin_image_codec_exr() { CPlugin::Shutdown(); }

	bool	CImageEXRCodec::CanHandleExtension(CStringView extension) const
	{
		static const char	*const	kWords[] = { "exr" };
		return ImageCodec::MatchesExtension(extension, kWords, 1);
	}

	PImage	CImageEXRCodec::FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_LOAD_SCOPE();
		CString				resolved;
		// This local reference has to last for the whole load, as the reader inside keeps only a
		// C++ reference to the stream.
		const PFileStream	stream = OpenFile(fileSystem, path, physical, messages, resolved);
		return stream != nullptr ? Exr::Load(*stream, resolved, messages) : PImage();
	}

	bool	CImageEXRCodec::FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_INFOS_SCOPE();
		CString				resolved;
		const PFileStream	stream = OpenFile(fileSystem, path, physical, messages, resolved);
		return stream != nullptr && Exr::LoadInfos(*stream, resolved, infos, messages);
	}

	bool	CImageEXRCodec::FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_SAVE_SCOPE();
		const CString	resolved = ImageCodec::ResolvePath(fileSystem, path, physical);
		CLog::Log(LogLevel_Debug, CPlugin::LogClass(), "saving image to EXR file \"%s\"", resolved.Str());
		Exr::SSavePlan	plan;
		// Preparing before opening means that a range or format that cannot be saved returns here,
		// before OpenForWriting is called for the destination.
		if (resolved.Empty() || !Exr::PrepareSave(image, range, messages, plan))
			return false;
		CMessageStream		quiet;
		const PFileStream	stream = ImageCodec::OpenForWriting(fileSystem, resolved, "EXR writer", quiet);
		if (stream == nullptr)
		{
			messages.Error("EXR writer: Failed opening image file");
			return false;
		}
		return Exr::Write(*stream, plan, resolved, messages);
	}
}
