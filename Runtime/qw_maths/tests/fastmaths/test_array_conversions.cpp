// Float <-> integer array conversions against their rules, written here from
// the definitions (truncate the SSE way, then clamp), on every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fm_test_helpers.h"
#include "mt_array_conversions.h"

using namespace Flarewisp;
using namespace Flarewisp::FmTest;

namespace
{
	// Truncation as the SSE conversion does it: NaN and out of range give INT_MIN.
	s64	TruncSSE(float f)
	{
		// 2^31 is itself a float, so >= is needed at the top, while -2^31 is a valid result and
		// passes through; the largest float below the top is 2147483520.
		if (std::isnan(f) || f >= 2147483648.0f || f < -2147483648.0f)
			return INT32_MIN;
		return static_cast<s64>(std::trunc(static_cast<double>(f)));
	}

	s64	Clamp(s64 v, s64 lo, s64 hi) { return std::min(std::max(v, lo), hi); }

	// The 16-bit unsigned encoders saturate NaN and far products to 65535.
	s64	ClampU16(float product)
	{
		// A product far below zero also truncates to INT_MIN and so gives 65535: -1e10 encodes as
		// 65535, but -1.0, whose product is -65536, clamps to 0.
		const s64	t = TruncSSE(product);
		return (t == INT32_MIN) ? 65535 : Clamp(t, 0, 65535);
	}

	const std::vector<float>	&Inputs()
	{
		static const std::vector<float>	v = []
		{
			// 1/256 is the smallest input that reaches code 1 at a scale of 256, and 0.0039062
			// falls just short: 0.99999 truncates to 0.
			std::vector<float>	r = { -1.0f, 0.0f, 0.5f, 0.999f, 1.0f, 2.0f, -0.0f, kNaN, -kNaN, kInf, -kInf, 1e10f, -1e10f,
									  0.00390625f, 0.0039062f, -0.99999f, 0.49999997f, 1.0f / 255.0f, 3e9f, -1.7f, 2147483520.0f };
			CRng	rng(21);
			// 64 entries cover the largest window CheckEncoder takes, 23 + 40 = 63, so its copies
			// stay inside the list.
			while (r.size() < 64)
				r.push_back(rng.Uniform(-1.5f, 1.5f));
			return r;
		}();
		return v;
	}

	// One table row per encoder: the array form and the rule for one element.
	template<typename TDst>
	struct SEncoder
	{
		const char									*m_Name;
		std::function<void(const float *, TDst *, u32)>	m_Array;
		std::function<s64(float)>					m_Rule;
	};

	template<typename TDst>
	void	CheckEncoder(const SEncoder<TDst> &e)
	{
		const std::vector<float>	&in = Inputs();
		// Offsets run over a full 16 bytes on both sides, so the element alignments of source and
		// destination meet each count, from nothing through whole blocks with a tail.
		for (u32 count = 0; count <= 40; ++count)
			for (u32 srcOff = 0; srcOff < 4; ++srcOff)
				for (u32 dstOff = 0; dstOff < 16 / sizeof(TDst); ++dstOff)
				{
					const u32		first = (srcOff * 5 + dstOff * 3) % 24;		// vary which values land in blocks and tails
					TBuffer<float>	src(72);
					TBuffer<TDst>	dst(72);
					std::copy(in.begin() + first, in.begin() + first + count, src.At(srcOff));
					e.m_Array(src.At(srcOff), dst.At(dstOff), count);
					for (u32 i = 0; i < count; ++i)
						ASSERT_EQ(static_cast<s64>(dst.At(dstOff)[i]), e.m_Rule(in[first + i]))
							<< e.m_Name << " of " << in[first + i] << ", count " << count << " offsets " << srcOff << "/" << dstOff << " element " << i;
					// TBuffer fills with 0xA5, so an element of those bytes right after the last
					// one shows that nothing was written there. It is compared as bytes, so one
					// check serves each TDst.
					TDst	guard;
					std::memset(&guard, 0xA5, sizeof(guard));
					ASSERT_EQ(std::memcmp(&dst.At(dstOff)[count], &guard, sizeof(TDst)), 0) << e.m_Name << ": wrote past the end";
				}
	}
}

