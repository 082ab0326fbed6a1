// The 32-bit gather destination[k] = table[indices[k]]: the element loop and
// its AVX2 form. Values move as bit patterns.
#include "ge_index_gather.h"

#include <immintrin.h>

namespace Flarewisp
{
	namespace
	{
		// The end pointer is Data() plus Count x Stride bytes, so ten packed values end 40 bytes
		// on.
		QW_FORCEINLINE u32	*_GatherEnd(const TStridedMemoryView<u32> &destination)
		{
			// A stride of 0 (one repeated value) counts as one value.
			const u32	bytes = destination.Stride() != 0 ? destination.Count() * destination.Stride() : 4;
			return reinterpret_cast<u32*>(reinterpret_cast<u8*>(destination.Data()) + bytes);
		}
	}

	void	GatherU32(const TStridedMemoryView<u32> &destination, const TMemoryView<const u32> &indices, const TMemoryView<const u32> &table)
	{
		u32			*out = destination.Data();
		const u32	*end = _GatherEnd(destination);
		const u32	*index = indices.Data();
		const u32	*values = table.Data();
		// The destination alone bounds the loop: indices must hold as many entries, and each must
		// lie inside the table, as neither is checked here.
		while (out < end)
			*out++ = values[*index++];
	}

	QW_TARGET_AVX2 void	GatherU32_AVX2(const TStridedMemoryView<u32> &destination, const TMemoryView<const u32> &indices, const TMemoryView<const u32> &table)
	{
		u32			*out = destination.Data();
		const u32	*end = _GatherEnd(destination);
		const u32	*index = indices.Data();
		const int	*values = reinterpret_cast<const int*>(table.Data());
		// Sixteen values (64 bytes) per turn; a shorter rest goes to the element loop.
		while (reinterpret_cast<const u8*>(end) - reinterpret_cast<const u8*>(out) >= 64)
		{
			const __m256i	i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index));
			const __m256i	i1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + 8));
			// The gather takes its indices as signed 32-bit numbers, so they must stay below 2^31
			// here.
			const __m256i	v0 = _mm256_i32gather_epi32(values, i0, 4);
			const __m256i	v1 = _mm256_i32gather_epi32(values, i1, 4);
			// An aligned store: the destination must start on a 32-byte boundary or this faults.
			// The index loads have no such need.
			_mm256_store_si256(reinterpret_cast<__m256i*>(out), v0);
			_mm256_store_si256(reinterpret_cast<__m256i*>(out + 8), v1);
			out += 16;
			index += 16;
		}
		// Clears the upper register halves, which avoids the AVX to SSE transition cost in code
		// that runs next.
		_mm256_zeroupper();
		while (out < end)
			*out++ = u32(values[*index++]);
	}
}
