// Writing DDS files: the pixel-format table of every image format, the
// headers of the selected levels, then every level face by face, converted
// when the file holds another format than the image.
#include "dds_codec.h"

namespace Flarewisp
{
	namespace DDS
	{
		namespace
		{
			constexpr u32	kDX10 = FourCC('D', 'X', '1', '0');
			// Formats whose row has no DX10 code, such as BGR8, keep their plain header even with
			// this bit set.
			constexpr u32	kForceDX10 = 1u << 0;		// bit 0 of the save range's flags

			enum EHeaderFlags : u32
			{
				HeaderFlags_Required = 0x1007,		// caps, height, width, pixel format
				HeaderFlags_MipMaps = 0x20000,
				HeaderFlags_Depth = 0x800000,
			};

			enum ECaps : u32
			{
				Caps_Texture = 0x1000,
				Caps_Complex = 0x8,
				Caps_MipMap = 0x400000,
			};

			// How a format is described; formats without a row of their own are
			// written as another one (WrittenFormat).
			struct SPixelFormatRow
			{
				// These first four fields form two pairs, and _FillPixelFormat takes flags and
				// code from the same pair. A code of kDX10 in either pair makes Write add the
				// second header.
				u32		m_Flags;			// without, then with the DX10 option
				u32		m_FourCC;
				u32		m_FlagsDX10;
				u32		m_FourCCDX10;
				u32		m_DXGI;
				u32		m_BitCount;
				u32		m_Masks[4];			// red, green, blue, alpha
			};

			// As a little-endian 32-bit value, so blue is the first byte in memory.
			constexpr u32	kBGRAMasks[4] = { 0xFF0000, 0xFF00, 0xFF, 0xFF000000u };

			// Indexed by the CImage format value, so the rows must keep that enumeration's order.
			// Empty rows stand for formats that WrittenFormat rejects or replaces. The sRGB rows
			// ask for DX10 in both pairs, because the plain pixel format cannot express sRGB.
			const SPixelFormatRow	kRows[CImage::Format_Count] =
			{
				{},																											// Invalid
				{ 0x20000, 0, 0x20004, kDX10, 61, 8, { 0xFF, 0, 0, 0 } },													// Lum8
				{ 0x20000, 0, 0x20004, kDX10, 49, 16, { 0xFF, 0, 0, 0xFF00 } },												// LumAlpha8
				{ 0x40, 0, 0x40, 0, 0, 24, { 0xFF0000, 0xFF00, 0xFF, 0 } },													// BGR8
				{ 0x41, 0, 0x45, kDX10, 87, 32, { kBGRAMasks[0], kBGRAMasks[1], kBGRAMasks[2], kBGRAMasks[3] } },			// BGRA8
				{ 0x45, kDX10, 0x45, kDX10, 91, 32, { kBGRAMasks[0], kBGRAMasks[1], kBGRAMasks[2], kBGRAMasks[3] } },		// BGRA8_sRGB
				{ 0x41, 0, 0x45, kDX10, 115, 16, { 0xF00, 0xF0, 0xF, 0xF000 } },											// BGRA4
				{},																											// BGRA4_sRGB: as BGRA8_sRGB
				{ 0x4, FourCC('D', 'X', 'T', '1'), 0x4, kDX10, 71, 0, {} },
				{ 0x4, kDX10, 0x4, kDX10, 72, 0, {} },
				{ 0x4, FourCC('D', 'X', 'T', '3'), 0x4, kDX10, 74, 0, {} },
				{ 0x4, kDX10, 0x4, kDX10, 75, 0, {} },
				{ 0x4, FourCC('D', 'X', 'T', '5'), 0x4, kDX10, 77, 0, {} },
				{ 0x4, kDX10, 0x4, kDX10, 78, 0, {} },
				{ 0x4, FourCC('B', 'C', '5', 'U'), 0x4, kDX10, 83, 0, {} },
				{ 0x4, FourCC('B', 'C', '5', 'S'), 0x4, kDX10, 84, 0, {} },
				{ 0x4, FourCC('E', 'T', 'C', '1'), 0x4, FourCC('E', 'T', 'C', '1'), 0, 0, {} },
				{ 0x4, FourCC('E', 'T', 'C', '2'), 0x4, FourCC('E', 'T', 'C', '2'), 0, 0, {} },
				{ 0x4, FourCC('E', 'T', 'C', 'A'), 0x4, FourCC('E', 'T', 'C', 'A'), 0, 0, {} },
				{ 0x4, FourCC('E', 'T', 'C', 'P'), 0x4, FourCC('E', 'T', 'C', 'P'), 0, 0, {} },
				{}, {}, {}, {}, {}, {}, {}, {},																				// PVRTC1: as BGRA8 and BGRA8_sRGB
				{ 0x4, 114, 0x4, kDX10, 41, 0, { 0xFF, 0, 0, 0 } },															// Fp32Lum
				{ 0x4, 115, 0x4, kDX10, 16, 0, { 0xFF, 0xFF00, 0, 0 } },													// Fp32LumAlpha
				{ 0x45, 116, 0x45, kDX10, 2, 0, { 0xFF, 0xFF00, 0xFF0000, 0xFF000000u } },									// Fp32RGBA
				{ 0x4, 111, 0x4, kDX10, 54, 0, { 0xFF, 0, 0, 0 } },															// Fp16Lum
				{ 0x4, 112, 0x4, kDX10, 34, 0, { 0xFF, 0xFF00, 0, 0 } },													// Fp16LumAlpha
				{ 0x45, 113, 0x45, kDX10, 10, 0, { 0xFF, 0xFF00, 0xFF0000, 0xFF000000u } },									// Fp16RGBA
			};

