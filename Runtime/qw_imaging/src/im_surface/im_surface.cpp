// CImageSurface: clearing, export into a map and private copies.
#include "im_surface.h"

namespace Flarewisp
{
	void	CImageSurface::Clear()
	{
		m_Format = CImage::Format_Invalid;
		m_Size = CUint3();
		m_RawData = nullptr;
	}

	u32		CImageSurface::ExportToMap(CImageMap &map) const
	{
		map.m_Size = m_Size;
		map.m_RawData = m_RawData;
		return m_Format;
	}

	void	CImageSurface::Unshare()
	{
		if (m_RawData == nullptr || m_RawData->RefCount() <= 1)
			return;
		PRefCountedMemoryBuffer	copy;
		CRefCountedMemoryBuffer::AllocAligned(copy, m_RawData, 0);
		m_RawData = copy;
	}
}
