// Loading DDS files: the headers, a walk over every level's byte range (in 64
// bits, against 32-bit sizes and the file's size) before anything is
// allocated, then one seek and one read per level into its final buffer, the
// expansion of the layouts the runtime has no form for, and the byte-order
// and alpha fixes of BGRA levels.
#include "dds_codec.h"
#include "dds_expand.h"

namespace Flarewisp
{
	namespace DDS
	{
		namespace
		{
			constexpr u64	kMax32 = 0xFFFFFFFFull;
			constexpr u64	kTooLarge = ~0ull;
			constexpr u32	kPixelAlignment = 128;
			// The levels of a chain from 2^32 texels down to one: a count above it
			// is a lie that would cost a map per level.
			constexpr u32	kMaxLevels = 32;

			// across x down x depth x unit, or kTooLarge past 32 bits.
			u64		SurfaceBytes(u64 across, u64 down, u64 depth, u64 unit)
			{
				u64	slice = 0, volume = 0, bytes = 0;
				if (!ImageCodec::CheckedProduct(across, down, kMax32, slice) || !ImageCodec::CheckedProduct(slice, depth, kMax32, volume) || !ImageCodec::CheckedProduct(volume, unit, kMax32, bytes))
					return kTooLarge;
				return bytes;
			}

			u64		BlockBytes(const CUint3 &size, u64 blockBytes) { return SurfaceBytes((u64(size.x()) + 3) / 4, (u64(size.y()) + 3) / 4, size.z(), blockBytes); }

			// One stored level: where it lies, its size, what it holds in the file
			// and once loaded.
			struct SSurfaceRecord
			{
				u64		m_Offset = 0;
				CUint3	m_Size;
				u64		m_Bytes = 0;			// stored
				u64		m_LoadedBytes = 0;		// in the image format
			};

			SSurfaceRecord	LevelRecord(const SFileLayout &layout, u32 level, u64 offset)
			{
				SSurfaceRecord	r;
				r.m_Offset = offset;
				r.m_Size = layout.LevelSize(level);
				const u32	format = layout.m_Format;
				const u32	code = layout.m_ConversionCode;
				r.m_LoadedBytes = SurfaceBytes(r.m_Size.x(), r.m_Size.y(), r.m_Size.z(), CImage::FormatPixelSize(format));
				if (code == 85 || code == 86)
					r.m_Bytes = SurfaceBytes(r.m_Size.x(), r.m_Size.y(), r.m_Size.z(), 2);
				else if (code >= 97 && code <= 99)
					r.m_Bytes = BlockBytes(r.m_Size, 16);
				else if (code >= 79 && code <= 81)
					r.m_Bytes = BlockBytes(r.m_Size, 8);
				else if ((CImage::FormatFlags(format) & CImage::FormatFlag_Compressed) != 0)
				{
					// The bytes of one 4 x 4 block.
					r.m_Bytes = BlockBytes(r.m_Size, CImage::ComputeSurfaceSize64(format, CUint3(4, 4, 1)));
					r.m_LoadedBytes = r.m_Bytes;
				}
				else
					r.m_Bytes = r.m_LoadedBytes;
				return r;
			}

			// Every level inside 32 bits and inside the file, and no more levels
			// than a chain has, checked before the image is made: a header
			// announcing more than the file holds costs nothing.
			bool	CheckLevels(const SFileLayout &layout, u64 start, u64 fileSize, const CString &path, CMessageStream &messages)
			{
				const u32	faces = layout.m_FaceCount;
				const u32	levels = layout.LevelCount();
				bool		tooLarge = levels > kMaxLevels;
				u64			offset = start;
				for (u32 f = 0; f < faces && !tooLarge; ++f)
				{
					for (u32 m = 0; m < levels; ++m)
					{
						const SSurfaceRecord	r = LevelRecord(layout, m, offset);
						if (r.m_Bytes == kTooLarge || r.m_LoadedBytes == kTooLarge || offset + r.m_Bytes > kMax32)
						{
							tooLarge = true;
							break;
						}
						if (r.m_Bytes == 0 || !ImageCodec::RangeInside(offset, r.m_Bytes, fileSize))
						{
							messages.Error("DDS loader: Failed reading surface %d @ mipmap %d", s32(f), s32(m));
							return false;
						}
						offset += r.m_Bytes;
					}
				}
				if (tooLarge)
				{
					const SDDSHeader	&h = layout.m_Header;
					messages.Error("DDS loader: Corrupt DDS file: image too large: %u x %u x %u, %u faces of %u mipmaps: \"%s\"", h.m_Width, h.m_Height, h.m_Depth, faces, levels, path.Str());
					return false;
				}
				return true;
			}

