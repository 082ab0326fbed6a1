// PKM files of ETC-compressed textures (plug-in "Plugins/image_codec_pkm", log
// class "ImageCodec|PKM", extension "pkm").
//
// File layout: a 16-byte header, then the blocks of one surface. Header:
// magic "PKM ", two version bytes (written 2, 0; not checked on reading),
// then big-endian 16-bit fields: format code, extended width and height (the
// size rounded up to a multiple of 4), width, height. Codes 0 ETC1, 1
// ETC2_RGB, 3 ETC2_RGBA, 4 ETC2_RGB_Alpha1 are read and written; the others
// (2 the old ETC2 RGBA layout, 5-8 the EAC formats) are named in the error
// and described as format 0. The data is (extended width / 4) x (extended
// height / 4) blocks of 8 bytes (16 for ETC2_RGBA); it is checked against the
// file's size before the surface is allocated.
//
// Saving writes the first selected surface in the ETC format the target
// format aims at (see FormatSupportLevel); imaging has no conversion into the
// ETC formats, so only ETC images are written in practice.
#pragma once

#include "im_codec_support.h"

namespace Flarewisp
{
	class CImagePKMCodec : public IImageCodec
	{
	public:
		static constexpr const char	*kModuleName = "Flarewisp-Image codec PKM";
		static constexpr const char	*kDescription = "PKM file";
		static constexpr const char	*kLogClassName = "ImageCodec|PKM";
		static constexpr const char	*kPluginName = "Plugins/image_codec_pkm";

		CImagePKMCodec() : IImageCodec(kModuleName, kDescription, 1, 0) {}
		~CImagePKMCodec() override = default;

		bool		CanHandleExtension(CStringView extension) const override;
		PImage		FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) override;
		bool		FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) override;
		CStringView	MainExtension() const override { return CStringView("pkm"); }
		bool		FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) override;
		using IImageCodecBase::EstimateSaveSize;
		// The header and the first selected surface in the aimed-at ETC format; 0
		// for an empty view and for range formats 0 and 34.
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const override;
		// 2 for the four ETC formats, 1 for formats 1-15 and 20-33, 0 for Invalid and 34.
		u32			FormatSupportLevel(u32 format) const override;
	};

	IPluginModule	*StartupPlugin_image_codec_pkm();
	IPluginModule	*GetPlugin_image_codec_pkm();
	void			ShutdownPlugin_image_codec_pkm();

	namespace PKM
	{
		constexpr u32	kHeaderSize = 16;

		// The ETC format a target format is written as; Invalid for none.
		u32		AimedFormat(u32 target);

		// The loader and describer over an open stream; `path` names the file in
		// messages.
		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages);
		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages);

		// A save in two steps: Prepare checks the image and range (nothing is
		// written), Write writes the file into an open stream.
		struct SSavePlan
		{
			const CImageMap	*m_Map = nullptr;
			u32				m_ImageFormat = 0;
			u32				m_Format = 0;		// the ETC format written
		};
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &outPlan);
		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages);

		u64		EstimateFileSize(const SImageSaveRange &range, const CImage::SMipRangeView &view);
	}
}
