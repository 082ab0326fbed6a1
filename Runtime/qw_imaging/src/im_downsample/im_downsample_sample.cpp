// Bilinear samples at destination pixel centres with wrap addressing, one
// coordinate at a time: the weights and the filter of the image sampler's
// per-texel functions (any source size, every index clamped to the image).
#include "im_downsample_sample.h"
#include "mt_half_float.h"
#include "mt_array_half_float.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace DownsampleSample
	{
		namespace
		{
			constexpr u32	kBatch = 256;

			struct SSource
			{
				const u8	*m_Texels;
				u32			m_Width;
				u32			m_Height;
				u32			m_Format;
				float		m_SizeF[2];
				float		m_HalfTexel[2];
			};

			// floor through single-precision rounding at 2^23 (exact below 2^23).
			float	_Floor(float p)
			{
				const float	r = ((p + 8388608.0f) - 16777216.0f) + 8388608.0f;
				return p < r ? r - 1.0f : r;
			}

			s32	_Trunc(float v)
			{
				return std::fabs(v) < 2147483648.0f ? static_cast<s32>(v) : 0;
			}

			struct SFootprint
			{
				u64		m_Index[4];		// (c0, r0), (c1, r0), (c0, r1), (c1, r1)
				float	m_Fx;
				float	m_Fy;
			};

			SFootprint	_Address(const SSource &s, float u, float v)
			{
				SFootprint	fp;
				const float	uv[2] = { u, v };
				const u32	size[2] = { s.m_Width, s.m_Height };
				s32			i0[2];
				s32			i1[2];
				float		f[2];
				for (u32 a = 0; a < 2; ++a)
				{
					float		c = uv[a] - s.m_HalfTexel[a];
					const bool	negative = std::signbit(c);
					const float	t = std::fabs(c) < 2147483648.0f ? static_cast<float>(_Trunc(c)) : c;
					c = c - t;
					if (negative)
						c = c + (1.0f + s.m_HalfTexel[a]);
					const float	p = c * s.m_SizeF[a];
					s32			lo = _Trunc(p) - (std::signbit(c) ? 1 : 0);
					s32			hi = lo + 1;
					const s32	last = static_cast<s32>(size[a] - 1);
					lo = lo < 0 ? 0 : (lo > last ? last : lo);
					hi = hi < 0 ? 0 : (hi > last ? last : hi);
					i0[a] = lo;
					i1[a] = hi;
					f[a] = p - _Floor(p);
				}
				const u64	w = s.m_Width;
				fp.m_Index[0] = u64(i0[0]) + u64(i0[1]) * w;
				fp.m_Index[1] = u64(i1[0]) + u64(i0[1]) * w;
				fp.m_Index[2] = u64(i0[0]) + u64(i1[1]) * w;
				fp.m_Index[3] = u64(i1[0]) + u64(i1[1]) * w;
				fp.m_Fx = f[0];
				fp.m_Fy = f[1];
				return fp;
			}

			float	_Filter(float t00, float t10, float t01, float t11, float fx, float fy)
			{
				const float	top = (t10 - t00) * fx + t00;
				const float	bottom = (t11 - t01) * fx + t01;
				return (bottom - top) * fy + top;
			}

			// Four unscaled components of a texel, in memory order.
			void	_Texel(const SSource &s, u64 index, float out[4])
			{
				switch (s.m_Format)
				{
				case CImage::Format_BGRA8:
				case CImage::Format_BGRA8_sRGB:
				{
					const u8	*p = s.m_Texels + index * 4;
					for (u32 c = 0; c < 4; ++c)
						out[c] = static_cast<float>(p[c]);
					break;
				}
				case CImage::Format_Fp32Lum:
				{
					float	l;
					std::memcpy(&l, s.m_Texels + index * 4, 4);
					out[0] = l;
					out[1] = out[2] = out[3] = 0.0f;
					break;
				}
				case CImage::Format_Fp32RGBA:
					std::memcpy(out, s.m_Texels + index * 16, 16);
					break;
				default:	// Fp16RGBA
				{
					u16	h[4];
					std::memcpy(h, s.m_Texels + index * 8, 8);
					for (u32 c = 0; c < 4; ++c)
						out[c] = HalfFloat::ToFloat(h[c]);
					break;
				}
				}
			}

			CFloat4	_SampleTexel(const SSource &s, float u, float v)
			{
				const SFootprint	fp = _Address(s, u, v);
				float				t[4][4];
				for (u32 k = 0; k < 4; ++k)
					_Texel(s, fp.m_Index[k], t[k]);
				float	r[4];
				for (u32 c = 0; c < 4; ++c)
					r[c] = _Filter(t[0][c], t[1][c], t[2][c], t[3][c], fp.m_Fx, fp.m_Fy);
				switch (s.m_Format)
				{
				case CImage::Format_BGRA8:
				case CImage::Format_BGRA8_sRGB:
				{
					const float	k = 1.0f / 255.0f;
					return CFloat4(r[2] * k, r[1] * k, r[0] * k, r[3] * k);
				}
				case CImage::Format_Fp32Lum:
					return CFloat4(r[0], r[0], r[0], 1.0f);
				default:
					return CFloat4(r[0], r[1], r[2], r[3]);
				}
			}

			u8	_ToByte(float c)
			{
				const float	v = c * 256.0f;
				// NaN and negatives go to 0, everything from 255 up to 255.
				if (!(v > 0.0f))
					return 0;
				return v >= 255.0f ? 255 : static_cast<u8>(static_cast<u32>(v));
			}

			// One batch of samples into destination pixels of `format`.
			void	_WriteSamples(const CFloat4 *samples, u32 count, u8 *dst, u32 format)
			{
				switch (format)
				{
				case CImage::Format_BGRA8:
				case CImage::Format_BGRA8_sRGB:
					for (u32 i = 0; i < count; ++i)
					{
						dst[4 * i + 0] = _ToByte(samples[i].z());
						dst[4 * i + 1] = _ToByte(samples[i].y());
						dst[4 * i + 2] = _ToByte(samples[i].x());
						dst[4 * i + 3] = _ToByte(samples[i].w());
					}
					break;
				case CImage::Format_Fp32Lum:
					for (u32 i = 0; i < count; ++i)
					{
						const float	l = (samples[i].x() * 0.212671f + samples[i].y() * 0.71516f) + samples[i].z() * 0.072169f;
						std::memcpy(dst + 4 * i, &l, 4);
					}
					break;
				case CImage::Format_Fp16RGBA:
					HalfFloat::FromFloatArray(reinterpret_cast<const float *>(samples), reinterpret_cast<u16 *>(dst), count * 4);
					break;
				default:
					break;
				}
			}
		}

		bool	SampleCentres(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize, u32 format)
		{
			if (format != CImage::Format_BGRA8 && format != CImage::Format_BGRA8_sRGB && format != CImage::Format_Fp32Lum &&
				format != CImage::Format_Fp32RGBA && format != CImage::Format_Fp16RGBA)
				return false;
			if (src == nullptr || srcSize.x() == 0 || srcSize.y() == 0)
				return false;

			SSource	s;
			s.m_Texels = static_cast<const u8 *>(src);
			s.m_Width = srcSize.x();
			s.m_Height = srcSize.y();
			s.m_Format = format;
			s.m_SizeF[0] = static_cast<float>(srcSize.x());
			s.m_SizeF[1] = static_cast<float>(srcSize.y());
			s.m_HalfTexel[0] = 0.5f / s.m_SizeF[0];
			s.m_HalfTexel[1] = 0.5f / s.m_SizeF[1];

			const float	mx = 1.0f / static_cast<float>(dstSize.x());
			const float	my = 1.0f / static_cast<float>(dstSize.y());
			const float	hx = 0.5f * mx;
			const float	hy = 0.5f * my;
			const u32	pixelSize = CImage::FormatPixelSize(format);
			const u32	depth = dstSize.z() == 0 ? 1 : dstSize.z();

			alignas(16) CFloat2	coords[kBatch];
			alignas(16) CFloat4	samples[kBatch];
			u8					*out = static_cast<u8 *>(dst);
			u32					pending = 0;
			auto				flush = [&]()
			{
				if (format == CImage::Format_Fp32RGBA)
				{
					// Samples go straight into the destination.
					for (u32 i = 0; i < pending; ++i)
					{
						const CFloat4	v = _SampleTexel(s, coords[i].x(), coords[i].y());
						std::memcpy(out + u64(i) * 16, &v, 16);
					}
				}
				else
				{
					for (u32 i = 0; i < pending; ++i)
						samples[i] = _SampleTexel(s, coords[i].x(), coords[i].y());
					_WriteSamples(samples, pending, out, format);
				}
				out += u64(pending) * pixelSize;
				pending = 0;
			};
			for (u32 z = 0; z < depth; ++z)
				for (u32 y = 0; y < dstSize.y(); ++y)
					for (u32 x = 0; x < dstSize.x(); ++x)
					{
						coords[pending++] = CFloat2(static_cast<float>(x) * mx + hx, static_cast<float>(y) * my + hy);
						if (pending == kBatch)
							flush();
					}
			if (pending != 0)
				flush();
			return true;
		}
	}
}
