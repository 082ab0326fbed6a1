// What the pixel converters share: the byte/float rules, the luminance
// settings, and the driver that applies the buffer rules (sizes, in place on
// a buffer held once, new buffers otherwise) around a per-pixel kernel.
#pragma once

#include "im_conversion.h"
#include "im_imaging.h"
#include "im_remap.h"

#include "mt_half_float.h"

#include <bit>
#include <cstring>

namespace Flarewisp
{
	namespace ImagingConversion
	{
		// The single-precision value nearest 1/255 (0x3B808081): u(255) is exactly 1.
		inline constexpr float	kByteToUnit = 0.003921569f;

		inline float	U(u32 c) { return float(c) * kByteToUnit; }

		// clamp(trunc(v * 256), 0, 255); NaN, infinities and |v * 256| >= 2^31 give 0.
		inline u8		Q(float v)
		{
			const float	p = v * 256.0f;
			if (!(p > -2147483648.0f && p < 2147483648.0f))
				return 0;
			const s32	t = s32(p);
			return u8(t < 0 ? 0 : t > 255 ? 255 : t);
		}

		inline float	F(u16 h) { return HalfFloat::ToFloat(h); }
		inline u16		H(float v) { return HalfFloat::FromFloat(v); }

		inline u16		Load16(const u8 *p) { u16 v; memcpy(&v, p, 2); return v; }
		inline void		Store16(u8 *p, u16 v) { memcpy(p, &v, 2); }
		inline float	LoadF(const u8 *p) { float v; memcpy(&v, p, 4); return v; }
		inline void		StoreF(u8 *p, float v) { memcpy(p, &v, 4); }

		// How a converter to a luminance format reads a pixel.
		struct SLuma
		{
			bool	m_Single = false;	// one channel alone
			u32		m_Channel = 0;		// 0 R, 1 G, 2 B, 3 A
			float	m_WR = 0.212671f, m_WG = 0.71516f, m_WB = 0.072169f, m_WA = 0.0f;

			explicit SLuma(const SImageConvertSettings *settings)
			{
				if (settings == nullptr)
					return;
				m_WR = settings->m_ChannelWeights.x();
				m_WG = settings->m_ChannelWeights.y();
				m_WB = settings->m_ChannelWeights.z();
				m_WA = settings->m_ChannelWeights.w();
				// Only 0 to 3 name a channel; anything else (negative values too)
				// takes the weights, as 4 and above do.
				m_Single = settings->m_Channel >= 0 && settings->m_Channel <= 3;
				m_Channel = m_Single ? u32(settings->m_Channel) : 0;
			}

			// The BGRA8 byte of the selected channel.
			u32		ByteIndex() const { static const u8 k[4] = { 2, 1, 0, 3 }; return k[m_Channel]; }
			// (u(B) wB + u(R) wR) + (u(G) wG + u(A) wA).
			float	OfBGRA8(const u8 *p) const { return (U(p[0]) * m_WB + U(p[2]) * m_WR) + (U(p[1]) * m_WG + U(p[3]) * m_WA); }
			// (R wR + G wG) + B wB.
			float	OfRGB(float r, float g, float b) const { return (r * m_WR + g * m_WG) + b * m_WB; }
		};

		// Pixel count of a size when every byte size fits 32 bits; false otherwise.
		inline bool	PixelCount(const CUint3 &size, u32 largestPixel, u32 &n)
		{
			// Three 32-bit extents can pass 64 bits: checked, never wrapped.
			u64	count = 0, bytes = 0;
			if (__builtin_mul_overflow(u64(size.x()) * size.y(), u64(size.z()), &count) ||
				__builtin_mul_overflow(count, u64(largestPixel), &bytes) || bytes > 0xFFFFFFFFull)
				return false;
			n = u32(count);
			return true;
		}

		// Applies the buffer rules around `kernel(src, dst, n)`. The kernel walks
		// pixels forward and reads a whole pixel before writing it, so it may run
		// in place whenever the destination pixel is not larger than the source's.
		template<typename _Kernel>
		void	Run(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, u32 srcBpp, u32 dstBpp, bool mayWorkInPlace, _Kernel &&kernel)
		{
			result = nullptr;
			u32	n = 0;
			if (source == nullptr || !PixelCount(size, srcBpp > dstBpp ? srcBpp : dstBpp, n) || source->DataSize() < n * srcBpp)
				return;
			if (mayWorkInPlace && dstBpp <= srcBpp && source->RefCount() == 1)
			{
				kernel(source->Data(), source->Data(), n);
				result = source;
				return;
			}
			PRefCountedMemoryBuffer	out = AllocConvertBuffer(n * dstBpp);
			if (out == nullptr)
				return;
			kernel(source->Data(), out->Data(), n);
			result = out;
		}

