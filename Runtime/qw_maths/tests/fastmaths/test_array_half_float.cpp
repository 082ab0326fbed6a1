// Half-float arrays: every half decodes as HalfFloat::ToFloat on every path;
// the float-to-half arrays keep their own rounding rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "fm_test_helpers.h"
#include "mt_array_half_float.h"
#include "mt_half_float.h"

using namespace Flarewisp;
using namespace Flarewisp::FmTest;
using Flarewisp::SIMD::Float4;

namespace
{
	// The half-up rule of the float-to-half arrays, written from its definition.
	u16	HalfUp(float f)
	{
		const u32	a = Bits(f);
		const u32	s = (a >> 16) & 0x8000u;
		const u32	m = a & 0x7FFFFFFFu;
		// 0x387FFFFF is the last float below 2^-14, the smallest normal half, so this branch makes
		// the denormal halves and zero.
		if (m <= 0x387FFFFFu)
		{
			// k is the shift that lines the significand up with the denormal scale. Above 31 the
			// result is a signed zero, and the early return also keeps the shift below within the
			// range C++ allows for 32 bits.
			const u32	k = 113u - (m >> 23);
			if (k > 31)
				return static_cast<u16>(s);
			// Restores the hidden bit, shifts, then adds half a unit before cutting. For 3e-08 k
			// is 11 and v is 4123; 4123 * 8 + 32768 = 65752, which shifted by 16 gives 1.
			const u32	v = ((m & 0x7FFFFFu) | 0x800000u) >> k;
			return static_cast<u16>(s | ((v * 8u + 0x8000u) >> 16));
		}
		// These halves have no infinity or NaN: exponent 31 holds ordinary values up to 0x7FFF,
		// and NaN, infinity and magnitudes from 131040 up saturate there. NaN needs its own test
		// because it fails the comparison.
		const double	mag = std::fabs(static_cast<double>(f));
		if (mag >= 131040.0 || std::isnan(f))
			return static_cast<u16>(s | 0x7FFF);
		// 65520 lies halfway between 65504 and 65536 and rounds up: its bits 0x477FF000 plus the
		// constant wrap to 0x0F800000, which shifted by 13 is 0x7C00.
		if (mag >= 65520.0)
			return static_cast<u16>(s | ((m + 0xC8001000u) >> 13));
		// Relies on u32 wrap-around to rebias the exponent: 1.0 is 0x3F800000, times 8 leaves
		// 0xFC000000, the sum leaves 0x3C008000 and the top half is 0x3C00.
		return static_cast<u16>(s | ((m * 8u + 0x40008000u) >> 16));
	}

	std::vector<u16>	AllHalves()
	{
		std::vector<u16>	h(65536);
		std::iota(h.begin(), h.end(), 0);
		return h;
	}

	// Floats covering every exponent, the denormal-half range and the borders.
	std::vector<float>	FloatSweep()
	{
		std::vector<float>	v;
		for (float f : { 0.0f, -0.0f, 1.0f, 65504.0f, 65519.99f, 65520.0f, 131039.99f, 131040.0f, 6.1e-05f, 6.1035156e-05f,
						 5.9604645e-08f, 2.9802322e-08f, 3e-08f, 1e-10f, kInf, -kInf, kNaN,
						 1.00048828125f, 1.00146484375f, 2049.0f, 2051.0f, 0.000030517578f + 0.0f })	// ties: to even, or up
		{
			v.push_back(f);
			v.push_back(-f);
		}
		// Random bit patterns rather than random values spread the inputs over the exponent range,
		// NaNs and both signs included; the fixed seed repeats them on each call.
		CRng	rng(77);
		for (u32 i = 0; i < 200000; ++i)
			v.push_back(FromBits(rng.Next()));
		return v;
	}
}

