// The BC4 and BC7 decoders: the published tables' own consistency, the edge
// cases of small and odd levels, volumes and short buffers, the signed and
// unsigned BC4 forms, the reserved BC7 mode, rotations, and equality with the
// plain reference decoders over random blocks of every mode and partition.
#include "dds_bc_reference.h"
#include "im_test_env.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Flarewisp;
using namespace QwDdsTest;
using namespace QwImagingTest;

namespace
{
	typedef std::vector<u8>	Bytes;

	// Writes bit fields into a block from the lowest bit on.
	struct SBlockWriter
	{
		u8		m_Bytes[16] = {};
		u32		m_At = 0;
		SBlockWriter	&Put(u32 value, u32 bits)
		{
			for (u32 i = 0; i < bits; ++i, ++m_At)
				m_Bytes[m_At / 8] = u8(m_Bytes[m_At / 8] | (((value >> i) & 1) << (m_At % 8)));
			return *this;
		}
	};

	Bytes	DecodeBC4(const Bytes &blocks, const CUint3 &size, u32 dxgi, size_t room)
	{
		Bytes	out(room + 16, 0xCD);
		DDS::_DecompressBC4(out.data(), blocks.data(), room, blocks.size(), CImageMap(size, PRefCountedMemoryBuffer()), dxgi);
		return out;
	}

	// Blocks of the mode, with the partition (where the mode has one) and
	// random other bits.
	void	RandomBC7Block(std::mt19937 &rng, u32 mode, u32 partition, u8 out[16])
	{
		static const u32	kPartitionBits[8] = { 4, 6, 6, 6, 0, 0, 0, 6 };
		for (u32 i = 0; i < 16; ++i)
			out[i] = u8(rng());
		SBlockWriter	w;
		w.Put(1u << mode, mode + 1).Put(partition, kPartitionBits[mode]);
		const u32	prefix = mode + 1 + kPartitionBits[mode];
		for (u32 bit = 0; bit < prefix; ++bit)
			out[bit / 8] = u8((out[bit / 8] & ~(1u << (bit % 8))) | (w.m_Bytes[bit / 8] & (1u << (bit % 8))));
	}
}

TEST(DdsBlockDecoders, PartitionTablesAreConsistent)
{
	for (u32 p = 0; p < 64; ++p)
	{
		EXPECT_EQ(DDS::kBC7Partitions2[p] & 1, 0) << "texel 0 opens subset 0, partition " << p;
		EXPECT_NE((DDS::kBC7Partitions2[p] >> DDS::kBC7Anchor2[p]) & 1, 0) << "the anchor lies in its subset, partition " << p;
		u32	seen = 0;
		for (u32 t = 0; t < 16; ++t)
			seen |= 1u << ((DDS::kBC7Partitions3[p] >> (2 * t)) & 3);
		EXPECT_EQ(seen, 7u) << "three subsets, partition " << p;
		EXPECT_EQ(DDS::kBC7Partitions3[p] & 3, 0u) << p;
		EXPECT_EQ((DDS::kBC7Partitions3[p] >> (2 * DDS::kBC7Anchor3Second[p])) & 3, 1u) << p;
		EXPECT_EQ((DDS::kBC7Partitions3[p] >> (2 * DDS::kBC7Anchor3Third[p])) & 3, 2u) << p;
		for (u32 q = 0; q < p; ++q)
		{
			EXPECT_NE(DDS::kBC7Partitions2[p], DDS::kBC7Partitions2[q]);
			EXPECT_NE(DDS::kBC7Partitions3[p], DDS::kBC7Partitions3[q]);
		}
	}
}

