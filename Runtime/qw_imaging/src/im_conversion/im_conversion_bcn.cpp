// Converter-table entries with block-compressed sources, and the BC1 to BC3
// block decoder.
#include "im_conversion.h"
#include "im_compression.h"
#include "im_remap.h"
#include "im_imaging.h"

#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	// Decodes block-compressed surfaces to BGRA8, and moves BC1 to BC3 blocks between their linear
	// and sRGB forms. The decompress entries check that the source covers its surface, allocate a
	// new buffer and run a surface decoder; for BC1 to BC3 it walks the 4x4 blocks and hands each
	// to the colour and alpha decoders. Entries that change gamma then run the finished pixels
	// through a byte table in place. A refused source or failed allocation shows up as a null
	// result.
	PRefCountedMemoryBuffer	AllocConvertBuffer(u32 bytes)
	{
		// Widened before the addition, so a size near the 32-bit limit does not wrap to a tiny
		// sum.
		void	*block = Mem::_RawAlloc(u64(bytes) + 47, 0, Mem::Alloc_Default, Mem::AllocFlag_Object);
		return PRefCountedMemoryBuffer(CRefCountedMemoryBuffer::Setup(block, bytes, 16));
	}

	namespace
	{
		// Reads little-endian one byte at a time, so p needs no alignment: bytes 0x34, 0x12 give
		// 0x1234.
		inline u32	Load16(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8); }

		// BGRA8 bytes of w x h x depth pixels, or 0 when that does not fit 32 bits.
		u32		DecodedBytes(const CUint3 &size) { return CImage::ComputeSurfaceSize(CImage::Format_BGRA8, size); }

		// The source must hold its whole block surface; the decoded size must fit.
		bool	CheckBlockSource(const PRefCountedMemoryBuffer &source, CImage::EFormat format, const CUint3 &size, u32 &decodedBytes)
		{
			decodedBytes = DecodedBytes(size);
			// The 32-bit and 64-bit sizes agree only when the decoded image fits: 32768 x 32768
			// pixels need 4294967296 bytes, one more than 32 bits can hold.
			const bool	fits = CImage::ComputeSurfaceSize64(CImage::Format_BGRA8, size) == decodedBytes;
			return fits && source != nullptr && CImage::SurfaceBufferCovers(format, size, source->DataSize());
		}

		typedef bool	(*FDecodeSurface)(const void *blocks, void *pixels, CImage::EFormat format, const CUint3 &size);

		// A new BGRA8 buffer decoded from a checked block source; null otherwise.
		void	DecodeToNewBuffer(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, FDecodeSurface decode)
		{
			result = nullptr;
			u32	bytes = 0;
			if (!CheckBlockSource(source, srcFormat, size, bytes))
				return;
			PRefCountedMemoryBuffer	pixels = AllocConvertBuffer(bytes);
			if (pixels == nullptr)
				return;
			decode(source->Data(), pixels->Data(), srcFormat, size);
			// Assigned last, so result stays null on every early return.
			result = pixels;
		}

		// Fills 16 texels of 4 bytes, row by row. With neither flag set the block is taken as BC3.
		void	DecodeBlock(const u8 *block, bool bc1, bool bc2, u8 texels[64])
		{
			if (bc1)
			{
				DecodeBC1ColorBlock(block, texels);
				return;
			}
			// Colour first, then the alpha half over the alpha bytes.
			DecodeBC1ColorBlock(block + 8, texels);
			if (bc2)
				DecodeBC2AlphaBlock(block, texels);
			else
				DecodeBC3AlphaBlock(block, texels);
		}
	}

	void	DecodeBC1ColorBlock(const u8 block[8], u8 texels[64])
	{
		const u32	c0 = Load16(block);
		const u32	c1 = Load16(block + 2);
		const u8	*e5 = CImagesInternals::s_Expand5To8;
		const u8	*e6 = CImagesInternals::s_Expand6To8;
		u8	palette[4][4];
		// Endpoints are 5:6:5 with blue in the low bits, which matches the BGRA byte order of the
		// palette. The masks keep the table indices in range.
		palette[0][0] = e5[c0 & 31];
		palette[0][1] = e6[(c0 >> 5) & 63];
		palette[0][2] = e5[(c0 >> 11) & 31];
		palette[1][0] = e5[c1 & 31];
		palette[1][1] = e6[(c1 >> 5) & 63];
		palette[1][2] = e5[(c1 >> 11) & 31];
		palette[0][3] = palette[1][3] = 255;
		// The order of the endpoints selects the mode, and equal endpoints take the else branch.
		// Here two colours are interpolated at thirds: 255 and 0 give 170 and 85. The other branch
		// has one midpoint, 127 for the same values, and makes entry 3 transparent black.
		if (c0 > c1)
		{
			for (u32 ch = 0; ch < 3; ++ch)
			{
				const u32	a = palette[0][ch];
				const u32	b = palette[1][ch];
				palette[2][ch] = u8((2 * a + b + 1) / 3);
				palette[3][ch] = u8((a + 2 * b + 1) / 3);
			}
			palette[2][3] = palette[3][3] = 255;
		}
		else
		{
			for (u32 ch = 0; ch < 3; ++ch)
			{
				palette[2][ch] = u8((u32(palette[0][ch]) + palette[1][ch]) >> 1);
				palette[3][ch] = 0;
			}
			palette[2][3] = 255;
			palette[3][3] = 0;
		}
		// Two bits per texel, lowest first: texel 5 (row 1, column 1) uses bits 10 and 11.
		const u32	indices = u32(block[4]) | (u32(block[5]) << 8) | (u32(block[6]) << 16) | (u32(block[7]) << 24);
		for (u32 k = 0; k < 16; ++k)
			memcpy(texels + k * 4, palette[(indices >> (2 * k)) & 3], 4);
	}

	void	DecodeBC2AlphaBlock(const u8 block[8], u8 texels[64])
	{
		// Two texels share a byte, the even one in the low nibble: texel 5 reads the high nibble
		// of byte 2. Colour bytes are left alone.
		for (u32 k = 0; k < 16; ++k)
			texels[k * 4 + 3] = CImagesInternals::s_Expand4To8[(block[k / 2] >> (4 * (k & 1))) & 15];
	}

	void	DecodeBC3AlphaBlock(const u8 block[8], u8 texels[64])
	{
		const u32	a0 = block[0];
		const u32	a1 = block[1];
		u8	table[8];
		table[0] = u8(a0);
		table[1] = u8(a1);
		// With a0 above a1 six values are interpolated: 255 and 0 give 219 for table[2]. Otherwise
		// there are four, and the last two slots become 0 and 255: a0 = 0 and a1 = 255 give 51 for
		// table[2] and 204 for table[5].
		if (a0 > a1)
		{
			for (u32 k = 1; k <= 6; ++k)
				table[1 + k] = u8(((7 - k) * a0 + k * a1 + 3) / 7);
		}
		else
		{
			for (u32 k = 1; k <= 4; ++k)
				table[1 + k] = u8(((5 - k) * a0 + k * a1 + 2) / 5);
			table[6] = 0;
			table[7] = 255;
		}
		// The 3-bit indices cross byte borders (texel 2 uses bits 6 to 8), so all 48 bits are
		// gathered first.
		u64	bits = 0;
		for (u32 k = 0; k < 6; ++k)
			bits |= u64(block[2 + k]) << (8 * k);
		for (u32 k = 0; k < 16; ++k)
			texels[k * 4 + 3] = table[(bits >> (3 * k)) & 7];
	}

	bool	DecompressBC123Surface(const void *blocks, void *pixels, CImage::EFormat format, const CUint3 &size)
	{
		// The sRGB variants decode exactly like the linear ones; any gamma change is left to the
		// caller. Formats outside these two tests are read as 16-byte BC3 blocks.
		const bool	bc1 = format == CImage::Format_BC1 || format == CImage::Format_BC1_sRGB;
		const bool	bc2 = format == CImage::Format_BC2 || format == CImage::Format_BC2_sRGB;
		const u32	blockBytes = bc1 ? 8 : 16;
		const u32	w = size.x();
		const u32	h = size.y();
		const u64	rowBytes = u64(w) * 4;
		const u8	*in = static_cast<const u8*>(blocks);
		u8			*out = static_cast<u8*>(pixels);
		u8			texels[64];
		for (u32 z = 0; z < size.z(); ++z)
		{
			u8	*slice = out + u64(z) * h * rowBytes;
			for (u32 y = 0; y < h; y += 4)
			{
				// y is below h here, so the unsigned subtraction cannot go negative.
				const u32	rows = h - y < 4 ? h - y : 4;
				for (u32 x = 0; x < w; x += 4)
				{
					const u32	cols = w - x < 4 ? w - x : 4;
					DecodeBlock(in, bc1, bc2, texels);
					in += blockBytes;
					// Edge blocks are stored whole but copied in part: at width 5 the second block
					// of a row supplies one texel, 4 bytes, per line.
					for (u32 r = 0; r < rows; ++r)
						memcpy(slice + (y + r) * rowBytes + u64(x) * 4, texels + r * 16, cols * 4);
				}
			}
		}
		return true;
	}

	//----------------------------------------------------------------------------

	void	_Decompress_BCn_BGRA8(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat, const SImageConvertSettings *)
	{
		QW_PROFILE_SCOPE("_Decompress_BCn_BGRA8");
		DecodeToNewBuffer(result, source, size, srcFormat, &DecompressBC123Surface);
	}

	void	_Decompress_BCnL_BGRA8G(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings)
	{
		QW_PROFILE_SCOPE("_Decompress_BCnL_BGRA8G");
		_Decompress_BCn_BGRA8(result, source, size, srcFormat, dstFormat, settings);
		// The buffer was newly allocated by the decode, so it can be remapped in place without
		// touching the source.
		if (result != nullptr)
			_RemapBGRA8_PixelBuffer_Lookup(result->Data(), result->Data(), DecodedBytes(size), CImagesInternals::s_LinearToSRGB8);
	}

	void	_Decompress_BCnG_BGRA8L(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings)
	{
		QW_PROFILE_SCOPE("_Decompress_BCnG_BGRA8L");
		_Decompress_BCn_BGRA8(result, source, size, srcFormat, dstFormat, settings);
		if (result != nullptr)
			_RemapBGRA8_PixelBuffer_Lookup(result->Data(), result->Data(), DecodedBytes(size), CImagesInternals::s_SRGBToLinear8);
	}

	void	_Decompress_BC5_BGRA8(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat, const SImageConvertSettings *)
	{
		QW_PROFILE_SCOPE("_Decompress_BC5_BGRA8");
		bool	(*decode)(const void *, void *, CImage::EFormat, const CUint3 &) = &CImageCompressionBC5::Decompress;
		DecodeToNewBuffer(result, source, size, srcFormat, decode);
	}

	void	_Transcode_BCn_sRGB(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *)
	{
		QW_PROFILE_SCOPE("_Transcode_BCn_sRGB");
		result = nullptr;
		u32	decodedBytes = 0;
		if (!CheckBlockSource(source, srcFormat, size, decodedBytes))
			return;
		// Held by the converting surface alone: the blocks are rewritten in place.
		// (Decided before this function takes a reference of its own.)
		const bool	inPlace = source->RefCount() == 1;
		// In place, blocks and source share one buffer, so the caller's source ends up holding the
		// rewritten blocks too.
		PRefCountedMemoryBuffer	blocks = inPlace ? source : AllocConvertBuffer(CImage::ComputeSurfaceSize(dstFormat, size));
		if (blocks == nullptr)
			return;
		// Either branch passes the linear format of the pair, and the function called carries the
		// direction.
		if (CImage::IsSRGB(srcFormat))
			_TranscodeBCn_SRGBToLinear(source->Data(), blocks->Data(), dstFormat, size);
		else
			_TranscodeBCn_LinearToSRGB(source->Data(), blocks->Data(), srcFormat, size);
		result = blocks;
	}
}