TEST(HalfFloatArrays, EveryHalfDecodesLikeToFloat)
{
	std::vector<u16>	halves = AllHalves();
	for (bool shuffled : { false, true })		// sorted runs give uniform blocks, shuffled ones mixed blocks
	{
		if (shuffled)
		{
			CRng	rng(1);
			// Swapping keeps each half in the array exactly once, so the shuffled pass still
			// covers the full set.
			for (size_t i = halves.size() - 1; i > 0; --i)
				std::swap(halves[i], halves[rng.Next() % (i + 1)]);
		}
		std::vector<float>	packed(halves.size()), strided(halves.size());
		HalfFloat::ToFloatArray(halves.data(), packed.data(), static_cast<u32>(halves.size()));
		HalfFloat::ToFloatArray(halves.data(), 2, strided.data(), 4, static_cast<u32>(halves.size()));
		for (size_t i = 0; i < halves.size(); ++i)
		{
			const u32	want = Bits(HalfFloat::ToFloat(halves[i]));
			ASSERT_EQ(Bits(packed[i]), want) << std::hex << halves[i];
			ASSERT_EQ(Bits(strided[i]), want) << std::hex << halves[i];
		}
		// Samples one block of eight in every 37; lo must hold the first four halves and hi the
		// next four.
		for (size_t i = 0; i + 8 <= halves.size(); i += 8 * 37)
		{
			Float4	lo, hi;
			HalfFloat::ToFloat8(lo, hi, _mm_loadu_si128(reinterpret_cast<const __m128i *>(&halves[i])));
			float	out[8];
			_mm_storeu_ps(out, lo);
			_mm_storeu_ps(out + 4, hi);
			for (u32 k = 0; k < 8; ++k)
				ASSERT_EQ(Bits(out[k]), Bits(HalfFloat::ToFloat(halves[i + k])));
		}
	}
	// Listed values.
	const std::pair<u16, float>	cases[] = { { 0x3C00, 1.0f }, { 0xC000, -2.0f }, { 0x0001, 5.9604645e-08f }, { 0x8000, -0.0f }, { 0x7C00, 65536.0f } };
	// 0x7C00 decodes to 65536 rather than infinity, in line with HalfUp, which uses exponent 31
	// for numbers.
	for (const auto &[h, f] : cases)
	{
		float	out = 7.0f;
		HalfFloat::ToFloatArray(&h, &out, 1);
		EXPECT_EQ(Bits(out), Bits(f)) << std::hex << h;
	}
}

TEST(HalfFloatArrays, ToFloatCountsOffsetsAndStrides)
{
	const std::vector<u16>	in = { 0x3C00, 0x0001, 0x8000, 0x7BFF, 0x0000, 0xC000, 0x03FF, 0x7FFF, 0x1234, 0x8400, 0x0200,
								   0x3555, 0xFC00, 0x0000, 0x8000, 0x4000, 0x0010, 0x7000, 0x2000, 0xABCD, 0x5555, 0x0000,
								   0x3C01, 0x8001, 0x4C00, 0x3000, 0x0400, 0x83FF, 0x6000, 0x1111, 0x2222, 0x3333, 0x4444 };
	// Eight offsets of two bytes cover each 16-byte phase of the source, while counts up to 33
	// give every tail length of an eight-wide step.
	for (u32 count = 0; count <= 33; ++count)
		for (u32 off = 0; off < 8; ++off)
		{
			TBuffer<u16>	src(48);
			TBuffer<float>	dst(48);
			std::copy(in.begin(), in.begin() + count, src.At(off));
			HalfFloat::ToFloatArray(src.At(off), dst.At(off), count);
			for (u32 i = 0; i < count; ++i)
				ASSERT_EQ(Bits(dst.At(off)[i]), Bits(HalfFloat::ToFloat(in[i]))) << count << " " << off << " " << i;
			ASSERT_EQ(Bits(dst.At(off)[count]), 0xA5A5A5A5u);
		}
	// Packed halves at any byte address (a file's block at an odd offset),
	// through the byte-stride form, into floats at any byte address.
	for (u32 count : { 3u, 15u, 33u })
		for (u32 off : { 1u, 3u })
		{
			TBuffer<u8>	bytes(2 * 40), floats(4 * 40);
			std::memcpy(bytes.Bytes() + off, in.data(), 2u * count);
			HalfFloat::ToFloatArray(bytes.Bytes() + off, 2, floats.Bytes() + off, 4, count);
			for (u32 i = 0; i < count; ++i)
			{
				float	f;
				// The float sits at an odd address, so it is copied out; reading it through a
				// float pointer would be undefined.
				std::memcpy(&f, floats.Bytes() + off + 4 * i, 4);
				ASSERT_EQ(Bits(f), Bits(HalfFloat::ToFloat(in[i]))) << count << " " << off << " " << i;
			}
		}
	// Other strides go element by element.
	TBuffer<u8>	src(6 * 40), dst(12 * 40);
	for (u32 i = 0; i < 33; ++i)
		std::memcpy(src.Bytes() + 6 * i, &in[i], 2);
	HalfFloat::ToFloatArray(src.Bytes(), 6, dst.Bytes(), 12, 33);
	for (u32 i = 0; i < 33; ++i)
	{
		float	f;
		std::memcpy(&f, dst.Bytes() + 12 * i, 4);
		ASSERT_EQ(Bits(f), Bits(HalfFloat::ToFloat(in[i])));
		ASSERT_EQ(dst.Bytes()[12 * i + 4], 0xA5);
	}
}

