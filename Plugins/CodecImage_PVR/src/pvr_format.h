// The PVR codec's tables: what a version-3 pixel format loads as, and what
// each runtime format is saved as.
#pragma once

#include "im_image.h"

namespace Flarewisp
{
	namespace PVR
	{
		constexpr u32	kVersionLE = 0x03525650u;	// "PVR" 3 read little-endian
		constexpr u32	kVersionBE = 0x50565203u;
		constexpr u32	kLegacyTag = 0x21525650u;	// "PVR!" at offset 44
		constexpr u32	kChannelTypeFloat = 12;

		// Channel names (first name in the low byte) and bit counts (first in
		// the low byte) of an uncompressed pixel format.
		constexpr u64	Channels(const char *names, u8 b0, u8 b1 = 0, u8 b2 = 0, u8 b3 = 0)
		{
			u64	v = 0;
			for (u32 i = 0; i < 4 && names[i] != '\0'; ++i)
				v |= u64(u8(names[i])) << (8 * i);
			return v | (u64(b0) << 32) | (u64(b1) << 40) | (u64(b2) << 48) | (u64(b3) << 56);
		}

		// A loaded format and what its data needs after reading.
		struct SLoadFormat
		{
			u32		m_Format = CImage::Format_Invalid;
			bool	m_SwapRedBlue = false;	// "rgb"/"rgba" data
			bool	m_Widen = false;		// 16-bit packed 5-6-5 or 5-5-5-1
			u32		m_SourcePixelBits = 0;	// bits of one stored pixel when widening
			u8		m_Bits[4] = {};			// channel bits in name order (widening)
		};

		// The format of a version-3 header (Invalid when none matches).
		SLoadFormat	LoadFormat(u64 pixelFormat, u32 colourSpace, u32 channelType);
		// The format of a legacy header's pixel type (Invalid when none matches).
		u32			LegacyFormat(u32 pixelType, u32 alphaMask);

		// What a runtime format is written as; false for the formats not written.
		struct SSaveFormat
		{
			u64		m_PixelFormat;
			u32		m_ColourSpace;
			u32		m_ChannelType;
		};
		bool		SaveFormat(u32 format, SSaveFormat &out);

		// The next level's size: every axis halved, never below 1.
		inline CUint3	HalfSize(const CUint3 &s)
		{
			return CUint3(s.x() > 1 ? s.x() >> 1 : 1, s.y() > 1 ? s.y() >> 1 : 1, s.z() > 1 ? s.z() >> 1 : 1);
		}
	}
}
