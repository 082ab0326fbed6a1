// THashMap: table sizes, colliding keys, removals, heterogeneous lookups
// through key traits, and failure atomicity.
#include "kr_containers_hash.h"
#include "containers_failing_alloc.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <string_view>

using namespace Flarewisp;

namespace
{
	// Owned keys found by non-owning views, hashed over their bytes with the
	// byte length as seed: the shape the string keys plug in with.
	struct SStringTraits
	{
		// Taking a view lets an owned key and a borrowed piece of text go through the same hash.
		// Both must hash alike, or a lookup by view would start at the wrong bucket.
		static u32	Hash(std::string_view s) { return CRawHasher_Murmur3::HashBytes(s.data(), u32(s.size())); }
		static bool	Equal(const std::string &key, std::string_view s) { return key == s; }
	};

	// Every key in one probe chain.
	struct SCollidingTraits
	{
		// A constant hash starts every key at the same bucket, so only the probe sequence and
		// Equal tell keys apart.
		static u32	Hash(u32) { return 7; }
		static bool	Equal(u32 a, u32 b) { return a == b; }
	};
}

TEST(HashMap, TableSizesFollowTheLoadRule)
{
	THashMap<u32, u32>	map;
	EXPECT_EQ(map.BucketCount(), 0u);
	std::map<u32, u32>	sizes;	// count after which the table grew -> new size
	u32	buckets = 0;
	for (u32 i = 0; i < 200; ++i)
	{
		ASSERT_NE(map.Insert(i, i + 1), nullptr);
		if (map.BucketCount() != buckets)
		{
			buckets = map.BucketCount();
			sizes[map.Count()] = buckets;
		}
		// The table keeps at least 2 * count + 1 buckets. With 15 keys that is 31, which fits in
		// 32; the 16th key needs 33 and doubles the table to 64. The later growths at 32, 64 and
		// 128 keys follow the same sum.
		ASSERT_GE(map.BucketCount(), 2 * map.Count() + 1);
	}
	const std::map<u32, u32>	expected = { { 1, 32 }, { 16, 64 }, { 32, 128 }, { 64, 256 }, { 128, 512 } };
	EXPECT_EQ(sizes, expected);
	for (u32 i = 0; i < 200; ++i)
	{
		const u32	*v = map.Find(i);
		ASSERT_NE(v, nullptr);
		EXPECT_EQ(*v, i + 1);
	}
	EXPECT_EQ(map.Find(200u), nullptr);
}

TEST(HashMap, InsertKeepsSetOverwritesRemoveForgets)
{
	THashMap<s32, std::string>	map;
	bool	inserted = false;
	ASSERT_NE(map.Insert(5, std::string("five"), &inserted), nullptr);
	EXPECT_TRUE(inserted);
	// Insert on a present key ignores the new value and returns the stored one, unlike Set below,
	// which overwrites it.
	EXPECT_EQ(*map.Insert(5, std::string("other"), &inserted), "five");
	EXPECT_FALSE(inserted);
	EXPECT_EQ(*map.Set(5, std::string("FIVE")), "FIVE");
	EXPECT_EQ(*map.Set(-3, std::string("minus three")), "minus three");
	// A missing key gets a default-constructed value, here an empty string, and counts as an entry
	// from then on.
	EXPECT_EQ(*map.FindOrInsert(9), "");
	EXPECT_EQ(map.Count(), 3u);
	EXPECT_TRUE(map.Remove(5));
	EXPECT_FALSE(map.Remove(5));
	EXPECT_FALSE(map.Contains(5));
	EXPECT_EQ(*map.Find(-3), "minus three");
	EXPECT_EQ(map.Count(), 2u);
	u32	seen = 0;
	for (const auto &entry : map)
	{
		EXPECT_TRUE(entry.m_Key == -3 || entry.m_Key == 9);
		++seen;
	}
	EXPECT_EQ(seen, 2u);
	map.Clear();
	EXPECT_EQ(map.Count(), 0u);
	EXPECT_EQ(map.Find(-3), nullptr);
}

TEST(HashMap, TriangularProbingReachesEveryBucket)
{
	THashMap<u32, u32, SCollidingTraits>	map;
	for (u32 i = 0; i < 40; ++i)
		ASSERT_NE(map.Insert(i, i * 10), nullptr);
	// Removed entries sit between the surviving odd keys in the shared chain. A removal must not
	// end the chain, or the odd keys behind it could no longer be found.
	for (u32 i = 0; i < 40; i += 2)
		ASSERT_TRUE(map.Remove(i));
	for (u32 i = 0; i < 40; ++i)
	{
		const u32	*v = map.Find(i);
		if (i % 2 == 0)
			EXPECT_EQ(v, nullptr) << i;
		else
			ASSERT_TRUE(v != nullptr && *v == i * 10) << i;
	}
	// Reinsert over the removed buckets.
	for (u32 i = 0; i < 40; i += 2)
		ASSERT_NE(map.Insert(i, i), nullptr);
	// Exactly 40 shows that reinserting restored each even key once, without duplicates and
	// without losing track of the odd ones.
	EXPECT_EQ(map.Count(), 40u);
	for (u32 i = 0; i < 40; ++i)
		ASSERT_NE(map.Find(i), nullptr) << i;
}

