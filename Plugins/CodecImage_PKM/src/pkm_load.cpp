// Reading PKM files: the header, then the blocks of its one surface, their
// size checked against the file before anything is allocated.
#include "pkm_format.h"

#include "kr_string_format.h"

namespace Flarewisp
{
	namespace PKM
	{
		// Decodes the fixed header into a layout, then reads the blocks in one go. The index in
		// this table is the code stored in the file, so the order of its rows is part of the
		// format. ReadHeader serves both entry points and separates an unreadable header from a
		// readable one with an unsupported code. Load refuses both, while LoadInfos still
		// describes the second.
		const SCode	kCodes[kCodeCount] =
		{
			{ "ETC1_RGB8", CImage::Format_ETC1, 8 },
			{ "ETC2_RGB8", CImage::Format_ETC2_RGB, 8 },
			{ "ETC2_RGBA8(Old)", CImage::Format_Invalid, 0 },
			{ "ETC2_RGBA8", CImage::Format_ETC2_RGBA, 16 },
			{ "ETC2_RGB8_PunchthroughAlpha1", CImage::Format_ETC2_RGB_Alpha1, 8 },
			{ "EAC_R11", CImage::Format_Invalid, 0 },
			{ "EAC_RG11", CImage::Format_Invalid, 0 },
			{ "EAC_R11_Signed", CImage::Format_Invalid, 0 },
			{ "EAC_RG11_Signed", CImage::Format_Invalid, 0 },
		};

		u32		CodeOf(u32 format)
		{
			for (u32 code = 0; code < kCodeCount; ++code)
			{
				// Several rows hold Invalid; without the second test, asking for Invalid would
				// return code 2.
				if (kCodes[code].m_Format == format && format != CImage::Format_Invalid)
					return code;
			}
			return kCodeCount;
		}

		namespace
		{
			struct SLayout
			{
				u32		m_Format = CImage::Format_Invalid;
				CUint3	m_Size;
				u64		m_DataSize = 0;
			};

			// False when the header cannot be read; true with format Invalid (after
			// the error) for a code no reader takes.
			bool	ReadHeader(CStreamReadOnly &stream, SLayout &out, CMessageStream &messages)
			{
				u8	raw[kHeaderSize];
				if (stream.Read(raw, kHeaderSize) != kHeaderSize)
				{
					messages.Error("PKM loader: Failed reading image header (%d bytes)", s32(kHeaderSize));
					return false;
				}
				if (memcmp(raw, "PKM ", 4) != 0)
				{
					messages.Error("PKM loader: Not a PKM file");
					return false;
				}
				const u32	code = LoadU16BE(raw + 6);
				const u32	extWidth = LoadU16BE(raw + 8);
				const u32	extHeight = LoadU16BE(raw + 10);
				const u32	width = LoadU16BE(raw + 12);
				const u32	height = LoadU16BE(raw + 14);
				// A width of 13 needs an extended width of 16. Sides above 65532 cannot pass, as
				// they round up to 65536, which a 16-bit field cannot hold.
				if (extWidth != RoundUp4(width) || extHeight != RoundUp4(height))
				{
					messages.Error("PKM loader: Corrupt PKM header: mismatching sizes");
					return false;
				}
				// Stored before the code is looked at, so that LoadInfos can report the size of
				// unsupported files too.
				out.m_Size = CUint3(width, height, 1);
				if (code < kCodeCount && kCodes[code].m_Format != CImage::Format_Invalid)
				{
					out.m_Format = kCodes[code].m_Format;
					// For 13 x 6 pixels the extended size is 16 x 8, so 4 x 2 blocks: 64 bytes, or
					// 128 for ETC2_RGBA.
					out.m_DataSize = u64(extWidth / 4) * (extHeight / 4) * kCodes[code].m_BlockBytes;
					return true;
				}
				char	unknown[32];
				const char	*name = code < kCodeCount ? kCodes[code].m_Name : unknown;
				Strings::SNPrintf(unknown, sizeof(unknown), "<Unknown:0x%04X>", code);
				messages.Error("PKM loader: Unsupported PKM format: %s, version=%c.%c\n%s", name, raw[4], raw[5], ImageCodec::kSupportLine);
				return true;
			}
		}

		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages)
		{
			SLayout	layout;
			if (!ReadHeader(stream, layout, messages) || layout.m_Format == CImage::Format_Invalid)
			{
				messages.Error("PKM loader: Failed reading header: \"%s\"", path.Str());
				return PImage();
			}
			const u64	fileSize = stream.SizeInBytes();
			// The largest case is 16383 x 16383 blocks of 16 bytes, 4294443024 in all, so the cast
			// loses nothing.
			const u32	bytes = u32(layout.m_DataSize);		// 16-bit sizes: always below 2^32 bytes
			if (layout.m_DataSize > fileSize)
			{
				messages.Error("PKM loader: Corrupt PKM file: image too large: %u x %u, %u bytes of data: \"%s\"", layout.m_Size.x(), layout.m_Size.y(), bytes, path.Str());
				return PImage();
			}
			// Also counts the header already read: 64 bytes of data in a 70-byte file pass the
			// test above but fail here, as 16 + 64 = 80.
			if (!ImageCodec::RangeInside(stream.Tell(), bytes, fileSize))
			{
				messages.Error("PKM loader: Failed reading image surface (%d bytes)", s32(bytes));
				return PImage();
			}
			const PImage	image = ImageCodec::NewImage(0, layout.m_Format, 1);
			if (image == nullptr)
			{
				messages.Error("PKM loader: Out of memory");
				return PImage();
			}
			const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
			if (buffer == nullptr)
			{
				messages.Error("PKM loader: Out of memory (requested %d bytes)", s32(bytes));
				return PImage();
			}
			// The size check does not rule out a read error. The map is attached only after a full
			// read, so no partly filled image is returned.
			if (stream.Read(buffer->Data(), bytes) != bytes)
			{
				messages.Error("PKM loader: Failed reading image surface (%d bytes)", s32(bytes));
				return PImage();
			}
			image->m_Frames[0].m_Maps[0] = CImageMap(layout.m_Size, buffer);
			return image;
		}

		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages)
		{
			SLayout	layout;
			// Only the header is examined, so a file with its blocks cut off is still described.
			// An unsupported code gives true with format Invalid, and the error is in `messages`.
			if (!ReadHeader(stream, layout, messages))
			{
				messages.Error("PKM loader: Failed reading header: \"%s\"", path.Str());
				return false;
			}
			infos.m_Size = layout.m_Size;
			infos.m_Format = layout.m_Format;
			infos.m_Flags = 0;
			infos.m_MipCount = 1;
			return true;
		}
	}
}
