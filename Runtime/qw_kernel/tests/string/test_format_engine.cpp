// The kernel's own formatting engine: its dialect, floats, growth and failures.
#include "string_test_util.h"
#include "kr_string_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace Flarewisp;
using QwStringTest::Engine;

namespace
{
	struct SCase
	{
		const char	*m_Expected;
		std::string	m_Actual;
	};

	void	_Check(const std::vector<SCase> &cases)
	{
		for (size_t i = 0; i < cases.size(); ++i)
			EXPECT_EQ(cases[i].m_Expected, cases[i].m_Actual) << "case " << i;
	}
}

TEST(FormatEngine, Integers)
{
	_Check({
		{ "-   42", Engine("%5d", -42) },
		{ "-00042", Engine("%05d", -42) },
		{ "42000", Engine("%-05d", 42) },
		{ "42   |", Engine("%-5d|", 42) },
		{ "0xff", Engine("%#x", 255) },
		{ "0xFF", Engine("%#X", 255) },
		{ "0x0000ff", Engine("%#06x", 255) },		// the width counts digits only
		{ "0b101", Engine("%#b", 5) },
		{ "ffffffff", Engine("%x", -1) },
		{ "18446744073709551615", Engine("%llu", UINT64_MAX) },
		{ "-5000000000", Engine("%I64d", s64(-5000000000LL)) },
		{ "7|8", Engine("%I32d|%d", 7, 8) },
		{ "-2147483648", Engine("%d", INT32_MIN) },
		{ "-9223372036854775808", Engine("%ld", INT64_MIN) },
		{ "+5 5 +7 ff", Engine("%+d% d %+u %+x", 5, 5, 7u, 255u) },
		{ "0", Engine("%d", 0) },
		{ "0x0000000000001234", Engine("%p", reinterpret_cast<void*>(0x1234)) },
		{ "0x1234000000000000", Engine("%-p", reinterpret_cast<void*>(0x1234)) },
		{ "0x0000000000000ABC", Engine("%P", reinterpret_cast<void*>(0xabc)) },
		{ "A|B", Engine("%5c|%c", 'A', 'B') },
		{ "100%", Engine("%d%%", 100) },
	});
}

TEST(FormatEngine, Strings)
{
	_Check({
		{ "(null)", Engine("%s", static_cast<const char*>(nullptr)) },
		{ "(null)", Engine("%.2s", static_cast<const char*>(nullptr)) },
		{ "      ab", Engine("%8s", "ab") },
		{ "      ab", Engine("%-8s", "ab") },
		{ "ab", Engine("%.2s", "abcd") },
		{ "abcd", Engine("%2s", "abcd") },
		{ "", Engine("%s", "") },
	});

	// A precision bounds the read: the text need not be terminated.
	const char	unterminated[3] = { 'x', 'y', 'z' };
	EXPECT_EQ("xy", Engine("%.2s", unterminated));
}

TEST(FormatEngine, UnknownDirectivesKeepLaterArgumentsAligned)
{
	_Check({
		{ "|7", Engine("%g|%d", 1.5, 7) },
		{ "d|3", Engine("%5ld|%d", 9L, 3) },			// after a width, 'l' is the letter
		{ "|5", Engine("%i|%d", 4, 5) },
		{ "u|9", Engine("%zu|%d", size_t(8), 9) },
		{ "d|x", Engine("%*d|%s", 3, 4, "x") },
		{ "f|2.5000000", Engine("%5.1lf|%f", 1.0, 2.5) },
		{ "|ok", Engine("%n|%s", static_cast<int*>(nullptr), "ok") },
		{ "f|1", Engine("%Lf|%d", 1.0L, 1) },			// L is unknown: "f" stays literal
	});
}

TEST(FormatEngine, FormatEndingInsideADirective)
{
	_Check({
		{ "ab", Engine("ab%") },
		{ "ab", Engine("ab%-") },
		{ "ab", Engine("ab%5") },
		{ "ab", Engine("ab%5.") },
		{ "ab", Engine("ab%l") },
	});
}

