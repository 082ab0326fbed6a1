// Writing TGA files: the save class of the target format, the header, the
// first selected surface raw or run-length encoded row by row, the footer;
// and the size estimates, exact for both encodings.
#include "tga_internal.h"

namespace Flarewisp
{
	namespace TGA
	{
		namespace
		{
			// Width and height go into 16-bit header fields, so 65535 is the largest side that
			// fits.
			constexpr u32	kMaxExtent = 0xFFFF;
			constexpr u32	kRunLength = 1u << 0;		// bit 0 of the save range's flags
			// A packet's header byte keeps the count less one in seven bits, hence 1 to 128
			// pixels.
			constexpr u32	kMaxPacket = 128;
			// The first eight zeros are the offsets of the extension and developer areas; zero
			// says the file has neither.
			const u8		kFooter[kFooterSize] = { 0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0 };

			QW_FORCEINLINE bool	Same(const u8 *a, const u8 *b, u32 pixelBytes)
			{
				if (pixelBytes == 1)
					return a[0] == b[0];
				if (pixelBytes == 3)
					return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
				// Any size other than 1 or 3 compares four bytes, so callers must pass 4 here.
				// Copying with memcpy keeps the load legal for pixels that are not aligned to four
				// bytes.
				u32	x, y;
				memcpy(&x, a, 4);
				memcpy(&y, b, 4);
				return x == y;
			}

			// The encoding's rules, with or without writing its bytes.
			template<bool kWrite>
			u64		Encode(const u8 *pixels, u32 width, u32 height, u32 pb, u8 *out, u64 capacity)
			{
				// Each row starts afresh, so no packet crosses a row end. With kWrite false the
				// packet choices are the same but out and capacity are not touched, which is why a
				// counted length matches a written one.
				u64	length = 0;
				for (u32 y = 0; y < height; ++y)
				{
					const u8	*row = pixels + u64(y) * width * pb;
					u32			i = 0;
					while (i < width)
					{
						const u32	left = width - i;
						const u32	n = left < kMaxPacket ? left : kMaxPacket;
						const u8	*p = row + u64(i) * pb;
						bool		run = n >= 2 && Same(p, p + pb, pb);
						// A grey pair is worth a run only at the row's end or before a third.
						if (run && pb == 1 && left > 2)
							run = p[2] == p[0];
						u32	count = 1;
						if (run)
						{
							while (count < n && Same(p + u64(count) * pb, p, pb))
								++count;
						}
						else
						{
							count = n;
							// A raw packet ends just before the next equal pair, so that the pair
							// can open the next packet. Grey 1 2 3 3 3 stops at k = 2: 0x01 1 2,
							// then the run 0x82 3, five bytes in all. The bound k + 2 <= n keeps
							// pixel k + 1 inside this packet.
							for (u32 k = 1; k + 2 <= n; ++k)
							{
								if (Same(p + u64(k) * pb, p + u64(k + 1) * pb, pb))
								{
									count = k;
									break;
								}
							}
						}
						const u64	bytes = 1 + u64(run ? 1 : count) * pb;
						if (kWrite)
						{
							// Checked before the packet is written, so out is not overrun; 0 tells
							// the caller that capacity was too small.
							if (length + bytes > capacity)
								return 0;
							// Bit 7 marks a run: 128 equal pixels give 0xFF, a single raw pixel
							// 0x00.
							out[length] = u8((run ? 0x80 : 0) | (count - 1));
							memcpy(out + length + 1, p, bytes - 1);
						}
						length += bytes;
						i += count;
					}
				}
				return length;
			}

			// The first selected surface in the target format; the map's own
			// pixels when no conversion is needed.
			bool	TargetSurface(const SSavePlan &plan, CImageSurface &out, CMessageStream &messages)
			{
				out = CImageSurface(*plan.m_Map, plan.m_ImageFormat);
				if (!out.IsConsistent())
				{
					messages.Error("TGA writer: Invalid input image");
					return false;
				}
				if (plan.m_Format != plan.m_ImageFormat && !out.Convert(plan.m_Format))
				{
					messages.Error("TGA writer: Failed converting from format %s to %s", CImage::GetFormatName(plan.m_ImageFormat), CImage::GetFormatName(plan.m_Format));
					return false;
				}
				return true;
			}

