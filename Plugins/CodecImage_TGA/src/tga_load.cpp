// Reading TGA files: the header (and the footer, read but not interpreted),
// the colour map, then the pixels row by row into the image (raw ones read in
// place, packets decoded from the rest of the file read whole), with the
// conversions to the runtime's formats.
#include "tga_internal.h"

namespace Flarewisp
{
	namespace TGA
	{
		namespace
		{
			constexpr u64	kMax32 = 0xFFFFFFFFull;
			// A packet stores its count less one in 7 bits, so the largest stored value, 127,
			// means 128 pixels.
			constexpr u32	kMaxPacket = 128;

			enum EDescriptor : u8
			{
				Descriptor_RightToLeft = 0x10,
				Descriptor_TopDown = 0x20,
			};

			// The header's fields as stored, then the values ReadHeader derives from the type and
			// depth. m_Format stays Format_Invalid for an unrecognised type, which is how Load
			// tells such a file from a readable one.
			struct SLayout
			{
				u32		m_IdLength = 0;
				u32		m_MapType = 0;
				u32		m_Type = 0;
				u32		m_MapFirst = 0;
				u32		m_MapLength = 0;
				u32		m_MapEntryBits = 0;
				u32		m_Width = 0;
				u32		m_Height = 0;
				u32		m_Depth = 0;
				u32		m_Descriptor = 0;
				u32		m_Format = CImage::Format_Invalid;
				bool	m_RunLength = false;
				bool	m_Mapped = false;

				// Rounded up to whole bytes, so 15-bit pixels take (15 + 7) / 8 = 2 bytes like
				// 16-bit ones.
				u32		PixelBytes() const { return (m_Depth + 7) / 8; }
			};

			// Returns false only when the stream can't be read; an unrecognised type is reported
			// but still returns true. On success the stream stands just past the identification
			// field, where the colour map or the pixels begin, and Load reads on from there.
			bool	ReadHeader(CStreamReadOnly &stream, SLayout &out, CMessageStream &messages)
			{
				const u64	size = stream.SizeInBytes();
				u8			raw[kFooterSize];
				bool		ok = size > kHeaderSize - 1;
				// The footer of a version-2 file; nothing in it is used.
				if (ok && size > kHeaderSize + kFooterSize - 1)
					ok = stream.Seek(s64(size - kFooterSize), SeekSet) && stream.Read(raw, kFooterSize) == kFooterSize;
				// The header is read after the footer because both use `raw`, and the fields below
				// are taken from what is left in it. The last seek skips the identification field,
				// whose length is the header's first byte.
				ok = ok && stream.Seek(0, SeekSet) && stream.Read(raw, kHeaderSize) == kHeaderSize && stream.Seek(raw[0], SeekCur);
				if (!ok)
				{
					messages.Error("TGA loader: File read error");
					return false;
				}
				out.m_IdLength = raw[0];
				out.m_MapType = raw[1];
				out.m_Type = raw[2];
				out.m_MapFirst = ImageCodec::LoadU16(raw + 3);
				out.m_MapLength = ImageCodec::LoadU16(raw + 5);
				out.m_MapEntryBits = raw[7];
				out.m_Width = ImageCodec::LoadU16(raw + 12);
				out.m_Height = ImageCodec::LoadU16(raw + 14);
				out.m_Depth = raw[16];
				out.m_Descriptor = raw[17];
				out.m_RunLength = out.m_Type >= 9;
				switch (out.m_Type)
				{
				case 1:
				case 9:
					out.m_Format = CImage::Format_BGR8;
					out.m_Mapped = true;
					break;
				case 2:
				case 10:
					// Only 32 bits selects BGRA8. Every other depth is labelled BGR8 here, and
					// CheckPixelLayout later narrows it to 15, 16 or 24.
					out.m_Format = out.m_Depth == 32 ? CImage::Format_BGRA8 : CImage::Format_BGR8;
					break;
				case 3:
				case 11:
					out.m_Format = CImage::Format_Lum8;
					break;
				default:
					messages.Error("TGA loader: Unrecognized image type %d\n%s", s32(out.m_Type), ImageCodec::kSupportLine);
					break;
				}
				return true;
			}

