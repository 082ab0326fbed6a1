// Gathers a 4x4 block of texels with edge replication: a partial block at the
// right or bottom edge repeats the last valid column and row.
#pragma once

#include "kr_types.h"
#include "mt_vector.h"

#include <cstring>

namespace Flarewisp
{
	namespace ImagingBlocks
	{
		// src: the chosen byte of the image's first pixel (4 bytes per pixel);
		// out: 16 texels of _Bytes bytes, in block order.
		template<u32 _Bytes>
		inline void	GatherClamped(const u8 *src, const CUint2 &size, const CUint2 &origin, u8 *out)
		{
			const u32	cols = size.x() - origin.x() < 4 ? size.x() - origin.x() : 4;
			const u32	rows = size.y() - origin.y() < 4 ? size.y() - origin.y() : 4;
			for (u32 r = 0; r < 4; ++r)
			{
				const u32	sy = origin.y() + (r < rows ? r : rows - 1);
				for (u32 c = 0; c < 4; ++c)
				{
					const u32	sx = origin.x() + (c < cols ? c : cols - 1);
					memcpy(out + (r * 4 + c) * _Bytes, src + (u64(sy) * size.x() + sx) * 4, _Bytes);
				}
			}
		}
	}
}
