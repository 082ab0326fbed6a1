// sRGB remaps of 8-bit and 4-bit BGRA pixels, and sRGB transcoding of BC1 to
// BC3 blocks, by table lookup (CImagesInternals::s_LinearToSRGB8 to encode,
// s_SRGBToLinear8 to decode; the tables must be built first).
//
// The colour channels go through the table; alpha is never touched. Source
// and destination may be the same buffer. The caller guarantees the buffer
// sizes and that a region lies inside its surface.
//
// Regions: `begin` inclusive, `end` exclusive, in (column, row, slice); pixel
// (x, y, z) of a surface of size (w, h) is pixel (z * h + y) * w + x. A region
// spanning whole rows is remapped one run per slice, otherwise one run per row.
#pragma once

#include "im_image.h"

namespace Flarewisp
{
	// byteCount: a multiple of 4.
	void	_RemapBGRA8_PixelBuffer_Lookup(const void *src, void *dst, u64 byteCount, const u8 table[256]);
	void	_RemapBGRA8_PixelBuffer_Lookup(const void *src, void *dst, const CUint2 &size, const CUint3 &begin, const CUint3 &end, const u8 table[256]);

	// Pixels are little-endian u16: blue bits 0-3, green 4-7, red 8-11, alpha 12-15.
	// byteCount: a multiple of 2.
	void	_RemapBGRA4_PixelBuffer_Lookup(const void *src, void *dst, u64 byteCount, const u8 table[256]);
	void	_RemapBGRA4_PixelBuffer_Lookup(const void *src, void *dst, const CUint2 &size, const CUint3 &begin, const CUint3 &end, const u8 table[256]);

	// Moves a BC1, BC2 or BC3 surface between its linear and sRGB forms without
	// decoding: the two endpoints of each colour block go through the table and
	// the indices are fixed up when the endpoint order flips; alpha halves are
	// copied. `format` only tells 8-byte BC1 blocks from 16-byte BC2/BC3 ones.
	// size.z slices of ceil(w/4) x ceil(h/4) blocks.
	void	_TranscodeBCn_Lookup(const void *srcBlocks, void *dstBlocks, CImage::EFormat format, const CUint3 &size, const u8 table[256]);
	void	_TranscodeBCn_LinearToSRGB(const void *srcBlocks, void *dstBlocks, CImage::EFormat format, const CUint3 &size);
	void	_TranscodeBCn_SRGBToLinear(const void *srcBlocks, void *dstBlocks, CImage::EFormat format, const CUint3 &size);
	// One 8-byte colour block; src may equal dst.
	void	_TranscodeBC1ColorBlock_Lookup(const u8 src[8], u8 dst[8], const u8 table[256]);
}
