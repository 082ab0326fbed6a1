// Block compression of BGRA8 pixels into BC1, BC2, BC3 and BC5, and BC5
// decoding.
//
// A single-pass encoder: per 4x4 block, one principal-axis estimate (16 power
// iterations on the colour covariance) picks two of the block's own pixels as
// endpoints, and every pixel is projected onto the segment between them. No
// endpoint refinement, no error search, no colour weighting. The sRGB forms
// give the same bytes as their linear twins: values are encoded in whatever
// transfer function they carry.
//
// Layouts (little-endian):
// - colour block (BC1, and the second half of BC2/BC3): u16 c0, u16 c1
//   (RGB565, red in bits 11-15), u32 of 2-bit indices, pixel 0 lowest. c0 > c1
//   is the four-colour mode, otherwise three colours and transparent black.
// - explicit alpha (BC2): four u16 rows of 4-bit alphas, first pixel lowest.
// - interpolated alpha (BC3, and both halves of BC5): u8 a0, u8 a1, then 3-bit
//   indices in bytes 2-7. a0 > a1: eight values, otherwise six plus 0 and 255.
// Blocks follow each other row by row; partial blocks at the right and bottom
// edges repeat the last column and row. Every depth slice is encoded on its own.
//
// Sources are rows of size.x BGRA8 pixels, size.y rows, size.z slices; the
// destination holds CImage::ComputeSurfaceSize bytes for the format and size.
// The caller owns both buffers and guarantees their sizes.
#pragma once

#include "im_image.h"

namespace Flarewisp
{
	class CImageCompressionDXT
	{
	public:
		// BC1, BC2, BC3 or their sRGB forms. Any other format raises an assertion,
		// writes nothing and returns false.
		static bool	Compress(const void *src, void *dst, CImage::EFormat format, const CUint2 &size);
		static bool	Compress(const void *src, void *dst, CImage::EFormat format, const CUint3 &size);

		// One 4x4 block, 16 BGRA8 pixels in row order, to the format's bytes.
		static void	CompressBlockBC1(const u8 block[64], u8 out[8]);
		static void	CompressBlockBC2(const u8 block[64], u8 out[16]);
		static void	CompressBlockBC3(const u8 block[64], u8 out[16]);

		// Endpoint search: two whole pixels of the block (alpha included).
		static void	_ComputeColorEndpoints(const u8 block[64], u8 low[4], u8 high[4]);
		// The same for four blocks at once (identical results).
		static void	_ComputeColorEndpoints4(const u8 *const blocks[4], u8 low[4][4], u8 high[4][4]);
		// Gathers the block at `origin` with edge replication.
		static void	_ExtractBlock(const u8 *src, const CUint2 &size, const CUint2 &origin, u8 block[64]);
		static void	_CompressColorBlock(const u8 block[64], const u8 low[4], const u8 high[4], u8 out[8]);
		static void	_CompressColorBlockBC1(const u8 block[64], const u8 low[4], const u8 high[4], u8 out[8]);
		// out holds a0 = 255, a1 = 0 on entry.
		static void	_CompressAlphaBlock(const u8 block[64], u8 out[8]);
	};

	class CImageCompressionBC5
	{
	public:
		// Red (byte 2 of each pixel) into the first half of each block, green
		// (byte 1) into the second. BC5_SNorm stores signed endpoints; every other
		// format is encoded unsigned.
		static bool	Compress(const void *src, void *dst, CImage::EFormat format, const CUint2 &size);
		static bool	Compress(const void *src, void *dst, CImage::EFormat format, const CUint3 &size);

		// BGRA8 pixels: blue rebuilt as the unit normal's z, green and red the two
		// stored channels (signed ones stored with the top bit flipped, so 0 maps
		// to 128), alpha 255. BC5_UNorm decodes unsigned, every other format
		// signed. Writes exactly size.x * size.y * size.z pixels.
		static bool	Decompress(const void *blocks, void *pixels, CImage::EFormat format, const CUint2 &size);
		static bool	Decompress(const void *blocks, void *pixels, CImage::EFormat format, const CUint3 &size);

		static void	_ExtractChannelBlock(const u8 *src, const CUint2 &size, const CUint2 &origin, u8 values[16]);
		static void	_CompressChannelBlock(const u8 values[16], bool isSigned, u8 out[8]);
	};
}