TEST(HalfFloatArrays, FromFloatRoundsHalfUp)
{
	const std::vector<float>	sweep = FloatSweep();
	std::vector<u16>			scalar(sweep.size());
	// Checked first against HalfUp, these scalar results then serve as the reference for the wide
	// paths below.
	HalfFloat::FromFloatArrayScalar(sweep.data(), scalar.data(), static_cast<u32>(sweep.size()));
	for (size_t i = 0; i < sweep.size(); ++i)
		ASSERT_EQ(scalar[i], HalfUp(sweep[i])) << std::hex << Bits(sweep[i]);

	// Listed values of the scalar rule.
	const std::pair<float, u16>	cases[] = { { 1.0f, 0x3C00 }, { 65504.0f, 0x7BFF }, { 6.1e-05f, 0x03FF }, { 1e-10f, 0x0000 }, { 3e-08f, 0x0001 } };
	for (const auto &[f, h] : cases)
	{
		u16	out = 0xBEEF;
		HalfFloat::FromFloatArrayScalar(&f, &out, 1);
		EXPECT_EQ(out, h) << f;
		HalfFloat::FromFloatArray(&f, &out, 1);
		EXPECT_EQ(out, h) << f;
	}

	// Eight-wide blocks: the scalar rule in the normal range, +-0 below 2^-24, and
	// the whole block through the scalar rule when a lane is a half denormal.
	float	block[16] = { 1, 2, 3, 3e-08f, 5, 6, 7, 8,   1, 2, 3, 3e-08f, 1e-5f, 6, 7, 8 };
	u16		out[16];
	// 1e-05 in the second block is a half denormal, so that block goes through the scalar rule and
	// 3e-08 rounds up to 1; the first block holds no such value, and the same input gives 0.
	HalfFloat::FromFloatArray(block, out, 16);
	EXPECT_EQ(out[3], 0x0000) << "tiny value beside normal ones";
	EXPECT_EQ(out[11], 0x0001) << "tiny value in a block that takes the scalar rule";
	EXPECT_EQ(out[12], HalfUp(1e-5f));
	for (u32 i : { 0u, 1u, 2u, 4u, 8u, 15u })
		EXPECT_EQ(out[i], HalfUp(block[i]));

	// Everything the eight-wide path can meet: normal-range values agree with the
	// scalar rule wherever they sit, and tiny ones give +-0 or the scalar result.
	for (bool strided : { false, true })
	{
		std::vector<u16>	wide(sweep.size() + 1, 0xBEEF);
		const u32			n = static_cast<u32>(sweep.size());
		if (strided)
			HalfFloat::FromFloatArray(sweep.data(), 4, wide.data(), 2, n);
		else
			HalfFloat::FromFloatArray(sweep.data(), wide.data(), n);
		for (size_t i = 0; i < sweep.size(); ++i)
		{
			// 0x33800000 is 2^-24. Below it the answer depends on the neighbours in the block, so
			// both a signed zero and the scalar result are accepted; from there up only the scalar
			// result is.
			const u32	m = Bits(sweep[i]) & 0x7FFFFFFFu;
			if (m < 0x33800000u)
				ASSERT_TRUE(wide[i] == (scalar[i] & 0x8000) || wide[i] == scalar[i]) << std::hex << Bits(sweep[i]);
			else
				ASSERT_EQ(wide[i], scalar[i]) << std::hex << Bits(sweep[i]);
		}
		ASSERT_EQ(wide[n], 0xBEEF);
	}
	// Other strides go element by element with the scalar rule.
	float	sparse[13 * 2];
	u16		halves[13 * 3];
	for (u32 i = 0; i < 13; ++i)
		sparse[2 * i] = block[i];
	std::fill(std::begin(halves), std::end(halves), 0xBEEF);
	HalfFloat::FromFloatArray(sparse, 8, halves, 6, 13);
	for (u32 i = 0; i < 13; ++i)
	{
		// Element 3 is 3e-08 and gives 1 here, although the packed call above gave 0 for it: with
		// these strides its neighbours have no influence.
		EXPECT_EQ(halves[3 * i], HalfUp(block[i]));
		EXPECT_EQ(halves[3 * i + 1], 0xBEEF);
	}
}

