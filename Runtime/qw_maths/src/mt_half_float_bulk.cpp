/*
 * Converts arrays between floats and 16-bit halves, through a scalar loop or an F16C kernel that
 * takes eight values per step. FromFloats and ToFloats call whatever function pointer is stored at
 * that moment; SelectKernels replaces both pointers once it is given the CPU capabilities.
 * Exponent 31 holds ordinary numbers here, which the hardware instructions do not support, so the
 * vector code corrects for it in both directions. The vector kernels leave the last count % 8
 * values to the scalar ones.
 */
#include "mt_half_float_bulk.h"
#include "kr_cpu_dispatch.h"

#include <atomic>
#include <immintrin.h>

namespace Flarewisp
{
	namespace HalfFloat
	{
		namespace Bulk
		{
			namespace
			{
				// Four floats to four halves in the low 32 bits of each lane.
				QW_TARGET_F16C QW_FORCEINLINE __m128i _FromFloats4(__m128i bits)
				{
					const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF));
					const __m128i sign = _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(0x8000));
					// Magnitudes are non-negative as signed integers, so signed compares order them.
					const __m128i saturate = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x47FFEFFF));
					// 0x38800000 is 2^-14, the smallest normal half. Smaller inputs become a zero
					// that keeps its sign, so this path writes no denormals; the test is on the
					// input, so a value just under the limit is not rounded up to it.
					const __m128i flush = _mm_cmpgt_epi32(_mm_set1_epi32(0x38800000), magnitude);
					// From 65520 the hardware would round to its infinity: halve first, bump the exponent after.
					const __m128i halve = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x477FEFFF));

					const __m128 value = _mm_castsi128_ps(magnitude);
					const __m128 scaled = _mm_blendv_ps(value, _mm_mul_ps(value, _mm_set1_ps(0.5f)), _mm_castsi128_ps(halve));
					__m128i h = _mm_cvtepu16_epi32(_mm_cvtps_ph(scaled, _MM_FROUND_TO_NEAREST_INT));
					// Adding 0x0400 raises the exponent by one and undoes the halving: 65536 is
					// converted as 32768, giving 0x7800, and ends as 0x7C00.
					h = _mm_add_epi32(h, _mm_and_si128(halve, _mm_set1_epi32(0x0400)));
					h = _mm_blendv_epi8(h, _mm_set1_epi32(0x7C00), saturate);
					h = _mm_andnot_si128(flush, h);
					return _mm_or_si128(h, sign);
				}

				// Eight halves to eight floats.
				QW_TARGET_F16C QW_FORCEINLINE __m256 _ToFloats8(__m128i halves)
				{
					// Exponent 31 is an ordinary exponent here: decode one exponent lower, then double (exact).
					const __m128i exponentMask = _mm_set1_epi16(0x7C00);
					const __m128i top = _mm_cmpeq_epi16(_mm_and_si128(halves, exponentMask), exponentMask);
					// Exponent 31 becomes 30, which keeps the hardware from decoding these lanes
					// as infinity or NaN.
					const __m128i lowered = _mm_sub_epi16(halves, _mm_and_si128(top, _mm_set1_epi16(0x0400)));
					const __m256 value = _mm256_cvtph_ps(lowered);
					// Sign extension widens each 16-bit mask to a full 32-bit lane.
					const __m256i top32 = _mm256_insertf128_si256(_mm256_castsi128_si256(_mm_cvtepi16_epi32(top)),
																  _mm_cvtepi16_epi32(_mm_srli_si128(top, 8)), 1);
					return _mm256_blendv_ps(value, _mm256_add_ps(value, value), _mm256_castsi256_ps(top32));
				}
			}

			void FromFloatsScalar(const float *src, u16 *dst, u32 count)
			{
				for (u32 i = 0; i < count; ++i)
					dst[i] = FromFloat(src[i]);
			}

			void ToFloatsScalar(const u16 *src, float *dst, u32 count)
			{
				for (u32 i = 0; i < count; ++i)
				{
					const u16 h = src[i];
					// The table is indexed by the 15 magnitude bits; the sign moves from bit 15 to
					// bit 31. 0xBC00 reads entry 0x3C00 and sets 0x80000000.
					dst[i] = std::bit_cast<float>(s_ToFloatTable[h & 0x7FFFu] | (static_cast<u32>(h & 0x8000u) << 16));
				}
			}

			QW_TARGET_F16C void FromFloatsF16C(const float *src, u16 *dst, u32 count)
			{
				u32 i = 0;
				for (; i + 8 <= count; i += 8)
				{
					const __m128i lo = _FromFloats4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
					const __m128i hi = _FromFloats4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 4)));
					// The pack must be the unsigned one: negative halves are 0x8000 and above,
					// which a signed pack would clamp to 0x7FFF.
					_mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_packus_epi32(lo, hi));
				}
				FromFloatsScalar(src + i, dst + i, count - i);
			}

			QW_TARGET_F16C void ToFloatsF16C(const u16 *src, float *dst, u32 count)
			{
				u32 i = 0;
				for (; i + 8 <= count; i += 8)
					_mm256_storeu_ps(dst + i, _ToFloats8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i))));
				ToFloatsScalar(src + i, dst + i, count - i);
			}

			namespace
			{
				typedef void	(*FnFromFloats)(const float *, u16 *, u32);
				typedef void	(*FnToFloats)(const u16 *, float *, u32);

				// The variants in use; the baseline until the kernel's capabilities say otherwise.
				std::atomic<FnFromFloats>	g_FromFloats{ &FromFloatsScalar };
				std::atomic<FnToFloats>		g_ToFloats{ &ToFloatsScalar };
				std::atomic<bool>			g_UsesF16C{ false };

				// The F16C variants use AVX encodings too.
				void	SelectKernels(const CPU::CCaps *caps)
				{
					const bool	f16c = caps != nullptr && caps->UseF16C() && caps->HasFeature(CPU::Feature_AVX);
					// Relaxed order is enough because each pointer is usable by itself and
					// publishes no other data.
					g_FromFloats.store(f16c ? &FromFloatsF16C : &FromFloatsScalar, std::memory_order_relaxed);
					g_ToFloats.store(f16c ? &ToFloatsF16C : &ToFloatsScalar, std::memory_order_relaxed);
					g_UsesF16C.store(f16c, std::memory_order_relaxed);
				}

				// The atomics above are constant-initialised, so a selection made during static
				// initialisation is not overwritten by their initialisers.
				CPU::CDispatchTable	g_Dispatch(&SelectKernels);
			}

			bool F16CSupported()
			{
				// Reports the selected kernels, not the bare CPU feature, so it is false until a
				// selection has chosen F16C.
				return g_UsesF16C.load(std::memory_order_relaxed);
			}

			const char *PathName()
			{
				return F16CSupported() ? "AVX-F16C" : "Generic SIMD";
			}

			void FromFloats(const float *src, u16 *dst, u32 count)
			{
				g_FromFloats.load(std::memory_order_relaxed)(src, dst, count);
			}

			void ToFloats(const u16 *src, float *dst, u32 count)
			{
				g_ToFloats.load(std::memory_order_relaxed)(src, dst, count);
			}
		}
	}
}
