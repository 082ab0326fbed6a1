// Character tables, powers of ten and the raw text routines.
#include "kr_chartables.h"
#include "kr_string_raw.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

using namespace Flarewisp;
using namespace Flarewisp::Strings;

// Pins the contents of fixed lookup tables and the results of raw text routines, using literal
// expectations or a formula recomputed in the test. The table tests index the arrays directly by
// byte value or offset exponent. The text tests work on stack buffers, several of them aligned to
// 16 bytes so that an added offset gives a known misalignment. No state passes from one test to
// another, and only the first asserts TablesReady().
TEST(CharTables, ClassesOfRepresentativeBytes)
{
	ASSERT_TRUE(TablesReady());
	// Entries are compared for equality, so a surplus bit fails just as a missing one does: '\n'
	// must not carry Separator, and byte 0 must.
	const struct { u32 m_Byte; u16 m_Bits; } cases[] =
	{
		{ 0x00, Control | Separator },
		{ '\t', Blank | Printable | Space | Separator },
		{ '\n', Control | Space | LineBreak },
		{ '\v', Control | Space | Separator },
		{ '\f', Control | Space | Separator },
		{ '\r', Control | Space | LineBreak },
		{ 0x1F, Control },
		{ ' ', Blank | Printable | Space | Separator },
		{ '!', Printable | Punct },
		{ '0', Printable | Digit | HexDigit | OctDigit | BinDigit },
		{ '1', Printable | Digit | HexDigit | OctDigit | BinDigit },
		{ '7', Printable | Digit | HexDigit | OctDigit },
		{ '9', Printable | Digit | HexDigit },
		{ 'A', Printable | Upper | HexDigit | IdentLetter },
		{ 'G', Printable | Upper | IdentLetter },
		{ 'f', Printable | Lower | HexDigit | IdentLetter },
		{ 'z', Printable | Lower | IdentLetter },
		{ '_', Printable | Punct | IdentLetter },
		{ '~', Printable | Punct },
		{ 0x7F, Control },
		{ 0x80, Control },
		{ 0xFF, Control },
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.m_Bits, s_CharClass[c.m_Byte]) << "byte " << c.m_Byte;

	u32	punct = 0;
	for (u32 c = 0; c < 256; ++c)
	{
		punct += (s_CharClass[c] & Punct) != 0;
		// Case mapping covers ASCII letters only; bytes from 0x80 up must map to themselves.
		const u8	upper = (c >= 'a' && c <= 'z') ? u8(c - 32) : u8(c);
		const u8	lower = (c >= 'A' && c <= 'Z') ? u8(c + 32) : u8(c);
		ASSERT_EQ(upper, s_ToUpper[c]) << c;
		ASSERT_EQ(lower, s_ToLower[c]) << c;
		// -1 marks a byte that is no hex digit; 'c' gives 2 + 10 = 12 in either case.
		const s32	hex = (c >= '0' && c <= '9') ? s32(c - '0') : (c >= 'a' && c <= 'f') ? s32(c - 'a' + 10) : (c >= 'A' && c <= 'F') ? s32(c - 'A' + 10) : -1;
		ASSERT_EQ(hex, s_HexValue[c]) << c;
	}
	// 95 printable ASCII characters less 62 letters and digits and the space leave 32, '_'
	// included.
	EXPECT_EQ(32u, punct);
	EXPECT_TRUE(IsIdentLetter('_'));
	EXPECT_FALSE(IsIdentLetter('5'));
	EXPECT_TRUE(IsIdentChar('5'));
}

