// Wildcards, similarity ranking, comment blanking, brace matching, tokenizing.
#include "text_test_util.h"
#include "kr_text_match.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Flarewisp;

TEST(TextMatch, Wildcards)
{
	// The last three columns are MatchText with exact case, MatchText with case folded, and
	// MatchTextEscaped with exact case. '?' takes exactly one character and '*' any number, none
	// included. A backslash is an ordinary character to MatchText, so "a\*" fails on "a*" there.
	// For "*sip*" the star must try again after "sis" at index 3 to reach "sip" at 6.
	const struct { const char *text; const char *pattern; bool plain; bool noCase; bool escaped; }	cases[] =
	{
		{ "abc", "a*c", true, true, true },
		{ "ac", "a*c", true, true, true },
		{ "ac", "a?c", false, false, false },
		{ "abc", "a?c", true, true, true },
		{ "ABC", "a*c", false, true, false },
		{ "a*", "a\\*", false, false, true },
		{ "ab", "a\\*", false, false, false },
		{ "a?", "a\\?", false, false, true },
		{ "a\\", "a\\\\", false, false, true },
		{ "mississippi", "*sip*", true, true, true },
		{ "mississippi", "m*iss*ppi", true, true, true },
		{ "mississippi", "m*x*", false, false, false },
		{ "abc", "abc*", true, true, true },
		{ "abc", "ab", false, false, false },
		{ "", "**", true, true, true },
		{ "", "*a", false, false, false },
		{ "x", "", false, false, false },
	};
	for (const auto &c : cases)
	{
		EXPECT_EQ(Strings::MatchText(c.text, c.pattern, false), c.plain) << c.text << " ~ " << c.pattern;
		EXPECT_EQ(Strings::MatchText(c.text, c.pattern, true), c.noCase) << c.text << " ~ " << c.pattern;
		EXPECT_EQ(Strings::MatchTextEscaped(c.text, c.pattern, false), c.escaped) << c.text << " ~ " << c.pattern;
	}
	// A null pattern matches the empty text, but an empty pattern that is not null does not.
	EXPECT_TRUE(Strings::MatchText("", CStringView(), false));
	EXPECT_FALSE(Strings::MatchText("", "", false));
	EXPECT_TRUE(Strings::MatchEscapedNoCase("A*", "a\\*"));
}

TEST(TextMatch, Similarity)
{
	// The score is 1 minus the edit distance over the sum of both lengths: 3 edits and 6 + 7
	// characters give 10/13. Two empty texts have no such quotient and count as equal.
	EXPECT_FLOAT_EQ(Strings::Similarity("kitten", "sitting"), 10.0f / 13.0f);
	EXPECT_FLOAT_EQ(Strings::Similarity("", ""), 1.0f);
	EXPECT_FLOAT_EQ(Strings::Similarity("", "a"), 0.0f);
	EXPECT_FLOAT_EQ(Strings::Similarity("same", "same"), 1.0f);
	// Long texts take the heap row and give the same distance rule.
	// (b built in place: g++ 12 sees a false out-of-bounds copy in 399 x + "y")
	const std::string	a(400, 'x');
	std::string			b(400, 'x');
	b.back() = 'y';
	// One edit in 400 + 400 characters: 1 - 1/800.
	EXPECT_FLOAT_EQ(Strings::Similarity(CStringView(a.c_str()), CStringView(b.c_str())), 799.0f / 800.0f);

	const CString	list[] = { CString("kitten"), CString("mitten"), CString("dog") };
	TArray<SSimilarityResult>	results;
	// "kitten" and "mitten" are one edit away, 1 - 1/12. "dog" shares no letter, so 6 edits over 9
	// leave 1/3, below the limit of 0.5.
	Strings::FindSimilar("sitten", TStridedMemoryView<const CString>(list, 3), results, 0.5f);
	ASSERT_EQ(results.Count(), 2u);
	EXPECT_FLOAT_EQ(results[0].m_Score, 11.0f / 12.0f);
	EXPECT_FLOAT_EQ(results[1].m_Score, 11.0f / 12.0f);
	// Equal scores have no fixed order, so the sum accepts indices 0 and 1 either way round.
	EXPECT_EQ(results[0].m_Index + results[1].m_Index, 1u);

	TArray<float>	scores;
	ASSERT_TRUE(Strings::Similarities("dog", TStridedMemoryView<const CString>(list, 3), scores));
	ASSERT_EQ(scores.Count(), 3u);
	// These scores keep the order of the list, so index 2 is "dog".
	EXPECT_FLOAT_EQ(scores[2], 1.0f);
}

