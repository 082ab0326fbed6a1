// String utilities: case, searching, prefix and suffix tests, replacing,
// escaping, trimming, indentation and splitting.
#include "text_test_util.h"
#include "kr_string_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Flarewisp;
using QwTextTest::Str;

namespace
{
	// Serves both CString and CStringView arrays through the overloads of Str. The result owns its
	// characters, so it does not depend on the buffers that views point into.
	template<typename T>
	std::vector<std::string>	_Strings(const TArray<T> &a)
	{
		std::vector<std::string>	v;
		for (u32 i = 0; i < a.Count(); ++i)
			v.push_back(Str(a[i]));
		return v;
	}
}

TEST(StringUtils, Case)
{
	// The accented letters are two bytes each. Case changes touch ASCII letters alone, so C3 A9
	// and C3 89 come through both directions unchanged.
	const CString	utf8("h\xC3\xA9llo W\xC3\x89");
	EXPECT_EQ(Str(Strings::ToUpper(utf8)), "H\xC3\xA9LLO W\xC3\x89");
	EXPECT_EQ(Str(Strings::ToLower(utf8)), "h\xC3\xA9llo w\xC3\x89");
	// Mode 3 returns the text as it was.
	EXPECT_EQ(Str(Strings::ToCase(CString("MiX"), 3)), "MiX");
	EXPECT_EQ(Str(Strings::ToCase(CString("MiX"), Strings::Case_Lower)), "mix");
	EXPECT_EQ(Str(utf8), "h\xC3\xA9llo W\xC3\x89");	// copies, the original is shared and untouched

	// Both tests ask whether a letter of the other case is absent. Digits do not count, and an
	// empty text passes.
	EXPECT_TRUE(Strings::IsUpperCase("AB1"));
	EXPECT_FALSE(Strings::IsUpperCase("Ab"));
	EXPECT_TRUE(Strings::IsLowerCase(""));
	// The result reads as a bit mask: "a1" gives 1 for lower case, "aB" has both bits for 3, and
	// digits add nothing.
	EXPECT_EQ(Strings::CaseMix("aB"), 3u);
	EXPECT_EQ(Strings::CaseMix("12"), 0u);
	EXPECT_EQ(Strings::CaseMix("a1"), 1u);
}

TEST(StringUtils, Searching)
{
	const CString	abc("abcabc");
	EXPECT_EQ(Strings::Find(CString("abc"), "b"), 1u);
	EXPECT_EQ(Strings::Find(CString("abc"), "B", 0, true), 1u);
	// An empty needle is found at the start offset, whereas a null view on the next line is not
	// found at all. The raw Find differs again: it reports 0 for a null needle.
	EXPECT_EQ(Strings::Find(CString("abc"), "", 1), 1u);
	EXPECT_EQ(Strings::Find(CString("abc"), CStringView(), 1), kInvalidIndex);
	// The start offset skips the match at 0, but the returned index still counts from the
	// beginning of the text.
	EXPECT_EQ(Strings::Find(abc, "abc", 1), 3u);
	EXPECT_EQ(Strings::Find(abc, "cab"), 2u);
	EXPECT_EQ(Strings::Find(abc, "abcd"), kInvalidIndex);
	// A start equal to the length is allowed and finds nothing.
	EXPECT_EQ(Strings::Find(abc, "a", 6), kInvalidIndex);
	EXPECT_EQ(Strings::Find(abc, CStringView("CAbC"), 0, true), 2u);
	EXPECT_EQ(Strings::FindChar(abc, 'c', 3), 5u);
	EXPECT_EQ(Strings::FindChar(abc, 'C', 0, true), 2u);
	EXPECT_EQ(Strings::FindChar(CString(), 'c'), kInvalidIndex);
	EXPECT_EQ(Strings::FindLastChar(abc, 'a'), 3u);
	EXPECT_EQ(Strings::FindLastChar(CString(), 'a'), kInvalidIndex);

	// A view match must end inside the view.
	const CStringView	view(abc.Data(), 4);
	// The view is "abca", the first four of six characters, and has no terminator of its own.
	EXPECT_EQ(Strings::Find(view, "bc"), 1u);
	// From index 1 the buffer does hold "abc" at 3, but its last two characters lie outside the
	// view. The same goes for the 'c' at index 5 below.
	EXPECT_EQ(Strings::Find(view, "abc", 1), kInvalidIndex);
	EXPECT_EQ(Strings::FindChar(view, 'c', 3), kInvalidIndex);
	EXPECT_EQ(Strings::FindLastChar(view, 'a'), 3u);

	// Raw routines with long needles, case folded.
	EXPECT_EQ(Strings::Find("xxabcdefgh", "abcdef"), 2u);
	EXPECT_EQ(Strings::FindNoCase("xxABCDEFgh", "abcdef"), 2u);
	// The try at index 0 fails on its third character; the search must go on and find the match at
	// 3.
	EXPECT_EQ(Strings::Find("abcabd", "abd"), 3u);
	EXPECT_EQ(Strings::Find(nullptr, "a"), kInvalidIndex);
	EXPECT_EQ(Strings::Find("a", nullptr), 0u);
	EXPECT_TRUE(Strings::Contains("hello", "ell"));
	EXPECT_TRUE(Strings::ContainsNoCase("hello", "ELL"));
	EXPECT_FALSE(Strings::Contains("hello", "elk"));
}

