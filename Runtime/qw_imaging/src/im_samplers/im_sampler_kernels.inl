// The point kernels as templates over a format policy: a step of four
// inputs (addressing four-wide, decoding per texel or per group), then one
// input at a time with the same addressing instructions. Included by the
// generic unit and by the AVX2 unit, inside their instruction-set namespace.
//
// A policy F provides:
//   Out                       CFloat4, or float for Fp32Lum
//   Sample(img, x, y)         -> Out,   SampleChannel(img, x, y, channel) -> float
//   Read(img, index)          -> Out,   ReadChannel(img, index, channel) -> float
//   Sample4(img, cr, out)     four samples from (x0, y0, ..., x3, y3)
//   Read4(img, indices, out)  four reads of clamped indices
#pragma once

#include "im_sampler_texels.h"

#include "kr_mem.h"

namespace Flarewisp
{
	namespace ImSampler
	{
		inline namespace QW_SIMD_ISA_NAMESPACE
		{
			QW_FORCEINLINE u32	PackedIndex(const SView &img, u32 x, u32 y) { return (y << img.m_WidthLog2) + x; }

			// Policies of the uncompressed formats: a texel at m_Texels + index * kBytes.
			template<typename TDerived, typename TOut>
			struct TPolicyBase
			{
				typedef TOut	Out;
				static constexpr bool	kPackedIndex = true;	// texels addressed by one index
				static QW_FORCEINLINE Out	Sample(const SView &img, u32 x, u32 y) { return TDerived::Read(img, PackedIndex(img, x, y)); }
				static QW_FORCEINLINE float	SampleChannel(const SView &img, u32 x, u32 y, u32 ch) { return TDerived::ReadChannel(img, PackedIndex(img, x, y), ch); }
				static QW_FORCEINLINE void	Sample4(const SView &img, const u32 *cr, Out *out)
				{
					for (u32 k = 0; k < 4; ++k)
						out[k] = TDerived::Sample(img, cr[2 * k], cr[2 * k + 1]);
				}
				static QW_FORCEINLINE void	Read4(const SView &img, const u32 *idx, Out *out)
				{
					for (u32 k = 0; k < 4; ++k)
						out[k] = TDerived::Read(img, idx[k]);
				}
			};

			struct FBGRA8 : TPolicyBase<FBGRA8, CFloat4>
			{
				static QW_FORCEINLINE CFloat4	Read(const SView &img, u32 i) { return DecodeBGRA8(LoadAny<u32>(img.m_Texels + u64(i) * 4)); }
				static QW_FORCEINLINE float		ReadChannel(const SView &img, u32 i, u32 ch) { return DecodeBGRA8Channel(LoadAny<u32>(img.m_Texels + u64(i) * 4), ch); }
			};

			struct FBGRA4 : TPolicyBase<FBGRA4, CFloat4>
			{
				// Exactly the texel's two bytes: a 1x1 image holds no more.
				static QW_FORCEINLINE CFloat4	Read(const SView &img, u32 i) { return DecodeBGRA4(LoadAny<u16>(img.m_Texels + u64(i) * 2)); }
				static QW_FORCEINLINE float		ReadChannel(const SView &img, u32 i, u32 ch) { return DecodeBGRA4Channel(LoadAny<u16>(img.m_Texels + u64(i) * 2), ch); }
			};

			struct FFp32Lum : TPolicyBase<FFp32Lum, float>
			{
				static QW_FORCEINLINE float	Read(const SView &img, u32 i) { return LoadAny<float>(img.m_Texels + u64(i) * 4); }
				static QW_FORCEINLINE float	ReadChannel(const SView &img, u32 i, u32 ch) { return ch == 3 ? 1.0f : Read(img, i); }
			};

			struct FFp32RGBA : TPolicyBase<FFp32RGBA, CFloat4>
			{
				static QW_FORCEINLINE CFloat4	Read(const SView &img, u32 i) { return LoadAny<CFloat4>(img.m_Texels + u64(i) * 16); }
				static QW_FORCEINLINE float		ReadChannel(const SView &img, u32 i, u32 ch) { return LoadAny<float>(img.m_Texels + u64(i) * 16 + 4 * (ch & 3)); }
			};

			struct FFp16RGBA : TPolicyBase<FFp16RGBA, CFloat4>
			{
				static QW_FORCEINLINE CFloat4	Read(const SView &img, u32 i)
				{
					// Groups of eight halves: the texel's four twice.
					const __m128i	h = _mm_set1_epi64x(LoadAny<s64>(img.m_Texels + u64(i) * 8));
					alignas(16) float	f[8];
					HalvesToFloats8(h, f);
					return CFloat4(f[0], f[1], f[2], f[3]);
				}
				static QW_FORCEINLINE float		ReadChannel(const SView &img, u32 i, u32 ch) { return HalfFloat::ToFloat(LoadAny<u16>(img.m_Texels + u64(i) * 8 + 2 * (ch & 3))); }
				static QW_FORCEINLINE void		Read4(const SView &img, const u32 *idx, CFloat4 *out)
				{
					// Two texels per group of eight halves.
					for (u32 k = 0; k < 4; k += 2)
					{
						const __m128i	h = _mm_set_epi64x(LoadAny<s64>(img.m_Texels + u64(idx[k + 1]) * 8), LoadAny<s64>(img.m_Texels + u64(idx[k]) * 8));
						HalvesToFloats8(h, &out[k].x());
					}
				}
				static QW_FORCEINLINE void		Sample4(const SView &img, const u32 *cr, CFloat4 *out)
				{
					const u32	idx[4] = { PackedIndex(img, cr[0], cr[1]), PackedIndex(img, cr[2], cr[3]), PackedIndex(img, cr[4], cr[5]), PackedIndex(img, cr[6], cr[7]) };
					Read4(img, idx, out);
				}
			};

			struct FBC1
			{
				typedef CFloat4	Out;
				static constexpr bool	kPackedIndex = false;
				static QW_FORCEINLINE CFloat4	Sample(const SView &img, u32 x, u32 y) { return DecodeBC1(BC1Block(img, x, y), x, y); }
				static QW_FORCEINLINE float		SampleChannel(const SView &img, u32 x, u32 y, u32 ch) { return DecodeBC1Channel(BC1Block(img, x, y), x, y, ch); }
				static QW_FORCEINLINE CFloat4	Read(const SView &img, u32 i)
				{
					u32	x, y;
					SplitIndex(img, i, x, y);
					return Sample(img, x, y);
				}
				static QW_FORCEINLINE float		ReadChannel(const SView &img, u32 i, u32 ch)
				{
					u32	x, y;
					SplitIndex(img, i, x, y);
					return SampleChannel(img, x, y, ch);
				}
				static QW_FORCEINLINE void	Sample4(const SView &img, const u32 *cr, CFloat4 *out)
				{
					for (u32 k = 0; k < 4; ++k)
						out[k] = Sample(img, cr[2 * k], cr[2 * k + 1]);
				}
				static QW_FORCEINLINE void	Read4(const SView &img, const u32 *idx, CFloat4 *out)
				{
					for (u32 k = 0; k < 4; ++k)
						out[k] = Read(img, idx[k]);
				}
			};

			//------------------------------------------------------------------
			// Kernels.

			QW_FORCEINLINE void	ColRow4(const SAddressing &a, const CFloat2 *uv, u32 *cr, bool wrap)
			{
				const __m128	t0 = _mm_loadu_ps(&uv[0].x()), t1 = _mm_loadu_ps(&uv[2].x());
				_mm_store_si128(reinterpret_cast<__m128i*>(cr), wrap ? a.WrapColRow(t0) : a.ClampColRow(t0));
				_mm_store_si128(reinterpret_cast<__m128i*>(cr + 4), wrap ? a.WrapColRow(t1) : a.ClampColRow(t1));
			}

			template<typename F, bool kWrap>
			void	KernelSample(const SImageData &img, const CFloat2 *uv, void *outData, u32 count)
			{
				typename F::Out	*out = static_cast<typename F::Out*>(outData);
				const SAddressing	a(img);
				const SView		v(img);
				u32	i = 0;
				if constexpr (F::kPackedIndex)
				{
					for (; i + 4 <= count; i += 4)
					{
						alignas(16) u32	idx[4];
						a.Index4<kWrap>(uv + i, idx);
						F::Read4(v, idx, out + i);
					}
					for (; i < count; ++i)
						out[i] = F::Read(v, a.Index1<kWrap>(uv + i));
				}
				else
				{
					for (; i + 4 <= count; i += 4)
					{
						alignas(16) u32	cr[8];
						ColRow4(a, uv + i, cr, kWrap);
						F::Sample4(v, cr, out + i);
					}
					for (; i < count; ++i)
					{
						u32	x, y;
						a.ColRow1<kWrap>(uv + i, x, y);
						out[i] = F::Sample(v, x, y);
					}
				}
			}

			template<typename F, bool kWrap>
			void	KernelSampleChannel(const SImageData &img, const CFloat2 *uv, float *out, u32 count, CImageSampler::EChannel channel)
			{
				const SAddressing	a(img);
				const SView		v(img);
				const u32	ch = u32(channel) & 3;
				u32	i = 0;
				for (; i + 4 <= count; i += 4)
				{
					if constexpr (F::kPackedIndex)
					{
						alignas(16) u32	idx[4];
						a.Index4<kWrap>(uv + i, idx);
						for (u32 k = 0; k < 4; ++k)
							out[i + k] = F::ReadChannel(v, idx[k], ch);
					}
					else
					{
						alignas(16) u32	cr[8];
						ColRow4(a, uv + i, cr, kWrap);
						for (u32 k = 0; k < 4; ++k)
							out[i + k] = F::SampleChannel(v, cr[2 * k], cr[2 * k + 1], ch);
					}
				}
				for (; i < count; ++i)
				{
					u32	x, y;
					a.ColRow1<kWrap>(uv + i, x, y);
					out[i] = F::SampleChannel(v, x, y, ch);
				}
			}

			template<typename F>
			void	KernelRead(const SImageData &img, const s32 *indices, void *outData, u32 count)
			{
				typename F::Out	*out = static_cast<typename F::Out*>(outData);
				const SView		v(img);
				u32	i = 0;
				for (; i + 4 <= count; i += 4)
				{
					const u32	idx[4] = { ClampIndex(v, indices[i]), ClampIndex(v, indices[i + 1]), ClampIndex(v, indices[i + 2]), ClampIndex(v, indices[i + 3]) };
					F::Read4(v, idx, out + i);
				}
				for (; i < count; ++i)
					out[i] = F::Read(v, ClampIndex(v, indices[i]));
			}

			template<typename F>
			void	KernelReadChannel(const SImageData &img, const s32 *indices, float *out, u32 count, CImageSampler::EChannel channel)
			{
				const u32	ch = u32(channel) & 3;
				const SView	v(img);
				for (u32 i = 0; i < count; ++i)
					out[i] = F::ReadChannel(v, ClampIndex(v, indices[i]), ch);
			}

			// Fp32Lum's channel kernels: alpha is one fill, no texel read.
			QW_FORCEINLINE bool	FillLumAlpha(float *out, u32 count, CImageSampler::EChannel channel)
			{
				if (channel != CImageSampler::Channel_A)
					return false;
				Mem::Fill32(out, 0x3F800000u, count);
				return true;
			}
			template<bool kWrap>
			void	KernelSampleChannelLum(const SImageData &img, const CFloat2 *uv, float *out, u32 count, CImageSampler::EChannel channel)
			{
				if (!FillLumAlpha(out, count, channel))
					KernelSample<FFp32Lum, kWrap>(img, uv, out, count);
			}

			template<typename F>
			constexpr SKernelSet	MakeKernelSet(const char *name)
			{
				return SKernelSet{ &KernelSample<F, false>, &KernelSample<F, true>,
								   &KernelSampleChannel<F, false>, &KernelSampleChannel<F, true>,
								   &KernelRead<F>, &KernelReadChannel<F>, name };
			}
		}
	}
}

namespace Flarewisp
{
	namespace ImSampler
	{
		inline namespace QW_SIMD_ISA_NAMESPACE
		{
			inline void	KernelReadChannelLum(const SImageData &img, const s32 *indices, float *out, u32 count, CImageSampler::EChannel channel)
			{
				if (!FillLumAlpha(out, count, channel))
					KernelRead<FFp32Lum>(img, indices, out, count);
			}

			constexpr SKernelSet	MakeLumKernelSet(const char *name)
			{
				return SKernelSet{ &KernelSample<FFp32Lum, false>, &KernelSample<FFp32Lum, true>,
								   &KernelSampleChannelLum<false>, &KernelSampleChannelLum<true>,
								   &KernelRead<FFp32Lum>, &KernelReadChannelLum, name };
			}
		}
	}
}
