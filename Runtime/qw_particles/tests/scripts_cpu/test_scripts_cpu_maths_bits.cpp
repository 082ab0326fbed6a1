// The bit reversals and Morton codes in every build the processor can run
// (SSE2, PCLMULQDQ, BMI2, AVX2), each forced through the enabled features:
// the listed values, and the bits of a plain bit-by-bit loop on every lane of
// packed, padded and stride-0 streams.
#include "scripts_cpu_maths_call.h"

#include "kr_caps_cpu.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

using namespace QwMathsTest;

namespace
{
	// The references, one bit at a time.
	u32	RefReverse(u32 v, u32 width)
	{
		// Bit i lands at width - 1 - i, and bits at or above width are ignored: v = 0x13 with
		// width 4 reads only 0011 and gives 1100, which is 12.
		u32	r = 0;
		for (u32 i = 0; i < width; ++i)
			r |= ((v >> i) & 1u) << (width - 1 - i);
		return r;
	}
	u32	RefInterleave(const u32 *c, u32 n, u32 bits)
	{
		// Bit i of component k goes to bit n * i + k, so component 0 owns the lowest bit of each
		// group: {3, 3} with n = 2 gives 1 + 2 + 4 + 8 = 15. n * bits must stay within 32, as 2 *
		// 16 and 3 * 10 do, or the shift is undefined.
		u32	r = 0;
		for (u32 i = 0; i < bits; ++i)
			for (u32 k = 0; k < n; ++k)
				r |= ((c[k] >> i) & 1u) << (n * i + k);
		return r;
	}
	u32	RefGather(u32 code, u32 n, u32 k, u32 bits)
	{
		// The inverse of RefInterleave for one component: code 15 with n = 2, k = 1 reads bits 1
		// and 3 and gives 3. Code bits from n * bits up are never read.
		u32	r = 0;
		for (u32 i = 0; i < bits; ++i)
			r |= ((code >> (n * i + k)) & 1u) << i;
		return r;
	}

	struct SIntFunction
	{
		const char	*m_Name;
		u32			m_Arg;		// ints per argument record
		u32			m_Result;	// ints per result record
		// Works on one packed record and writes m_Result ints; a result wider than 3 would overrun
		// the `want` array of the caller.
		void		(*m_Ref)(const u32 *arg, u32 *out);
	};
	const SIntFunction	kFunctions[] =
	{
		{ "reverse_bits4_int", 1, 1, [](const u32 *a, u32 *o) { o[0] = RefReverse(a[0] & 0xFu, 4); } },
		{ "reverse_bits8_int", 1, 1, [](const u32 *a, u32 *o) { o[0] = RefReverse(a[0] & 0xFFu, 8); } },
		{ "reverse_bits32_int", 1, 1, [](const u32 *a, u32 *o) { o[0] = RefReverse(a[0], 32); } },
		{ "morton_encode2_int2", 2, 1, [](const u32 *a, u32 *o) { o[0] = RefInterleave(a, 2, 16); } },
		{ "morton_encode3_int3", 3, 1, [](const u32 *a, u32 *o) { o[0] = RefInterleave(a, 3, 10); } },
		{ "morton_decode2_int", 1, 2, [](const u32 *a, u32 *o) { for (u32 k = 0; k < 2; ++k) o[k] = RefGather(a[0], 2, k, 16); } },
		{ "morton_decode3_int", 1, 3, [](const u32 *a, u32 *o) { for (u32 k = 0; k < 3; ++k) o[k] = RefGather(a[0], 3, k, 10); } },
	};

