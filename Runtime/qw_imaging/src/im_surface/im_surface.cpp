// CImageSurface: clearing, export into a map, private copies and the
// conversion dispatch.
#include "im_surface.h"
#include "im_imaging.h"
#include "../im_conversion/im_conversion_tables.h"

#include "kr_assert.h"
#include "kr_log.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	// Only this surface's reference to the buffer is dropped, so other holders keep their pixels.
	// The format becomes Format_Invalid, which Convert asserts against, so a new format must be
	// set before converting again.
	void	CImageSurface::Clear()
	{
		m_Format = CImage::Format_Invalid;
		m_Size = CUint3();
		m_RawData = nullptr;
	}

	// The map shares the buffer rather than receiving a copy. Only the size and the data go into
	// it, so the caller must keep the returned format to interpret them.
	u32		CImageSurface::ExportToMap(CImageMap &map) const
	{
		map.m_Size = m_Size;
		map.m_RawData = m_RawData;
		return m_Format;
	}

	void	CImageSurface::Unshare()
	{
		// A count of one means this surface is the sole owner and can keep its buffer.
		if (m_RawData == nullptr || m_RawData->RefCount() <= 1)
			return;
		PRefCountedMemoryBuffer	copy;
		CRefCountedMemoryBuffer::AllocAligned(copy, m_RawData, 0);
		m_RawData = copy;
	}

	// A failed conversion is not reported here: the new surface then keeps the other's format, so
	// callers have to compare m_Format with the one they asked for.
	CImageSurface::CImageSurface(const CImageSurface &other, u32 format)
	:	CImageSurface(other)
	{
		Convert(format, nullptr);
	}

	// On entry m_Format names the wanted format; the rest of this surface is overwritten from the
	// source.
	bool	CImageSurface::CopyConverted(const CImageSurface &source)
	{
		// Saved first, because the next line replaces it with the source's format.
		const u32	format = m_Format;
		m_Format = source.m_Format;
		m_Size = source.m_Size;
		m_RawData = source.m_RawData;
		bool	ok;
		if (m_Format == format)
		{
			// Convert returns at once for equal formats and would leave the buffer shared with the
			// source, so the private copy is made here.
			PRefCountedMemoryBuffer	copy;
			CRefCountedMemoryBuffer::AllocAligned(copy, m_RawData, 0);
			m_RawData = copy;
			ok = m_RawData != nullptr;
		}
		else
			ok = Convert(format, nullptr);
		// Failure also loses the wanted format, so m_Format must be set again before another try.
		if (!ok)
			Clear();
		return ok;
	}

	namespace
	{
		void	LogCannotConvert(u32 srcFormat, u32 dstFormat)
		{
			CLog::Log(LogLevel_Error, CImagesInternals::LogClass(), "Conversion from \"%s\" to \"%s\" not handled natively, cannot convert image.",
					  CImage::GetFormatName(srcFormat), CImage::GetFormatName(dstFormat));
		}

		bool	HasRoad(u32 srcFormat, u32 viaFormat, u32 dstFormat)
		{
			return ImagingConversion::SurfaceConverter(srcFormat, viaFormat) != nullptr && ImagingConversion::SurfaceConverter(viaFormat, dstFormat) != nullptr;
		}

		bool	BothFloat(u32 a, u32 b)
		{
			return (CImage::FormatFlags(a) & CImage::FormatFlag_Float) != 0 && (CImage::FormatFlags(b) & CImage::FormatFlag_Float) != 0;
		}
	}

	bool	CImageSurface::Convert(u32 format, const SImageConvertSettings *settings)
	{
		QW_PROFILE_SCOPE("Convert");
		QW_RELEASE_ASSERT(m_Format != CImage::Format_Invalid && format != CImage::Format_Invalid);
		const u32	source = m_Format;
		if (format == source)
			return true;
		// Without pixels only the format changes, and this succeeds even for pairs that have no
		// converter.
		if (m_RawData == nullptr)
		{
			m_Format = format;
			return true;
		}
		if (CImage::IsValidFormat(source) && CImage::IsValidFormat(format))
		{
			const FnConvertSurface	direct = ImagingConversion::SurfaceConverter(source, format);
			if (direct != nullptr)
			{
				PRefCountedMemoryBuffer	result;
				direct(result, m_RawData, m_Size, CImage::EFormat(source), CImage::EFormat(format), settings);
				// A converter signals failure by leaving result null. Buffer and format are
				// replaced together only after success, and a direct converter that fails is not
				// retried through an intermediate.
				if (result != nullptr)
				{
					m_RawData = result;
					m_Format = format;
					return true;
				}
			}
			else if (source != CImage::Format_BGRA8)
			{
				// One intermediate format, worked on a copy so that a failure
				// leaves this surface as it was.
				const u32	vias[2] = { CImage::Format_Fp32RGBA, CImage::Format_BGRA8 };
				// Fp32RGBA comes first so that float pairs avoid the 8-bit loss of BGRA8.
				for (u32 via : vias)
				{
					// A via equal to the source or the target is refused by HasRoad, since one of
					// its legs would be the direct converter just found missing.
					if ((via == CImage::Format_Fp32RGBA && !BothFloat(source, format)) || !HasRoad(source, via, format))
						continue;
					CLog::Log(LogLevel_Debug, CImagesInternals::LogClass(), "Conversion from \"%s\" to \"%s\" not handled natively, trying intermediate %s conversion (slower)",
							  CImage::GetFormatName(source), CImage::GetFormatName(format), via == CImage::Format_BGRA8 ? "BGRA8" : "RGBA32F");
					CImageSurface	copy(*this);
					// HasRoad has shown that both legs are direct, so the recursion goes no
					// deeper. The settings go to the second leg alone and are not applied twice.
					if (copy.Convert(via, nullptr) && copy.Convert(format, settings))
					{
						*this = copy;
						return true;
					}
				}
			}
		}
		LogCannotConvert(source, format);
		return false;
	}

	// Follows the same choices as Convert and must change along with it. True means that a road
	// exists; a converter can still fail when run.
	bool	CImageSurface::CanConvert(u32 srcFormat, u32 dstFormat)
	{
		if (srcFormat == CImage::Format_Invalid || dstFormat == CImage::Format_Invalid)
			return false;
		if (srcFormat == dstFormat)
			return true;
		if (!CImage::IsValidFormat(srcFormat) || !CImage::IsValidFormat(dstFormat))
			return false;
		if (ImagingConversion::SurfaceConverter(srcFormat, dstFormat) != nullptr)
			return true;
		if (srcFormat == CImage::Format_BGRA8)
			return false;
		if (BothFloat(srcFormat, dstFormat) && HasRoad(srcFormat, CImage::Format_Fp32RGBA, dstFormat))
			return true;
		return HasRoad(srcFormat, CImage::Format_BGRA8, dstFormat);
	}

	// Unlike CanConvert, equal formats give false, and no intermediate format is considered.
	bool	CImageSurface::CanConvertRegion(u32 srcFormat, u32 dstFormat)
	{
		if (srcFormat == CImage::Format_Invalid || dstFormat == CImage::Format_Invalid || srcFormat == dstFormat)
			return false;
		return ImagingConversion::RegionConverter(srcFormat, dstFormat) != nullptr;
	}

	bool	CImageSurface::ConvertRegion(const void *src, void *dst, const CUint3 &size, u32 srcFormat, u32 dstFormat, const CUint3 &begin, const CUint3 &end, const SImageConvertSettings *settings)
	{
		QW_PROFILE_SCOPE("ConvertRegion");
		QW_RELEASE_ASSERT(srcFormat != CImage::Format_Invalid && dstFormat != CImage::Format_Invalid);
		if (src == nullptr || dst == nullptr || srcFormat == dstFormat)
			return false;
		const FnConvertRegion	region = ImagingConversion::RegionConverter(srcFormat, dstFormat);
		// Tested before the region itself, so an empty region still fails when the pair has no
		// converter.
		if (region == nullptr)
		{
			LogCannotConvert(srcFormat, dstFormat);
			return false;
		}
		// A region with nothing in it on some axis converts nothing, wherever
		// it lies; any other must lie inside the image.
		for (u32 axis = 0; axis < 3; ++axis)
		{
			// All axes are tested for emptiness before any bounds. In a 4 x 4 x 1 image, (0, 2, 0)
			// to (9, 2, 1) is empty in y and succeeds, though a single merged loop would reject
			// its x first.
			if (end[axis] <= begin[axis])
				return true;
		}
		for (u32 axis = 0; axis < 3; ++axis)
		{
			// Begin is already known to lie below end on each axis, so checking end alone bounds
			// both.
			if (end[axis] > size[axis])
			{
				CLog::Log(LogLevel_Error, CImagesInternals::LogClass(), "Region (%u, %u, %u) to (%u, %u, %u) does not lie inside the %u x %u x %u image, cannot convert it.",
						  begin.x(), begin.y(), begin.z(), end.x(), end.y(), end.z(), size.x(), size.y(), size.z());
				return false;
			}
		}
		region(src, dst, size, CImage::EFormat(srcFormat), CImage::EFormat(dstFormat), begin, end, settings);
		return true;
	}
}