		// Per-pixel loop: fn(src pixel, dst pixel).
		template<u32 _SrcBpp, u32 _DstBpp, typename _Fn>
		inline void	ForEachPixel(const u8 *src, u8 *dst, u32 n, _Fn &&fn)
		{
			for (u32 i = 0; i < n; ++i)
				fn(src + u64(i) * _SrcBpp, dst + u64(i) * _DstBpp);
		}

		// Gamma pass over the BGRA8 pixels of a result this conversion owns.
		inline void	RemapResult(const PRefCountedMemoryBuffer &result, const CUint3 &size, const u8 table[256])
		{
			if (result != nullptr)
				_RemapBGRA8_PixelBuffer_Lookup(result->Data(), result->Data(), u64(size.x()) * size.y() * size.z() * 4, table);
		}
	}

	// The base converters, by source file.
	#define QW_CONVERTER(name)	void name(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings)
	namespace ImagingConversion
	{
		// im_conversion_r8, im_conversion_ra8, im_conversion_bgr8
		QW_CONVERTER(Convert_R8L_BGRA8L);
		QW_CONVERTER(Convert_R8L_R32F);
		QW_CONVERTER(Convert_RA8L_BGRA8L);
		QW_CONVERTER(Convert_BGR8L_BGRA8L);
		// im_conversion_bgra8
		QW_CONVERTER(Convert_BGRA8L_BGR8L);
		QW_CONVERTER(Remap_BGRA8_ToSRGB);
		QW_CONVERTER(Remap_BGRA8_ToLinear);
		QW_CONVERTER(_Convert_BGRA8_BGRA4);
		QW_CONVERTER(Convert_BGRA8L_R8L);
		QW_CONVERTER(Convert_BGRA8L_RA8L);
		QW_CONVERTER(Convert_BGRA8L_R32F);
		QW_CONVERTER(Convert_BGRA8L_RA32F);
		QW_CONVERTER(Convert_BGRA8L_R16F);
		QW_CONVERTER(Convert_BGRA8L_RA16F);
		QW_CONVERTER(Convert_BGRA8L_RGBA32F);
		QW_CONVERTER(Convert_BGRA8L_RGBA16F);
		QW_CONVERTER(_Compress_BGRA8_BCn);
		QW_CONVERTER(_Compress_BGRA8_BC5);
		// im_conversion_bgra4
		QW_CONVERTER(Convert_BGRA4L_BGRA8L);
		QW_CONVERTER(Remap_BGRA4_ToSRGB);
		QW_CONVERTER(Remap_BGRA4_ToLinear);
		// im_conversion_r32f, im_conversion_ra32f
		QW_CONVERTER(Convert_R32F_R8L);
		QW_CONVERTER(Convert_R32F_BGRA8L);
		QW_CONVERTER(Convert_R32F_RGBA32F);
		QW_CONVERTER(Convert_R32F_R16F);
		QW_CONVERTER(Convert_RA32F_BGRA8L);
		QW_CONVERTER(Convert_RA32F_RGBA32F);
		// im_conversion_rgba32f
		QW_CONVERTER(Convert_RGBA32F_BGRA8L);
		QW_CONVERTER(Convert_RGBA32F_RGBA16F);
		QW_CONVERTER(Convert_RGBA32F_R32F);
		QW_CONVERTER(Convert_RGBA32F_R16F);
		QW_CONVERTER(Convert_RGBA32F_RA32F);
		QW_CONVERTER(Convert_RGBA32F_RA16F);
		// im_conversion_r16f, im_conversion_ra16f
		QW_CONVERTER(Convert_R16F_R8L);
		QW_CONVERTER(Convert_R16F_BGRA8L);
		QW_CONVERTER(Convert_R16F_R32F);
		QW_CONVERTER(Convert_R16F_RGBA32F);
		QW_CONVERTER(Convert_R16F_RGBA16F);
		QW_CONVERTER(Convert_RA16F_BGRA8L);
		QW_CONVERTER(Convert_RA16F_RGBA32F);
		QW_CONVERTER(Convert_RA16F_RGBA16F);
		// im_conversion_rgba16f
		QW_CONVERTER(Convert_RGBA16F_BGRA8L);
		QW_CONVERTER(Convert_RGBA16F_RGBA32F);
		QW_CONVERTER(Convert_RGBA16F_R32F);
		QW_CONVERTER(Convert_RGBA16F_R16F);
		QW_CONVERTER(Convert_RGBA16F_RA16F);

		// Region converters.
		void	ConvertRegion_RGBA32F_BGRA8L(const void *src, void *dst, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const CUint3 &begin, const CUint3 &end, const SImageConvertSettings *settings);
		void	ConvertRegion_RGBA32F_BGRA8G(const void *src, void *dst, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const CUint3 &begin, const CUint3 &end, const SImageConvertSettings *settings);
		void	ConvertRegion_RGBA32F_RGBA16F(const void *src, void *dst, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const CUint3 &begin, const CUint3 &end, const SImageConvertSettings *settings);
	}
}
