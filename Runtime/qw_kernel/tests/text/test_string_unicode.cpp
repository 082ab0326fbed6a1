// UTF-16 strings: decoding and encoding UTF-8 (well-formed, overlong,
// surrogate, truncated), ASCII and UTF-32 conversions, appending, joining,
// comparison and copy on write.
#include "text_test_util.h"
#include "kr_string_unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Copies exactly Length() units, so the terminator is not part of the result and stays the
	// business of _Terminated.
	std::vector<u16>	_Units(const CStringUnicode &s) { return std::vector<u16>(s.Data(), s.Data() + s.Length()); }
	std::string			_Bytes(const CString &s) { return QwTextTest::Str(s); }

	::testing::AssertionResult	_Terminated(const CStringUnicode &s)
	{
		// An empty string may have no buffer at all, so a null pointer passes without a look at
		// its contents.
		if (s.Data() == nullptr)
			return ::testing::AssertionSuccess();
		// Reads one unit past Length(): the terminator is stored but not counted.
		if (s.Data()[s.Length()] != 0)
			return ::testing::AssertionFailure() << "no terminator";
		// The low four bits of the address must be zero for a 16-byte boundary.
		if ((reinterpret_cast<ureg>(s.Data()) & 15) != 0)
			return ::testing::AssertionFailure() << "units not 16-byte aligned";
		return ::testing::AssertionSuccess();
	}
}

TEST(StringUnicode, FromUTF8)
{
	// The decoder judges the value, not the length of the form. C1 81 gives (1 << 6) | 1 = 0x41
	// and is accepted although overlong, while F0 8F BF BE gives 0xFFFE and is refused. 0xD800 is
	// refused, yet its neighbour 0xD801 passes. One bad sequence empties the whole result, as
	// "ok\xFF" shows. The literal before "b" is split because the hex escape would otherwise take
	// the letter as another digit.
	const struct { const char *bytes; std::vector<u16> units; }	cases[] =
	{
		{ "A", { 0x41 } },
		{ "\xC3\xA9", { 0xE9 } },
		{ "\xF0\x9F\x98\x80", { 0xD83D, 0xDE00 } },
		{ "\xED\xA0\x81", { 0xD801 } },						// accepted surrogate value
		{ "\xC1\x81", { 0x41 } },								// overlong two-byte form accepted
		{ "\xF0\x80\x81\x81", { 0x41 } },						// overlong four-byte form accepted
		{ "a\xE2\x82\xAC" "b", { 'a', 0x20AC, 'b' } },
		{ "\xED\xA0\x80", {} },									// refused values
		{ "\xEF\xBF\xBF", {} },
		{ "\xF0\x8F\xBF\xBE", {} },
		{ "\xF4\x90\x80\x80", {} },								// above 0x10FFFF
		{ "\x80", {} },											// stray continuation
		{ "ab\xC3", {} },										// truncated
		{ "\xE2\x82", {} },
		{ "\xE2\x28\xA1", {} },									// wrong continuation
		{ "\xF8\x88\x80\x80\x80", {} },
		{ "ok\xFF", {} },										// no partial result
	};
	for (const auto &c : cases)
	{
		const CStringUnicode	s = CStringUnicode::FromUTF8(c.bytes);
		// Refused input and an empty result look the same here, so an empty string is compared as
		// an empty vector without reading Data().
		EXPECT_EQ(s.Empty() ? std::vector<u16>() : _Units(s), c.units) << c.bytes;
		EXPECT_TRUE(_Terminated(s));
	}
	// An explicit length of 0 means no text here. FromAscii treats it differently: there 0
	// measures the text up to its terminator.
	EXPECT_TRUE(CStringUnicode::FromUTF8("abc", 0).Empty());
	EXPECT_TRUE(CStringUnicode::FromUTF8(nullptr, 3).Empty());
}

