// CImageSurface: one pixel buffer with its format and size, the unit that
// conversions, sampling and density work on. Copies share the buffer;
// Unshare gives the surface a private copy when anyone else holds it.
//
// Conversion: every change of pixel format goes through Convert. A pair of
// formats either has a native converter, or goes through one intermediate
// format: Fp32RGBA between two float formats, else BGRA8 (never from BGRA8
// itself). A failed conversion leaves format, size and buffer exactly as they
// were and logs "Conversion from \"<S>\" to \"<D>\" not handled natively,
// cannot convert image." in the "Imaging" class. A buffer held by anyone else
// is never written: converters work in place only on a buffer held once.
//
// A surface is consistent when its buffer holds at least
// CImage::ComputeSurfaceSize bytes for its format and size (and that size
// fits 32 bits). Operations that read or write a surface's pixels refuse an
// inconsistent one.
#pragma once

#include "im_image.h"
#include "im_conversion.h"

namespace Flarewisp
{
	class CImageSurface
	{
	public:
		CImageSurface() = default;
		CImageSurface(const CUint3 &size, const PRefCountedMemoryBuffer &buffer, u32 format) : m_Format(format), m_Size(size), m_RawData(buffer) {}
		CImageSurface(const CImageMap &map, u32 format) : m_Format(format), m_Size(map.m_Size), m_RawData(map.m_RawData) {}
		CImageSurface(const CImageSurface &other) = default;
		// A copy of `other` converted to `format`; left unconverted if that fails.
		CImageSurface(const CImageSurface &other, u32 format);
		CImageSurface	&operator=(const CImageSurface &other) = default;
		~CImageSurface() = default;

		void	Clear();
		// Writes the size and a shared reference to the buffer into the map; returns the format.
		u32		ExportToMap(CImageMap &map) const;
		// Replaces a buffer held elsewhere too by a private copy; without memory
		// for the copy the surface is left without a buffer.
		void	Unshare();

		// Takes the source's pixels in this surface's current format: a private
		// copy when the formats match, a conversion otherwise. On failure the
		// surface is left Invalid and empty.
		bool	CopyConverted(const CImageSurface &source);

		// On success the surface holds the pixels in `format` (size unchanged); a
		// surface without a buffer just takes the format.
		bool	Convert(u32 format, const SImageConvertSettings *settings = nullptr);
		// Whether Convert has a road, direct or through one intermediate format.
		static bool	CanConvert(u32 srcFormat, u32 dstFormat);
		static bool	CanConvertRegion(u32 srcFormat, u32 dstFormat);
		// Converts the box [begin, end) (end <= size on every axis) between two
		// images of `size`; only the few pairs with a region converter. A box
		// with end <= begin on some axis is empty: true, nothing converted.
		static bool	ConvertRegion(const void *src, void *dst, const CUint3 &size, u32 srcFormat, u32 dstFormat, const CUint3 &begin, const CUint3 &end, const SImageConvertSettings *settings = nullptr);

		u32		ByteSize() const { return CImage::ComputeSurfaceSize(m_Format, m_Size); }
		// A buffer that holds the whole surface.
		bool	IsConsistent() const { return m_RawData != nullptr && CImage::SurfaceBufferCovers(m_Format, m_Size, m_RawData->DataSize()); }

		u32						m_Format = CImage::Format_Invalid;
		CUint3					m_Size;
		PRefCountedMemoryBuffer	m_RawData;
	};
}