	// One build forced through the enabled features, the previous ones put back after.
	struct SBuild
	{
		const char	*m_Name;
		u64			m_Drop;		// features switched off
		// Asked while m_Drop is already in force, so a build must not drop the feature it asks for
		// here.
		bool		(*m_Runs)(const CPU::CCaps &caps);
	};
	// The narrower builds drop this whole set except their own feature: PCLMULQDQ clears the CLMUL
	// bit from the mask, which leaves CLMUL on and the other four off.
	constexpr u64	kWide = CPU::FeatureBit(CPU::Feature_BMI2) | CPU::FeatureBit(CPU::Feature_CLMUL) | CPU::FeatureBit(CPU::Feature_AVX2_Gather) |
						   CPU::FeatureBit(CPU::Feature_AVX2) | CPU::FeatureBit(CPU::Feature_AVX_Path);
	const SBuild	kBuilds[] =
	{
		{ "SSE2", kWide, [](const CPU::CCaps &) { return true; } },
		{ "PCLMULQDQ", kWide & ~CPU::FeatureBit(CPU::Feature_CLMUL), [](const CPU::CCaps &c) { return c.HasFeature(CPU::Feature_CLMUL); } },
		{ "BMI2", kWide & ~CPU::FeatureBit(CPU::Feature_BMI2), [](const CPU::CCaps &c) { return c.HasFeature(CPU::Feature_BMI2); } },
		{ "AVX2", 0, [](const CPU::CCaps &c) { return c.UseAVX2Path() && c.HasFeature(CPU::Feature_AVX2); } },
	};

	// The capabilities object is shared state, so the destructor matters on every exit: a failed
	// ASSERT returns from the test and a skipped build continues, and both still restore the mask.
	class CFeatureScope
	{
	public:
		explicit CFeatureScope(u64 drop) : m_Caps(CPU::MutableCaps()), m_Saved(m_Caps != nullptr ? m_Caps->m_EnabledFeatures : 0)
		{
			// Bits are only cleared, so a feature that was already off stays off, even for the
			// AVX2 build, whose drop mask is 0.
			if (m_Caps != nullptr)
				m_Caps->SetEnabledFeatures(m_Saved & ~drop, false);
		}
		~CFeatureScope()
		{
			if (m_Caps != nullptr)
				m_Caps->SetEnabledFeatures(m_Saved, false);
		}
		// Must stay declared before m_Saved: members initialise in declaration order, and m_Saved
		// reads through this pointer.
		CPU::CCaps	*m_Caps;
		u64			m_Saved;
	};

	// Edge patterns, then scrambled values; 37 of them, so groups of eight
	// and of four both leave a tail.
	std::vector<u32>	Values()
	{
		// 1023/1024 and 65535/65536 straddle the 10-bit and 16-bit component limits of the Morton
		// codes. These 17 values leave 20 to generate.
		std::vector<u32>	v = { 0u, 1u, 2u, 3u, 0x13u, 0xF0u, 1023u, 1024u, 65535u, 65536u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
								  0x55555555u, 0xAAAAAAAAu, 0x09249249u, 0x12345678u };
		u32	s = 0x9E3779B9u;
		while (v.size() < 37)
		{
			// The product wraps modulo 2^32. The low bits of such a generator repeat quickly, so
			// the next line folds higher bits into them.
			s = s * 1664525u + 1013904223u;
			v.push_back(s ^ (s >> 13));
		}
		return v;
	}

	bool	Call(const char *name, const void *result, u32 count, u32 resultStride, const void *arg, u32 argStride)
	{
		// The result view comes first, then the argument, and strides are in bytes, hence the
		// factor 4 in the callers.
		return CallMaths(name, { View(result, count, resultStride), View(arg, count, argStride) });
	}
}

