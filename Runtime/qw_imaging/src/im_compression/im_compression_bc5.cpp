// BC5: two-channel blocks (normal maps), encoding from BGRA8 and decoding to
// BGRA8 with the third component rebuilt.
#include "im_compression.h"
#include "im_block_gather.h"
#include "im_imaging.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Rows read in place when both sides are multiples of 4, gathered with
		// edge replication otherwise; both give the same blocks.
		void	CompressSlice(const u8 *src, u8 *dst, const CUint2 &size, bool isSigned)
		{
			u8	red[16], green[16];
			const bool	aligned = (size.x() & 3) == 0 && (size.y() & 3) == 0;
			const u64	rowBytes = u64(size.x()) * 4;
			for (u32 y = 0; y < size.y(); y += 4)
			{
				for (u32 x = 0; x < size.x(); x += 4)
				{
					if (aligned)
					{
						for (u32 r = 0; r < 4; ++r)
						{
							const u8	*p = src + (y + r) * rowBytes + u64(x) * 4;
							for (u32 c = 0; c < 4; ++c)
							{
								red[r * 4 + c] = p[c * 4 + 2];
								green[r * 4 + c] = p[c * 4 + 1];
							}
						}
					}
					else
					{
						const CUint2	origin(x, y);
						CImageCompressionBC5::_ExtractChannelBlock(src + 2, size, origin, red);
						CImageCompressionBC5::_ExtractChannelBlock(src + 1, size, origin, green);
					}
					CImageCompressionBC5::_CompressChannelBlock(red, isSigned, dst);
					CImageCompressionBC5::_CompressChannelBlock(green, isSigned, dst + 8);
					dst += 16;
				}
			}
		}

		// The 8-entry palette of one channel block, as signed or unsigned values.
		void	Palette(const u8 *block, bool isSigned, s32 palette[8])
		{
			const s32	e0 = isSigned ? s32(s8(block[0])) : s32(block[0]);
			const s32	e1 = isSigned ? s32(s8(block[1])) : s32(block[1]);
			palette[0] = e0;
			palette[1] = e1;
			if (e0 > e1)
			{
				for (s32 k = 1; k <= 6; ++k)
					palette[1 + k] = ((7 - k) * e0 + k * e1 + 3) / 7;
			}
			else
			{
				for (s32 k = 1; k <= 4; ++k)
					palette[1 + k] = ((5 - k) * e0 + k * e1 + 2) / 5;
				palette[6] = isSigned ? -128 : 0;
				palette[7] = isSigned ? 127 : 255;
			}
		}

		// The palette as the bytes the decoder writes: unsigned values as they
		// are, signed ones with the top bit flipped (value + 128).
		void	StoredPalette(const u8 *block, bool isSigned, u8 stored[8])
		{
			s32	palette[8];
			Palette(block, isSigned, palette);
			for (u32 k = 0; k < 8; ++k)
				stored[k] = u8(isSigned ? palette[k] + 128 : palette[k]);
		}

		// For a stored byte b, x = b - 128 is the signed component in both
		// formats; (x * x) >> 6 per component, summed modulo 256, indexes the
		// unit-z table (-128 and points outside the unit disc wrap around).
		struct SSquares
		{
			u16	m_Of[256];
			SSquares()
			{
				for (s32 b = 0; b < 256; ++b)
					m_Of[b] = u16(((b - 128) * (b - 128)) >> 6);
			}
		};
		const SSquares	g_Squares;

		void	DecodeBlock(const u8 *block, bool isSigned, u8 out[64])
		{
			u8	red[8], green[8];
			StoredPalette(block, isSigned, red);
			StoredPalette(block + 8, isSigned, green);
			u64	redBits = 0, greenBits = 0;
			for (u32 k = 0; k < 6; ++k)
			{
				redBits |= u64(block[2 + k]) << (8 * k);
				greenBits |= u64(block[10 + k]) << (8 * k);
			}
			const u8	*unitZ = CImagesInternals::s_UnitZ8;
			for (u32 i = 0; i < 16; ++i)
			{
				const u8	r = red[(redBits >> (3 * i)) & 7];
				const u8	g = green[(greenBits >> (3 * i)) & 7];
				// B, G, R, A as one little-endian word.
				const u32	texel = u32(unitZ[(g_Squares.m_Of[r] + g_Squares.m_Of[g]) & 255]) | (u32(g) << 8) | (u32(r) << 16) | 0xFF000000u;
				memcpy(out + i * 4, &texel, 4);
			}
		}

		const u8	*DecompressSlice(const u8 *blocks, u8 *pixels, const CUint2 &size, bool isSigned)
		{
			u8	decoded[64];
			const u64	rowBytes = u64(size.x()) * 4;
			for (u32 y = 0; y < size.y(); y += 4)
			{
				const u32	rows = size.y() - y < 4 ? size.y() - y : 4;
				for (u32 x = 0; x < size.x(); x += 4)
				{
					const u32	cols = size.x() - x < 4 ? size.x() - x : 4;
					DecodeBlock(blocks, isSigned, decoded);
					blocks += 16;
					// Overhanging pixels of edge blocks are dropped.
					for (u32 r = 0; r < rows; ++r)
						memcpy(pixels + (y + r) * rowBytes + u64(x) * 4, decoded + r * 16, cols * 4);
				}
			}
			return blocks;
		}
	}

	void	CImageCompressionBC5::_ExtractChannelBlock(const u8 *src, const CUint2 &size, const CUint2 &origin, u8 values[16])
	{
		ImagingBlocks::GatherClamped<1>(src, size, origin, values);
	}

	void	CImageCompressionBC5::_CompressChannelBlock(const u8 values[16], bool isSigned, u8 out[8])
	{
		u32	mn = 255;
		u32	mx = 0;
		for (u32 i = 0; i < 16; ++i)
		{
			mn = values[i] < mn ? values[i] : mn;
			mx = values[i] > mx ? values[i] : mx;
		}
		// Always the eight-value mode: the larger endpoint first.
		out[0] = u8(isSigned ? mx - 128 : mx);
		out[1] = u8(isSigned ? mn - 128 : mn);
		u8	idx[16] = {};
		if (mn != mx)
		{
			static const u8	kIndex[8] = { 1, 7, 6, 5, 4, 3, 2, 0 };
			const s32	range = s32(mx - mn);
			s32	t[16], n[16];
			for (u32 i = 0; i < 16; ++i)
			{
				t[i] = 14 * (s32(values[i]) - s32(mn)) + 4;
				n[i] = 0;
			}
			// n counts the odd multiples R, 3R, ... 13R not above t.
			for (s32 odd = 1; odd <= 13; odd += 2)
			{
				const s32	threshold = odd * range;
				for (u32 i = 0; i < 16; ++i)
					n[i] += t[i] >= threshold ? 1 : 0;
			}
			for (u32 i = 0; i < 16; ++i)
				idx[i] = kIndex[n[i]];
		}
		u64	bits = 0;
		for (u32 i = 16; i-- > 0; )
			bits = (bits << 3) | idx[i];
		for (u32 k = 0; k < 6; ++k)
			out[2 + k] = u8(bits >> (8 * k));
	}

	bool	CImageCompressionBC5::Compress(const void *src, void *dst, CImage::EFormat format, const CUint2 &size)
	{
		return Compress(src, dst, format, CUint3(size.x(), size.y(), 1));
	}

	bool	CImageCompressionBC5::Compress(const void *src, void *dst, CImage::EFormat format, const CUint3 &size)
	{
		const bool	isSigned = format == CImage::Format_BC5_SNorm;
		const u8	*in = static_cast<const u8*>(src);
		u8			*out = static_cast<u8*>(dst);
		const u64	sliceBytes = u64(size.x()) * size.y() * 4;
		const u64	sliceBlocks = CImage::ComputeSurfaceSize64(CImage::Format_BC5_UNorm, CUint3(size.x(), size.y(), 1));
		for (u32 z = 0; z < size.z(); ++z)
			CompressSlice(in + z * sliceBytes, out + z * sliceBlocks, CUint2(size.x(), size.y()), isSigned);
		return true;
	}

	bool	CImageCompressionBC5::Decompress(const void *blocks, void *pixels, CImage::EFormat format, const CUint2 &size)
	{
		return Decompress(blocks, pixels, format, CUint3(size.x(), size.y(), 1));
	}

	bool	CImageCompressionBC5::Decompress(const void *blocks, void *pixels, CImage::EFormat format, const CUint3 &size)
	{
		const bool	isSigned = format != CImage::Format_BC5_UNorm;
		const u8	*in = static_cast<const u8*>(blocks);
		u8			*out = static_cast<u8*>(pixels);
		const u64	sliceBytes = u64(size.x()) * size.y() * 4;
		for (u32 z = 0; z < size.z(); ++z)
			in = DecompressSlice(in, out + z * sliceBytes, CUint2(size.x(), size.y()), isSigned);
		return true;
	}
}
