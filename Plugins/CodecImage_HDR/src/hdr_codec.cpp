// The HDR codec's plug-in frame: its trio, extensions and the file access
// around the memory-level load and description and the stream-level save.
#include "hdr_codec.h"

#include "kr_log.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		// Connects file access to the HDR functions that work on memory and streams. Loading
		// resolves and opens the path, reads the whole file and decodes it, while describing reads
		// only its beginning. Saving resolves the path, prepares a plan, and only then opens the
		// file and writes. Failures come back as a null image or false.
		typedef ImageCodec::TCodecPlugin<CImageHDRCodec>	CPlugin;
	}

	IPluginModule	*StartupPlugin_image_codec_hdr() { return CPlugin::Startup(); }
	IPluginModule	*GetPlugin_image_codec_hdr() { return CPlugin::Get(); }
	void			ShutdownPlugin_image_codec_hdr() { CPlugin::Shutdown(); }

	bool	CImageHDRCodec::CanHandleExtension(CStringView extension) const
	{
		static const char	*const	kWords[] = { "hdr", "pic", "rgbe", "xyze" };
		return ImageCodec::MatchesExtension(extension, kWords, 4);
	}

	PImage	CImageHDRCodec::FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_LOAD_SCOPE();
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "HDR loader", messages, resolved);
		if (stream == nullptr)
			return PImage();
		u32	size = 0;
		// The buffer belongs to this method, so both ways out below must release it with the raw
		// free.
		u8	*data = stream->Bufferize(&size);
		if (data == nullptr || size == 0)
		{
			Mem::_RawFree(data);
			return PImage();
		}
		// The decoder reads straight from the buffer, which must therefore live until it returns.
		PImage	image = HDR::Load(data, size, resolved, messages);
		Mem::_RawFree(data);
		return image;
	}

	bool	CImageHDRCodec::FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages)
	{
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "HDR loader", messages, resolved);
		if (stream == nullptr)
			return false;
		const u64	fileSize = stream->SizeInBytes();
		// A file of 300 bytes is read whole and one of 5000 bytes only up to 2047; an empty file
		// or a short read fails below.
		const u64	wanted = fileSize < HDR::kInfosReadSize ? fileSize : HDR::kInfosReadSize;
		u8			head[HDR::kInfosReadSize];
		if (wanted == 0 || stream->Read(head, wanted) != wanted)
			return false;
		return HDR::LoadInfos(head, wanted, resolved, infos, messages);
	}

	bool	CImageHDRCodec::FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_SAVE_SCOPE();
		const CString	resolved = ImageCodec::ResolvePath(fileSystem, path, physical);
		CLog::Log(LogLevel_Debug, CPlugin::LogClass(), "saving image to HDR file \"%s\"", resolved.Str());
		HDR::SSavePlan	plan;
		// Preparing comes before opening for writing, so a refused save never touches a file
		// already at that path.
		if (resolved.Empty() || !HDR::PrepareSave(image, range, messages, plan))
			return false;
		const PFileStream	stream = ImageCodec::OpenForWriting(fileSystem, resolved, "HDR writer", messages);
		return stream != nullptr && HDR::Write(*stream, plan, resolved, messages);
	}
}
