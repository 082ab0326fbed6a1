// Integer vectors: zeros, constants are integers, signed and unsigned share
// every bit, AxialProduct wraps, arithmetic wraps instead of overflowing.
#include <gtest/gtest.h>

#include <climits>

#include "mt_vector.h"

using namespace Flarewisp;

TEST(VectorInt, DefaultsAndReferences)
{
	EXPECT_EQ(CInt4(), CInt4(0));
	EXPECT_EQ(CUint3(), CUint3(0));
	EXPECT_EQ(CInt2(), CInt2(0, 0));
	CInt3 v(1, 2, 3);
	// Components of a reference are numbered from its own start, so x of the yz pair is y of the
	// vector.
	v.yzRef().x() = 5;
	EXPECT_EQ(v, CInt3(1, 5, 3));
}

TEST(VectorInt, SignedAndUnsignedShareBits)
{
	const CInt4 s(-1, INT_MIN, 7, 0);
	const CUint4 u(s);
	EXPECT_EQ(u, CUint4(0xFFFFFFFFu, 0x80000000u, 7u, 0u));
	// Converting after a swizzle must equal swizzling after the conversion, including the constant
	// 1, which is an integer 1 for both types.
	EXPECT_EQ(CUint3(s.wzy1().xyz()), u.wzy1().xyz());
	EXPECT_EQ(CUint4(s._1xyz()), u._1xyz());
	EXPECT_EQ(CUint2(s.yx()), u.yx());
}

TEST(VectorInt, AxialProduct)
{
	struct SCase { CUint4 m_V; u32 m_Want; };
	// Only the low 32 bits of the product are kept: 0xFFFFFFFF * 2 is 0x1FFFFFFFE, which leaves
	// 0xFFFFFFFE. The same bits read as signed are the -2 expected for INT_MAX * 2 below.
	const SCase cases[] = {
		{ CUint4(4, 3, 2, 10), 240u },
		{ CUint4(4, 0, 2, 10), 0u },
		{ CUint4(0x10000, 0x10000, 3, 1), 0u },			// wraps modulo 2^32
		{ CUint4(0xFFFFFFFFu, 2, 1, 1), 0xFFFFFFFEu },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(c.m_V.AxialProduct(), c.m_Want);
	EXPECT_EQ(CInt3(-2, 3, 4).AxialProduct(), -24);
	EXPECT_EQ(CInt2(INT_MAX, 2).AxialProduct(), -2) << "signed products wrap too";
	EXPECT_EQ(CUint2(6, 7).AxialProduct(), 42u);
}

TEST(VectorInt, ArithmeticAndBitwise)
{
	// Plain signed overflow is undefined in C++, so these limits check that the operators wrap by
	// definition: INT_MAX + 1 gives INT_MIN, INT_MIN * 2 gives 0, and negating INT_MIN gives
	// INT_MIN again.
	const CInt3 a(INT_MAX, INT_MIN, -5), b(1, -1, 3);
	EXPECT_EQ(a + b, CInt3(INT_MIN, INT_MAX, -2));
	EXPECT_EQ(a * 2, CInt3(-2, 0, -10));
	EXPECT_EQ(-a, CInt3(-INT_MAX, INT_MIN, 5));
	EXPECT_EQ(CInt3(7, -7, 9) / CInt3(2, 2, -3), CInt3(3, -3, -3)) << "truncating";
	// A single argument fills all components, so the mask 0x3C applies to each one.
	EXPECT_EQ(CUint3(0xF0, 0x0F, 0xFF) & CUint3(0x3C), CUint3(0x30, 0x0C, 0x3C));
	EXPECT_EQ(CUint2(1, 2) | CUint2(4, 8), CUint2(5, 10));
	EXPECT_EQ(CUint2(3, 5) ^ CUint2(1, 1), CUint2(2, 4));
	EXPECT_EQ(~CUint2(0, 0xFFFFFFFFu), CUint2(0xFFFFFFFFu, 0));
	EXPECT_EQ(Dot(CInt3(1, 2, 3), CInt3(4, -5, 6)), 12);
	EXPECT_EQ(Cross(CInt3(0, 1, 0), CInt3(0, 0, 1)), CInt3(1, 0, 0));
}