TEST(DdsBlockDecoders, SmallOddAndVolumeLevelsKeepTheirTexels)
{
	// Two BC4 blocks whose texel t holds index t % 8 over distinct endpoints.
	SBlockWriter	a, b;
	a.Put(200, 8).Put(10, 8);
	b.Put(90, 8).Put(30, 8);
	for (u32 t = 0; t < 16; ++t)
	{
		a.Put(t % 8, 3);
		b.Put(7 - t % 8, 3);
	}
	Bytes	blocks(a.m_Bytes, a.m_Bytes + 8);
	blocks.insert(blocks.end(), b.m_Bytes, b.m_Bytes + 8);
	u8	first[16], second[16];
	ReferenceBC4Block(a.m_Bytes, false, first);
	ReferenceBC4Block(b.m_Bytes, false, second);

	for (const CUint3 &size : { CUint3(1, 1, 1), CUint3(2, 2, 1), CUint3(5, 3, 1), CUint3(4, 4, 2), CUint3(3, 2, 2) })
	{
		const size_t	texels = size.x() * size.y() * size.z();
		const Bytes		out = DecodeBC4(blocks, size, 80, texels);
		const u32		across = (size.x() + 3) / 4;
		for (u32 z = 0; z < size.z(); ++z)
		{
			for (u32 y = 0; y < size.y(); ++y)
			{
				for (u32 x = 0; x < size.x(); ++x)
				{
					const u32	block = z * across + x / 4;
					const u8	expected = (block == 0 ? first : second)[(y % 4) * 4 + x % 4];
					EXPECT_EQ(out[(z * size.y() + y) * size.x() + x], expected) << size.x() << "x" << size.y() << "x" << size.z() << " at " << x << "," << y << "," << z;
				}
			}
		}
		EXPECT_EQ(Bytes(out.begin() + texels, out.end()), Bytes(16, 0xCD)) << "nothing past the level";
	}

	// BC7 texels through the same walk: 1 x 1, 2 x 2 and 5 x 3 (two blocks).
	std::mt19937	rng(3);
	u8				bc7Blocks[32], decoded[2][64];
	RandomBC7Block(rng, 6, 0, bc7Blocks);
	RandomBC7Block(rng, 1, 17, bc7Blocks + 16);
	DDS::_DecompressBC7Block(bc7Blocks, decoded[0]);
	DDS::_DecompressBC7Block(bc7Blocks + 16, decoded[1]);
	for (const CUint3 &size : { CUint3(1, 1, 1), CUint3(2, 2, 1), CUint3(5, 3, 1) })
	{
		const size_t	bytes = size.x() * size.y() * 4;
		Bytes			out(bytes + 16, 0xCD);
		DDS::_DecompressBC7(out.data(), bc7Blocks, bytes, sizeof(bc7Blocks), CImageMap(size, PRefCountedMemoryBuffer()));
		for (u32 y = 0; y < size.y(); ++y)
		{
			for (u32 x = 0; x < size.x(); ++x)
				EXPECT_EQ(Bytes(out.begin() + (y * size.x() + x) * 4, out.begin() + (y * size.x() + x) * 4 + 4), Bytes(decoded[x / 4] + (y * 4 + x % 4) * 4, decoded[x / 4] + (y * 4 + x % 4) * 4 + 4)) << size.x() << "x" << size.y() << " at " << x << "," << y;
		}
		EXPECT_EQ(Bytes(out.begin() + bytes, out.end()), Bytes(16, 0xCD));
	}

	// The walk stops where either buffer ends: a source of one block fills the
	// first block row only; a destination of one row keeps the rest untouched.
	Bytes	out = DecodeBC4(Bytes(blocks.begin(), blocks.begin() + 8), CUint3(4, 8, 1), 80, 32);
	EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Bytes(32, 0xCD));
	out = DecodeBC4(blocks, CUint3(4, 8, 1), 80, 10);
	EXPECT_EQ(Bytes(out.begin(), out.end()), Bytes(26, 0xCD)) << "a block row that does not fit is not written";
	Bytes	bc7(32, 0x40);
	Bytes	texels(16 * 4 + 16, 0xCD);
	DDS::_DecompressBC7(texels.data(), bc7.data(), 16 * 4, 16, CImageMap(CUint3(8, 2, 1), PRefCountedMemoryBuffer()));
	EXPECT_EQ(Bytes(texels.begin() + 16 * 4, texels.end()), Bytes(16, 0xCD));
}

TEST(DdsBlockDecoders, BC4UnsignedAndSignedForms)
{
	// e0 = e1: the six-value form, its extremes 0 and 255.
	SBlockWriter	equal;
	equal.Put(77, 8).Put(77, 8);
	for (u32 t = 0; t < 16; ++t)
		equal.Put(t % 8, 3);
	Bytes	out = DecodeBC4(Bytes(equal.m_Bytes, equal.m_Bytes + 8), CUint3(4, 4, 1), 79, 16);
	for (u32 t = 0; t < 16; ++t)
		EXPECT_EQ(out[t], t % 8 < 6 ? 77 : t % 8 == 6 ? 0 : 255) << t;

	// Signed endpoints 100 and -100: 228 and 28 with six falling values between.
	SBlockWriter	signedBlock;
	signedBlock.Put(100, 8).Put(u8(-100), 8);
	for (u32 t = 0; t < 16; ++t)
		signedBlock.Put(t % 8, 3);
	out = DecodeBC4(Bytes(signedBlock.m_Bytes, signedBlock.m_Bytes + 8), CUint3(4, 4, 1), 81, 16);
	EXPECT_EQ(out[0], 228);
	EXPECT_EQ(out[1], 28);
	for (u32 i = 2; i < 8; ++i)
	{
		EXPECT_LT(out[i], i == 2 ? 228 : out[i - 1]) << i;
		EXPECT_GT(out[i], 28) << i;
	}
	// The six-value signed form ends on -127 and 127 (bytes 1 and 255); -128 reads as -127.
	SBlockWriter	six;
	six.Put(u8(-128), 8).Put(20, 8);
	for (u32 t = 0; t < 16; ++t)
		six.Put(t % 8, 3);
	out = DecodeBC4(Bytes(six.m_Bytes, six.m_Bytes + 8), CUint3(4, 4, 1), 81, 16);
	EXPECT_EQ(out[0], 1);
	EXPECT_EQ(out[6], 1);
	EXPECT_EQ(out[7], 255);

	// Random blocks of both forms against the reference.
	std::mt19937	rng(11);
	for (u32 i = 0; i < 20000; ++i)
	{
		const Bytes	block = RandomBytes(8, rng());
		const bool	isSigned = (i & 1) != 0;
		u8			expected[16];
		ReferenceBC4Block(block.data(), isSigned, expected);
		out = DecodeBC4(block, CUint3(4, 4, 1), isSigned ? 81 : 80, 16);
		ASSERT_EQ(Bytes(out.begin(), out.begin() + 16), Bytes(expected, expected + 16)) << i;
	}
}

