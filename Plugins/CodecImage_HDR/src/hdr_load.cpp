// Reading Radiance files: the header, then the scanlines in file order, each
// component run-length encoded or a run of RGBE pixels with repeat markers.
// A file that ends or breaks inside its pixels keeps what was decoded.
#include "hdr_internal.h"

#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace HDR
	{
		namespace
		{
			constexpr u16	kHalfOne = 0x3C00;

			bool	IsMarker(const u8 *p) { return p[0] == 1 && p[1] == 1 && p[2] == 1; }

			void	Blank(u16 *texels, u64 count)
			{
				for (u64 i = 0; i < count; ++i)
				{
					texels[i * 4 + 0] = 0;
					texels[i * 4 + 1] = 0;
					texels[i * 4 + 2] = 0;
					texels[i * 4 + 3] = kHalfOne;
				}
			}

			struct SDecoder
			{
				const u8	*m_Data;
				u64			m_Size;
				u64			m_Pos;
				u32			m_Width;
				float		m_Scale;
				u8			*m_Planes = nullptr;	// 4 x width, made for the first component scanline
			};

			// A component-encoded scanline; false when it is corrupt (the row is
			// then blanked whole by the caller).
			bool	DecodeComponents(SDecoder &d, u16 *row, CMessageStream &messages, bool &outOfMemory)
			{
				const u32	w = d.m_Width;
				if (d.m_Planes == nullptr)
				{
					d.m_Planes = static_cast<u8*>(Mem::_RawAlloc(u64(w) * 4, 16));
					if (d.m_Planes == nullptr)
					{
						messages.Error("HDR loader: Out of memory");
						outOfMemory = true;
						return false;
					}
				}
				d.m_Pos += 4;
				for (u32 c = 0; c < 4; ++c)
				{
					u8	*plane = d.m_Planes + u64(c) * w;
					u32	x = 0;
					while (x < w)
					{
						if (d.m_Pos >= d.m_Size)
							return false;
						const u8	code = d.m_Data[d.m_Pos++];
						if (code > 128)
						{
							const u32	n = code - 128u;
							if (d.m_Pos >= d.m_Size || n > w - x)
								return false;
							memset(plane + x, d.m_Data[d.m_Pos++], n);
							x += n;
						}
						else
						{
							if (code > d.m_Size - d.m_Pos || code > w - x)
								return false;
							memcpy(plane + x, d.m_Data + d.m_Pos, code);
							d.m_Pos += code;
							x += code;
						}
					}
				}
				PlanesToHalf(d.m_Planes, w, row, w, d.m_Scale);
				return true;
			}

			// A scanline of RGBE pixels and repeat markers; false when it ends or
			// breaks, with `outDone` the pixels decoded.
			bool	DecodePixels(SDecoder &d, u16 *row, u32 &outDone)
			{
				const u32	w = d.m_Width;
				u32			x = 0;
				while (x < w)
				{
					if (d.m_Size - d.m_Pos < 4)
						break;
					const u8	*p = d.m_Data + d.m_Pos;
					if (IsMarker(p))
					{
						if (x == 0)
							break;
						// Up to four markers make one count, bits 0-7 first; a fifth is
						// consumed with them and adds nothing.
						u64	count = 0;
						for (u32 k = 0; k < 5 && d.m_Size - d.m_Pos >= 4 && IsMarker(d.m_Data + d.m_Pos); ++k)
						{
							if (k < 4)
								count |= u64(d.m_Data[d.m_Pos + 3]) << (8 * k);
							d.m_Pos += 4;
						}
						if (count == 0)
							break;
						const u32	n = count < u64(w - x) ? u32(count) : w - x;
						const u16	*previous = row + u64(x - 1) * 4;
						for (u32 i = 0; i < n; ++i)
							memcpy(row + u64(x + i) * 4, previous, 8);
						x += n;
						continue;
					}
					// Plain pixels up to the next marker, the row's end or the data's.
					u32	n = 1;
					while (x + n < w && d.m_Size - d.m_Pos - u64(n) * 4 >= 4 && !IsMarker(p + u64(n) * 4))
						++n;
					PixelsToHalf(p, row + u64(x) * 4, n, d.m_Scale);
					d.m_Pos += u64(n) * 4;
					x += n;
				}
				outDone = x;
				return x == w;
			}
		}

		PImage	Load(const u8 *data, u64 size, const CString &path, CMessageStream &messages)
		{
			SHeader	header;
			if (!ReadHeader(data, size, messages, header) || header.m_Width == 0 || header.m_Height == 0)
			{
				messages.Error("HDR loader: Failed reading header: \"%s\"", path.Str());
				return PImage();
			}
			if (!header.m_FormatSeen)
				return PImage();
			const u32	w = header.m_Width;
			const u32	h = header.m_Height;
			const u32	bytes = ImageCodec::PixelBufferSize(w, h, 8);
			if (bytes == 0)
			{
				messages.Error("HDR loader: Corrupt file: %u x %u pixels take %llu bytes, more than an image surface holds", w, h, (unsigned long long)(u64(w) * h * 8));
				return PImage();
			}
			const PImage	image = ImageCodec::NewImage(0, CImage::Format_Fp16RGBA, 1);
			const PRefCountedMemoryBuffer	buffer = image == nullptr ? PRefCountedMemoryBuffer() : CRefCountedMemoryBuffer::Alloc(bytes, 16);
			if (buffer == nullptr)
			{
				messages.Error("HDR loader: Out of memory");
				return PImage();
			}
			image->m_Frames[0].m_Maps[0] = CImageMap(CUint3(w, h, 1), buffer);
			u16		*texels = reinterpret_cast<u16*>(buffer->Data());
			SDecoder	d = { data, size, header.m_DataOffset, w, header.m_Exposure };
			bool	complete = true;
			for (u32 y = 0; y < h && complete; ++y)
			{
				u16	*row = texels + u64(header.m_TopFirst ? y : h - 1 - y) * w * 4;
				const u8	*p = data + d.m_Pos;
				bool	outOfMemory = false;
				if (size - d.m_Pos >= 4 && p[0] == 2 && p[1] == 2 && ((u32(p[2]) << 8) | p[3]) == w)
				{
					if (!DecodeComponents(d, row, messages, outOfMemory))
					{
						complete = false;
						Blank(row, w);
					}
				}
				else
				{
					u32	done = 0;
					if (!DecodePixels(d, row, done))
					{
						complete = false;
						Blank(row + u64(done) * 4, w - done);
					}
				}
				if (!complete)
				{
					messages.Warning("HDR loader: Truncated or corrupt file");
					// Every row after this one in file order.
					for (u32 later = y + 1; later < h; ++later)
						Blank(texels + u64(header.m_TopFirst ? later : h - 1 - later) * w * 4, w);
				}
			}
			Mem::_RawFree(d.m_Planes);
			if (header.m_RightToLeft)
			{
				for (u32 y = 0; y < h; ++y)
				{
					u64	*row = reinterpret_cast<u64*>(texels + u64(y) * w * 4);
					for (u32 a = 0, b = w - 1; a < b; ++a, --b)
					{
						const u64	t = row[a];
						row[a] = row[b];
						row[b] = t;
					}
				}
			}
			if (header.m_XYZ)
				messages.Warning("HDR loader: HDR file is in CIE XYZ format, not RGB. Conversion from XYZ to RGB not implemented in HDR loader, will be reinterpreted as RGB.");
			if (header.m_Rotated)
				messages.Warning("HDR loader: HDR file has a rotate flag, which is not yet handled. It might appear with an incorrect orientation.");
			return image;
		}

		bool	LoadInfos(const u8 *data, u64 size, const CString &path, SImageInfos &infos, CMessageStream &messages)
		{
			SHeader	header;
			if (!ReadHeader(data, size, messages, header))
			{
				messages.Error("HDR loader: Failed reading header: \"%s\"", path.Str());
				return false;
			}
			infos.m_Size = CUint3(header.m_Width, header.m_Height, 1);
			infos.m_Format = CImage::Format_Fp16RGBA;
			infos.m_Flags = 0;
			infos.m_MipCount = 1;
			infos.m_FrameCount = 1;
			return true;
		}
	}
}
