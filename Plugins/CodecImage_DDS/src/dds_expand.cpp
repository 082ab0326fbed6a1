// 16-bit texel widening and the alpha fill, sixteen texels a step where SIMD
// pays, the tail one texel at a time with the same arithmetic.
#include "dds_expand.h"

#include "mt_simd_sse2.h"

#include <cstring>

namespace Flarewisp
{
	namespace DDS
	{
		namespace
		{
			QW_FORCEINLINE u32	Widen5(u32 c) { return (c << 3) | (c >> 2); }
			QW_FORCEINLINE u32	Widen6(u32 c) { return (c << 2) | (c >> 4); }

			QW_FORCEINLINE u32	Texel5551(u32 p)
			{
				const u32	b = Widen5(p & 0x1F);
				const u32	g = Widen5((p >> 5) & 0x1F);
				const u32	r = Widen5((p >> 10) & 0x1F);
				const u32	a = (p & 0x8000) != 0 ? 0xFFu : 0u;
				return b | (g << 8) | (r << 16) | (a << 24);
			}

			// One 5-bit channel at bit `kShift` of each 32-bit lane, widened and
			// placed at byte `kByte`.
			template<int kShift, int kByte>
			QW_FORCEINLINE SIMD::Int4	Channel5(SIMD::Int4 p, SIMD::Int4 five)
			{
				using namespace SIMD;
				const Int4	c = And(ShiftRightLogical<kShift>(p), five);
				const Int4	wide = Or(ShiftLeft<3>(c), ShiftRightLogical<2>(c));
				return ShiftLeft<kByte * 8>(wide);
			}

			// Four texels, one per 32-bit lane (high halves zero).
			QW_FORCEINLINE SIMD::Int4	Texels5551(SIMD::Int4 p)
			{
				using namespace SIMD;
				const Int4	five = SLayerSSE2::SplatInt(0x1F);
				const Int4	alpha = ShiftLeft<24>(CmpEq(And(p, SLayerSSE2::SplatInt(0x8000)), SLayerSSE2::SplatInt(0x8000)));
				return Or(Or(Channel5<0, 0>(p, five), Channel5<5, 1>(p, five)), Or(Channel5<10, 2>(p, five), alpha));
			}
		}

		void	Expand565(const u8 *src, u8 *dst, u64 texels)
		{
			for (u64 i = 0; i < texels; ++i)
			{
				const u32	p = u32(src[i * 2]) | (u32(src[i * 2 + 1]) << 8);
				dst[i * 3 + 0] = u8(Widen5(p & 0x1F));
				dst[i * 3 + 1] = u8(Widen6((p >> 5) & 0x3F));
				dst[i * 3 + 2] = u8(Widen5(p >> 11));
			}
		}

		void	Expand5551(const u8 *src, u8 *dst, u64 texels)
		{
			using namespace SIMD;
			const Int4	zero = SLayerSSE2::SplatInt(0);
			u64			i = 0;
			for (; i + 16 <= texels; i += 16)
			{
				const Int4	a = LoadInt(src + i * 2);
				const Int4	b = LoadInt(src + i * 2 + 16);
				StoreInt(dst + i * 4, Texels5551(InterleaveLow16(a, zero)));
				StoreInt(dst + i * 4 + 16, Texels5551(InterleaveHigh16(a, zero)));
				StoreInt(dst + i * 4 + 32, Texels5551(InterleaveLow16(b, zero)));
				StoreInt(dst + i * 4 + 48, Texels5551(InterleaveHigh16(b, zero)));
			}
			for (; i < texels; ++i)
			{
				const u32	t = Texel5551(u32(src[i * 2]) | (u32(src[i * 2 + 1]) << 8));
				memcpy(dst + i * 4, &t, 4);
			}
		}

		void	FillAlpha(u8 *texels, u64 count)
		{
			for (u64 i = 0; i < count; ++i)
				texels[i * 4 + 3] = 0xFF;
		}
	}
}
