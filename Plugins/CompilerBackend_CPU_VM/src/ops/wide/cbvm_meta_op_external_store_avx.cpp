// st of the AVX and AVX2 tables: the counted store of the generic table on
// copiers of its own, the stream copier templates built on an AVX layer:
// uniform registers fill packed 4- and 8-byte streams 32 bytes a step and
// packed 12-byte streams in 48-byte blocks. Every path writes the generic
// copiers' bytes and keeps their flags, counters and notes (whose sites are
// the generic copier classes').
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
			// The copiers' verbs (see SCopyIsaBase) on 32-byte float vectors,
			// which move bits as they are; the rest are the baseline's.
			struct SCopyIsaAVX : SCopyIsaBase
			{
				static QW_TARGET_AVX void	Store32(u8 *dst, const u8 *pattern)
				{
					_mm256_storeu_ps(reinterpret_cast<float*>(dst), _mm256_loadu_ps(reinterpret_cast<const float*>(pattern)));
				}

				static QW_TARGET_AVX void	Store48(u8 *dst, const u8 *pattern)
				{
					_mm256_storeu_ps(reinterpret_cast<float*>(dst), _mm256_loadu_ps(reinterpret_cast<const float*>(pattern)));
					_mm_store_ps(reinterpret_cast<float*>(dst + 32), _mm_loadu_ps(reinterpret_cast<const float*>(pattern + 32)));
				}
			};

			// The copier templates inlined whole into a function compiled for AVX.
			QW_TARGET_AVX __attribute__((flatten)) void	StoreStreamAVX(u32 typeRow, u8 *dst, u32 dstStride, const u8 *src, u32 srcStride, u32 n)
			{
				StoreStream<true, SCopyIsaAVX>(typeRow, dst, dstStride, src, srcStride, n);
			}
		}
	}

	u32		CBVM::ExecStore_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		return ExecStoreWith(context, instruction, &StoreStreamAVX);
	}
}
