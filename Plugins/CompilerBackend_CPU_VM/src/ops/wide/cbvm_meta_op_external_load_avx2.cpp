// ld of the AVX2 table: the counted load of the generic table on copiers of
// its own, the stream copier templates built on an AVX2 layer: 32-byte
// broadcast stores, the 12-byte fill's 48-byte blocks, the stride-16 repack of
// 12-byte elements eight words a permute, and per-instance lanes four
// elements a step (4-byte elements 16 lanes a step in two 8-lane hardware
// gathers, 8-byte elements in one 64-bit gather). Every path writes the
// generic copiers' bytes and keeps their flags, counters and notes (whose
// sites are the generic copier classes').
//
// Lane indices are below 2^31: the gathers read them signed, each scaled by
// the element size in 64 bits.
#include "cbvm_meta_ops.h"
#include "cbvm_stream_copier.h"
#include "cbvm_wide_handlers.h"

#include <immintrin.h>

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			// The copiers' verbs (see SCopyIsaBase) on 32-byte vectors.
			struct SCopyIsaAVX2
			{
				static QW_TARGET_AVX2 void	Store32(u8 *dst, const u8 *pattern)
				{
					_mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pattern)));
				}

				static QW_TARGET_AVX2 void	Store48(u8 *dst, const u8 *pattern)
				{
					_mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pattern)));
					_mm_store_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 32)));
				}

				// Slots a b c d (64 bytes) -> a0 a1 a2 b0 b1 b2 c0 c1 | c2 d0 d1 d2.
				static QW_TARGET_AVX2 void	Repack16(u8 *dst, const u8 *src)
				{
					const __m256i	ab = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
					const __m256i	cd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
					const __m256i	abPacked = _mm256_permutevar8x32_epi32(ab, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
					const __m256i	c01High = _mm256_permutevar8x32_epi32(cd, _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1));
					const __m256i	rest = _mm256_permutevar8x32_epi32(cd, _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 0));
					_mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blend_epi32(abPacked, c01High, 0xC0));
					_mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm256_castsi256_si128(rest));
				}

				template<u32 _Size>
				static constexpr u32	kGatherLanes = _Size == 4 ? 16 : 4;

				template<u32 _Size>
				static QW_TARGET_AVX2 void	GatherStep(u8 *dst, const u8 *base, const u32 *indices)
				{
					if constexpr (_Size == 4)
					{
						const __m256i	k0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices));
						const __m256i	k1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + 8));
						const __m256i	g0 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), k0, 4);
						const __m256i	g1 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), k1, 4);
						_mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), g0);
						_mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), g1);
					}
					else if constexpr (_Size == 8)
					{
						const __m128i	k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices));
						_mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_i32gather_epi64(reinterpret_cast<const long long*>(base), k, 8));
					}
					else if constexpr (_Size == 12)
					{
						// Eight and four bytes per element: nothing past an element
						// is read (it may lie past the table).
						__m128i			e[4];
						for (u32 j = 0; j < 4; ++j)
						{
							const u8	*p = base + u64(indices[j]) * 12;
							s32			z;
							memcpy(&z, p + 8, 4);
							e[j] = _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), z, 2);
						}
						const __m128i	a012b0 = _mm_blend_epi32(e[0], _mm_shuffle_epi32(e[1], _MM_SHUFFLE(0, 0, 0, 0)), 0x8);
						const __m128i	b12c01 = _mm_unpacklo_epi64(_mm_srli_si128(e[1], 4), e[2]);
						const __m128i	c2d012 = _mm_blend_epi32(_mm_slli_si128(e[3], 4), _mm_shuffle_epi32(e[2], _MM_SHUFFLE(2, 2, 2, 2)), 0x1);
						_mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a012b0);
						_mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), b12c01);
						_mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), c2d012);
					}
					else
					{
						static_assert(_Size == 16);
						for (u32 j = 0; j < 4; ++j)
							_mm_storeu_si128(reinterpret_cast<__m128i*>(dst) + j, _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + u64(indices[j]) * 16)));
					}
				}
			};

			// The entries the load calls: the copier templates inlined whole into
			// functions compiled for AVX2, so their loops run the layer's verbs
			// in place.
			QW_TARGET_AVX2 __attribute__((flatten)) void	LoadStreamAVX2(u32 typeRow, u8 *dst, const u8 *src, u32 srcStride, u32 n)
			{
				LoadStream<true, SCopyIsaAVX2>(typeRow, dst, src, srcStride, n);
			}

			QW_TARGET_AVX2 __attribute__((flatten)) void	GatherStreamAVX2(u32 typeRow, u8 *dst, const u8 *base, const u32 *indices, u32 n)
			{
				GatherStream<SCopyIsaAVX2>(typeRow, dst, base, indices, n);
			}
		}
	}

	u32		CBVM::ExecLoad_AVX2(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX2");
		return ExecLoadWith(context, instruction, &LoadStreamAVX2, &GatherStreamAVX2);
	}
}
