// Reading PVR files: the header (legacy or version 3, either byte order), its
// metadata blocks, then every surface, checked against the file's size first.
#include "pvr_codec.h"
#include "pvr_format.h"

#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace PVR
	{
		namespace
		{
			constexpr u32	kMetadataHeadSize = 12;
			constexpr u32	kStackMetadata = 128;
			constexpr u64	kMaxSurface = 0xFFFFFFFFull;

			struct SHeaderRead
			{
				SLoadFormat	m_Load;
				CUint3		m_Size;
				u32			m_Faces = 1;
				u32			m_Levels = 0;
				u32			m_Flags = 0;
				bool		m_Legacy = false;
				u64			m_DataOffset = kHeaderSize;
			};

			u32		Swap32(u32 v) { return __builtin_bswap32(v); }

			// Walks the metadata blocks read: only the heads, never their data.
			void	WalkMetadata(const u8 *data, u64 size, bool bigEndian, u32 announced, CMessageStream &messages)
			{
				u64	pos = 0;
				while (size - pos >= kMetadataHeadSize)
				{
					u32	code = ImageCodec::LoadU32(data + pos);
					u32	key = ImageCodec::LoadU32(data + pos + 4);
					u32	dataSize = ImageCodec::LoadU32(data + pos + 8);
					if (bigEndian)
					{
						code = Swap32(code);
						key = Swap32(key);
						dataSize = Swap32(dataSize);
					}
					if (code != kVersionLE)
					{
						messages.Warning("PVR loader: Unsupported metadata header: { %02X %02X %02X %02X }, key=%08X, datasize=%d, total metadata size: %d bytes",
										 code & 0xFF, (code >> 8) & 0xFF, (code >> 16) & 0xFF, code >> 24, key, s32(dataSize), s32(announced));
					}
					pos += kMetadataHeadSize;
					if (dataSize > size - pos)
						break;
					pos += dataSize;
				}
			}

			// Reads what the file holds of the metadata (never more than its rest)
			// and walks it; the stream is left where the pixels begin.
			void	ReadMetadata(CStreamReadOnly &stream, u32 metadataSize, bool bigEndian, CMessageStream &messages)
			{
				if (metadataSize < kMetadataHeadSize)
					return;
				const u64	fileSize = stream.SizeInBytes();
				const u64	rest = fileSize > kHeaderSize ? fileSize - kHeaderSize : 0;
				const u64	wanted = metadataSize < rest ? metadataSize : rest;
				u8			local[kStackMetadata];
				u8			*buffer = local;
				if (wanted > kStackMetadata)
					buffer = static_cast<u8*>(Mem::_RawAlloc(wanted, 16));
				if (buffer == nullptr)
					return;
				const u64	read = wanted != 0 ? stream.Read(buffer, wanted) : 0;
				if (read < metadataSize)
					messages.Warning("PVR loader: Metadata truncated: File header specifies %d bytes, could only read %d bytes", s32(metadataSize), s32(read));
				WalkMetadata(buffer, read, bigEndian, metadataSize, messages);
				if (buffer != local)
					Mem::_RawFree(buffer);
			}

			bool	ReadHeader(CStreamReadOnly &stream, CMessageStream &messages, SHeaderRead &out)
			{
				u8	h[kHeaderSize];
				if (stream.Read(h, kHeaderSize) != kHeaderSize)
					return false;
				if (ImageCodec::LoadU32(h + 44) == kLegacyTag)
				{
					out.m_Legacy = true;
					out.m_Size = CUint3(ImageCodec::LoadU32(h + 8), ImageCodec::LoadU32(h + 4), 1);
					out.m_Levels = ImageCodec::LoadU32(h + 12);
					out.m_Load.m_Format = LegacyFormat(h[16], ImageCodec::LoadU32(h + 40));
					return true;
				}
				const u32	version = ImageCodec::LoadU32(h);
				if (version != kVersionLE && version != kVersionBE)
				{
					messages.Error("PVR loader: Not a PVR file (File header FOURCC: %02X %02X %02X %02X, Alternate potential FOURCC: %02X %02X %02X %02X)",
								   h[0], h[1], h[2], h[3], h[44], h[45], h[46], h[47]);
					return false;
				}
				const bool	bigEndian = version == kVersionBE;
				u32			field[13];
				for (u32 i = 0; i < 13; ++i)
					field[i] = bigEndian ? Swap32(ImageCodec::LoadU32(h + 4 * i)) : ImageCodec::LoadU32(h + 4 * i);
				// The pixel format is one 64-bit field: swapped whole, its halves trade places.
				const u64	pixelFormat = bigEndian ? (u64(field[2]) << 32) | field[3] : (u64(field[3]) << 32) | field[2];
				out.m_Size = CUint3(field[7], field[6], field[8]);
				out.m_Faces = field[10] == 6 ? 6 : 1;
				out.m_Levels = field[11];
				out.m_Flags = (out.m_Faces == 6 ? u32(CImage::Flag_CubeMap) : 0u) | (field[8] > 1 ? u32(CImage::Flag_Volume) : 0u);
				out.m_DataOffset = kHeaderSize + u64(field[12]);
				ReadMetadata(stream, field[12], bigEndian, messages);
				out.m_Load = LoadFormat(pixelFormat, field[4], field[5]);
				return true;
			}


			// Bytes a surface takes in the file (before widening); past 32 bits
			// only "more than a surface holds", never a wrapped small count.
			u64		StoredBytes(const SLoadFormat &load, const CUint3 &size)
			{
				if (!load.m_Widen)
					return CImage::ComputeSurfaceSize64(load.m_Format, size);
				u64	pixels = 0, bytes = 0;
				if (!ImageCodec::CheckedProduct(u64(size.x()) * size.y(), size.z(), kMaxSurface, pixels) ||
					!ImageCodec::CheckedProduct(pixels, (load.m_SourcePixelBits + 7) / 8, kMaxSurface, bytes))
					return CImage::kSurfaceSizeOverflow;
				return bytes;
			}

			// Every surface fits 32 bits and all of them lie inside the file;
			// false after "Corrupt file" with the sizes.
			bool	CheckSurfaces(const SHeaderRead &header, u64 fileSize, CMessageStream &messages)
			{
				const u64	available = fileSize > header.m_DataOffset ? fileSize - header.m_DataOffset : 0;
				u64			total = 0;
				CUint3		size = header.m_Size;
				if (header.m_Levels != 0 && (size.x() == 0 || size.y() == 0 || size.z() == 0))
				{
					messages.Error("PVR loader: Corrupt file: image size {%u*%u*%u}", size.x(), size.y(), size.z());
					return false;
				}
				for (u32 m = 0; m < header.m_Levels; ++m)
				{
					const u64	surface = CImage::ComputeSurfaceSize64(header.m_Load.m_Format, size);
					const u64	stored = StoredBytes(header.m_Load, size);
					if (surface > kMaxSurface || stored > kMaxSurface)
					{
						messages.Error("PVR loader: Corrupt file: mipmap %d/%d of {%u*%u*%u} takes %llu bytes, more than an image surface holds",
									   s32(m + 1), s32(header.m_Levels), size.x(), size.y(), size.z(), (unsigned long long)(surface > stored ? surface : stored));
						return false;
					}
					// From 1x1x1 on every level has the same size: the rest at once.
					const bool	smallest = size.x() == 1 && size.y() == 1 && size.z() == 1;
					const u64	levels = smallest ? u64(header.m_Levels - m) : 1;
					total += levels * header.m_Faces * stored;
					if (total > available)
					{
						messages.Error("PVR loader: Corrupt file: %d mipmaps * %d faces need more than %llu bytes, the file holds %llu bytes after offset %llu",
									   s32(header.m_Levels), s32(header.m_Faces), (unsigned long long)total, (unsigned long long)available, (unsigned long long)header.m_DataOffset);
						return false;
					}
					if (smallest)
						break;
					size = HalfSize(size);
				}
				return true;
			}

			// n-bit channel to 8 bits by repeating its top bits.
			u8		Widen(u32 v, u32 bits)
			{
				if (bits == 1)
					return v != 0 ? 255 : 0;
				return u8((v << (8 - bits)) | (v >> (2 * bits - 8)));
			}

			// 16-bit packed pixels (first-named channel in the high bits) to one
			// byte per channel in name order, from the last pixel back so that it
			// runs in place.
			void	WidenPixels(u8 *data, u64 pixels, const u8 bits[4])
			{
				u32	channels = 0;
				while (channels < 4 && bits[channels] != 0)
					++channels;
				for (u64 i = pixels; i-- > 0;)
				{
					const u32	word = ImageCodec::LoadU16(data + i * 2);
					u32			shift = 16;
					u8			out[4];
					for (u32 c = 0; c < channels; ++c)
					{
						shift -= bits[c];
						out[c] = Widen((word >> shift) & ((1u << bits[c]) - 1), bits[c]);
					}
					memcpy(data + i * channels, out, channels);
				}
			}

			void	Rotate4Right(u8 *data, u64 pixels)
			{
				for (u64 i = 0; i < pixels; ++i)
				{
					const u32	w = ImageCodec::LoadU16(data + i * 2);
					ImageCodec::StoreU16(data + i * 2, (w >> 4) | ((w & 15) << 12));
				}
			}

			bool	ReadSurface(CStreamReadOnly &stream, const SLoadFormat &load, const CUint3 &size, CImageMap &map)
			{
				const u32	bytes = CImage::ComputeSurfaceSize(load.m_Format, size);
				const u64	stored = StoredBytes(load, size);
				map.m_Size = size;
				map.m_RawData = CRefCountedMemoryBuffer::Alloc(bytes, 16);
				if (map.m_RawData == nullptr)
					return false;
				u8	*data = map.m_RawData->Data();
				if (stream.Read(data, stored) != stored)
					return false;
				const u64	pixels = u64(size.x()) * size.y() * size.z();
				if (load.m_Widen)
					WidenPixels(data, pixels, load.m_Bits);
				if (load.m_SwapRedBlue && CImage::FormatChannelCount(load.m_Format) >= 3)
				{
					if (CImage::FormatPixelSize(load.m_Format) == 2)
						Rotate4Right(data, pixels);
					else
						ImageCodec::SwapRedBlue(data, pixels, CImage::FormatPixelSize(load.m_Format));
				}
				return true;
			}

			PImage	LoadLegacy(CStreamReadOnly &stream, const SHeaderRead &header, CMessageStream &messages)
			{
				const PImage	image = ImageCodec::NewImage(0, header.m_Load.m_Format, header.m_Levels);
				if (image == nullptr)
				{
					messages.Error("PVR loader: Out of memory");
					return PImage();
				}
				CUint3	size = header.m_Size;
				for (u32 m = 0; m < header.m_Levels; ++m)
				{
					if (!ReadSurface(stream, header.m_Load, size, image->m_Frames[0].m_Maps[m]))
					{
						if (image->m_Frames[0].m_Maps[m].m_RawData != nullptr)
							messages.Error("PVR loader: Failed reading mipmap %d/%d (%d bytes)", s32(m + 1), s32(header.m_Levels), s32(CImage::ComputeSurfaceSize(header.m_Load.m_Format, size)));
						return PImage();
					}
					size = HalfSize(size);
				}
				return image;
			}

			PImage	LoadVersion3(CStreamReadOnly &stream, const SHeaderRead &header, CMessageStream &messages)
			{
				const u32		faces = header.m_Faces;
				const u32		levels = header.m_Levels;
				const PImage	image = ImageCodec::NewImage(header.m_Flags, header.m_Load.m_Format, u64(faces) * levels);
				if (image == nullptr)
				{
					messages.Error("PVR loader: Failed allocating memory for %d surfaces * %d mipmaps", s32(faces), s32(levels));
					return PImage();
				}
				if (!stream.Seek(s64(header.m_DataOffset), SeekSet) && levels != 0)
				{
					messages.Error("PVR loader: Corrupt file: the pixels at offset %llu lie past the end of the file", (unsigned long long)header.m_DataOffset);
					return PImage();
				}
				CUint3	size = header.m_Size;
				for (u32 m = 0; m < levels; ++m)
				{
					for (u32 f = 0; f < faces; ++f)
					{
						CImageMap	&map = image->m_Frames[0].m_Maps[f * levels + m];
						if (!ReadSurface(stream, header.m_Load, size, map))
						{
							if (map.m_RawData != nullptr)
								messages.Error("PVR loader: Failed reading face %d/%d on mipmap %d/%d (%d bytes)", s32(f + 1), s32(faces), s32(m + 1), s32(levels), s32(StoredBytes(header.m_Load, size)));
							return PImage();
						}
					}
					size = HalfSize(size);
				}
				return image;
			}
		}

		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages)
		{
			SHeaderRead	header;
			if (!ReadHeader(stream, messages, header) || header.m_Load.m_Format == CImage::Format_Invalid)
			{
				messages.Error("PVR loader: Failed reading header: \"%s\"", path.Str());
				return PImage();
			}
			if (!CheckSurfaces(header, stream.SizeInBytes(), messages))
				return PImage();
			return header.m_Legacy ? LoadLegacy(stream, header, messages) : LoadVersion3(stream, header, messages);
		}

		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages)
		{
			SHeaderRead	header;
			if (!ReadHeader(stream, messages, header))
			{
				messages.Error("PVR loader: Failed reading header: \"%s\"", path.Str());
				return false;
			}
			infos.m_Size = header.m_Size;
			infos.m_Format = header.m_Load.m_Format;
			infos.m_Flags = header.m_Flags;
			infos.m_MipCount = header.m_Levels;
			infos.m_FrameCount = 1;
			return true;
		}
	}
}
