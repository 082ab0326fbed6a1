// Writing PKM files: the ETC format a target aims at, the header, then the
// first selected surface.
#include "pkm_format.h"

namespace Flarewisp
{
	namespace PKM
	{
		// Picks an ETC format for the target, checks that the image can reach it, then writes the
		// header and one surface. PrepareSave must succeed before Write, which relies on the plan
		// holding one of the four ETC formats. Formats listed here without alpha go to ETC1, BC1
		// keeps its one-bit alpha, and other valid formats take the full-alpha ETC2_RGBA.
		// EstimateFileSize uses the same mapping, so estimate and file agree on the format.
		u32		AimedFormat(u32 target)
		{
			switch (target)
			{
			case CImage::Format_ETC1:
			case CImage::Format_ETC2_RGB:
			case CImage::Format_ETC2_RGBA:
			case CImage::Format_ETC2_RGB_Alpha1:
				return target;
			case CImage::Format_Lum8:
			case CImage::Format_BGR8:
			case CImage::Format_BC5_UNorm:
			case CImage::Format_BC5_SNorm:
			case CImage::Format_PVRTC1_RGB4:
			case CImage::Format_PVRTC1_RGB4_sRGB:
			case CImage::Format_PVRTC1_RGB2:
			case CImage::Format_PVRTC1_RGB2_sRGB:
			case CImage::Format_Fp32Lum:
			case CImage::Format_Fp16Lum:
				return CImage::Format_ETC1;
			case CImage::Format_BC1:
			case CImage::Format_BC1_sRGB:
				return CImage::Format_ETC2_RGB_Alpha1;
			default:
				// The formats with alpha.
				return CImage::IsValidFormat(target) ? u32(CImage::Format_ETC2_RGBA) : u32(CImage::Format_Invalid);
			}
		}

		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &plan)
		{
			CImage::SMipRangeView	view;
			if (!range.IsValid() || !ImageCodec::SelectSaveView(image, range, "PKM writer", messages, view))
				return false;
			// A range without a format keeps the image's own.
			const u32	target = range.m_Format != CImage::Format_Invalid ? range.m_Format : image.m_Format;
			plan.m_Format = AimedFormat(target);
			if (plan.m_Format == CImage::Format_Invalid)
			{
				messages.Error("PKM writer: Unsupported image format: %s", CImage::GetFormatName(target));
				return false;
			}
			if (!CImageSurface::CanConvert(image.m_Format, plan.m_Format))
			{
				messages.Error("PKM writer: Cannot convert from format %s to %s", CImage::GetFormatName(image.m_Format), CImage::GetFormatName(plan.m_Format));
				return false;
			}
			// The plan borrows the map and outlives the local view, so the image must stay alive
			// and unchanged until Write is done.
			plan.m_Map = &view.Map(0, 0);
			plan.m_ImageFormat = image.m_Format;
			return true;
		}

		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages)
		{
			const CImageMap	&map = *plan.m_Map;
			// An ETC format always has a row in kCodes, which keeps the index used below in range.
			const u32		code = CodeOf(plan.m_Format);
			const u32		width = map.m_Size.x();
			const u32		height = map.m_Size.y();
			u8	header[kHeaderSize] = { 'P', 'K', 'M', ' ', 2, 0 };
			StoreU16BE(header + 6, code);
			StoreU16BE(header + 8, RoundUp4(width));
			StoreU16BE(header + 10, RoundUp4(height));
			StoreU16BE(header + 12, width);
			StoreU16BE(header + 14, height);
			// The header goes out before the surface is checked, so a false return does not mean
			// that nothing was written.
			if (stream.Write(header, kHeaderSize) != kHeaderSize || map.m_RawData == nullptr)
				return false;
			CImageSurface	surface(map, plan.m_ImageFormat);
			if (!surface.IsConsistent())
			{
				messages.Error("PKM writer: Invalid input image");
				return false;
			}
			if (plan.m_Format != plan.m_ImageFormat && !surface.Convert(plan.m_Format))
			{
				messages.Error("PKM writer: Failed converting from format %s to %s", CImage::GetFormatName(plan.m_ImageFormat), CImage::GetFormatName(plan.m_Format));
				return false;
			}
			// What the header announces, from its 16-bit fields.
			const u32	expected = (LoadU16BE(header + 8) / 4) * (LoadU16BE(header + 10) / 4) * kCodes[code].m_BlockBytes;
			const u32	bytes = CImage::ComputeSurfaceSize(plan.m_Format, map.m_Size);
			// Catches sizes the header cannot express: a width of 65540 is stored as 4, so the
			// announced byte count falls short of the real one. For a 10 x 6 ETC1 surface both are
			// 3 * 2 * 8 = 48.
			if (expected != bytes)
			{
				messages.Error("PKM writer: Internal block count mismatch: Expected bytes=%d, received bytes=%d", s32(expected), s32(bytes));
				return false;
			}
			if (stream.Write(surface.m_RawData->Data(), bytes) != bytes)
			{
				messages.Error("PKM writer: Failed writing to PKM file \"%s\"", path.Str());
				return false;
			}
			return true;
		}

		u64		EstimateFileSize(const SImageSaveRange &range, const CImage::SMipRangeView &view)
		{
			// The range must name a format here; unlike PrepareSave, there is no image format to
			// fall back on.
			if (view.Empty() || !CImage::IsValidFormat(range.m_Format))
				return 0;
			// An 8 x 8 surface aimed at from BGR8 becomes ETC1: 4 blocks of 8 bytes plus the
			// header, 48 bytes.
			return CImage::ComputeSurfaceSize(AimedFormat(range.m_Format), view.Map(0, 0).m_Size) + u64(kHeaderSize);
		}
	}
}