			bool	WriteAll(CStream &stream, const void *data, u64 bytes) { return stream.Write(data, bytes) == bytes; }
		}

		bool	SaveClassOf(u32 format, SSaveClass &out)
		{
			if (!CImage::IsValidFormat(format))
				return false;
			switch (format)
			{
			case CImage::Format_Lum8:
			case CImage::Format_Fp32Lum:
			case CImage::Format_Fp16Lum:
				out = { CImage::Format_Lum8, 8, 0 };
				return true;
			case CImage::Format_BGR8:
			case CImage::Format_BC5_UNorm:
			case CImage::Format_BC5_SNorm:
			case CImage::Format_ETC1:
			case CImage::Format_ETC2_RGB:
			case CImage::Format_PVRTC1_RGB4:
			case CImage::Format_PVRTC1_RGB4_sRGB:
			case CImage::Format_PVRTC1_RGB2:
			case CImage::Format_PVRTC1_RGB2_sRGB:
				out = { CImage::Format_BGR8, 24, 0 };
				return true;
			// Valid formats not listed above are stored as 32 bits with alpha, so a format that
			// should take less room needs its own case.
			default:
				out = { CImage::Format_BGRA8, 32, 8 };
				return true;
			}
		}

		u64		RunLengthEncode(const u8 *pixels, u32 width, u32 height, u32 pixelBytes, u8 *out, u64 capacity)
		{
			// A null out selects the counting pass, which ignores capacity.
			return out != nullptr ? Encode<true>(pixels, width, height, pixelBytes, out, capacity) : Encode<false>(pixels, width, height, pixelBytes, nullptr, 0);
		}

