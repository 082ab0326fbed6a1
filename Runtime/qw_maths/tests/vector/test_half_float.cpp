// Half floats: the conversion rules case by case, every half exhaustively
// (bit form, float form and table agree, round trips), a wide sample of floats
// against a reference built from double arithmetic, and the F16C bulk path
// against the scalar one, with the flush-to-zero modes of the worker threads.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <xmmintrin.h>

#include "mt_half_float.h"
#include "mt_half_float_bulk.h"
#include "kr_caps_cpu.h"

using namespace Flarewisp;

namespace
{
	// Comparing patterns instead of values tells -0.0 from 0.0 and lets NaNs be compared.
	u32 Bits(float f) { return std::bit_cast<u32>(f); }

	// Round to nearest even through exact double arithmetic, exponent 31 ordinary.
	u16 ReferenceFromFloat(float f)
	{
		// Read from the bit, not from a comparison with zero, so that -0.0 and negative NaNs keep
		// their sign.
		const u16 sign = (Bits(f) & 0x80000000u) ? 0x8000 : 0;
		const double a = std::fabs(static_cast<double>(f));
		// 131040 lies midway between the largest half, 131008, and 131072, and the tie would round
		// up out of range. NaN needs its own test because its comparisons are false.
		if (std::isnan(f) || a >= 131040.0)
			return sign | 0x7C00;
		// Anything below 2^-14, the smallest normal half, becomes a signed zero; no denormal half
		// is produced.
		if (a < std::ldexp(1.0, -14))
			return sign;
		int e = 0;
		std::frexp(a, &e);
		// frexp returns a fraction in [0.5, 1), so its exponent is one more than that of the 1.m
		// form.
		e -= 1;							// a = 1.m * 2^e
		// Scaling leaves the ten mantissa bits and the leading one in the integer part; nearbyint
		// rounds ties to even in the default rounding mode. 100000 has e = 16 and scales to
		// 1562.5, which rounds to 1562 and yields 0x7E1A.
		double r = std::nearbyint(std::ldexp(a, 10 - e));	// 1024 .. 2048
		// Rounding carried into the next power of two: 65520 scales to 2047.5, rounds to 2048 and
		// becomes 1024 with e = 16, which is 0x7C00.
		if (r == 2048.0)
		{
			r = 1024.0;
			++e;
		}
		return static_cast<u16>(sign | ((e + 15) << 10) | (static_cast<u32>(r) - 1024));
	}

	// Every float pattern near the interesting boundaries plus a strided sweep of all of them.
	std::vector<float> SampleFloats()
	{
		std::vector<float> v;
		// The counter is 64-bit because a 32-bit one would wrap before passing the limit and never
		// end the loop. The odd step varies the low bits too, over about a million samples.
		for (u64 b = 0; b <= 0xFFFFFFFFull; b += 4099)
			v.push_back(std::bit_cast<float>(static_cast<u32>(b)));
		// Among these are 2^-14 (0x38800000), the tie at 65520 (0x477FF000), the overflow limit
		// 131040 (0x47FFF000) and infinity (0x7F800000).
		const u32 edges[] = { 0x387FFFFFu, 0x38800000u, 0x477FEFFFu, 0x477FF000u, 0x477FF001u, 0x47FFEFFFu, 0x47FFF000u,
							  0x7F800000u, 0x7F800001u, 0x7FC00000u, 0x3F800000u, 0x33000000u, 0x00000001u };
		for (u32 edge : edges)
			for (u32 d = 0; d < 64; ++d)
				for (u32 sign : { 0u, 0x80000000u })
				{
					v.push_back(std::bit_cast<float>((edge + d) | sign));
					v.push_back(std::bit_cast<float>((edge - d) | sign));
				}
		// Every tie between two halves of the normal range, with its neighbours.
		for (u32 h = 0x0400; h < 0x7FFF; h += 7)
		{
			// The shift by 13 lines up the mantissas, 0x38000000 moves the exponent bias from 15
			// to 127, and 0x1000 is half a step of the half format. h = 0x3C00 gives 0x3F801000,
			// which is 1.00048828125. The odd step of h alternates even and odd mantissas, so ties
			// round both down and up.
			const u32 tie = ((static_cast<u32>(h) << 13) + 0x38000000u) + 0x1000u;
			v.push_back(std::bit_cast<float>(tie));
			v.push_back(std::bit_cast<float>(tie - 1));
			v.push_back(std::bit_cast<float>(tie + 1));
		}
		return v;
	}