			// The format whose texels the file holds.
			u32		WrittenFormat(u32 format)
			{
				// Comes first, so that an out-of-range value never reaches the flag lookup or,
				// through _FillPixelFormat, an index into kRows.
				if (!CImage::IsValidFormat(format))
					return CImage::Format_Invalid;
				if (format == CImage::Format_BGRA4_sRGB)
					return CImage::Format_BGRA8_sRGB;
				// PVRTC blocks are written as plain texels, keeping the sRGB distinction.
				if ((CImage::FormatFlags(format) & CImage::FormatFlag_PVRTC) != 0)
					return CImage::IsSRGB(format) ? CImage::Format_BGRA8_sRGB : CImage::Format_BGRA8;
				return format;
			}

			bool	WriteAll(CStream &stream, const void *data, u64 bytes) { return stream.Write(data, bytes) == bytes; }
		}

		// Returns the format the texels must be converted to, which may differ from the one asked
		// for. On Format_Invalid both headers are left untouched. The DXGI value is set even when
		// the second header will not be written.
		u32		_FillPixelFormat(u32 format, SDDSHeader &header, SDDSHeaderDX10 &dx10, bool forceDX10)
		{
			const u32	written = WrittenFormat(format);
			if (written == CImage::Format_Invalid)
				return written;
			const SPixelFormatRow	&row = kRows[written];
			header.m_PixelFormatFlags = forceDX10 ? row.m_FlagsDX10 : row.m_Flags;
			header.m_FourCC = forceDX10 ? row.m_FourCCDX10 : row.m_FourCC;
			header.m_RGBBitCount = row.m_BitCount;
			header.m_RBitMask = row.m_Masks[0];
			header.m_GBitMask = row.m_Masks[1];
			header.m_BBitMask = row.m_Masks[2];
			header.m_ABitMask = row.m_Masks[3];
			dx10.m_DXGIFormat = row.m_DXGI;
			return written;
		}

		// Fills a plan that Write can follow without further choices. The plan keeps a pointer to
		// the image, which must therefore outlive it; after a false return the plan may be half
		// filled and must not be written.
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &plan)
		{
			if (!range.IsValid() || !ImageCodec::SelectSaveView(image, range, "DDS writer", messages, plan.m_View))
				return false;
			plan.m_Image = &image;
			const CImage::SMipRangeView	&view = plan.m_View;
			const CUint3	first = view.Map(0, 0).m_Size;
			const u32		levels = view.m_MipCount;
			SDDSHeader		&h = plan.m_Header;
			SDDSHeaderDX10	&x = plan.m_DX10;
			// Reset first, so that a reused plan carries over no cube, volume or depth fields: the
			// code below only adds them.
			h = SDDSHeader();
			x = SDDSHeaderDX10();
			h.m_Magic = FourCC('D', 'D', 'S', ' ');
			// The size field does not count the four bytes of the magic number.
			h.m_Size = kHeaderSize - 4;
			// With several levels the flags become 0x1007 | 0x20000 = 0x21007, and the caps below
			// 0x1000 | 0x8 | 0x400000 = 0x401008.
			h.m_Flags = HeaderFlags_Required | (levels > 1 ? u32(HeaderFlags_MipMaps) : 0u);
			h.m_Height = first.y();
			h.m_Width = first.x();
			h.m_MipMapCount = levels;
			h.m_PixelFormatSize = 32;
			h.m_Caps = Caps_Texture | (levels > 1 ? u32(Caps_Complex | Caps_MipMap) : 0u);
			x.m_ResourceDimension = 3;
			// Stays 1 for a cube map too: its six faces are announced by m_Caps2 and m_MiscFlags.
			x.m_ArraySize = 1;
			// A range that picks one face of a cube map writes that face alone, as a
			// plain image: the file declares what it holds.
			const bool	cube = (image.m_Flags & CImage::Flag_CubeMap) != 0 && view.m_FaceCount == 6;
			// An image flagged as a volume is declared as one even when it is a single slice deep.
			const bool	volume = (image.m_Flags & CImage::Flag_Volume) != 0 || first.z() != 1;
			if (cube || volume)
				h.m_Caps |= Caps_Complex;
			if (cube)
			{
				h.m_Caps2 = Caps2_AllFaces;
				x.m_MiscFlags = 4;
			}
			if (volume)
			{
				// Added with OR, so that face bits set just above survive.
				h.m_Caps2 |= Caps2_Volume;
				h.m_Flags |= HeaderFlags_Depth;
				h.m_Depth = first.z();
				x.m_ResourceDimension = 4;
			}
			// A range without a format keeps the image's own.
			const u32	target = range.m_Format != CImage::Format_Invalid ? range.m_Format : image.m_Format;
			plan.m_WrittenFormat = _FillPixelFormat(target, h, x, (range.m_Flags & kForceDX10) != 0);
			if (plan.m_WrittenFormat == CImage::Format_Invalid)
			{
				messages.Error("DDS writer: Cannot save DDS file with image format %s", CImage::GetFormatName(target));
				return false;
			}
			// Checked against the written format, not the requested one, and before Write has put
			// any byte in the stream.
			if (!CImageSurface::CanConvert(image.m_Format, plan.m_WrittenFormat))
			{
				messages.Error("DDS writer: Cannot convert from format %s to %s", CImage::GetFormatName(image.m_Format), CImage::GetFormatName(plan.m_WrittenFormat));
				return false;
			}
			return true;
		}

