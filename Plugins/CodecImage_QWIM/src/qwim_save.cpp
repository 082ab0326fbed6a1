// Saving ".qwim" files: the checks that come before the file is opened, then
// the header, the surface records, the lookup headers, the pixels (converted
// when the file's format is not the image's) and the lookup payloads.
#include "qwim_format.h"
#include "qwim_density.h"

namespace Flarewisp
{
	namespace QWIM
	{
		namespace
		{
			enum ERangeFlags : u32
			{
				RangeFlag_Select = 1u << 0,		// clear: surfaces and lookups
				RangeFlag_Surfaces = 1u << 1,
				RangeFlag_Lookups = 1u << 2,
			};

			// Flags of 0 select both kinds. Once RangeFlag_Select is set, only the named kinds
			// count: 3 selects surfaces alone, and 1 selects nothing. Without it the other two
			// bits have no effect, so 2 still selects both.
			bool	SelectsSurfaces(u32 flags) { return (flags & RangeFlag_Select) == 0 || (flags & RangeFlag_Surfaces) != 0; }
			bool	SelectsLookups(u32 flags) { return (flags & RangeFlag_Select) == 0 || (flags & RangeFlag_Lookups) != 0; }

			// Turns a flat surface number into a face and a mip, with the mips of one face
			// together: with 4 mips, index 5 is face 1, mip 1. The mip count must not be zero,
			// which holds for any index below m_SurfaceCount.
			const CImageMap	&SurfaceMap(const SSavePlan &plan, u32 index)
			{
				const u32	mips = plan.m_View.m_MipCount;
				return plan.m_View.Map(index / mips, index % mips);
			}

			// Takes the offset where the first payload will start and moves it on by each
			// PayloadSize. Write later emits the payloads in the same order, so that size must
			// equal what WritePayload produces, or the stored offsets point to the wrong bytes.
			bool	WriteLookupHeaders(CStream &stream, const SSavePlan &plan, u64 &offset, const CString &path, CMessageStream &messages)
			{
				for (u32 i = 0; i < plan.m_LookupCount; ++i)
				{
					const CImageDensityData	&lookup = plan.Lookup(i);
					const u32	pdfSubRects = PDFSubRectCount(lookup);
					const u32	o1SubRects = lookup.m_SubPDFs_O1.Count();
					const bool	trees = HasTrees(lookup);
					const bool	noO1 = o1SubRects == 0 && lookup.m_PDF_O1.Width() == 0 && lookup.m_PDF_O1.Height() == 0;
					// A lookup with trees is complete without an m_PDF grid, so the grid is only
					// required when there are none.
					const bool	noPDF = !trees && pdfSubRects == 0 && lookup.m_PDF.Width() == 0 && lookup.m_PDF.Height() == 0;
					// The file stores a single sub-rect count for both parts, so they have to
					// agree: 2 on one side and 0 on the other cannot be expressed.
					if ((noO1 && pdfSubRects != 0) || pdfSubRects != o1SubRects)
					{
						messages.Error("QWIM writer: Bad data: Inconsistent sub-rect counts (%d | %d): \"%s\"", s32(pdfSubRects), s32(o1SubRects), path.Str());
						return false;
					}
					if (noO1 || noPDF)
					{
						messages.Error("QWIM writer: Bad data: Received incomplete density lookup data: \"%s\"", path.Str());
						return false;
					}
					const u64	size = PayloadSize(lookup);
					if (offset > 0xFFFFFFFFull || size > 0xFFFFFFFFull)
					{
						messages.Error("QWIM writer: Surface offset truncation: File too large: \"%s\"", path.Str());
						return false;
					}
					// These values go into 16-bit fields below. Without the test, a width of 65536
					// would be stored as 0.
					if (lookup.m_Size.x() > kMaxExtent || lookup.m_Size.y() > kMaxExtent || o1SubRects > kMaxExtent)
					{
						messages.Error("QWIM writer: Lookup size truncation: Image is too big (%d x %d): \"%s\"", s32(lookup.m_Size.x()), s32(lookup.m_Size.y()), path.Str());
						return false;
					}
					// Tables that would not read back (empty or oversized ones, rows
					// that do not match their table) make the lookup incomplete.
					if (!CanWritePayload(lookup))
					{
						messages.Error("QWIM writer: Bad data: Received incomplete density lookup data: \"%s\"", path.Str());
						return false;
					}
					SLookupHeader	header;
					header.m_Offset = u32(offset);
					header.m_Size = u32(size);
					header.m_SubRectCount = u16(o1SubRects);
					header.m_Width = u16(lookup.m_Size.x());
					header.m_Height = u16(lookup.m_Size.y());
					header.m_PDFType = u8(trees ? PDFType_Trees : PDFType_Lattice);
					header.m_O1Type = O1Type_Tables;
					const CStringView	name = lookup.m_Name.ToStringView();
					// At most 15 bytes are copied into the zero-filled field, so a zero always
					// ends the name. A 20-character name keeps its first 15.
					if (!name.Empty())
						memcpy(header.m_Name, name.Data(), name.Length() < kNameSize - 1 ? name.Length() : kNameSize - 1);
					u8	raw[kLookupHeaderSize];
					header.Encode(raw);
					if (stream.Write(raw, kLookupHeaderSize) != kLookupHeaderSize)
					{
						messages.Error("QWIM writer: Failed writing surface header: \"%s\"", path.Str());
						return false;
					}
					offset += size;
				}
				return true;
			}