TEST(CharTables, EscapeTables)
{
	// Listed in the order of their control codes, 7 to 13, so the index gives the code: 't' at 2
	// is 9.
	const char	*letters = "abtnvfr";
	for (u32 i = 0; i < 7; ++i)
	{
		EXPECT_EQ(u8(7 + i), s_Unescape[u8(letters[i])]);
		EXPECT_EQ(u8(letters[i]), s_Escape[7 + i]);
	}
	for (const u8 c : { u8('"'), u8('\''), u8('\\') })
		EXPECT_TRUE(s_Unescape[c] == c && s_Escape[c] == c && s_EscapeShort[c] == c);
	EXPECT_EQ('a', s_EscapeShort[7]);
	EXPECT_EQ('f', s_EscapeShort[12]);
	// Zero means no short escape: tab and newline stay raw in EscapeRangeShort.
	EXPECT_EQ(0, s_EscapeShort[u8('\t')]);
	EXPECT_EQ(0, s_EscapeShort[u8('\n')]);
	EXPECT_EQ(0, s_Unescape[u8('q')]);
}

TEST(CharTables, PowersOfTen)
{
	// The index is the exponent plus 128, so 138 holds 1e10.
	EXPECT_EQ(1.0f, s_PowersOfTen[128]);
	EXPECT_EQ(0.1f, s_PowersOfTen[127]);
	EXPECT_EQ(1e10f, s_PowersOfTen[138]);
	EXPECT_EQ(1e38f, s_PowersOfTen[166]);
	// 1e39 exceeds the float range; the table saturates at FLT_MAX instead of holding infinity.
	EXPECT_EQ(FLT_MAX, s_PowersOfTen[167]);
	EXPECT_EQ(FLT_MAX, s_PowersOfTen[255]);
	EXPECT_NE(0.0f, s_PowersOfTen[90]);		// 1e-38
	EXPECT_EQ(0.0f, s_PowersOfTen[89]);
	EXPECT_EQ(0.0f, s_PowersOfTen[0]);
	// Not strictly increasing, because both ends repeat a value.
	for (u32 i = 1; i < 256; ++i)
		ASSERT_LE(s_PowersOfTen[i - 1], s_PowersOfTen[i]) << i;
}

TEST(RawText, LengthAtEveryAlignment)
{
	alignas(16) char	buffer[96];
	for (u32 offset = 0; offset < 32; ++offset)
		for (u32 length = 0; length < 48; ++length)
		{
			// Refilling removes the terminator of the previous pass, which would otherwise cut the
			// next, longer string short.
			memset(buffer, 'a', sizeof(buffer));
			buffer[offset + length] = '\0';
			ASSERT_EQ(length, Length(buffer + offset)) << offset << " " << length;
		}
	EXPECT_EQ(0u, Length(nullptr));
	EXPECT_EQ(0u, LengthAligned(nullptr));
	memcpy(buffer + 16, "abcde", 6);
	EXPECT_EQ(5u, LengthAligned(buffer + 16));
}

TEST(RawText, EqualAndCompare)
{
	alignas(16) char	a[64];
	alignas(16) char	b[64];
	memset(a, 'x', sizeof(a));
	memset(b, 'x', sizeof(b));
	b[40] = 'y';		// differs at 40
	b[63] = '\x80';
	EXPECT_TRUE(Equal(a, b, 40));
	// Length 41 is the first to take in index 40.
	EXPECT_FALSE(Equal(a, b, 41));
	EXPECT_EQ(0, Compare(a, b, 40));
	EXPECT_EQ(-1, Compare(a, b, 41));
	EXPECT_EQ(1, Compare(b, a, 64));
	EXPECT_TRUE(Equal("abc", "xyz", 0));
	EXPECT_EQ(0, Compare("abc", "xyz", 0));
	// Unaligned inputs give the same answers.
	EXPECT_TRUE(Equal(a + 1, b + 1, 39));
	EXPECT_EQ(-1, Compare(a + 3, b + 3, 60));
	// Bytes compare unsigned.
	EXPECT_EQ(-1, Compare(a + 48, b + 48, 16));

	// A length beyond the strings is allowed, as the terminator ends the comparison: "ab" against
	// "ABC" gives -1 at the third character.
	const struct { const char *m_A; const char *m_B; u32 m_Length; s32 m_Result; } noCase[] =
	{
		{ "Hello", "hELLO", 5, 0 }, { "abc", "ABD", 3, -1 }, { "b", "A", 1, 1 }, { "ab", "AB", 10, 0 }, { "ab", "ABC", 10, -1 },
	};
	for (const auto &c : noCase)
	{
		EXPECT_EQ(c.m_Result, CompareNoCase(c.m_A, c.m_B, c.m_Length)) << c.m_A << " " << c.m_B;
		EXPECT_EQ(c.m_Result == 0, EqualNoCase(c.m_A, c.m_B, c.m_Length));
	}
}

