// Half-float array conversions, eight elements per step.
#include "mt_array_half_float.h"

#include <cstring>

#include "mt_half_float.h"
#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace HalfFloat
	{
		using namespace SIMD;

		namespace
		{
			// ---- half to float ----

			QW_FORCEINLINE u32	HalfToFloatBits(u16 h)
			{
				const u32	sign = static_cast<u32>(h & 0x8000u) << 16;
				if ((h & 0x7C00u) != 0)
					return sign | ((static_cast<u32>(h & 0x7FFFu) + 0x1C000u) << 13);
				return sign | s_ToFloatTable[h & 0x7FFFu];		// zero or denormal
			}

			// Four halves in the low 16 bits of each 32-bit lane (upper bits zero).
			QW_FORCEINLINE Int4	HalvesBitRule(Int4 h)
			{
				const Int4	mag = And(h, SLayerSSE2::SplatInt(0x7FFF));
				const Int4	sign = ShiftLeft<16>(And(h, SLayerSSE2::SplatInt(0x8000)));
				return Or(sign, ShiftLeft<13>(Add(mag, SLayerSSE2::SplatInt(0x1C000))));
			}

			// Halves 0 to 3 of h (16-bit lanes) through the table, one float per lane.
			QW_FORCEINLINE Int4	HalvesTable(Int4 h)
			{
				QW_ALIGN(16) u16	in[8];
				QW_ALIGN(16) u32	out[4];
				StoreIntAligned(in, h);
				for (u32 k = 0; k < 4; ++k)
				{
					const u16	v = in[k];
					out[k] = (static_cast<u32>(v & 0x8000u) << 16) | s_ToFloatTable[v & 0x7FFFu];
				}
				return LoadIntAligned(out);
			}

			// Eight halves (four in the low half when `kEight` is false) to floats.
			// One test per step decides: bit rule everywhere, bit rule with zeros
			// masked down to their sign, or the table for every lane.
			template<bool kEight>
			QW_FORCEINLINE void	HalvesToFloats(Int4 halves, Float4 &outLow, Float4 &outHigh)
			{
				const Int4	zero = SLayerSSE2::SplatInt(0);
				const Int4	expZero = CmpEq16(And(halves, SplatInt16(0x7C00)), zero);
				const Int4	mantZero = CmpEq16(And(halves, SplatInt16(0x03FF)), zero);
				Int4		denormal = AndNot(mantZero, expZero);
				Int4		zeros = And(expZero, mantZero);
				if constexpr (!kEight)
				{
					denormal = InterleaveLow64(denormal, zero);
					zeros = InterleaveLow64(zeros, zero);
				}
				const Int4	lo16 = InterleaveLow16(halves, zero);
				const Int4	hi16 = InterleaveHigh16(halves, zero);
				if (QW_UNLIKELY(MoveMask8(denormal) != 0))
				{
					outLow = AsFloat(HalvesTable(halves));
					outHigh = kEight ? AsFloat(HalvesTable(ShiftBytesDown<8>(halves))) : SLayerSSE2::Zero();
					return;
				}
				Int4	lo = HalvesBitRule(lo16);
				Int4	hi = HalvesBitRule(hi16);
				if (MoveMask8(zeros) != 0)
				{
					// Zero lanes keep only their sign bit.
					const Int4	keepLo = InterleaveLow16(zeros, zeros);
					const Int4	keepHi = InterleaveHigh16(zeros, zeros);
					const Int4	signOnly = SLayerSSE2::SplatInt(static_cast<int>(0x80000000u));
					lo = Or(AndNot(keepLo, lo), And(keepLo, And(lo, signOnly)));
					hi = Or(AndNot(keepHi, hi), And(keepHi, And(hi, signOnly)));
				}
				outLow = AsFloat(lo);
				outHigh = AsFloat(hi);
			}

			// Byte addresses: halves read from a file may start at an odd
			// address, where no u16 may be loaded.
			void	ToFloatPacked(const u8 *src, u8 *dst, u32 count)
			{
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
				{
					Float4	lo, hi;
					HalvesToFloats<true>(LoadInt(src + 2u * i), lo, hi);
					StoreU(reinterpret_cast<float *>(dst + 4u * i), lo);
					StoreU(reinterpret_cast<float *>(dst + 4u * i + 16u), hi);
				}
				if (i + 4 <= count)
				{
					Float4	lo, hi;
					HalvesToFloats<false>(LoadInt64(src + 2u * i), lo, hi);
					StoreU(reinterpret_cast<float *>(dst + 4u * i), lo);
					i += 4;
				}
				for (; i < count; ++i)
				{
					u16	h;
					std::memcpy(&h, src + 2u * i, 2);
					const u32	bits = HalfToFloatBits(h);
					std::memcpy(dst + 4u * i, &bits, 4);
				}
			}

			// ---- float to half, half-up rounding ----

			QW_FORCEINLINE u16	FloatBitsToHalfRoundUp(u32 a)
			{
				const u32	s = (a >> 16) & 0x8000u;
				const u32	m = a & 0x7FFFFFFFu;
				if (m <= 0x387FFFFFu)
				{
					const u32	k = 113u - (m >> 23);
					if (k > 31)
						return static_cast<u16>(s);
					const u32	v = ((m & 0x7FFFFFu) | 0x800000u) >> k;
					return static_cast<u16>(s | ((v * 8u + 0x8000u) >> 16));
				}
				if (m < 0x477FF000u)		// below 65520
					return static_cast<u16>(s | ((m * 8u + 0x40008000u) >> 16));
				// Beyond the stored range: the eight-wide re-biasing, saturated to 0x7FFF.
				const u32	v = (m + 0xC8001000u) >> 13;
				return static_cast<u16>(s | (v > 0x7FFFu ? 0x7FFFu : v));
			}

			QW_FORCEINLINE u32	Bits(float f) { u32 b; std::memcpy(&b, &f, 4); return b; }

			// Four floats to four halves (low 64 bits), or false when a lane needs the
			// denormal rule.
			QW_FORCEINLINE Int4	FloatsToHalves8(Float4 a, Float4 b, bool &outDenormal)
			{
				const Int4	ia = AsInt(a), ib = AsInt(b);
				const Int4	magMask = SLayerSSE2::SplatInt(0x7FFFFFFF);
				const Int4	ma = And(ia, magMask), mb = And(ib, magMask);
				// Signed compares are fine: magnitudes are below 2^31.
				const Int4	tinyA = CmpLt(ma, SLayerSSE2::SplatInt(0x33800000));
				const Int4	tinyB = CmpLt(mb, SLayerSSE2::SplatInt(0x33800000));
				const Int4	smallA = CmpLt(ma, SLayerSSE2::SplatInt(0x38800000));
				const Int4	smallB = CmpLt(mb, SLayerSSE2::SplatInt(0x38800000));
				outDenormal = MoveMask8(Or(AndNot(tinyA, smallA), AndNot(tinyB, smallB))) != 0;
				const Int4	rebias = SLayerSSE2::SplatInt(static_cast<int>(0xC8001000u));
				const Int4	ha = AndNot(tinyA, ShiftRightLogical<13>(Add(ma, rebias)));
				const Int4	hb = AndNot(tinyB, ShiftRightLogical<13>(Add(mb, rebias)));
				const Int4	mags = PackSat16(ha, hb);
				const Int4	signs = And(PackSat16(ShiftRightArith<16>(ia), ShiftRightArith<16>(ib)), SplatInt16(static_cast<short>(0x8000)));
				return Or(mags, signs);
			}

			void	FromFloatPacked(const float *src, u16 *dst, u32 count)
			{
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
				{
					bool		denormal;
					const Int4	h = FloatsToHalves8(LoadU(src + i), LoadU(src + i + 4), denormal);
					if (QW_UNLIKELY(denormal))
					{
						for (u32 k = 0; k < 8; ++k)
							dst[i + k] = FloatBitsToHalfRoundUp(Bits(src[i + k]));
					}
					else
						StoreInt(dst + i, h);
				}
				for (; i < count; ++i)
					dst[i] = FloatBitsToHalfRoundUp(Bits(src[i]));
			}

			// Element by element between arbitrary strides; the bytes are copied, so
			// neither side needs any alignment.
			template<typename TFrom, typename TTo, typename TConvert>
			void	ConvertStrided(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count, TConvert convert)
			{
				const u8	*s = static_cast<const u8 *>(src);
				u8			*d = static_cast<u8 *>(dst);
				for (u32 i = 0; i < count; ++i)
				{
					TFrom	a;
					std::memcpy(&a, s + static_cast<ureg>(i) * srcStride, sizeof(TFrom));
					const TTo	b = convert(a);
					std::memcpy(d + static_cast<ureg>(i) * dstStride, &b, sizeof(TTo));
				}
			}

			// ---- float to half, round to nearest even with flush (FromFloat's rule) ----

			QW_FORCEINLINE Int4	NearestEven4(Float4 v)
			{
				const Int4	iv = AsInt(v);
				const Int4	m = And(iv, SLayerSSE2::SplatInt(0x7FFFFFFF));
				const Int4	t = Sub(m, SLayerSSE2::SplatInt(0x38000000));
				const Int4	lsb = And(ShiftRightLogical<13>(t), SLayerSSE2::SplatInt(1));
				Int4		h = ShiftRightLogical<13>(Add(Add(t, SLayerSSE2::SplatInt(0xFFF)), lsb));
				const Int4	flush = CmpLt(m, SLayerSSE2::SplatInt(0x38800000));
				const Int4	over = CmpGt(m, SLayerSSE2::SplatInt(0x47FFEFFF));
				h = AndNot(Or(flush, over), h);
				h = Or(h, And(over, SLayerSSE2::SplatInt(0x7C00)));
				const Int4	sign = And(ShiftRightLogical<16>(iv), SLayerSSE2::SplatInt(0x8000));
				return Or(h, sign);		// one half per 32-bit lane
			}
		}

		void	ToFloat8(Float4 &outLow, Float4 &outHigh, Int4 halves)
		{
			outLow = AsFloat(HalvesTable(halves));
			outHigh = AsFloat(HalvesTable(ShiftBytesDown<8>(halves)));
		}

		void	ToFloatArray(const u16 *src, float *dst, u32 count) { ToFloatPacked(reinterpret_cast<const u8 *>(src), reinterpret_cast<u8 *>(dst), count); }

		void	ToFloatArray(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count)
		{
			if (srcStride == 2 && dstStride == 4)
			{
				ToFloatPacked(static_cast<const u8 *>(src), static_cast<u8 *>(dst), count);
				return;
			}
			ConvertStrided<u16, u32>(src, srcStride, dst, dstStride, count, [](u16 h) { return HalfToFloatBits(h); });
		}

		void	FromFloatArray(const float *src, u16 *dst, u32 count) { FromFloatPacked(src, dst, count); }

		void	FromFloatArray(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count)
		{
			if (srcStride == 4 && dstStride == 2)
			{
				FromFloatPacked(static_cast<const float *>(src), static_cast<u16 *>(dst), count);
				return;
			}
			ConvertStrided<u32, u16>(src, srcStride, dst, dstStride, count, [](u32 bits) { return FloatBitsToHalfRoundUp(bits); });
		}

		void	FromFloatArrayScalar(const float *src, u16 *dst, u32 count)
		{
			for (u32 i = 0; i < count; ++i)
				dst[i] = FloatBitsToHalfRoundUp(Bits(src[i]));
		}

		void	FromFloat3Array(const CFloat4 *src, half3 *dst, u32 count)
		{
			const float	*s = reinterpret_cast<const float *>(src);
			u8			*d = reinterpret_cast<u8 *>(dst);
			u32			i = 0;
			// A step converts whole elements into one lane group each, then drops w
			// while copying out: 8 elements -> 48 bytes, 4 -> 24 bytes.
			auto		step = [&](u32 n)
			{
				QW_ALIGN(16) u16	tmp[32];
				for (u32 k = 0; k < n; k += 2)
				{
					const Int4	a = NearestEven4(LoadU(s + 4 * (i + k)));
					const Int4	b = NearestEven4(LoadU(s + 4 * (i + k + 1)));
					// Lanes hold values <= 0xFFFF: pack through the signed range.
					const Int4	bias = SLayerSSE2::SplatInt(32768);
					const Int4	packed = Xor(PackSat16(Sub(a, bias), Sub(b, bias)), SplatInt16(static_cast<short>(0x8000)));
					StoreIntAligned(tmp + 4 * k, packed);
				}
				for (u32 k = 0; k < n; ++k)
					std::memcpy(d + 6 * static_cast<ureg>(i + k), tmp + 4 * k, 6);
				i += n;
			};
			while (i + 8 <= count)
				step(8);
			if (i + 4 <= count)
				step(4);
			for (; i < count; ++i)
			{
				half3	h;
				h.m_X = FromFloat(s[4 * i]);
				h.m_Y = FromFloat(s[4 * i + 1]);
				h.m_Z = FromFloat(s[4 * i + 2]);
				std::memcpy(d + 6 * static_cast<ureg>(i), &h, 6);
			}
		}

		void	ToFloat3Array(const half3 *src, CFloat4 *dst, u32 count)
		{
			const u8	*s = reinterpret_cast<const u8 *>(src);
			float		*d = reinterpret_cast<float *>(dst);
			u32			i = 0;
			// A step spreads the halves as (x, y, z, 0) groups, then converts them
			// eight at a time: w decodes from half 0 to +0.
			auto		step = [&](u32 n)
			{
				QW_ALIGN(16) u16	tmp[32] = {};
				for (u32 k = 0; k < n; ++k)
					std::memcpy(tmp + 4 * k, s + 6 * static_cast<ureg>(i + k), 6);
				for (u32 k = 0; k < n; k += 2)
				{
					Float4	lo, hi;
					HalvesToFloats<true>(LoadIntAligned(tmp + 4 * k), lo, hi);
					StoreU(d + 4 * (i + k), lo);
					StoreU(d + 4 * (i + k + 1), hi);
				}
				i += n;
			};
			while (i + 8 <= count)
				step(8);
			if (i + 4 <= count)
				step(4);
			for (; i < count; ++i)
			{
				half3	h;
				std::memcpy(&h, s + 6 * static_cast<ureg>(i), 6);
				d[4 * i] = ToFloat(h.m_X);
				d[4 * i + 1] = ToFloat(h.m_Y);
				d[4 * i + 2] = ToFloat(h.m_Z);
				d[4 * i + 3] = 0.0f;
			}
		}
	}
}
