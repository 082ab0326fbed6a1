// The number grammar: integers with prefixes and wrap-around, hexadecimal,
// floats, ParseDouble's integer/float split, saturation and suffixes.
#include "text_test_util.h"
#include "kr_number_parse.h"
#include "kr_chartables.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <xmmintrin.h>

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
	u32		Bits(float f) { u32 b; memcpy(&b, &f, 4); return b; }
	float	FromBits(u32 b) { float f; memcpy(&f, &b, 4); return f; }

	// What a correctly rounded reader gives: std::from_chars, with its range
	// errors turned into the infinity or signed zero they stand for.
	float	Reference(const std::string &text)
	{
		const char	*b = text.data(), *e = b + text.size();
		const bool	negative = b < e && *b == '-';
		float		v = 0.0f;
		const std::from_chars_result	r = std::from_chars(b, e, v, std::chars_format::general);
		EXPECT_EQ(r.ptr, e) << text;
		if (r.ec == std::errc::result_out_of_range)
		{
			// Out of range is a value below half the smallest denormal or past
			// the largest float: tell them apart by the decimal exponent.
			const double	d = strtod(b, nullptr);
			v = std::fabs(d) < 1.0 ? 0.0f : INFINITY;
			if (negative)
				v = -v;
		}
		return v;
	}

	std::string	Repeat(char c, u32 n) { return std::string(n, c); }
}

// Texts where rounding through a double or a scaled fraction goes one ulp off:
// the published reproductions, exact halfway points and their neighbours,
// denormals, the range ends and digit runs longer than any buffer. Each reads
// as a correctly rounded reader reads it, in both the 8-bit and UTF-16 forms.
TEST(ParseFloat, CorrectlyRounded)
{
	const std::string	halfway = "1.000000059604644775390625";	// 1 + 2^-24, ties to 1
	const struct { std::string text; u32 bits; } cases[] =
	{
		{ "1.2688210e+01", 0x414B02E8 },
		{ "1.4161184e-05", Bits(Reference("1.4161184e-05")) },
		{ "-1.6169893e+32", Bits(Reference("-1.6169893e+32")) },
		{ "16777217", 0x4B800000 },
		{ "16777219", 0x4B800002 },
		{ halfway, 0x3F800000 },
		{ halfway + "1", 0x3F800001 },
		{ halfway + Repeat('0', 150) + "1", 0x3F800001 },	// the deciding digit lies past 150 zeros
		{ halfway + Repeat('0', 150), 0x3F800000 },
		{ "1.00000005960464477539062499", 0x3F800000 },
		{ "1e-45", 0x00000001 },
		{ "7.006492321624085e-46", 0x00000000 },			// half the smallest denormal, ties to 0
		{ "7.0064923216240854e-46", 0x00000001 },
		{ "1.17549435e-38", 0x00800000 },
		{ "1.1754942e-38", 0x007FFFFF },
		{ "3.4028235e38", 0x7F7FFFFF },
		{ "3.4028235677973366e38", 0x7F7FFFFF },			// just below the halfway point to 2^128
		{ "3.4028235677973367e38", 0x7F800000 },
		{ "-1e39", 0xFF800000 },
		{ "1e-50", 0x00000000 },
		{ "-1e-50", 0x80000000 },
		{ "-0", 0x80000000 },
		{ "-0.0e5", 0x80000000 },
		{ "0e999999", 0x00000000 },
		{ "1" + Repeat('0', 300) + "e-300", 0x3F800000 },
		{ "0." + Repeat('0', 300) + "1e301", 0x3F800000 },
		{ "0.1", 0x3DCCCCCD },
		{ "0.1234567890123456789012345678901234567", Bits(Reference("0.1234567890123456789012345678901234567")) },
		// Exponents beyond 32 bits saturate instead of wrapping.
		{ "1e4294967296", 0x7F800000 },
		{ "1e2147483648", 0x7F800000 },
		{ "1e-2147483648", 0x00000000 },
		{ "1e-4294967297", 0x00000000 },
		{ "1e99999999999999999999", 0x7F800000 },
		{ "-1e-99999999999999999999", 0x80000000 },
		{ "1" + Repeat('0', 60) + "e-99999999999999999999", 0x00000000 },
	};
	for (const auto &c : cases)
	{
		float		v = 0.0f;
		const char	*end = Strings::ParseFloat(&v, c.text.data(), c.text.data() + c.text.size());
		ASSERT_EQ(end, c.text.data() + c.text.size()) << c.text;
		EXPECT_EQ(Bits(v), c.bits) << c.text;

		std::vector<u16>	wide(c.text.begin(), c.text.end());
		float				w = 0.0f;
		const SUtf16View	rest = Strings::ParseFloatUtf16(&w, SUtf16View{ wide.data(), u32(wide.size()) });
		EXPECT_EQ(rest.m_Count, 0u) << c.text;
		EXPECT_EQ(Bits(w), c.bits) << c.text;
	}
}

