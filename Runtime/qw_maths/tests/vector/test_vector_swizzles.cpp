// Every swizzle member checked against its name: the set of names must be
// exactly the valid ones, each must exist on exactly the widths that have the
// components it reads, and each must copy the named components (or constants)
// bit for bit, for float, int and unsigned vectors alike.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <set>
#include <string>
#include <vector>

#include "mt_vector.h"

using namespace Flarewisp;

namespace
{
	// Holds the result of one probe in a form that does not depend on the vector type, so results
	// of two to four components can be checked by the same code. A default-constructed value means
	// the member is absent.
	struct SOutput
	{
		bool				m_Exists = false;
		u32					m_Count = 0;
		std::array<u32, 4>	m_Bits{};
	};

	template<typename V>
	SOutput ToOutput(const V &v)
	{
		SOutput out;
		out.m_Exists = true;
		out.m_Count = V::kWidth;
		// The cast to u32 keeps the bits of float, int and unsigned components alike, so all three
		// kinds are compared as integers.
		for (u32 i = 0; i < V::kWidth; ++i)
			out.m_Bits[i] = std::bit_cast<u32>(v[i]);
		return out;
	}

	// Pairs a swizzle's spelling with the probe that calls it, so the tests can walk the names in
	// a loop at run time.
	template<typename V>
	struct TEntry
	{
		const char		*m_Name;
		SOutput			(*m_Call)(const V &v);
	};

	// One probe per name: calls the member where it exists, reports its absence elsewhere.
#define QW_SWIZZLE(name, minWidth) \
	template<typename V> SOutput Probe_##name(const V &v) { if constexpr (requires { v.name(); }) return ToOutput(v.name()); else return SOutput{}; }
#include "swizzle_list.inl"
#undef QW_SWIZZLE

	template<typename V>
	std::vector<TEntry<V>> Entries()
	{
		// The list is included a second time with another meaning for the macro, giving one table
		// row per name. It has to be the same list that generated the probes, since each row takes
		// the address of Probe_name.
		return {
#define QW_SWIZZLE(name, minWidth) TEntry<V>{ #name, &Probe_##name<V> },
#include "swizzle_list.inl"
#undef QW_SWIZZLE
		};
	}

	// Every valid name, built independently of the generator.
	std::set<std::string> ExpectedNames()
	{
		const std::string entries = "xyzw01";
		std::set<std::string> names;
		for (u32 length = 2; length <= 4; ++length)
		{
			// Counts the strings of this length over six symbols: 36, 216 and 1296.
			u32 total = 1;
			for (u32 i = 0; i < length; ++i)
				total *= 6;
			for (u32 code = 0; code < total; ++code)
			{
				std::string s;
				u32 c = code, constants = 0;
				// Reads code as a base-6 number, lowest digit first, each digit choosing one
				// symbol. With length 2, code 4 gives digit 4, then 0, so the string is 0x.
				for (u32 i = 0; i < length; ++i, c /= 6)
				{
					s += entries[c % 6];
					constants += (entries[c % 6] == '0' || entries[c % 6] == '1');
				}
				// At most one constant is allowed. A C++ identifier cannot start with a digit, so
				// 0x is stored as _0x, while x0 stays as it is.
				if (constants <= 1)
					names.insert((s[0] == '0' || s[0] == '1') ? "_" + s : s);
			}
		}
		return names;
	}

	u32 WidthNeeded(const std::string &name)
	{
		// Starts at 2 because one-component vectors have no swizzles. The check on z keeps a width
		// of 4 already set by an earlier w, as in wz.
		u32 width = 2;
		for (char c : name)
		{
			if (c == 'z' && width < 3) width = 3;
			if (c == 'w') width = 4;
		}
		return width;
	}

	// Sources holding bit patterns that arithmetic would disturb: a NaN payload and -0.
	const u32 kSourceBits[4] = { 0x7FC01234u, 0x80000000u, 0x40600000u, 0xC0E80000u };

	// Builds the bits a swizzle should return from its name alone. Kind 0 is float, where the
	// constant 1 is 0x3F800000; kinds 1 and 2 are the integer types, where it is plain 1. The
	// leading underscore is removed first so that character i describes output i.
	std::array<u32, 4> Expected(const std::string &name, int kind)
	{
		std::array<u32, 4> bits{};
		const std::string body = (name[0] == '_') ? name.substr(1) : name;
		const u32 one = (kind == 0) ? std::bit_cast<u32>(1.0f) : 1u;
		for (size_t i = 0; i < body.size(); ++i)
		{
			const char c = body[i];
			if (c == '0') bits[i] = 0u;
			else if (c == '1') bits[i] = one;
			else bits[i] = kSourceBits[std::string("xyzw").find(c)];
		}
		return bits;
	}
}

TEST(VectorSwizzles, NameSetIsExactlyTheValidOnes)
{
	const auto entries = Entries<CFloat4>();
	std::set<std::string> names;
	for (const auto &e : entries)
		names.insert(e.m_Name);
	// The set merges equal names, so it is smaller than the table if a name is listed twice.
	EXPECT_EQ(names.size(), entries.size()) << "duplicate swizzle names";
	EXPECT_EQ(names, ExpectedNames());
}

