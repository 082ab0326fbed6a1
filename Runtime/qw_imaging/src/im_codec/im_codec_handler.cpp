// The "im_codec" plug-in handler: picks a codec by extension and forwards.
#include "im_codec.h"

#include "kr_path.h"

namespace Flarewisp
{
	// Routes image loads, info queries and saves to a codec chosen by the path's extension. The
	// overloads funnel into the one that takes a plain path and a physical flag: a pack path is
	// flattened with FullPath and marked physical, and the forms without a message stream create
	// one that logs when destroyed. A path that no codec accepts gives a null image or false, and
	// no message is added here. The static save forms do the same through the global handler.
	IImageCodec::IImageCodec(const char *name, const char *description, u32 versionMajor, u32 versionMinor)
	:	IPluginModule(CString(kHandlerName), name, description, versionMajor, versionMinor)
	{
	}

	u64		IImageCodecBase::EstimateSaveSize(const SImageSaveRange &range, const CImage &image) const
	{
		// An invalid range or an image without frames counts as zero bytes, decided before a view
		// of the mips is built.
		if (!range.IsValid() || image.m_Frames.Empty())
			return 0;
		return EstimateSaveSize(range, CImage::MipRangeView(range, image, 0));
	}

	//----------------------------------------------------------------------------

	IImageCodec	*CImageCodecHandler::FindCodec(CStringView extension) const
	{
		// Module order decides: when two started codecs accept the same extension, the earlier one
		// wins.
		for (IPluginModule *module : Modules())
		{
			// A codec that is registered but not started is passed over, as if the extension were
			// unknown.
			if (module == nullptr || module->State() != IPluginModule::State_Started)
				continue;
			// Every module of this handler's kind is a codec.
			IImageCodec	*codec = static_cast<IImageCodec*>(module);
			if (codec->CanHandleExtension(extension))
				return codec;
		}
		return nullptr;
	}

	IImageCodec	*CImageCodecHandler::_CodecForPath(const CString &fullPath) const
	{
		// Null stands for both an empty path and an extension without a codec, so the callers need
		// a single test.
		if (fullPath.Empty())
			return nullptr;
		return FindCodec(CFilePath::ExtensionView(fullPath.View()));
	}

	PImage	CImageCodecHandler::LoadImage(IFileSystem *fileSystem, const SFilePackPath &path, const SImageLoadOptions &options, CMessageStream &messages) const
	{
		return LoadImage(fileSystem, path.FullPath(), true, options, messages);
	}

	PImage	CImageCodecHandler::LoadImage(IFileSystem *fileSystem, const SFilePackPath &path, const SImageLoadOptions &options) const
	{
		// The stream lives until this function returns, so messages from the load are logged after
		// the codec has finished.
		CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
		return LoadImage(fileSystem, path, options, messages);
	}

	PImage	CImageCodecHandler::LoadImage(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) const
	{
		IImageCodec	*codec = _CodecForPath(path);
		// A null image can mean that no codec was found or that the codec failed; just the second
		// case can leave messages.
		if (codec == nullptr)
			return PImage();
		return codec->FileLoad(fileSystem, path, physical, options, messages);
	}

	bool	CImageCodecHandler::LoadImageInfos(IFileSystem *fileSystem, const SFilePackPath &path, SImageInfos &infos, CMessageStream &messages) const
	{
		return LoadImageInfos(fileSystem, path.FullPath(), true, infos, messages);
	}

	bool	CImageCodecHandler::LoadImageInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) const
	{
		IImageCodec	*codec = _CodecForPath(path);
		return codec != nullptr && codec->FileLoadInfos(fileSystem, path, physical, infos, messages);
	}

	bool	CImageCodecHandler::SaveImage(IFileSystem *fileSystem, const CImage &image, const SFilePackPath &path) const
	{
		CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
		// A default-constructed range is passed on, since this form gives the caller no choice of
		// mips.
		return SaveImage(fileSystem, image, path, SImageSaveRange(), messages);
	}

	bool	CImageCodecHandler::SaveImage(IFileSystem *fileSystem, const CImage &image, const SFilePackPath &path, const SImageSaveRange &range, CMessageStream &messages) const
	{
		return SaveImage(fileSystem, image, path.FullPath(), true, range, messages);
	}

	bool	CImageCodecHandler::SaveImage(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) const
	{
		IImageCodec	*codec = _CodecForPath(path);
		return codec != nullptr && codec->FileSave(fileSystem, image, path, physical, range, messages);
	}

	bool	CImageCodecHandler::SaveImageDefault(const CImage &image, IFileSystem *fileSystem, const SFilePackPath &path)
	{
		// The handler is null before the imaging module starts and after it shuts down; saving
		// then returns false instead of dereferencing it.
		const CImageCodecHandler	*handler = Instance();
		return handler != nullptr && handler->SaveImage(fileSystem, image, path);
	}

	bool	CImageCodecHandler::SaveImageDefault(const CImage &image, IFileSystem *fileSystem, const CString &path, bool physical)
	{
		const CImageCodecHandler	*handler = Instance();
		if (handler == nullptr)
			return false;
		CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
		return handler->SaveImage(fileSystem, image, path, physical, SImageSaveRange(), messages);
	}
}
