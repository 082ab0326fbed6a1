// The per-format tables and the surface size rule.
#include "im_image.h"

namespace Flarewisp
{
	namespace
	{
		// Answers what a pixel format is called, how large its pixels and channels are and which
		// flags it has, all from one constant table indexed by the format number. The same table
		// steers the surface size rule: uncompressed formats multiply the extents by the pixel
		// size, compressed ones count whole blocks. Sizes are computed in 64 bits with saturation,
		// and the 32-bit size and the buffer check are both built on that result.
		struct SFormatInfo
		{
			const char	*m_Name;
			// Bytes per pixel; 0 for block-compressed formats, which have no size of a single
			// pixel.
			u8			m_PixelSize;
			// Bytes per channel; also 0 for BGRA4, whose channels are smaller than a byte.
			u8			m_ChannelSize;
			u8			m_ChannelCount;
			u8			m_Flags;
		};

		constexpr u8	C = CImage::FormatFlag_Compressed;
		constexpr u8	F = CImage::FormatFlag_Float;
		constexpr u8	BC = CImage::FormatFlag_BC123;
		constexpr u8	B5 = CImage::FormatFlag_BC5;
		constexpr u8	E = CImage::FormatFlag_ETC;
		constexpr u8	P = CImage::FormatFlag_PVRTC;
		constexpr u8	S = CImage::FormatFlag_sRGB;

		// Row order must follow the format numbers, since lookups index by them. An sRGB format
		// must come directly after its linear twin, because SRGBFormat looks only at the next row.
		constexpr SFormatInfo	kFormats[CImage::Format_Count] =
		{
			{ "Invalid",			0, 0, 0, 0 },
			{ "Lum8",				1, 1, 1, 0 },
			{ "LumAlpha8",			2, 1, 2, 0 },
			{ "BGR8",				3, 1, 3, 0 },
			{ "BGRA8",				4, 1, 4, 0 },
			{ "BGRA8_sRGB",			4, 1, 4, S },
			{ "BGRA4",				2, 0, 4, 0 },
			{ "BGRA4_sRGB",			2, 0, 4, S },
			{ "BC1",				0, 0, 4, C | BC },
			{ "BC1_sRGB",			0, 0, 4, C | BC | S },
			{ "BC2",				0, 0, 4, C | BC },
			{ "BC2_sRGB",			0, 0, 4, C | BC | S },
			{ "BC3",				0, 0, 4, C | BC },
			{ "BC3_sRGB",			0, 0, 4, C | BC | S },
			{ "BC5_UNorm",			0, 0, 3, C | B5 },
			{ "BC5_SNorm",			0, 0, 3, C | B5 },
			{ "ETC1",				0, 0, 3, C | E },
			{ "ETC2_RGB",			0, 0, 3, C | E },
			{ "ETC2_RGBA",			0, 0, 4, C | E },
			{ "ETC2_RGB_Alpha1",	0, 0, 4, C | E },
			{ "PVRTC1_RGB4",		0, 0, 3, C | P },
			{ "PVRTC1_RGB4_sRGB",	0, 0, 3, C | P | S },
			{ "PVRTC1_RGB2",		0, 0, 3, C | P },
			{ "PVRTC1_RGB2_sRGB",	0, 0, 3, C | P | S },
			{ "PVRTC1_RGBA4",		0, 0, 4, C | P },
			{ "PVRTC1_RGBA4_sRGB",	0, 0, 4, C | P | S },
			{ "PVRTC1_RGBA2",		0, 0, 4, C | P },
			{ "PVRTC1_RGBA2_sRGB",	0, 0, 4, C | P | S },
			{ "Fp32Lum",			4, 4, 1, F },
			{ "Fp32LumAlpha",		8, 4, 2, F },
			{ "Fp32RGBA",			16, 4, 4, F },
			{ "Fp16Lum",			2, 2, 1, F },
			{ "Fp16LumAlpha",		4, 2, 2, F },
			{ "Fp16RGBA",			8, 2, 4, F },
		};

		// Numbers out of range fall back to row 0, "Invalid", so lookups never leave the table.
		inline const SFormatInfo	&Info(u32 format) { return kFormats[format < CImage::Format_Count ? format : 0]; }

