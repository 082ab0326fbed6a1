// TIFF images through libtiff (plug-in "Plugins/image_codec_tiff", log class
// "ImageCodec|TIFF", extensions "tif", "tiff").
//
// Loading reads the first image's scanlines, contiguous or planar, and picks
// the format from the sample format, bits per sample and the sample count (at
// most 4 counted): 8- or 16-bit integers give Lum8, LumAlpha8, BGR8 or BGRA8
// (16-bit samples rounded to 8 bits, red and blue exchanged), 4-bit RGBA
// gives BGRA4, 16- and 32-bit floats with 1, 2 or 4 samples the float
// formats. Samples beyond the fourth are dropped; planar files are
// interleaved (4-bit planar files are refused). One allocation of libtiff is
// capped at what an image surface holds, and the pixel buffer is checked
// before it is made.
//
// Saving writes the first selected surface uncompressed in one strip, as 8-
// or 4-bit integers or 16- or 32-bit floats (block formats are decompressed
// first; see FormatSupportLevel).
//
// libtiff's warnings are dropped; its errors are logged under the codec's
// class (with the file's path) while the plug-in is started.
#pragma once

#include "im_codec_support.h"

namespace Flarewisp
{
	class CImageTIFFCodec : public IImageCodec
	{
	public:
		static constexpr const char	*kModuleName = "Flarewisp-Image codec tiff";
		static constexpr const char	*kDescription = "TIFF file (Tagged Image File Format)";
		static constexpr const char	*kLogClassName = "ImageCodec|TIFF";
		static constexpr const char	*kPluginName = "Plugins/image_codec_tiff";

		CImageTIFFCodec() : IImageCodec(kModuleName, kDescription, 1, 0) {}
		~CImageTIFFCodec() override = default;

		bool		CanHandleExtension(CStringView extension) const override;
		PImage		FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) override;
		bool		FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) override;
		CStringView	MainExtension() const override { return CStringView("tif"); }
		bool		FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) override;
		using IImageCodecBase::EstimateSaveSize;
		// 150 plus the view's first surface in the layout the range's own format
		// is written in (0 when the range names none).
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const override;
		// 0 when no TIFF layout holds the format, 2 when it is written as it is,
		// 1 when it is converted first.
		u32			FormatSupportLevel(u32 format) const override;

		// libtiff's message handlers, set for the plug-in's life.
		static void	OnPluginStartup();
		static void	OnPluginShutdown();
	};

	IPluginModule	*StartupPlugin_image_codec_tiff();
	IPluginModule	*GetPlugin_image_codec_tiff();
	void			ShutdownPlugin_image_codec_tiff();

	namespace Tiff
	{
		// The most one libtiff allocation may take while a file is read: what an
		// image surface holds.
		constexpr u64	kMaxAllocation = 0xFFFFFFFFull;

		// The loader and describer over an open stream; `path` names the file in
		// messages (and in libtiff's logged errors). `maxAllocation` caps every
		// allocation libtiff and the loader make.
		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages, u64 maxAllocation = kMaxAllocation);
		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages, u64 maxAllocation = kMaxAllocation);

		// A save in two steps: Prepare picks the surface and its layout and
		// prepares its pixels (nothing is written), Write encodes them.
		struct SSavePlan
		{
			CImageSurface	m_Surface;		// pixels in TIFF sample order
			u32				m_Bits = 0;
			u32				m_Samples = 0;
			u32				m_SampleFormat = 1;
		};
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &outPlan);
		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages);

		// The client's seek: whence 0 from the start, 1 from the position, 2
		// from the end (`size`); answers the position sought (0xFFFFFFFF is
		// answered unchanged, without seeking).
		u64		ClientSeek(CStreamReadOnly &stream, u64 size, u64 offset, int whence);
	}
}
