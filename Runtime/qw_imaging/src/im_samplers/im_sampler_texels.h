// Texel decoding and addressing shared by the point kernels and the
// per-texel path. Everything here is inline and sits in the instruction-set
// namespace of the unit that includes it, so the AVX2 unit's copies never
// stand in for the baseline ones.
//
// The kernels' addressing of one coordinate is written with the same SSE
// instructions as their four-wide steps, so a sample is the same texel
// whatever its place in a batch.
#pragma once

#include <cstring>
#include <emmintrin.h>

#include "im_sampler.h"

#include "kr_half_float.h"
#include "mt_simd_isa.h"

namespace Flarewisp
{
	namespace ImSampler
	{
		typedef CImageSampler::SImageData	SImageData;

		struct SKernelSet
		{
			CImageSampler::FnKernelSample			m_SampleClamp;
			CImageSampler::FnKernelSample			m_SampleWrap;
			CImageSampler::FnKernelSampleChannel	m_SampleChannelClamp;
			CImageSampler::FnKernelSampleChannel	m_SampleChannelWrap;
			CImageSampler::FnKernelRead				m_Read;
			CImageSampler::FnKernelReadChannel		m_ReadChannel;
			const char								*m_Name;
		};

		// Null for formats without kernels.
		const SKernelSet	*GenericKernels(u32 format);
		// Null for formats without kernels; only to be used when the features allow.
		const SKernelSet	*AVX2Kernels(u32 format);

		// The BC1 factor tables: index code * 2 + (1 in three-colour mode).
		struct SBC1Factors
		{
			alignas(16) float	m_C0[8][4];
			alignas(16) float	m_C1[8][4];
		};
		extern const SBC1Factors	g_BC1Factors;

		static constexpr float	kInv255 = 1.0f / 255.0f;

		inline namespace QW_SIMD_ISA_NAMESPACE
		{
			template<typename T>
			QW_FORCEINLINE T	LoadAny(const u8 *p) { T v; memcpy(&v, p, sizeof(T)); return v; }

			//------------------------------------------------------------------
			// Kernel addressing.

			struct SAddressing
			{
				__m128	m_Size;		// (w, h, w, h)
				__m128	m_Bound;	// 1 - 0.5 / size
				__m128i	m_Mask;		// size - 1
				u32		m_Log2;

				explicit SAddressing(const SImageData &img)
				{
					m_Size = _mm_load_ps(&img.SizeF().x());
					m_Bound = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_load_ps(&img.HalfTexel().x()));
					const s32	wm = s32(img.m_Size.x() - 1), hm = s32(img.m_Size.y() - 1);
					m_Mask = _mm_setr_epi32(wm, hm, wm, hm);
					m_Log2 = img.m_WidthLog2;
				}

				// (u0, v0, u1, v1) to (x0, y0, x1, y1).
				QW_FORCEINLINE __m128i	ClampColRow(__m128 t) const
				{
					t = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), m_Bound);	// max first: NaN becomes 0
					return _mm_cvttps_epi32(_mm_mul_ps(t, m_Size));
				}
				QW_FORCEINLINE __m128i	WrapColRow(__m128 t) const
				{
					// A set sign bit (-0.0 included) steps down by one; out-of-range lanes
					// convert to 0x80000000 and the mask keeps them inside the image.
					const __m128i	c = _mm_cvttps_epi32(_mm_mul_ps(t, m_Size));
					return _mm_and_si128(_mm_add_epi32(c, _mm_srai_epi32(_mm_castps_si128(t), 31)), m_Mask);
				}
				template<bool kWrap>
				QW_FORCEINLINE __m128i	ColRow(__m128 t) const { return kWrap ? WrapColRow(t) : ClampColRow(t); }