TEST(FormatEngine, Floats)
{
	_Check({
		{ "1.5000000", Engine("%f", 1.5) },
		{ "0.00", Engine("%.2f", 0.0007) },
		{ "0.001", Engine("%.3f", 0.0007) },
		{ "0.01", Engine("%.2f", 0.0096) },
		{ "2", Engine("%.0f", 2.7) },
		{ "0", Engine("%.0f", 0.7) },
		{ "10.00", Engine("%.2lf", 9.999) },
		{ "100.0", Engine("%.1lf", 99.96) },
		{ "  1.5000", Engine("%l3.4f", 1.5) },
		{ "1.0", Engine("%.1f", 0.96) },
		{ "1.0e+01", Engine("%.1e", 9.96) },
		{ "5e+00", Engine("%.0e", 5.5) },
		{ "1.2345000e+04", Engine("%e", 12345.0) },
		{ "1.235E-04", Engine("%.3lE", 0.00012346) },
		{ "1.50e-300", Engine("%l.2e", 1.5e-300) },
		{ "-0.0000000000000000", Engine("%lf", -0.0) },
		{ "0.000", Engine("%.3f", 0.0) },
		{ "0.0000000e+00", Engine("%e", 0.0) },
		{ "    3.1", Engine("%5.1f", 3.14) },			// the width counts integer digits
		{ "-  3.1", Engine("%3.1f", -3.14) },
		{ "00003.1", Engine("%05.1f", 3.14) },
		{ "+2.3", Engine("%+.1f", 2.25) },
		{ "123.46", Engine("%.2f", 123.456) },
		{ "100000000000000000000.00", Engine("%l.2f", 1e20) },
		{ "0.1000000000000000", Engine("%lf", 0.1) },
		{ "#Inf", Engine("%f", double(INFINITY)) },
		{ "#-Inf", Engine("%8.2f", -double(INFINITY)) },
		{ "#NaN", Engine("%lf", double(NAN)) },
		{ "#-NaN", Engine("%f", -double(NAN)) },
		{ "#Inf", Engine("%f", 1e300) },				// too large for single precision
		{ "1.0000000e+300", Engine("%l.7e", 1e300) },
	});
}

TEST(FormatEngine, FloatsFarOutOfRangeStayFinite)
{
	// Denormals and the extremes of double go through the scaling loop.
	EXPECT_EQ("4.9e-324", Engine("%l.1e", 4.9406564584124654e-324));
	EXPECT_EQ("1.8e+308", Engine("%l.1e", 1.7976931348623157e308));
	EXPECT_EQ("1.4e-45", Engine("%.1e", double(1.4e-45f)));
}

TEST(FormatEngine, GrowthLeavesTheCallerBufferAlone)
{
	// 600 characters into a 511-byte stack buffer.
	const std::string	text(600, 'q');
	char		stackBuffer[511];
	u32			length = 0;
	char		*result = Strings::FormatGrowable(stackBuffer, stackBuffer + sizeof(stackBuffer), &length, "%s", text.c_str());
	ASSERT_NE(nullptr, result);
	EXPECT_NE(stackBuffer, result);
	EXPECT_EQ(text, std::string(result, length));
	Mem::_RawFree(result);

	// A static buffer is never reallocated either (the sanitizer would object),
	// and several growths keep every byte.
	static char	staticBuffer[16];
	std::string	expected;
	char		directive[32];
	std::string	format;
	for (int i = 0; i < 300; ++i)
	{
		snprintf(directive, sizeof(directive), "%d,", i * 7919);
		expected += directive;
		format += "%d,";
	}
	// 300 "%d," directives need 300 arguments: format them in chunks of 10.
	std::string	actual;
	for (int i = 0; i < 300; i += 10)
	{
		result = Strings::FormatGrowable(staticBuffer, staticBuffer + sizeof(staticBuffer), &length,
			"%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,", i * 7919, (i + 1) * 7919, (i + 2) * 7919, (i + 3) * 7919, (i + 4) * 7919,
			(i + 5) * 7919, (i + 6) * 7919, (i + 7) * 7919, (i + 8) * 7919, (i + 9) * 7919);
		ASSERT_NE(nullptr, result);
		actual.append(result, length);
		if (result != staticBuffer)
			Mem::_RawFree(result);
	}
	EXPECT_EQ(expected, actual);

	// Growth from no buffer at all, through several reallocations.
	const std::string	big(5000, 'z');
	result = Strings::FormatGrowable(nullptr, nullptr, &length, "[%s|%s]", big.c_str(), big.c_str());
	ASSERT_NE(nullptr, result);
	EXPECT_EQ("[" + big + "|" + big + "]", std::string(result, length));
	Mem::_RawFree(result);
}

TEST(FormatEngine, EmptyFormatGivesTheCallerBuffer)
{
	char	buffer[8];
	u32		length = 99;
	EXPECT_EQ(buffer, Strings::FormatGrowable(buffer, buffer + sizeof(buffer), &length, "%s", ""));
	EXPECT_EQ(0u, length);
	length = 99;
	const char	*empty = "";
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"
#endif
	EXPECT_EQ(buffer, Strings::FormatGrowable(buffer, buffer + sizeof(buffer), &length, empty));
#ifdef __clang__
#pragma clang diagnostic pop
#endif
	EXPECT_EQ(0u, length);
}