TEST(HalfFloatArrays, RepresentableFloatsRoundTrip)
{
	std::vector<float>	floats;
	for (u32 h = 0; h < 0x10000; ++h)
		if ((h & 0x7C00) != 0x7C00)		// exponent 31 decodes above the stored range
			floats.push_back(HalfFloat::ToFloat(static_cast<u16>(h)));
	std::vector<u16>	back(floats.size());
	HalfFloat::FromFloatArray(floats.data(), back.data(), static_cast<u32>(floats.size()));
	// Of 65536 codes 2048 are left out; the other 63488 must come back with the same value, where
	// the comparison takes -0 and +0 as equal.
	for (size_t i = 0; i < floats.size(); ++i)
		ASSERT_EQ(HalfFloat::ToFloat(back[i]), floats[i]) << floats[i];
}

TEST(HalfFloatArrays, Float3ArraysFollowFromFloatAndToFloat)
{
	const std::vector<float>	sweep = FloatSweep();
	for (u32 count = 0; count <= 33; ++count)
		for (u32 start = 0; start < 3; ++start)
		{
			TBuffer<CFloat4>	src(40);
			TBuffer<half3>		dst(40);
			for (u32 i = 0; i < count; ++i)
				for (u32 c = 0; c < 4; ++c)
					src.At(0)[i][c] = sweep[(start * 37 + i * 4 + c) % sweep.size()];
			// The expected value is FromFloat's, not HalfUp's: this array form is tied to the
			// single-value conversion, ties included.
			HalfFloat::FromFloat3Array(src.At(0), dst.At(0), count);
			for (u32 i = 0; i < count; ++i)
			{
				const half3	&h = dst.At(0)[i];
				const u16	got[3] = { h.m_X, h.m_Y, h.m_Z };
				for (u32 c = 0; c < 3; ++c)
					ASSERT_EQ(got[c], HalfFloat::FromFloat(src.At(0)[i][c])) << count << " " << i << " " << c << " " << src.At(0)[i][c];
			}
			ASSERT_EQ(dst.Bytes()[6 * count], 0xA5) << "wrote past the last half3";

			TBuffer<CFloat4>	back(40);
			HalfFloat::ToFloat3Array(dst.At(0), back.At(0), count);
			for (u32 i = 0; i < count; ++i)
			{
				const half3	&h = dst.At(0)[i];
				ASSERT_EQ(Bits(back.At(0)[i].x()), Bits(HalfFloat::ToFloat(h.m_X)));
				ASSERT_EQ(Bits(back.At(0)[i].y()), Bits(HalfFloat::ToFloat(h.m_Y)));
				ASSERT_EQ(Bits(back.At(0)[i].z()), Bits(HalfFloat::ToFloat(h.m_Z)));
				ASSERT_EQ(Bits(back.At(0)[i].w()), 0u) << "w is +0 for element " << i << " of " << count;
			}
			ASSERT_EQ(Bits(back.At(0)[count].x()), 0xA5A5A5A5u);
		}
	// Denormal halves inside a step of eight decode exactly.
	half3	h[8];
	// x runs through the smallest positive denormals, y stays at 1.0 and z takes the negative
	// denormals of largest magnitude, 0x83FF down to 0x83F8, so the step mixes denormal and normal
	// values.
	for (u32 i = 0; i < 8; ++i)
		h[i] = { static_cast<u16>(0x0001 + i), static_cast<u16>(0x3C00), static_cast<u16>(0x8000 | (0x03FF - i)) };
	CFloat4	out[8];
	HalfFloat::ToFloat3Array(h, out, 8);
	for (u32 i = 0; i < 8; ++i)
	{
		EXPECT_EQ(out[i].x(), HalfFloat::ToFloat(h[i].m_X));
		EXPECT_EQ(out[i].y(), 1.0f);
		EXPECT_EQ(Bits(out[i].z()), Bits(HalfFloat::ToFloat(h[i].m_Z)));
	}
}
