// st of the AVX and AVX2 tables: the counted store of the generic table whose
// uniform-register fills of packed 4- and 8-byte streams write 32 bytes a
// step. Every other path (block copies, per-element copies with their notes,
// bools, 12- and 16-byte elements) is the generic copiers', so the bytes, the
// flags and the slow-path keys are theirs.
#define QW_CBVM_WIDE_TARGET	QW_TARGET_AVX
#define QW_CBVM_WIDE_NS		WideAVX
#include "cbvm_wide_lanes.impl"

#include "cbvm_meta_ops.h"
#include "cbvm_stream_copier.h"
#include "cbvm_wide_handlers.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace WideAVX
		{
			namespace
			{
				// `n` copies of one `size`-byte element (4 or 8) at dst, packed.
				QW_CBVM_WIDE_TARGET void	FillPacked(u8 *dst, const u8 *value, u32 size, u32 n)
				{
					const __m256	pattern = size == 4 ? _mm256_broadcast_ss(reinterpret_cast<const float*>(value))
														: _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(value)));
					const u32		perStep = 32 / size;
					u32				i = 0;
					for (; i + perStep <= n; i += perStep)
						_mm256_storeu_ps(reinterpret_cast<float*>(dst + u64(i) * size), pattern);
					for (; i < n; ++i)
						memcpy(dst + u64(i) * size, value, size);
				}

				QW_CBVM_WIDE_TARGET void	StoreStreamWide(u32 typeRow, u8 *dst, u32 dstStride, const u8 *src, u32 srcStride, u32 n)
				{
					const SCopyKind	kind = CopyKindOf(typeRow);
					const bool		packedFill = (kind.m_Class == CopyClass_4 || kind.m_Class == CopyClass_8)
												 && srcStride == 0 && dstStride == kind.m_StoredSize;
					if (!packedFill)
					{
						StoreStream<true>(typeRow, dst, dstStride, src, srcStride, n);
						return;
					}
					Profiler::ThreadCounters()->m_Flags |= kCopierStridedFlag;
					FillPacked(dst, src, kind.m_StoredSize, n);
				}
			}
		}
	}

	u32		CBVM::ExecStore_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		return ExecStoreWith(context, instruction, &WideAVX::StoreStreamWide);
	}
}
