// The DDS codec's plug-in frame: its trio, extensions, support levels and the
// file access around the stream-level load, description and save.
#include "dds_codec.h"

#include "kr_log.h"

namespace Flarewisp
{
	namespace
	{
		// The three exported functions below go through this one type, so they act on the same
		// plug-in instance.
		typedef ImageCodec::TCodecPlugin<CImageDDSCodec>	CPlugin;
	}

	IPluginModule	*StartupPlugin_image_codec_dds() { return CPlugin::Startup(); }
	IPluginModule	*GetPlugin_image_codec_dds() { return CPlugin::Get(); }
	void			ShutdownPlugin_image_codec_dds() { CPlugin::Shutdown(); }

	bool	CImageDDSCodec::CanHandleExtension(CStringView extension) const
	{
		// The count passed below must match the number of words in this array.
		static const char	*const	kWords[] = { "dds", "qwt" };
		return ImageCodec::MatchesExtension(extension, kWords, 2);
	}

	u32		CImageDDSCodec::FormatSupportLevel(u32 format) const
	{
		DDS::SDDSHeader		header;
		DDS::SDDSHeaderDX10	dx10;
		// The support level comes from a trial run of the save path's own format table, so the two
		// cannot disagree. The header words it fills are thrown away, and the DX10 header is not
		// forced.
		const u32	written = DDS::_FillPixelFormat(format, header, dx10, false);
		if (written == CImage::Format_Invalid)
			return 0;
		// A different result means that saving converts the texels first, which ranks below
		// writing them as they are.
		return written == format ? 2 : 1;
	}

	PImage	CImageDDSCodec::FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_LOAD_SCOPE();
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "DDS loader", messages, resolved);
		// The messages name the resolved path that the opening call filled in, not the path the
		// caller passed. A file that cannot be opened gives a null image.
		return stream != nullptr ? DDS::Load(*stream, resolved, messages) : PImage();
	}

	bool	CImageDDSCodec::FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages)
	{
		CString				resolved;
		const PFileStream	stream = ImageCodec::OpenForReading(fileSystem, path, physical, "DDS loader", messages, resolved);
		return stream != nullptr && DDS::LoadInfos(*stream, resolved, infos, messages);
	}

	bool	CImageDDSCodec::FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages)
	{
		QW_IMAGE_CODEC_SAVE_SCOPE();
		const CString	resolved = ImageCodec::ResolvePath(fileSystem, path, physical);
		CLog::Log(LogLevel_Debug, CPlugin::LogClass(), "saving image to DDS file \"%s\"", resolved.Str());
		DDS::SSavePlan	plan;
		// The plan is made before the file is opened for writing, so a refused image or range
		// leaves a file already at that path untouched. The plan holds a pointer to the image,
		// which therefore has to stay alive until Write is done.
		if (resolved.Empty() || !DDS::PrepareSave(image, range, messages, plan))
			return false;
		const PFileStream	stream = ImageCodec::OpenForWriting(fileSystem, resolved, "DDS writer", messages);
		return stream != nullptr && DDS::Write(*stream, plan, resolved, messages);
	}

	u64		CImageDDSCodec::EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const
	{
		return DDS::EstimateFileSize(range, view);
	}
}