TEST(DdsBlockDecoders, BC7ReservedModeEqualEndpointsAndRotation)
{
	u8	block[16] = {};
	u8	texels[64];
	memset(texels, 0x55, sizeof(texels));
	DDS::_DecompressBC7Block(block, texels);
	EXPECT_EQ(Bytes(texels, texels + 64), Bytes(64, 0));

	// Mode 6, both endpoints 7-bit (50, 60, 70, 80) with P-bit 1, random indices.
	std::mt19937	rng(5);
	SBlockWriter	mode6;
	mode6.Put(1u << 6, 7);
	for (u32 c : { 50u, 60u, 70u, 80u })
		mode6.Put(c, 7).Put(c, 7);
	mode6.Put(1, 1).Put(1, 1);
	for (u32 t = 0; t < 16; ++t)
		mode6.Put(rng(), t == 0 ? 3 : 4);
	DDS::_DecompressBC7Block(mode6.m_Bytes, texels);
	for (u32 t = 0; t < 16; ++t)
		EXPECT_EQ(Bytes(texels + t * 4, texels + t * 4 + 4), (Bytes{ 141, 121, 101, 161 })) << t;

	// Mode 5 with rotation 1 against the same block without rotation.
	u8	rotated[64], plain[64];
	for (u32 n = 0; n < 50; ++n)
	{
		u8	bytes[16];
		RandomBC7Block(rng, 5, 0, bytes);
		bytes[0] = u8((bytes[0] & ~0xC0) | 0x40);		// rotation bits 6 and 7: 1
		DDS::_DecompressBC7Block(bytes, rotated);
		bytes[0] = u8(bytes[0] & ~0xC0);
		DDS::_DecompressBC7Block(bytes, plain);
		for (u32 t = 0; t < 16; ++t)
		{
			EXPECT_EQ(rotated[t * 4 + 2], plain[t * 4 + 3]) << "red holds the alpha, texel " << t;
			EXPECT_EQ(rotated[t * 4 + 3], plain[t * 4 + 2]) << "alpha holds the red, texel " << t;
			EXPECT_EQ(rotated[t * 4 + 1], plain[t * 4 + 1]);
			EXPECT_EQ(rotated[t * 4 + 0], plain[t * 4 + 0]);
		}
	}
}

TEST(DdsBlockDecoders, BC7EqualsTheReferenceOverRandomBlocks)
{
#if defined(QW_SANITIZED_BUILD)
	const u32	kBlocks = 8000;
#else
	const u32	kBlocks = 100000;
#endif
	static const u32	kPartitions[8] = { 16, 64, 64, 64, 1, 1, 1, 64 };
	std::mt19937	rng(2024);
	u8	block[16], ours[64], theirs[64];
	u32	perMode[9] = {};
	for (u32 i = 0; i < kBlocks; ++i)
	{
		const u32	mode = i % 9;
		if (mode == 8)
		{
			for (u8 &b : block)
				b = u8(rng());
			block[0] = 0;
		}
		else
			RandomBC7Block(rng, mode, (i / 9) % kPartitions[mode], block);
		DDS::_DecompressBC7Block(block, ours);
		ReferenceBC7Block(block, theirs);
		ASSERT_EQ(Bytes(ours, ours + 64), Bytes(theirs, theirs + 64)) << "block " << i << " mode " << mode;
		++perMode[mode];
	}
	for (u32 m = 0; m < 9; ++m)
		EXPECT_GE(perMode[m] / (m < 8 ? kPartitions[m] : 1), 1u) << "every partition of mode " << m;
}
