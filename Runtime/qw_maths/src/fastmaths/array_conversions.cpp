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
			QW_FORCEINLINE bool	Aligned16(const void *a, const void *b) { return ((reinterpret_cast<ureg>(a) | reinterpret_cast<ureg>(b)) & 15) == 0; }

			// ---- float to 8 bits: 16 floats per step ----

			// f * scale (+ bias) truncated, the SSE way.
			template<typename TRule>
			QW_FORCEINLINE Int4	Quantize(Float4 v, TRule rule) { return _mm_cvttps_epi32(rule(v)); }

			enum EPack8 { kPackUnsigned, kPackBiased, kPackSigned };

			template<EPack8 kPack>
			QW_FORCEINLINE Int4	Pack8(Int4 a, Int4 b, Int4 c, Int4 d)
			{
				const Int4	lo = _mm_packs_epi32(a, b);
				const Int4	hi = _mm_packs_epi32(c, d);
				if constexpr (kPack == kPackSigned)
					return _mm_packs_epi16(lo, hi);
				const Int4	bytes = _mm_packus_epi16(lo, hi);
				if constexpr (kPack == kPackBiased)
					return _mm_max_epu8(bytes, _mm_set1_epi8(1));
				return bytes;
			}

			template<EPack8 kPack, typename TDst, typename TRule>
			void	FloatTo8(const float *src, TDst *dst, u32 count, TRule rule)
			{
				u32	i = 0;
				for (; i + 16 <= count; i += 16)
				{
					const Int4	r = Pack8<kPack>(Quantize(_mm_loadu_ps(src + i), rule), Quantize(_mm_loadu_ps(src + i + 4), rule),
												 Quantize(_mm_loadu_ps(src + i + 8), rule), Quantize(_mm_loadu_ps(src + i + 12), rule));
					_mm_storeu_si128(reinterpret_cast<Int4 *>(dst + i), r);
				}
				for (; i < count; ++i)
				{
					const Int4	q = Quantize(_mm_set_ss(src[i]), rule);
					const Int4	r = Pack8<kPack>(q, q, q, q);
					dst[i] = static_cast<TDst>(_mm_cvtsi128_si32(r) & 0xFF);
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
					const Int4	bias = _mm_set1_epi32(32768);
					const Int4	packed = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
					return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
				}
				else
					return _mm_packs_epi32(a, b);
			}

			template<bool kUnsigned, typename TDst, typename TRule>
			void	FloatTo16(const float *src, TDst *dst, u32 count, TRule rule)
			{
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
				{
					const Int4	r = Pack16<kUnsigned>(Quantize(_mm_loadu_ps(src + i), rule), Quantize(_mm_loadu_ps(src + i + 4), rule));
					_mm_storeu_si128(reinterpret_cast<Int4 *>(dst + i), r);
				}
				for (; i < count; ++i)
				{
					const Int4	q = Quantize(_mm_set_ss(src[i]), rule);
					dst[i] = static_cast<TDst>(_mm_cvtsi128_si32(Pack16<kUnsigned>(q, q)) & 0xFFFF);
				}
			}

			QW_FORCEINLINE Float4	Scale(Float4 v, float s) { return _mm_mul_ps(v, _mm_set1_ps(s)); }
		}

		void	FloatToUnorm8(const float *src, u8 *dst, u32 count)
		{
			FloatTo8<kPackUnsigned>(src, dst, count, [](Float4 v) { return Scale(v, 256.0f); });
		}

		void	FloatToBiasedU8(const float *src, u8 *dst, u32 count)
		{
			FloatTo8<kPackBiased>(src, dst, count, [](Float4 v) { return _mm_add_ps(Scale(v, 128.0f), _mm_set1_ps(128.5f)); });
		}

		void	FloatToSnorm8(const float *src, s8 *dst, u32 count)
		{
			FloatTo8<kPackSigned>(src, dst, count, [](Float4 v) { return Scale(v, 128.0f); });
		}

		void	FloatToUnorm16(const float *src, u16 *dst, u32 count)
		{
			FloatTo16<true>(src, dst, count, [](Float4 v) { return Scale(v, 65536.0f); });
		}

		void	FloatToBiasedU16(const float *src, u16 *dst, u32 count)
		{
			FloatTo16<true>(src, dst, count, [](Float4 v) { return _mm_add_ps(Scale(v, 32768.0f), _mm_set1_ps(32768.0f)); });
		}

		void	FloatToSnorm16(const float *src, s16 *dst, u32 count)
		{
			FloatTo16<false>(src, dst, count, [](Float4 v) { return Scale(v, 32768.0f); });
		}

		// ---- plain int <-> float ----

		namespace
		{
			template<typename TSrc, typename TDst, typename TOp>
			void	Convert32(const TSrc *src, TDst *dst, u32 count, TOp op)
			{
				u32	i = 0;
				if (Aligned16(src, dst))
				{
					for (; i + 16 <= count; i += 16)
					{
						const Int4	a = op(_mm_load_si128(reinterpret_cast<const Int4 *>(src + i)));
						const Int4	b = op(_mm_load_si128(reinterpret_cast<const Int4 *>(src + i + 4)));
						const Int4	c = op(_mm_load_si128(reinterpret_cast<const Int4 *>(src + i + 8)));
						const Int4	d = op(_mm_load_si128(reinterpret_cast<const Int4 *>(src + i + 12)));
						_mm_store_si128(reinterpret_cast<Int4 *>(dst + i), a);
						_mm_store_si128(reinterpret_cast<Int4 *>(dst + i + 4), b);
						_mm_store_si128(reinterpret_cast<Int4 *>(dst + i + 8), c);
						_mm_store_si128(reinterpret_cast<Int4 *>(dst + i + 12), d);
					}
				}
				for (; i + 4 <= count; i += 4)
					_mm_storeu_si128(reinterpret_cast<Int4 *>(dst + i), op(_mm_loadu_si128(reinterpret_cast<const Int4 *>(src + i))));
				for (; i < count; ++i)
				{
					u32	bits;
					std::memcpy(&bits, src + i, 4);
					bits = static_cast<u32>(_mm_cvtsi128_si32(op(_mm_cvtsi32_si128(static_cast<int>(bits)))));
					std::memcpy(dst + i, &bits, 4);
				}
			}
		}

		void	FloatToInt(const float *src, s32 *dst, u32 count)
		{
			Convert32(src, dst, count, [](Int4 v) { return _mm_cvttps_epi32(_mm_castsi128_ps(v)); });
		}

		void	IntToFloat(const s32 *src, float *dst, u32 count)
		{
			Convert32(src, dst, count, [](Int4 v) { return _mm_castps_si128(_mm_cvtepi32_ps(v)); });
		}

		// ---- decoders ----

		namespace
		{
			template<typename TRule>
			void	Bytes8ToFloat(const u8 *src, float *dst, u32 count, TRule rule)
			{
				const Int4	zero = _mm_setzero_si128();
				u32			i = 0;
				for (; i + 16 <= count; i += 16)
				{
					const Int4	b = _mm_loadu_si128(reinterpret_cast<const Int4 *>(src + i));
					const Int4	lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
					_mm_storeu_ps(dst + i, rule(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero))));
					_mm_storeu_ps(dst + i + 4, rule(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero))));
					_mm_storeu_ps(dst + i + 8, rule(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero))));
					_mm_storeu_ps(dst + i + 12, rule(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))));
				}
				for (; i < count; ++i)
					dst[i] = _mm_cvtss_f32(rule(_mm_cvtsi32_ss(_mm_setzero_ps(), src[i])));
			}
		}

		void	Unorm8ToFloat(const u8 *src, float *dst, u32 count)
		{
			Bytes8ToFloat(src, dst, count, [](Float4 v) { return Scale(v, 0.003921569f); });
		}

		void	BiasedU8ToFloat(const u8 *src, float *dst, u32 count)
		{
			Bytes8ToFloat(src, dst, count, [](Float4 v) { return _mm_sub_ps(Scale(v, 0.007874016f), _mm_set1_ps(1.007874f)); });
		}

		void	Unorm16ToFloat(const u16 *src, float *dst, u32 count)
		{
			const Int4	zero = _mm_setzero_si128();
			u32			i = 0;
			for (; i + 4 <= count; i += 4)
			{
				const Int4	v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const Int4 *>(src + i)), zero);
				_mm_storeu_ps(dst + i, Scale(_mm_cvtepi32_ps(v), 1.5259022e-05f));
			}
			for (; i < count; ++i)
				dst[i] = _mm_cvtss_f32(Scale(_mm_cvtsi32_ss(_mm_setzero_ps(), src[i]), 1.5259022e-05f));
		}

		// ---- strided float4 to four bytes ----

		void	Float4ToUnorm8x4(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count)
		{
			const u8	*s = static_cast<const u8 *>(src);
			u8			*d = static_cast<u8 *>(dst);
			const Float4	scale = _mm_set1_ps(256.0f);
			auto		quant = [scale](const u8 *p) { return _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float *>(p)), scale)); };
			auto		put = [d, dstStride](u32 i, int bytes) { std::memcpy(d + static_cast<ureg>(i) * dstStride, &bytes, 4); };
			u32			i = 0;
			if (srcStride == 16 && (reinterpret_cast<ureg>(s) & 15) == 0)
			{
				for (; i + 4 <= count; i += 4)
				{
					const Int4	r = Pack8<kPackUnsigned>(quant(s + 16 * i), quant(s + 16 * i + 16), quant(s + 16 * i + 32), quant(s + 16 * i + 48));
					put(i, _mm_cvtsi128_si32(r));
					put(i + 1, _mm_cvtsi128_si32(_mm_srli_si128(r, 4)));
					put(i + 2, _mm_cvtsi128_si32(_mm_srli_si128(r, 8)));
					put(i + 3, _mm_cvtsi128_si32(_mm_srli_si128(r, 12)));
				}
				if (i + 2 <= count)
				{
					const Int4	q0 = quant(s + 16 * i), q1 = quant(s + 16 * i + 16);
					const Int4	r = Pack8<kPackUnsigned>(q0, q1, q0, q1);
					put(i, _mm_cvtsi128_si32(r));
					put(i + 1, _mm_cvtsi128_si32(_mm_srli_si128(r, 4)));
					i += 2;
				}
			}
			for (; i < count; ++i)
			{
				const Int4	q = quant(s + static_cast<ureg>(i) * srcStride);
				put(i, _mm_cvtsi128_si32(Pack8<kPackUnsigned>(q, q, q, q)));
			}
		}
	}
}