			// The checks of colour-mapped and other images, in the order files
			// are refused.
			bool	CheckPixelLayout(const SLayout &layout, CMessageStream &messages)
			{
				if (layout.m_Mapped)
				{
					if (layout.m_Depth != 8)
						messages.Error("TGA loader: Color-mapped images with channel sizes other than 8 bits are not supported\n%s", ImageCodec::kSupportLine);
					else if (layout.m_MapType != 1)
						messages.Error("TGA loader: Indexed image has an unsupported color map type %d\n%s", s32(layout.m_MapType), ImageCodec::kSupportLine);
					else if (layout.m_MapLength == 0)
						messages.Error("TGA loader: Invalid color map length %d", s32(layout.m_MapLength));
					else if (layout.m_MapEntryBits != 16 && layout.m_MapEntryBits != 24)
						messages.Error("TGA loader: Unsupported color-map bpp: %d\n%s", s32(layout.m_MapEntryBits), ImageCodec::kSupportLine);
					else
						return true;
					return false;
				}
				const u32	depth = layout.m_Depth;
				// The depths let through give pixels of 1 to 4 bytes, which the row writer's Fill
				// and its 4-byte swap buffer rely on.
				const bool	fits = layout.m_Format == CImage::Format_Lum8 ? depth == 8 :
					layout.m_Format == CImage::Format_BGRA8 ? depth == 32 : depth == 15 || depth == 16 || depth == 24;
				if (!fits)
					messages.Error("TGA loader: Unsupported image bpp: %d\n%s", s32(depth), ImageCodec::kSupportLine);
				else if (layout.m_MapType != 0)
					messages.Error("TGA loader: Non-indexed image has an unsupported color map type %d\n%s", s32(layout.m_MapType), ImageCodec::kSupportLine);
				else
					return true;
				return false;
			}

			// Five bits become eight by repeating the top three bits at the bottom, so the full
			// range is reached: 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132, and 0 stays 0. Bit
			// 15 is ignored.
			QW_FORCEINLINE void	Widen555(u32 p, u8 *bgr)
			{
				const u32	b = p & 31, g = (p >> 5) & 31, r = (p >> 10) & 31;
				bgr[0] = u8((b << 3) | (b >> 2));
				bgr[1] = u8((g << 3) | (g >> 2));
				bgr[2] = u8((r << 3) | (r >> 2));
			}

			// The colour map as 256 BGR entries: pixel value v selects entry v, the
			// entries not stored are black.
			bool	ReadColorMap(CStreamReadOnly &stream, const SLayout &layout, u8 palette[256 * 3], CMessageStream &messages)
			{
				const u32	entryBytes = layout.m_MapEntryBits / 8;
				// The buffer covers the entries from 0, including those before the first stored
				// one, so that an entry's index is also its place. With first 16, length 16 and 24
				// bits it has 96 bytes, and the 48 stored bytes go in at offset 48. The sum is at
				// most 131070 entries, which fits easily in 32 bits.
				const u64	bytes = u64(layout.m_MapFirst + layout.m_MapLength) * entryBytes;
				const PRefCountedMemoryBuffer	map = CRefCountedMemoryBuffer::Alloc(u32(bytes), 16);
				if (map == nullptr)
				{
					messages.Error("TGA loader: Out of memory (requested %d bytes)", s32(bytes));
					return false;
				}
				memset(map->Data(), 0, bytes);
				const u64	stored = u64(layout.m_MapLength) * entryBytes;
				// Every stored entry is read, even those past 255 that no 8-bit index can reach,
				// because the pixel data starts right after the last one.
				if (stream.Read(map->Data() + u64(layout.m_MapFirst) * entryBytes, stored) != stored)
				{
					messages.Error("TGA loader: Error reading colormap (ftell == %lld)", (long long)stream.Tell());
					return false;
				}
				memset(palette, 0, 256 * 3);
				const u32	entries = layout.m_MapFirst + layout.m_MapLength < 256 ? layout.m_MapFirst + layout.m_MapLength : 256;
				for (u32 i = 0; i < entries; ++i)
				{
					const u8	*e = map->Data() + i * entryBytes;
					if (entryBytes == 3)
						memcpy(palette + i * 3, e, 3);
					else
						Widen555(ImageCodec::LoadU16(e), palette + i * 3);
				}
				return true;
			}

			enum EReadResult
			{
				Read_Complete,
				Read_Cut,			// the file ends inside the image
				Read_Failed,		// the stream gave less than it holds
			};

