// Loading ".qwim" files: the header and its tables, every byte range checked
// against the file's size before anything is allocated, then one read per
// surface into its final buffer and the density lookups.
#include "qwim_format.h"
#include "qwim_density.h"

#include "kr_containers_small_array.h"

namespace Flarewisp
{
	namespace QWIM
	{
		namespace
		{
			// The S records and L headers of the tables after the header.
			struct STables
			{
				TSmallArray<SSurfaceRecord, kInlineRecords>	m_Surfaces;
				TSmallArray<SLookupHeader, kInlineRecords>	m_Lookups;
			};

			// The count comes from the file, so the bytes it stands for are checked against what
			// is left before Resize allocates. With 76 bytes left, four 16-byte surface records
			// (64 bytes) pass and five (80 bytes) fail.
			template<typename TRecord, u32 kSize>
			bool	ReadRecords(CStreamReadOnly &stream, u64 fileSize, u32 count, TSmallArray<TRecord, kInlineRecords> &out)
			{
				const u64	position = stream.Tell();
				u64			bytes = 0;
				// The position test must come first: without it, fileSize - position could wrap to
				// a huge unsigned limit and let nearly any count through.
				if (position > fileSize || !ImageCodec::CheckedProduct(count, kSize, fileSize - position, bytes) || !out.Resize(count))
					return false;
				for (u32 i = 0; i < count; ++i)
				{
					u8	raw[kSize];
					if (stream.Read(raw, kSize) != kSize)
						return false;
					out[i].Decode(raw);
				}
				return true;
			}

			// Reads the two tables in file order and leaves the stream just past them. The block
			// check at the end relies on that position to know how many bytes remain for data.
			bool	ReadTables(CStreamReadOnly &stream, u64 fileSize, const SHeader &header, const CString &path, STables &tables, CMessageStream &messages)
			{
				if (!ReadRecords<SSurfaceRecord, kSurfaceRecordSize>(stream, fileSize, header.m_SurfaceCount, tables.m_Surfaces))
				{
					messages.Error("QWIM loader: Failed reading %d surface headers: \"%s\"", s32(header.m_SurfaceCount), path.Str());
					return false;
				}
				if (!ReadRecords<SLookupHeader, kLookupHeaderSize>(stream, fileSize, header.m_LookupCount, tables.m_Lookups))
				{
					messages.Error("QWIM loader: Failed reading %d lookup headers: \"%s\"", s32(header.m_LookupCount), path.Str());
					return false;
				}
				// A writer lays the blocks out one after the other: together they never
				// exceed what follows the tables. This bounds what the load allocates
				// by the file's size, however the records point.
				u64	blocks = 0;
				// The sum is 64-bit, so adding 32-bit sizes does not wrap. Range checks on single
				// blocks would not be enough: a thousand records naming the same 1 MB block would
				// each fit a small file, yet ask for about 1 GB of buffers.
				for (const SSurfaceRecord &r : tables.m_Surfaces)
					blocks += r.m_Size;
				for (const SLookupHeader &h : tables.m_Lookups)
					blocks += h.m_Size;
				if (blocks > fileSize - stream.Tell())
				{
					messages.Error("QWIM loader: Corrupt file: data blocks exceed the file size: \"%s\"", path.Str());
					return false;
				}
				return true;
			}

			// Offsets count from the start of the stream. The whole block must lie inside the
			// file, not just its first byte, so a caller may read up to size bytes after a true
			// return.
			bool	SeekBlock(CStreamReadOnly &stream, u64 fileSize, u32 offset, u32 size, CMessageStream &messages)
			{
				if (!ImageCodec::RangeInside(offset, size, fileSize) || !stream.Seek(s64(offset), SeekSet))
				{
					messages.Error("QWIM loader: Corrupt file: invalid file offset: %08llX", (unsigned long long)offset);
					return false;
				}
				return true;
			}

