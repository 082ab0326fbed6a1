// Image codecs: plug-in modules of kind "im_codec".
//
// A codec derives from IImageCodec and registers its module with the
// plug-in registry (which hands it to the "im_codec" handler the imaging
// library creates). The handler picks a codec for a file by the path's
// extension: it walks its modules in registration order, skipping modules
// that are not started, and asks only the first whose CanHandleExtension
// accepts. When none accepts, loading and saving fail without a message.
//
// Path flags: every `physical` argument means the path is a physical path
// (as in IFileSystem); the handler's SFilePackPath forms pass the full path
// with the flag set.
//
// What the file codecs share (start-up trio, extension matching, size checks,
// red/blue swaps, writer surfaces) is in im_codec_support.h.
#pragma once

#include "im_image.h"

#include "kr_plugins.h"
#include "kr_message_stream.h"
#include "kr_string.h"
#include "kr_file.h"

namespace Flarewisp
{
	// Options of a codec load; it carries no settings yet.
	struct SImageLoadOptions
	{
	};

	// What a codec tells from a file's header alone.
	struct SImageInfos
	{
		u32		m_Flags = 0;
		u32		m_Format = CImage::Format_Invalid;
		CUint3	m_Size;
		u32		m_MipCount = 0;
		u32		m_FrameCount = 0;
		u32		m_DensityCount = 0;		// density lookups the file carries (only the runtime's own container has any)
	};

	// The codec operations.
	class IImageCodecBase
	{
	public:
		virtual ~IImageCodecBase() = default;

		// Extension without the dot.
		virtual bool	CanHandleExtension(CStringView extension) const = 0;
		// The image, or null after writing the reason into `messages`.
		virtual PImage	FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) = 0;
		// Reads only the header (format and size).
		virtual bool	FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) = 0;
		virtual CStringView	MainExtension() const = 0;
		virtual bool	FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) = 0;
		// Bytes the file of these maps would take.
		virtual u64		EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const = 0;
		// 0 for an invalid range; otherwise the estimate of frame 0's view. The image needs a frame.
		virtual u64		EstimateSaveSize(const SImageSaveRange &range, const CImage &image) const;
		// 0: cannot write it, 1: writes it, 2: writes it natively.
		virtual u32		FormatSupportLevel(u32 format) const = 0;
	};

	class IImageCodec : public IImageCodecBase, public IPluginModule
	{
	public:
		static constexpr const char	*kHandlerName = "im_codec";

		IImageCodec(const char *name, const char *description, u32 versionMajor, u32 versionMinor);
		~IImageCodec() override = default;

		bool	Startup() override { return true; }
		void	Shutdown() override {}
	};

	//----------------------------------------------------------------------------

	class CImageCodecHandler : public CPluginHandler
	{
	public:
		CImageCodecHandler() : CPluginHandler(CString(IImageCodec::kHandlerName)) {}
		~CImageCodecHandler() override = default;

		// The library's handler; null outside the library's life.
		static CImageCodecHandler	*Instance();

		// The first started codec accepting the extension, or null.
		IImageCodec	*FindCodec(CStringView extension) const;
		bool		IsExtensionSupported(CStringView extension) const { return FindCodec(extension) != nullptr; }

		PImage	LoadImage(IFileSystem *fileSystem, const SFilePackPath &path, const SImageLoadOptions &options, CMessageStream &messages) const;
		// The same, logging its own messages.
		PImage	LoadImage(IFileSystem *fileSystem, const SFilePackPath &path, const SImageLoadOptions &options) const;
		PImage	LoadImage(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) const;

		bool	LoadImageInfos(IFileSystem *fileSystem, const SFilePackPath &path, SImageInfos &infos, CMessageStream &messages) const;
		bool	LoadImageInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) const;

		// Default range, own logged messages.
		bool	SaveImage(IFileSystem *fileSystem, const CImage &image, const SFilePackPath &path) const;
		bool	SaveImage(IFileSystem *fileSystem, const CImage &image, const SFilePackPath &path, const SImageSaveRange &range, CMessageStream &messages) const;
		bool	SaveImage(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) const;

		// Through the library's handler; false when there is none.
		static bool	SaveImageDefault(const CImage &image, IFileSystem *fileSystem, const SFilePackPath &path);
		static bool	SaveImageDefault(const CImage &image, IFileSystem *fileSystem, const CString &path, bool physical);

	private:
		IImageCodec	*_CodecForPath(const CString &fullPath) const;
	};
	typedef TRefPtr<CImageCodecHandler>	PImageCodecHandler;
}
