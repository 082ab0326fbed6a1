// ld of the AVX2 table: the counted load of the generic table with hardware
// gathers for per-instance lanes: 4-byte elements 16 lanes a step (two 8-lane
// gathers), 8-byte elements 4 a step (64-bit gathers), 16-byte elements 4 a
// step; bools and 12-byte elements, and the last lanes, element by element.
// Lane indices are below 2^31 (the gathers read them signed).
#define QW_CBVM_WIDE_TARGET	QW_TARGET_AVX2
#define QW_CBVM_WIDE_NS		WideAVX2
#include "cbvm_wide_lanes.impl"

#include "cbvm_meta_ops.h"
#include "cbvm_stream_copier.h"
#include "cbvm_wide_handlers.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace WideAVX2
		{
			namespace
			{
				QW_CBVM_WIDE_TARGET void	GatherStreamWide(u32 typeRow, u8 *dst, const u8 *base, const u32 *indices, u32 n)
				{
					const SCopyKind	kind = CopyKindOf(typeRow);
					u32				i = 0;
					switch (kind.m_Class)
					{
					case CopyClass_4:
						for (; i + 16 <= n; i += 16)
						{
							const __m256i	k0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i));
							const __m256i	k1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i + 8));
							const __m256i	g0 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), k0, 4);
							const __m256i	g1 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), k1, 4);
							StoreI8(dst + 4 * i, 0, g0);
							StoreI8(dst + 4 * i, 1, g1);
						}
						break;
					case CopyClass_8:
						for (; i + 4 <= n; i += 4)
						{
							const __m128i	k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i));
							StoreI8(dst + 8 * i, 0, _mm256_i32gather_epi64(reinterpret_cast<const long long*>(base), k, 8));
						}
						break;
					case CopyClass_16:
						for (; i + 4 <= n; i += 4)
						{
							__m128i	e[4];
							for (u32 j = 0; j < 4; ++j)
								e[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + u64(indices[i + j]) * 16));
							for (u32 j = 0; j < 4; ++j)
								StoreI4(dst + 16 * i, j, e[j]);
						}
						break;
					default:
						break;
					}
					GatherStream(typeRow, dst + u64(i) * (kind.m_Class == CopyClass_Bool ? 4u * kind.m_Components : kind.m_StoredSize), base, indices + i, n - i);
				}
			}
		}
	}

	u32		CBVM::ExecLoad_AVX2(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX2");
		return ExecLoadWith(context, instruction, &WideAVX2::GatherStreamWide);
	}
}