			// Decoded pixels land row after row, top-down or bottom-up, each row
			// mirrored once complete when stored right to left.
			class CRowWriter
			{
			public:
				// Width and height must not be zero: the loops below move forward by the space
				// left in a row, and FinishRow starts from the last column. Load refuses images
				// without pixels before it makes a writer. `pixels` must hold height rows of width
				// pixels, with no padding between them.
				CRowWriter(const SLayout &layout, u8 *pixels)
				: m_Pixels(pixels), m_Width(layout.m_Width), m_Height(layout.m_Height), m_PixelBytes(layout.PixelBytes())
				, m_RowBytes(u64(layout.m_Width) * layout.PixelBytes())
				, m_TopDown((layout.m_Descriptor & Descriptor_TopDown) != 0), m_Mirror((layout.m_Descriptor & Descriptor_RightToLeft) != 0) {}

				bool	Done() const { return m_Row == m_Height; }

				// `count` pixels copied from `src` (run: one pixel repeated).
				void	Emit(const u8 *src, u32 count, bool run)
				{
					// A packet is split at row ends: at column 90 of 100, a count of 30 writes 10
					// pixels, then 20 in the next row. Pixels beyond the last row are dropped.
					while (count != 0 && !Done())
					{
						const u32	k = count < m_Width - m_Column ? count : m_Width - m_Column;
						// The address is taken before Advance, which may finish the row and so
						// change what Row() returns.
						u8			*dst = Row() + u64(m_Column) * m_PixelBytes;
						if (!run)
						{
							memcpy(dst, src, u64(k) * m_PixelBytes);
							src += u64(k) * m_PixelBytes;
						}
						else
							Fill(dst, src, k);
						Advance(k);
						count -= k;
					}
				}

				// Raw pixels read straight into their rows: the rest of the image
				// in one read when rows are stored top-down, else a row a read.
				// The stream holds `available` bytes.
				EReadResult	Read(CStreamReadOnly &stream, u64 available)
				{
					while (!Done())
					{
						const u64	rowLeft = u64(m_Width - m_Column) * m_PixelBytes;
						// Top-down rows follow each other in memory in file order, so one span can
						// cover them all. Bottom-up rows run backwards in memory, so a span has to
						// stop at the row's end.
						const u64	span = m_TopDown ? rowLeft + u64(m_Height - 1 - m_Row) * m_RowBytes : rowLeft;
						const u64	want = span < available ? span : available;
						if (stream.Read(Row() + u64(m_Column) * m_PixelBytes, want) != want)
							return Read_Failed;
						available -= want;
						// A pixel cut in the middle isn't counted: 10 bytes of 3-byte pixels
						// advance by 3. ZeroRest starts at that pixel and so clears its stray byte
						// as well.
						Advance(want / m_PixelBytes);
						if (want < span)
							return Read_Cut;
					}
					return Read_Complete;
				}

				// Zeros from the current pixel to the end of the image.
				void	ZeroRest()
				{
					// The row that was cut also goes through FinishRow, so in a mirrored image its
					// decoded pixels end up on the right and the zeros on the left.
					while (!Done())
					{
						memset(Row() + u64(m_Column) * m_PixelBytes, 0, u64(m_Width - m_Column) * m_PixelBytes);
						FinishRow();
					}
				}

			private:
				// Maps a row's number in the file to its place in memory, which is top row first:
				// in a bottom-up image of 4 rows, file row 0 is memory row 3.
				u8		*Row() const { return m_Pixels + u64(m_TopDown ? m_Row : m_Height - 1 - m_Row) * m_RowBytes; }

				// k copies of one pixel, with the pixel's size known to the compiler.
				void	Fill(u8 *dst, const u8 *pixel, u32 k) const
				{
					switch (m_PixelBytes)
					{
					case 1:
						memset(dst, pixel[0], k);
						break;
					case 2:
						for (u32 i = 0; i < k; ++i)
							memcpy(dst + i * 2, pixel, 2);
						break;
					case 3:
						for (u32 i = 0; i < k; ++i)
							memcpy(dst + i * 3, pixel, 3);
						break;
					default:
						for (u32 i = 0; i < k; ++i)
							memcpy(dst + u64(i) * 4, pixel, 4);
						break;
					}
				}

				void	Advance(u64 pixels)
				{
					// Walks over pixels already in place, which may span many rows after one large
					// read, so that each completed row gets its mirroring. The column is below the
					// width again whenever this returns.
					while (pixels != 0 && !Done())
					{
						const u64	k = pixels < m_Width - m_Column ? pixels : m_Width - m_Column;
						m_Column += u32(k);
						pixels -= k;
						if (m_Column == m_Width)
							FinishRow();
					}
				}

