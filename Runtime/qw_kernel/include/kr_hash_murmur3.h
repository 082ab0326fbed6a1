// The runtime's one hash function: MurmurHash3, 128-bit x64 variant, folded to
// 32 bits (the low half of the first output word).
//
// Convention used everywhere: the seed is the key's byte length, so a string
// and a view of the same text hash alike, and a 4-byte integer hashes its
// bytes with seed 4. No allocation, no table; blocks are read with unaligned
// loads, so any pointer is fine. A null pointer with length 0 is the empty key.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	class CRawHasher_Murmur3
	{
	public:
		static u32	Hash(const void *data, s32 length, u32 seed);

		// Both 64-bit output words (for callers that want more bits).
		static void	Hash128(const void *data, s32 length, u32 seed, u64 outWords[2]);

		// The byte-length seed convention.
		static u32	HashBytes(const void *data, u32 length) { return Hash(data, s32(length), length); }
	};
}