TEST(ArrayConversions, EncodersFollowTheirRules)
{
	// The clamp comes after truncation, so moderate and far overflows differ: 2.0 gives 512 and
	// then 255, while 1e10 gives INT_MIN and then 0, as NaN does.
	CheckEncoder<u8>({ "FloatToUnorm8", SIMD::FloatToUnorm8, [](float f) { return Clamp(TruncSSE(f * 256.0f), 0, 255); } });
	// The added 128.5 centres the codes on 128 and rounds; -1 gives 0.5, truncates to 0 and is
	// raised to 1, so code 0 is not produced.
	CheckEncoder<u8>({ "FloatToBiasedU8", SIMD::FloatToBiasedU8, [](float f) { return Clamp(TruncSSE(f * 128.0f + 128.5f), 1, 255); } });
	CheckEncoder<s8>({ "FloatToSnorm8", SIMD::FloatToSnorm8, [](float f) { return Clamp(TruncSSE(f * 128.0f), -128, 127); } });
	CheckEncoder<u16>({ "FloatToUnorm16", SIMD::FloatToUnorm16, [](float f) { return ClampU16(f * 65536.0f); } });
	// There is no extra half here: -1 maps to 0, 0 to 32768, and 1.0 reaches 65536 and clamps to
	// 65535.
	CheckEncoder<u16>({ "FloatToBiasedU16", SIMD::FloatToBiasedU16, [](float f) { return ClampU16(f * 32768.0f + 32768.0f); } });
	CheckEncoder<s16>({ "FloatToSnorm16", SIMD::FloatToSnorm16, [](float f) { return Clamp(TruncSSE(f * 32768.0f), -32768, 32767); } });
	CheckEncoder<s32>({ "FloatToInt", SIMD::FloatToInt, [](float f) { return TruncSSE(f); } });
}

TEST(ArrayConversions, ListedValues)
{
	const float	unorm[] = { -1.0f, 0.0f, 0.5f, 0.999f, 1.0f, 2.0f, kNaN };
	u8			b[7];
	SIMD::FloatToUnorm8(unorm, b, 7);
	const u8	wantUnorm[] = { 0, 0, 128, 255, 255, 255, 0 };
	EXPECT_TRUE(std::equal(b, b + 7, wantUnorm));

	const float	biased[] = { -1.0f, 0.0f, 1.0f, kNaN };
	u8			codes[4];
	SIMD::FloatToBiasedU8(biased, codes, 4);
	EXPECT_EQ(codes[0], 1); EXPECT_EQ(codes[1], 128); EXPECT_EQ(codes[2], 255); EXPECT_EQ(codes[3], 1);
	float		back[3];
	// Codes 1, 128 and 255 must come back as exactly -1, 0 and 1; the encoder's lower clamp to 1
	// is what keeps the range symmetric around 128.
	SIMD::BiasedU8ToFloat(codes, back, 3);
	EXPECT_EQ(back[0], -1.0f); EXPECT_EQ(back[1], 0.0f); EXPECT_EQ(back[2], 1.0f);

	const float	ones[] = { 1.0f, -1.0f };
	s8			sn[2];
	SIMD::FloatToSnorm8(ones, sn, 2);
	EXPECT_EQ(sn[0], 127); EXPECT_EQ(sn[1], -128);
	u16			u16v;
	SIMD::FloatToUnorm16(ones, &u16v, 1);
	EXPECT_EQ(u16v, 65535);
	const float	toInt[] = { -1.7f, 3e9f, kNaN };
	s32			ints[3];
	SIMD::FloatToInt(toInt, ints, 3);
	EXPECT_EQ(ints[0], -1); EXPECT_EQ(ints[1], INT32_MIN); EXPECT_EQ(ints[2], INT32_MIN);

	// A count of 0 writes nothing.
	u8	untouched = 0x5A;
	SIMD::FloatToUnorm8(unorm, &untouched, 0);
	EXPECT_EQ(untouched, 0x5A);
}

