// The ".qwim" header, surface records and lookup headers: their fields, their
// little-endian encoding and the flag mapping to and from image flags.
#pragma once

#include "qwim_codec.h"
#include "qwim_density.h"

namespace Flarewisp
{
	namespace QWIM
	{
		constexpr u32	kHeaderSize = 24;
		constexpr u32	kSurfaceRecordSize = 16;
		constexpr u32	kLookupHeaderSize = 32;
		constexpr u32	kVersion = 1;
		constexpr u32	kNameSize = 16;			// 15 characters and a zero
		constexpr u32	kMaxExtent = 0xFFFF;
		// Header tables up to this many entries stay on the stack.
		constexpr u32	kInlineRecords = 64;
		constexpr u32	kPixelAlignment = 128;

		enum EFileFlags : u32
		{
			FileFlag_CubeMap = 1u << 0,
			FileFlag_Volume = 1u << 1,
			FileFlag_Properties = 1u << 8,
			FileFlag_ConstantColor = 1u << 9,
		};

		inline u32	FileFlags(u32 imageFlags)
		{
			u32	flags = 0;
			if ((imageFlags & CImage::Flag_CubeMap) != 0)
				flags |= FileFlag_CubeMap;
			if ((imageFlags & CImage::Flag_Volume) != 0)
				flags |= FileFlag_Volume;
			if ((imageFlags & CImage::Flag_PropertiesComputed) != 0)
			{
				flags |= FileFlag_Properties;
				// The constant-colour flag only means something once properties are computed.
				if ((imageFlags & CImage::Flag_ConstantColor) != 0)
					flags |= FileFlag_ConstantColor;
			}
			return flags;
		}

		inline u32	ImageFlags(u32 fileFlags)
		{
			u32	flags = 0;
			if ((fileFlags & FileFlag_CubeMap) != 0)
				flags |= CImage::Flag_CubeMap;
			if ((fileFlags & FileFlag_Volume) != 0)
				flags |= CImage::Flag_Volume;
			if ((fileFlags & FileFlag_Properties) != 0)
			{
				flags |= CImage::Flag_PropertiesComputed;
				if ((fileFlags & FileFlag_ConstantColor) != 0)
					flags |= CImage::Flag_ConstantColor;
			}
			return flags;
		}

		struct SHeader
		{
			u8		m_Tag[3] = { 'Q', 'W', 'I' };
			u8		m_Version = kVersion;
			u32		m_Flags = 0;
			u32		m_Format = 0;
			u32		m_SurfaceCount = 0;
			u32		m_LookupCount = 0;

			void	Encode(u8 *out) const
			{
				memcpy(out, m_Tag, 3);
				out[3] = m_Version;
				ImageCodec::StoreU32(out + 4, m_Flags);
				ImageCodec::StoreU32(out + 8, m_Format);
				ImageCodec::StoreU32(out + 12, m_SurfaceCount);
				ImageCodec::StoreU32(out + 16, m_LookupCount);
				ImageCodec::StoreU32(out + 20, 0);
			}
			void	Decode(const u8 *in)
			{
				memcpy(m_Tag, in, 3);
				m_Version = in[3];
				m_Flags = ImageCodec::LoadU32(in + 4);
				m_Format = ImageCodec::LoadU32(in + 8);
				m_SurfaceCount = ImageCodec::LoadU32(in + 12);
				m_LookupCount = ImageCodec::LoadU32(in + 16);
			}
		};

		struct SSurfaceRecord
		{
			u32		m_Offset = 0;
			u32		m_Size = 0;
			u16		m_Width = 0;
			u16		m_Height = 0;
			u16		m_Depth = 0;
			u8		m_Version = 0;

			CUint3	Extent() const { return CUint3(m_Width, m_Height, m_Depth != 0 ? m_Depth : 1u); }
			void	Encode(u8 *out) const
			{
				ImageCodec::StoreU32(out + 0, m_Offset);
				ImageCodec::StoreU32(out + 4, m_Size);
				ImageCodec::StoreU16(out + 8, m_Width);
				ImageCodec::StoreU16(out + 10, m_Height);
				ImageCodec::StoreU16(out + 12, m_Depth);
				out[14] = m_Version;
				out[15] = 0;
			}
			void	Decode(const u8 *in)
			{
				m_Offset = ImageCodec::LoadU32(in + 0);
				m_Size = ImageCodec::LoadU32(in + 4);
				m_Width = ImageCodec::LoadU16(in + 8);
				m_Height = ImageCodec::LoadU16(in + 10);
				m_Depth = ImageCodec::LoadU16(in + 12);
				m_Version = in[14];
			}
		};

		struct SLookupHeader
		{
			u32		m_Offset = 0;
			u32		m_Size = 0;
			u16		m_SubRectCount = 0;
			u16		m_Width = 0;
			u16		m_Height = 0;
			u8		m_PDFType = 0;
			u8		m_O1Type = O1Type_Tables;
			char	m_Name[kNameSize] = {};

			void	Encode(u8 *out) const
			{
				ImageCodec::StoreU32(out + 0, m_Offset);
				ImageCodec::StoreU32(out + 4, m_Size);
				ImageCodec::StoreU16(out + 8, m_SubRectCount);
				ImageCodec::StoreU16(out + 10, m_Width);
				ImageCodec::StoreU16(out + 12, m_Height);
				out[14] = m_PDFType;
				out[15] = m_O1Type;
				memcpy(out + 16, m_Name, kNameSize);
			}
			void	Decode(const u8 *in)
			{
				m_Offset = ImageCodec::LoadU32(in + 0);
				m_Size = ImageCodec::LoadU32(in + 4);
				m_SubRectCount = ImageCodec::LoadU16(in + 8);
				m_Width = ImageCodec::LoadU16(in + 10);
				m_Height = ImageCodec::LoadU16(in + 12);
				m_PDFType = in[14];
				m_O1Type = in[15];
				memcpy(m_Name, in + 16, kNameSize);
			}
			// The name up to its first zero byte, at most the 16 bytes of the field.
			u32		NameLength() const
			{
				u32	n = 0;
				while (n < kNameSize && m_Name[n] != '\0')
					++n;
				return n;
			}
		};

		// Reads and checks the header: the tag, the version and the format.
		bool	ReadHeader(CStreamReadOnly &stream, const CString &path, SHeader &header, CMessageStream &messages);
		// The bytes a save of the range would write (0 without a format of its own).
		u64		EstimateFileSize(const SImageSaveRange &range, const CImage::SMipRangeView &view);
	}
}
