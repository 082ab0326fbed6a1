/*
 * Checks the text that FormatFloatLiteral and FormatLaneCount append to a CString. Text wraps one
 * call with a mode and a form, and FromBits builds floats that decimal literals cannot express
 * clearly. Modes 1 and 2 give rounded decimals, while mode 0 falls back to the bit pattern when it
 * would lose the value.
 */
#include "cp_float_literal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Flarewisp;

namespace
{
	std::string	Text(float x, u32 mode, u32 form = 2, const char *prefix = "")
	{
		CString	out;
		Compiler::FormatFloatLiteral(out, prefix, form, mode, x);
		return out.Str();
	}

	float	FromBits(u32 b)
	{
		float	f;
		std::memcpy(&f, &b, 4);
		return f;
	}
}

TEST(FloatLiteral, ShortestDecimalsByMode)
{
	const struct { float x; u32 mode; const char *text; }	cases[] =
	{
		{ 1.5f, 2, "1.5" }, { 0.125f, 2, "0.125" }, { 1e-07f, 2, "1.000000e-07" }, { 3.0f, 2, "3.0" },
		{ 123456.5f, 2, "123456.5" },
		{ 0.1f, 1, "0.1" }, { 0.3333333f, 1, "0.333" }, { 0.3333333f, 2, "0.333333" },
		{ 1e20f, 1, "1.000e+20" },
		{ 0.0f, 0, "0.0" }, { 0.0f, 1, "0.0" }, { 0.0f, 2, "0.0" },
		{ -2.25f, 2, "-2.25" }, { 0.5f, 0, "0.5" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(Text(c.x, c.mode), c.text) << c.x << " mode " << c.mode;
}

TEST(FloatLiteral, ExactBitsWordsAndForms)
{
	// The float next above 1: both decimal modes round it to 1.0, so only mode 0 keeps it
	// distinct.
	const float	aboveOne = FromBits(0x3F800001u);
	EXPECT_EQ(Text(aboveOne, 0), "asfloat(0x3F800001)");
	EXPECT_EQ(Text(aboveOne, 1), "1.0");
	EXPECT_EQ(Text(aboveOne, 2), "1.0");

	const float	nan = std::numeric_limits<float>::quiet_NaN();
	EXPECT_EQ(Text(nan, 1), "+nan");
	EXPECT_EQ(Text(-nan, 2), "-nan");
	EXPECT_EQ(Text(nan, 0), "asfloat(0x7FC00000)");
	EXPECT_EQ(Text(FromBits(0xFFC8EE5Eu), 1), "-cheese_nan");
	EXPECT_EQ(Text(INFINITY, 0), "+infinity");
	EXPECT_EQ(Text(-INFINITY, 2), "-infinity");
	// Large values that do not look decimal keep their bits in mode 0.
	EXPECT_EQ(Text(FromBits(0x47F12345u), 0), "asfloat(0x47F12345)");

	EXPECT_EQ(Text(1.5f, 2, 0, "float2"), "float2(1.5");
	EXPECT_EQ(Text(2.0f, 2, 1, "ignored"), ", 2.0");
	CString	out;
	// Form 0 writes the prefix and an opening parenthesis, form 1 a comma, form 2 the bare value.
	// The closing parenthesis is left to the caller.
	Compiler::FormatLaneCount(out, "int2", 3, 0);
	Compiler::FormatLaneCount(out, "", -4, 1);
	out += ")";
	Compiler::FormatLaneCount(out, "", 7, 2);
	EXPECT_STREQ(out.Str(), "int2(3, -4)7");
}
