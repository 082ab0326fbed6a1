// Writing PVR files: a little-endian version-3 header, then every selected
// surface, level after level with the faces inside each.
#include "pvr_codec.h"
#include "pvr_format.h"

namespace Flarewisp
{
	namespace PVR
	{
		namespace
		{

			// The levels of the view that form a halving chain from its first.
			u32		ChainLength(const CImage::SMipRangeView &view, CMessageStream &messages)
			{
				CUint3	expected = view.Map(0, 0).m_Size;
				for (u32 m = 1; m < view.m_MipCount; ++m)
				{
					expected = HalfSize(expected);
					const CUint3	&actual = view.Map(0, m).m_Size;
					if (actual != expected)
					{
						messages.Warning("PVR writer: Cannot write full mipmap pyramid to PVR file: Unexpected mip dimensions for mipmap %d/%d: {%d*%d*%d}, expected {%d*%d*%d}",
										 s32(m), s32(view.m_MipCount), s32(actual.x()), s32(actual.y()), s32(actual.z()), s32(expected.x()), s32(expected.y()), s32(expected.z()));
						return m;
					}
				}
				return view.m_MipCount;
			}
		}

		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &plan)
		{
			if (!range.IsValid() || !ImageCodec::SelectSaveView(image, range, "PVR writer", messages, plan.m_View))
				return false;
			const CImage::SMipRangeView	&view = plan.m_View;
			const CUint3	size = view.Map(0, 0).m_Size;
			plan.m_Image = &image;
			plan.m_LevelCount = ChainLength(view, messages);
			const u32		target = range.m_Format != CImage::Format_Invalid ? range.m_Format : image.m_Format;
			SSaveFormat		saved;
			if (!SaveFormat(target, saved))
			{
				messages.Error("PVR writer: Unsupported image format: %s", CImage::GetFormatName(target));
				return false;
			}
			if (!CImageSurface::CanConvert(image.m_Format, target))
			{
				messages.Error("PVR writer: Cannot convert from format %s to %s", CImage::GetFormatName(image.m_Format), CImage::GetFormatName(target));
				return false;
			}
			plan.m_Format = target;
			u8	*h = plan.m_Header;
			ImageCodec::StoreU32(h + 0, kVersionLE);
			ImageCodec::StoreU32(h + 4, 0);
			ImageCodec::StoreU32(h + 8, u32(saved.m_PixelFormat));
			ImageCodec::StoreU32(h + 12, u32(saved.m_PixelFormat >> 32));
			ImageCodec::StoreU32(h + 16, saved.m_ColourSpace);
			ImageCodec::StoreU32(h + 20, saved.m_ChannelType);
			ImageCodec::StoreU32(h + 24, size.y());
			ImageCodec::StoreU32(h + 28, size.x());
			ImageCodec::StoreU32(h + 32, size.z());
			ImageCodec::StoreU32(h + 36, 1);
			ImageCodec::StoreU32(h + 40, view.m_FaceCount == 6 ? 6 : 1);
			ImageCodec::StoreU32(h + 44, plan.m_LevelCount);
			ImageCodec::StoreU32(h + 48, 0);
			return true;
		}

		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages)
		{
			if (stream.Write(plan.m_Header, kHeaderSize) != kHeaderSize)
				return false;
			const u32	imageFormat = plan.m_Image->m_Format;
			for (u32 m = 0; m < plan.m_LevelCount; ++m)
			{
				for (u32 f = 0; f < plan.m_View.m_FaceCount; ++f)
				{
					const CImageMap	&map = plan.m_View.Map(f, m);
					if (map.m_RawData == nullptr)
						return false;
					CImageSurface	surface(map, imageFormat);
					if (!surface.IsConsistent())
					{
						messages.Error("PVR writer: Invalid input image");
						return false;
					}
					if (plan.m_Format != imageFormat && !surface.Convert(plan.m_Format))
					{
						messages.Error("PVR writer: Failed converting from format %s to %s", CImage::GetFormatName(imageFormat), CImage::GetFormatName(plan.m_Format));
						return false;
					}
					const u64	bytes = CImage::ComputeSurfaceSize(plan.m_Format, map.m_Size);
					if (stream.Write(surface.m_RawData->Data(), bytes) != bytes)
					{
						messages.Error("PVR writer: Failed writing to PVR file \"%s\"", path.Str());
						return false;
					}
				}
			}
			return true;
		}
	}

	u64		CImagePVRCodec::EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const
	{
		PVR::SSaveFormat	saved;
		if (view.Empty() || view.m_Maps.Count() == 0 || !PVR::SaveFormat(range.m_Format, saved))
			return 0;
		u64	bytes = PVR::kHeaderSize;
		for (u32 m = 0; m < view.m_MipCount; ++m)
			for (u32 f = 0; f < view.m_FaceCount; ++f)
				bytes += CImage::ComputeSurfaceSize(range.m_Format, view.Map(f, m).m_Size);
		return bytes;
	}
}
