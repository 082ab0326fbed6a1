// BC4 levels into one byte per texel: unsigned blocks through the imaging
// library's interpolated-alpha decoder, signed ones here.
#include "dds_codec.h"
#include "dds_block_walk.h"

#include "im_conversion.h"

namespace Flarewisp
{
	namespace DDS
	{
		namespace
		{
			void	DecodeUnsigned(const u8 *block, u8 texels[16])
			{
				u8	wide[64] = {};
				DecodeBC3AlphaBlock(block, wide);
				for (u32 i = 0; i < 16; ++i)
					texels[i] = wide[i * 4 + 3];
			}

			// The nearest integer of t / divisor (divisor odd: never a tie).
			QW_FORCEINLINE s32	RoundedQuotient(s32 t, s32 divisor)
			{
				const s32	half = divisor / 2;
				return t >= 0 ? (t + half) / divisor : -((half - t) / divisor);
			}

			// Signed endpoints (-128 reads as -127); each value v stored as v + 128.
			void	DecodeSigned(const u8 *block, u8 texels[16])
			{
				const s32	e0 = s8(block[0]) == -128 ? -127 : s32(s8(block[0]));
				const s32	e1 = s8(block[1]) == -128 ? -127 : s32(s8(block[1]));
				s32			palette[8] = { e0, e1, 0, 0, 0, 0, -127, 127 };
				if (e0 > e1)
				{
					for (s32 k = 1; k <= 6; ++k)
						palette[1 + k] = RoundedQuotient((7 - k) * e0 + k * e1, 7);
				}
				else
				{
					for (s32 k = 1; k <= 4; ++k)
						palette[1 + k] = RoundedQuotient((5 - k) * e0 + k * e1, 5);
				}
				u64	bits = 0;
				for (u32 k = 0; k < 6; ++k)
					bits |= u64(block[2 + k]) << (8 * k);
				for (u32 i = 0; i < 16; ++i)
					texels[i] = u8(palette[(bits >> (3 * i)) & 7] + 128);
			}
		}

		void	_DecompressBC4(void *dst, const void *src, u64 dstBytes, u64 srcBytes, const CImageMap &map, u32 dxgiFormat)
		{
			QW_PROFILE_SCOPE("_DecompressBC4");
			u8			*out = static_cast<u8*>(dst);
			const u8	*in = static_cast<const u8*>(src);
			if (dxgiFormat == 81)
				WalkBlocks<8, 1>(out, in, dstBytes, srcBytes, map.m_Size, DecodeSigned);
			else
				WalkBlocks<8, 1>(out, in, dstBytes, srcBytes, map.m_Size, DecodeUnsigned);
		}
	}
}
