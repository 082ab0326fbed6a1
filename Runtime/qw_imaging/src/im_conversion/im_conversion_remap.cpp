// sRGB remaps of BGRA8 and BGRA4 pixels by table lookup.
#include "im_remap.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		// Passes the colour channels of BGRA8 and BGRA4 pixels through a 256-entry table and
		// leaves alpha alone. The byte-count entry points remap one contiguous run; the region
		// ones use WalkRegion to cut a box into such runs and call them for each. Pixels are read
		// before they are written, so source and destination may be the same buffer.
		void	RemapBGRA8(const u8 *src, u8 *dst, u64 pixels, const u8 table[256])
		{
			for (u64 i = 0; i < pixels; ++i)
			{
				const u8	b = table[src[0]];
				const u8	g = table[src[1]];
				const u8	r = table[src[2]];
				dst[3] = src[3];
				dst[0] = b;
				dst[1] = g;
				dst[2] = r;
				src += 4;
				dst += 4;
			}
		}

		void	RemapBGRA4(const u8 *src, u8 *dst, u64 pixels, const u8 table[256])
		{
			u8	t4[16];
			for (u32 x = 0; x < 16; ++x)
			{
				// A nibble is widened by 17, mapped, then brought back to 4 bits with a small
				// upward bias: a table value of 188 gives 191 >> 4 = 11. Values from 253 up would
				// give 16, hence the clamp to 15.
				const u32	v = (u32(table[17 * x]) + 3) >> 4;
				t4[x] = u8(v < 15 ? v : 15);
			}
			// One lookup per byte: the low byte holds green and blue, the high byte
			// alpha (kept) and red.
			u8	lowByte[256], highByte[256];
			for (u32 x = 0; x < 256; ++x)
			{
				lowByte[x] = u8((t4[x >> 4] << 4) | t4[x & 15]);
				highByte[x] = u8((x & 0xF0) | t4[x & 15]);
			}
			for (u64 i = 0; i < pixels; ++i)
			{
				const u8	lo = lowByte[src[0]];
				const u8	hi = highByte[src[1]];
				dst[0] = lo;
				dst[1] = hi;
				src += 2;
				dst += 2;
			}
		}

		// Calls run with the byte offset and length of each contiguous piece of the box from begin
		// up to, but not including, end. Nothing here checks end against the image, so the caller
		// must keep it inside.
		template<typename _Fn>
		void	WalkRegion(const CUint2 &size, const CUint3 &begin, const CUint3 &end, u32 pixelSize, _Fn &&run)
		{
			// An empty or inverted box does nothing, which also keeps the unsigned subtractions
			// below from wrapping.
			if (begin.x() >= end.x() || begin.y() >= end.y() || begin.z() >= end.z())
				return;
			const u64	w = size.x();
			const u64	h = size.y();
			if (begin.x() == 0 && end.x() == size.x())
			{
				// Full-width rows touch each other, so each slice is a single run.
				for (u64 z = begin.z(); z < end.z(); ++z)
					run(((z * h + begin.y()) * w) * pixelSize, u64(end.y() - begin.y()) * w * pixelSize);
				return;
			}
			for (u64 z = begin.z(); z < end.z(); ++z)
			{
				// In an image 8 pixels wide, a box starting at x 2, y 1, z 0 with 4-byte pixels
				// has its first run at (8 + 2) * 4 = 40.
				for (u64 y = begin.y(); y < end.y(); ++y)
					run(((z * h + y) * w + begin.x()) * pixelSize, u64(end.x() - begin.x()) * pixelSize);
			}
		}
	}

	void	_RemapBGRA8_PixelBuffer_Lookup(const void *src, void *dst, u64 byteCount, const u8 table[256])
	{
		QW_PROFILE_SCOPE("_RemapBGRA8_PixelBuffer_Lookup");
		// The division drops trailing bytes that do not fill a pixel.
		RemapBGRA8(static_cast<const u8*>(src), static_cast<u8*>(dst), byteCount / 4, table);
	}

	void	_RemapBGRA8_PixelBuffer_Lookup(const void *src, void *dst, const CUint2 &size, const CUint3 &begin, const CUint3 &end, const u8 table[256])
	{
		QW_PROFILE_SCOPE("_RemapBGRA8_PixelBuffer_Lookup");
		const u8	*in = static_cast<const u8*>(src);
		u8			*out = static_cast<u8*>(dst);
		// One offset serves both buffers, so they must share the same row and slice layout.
		WalkRegion(size, begin, end, 4, [&](u64 offset, u64 bytes) { _RemapBGRA8_PixelBuffer_Lookup(in + offset, out + offset, bytes, table); });
	}

	void	_RemapBGRA4_PixelBuffer_Lookup(const void *src, void *dst, u64 byteCount, const u8 table[256])
	{
		QW_PROFILE_SCOPE("_RemapBGRA4_PixelBuffer_Lookup");
		RemapBGRA4(static_cast<const u8*>(src), static_cast<u8*>(dst), byteCount / 2, table);
	}

	void	_RemapBGRA4_PixelBuffer_Lookup(const void *src, void *dst, const CUint2 &size, const CUint3 &begin, const CUint3 &end, const u8 table[256])
	{
		QW_PROFILE_SCOPE("_RemapBGRA4_PixelBuffer_Lookup");
		const u8	*in = static_cast<const u8*>(src);
		u8			*out = static_cast<u8*>(dst);
		WalkRegion(size, begin, end, 2, [&](u64 offset, u64 bytes) { _RemapBGRA4_PixelBuffer_Lookup(in + offset, out + offset, bytes, table); });
	}
}
