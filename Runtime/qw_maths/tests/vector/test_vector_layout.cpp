// Layout, construction, component and sub-vector references, matrices.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "mt_matrix.h"
#include "mt_quaternion.h"
#include "mt_vector.h"

using namespace Flarewisp;

namespace
{
	// Looks at the raw bytes, so a -0, which compares equal to 0 as a float, still counts as not
	// zeroed.
	template<typename V>
	bool AllZeroBytes(const V &v)
	{
		unsigned char bytes[sizeof(V)];
		std::memcpy(bytes, &v, sizeof(V));
		for (unsigned char b : bytes)
			if (b != 0)
				return false;
		return true;
	}

	template<typename V>
	bool DefaultIsZero()
	{
		// Construct over dirty memory so a missing zero-fill shows.
		alignas(16) unsigned char storage[sizeof(V)];
		std::memset(storage, 0xA5, sizeof(storage));
		// There are no parentheses after V on purpose to this check: V() could zero the memory by
		// itself for a type without its own constructor, and a missing zero-fill would go
		// unnoticed.
		const V *v = new (storage) V;
		return AllZeroBytes(*v);
	}
}

TEST(VectorLayout, PackedSizesAndAlignment)
{
	static_assert(sizeof(CFloat1) == 4 && sizeof(CFloat2) == 8 && sizeof(CFloat3) == 12 && sizeof(CFloat4) == 16);
	static_assert(sizeof(CInt3) == 12 && sizeof(CUint4) == 16 && sizeof(CBool3) == 3);
	// Vectors need only the alignment of their component, even the 16-byte ones, so code working
	// on them must not assume 16-byte addresses.
	static_assert(alignof(CFloat4) == 4 && alignof(CInt3) == 4 && alignof(CBool4) == 1);
	static_assert(sizeof(CQuaternion) == 16);

	const CFloat3 array[3] = { CFloat3(1, 2, 3), CFloat3(4, 5, 6), CFloat3(7, 8, 9) };
	const float *raw = reinterpret_cast<const float *>(array);
	for (u32 i = 0; i < 9; ++i)
		EXPECT_EQ(raw[i], float(i + 1)) << "stride of 12 bytes, no padding";
}

TEST(VectorLayout, DefaultConstructionZeroFills)
{
	EXPECT_TRUE(DefaultIsZero<CFloat1>());
	EXPECT_TRUE(DefaultIsZero<CFloat2>());
	EXPECT_TRUE(DefaultIsZero<CFloat3>());
	EXPECT_TRUE(DefaultIsZero<CFloat4>());
	EXPECT_TRUE(DefaultIsZero<CInt2>());
	EXPECT_TRUE(DefaultIsZero<CInt4>());
	EXPECT_TRUE(DefaultIsZero<CUint3>());
	EXPECT_TRUE(DefaultIsZero<CBool3>());
	EXPECT_TRUE(DefaultIsZero<CFloat4x4>());
	EXPECT_TRUE(DefaultIsZero<CFloat4x3>());
}

TEST(VectorLayout, Constructors)
{
	const CFloat2 p(1, 2), q(3, 4);
	const CFloat3 t(5, 6, 7);
	struct SCase { CFloat4 m_Got; CFloat4 m_Want; };
	// Scalars and smaller vectors are laid down in argument order, so (8, p, 9) with p = (1, 2)
	// gives (8, 1, 2, 9).
	const SCase cases[] = {
		{ CFloat4(9.0f), CFloat4(9, 9, 9, 9) },
		{ CFloat4(1, 2, 3, 4), CFloat4(1, 2, 3, 4) },
		{ CFloat4(t, 8), CFloat4(5, 6, 7, 8) },
		{ CFloat4(8, t), CFloat4(8, 5, 6, 7) },
		{ CFloat4(p, 8, 9), CFloat4(1, 2, 8, 9) },
		{ CFloat4(8, 9, p), CFloat4(8, 9, 1, 2) },
		{ CFloat4(p, q), CFloat4(1, 2, 3, 4) },
		{ CFloat4(8, p, 9), CFloat4(8, 1, 2, 9) },
		{ CFloat4(CFloat3(p, 8), 9), CFloat4(1, 2, 8, 9) },
		{ CFloat4(CFloat3(8, p), 9), CFloat4(8, 1, 2, 9) },
	};
	for (const SCase &c : cases)
		for (u32 i = 0; i < 4; ++i)
			EXPECT_EQ(c.m_Got[i], c.m_Want[i]) << "component " << i;

	// Compositions copy bits: a NaN payload and -0 survive.
	const float nan = std::bit_cast<float>(0x7FA00001u);
	const CFloat4 bits(CFloat2(nan, -0.0f), CFloat2(-0.0f, nan));
	EXPECT_EQ(std::bit_cast<u32>(bits.x()), 0x7FA00001u);
	EXPECT_EQ(std::bit_cast<u32>(bits.y()), 0x80000000u);
	EXPECT_EQ(std::bit_cast<u32>(bits.w()), 0x7FA00001u);

	EXPECT_EQ(CInt4(CFloat4(1.9f, -1.9f, 0.5f, 7.0f)), CInt4(1, -1, 0, 7)) << "float to int truncates";
}