	// Runs f with flush-to-zero and denormals-are-zero set, as on kernel threads.
	template<typename F>
	void WithFlushModes(F f)
	{
		// The control register belongs to the thread, so the old modes are put back afterwards. A
		// failed ASSERT inside f returns only from f, and the restore still runs.
		const unsigned int saved = _mm_getcsr();
		_mm_setcsr(saved | 0x8040u);
		f();
		_mm_setcsr(saved);
	}
}

TEST(HalfFloat, FromFloatCases)
{
	struct SCase { float m_In; u16 m_Want; };
	// Exponent 31 holds ordinary numbers, so values above 65504 keep converting up to 131008.
	// Infinity and NaN share 0x7C00 with 65536, and only their sign survives.
	const SCase cases[] = {
		{ 1.0f, 0x3C00 }, { -1.0f, 0xBC00 }, { 0.5f, 0x3800 }, { 0.1f, 0x2E66 },
		{ 65504.0f, 0x7BFF }, { 65519.99f, 0x7BFF }, { 65520.0f, 0x7C00 }, { 100000.0f, 0x7E1A },
		{ 131008.0f, 0x7FFF }, { 131039.99f, 0x7FFF }, { 131040.0f, 0x7C00 }, { std::numeric_limits<float>::infinity(), 0x7C00 },
		{ -std::numeric_limits<float>::infinity(), 0xFC00 }, { std::numeric_limits<float>::quiet_NaN(), 0x7C00 },
		{ std::bit_cast<float>(0xFFC00001u), 0xFC00 }, { std::ldexp(1.0f, -14), 0x0400 }, { 0.000061f, 0x0000 },
		{ 1e-5f, 0x0000 }, { -1e-5f, 0x8000 }, { -0.0f, 0x8000 }, { 0.0f, 0x0000 }, { 1e-40f, 0x0000 },
		{ 1.00048828125f, 0x3C00 },		// tie: rounds to the even mantissa
		{ 1.00146484375f, 0x3C02 },		// tie: rounds up to the even mantissa
	};
	for (const SCase &c : cases)
		EXPECT_EQ(HalfFloat::FromFloat(c.m_In), c.m_Want) << std::hex << Bits(c.m_In);
	static_assert(HalfFloat::FromFloat(1.0f) == 0x3C00, "usable in constant expressions");
}

TEST(HalfFloat, ToFloatCases)
{
	struct SCase { u16 m_In; float m_Want; };
	// Denormal halves widen to their exact value here, although FromFloat never produces them.
	// 0x7C00 reads as 65536, not as infinity.
	const SCase cases[] = {
		{ 0x3C00, 1.0f }, { 0x0400, std::ldexp(1.0f, -14) }, { 0x0001, std::ldexp(1.0f, -24) },
		{ 0x03FF, 1023.0f * std::ldexp(1.0f, -24) }, { 0x8000, -0.0f }, { 0x7C00, 65536.0f },
		{ 0xFC00, -65536.0f }, { 0x7E1A, 99968.0f }, { 0x7FFF, 131008.0f }, { 0x8001, -std::ldexp(1.0f, -24) },
	};
	for (const SCase &c : cases)
	{
		EXPECT_EQ(Bits(HalfFloat::ToFloat(c.m_In)), Bits(c.m_Want)) << std::hex << c.m_In;
		EXPECT_EQ(HalfFloat::ToFloatBits(c.m_In), Bits(c.m_Want)) << std::hex << c.m_In;
	}
}

