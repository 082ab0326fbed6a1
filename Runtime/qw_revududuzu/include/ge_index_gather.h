// A 32-bit gather, destination[k] = table[indices[k]], moving bit patterns
// (float values, NaNs included, arrive unchanged). Two forms with one
// contract, chosen by their caller from CPU::CCaps:
//  - GatherU32: the element loop;
//  - GatherU32_AVX2: blocks of 16 values through two 8-lane gathers, the rest
//    one by one. Call it only when CPU::Caps()->UseAVX2Path().
// The destination's stride is 4 (count values written) or 0 (one value
// written). Only the pointers of the index and table views are read; every
// index must be below the table's count and below 2^31 (the wide gather reads
// index lanes as signed). The three arrays must not overlap, and with 16
// values or more the destination must be 32-byte aligned.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	void	GatherU32(const TStridedMemoryView<u32> &destination, const TMemoryView<const u32> &indices, const TMemoryView<const u32> &table);
	void	GatherU32_AVX2(const TStridedMemoryView<u32> &destination, const TMemoryView<const u32> &indices, const TMemoryView<const u32> &table);
}