			bool	_ReadSurface(const SSurfaceRecord &record, CImageMap &map, CStreamReadOnly &stream, CMessageStream &messages)
			{
				if (record.m_Bytes == 0)
					return false;
				const u32	bytes = u32(record.m_Bytes);
				const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, kPixelAlignment);
				if (buffer == nullptr)
					return false;
				if (!stream.Seek(s64(record.m_Offset), SeekSet))
				{
					messages.Error("DDS loader: Corrupt DDS file: invalid file offset: %08llX", (unsigned long long)record.m_Offset);
					return false;
				}
				if (stream.Read(buffer->Data(), bytes) != bytes)
					return false;
				map = CImageMap(record.m_Size, buffer);
				return true;
			}

			// The stored texels of a level in the image's layout.
			bool	Expand(const SFileLayout &layout, const SSurfaceRecord &record, CImageMap &map, u32 face, u32 level, CMessageStream &messages)
			{
				const u32	bytes = u32(record.m_LoadedBytes);
				const PRefCountedMemoryBuffer	out = CRefCountedMemoryBuffer::Alloc(bytes, kPixelAlignment);
				if (out == nullptr)
				{
					messages.Error("DDS loader: Failed reading surface %d @ mipmap %d: Out of memory (requested %u bytes)", s32(face), s32(level), bytes);
					return false;
				}
				const u8	*in = map.m_RawData->Data();
				const u64	inBytes = map.m_RawData->DataSize();
				const u64	texels = u64(record.m_Size.x()) * record.m_Size.y() * record.m_Size.z();
				const u32	code = layout.m_ConversionCode;
				if (code == 85)
					Expand565(in, out->Data(), texels);
				else if (code == 86)
					Expand5551(in, out->Data(), texels);
				else if (code >= 79 && code <= 81)
					_DecompressBC4(out->Data(), in, bytes, inBytes, map, code);
				else if (code >= 97 && code <= 99)
					_DecompressBC7(out->Data(), in, bytes, inBytes, map);
				else
				{
					messages.Error("DDS loader: Internal error: Unhandled special format %08X", code);
					return false;
				}
				map.m_RawData = out;
				return true;
			}

			// BGRA levels: red and blue into place, and alpha 255 where a legacy
			// header has no alpha mask.
			void	FixBGRA(const SFileLayout &layout, const CImageMap &map)
			{
				const u32	format = layout.m_Format;
				if (format != CImage::Format_BGRA8 && format != CImage::Format_BGRA8_sRGB)
					return;
				const u64	texels = u64(map.m_Size.x()) * map.m_Size.y() * map.m_Size.z();
				u8			*pixels = map.m_RawData->Data();
				if (layout.m_SwapRedBlue)
					ImageCodec::SwapRedBlue(pixels, texels, 4);
				if ((layout.m_Header.m_PixelFormatFlags & PixelFormat_FourCC) == 0 && layout.m_Header.m_ABitMask == 0)
					FillAlpha(pixels, texels);
			}
		}

		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages)
		{
			SFileLayout	layout;
			if (!_ReadHeader(stream, layout, messages) || layout.m_Format == CImage::Format_Invalid)
			{
				messages.Error("DDS loader: Failed reading header: \"%s\"", path.Str());
				return PImage();
			}
			const u64	start = stream.Tell();
			if (!CheckLevels(layout, start, stream.SizeInBytes(), path, messages))
				return PImage();
			const u32	faces = layout.m_FaceCount;
			const u32	levels = layout.LevelCount();
			const PImage	image = ImageCodec::NewImage(layout.m_ImageFlags, layout.m_Format, faces * levels);
			if (image == nullptr)
			{
				messages.Error("DDS loader: Out of memory");
				return PImage();
			}
			TArray<CImageMap>	&maps = image->m_Frames[0].m_Maps;
			u64	offset = start;
			for (u32 f = 0; f < faces; ++f)
			{
				for (u32 m = 0; m < levels; ++m)
				{
					const SSurfaceRecord	record = LevelRecord(layout, m, offset);
					CImageMap				&map = maps[f * levels + m];
					if (!_ReadSurface(record, map, stream, messages))
					{
						messages.Error("DDS loader: Failed reading surface %d @ mipmap %d", s32(f), s32(m));
						return PImage();
					}
					if (layout.m_ConversionCode != 0 && !Expand(layout, record, map, f, m, messages))
						return PImage();
					FixBGRA(layout, map);
					offset += record.m_Bytes;
				}
			}
			return image;
		}

		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages)
		{
			SFileLayout	layout;
			if (!_ReadHeader(stream, layout, messages))
			{
				messages.Error("DDS loader: Failed reading header: \"%s\"", path.Str());
				return false;
			}
			const SDDSHeader	&h = layout.m_Header;
			infos.m_Size = CUint3(h.m_Width, h.m_Height, h.m_Depth != 0 ? h.m_Depth : 1);
			infos.m_Format = layout.m_Format;
			infos.m_Flags = layout.m_ImageFlags;
			infos.m_MipCount = layout.LevelCount();
			return true;
		}
	}
}