TEST(HalfFloat, EveryHalfAgreesAndRoundTrips)
{
	std::vector<u32> table(HalfFloat::kToFloatTableSize);
	HalfFloat::BuildToFloatTable(table.data());
	EXPECT_EQ(table[0], 0u);
	u32 flushed = 0;
	// A 16-bit counter would wrap to 0 and never leave the loop.
	for (u32 i = 0; i <= 0xFFFF; ++i)
	{
		const u16 h = static_cast<u16>(i);
		const u32 bits = HalfFloat::ToFloatBits(h);
		ASSERT_EQ(Bits(HalfFloat::ToFloat(h)), bits) << std::hex << i;
		// The tables cover only the 32768 non-negative halves; the sign moves from bit 15 to bit
		// 31 and is merged after the lookup.
		const u32 sign = static_cast<u32>(h & 0x8000u) << 16;
		ASSERT_EQ(HalfFloat::s_ToFloatTable[h & 0x7FFF] | sign, bits) << std::hex << i;
		ASSERT_EQ(table[h & 0x7FFF] | sign, bits) << std::hex << i;
		const u16 back = HalfFloat::FromFloat(std::bit_cast<float>(bits));
		const bool denormal = (h & 0x7C00) == 0 && (h & 0x03FF) != 0;
		if (denormal)
		{
			// The one group that does not round trip: its floats lie below 2^-14, so FromFloat
			// leaves only the sign.
			ASSERT_EQ(back, h & 0x8000) << std::hex << i;
			++flushed;
		}
		else
			ASSERT_EQ(back, h) << std::hex << i;
	}
	// 1023 non-zero mantissas for each of the two signs; the zeros round trip and are not counted.
	EXPECT_EQ(flushed, 2046u);
}

TEST(HalfFloat, FromFloatMatchesReference)
{
	for (float f : SampleFloats())
		ASSERT_EQ(HalfFloat::FromFloat(f), ReferenceFromFloat(f)) << std::hex << Bits(f);
}

TEST(HalfFloat, BulkPathsGiveTheScalarBits)
{
	// The check calls the F16C routine directly, which a processor without those instructions
	// cannot run.
	if (!HalfFloat::Bulk::F16CSupported())
		GTEST_SKIP() << "no F16C on this processor";

	const std::vector<float> floats = SampleFloats();
	std::vector<u16> halves(0x10000 + 5);		// an odd count exercises the tail
	for (u32 i = 0; i < halves.size(); ++i)
		halves[i] = static_cast<u16>(i * 40503u);
	// Overwrites the first 65536 entries so that every half occurs once in order; only the last
	// five keep the scrambled values.
	for (u32 i = 0; i <= 0xFFFF; ++i)
		halves[i] = static_cast<u16>(i);

	auto check = [&]()
	{
		// Three spare elements, zero from construction, lie past the count so that an overrun
		// would show.
		std::vector<u16> scalarH(floats.size() + 3), fastH(floats.size() + 3);
		HalfFloat::Bulk::FromFloatsScalar(floats.data(), scalarH.data(), static_cast<u32>(floats.size()));
		HalfFloat::Bulk::FromFloatsF16C(floats.data(), fastH.data(), static_cast<u32>(floats.size()));
		for (size_t i = 0; i < floats.size(); ++i)
			ASSERT_EQ(fastH[i], scalarH[i]) << std::hex << Bits(floats[i]);
		EXPECT_EQ(fastH[floats.size()], 0) << "writes nothing past the count";

		std::vector<float> scalarF(halves.size()), fastF(halves.size());
		HalfFloat::Bulk::ToFloatsScalar(halves.data(), scalarF.data(), static_cast<u32>(halves.size()));
		HalfFloat::Bulk::ToFloats(halves.data(), fastF.data(), static_cast<u32>(halves.size()));
		for (size_t i = 0; i < halves.size(); ++i)
		{
			// Ties the scalar bulk path to the single conversion, so that the two bulk paths
			// cannot agree on a shared wrong result.
			ASSERT_EQ(Bits(scalarF[i]), HalfFloat::ToFloatBits(halves[i])) << std::hex << halves[i];
			ASSERT_EQ(Bits(fastF[i]), Bits(scalarF[i])) << std::hex << halves[i];
		}
	};
	check();
	WithFlushModes(check);
}