			// Puts every surface in one frame, with maps in record order. The writer numbers them
			// face by face, with all mips of a face together. Relies on image.m_Format being set
			// already, since the sizes are computed from it.
			bool	ReadSurfaces(CStreamReadOnly &stream, u64 fileSize, const CString &path, const STables &tables, CImage &image, CMessageStream &messages)
			{
				const u32	count = tables.m_Surfaces.Count();
				if (image.m_Frames.PushBack(CImageFrame()) == kInvalidIndex)
					return false;
				TArray<CImageMap>	&maps = image.m_Frames[0].m_Maps;
				if (count == 0)
				{
					// A file without surfaces still gives one map: a texel of zeros.
					const CUint3	one(1, 1, 1);
					const u32		bytes = CImage::ComputeSurfaceSize(image.m_Format, one);
					const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, kPixelAlignment);
					if (buffer == nullptr || maps.PushBack(CImageMap(one, buffer)) == kInvalidIndex)
					{
						messages.Error("QWIM loader: Out of memory");
						return false;
					}
					memset(buffer->Data(), 0, bytes);
					return true;
				}
				if (!maps.Resize(count))
				{
					messages.Error("QWIM loader: Out of memory");
					return false;
				}
				for (u32 i = 0; i < count; ++i)
				{
					const SSurfaceRecord	&record = tables.m_Surfaces[i];
					if (record.m_Version != 0)
					{
						messages.Warning("QWIM loader: QWIM surface header is from a more recent version of Flarewisp: Cannot load (header v%d)", s32(record.m_Version));
						// Only this surface is given up. Its slot in maps stays as Resize left it,
						// so the surfaces after it keep their index.
						continue;
					}
					if (!SeekBlock(stream, fileSize, record.m_Offset, record.m_Size, messages))
						return false;
					const CUint3	extent = record.Extent();
					// Computed in 64 bits because three 16-bit extents can multiply far past 32
					// bits: 65535 x 65535 texels alone nearly fill a u32 before depth or texel
					// size count.
					const u64		needed = CImage::ComputeSurfaceSize64(image.m_Format, extent);
					if (record.m_Size < needed)
					{
						messages.Error("QWIM loader: Corrupt file: surface %d holds %u bytes where %llu are needed: \"%s\"", s32(i), record.m_Size, (unsigned long long)needed, path.Str());
						return false;
					}
					// The buffer takes the size the record states, which may be more than the
					// extent needs; the extra bytes are read along with the pixels. The sum check
					// in ReadTables already bounds this allocation.
					const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(record.m_Size, kPixelAlignment);
					if (buffer == nullptr || stream.Read(buffer->Data(), record.m_Size) != record.m_Size)
					{
						messages.Error("QWIM loader: Failed reading surface %d: \"%s\"", s32(i), path.Str());
						return false;
					}
					maps[i] = CImageMap(extent, buffer);
				}
				return true;
			}

			// Collects the lookups in a separate object that the image receives only after the
			// last one was read. Unknown types are skipped with a warning, while a bad range or a
			// failed payload ends the load.
			bool	ReadLookups(CStreamReadOnly &stream, u64 fileSize, const CString &path, const STables &tables, CImage &image, CMessageStream &messages)
			{
				const u32	count = tables.m_Lookups.Count();
				if (count == 0)
					return true;
				const TRefPtr<CDensityRecords>	records = Mem::New<CDensityRecords>();
				if (records == nullptr)
				{
					messages.Error("QWIM loader: Out of memory");
					return false;
				}
				TDensityArray<CImageDensityData>	&lookups = records->m_Records;
				for (u32 i = 0; i < count; ++i)
				{
					const SLookupHeader	&header = tables.m_Lookups[i];
					// This runs before the type checks, so a bad range fails the load even for a
					// lookup that would be skipped. Skipping needs no repositioning, as each block
					// is reached by its own offset.
					if (!SeekBlock(stream, fileSize, header.m_Offset, header.m_Size, messages))
						return false;
					if (header.m_PDFType != PDFType_Lattice && header.m_PDFType != PDFType_Trees)
					{
						messages.Warning("QWIM loader: Unknown PDF lookup type %d", s32(header.m_PDFType));
						continue;
					}
					if (header.m_O1Type != O1Type_Tables)
					{
						messages.Warning("QWIM loader: Unknown PDF_O1 lookup type %d", s32(header.m_O1Type));
						continue;
					}
					// Skipped lookups leave no gap, so the target index is the current count and
					// not i. If the second of three has an unknown type, the third is stored at
					// index 1.
					const u32	kept = lookups.Count();
					if (!lookups.Resize(kept + 1))
					{
						messages.Error("QWIM loader: Out of memory");
						return false;
					}
					// Taken after Resize, since growing the array may move its elements and leave
					// an earlier reference dangling.
					CImageDensityData	&lookup = lookups[kept];
					// The length is passed explicitly because a name that fills all 16 bytes has
					// no terminating zero.
					lookup.m_Name = CStringId(header.m_Name, header.NameLength());
					lookup.m_Size = CUint2(header.m_Width, header.m_Height);
					// The second argument is the position where this block ends, added in 64 bits
					// so that an offset near 4 GiB does not wrap.
					if (!ReadPayload(stream, u64(header.m_Offset) + header.m_Size, header.m_PDFType, header.m_SubRectCount, lookup))
					{
						messages.Error("QWIM loader: Failed reading lookup %d: \"%s\"", s32(i), path.Str());
						return false;
					}
				}
				image.m_DensityRecords = records;
				return true;
			}
		}

