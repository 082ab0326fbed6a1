// CImage contents, mip range views and the save range.
#include "im_image.h"
#include "im_density.h"

#include <utility>

namespace Flarewisp
{
	CImage::CImage() = default;
	CImage::~CImage() = default;

	void	CImage::Clear()
	{
		m_Flags = 0;
		m_Format = Format_Invalid;
		// Keep the frame array's storage: a failed reload refills it later.
		while (!m_Frames.Empty())
			m_Frames.PopBack();
	}

	void	CImage::SwapContents(CImage &other)
	{
		std::swap(m_Flags, other.m_Flags);
		std::swap(m_Format, other.m_Format);
		std::swap(m_Frames, other.m_Frames);
	}

	CImage::SMipRangeView	CImage::MipRangeView(const SImageSaveRange &range, const CImage &image, u32 frameIndex)
	{
		SMipRangeView	view;
		if (frameIndex >= image.m_Frames.Count())
			return view;
		const CImageFrame	&frame = image.m_Frames[frameIndex];
		const u32	faces = image.FaceCount();
		const u32	maps = frame.m_Maps.Count();
		const u32	perFace = maps / faces;
		if (range.m_MipFirst >= perFace)
			return view;
		const u32	last = perFace - 1 < range.m_MipLast ? perFace - 1 : range.m_MipLast;
		// A range whose last mip lies before its first selects nothing.
		if (last < range.m_MipFirst)
			return view;
		const u32	mipCount = last - range.m_MipFirst + 1;
		if (range.m_Layer != 0xFFFFFFFFu && range.m_Layer < faces)
		{
			view.m_Maps = TStridedMemoryView<const CImageMap>(frame.m_Maps.Data() + range.m_Layer * perFace + range.m_MipFirst, mipCount);
			view.m_FaceCount = 1;
			view.m_MipFirst = 0;
		}
		else
		{
			view.m_Maps = TStridedMemoryView<const CImageMap>(frame.m_Maps.Data(), maps);
			view.m_FaceCount = faces;
			view.m_MipFirst = range.m_MipFirst;
		}
		view.m_MipCount = mipCount;
		return view;
	}
}