TEST(StringUnicode, ToUTF8AndAscii)
{
	// A valid pair becomes one four-byte form and a single '?' in ASCII. A lone 0xDC00 is still
	// encoded, as three bytes, but an unpaired 0xD800 empties both results, even with good letters
	// around it. 0x7FF and 0x800 sit on either side of the step from two bytes to three.
	const struct { std::vector<u16> units; const char *utf8; const char *ascii; }	cases[] =
	{
		{ { 0xD83D, 0xDE00 }, "\xF0\x9F\x98\x80", "?" },
		{ { 0xDC00 }, "\xED\xB0\x80", "?" },
		{ { 0xD800 }, "", "" },
		{ { 'a', 0xD800, 'b' }, "", "" },
		{ { 0x41, 0xE9, 0xD83D, 0xDE00 }, "A\xC3\xA9\xF0\x9F\x98\x80", "A??" },
		{ { 0x7FF, 0x800 }, "\xDF\xBF\xE0\xA0\x80", "??" },
	};
	for (const auto &c : cases)
	{
		const CStringUnicode	s = CStringUnicode::FromUTF16(c.units.data(), u32(c.units.size()));
		EXPECT_EQ(_Bytes(s.ToUTF8()), c.utf8);
		EXPECT_EQ(_Bytes(s.ToAscii()), c.ascii);
	}
	EXPECT_TRUE(CStringUnicode().ToUTF8().Empty());

	// Round trip of every decoded form.
	const char	text[] = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80";
	// The text holds forms of one to four bytes, each the shortest for its value. An overlong form
	// would not survive this trip, since it comes back shorter.
	EXPECT_EQ(_Bytes(CStringUnicode::FromUTF8(text).ToUTF8()), text);
}

TEST(StringUnicode, AsciiAndUtf32Conversions)
{
	// Byte 0xE9 is outside ASCII and is replaced, not widened to the unit 0xE9.
	EXPECT_EQ(_Units(CStringUnicode::FromAscii("A\xE9", 2)), (std::vector<u16>{ 'A', '?' }));
	EXPECT_EQ(CStringUnicode::FromAscii("hello", 0).Length(), 5u);
	const std::string	longText(100, 'x');
	EXPECT_EQ(_Bytes(CStringUnicode::FromAscii(longText.c_str()).ToAscii()), longText);

	// Without a count the input is read up to its zero element.
	const u32	smile[] = { 0x1F600, 0 };
	EXPECT_EQ(_Units(CStringUnicode::FromUTF32(smile)), (std::vector<u16>{ 0xD83D, 0xDE00 }));
	// One above the last code point. Less 0x10000 it leaves 0x100000, whose upper part 0x400 no
	// longer fits in ten bits; the expected pair has 0 there, the same pair that 0x10000 gives.
	const u32	tooBig[] = { 0x110000 };
	EXPECT_EQ(_Units(CStringUnicode::FromUTF32(tooBig, 1)), (std::vector<u16>{ 0xD800, 0xDC00 }));

	TArray<u32>	out;
	const u16	units[] = { 'a', 0xD83D, 0xDE00, 'b' };
	ASSERT_TRUE(CStringUnicode::FromUTF16(units, 4).ToUTF32(out));
	ASSERT_EQ(out.Count(), 3u);
	EXPECT_EQ(out[1], 0x1F600u);
	// A pair cut in half still returns true. The failure shows in the count alone, and the three
	// elements of the earlier call must be gone.
	const u16	broken[] = { 'a', 0xD83D };
	ASSERT_TRUE(CStringUnicode::FromUTF16(broken, 2).ToUTF32(out));
	EXPECT_EQ(out.Count(), 0u);

	const u32	wide[] = { 'a', 0x1F600, 0 };
	EXPECT_TRUE(CStringUnicode::FromUTF16(units, 3).Equals(wide));
	// Two units end in the middle of the pair, so the text cannot equal the full code point.
	EXPECT_FALSE(CStringUnicode::FromUTF16(units, 2).Equals(wide));
	EXPECT_TRUE(CStringUnicode().Equals(nullptr));
}