				void	FinishRow()
				{
					// Mirroring waits for the complete row because the pixels are swapped in place
					// from both ends; the middle one of an odd width stays put. It must come
					// before m_Row moves on, since Row() depends on it.
					if (m_Mirror)
					{
						u8	*row = Row();
						for (u32 a = 0, b = m_Width - 1; a < b; ++a, --b)
						{
							u8	t[4];
							memcpy(t, row + u64(a) * m_PixelBytes, m_PixelBytes);
							memcpy(row + u64(a) * m_PixelBytes, row + u64(b) * m_PixelBytes, m_PixelBytes);
							memcpy(row + u64(b) * m_PixelBytes, t, m_PixelBytes);
						}
					}
					m_Column = 0;
					++m_Row;
				}

				u8			*m_Pixels;
				const u32	m_Width;
				const u32	m_Height;
				const u32	m_PixelBytes;
				const u64	m_RowBytes;
				const bool	m_TopDown;
				const bool	m_Mirror;
				u32			m_Row = 0;
				u32			m_Column = 0;
			};

			// Every row from run-length packets; false when the data ends first
			// (after the message that says where).
			bool	DecodeRows(const u8 *data, u64 size, const SLayout &layout, CRowWriter &rows, CMessageStream &messages)
			{
				const u32	pb = layout.PixelBytes();
				u64			at = 0;
				while (!rows.Done())
				{
					// `at` never passes `size`, so the subtraction further down can't wrap. Bytes
					// left after the last row are not looked at.
					if (at == size)
					{
						messages.Error("TGA loader: Truncated file: Failed to read RLE count");
						return false;
					}
					const u32	packet = data[at++];
					// For 3-byte pixels, 0x83 is a run of 4 pixels followed by 3 bytes, and 0x02
					// is 3 literal pixels followed by 9 bytes.
					const u32	count = (packet & 0x7F) + 1;
					const bool	run = (packet & 0x80) != 0;
					const u64	bytes = run ? pb : u64(count) * pb;
					// A packet that isn't wholly there is dropped, even if some of its pixels are;
					// the caller zeroes from the packet's first pixel on.
					if (size - at < bytes)
					{
						if (run)
							messages.Error("TGA loader: EOF while reading %d/%d element RLE packet", s32(count * pb), s32(pb));
						else
							messages.Error("TGA loader: EOF while reading %d/%d element raw packet", s32(count * pb), s32(pb));
						return false;
					}
					rows.Emit(data + at, count, run);
					at += bytes;
				}
				return true;
			}

