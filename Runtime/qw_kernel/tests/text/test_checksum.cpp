// CRC-32, MD5, SHA-1 and base64 against the published test vectors.
#include "text_test_util.h"
#include "kr_checksum.h"
#include "kr_base64.h"
#include "kr_caps_cpu.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;
using QwTextTest::Hex;

namespace
{
	// Checks CRC-32, MD5, SHA-1 and base64 against literal results, and against themselves by
	// reaching one result along different routes. Small helpers return one-shot digests as hex
	// text, make repeatable input, and drive the incremental interface in its order: Init, Update
	// as often as needed, Finalize. One CRC test edits the shared CPU capability record and puts
	// the old feature mask back at its end. Tables from BuildTable belong to the test, which
	// releases them with _RawFree. The base64 tests call EnsureTextServices before they encode
	// anything.
	const char	kQuick56[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";	// 56 bytes: needs the extra padding block

	// Hashes in a single call and renders the 16 bytes as 32 hex digits, the form of the literals
	// below.
	std::string	_Md5(const void *data, u32 count) { SDigest128 d; CMD5::Compute(d, data, count); return Hex(d.m_Bytes, 16); }
	std::string	_Sha1(const void *data, u32 count) { SDigest160 d; CSHA1::Compute(d, data, count); return Hex(d.m_Bytes, 20); }

	// The C++ standard fixes the output sequence of mt19937, so a seed gives the same bytes on
	// each run and a failure can be repeated. Each byte is the low eight bits of one draw.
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
	// With no input the initial value comes back unchanged. Continuation relies on this whenever
	// one side of a split is empty.
	EXPECT_EQ(CRC32::Compute("", 0, 0x1234u), 0x1234u);
	EXPECT_EQ(CRC32::Compute("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);

	const std::vector<u8>	data = _Random(1000, 1);
	const u32				whole = CRC32::Compute(data.data(), 1000);
	// The CRC of the first part is the initial value for the second. Splits 0 and 1000 leave one
	// part empty, while 7, 8 and 9 sit around a multiple of eight, so the second part starts at
	// different alignments.
	for (u32 split : { 0u, 1u, 7u, 8u, 9u, 500u, 999u, 1000u })
		EXPECT_EQ(CRC32::Compute(data.data() + split, 1000 - split, CRC32::Compute(data.data(), split)), whole) << split;

	// 0xEDB88320 is the bit-reflected CRC-32 polynomial, so the built table must match the default
	// one byte for byte.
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
	// 70000 bytes is exactly what the longest run needs: start offset 1 plus length 69999.
	const std::vector<u8>	data = _Random(70000, 7);
	CRC32::STable			*table = CRC32::BuildTable(0xEDB88320u);
	ASSERT_NE(table, nullptr);
	CPU::CCaps				*caps = CPU::MutableCaps();
	// The saved mask is the base for the second pass and the value restored at the end. With no
	// capability record the test still runs, but both passes then use the same features.
	const u64				enabled = caps != nullptr ? caps->m_EnabledFeatures : 0;
	// The enabled pass must come first, since the bit cleared for the second pass is not set again
	// inside the loop.
	for (bool clmul : { true, false })
	{
		if (caps != nullptr && !clmul)
			caps->SetEnabledFeatures(enabled & ~CPU::FeatureBit(CPU::Feature_CLMUL), false);
		for (u32 offset = 0; offset < 16; ++offset)
			for (u32 length = 0; length <= 300; ++length)
			{
				// Varies the initial value with the offset, wrapping modulo 2^32: 0 at offset 0,
				// 0x3C6EF372 at offset 2. A path that lost its starting CRC would pass with zero
				// alone.
				const u32	initial = offset * 0x9E3779B9u;
				ASSERT_EQ(CRC32::Compute(data.data() + offset, length, initial), CRC32::Compute(data.data() + offset, length, initial, table))
					<< "clmul " << clmul << " offset " << offset << " length " << length;
			}
		// Long runs with different remainders: 1024 and 65536 are multiples of 64, 4095 leaves 63
		// bytes, and 69999 leaves 47, which is two steps of 16 and 15 single bytes.
		for (u32 length : { 1024u, 4095u, 65536u, 69999u })
			EXPECT_EQ(CRC32::Compute(data.data() + 1, length), CRC32::Compute(data.data() + 1, length, 0, table)) << length;
	}
	// Restores the mask so that tests run later in the process see the features they started with.
	if (caps != nullptr)
		caps->SetEnabledFeatures(enabled, false);
	Mem::_RawFree(table);
}

TEST(Md5, PublishedVectors)
{
	// The lengths reach different padding cases. A message needs one marker byte and eight length
	// bytes after it: 26 letters fit in one 64-byte block, 62 characters need 71 bytes and spill
	// into a second, and 80 already fill one block and leave 16 bytes over.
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
	// A null pointer is accepted when the count is zero and gives the digest of the empty message.
	EXPECT_EQ(_Md5(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");

	// 1000000 is 15625 blocks of 64 exactly, so the padding makes up a block of its own.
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

namespace
{
	// ((i * 167 + 13) ^ (i >> 8)) & 0xFF: no period a block boundary would hide.
	std::vector<u8>	_Pattern(u32 count)
	{
		std::vector<u8>	v(count);
		// 167 is odd, so i * 167 takes all 256 byte values before it repeats, and i >> 8 then
		// alters the next run: index 0 gives 13, index 256 gives 13 ^ 1 = 12.
		for (u32 i = 0; i < count; ++i)
			v[i] = u8((i * 167 + 13) ^ (i >> 8));
		return v;
	}

	// The pattern's first 0..200 bytes, digests from sha1sum: every place the
	// message may end in its block (the padding's own block among them), one to
	// three blocks deep.
	const char *const	kPatternPrefixSha1[201] =
	{
		"da39a3ee5e6b4b0d3255bfef95601890afd80709", "11f4de6b8b45cf8051b1d17fa4cde9ad935cea41", "19dff668397dba98d1fe2d34f2d8a57291492548",
		"02326a7c3345b141c062f696179bcf6464b5326f", "068f8eb0348cd9c4331f1a40e965f93801f6e3cf", "1748d037b543403decef80f7cd66b43f36cb34c2",
		"232412b24dfc01391e5ca624b83e51c7334bee91", "5d7f524b43814ed4f7c21897af658736dbef6ee9", "b46d84ac5b4ad396149016b31bec09a9f6249944",
		"3188a90d583a2ccebef6553c6d7dc030b6029caa", "5728a44499e4939e29c5c50749b19fb3fae8d5b5", "78dd011161fae6651e393fce905b84819229e470",
		"a698952a850c9abe8c9c1df3b4deccfd07e7d603", "9835cda624274a5585ed0e3ccaf4df29cff3aefb", "6ae61924d064024a249d7220e41a651f2834786d",
		"fcc2b2a9979f64a1661800b735fc287525310b83", "51add690c263f10c64203ce047c6a2160bfe3b3f", "1a013fb9998834a114c72280435d168c0fefe457",
		"b66b7c99086bfcb059bcea1f387c9c66600bc73d", "4f8d85e757b4c13aeafb6acadb23603141504551", "78520f78bace59dfef2570ab63730fe49d79bd19",
		"0c3f2f0f3ac6c72b556c153edcdc95180be684c4", "73f11c131e7cb0e63a7692c10b07b156173f23a2", "6bcf5ac573b7dc8764f1c9ae9563b1a67dca2674",
		"c3e655c5e556479d11d4564f8973b0a867cd960e", "d977395f619aef52fb4719a4511186c8e83ac727", "d097bc451e33f0891b434c5e07932e90f4222a43",
		"71ed1e488a18ada6fb232fa9c9a4208555851d5b", "8d4654faab25f973be6bb7527a432a91bcab26da", "2fc8769a3fc4c71dce38acf22400c331dd47c508",
		"8cb3eb91c1fe10919f3093e66a0522b18a86b244", "634567c52f32999aa6f7c26989068014cb652381", "e1a63b3b1dcbc8716f082a67518ae211755f8301",
		"b0dc33fbf122f47b12047d42dbb5c98a6acd3578", "2d57159e25e3d201989b9696e4054bd3e7a86cd5", "9fb333d66709c6081d3e9dc57a5aa45984049f3f",
		"ba7dfd5062e35ed9137bbde0b01c3b3ef8071b7c", "899ea76d6c87e77f29c5fde76671466fc62c59e4", "f4235667c51401704faf0160b1162a18e0607227",
		"826ca4577c16d5b6648e913855e90950f20d29cf", "3507e7589137db310ca2745a44d6c82b0baf04aa", "4efde766610a3902115e826b00c95ca41d4f13ff",
		"c8fab94e9d5188e4fc18130386301e965242543d", "2fc71a58545d90e13345bd6e292033e8a882eb48", "1722d0f50d6cdff2fc4ce2aee0345b4d7ccf5f46",
		"d93b1abf358951afe289e4b180f824da5366e710", "7a59bff80a06e0db5d3e23151a81b24d7f6ee7e6", "49bc28155adc139bcaf460720504cb49213b74e4",
		"14c218ae4a3d22bc0e59aa010d355a1ceaecb191", "96712623ea06e9cd86e3dc0f12212f8c0a82aff6", "aa89106002babc798a2aad5646e0802969364a03",
		"f67ed4e9c0e8cc6bf63098f7f7ca861bed17ac2b", "94576470412b8daa2eb68ff1036c6cd55fcace95", "1c997c4e6013193fdc8acd89986d05278bf39c9f",
		"004c0d6233f2a772594c5b641a153e1cca0139e9", "f223d32a2821747cda0c953869fd4e80cca94476", "a4e4673ac7e9635f02f2290c408782276f2b74f3",
		"1bf5b2b6c7804748764b640a4f8752ca36bbf6bf", "ce270d8d77cf8f65a461d0ad9971a34b1def6cc6", "d484725d4303edb434c67458eefd638892b3f7f9",
		"ff53781b71b32731d4c501fe622591b2fc919da9", "5cda88d275ff93289015b6d31f5cacdfb2ecf6ba", "7acf5858e43ba3ff7ee469a10c3c42bb4d4535b5",
		"a2659af75500214170228bc208373a7fa71187db", "03876d2bfc87786e413d3db303deb59e5eb0e44a", "cc2db95e81ddadc0da1832c505d12f06b2a81582",
		"5731b9605b5eb5f90ac0426fc9054894c43b11b8", "a26e050436be985ca2012b7fb76d982b88925ee5", "a2154b66f939e5a99f6d8ef397f73a991e3f7e03",
		"2ea257b57b7b0d304800045c4b2cf5a73c8b0ae9", "948d8bc9c3e1cf1c933e37940208a1404e037501", "db8396a7af7f8732d6f63f59208a148515bb159c",
		"ade3042b7823dbe12f10b75460d5a561afd61c71", "e3b3d5c2503a8720fe10a2ee63ccc2168d4c3960", "c05bf6ddab7f7d6479c21d995083bbad0b8d0dd5",
		"23f98c3944dc5639c135eeac7291c5d7229acce9", "cdc2001127d17ed604bc93090027d962076d078e", "c996b263281b012ee408e93d45f762256995d188",
		"6e82a4da19d2409e52668e638ea0286ffa9123d9", "e8458398b8f69b3e1852fa44682a1d0020307ea2", "9fbcfa0f6b91f0fc4c1cd78821e18023dd795398",
		"8fb69bab0c86f81aa399a13c16c875ac84fab3a8", "43ddfef02e0d0cba6670231f6429478bda6bead9", "fb4be0cd5c9fe955310c3dbcb0018d5a1eb3f57b",
		"d5a4c5ba47c7e0084d3a7a006d223e44a8888e22", "e6a46c22c582ad1505d2736b3f0d88d351b17e62", "a2f382340d8b84ddfe70755a99ebd9659797d3dd",
		"01bb372ec2990eec352b5685313a8a19aa6d25e8", "e0f9e1309aa65e811c5e04786637472cc5b8db2b", "faf949ac79c7797b631b35f51a2e3c9bcd07d7ba",
		"803d1f5b4d5ee970d8a789c1fd0097a23c68fbc0", "d4c5a4250d1d024081a2b5871bf5ae9e690e855e", "8999330a2e7db5994d9bd43ccc01c5d31f30db4c",
		"ac3f39b610b93551ca41ad686657a0e3c2ec082d", "cc38adae47396d689335f1b3465157365df3603a", "239e932ac4f2b14e524140709e4ae8204e83dd22",
		"6c3a8bdf65af2ba2f3dd04934c9a8958088633f9", "2a0129d118a1b7ac12943a7b24cca2924a2d1fcc", "f1a7583b6cabc60ec78bd805661a41396f253f4f",
		"8bc4a7c37284135fbd3be2f48b80271bf2bc23ec", "4ea5e95f7f37aa176ac84bbfe49535949305ee32", "b3fe94fd468a7d771bc78676a5787cd55fcfd459",
		"18892f8bd66e4c42698ed429ebec6c084248192a", "705cc0ac879e4ba75a7279cdc3579d0268c887d4", "dc72a42b937dbfc16d0b3036cafda1b730015d94",
		"d37708c20601bba7bba9ba4b42292c660c8a4a9a", "c54747d3df4a9d209cbdc0901fe018126ade7106", "049979b8070884415e63a0b484e45f10d370f0b9",
		"e8a0aeb07f179056d4d548d14786e8dd008e0054", "1a3da5d61507ed9f13a34a148ac3ee15ef2566a0", "951fc963aa759e3d3d04c5f3f6f7853035f435f1",
		"c23ff0a4da588554dc2f77de333e59ff3d78dfc8", "ffdf910036ef1517ccd5e3ef754ac676bbd95722", "97e41ce366e2e0be5e0e839f0a33bf0b647a9b02",
		"f47b9fb6f78e02ae6095cb68a90b207d48f0ce8a", "a942167fb27f8322985b4a499569995f4e434fd3", "6906fcecd61bf5317f19f8fb13602e3361b9bd57",
		"bd68c683be86b5a87a78c1387470e85b1301be0a", "f47cee0c84f0f33b221244fd35dfb7605715373e", "8aec39954938bf6253cf65927542e1018e4b53e7",
		"04e6fb9a58832afb30aaa51a8e30ee17316de414", "5ff1742a59d64e98caddcfbd590af5ade436b76f", "34b70c384d153254e9c889b0dcd455026e0eae52",
		"2931e9830c2ec14f512d302d35fed5c4ec157f39", "9c15ef758b668501c57734c21523cf180b49b44f", "185c7ac71a9ca00755d9df60cded2f4b19555e38",
		"ba64d2d6cb71a003d18b41c560725d5ceddbb71d", "ed31e9f2976bb919fce07a4e7db6051bb90711e9", "947f065ae440d3b4d479a77442e8841b94f9a22d",
		"e6f246cf931fda6987bd840cf4c98fe93b950714", "40cc7a2377d10e468a6d8200fd964879ee0861a4", "b7289aec0df380e8aa4b06d2a422e305f4d000fe",
		"03e8df94217be8083c71990e427b07d6408e0a41", "10c253253292f824582349a312cc568ec100e9bb", "17ee7766575e7e0007d779be36008a6ea2e50dcf",
		"0ef4ca7fe5ffe1ea93b58807c56bb5f8e90c67a0", "7b0f3ae80649c91ed8f52b607df7e2a53bfaba96", "50a6f95173b0a1d61196f3225f258ca9cf1469d2",
		"077c71327f32b0a132e9c95da534c26c0b11b1f1", "d6c76eb7d133140fa4fee56639f0786affd50074", "87165d96bab2343cfe1a8c426a54b0851ca1f16a",
		"4535c48722e5e60d635a71ba70f4caa7d0602aa7", "2a8c681731672d5c53364e883989f2eabd9c3e21", "6c79e16df0fa52f4571d0f3cfa450d4b17b5af51",
		"24c7f965d54bd79ae2e7e968e69d27ecd15a94cb", "a37757690d794255191853ae60b4423c75589515", "f4e2d8e0fbe2d9be8271c021e361473d6980342e",
		"2afd0e566bd0117f79108a1e277bda514c8820ad", "329a5c1baaea03c5710d903aadb2cea7d0f6fc17", "90cd578f2cd6882cbbac557a9f235687b256c357",
		"492453579c76f2c4a177735fe97b13bfe45def1c", "9283d65c37ed5b73106170d8ac02982d2165b73d", "758292cc9249d38ae897f18cdd27df042aec3aa4",
		"1795f0f112100e1c2623918dd198bc86f77a2d79", "6ec01498b462fdc57416ca48641e69a4c0eae0ae", "4279d131ce51bc1c0ead7e33a254d85b0fd3de77",
		"af3459537acbf69b5eec980dca053c17cfff2656", "e291c3d9eb16dab6f853264b827d28f194b1a1a4", "eb98f94f680c7253535c022e79b618a0b79c1428",
		"e2cb9299dfb641bd6396f97937e71811fd584732", "049e4d4355417cf9eb15d6ee5bc8f98f6c59cd77", "d0577c3f293d0d67f1d82aa9499ca58dcdbd04d5",
		"914a7ca6cfba2f6b6c79af9a4022e8dc831d640a", "c69cfb58f2272efe33da55392dc111efe98e6d31", "effde969c49281100396abe2dd7479c536464183",
		"ef33f6c4b4a0e459dc34ce7a3fddbc6c5eb10531", "3df16e48eaa2991a73af54f1300b0131fb4068af", "ae3e0d97d878033be189976e6e0c2e4165573237",
		"7d6c1db7c0e883d8dddcbe464f43dbfbb37b71fd", "0e45af1ebddea40142726daec25de6ad191f41f1", "0802355f4c9cd0c7685d48dd7078c1f4e3557f21",
		"967f2be2007eb2d4266c6d3de3524fa70e4c5080", "98346d168960131449968b220f1dcfaed291989a", "eaa6024f8ac738d4919035817cb36ea08e753e82",
		"2430dbbff76539aa42db64d478eee8eb6e4765cb", "523312c28181308a17c57774b6788d99b932bfe3", "174adc533974132216576d514897d13219ac8050",
		"733302e5eee6ca9dc8845aa0c1e03e6862b1c8bb", "f5580d62ea099fb41064496514a7ad19bf2f4838", "137f68591acaed0535f68321fd052db855c9b86e",
		"2fc1530cfc5fe63fa20e96a5172d804c7ab82c0e", "29939eb4ec148575875034e01fb1d1b203a68c06", "64bb6ecad77b87b3308b19f9956f72e9bacd9a16",
		"9c857cde9113894a424944b9b2c2e872b5d515ce", "453d31f7f6bfdbbd670f383df6a8f3894482a94b", "a0cbfe5355a7080320eeee2893bad92cd3dc4232",
		"238632e995272ba1b5a08ab1509c41be5c74e8d1", "6a72a46a6fbf5d6dd7f9bd328eb0f7f1948152ad", "9bb764d6b77a7a7f65e02db2e6ab36e482126c85",
		"ec1ca7c72245b9b771df4f2efd2aa151f2990642", "0d989a66e6be297eebc021ae6c76611e9f2a9cc2", "24c95d18a683e1f4cf743c849413342e1eb040d8",
		"2165066573870855fe2e79e5bbfdf8d3ecade37b", "02342fa20f8bef3cf1c5305951eedfa7e47d46a8", "efecd081583c3d6705a59e8cb6a4c46de24331a2",
		"1503280956490d4b89e18a5e86cda242993c7a03", "acc2e98cecc7d97d6d320eab4cb64c7bbb4e4436", "db2102e33a49976bd5996de03441797286d09eaf",
		"bdaacf8f82bf6940b158364f48101b4ce7066fe4", "bd834d70e890c3c77f275f799911b3cd7c5fd7e2", "5226efcec2c9809bbd4e422a1a0e940306246169",
	};

	// The digest of the bytes fed in pieces of the given sizes, in turn.
	std::string	_Sha1InPieces(const std::vector<u8> &data, std::initializer_list<u32> pieces)
	{
		CSHA1	sha;
		sha.Init();
		// Counts the bytes already fed. Empty data skips the loop, so Finalize directly after Init
		// must give the digest of the empty message.
		size_t	at = 0;
		// The list is started again until the data runs out, so it needs at least one non-zero
		// size or the loop would not end.
		while (at < data.size())
			for (u32 piece : pieces)
			{
				// Clamps to what is left. Once the data is used up, the rest of the round feeds
				// zero bytes: 5 bytes with { 3, 64, 61, 130 } go in as 3, 2, 0, 0. This also tests
				// that an empty Update changes nothing.
				const u32	n = u32(std::min<size_t>(piece, data.size() - at));
				sha.Update(data.data() + at, n);
				at += n;
			}
		SDigest160	d;
		sha.Finalize(d);
		return Hex(d.m_Bytes, 20);
	}
}

// Whole blocks are read straight from the input, a block begun by an earlier
// call byte by byte: every length and every way of feeding it give the digest.
TEST(Sha1, EveryLengthFedWholeBytewiseAndInPieces)
{
	// Built once and cut to each length, because the expected digests belong to prefixes of this
	// one pattern.
	const std::vector<u8>	pattern = _Pattern(200);
	for (u32 count = 0; count <= 200; ++count)
	{
		// The copy holds exactly count bytes, as _Sha1InPieces takes the message length from the
		// size of the vector.
		const std::vector<u8>	data(pattern.begin(), pattern.begin() + count);
		EXPECT_EQ(_Sha1(data.data(), count), kPatternPrefixSha1[count]) << count;
		// Single bytes never offer a whole block at once, so each block is assembled from partial
		// input.
		EXPECT_EQ(_Sha1InPieces(data, { 1 }), kPatternPrefixSha1[count]) << count;
		// At 200 bytes, 3 opens a block, 64 completes it and leaves 3, and 61 fills the second to
		// 128. The last piece is clamped to 72: one whole block from the input and 8 bytes over.
		EXPECT_EQ(_Sha1InPieces(data, { 3, 64, 61, 130 }), kPatternPrefixSha1[count]) << count;
	}
	// Unaligned input.
	std::vector<u8>	shifted(201);
	// The spare byte lets the message start one past the allocation, at an odd address.
	memcpy(shifted.data() + 1, pattern.data(), 200);
	EXPECT_EQ(_Sha1(shifted.data() + 1, 200), kPatternPrefixSha1[200]);

	// 2^20 bytes are 2^23 bits, so the length field in the padding needs its third byte, which the
	// short messages never reach.
	const std::vector<u8>	mebibyte = _Pattern(1u << 20);
	const char				*const kMebibyteSha1 = "c2ca42cc0453b39260e1d73e02246b66c7e9b439";
	EXPECT_EQ(_Sha1(mebibyte.data(), u32(mebibyte.size())), kMebibyteSha1);
	// One round feeds 5225 bytes, 41 more than 81 blocks, so the next round meets the block
	// boundaries at other points.
	EXPECT_EQ(_Sha1InPieces(mebibyte, { 1, 63, 64, 1000, 4097 }), kMebibyteSha1);
}

// Feeding in pieces (across block boundaries, unaligned) gives the one-shot digest.
TEST(Digests, IncrementalEqualsOneShot)
{
	const std::vector<u8>	data = _Random(300, 2);
	// The counts sit around the padding limits: 55 + 1 + 8 fills one block exactly and 56 needs a
	// second; 119 and 120 are the same pair one block later. The splits put the break at the
	// start, inside a block, one byte before its end and on its end.
	for (u32 count : { 55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u })
		for (u32 split : { 0u, 1u, 13u, 63u, 64u })
		{
			// Skipped because count - split is unsigned and would wrap to a huge length, as with
			// 55 and 63.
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
			// An empty Update between the two real ones gets a pointer that does not continue the
			// message. The digest must not change, so neither pointer nor call may affect the
			// state.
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
	// b held the same digest as a until here, so the inequality below comes from Clear alone.
	b.Clear();
	EXPECT_FALSE(a.Equal(b));
	SDigest160	c, d;
	CSHA1::Compute(c, "x", 1);
	// No digest was computed into d, so it is cleared to give Equal defined bytes to read.
	d.Clear();
	EXPECT_FALSE(c.Equal(d));
	// Plain assignment copies the digest, which makes the two equal again.
	d = c;
	EXPECT_TRUE(c.Equal(d));
}

TEST(Base64, Rfc4648Vectors)
{
	QwTextTest::EnsureTextServices();
	// The raw lengths 0 to 6 go through each possible tail twice: no padding, "==" for one byte
	// left over, "=" for two.
	const struct { const char *raw; const char *encoded; }	cases[] =
	{
		{ "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
		{ "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
		{ "Many hands make light work.", "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu" },
	};
	for (const auto &c : cases)
	{
		const u32	n = u32(strlen(c.raw));
		// The string has exactly the encoded size, four characters for each started group of three
		// bytes, so 4 bytes need 8. A leftover '#' or a wrong length fails the comparison, and no
		// terminator is counted.
		std::string	out(Base64::EncodedLength(n), '#');
		Base64::Encode(out.data(), reinterpret_cast<const u8*>(c.raw), n);
		EXPECT_EQ(out, c.encoded);

		u8			decoded[64] = {};
		// The return value is the number of raw bytes without padding, 2 for "Zm8=", and it sets
		// how much of the buffer is compared.
		const u32	written = Base64::Decode(decoded, c.encoded, u32(strlen(c.encoded)));
		EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), written), c.raw);
	}
	// Encoded text must come in groups of four. "Zm9vYg" has 6 characters and yields 0, although
	// with "==" added it decodes to "foob"; the whole input is refused, not just its tail.
	u8	sink[8];
	EXPECT_EQ(Base64::Decode(sink, "Zm9vYg", 6), 0u);
	EXPECT_EQ(Base64::Decode(sink, "Zm9", 3), 0u);
}

TEST(Base64, RoundTripEveryTailLength)
{
	QwTextTest::EnsureTextServices();
	// Starting at 0 covers the empty input, and 80 lengths in a row meet each tail many times.
	for (u32 n = 0; n < 80; ++n)
	{
		// The seed changes with the length, so the data is not just a longer prefix of the
		// previous round.
		const std::vector<u8>	data = _Random(n, 10 + n);
		std::string				text(Base64::EncodedLength(n), '#');
		Base64::Encode(text.data(), data.data(), n);
		// Three bytes more than the result needs. The count Decode returns is checked against n
		// first, and resize then drops the spare so that the vectors can be compared whole.
		std::vector<u8>			back(n + 3);
		ASSERT_EQ(Base64::Decode(back.data(), text.data(), u32(text.size())), n);
		back.resize(n);
		EXPECT_EQ(back, data) << n;
	}
}
