// The JPEG codec's plug-in frame: its trio, extensions and the file access
// around the in-memory load and description and the stream-level save.
#include "jpg_internal.h"

#include "kr_log.h"
#include "kr_mem.h"

namespace Flarewisp
{
	IPluginModule	*StartupPlugin_image_codec_jpeg() { return JPEG::CPlugin::Startup(); }
	IPluginModule	*GetPlugin_image_codec_jpeg() { return JPEG::CPlugin::Get(); }
	void			ShutdownPlugin_image_codec_jpeg() { JPEG::CPlugin::Shutdown(); }

	namespace
	{
		// The whole file in memory (freed with Mem::_RawFree); null after a
		// message, or for an empty path.
		u8		*ReadWholeFile(IFileSystem *fileSystem, const CString &path, bool physical, u32 &size, CMessageStream &messages)
		{
			CString				resolved;
			const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "JPG loader", messages, resolved);
			if (stream == nullptr)
				return nullptr;
			// The size comes back through the pointer, and the returned block belongs to the
			// caller: both callers below free it once on the path past their null check.
			u8	*data = stream->Bufferize(&size);
			if (data == nullptr)
				messages.Error("JPG loader: Out of memory");
			return data;
		}
	}

	bool	CImageJPEGCodec::CanHandleExtension(CStringView extension) const
	{
		static const char	*const	kWords[] = { "jpg", "jpe", "jpeg" };
		// The 3 is the length of kWords and has to change with it, or an added word is not
		// compared.
		return ImageCodec::MatchesExtension(extension, kWords, 3);
	}

	PImage	CImageJPEGCodec::FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_LOAD_SCOPE();
		u32		size = 0;
		u8		*data = ReadWholeFile(fileSystem, path, physical, size, messages);
		if (data == nullptr)
			return PImage();
		// Load decodes into a buffer of its own, so the file bytes can be freed right after it,
		// whether it gives an image or null.
		const PImage	image = JPEG::Load(data, size, messages);
		Mem::_RawFree(data);
		return image;
	}

	bool	CImageJPEGCodec::FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_INFOS_SCOPE();
		u32		size = 0;
		u8		*data = ReadWholeFile(fileSystem, path, physical, size, messages);
		if (data == nullptr)
			return false;
		// infos receives plain values and no pointer into data, so the bytes can go before the
		// return.
		const bool	ok = JPEG::LoadInfos(data, size, infos, messages);
		Mem::_RawFree(data);
		return ok;
	}

	bool	CImageJPEGCodec::FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_SAVE_SCOPE();
		const CString	resolved = ImageCodec::ResolvePath(fileSystem, path, physical);
		JPEG::SSavePlan	plan;
		// The surface is selected and converted before OpenForWriting is reached, so a bad range
		// or a failed conversion returns without opening the target.
		if (resolved.Empty() || !JPEG::PrepareSave(image, range, messages, plan))
			return false;
		const PFileStream	stream = ImageCodec::OpenForWriting(fileSystem, resolved, "JPG writer", messages);
		// A null stream stops here before it is dereferenced. An encoding failure makes the save
		// false although the file is already open.
		return stream != nullptr && JPEG::Write(*stream, plan, messages);
	}
}