			// Writes the surfaces in the order of their records. Each must take exactly the bytes
			// its record states, as there is no seeking here to correct a drift.
			bool	WritePixels(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages)
			{
				const u32	imageFormat = plan.m_Image->m_Format;
				for (u32 i = 0; i < plan.m_SurfaceCount; ++i)
				{
					CImageSurface	surface(SurfaceMap(plan, i), imageFormat);
					if (plan.m_Format != imageFormat && !surface.Convert(plan.m_Format))
					{
						messages.Error("QWIM writer: Failed converting from format %s to %s", CImage::GetFormatName(imageFormat), CImage::GetFormatName(plan.m_Format));
						return false;
					}
					// The 32-bit size is enough because Write has already refused surfaces whose
					// 64-bit size does not fit.
					const u32	bytes = CImage::ComputeSurfaceSize(plan.m_Format, surface.m_Size);
					// Writes the computed size and not the buffer's own, so spare bytes at the end
					// of a larger buffer stay out of the file.
					if (stream.Write(surface.m_RawData->Data(), bytes) != bytes)
					{
						messages.Error("QWIM writer: Failed writing surface: \"%s\"", path.Str());
						return false;
					}
				}
				return true;
			}
		}

		// Makes the checks that need no output and fills the plan that Write follows. The plan
		// keeps the address of the image, so the image must stay alive and unchanged until Write
		// returns.
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &plan)
		{
			if (!range.IsValid() || !ImageCodec::SelectSaveView(image, range, "QWIM writer", messages, plan.m_View))
				return false;
			plan.m_Image = &image;
			plan.m_SurfaceCount = SelectsSurfaces(range.m_Flags) ? plan.m_View.m_FaceCount * plan.m_View.m_MipCount : 0;
			// Cleared first, so a plan that is used again does not keep the lookups of an earlier
			// save.
			plan.m_LookupView = nullptr;
			plan.m_Records = nullptr;
			plan.m_LookupCount = 0;
			if (SelectsLookups(range.m_Flags))
			{
				// A list given with the range replaces the image's own lookups, even when it is
				// empty; the save then has none.
				if (range.m_Densities != nullptr)
				{
					plan.m_LookupView = range.m_Densities;
					plan.m_LookupCount = range.m_Densities->Count();
				}
				else if (image.m_DensityRecords != nullptr)
				{
					plan.m_Records = image.m_DensityRecords.Get();
					plan.m_LookupCount = plan.m_Records->m_Records.Count();
				}
			}
			// A range format of 0 means the image's own format is kept.
			plan.m_Format = range.m_Format != 0 ? range.m_Format : image.m_Format;
			if (!CImage::IsValidFormat(plan.m_Format))
			{
				messages.Error("QWIM writer: Cannot save QWIM file with image format %s", CImage::GetFormatName(plan.m_Format));
				return false;
			}
			if (!CImageSurface::CanConvert(image.m_Format, plan.m_Format))
			{
				messages.Error("QWIM writer: Cannot convert from format %s to %s", CImage::GetFormatName(image.m_Format), CImage::GetFormatName(plan.m_Format));
				return false;
			}
			for (u32 i = 0; i < plan.m_SurfaceCount; ++i)
			{
				// A buffer that does not hold its whole surface would be read past its end.
				const CImageMap	&map = SurfaceMap(plan, i);
				// Measured in the image's format and not the file's, because these are the buffers
				// as they are before any conversion.
				if (map.m_RawData == nullptr || !CImage::SurfaceBufferCovers(image.m_Format, map.m_Size, map.m_RawData->DataSize()))
				{
					messages.Error("QWIM writer: Internal error processing surface %d", s32(i));
					return false;
				}
			}
			return true;
		}