TEST(FormatEngine, FailedGrowthReturnsNull)
{
	char	buffer[8];
	u32		length = 0;
	{
		QwStringTest::CScopedAllocFailure	fail;
		EXPECT_EQ(nullptr, Strings::FormatGrowable(buffer, buffer + sizeof(buffer), &length, "%s", "longer than eight bytes"));
	}
	{
		// The first growth works, the second fails: the first block must be released.
		QwStringTest::CScopedAllocFailure	fail(1);
		const std::string	big(2000, 'b');
		EXPECT_EQ(nullptr, Strings::FormatGrowable(buffer, buffer + sizeof(buffer), &length, "%s%s", "0123456789", big.c_str()));
	}
	// Fits: no allocation needed.
	QwStringTest::CScopedAllocFailure	fail;
	EXPECT_EQ(buffer, Strings::FormatGrowable(buffer, buffer + sizeof(buffer), &length, "%d", 1234));
	EXPECT_EQ(4u, length);
}

TEST(FormatEngine, BoundedPrintf)
{
	char	buffer[8];
	EXPECT_EQ(7u, Strings::SNPrintf(buffer, sizeof(buffer), "%s", "0123456789"));
	EXPECT_STREQ("0123456", buffer);
	EXPECT_EQ(3u, Strings::SNPrintf(buffer, sizeof(buffer), "%d", 123));
	EXPECT_STREQ("123", buffer);
	EXPECT_EQ(0u, Strings::SNPrintf(buffer, 1, "%d", 123));
	EXPECT_STREQ("", buffer);
	// The C library's dialect: %g and %i work, widths count the sign.
	EXPECT_EQ(7u, Strings::SNPrintf(buffer, sizeof(buffer), "%g|%3i", 1.5, -4));
	EXPECT_STREQ("1.5| -4", buffer);
}

TEST(FixedBufferText, Integers)
{
	struct SIntCase
	{
		s64			m_Value;
		int			m_Kind;		// 0 s32, 1 u32, 2 s64, 3 u64
		u32			m_Mode;
		u32			m_MinDigits;
		u32			m_Size;
		const char	*m_Expected;	// "" for a refusal
	};
	const SIntCase	cases[] =
	{
		{ 0, 0, 0, 0, 8, "0" },
		{ -42, 0, 0, 5, 8, "-00042" },
		{ -42, 0, Strings::IntText_PadSpaces, 5, 8, "-   42" },
		{ 255, 1, Strings::IntText_HexLower, 4, 8, "00ff" },
		{ 255, 1, Strings::IntText_HexUpper, 1, 8, "FF" },
		{ 5, 1, Strings::IntText_Binary, 8, 16, "00000101" },
		{ -1, 0, Strings::IntText_HexLower, 1, 16, "ffffffff" },	// two's complement, no sign
		{ -1, 2, Strings::IntText_HexUpper, 1, 32, "FFFFFFFFFFFFFFFF" },
		{ INT64_MIN, 2, 0, 1, 32, "-9223372036854775808" },
		{ -1, 3, 0, 1, 32, "18446744073709551615" },
		{ 12345, 0, 0, 1, 5, "" },			// needs a free byte
		{ 12345, 0, 0, 1, 6, "12345" },
		{ -1234, 0, 0, 1, 5, "" },			// the sign counts too
		{ -1234, 0, 0, 1, 6, "-1234" },
		{ 7, 0, 0, 9, 9, "" },				// minDigits counts
	};
	for (const SIntCase &c : cases)
	{
		char	buffer[40];
		memset(buffer, '#', sizeof(buffer));
		u32		n = 0;
		switch (c.m_Kind)
		{
		case 0: n = Strings::IntToText(buffer, c.m_Size, s32(c.m_Value), c.m_Mode, c.m_MinDigits); break;
		case 1: n = Strings::UIntToText(buffer, c.m_Size, u32(c.m_Value), c.m_Mode, c.m_MinDigits); break;
		case 2: n = Strings::Int64ToText(buffer, c.m_Size, c.m_Value, c.m_Mode, c.m_MinDigits); break;
		default: n = Strings::UInt64ToText(buffer, c.m_Size, u64(c.m_Value), c.m_Mode, c.m_MinDigits); break;
		}
		EXPECT_EQ(c.m_Expected, std::string(buffer, n)) << "value " << c.m_Value;
		EXPECT_LT(n, c.m_Size);
		for (u32 i = c.m_Size; i < sizeof(buffer); ++i)
			ASSERT_EQ('#', buffer[i]) << "wrote past the buffer";
	}
}

