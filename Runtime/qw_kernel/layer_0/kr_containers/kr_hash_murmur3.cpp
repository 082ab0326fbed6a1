// MurmurHash3, x64 128-bit variant, folded to the low 32 bits of h1.
#include "kr_hash_murmur3.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u64	kC1 = 0x87c37b91114253d5ull;
		constexpr u64	kC2 = 0x4cf5ad432745937full;

		QW_FORCEINLINE u64	Rotl(u64 x, int r) { return (x << r) | (x >> (64 - r)); }

		// Every step can be undone (xor with a shifted copy, multiplication by an odd number), so
		// different inputs keep different results while their bits spread over the word.
		QW_FORCEINLINE u64	FMix(u64 k)
		{
			k ^= k >> 33;
			k *= 0xff51afd7ed558ccdull;
			k ^= k >> 33;
			k *= 0xc4ceb9fe1a85ec53ull;
			k ^= k >> 33;
			return k;
		}

		QW_FORCEINLINE u64	LoadLE64(const u8 *p)
		{
			u64	v;
			std::memcpy(&v, p, 8);	// x86-64 is little-endian
			return v;
		}
	}

	void	CRawHasher_Murmur3::Hash128(const void *data, s32 length, u32 seed, u64 outWords[2])
	{
		const u8	*bytes = static_cast<const u8*>(data);
		// A negative length or a null pointer counts as empty input, so the result then depends on
		// the seed alone.
		const u64	len = (length > 0 && bytes != nullptr) ? u64(length) : 0;
		const u64	blockCount = len / 16;

		u64		h1 = seed;
		u64		h2 = seed;
		for (u64 i = 0; i < blockCount; ++i)
		{
			u64	k1 = LoadLE64(bytes + i * 16);
			u64	k2 = LoadLE64(bytes + i * 16 + 8);

			k1 *= kC1; k1 = Rotl(k1, 31); k1 *= kC2; h1 ^= k1;
			h1 = Rotl(h1, 27); h1 += h2; h1 = h1 * 5 + 0x52dce729;

			k2 *= kC2; k2 = Rotl(k2, 33); k2 *= kC1; h2 ^= k2;
			h2 = Rotl(h2, 31); h2 += h1; h2 = h2 * 5 + 0x38495ab5;
		}

		const u8	*tail = bytes + blockCount * 16;
		const u32	rest = u32(len & 15);
		u64			k1 = 0;
		u64			k2 = 0;
		// Tail bytes 9 to 15 go into k2, lowest byte first: with 11 left over, bytes 10, 9 and 8
		// are shifted by 16, 8 and 0.
		for (u32 i = rest; i > 8; --i)
			k2 ^= u64(tail[i - 1]) << ((i - 9) * 8);
		if (rest > 8)
		{
			k2 *= kC2; k2 = Rotl(k2, 33); k2 *= kC1; h2 ^= k2;
		}
		for (u32 i = rest < 8 ? rest : 8; i > 0; --i)
			k1 ^= u64(tail[i - 1]) << ((i - 1) * 8);
		if (rest > 0)
		{
			k1 *= kC1; k1 = Rotl(k1, 31); k1 *= kC2; h1 ^= k1;
		}

		// Mixing in the length separates inputs whose tails differ only in trailing zero bytes,
		// which leave k1 and k2 unchanged.
		h1 ^= len;
		h2 ^= len;
		h1 += h2;
		h2 += h1;
		h1 = FMix(h1);
		h2 = FMix(h2);
		h1 += h2;
		h2 += h1;
		outWords[0] = h1;
		outWords[1] = h2;
	}

	u32		CRawHasher_Murmur3::Hash(const void *data, s32 length, u32 seed)
	{
		u64	words[2];
		Hash128(data, length, seed, words);
		return u32(words[0]);
	}
}
