// The number grammar: integers with prefixes and wrap-around, hexadecimal,
// floats, ParseDouble's integer/float split, saturation and suffixes.
#include "text_test_util.h"
#include "kr_number_parse.h"
#include "kr_chartables.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace Flarewisp;

namespace
{
	const s32	kFail = -999;	// "expect failure" in the tables below
}

TEST(ParseInt32, Grammar)
{
	const struct { const char *text; s32 value; s32 stop; }	cases[] =
	{
		{ "  -0x1F  z", -31, 9 },
		{ "0b101", 5, 5 },
		{ "42", 42, 2 },
		{ "-7 ", -7, 3 },
		{ "0xg", 0, 2 },
		{ "0", 0, 1 },
		{ "4294967297", 1, 10 },
		{ "2147483648", s32(0x80000000u), 10 },
		{ "+5", kFail, 0 },
		{ "0x", kFail, 0 },
		{ "-", kFail, 0 },
		{ "   ", kFail, 0 },
		{ "x1", kFail, 0 },
		{ "", kFail, 0 },
	};
	for (const auto &c : cases)
	{
		s32			v = 12345;
		const char	*end = Strings::ParseInt32(&v, c.text);
		if (c.value == kFail)
		{
			EXPECT_EQ(end, nullptr) << c.text;
			EXPECT_EQ(v, 12345) << c.text;
		}
		else
		{
			ASSERT_NE(end, nullptr) << c.text;
			EXPECT_EQ(v, c.value) << c.text;
			EXPECT_EQ(end - c.text, c.stop) << c.text;
		}
	}
}

TEST(ParseInt32, RangeEndIsRespected)
{
	const char	text[] = "123456";
	s32			v = 0;
	EXPECT_EQ(Strings::ParseInt32(&v, text, text + 3), text + 3);
	EXPECT_EQ(v, 123);
	// "0x" cut right after the prefix fails rather than reading on.
	EXPECT_EQ(Strings::ParseInt32(&v, "0x12", nullptr) != nullptr, true);
	const char	hex[] = "0x12";
	EXPECT_EQ(Strings::ParseInt32(&v, hex, hex + 2), nullptr);
}

// Long digit runs are read eight bytes at a time: every length and every place
// of a stopping character around the eight-byte steps must give what one digit
// at a time gives (wrapping modulo 2^32), and stop at the same place, with the
// range end cutting a run anywhere.
TEST(ParseInt32, LongDigitRunsMatchDigitByDigit)
{
	std::mt19937	rng(11);
	for (u32 round = 0; round < 4000; ++round)
	{
		char		text[48];	// sign, 30 digits, a stop, 8 digits, the terminator
		const u32	digits = 1 + rng() % 30;
		u32			n = 0;
		if (rng() % 2 != 0)
			text[n++] = '-';
		for (u32 i = 0; i < digits; ++i)
			text[n++] = char('0' + rng() % 10);
		const char	stops[] = { ' ', 'z', '/', ':', '\x80', '0' + 0x40 };
		text[n++] = stops[rng() % 6];
		for (u32 i = 0; i < 8; ++i)
			text[n++] = char('0' + rng() % 10);
		text[n] = '\0';
		const char	*end = text + rng() % (n + 1);

		// The reference: one digit at a time.
		const char	*p = text;
		const bool	negative = p < end && *p == '-';
		if (negative)
			++p;
		u32			expected = 0;
		const char	*q = p;
		for (; q < end && *q >= '0' && *q <= '9'; ++q)
			expected = expected * 10 + u32(*q - '0');
		while (q < end && *q == ' ')
			++q;

		s32			v = kFail;
		const char	*stop = Strings::ParseInt32(&v, text, end);
		if (q == p)
		{
			EXPECT_EQ(stop, nullptr) << text;
			continue;
		}
		ASSERT_EQ(stop, q) << text << " length " << (end - text);
		EXPECT_EQ(u32(v), negative ? 0u - expected : expected) << text;
	}
}

TEST(ParseUInt32, StoresUnsignedAndZeroOnFailure)
{
	u32	v = 7;
	ASSERT_NE(Strings::ParseUInt32(&v, "-1"), nullptr);
	EXPECT_EQ(v, 0xFFFFFFFFu);
	v = 7;
	EXPECT_EQ(Strings::ParseUInt32(&v, "q"), nullptr);
	EXPECT_EQ(v, 0u);
}

