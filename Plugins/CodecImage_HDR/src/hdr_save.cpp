// Writing Radiance files: the header, the resolution line, then every
// scanline of the Fp32RGBA surface, top row first, in the chosen scheme.
#include "hdr_internal.h"

#include "kr_mem.h"

#include <cstdio>

namespace Flarewisp
{
	namespace HDR
	{
		// The explicit length must follow the text: 11 bytes for the first line and 23 for the
		// format line. The blank line that ends the header is not here; it opens the resolution
		// line in Write.
		const CStringView	kHeaderText("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", 34);

		namespace
		{
			// The scratch of one encoding pass: one scanline's pixels and planes.
			struct SScanlineScratch
			{
				SEncodedPixel	*m_Pixels = nullptr;
				u8				*m_Planes = nullptr;
				u8				*m_Line = nullptr;		// one encoded scanline (estimates)

				// Owns the three buffers, so callers can return at any point, also after an Alloc
				// that got only some of them.
				~SScanlineScratch()
				{
					Mem::_RawFree(m_Pixels);
					Mem::_RawFree(m_Planes);
					Mem::_RawFree(m_Line);
				}
				// Call once per object, since the pointers are overwritten without being freed.
				// `line` asks for the extra buffer EncodeRows needs when it has no output.
				bool	Alloc(EScheme scheme, u32 width, bool line)
				{
					m_Pixels = static_cast<SEncodedPixel*>(Mem::_RawAlloc(u64(width) * sizeof(SEncodedPixel), 16));
					m_Planes = static_cast<u8*>(Mem::_RawAlloc(u64(width) * 4, 16));
					if (line)
						m_Line = static_cast<u8*>(Mem::_RawAlloc(MaxScanlineBytes(scheme, width), 16));
					return m_Pixels != nullptr && m_Planes != nullptr && (!line || m_Line != nullptr);
				}
			};

			// The surface in Fp32RGBA (the map's own pixels when it is).
			bool	FloatSurface(const CImageMap &map, u32 format, CImageSurface &out)
			{
				out = CImageSurface(map, format);
				// Checked before Convert, so that a surface whose buffer doesn't fit its size and
				// format is not converted.
				if (!out.IsConsistent())
					return false;
				return format == CImage::Format_Fp32RGBA || out.Convert(CImage::Format_Fp32RGBA);
			}

			// Encodes every scanline into `out` (or, without it, only counts the bytes).
			u64		EncodeRows(EScheme scheme, const CImageSurface &surface, SScanlineScratch &scratch, u8 *out)
			{
				// Rows are taken as tightly packed, w x 4 floats each. With `out`, the encoded
				// rows follow each other and the caller must have room for MaxScanlineBytes x h.
				// Without it, each row overwrites `m_Line`, which must have been allocated.
				const u32	w = surface.m_Size.x();
				const u32	h = surface.m_Size.y();
				const float	*texels = reinterpret_cast<const float*>(surface.m_RawData->Data());
				u64			n = 0;
				for (u32 y = 0; y < h; ++y)
				{
					PrepareScanline(texels + u64(y) * w * 4, scratch.m_Pixels, w);
					n += EncodeScanline(scheme, scratch.m_Pixels, w, scratch.m_Planes, out != nullptr ? out + n : scratch.m_Line);
				}
				return n;
			}
		}

		// Does the checks that need no file and fills the plan Write works from. Write repeats
		// only the test for missing pixels, so a plan should come from here.
		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &plan)
		{
			CImage::SMipRangeView	view;
			if (!range.IsValid() || !ImageCodec::SelectSaveView(image, range, "HDR writer", messages, view))
				return false;
			if (!CImageSurface::CanConvert(image.m_Format, CImage::Format_Fp32RGBA))
			{
				messages.Error("HDR writer: Cannot convert from format %s to %s", CImage::GetFormatName(image.m_Format), CImage::GetFormatName(CImage::Format_Fp32RGBA));
				return false;
			}
			plan.m_Map = view.Map(0, 0);
			// Refused here, before the file is opened: the conversion would fail
			// only after the header is written.
			if (plan.m_Map.m_RawData == nullptr || !CImage::SurfaceBufferCovers(image.m_Format, plan.m_Map.m_Size, plan.m_Map.m_RawData->DataSize()))
			{
				messages.Error("HDR writer: Invalid input image");
				return false;
			}
			// Kept beside the map because FloatSurface needs the source format to interpret the
			// map's pixels.
			plan.m_Format = image.m_Format;
			plan.m_Scheme = SchemeOf(range.m_Flags);
			return true;
		}