TEST(RawText, ReverseReplaceCase)
{
	char	text[] = "abcdef";
	Reverse(text, 6);
	EXPECT_STREQ("fedcba", text);
	Reverse(text, 1);
	EXPECT_STREQ("fedcba", text);

	alignas(16) char	src[48];
	alignas(16) char	dst[48];
	for (u32 i = 0; i < 48; ++i)
		src[i] = (i % 3) == 0 ? '/' : char('a' + i % 26);
	memset(dst, '#', sizeof(dst));
	// 37 is two runs of 16 plus 5, so a tail is exercised; the '#' filler shows any write beyond
	// it.
	ReplaceChar(dst, src, 37, '/', '\\');
	for (u32 i = 0; i < 37; ++i)
		ASSERT_EQ(src[i] == '/' ? '\\' : src[i], dst[i]) << i;
	for (u32 i = 37; i < 48; ++i)
		ASSERT_EQ('#', dst[i]) << "wrote past the length at " << i;
	ReplaceChar(dst + 1, src + 1, 20, '/', '|');	// unaligned
	// Source and destination are shifted alike, so dst[3] comes from src[3], a '/'.
	EXPECT_EQ('|', dst[3]);

	char	mixed[] = "Hello, World 42!";
	ToUpper(mixed, 16);
	EXPECT_STREQ("HELLO, WORLD 42!", mixed);
	ToLower(mixed, 5);
	EXPECT_STREQ("hello, WORLD 42!", mixed);
}

TEST(RawText, EscapeAndUnescape)
{
	// An unknown escape keeps its letter and loses the backslash; a lone backslash at the end is
	// dropped.
	const struct { const char *m_Source; const char *m_Expected; } unescape[] =
	{
		{ "a\\nb", "a\nb" }, { "\\q", "q" }, { "\\t\\\\\\\"", "\t\\\"" }, { "end\\", "end" }, { "", "" }, { "\\a\\b\\f\\v\\r", "\a\b\f\v\r" },
	};
	for (const auto &c : unescape)
	{
		char	out[32];
		EXPECT_EQ(strlen(c.m_Expected), Unescape(c.m_Source, out)) << c.m_Source;
		EXPECT_STREQ(c.m_Expected, out);
		EXPECT_EQ(strlen(c.m_Expected), UnescapeRange(c.m_Source, out, u32(strlen(c.m_Source))));
		EXPECT_STREQ(c.m_Expected, out);
	}
	char	inPlace[] = "x\\ny";
	// Unescaping in place works because the output never outgrows the input.
	EXPECT_EQ(3u, Unescape(inPlace, inPlace));
	EXPECT_STREQ("x\ny", inPlace);
	char	out[32];
	EXPECT_EQ(1u, UnescapeRange("a\\nb", out, 2));	// the backslash ends the range
	EXPECT_STREQ("a", out);

	// Four characters double and four stay single, 8 + 4 = 12; 0x01 has no escape and is copied.
	EXPECT_EQ(12u, Escape("a\tb\n\"c\\\x01", out));
	EXPECT_STREQ("a\\tb\\n\\\"c\\\\\x01", out);
	EXPECT_EQ(6u, EscapeRange("\a\b\v", out, 3));
	EXPECT_STREQ("\\a\\b\\v", out);
	EXPECT_EQ(6u, EscapeRangeShort("\a\t\n'", out, 4));
	EXPECT_STREQ("\\a\t\n\\'", out);
}