TEST(FixedBufferText, Floats)
{
	char	buffer[64];
	u32		n = Strings::FloatToText(1.5f, buffer, sizeof(buffer));
	EXPECT_EQ("1.5000000", std::string(buffer, n));
	n = Strings::DoubleToText(0.1, buffer, sizeof(buffer));
	EXPECT_EQ("0.1000000000000000", std::string(buffer, n));
	n = Strings::DoubleToTextPrecision(1234.5, buffer, sizeof(buffer), Strings::FloatText_Exponent, 2);
	EXPECT_EQ("1.23e+03", std::string(buffer, n));
	n = Strings::DoubleToTextPrecision(1234.5, buffer, sizeof(buffer), Strings::FloatText_Exponent | Strings::FloatText_ShortExponent, 2);
	EXPECT_EQ("1.23e+3", std::string(buffer, n));
	n = Strings::FloatToTextPrecision(-2.5f, buffer, sizeof(buffer), Strings::FloatText_Fixed, 1);
	EXPECT_EQ("-2.5", std::string(buffer, n));
	n = Strings::FloatToText(std::numeric_limits<float>::infinity(), buffer, sizeof(buffer));
	EXPECT_EQ("#Inf", std::string(buffer, n));
	// Too small: "1.5000000" needs 10 bytes with the free one.
	EXPECT_EQ(0u, Strings::FloatToText(1.5f, buffer, 9));
	EXPECT_EQ(9u, Strings::FloatToText(1.5f, buffer, 10));
	// Large precisions leave the local buffer for the heap and still fit.
	char	large[400];
	n = Strings::DoubleToTextPrecision(1.0, large, sizeof(large), Strings::FloatText_Fixed, 300);
	EXPECT_EQ(302u, n);
	EXPECT_EQ("1.000", std::string(large, 5));
}

TEST(FormatEngine, AgreesWithTheCLibraryWhereTheDialectsMeet)
{
	// Integers around every power of ten and two, both signs, every width path.
	std::vector<s64>	values = { 0, 1, -1, INT64_MIN, INT64_MAX, INT32_MIN, INT32_MAX };
	for (s64 p = 1; p <= INT64_MAX / 10; p *= 10)
		for (const s64 v : { p - 1, p, p + 1 })
		{
			values.push_back(v);
			values.push_back(-v);
		}
	for (u32 shift = 0; shift < 63; ++shift)
		values.push_back(s64(1) << shift);
	char	expected[128];
	for (const s64 v : values)
	{
		snprintf(expected, sizeof(expected), "%lld|%llu|%llx|%llX", (long long)v, (unsigned long long)v, (unsigned long long)v, (unsigned long long)v);
		ASSERT_EQ(expected, Engine("%lld|%llu|%llx|%llX", v, u64(v), u64(v), u64(v))) << v;
		const s32	v32 = s32(v);
		snprintf(expected, sizeof(expected), "%d|%u|%x|%08x", v32, u32(v32), u32(v32), u32(v32));
		ASSERT_EQ(expected, Engine("%d|%u|%x|%08x", v32, u32(v32), u32(v32), u32(v32))) << v32;
	}

	// Doubles of moderate size: far from the digits that carry no meaning, the
	// text must match the exact conversion. Values within a few units of the
	// last place of a rounding tie are left out: the engine scales by inexact
	// powers of ten, which may tip such a tie either way.
	const auto	nearTie = [](const char *format, double v, size_t keptDigitsEnd)
	{
		char	digits[64];
		snprintf(digits, sizeof(digits), format, v);
		const std::string	rest = std::string(digits).substr(keptDigitsEnd, 5);
		return rest == "49999" || rest == "50000";
	};
	u32	compared = 0;
	for (int i = -2000; i <= 2000; ++i)
	{
		const double	v = i * 37.0137 + i * i * 0.00731;
		const size_t	point = std::string(expected, size_t(snprintf(expected, sizeof(expected), "%.0f", fabs(v)))).size() + (v < 0 ? 1 : 0);
		if (nearTie("%.12f", v, point + 1 + 6) || nearTie("%.12e", v, (v < 0 ? 1 : 0) + 2 + 3))
			continue;
		snprintf(expected, sizeof(expected), "%.6f|%.3e", v, v);
		ASSERT_EQ(expected, Engine("%l.6f|%l.3e", v, v)) << i;
		++compared;
	}
	EXPECT_GT(compared, 3900u);
}
