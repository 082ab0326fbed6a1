// The AVX2 texel-ID kernel: eight UVs per step over packed views aligned to
// 32 bytes, each lane computing what the SSE2 kernel's lanes do; the rest
// (and every other layout) goes through the SSE2 kernel. Compiled for AVX2
// function by function; chosen only when the features have "AVX2*A".
#include <immintrin.h>

#include "mt_simd_isa.h"

// Everything outside the kernel stays at the baseline: included first.
#include "sampler_cpu_image_coords.h"

QW_SIMD_BEGIN_AVX2

namespace Flarewisp
{
	namespace ImageSamplerCPU
	{
		namespace
		{
			struct SWideTexels8
			{
				__m256	m_Size;
				__m256	m_ClampMax;
				__m256i	m_Mask;
				__m256i	m_Width;
				__m256i	m_Last;
				bool	m_Wrap;

				SWideTexels8(u32 width, u32 height, bool wrap)
				:	m_Size(_mm256_setr_ps(float(width), float(height), float(width), float(height), float(width), float(height), float(width), float(height)))
				,	m_Mask(_mm256_setr_epi32(s32(width - 1), s32(height - 1), s32(width - 1), s32(height - 1), s32(width - 1), s32(height - 1), s32(width - 1), s32(height - 1)))
				,	m_Width(_mm256_set1_epi32(s32(width)))
				,	m_Last(_mm256_set1_epi32(s32(width * height - 1)))
				,	m_Wrap(wrap)
				{
					const float	cu = 1.0f - 0.5f / float(width), cv = 1.0f - 0.5f / float(height);
					m_ClampMax = _mm256_setr_ps(cu, cv, cu, cv, cu, cv, cu, cv);
				}

				// (x, y) texel indices of four UVs.
				QW_FORCEINLINE __m256i	Texels(__m256 uv) const
				{
					if (!m_Wrap)
						return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(uv, _mm256_setzero_ps()), m_ClampMax), m_Size));
					// -1 on every lane whose UV is negative-signed (-0 included), u and v alike.
					const __m256	bias = _mm256_and_ps(_mm256_castsi256_ps(_mm256_srai_epi32(_mm256_castps_si256(uv), 31)), _mm256_set1_ps(-1.0f));
					return _mm256_and_si256(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(uv, m_Size), bias)), m_Mask);
				}

				// min(x + y * w, last) of eight texels, unsigned.
				QW_FORCEINLINE __m256i	IDs(__m256i a, __m256i b) const
				{
					const __m256	af = _mm256_castsi256_ps(a), bf = _mm256_castsi256_ps(b);
					const __m256i	x = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(af, bf, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0));
					const __m256i	y = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(af, bf, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0));
					return _mm256_min_epu32(_mm256_add_epi32(x, _mm256_mullo_epi32(y, m_Width)), m_Last);
				}
			};

			u32		TexelUVToIDs8(s32 *out, const float *in, u32 n, u32 width, u32 height, bool wrap)
			{
				const SWideTexels8	wide(width, height, wrap);
				const u32			blocks = n & ~7u;
				for (u32 i = 0; i < blocks; i += 8)
				{
					const __m256i	a = wide.Texels(_mm256_load_ps(in + 2 * i));
					const __m256i	b = wide.Texels(_mm256_load_ps(in + 2 * i + 8));
					_mm256_store_si256(reinterpret_cast<__m256i*>(out + i), wide.IDs(a, b));
				}
				return blocks;
			}
		}
	}
}

QW_SIMD_END_AVX2

namespace Flarewisp
{
	namespace ImageSamplerCPU
	{
		void	TexelUVToIDs_AVX2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 width, u32 height, bool wrap)
		{
			const u32	n = Count(result);
			const bool	mask = IsPowerOfTwo(width) && IsPowerOfTwo(height);
			const bool	packed = result.Stride() == sizeof(s32) && uv.Stride() == sizeof(CFloat2) && uv.Count() >= n &&
								 ((reinterpret_cast<uintptr_t>(result.Data()) | reinterpret_cast<uintptr_t>(uv.Data())) & 31) == 0;
			u32	done = 0;
			if ((!wrap || mask) && packed && n >= 8)
				done = TexelUVToIDs8(result.Data(), reinterpret_cast<const float*>(uv.Data()), n, width, height, wrap);
			if (done == 0)
				TexelUVToIDs_SSE2(result, uv, width, height, wrap);
			else if (done < n)
				TexelUVToIDs_SSE2(TStridedMemoryView<s32>(result.Data() + done, n - done), TStridedMemoryView<const CFloat2>(uv.Data() + done, n - done), width, height, wrap);
		}
	}
}
