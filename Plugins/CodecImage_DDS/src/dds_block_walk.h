// The walk over a block-compressed level shared by the BC4 and BC7 decoders:
// blocks in row-major order, slice after slice; each decoded 4 x 4 block is
// copied into the level's rows, edge blocks keeping only the texels inside the
// level. The walk stops at the first block past the end of the source or the
// first block row past the end of the destination.
#pragma once

#include "mt_vector.h"

#include <cstring>

namespace Flarewisp
{
	namespace DDS
	{
		// TDecode(const u8 *block, u8 texels[16 * kTexelBytes]).
		template<u32 kBlockBytes, u32 kTexelBytes, typename TDecode>
		void	WalkBlocks(u8 *dst, const u8 *src, u64 dstBytes, u64 srcBytes, const CUint3 &size, TDecode decode)
		{
			const u64	w = size.x();
			const u64	h = size.y();
			if (w == 0 || h == 0)
				return;
			const u64	across = (w + 3) / 4;
			const u64	rowBytes = w * kTexelBytes;
			u8			texels[16 * kTexelBytes];
			u64			srcLeft = srcBytes;
			u64			dstAt = 0;
			for (u64 z = 0; z < size.z(); ++z)
			{
				for (u64 y = 0; y < h; y += 4)
				{
					const u64	rows = h - y < 4 ? h - y : 4;
					if (rows * rowBytes > dstBytes - dstAt)
						return;
					u8	*row = dst + dstAt;
					for (u64 bx = 0; bx < across; ++bx)
					{
						if (srcLeft < kBlockBytes)
							return;
						decode(src, texels);
						src += kBlockBytes;
						srcLeft -= kBlockBytes;
						const u64	x = bx * 4;
						u8			*out = row + x * kTexelBytes;
						if (w - x >= 4)
						{
							for (u64 r = 0; r < rows; ++r)
								memcpy(out + r * rowBytes, texels + r * 4 * kTexelBytes, 4 * kTexelBytes);
						}
						else
						{
							for (u64 r = 0; r < rows; ++r)
								memcpy(out + r * rowBytes, texels + r * 4 * kTexelBytes, (w - x) * kTexelBytes);
						}
					}
					dstAt += rows * rowBytes;
				}
			}
		}
	}
}