// The grammar around the digits is unchanged: where parsing stops, what fails,
// the leading '-' only, "inf" and "1.#INF", no hexadecimal or "nan".
TEST(ParseFloat, StopsWhereItStopped)
{
	const struct { const char *text; float value; s32 stop; }	cases[] =
	{
		{ "0x1p3", 0.0f, 1 },
		{ "1.e5", 1e5f, 4 },
		{ "-.5", -0.5f, 3 },
		{ ".x", 0.0f, 1 },
		{ ".e1", 0.0f, 3 },
		{ "  -1.5e+3  x", -1500.0f, 11 },
		{ "2.5E-1;", 0.25f, 6 },
		{ "-1.#INF", -INFINITY, 7 },
		{ "inf5", INFINITY, 3 },
		{ "12f", 12.0f, 2 },
		{ "1e5e5", 1e5f, 3 },
	};
	for (const auto &c : cases)
	{
		float		v = 7.0f;
		const char	*end = Strings::ParseFloat(&v, c.text);
		ASSERT_NE(end, nullptr) << c.text;
		EXPECT_EQ(Bits(v), Bits(c.value)) << c.text;
		EXPECT_EQ(end - c.text, c.stop) << c.text;
	}
	for (const char *bad : { "nan", "NaN", "+inf", "Inf", "1e-", "1ex", " ", "-x", "1.#inf" })
	{
		float	v = 9.0f;
		EXPECT_EQ(Strings::ParseFloat(&v, bad), nullptr) << bad;
		EXPECT_EQ(v, 9.0f) << bad;
	}
	// The range end cuts digits and exponents like the end of the text.
	const char	text[] = "1.25e3";
	float		v = 0.0f;
	EXPECT_EQ(Strings::ParseFloat(&v, text, text + 4), text + 4);
	EXPECT_EQ(v, 1.25f);
	EXPECT_EQ(Strings::ParseFloat(&v, text, text + 5), nullptr);
}

// A deterministic sweep of float bit patterns: the shortest text, seven and
// eight digits after the point (the text writer's forms) and longer ones all
// read as std::from_chars reads them, and the shortest text reads back to the
// same bits. Random decimals of every length and exponent agree too.
TEST(ParseFloat, SweepAgreesWithCorrectRounding)
{
	std::mt19937	rng(5501);
	char			text[64];
	u32				mismatches = 0;
	auto	check = [&](const char *t, u32 length)
	{
		float	v = 0.0f;
		const char	*end = Strings::ParseFloat(&v, t, t + length);
		const float	expected = Reference(std::string(t, length));
		if (end != t + length || Bits(v) != Bits(expected))
		{
			if (++mismatches < 10)
				ADD_FAILURE() << std::string(t, length) << " read as " << std::hex << Bits(v) << ", expected " << Bits(expected);
		}
		return v;
	};
	for (u32 i = 0; i < 60000; ++i)
	{
		const u32	bits = rng();
		const float	f = FromBits(bits);
		if (!std::isfinite(f))
			continue;
		const std::to_chars_result	shortest = std::to_chars(text, text + sizeof(text), f);
		const float	back = check(text, u32(shortest.ptr - text));
		EXPECT_EQ(Bits(back), bits) << "shortest text of " << std::hex << bits;
		for (int digits : { 6, 7, 8, 12 })
		{
			const std::to_chars_result	r = std::to_chars(text, text + sizeof(text), double(f), std::chars_format::scientific, digits);
			check(text, u32(r.ptr - text));
		}
	}
	for (u32 i = 0; i < 40000; ++i)
	{
		u32	n = 0;
		if (rng() % 2 != 0)
			text[n++] = '-';
		const u32	whole = rng() % 12, frac = rng() % 25;
		for (u32 k = 0; k < whole; ++k)
			text[n++] = char('0' + rng() % 10);
		text[n++] = '.';
		for (u32 k = 0; k < frac; ++k)
			text[n++] = char('0' + rng() % 10);
		if (whole + frac == 0)
			text[n++] = '5';
		n += u32(snprintf(text + n, sizeof(text) - n, "e%d", int(rng() % 100) - 60));
		check(text, n);
	}
	EXPECT_EQ(mismatches, 0u);
}

// Kernel threads run with flush-to-zero and denormals-are-zero: denormal texts
// still read to their denormal bits there.
TEST(ParseFloat, DenormalsUnderFlushToZero)
{
	const u32	saved = _mm_getcsr();
	_mm_setcsr(saved | 0x8040);
	float	v = 0.0f, w = 0.0f;
	Strings::ParseFloat(&v, "1.1754942e-38");
	Strings::ParseFloat(&w, "-1e-45");
	_mm_setcsr(saved);
	EXPECT_EQ(Bits(v), 0x007FFFFFu);
	EXPECT_EQ(Bits(w), 0x80000001u);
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
		// Exponents past 32 bits saturate like those past the table.
		{ "1e4294967296", true, 12, SParsedNumber::Kind_Float, double(FLT_MAX) },
		{ "1e2147483648", true, 12, SParsedNumber::Kind_Float, double(FLT_MAX) },
		{ "1e-2147483648", true, 13, SParsedNumber::Kind_Float, 0.0 },
		{ "1e-4294967297", true, 13, SParsedNumber::Kind_Float, 0.0 },
		{ "1e99999999999999999999", true, 22, SParsedNumber::Kind_Float, double(FLT_MAX) },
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