TEST(StringUnicode, AppendPrependAndCopyOnWrite)
{
	const u16		longer[] = { 'a', 'b', 'c', 'd' };
	CStringUnicode	s;
	s.Append(CStringUnicodeView(longer, 2));
	EXPECT_EQ(_Units(s), (std::vector<u16>{ 'a', 'b' }));

	// The copy is taken before the next append, so that append has to leave the copy's two units
	// alone.
	CStringUnicode	copy = s;
	s.Append(CStringUnicodeView(longer + 2, 2));
	EXPECT_EQ(_Units(s), (std::vector<u16>{ 'a', 'b', 'c', 'd' }));
	EXPECT_EQ(_Units(copy), (std::vector<u16>{ 'a', 'b' }));
	EXPECT_TRUE(s.Container()->IsExternal());

	// Repeated appends to a private external buffer, including from itself.
	for (int i = 0; i < 200; ++i)
		s.Append(CStringUnicodeView(s.Data(), 1));
	// 4 units plus 200 single ones. Each appended view points at the string's own first unit, so
	// Append has to read it correctly even when the buffer is moved to grow.
	EXPECT_EQ(s.Length(), 204u);
	EXPECT_EQ(s.Data()[203], 'a');
	EXPECT_TRUE(_Terminated(s));

	CStringUnicode	p = CStringUnicode::FromAscii("tail");
	// The view "ta" lies in the very buffer that is shifted to make room, and its old contents
	// must still be what is inserted.
	p.Prepend(CStringUnicodeView(p.Data(), 2));
	EXPECT_EQ(_Bytes(p.ToAscii()), "tatail");
	const u32	wide[] = { 'x', 0x1F600, 0 };
	p.AppendWide(wide);
	// 6 units plus 'x' plus a surrogate pair make 9, while the ASCII form below has 8 characters
	// because the pair becomes one '?'.
	EXPECT_EQ(p.Length(), 9u);
	EXPECT_EQ(_Bytes(p.ToAscii()), "tatailx?");

	// The bounds are begin and end, with the end left out: units 2 to 5. An end past the length
	// gives an empty string, not a clipped one.
	EXPECT_EQ(_Bytes(p.Extract(2, 6).ToAscii()), "tail");
	EXPECT_TRUE(p.Extract(3, 3).Empty());
	EXPECT_TRUE(p.Extract(0, 100).Empty());
}

TEST(StringUnicode, JoinPath)
{
	// Slashes on both sides of the seam are dropped and a single one is put between two non-empty
	// parts. A path of just "/" keeps its root, an empty path gains no leading slash, and slashes
	// inside the component stay.
	const struct { const char *path; const char *component; const char *joined; }	cases[] =
	{
		{ "a//", "/b", "a/b" },
		{ "/", "b", "/b" },
		{ "a/", "", "a" },
		{ "", "/b", "b" },
		{ "", "///", "" },
		{ "a", "b/c", "a/b/c" },
	};
	for (const auto &c : cases)
	{
		CStringUnicode			s = CStringUnicode::FromAscii(c.path);
		// JoinPath edits its string in place, so a second owner shows whether the contents were
		// detached first.
		const CStringUnicode	shared = s;
		s.JoinPath(CStringUnicode::FromAscii(c.component));
		EXPECT_EQ(_Bytes(s.ToAscii()), c.joined) << c.path << " + " << c.component;
		EXPECT_EQ(_Bytes(shared.ToAscii()), c.path);
	}
}

TEST(StringUnicode, Comparison)
{
	// The units are compared as bytes in memory: 00 01 against FF 00, so 0x0100 sorts below
	// 0x00FF. The order is consistent but not numeric.
	const u16	a[] = { 0x0100 }, b[] = { 0x00FF };
	EXPECT_TRUE(CStringUnicode::FromUTF16(a, 1) < CStringUnicode::FromUTF16(b, 1));	// low byte first
	EXPECT_TRUE(CStringUnicode() < CStringUnicode::FromAscii("x"));
	EXPECT_FALSE(CStringUnicode::FromAscii("x") < CStringUnicode());
	EXPECT_TRUE(CStringUnicode::FromAscii("ab") == CStringUnicode::FromAscii("ab"));
	EXPECT_FALSE(CStringUnicode::FromAscii("ab") == CStringUnicode::FromAscii("abc"));
	EXPECT_TRUE(CStringUnicode() == CStringUnicode());

	CStringUnicode	s = CStringUnicode::FromAscii("abc");
	// Writing through the raw pointer leaves the stored length stale. RebuildAfterRawModification
	// measures it again up to the first zero, here at index 1.
	u16				*raw = s.RawDataForWriting();
	raw[1] = 0;
	s.RebuildAfterRawModification();
	EXPECT_EQ(s.Length(), 1u);
	s.Clear();
	EXPECT_TRUE(s.Empty());
}