		bool	Write(CStream &stream, const SSavePlan &plan, const CString &path, CMessageStream &messages)
		{
			const CImageMap	&map = plan.m_Map;
			// Large enough for two 10-digit sizes: 9 fixed characters, 20 digits and the
			// terminator make 30.
			char		resolution[48];
			const int	length = snprintf(resolution, sizeof(resolution), "\n-Y %u +X %u\n", map.m_Size.y(), map.m_Size.x());
			// A short write here returns false without a message, unlike a failure on the pixels
			// below.
			if (stream.Write(kHeaderText.Data(), kHeaderText.Length()) != kHeaderText.Length() || stream.Write(resolution, u64(length)) != u64(length))
				return false;
			if (map.m_RawData == nullptr)
				return false;
			CImageSurface	surface;
			if (!FloatSurface(map, plan.m_Format, surface))
			{
				messages.Error("HDR writer: Failed converting from format %s to %s", CImage::GetFormatName(plan.m_Format), CImage::GetFormatName(CImage::Format_Fp32RGBA));
				return false;
			}
			const u32	w = surface.m_Size.x();
			const u32	h = surface.m_Size.y();
			SScanlineScratch	scratch;
			// Room for the worst case of every row, so the encoder needs no bounds checks and the
			// pixels go out in one write.
			u8	*encoded = static_cast<u8*>(Mem::_RawAlloc(MaxScanlineBytes(plan.m_Scheme, w) * h, 16));
			if (encoded == nullptr || !scratch.Alloc(plan.m_Scheme, w, false))
			{
				Mem::_RawFree(encoded);
				messages.Error("HDR writer: Out of memory");
				return false;
			}
			const u64	bytes = EncodeRows(plan.m_Scheme, surface, scratch, encoded);
			bool		ok = bytes != 0;
			if (!ok)
				messages.Error("HDR writer: Out of memory");
			else if (stream.Write(encoded, bytes) != bytes)
			{
				messages.Error("HDR writer: Failed writing to HDR file \"%s\"", path.Str());
				ok = false;
			}
			// `encoded` is freed by hand on each path after its allocation; `scratch` releases
			// itself.
			Mem::_RawFree(encoded);
			return ok;
		}
	}

	u64		CImageHDRCodec::EstimateSaveSize(const SImageSaveRange &, const CImage::SMipRangeView &view) const
	{
		if (view.Empty() || view.m_Maps.Count() == 0)
			return 0;
		const CUint3	&size = view.Map(0, 0).m_Size;
		// Assumes four bytes a pixel, which no scheme exceeds, without looking at the pixels or
		// the flags. The 52 is the 34-byte header text plus the 18 the other overload also allows
		// for the resolution line.
		return 4 * u64(size.x()) * size.y() + 52;
	}

	// Runs the real encoder with the output discarded, so it costs a conversion and a full
	// encoding pass. Returns 0 for whatever can't be saved or allocated.
	u64		CImageHDRCodec::EstimateSaveSize(const SImageSaveRange &range, const CImage &image) const
	{
		if (!range.IsValid() || !CImageSurface::CanConvert(image.m_Format, CImage::Format_Fp32RGBA))
			return 0;
		const CImage::SMipRangeView	view = CImage::MipRangeView(range, image, 0);
		if (view.Empty() || view.m_Maps.Count() == 0)
			return 0;
		CImageSurface	surface;
		if (view.Map(0, 0).m_RawData == nullptr || !HDR::FloatSurface(view.Map(0, 0), image.m_Format, surface))
			return 0;
		const HDR::EScheme		scheme = HDR::SchemeOf(range.m_Flags);
		HDR::SScanlineScratch	scratch;
		// `true` here: with no output, EncodeRows writes each row to `m_Line`.
		if (!scratch.Alloc(scheme, surface.m_Size.x(), true))
			return 0;
		// The pixel bytes are exact, while the resolution line counts as a fixed 18 whatever its
		// digits: for 70 x 5 it really takes 12, so the estimate is 6 above the file.
		return HDR::kHeaderText.Length() + 18 + HDR::EncodeRows(scheme, surface, scratch, nullptr);
	}
}