TEST(HashMap, ChurnMatchesAReferenceMapAndKeepsTheTableSmall)
{
	THashMap<u64, u32>		map;
	std::map<u64, u32>		reference;
	// The fixed seed makes each run perform the same operations, so a failure can be repeated.
	std::mt19937_64			rng(12345);
	for (u32 step = 0; step < 20000; ++step)
	{
		// With 64 possible keys at most 64 are live, needing 2 * 64 + 1 = 129 buckets and so a
		// table of 256. That is the bound checked at the end, after 20000 steps.
		const u64	key = rng() % 64;
		if (rng() & 1)
		{
			ASSERT_NE(map.Set(key, step), nullptr);
			reference[key] = step;
		}
		else
			ASSERT_EQ(map.Remove(key), reference.erase(key) != 0);
	}
	// Equal counts plus every reference entry being found with its value prove the two maps hold
	// the same content.
	ASSERT_EQ(map.Count(), reference.size());
	for (const auto &[key, value] : reference)
		ASSERT_TRUE(map.Find(key) != nullptr && *map.Find(key) == value);
	// Removed buckets are recycled by rehashing at the same size, not by growth.
	EXPECT_LE(map.BucketCount(), 256u);
}

TEST(HashMap, ViewsFindOwnedKeys)
{
	THashMap<std::string, u32, SStringTraits>	map;
	ASSERT_NE(map.Insert(std::string("billboard"), 1u), nullptr);
	ASSERT_NE(map.Insert(std::string_view("ribbon"), 2u), nullptr);	// the key is built from the view
	// The pieces looked up are not zero-terminated, so the hash and the comparison must rely on
	// the view's length alone.
	const char	text[] = "billboard ribbon mesh";
	EXPECT_EQ(*map.Find(std::string_view(text, 9)), 1u);
	EXPECT_EQ(*map.Find(std::string_view(text + 10, 6)), 2u);
	EXPECT_EQ(map.Find(std::string_view(text + 17, 4)), nullptr);
	EXPECT_TRUE(map.Remove(std::string_view("ribbon")));
	EXPECT_EQ(map.Count(), 1u);
}

TEST(HashMap, DefaultTraitsHashKeyBytesWithTheirSize)
{
	const u32	key = 0xDEADBEEF;
	// The arguments after the pointer are length 4 and seed 4: the key size serves as both.
	EXPECT_EQ(TTypeHasher<u32>::Hash(key), CRawHasher_Murmur3::Hash(&key, 4, 4));
	// Zero and minus zero compare equal but differ in their sign bit. Hashing the raw bytes would
	// give equal keys different hashes, so the hasher has to treat them as one.
	EXPECT_EQ(TTypeHasher<float>::Hash(0.0f), TTypeHasher<float>::Hash(-0.0f));
	THashMap<float, int>	map;
	map.Insert(0.0f, 1);
	EXPECT_NE(map.Find(-0.0f), nullptr);
}

TEST(HashMap, FailedGrowthLeavesTheMapUnchanged)
{
	THashMap<u32, u32>	map;
	{
		CScopedFailingAlloc	fail;
		EXPECT_EQ(map.Insert(1u, 1u), nullptr);
		EXPECT_EQ(map.FindOrInsert(1u), nullptr);
		EXPECT_FALSE(map.Reserve(10));
	}
	EXPECT_EQ(map.Count(), 0u);
	EXPECT_EQ(map.BucketCount(), 0u);

	// Fifteen keys are the most that 32 buckets may hold, which puts the next new key right at a
	// growth.
	for (u32 i = 0; i < 15; ++i)
		map.Insert(i, i);
	ASSERT_EQ(map.BucketCount(), 32u);
	{
		CScopedFailingAlloc	fail;
		EXPECT_EQ(map.Insert(99u, 99u), nullptr);	// the 16th key needs 64 buckets
		EXPECT_EQ(*map.Insert(3u, 0u), 3u);			// present keys need no room
	}
	EXPECT_EQ(map.Count(), 15u);
	EXPECT_EQ(map.BucketCount(), 32u);
	EXPECT_FALSE(map.Contains(99u));
	for (u32 i = 0; i < 15; ++i)
		ASSERT_EQ(*map.Find(i), i);
}

TEST(HashMap, ArgumentsSurviveGrowth)
{
	THashMap<std::string, std::string, SStringTraits>	map;
	for (u32 i = 0; i < 15; ++i)
		map.Insert(std::to_string(i), std::string(40, char('a' + i)));
	ASSERT_EQ(map.BucketCount(), 32u);

	// A value that lives in the table while the table moves.
	const std::string	*inside = map.Find(std::string_view("3"));
	// This is the 16th key, so the table grows to 64 while the argument still refers to a value in
	// the old one. The value must be copied before the old storage goes; key 3 holds 40 times 'a'
	// + 3, that is 'd'.
	ASSERT_NE(map.Insert(std::string("copy of 3"), *inside), nullptr);
	ASSERT_EQ(map.BucketCount(), 64u);
	EXPECT_EQ(*map.Find(std::string_view("copy of 3")), std::string(40, 'd'));

	// Moved-in arguments stay with the caller when the growth fails.
	for (u32 i = 16; i < 31; ++i)
		map.Insert(std::to_string(i), std::string());
	// At 31 keys the rule needs 63 of the 64 buckets; the next key would need 65, so its insertion
	// has to allocate.
	ASSERT_EQ(map.Count(), 31u);
	std::string	key(30, 'k'), value(30, 'v');
	{
		CScopedFailingAlloc	fail;
		// std::move only casts, so the strings stay whole unless the map takes them. It may do so
		// only once the growth has succeeded.
		EXPECT_EQ(map.Insert(std::move(key), std::move(value)), nullptr);
	}
	EXPECT_EQ(key, std::string(30, 'k'));
	EXPECT_EQ(value, std::string(30, 'v'));
	EXPECT_EQ(map.Count(), 31u);
}