		// Shared by Load and LoadInfos. On success the stream stands right after the 24 header
		// bytes, where the surface records begin, and the format is a known one that sizes can be
		// computed from.
		bool	ReadHeader(CStreamReadOnly &stream, const CString &path, SHeader &header, CMessageStream &messages)
		{
			u8	raw[kHeaderSize];
			if (stream.Read(raw, kHeaderSize) != kHeaderSize)
			{
				messages.Error("QWIM loader: Failed reading file header: \"%s\"", path.Str());
				return false;
			}
			header.Decode(raw);
			// The tag is tested before the version and the format, so a file of another kind is
			// reported as such and not as a newer version.
			if (header.m_Tag[0] != 'Q' || header.m_Tag[1] != 'W' || header.m_Tag[2] != 'I')
			{
				messages.Error("QWIM loader: Not a QWIM file, tag='%c%c%c', expecting tag='QWI': Cannot load", header.m_Tag[0], header.m_Tag[1], header.m_Tag[2]);
				return false;
			}
			if (header.m_Version > kVersion)
			{
				messages.Error("QWIM loader: QWIM file is from a more recent version of Flarewisp: Cannot load (header v%d)", s32(header.m_Version));
				return false;
			}
			if (!CImage::IsValidFormat(header.m_Format))
			{
				messages.Error("QWIM loader: Unknown image format %d: \"%s\"", s32(header.m_Format), path.Str());
				return false;
			}
			return true;
		}

		// Returns a null image on any failure, whatever was read before it. Since block offsets
		// are absolute, the file has to begin at position zero of the stream.
		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages)
		{
			SHeader	header;
			if (!ReadHeader(stream, path, header, messages))
				return PImage();
			const PImage	image = Mem::New<CImage>();
			if (image == nullptr)
				return PImage();
			// The format has to be set before ReadSurfaces, which takes it from the image.
			image->m_Format = header.m_Format;
			image->m_Flags = ImageFlags(header.m_Flags);
			const u64	fileSize = stream.SizeInBytes();
			STables		tables;
			// The order matters: the tables supply the records that the other two steps follow,
			// and the first failure stops the rest.
			if (!ReadTables(stream, fileSize, header, path, tables, messages) ||
				!ReadSurfaces(stream, fileSize, path, tables, *image, messages) ||
				!ReadLookups(stream, fileSize, path, tables, *image, messages))
				return PImage();
			return image;
		}

		// Describes a file from its header and first surface record alone, without reading pixels
		// or checking the remaining tables.
		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages)
		{
			SHeader	header;
			if (!ReadHeader(stream, path, header, messages))
				return false;
			SSurfaceRecord	first;
			if (header.m_SurfaceCount != 0)
			{
				u8	raw[kSurfaceRecordSize];
				if (stream.Read(raw, kSurfaceRecordSize) != kSurfaceRecordSize)
				{
					messages.Error("QWIM loader: Failed reading main surface header: \"%s\"", path.Str());
					return false;
				}
				first.Decode(raw);
			}
			infos.m_Size = header.m_SurfaceCount != 0 ? first.Extent() : CUint3(0, 0, 1);
			infos.m_Format = header.m_Format;
			infos.m_Flags = ImageFlags(header.m_Flags);
			const bool	cube = (infos.m_Flags & CImage::Flag_CubeMap) != 0;
			// A cube map's surfaces are shared among six faces, rounded up: 12 surfaces give 17 /
			// 6 = 2 mips, and 7 also give 2. The 64-bit sum keeps a count near the u32 limit from
			// wrapping when 5 is added.
			infos.m_MipCount = cube ? u32((u64(header.m_SurfaceCount) + 5) / 6) : header.m_SurfaceCount;
			infos.m_FrameCount = 1;
			infos.m_DensityCount = header.m_LookupCount;
			return true;
		}
	}
}
