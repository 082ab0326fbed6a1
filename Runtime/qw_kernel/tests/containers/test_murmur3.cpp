// Murmur3 (x64 128-bit, low 32 bits of the first word) against a reference
// written straight from the algorithm's definition: byte-wise little-endian
// block reads and the tail switch, unlike the hasher's word loads.
#include "kr_hash_murmur3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Flarewisp;

namespace
{
	// The count must lie between 1 and 63, because a 64-bit shift by 64 is undefined; the callers
	// pass 27, 31 and 33.
	u64	Rotl(u64 x, int r) { return (x << r) | (x >> (64 - r)); }
	u64	FMix(u64 k)
	{
		k ^= k >> 33; k *= 0xff51afd7ed558ccdull;
		k ^= k >> 33; k *= 0xc4ceb9fe1a85ec53ull;
		k ^= k >> 33;
		return k;
	}
	// Going from p[7] down to p[0] leaves p[0] in the lowest byte: 01 02 followed by zeros reads
	// as 0x0201. The result depends neither on the host's byte order nor on alignment.
	u64	ReadLE(const u8 *p)
	{
		u64	v = 0;
		for (int i = 7; i >= 0; --i)
			v = (v << 8) | p[i];
		return v;
	}

	void	Reference(const u8 *data, u32 len, u32 seed, u64 &outH1, u64 &outH2)
	{
		const u64	c1 = 0x87c37b91114253d5ull, c2 = 0x4cf5ad432745937full;
		u64	h1 = seed, h2 = seed;
		const u32	blocks = len / 16;
		for (u32 i = 0; i < blocks; ++i)
		{
			u64	k1 = ReadLE(data + i * 16), k2 = ReadLE(data + i * 16 + 8);
			k1 *= c1; k1 = Rotl(k1, 31); k1 *= c2; h1 ^= k1;
			// The order matters: h1 takes in the old h2 here, and h2 then takes in the h1 just
			// updated.
			h1 = Rotl(h1, 27); h1 += h2; h1 = h1 * 5 + 0x52dce729;
			k2 *= c2; k2 = Rotl(k2, 33); k2 *= c1; h2 ^= k2;
			h2 = Rotl(h2, 31); h2 += h1; h2 = h2 * 5 + 0x38495ab5;
		}
		const u8	*tail = data + blocks * 16;
		u64	k1 = 0, k2 = 0;
		// The switch enters at the number of bytes left and falls through to the lower ones. With
		// 11 left, bytes 10 to 8 go into k2, which is mixed into h2, and bytes 7 to 0 then go into
		// k1. With none left both hashes stay as they are.
		switch (len & 15)
		{
		case 15: k2 ^= u64(tail[14]) << 48; [[fallthrough]];
		case 14: k2 ^= u64(tail[13]) << 40; [[fallthrough]];
		case 13: k2 ^= u64(tail[12]) << 32; [[fallthrough]];
		case 12: k2 ^= u64(tail[11]) << 24; [[fallthrough]];
		case 11: k2 ^= u64(tail[10]) << 16; [[fallthrough]];
		case 10: k2 ^= u64(tail[9]) << 8; [[fallthrough]];
		case 9:  k2 ^= u64(tail[8]);
				 k2 *= c2; k2 = Rotl(k2, 33); k2 *= c1; h2 ^= k2; [[fallthrough]];
		case 8:  k1 ^= u64(tail[7]) << 56; [[fallthrough]];
		case 7:  k1 ^= u64(tail[6]) << 48; [[fallthrough]];
		case 6:  k1 ^= u64(tail[5]) << 40; [[fallthrough]];
		case 5:  k1 ^= u64(tail[4]) << 32; [[fallthrough]];
		case 4:  k1 ^= u64(tail[3]) << 24; [[fallthrough]];
		case 3:  k1 ^= u64(tail[2]) << 16; [[fallthrough]];
		case 2:  k1 ^= u64(tail[1]) << 8; [[fallthrough]];
		case 1:  k1 ^= u64(tail[0]);
				 k1 *= c1; k1 = Rotl(k1, 31); k1 *= c2; h1 ^= k1; [[fallthrough]];
		default: break;
		}
		// Zero bytes in the tail leave k1 and k2 at zero, so without the length a key of one zero
		// byte would hash like an empty key.
		h1 ^= len; h2 ^= len;
		// The second sum uses the h1 just changed, so swapping the two statements would change the
		// result.
		h1 += h2; h2 += h1;
		h1 = FMix(h1); h2 = FMix(h2);
		h1 += h2; h2 += h1;
		outH1 = h1;
		outH2 = h2;
	}
}