TEST(StringUtils, PrefixSuffix)
{
	EXPECT_TRUE(Strings::StartsWith("abc", "ab"));
	// A null prefix counts as empty and matches, while a null text has no real prefix.
	EXPECT_TRUE(Strings::StartsWith("abc", nullptr));
	EXPECT_FALSE(Strings::StartsWith(nullptr, "a"));
	EXPECT_FALSE(Strings::StartsWith("a", "ab"));
	EXPECT_TRUE(Strings::StartsWithNoCase("ABc", "ab"));
	EXPECT_TRUE(Strings::EndsWith("abc", "bc"));
	// A suffix longer than the text must be refused by length first, as comparing from the end
	// would begin before the text.
	EXPECT_FALSE(Strings::EndsWith("c", "bc"));
	EXPECT_TRUE(Strings::EndsWithNoCase("abC", "Bc"));
	// The third argument asks for case folding.
	EXPECT_TRUE(Strings::StartsWith(CStringView("abc"), CStringView("AB"), true));
	EXPECT_FALSE(Strings::EndsWith(CStringView("c"), CStringView("abc")));
	EXPECT_TRUE(Strings::Contains(CStringView("abc"), CStringView("")));

	const CString		whole("prefix.body.suffix");
	// Offset 7 follows "prefix.", and the dots at 6 and 11 lie just outside the slice. The checks
	// below fail if a slice method reads on into the rest of the string.
	const CStringSlice	slice(whole, whole.Data() + 7, 4);	// "body"
	EXPECT_TRUE(slice.StartsWith("bo"));
	EXPECT_TRUE(slice.EndsWith("DY", true));
	EXPECT_FALSE(slice.EndsWith("suffix"));
	EXPECT_FALSE(slice.Contains("."));
	EXPECT_TRUE(CStringSlice(whole).Contains("y.s"));
}

