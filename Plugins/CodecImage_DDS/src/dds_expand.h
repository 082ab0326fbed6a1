// The passes over a loaded level that widen 16-bit texels and fill alpha.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace DDS
	{
		// B5G6R5 (little-endian words) into B, G, R bytes; each channel widened by
		// repeating its top bits.
		void	Expand565(const u8 *src, u8 *dst, u64 texels);
		// B5G5R5A1 into B, G, R, A bytes: the channels widened the same way,
		// alpha 255 when bit 15 is set, else 0.
		void	Expand5551(const u8 *src, u8 *dst, u64 texels);
		// Byte 3 of every 4-byte texel to 255.
		void	FillAlpha(u8 *texels, u64 count);
	}
}