TEST(ParseHex, DigitsOnly)
{
	u32			v = 0;
	const char	text[] = "ff7Z";
	EXPECT_EQ(Strings::ParseHex32(&v, text), text + 3);
	EXPECT_EQ(v, 0xFF7u);
	EXPECT_EQ(Strings::ParseHex32(&v, text, text), nullptr);
	const char	z[] = "Z";
	EXPECT_EQ(Strings::ParseHex32(&v, z), z);
	EXPECT_EQ(v, 0u);
	u64	w = 0;
	Strings::ParseHex64(&w, "123456789abcdef01");	// 17 digits wrap at 64 bits
	EXPECT_EQ(w, 0x23456789abcdef01ull);
}

TEST(ParseFloat, Grammar)
{
	const struct { const char *text; float value; s32 stop; }	cases[] =
	{
		{ "-inf", -INFINITY, 4 },
		{ "1.#INF00", INFINITY, 6 },
		{ "1.#INF", INFINITY, 6 },
		{ ".5", 0.5f, 2 },
		{ "5.x", 5.0f, 2 },
		{ "2.5e2", 250.0f, 5 },
		{ "1e-3 ", 0.001f, 5 },
		{ "  3", 3.0f, 3 },
		{ "infinity", INFINITY, 3 },
		{ "5", 5.0f, 1 },
		{ "0.1234567890123456789012345678901234567", 0.12345679f, 39 },
	};
	for (const auto &c : cases)
	{
		float		v = 0.0f;
		const char	*end = Strings::ParseFloat(&v, c.text);
		ASSERT_NE(end, nullptr) << c.text;
		EXPECT_FLOAT_EQ(v, c.value) << c.text;
		EXPECT_EQ(end - c.text, c.stop) << c.text;
	}
	for (const char *bad : { "5.", "1e", "+1", "1.#INX", "-", "abc", "1e+" })
	{
		float	v = 9.0f;
		EXPECT_EQ(Strings::ParseFloat(&v, bad), nullptr) << bad;
		EXPECT_EQ(v, 9.0f) << bad;
	}
}

namespace
{
	struct SDoubleCase
	{
		const char	*text;
		bool		allowFloat;
		u32			count;		// 0: failure
		u32			kind;
		double		value;
	};
}

TEST(ParseDouble, Grammar)
{
	const SDoubleCase	cases[] =
	{
		{ "42", true, 2, SParsedNumber::Kind_Integer, 42 },
		{ "4.5h", true, 4, SParsedNumber::Kind_Float, 4.5 },
		{ "4.5f", true, 4, SParsedNumber::Kind_Float, 4.5 },
		{ "42f", true, 2, SParsedNumber::Kind_Integer, 42 },
		{ "1e40", true, 4, SParsedNumber::Kind_Float, double(FLT_MAX) },
		{ "1e-40", true, 5, SParsedNumber::Kind_Float, 0.0 },
		{ " 7", true, 2, SParsedNumber::Kind_Integer, 7 },
		{ " -7", true, 0, 0, 0 },
		{ "- 7", true, 3, SParsedNumber::Kind_Integer, -7 },
		{ "+3", true, 2, SParsedNumber::Kind_Integer, 3 },
		{ "infinityx", true, 0, 0, 0 },
		{ "-inf", true, 4, SParsedNumber::Kind_Float, -INFINITY },
		{ "infinity ", true, 8, SParsedNumber::Kind_Float, INFINITY },
		{ "0x1F.5", true, 6, SParsedNumber::Kind_Float, 31.5 },
		{ "0x1F", false, 4, SParsedNumber::Kind_Integer, 31 },
		{ "0b110", true, 5, SParsedNumber::Kind_Integer, 6 },
		{ "-0x10", true, 5, SParsedNumber::Kind_Integer, -16 },
		{ "12345678901234567890", true, 20, SParsedNumber::Kind_Float, 1.2345678901234567e19 },
		{ "12345678901234567890", false, 0, 0, 0 },
		{ "9223372036854775807", false, 19, SParsedNumber::Kind_Integer, 9223372036854775807.0 },
		{ "9223372036854775808", false, 0, 0, 0 },
		{ "4.5", false, 1, SParsedNumber::Kind_Integer, 4 },
		{ ".25", true, 3, SParsedNumber::Kind_Float, 0.25 },
		{ ".", true, 0, 0, 0 },
		{ "x", true, 0, 0, 0 },
		{ "1.00048828125h", true, 14, SParsedNumber::Kind_Float, 1.0 },	// rounds to half precision
		{ "2e", true, 2, SParsedNumber::Kind_Float, 2.0 },
		{ "", true, 0, 0, 0 },
	};
	for (const SDoubleCase &c : cases)
	{
		SParsedNumber	n;
		const u32		count = Strings::ParseDouble(c.text, &n, c.allowFloat);
		EXPECT_EQ(count, c.count) << c.text;
		if (c.count == 0 || count == 0)
			continue;
		EXPECT_EQ(n.m_Kind, c.kind) << c.text;
		if (n.m_Kind == SParsedNumber::Kind_Integer)
			EXPECT_EQ(double(n.m_Integer), c.value) << c.text;
		else if (std::isinf(c.value))
			EXPECT_EQ(n.m_Double, c.value) << c.text;
		else
			EXPECT_NEAR(n.m_Double, c.value, std::fabs(c.value) * 1e-7) << c.text;
	}
	SParsedNumber	n;
	EXPECT_EQ(Strings::ParseDouble(nullptr, &n, true), 0u);
}