		// Expects a plan that PrepareSave accepted. All offsets are worked out ahead of the data,
		// so the file is written front to back without seeking. A failure can come after some
		// bytes were written, so on false the stream may hold part of a file.
		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages)
		{
			SHeader	header;
			header.m_Flags = FileFlags(plan.m_Image->m_Flags);
			header.m_Format = plan.m_Format;
			header.m_SurfaceCount = plan.m_SurfaceCount;
			header.m_LookupCount = plan.m_LookupCount;
			u8	raw[kHeaderSize];
			header.Encode(raw);
			if (stream.Write(raw, kHeaderSize) != kHeaderSize)
			{
				messages.Error("QWIM writer: Failed writing file header: \"%s\"", path.Str());
				return false;
			}
			// The header is already written, so Tell gives 24 in a stream that began empty. Two
			// surfaces and no lookups put the first pixels at 24 + 32 = 56; if that surface takes
			// 192 bytes, the second starts at 248.
			u64	offset = stream.Tell() + u64(kSurfaceRecordSize) * plan.m_SurfaceCount + u64(kLookupHeaderSize) * plan.m_LookupCount;
			for (u32 i = 0; i < plan.m_SurfaceCount; ++i)
			{
				const CUint3	&size = SurfaceMap(plan, i).m_Size;
				// Sized in the file's format, since the pixels are converted before they are
				// written.
				const u64		bytes = CImage::ComputeSurfaceSize64(plan.m_Format, size);
				if (offset > 0xFFFFFFFFull || bytes > 0xFFFFFFFFull)
				{
					messages.Error("QWIM writer: Surface offset truncation: File too large: \"%s\"", path.Str());
					return false;
				}
				if (size.x() > kMaxExtent || size.y() > kMaxExtent || size.z() > kMaxExtent)
				{
					messages.Error("QWIM writer: Surface size truncation: Image is too big (%d x %d x %d): \"%s\"", s32(size.x()), s32(size.y()), s32(size.z()), path.Str());
					return false;
				}
				SSurfaceRecord	record;
				record.m_Offset = u32(offset);
				record.m_Size = u32(bytes);
				record.m_Width = u16(size.x());
				record.m_Height = u16(size.y());
				record.m_Depth = u16(size.z());
				u8	rawRecord[kSurfaceRecordSize];
				record.Encode(rawRecord);
				if (stream.Write(rawRecord, kSurfaceRecordSize) != kSurfaceRecordSize)
				{
					messages.Error("QWIM writer: Failed writing surface header: \"%s\"", path.Str());
					return false;
				}
				offset += bytes;
			}
			// By now offset is the end of the pixel data, where the first payload goes. The
			// headers have to be written before the pixels, because the loader expects them right
			// behind the surface records.
			if (!WriteLookupHeaders(stream, plan, offset, path, messages) || !WritePixels(stream, plan, path, messages))
				return false;
			// Same order as the lookup headers, whose offsets assume it.
			for (u32 i = 0; i < plan.m_LookupCount; ++i)
			{
				if (!WritePayload(stream, plan.Lookup(i)))
				{
					messages.Error("QWIM writer: Failed writing to file \"%s\"", path.Str());
					return false;
				}
			}
			return true;
		}

		// Adds up the same parts as Write without touching a stream. For BGRA8 maps of 8 x 6 and 4
		// x 3 and no lookups: 24 + (16 + 192) + (16 + 48) = 296 bytes.
		u64		EstimateFileSize(const SImageSaveRange &range, const CImage::SMipRangeView &view)
		{
			// The format is checked before any size is computed from it, and an empty view has no
			// maps to measure.
			if (view.Empty() || view.m_Maps.Count() == 0 || range.m_Format == 0 || range.m_Format >= CImage::Format_Count)
				return 0;
			u64	size = kHeaderSize;
			if (SelectsSurfaces(range.m_Flags))
			{
				for (u32 f = 0; f < view.m_FaceCount; ++f)
				{
					for (u32 m = 0; m < view.m_MipCount; ++m)
						size += kSurfaceRecordSize + CImage::ComputeSurfaceSize64(range.m_Format, view.Map(f, m).m_Size);
				}
			}
			if (SelectsLookups(range.m_Flags) && range.m_Densities != nullptr)
			{
				for (u32 i = 0; i < range.m_Densities->Count(); ++i)
					size += kLookupHeaderSize + PayloadSize((*range.m_Densities)[i]);
			}
			return size;
		}
	}
}
