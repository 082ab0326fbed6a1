// Elements of 2, 3 or 4 floats in streams: addressing, single loads, and four
// packed elements turned into one vector per component (lane k = element k)
// and back with whole 16-byte loads and stores. Private to the plug-in's
// sources.
#pragma once

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace CBVM
	{
	inline namespace QW_SIMD_ISA_NAMESPACE
	{
		// Element i of a stream with a byte stride (0: the same element for all).
		template<typename T>
		QW_FORCEINLINE const T	*At(const void *base, u32 i, u32 stride) { return reinterpret_cast<const T *>(static_cast<const u8 *>(base) + u64(i) * stride); }
		template<typename T>
		QW_FORCEINLINE T		*At(void *base, u32 i, u32 stride) { return reinterpret_cast<T *>(static_cast<u8 *>(base) + u64(i) * stride); }

		// One element of 2 to 4 floats, the lanes past it zero; exactly its bytes read.
		template<u32 _Dim>
		QW_FORCEINLINE SIMD::Float4	LoadElement(const float *p)
		{
			if constexpr (_Dim == 2)
				return SIMD::Load2(p);
			else if constexpr (_Dim == 3)
				return SIMD::Load3(p);
			else
				return SIMD::LoadU(p);
		}

		// Reads 4 x _Dim floats at src into rows[0.._Dim-1].
		template<u32 _Dim>
		QW_FORCEINLINE void	LoadSoA(const float *src, SIMD::Float4 rows[4])
		{
			using namespace SIMD;
			if constexpr (_Dim == 2)
			{
				const Float4	a = LoadU(src), b = LoadU(src + 4);		// x0 y0 x1 y1, x2 y2 x3 y3
				rows[0] = Shuffle<0, 2, 0, 2>(a, b);
				rows[1] = Shuffle<1, 3, 1, 3>(a, b);
			}
			else if constexpr (_Dim == 3)
			{
				const Float4	v0 = LoadU(src), v1 = LoadU(src + 4), v2 = LoadU(src + 8);	// x0 y0 z0 x1, y1 z1 x2 y2, z2 x3 y3 z3
				rows[0] = Shuffle<0, 3, 0, 2>(v0, Shuffle<2, 2, 1, 1>(v1, v2));
				rows[1] = Shuffle<0, 2, 0, 2>(Shuffle<1, 1, 0, 0>(v0, v1), Shuffle<3, 3, 2, 2>(v1, v2));
				rows[2] = Shuffle<0, 2, 0, 2>(Shuffle<2, 2, 1, 1>(v0, v1), Shuffle<0, 0, 3, 3>(v2, v2));
			}
			else
			{
				rows[0] = LoadU(src); rows[1] = LoadU(src + 4); rows[2] = LoadU(src + 8); rows[3] = LoadU(src + 12);
				Transpose(rows[0], rows[1], rows[2], rows[3]);
			}
		}

		// The inverse: rows[0.._Dim-1] written as 4 packed elements at dst.
		template<u32 _Dim>
		QW_FORCEINLINE void	StoreSoA(float *dst, const SIMD::Float4 rows[4])
		{
			using namespace SIMD;
			if constexpr (_Dim == 2)
			{
				StoreU(dst, InterleaveLow(rows[0], rows[1]));
				StoreU(dst + 4, InterleaveHigh(rows[0], rows[1]));
			}
			else if constexpr (_Dim == 3)
			{
				const Float4	x = rows[0], y = rows[1], z = rows[2];
				StoreU(dst, Shuffle<0, 2, 0, 2>(Shuffle<0, 0, 0, 0>(x, y), Shuffle<0, 0, 1, 1>(z, x)));
				StoreU(dst + 4, Shuffle<0, 2, 0, 2>(Shuffle<1, 1, 1, 1>(y, z), Shuffle<2, 2, 2, 2>(x, y)));
				StoreU(dst + 8, Shuffle<0, 2, 0, 2>(Shuffle<2, 2, 3, 3>(z, x), Shuffle<3, 3, 3, 3>(y, z)));
			}
			else
			{
				Float4	a = rows[0], b = rows[1], c = rows[2], d = rows[3];
				Transpose(a, b, c, d);
				StoreU(dst, a); StoreU(dst + 4, b); StoreU(dst + 8, c); StoreU(dst + 12, d);
			}
		}
	}
	}
}