TEST(ArrayConversions, DecodersAndIntToFloat)
{
	// Every byte and every 16-bit value, at several offsets and counts.
	std::vector<u8>		bytes(256);
	std::vector<u16>	words(65536);
	for (u32 i = 0; i < 256; ++i) bytes[i] = static_cast<u8>(i);
	for (u32 i = 0; i < 65536; ++i) words[i] = static_cast<u16>(i);
	for (u32 off = 0; off < 4; ++off)
	{
		TBuffer<float>	d8(260), db(260), d16(65540);
		SIMD::Unorm8ToFloat(bytes.data() + off, d8.At(off), 256 - off);
		SIMD::BiasedU8ToFloat(bytes.data() + off, db.At(off), 256 - off);
		SIMD::Unorm16ToFloat(words.data() + off, d16.At(0), 65536 - off);		// the 16-bit decoder writes to an aligned array
		for (u32 i = 0; i + off < 256; ++i)
		{
			const float	v = static_cast<float>(i + off);
			// Bits are compared, so a decoder must match this very multiply; a division by 255 can
			// round differently.
			ASSERT_EQ(Bits(d8.At(off)[i]), Bits(v * 0.003921569f));
			ASSERT_EQ(Bits(db.At(off)[i]), Bits(v * 0.007874016f - 1.007874f));
		}
		for (u32 i = 0; i + off < 65536; ++i)
			ASSERT_EQ(Bits(d16.At(0)[i]), Bits(static_cast<float>(i + off) * 1.5259022e-05f));
		ASSERT_EQ(Bits(d8.At(off)[256 - off]), 0xA5A5A5A5u);
	}
	EXPECT_EQ(bytes[255] * 0.003921569f, 1.0f);

	const s32	ints[] = { 0, 1, -1, 16777217, INT32_MIN, INT32_MAX, 123456789, -7 };
	for (u32 count = 0; count <= 33; ++count)
		for (u32 off = 0; off < 4; ++off)
			for (bool inPlace : { false, true })
			{
				TBuffer<s32>	src(40);
				TBuffer<float>	dst(40);
				// The sum is formed in u32, where overflow wraps: INT32_MAX at i = 5 gets 15 added
				// and becomes -2147483634.
				for (u32 i = 0; i < count; ++i)
					src.At(off)[i] = static_cast<s32>(static_cast<u32>(ints[i % 8]) + i * 3u);
				// In place, the call overwrites its own source, so the expected values need this
				// copy.
				std::vector<s32>	copy(src.At(off), src.At(off) + count);
				float	*out = inPlace ? reinterpret_cast<float *>(src.At(off)) : dst.At(off);
				SIMD::IntToFloat(src.At(off), out, count);
				for (u32 i = 0; i < count; ++i)
					ASSERT_EQ(out[i], static_cast<float>(copy[i]));
				// And back, in place too: every value here is a float that fits an int
				// except the rounded-up INT32_MAX, which takes the SSE overflow value.
				s32	*back = inPlace ? reinterpret_cast<s32 *>(out) : src.At(off);
				SIMD::FloatToInt(out, back, count);
				for (u32 i = 0; i < count; ++i)
				{
					// Goes through float because large ints lose low bits: 123456807 at i = 6
					// becomes 123456808 and must come back as that.
					const float	f = static_cast<float>(copy[i]);
					ASSERT_EQ(back[i], f >= 2147483648.0f ? INT32_MIN : static_cast<s32>(f)) << i;
				}
			}
}

TEST(ArrayConversions, Float4ToUnorm8x4)
{
	const std::vector<float>	&in = Inputs();
	for (u32 srcStride : { 16u, 20u })
		for (u32 dstStride : { 4u, 6u, 2u })
			for (u32 count = 0; count <= 11; ++count)
				for (u32 off : { 0u, 4u })		// bytes: 16-byte aligned source, then not
				{
					// dst and want start with the same fill, so comparing them whole also checks
					// the gaps at stride 6 and the bytes after the last element.
					TBuffer<u8>	src(srcStride * 12 + 8), dst(dstStride * 12 + 8), want(dstStride * 12 + 8);
					for (u32 i = 0; i < count; ++i)
						std::memcpy(src.Bytes() + off + i * srcStride, &in[(i * 4) % 48], 16);
					// With stride 2, element 1 writes bytes 2 to 5 and so replaces the last two
					// channels of element 0.
					for (u32 i = 0; i < count; ++i)		// in order: with dstStride < 4 a later element overwrites
						for (u32 c = 0; c < 4; ++c)
							want.Bytes()[i * dstStride + c] = static_cast<u8>(Clamp(TruncSSE(in[(i * 4) % 48 + c] * 256.0f), 0, 255));
					SIMD::Float4ToUnorm8x4(src.Bytes() + off, srcStride, dst.Bytes(), dstStride, count);
					ASSERT_EQ(std::memcmp(dst.Bytes(), want.Bytes(), dstStride * 12 + 8), 0)
						<< "strides " << srcStride << "/" << dstStride << " count " << count << " offset " << off;
				}
}
