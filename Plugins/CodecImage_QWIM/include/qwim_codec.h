// The runtime's own image container, ".qwim": pixels of one image in any
// format, stored exactly as the runtime holds them, and the image's density
// lookups, stored as built (qwim_density.h) so that they are never rebuilt at
// load. Plug-in "Plugins/image_codec_qwim", log class "ImageCodec|QWIM".
//
// File layout, little-endian, without gaps:
// 1. header (24 bytes): 'Q', 'W', 'I', version (1; 0 loads too), flags u32
//    (bit 0 cube map, bit 1 volume, bit 8 image flag 0x40, bit 9 image flag
//    0x80 set only with bit 8), format u32 (1-33), surface count S u32, lookup
//    count L u32, reserved u32;
// 2. S surface records (16 bytes): offset u32, byte size u32 (the surface
//    size of the format), width, height, depth u16 (depth 0 reads as 1),
//    record version u8 (0), reserved u8; face by face, each face's mips from
//    the first saved one;
// 3. L lookup headers (32 bytes): payload offset u32, payload size u32,
//    sub-rectangle count u16, grid width, height u16, PDF type u8 (0 2D
//    tables, 2 trees), O1 type u8 (1), name (15 characters, zero padded);
// 4. the pixels of every surface, then the payload of every lookup.
//
// Save range: format 0 keeps the image's; flags bit 0 clear writes surfaces
// and lookups, set writes the surfaces when bit 1 is set and the lookups when
// bit 2 is; the lookups are the range's view when it has one, else the
// image's density records.
//
// Loading checks the file before it allocates: the header tables, every
// record's and payload's byte range, and the sum of them against the file's
// size; a record smaller than its surface is corrupt. The loaded image has one
// frame with the S surfaces in file order and, when L is not 0, density
// records with the lookups read (lookups of an unknown type are dropped with
// a warning).
#pragma once

#include "qwim_density.h"
#include "im_codec_support.h"

namespace Flarewisp
{
	class CImageQWIMCodec : public IImageCodec
	{
	public:
		static constexpr const char	*kModuleName = "Flarewisp-Image codec qwim";
		static constexpr const char	*kDescription = "QWIM file (Flarewisp Image)";
		static constexpr const char	*kLogClassName = "ImageCodec|QWIM";
		static constexpr const char	*kPluginName = "Plugins/image_codec_qwim";

		CImageQWIMCodec() : IImageCodec(kModuleName, kDescription, 1, 0) {}
		~CImageQWIMCodec() override = default;

		bool		CanHandleExtension(CStringView extension) const override;
		PImage		FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) override;
		bool		FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) override;
		CStringView	MainExtension() const override { return CStringView("qwim"); }
		bool		FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) override;
		using IImageCodecBase::EstimateSaveSize;
		u64			EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const override;
		u32			FormatSupportLevel(u32 format) const override { return CImage::IsValidFormat(format) ? 2 : 0; }
	};

	IPluginModule	*StartupPlugin_image_codec_qwim();
	IPluginModule	*GetPlugin_image_codec_qwim();
	void			ShutdownPlugin_image_codec_qwim();

	namespace QWIM
	{
		// The loader and describer over an open stream; `path` names the file in
		// messages.
		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages);
		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages);

		// A save in two steps: Prepare checks the image and range (nothing is
		// written), Write writes the file into an open stream.
		struct SSavePlan
		{
			const CImage					*m_Image = nullptr;
			CImage::SMipRangeView			m_View;
			u32								m_Format = 0;			// the file's format
			u32								m_SurfaceCount = 0;		// faces * mips, or 0
			const TMemoryView<const CImageDensityData>	*m_LookupView = nullptr;	// the range's lookups, or
			const CDensityRecords			*m_Records = nullptr;	// the image's
			u32								m_LookupCount = 0;

			const CImageDensityData	&Lookup(u32 i) const { return m_LookupView != nullptr ? (*m_LookupView)[i] : m_Records->m_Records[i]; }
		};
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &outPlan);
		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages);
	}
}
