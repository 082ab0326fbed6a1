// Localized strings: sorted tags, inline and heap storage, English fallback.
#include "text_test_util.h"
#include "kr_string_localized.h"

#include <gtest/gtest.h>

using namespace Flarewisp;

namespace
{
	// Being constexpr, the tags can be built at compile time, which the static_assert below relies
	// on.
	constexpr u32	kFra = CStringLocalized::MakeTag('f', 'r', 'a');
	constexpr u32	kDeu = CStringLocalized::MakeTag('d', 'e', 'u');
	constexpr u32	kEng = CStringLocalized::kEnglish;

	std::string	_Text(const CStringLocalized::SEntry &e) { return QwTextTest::Str(e.m_Text.ToAscii()); }
}

TEST(StringLocalized, SortedSetReplaceAndRemove)
{
	// The first letter takes the highest of the three used bytes (0x65, 0x6E, 0x67), so numeric
	// order of lowercase tags is alphabetical order. The index checks below depend on this: deu,
	// eng, fra.
	static_assert(CStringLocalized::MakeTag('e', 'n', 'g') == 0x00656E67);
	CStringLocalized	l;
	// The languages are inserted out of order on purpose, so the positions show that Set sorts.
	ASSERT_TRUE(l.Set(kFra, CStringUnicode::FromAscii("bonjour")));
	ASSERT_TRUE(l.Set(kEng, CStringUnicode::FromAscii("hello")));
	ASSERT_TRUE(l.Set(kDeu, CStringUnicode::FromAscii("hallo")));
	ASSERT_EQ(l.Count(), 3u);
	EXPECT_EQ(l[0].m_Language, kDeu);
	EXPECT_EQ(l[1].m_Language, kEng);
	EXPECT_EQ(l[2].m_Language, kFra);

	// Setting a language already present replaces its text and adds no entry.
	ASSERT_TRUE(l.Set(kEng, CStringUnicode::FromAscii("hi")));
	EXPECT_EQ(l.Count(), 3u);
	EXPECT_EQ(_Text(l.FindEnglish()), "hi");

	EXPECT_FALSE(l.Remove(CStringLocalized::MakeTag('i', 't', 'a')));
	EXPECT_EQ(l.Count(), 3u);
	EXPECT_TRUE(l.Remove(kEng));
	EXPECT_FALSE(l.HasLanguage(kEng));
	// Removal closes the gap: French moves from index 2 to 1.
	EXPECT_EQ(_Text(l[1]), "bonjour");
}

TEST(StringLocalized, InlineThenHeap)
{
	CStringLocalized	l;
	// Runs from 'a' to 'd', filling the four inline places. The fifth Set then has to move
	// everything to the heap, where the capacity becomes 15.
	for (char c = 'a'; c < 'e'; ++c)
		ASSERT_TRUE(l.Set(CStringLocalized::MakeTag('x', 'x', c), CStringUnicode::FromAscii("t")));
	EXPECT_FALSE(l.IsOnHeap());
	ASSERT_TRUE(l.Set(CStringLocalized::MakeTag('x', 'x', 'e'), CStringUnicode::FromAscii("fifth")));
	EXPECT_TRUE(l.IsOnHeap());
	EXPECT_EQ(l.Capacity(), 15u);
	EXPECT_EQ(_Text(l.Find(CStringLocalized::MakeTag('x', 'x', 'e'))), "fifth");
	EXPECT_EQ(_Text(l.Find(CStringLocalized::MakeTag('x', 'x', 'a'))), "t");
	// A lower bound of 240 bytes, 15 entries of at least 16 bytes each.
	EXPECT_GE(l.AllocatedSize(), 15u * 16u);
}

TEST(StringLocalized, FallbacksAndEmptiness)
{
	CStringLocalized	none;
	// Addresses are compared because a failed lookup returns a reference to the one static empty
	// entry, not a temporary.
	EXPECT_EQ(&none.EnglishOrFirst(), &CStringLocalized::s_EmptyEntry);
	EXPECT_EQ(none.EnglishOrFirst().m_Language, 0u);
	EXPECT_TRUE(none.Empty());

	CStringLocalized	fr(kFra, CStringUnicode::FromAscii("oui"));
	EXPECT_EQ(&fr.FindEnglish(), &CStringLocalized::s_EmptyEntry);
	EXPECT_EQ(_Text(fr.EnglishOrFirst()), "oui");

	// An entry with blank text still counts as an entry, yet Empty looks at the texts and reports
	// true.
	CStringLocalized	blank(kEng, CStringUnicode());
	EXPECT_EQ(blank.Count(), 1u);
	EXPECT_TRUE(blank.Empty());

	CStringLocalized	fr2(kFra, CStringUnicode::FromAscii("oui"));
	EXPECT_TRUE(fr == fr2);
	fr2.Set(kFra, CStringUnicode::FromAscii("non"));
	EXPECT_FALSE(fr == fr2);
}

TEST(StringLocalized, AssignSizesStorageExactlyAndSharesTexts)
{
	CStringLocalized	source;
	// Growing through Set leaves spare capacity in the source, which lets the check for exactly 5
	// below tell sizing by count from copying the capacity.
	for (u32 i = 0; i < 5; ++i)
		ASSERT_TRUE(source.Set(CStringLocalized::MakeTag('a', 'a', char('a' + i)), CStringUnicode::FromAscii("t")));
	// The target starts with two other languages, which Assign has to drop rather than merge.
	CStringLocalized	target(kFra, CStringUnicode::FromAscii("old"));
	ASSERT_TRUE(target.Set(kDeu, CStringUnicode::FromAscii("alt")));
	ASSERT_TRUE(target.Assign(source));
	EXPECT_TRUE(target.IsOnHeap());
	EXPECT_EQ(target.Count(), 5u);
	EXPECT_EQ(target.Capacity(), 5u);
	EXPECT_TRUE(target == source);
	EXPECT_EQ(target[0].m_Text.Container(), source[0].m_Text.Container());	// shared, not copied

	// Back to four or fewer: the entries move inline and the heap block goes.
	CStringLocalized	small(kEng, CStringUnicode::FromAscii("x"));
	ASSERT_TRUE(target.Assign(small));
	EXPECT_EQ(target.Count(), 1u);
	// Storage is checked only after this call, since ReserveExact is what must bring the single
	// entry back inline.
	ASSERT_TRUE(target.ReserveExact(1));
	EXPECT_FALSE(target.IsOnHeap());
	EXPECT_EQ(_Text(target[0]), "x");
	// Assigning to itself must not release the entries before they are read.
	EXPECT_TRUE(target.Assign(target));
	EXPECT_EQ(target.Count(), 1u);
}