TEST(VectorLayout, SubVectorReferencesWriteThrough)
{
	CFloat4 v(1, 2, 3, 4);
	v.xyzRef() = CFloat3(5, 6, 7);
	EXPECT_EQ(v, CFloat4(5, 6, 7, 4));
	v.yzwRef() = CFloat3(8, 9, 10);
	EXPECT_EQ(v, CFloat4(5, 8, 9, 10));
	// Indices are relative to the reference: y of the zw pair is w, which becomes 11, and x of the
	// xy pair is x, which becomes 12.
	v.zwRef().y() = 11;
	v.xyRef().x() = 12;
	EXPECT_EQ(v, CFloat4(12, 8, 9, 11));
	// A reference can be taken from another reference and still writes to the original vector.
	v.xyzwRef().yzRef() = CFloat2(0, 0);
	EXPECT_EQ(v, CFloat4(12, 0, 0, 11));

	CInt3 i(1, 2, 3);
	i.yzRef().x() = 5;
	EXPECT_EQ(i, CInt3(1, 5, 3));
	EXPECT_EQ(i.xyzRef(), i);
}

TEST(VectorLayout, MisalignedFourWideVector)
{
	alignas(16) unsigned char buffer[64] = {};
	// The buffer is 16-byte aligned, so an offset of 4 meets the float alignment but guarantees a
	// misaligned address for a 16-byte load or store.
	CFloat4 *v = new (buffer + 4) CFloat4(1, 2, 3, 4);
	ASSERT_NE(reinterpret_cast<ureg>(v) % 16, 0u);
	const CFloat4 copy = *v;
	EXPECT_EQ(copy.wzyx(), CFloat4(4, 3, 2, 1));
	// Source xyz and destination yzw overlap. The three values must all be read before the first
	// write to give (1, 1, 2, 3); copying one component at a time would spread the 1 through the
	// vector.
	v->yzwRef() = v->xyz();
	EXPECT_EQ(*v, CFloat4(1, 1, 2, 3));
	EXPECT_EQ(CFloat4::Min(*v, copy), CFloat4(1, 1, 2, 3));
}

TEST(VectorLayout, MatricesFromOneFloat)
{
	// A single float fills every element, unlike a scaled identity, where it would appear on the
	// diagonal alone.
	const CFloat4x4 m44(2.5f);
	const CFloat4x3 m43(-1.0f);
	const CFloat3x3 m33(7.0f);
	for (u32 r = 0; r < 4; ++r)
	{
		EXPECT_EQ(m44[r], 2.5f);
		EXPECT_EQ(m43[r], -1.0f);
	}
	for (u32 r = 0; r < 3; ++r)
		EXPECT_EQ(m33[r], 7.0f);

	CFloat4x4 t = CFloat4x4::Identity();
	t[3] = CFloat4(10, 20, 30, 1);
	// A position is taken with w = 1, so row 3 is added: 1 + 10, 2 + 20, 3 + 30. A direction is
	// taken with w = 0, which drops the translation and stays 0 in the result.
	EXPECT_EQ(t.TransformPosition(CFloat3(1, 2, 3)), CFloat4(11, 22, 33, 1));
	EXPECT_EQ(t.TransformDirection(CFloat3(1, 2, 3)), CFloat4(1, 2, 3, 0));
}

TEST(VectorLayout, OneComponentVectorsServeGenericCode)
{
	// Copy initialisation from a plain float works only while the one-component constructor is
	// implicit.
	CFloat1 f = 2.0f;
	f += CFloat1(3.0f);
	EXPECT_TRUE(f == 5.0f);
	EXPECT_EQ((f * 2.0f).x(), 10.0f);
	const CInt1 i(7);
	EXPECT_EQ((i - 9).x(), -2);
	EXPECT_EQ(i.AxialProduct(), 7);
	const CBool3 b(true, false, true);
	EXPECT_EQ(b.zyx(), CBool3(true, false, true));
	// The constant 0 in a swizzle of a bool vector is false.
	EXPECT_EQ(b.x0z(), CBool3(true, false, true));
}