		// Writes from the stream's current position. A failure can leave a partial file behind,
		// and failed header writes or a level without data return false with no message.
		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages)
		{
			u8	raw[kHeaderSize];
			plan.m_Header.Encode(raw);
			if (!WriteAll(stream, raw, kHeaderSize))
				return false;
			// The code in the header decides, not the save option: sRGB formats get the second
			// header without the option. The same buffer is reused, so it must be large enough for
			// either header.
			if (plan.m_Header.m_FourCC == kDX10)
			{
				plan.m_DX10.Encode(raw);
				if (!WriteAll(stream, raw, kHeaderDX10Size))
					return false;
			}
			const u32	imageFormat = plan.m_Image->m_Format;
			const u32	written = plan.m_WrittenFormat;
			const CImage::SMipRangeView	&view = plan.m_View;
			// All levels of one face precede the next face, the order in which Load advances its
			// offset.
			for (u32 f = 0; f < view.m_FaceCount; ++f)
			{
				for (u32 m = 0; m < view.m_MipCount; ++m)
				{
					const CImageMap	&map = view.Map(f, m);
					if (map.m_RawData == nullptr)
						return false;
					CImageSurface	surface(map, imageFormat);
					if (!surface.IsConsistent())
					{
						messages.Error("DDS writer: Invalid input image");
						return false;
					}
					// The surface is built from the image's format, so equal formats skip the
					// conversion and go out as they are.
					if (written != imageFormat && !surface.Convert(written))
					{
						messages.Error("DDS writer: Failed converting from format %s to %s", CImage::GetFormatName(imageFormat), CImage::GetFormatName(written));
						return false;
					}
					// The count comes from the written format and the level's size, not from the
					// buffer's length.
					if (!WriteAll(stream, surface.m_RawData->Data(), CImage::ComputeSurfaceSize(written, map.m_Size)))
					{
						messages.Error("DDS writer: Failed writing to DDS file \"%s\"", path.Str());
						return false;
					}
				}
			}
			return true;
		}

		// Follows the same header and format choices as PrepareSave and Write, but the range must
		// name its format: there is no image to take one from, and an invalid format or an empty
		// view gives 0.
		u64		EstimateFileSize(const SImageSaveRange &range, const CImage::SMipRangeView &view)
		{
			SDDSHeader		header;
			SDDSHeaderDX10	dx10;
			if (view.Empty() || _FillPixelFormat(range.m_Format, header, dx10, (range.m_Flags & kForceDX10) != 0) == CImage::Format_Invalid)
				return 0;
			const u32	written = WrittenFormat(range.m_Format);
			u64			bytes = header.m_FourCC == kDX10 ? kHeaderSize + kHeaderDX10Size : kHeaderSize;
			for (u32 f = 0; f < view.m_FaceCount; ++f)
			{
				// For one BGRA8 face of 4 x 4 with three levels this adds 64 + 16 + 4 = 84 bytes
				// to the headers.
				for (u32 m = 0; m < view.m_MipCount; ++m)
					bytes += CImage::ComputeSurfaceSize(written, view.Map(f, m).m_Size);
			}
			return bytes;
		}
	}
}
