// CRC-32, MD5, SHA-1 and base64 against the published test vectors.
#include "text_test_util.h"
#include "kr_checksum.h"
#include "kr_base64.h"
#include "kr_caps_cpu.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;
using QwTextTest::Hex;

namespace
{
	const char	kQuick56[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";	// 56 bytes: needs the extra padding block

	std::string	_Md5(const void *data, u32 count) { SDigest128 d; CMD5::Compute(d, data, count); return Hex(d.m_Bytes, 16); }
	std::string	_Sha1(const void *data, u32 count) { SDigest160 d; CSHA1::Compute(d, data, count); return Hex(d.m_Bytes, 20); }

	std::vector<u8>	_Random(u32 count, u32 seed)
	{
		std::mt19937		rng(seed);
		std::vector<u8>		v(count);
		for (u8 &b : v)
			b = u8(rng());
		return v;
	}
}

TEST(Crc32, PublishedValuesAndContinuation)
{
	EXPECT_EQ(CRC32::Compute("123456789", 9), 0xCBF43926u);
	EXPECT_EQ(CRC32::Compute("", 0, 0x1234u), 0x1234u);
	EXPECT_EQ(CRC32::Compute("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);

	const std::vector<u8>	data = _Random(1000, 1);
	const u32				whole = CRC32::Compute(data.data(), 1000);
	for (u32 split : { 0u, 1u, 7u, 8u, 9u, 500u, 999u, 1000u })
		EXPECT_EQ(CRC32::Compute(data.data() + split, 1000 - split, CRC32::Compute(data.data(), split)), whole) << split;

	CRC32::STable	*table = CRC32::BuildTable(0xEDB88320u);
	ASSERT_NE(table, nullptr);
	EXPECT_EQ(memcmp(table, &CRC32::DefaultTable(), sizeof(CRC32::STable)), 0);
	EXPECT_EQ(CRC32::Compute(data.data(), 1000, 0, table), whole);
	Mem::_RawFree(table);
}

// The default table takes the carry-less multiply path on long runs where the
// CPU has it; a built copy of the same table always takes the byte table. Both
// must agree for every length and start offset around the 16- and 64-byte
// steps, with and without the multiply path enabled.
TEST(Crc32, FastPathsMatchTheBytePath)
{
	const std::vector<u8>	data = _Random(70000, 7);
	CRC32::STable			*table = CRC32::BuildTable(0xEDB88320u);
	ASSERT_NE(table, nullptr);
	CPU::CCaps				*caps = CPU::MutableCaps();
	const u64				enabled = caps != nullptr ? caps->m_EnabledFeatures : 0;
	for (bool clmul : { true, false })
	{
		if (caps != nullptr && !clmul)
			caps->SetEnabledFeatures(enabled & ~CPU::FeatureBit(CPU::Feature_CLMUL), false);
		for (u32 offset = 0; offset < 16; ++offset)
			for (u32 length = 0; length <= 300; ++length)
			{
				const u32	initial = offset * 0x9E3779B9u;
				ASSERT_EQ(CRC32::Compute(data.data() + offset, length, initial), CRC32::Compute(data.data() + offset, length, initial, table))
					<< "clmul " << clmul << " offset " << offset << " length " << length;
			}
		for (u32 length : { 1024u, 4095u, 65536u, 69999u })
			EXPECT_EQ(CRC32::Compute(data.data() + 1, length), CRC32::Compute(data.data() + 1, length, 0, table)) << length;
	}
	if (caps != nullptr)
		caps->SetEnabledFeatures(enabled, false);
	Mem::_RawFree(table);
}

TEST(Md5, PublishedVectors)
{
	const struct { const char *text; const char *digest; }	cases[] =
	{
		{ "", "d41d8cd98f00b204e9800998ecf8427e" },
		{ "a", "0cc175b9c0f1b6a831c399e269772661" },
		{ "abc", "900150983cd24fb0d6963f7d28e17f72" },
		{ "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
		{ "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
		{ "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
		{ "12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a" },
		{ kQuick56, "8215ef0796a20bcaaae116d3876c664a" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(_Md5(c.text, u32(strlen(c.text))), c.digest) << c.text;
	EXPECT_EQ(_Md5(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");

	const std::string	million(1000000, 'a');
	EXPECT_EQ(_Md5(million.data(), u32(million.size())), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Sha1, PublishedVectors)
{
	EXPECT_EQ(_Sha1("", 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
	EXPECT_EQ(_Sha1("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
	EXPECT_EQ(_Sha1(kQuick56, 56), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
	const std::string	million(1000000, 'a');
	EXPECT_EQ(_Sha1(million.data(), u32(million.size())), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Feeding in pieces (across block boundaries, unaligned) gives the one-shot digest.
TEST(Digests, IncrementalEqualsOneShot)
{
	const std::vector<u8>	data = _Random(300, 2);
	for (u32 count : { 55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u })
		for (u32 split : { 0u, 1u, 13u, 63u, 64u })
		{
			if (split > count)
				continue;
			CMD5	md5;
			md5.Init();
			md5.Update(data.data(), split);
			md5.Update(data.data() + split, count - split);
			SDigest128	m;
			md5.Finalize(m);
			EXPECT_EQ(Hex(m.m_Bytes, 16), _Md5(data.data(), count)) << count << "/" << split;

			CSHA1	sha;
			sha.Init();
			sha.Update(data.data(), split);
			sha.Update(data.data() + 1 + split, 0);
			sha.Update(data.data() + split, count - split);
			SDigest160	s;
			sha.Finalize(s);
			EXPECT_EQ(Hex(s.m_Bytes, 20), _Sha1(data.data(), count)) << count << "/" << split;
		}
	// Unaligned input through the same path.
	EXPECT_EQ(_Md5(data.data() + 1, 128), _Md5(std::vector<u8>(data.begin() + 1, data.begin() + 129).data(), 128));
}

TEST(Digests, ClearAndEqual)
{
	SDigest128	a, b;
	CMD5::Compute(a, "x", 1);
	CMD5::Compute(b, "x", 1);
	EXPECT_TRUE(a.Equal(b));
	b.Clear();
	EXPECT_FALSE(a.Equal(b));
	SDigest160	c, d;
	CSHA1::Compute(c, "x", 1);
	d.Clear();
	EXPECT_FALSE(c.Equal(d));
	d = c;
	EXPECT_TRUE(c.Equal(d));
}

TEST(Base64, Rfc4648Vectors)
{
	QwTextTest::EnsureTextServices();
	const struct { const char *raw; const char *encoded; }	cases[] =
	{
		{ "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
		{ "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
		{ "Many hands make light work.", "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu" },
	};
	for (const auto &c : cases)
	{
		const u32	n = u32(strlen(c.raw));
		std::string	out(Base64::EncodedLength(n), '#');
		Base64::Encode(out.data(), reinterpret_cast<const u8*>(c.raw), n);
		EXPECT_EQ(out, c.encoded);

		u8			decoded[64] = {};
		const u32	written = Base64::Decode(decoded, c.encoded, u32(strlen(c.encoded)));
		EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), written), c.raw);
	}
	u8	sink[8];
	EXPECT_EQ(Base64::Decode(sink, "Zm9vYg", 6), 0u);
	EXPECT_EQ(Base64::Decode(sink, "Zm9", 3), 0u);
}

TEST(Base64, RoundTripEveryTailLength)
{
	QwTextTest::EnsureTextServices();
	for (u32 n = 0; n < 80; ++n)
	{
		const std::vector<u8>	data = _Random(n, 10 + n);
		std::string				text(Base64::EncodedLength(n), '#');
		Base64::Encode(text.data(), data.data(), n);
		std::vector<u8>			back(n + 3);
		ASSERT_EQ(Base64::Decode(back.data(), text.data(), u32(text.size())), n);
		back.resize(n);
		EXPECT_EQ(back, data) << n;
	}
}