TEST(CPUMathsBits, ListedValuesInEveryBuild)
{
	struct SCase { const char *m_Name; std::vector<u32> m_Arg; std::vector<u32> m_Want; };
	// Written out by hand, so they also check what the bit loops assume. Inputs past the range are
	// cut: 65536 has only bit 16 set and encodes to 0, and decoding 0xFFFFFFFF into three ignores
	// the top two bits.
	const SCase	cases[] =
	{
		{ "reverse_bits4_int", { 1 }, { 8 } }, { "reverse_bits4_int", { 0x13 }, { 12 } },
		{ "reverse_bits8_int", { 1 }, { 128 } },
		{ "reverse_bits32_int", { 1 }, { 0x80000000u } }, { "reverse_bits32_int", { 0xF0 }, { 0x0F000000u } },
		{ "morton_encode2_int2", { 1, 0 }, { 1 } }, { "morton_encode2_int2", { 0, 1 }, { 2 } }, { "morton_encode2_int2", { 3, 3 }, { 15 } },
		{ "morton_encode2_int2", { 65536, 0 }, { 0 } }, { "morton_encode2_int2", { 0xFFFFFFFFu, 0 }, { 0x55555555u } },
		{ "morton_encode3_int3", { 1, 1, 1 }, { 7 } }, { "morton_encode3_int3", { 1023, 0, 0 }, { 0x09249249u } },
		{ "morton_encode3_int3", { 1024, 0, 0 }, { 0 } },
		{ "morton_decode2_int", { 0xFFFFFFFFu }, { 65535, 65535 } }, { "morton_decode3_int", { 0xFFFFFFFFu }, { 1023, 1023, 1023 } },
	};
	for (const SBuild &b : kBuilds)
	{
		// Scoped to one iteration: without the restore, the next build would save the narrowed
		// mask as its starting point, and AVX2 would run with the features the earlier builds had
		// dropped.
		CFeatureScope	scope(b.m_Drop);
		ASSERT_NE(scope.m_Caps, nullptr);
		if (!b.m_Runs(*scope.m_Caps))
		{
			std::cout << "[ SKIPPED  ] the " << b.m_Name << " build: the processor lacks its instructions\n";
			continue;
		}
		for (const SCase &c : cases)
		{
			// Eight lanes of the same record: the wide paths and the one-lane path agree.
			const u32			n = 9;
			// The fill equals none of the wanted values, so a lane left unwritten fails the
			// comparison. Nine lanes are a group of eight plus one.
			std::vector<u32>	arg, out(n * c.m_Want.size(), 0xDEADBEEFu);
			for (u32 i = 0; i < n; ++i)
				arg.insert(arg.end(), c.m_Arg.begin(), c.m_Arg.end());
			ASSERT_TRUE(Call(c.m_Name, out.data(), n, u32(c.m_Want.size()) * 4, arg.data(), u32(c.m_Arg.size()) * 4));
			for (u32 i = 0; i < n; ++i)
				for (u32 k = 0; k < c.m_Want.size(); ++k)
					EXPECT_EQ(out[i * c.m_Want.size() + k], c.m_Want[k]) << b.m_Name << " " << c.m_Name << " lane " << i;
		}
	}
}