TEST(ParseUtf16, SameGrammarAndWideUnitsAreNotDigits)
{
	const u16	text[] = { ' ', '-', '1', '2', ' ', 'x' };
	s32			v = 0;
	SUtf16View	rest = Strings::ParseInt32Utf16(&v, SUtf16View{ text, 6 });
	EXPECT_EQ(v, -12);
	EXPECT_EQ(rest.m_Data, text + 5);
	EXPECT_EQ(rest.m_Count, 1u);

	// U+0660 (an Arabic-Indic digit) and U+0131 must not be read as '0' or '1'
	// through their low byte.
	const u16	wide[] = { 0x0131 };
	rest = Strings::ParseInt32Utf16(&v, SUtf16View{ wide, 1 });
	EXPECT_EQ(rest.m_Data, nullptr);
	EXPECT_EQ(v, 0);

	const u16	f[] = { '2', '.', '5' };
	float		fv = 0.0f;
	rest = Strings::ParseFloatUtf16(&fv, SUtf16View{ f, 3 });
	EXPECT_EQ(fv, 2.5f);
	EXPECT_EQ(rest.m_Count, 0u);

	SParsedNumber	n;
	const u16		d[] = { '1', '.', '5', 'h', 0x0130 };
	EXPECT_EQ(Strings::ParseDoubleUtf16(&n, SUtf16View{ d, 5 }, true), 4u);
	EXPECT_EQ(n.m_Double, 1.5);
	EXPECT_EQ(Strings::ParseDoubleUtf16(&n, SUtf16View{ d, 0 }, true), 0u);
}

// Random well-formed decimals agree with the C library within the precision
// the parsers promise (float for ParseFloat and exponents, near-double for
// plain decimals).
TEST(NumberParse, AgreesWithCLibraryOnRandomDecimals)
{
	std::mt19937	rng(1234);
	char			text[64];
	for (int i = 0; i < 5000; ++i)
	{
		const unsigned	whole = rng() % 1000000;
		const unsigned	frac = rng() % 1000000;
		const int		exponent = int(rng() % 61) - 30;
		const bool		withExponent = (i & 1) != 0;
		if (withExponent)
			snprintf(text, sizeof(text), "%u.%06ue%d", whole, frac, exponent);
		else
			snprintf(text, sizeof(text), "%u.%06u", whole, frac);

		float	f = 0.0f;
		ASSERT_NE(Strings::ParseFloat(&f, text), nullptr) << text;
		const float	expectedF = strtof(text, nullptr);
		EXPECT_NEAR(f, expectedF, std::fabs(expectedF) * 4e-7f) << text;

		SParsedNumber	n;
		ASSERT_EQ(Strings::ParseDouble(text, &n, true), strlen(text)) << text;
		ASSERT_EQ(n.m_Kind, SParsedNumber::Kind_Float);
		const double	expectedD = strtod(text, nullptr);
		EXPECT_NEAR(n.m_Double, expectedD, std::fabs(expectedD) * (withExponent ? 2e-7 : 1e-14)) << text;
	}
}

TEST(PowersOfTen, TableBounds)
{
	EXPECT_EQ(Strings::s_PowersOfTen[128], 1.0f);
	EXPECT_EQ(Strings::s_PowersOfTen[127], 0.1f);
	EXPECT_EQ(Strings::s_PowersOfTen[0], 0.0f);
	EXPECT_EQ(Strings::s_PowersOfTen[255], FLT_MAX);
	EXPECT_GT(Strings::s_PowersOfTen[128 - 38], 0.0f);
	EXPECT_EQ(Strings::s_PowersOfTen[128 - 39], 0.0f);
}
