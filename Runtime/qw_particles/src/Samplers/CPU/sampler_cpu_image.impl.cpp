// The texel-ID kernels of the image sampler, behind their dispatch point.
#include "sampler_cpu_image_coords.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"

namespace Flarewisp
{
	namespace ImageSamplerCPU
	{
		const char	kNotPowerOfTwoMessage[] = "Image sampler (texelUVToCoords): source image size is not a power of two";

		void	NotifyNotPowerOfTwo(const char *siteKey)
		{
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), siteKey, kNotPowerOfTwoMessage);
		}

		namespace
		{
			void	TexelUVToIDsGeneric(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 width, u32 height, bool wrap)
			{
				const bool	mask = IsPowerOfTwo(width) && IsPowerOfTwo(height);
				if (wrap && !mask)
					NotifyNotPowerOfTwo("[l.125] @ ../../Runtime/qw_particles/src/Samplers/CPU/sampler_cpu_image.impl");
				const STexelAxis	ax(width, mask);
				const STexelAxis	ay(height, mask);
				const u32			last = width * height - 1;
				const u32			n = Count(result);
				for (u32 i = 0; i < n; ++i)
				{
					const CFloat2	p = uv[i];
					const u32		id = ax.Index(p.x(), wrap) + ay.Index(p.y(), wrap) * width;
					result[i] = s32(id < last ? id : last);
				}
			}
		}

		namespace
		{
			// Four IDs per step: packed, 16-byte aligned UVs and IDs, clamped or
			// wrapped over power-of-two sizes. Every lane computes what the
			// element path does (the same operations in the same order).
			struct SWideIDs
			{
				__m128	m_Size;
				__m128	m_ClampMax;
				__m128i	m_Mask;
				__m128i	m_Width;
				__m128i	m_Last;		// w * h - 1, biased for the signed compare
				bool	m_Wrap;

				SWideIDs(u32 width, u32 height, bool wrap)
				:	m_Size(_mm_setr_ps(float(width), float(height), float(width), float(height)))
				,	m_ClampMax(_mm_setr_ps(1.0f - 0.5f / float(width), 1.0f - 0.5f / float(height), 1.0f - 0.5f / float(width), 1.0f - 0.5f / float(height)))
				,	m_Mask(_mm_setr_epi32(s32(width - 1), s32(height - 1), s32(width - 1), s32(height - 1)))
				,	m_Width(_mm_set1_epi32(s32(width)))
				,	m_Last(_mm_set1_epi32(s32((width * height - 1) ^ 0x80000000u)))
				,	m_Wrap(wrap)
				{
				}

				// (x0, y0, x1, y1) texel indices of two UVs.
				__m128i	Texels(__m128 uv) const
				{
					if (!m_Wrap)
						return _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(uv, _mm_setzero_ps()), m_ClampMax), m_Size));
					const __m128	bias = _mm_and_ps(_mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(uv), 31)), _mm_set1_ps(-1.0f));
					return _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(uv, m_Size), bias)), m_Mask);
				}

				// min(x + y * w, last) of four texels, unsigned.
				__m128i	IDs(__m128i a, __m128i b) const
				{
					const __m128	af = _mm_castsi128_ps(a);
					const __m128	bf = _mm_castsi128_ps(b);
					const __m128i	x = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(2, 0, 2, 0)));
					const __m128i	y = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(3, 1, 3, 1)));
					// y * w in 32 bits: the even and odd lanes through the 64-bit products.
					const __m128i	even = _mm_mul_epu32(y, m_Width);
					const __m128i	odd = _mm_mul_epu32(_mm_srli_si128(y, 4), m_Width);
					const __m128i	yw = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
					const __m128i	id = _mm_add_epi32(x, yw);
					const __m128i	over = _mm_cmpgt_epi32(_mm_xor_si128(id, _mm_set1_epi32(s32(0x80000000u))), m_Last);
					const __m128i	last = _mm_xor_si128(m_Last, _mm_set1_epi32(s32(0x80000000u)));
					return _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, id));
				}
			};

			bool	IsWideLayout(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv)
			{
				return result.Stride() == sizeof(s32) && uv.Stride() == sizeof(CFloat2) && uv.Count() >= result.Count() &&
					   ((reinterpret_cast<uintptr_t>(result.Data()) | reinterpret_cast<uintptr_t>(uv.Data())) & 15) == 0;
			}
		}

		void	TexelUVToIDs(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 width, u32 height, bool wrap)
		{
			const bool	mask = IsPowerOfTwo(width) && IsPowerOfTwo(height);
			const u32	n = Count(result);
			if ((wrap && !mask) || n < 4 || !IsWideLayout(result, uv))
			{
				TexelUVToIDsGeneric(result, uv, width, height, wrap);
				return;
			}
			const SWideIDs	wide(width, height, wrap);
			const float		*in = reinterpret_cast<const float*>(uv.Data());
			s32				*out = result.Data();
			const u32		blocks = n & ~3u;
			for (u32 i = 0; i < blocks; i += 4)
			{
				const __m128i	a = wide.Texels(_mm_load_ps(in + 2 * i));
				const __m128i	b = wide.Texels(_mm_load_ps(in + 2 * i + 4));
				_mm_store_si128(reinterpret_cast<__m128i*>(out + i), wide.IDs(a, b));
			}
			if (blocks < n)
				TexelUVToIDsGeneric(TStridedMemoryView<s32>(out + blocks, n - blocks), TStridedMemoryView<const CFloat2>(uv.Data() + blocks, n - blocks), width, height, wrap);
		}
	}
}