			// Indices through the palette, or 15/16-bit pixels widened, into BGR8.
			PRefCountedMemoryBuffer	ToBGR8(const u8 *src, u64 pixels, const SLayout &layout, const u8 *palette, CMessageStream &messages)
			{
				// The result needs its own buffer because it is larger than the source, 3 bytes
				// for each 1 or 2. Load has limited the pixel count, so the size fits the 32-bit
				// cast.
				const u64	bytes = pixels * 3;
				PRefCountedMemoryBuffer	out = CRefCountedMemoryBuffer::Alloc(u32(bytes), 16);
				if (out == nullptr)
				{
					messages.Error("TGA loader: Out of memory (requested %d bytes)", s32(bytes));
					return out;
				}
				u8	*dst = out->Data();
				if (layout.m_Mapped)
				{
					// An 8-bit index can't exceed 255 and the palette has all 256 entries, so no
					// range check is needed.
					for (u64 i = 0; i < pixels; ++i)
						memcpy(dst + i * 3, palette + u32(src[i]) * 3, 3);
				}
				else
				{
					for (u64 i = 0; i < pixels; ++i)
						Widen555(ImageCodec::LoadU16(src + i * 2), dst + i * 3);
				}
				return out;
			}
		}

		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages)
		{
			SLayout	layout;
			if (!ReadHeader(stream, layout, messages) || layout.m_Format == CImage::Format_Invalid)
			{
				messages.Error("TGA loader: Failed reading header: \"%s\"", path.Str());
				return PImage();
			}
			if (!CheckPixelLayout(layout, messages))
				return PImage();
			// Filled only for mapped images, and ToBGR8 reads it only for those.
			u8	palette[256 * 3];
			if (layout.m_Mapped && !ReadColorMap(stream, layout, palette, messages))
				return PImage();

			const u64	fileSize = stream.SizeInBytes();
			// Taken after the header, identification field and colour map have been read, so
			// `rest` counts from the first byte of pixel data to the end of the file.
			const u64	position = stream.Tell();
			const u64	rest = position < fileSize ? fileSize - position : 0;
			const u32	pb = layout.PixelBytes();
			const u64	pixels = u64(layout.m_Width) * layout.m_Height;
			if (pixels == 0 || rest == 0)
			{
				messages.Error("TGA loader: Truncated file: no image data: \"%s\"", path.Str());
				return PImage();
			}
			// No more pixels than the rest of the file could encode in runs, and
			// every buffer within 32 bits.
			const u64	encodable = (rest / (1 + pb) + 1) * kMaxPacket;
			// The factor 4 is the widest pixel, so both the decoded buffer and the 3-byte result
			// of ToBGR8 stay within 32 bits. Two 16-bit dimensions alone could exceed that: 65535
			// x 65535 x 4 is about 17 billion.
			if (pixels > encodable || pixels * 4 > kMax32)
			{
				messages.Error("TGA loader: Corrupt TGA file: image too large: %u x %u pixels of %u bits in %llu bytes of image data: \"%s\"", layout.m_Width, layout.m_Height, layout.m_Depth, (unsigned long long)rest, path.Str());
				return PImage();
			}
			const PImage	image = ImageCodec::NewImage(0, layout.m_Format, 1);
			if (image == nullptr)
			{
				messages.Error("TGA loader: Out of memory");
				return PImage();
			}
			const u64	decodedBytes = pixels * pb;
			PRefCountedMemoryBuffer	decoded = CRefCountedMemoryBuffer::Alloc(u32(decodedBytes), 16);
			// Packets are decoded from the rest of the file read whole; raw pixels
			// go straight into their rows.
			PRefCountedMemoryBuffer	data = decoded != nullptr && layout.m_RunLength ? CRefCountedMemoryBuffer::Alloc(u32(rest), 16) : PRefCountedMemoryBuffer();
			if (decoded == nullptr || (layout.m_RunLength && data == nullptr))
			{
				messages.Error("TGA loader: Out of memory (requested %d bytes)", s32(decoded == nullptr ? decodedBytes : rest));
				return PImage();
			}
			CRowWriter	rows(layout, decoded->Data());
			EReadResult	result = Read_Complete;
			if (!layout.m_RunLength)
				result = rows.Read(stream, rest);
			else if (stream.Read(data->Data(), rest) != rest)
				result = Read_Failed;
			else if (!DecodeRows(data->Data(), rest, layout, rows, messages))
				result = Read_Cut;
			// A stream that gives less than its size promised loses the image, while a file that
			// merely ends early keeps the rows decoded so far.
			if (result == Read_Failed)
			{
				messages.Error("TGA loader: Failed reading %d bytes from image", s32(rest));
				return PImage();
			}
			if (result == Read_Cut)
			{
				messages.Warning("TGA loader: Failed reading part of the image.");
				rows.ZeroRest();
			}
			// The packets are no longer needed, so their buffer is let go before ToBGR8 allocates
			// another.
			data = nullptr;
			// These are the layouts whose decoded bytes don't yet match m_Format: indices, and 15-
			// or 16-bit pixels, are both labelled BGR8 already.
			if (layout.m_Mapped || pb == 2)
			{
				decoded = ToBGR8(decoded->Data(), pixels, layout, palette, messages);
				if (decoded == nullptr)
					return PImage();
			}
			image->m_Frames[0].m_Maps[0] = CImageMap(CUint3(layout.m_Width, layout.m_Height, 1), decoded);
			return image;
		}

		// Describes the file from its header alone, without CheckPixelLayout or the size checks. A
		// true result therefore doesn't mean that Load will accept the file, and an unrecognised
		// type gives true with Format_Invalid.
		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages)
		{
			SLayout	layout;
			if (!ReadHeader(stream, layout, messages))
			{
				messages.Error("TGA loader: Failed reading header: \"%s\"", path.Str());
				return false;
			}
			infos.m_Size = CUint3(layout.m_Width, layout.m_Height, 1);
			infos.m_Format = layout.m_Format;
			infos.m_Flags = 0;
			infos.m_MipCount = 1;
			return true;
		}
	}
}