TEST(StringUtils, RawMatchingEdgeCases)
{
	// An empty or null pattern matches anything, a null text included; a null
	// text matches no real pattern.
	for (const char *pattern : { static_cast<const char*>(nullptr), "" })
	{
		// Six pairs in all. The casts give each braced list one element type, since nullptr beside
		// a literal could not be deduced.
		for (const char *text : { static_cast<const char*>(nullptr), "", "abc" })
		{
			EXPECT_TRUE(Strings::StartsWith(text, pattern));
			EXPECT_TRUE(Strings::StartsWithNoCase(text, pattern));
			EXPECT_TRUE(Strings::EndsWith(text, pattern));
			EXPECT_TRUE(Strings::EndsWithNoCase(text, pattern));
			EXPECT_TRUE(Strings::Contains(text, pattern));
			EXPECT_TRUE(Strings::ContainsNoCase(text, pattern));
			// Position 0 is reported even for a null text, so a result other than kInvalidIndex
			// does not prove that there is a character to read.
			EXPECT_EQ(Strings::Find(text, pattern), 0u);
			EXPECT_EQ(Strings::FindNoCase(text, pattern), 0u);
		}
	}
	EXPECT_FALSE(Strings::StartsWithNoCase(nullptr, "a"));
	EXPECT_FALSE(Strings::EndsWith(nullptr, "a"));
	EXPECT_FALSE(Strings::EndsWithNoCase(nullptr, "a"));
	EXPECT_FALSE(Strings::Contains(nullptr, "a"));
	EXPECT_FALSE(Strings::ContainsNoCase(nullptr, "a"));
	EXPECT_EQ(Strings::FindNoCase(nullptr, "a"), kInvalidIndex);

	// A given text length is a slice; length 0 lets strncmp decide.
	EXPECT_FALSE(Strings::StartsWith("abc", "abc", 2));
	// With length 2 the text above is just "ab", too short for the pattern. Length 0 does not mean
	// an empty text: it runs to its terminator and matches.
	EXPECT_TRUE(Strings::StartsWith("abc", "abc", 0));
	EXPECT_FALSE(Strings::StartsWithNoCase("abc", "ABC", 2));
	EXPECT_FALSE(Strings::StartsWith("ab", "abc"));

	EXPECT_FALSE(Strings::EndsWith("texture.png", ".PNG"));
	EXPECT_TRUE(Strings::EndsWithNoCase("texture.png", ".PNG"));

	// Every needle length path reports where the match begins.
	struct SCase { const char *m_Text; const char *m_Needle; u32 m_Expected; };
	// The needles run from one to seven characters. "aab" in "aaab" needs a restart inside a
	// partial match, and "abcde" first agrees for four characters at index 0 before it matches at
	// 4. Needles longer than the text must fail without reading past its end.
	const SCase	cases[] =
	{
		{ "abc", "b", 1 }, { "abc", "bc", 1 }, { "xabcz", "abc", 1 }, { "xxabcd", "abcd", 2 },
		{ "abcdabcde", "abcde", 4 }, { "aaab", "aab", 1 }, { "ab", "abc", kInvalidIndex },
		{ "abcabc", "abcabcd", kInvalidIndex }, { "abd", "abc", kInvalidIndex },
	};
	for (const SCase &c : cases)
	{
		EXPECT_EQ(Strings::Find(c.m_Text, c.m_Needle), c.m_Expected) << c.m_Text << " / " << c.m_Needle;
		// Contains has to agree with Find on each row.
		EXPECT_EQ(Strings::Contains(c.m_Text, c.m_Needle), c.m_Expected != kInvalidIndex);
	}
	EXPECT_EQ(Strings::FindNoCase("uniform_scale", "ScAlE"), 8u);
	EXPECT_TRUE(Strings::ContainsNoCase("uniform_scale", "ScAlE"));
	EXPECT_FALSE(Strings::Contains("uniform_scale", "ScAlE"));

	// Bytes from 0x80 up compare exactly, as unsigned values.
	const char	high[] = "a\xC3\xA9" "b\xC3\xA8\x80\xFF";
	// The bytes are a, C3, A9, b, C3, A8, 80, FF at indices 0 to 7. The C3 at 1 is followed by
	// another byte than the needle's, so the match is at 4.
	EXPECT_EQ(Strings::Find(high, "\xC3\xA8"), 4u);
	EXPECT_EQ(Strings::Find(high, "\xFF"), 7u);
	EXPECT_EQ(Strings::Find(high, "\xE9"), kInvalidIndex);
	EXPECT_EQ(Strings::Find(high, "b\xC3\xA8\x80"), 3u);
	EXPECT_EQ(Strings::Find(high, "b\xC3\xA8\x81"), kInvalidIndex);
	EXPECT_EQ(Strings::Find(high, "\xC3\xA8\x80\xFF"), 4u);
	EXPECT_EQ(Strings::Find("x\xC3\xA9y\xC3\xA9z", "\xC3\xA9z"), 4u);
	// Only the fifth byte differs, 81 against 80, so agreement on the first four must not be taken
	// for a match.
	EXPECT_EQ(Strings::Find("a\x80\x80\x80\x81", "a\x80\x80\x80\x80"), kInvalidIndex);
}

