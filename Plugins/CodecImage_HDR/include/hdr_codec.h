// Radiance RGBE images (plug-in "Plugins/image_codec_hdr", log class
// "ImageCodec|HDR", extensions "hdr", "pic", "rgbe", "xyze").
//
// Loading reads the text header (format, exposure, the resolution line in
// any of its orientations) and one surface of scanlines, flat, pixel-repeat
// or component run-length encoded, into Fp16RGBA: each channel is
// byte x 2^(E - 136) x exposure scale, clamped to 65504 and rounded to the
// nearest half (magnitudes below 2^-14 become 0), alpha 1. A file cut or
// damaged in its pixels still loads: what was not decoded is (0, 0, 0, 1),
// with a warning. XYZ data is read as RGB, a rotated file as stored (both
// warn).
//
// Saving writes the first selected surface from Fp32RGBA (converted first),
// colours multiplied by alpha, in the scheme the save range's flags name
// (bits 0-1): 1 adaptive (component run-length, or pixel-repeat per
// scanline where that is strictly smaller; pixel-repeat above 32767 pixels a
// row), 2 flat, 0 and 3 pixel-repeat.
#pragma once

#include "im_codec_support.h"

namespace Flarewisp
{
	class CImageHDRCodec : public IImageCodec
	{
	public:
		static constexpr const char	*kModuleName = "Flarewisp-Image codec hdr";
		static constexpr const char	*kDescription = "HDR file";
		static constexpr const char	*kLogClassName = "ImageCodec|HDR";
		static constexpr const char	*kPluginName = "Plugins/image_codec_hdr";

		CImageHDRCodec() : IImageCodec(kModuleName, kDescription, 1, 0) {}
		~CImageHDRCodec() override = default;

		bool		CanHandleExtension(CStringView extension) const override;
		PImage		FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) override;
		bool		FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) override;
		CStringView	MainExtension() const override { return CStringView("hdr"); }
		bool		FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) override;
		// 52 plus 4 bytes a pixel of the view's first map.
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const override;
		// The header's 34 bytes, 18 for the resolution line, and the scanlines
		// exactly as the range's scheme encodes them.
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage &image) const override;
		// 2 for Fp32RGBA, 1 for every other value.
		u32			FormatSupportLevel(u32 format) const override { return format == CImage::Format_Fp32RGBA ? 2 : 1; }
	};

	IPluginModule	*StartupPlugin_image_codec_hdr();
	IPluginModule	*GetPlugin_image_codec_hdr();
	void			ShutdownPlugin_image_codec_hdr();

	namespace HDR
	{
		// Scanline schemes, from bits 0-1 of the save range's flags.
		enum EScheme : u32
		{
			Scheme_PixelRepeat = 0,
			Scheme_Adaptive = 1,
			Scheme_Flat = 2,
		};
		EScheme	SchemeOf(u32 saveFlags);

		// The header text every file written begins with.
		extern const CStringView	kHeaderText;

		// The loader over a whole file in memory; `path` names it in messages.
		PImage	Load(const u8 *data, u64 size, const CString &path, CMessageStream &messages);
		// The description of the header in the bytes given (the codec reads at
		// most the first 2047 bytes of a file).
		bool	LoadInfos(const u8 *data, u64 size, const CString &path, SImageInfos &infos, CMessageStream &messages);
		constexpr u32	kInfosReadSize = 2047;

		// A save in two steps: Prepare picks the surface (nothing is written),
		// Write converts it to Fp32RGBA, encodes and writes it.
		struct SSavePlan
		{
			CImageMap	m_Map;
			u32			m_Format = 0;		// the image's format
			EScheme		m_Scheme = Scheme_PixelRepeat;
		};
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &outPlan);
		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages);
	}
}