namespace
{
	// Walks every name on one source vector; returns how many exist on it.
	template<typename V>
	u32 CheckAll(const V &source, int kind)
	{
		u32 count = 0;
		for (const auto &e : Entries<V>())
		{
			const std::string name = e.m_Name;
			const std::string body = (name[0] == '_') ? name.substr(1) : name;
			const SOutput out = e.m_Call(source);
			// Checks both directions: a member missing from a wide enough vector fails, and so
			// does one present on a vector too narrow for it.
			EXPECT_EQ(out.m_Exists, V::kWidth >= WidthNeeded(body)) << name << " on width " << V::kWidth;
			if (!out.m_Exists)
				continue;
			++count;
			EXPECT_EQ(out.m_Count, body.size()) << name;
			const std::array<u32, 4> expected = Expected(name, kind);
			// The bound of 4 keeps the index inside both arrays even if the count reported by the
			// member is wrong.
			for (u32 i = 0; i < out.m_Count && i < 4; ++i)
				EXPECT_EQ(out.m_Bits[i], expected[i]) << name << " kind " << kind << " width " << V::kWidth << " output " << i;
		}
		return count;
	}
}

TEST(VectorSwizzles, EachExistsOnItsWidthsAndCopiesBits)
{
	const CFloat4 f4(std::bit_cast<float>(kSourceBits[0]), std::bit_cast<float>(kSourceBits[1]), std::bit_cast<float>(kSourceBits[2]), std::bit_cast<float>(kSourceBits[3]));
	const CUint4 u4(kSourceBits[0], kSourceBits[1], kSourceBits[2], kSourceBits[3]);
	// The conversion from unsigned keeps the bits, so one table of source bits serves all three
	// kinds.
	const CInt4 i4 = CInt4(u4);
	// The narrower sources are the leading components of the same vectors, so the expected bits
	// still apply. Columns are widths 2, 3 and 4.
	const u32 counts[3][3] = {
		{ CheckAll(f4.xy(), 0), CheckAll(f4.xyz(), 0), CheckAll(f4, 0) },
		{ CheckAll(i4.xy(), 1), CheckAll(i4.xyz(), 1), CheckAll(i4, 1) },
		{ CheckAll(u4.xy(), 2), CheckAll(u4.xyz(), 2), CheckAll(u4, 2) },
	};
	for (int kind = 0; kind < 3; ++kind)
	{
		// For width n, each length k has n^k names without a constant and k * 2 * n^(k-1) with
		// one. Width 2 gives 12 + 32 + 80 = 124, width 3 gives 21 + 81 + 297 = 399, and width 4
		// gives 32 + 160 + 768 = 960.
		EXPECT_EQ(counts[kind][0], 124u) << "kind " << kind;
		EXPECT_EQ(counts[kind][1], 399u) << "kind " << kind;
		EXPECT_EQ(counts[kind][2], 960u) << "kind " << kind;
	}
}

// Names outside the set must not compile.
template<typename V> concept HasXy01 = requires(const V v) { v.xy01(); };
// A member that does not exist makes the requires expression false instead of stopping the build,
// so absence can be asserted. The operand is const, so the swizzles must also be callable on const
// vectors.
template<typename V> concept Has01 = requires(const V v) { v._01(); };
template<typename V> concept Has00 = requires(const V v) { v._00(); };
template<typename V> concept Has1x1 = requires(const V v) { v._1x1(); };
template<typename V> concept HasXyzwx = requires(const V v) { v.xyzwx(); };
template<typename V> concept HasSingleX = requires(const V v) { v.x0(); };
template<typename V> concept HasXw = requires(const V v) { v.xw(); };
template<typename V> concept HasXz = requires(const V v) { v.xz(); };
template<typename V> concept HasAnySwizzle = requires(const V v) { v.xx(); };

static_assert(!HasXy01<CFloat2> && !HasXy01<CFloat4> && !HasXy01<CUint4>);
static_assert(!Has01<CFloat4> && !Has00<CFloat4> && !Has1x1<CInt4>);
static_assert(!HasXyzwx<CFloat4>);
static_assert(HasSingleX<CFloat2>);
// What matters is the highest component read, not the length of the name: xw has two outputs but
// needs a four-component vector.
static_assert(!HasXw<CFloat3> && HasXw<CFloat4>);
static_assert(!HasXz<CFloat2> && !HasXz<CInt2> && HasXz<CUint3>);
static_assert(!HasAnySwizzle<CFloat1> && !HasAnySwizzle<CInt1>);

TEST(VectorSwizzles, NarrowVectorExamples)
{
	const CFloat2 v(2.0f, 3.0f);
	EXPECT_EQ(v.xy0(), CFloat3(2.0f, 3.0f, 0.0f));
	EXPECT_EQ(v.x0y(), CFloat3(2.0f, 0.0f, 3.0f));
	EXPECT_EQ(v._0xy(), CFloat3(0.0f, 2.0f, 3.0f));
	EXPECT_EQ(v.xyxy(), CFloat4(2.0f, 3.0f, 2.0f, 3.0f));
	const CUint3 u(7, 8, 9);
	EXPECT_EQ(u.xy1(), CUint3(7, 8, 1));
	EXPECT_EQ(u._1zx(), CUint3(1, 9, 7));
	EXPECT_EQ(u.zz0(), CUint3(9, 9, 0));
	const CInt4 i(1, -2, 3, -4);
	EXPECT_EQ(i._0zy(), CInt3(0, 3, -2));
	// Components may repeat, and the result width follows the name rather than the source.
	EXPECT_EQ(i.wwx1(), CInt4(-4, -4, 1, 1));
	EXPECT_EQ(i, CInt4(1, -2, 3, -4));
}