// A host masking features through the kernel's capabilities moves the bulk
// conversion at once, and every forced path keeps the scalar bits.
TEST(HalfFloat, BulkPathFollowsTheEnabledFeatures)
{
	using namespace CPU;
	CCaps	*caps = MutableCaps();
	ASSERT_NE(caps, nullptr) << "the kernel is not booted";
	const u64	saved = caps->m_EnabledFeatures;
	const u64	f16c = FeatureBit(Feature_F16C) | FeatureBit(Feature_AVX);
	// Taken from the mask in force at the start, so on a machine without F16C the AVX rows expect
	// the generic path.
	const bool	machineHasF16C = (saved & f16c) == f16c;
	const u64	avx2 = FeatureBit(Feature_AVX2) | FeatureBit(Feature_AVX2_ALU) | FeatureBit(Feature_AVX2_Gather) | FeatureBit(Feature_FMA3);
	const u64	avx = FeatureBit(Feature_AVX) | FeatureBit(Feature_AVX_Path) | FeatureBit(Feature_F16C);

	// The mask lists the features a host allows, and m_F16C tells whether the F16C path should
	// then be chosen. Allowing all features must not turn on one the machine lacks.
	struct SCase { const char *m_Name; u64 m_Mask; bool m_F16C; };
	const SCase	cases[] =
	{
		{ "generic",	~(avx | avx2),						false },
		{ "AVX",		~avx2,								machineHasF16C },
		{ "AVX2",		AllFeatures,						machineHasF16C },
		{ "AVX2 without F16C", ~FeatureBit(Feature_F16C),	false },
	};

	std::vector<u16>	halves(0x10000 + 3);
	for (u32 i = 0; i < halves.size(); ++i)
		halves[i] = static_cast<u16>(i);
	const std::vector<float>	floats = SampleFloats();
	std::vector<float>	scalarF(halves.size()), gotF(halves.size());
	std::vector<u16>	scalarH(floats.size()), gotH(floats.size());
	// The references come from the scalar routines called by name, once, before any mask is
	// changed.
	HalfFloat::Bulk::ToFloatsScalar(halves.data(), scalarF.data(), static_cast<u32>(halves.size()));
	HalfFloat::Bulk::FromFloatsScalar(floats.data(), scalarH.data(), static_cast<u32>(floats.size()));

	for (const SCase &c : cases)
	{
		caps->SetEnabledFeatures(c.m_Mask);
		EXPECT_EQ(HalfFloat::Bulk::F16CSupported(), c.m_F16C) << c.m_Name;
		EXPECT_STREQ(HalfFloat::Bulk::PathName(), c.m_F16C ? "AVX-F16C" : "Generic SIMD") << c.m_Name;
		HalfFloat::Bulk::ToFloats(halves.data(), gotF.data(), static_cast<u32>(halves.size()));
		HalfFloat::Bulk::FromFloats(floats.data(), gotH.data(), static_cast<u32>(floats.size()));
		for (size_t i = 0; i < halves.size(); ++i)
			ASSERT_EQ(Bits(gotF[i]), Bits(scalarF[i])) << c.m_Name << " " << std::hex << halves[i];
		for (size_t i = 0; i < floats.size(); ++i)
			ASSERT_EQ(gotH[i], scalarH[i]) << c.m_Name << " " << std::hex << Bits(floats[i]);
	}
	// Puts back the mask the test started with; the last check confirms that the chosen path
	// follows it back.
	caps->SetEnabledFeatures(saved);
	EXPECT_EQ(HalfFloat::Bulk::F16CSupported(), machineHasF16C);
}
