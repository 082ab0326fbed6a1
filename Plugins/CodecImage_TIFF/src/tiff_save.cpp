// Writing TIFF files: the surface in its TIFF layout, the tags in a fixed
// order, one uncompressed strip.
#include "tiff_internal.h"

namespace Flarewisp
{
	namespace Tiff
	{
		// Everything that can be refused from the image alone is refused here, before Write
		// touches a stream. The plan carries the finished surface and the tag values, so Write
		// needs neither the image nor the save table.
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &plan)
		{
			CImage::SMipRangeView	view;
			if (!range.IsValid() || !ImageCodec::SelectSaveView(image, range, "TIFF writer", messages, view))
				return false;
			// A format in the range wins; Invalid there means the image's own.
			const u32	requested = range.m_Format != CImage::Format_Invalid ? range.m_Format : image.m_Format;
			SLayout		layout;
			if (!SaveLayout(requested, layout))
			{
				messages.Error("TIFF writer: Unsupported image format: %s", CImage::GetFormatName(requested));
				return false;
			}
			const CImageMap	&map = view.Map(0, 0);
			if (map.m_RawData == nullptr)
				return false;
			// Counted on the written format, not the source: a BC5 image saved as BGR8 gets 3
			// samples.
			plan.m_Samples = CImage::FormatChannelCount(layout.m_Format);
			plan.m_Bits = layout.m_Bits;
			plan.m_SampleFormat = layout.m_SampleFormat;
			if (layout.m_Bits == 8)
			{
				// Whole bytes: the shared copy, conversion and red/blue exchange.
				if (!CImageSurface::CanConvert(image.m_Format, layout.m_Format))
				{
					messages.Error("TIFF writer: Cannot convert from format %s to %s", CImage::GetFormatName(image.m_Format), CImage::GetFormatName(layout.m_Format));
					return false;
				}
				return ImageCodec::PrepareSurface(map, image.m_Format, layout.m_Format, layout.m_Swap, "TIFF writer", messages, plan.m_Surface);
			}
			CImageSurface	surface(map, image.m_Format);
			if (!surface.IsConsistent())
			{
				messages.Error("TIFF writer: Invalid input image");
				return false;
			}
			// CanConvert is asked first, so Convert runs just for pairs it accepts; equal formats
			// skip both.
			if (layout.m_Format != image.m_Format && (!CImageSurface::CanConvert(image.m_Format, layout.m_Format) || !surface.Convert(layout.m_Format)))
			{
				messages.Error("TIFF writer: Cannot convert from format %s to %s", CImage::GetFormatName(image.m_Format), CImage::GetFormatName(layout.m_Format));
				return false;
			}
			// SwapSamples works in place. A surface that was converted already has other pixels
			// than the map, so a copy is made just when both still point to the same buffer.
			if (layout.m_Swap)
			{
				// Never the map's own pixels.
				if (surface.m_RawData == map.m_RawData)
				{
					surface.Unshare();
					if (surface.m_RawData == nullptr)
						return false;
				}
				SwapSamples(surface.m_RawData->Data(), u64(map.m_Size.x()) * map.m_Size.y() * map.m_Size.z(), layout.m_Bits, plan.m_Samples);
			}
			plan.m_Surface = surface;
			return true;
		}

		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages)
		{
			// The client lives on this stack frame and must outlast TIFFClose, which still writes
			// through it; m_WrittenEnd is read after that.
			SClient	client = { &stream, &stream, path.Str() };
			::TIFF	*tif = Open(client, path.Str(), "w", kMaxAllocation);
			if (tif == nullptr)
			{
				messages.Error("TIFF writer: TIFFClientOpen() failed for file \"%s\"", path.Str());
				return false;
			}
			const u32	w = plan.m_Surface.m_Size.x();
			const u32	h = plan.m_Surface.m_Size.y();
			TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
			TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
			TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, plan.m_Bits);
			TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, plan.m_Samples);
			TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, plan.m_SampleFormat);
			TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
			TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
			// Grey needs its own interpretation (an RGB one asks for three
			// samples), and alpha is named, so that other readers see what the
			// samples are; this codec's loader looks at the count alone.
			TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, plan.m_Samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
			// The tag counts samples beyond those the interpretation explains: one after grey, one
			// after RGB.
			if (plan.m_Samples == 2 || plan.m_Samples == 4)
			{
				const u16	alpha = EXTRASAMPLE_UNASSALPHA;
				TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, u16(1), &alpha);
			}
			// Multiplied before dividing, since 4 / 8 alone would be 0: BGRA4 takes 4 * 4 / 8 = 2
			// bytes a pixel, Fp16RGBA takes 8.
			const u64	bytes = u64(w) * h * (plan.m_Bits * plan.m_Samples / 8);
			// TIFFClose returns nothing, so the flush is the last point where a failed write can
			// be noticed.
			const bool	ok = TIFFWriteEncodedStrip(tif, 0, plan.m_Surface.m_RawData->Data(), tmsize_t(bytes)) == tmsize_t(bytes) && TIFFFlush(tif) == 1;
			TIFFClose(tif);
			// libtiff ends by patching the header: the stream is left after the file.
			stream.Seek(s64(client.m_WrittenEnd), SeekSet);
			if (!ok)
				messages.Error("TIFF writer: Failed writing to TIFF file \"%s\"", path.Str());
			return ok;
		}
	}

	// The size is that of the format written, not the one held: an 8 x 4 BC1 image counts as
	// BGRA8, 128 + 150 = 278. A range without a format gives 0, with no fall back to the image's.
	u64		CImageTIFFCodec::EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const
	{
		Tiff::SLayout	layout;
		if (view.Empty() || view.m_Maps.Count() == 0 || !Tiff::SaveLayout(range.m_Format, layout))
			return 0;
		return CImage::ComputeSurfaceSize(layout.m_Format, view.Map(0, 0).m_Size) + 150;
	}

	// 2 when written as it is, 1 when another format is written in its place, 0 without a table
	// row. Convertibility is not asked, so a format can score 1 and still be refused by
	// PrepareSave.
	u32		CImageTIFFCodec::FormatSupportLevel(u32 format) const
	{
		Tiff::SLayout	layout;
		if (!Tiff::SaveLayout(format, layout))
			return 0;
		return layout.m_Format == format ? 2 : 1;
	}
}
