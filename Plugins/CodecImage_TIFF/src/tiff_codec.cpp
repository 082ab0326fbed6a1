// The TIFF codec's plug-in frame: its trio with libtiff's message handlers,
// extensions and the file access around the stream-level load, description
// and save.
#include "tiff_internal.h"

#include "kr_log.h"

#include <cstdio>

namespace Flarewisp
{
	namespace
	{
		typedef ImageCodec::TCodecPlugin<CImageTIFFCodec>	CPlugin;

		void	IgnoreWarning(const char *, const char *, va_list) {}
		void	IgnoreWarningExt(thandle_t, const char *, const char *, va_list) {}
		// libtiff calls the plain handler as well as the extended one, so this one stays silent
		// and LogError alone reports the error.
		void	IgnoreError(const char *, const char *, va_list) {}

		// libtiff's errors go to the log, with the file when the handle has one.
		void	LogError(thandle_t handle, const char *, const char *format, va_list args)
		{
			char	text[1024];
			// Longer messages are cut to 1023 characters and a closing zero.
			vsnprintf(text, sizeof(text), format, args);
			// The handle is the client that was given to Open. It is null when libtiff reports an
			// error outside an open file, and the message is then logged without a path. The
			// finished text goes through "%s" so that a percent sign in it is not read as a
			// format.
			const Tiff::SClient	*client = static_cast<const Tiff::SClient*>(handle);
			if (client != nullptr && client->m_Path != nullptr)
				CLog::Log(LogLevel_Error, CPlugin::LogClass(), "%s (when loading \"%s\")", text, client->m_Path);
			else
				CLog::Log(LogLevel_Error, CPlugin::LogClass(), "%s", text);
		}
	}

	IPluginModule	*StartupPlugin_image_codec_tiff() { return CPlugin::Startup(); }
	IPluginModule	*GetPlugin_image_codec_tiff() { return CPlugin::Get(); }
	void			ShutdownPlugin_image_codec_tiff() { CPlugin::Shutdown(); }

	void	CImageTIFFCodec::OnPluginStartup()
	{
		// These handlers are global to libtiff, so they apply to all its uses in the process and
		// not only to this codec's handles.
		TIFFSetWarningHandler(&IgnoreWarning);
		TIFFSetWarningHandlerExt(&IgnoreWarningExt);
		TIFFSetErrorHandler(&IgnoreError);
		TIFFSetErrorHandlerExt(&LogError);
	}

	void	CImageTIFFCodec::OnPluginShutdown()
	{
		// With null handlers libtiff prints nothing, and it holds no pointer to this module's
		// functions once the plug-in is gone.
		TIFFSetWarningHandler(nullptr);
		TIFFSetWarningHandlerExt(nullptr);
		TIFFSetErrorHandler(nullptr);
		TIFFSetErrorHandlerExt(nullptr);
	}

	bool	CImageTIFFCodec::CanHandleExtension(CStringView extension) const
	{
		static const char	*const	kWords[] = { "tif", "tiff" };
		// The 2 is the number of entries in kWords and has to change along with the list.
		return ImageCodec::MatchesExtension(extension, kWords, 2);
	}

	PImage	CImageTIFFCodec::FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_LOAD_SCOPE();
		CString				resolved;
		// Opening also fills `resolved`, which the loader then uses to name the file in its
		// messages. The stream is held here until Load has returned.
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "TIFF loader", messages, resolved);
		return stream != nullptr ? Tiff::Load(*stream, resolved, messages) : PImage();
	}

	bool	CImageTIFFCodec::FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_INFOS_SCOPE();
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "TIFF loader", messages, resolved);
		return stream != nullptr && Tiff::LoadInfos(*stream, resolved, infos, messages);
	}

	bool	CImageTIFFCodec::FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_SAVE_SCOPE();
		const CString	resolved = ImageCodec::ResolvePath(fileSystem, path, physical);
		CLog::Log(LogLevel_Debug, CPlugin::LogClass(), "saving image to TIFF file \"%s\"", resolved.Str());
		Tiff::SSavePlan	plan;
		// The image is checked and converted before the file is opened for writing, so a refused
		// save does not touch a file already at that path.
		if (resolved.Empty() || !Tiff::PrepareSave(image, range, messages, plan))
			return false;
		const PFileStream	stream = ImageCodec::OpenForWriting(fileSystem, resolved, "TIFF writer", messages);
		return stream != nullptr && Tiff::Write(*stream, plan, resolved, messages);
	}
}