		u64		RunLengthCapacity(u32 width, u32 height, u32 pixelBytes)
		{
			// Grey rows can take one and a half bytes a pixel (raw pairs before
			// pairs too short for a run), plus a byte.
			if (pixelBytes == 1)
				return u64(height) * ((u64(width) * 3 + 1) / 2 + 1);
			// A raw packet that stops at an equal pair is followed by a run of two or more pixels,
			// and that run saves at least pixelBytes - 1 bytes, enough to pay for the raw packet's
			// header. What is left are the headers of full 128-pixel packets and of the row's last
			// one. The extra (width + 3) / 4 covers them: 1 for a one-pixel row, 32 for 128
			// pixels.
			return u64(width) * height * pixelBytes + u64(height) * ((width + 3) / 4);
		}

		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &plan)
		{
			CImage::SMipRangeView	view;
			if (!range.IsValid() || !ImageCodec::SelectSaveView(image, range, "TGA writer", messages, view))
				return false;
			const CImageMap	&map = view.Map(0, 0);
			const CUint3	size = map.m_Size;
			if (size.x() > kMaxExtent || size.y() > kMaxExtent || size.z() > kMaxExtent)
			{
				messages.Error("TGA writer: TGA file format only supports dimensions up to 65535 texels, got dimensions = { %d * %d * %d }", s32(size.x()), s32(size.y()), s32(size.z()));
				return false;
			}
			const u32	requested = range.m_Format != CImage::Format_Invalid ? range.m_Format : image.m_Format;
			SSaveClass	saveClass;
			if (!SaveClassOf(requested, saveClass))
			{
				messages.Error("TGA writer: Unsupported image format: %s", CImage::GetFormatName(requested));
				return false;
			}
			if (!CImageSurface::CanConvert(image.m_Format, saveClass.m_Format))
			{
				messages.Error("TGA writer: Cannot convert from format %s to %s", CImage::GetFormatName(image.m_Format), CImage::GetFormatName(saveClass.m_Format));
				return false;
			}
			// The plan is filled only after the checks have passed, so a refused save leaves it as
			// it was. It holds a pointer to the map, not a copy: the map must outlive the plan.
			plan.m_Map = &map;
			plan.m_ImageFormat = image.m_Format;
			plan.m_Format = saveClass.m_Format;
			plan.m_RunLength = (range.m_Flags & kRunLength) != 0;
			u8	*h = plan.m_Header;
			// The bytes left at zero mean no ID field, no colour map and an origin of 0, 0.
			memset(h, 0, kHeaderSize);
			const bool	grey = saveClass.m_Format == CImage::Format_Lum8;
			// Types 2 and 3 are raw true colour and raw grey; the run-length types are the same
			// plus 8.
			h[2] = u8(plan.m_RunLength ? (grey ? 11 : 10) : (grey ? 3 : 2));
			ImageCodec::StoreU16(h + 12, size.x());
			ImageCodec::StoreU16(h + 14, size.y());
			h[16] = u8(saveClass.m_Depth);
			// The low four bits hold the alpha depth: 0x28 for BGRA8, 0x20 for the other two
			// formats.
			h[17] = u8(0x20 | saveClass.m_AlphaBits);		// top row first
			return true;
		}

		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages)
		{
			if (!WriteAll(stream, plan.m_Header, kHeaderSize) || plan.m_Map->m_RawData == nullptr)
				return false;
			CImageSurface	surface;
			if (!TargetSurface(plan, surface, messages))
				return false;
			const u32	width = surface.m_Size.x();
			const u32	height = surface.m_Size.y();
			const u32	pb = CImage::FormatPixelSize(plan.m_Format);
			// One two-dimensional surface: the first slice of a volume.
			const u8	*pixels = surface.m_RawData->Data();
			u64			bytes = u64(width) * height * pb;
			u8			*encoded = nullptr;
			if (plan.m_RunLength)
			{
				const u64	capacity = RunLengthCapacity(width, height, pb);
				encoded = static_cast<u8*>(Mem::_RawAlloc(capacity, 16));
				// A failed allocation and a failed encoding both end as 0 bytes, so the one check
				// below handles them.
				bytes = encoded != nullptr ? RunLengthEncode(pixels, width, height, pb, encoded, capacity) : 0;
				pixels = encoded;
			}
			if (bytes == 0)
			{
				Mem::_RawFree(encoded);
				messages.Error("TGA writer: Out of memory");
				return false;
			}
			const bool	written = WriteAll(stream, pixels, bytes);
			Mem::_RawFree(encoded);
			if (!written)
			{
				messages.Error("TGA writer: Failed writing to TGA file \"%s\"", path.Str());
				return false;
			}
			return WriteAll(stream, kFooter, kFooterSize);
		}

		u64		EstimateFileSize(const SImageSaveRange &range, const CImage::SMipRangeView &view)
		{
			if (view.Empty() || !CImage::IsValidFormat(range.m_Format))
				return 0;
			return CImage::ComputeSurfaceSize(range.m_Format, view.Map(0, 0).m_Size) + u64(kHeaderSize + kFooterSize);
		}

		u64		EstimateImageFileSize(const SImageSaveRange &range, const CImage &image)
		{
			// The format the save takes: the range's, or the image's own for 0.
			SImageSaveRange	saved = range;
			if (saved.m_Format == CImage::Format_Invalid)
				saved.m_Format = image.m_Format;
			SSaveClass	saveClass;
			if (!saved.IsValid() || !SaveClassOf(saved.m_Format, saveClass) || !CImageSurface::CanConvert(image.m_Format, saveClass.m_Format))
				return 0;
			const CImage::SMipRangeView	view = CImage::MipRangeView(saved, image, 0);
			if (view.Empty())
				return 0;
			if ((saved.m_Flags & kRunLength) == 0)
				return EstimateFileSize(saved, view);
			SSavePlan	plan;
			plan.m_Map = &view.Map(0, 0);
			plan.m_ImageFormat = image.m_Format;
			plan.m_Format = saveClass.m_Format;
			CImageSurface	surface;
			// Conversion messages are dropped: an estimate reports failure by returning 0.
			CMessageStream	ignored;
			if (plan.m_Map->m_RawData == nullptr || !TargetSurface(plan, surface, ignored))
				return 0;
			// Counting with the encoder itself takes a full pass over the converted pixels but
			// allocates no output.
			return RunLengthEncode(surface.m_RawData->Data(), surface.m_Size.x(), surface.m_Size.y(), CImage::FormatPixelSize(saveClass.m_Format), nullptr, 0) + u64(kHeaderSize + kFooterSize);
		}
	}
}
