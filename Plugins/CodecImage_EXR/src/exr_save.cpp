// Writing OpenEXR files: the first selected level, in Fp16RGBA.
#include "exr_codec.h"
#include "library/exr_library.h"

namespace Flarewisp
{
	namespace Exr
	{
		// Produces the one surface an EXR file stores and hands it to the library layer.
		// PrepareSave has to succeed before Write, which reads the plan's surface without testing
		// it. The size estimate and the format query also go by conversion to Fp16RGBA, the format
		// in which the texels are handed over.
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &plan)
		{
			CImage::SMipRangeView	view;
			if (!range.IsValid() || !ImageCodec::SelectSaveView(image, range, "EXR writer", messages, view))
				return false;
			const CImageMap	&map = view.Map(0, 0);
			if (map.m_RawData == nullptr)
				return false;
			const u32	target = range.m_Format != CImage::Format_Invalid ? range.m_Format : image.m_Format;
			// The requested format only decides whether the save may go on, the texels become
			// Fp16RGBA either way. A target that cannot convert leaves Format_Invalid for the
			// check below and for its message.
			const u32	written = CImageSurface::CanConvert(target, CImage::Format_Fp16RGBA) ? u32(CImage::Format_Fp16RGBA) : u32(CImage::Format_Invalid);
			if (!CImageSurface::CanConvert(image.m_Format, written))
			{
				messages.Error("EXR writer: Cannot convert from format %s to %s", CImage::GetFormatName(image.m_Format), CImage::GetFormatName(written));
				return false;
			}
			return ImageCodec::PrepareSurface(map, image.m_Format, written, false, "EXR writer", messages, plan.m_Surface);
		}

		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages)
		{
			const CImageSurface	&s = plan.m_Surface;
			if (!Library::WriteRGBA(stream, path.Str(), reinterpret_cast<const u16*>(s.m_RawData->Data()), s.m_Size.x(), s.m_Size.y()))
			{
				messages.Error("EXR writer: Failed writing image file \"%s\"", path.Str());
				return false;
			}
			return true;
		}
	}

	u64		CImageEXRCodec::EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const
	{
		if (view.Empty() || view.m_Maps.Count() == 0 || !CImageSurface::CanConvert(range.m_Format, CImage::Format_Fp16RGBA))
			return 0;
		// Counts the texels at their Fp16RGBA size; the file's ZIP compression is not taken into
		// account.
		return CImage::ComputeSurfaceSize(CImage::Format_Fp16RGBA, view.Map(0, 0).m_Size);
	}

	u32		CImageEXRCodec::FormatSupportLevel(u32 format) const
	{
		if (format == CImage::Format_Fp16RGBA)
			return 2;
		return CImageSurface::CanConvert(format, CImage::Format_Fp16RGBA) ? 1 : 0;
	}
}
