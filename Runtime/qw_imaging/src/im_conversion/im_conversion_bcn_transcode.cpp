// sRGB transcoding of BC1 to BC3 blocks: endpoints through a table, indices kept.
#include "im_remap.h"
#include "im_imaging.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Rewrites the two 5:6:5 endpoints of BC1 colour blocks through a 256-entry table, keeping
		// the 2-bit pixel indices where it can. In BC1 a first endpoint larger than the second
		// means four colours, otherwise three plus transparent, so a table that changes this order
		// forces a swap or a recoding of the indices. Sixteen-byte formats carry their colour
		// block in the last 8 bytes, and the first 8 pass through unchanged.
		inline u32	Load16(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8); }
		inline void	Store16(u8 *p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); }

		inline u32	MapEndpoint(u32 c, const u8 table[256])
		{
			const u8	r = table[CImagesInternals::s_Expand5To8[(c >> 11) & 31]];
			const u8	g = table[CImagesInternals::s_Expand6To8[(c >> 5) & 63]];
			const u8	b = table[CImagesInternals::s_Expand5To8[c & 31]];
			// The mapped bytes are cut to 5, 6 and 5 bits without rounding: a red of 188 becomes
			// 23.
			return (u32(r >> 3) << 11) | (u32(g >> 2) << 5) | u32(b >> 3);
		}
	}

	void	_TranscodeBC1ColorBlock_Lookup(const u8 src[8], u8 dst[8], const u8 table[256])
	{
		const u32	c0 = Load16(src);
		const u32	c1 = Load16(src + 2);
		u32			indices = u32(src[4]) | (u32(src[5]) << 8) | (u32(src[6]) << 16) | (u32(src[7]) << 24);
		const u32	n0 = MapEndpoint(c0, table);
		const u32	n1 = MapEndpoint(c1, table);
		const bool	oldFour = c1 < c0;
		u32			first = n0;
		u32			second = n1;
		// Equal endpoints count as three-colour order here, as in the format. When the order
		// survives, the indices still name the right palette entries.
		if ((n1 < n0) != oldFour)
		{
			if (n0 == n1 && oldFour)
			{
				// Now a three-colour block: no pixel may turn transparent.
				// Each index becomes the number of its set bits (0, 1, 1, 2).
				indices = (indices & 0x55555555u) + ((indices >> 1) & 0x55555555u);
			}
			else
			{
				first = n1;
				second = n0;
				if (oldFour)
					indices ^= 0x55555555u;		// 0 <-> 1, 2 <-> 3
				else
				{
					// 0 <-> 1 while 2 and 3 stay: flip the low bit of indices below 2.
					indices ^= (~indices >> 1) & 0x55555555u;
				}
			}
		}
		// The whole source block has been read by now, so dst may be the same memory as src.
		Store16(dst, first);
		Store16(dst + 2, second);
		dst[4] = u8(indices);
		dst[5] = u8(indices >> 8);
		dst[6] = u8(indices >> 16);
		dst[7] = u8(indices >> 24);
	}

	void	_TranscodeBCn_Lookup(const void *srcBlocks, void *dstBlocks, CImage::EFormat format, const CUint3 &size, const u8 table[256])
	{
		const bool	bc1 = format == CImage::Format_BC1 || format == CImage::Format_BC1_sRGB;
		const u32	blockBytes = bc1 ? 8 : 16;
		// Partial blocks count as whole ones: 5 x 5 x 1 pixels take 2 x 2 = 4 blocks.
		const u64	blocks = u64((size.x() + 3) / 4) * ((size.y() + 3) / 4) * size.z();
		const u8	*in = static_cast<const u8*>(srcBlocks);
		u8			*out = static_cast<u8*>(dstBlocks);
		for (u64 i = 0; i < blocks; ++i)
		{
			// In place these 8 bytes are already where they belong, and memcpy must not be given
			// overlapping memory.
			if (!bc1 && in != out)
				memcpy(out, in, 8);
			_TranscodeBC1ColorBlock_Lookup(in + blockBytes - 8, out + blockBytes - 8, table);
			in += blockBytes;
			out += blockBytes;
		}
	}

	void	_TranscodeBCn_LinearToSRGB(const void *srcBlocks, void *dstBlocks, CImage::EFormat format, const CUint3 &size)
	{
		_TranscodeBCn_Lookup(srcBlocks, dstBlocks, format, size, CImagesInternals::s_LinearToSRGB8);
	}

	void	_TranscodeBCn_SRGBToLinear(const void *srcBlocks, void *dstBlocks, CImage::EFormat format, const CUint3 &size)
	{
		_TranscodeBCn_Lookup(srcBlocks, dstBlocks, format, size, CImagesInternals::s_SRGBToLinear8);
	}
}