TEST(StringUtils, TokenCharacters)
{
	// The first character of an unquoted token follows a narrower rule than the later ones: '-',
	// '{' and the double quote may continue a token but not start it.
	for (char c : { '$', '?', '~', '_', '7', '#', '@', '\\', '\'' })
		EXPECT_TRUE(Strings::IsUnquotedTokenStart(c)) << c;
	for (char c : { '-', '{', '"', ' ', char(0xC3), '!', '(', '`', '\0' })
		EXPECT_FALSE(Strings::IsUnquotedTokenStart(c)) << int(c);
	// Zero counts as a token character, so a loop that uses this test has to check for the end of
	// the text by itself.
	for (char c : { '-', '{', '"', '\0', char(0x80) })
		EXPECT_TRUE(Strings::IsUnquotedTokenChar(c)) << int(c);
	for (char c : { ';', ',', '}', '\t', ' ', '\n' })
		EXPECT_FALSE(Strings::IsUnquotedTokenChar(c)) << int(c);
}

TEST(StringUtils, Replace)
{
	// Matches are taken from left to right without overlap: in "aaa" the first "aa" becomes "b"
	// and the last 'a' stays, giving "ba". The rows cover results that shrink, keep their length,
	// grow from 4 characters to 8, or vanish. A needle that is absent or too long leaves the text
	// as it is.
	const struct { const char *text; const char *find; const char *with; const char *result; }	cases[] =
	{
		{ "a\r\n\r\nb", "\r\n", "\n", "a\n\nb" },
		{ "aaa", "aa", "b", "ba" },
		{ "abab", "ab", "xy", "xyxy" },
		{ "abab", "b", "123", "a123a123" },
		{ "abc", "abcd", "x", "abc" },
		{ "aa", "a", "", "" },
		{ "xyz", "q", "r", "xyz" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(Str(Strings::Replace(CString(c.text), c.find, c.with)), c.result) << c.text;
	EXPECT_TRUE(Strings::Replace(CString(), "a", "b").Empty());
	EXPECT_EQ(Str(Strings::ReplaceChar(CString("a\rb\r"), '\r', '\n')), "a\nb\n");
	EXPECT_TRUE(Strings::ReplaceChar(CString(), 'a', 'b').Empty());
}

TEST(StringUtils, EscapeReverseExtractIndent)
{
	// Seven characters, five of which need a backslash, so the escaped form has twelve.
	const CString	raw("a\t\"b\"\\\n");
	const CString	escaped = Strings::Escaped(raw);
	EXPECT_EQ(Str(escaped), "a\\t\\\"b\\\"\\\\\\n");
	EXPECT_EQ(Str(Strings::Unescaped(escaped)), Str(raw));
	// A lone backslash at the end has nothing to escape and is dropped.
	EXPECT_EQ(Str(Strings::Unescaped(CString("x\\"))), "x");

	CString			a("abc");
	// Reverse works in place, so it must detach from this second owner before it swaps characters.
	const CString	b = a;
	Strings::Reverse(a);
	EXPECT_EQ(Str(a), "cba");
	EXPECT_EQ(Str(b), "abc");

	// The range includes its begin and leaves out its end. An end past the length, 6 for five
	// characters, gives an empty result instead of a clipped one.
	EXPECT_EQ(Str(Strings::Extract(CString("hello"), 1, 3)), "el");
	EXPECT_TRUE(Strings::Extract(CString("hello"), 3, 3).Empty());
	EXPECT_TRUE(Strings::Extract(CString("hello"), 1, 6).Empty());

	CString	line("x");
	// Starting in column 5 and adding 6 leads to column 11. With tabs every 4 columns, one tab
	// reaches 8 and three spaces do the rest, so the result is 4 characters, not 6 columns.
	EXPECT_EQ(Strings::AppendIndentation(line, 5, 6, 4), 4u);
	EXPECT_EQ(Str(line), "x\t   ");
	CString	small;
	// Column 2 lies before the first tab stop at 4, so spaces alone are used.
	EXPECT_EQ(Strings::AppendIndentation(small, 0, 2, 4), 2u);
	EXPECT_EQ(Str(small), "  ");
}

TEST(StringUtils, Trimming)
{
	CString	s("ab  ");
	Strings::TrimEnd(s, " ");
	EXPECT_EQ(Str(s), "ab");
	CString	blank("   ");
	Strings::TrimEnd(blank, " ");
	EXPECT_TRUE(blank.Empty());
	CString	lead("--x-");
	// The trailing '-' stays: each function trims one side only.
	Strings::TrimStart(lead, "-");
	EXPECT_EQ(Str(lead), "x-");
	CString	same("x");
	// An empty set of characters trims nothing.
	Strings::TrimStart(same, "");
	EXPECT_EQ(Str(same), "x");

	EXPECT_EQ(Str(Strings::TrimStart(CStringView("  a "), " ")), "a ");
	// When a view is trimmed away completely, its data pointer is null.
	EXPECT_EQ(Strings::TrimEnd(CStringView("  "), " ").Data(), nullptr);
	EXPECT_TRUE(Strings::ContainsOnly(CString("abba"), "ab"));
	EXPECT_FALSE(Strings::ContainsOnly(CString("abc"), "ab"));
	// An empty text passes with any set, even a null one; a non-empty text fails against an empty
	// set.
	EXPECT_TRUE(Strings::ContainsOnly(CString(), nullptr));
	EXPECT_FALSE(Strings::ContainsOnly(CString("a"), ""));
}

TEST(StringUtils, Splitting)
{
	TArray<CString>	parts;
	// Split replaces what the array held. Empty pieces are dropped, so ",a,,b," yields two.
	parts.PushBack(CString("old"));
	ASSERT_TRUE(Strings::Split(CString(",a,,b,"), ',', parts));
	EXPECT_EQ(_Strings(parts), (std::vector<std::string>{ "a", "b" }));
	// Empty input is a success that clears the array.
	ASSERT_TRUE(Strings::Split(CString(), ',', parts));
	EXPECT_EQ(parts.Count(), 0u);

	TArray<CStringView>	views;
	const CString		spaced("x y  z");	// the views point into it
	ASSERT_TRUE(Strings::SplitToViews(spaced, ' ', views));
	EXPECT_EQ(_Strings(views), (std::vector<std::string>{ "x", "y", "z" }));

	// Unlike Split, SplitIf adds to the array, so "keep" survives. The predicate marks the
	// separators: 'a' and 'b' divide the digits.
	TArray<CString>	appended;
	appended.PushBack(CString("keep"));
	ASSERT_TRUE(Strings::SplitIf(CString("1a22b"), [](char c) { return c >= 'a'; }, appended));
	EXPECT_EQ(_Strings(appended), (std::vector<std::string>{ "keep", "1", "22" }));

	const CCharacterSet	set(",");
	TArray<CStringView>	keep;
	// With empty pieces kept, the leading comma and the double comma each give one. Nothing is
	// reported after the final comma, so there are four pieces and not five.
	ASSERT_TRUE(set.Split(CStringView(",a,,b,"), keep, true));
	EXPECT_EQ(_Strings(keep), (std::vector<std::string>{ "", "a", "", "b" }));
	TArray<CString>	noEmpty;
	ASSERT_TRUE(set.Split(CString(",a,,b,"), noEmpty, false));
	EXPECT_EQ(_Strings(noEmpty), (std::vector<std::string>{ "a", "b" }));

	CCharacterSet	s2;
	// A new set already holds the zero character, before anything is added.
	EXPECT_TRUE(s2.Contains('\0'));
	s2.Add("xy");
	s2.Remove('x');
	EXPECT_FALSE(s2.Contains('x'));
	EXPECT_TRUE(s2.Contains('y'));
}
