// The bilinear batch kernels, written once for both variants. A unit
// includes this file with a half-float policy THalf:
//   static __m128 Decode4(const u8 *halves)   four halves to floats
//   static __m128 Floor(__m128 p)             the wrap kernels' floor
// Everything here has internal linkage, so a unit compiled for AVX and F16C
// (the variant unit wraps the include in a target region) never lends its
// copies to the baseline unit.
#pragma once

#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "im_sampler.h"

namespace Flarewisp
{
	namespace ImSamplerLinear
	{
		namespace
		{
			typedef CImageSampler::SImageData	SImageData;

			template<typename T>
			QW_FORCEINLINE T	Load(const u8 *p) { T v; std::memcpy(&v, p, sizeof(T)); return v; }

			// floor as ((p + 2^23) - 2^24) + 2^23, one rounding per step, then one down
			// where that rounded up: exact for |p| < 2^23.
			QW_FORCEINLINE __m128	RoundingFloor(__m128 p)
			{
				const __m128	big = _mm_set1_ps(8388608.0f);
				const __m128	r = _mm_add_ps(_mm_sub_ps(_mm_add_ps(p, big), _mm_set1_ps(16777216.0f)), big);
				return _mm_sub_ps(r, _mm_and_ps(_mm_cmplt_ps(p, r), _mm_set1_ps(1.0f)));
			}

			// The four texel indices and the weights of one sample.
			struct SFootprint
			{
				u32		m_Index[4];		// (c, r), (c + 1, r), (c, r + 1), (c + 1, r + 1)
				float	m_Fx;
				float	m_Fy;
			};

			// Any alignment: the per-texel path reads coordinates at any stride.
			QW_FORCEINLINE __m128	LoadUV(const CFloat2 *uv) { return _mm_castsi128_ps(_mm_cvtsi64_si128(Load<s64>(reinterpret_cast<const u8*>(uv)))); }

			// Batch wrap addressing: power-of-two masks, a set sign bit steps down.
			template<typename THalf>
			QW_FORCEINLINE SFootprint	WrapFootprint(const SImageData &img, const CFloat2 *uv)
			{
				const __m128	c = _mm_sub_ps(LoadUV(uv), _mm_load_ps(&img.HalfTexel().x()));
				const __m128	p = _mm_mul_ps(c, _mm_load_ps(&img.SizeF().x()));
				const __m128i	i0 = _mm_add_epi32(_mm_cvttps_epi32(p), _mm_srai_epi32(_mm_castps_si128(c), 31));
				const __m128	f = _mm_sub_ps(p, THalf::Floor(p));
				alignas(16) s32		i[4];
				alignas(16) float	w[4];
				_mm_store_si128(reinterpret_cast<__m128i*>(i), i0);
				_mm_store_ps(w, f);
				const u32	wm = img.m_Size.x() - 1, hm = img.m_Size.y() - 1, log2 = img.m_WidthLog2;
				const u32	c0 = u32(i[0]) & wm, c1 = u32(i[0] + 1) & wm;
				const u32	r0 = (u32(i[1]) & hm) << log2, r1 = (u32(i[1] + 1) & hm) << log2;
				return SFootprint{ { c0 + r0, c1 + r0, c0 + r1, c1 + r1 }, w[0], w[1] };
			}

			// Batch clamp addressing: the footprint at min(c, 1 - 3 half texels), the
			// column in 16 fractional bits; weights from min(c * size, size - 1.001).
			QW_FORCEINLINE SFootprint	ClampFootprint(const SImageData &img, const CFloat2 *uv)
			{
				const __m128	half = _mm_load_ps(&img.HalfTexel().x());
				const __m128	size = _mm_load_ps(&img.SizeF().x());
				const __m128	c = _mm_max_ps(_mm_sub_ps(LoadUV(uv), half), _mm_setzero_ps());	// NaN becomes 0
				const __m128	p = _mm_min_ps(_mm_mul_ps(c, size), _mm_sub_ps(size, _mm_set1_ps(1.001f)));
				const __m128	f = _mm_sub_ps(p, _mm_cvtepi32_ps(_mm_cvttps_epi32(p)));
				const __m128	q = _mm_min_ps(c, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(3.0f), half)));
				const __m128i	t = _mm_cvttps_epi32(_mm_mul_ps(q, _mm_setr_ps(65536.0f, float(img.m_Size.y()), 0.0f, 0.0f)));
				alignas(16) s32		tt[4];
				alignas(16) float	w[4];
				_mm_store_si128(reinterpret_cast<__m128i*>(tt), t);
				_mm_store_ps(w, f);
				const u32	index = u32(s32(((u32(tt[1]) << 16) | (u32(tt[0]) & 0xFFFF))) >> (16 - img.m_WidthLog2));
				const u32	w0 = img.m_Size.x();
				return SFootprint{ { index, index + 1, index + w0, index + w0 + 1 }, w[0], w[1] };
			}