				template<bool kWrap>
				QW_FORCEINLINE void	Index2(const CFloat2 *uv, u32 *idx) const		// two coordinates, 16 bytes
				{
					alignas(16) u32	cr[4];
					_mm_store_si128(reinterpret_cast<__m128i*>(cr), ColRow<kWrap>(_mm_loadu_ps(&uv->x())));
					idx[0] = (cr[1] << m_Log2) + cr[0];
					idx[1] = (cr[3] << m_Log2) + cr[2];
				}
				template<bool kWrap>
				QW_FORCEINLINE u32	Index1(const CFloat2 *uv) const
				{
					alignas(16) u32	cr[4];
					const __m128	t = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(uv)));
					_mm_store_si128(reinterpret_cast<__m128i*>(cr), ColRow<kWrap>(t));
					return (cr[1] << m_Log2) + cr[0];
				}
				// Column and row of one coordinate.
				template<bool kWrap>
				QW_FORCEINLINE void	ColRow1(const CFloat2 *uv, u32 &x, u32 &y) const
				{
					alignas(16) u32	cr[4];
					const __m128	t = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(uv)));
					_mm_store_si128(reinterpret_cast<__m128i*>(cr), ColRow<kWrap>(t));
					x = cr[0];
					y = cr[1];
				}
			};

			QW_FORCEINLINE u32	ClampIndex(const SImageData &img, s32 index)
			{
				const u32	last = img.m_Size.x() * img.m_Size.y() - 1;
				return u32(index) > last ? last : u32(index);
			}

			//------------------------------------------------------------------
			// The per-texel path's addressing: any size, multiplication, fraction wrap.

			QW_FORCEINLINE u32	TexelAxis(float t, float size, float halfTexel, u32 address)
			{
				float	f = t;
				if (address == CImageSampler::AddressMode_Wrap)
				{
					if (!(__builtin_fabsf(t) < 2147483648.0f))	// NaN too
						f = 0.0f;
					else
						f = t - float(s32(t));
					if (__builtin_signbit(t))
						f += 1.0f + halfTexel;
				}
				float	p = f * size;
				p = p > 0.0f ? p : 0.0f;		// NaN to 0
				p = p < size - 1.0f ? p : size - 1.0f;
				return u32(p);
			}
			QW_FORCEINLINE void	TexelColRow(const SImageData &img, const CFloat2 *uv, u32 address, u32 &x, u32 &y)
			{
				const CFloat2	c = LoadAny<CFloat2>(reinterpret_cast<const u8*>(uv));
				x = TexelAxis(c.x(), img.SizeF().x(), img.HalfTexel().x(), address);
				y = TexelAxis(c.y(), img.SizeF().y(), img.HalfTexel().y(), address);
			}
			QW_FORCEINLINE u32	TexelIndex(const SImageData &img, const CFloat2 *uv, u32 address)
			{
				u32	x, y;
				TexelColRow(img, uv, address, x, y);
				return y * img.m_Size.x() + x;
			}

			//------------------------------------------------------------------
			// Decoders.

			QW_FORCEINLINE CFloat4	DecodeBGRA8(u32 t)
			{
				return CFloat4(float((t >> 16) & 0xFF) * kInv255, float((t >> 8) & 0xFF) * kInv255, float(t & 0xFF) * kInv255, float(t >> 24) * kInv255);
			}
			QW_FORCEINLINE float	DecodeBGRA8Channel(u32 t, u32 channel)
			{
				static constexpr u8	kShift[4] = { 16, 8, 0, 24 };
				return float((t >> kShift[channel & 3]) & 0xFF) * kInv255;
			}

			static constexpr u32	kBGRA4Masks[4] = { 0x0F00, 0x00F0, 0x000F, 0xF000 };
			static constexpr float	kBGRA4Factors[4] = { 1.0f / 3840.0f, 1.0f / 240.0f, 1.0f / 15.0f, 1.0f / 61440.0f };

			QW_FORCEINLINE CFloat4	DecodeBGRA4(u32 w)
			{
				return CFloat4(float(w & 0x0F00) * kBGRA4Factors[0], float(w & 0x00F0) * kBGRA4Factors[1], float(w & 0x000F) * kBGRA4Factors[2], float(w & 0xF000) * kBGRA4Factors[3]);
			}
			QW_FORCEINLINE float	DecodeBGRA4Channel(u32 w, u32 channel)
			{
				return float(w & kBGRA4Masks[channel & 3]) * kBGRA4Factors[channel & 3];
			}

			// BC1: the block of texel (x, y) and the factor row of its code.
			QW_FORCEINLINE const u8	*BC1Block(const SImageData &img, u32 x, u32 y)
			{
				const u32	log2 = img.m_WidthLog2;
				u32			block;
				if (log2 <= 16)
					block = ((y >> 2) << (log2 > 2 ? log2 - 2 : 0)) + (x >> 2);
				else
					block = (y >> 2) * ((img.m_Size.x() + 3) >> 2) + (x >> 2);
				return img.m_Texels + u64(block) * 8;
			}
			QW_FORCEINLINE u32	BC1Row(const u8 *block, u32 x, u32 y)
			{
				const u32	c0 = LoadAny<u16>(block), c1 = LoadAny<u16>(block + 2);
				const u32	bits = LoadAny<u32>(block + 4);
				const u32	code = (bits >> (2 * ((y & 3) * 4 + (x & 3)))) & 3;
				return code * 2 + (c0 <= c1 ? 1 : 0);
			}
			QW_FORCEINLINE float	BC1Field(u32 c, u32 channel)
			{
				static constexpr u32	kMasks[4] = { 0xF800, 0x07E0, 0x001F, 0 };
				return channel == 3 ? 255.0f : float(c & kMasks[channel]);
			}
			QW_FORCEINLINE CFloat4	DecodeBC1(const u8 *block, u32 x, u32 y)
			{
				const u32		row = BC1Row(block, x, y);
				const u32		c0 = LoadAny<u16>(block), c1 = LoadAny<u16>(block + 2);
				const float		*f0 = g_BC1Factors.m_C0[row], *f1 = g_BC1Factors.m_C1[row];
				CFloat4			r;
				for (u32 i = 0; i < 4; ++i)
					r[i] = BC1Field(c0, i) * f0[i] + BC1Field(c1, i) * f1[i];
				return r;
			}
			QW_FORCEINLINE float	DecodeBC1Channel(const u8 *block, u32 x, u32 y, u32 channel)
			{
				const u32	row = BC1Row(block, x, y);
				if (channel == 3)
					return row == 7 ? 0.0f : 1.0f;	// code 3 in three-colour mode: transparent
				const u32	c0 = LoadAny<u16>(block), c1 = LoadAny<u16>(block + 2);
				return BC1Field(c0, channel) * g_BC1Factors.m_C0[row][channel] + BC1Field(c1, channel) * g_BC1Factors.m_C1[row][channel];
			}
			// Read-by-index position: shift form for power-of-two widths, division otherwise.
			QW_FORCEINLINE void	SplitIndex(const SImageData &img, u32 index, u32 &x, u32 &y)
			{
				if (img.m_WidthLog2 <= 16)
				{
					x = index & (img.m_Size.x() - 1);
					y = index >> img.m_WidthLog2;
				}
				else
				{
					x = index % img.m_Size.x();
					y = index / img.m_Size.x();
				}
			}

			// Half floats, software: every exponent ordinary, subnormals exact, zeros signed.
			QW_FORCEINLINE CFloat4	DecodeFp16RGBASoft(const u8 *t)
			{
				u16	h[4];
				memcpy(h, t, 8);
				return CFloat4(HalfFloat::ToFloat(h[0]), HalfFloat::ToFloat(h[1]), HalfFloat::ToFloat(h[2]), HalfFloat::ToFloat(h[3]));
			}
			// Group conversion of eight halves with the integer rule; the table path for a
			// group holding a subnormal. Same values as HalfFloat::ToFloat for every half.
			QW_FORCEINLINE void	HalvesToFloats8(__m128i h, float *out)
			{
				const __m128i	zero = _mm_setzero_si128();
				const __m128i	e = _mm_and_si128(h, _mm_set1_epi16(0x7C00));
				const __m128i	m = _mm_and_si128(h, _mm_set1_epi16(0x03FF));
				const __m128i	eZero = _mm_cmpeq_epi16(e, zero);
				const __m128i	sub = _mm_andnot_si128(_mm_cmpeq_epi16(m, zero), eZero);
				if (_mm_movemask_epi8(sub) != 0)
				{
					alignas(16) u16	hv[8];
					_mm_store_si128(reinterpret_cast<__m128i*>(hv), h);
					for (u32 i = 0; i < 8; ++i)
						out[i] = HalfFloat::ToFloat(hv[i]);
					return;
				}
				// Sign and exponent/mantissa placed in the top half of each 32-bit lane.
				const __m128i	s = _mm_and_si128(h, _mm_set1_epi16(s16(0x8000)));
				const __m128i	em = _mm_andnot_si128(eZero, _mm_add_epi16(_mm_srli_epi16(_mm_and_si128(h, _mm_set1_epi16(0x7FFF)), 3), _mm_set1_epi16(0x3800)));
				// (e >> 3) + 0x3800 in the upper 16 bits, the mantissa's top bits fit below:
				// m << 13 spans bits 13-22, i.e. bits 13-15 of the low half and 0-6 of the high half.
				const __m128i	hi = _mm_or_si128(s, em);			// sign | exponent | mantissa >> 3
				const __m128i	lo = _mm_andnot_si128(eZero, _mm_slli_epi16(m, 13));	// the 3 low mantissa bits
				_mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(lo, hi));
				_mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(lo, hi));
			}
		}
	}
}
