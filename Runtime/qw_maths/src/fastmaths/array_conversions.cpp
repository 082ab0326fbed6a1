// Float <-> integer array conversions through saturating packs.
//
// Every path (wide step or single element) goes through the same instruction
// sequence, so results never depend on alignment or on the block an element
// falls in.
#include "mt_array_conversions.h"

#include <cstring>

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace SIMD
	{
		namespace
		{
			// OR-ing the addresses lets one test see a stray low bit in either pointer.
			QW_FORCEINLINE bool	Aligned16(const void *a, const void *b) { return ((reinterpret_cast<ureg>(a) | reinterpret_cast<ureg>(b)) & 15) == 0; }

			// ---- float to 8 bits: 16 floats per step ----

			// f * scale (+ bias) truncated, the SSE way.
			template<typename TRule>
			QW_FORCEINLINE Int4	Quantize(Float4 v, TRule rule) { return TruncToInt(rule(v)); }

			// The modes differ in their output range: unsigned gives 0 to 255, biased gives 1 to
			// 255, signed gives -128 to 127.
			enum EPack8 { kPackUnsigned, kPackBiased, kPackSigned };

			// Narrows sixteen ints to bytes in element order, saturating twice. The first pack to
			// signed 16 bits cannot spoil the final clamp: 70000 becomes 32767 and then 255, and
			// -5 stays -5 and then becomes 0 in the unsigned modes. The biased mode lifts 0 to 1,
			// so byte 0 is never produced.
			template<EPack8 kPack>
			QW_FORCEINLINE Int4	Pack8(Int4 a, Int4 b, Int4 c, Int4 d)
			{
				const Int4	lo = PackSat16(a, b);
				const Int4	hi = PackSat16(c, d);
				if constexpr (kPack == kPackSigned)
					return PackSat8(lo, hi);
				const Int4	bytes = PackSatU8(lo, hi);
				if constexpr (kPack == kPackBiased)
					return MaxU8(bytes, SplatInt8(1));
				return bytes;
			}

			template<EPack8 kPack, typename TDst, typename TRule>
			void	FloatTo8(const float *src, TDst *dst, u32 count, TRule rule)
			{
				u32	i = 0;
				for (; i + 16 <= count; i += 16)
				{
					const Int4	r = Pack8<kPack>(Quantize(LoadU(src + i), rule), Quantize(LoadU(src + i + 4), rule),
												 Quantize(LoadU(src + i + 8), rule), Quantize(LoadU(src + i + 12), rule));
					StoreInt(dst + i, r);
				}
				for (; i < count; ++i)
				{
					// The single value goes through the same rule and packs as a full block. Only
					// the lowest byte is kept, so what the other lanes hold does not matter.
					const Int4	q = Quantize(FirstLane(src[i]), rule);
					const Int4	r = Pack8<kPack>(q, q, q, q);
					dst[i] = static_cast<TDst>(IntLane0(r) & 0xFF);
				}
			}

			// ---- float to 16 bits: 8 floats per step ----

			template<bool kUnsigned>
			QW_FORCEINLINE Int4	Pack16(Int4 a, Int4 b)
			{
				if constexpr (kUnsigned)
				{
					// Shift into the signed range, pack with signed saturation, shift back:
					// exactly the clamp to [0, 65535].
					const Int4	bias = SLayerSSE2::SplatInt(32768);
					// SSE2 has no pack from 32 bits to unsigned 16, hence the detour. For example,
					// 70000 - 32768 = 37232 saturates to 0x7FFF, and flipping the top bit gives
					// 0xFFFF. Likewise -5 becomes -32773, saturates to 0x8000 and ends as 0.
					const Int4	packed = PackSat16(Sub(a, bias), Sub(b, bias));
					return Xor(packed, SplatInt16(static_cast<short>(0x8000)));
				}
				else
					return PackSat16(a, b);
			}

			template<bool kUnsigned, typename TDst, typename TRule>
			void	FloatTo16(const float *src, TDst *dst, u32 count, TRule rule)
			{
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
				{
					const Int4	r = Pack16<kUnsigned>(Quantize(LoadU(src + i), rule), Quantize(LoadU(src + i + 4), rule));
					StoreInt(dst + i, r);
				}
				for (; i < count; ++i)
				{
					const Int4	q = Quantize(FirstLane(src[i]), rule);
					dst[i] = static_cast<TDst>(IntLane0(Pack16<kUnsigned>(q, q)) & 0xFFFF);
				}
			}

			QW_FORCEINLINE Float4	Scale(Float4 v, float s) { return Mul(v, Splat(s)); }
		}

		void	FloatToUnorm8(const float *src, u8 *dst, u32 count)
		{
			// Scaling by 256 and truncating gives equal-width steps over [0, 1): 0.5 becomes 128.
			// An input of 1.0 gives 256, which relies on the saturating pack to become 255.
			FloatTo8<kPackUnsigned>(src, dst, count, [](Float4 v) { return Scale(v, 256.0f); });
		}

		void	FloatToBiasedU8(const float *src, u8 *dst, u32 count)
		{
			// The added 128.5 centres zero on byte 128 and rounds to nearest for positive sums.
			// 1.0 gives 256.5, hence 255; -1.0 gives 0.5, which truncates to 0 and is raised to 1
			// by the pack.
			FloatTo8<kPackBiased>(src, dst, count, [](Float4 v) { return Add(Scale(v, 128.0f), Splat(128.5f)); });
		}

		void	FloatToSnorm8(const float *src, s8 *dst, u32 count)
		{
			// 1.0 scales to 128 and saturates to 127, while -1.0 reaches -128. Truncation goes
			// toward zero, so inputs strictly between -1/128 and 1/128 all become 0.
			FloatTo8<kPackSigned>(src, dst, count, [](Float4 v) { return Scale(v, 128.0f); });
		}

		void	FloatToUnorm16(const float *src, u16 *dst, u32 count)
		{
			FloatTo16<true>(src, dst, count, [](Float4 v) { return Scale(v, 65536.0f); });
		}

		void	FloatToBiasedU16(const float *src, u16 *dst, u32 count)
		{
			// Unlike the 8-bit version there is no rounding half and no reserved zero: -1.0 gives
			// 0, 0.0 gives 32768, and 1.0 gives 65536, which is clamped to 65535.
			FloatTo16<true>(src, dst, count, [](Float4 v) { return Add(Scale(v, 32768.0f), Splat(32768.0f)); });
		}

		void	FloatToSnorm16(const float *src, s16 *dst, u32 count)
		{
			FloatTo16<false>(src, dst, count, [](Float4 v) { return Scale(v, 32768.0f); });
		}

		// ---- plain int <-> float ----

		namespace
		{
			// Elements travel as raw 32-bit patterns, and op reinterprets them as needed, so one
			// loop serves both directions. Aligned loads and stores are used only when both
			// pointers allow it. The later loops finish the remainder, or do all the work for
			// unaligned arrays.
			template<typename TSrc, typename TDst, typename TOp>
			void	Convert32(const TSrc *src, TDst *dst, u32 count, TOp op)
			{
				u32	i = 0;
				if (Aligned16(src, dst))
				{
					for (; i + 16 <= count; i += 16)
					{
						const Int4	a = op(LoadIntAligned(src + i));
						const Int4	b = op(LoadIntAligned(src + i + 4));
						const Int4	c = op(LoadIntAligned(src + i + 8));
						const Int4	d = op(LoadIntAligned(src + i + 12));
						StoreIntAligned(dst + i, a);
						StoreIntAligned(dst + i + 4, b);
						StoreIntAligned(dst + i + 8, c);
						StoreIntAligned(dst + i + 12, d);
					}
				}
				for (; i + 4 <= count; i += 4)
					StoreInt(dst + i, op(LoadInt(src + i)));
				for (; i < count; ++i)
				{
					u32	bits;
					// memcpy moves the bits between the float or int element and u32 without
					// breaking the aliasing rules.
					std::memcpy(&bits, src + i, 4);
					bits = static_cast<u32>(IntLane0(op(IntFirstLane(static_cast<int>(bits)))));
					std::memcpy(dst + i, &bits, 4);
				}
			}
		}

		void	FloatToInt(const float *src, s32 *dst, u32 count)
		{
			// Fractions are dropped toward zero, so -2.7 becomes -2.
			Convert32(src, dst, count, [](Int4 v) { return TruncToInt(AsFloat(v)); });
		}

		void	IntToFloat(const s32 *src, float *dst, u32 count)
		{
			// Integers up to 2^24 in magnitude convert exactly; larger ones may be rounded to the
			// nearest value a float can hold.
			Convert32(src, dst, count, [](Int4 v) { return AsInt(IntToFloat(v)); });
		}

		// ---- decoders ----

		namespace
		{
			template<typename TRule>
			void	Bytes8ToFloat(const u8 *src, float *dst, u32 count, TRule rule)
			{
				const Int4	zero = SLayerSSE2::SplatInt(0);
				u32			i = 0;
				for (; i + 16 <= count; i += 16)
				{
					const Int4	b = LoadInt(src + i);
					// Interleaving with zero twice widens each byte to a non-negative 32-bit int.
					// Taking low before high at both levels keeps the sixteen outputs in source
					// order.
					const Int4	lo = InterleaveLow8(b, zero), hi = InterleaveHigh8(b, zero);
					StoreU(dst + i, rule(IntToFloat(InterleaveLow16(lo, zero))));
					StoreU(dst + i + 4, rule(IntToFloat(InterleaveHigh16(lo, zero))));
					StoreU(dst + i + 8, rule(IntToFloat(InterleaveLow16(hi, zero))));
					StoreU(dst + i + 12, rule(IntToFloat(InterleaveHigh16(hi, zero))));
				}
				for (; i < count; ++i)
					dst[i] = Lane0(rule(IntToFloatFirst(SLayerSSE2::Zero(), src[i])));
			}
		}

		void	Unorm8ToFloat(const u8 *src, float *dst, u32 count)
		{
			// The factor is 1/255, although the encoder scales by 256. Bytes still survive a round
			// trip through FloatToUnorm8: 128 decodes to about 0.50196, which scales to about
			// 128.5 and truncates to 128.
			Bytes8ToFloat(src, dst, count, [](Float4 v) { return Scale(v, 0.003921569f); });
		}

		void	BiasedU8ToFloat(const u8 *src, float *dst, u32 count)
		{
			// This is (b - 128) / 127: byte 1 gives about -1, 128 about 0 and 255 about 1. Byte 0,
			// which FloatToBiasedU8 does not emit, would land slightly below -1.
			Bytes8ToFloat(src, dst, count, [](Float4 v) { return Sub(Scale(v, 0.007874016f), Splat(1.007874f)); });
		}

		void	Unorm16ToFloat(const u16 *src, float *dst, u32 count)
		{
			const Int4	zero = SLayerSSE2::SplatInt(0);
			u32			i = 0;
			for (; i + 4 <= count; i += 4)
			{
				// Loads just the 8 bytes of four u16 values, so the last wide step does not read
				// past the array.
				const Int4	v = InterleaveLow16(LoadInt64(src + i), zero);
				StoreU(dst + i, Scale(IntToFloat(v), 1.5259022e-05f));
			}
			for (; i < count; ++i)
				dst[i] = Lane0(Scale(IntToFloatFirst(SLayerSSE2::Zero(), src[i]), 1.5259022e-05f));
		}

		// ---- strided float4 to four bytes ----

		void	Float4ToUnorm8x4(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count)
		{
			const u8	*s = static_cast<const u8 *>(src);
			u8			*d = static_cast<u8 *>(dst);
			const Float4	scale = Splat(256.0f);
			auto		quant = [scale](const u8 *p) { return TruncToInt(Mul(LoadU(reinterpret_cast<const float *>(p)), scale)); };
			// Copying the bytes lets the destination have any alignment and stride. The lowest
			// byte is x, so memory order is x, y, z, w.
			auto		put = [d, dstStride](u32 i, int bytes) { std::memcpy(d + static_cast<ureg>(i) * dstStride, &bytes, 4); };
			u32			i = 0;
			// Only a tightly packed, aligned source takes the grouped steps. Other layouts go
			// through the single-element loop, which uses the same quantise and pack sequence.
			if (srcStride == 16 && (reinterpret_cast<ureg>(s) & 15) == 0)
			{
				for (; i + 4 <= count; i += 4)
				{
					const Int4	r = Pack8<kPackUnsigned>(quant(s + 16 * i), quant(s + 16 * i + 16), quant(s + 16 * i + 32), quant(s + 16 * i + 48));
					put(i, IntLane0(r));
					// Each element owns four consecutive bytes of the pack, so every further shift
					// by 4 brings the next element into lane 0.
					put(i + 1, IntLane0(ShiftBytesDown<4>(r)));
					put(i + 2, IntLane0(ShiftBytesDown<8>(r)));
					put(i + 3, IntLane0(ShiftBytesDown<12>(r)));
				}
				if (i + 2 <= count)
				{
					const Int4	q0 = quant(s + 16 * i), q1 = quant(s + 16 * i + 16);
					// At most three elements remain here. The pair is repeated only to fill the
					// pack, and just its first eight bytes are written; a third element falls to
					// the loop below.
					const Int4	r = Pack8<kPackUnsigned>(q0, q1, q0, q1);
					put(i, IntLane0(r));
					put(i + 1, IntLane0(ShiftBytesDown<4>(r)));
					i += 2;
				}
			}
			for (; i < count; ++i)
			{
				const Int4	q = quant(s + static_cast<ureg>(i) * srcStride);
				put(i, IntLane0(Pack8<kPackUnsigned>(q, q, q, q)));
			}
		}
	}
}