		// Rounds up: 5 texels in blocks of 4 give (5 + 3) / 4 = 2 blocks, and 0 texels give 0.
		inline u64	Blocks(u64 extent, u64 blockExtent) { return (extent + blockExtent - 1) / blockExtent; }
		inline u64	Max64(u64 a, u64 b) { return a > b ? a : b; }

		// a * b * c * unit, saturated: a header's three 32-bit extents times a
		// pixel or block size can pass 64 bits, and a wrapped product would
		// read as a small surface.
		u64		Volume(u64 a, u64 b, u64 c, u64 unit)
		{
			u64	ab = 0, abc = 0, bytes = 0;
			if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc) || __builtin_mul_overflow(abc, unit, &bytes))
				return CImage::kSurfaceSizeOverflow;
			return bytes;
		}
	}

	const char	*CImage::GetFormatName(u32 format) { return Info(format).m_Name; }
	u32			CImage::FormatPixelSize(u32 format) { return Info(format).m_PixelSize; }
	u32			CImage::FormatChannelSize(u32 format) { return Info(format).m_ChannelSize; }
	u32			CImage::FormatChannelCount(u32 format) { return Info(format).m_ChannelCount; }
	u32			CImage::FormatFlags(u32 format) { return Info(format).m_Flags; }

	u32		CImage::SRGBFormat(u32 format)
	{
		if (format >= Format_Count)
			return Format_Invalid;
		if (IsSRGB(format))
			return format;
		// BGRA8 steps to BGRA8_sRGB; Lum8 is followed by a format that is not sRGB and is returned
		// unchanged.
		const u32	next = format + 1;
		return next < Format_Count && IsSRGB(next) ? next : format;
	}

	u64		CImage::ComputeSurfaceSize64(u32 format, const CUint3 &size)
	{
		const u64	w = size.x();
		const u64	h = size.y();
		const u64	d = size.z();
		if ((FormatFlags(format) & FormatFlag_Compressed) == 0)
			return Volume(w, h, d, FormatPixelSize(format));
		switch (format)
		{
		case Format_BC1:
		case Format_BC1_sRGB:
		case Format_ETC1:
		case Format_ETC2_RGB:
		case Format_ETC2_RGB_Alpha1:
			// 4x4 blocks of 8 bytes: a 5x5 single slice needs 2 x 2 x 8 = 32 bytes.
			return Volume(Blocks(w, 4), Blocks(h, 4), d, 8);
		case Format_BC2:
		case Format_BC2_sRGB:
		case Format_BC3:
		case Format_BC3_sRGB:
		case Format_BC5_UNorm:
		case Format_BC5_SNorm:
		case Format_ETC2_RGBA:
			return Volume(Blocks(w, 4), Blocks(h, 4), d, 16);
		case Format_PVRTC1_RGB4:
		case Format_PVRTC1_RGB4_sRGB:
		case Format_PVRTC1_RGBA4:
		case Format_PVRTC1_RGBA4_sRGB:
			// Never smaller than 2 by 2 blocks.
			return Volume(Blocks(Max64(w, 8), 4), Blocks(Max64(h, 8), 4), d, 8);
		case Format_PVRTC1_RGB2:
		case Format_PVRTC1_RGB2_sRGB:
		case Format_PVRTC1_RGBA2:
		case Format_PVRTC1_RGBA2_sRGB:
			// Blocks are 8 texels wide and 4 high here, so the minimum of 2 by 2 blocks is 16x8
			// texels: a 4x4 slice still takes 32 bytes.
			return Volume(Blocks(Max64(w, 16), 8), Blocks(Max64(h, 8), 4), d, 8);
		// A compressed format added to the table needs a case above, or its size reads as 0 and
		// SurfaceBufferCovers accepts any buffer.
		default:
			return 0;
		}
	}

	u32		CImage::ComputeSurfaceSize(u32 format, const CUint3 &size)
	{
		const u64	bytes = ComputeSurfaceSize64(format, size);
		// 0 stands both for an empty surface and for one too large for 32 bits; use the 64-bit
		// form to tell them apart.
		return bytes <= 0xFFFFFFFFull ? u32(bytes) : 0u;
	}

	bool	CImage::SurfaceBufferCovers(u32 format, const CUint3 &size, u64 bytes)
	{
		const u64	needed = ComputeSurfaceSize64(format, size);
		// Surfaces beyond the 32-bit size limit are refused however large the buffer is.
		return needed <= 0xFFFFFFFFull && bytes >= needed;
	}
}