TEST(CPUMathsBits, EveryBuildGivesTheBitLoopsBits)
{
	const std::vector<u32>	values = Values();
	const u32				n = u32(values.size());
	for (const SBuild &b : kBuilds)
	{
		CFeatureScope	scope(b.m_Drop);
		ASSERT_NE(scope.m_Caps, nullptr);
		if (!b.m_Runs(*scope.m_Caps))
			continue;
		for (const SIntFunction &f : kFunctions)
		{
			// Record i of a k-int argument takes values i, i + 1, ...
			std::vector<u32>	args(n * f.m_Arg);
			// Components are taken 7 values apart, wrapping at n: record 36 of a three-int
			// argument gets values 36, 6 and 13.
			for (u32 i = 0; i < n; ++i)
				for (u32 k = 0; k < f.m_Arg; ++k)
					args[i * f.m_Arg + k] = values[(i + k * 7) % n];
			// (padding ints, argument stride 0, result stride 0)
			struct SLayout { u32 m_Pad; bool m_ArgStride0; bool m_ResultStride0; };
			for (const SLayout &l : { SLayout{ 0, false, false }, SLayout{ 1, false, false }, SLayout{ 0, true, false }, SLayout{ 0, false, true } })
			{
				const u32			argStride = f.m_Arg + l.m_Pad, resultStride = f.m_Result + l.m_Pad;
				// Reading a padded stream as if it were packed would pick up 0xA5A5A5A5. The two
				// extra result ints stay as guards behind the last record.
				std::vector<u32>	laid(n * argStride, 0xA5A5A5A5u), out(n * resultStride + 2, 0xDEADBEEFu);
				for (u32 i = 0; i < n; ++i)
					for (u32 k = 0; k < f.m_Arg; ++k)
						laid[i * argStride + k] = args[i * f.m_Arg + k];
				ASSERT_TRUE(Call(f.m_Name, out.data(), n, l.m_ResultStride0 ? 0 : resultStride * 4, laid.data(), l.m_ArgStride0 ? 0 : argStride * 4));
				// With result stride 0 the one record must hold the answer of lane 0, not that of
				// the last lane.
				const u32	written = l.m_ResultStride0 ? 1 : n;
				for (u32 i = 0; i < written; ++i)
				{
					u32	want[3];
					// `args` is packed whatever the layout, so the index uses m_Arg and not
					// argStride.
					f.m_Ref(&args[(l.m_ArgStride0 ? 0 : i) * f.m_Arg], want);
					for (u32 k = 0; k < f.m_Result; ++k)
						EXPECT_EQ(out[i * resultStride + k], want[k]) << b.m_Name << " " << f.m_Name << " pad " << l.m_Pad << " lane " << i;
					for (u32 k = f.m_Result; k < resultStride; ++k)
						EXPECT_EQ(out[i * resultStride + k], 0xDEADBEEFu) << b.m_Name << " " << f.m_Name << " padding of lane " << i;
				}
				// Covers the two guard ints and, for result stride 0, the 36 records that must
				// stay untouched.
				for (u32 k = written * resultStride; k < out.size(); ++k)
					EXPECT_EQ(out[k], 0xDEADBEEFu) << b.m_Name << " " << f.m_Name << " past the written lanes";
			}
		}

		// Reversing twice and decoding an encoding give back the (masked) inputs.
		std::vector<u32>	once(n), twice(n), codes(n), xy(n * 2), xyz(n * 3);
		ASSERT_TRUE(Call("reverse_bits32_int", once.data(), n, 4, values.data(), 4));
		ASSERT_TRUE(Call("reverse_bits32_int", twice.data(), n, 4, once.data(), 4));
		EXPECT_EQ(twice, values) << b.m_Name;
		for (u32 i = 0; i < n; ++i)
		{
			xy[i * 2] = values[i];
			// The complement gives x and y opposite bits at every position, so swapped or mixed
			// components cannot decode correctly.
			xy[i * 2 + 1] = ~values[i];
			for (u32 k = 0; k < 3; ++k)
				xyz[i * 3 + k] = values[(i + k) % n] * (k + 1);
		}
		std::vector<u32>	back2(n * 2), back3(n * 3);
		ASSERT_TRUE(Call("morton_encode2_int2", codes.data(), n, 4, xy.data(), 8));
		ASSERT_TRUE(Call("morton_decode2_int", back2.data(), n, 8, codes.data(), 4));
		for (u32 i = 0; i < n * 2; ++i)
			EXPECT_EQ(back2[i], xy[i] & 0xFFFFu) << b.m_Name << " " << i;
		ASSERT_TRUE(Call("morton_encode3_int3", codes.data(), n, 4, xyz.data(), 12));
		ASSERT_TRUE(Call("morton_decode3_int", back3.data(), n, 12, codes.data(), 4));
		for (u32 i = 0; i < n * 3; ++i)
			EXPECT_EQ(back3[i], xyz[i] & 0x3FFu) << b.m_Name << " " << i;
		// `codes` now holds the three-component encoding, which fills 3 * 10 = 30 bits, so the top
		// two must be clear.
		for (u32 i = 0; i < n; ++i)
			EXPECT_EQ(codes[i] >> 30, 0u) << b.m_Name;
	}
}