			// The per-texel addressing: any size, the fraction wrap, every index clamped.
			// One axis in scalar single precision, the operations of the vector lanes
			// (out-of-range and NaN conversions give the lowest integer, sums wrap).
			QW_FORCEINLINE s32	TruncLane(float v) { return (v > -2147483648.0f && v < 2147483648.0f) ? s32(v) : s32(0x80000000u); }

			QW_FORCEINLINE void	TexelAxis(float t, float half, float size, s32 last, bool wrap, u32 &i0, u32 &i1, float &f)
			{
				float	c = t - half;
				if (wrap)
				{
					const bool	negative = std::signbit(c);
					const float	frac = std::fabs(c) < 2147483648.0f ? c - float(TruncLane(c)) : 0.0f;
					c = negative ? frac + (1.0f + half) : frac;
				}
				const float	p = c * size;
				const s32	lo = s32(u32(TruncLane(p)) - (std::signbit(c) ? 1u : 0u));
				const s32	hi = s32(u32(lo) + 1u);
				i0 = u32(lo < 0 ? 0 : (lo > last ? last : lo));
				i1 = u32(hi < 0 ? 0 : (hi > last ? last : hi));
				const float	r = ((p + 8388608.0f) - 16777216.0f) + 8388608.0f;
				f = p - (p < r ? r - 1.0f : r);
			}

			QW_FORCEINLINE SFootprint	TexelFootprint(const SImageData &img, const CFloat2 *uv, u32 address)
			{
				const CFloat2	t = Load<CFloat2>(reinterpret_cast<const u8*>(uv));
				const bool		wrap = address == CImageSampler::AddressMode_Wrap;
				const u32		w = img.m_Size.x();
				u32				c0, c1, r0, r1;
				SFootprint		fp;
				TexelAxis(t.x(), img.HalfTexel().x(), img.SizeF().x(), s32(w - 1), wrap, c0, c1, fp.m_Fx);
				TexelAxis(t.y(), img.HalfTexel().y(), img.SizeF().y(), s32(img.m_Size.y() - 1), wrap, r0, r1, fp.m_Fy);
				r0 *= w;
				r1 *= w;
				fp.m_Index[0] = c0 + r0;
				fp.m_Index[1] = c1 + r0;
				fp.m_Index[2] = c0 + r1;
				fp.m_Index[3] = c1 + r1;
				return fp;
			}

			//------------------------------------------------------------------
			// Texels, unscaled, and the float filter.

