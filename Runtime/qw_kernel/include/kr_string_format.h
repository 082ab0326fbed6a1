// Text formatting: two printf dialects and the fixed-buffer number writers.
//
// - Strings::VSNPrintf / Strings::SNPrintf: the C library's printf dialect into
//   a caller's fixed buffer. Always NUL-terminated; the result is the number of
//   characters kept (size - 1 when the text was cut or the C library failed).
//   Log lines, assertion texts and message streams format through these.
//
// - Strings::VFormatGrowable / Strings::FormatGrowable: the kernel's own engine.
//   It writes into the caller's buffer [bufferBegin, bufferEnd) and, when the
//   text outgrows it, continues in a heap block of the kernel allocator that the
//   caller then frees with Mem::_RawFree (compare the returned pointer with
//   bufferBegin). The caller's buffer itself is never reallocated or freed, so
//   it may be a stack, static or member buffer. No terminator is written; the
//   length comes back through outLength. Null is returned when memory runs out.
//
//   Its dialect differs from the C library's:
//     flags ' ', '#', '+', '-', '0', 'l' (repeatable) and "I64" are read before
//     the width, and so is a precision given without a width ("%.2lf");
//     after a width an 'l' is a conversion letter (an unknown one): write
//     "%l5.2f", not "%5.2lf".
//     d u x X b      32-bit integers, 64-bit with 'l'/"I64"; '#' gives 0x / 0b.
//                    The width counts digits only, never the sign or prefix;
//                    '-' puts the padding after the digits (still '0' with '0').
//     p P            "0x" and exactly 16 hexadecimal digits.
//     c              one byte, no padding.
//     s              text (precision bounds it); null prints "(null)"; padding
//                    always goes before the text.
//     e E f          single precision unless 'l' is given; precision defaults to
//                    7 digits (16 with 'l'); the width counts integer digits;
//                    infinities and NaNs print as "#Inf", "#-Inf", "#NaN", "#-NaN".
//   Any other conversion letter writes nothing. It still consumes the argument
//   that the C library would take for that directive, so later arguments keep
//   their types (the printf format attribute lets the compiler check them).
//   The compiler checks the C dialect: the engine-only "%P" and "I64" draw a
//   warning, so prefer "%p" and 'l' in new code.
//
// - Fixed-buffer number writers (IntToText ... DoubleToTextPrecision): no
//   terminator, the number of characters is returned, 0 when the buffer is too
//   small (the text must leave at least one byte free).
#pragma once

#include <cstdarg>

#include "kr_types.h"

namespace Flarewisp
{
	namespace Strings
	{
		u32		VSNPrintf(char *buffer, u32 size, const char *format, va_list args) QW_PRINTF_FORMAT(3, 0);
		u32		SNPrintf(char *buffer, u32 size, const char *format, ...) QW_PRINTF_FORMAT(3, 4);

		char	*VFormatGrowable(char *bufferBegin, char *bufferEnd, u32 *outLength, const char *format, va_list args) QW_PRINTF_FORMAT(4, 0);
		char	*FormatGrowable(char *bufferBegin, char *bufferEnd, u32 *outLength, const char *format, ...) QW_PRINTF_FORMAT(4, 5);

		// Mode bits of the integer writers.
		enum EIntTextMode : u32
		{
			IntText_Decimal = 0,
			IntText_HexLower = 1,
			IntText_HexUpper = 2,
			IntText_Binary = 3,
			IntText_BaseMask = 3,
			IntText_PadSpaces = 0x80,	// pad to minDigits with spaces instead of '0'
		};

		// minDigits 0 counts as 1. A negative decimal value gets '-' before the
		// padding; hexadecimal and binary show the two's-complement bits.
		u32		IntToText(char *buffer, u32 size, s32 value, u32 mode = IntText_Decimal, u32 minDigits = 1);
		u32		UIntToText(char *buffer, u32 size, u32 value, u32 mode = IntText_Decimal, u32 minDigits = 1);
		u32		Int64ToText(char *buffer, u32 size, s64 value, u32 mode = IntText_Decimal, u32 minDigits = 1);
		u32		UInt64ToText(char *buffer, u32 size, u64 value, u32 mode = IntText_Decimal, u32 minDigits = 1);

		// Mode bits of the float writers.
		enum EFloatTextMode : u32
		{
			FloatText_Fixed = 0,
			FloatText_Exponent = 0x1,		// d.ddde+XX
			FloatText_ShortExponent = 0x2,	// an exponent below 10 takes one digit
		};

		// Default precision: 7 fraction digits for floats, 16 for doubles.
		u32		FloatToText(float value, char *buffer, u32 size, u32 mode = FloatText_Fixed);
		u32		DoubleToText(double value, char *buffer, u32 size, u32 mode = FloatText_Fixed);
		u32		FloatToTextPrecision(float value, char *buffer, u32 size, u32 mode, u32 precision);
		u32		DoubleToTextPrecision(double value, char *buffer, u32 size, u32 mode, u32 precision);
	}
}
