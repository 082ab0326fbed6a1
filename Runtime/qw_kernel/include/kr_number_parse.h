// Number parsers of the text readers: integers, hexadecimal, floats, and
// ParseDouble, which tells integers from floating values.
//
// They classify characters through the kernel's tables only: no C library, no
// locale, the decimal point is always '.'. The 8-bit forms with (begin, end)
// never read at or past end (a null end means "up to the NUL"). The UTF-16
// forms treat every code unit above 127 as a character that is never a digit,
// sign or white space.
//
// Integer parsers wrap silently on overflow (32-bit arithmetic); they accept
// an optional '-' (never '+'), and "0x"/"0b" prefixes.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	struct SParsedNumber
	{
		enum EKind : u32
		{
			Kind_Float = 0,
			Kind_Integer = 1,
		};

		u32		m_Kind = Kind_Float;
		union
		{
			double	m_Double;
			s64		m_Integer;
		};

		SParsedNumber() : m_Double(0.0) {}
		bool	IsInteger() const { return m_Kind == Kind_Integer; }
	};

	// (code units, count).
	struct SUtf16View
	{
		const u16	*m_Data = nullptr;
		u32			m_Count = 0;
	};

	namespace Strings
	{
		// Pointer after the number and the white space behind it; null on failure
		// (the output then stays unchanged, except ParseUInt32, which stores 0).
		const char	*ParseInt32(s32 *out, const char *begin, const char *end = nullptr);
		const char	*ParseUInt32(u32 *out, const char *begin, const char *end = nullptr);
		// The rest of the text, or (null, 0) on failure; the output is 0 then.
		SUtf16View	ParseInt32Utf16(s32 *out, SUtf16View text);
		SUtf16View	ParseUInt32Utf16(u32 *out, SUtf16View text);

		// Plain hexadecimal digits, no white space, sign or prefix. Position of the
		// first non-digit (the value is 0 when there is none); null when begin is
		// not before end.
		const char	*ParseHex32(u32 *out, const char *begin, const char *end = nullptr);
		const char	*ParseHex64(u64 *out, const char *begin, const char *end = nullptr);

		// Decimal float with optional fraction and exponent, "inf" and the "1.#INF"
		// form, correctly rounded (to nearest, ties to even) from all its digits, so
		// it reads any text as every other correct reader does; exponents too
		// large for any float saturate to infinity or zero. Pointer after the
		// number and trailing white space, null on failure.
		const char	*ParseFloat(float *out, const char *begin, const char *end = nullptr);
		SUtf16View	ParseFloatUtf16(float *out, SUtf16View text);

		// Characters consumed from the start of the NUL-terminated text, 0 on
		// failure. Integers (decimal, 0x, 0b) give Kind_Integer; with allowFloat,
		// fractions, exponents (saturating through the powers-of-ten table),
		// "inf"/"infinity" and an 'f' or 'h' (half precision) suffix give
		// Kind_Float, and decimals too long for 63 bits continue as floats.
		u32		ParseDouble(const char *text, SParsedNumber *out, bool allowFloat);
		u32		ParseDoubleUtf16(SParsedNumber *out, SUtf16View text, bool allowFloat);
	}
}
