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

		// The sampled formats' places in a unit's table of six kernel sets (sRGB
		// twins share their linear format's set); -1 without kernels.
		enum EKernelSlot : s32 { Slot_BGRA8 = 0, Slot_BGRA4, Slot_BC1, Slot_Fp32Lum, Slot_Fp32RGBA, Slot_Fp16RGBA, Slot_Count };
		inline namespace QW_SIMD_ISA_NAMESPACE
		{
		inline s32	KernelSlot(u32 format)
		{
			switch (format)
			{
			case CImage::Format_BGRA8:
			case CImage::Format_BGRA8_sRGB:	return Slot_BGRA8;
			case CImage::Format_BGRA4:
			case CImage::Format_BGRA4_sRGB:	return Slot_BGRA4;
			case CImage::Format_BC1:
			case CImage::Format_BC1_sRGB:	return Slot_BC1;
			case CImage::Format_Fp32Lum:	return Slot_Fp32Lum;
			case CImage::Format_Fp32RGBA:	return Slot_Fp32RGBA;
			case CImage::Format_Fp16RGBA:	return Slot_Fp16RGBA;
			default:						return -1;
			}
		}
		}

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

			// What the decoders read, copied out of the record so that it stays in
			// registers across the output stores (the build does not assume strict
			// aliasing, so fields read through the record would be reloaded).
			struct SView
			{
				const u8	*m_Texels;
				u32			m_Width;
				u32			m_Last;			// width * height - 1
				u32			m_WidthLog2;

				explicit SView(const SImageData &img)
				:	m_Texels(img.m_Texels), m_Width(img.m_Size.x()), m_Last(img.m_Size.x() * img.m_Size.y() - 1), m_WidthLog2(img.m_WidthLog2) {}
			};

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

				// Four coordinates (32 bytes) to four indices (row << log2 width) + column.
				template<bool kWrap>
				QW_FORCEINLINE void	Index4(const CFloat2 *uv, u32 *idx) const
				{
					const __m128i	shift = _mm_cvtsi32_si128(s32(m_Log2));
					const __m128i	cr0 = ColRow<kWrap>(_mm_loadu_ps(&uv[0].x()));
					const __m128i	cr1 = ColRow<kWrap>(_mm_loadu_ps(&uv[2].x()));
					// Each row moved onto its column's lane: lanes 0 and 2 hold the indices.
					const __m128i	s0 = _mm_add_epi32(cr0, _mm_srli_epi64(_mm_sll_epi32(cr0, shift), 32));
					const __m128i	s1 = _mm_add_epi32(cr1, _mm_srli_epi64(_mm_sll_epi32(cr1, shift), 32));
					_mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(s0), _mm_castsi128_ps(s1), _MM_SHUFFLE(2, 0, 2, 0))));
				}
				template<bool kWrap>
				QW_FORCEINLINE u32	Index1(const CFloat2 *uv) const
				{
					alignas(16) u32	cr[4];
					const __m128	t = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv)));
					_mm_store_si128(reinterpret_cast<__m128i*>(cr), ColRow<kWrap>(t));
					return (cr[1] << m_Log2) + cr[0];
				}
				// Column and row of one coordinate.
				template<bool kWrap>
				QW_FORCEINLINE void	ColRow1(const CFloat2 *uv, u32 &x, u32 &y) const
				{
					alignas(16) u32	cr[4];
					const __m128	t = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv)));
					_mm_store_si128(reinterpret_cast<__m128i*>(cr), ColRow<kWrap>(t));
					x = cr[0];
					y = cr[1];
				}
			};

			QW_FORCEINLINE u32	ClampIndex(const SView &img, s32 index)
			{
				return u32(index) > img.m_Last ? img.m_Last : u32(index);
			}

			//------------------------------------------------------------------
			// The per-texel path's addressing: any size, multiplication, fraction wrap.

			// Both axes at once: (u, v) in lanes 0 and 1.
			QW_FORCEINLINE void	TexelColRow(const SImageData &img, const CFloat2 *uv, u32 address, u32 &x, u32 &y)
			{
				__m128			t = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv)));	// any alignment
				const __m128	size = _mm_load_ps(&img.SizeF().x());
				if (address == CImageSampler::AddressMode_Wrap)
				{
					// The fraction, 0 from 2^31 up and for NaN; a set sign bit adds 1 + half a texel.
					const __m128	inRange = _mm_cmplt_ps(_mm_and_ps(t, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))), _mm_set1_ps(2147483648.0f));
					__m128			f = _mm_and_ps(inRange, _mm_sub_ps(t, _mm_cvtepi32_ps(_mm_cvttps_epi32(t))));
					const __m128	negative = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(t), 31));
					f = _mm_add_ps(f, _mm_and_ps(negative, _mm_add_ps(_mm_set1_ps(1.0f), _mm_load_ps(&img.HalfTexel().x()))));
					t = f;
				}
				__m128	p = _mm_max_ps(_mm_mul_ps(t, size), _mm_setzero_ps());		// NaN to 0
				p = _mm_min_ps(p, _mm_sub_ps(size, _mm_set1_ps(1.0f)));
				const __m128i	i = _mm_cvttps_epi32(p);
				x = u32(_mm_cvtsi128_si32(i));
				y = u32(_mm_cvtsi128_si32(_mm_srli_si128(i, 4)));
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
				const __m128i	zero = _mm_setzero_si128();
				const __m128i	b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(s32(t)), zero), zero);
				const __m128	f = _mm_mul_ps(_mm_cvtepi32_ps(b), _mm_set1_ps(kInv255));
				CFloat4			out;
				_mm_storeu_ps(&out.x(), _mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 1, 2)));
				return out;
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
				const __m128i	m = _mm_and_si128(_mm_set1_epi32(s32(w)), _mm_setr_epi32(0x0F00, 0x00F0, 0x000F, 0xF000));
				const __m128	f = _mm_mul_ps(_mm_cvtepi32_ps(m), _mm_setr_ps(kBGRA4Factors[0], kBGRA4Factors[1], kBGRA4Factors[2], kBGRA4Factors[3]));
				CFloat4			out;
				_mm_storeu_ps(&out.x(), f);
				return out;
			}
			QW_FORCEINLINE float	DecodeBGRA4Channel(u32 w, u32 channel)
			{
				return float(w & kBGRA4Masks[channel & 3]) * kBGRA4Factors[channel & 3];
			}

			// BC1: the block of texel (x, y) and the factor row of its code.
			QW_FORCEINLINE const u8	*BC1Block(const SView &img, u32 x, u32 y)
			{
				const u32	log2 = img.m_WidthLog2;
				u32			block;
				if (log2 <= 16)
					block = ((y >> 2) << (log2 > 2 ? log2 - 2 : 0)) + (x >> 2);
				else
					block = (y >> 2) * ((img.m_Width + 3) >> 2) + (x >> 2);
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
			// Fields in place (red 0xF800, green 0x07E0, blue 0x001F) and alpha 255, as floats.
			QW_FORCEINLINE __m128	BC1Endpoint(u32 c)
			{
				const __m128i	f = _mm_and_si128(_mm_set1_epi32(s32(c)), _mm_setr_epi32(0xF800, 0x07E0, 0x001F, 0));
				return _mm_cvtepi32_ps(_mm_or_si128(f, _mm_setr_epi32(0, 0, 0, 255)));
			}
			QW_FORCEINLINE __m128	DecodeBC1Row(u32 c0, u32 c1, u32 row)
			{
				return _mm_add_ps(_mm_mul_ps(BC1Endpoint(c0), _mm_load_ps(g_BC1Factors.m_C0[row])), _mm_mul_ps(BC1Endpoint(c1), _mm_load_ps(g_BC1Factors.m_C1[row])));
			}
			QW_FORCEINLINE CFloat4	DecodeBC1(const u8 *block, u32 x, u32 y)
			{
				CFloat4	out;
				_mm_storeu_ps(&out.x(), DecodeBC1Row(LoadAny<u16>(block), LoadAny<u16>(block + 2), BC1Row(block, x, y)));
				return out;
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
			QW_FORCEINLINE void	SplitIndex(const SView &img, u32 index, u32 &x, u32 &y)
			{
				if (img.m_WidthLog2 <= 16)
				{
					x = index & (img.m_Width - 1);
					y = index >> img.m_WidthLog2;
				}
				else
				{
					x = index % img.m_Width;
					y = index / img.m_Width;
				}
			}

			// Four halves (zero-extended in 32-bit lanes) to floats: the integer rule for
			// non-zero exponents (exponent 31 ordinary), m * 2^-24 for zeros and
			// subnormals (exact, and safe under denormals-are-zero), the sign on top.
			QW_FORCEINLINE __m128	Halves32ToFloats(__m128i h)
			{
				const __m128i	s = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
				const __m128i	em = _mm_and_si128(h, _mm_set1_epi32(0x7FFF));
				const __m128i	normal = _mm_add_epi32(_mm_slli_epi32(em, 13), _mm_set1_epi32(112 << 23));
				const __m128i	small = _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(h, _mm_set1_epi32(0x03FF))), _mm_set1_ps(1.0f / 16777216.0f)));
				const __m128i	eZero = _mm_cmpeq_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7C00)), _mm_setzero_si128());
				return _mm_castsi128_ps(_mm_or_si128(s, _mm_or_si128(_mm_and_si128(eZero, small), _mm_andnot_si128(eZero, normal))));
			}
			// Eight halves: the same value as HalfFloat::ToFloat for every half.
			QW_FORCEINLINE void	HalvesToFloats8(__m128i h, float *out)
			{
				const __m128i	zero = _mm_setzero_si128();
				_mm_storeu_ps(out, Halves32ToFloats(_mm_unpacklo_epi16(h, zero)));
				_mm_storeu_ps(out + 4, Halves32ToFloats(_mm_unpackhi_epi16(h, zero)));
			}
			// Half floats, software: every exponent ordinary, subnormals exact, zeros signed.
			QW_FORCEINLINE CFloat4	DecodeFp16RGBASoft(const u8 *t)
			{
				CFloat4	out;
				_mm_storeu_ps(&out.x(), Halves32ToFloats(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t)), _mm_setzero_si128())));
				return out;
			}
		}
	}
}