			template<u32 kFormat, typename THalf>
			QW_FORCEINLINE __m128	Texel(const u8 *texels, u32 index)
			{
				if constexpr (kFormat == CImage::Format_BGRA8)
				{
					const __m128i	zero = _mm_setzero_si128();
					return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(Load<s32>(texels + u64(index) * 4)), zero), zero));
				}
				else if constexpr (kFormat == CImage::Format_BGRA4)
				{
					const __m128i	t = _mm_set1_epi32(s32(Load<u16>(texels + u64(index) * 2)));
					return _mm_cvtepi32_ps(_mm_and_si128(t, _mm_setr_epi32(0x0F00, 0x00F0, 0x000F, 0xF000)));
				}
				else if constexpr (kFormat == CImage::Format_Fp32Lum)
					return _mm_set_ss(Load<float>(texels + u64(index) * 4));
				else if constexpr (kFormat == CImage::Format_Fp32RGBA)
					return _mm_loadu_ps(reinterpret_cast<const float*>(texels + u64(index) * 16));
				else
					return THalf::Decode4(texels + u64(index) * 8);
			}

			// Scaled and in (r, g, b, a) order.
			template<u32 kFormat>
			QW_FORCEINLINE __m128	Finish(__m128 v)
			{
				if constexpr (kFormat == CImage::Format_BGRA8)
					return _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2)), _mm_set1_ps(1.0f / 255.0f));
				else if constexpr (kFormat == CImage::Format_BGRA4)
					return _mm_mul_ps(v, _mm_setr_ps(1.0f / 3840.0f, 1.0f / 240.0f, 1.0f / 15.0f, 1.0f / 61440.0f));
				else
					return v;
			}

			template<u32 kFormat, typename THalf>
			QW_FORCEINLINE __m128	Filter(const u8 *texels, const SFootprint &fp)
			{
				const __m128	t00 = Texel<kFormat, THalf>(texels, fp.m_Index[0]), t10 = Texel<kFormat, THalf>(texels, fp.m_Index[1]);
				const __m128	t01 = Texel<kFormat, THalf>(texels, fp.m_Index[2]), t11 = Texel<kFormat, THalf>(texels, fp.m_Index[3]);
				const __m128	fx = _mm_set1_ps(fp.m_Fx), fy = _mm_set1_ps(fp.m_Fy);
				const __m128	top = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(t10, t00), fx), t00);
				const __m128	bottom = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(t11, t01), fx), t01);
				return Finish<kFormat>(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(bottom, top), fy), top));
			}

			template<u32 kFormat>
			QW_FORCEINLINE void	Store(void *out, u32 i, __m128 v)
			{
				if constexpr (kFormat == CImage::Format_Fp32Lum)
					static_cast<float*>(out)[i] = _mm_cvtss_f32(v);
				else
					_mm_store_ps(&static_cast<CFloat4*>(out)[i].x(), v);
			}

			//------------------------------------------------------------------
			// Fixed-point bodies of the 8-bit clamp kernels.

			// Ht = T00 * 256 + (T10 - T00) * WX, Hb likewise, V = Ht + (Hb / 256 - Ht / 256) * WY,
			// all in 16-bit lanes (every value fits 16 unsigned bits); V / 65280.
			QW_FORCEINLINE __m128	FixedBGRA8(const u8 *texels, const SFootprint &fp)
			{
				const __m128i	zero = _mm_setzero_si128();
				const __m128i	up = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + u64(fp.m_Index[0]) * 4)), zero);
				const __m128i	lo = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + u64(fp.m_Index[2]) * 4)), zero);
				const __m128i	wx = _mm_set1_epi16(s16(s32(fp.m_Fx * 256.0f)));
				const __m128i	wy = _mm_set1_epi16(s16(s32(fp.m_Fy * 256.0f)));
				const __m128i	ht = _mm_add_epi16(_mm_slli_epi16(up, 8), _mm_mullo_epi16(_mm_sub_epi16(_mm_srli_si128(up, 8), up), wx));
				const __m128i	hb = _mm_add_epi16(_mm_slli_epi16(lo, 8), _mm_mullo_epi16(_mm_sub_epi16(_mm_srli_si128(lo, 8), lo), wx));
				const __m128i	v = _mm_add_epi16(ht, _mm_mullo_epi16(_mm_sub_epi16(_mm_srli_epi16(hb, 8), _mm_srli_epi16(ht, 8)), wy));
				const __m128	f = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
				return _mm_mul_ps(_mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 1, 2)), _mm_set1_ps(1.0f / 65280.0f));
			}

			// Nibbles n of a texel pair as n * 4096 in 16-bit lanes (r, g, b, a of each).
			QW_FORCEINLINE __m128i	Nibbles4096(u32 pair)
			{
				const __m128i	t = _mm_unpacklo_epi64(_mm_set1_epi16(s16(pair & 0xFFFF)), _mm_set1_epi16(s16(pair >> 16)));
				const __m128i	masks = _mm_setr_epi16(0x0F00, 0x00F0, 0x000F, s16(0xF000), 0x0F00, 0x00F0, 0x000F, s16(0xF000));
				return _mm_mullo_epi16(_mm_and_si128(t, masks), _mm_setr_epi16(16, 256, 4096, 1, 16, 256, 4096, 1));
			}

			// Per column V = floor(bottom * W / 65536) + floor(top * (65535 - W) / 65536),
			// W = 2 trunc(fy * 32768); then the float blend of the two columns.
			QW_FORCEINLINE __m128	FixedBGRA4(const u8 *texels, const SFootprint &fp)
			{
				const __m128i	top = Nibbles4096(Load<u32>(texels + u64(fp.m_Index[0]) * 2));
				const __m128i	bottom = Nibbles4096(Load<u32>(texels + u64(fp.m_Index[2]) * 2));
				const s32		w = 2 * s32(fp.m_Fy * 32768.0f);
				const __m128i	v = _mm_add_epi16(_mm_mulhi_epu16(bottom, _mm_set1_epi16(s16(w))), _mm_mulhi_epu16(top, _mm_set1_epi16(s16(65535 - w))));
				const __m128i	zero = _mm_setzero_si128();
				const __m128	v0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
				const __m128	v1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero));
				return _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(v1, v0), _mm_set1_ps(fp.m_Fx)), v0), _mm_set1_ps(1.0f / 61440.0f));
			}

			//------------------------------------------------------------------
			// Kernels.

			template<u32 kFormat, typename THalf>
			void	SampleWrap(const SImageData &img, const CFloat2 *uv, void *out, u32 count)
			{
				const u8	*texels = img.m_Texels;
				for (u32 i = 0; i < count; ++i)
					Store<kFormat>(out, i, Filter<kFormat, THalf>(texels, WrapFootprint<THalf>(img, uv + i)));
			}

			template<u32 kFormat, typename THalf>
			void	SampleClamp(const SImageData &img, const CFloat2 *uv, void *out, u32 count)
			{
				const u8	*texels = img.m_Texels;
				u32			i = 0;
				if constexpr (kFormat == CImage::Format_BGRA8 || kFormat == CImage::Format_BGRA4)
				{
					// Groups of four in fixed point; the last count mod 4 through the float filter.
					for (const u32 body = count & ~3u; i < body; ++i)
					{
						const SFootprint	fp = ClampFootprint(img, uv + i);
						Store<kFormat>(out, i, kFormat == CImage::Format_BGRA8 ? FixedBGRA8(texels, fp) : FixedBGRA4(texels, fp));
					}
				}
				for (; i < count; ++i)
					Store<kFormat>(out, i, Filter<kFormat, THalf>(texels, ClampFootprint(img, uv + i)));
			}
		}
	}
}
