// CImageSurface: one pixel buffer with its format and size, the unit that
// conversions, sampling and density work on. Copies share the buffer;
// Unshare gives the surface a private copy when anyone else holds it.
//
// A surface is consistent when its buffer holds at least
// CImage::ComputeSurfaceSize bytes for its format and size (and that size
// fits 32 bits). Operations that read or write a surface's pixels refuse an
// inconsistent one.
#pragma once

#include "im_image.h"

namespace Flarewisp
{
	class CImageSurface
	{
	public:
		CImageSurface() = default;
		CImageSurface(const CUint3 &size, const PRefCountedMemoryBuffer &buffer, u32 format) : m_Format(format), m_Size(size), m_RawData(buffer) {}
		CImageSurface(const CImageMap &map, u32 format) : m_Format(format), m_Size(map.m_Size), m_RawData(map.m_RawData) {}
		CImageSurface(const CImageSurface &other) = default;
		CImageSurface	&operator=(const CImageSurface &other) = default;
		~CImageSurface() = default;

		void	Clear();
		// Writes the size and a shared reference to the buffer into the map; returns the format.
		u32		ExportToMap(CImageMap &map) const;
		// Replaces a buffer held elsewhere too by a private copy; without memory
		// for the copy the surface is left without a buffer.
		void	Unshare();

		u32		ByteSize() const { return CImage::ComputeSurfaceSize(m_Format, m_Size); }
		// A buffer that holds the whole surface.
		bool	IsConsistent() const { return m_RawData != nullptr && CImage::SurfaceBufferCovers(m_Format, m_Size, m_RawData->DataSize()); }

		u32						m_Format = CImage::Format_Invalid;
		CUint3					m_Size;
		PRefCountedMemoryBuffer	m_RawData;
	};
}
