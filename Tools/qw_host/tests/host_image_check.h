// The frame checker: reads the host's PNG frames back through libpng and
// measures what they show. A pixel is covered when its RGB is not black.
#pragma once

#include "kr_types.h"

#include <string>
#include <vector>

namespace QwHostCheck
{
	using namespace Flarewisp;

	struct SImage
	{
		u32				m_Width = 0;
		u32				m_Height = 0;
		std::vector<u8>	m_Pixels;		// RGBA, rows from the top

		const u8	*At(u32 x, u32 y) const { return &m_Pixels[(size_t(y) * m_Width + x) * 4]; }
		bool		Covered(u32 x, u32 y) const { const u8 *p = At(x, y); return (p[0] | p[1] | p[2]) != 0; }
	};

	// Only non-interlaced 8-bit RGBA files are taken, as the host writes them:
	// false with the reason in `error` for anything else or a bad file.
	bool	ReadPng(const char *path, SImage &out, std::string &error);

	struct SCoverage
	{
		u64		m_Covered = 0;
		double	m_Mean[4] = {};				// mean R, G, B, A of the covered pixels
		double	m_CentroidX = 0.0;			// mean pixel centre (x + 0.5, y + 0.5)
		double	m_CentroidY = 0.0;
	};

	SCoverage	Measure(const SImage &image);

	// The pixel counts of the 4-connected regions of covered pixels, in the
	// order their first pixel appears (rows from the top).
	std::vector<u64>	RegionSizes(const SImage &image);
}
