// Whole-surface pixel converters: the contract every converter-table entry
// follows, and the entries whose source is block-compressed.
//
// A converter (FnConvertSurface) gets the result reference to fill, the
// source buffer, the surface size (width, height, depth), the source and
// destination formats and optional settings. It leaves the result null on
// failure (a failed allocation, or a source buffer shorter than its surface)
// and the source untouched. An entry that may work in place does so only on a
// source buffer held once, and then returns that very buffer; otherwise the
// result is a new 16-byte aligned buffer of exactly the destination's size.
//
// Block sources: BC1, BC2 and BC3 (and their sRGB forms) decode to BGRA8, with
// a gamma pass when the destination's transfer function differs; BC5 decodes
// to BGRA8 or BGRA8_sRGB alike; BC1/BC2/BC3 move between their linear and sRGB
// forms by rewriting the block endpoints (in place on a buffer held once).
// Every depth slice is decoded: the result holds w x h x depth BGRA8 pixels.
#pragma once

#include "im_image.h"

namespace Flarewisp
{
	// Read only by converters whose destination is a luminance format.
	struct SImageConvertSettings
	{
		CFloat4	m_ChannelWeights = CFloat4(0.212671f, 0.71516f, 0.072169f, 0.0f);	// R, G, B, A
		s32		m_Channel = 4;		// 0..3: that channel alone (R, G, B, A); 4 and above: the weights
	};

	typedef void	(*FnConvertSurface)(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size,
										CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings);
	// Converts the pixels of the box [begin, end) between two images of the same size.
	typedef void	(*FnConvertRegion)(const void *src, void *dst, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat,
									   const CUint3 &begin, const CUint3 &end, const SImageConvertSettings *settings);

	// A new buffer of `bytes` with 16-byte aligned data, or null.
	PRefCountedMemoryBuffer	AllocConvertBuffer(u32 bytes);

	// Block decoding. `texels` receives 16 BGRA8 texels (64 bytes) in block order.
	void	DecodeBC1ColorBlock(const u8 block[8], u8 texels[64]);
	// Writes only the alpha bytes (byte 3 of each texel).
	void	DecodeBC2AlphaBlock(const u8 block[8], u8 texels[64]);
	void	DecodeBC3AlphaBlock(const u8 block[8], u8 texels[64]);
	// A BC1, BC2 or BC3 surface (or sRGB form) into w x h x depth BGRA8 pixels;
	// no gamma work. Texels of edge blocks outside the surface are dropped.
	bool	DecompressBC123Surface(const void *blocks, void *pixels, CImage::EFormat format, const CUint3 &size);

	// Converter-table entries with block sources.
	void	_Decompress_BCn_BGRA8(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings);
	void	_Decompress_BCnL_BGRA8G(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings);
	void	_Decompress_BCnG_BGRA8L(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings);
	void	_Decompress_BC5_BGRA8(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings);
	void	_Transcode_BCn_sRGB(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings);
}