TEST(Murmur3, MatchesTheReferenceForEveryTailLengthAndOffset)
{
	alignas(16) u8	data[64 + 16];
	// Since 29 is odd, the 80 bytes all differ, and a read from a wrong position shows up in the
	// hash.
	for (u32 i = 0; i < sizeof(data); ++i)
		data[i] = u8(i * 29 + 7);
	// The seed with all bits set also checks that it is widened to 64 bits with zeros, not with
	// its sign.
	for (u32 seed : { 0u, 1u, 0x9747b28cu, 0xFFFFFFFFu })
	{
		// Lengths 0 to 40 cover every tail from 0 to 15 bytes, with no block and with one, and go
		// on to two blocks with tails up to 8.
		for (u32 len = 0; len <= 40; ++len)
		{
			for (u32 offset = 0; offset < 8; offset += 3)	// unaligned reads
			{
				u64	h1, h2;
				Reference(data + offset, len, seed, h1, h2);
				u64	words[2];
				CRawHasher_Murmur3::Hash128(data + offset, s32(len), seed, words);
				EXPECT_EQ(words[0], h1) << "len " << len << " seed " << seed;
				EXPECT_EQ(words[1], h2) << "len " << len << " seed " << seed;
				EXPECT_EQ(CRawHasher_Murmur3::Hash(data + offset, s32(len), seed), u32(h1)) << "len " << len << " seed " << seed;
			}
		}
	}
}

TEST(Murmur3, PublishedValues)
{
	// MurmurHash3_x64_128 of "hello" with seed 0: first word cbd8a7b341bd9b02,
	// second 5b1e906a48ae1d19; of "foo": e271865701f54561, 7eaf87e42bba7d87.
	struct { const char *text; u64 h1, h2; } const cases[] = {
		{ "hello", 0xcbd8a7b341bd9b02ull, 0x5b1e906a48ae1d19ull },
		{ "foo", 0xe271865701f54561ull, 0x7eaf87e42bba7d87ull },
	};
	for (const auto &c : cases)
	{
		u64	words[2];
		// Both texts are shorter than 16 bytes, so these fixed values check the tail and the final
		// mixing, not the block loop.
		CRawHasher_Murmur3::Hash128(c.text, s32(std::strlen(c.text)), 0, words);
		EXPECT_EQ(words[0], c.h1) << c.text;
		EXPECT_EQ(words[1], c.h2) << c.text;
		EXPECT_EQ(CRawHasher_Murmur3::Hash(c.text, s32(std::strlen(c.text)), 0), u32(c.h1)) << c.text;
	}
}

TEST(Murmur3, EmptyKeysAndTheLengthSeed)
{
	// With seed 0 and length 0 both words start at zero, and every final step maps zero to zero.
	// No byte is read, so a null pointer is allowed.
	EXPECT_EQ(CRawHasher_Murmur3::Hash(nullptr, 0, 0), 0u);
	EXPECT_EQ(CRawHasher_Murmur3::Hash("", 0, 0), 0u);
	EXPECT_EQ(CRawHasher_Murmur3::HashBytes(nullptr, 0), 0u);
	EXPECT_EQ(CRawHasher_Murmur3::Hash("abc", -1, 0), 0u);	// a negative length is empty

	// The seed convention: the same text hashes alike from any storage.
	const std::string	owned = "particles";
	const char			literal[] = "particles";
	// The array has a tenth byte, the terminator; passing 9 keeps it out of the hash so that both
	// storages agree.
	EXPECT_EQ(CRawHasher_Murmur3::HashBytes(owned.data(), u32(owned.size())), CRawHasher_Murmur3::HashBytes(literal, 9));
	EXPECT_EQ(CRawHasher_Murmur3::HashBytes(literal, 9), CRawHasher_Murmur3::Hash(literal, 9, 9));
	EXPECT_NE(CRawHasher_Murmur3::Hash(literal, 9, 9), CRawHasher_Murmur3::Hash(literal, 9, 0));
}