TEST(TextMatch, FindSimilarSortsLargeLists)
{
	CString		list[60];
	// 37 and 60 share no factor, so i * 37 % 60 visits 0 to 59 once each in mixed order. Divided
	// by 6 that gives 0 to 9 added letters, each six times, so the sort meets ties as well.
	for (u32 i = 0; i < 60; ++i)
		list[i] = CString(std::string("name").append((i * 37) % 60 / 6, 'x').c_str());
	TArray<SSimilarityResult>	results;
	Strings::FindSimilar("namexxxx", TStridedMemoryView<const CString>(list, 60), results, 0.0f);
	ASSERT_EQ(results.Count(), 60u);
	for (u32 i = 1; i < results.Count(); ++i)
		EXPECT_GE(results[i - 1].m_Score, results[i].m_Score) << i;
}

TEST(TextMatch, StripComments)
{
	const struct { const char *in; const char *out; bool ok; }	cases[] =
	{
		{ "a // c\nb", "a     \nb", true },
		{ "a /* x\r\ny */ b", "a     \r\n     b", true },
		{ "s = \"// not\"; // yes", "s = \"// not\";       ", true },
		{ "a /* b", "a     ", false },
		{ "q \"open", "q \"open", false },
		{ "e \\\" // c", "e \\\"     ", true },
		{ "/* a \\*/ b */x", "             x", true },
		{ "", "", true },
	};
	for (const auto &c : cases)
	{
		std::string	buffer(c.in);
		EXPECT_EQ(Strings::StripComments(buffer.data()), c.ok) << c.in;
		EXPECT_EQ(buffer, c.out) << c.in;
	}
	EXPECT_TRUE(Strings::StripComments(static_cast<char*>(nullptr)));

	CString			s("x // y");
	// The shared copy must keep its comment, so the string has to detach before blanking.
	const CString	shared = s;
	EXPECT_TRUE(Strings::StripComments(s));
	EXPECT_EQ(QwTextTest::Str(s), "x     ");
	EXPECT_EQ(QwTextTest::Str(shared), "x // y");
}

TEST(TextMatch, CommentRoutines)
{
	bool	valid = false;
	EXPECT_EQ(Strings::FindCommentStart("ab/*", valid), 2u);
	EXPECT_TRUE(valid);
	// With no comment the result is the length of the text. An open quote gives the length as
	// well, but clears the flag.
	EXPECT_EQ(Strings::FindCommentStart("ab", valid), 2u);
	EXPECT_EQ(Strings::FindCommentStart("\"a\\", valid), 3u);
	EXPECT_FALSE(valid);
	EXPECT_EQ(Strings::FindCommentStart(nullptr, valid), 0u);
	EXPECT_TRUE(valid);
	EXPECT_EQ(Strings::CommentLength("// ab\ncd", valid), 5u);
	EXPECT_EQ(Strings::CommentLength("/* a */b", valid), 7u);
	EXPECT_EQ(Strings::CommentLength("/* a", valid), 4u);
	EXPECT_FALSE(valid);
	EXPECT_EQ(Strings::CommentLength("ab", valid), 0u);
}

TEST(TextMatch, FindMatchingBrace)
{
	// A failed assertion in the helper leaves the helper alone, and this test would still run on.
	QwTextTest::EnsureTextServices();
	// The search starts inside an open brace, and a '{' at the start index opens a further level:
	// in "a{b}c}" the '}' at 3 closes that one and 5 is the answer. Quoted and escaped braces do
	// not count. Without a match the result is the length of the text.
	const struct { const char *text; u32 start; u32 index; }	cases[] =
	{
		{ "a{b}c}", 1, 5 },
		{ "{x}", 1, 2 },
		{ "{\"}\"}", 1, 4 },
		{ "{\\}}", 1, 3 },
		{ "{\"a\\\"}\"}", 1, 7 },
		{ "{{", 1, 2 },
		{ "{\"open", 1, 6 },
		{ "{\\", 1, 2 },
	};
	for (const auto &c : cases)
		EXPECT_EQ(Strings::FindMatchingBrace(c.text, c.start), c.index) << c.text;
}

TEST(TextMatch, Tokenize)
{
	// The buffer is a writable array because Tokenize takes a non-const pointer.
	char	buffer[] = " a  b ";
	u32		count = 99;
	char	**tokens = Strings::Tokenize(buffer, " ", count);
	ASSERT_NE(tokens, nullptr);
	EXPECT_EQ(count, 2u);
	EXPECT_STREQ(tokens[0], "a");
	EXPECT_STREQ(tokens[1], "b");
	EXPECT_EQ(tokens[2], nullptr);
	// The caller frees the returned pointer array, which ends with a null entry.
	Mem::_RawFree(tokens);

	char	only[] = " ,, ";
	// Without any token the result is null and the count 0, so there is nothing to free.
	EXPECT_EQ(Strings::Tokenize(only, " ,", count), nullptr);
	EXPECT_EQ(count, 0u);
	EXPECT_EQ(Strings::Tokenize(nullptr, " ", count), nullptr);
}
